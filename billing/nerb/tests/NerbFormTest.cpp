// The voucher window offscreen on embedded Firebird: combos filled from AFIP's lists and
// selected from the row, the billed period only for services, the amount frames shown and
// ordered by voucher type, at the default font and at 1.5 times it, the window closing after a
// post or cancel and giving its handlers back, and the recovery's three messages.
#include "billing/nerb/tests/NerbFixture.h"

#include "billing/nerb/UNerbForm.h"

#include "framework/frames/UDBComboSelectFrame.h"
#include "framework/frames/UDBDateTimePickerFrame.h"
#include "framework/frames/UDEDBEditFrame.h"
#include "framework/views/UDEFormBroker.h"

#include "platform/ui/Actions.h"
#include "platform/ui/DBControls.h"

#include <QApplication>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QTimer>

using namespace qx;
using namespace nerb_test;

namespace {

// Adds a form broker and one invoice entity, f, to the voucher fixture. The usual order is
// voucher() to insert a row, on() to move to it, then window() to show it; window() binds e, which
// stays null until on() has run.
class NerbWindow : public NerbFixture {
protected:
    TDEFormBroker forms;
    TDEFormBroker* previousForms = nullptr;
    TEntidadFactura* f = nullptr;
    TEntidadFacturaE* e = nullptr;

