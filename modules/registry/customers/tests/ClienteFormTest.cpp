// The customers' window offscreen on embedded Firebird with the patients: made by the form
// broker with its designed VAT and CUIT frames and the generated rest, the CUIT typed with
// dashes checked at every keystroke and stored as digits, a patient row edited in the window
// becoming a customer, and the CUIT frame giving the field's handlers back.
#include "modules/registry/customers/tests/ClienteFixture.h"

#include "modules/registry/customers/UDEDBCUITFrame.h"
#include "modules/registry/customers/UFCliente.h"

#include "framework/core/UDEGrid.h"
#include "framework/frames/UDEDBEditFrame.h"
#include "framework/frames/UDERadioGroupFrame.h"
#include "framework/views/DESearchEdit.h"
#include "framework/views/IDESearch.h"
#include "framework/views/UDEFormBroker.h"
#include "framework/views/UDESearchEditFrame.h"

#include "platform/ui/DesignScale.h"
#include "platform/ui/DBControls.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QRadioButton>
#include <QTest>

#include <algorithm>

using namespace qx;
using namespace clientes_test;

namespace {

// Each test starts from the same three rows: customer 1 with a valid CUIT, customer 2 with an
// invalid one, and a patient who is not yet a customer and whom the customers' query shows under
// the negated document number, -30111222. SetUp installs this fixture's form broker globally and
// TearDown takes it out again, so a window made in a test body is gone before the broker changes.
class ClienteWindow : public ClienteFixture {
protected:
    TDEFormBroker forms;
    TDEFormBroker* previousForms = nullptr;

    void SetUp() override
    {
        ClienteFixture::SetUp();
        createTables();
        // The two CUITs differ in the last digit alone. With weights 5 4 3 2 7 6 5 4 3 2 the
        // digits 2012345678 sum to 148; 148 mod 11 is 5 and 11 - 5 gives 6, so the number ending
        // in 6 is valid and the one ending in 5 is not.
        addCliente(1, QStringLiteral("Ferretería Sur"), QStringLiteral("20123456786"));
        addCliente(2, QStringLiteral("Zárate"), QStringLiteral("20123456785"), QStringLiteral("Exento"));
        addRow(30111222, "Benítez", "Juan");
        previousForms = SetFormBroker(&forms);
        forms.SetPrefStore(&prefs);
        forms.addClass(TClientesForm::StaticClass());
        messages.clear();
    }
    void TearDown() override
    {
        // The global pointer must not outlive the member broker it points to. If the saved pointer
        // is this very broker, null is installed instead.
        SetFormBroker(previousForms == &forms ? nullptr : previousForms);
        ClienteFixture::TearDown();
    }

    // Hands back a shown window bound to the entity, or null after a recorded failure, which is
    // why callers assert on it. The caller owns the window; the entity is only lent and has to
    // outlive it.
    std::unique_ptr<TClientesForm> window(TEntidadCliente* c)
    {
        std::unique_ptr<TDEBaseForm> f = forms.getForm(QStringLiteral("Cliente"), TEntityType::etMain);
        auto* w = dynamic_cast<TClientesForm*>(f.get());
        EXPECT_TRUE(w);
        if (!w) return nullptr;
        // Ownership is released only once the cast has succeeded; on the early return above, f
        // still deletes the form.
        f.release();
        std::unique_ptr<TClientesForm> out(w);
        out->SetPrefSave(&prefs);
        out->SetDataEntity(c);
        out->show();
        // Visibility and geometry are checked later, and isVisible is false for a child of a
        // window that is not shown. The events processed next let pending layout and data updates
        // settle.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(out.get()));
        QApplication::processEvents();
        return out;
    }
    // The edit area's frames from top to bottom.
    static QStringList frames(TDEBaseForm* w)
    {
        QList<QWidget*> kids;
        for (QObject* o : w->EditArea()->children())
            if (auto* k = qobject_cast<TDEFrame*>(o); k && k->isVisible()) kids << k;
        // The y positions share one parent, so they compare directly; a stable sort keeps child
        // order for frames at the same height.
        std::stable_sort(kids.begin(), kids.end(), [](QWidget* a, QWidget* b) { return a->y() < b->y(); });
        QStringList out;
        for (QWidget* k : kids) out << k->objectName();
        return out;
    }
    // Sends real key clicks, so the edit's own input handling runs for each character. toLatin1
    // yields 0 outside Latin-1, so this suits digits and dashes; events are processed once, after
    // the last key.
    static void type(QWidget* w, const QString& text)
    {
        for (QChar ch : text) QTest::keyClick(w, ch.toLatin1());
        QApplication::processEvents();
    }
};

}  // namespace

