/*
 * Checks the page that sets the main and secondary colour for each of three operation states, and
 * how those colours reach the colour groups of the palettes. Groups put themselves in a registry
 * with RegisterColoresOperacion; the single page, made by CreateConfig, loads its colours from the
 * store in setPrefs or LoadConfig and pushes them to the registered groups. Accepting writes the
 * colours to the store and pushes them again. Tests that open a modal dialog queue the answer with
 * a zero timer first, because the call that opens it does not return until the dialog has closed.
 */
#include "dental/charts/UCuspelConfig.h"

#include "dental/charts/PanelOperaciones.h"
#include "dental/charts/USelColoresFrame.h"

#include "framework/core/tests/MemoryPrefs.h"
#include "platform/ui/Actions.h"

#include "TestSupport.h"

#include <QApplication>
#include <QButtonGroup>
#include <QColorDialog>
#include <QDir>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// A full key is one of these prefixes plus Principal or Secundario.
const QString kActiva = QStringLiteral("Odontograma/Colores/Activa|");
const QString kPrevia = QStringLiteral("Odontograma/Colores/Previa|");
const QString kOtra = QStringLiteral("Odontograma/Colores/Otra|");

// The page is process-wide: every test starts without one.
struct ColourSettings : ::testing::Test {
    // Deleting a null pointer does nothing, so this works with or without a page. After the test
    // body the page goes in TearDown, while store, a fixture member, is still alive; the pointer
    // given to setPrefs therefore never outlives its target.
    void SetUp() override { delete ConfigCuspelForm(); }
    void TearDown() override { delete ConfigCuspelForm(); }
    qx::test::MemoryPrefs store;
};

// Index 0 is the main colour and index 1 the secondary one.
void ExpectColours(const TColoresOperacion& g, TEstadoOperacion s, qx::TColor main, qx::TColor extra, const char* what)
{
    EXPECT_EQ(g.GetColor(s, 0), main) << what << " state " << int(s);
    EXPECT_EQ(g.GetColor(s, 1), extra) << what << " state " << int(s);
}

TEST_F(ColourSettings, OnePageAndTheOdontogramsCaptionWins)
{
    TConfigCuspelForm* page = CreateConfig(QStringLiteral("Prestaciones"));
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(ConfigCuspelForm(), page);
    EXPECT_EQ(page->windowTitle(), QStringLiteral("Prestaciones"));
    EXPECT_EQ(page->objectName(), QStringLiteral("ConfigCuspelForm"));
    // A second call makes no new page and returns null. It can still rename the existing one, but
    // only to Odontogramas, as the next attempt with another caption shows.
    EXPECT_EQ(CreateConfig(QStringLiteral("Odontogramas")), nullptr);
    EXPECT_EQ(page->windowTitle(), QStringLiteral("Odontogramas"));
    EXPECT_EQ(CreateConfig(QStringLiteral("Otra cosa")), nullptr);
    EXPECT_EQ(page->windowTitle(), QStringLiteral("Odontogramas"));

    EXPECT_EQ(page->RadioGroup1->title(), QStringLiteral("Tipo de Prestación"));
    const char* items[] = {"Realizada", "A Realizar", "Otra"};
    // The list order is not the order of meaning one might expect: item 0, Realizada, is eoPrevia
    // and item 1, A Realizar, is eoActiva. Tests that call SetItemIndex(1) are therefore working
    // on eoActiva.
    const TEstadoOperacion states[] = {eoPrevia, eoActiva, eoOtra};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(page->RadioItems->button(i)->text(), QString::fromUtf8(items[i]));
        EXPECT_EQ(TConfigCuspelForm::ItemState(i), states[i]);
    }
    // An index outside the list maps to eoOtra.
    EXPECT_EQ(TConfigCuspelForm::ItemState(7), eoOtra);
    EXPECT_EQ(page->ItemIndex(), 0);
    EXPECT_EQ(page->SelColorFrame1->Button1->text(), QStringLiteral("Color Principal"));
    EXPECT_EQ(page->SelColorFrame1->Button2->text(), QStringLiteral("Color Secundario"));
}