    void SetUp() override
    {
        NerbFixture::SetUp();
        createNerb();
        exec("INSERT INTO clasificadorNerb VALUES ('concepto', 1, '1', 'Productos', NULL)");
        exec("INSERT INTO clasificadorNerb VALUES ('concepto', 2, '2', 'Servicios', NULL)");
        exec("INSERT INTO clasificadorNerb VALUES ('concepto', 3, '3', 'Productos y Servicios', NULL)");
        exec("INSERT INTO clasificadorNerb VALUES ('documento', 80, '80', 'CUIT', NULL)");
        exec("INSERT INTO clasificadorNerb VALUES ('documento', 96, '96', 'DNI', NULL)");
        exec("INSERT INTO clasificadorNerb VALUES ('documento', 99, '99', 'Doc. (Otro)', NULL)");
        // The replaced broker is kept, since the form broker is global and this one is a member
        // that dies with the test.
        previousForms = SetFormBroker(&forms);
        forms.SetPrefStore(&prefs);
        forms.addClass(TNerbForm::StaticClass());
        f = factura();
    }
    void TearDown() override
    {
        // The voucher goes before the invoice it is filtered by. Either pointer may be null when
        // SetUp stopped early or the test never called on().
        if (e) broker.releaseEntity(e);
        if (f) broker.releaseEntity(f);
        // Never puts back the address of this fixture's own broker, which is about to be
        // destroyed; null is set in that case.
        SetFormBroker(previousForms == &forms ? nullptr : previousForms);
        QApplication::setFont(QFont());
        NerbFixture::TearDown();
    }
    // An invoice with its voucher row.
    int voucher(int tipo, int concepto, const char* cae = "71234567890123", int pv = 15, int doc = 96)
    {
        // The invoice is always type A for 121; only the voucher row takes tipo and concepto. Its
        // amounts agree with that total: 100 of subtotal plus 21 of IVA, with exempt amount and
        // tributos at 0.
        const int n = addFacturaMonto(f, 121, QStringLiteral("A"));
        exec(QStringLiteral("INSERT INTO emisionNerb (factura, fechaemision, cae, vtocae, tipo, tipovendido, puntodeventa, "
                            "numero, tipodocumento, numerodocumento, monto, opexentas, iva, subtotal, tributos, total) "
                            "VALUES (%1, CURRENT_TIMESTAMP, '%2', '20260115', %3, %4, %5, 8, %6, 28123456, 100, 0, 21, "
                            "100, 0, 121)")
                 .arg(n)
                 .arg(QString::fromLatin1(cae))
                 .arg(tipo)
                 .arg(concepto)
                 .arg(pv)
                 .arg(doc));
        return n;
    }
    void on(int n)
    {
        // A failed assert returns from on() only, so the calling test would go on.
        ASSERT_TRUE(f->Query->Locate(QStringLiteral("numero"), n));
        if (!e) e = nerb(f);
        // voucher() inserts with plain SQL, behind the entity's back. Closing and opening reads
        // the row of the invoice just located, and the events are then processed so that a bound
        // window catches up before the checks.
        e->Close();
        e->Open();
        QApplication::processEvents();
    }
    std::unique_ptr<TNerbForm> window(TEntityType uso = TEntityType::etMain)
    {
        std::unique_ptr<TDEBaseForm> base = forms.getForm(QStringLiteral("Nerb"), uso);
        auto* w = dynamic_cast<TNerbForm*>(base.get());
        EXPECT_TRUE(w);
        if (!w) return nullptr;
        // Ownership passes from the base pointer to the typed one. It is released only after the
        // cast has succeeded; on failure base still frees the form.
        base.release();
        std::unique_ptr<TNerbForm> out(w);
        out->SetPrefSave(&prefs);
        out->SetDataEntity(e);
        out->resize(900, 700);
        out->show();
        // Visibility and geometry checks depend on the window being really shown and laid out,
        // hence the wait and the extra round of events.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(out.get()));
        QApplication::processEvents();
        return out;
    }
    void grab(QWidget* w, const char* name)
    {
        const QString dir = qEnvironmentVariable("QX_TEST_TMP");
        // Pictures are saved only when QX_TEST_TMP names a directory; otherwise nothing is
        // written.
        if (!dir.isEmpty()) w->grab().save(QDir(dir).filePath(QString::fromLatin1(name)));
    }
    // The shown amount frames from the top, by field.
    static QStringList montos(TNerbForm* w)
    {
        QList<TDEDBEditFrame*> frames = {w->DEDBEditFrame7, w->DEDBEditFrame6, w->DEDBEditFrame9, w->DEDBEditFrame8,
                                         w->DEDBEditFrame5};
        // Sorted by position rather than by the order of the list above, so the result tells how
        // the window has arranged the frames. Hidden ones are dropped afterwards.
        std::sort(frames.begin(), frames.end(), [](QWidget* a, QWidget* b) { return a->y() < b->y(); });
        QStringList out;
        for (TDEDBEditFrame* fr : frames)
            if (fr->isVisible()) out << fr->getDataField(0);
        return out;
    }
    // Shown edit-area children do not overlap and their captions fit their frames.
    static void legible(TNerbForm* w, const char* que)
    {
        QList<QWidget*> kids;
        for (QObject* o : w->EditArea()->children())
            if (auto* k = qobject_cast<QWidget*>(o); k && k->isVisible()) kids << k;
        std::sort(kids.begin(), kids.end(), [](QWidget* a, QWidget* b) { return a->y() < b->y(); });
        // With the children sorted from the top, comparing neighbours is enough. bottom() is y
        // plus height minus 1: a child at y 0 and 30 high ends at 29, and the next may start at
        // 30.
        for (int i = 1; i < kids.size(); ++i)
            EXPECT_GE(kids[i]->y(), kids[i - 1]->geometry().bottom()) << que << ": " << kids[i]->objectName().toStdString()
                                                                       << " sobre " << kids[i - 1]->objectName().toStdString();
        for (QGroupBox* g : {w->GroupBox1, w->GroupBox2})
            for (QWidget* c : g->findChildren<TDEFrame*>())
                EXPECT_LE(c->geometry().bottom(), g->height()) << que << ": " << c->objectName().toStdString();
        for (TDEFrame* fr : w->EditArea()->findChildren<TDEFrame*>())
            if (fr->isVisible()) {
                // A wrapped caption's height depends on the width it was given, so heightForWidth
                // is asked; sizeHint serves for a caption on one line.
                const int alto = fr->Label1->wordWrap() ? fr->Label1->heightForWidth(fr->Label1->width())
                                                        : fr->Label1->sizeHint().height();
                EXPECT_LE(alto, fr->height()) << que << ": " << fr->Label1->text().toStdString();
                if (!fr->Label1->wordWrap()) {
                    // One pixel less than the hint is tolerated. Wrapped captions are left out
                    // because they may be narrower than their text.
                    EXPECT_GE(fr->Label1->width(), fr->Label1->sizeHint().width() - 1) << que << ": " << fr->Label1->text().toStdString();
                }
            }
    }
};

}  // namespace