TEST_F(ClienteWindow, ShowsTheDesignedVatAndCuitFramesAndGeneratesTheRest)
{
    TEntidadCliente* c = clientes();
    auto w = window(c);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->windowTitle(), "Clientes");
    EXPECT_EQ(w->Clase(), "Cliente");
    EXPECT_EQ(w->property("HelpFile").toString(), "clientes.hlp");
    EXPECT_EQ(w->property("HelpContext").toInt(), 130);
    ASSERT_EQ(w->DEGrid1->ColumnCount(), 2);
    EXPECT_EQ(w->DEGrid1->Columns(0).FieldName(), "CUIT");
    EXPECT_EQ(w->DEGrid1->Columns(1).FieldName(), "nombre");

    // CUIT (tag 1) first, the VAT position (tag 3) before the generated name (field 3); no frame
    // for the hidden number nor a second one for CUIT or VAT; the notes at the bottom.
    EXPECT_EQ(frames(w.get()), QStringList({"DEDBCUITFrame1", "DERadioGroupFrame1", "DEFramenombre", "DEFramedomicilio",
                                            "DEFrametelefono", "DEFramenotas"}));
    TDEDBRadioGroup* iva = w->DERadioGroupFrame1->DBRadioGroup1;
    EXPECT_EQ(iva->Columns(), 2);
    QStringList captions;
    for (QRadioButton* b : iva->Buttons()) captions << b->text();
    EXPECT_EQ(captions, QStringList({"Inscripto", "Monotributista", "Exento", "Consumidor Final"}));
    EXPECT_EQ(iva->Values(), captions);
    EXPECT_EQ(w->DERadioGroupFrame1->Label1->text(), "Posición IVA");

    TDEDBCUITFrame* cuit = w->DEDBCUITFrame1;
    EXPECT_EQ(cuit->Label1->text(), "CUIT/DNI");
    // Sizes are expected through DY and DX with the frame as reference, not as fixed pixels, so
    // they follow the scale in use.
    EXPECT_EQ(cuit->height(), DY(cuit, 27));
    EXPECT_EQ(cuit->getDataField(0), "CUIT");
    EXPECT_EQ(cuit->getDataField(1), "CUITvalido");
    // The frame has two data fields, 0 and 1. An index past them gives an empty name and a null
    // field.
    EXPECT_EQ(cuit->getDataField(2), QString());
    EXPECT_EQ(cuit->getField(2), nullptr);
    // Thirteen characters are eleven digits and two dashes, as in 20-12345678-6.
    EXPECT_EQ(cuit->EditMaxWidth(), EditWidthForDigits(cuit->DBEdit1, 13));
    EXPECT_EQ(cuit->DBEdit1->geometry().topLeft(), QPoint(DX(cuit, 60) + 6, DY(cuit, 4)));
    EXPECT_LE(cuit->DBEdit1->width(), cuit->EditMaxWidth());
    // QRect::right() is the last column inside the edit, so adding 1 gives the first free pixel,
    // and 8 more is the gap before the check text.
    EXPECT_EQ(cuit->DBText1->pos(), QPoint(cuit->DBEdit1->geometry().right() + 1 + 8, DY(cuit, 4) + 2));

    // The number shows with dashes, the check beside it.
    ASSERT_TRUE(c->Query->Locate(QStringLiteral("numero"), 1));
    QApplication::processEvents();
    EXPECT_EQ(cuit->DBEdit1->text(), "20-12345678-6");
    EXPECT_EQ(cuit->DBText1->text(), QString());
    EXPECT_EQ(F(c, "CUIT").DisplayText(), "20-12345678-6");  // the grid's text too
    ASSERT_TRUE(c->Query->Locate(QStringLiteral("numero"), 2));
    QApplication::processEvents();
    EXPECT_EQ(cuit->DBEdit1->text(), "20-12345678-5");
    EXPECT_EQ(cuit->DBText1->text(), "Número de CUIT inválido");
    EXPECT_TRUE(cuit->DBText1->isVisible());
    ASSERT_TRUE(c->Query->Locate(QStringLiteral("numero"), -30111222));
    QApplication::processEvents();
    EXPECT_EQ(cuit->DBEdit1->text(), "30111222");  // a DNI, without dashes

    // Search by identifier or by name, each while the sort has its field.
    QStringList searched;
    for (IDESearch* s : w->GetSearchCtrlList()) searched << s->GetDataField();
    EXPECT_EQ(searched, QStringList({"CUIT", "Nombre"}));
    EXPECT_EQ(w->BuscarIdentificador->SearchLabel->text(), "Identificador");
    EXPECT_EQ(w->BuscarNombre->SearchLabel->text(), "Nombre");
    EXPECT_EQ(w->BuscarIdentificador->SearchEdit->SearchCriteria(), "LIKE");
    EXPECT_EQ(w->BuscarNombre->SearchEdit->SearchCriteria(), "LIKE");
    w->ABuscar->Execute();
    // The sort group decides which search edit is visible: 2 shows the name, 1 the identifier.
    c->SetSortGroup(2);
    QApplication::processEvents();
    EXPECT_TRUE(w->BuscarNombre->isVisible());
    EXPECT_FALSE(w->BuscarIdentificador->isVisible());
    // The text is set whole, so accented letters need no key events; the Return key then starts
    // the search.
    const auto search = [](TDESearchEditFrame* frame, const QString& text) {
        frame->SearchEdit->setFocus();
        frame->SearchEdit->setText(text);
        QTest::keyClick(frame->SearchEdit, Qt::Key_Return);
        QApplication::processEvents();
    };
    // Lower case "zár" finds "Zárate", so the start of a name is enough and case does not matter.
    // The next search shows that a patient's name is matched as surname, comma, first name.
    search(w->BuscarNombre, QStringLiteral("zár"));
    EXPECT_EQ(F(c, "numero").AsInteger(), 2);
    search(w->BuscarNombre, QStringLiteral("Benítez, J"));
    EXPECT_EQ(F(c, "numero").AsInteger(), -30111222);
    c->SetSortGroup(1);
    QApplication::processEvents();
    EXPECT_TRUE(w->BuscarIdentificador->isVisible());
    EXPECT_FALSE(w->BuscarNombre->isVisible());
    // The dashes are dropped for the search, since the row holds 20123456786. The searches below
    // find a patient by plain document number and a customer whose check digit is wrong.
    search(w->BuscarIdentificador, QStringLiteral("20-12345678-6"));
    EXPECT_EQ(F(c, "numero").AsInteger(), 1);
    search(w->BuscarIdentificador, QStringLiteral("30111222"));
    EXPECT_EQ(F(c, "numero").AsInteger(), -30111222);
    search(w->BuscarIdentificador, QStringLiteral("20123456785"));
    EXPECT_EQ(F(c, "numero").AsInteger(), 2);
    EXPECT_TRUE(messages.isEmpty()) << texts().join(" | ").toStdString();

    w->grab().save(QDir(qEnvironmentVariable("QX_TEST_TMP")).filePath("clientes.png"));
}