TEST_F(ColourSettings, RegisteredGroupsTakeThePageColoursOthersKeepTheirOwn)
{
    TPanelOperaciones registered, unregistered;
    RegisterColoresOperacion(registered.Colors());
    // Registering null must be accepted without effect.
    RegisterColoresOperacion(nullptr);
    TConfigCuspelForm* page = CreateConfig(QStringLiteral("Odontogramas"));
    page->setPrefs(&store);
    ExpectColours(*registered.Colors(), eoActiva, 0xFF0000, 0x0000FF, "registered");
    ExpectColours(*registered.Colors(), eoPrevia, 0x0000FF, 0xFF0000, "registered");
    ExpectColours(*registered.Colors(), eoOtra, 0xC0C0C0, 0x808080, "registered");
    // The untouched group has the two greys the other way round from the page's, which is how the
    // test can tell that the registered group really took the page's colours.
    ExpectColours(*unregistered.Colors(), eoOtra, 0x808080, 0xC0C0C0, "unregistered");

    // A group registered once the page exists shows its colours at once.
    store.values[kActiva + "Principal"] = QString::number(qx::clLime);
    // The page already has its store, so a changed value needs an explicit reload before it can
    // reach a group.
    page->LoadConfig();
    TPanelOperaciones later;
    RegisterColoresOperacion(later.Colors());
    ExpectColours(*later.Colors(), eoActiva, qx::clLime, 0x0000FF, "registered later");
    ExpectColours(*later.Colors(), eoOtra, 0xC0C0C0, 0x808080, "registered later");

    // A destroyed group leaves the registry without harm.
    {
        TColoresOperacion gone;
        RegisterColoresOperacion(&gone);
    }
    // This reload walks the registry after gone was destroyed. It would touch a dead object if the
    // destructor had not taken the group out.
    page->LoadConfig();
    ExpectColours(*registered.Colors(), eoActiva, qx::clLime, 0x0000FF, "after a group went");
}

TEST_F(ColourSettings, StoredValuesThatAreNoNumbersKeepTheDefault)
{
    struct Case {
        QString key, value;
        TEstadoOperacion state;
        int index;
        qx::TColor want;
    };
    // A value must be a number as a whole: 12ab is refused and not read as 12. Negative numbers
    // are valid, since system colours such as clBtnFace are negative as signed values. Colours
    // hold blue in the high byte and red in the low one, so 65535, or 0x00FFFF, is yellow and 255
    // is red.
    const Case cases[] = {
        {kActiva + "Principal", QStringLiteral("255"), eoActiva, 0, 255},
        {kActiva + "Secundario", QStringLiteral("abc"), eoActiva, 1, 0x0000FF},
        {kPrevia + "Principal", QStringLiteral(""), eoPrevia, 0, 0x0000FF},
        {kPrevia + "Secundario", QStringLiteral("12ab"), eoPrevia, 1, 0xFF0000},
        {kOtra + "Principal", QStringLiteral("-16777201"), eoOtra, 0, qx::clBtnFace},
        {kOtra + "Secundario", QStringLiteral("65535"), eoOtra, 1, qx::clYellow},
    };
    for (const Case& c : cases) store.values[c.key] = c.value;
    TColoresOperacion group;
    RegisterColoresOperacion(&group);
    // The store is filled and the group registered beforehand, so setPrefs alone has to load the
    // values and push them.
    CreateConfig(QStringLiteral("Odontogramas"))->setPrefs(&store);
    for (const Case& c : cases)
        EXPECT_EQ(group.GetColor(c.state, c.index), c.want) << c.key.toStdString() << " = " << c.value.toStdString();
}