// Checks both sides of each combo: the text shown comes from the classifier's description and the
// value from its code. The voucher is type 6, concept 2, point of sale 15 and document 96, so no
// selection under test is the first item of its list.
TEST_F(NerbWindow, CombosComeFromAfipsListsAndFollowTheRow)
{
    exec("INSERT INTO clasificadorNerb VALUES ('puntodeventa', 2, '2', 'Consultorio', NULL)");
    exec("INSERT INTO clasificadorNerb VALUES ('puntodeventa', 15, '15', 'Sucursal', NULL)");
    on(voucher(6, 2));
    auto w = window();
    ASSERT_TRUE(w);
    EXPECT_EQ(w->windowTitle(), "Factura Electrónica");
    EXPECT_EQ(w->property("HelpContext").toInt(), 130);
    EXPECT_EQ(w->DEDBComboValueFrame1->Items(), QStringList({"Productos", "Servicios", "Productos y Servicios"}));
    EXPECT_EQ(w->DEDBComboValueFrame1->Values(), QStringList({"1", "2", "3"}));
    EXPECT_EQ(w->DEDBComboValueFrame2->Items(), QStringList({"Factura A", "Factura B", "Factura C"}));
    // The codes are expected in numeric order; sorted as text, 11 would come before 6.
    EXPECT_EQ(w->DEDBComboValueFrame2->Values(), QStringList({"1", "6", "11"}));
    // Points of sale are shown with four digits while the value stays plain: 2 appears as 0002 and
    // is stored as 2.
    EXPECT_EQ(w->DEDBComboValueFrame3->Items(), QStringList({"0002", "0015"}));
    EXPECT_EQ(w->DEDBComboValueFrame3->Values(), QStringList({"2", "15"}));
    EXPECT_EQ(w->DEDBComboValueFrame4->Items(), QStringList({"CUIT", "DNI", "Doc. (Otro)"}));
    EXPECT_EQ(w->DEDBComboValueFrame2->Label1->text(), "Tipo:");
    EXPECT_EQ(w->DEDBComboValueFrame3->Label1->text(), "Punto de venta:");
    EXPECT_EQ(w->GroupBox1->title(), "Período facturado");
    EXPECT_EQ(w->GroupBox2->title(), "Cliente");

    // The row's values are selected.
    EXPECT_EQ(w->DEDBComboValueFrame1->DBIndirectComboBox1->currentText(), "Servicios");
    EXPECT_EQ(w->DEDBComboValueFrame2->DBIndirectComboBox1->currentText(), "Factura B");
    EXPECT_EQ(w->DEDBComboValueFrame3->DBIndirectComboBox1->currentText(), "0015");
    EXPECT_EQ(w->DEDBComboValueFrame4->DBIndirectComboBox1->currentText(), "DNI");
    // Concept 2 is services, so the billed period shows.
    EXPECT_TRUE(w->GroupBox1->isVisible());
    EXPECT_TRUE(w->DEDBEditFrame1->DBEdit1->ReadOnly());
    EXPECT_TRUE(w->DEDBEditFrame2->DBEdit1->ReadOnly());
    // The row holds the date as the text 20260115, year first, and the window shows it as day,
    // month and year.
    EXPECT_EQ(w->DEDBEditFrame2->DBEdit1->text(), "15/01/2026");
    legible(w.get(), "fuente normal");
    grab(w.get(), "nerb-ventana.png");

    // "Recuperar E&mitidos" closes the filter and search popup, after a separator.
    const QList<QAction*> popup = w->PMFilBus->actions();
    // Fatal on purpose: the next check indexes the last but one action.
    ASSERT_GE(popup.size(), 2);
    EXPECT_TRUE(popup[popup.size() - 2]->isSeparator());
    EXPECT_EQ(popup.last()->text(), "Recuperar E&mitidos");
    EXPECT_EQ(w->AEmitidos->Category, "Window");
}

// With no puntodeventa rows in the classifier, the combo falls back to the single configured
// number, here shown as 7 without padding zeros.
TEST_F(NerbWindow, WithoutPointsOfSaleTheConfiguredOneIsOffered)
{
    store().setConfig(QStringLiteral("_puntodeventa"), QStringLiteral("7"));
    // The voucher is also of point of sale 7, so that its value exists in the one-item list and
    // can be selected.
    on(voucher(1, 1, "71234567890123", 7));
    auto w = window();
    ASSERT_TRUE(w);
    EXPECT_EQ(w->DEDBComboValueFrame3->Items(), QStringList({"7"}));
    EXPECT_EQ(w->DEDBComboValueFrame3->Values(), QStringList({"7"}));
    EXPECT_EQ(w->DEDBComboValueFrame3->DBIndirectComboBox1->currentText(), "7");
}