TEST_F(ClienteWindow, TypedCuitIsCheckedAtEveryKeystrokeAndStoredAsDigits)
{
    TEntidadCliente* c = clientes();
    auto w = window(c);
    ASSERT_TRUE(w);
    TDEDBCUITFrame* cuit = w->DEDBCUITFrame1;
    ASSERT_TRUE(c->Query->Locate(QStringLiteral("numero"), 1));
    c->AModificar->Execute();
    ASSERT_EQ(c->Query->State(), DataSetState::Edit);
    QApplication::processEvents();
    cuit->DBEdit1->setFocus();
    cuit->DBEdit1->selectAll();
    QTest::keyClick(cuit->DBEdit1, Qt::Key_Delete);
    QApplication::processEvents();
    EXPECT_EQ(cuit->DBText1->text(), QString()) << "an empty CUIT is valid";
    // Six digits are not yet a CUIT, so the message appears while the number is still incomplete.
    type(cuit->DBEdit1, QStringLiteral("20-1234"));
    EXPECT_EQ(cuit->DBText1->text(), "Número de CUIT inválido");
    // The number is now complete at 20-12345678-5, but its check digit should be 6, so the message
    // stays until the last digit is replaced.
    type(cuit->DBEdit1, QStringLiteral("5678-5"));
    EXPECT_EQ(cuit->DBText1->text(), "Número de CUIT inválido");
    QTest::keyClick(cuit->DBEdit1, Qt::Key_Backspace);
    type(cuit->DBEdit1, QStringLiteral("6"));
    EXPECT_EQ(cuit->DBEdit1->text(), "20-12345678-6");
    EXPECT_EQ(cuit->DBText1->text(), QString());

    // The choice of VAT position goes with the row.
    QTest::mouseClick(w->DERadioGroupFrame1->DBRadioGroup1->Buttons().at(1), Qt::LeftButton);
    QApplication::processEvents();
    c->Query->Post();
    EXPECT_FALSE(c->LastApplyFailed()) << texts().join(" | ").toStdString();
    // Read from the table, not from the data set, to show that the dashes never reach the
    // database.
    EXPECT_EQ(column("SELECT CUIT || '|' || IVA FROM Cliente WHERE numero = 1"), QStringList{"20123456786|Monotributista"});
    QApplication::processEvents();
    EXPECT_EQ(cuit->DBEdit1->text(), "20-12345678-6");

    // Eleven digits typed with other characters in between are eleven digits stored.
    c->Query->Edit();
    // The field's text is set directly, without the edit. The value 30712345671 does not fit in 32
    // bits, hence AsLargeInt; its weighted sum is 142, 142 mod 11 is 10, and the check digit is 1.
    F(c, "CUIT").SetText(QStringLiteral("30.71234567/1"));
    EXPECT_EQ(F(c, "CUIT").AsLargeInt(), 30712345671);
    EXPECT_TRUE(F(c, "CUITvalido").AsBoolean());
    // Text without a single digit becomes null rather than zero, and a null CUIT counts as valid.
    F(c, "CUIT").SetText(QStringLiteral("--"));
    EXPECT_TRUE(F(c, "CUIT").IsNull());
    EXPECT_TRUE(F(c, "CUITvalido").AsBoolean());
    c->Query->Cancel();
}