TEST_F(ColourSettings, AcceptingStoresAndPushesTheFrameColours)
{
    TColoresOperacion group;
    RegisterColoresOperacion(&group);
    TConfigCuspelForm* page = CreateConfig(QStringLiteral("Odontogramas"));
    page->setPrefs(&store);

    // SetItemIndex only moves the choice here; the click handler is called by hand, as a user's
    // click would, before the frame is checked.
    page->SetItemIndex(1);
    page->RadioGroup1Click();
    EXPECT_EQ(page->SelColorFrame1->Color(true), 0xFF0000) << "A Realizar shows its colours";
    EXPECT_EQ(page->SelColorFrame1->Color(false), 0x0000FF);

    // The colour dialog answers yellow for the extra colour.
    QTimer::singleShot(0, page, [page] {
        page->SelColorFrame1->ColorDialog1->setCurrentColor(Qt::yellow);
        page->SelColorFrame1->ColorDialog1->accept();
    });
    // click() stays inside the dialog's event loop until the timer has answered. Queuing the timer
    // after this line would leave the dialog waiting for a user.
    page->SelColorFrame1->Button2->click();
    EXPECT_EQ(page->SelColorFrame1->Color(false), qx::clYellow);
    // The page holds the new colour before anything is accepted; the store is only checked after
    // AAceptar below.
    EXPECT_EQ(page->Secundario(eoActiva), qx::clYellow);
    // A cancelled dialog changes nothing.
    QTimer::singleShot(0, page, [page] {
        page->SelColorFrame1->ColorDialog1->setCurrentColor(Qt::green);
        page->SelColorFrame1->ColorDialog1->reject();
    });
    page->SelColorFrame1->Button1->click();
    EXPECT_EQ(page->SelColorFrame1->Color(true), 0xFF0000);

    // Setting the colour on the frame alone is enough: accepting has to collect what the frame
    // shows for the current state before it stores.
    page->SelColorFrame1->SetColor(true, qx::clLime);
    ASSERT_TRUE(page->AAceptar->Execute());
    EXPECT_EQ(store.values.value(kActiva + "Principal"), QString::number(qx::clLime));
    EXPECT_EQ(store.values.value(kActiva + "Secundario"), QString::number(qx::clYellow));
    EXPECT_EQ(store.values.value(kPrevia + "Principal"), QStringLiteral("255"));
    EXPECT_EQ(store.values.value(kOtra + "Principal"), QString::number(0xC0C0C0));
    // Three states with two colours each, so the four colours nobody touched are written too.
    EXPECT_EQ(store.values.size(), 6);
    ExpectColours(group, eoActiva, qx::clLime, qx::clYellow, "after accepting");

    // The next session reads them back.
    delete page;
    // The deleted page no longer counts as the existing one; otherwise CreateConfig would return
    // null here.
    TConfigCuspelForm* again = CreateConfig(QStringLiteral("Odontogramas"));
    again->setPrefs(&store);
    EXPECT_EQ(again->Principal(eoActiva), qx::clLime);
    EXPECT_EQ(again->Secundario(eoActiva), qx::clYellow);
}