// One window is kept open while the row changes under it, so what is tested is the rearranging of
// frames as well as their first layout. The whole sequence runs again with a larger font.
TEST_F(NerbWindow, PeriodAndAmountFramesFollowConceptAndType)
{
    struct Caso {
        int tipo, concepto;
        bool periodo;
        QStringList montos;
    };
    // Concept 1 hides the period, 2 and 3 show it. Type 6 drops the exempt amount, and type 11
    // keeps only subtotal and total. The last case needs the hidden frames to come back in their
    // original order.
    const Caso casos[] = {
        {1, 1, false, {"opexentas", "subtotal", "iva", "tributos", "total"}},
        {6, 3, true, {"subtotal", "iva", "tributos", "total"}},
        {11, 2, true, {"subtotal", "total"}},
        {1, 2, true, {"opexentas", "subtotal", "iva", "tributos", "total"}},  // back from 11
    };
    std::vector<int> facturas;
    // The vouchers are made once and serve both font sizes.
    for (const Caso& c : casos) facturas.push_back(voucher(c.tipo, c.concepto));
    for (double escala : {1.0, 1.5}) {
        QFont font = QApplication::font();
        if (escala != 1.0) font.setPointSizeF(QFont().pointSizeF() * escala);
        QApplication::setFont(font);
        // The entity must exist before window() binds it. The font is already set by now, so the
        // new window is laid out with it.
        on(facturas[0]);
        auto w = window();
        ASSERT_TRUE(w);
        for (size_t i = 0; i < std::size(casos); ++i) {
            const Caso& c = casos[i];
            const std::string que = "tipo " + std::to_string(c.tipo) + " escala " + std::to_string(escala);
            // Moves the invoice and reopens the same entity; the window is not rebuilt and has to
            // follow by itself.
            on(facturas[i]);
            EXPECT_EQ(w->DEDBComboValueFrame2->DBIndirectComboBox1->Value(), QString::number(c.tipo)) << que;
            EXPECT_EQ(w->GroupBox1->isVisible(), c.periodo) << que;
            EXPECT_EQ(montos(w.get()), c.montos) << que;
            legible(w.get(), que.c_str());
            if (c.tipo == 6) grab(w.get(), escala == 1.0 ? "nerb-tipo6.png" : "nerb-tipo6-150.png");
        }
    }
}

// The period must follow the choice in the combo at once, before the field has received it. The
// row is pending and starts with concept 1, so the group begins hidden.
TEST_F(NerbWindow, ConceptPickedByKeyboardShowsThePeriod)
{
    on(voucher(1, 1, TEntidadFacturaE::kPendiente));
    auto w = window();
    ASSERT_TRUE(w);
    EXPECT_FALSE(w->GroupBox1->isVisible());
    e->Query->Edit();
    QApplication::processEvents();
    TDBIndirectComboBox* concepto = w->DEDBComboValueFrame1->DBIndirectComboBox1;
    concepto->setFocus();
    // One step down the list goes from Productos to Servicios, that is from 1 to 2.
    QTest::keyClick(concepto, Qt::Key_Down);
    QApplication::processEvents();
    EXPECT_EQ(concepto->currentText(), "Servicios");
    EXPECT_TRUE(w->GroupBox1->isVisible());
    QTest::keyClick(concepto, Qt::Key_Tab);  // the field takes the choice when the combo is left
    QApplication::processEvents();
    EXPECT_EQ(F(e, "tipovendido").AsInteger(), 2);
    concepto->setFocus();
    // No Tab follows this time: the group hides on the choice alone, with the combo still focused.
    QTest::keyClick(concepto, Qt::Key_Up);
    QApplication::processEvents();
    EXPECT_FALSE(w->GroupBox1->isVisible());
    e->Query->Cancel();
}