TEST_F(ClienteWindow, APatientRowEditedInTheWindowBecomesACustomer)
{
    // The fixture inserted customers 1 and 2 with explicit numbers, which leaves the generator
    // behind. Setting it to 2 makes the next customer number 3.
    exec("SET GENERATOR scCliente TO 2");
    TEntidadCliente* c = clientes();
    auto w = window(c);
    ASSERT_TRUE(w);
    ASSERT_TRUE(c->Query->Locate(QStringLiteral("numero"), -30111222));
    QApplication::processEvents();
    EXPECT_EQ(w->DEDBCUITFrame1->DBText1->text(), "Número de CUIT inválido");  // a DNI is no CUIT
    c->AModificar->Execute();
    QApplication::processEvents();
    // The row takes its new customer number as soon as editing starts, before anything is posted.
    EXPECT_EQ(F(c, "numero").AsInteger(), 3);
    TDBEdit* edit = w->DEDBCUITFrame1->DBEdit1;
    edit->setFocus();
    edit->selectAll();
    type(edit, QStringLiteral("20-30111222-"));
    EXPECT_EQ(w->DEDBCUITFrame1->DBText1->text(), "Número de CUIT inválido");
    // Works out the check digit apart from the code under test. For 2030111222 the weighted sum is
    // 55, 55 mod 11 is 0, and the outer mod 11 turns 11 into 0, so the digit is 0.
    const QString check = QString::number([] {
        const int w[] = {5, 4, 3, 2, 7, 6, 5, 4, 3, 2};
        const char* d = "2030111222";
        int s = 0;
        for (int i = 0; i < 10; ++i) s += (d[i] - '0') * w[i];
        return (11 - s % 11) % 11;
    }());
    // A remainder of 1 would give 10, two characters that cannot be a check digit; this guards the
    // sample number if someone changes it.
    ASSERT_EQ(check.size(), 1);
    type(edit, check);
    EXPECT_EQ(w->DEDBCUITFrame1->DBText1->text(), QString());
    QTest::mouseClick(w->DERadioGroupFrame1->DBRadioGroup1->Buttons().at(0), Qt::LeftButton);
    c->Query->Post();
    EXPECT_FALSE(c->LastApplyFailed()) << texts().join(" | ").toStdString();
    // Name and patient number were never typed here; they come from the patient's row. A NULL in
    // any column would make the whole concatenation NULL, so the comparison also proves that each
    // one is filled.
    EXPECT_EQ(column("SELECT numero || '|' || CUIT || '|' || nombre || '|' || IVA || '|' || paciente FROM Cliente "
                     "WHERE numero = 3"),
              QStringList{"3|2030111222" + check + "|Benítez, Juan|Inscripto|30111222"});
    // The query has to run again to show that the patient, now linked to customer 3, is no longer
    // listed under the negative number.
    reopen(c);
    EXPECT_FALSE(c->Query->Locate(QStringLiteral("numero"), -30111222));
}