TEST_F(ColourSettings, DoubleClickOnASwatchEditsThatStateOnThePage)
{
    TPanelOperaciones palette;
    RegisterColoresOperacion(palette.Colors());
    TConfigCuspelForm* page = CreateConfig(QStringLiteral("Odontogramas"));
    page->setPrefs(&store);
    palette.show();
    // The swatch belongs to eoPrevia, so the page must open on item 0.
    TColorOperacion* swatch = palette.Colors()->Panel(eoPrevia);

    bool checked = false;
    // Capturing by reference is fine, since the double click below returns only after this has
    // run. The flag checked guards against a dialog that never opened, in which case the
    // expectations inside would be skipped silently.
    QTimer::singleShot(0, page, [&] {
        checked = true;
        EXPECT_TRUE(page->isVisible());
        EXPECT_TRUE(page->RadioGroup1->isHidden()) << "the state is fixed while editing one swatch";
        EXPECT_EQ(page->ItemIndex(), 0) << "Realizada";
        EXPECT_EQ(page->SelColorFrame1->Color(true), 0x0000FF);
        page->SelColorFrame1->SetColor(true, qx::clFuchsia);
        // Button1 accepts the dialog and Button2, used further down, cancels it.
        page->Button1->click();
    });
    QTest::mouseDClick(swatch, Qt::LeftButton);
    EXPECT_TRUE(checked);
    EXPECT_FALSE(page->isVisible());
    EXPECT_FALSE(page->RadioGroup1->isHidden()) << "restored after the dialog";
    EXPECT_EQ(swatch->Color(), qx::clFuchsia);
    EXPECT_EQ(store.values.value(kPrevia + "Principal"), QString::number(qx::clFuchsia));

    // Cancelling leaves the swatch and the store alone.
    QTimer::singleShot(0, page, [&] {
        page->SelColorFrame1->SetColor(true, qx::clTeal);
        page->Button2->click();
    });
    // Ctrl+Enter on a row is the keyboard way to the same dialog, this time for eoActiva.
    QTest::keyClick(palette.Colors()->Row(eoActiva), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(palette.Colors()->GetColor(eoActiva, 0), 0xFF0000);
    // The key exists because the accepted edit above stored every state; it still holds the
    // default blue, 0xFF0000, and not the teal typed into the cancelled dialog.
    EXPECT_EQ(store.values.value(kActiva + "Principal"), QString::number(0xFF0000));
}

TEST_F(ColourSettings, DockedPageShowsTheStateChoice)
{
    TConfigCuspelForm* page = CreateConfig(QStringLiteral("Odontogramas"));
    QTabWidget tabs;
    // The state choice and Panel1 swap places: docked, the choice is visible and the panel hidden;
    // undocked, the reverse.
    page->DoDockConfig(&tabs);
    EXPECT_FALSE(page->RadioGroup1->isHidden());
    EXPECT_TRUE(page->Panel1->isHidden());
    EXPECT_EQ(tabs.tabText(0), QStringLiteral("Odontogramas"));
    // Undocking also takes place before tabs goes out of scope, and a Qt parent deletes the
    // children it still has.
    page->DoUnDockConfig();
    EXPECT_TRUE(page->RadioGroup1->isHidden());
    EXPECT_FALSE(page->Panel1->isHidden());
}

TEST_F(ColourSettings, RendersThePage)
{
    TConfigCuspelForm* page = CreateConfig(QStringLiteral("Odontogramas"));
    page->setPrefs(&store);
    page->SetItemIndex(1);
    page->show();
    EXPECT_EQ(page->SelColorFrame1->Color(true), 0xFF0000);
    const QString dir = qEnvironmentVariable("QX_TEST_TMP", QDir::tempPath());
    ASSERT_TRUE(page->grab().save(QDir(dir).filePath(QStringLiteral("colores-odontograma.png"))));
    // The frame is split into two equal halves, and the button sits in the middle of its own half.
    // Both sides use integer division, so an odd width does not upset the comparison.
    const QRect p1 = page->SelColorFrame1->Panel1->geometry();
    EXPECT_EQ(p1.width(), page->SelColorFrame1->contentsRect().width() / 2);
    const QPushButton* b = page->SelColorFrame1->Button1;
    EXPECT_EQ(b->x(), (p1.width() - b->width()) / 2);
    // Neither caption is cut.
    for (const QPushButton* c : {b, const_cast<const QPushButton*>(page->SelColorFrame1->Button2)})
        EXPECT_GE(c->width(), c->sizeHint().width());
}

// From the keyboard: Space on the button opens the dialog, a typed colour and Enter take it,
// Escape leaves the frame as it was.
TEST_F(ColourSettings, TheColourDialogIsUsedFromTheKeyboard)
{
    TConfigCuspelForm* page = CreateConfig(QStringLiteral("Odontogramas"));
    page->setPrefs(&store);
    page->SetItemIndex(1);
    page->show();
    // Key events and focus need a window that is really on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page));
    const QString dir = qEnvironmentVariable("QX_TEST_TMP", QDir::tempPath());
    TSelColorFrame* frame = page->SelColorFrame1;
    // Each call runs one whole dialog: it queues the typing, opens the dialog with Space and comes
    // back once the last key has closed it. The checks can therefore follow the call directly.
    const auto answer = [&](const QString& typed, Qt::Key last, const QString& shot) {
        // Captured by value, so the queued code keeps its own copies of the text, the key and the
        // file name.
        QTimer::singleShot(0, page, [=] {
            QWidget* dialog = QApplication::activeModalWidget();
            ASSERT_TRUE(dialog);
            if (!shot.isEmpty()) dialog->grab().save(QDir(dir).filePath(shot));
            // The dialog's html field takes "#rrggbb".
            QLineEdit* html = nullptr;
            // The field has no name to search by here, so it is recognised by the leading # of the
            // text it shows.
            for (QLineEdit* e : dialog->findChildren<QLineEdit*>())
                if (e->text().startsWith(QLatin1Char('#'))) html = e;
            ASSERT_TRUE(html);
            html->setFocus();
            // Selecting everything makes the typed colour replace the old one instead of being
            // added to it.
            html->selectAll();
            QTest::keyClicks(html, typed);
            QTest::keyClick(html, last);
        });
        frame->Button1->setFocus();
        QTest::keyClick(frame->Button1, Qt::Key_Space);
    };
    answer(QStringLiteral("#00ff00"), Qt::Key_Return, QStringLiteral("colores-dialogo.png"));
    EXPECT_EQ(frame->Color(true), qx::clLime);
    // The colour is typed in full before Escape, so the test shows that even a complete entry is
    // dropped.
    answer(QStringLiteral("#0000ff"), Qt::Key_Escape, QString());
    EXPECT_EQ(frame->Color(true), qx::clLime);
    EXPECT_EQ(frame->Color(false), 0x0000FF);
}

}  // namespace