// The window hooks the dataset's events, so the test puts its own AfterCancel there first and
// counts its calls. Each case cancels three times: with the window bound, after unbinding it, and
// after destroying it while bound. The count must rise by exactly one each time, which shows that
// the handler is called through, then given back, and not run twice.
TEST_F(NerbWindow, ClosesAfterPostOrCancelAndGivesItsHandlersBack)
{
    on(voucher(1, 1, TEntidadFacturaE::kPendiente));
    int cancelados = 0;
    e->Query->AfterCancel = [&cancelados](DataSet&) { ++cancelados; };
    struct Caso {
        TEntityType uso;
        bool cierra;
    };
    // Windows opened as etMain or etOther close after the cancel; one opened as etChild stays
    // visible.
    for (const Caso& c : {Caso{TEntityType::etMain, true}, Caso{TEntityType::etOther, true}, Caso{TEntityType::etChild, false}}) {
        const int antes = cancelados;
        // Edit needs an open dataset, and the previous round may have left it closed. The same
        // guard comes before the later edits.
        if (!e->Active()) e->Open();
        auto w = window(c.uso);
        ASSERT_TRUE(w);
        e->Query->Edit();
        e->Query->Cancel();
        QApplication::processEvents();
        EXPECT_EQ(cancelados, antes + 1) << int(c.uso);
        EXPECT_EQ(w->isVisible(), !c.cierra) << int(c.uso);
        // Unbound, and then gone while bound: the entity's own handler is all that runs.
        w->SetDataEntity(nullptr);
        if (!e->Active()) e->Open();
        e->Query->Edit();
        e->Query->Cancel();
        EXPECT_EQ(cancelados, antes + 2) << int(c.uso);
        w->SetDataEntity(e);
        // Destroyed without unbinding first: a handler left behind would run on a window that no
        // longer exists at the next cancel.
        w.reset();
        if (!e->Active()) e->Open();
        e->Query->Edit();
        e->Query->Cancel();
        QApplication::processEvents();
        EXPECT_EQ(cancelados, antes + 3) << int(c.uso);
    }
}

// Completar shows the voucher modally and returns only when that window is done, so the cancel has
// to come from inside its event loop. Cancelling makes it return false.
TEST_F(NerbWindow, RefusedVoucherWaitsInTheWindowUntilCancelled)
{
    on(voucher(1, 1, TEntidadFacturaE::kPendiente));
    int cancelados = 0;
    e->Query->AfterCancel = [&cancelados](DataSet&) { ++cancelados; };
    e->Query->Edit();
    bool modal = false;
    // Queued before the call and run once events are processed, when the modal window is up. It
    // looks for the window among the open forms by type, modality and entity, as Completar gives
    // no pointer to it.
    QTimer::singleShot(0, [&] {
        for (TDEBaseForm* w : TDEBaseForm::OpenForms())
            if (auto* nerb = dynamic_cast<TNerbForm*>(w); nerb && nerb->IsModal() && nerb->DataEntity() == e) {
                // Visibility is noted before the cancel, since cancelling closes the window.
                modal = nerb->isVisible();
                e->Query->Cancel();
            }
    });
    EXPECT_FALSE(TNerbForm::Completar(e));
    EXPECT_TRUE(modal);
    // The test's own handler ran once while the window was bound; the cancel at the end must bring
    // the count to 2 and no further.
    EXPECT_EQ(cancelados, 1);
    for (TDEBaseForm* w : TDEBaseForm::OpenForms()) EXPECT_FALSE(dynamic_cast<TNerbForm*>(w));
    // The window's handlers went with it.
    if (!e->Active()) e->Open();
    e->Query->Edit();
    e->Query->Cancel();
    EXPECT_EQ(cancelados, 2);
}

// First the wording for none, one and several, then the menu action itself in the case where it
// recovers nothing.
TEST_F(NerbWindow, RecoveryReportsItsCountInThreeMessages)
{
    EXPECT_EQ(TNerbForm::MensajeRecuperados(0), "No se recuperó ninguna factura electrónica ya emitida");
    EXPECT_EQ(TNerbForm::MensajeRecuperados(1), "Se recuperó 1 factura electrónica ya emitida");
    EXPECT_EQ(TNerbForm::MensajeRecuperados(3), "Se recuperaron 3 facturas electrónicas ya emitidas");

    // Without a point of sale nothing is asked of AFIP: none recovered, as an error.
    store().setConfig(QStringLiteral("_puntodeventa"), QStringLiteral("0"));
    on(voucher(1, 1));
    auto w = window();
    ASSERT_TRUE(w);
    // Cleared so that the single message expected below is the action's own and not one from
    // opening the window.
    messages.clear();
    w->AEmitidos->Execute();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0].text, "No se recuperó ninguna factura electrónica ya emitida");
    EXPECT_EQ(messages[0].type, TMsgDlgType::mtError);
    // Counted over all operations, so not even a status request to Wsfe may have gone out.
    EXPECT_EQ(pedidosWsfe(), 0);
    // A wait cursor left set would stay over the whole application; none may remain after the
    // action.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}