// The frame chains its handlers in front of those already on the field. The handlers set here
// leave marks: the text getter prefixes "#", and the setter records its input without storing it,
// so a dashed display or a stored number must come from the frame.
TEST_F(ClienteWindow, CuitFrameCallsTheFieldsHandlersFirstAndGivesThemBack)
{
    TEntidadCliente* c = clientes();
    Field& field = F(c, "CUIT");
    QStringList calls;
    field.OnChange = [&calls](Field&) { calls << "change"; };
    field.OnGetText = [&calls](Field& f, QString& text, bool) {
        calls << "get";
        text = QStringLiteral("#") + f.AsString();
    };
    field.OnSetText = [&calls](Field&, const QString& text) { calls << "set:" + text; };
    ASSERT_TRUE(c->Query->Locate(QStringLiteral("numero"), 1));
    {
        TDEDBCUITFrame frame;
        frame.SetDataField(0, QStringLiteral("CUIT"));
        frame.SetEntity(c);
        EXPECT_EQ(frame.Label1->text(), "CUIT/DNI");
        // Drops whatever calls binding the frame caused, so that the next check counts one
        // DisplayText alone.
        calls.clear();
        EXPECT_EQ(field.DisplayText(), "20-12345678-6");
        EXPECT_EQ(calls, QStringList{"get"});
        c->Query->Edit();
        calls.clear();
        field.SetText(QStringLiteral("20-12345678-5"));
        ASSERT_FALSE(calls.isEmpty());
        // The field's own handler sees the raw text, dashes included, and sees it first. The rest
        // of the list is not compared in full, only searched for the change.
        EXPECT_EQ(calls.first(), "set:20-12345678-5");
        EXPECT_TRUE(calls.contains("change")) << calls.join(" ").toStdString();
        EXPECT_EQ(field.AsLargeInt(), 20123456785);
        EXPECT_FALSE(F(c, "CUITvalido").AsBoolean());
        // Restores 20123456786, which the display checks below rely on.
        c->Query->Cancel();

        // Bound elsewhere, the field has its own handlers back.
        frame.SetEntity(nullptr);
        calls.clear();
        EXPECT_EQ(field.DisplayText(), "#20123456786");
        // Bound again so that the frame is destroyed while it still holds the field, the case
        // checked after this block.
        frame.SetEntity(c);
        EXPECT_EQ(field.DisplayText(), "20-12345678-6");
    }
    // A frame that goes away gives them back as well.
    calls.clear();
    EXPECT_EQ(field.DisplayText(), "#20123456786");
    EXPECT_EQ(calls, QStringList{"get"});
    // The handlers capture the local list by reference and the entity is not released here, so
    // they are removed before the list goes out of scope.
    field.OnChange = nullptr;
    field.OnGetText = nullptr;
    field.OnSetText = nullptr;
}
