// The receipts' and payment methods' windows offscreen: the total beside the generated frames
// but skipped by Tab, the filters on method, patient and provider, the methods' window with
// code and description first and the validity filter, and a receipt issued from the
// appointments' window with the appointment's patient, provider and insurer.
#include "billing/recibos/tests/ReciboFixture.h"

#include "billing/recibos/UFFormaDePago.h"
#include "billing/recibos/UFRecibo.h"
#include "modules/clinical/turnos/UETurno.h"
#include "modules/clinical/turnos/UFTurno.h"

#include "framework/core/UDEGrid.h"
#include "framework/frames/UDECheckBoxFrame.h"
#include "framework/frames/UDEDBEditFrame.h"
#include "framework/views/DERadioSearch.h"
#include "framework/views/DESearchEdit.h"
#include "framework/views/UDEFormBroker.h"
#include "framework/views/UDESearchLookupFrame.h"

#include "platform/ui/Actions.h"
#include "platform/ui/DBControls.h"

#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

using namespace qx;
using namespace recibos_test;

namespace {

// Opens the windows over the fixture's database, drives them with clicks, keys and actions, and
// checks both the entity's fields and what the widgets show. SetUp prepares the data first and
// then puts a form broker of its own in place. window() takes a form from that broker, binds an
// entity and waits until it is on screen, so tests act on a window already laid out. The tests
// hold their windows in local unique_ptrs, which destroy them before TearDown puts the former
// broker back.
class ReciboWindow : public ReciboFixture {
protected:
    TDEFormBroker forms;
    TDEFormBroker* previousForms = nullptr;

    void SetUp() override
    {
        ReciboFixture::SetUp();
        previousForms = SetFormBroker(&forms);
        forms.SetPrefStore(&prefs);
        forms.addClass(TReciboForm::StaticClass());
        forms.addClass(TFormaDePagoForm::StaticClass());
    }
    void TearDown() override
    {
        // The test's broker dies with the fixture, so it must not remain installed; if the
        // remembered one is this same object, null goes in instead.
        SetFormBroker(previousForms == &forms ? nullptr : previousForms);
        ReciboFixture::TearDown();
    }
    // Preferences and entity are set before show, so the window first appears with its data bound.
    // A class without a form records a failure and returns null, which callers must test before
    // using the result.
    std::unique_ptr<TDEBaseForm> window(const char* clase, TDataEntity* e)
    {
        std::unique_ptr<TDEBaseForm> w = forms.getForm(QString::fromLatin1(clase), TEntityType::etMain);
        EXPECT_TRUE(w);
        if (!w) return w;
        w->SetPrefSave(&prefs);
        w->SetDataEntity(e);
        w->resize(900, 600);
        w->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get()));
        QApplication::processEvents();
        return w;
    }
    void grab(QWidget* w, const char* name)
    {
        // Pictures are written only when QX_TEST_TMP names a folder. No check compares them; they
        // are there to be looked at.
        const QString dir = qEnvironmentVariable("QX_TEST_TMP");
        if (!dir.isEmpty()) w->grab().save(QDir(dir).filePath(QString::fromLatin1(name)));
    }
};

}  // namespace

TEST_F(ReciboWindow, ReceiptsWindowFiltersAndTheTotalThatTabSkips)
{
    TEntidadRecibo* r = recibo();
    addRecibo(r, 1, 2, 100, 100);
    addRecibo(r, 2, 1, 50, 200);
    auto base = window("Recibo", r);
    auto* w = dynamic_cast<TReciboForm*>(base.get());
    ASSERT_TRUE(w);
    EXPECT_EQ(w->windowTitle(), "Recibos");
    EXPECT_TRUE(w->DEFTotal->isVisible());
    // Without a focus policy the edit is left out of the Tab order while staying visible.
    EXPECT_EQ(w->DEFTotal->DBEdit1->focusPolicy(), Qt::NoFocus);
    // The entity stands on the receipt added last: 50 under method 1, which has no percentage.
    EXPECT_EQ(w->DEFTotal->DBEdit1->text(), "50,00") << w->DEFTotal->DBEdit1->text().toStdString();
    struct Filtro {
        TDESearchLookupFrame* frame;
        const char* rotulo;
        const char* campo;
    };
    // The field names are the ones each search works on; the provider's filter uses Medico, not
    // its caption.
    for (const Filtro& f : {Filtro{w->FiltrarFormaDePago, "Forma de Pago", "FPago"}, Filtro{w->FiltrarPaciente, "Paciente", "Paciente"},
                            Filtro{w->FiltrarPrestador, "Prestador", "Medico"}}) {
        EXPECT_EQ(f.frame->Label1->text(), f.rotulo);
        EXPECT_EQ(f.frame->SearchLookup->SearchField(), f.campo);
    }
    grab(w, "recibos-ventana.png");
}

TEST_F(ReciboWindow, AReceiptTypedIntoTheWindowShowsItsTotal)
{
    TEntidadRecibo* r = recibo();
    auto base = window("Recibo", r);
    auto* w = dynamic_cast<TReciboForm*>(base.get());
    ASSERT_TRUE(w);
    QTest::mouseClick(w->BAgregar, Qt::LeftButton);
    QApplication::processEvents();
    ASSERT_EQ(r->Query->State(), DataSetState::Insert);
    // Finds the edit by its field, ignoring case. Hidden edits bound to the same field are passed
    // over because keys could not be typed into them; null means there is none.
    const auto edit = [w](const char* campo) -> TDBEdit* {
        for (TDBEdit* e : w->EditArea()->findChildren<TDBEdit*>())
            if (e->DataField().compare(QString::fromLatin1(campo), Qt::CaseInsensitive) == 0 && e->isVisible()) return e;
        return nullptr;
    };
    TDBEdit* fpago = edit("FPAGO");
    TDBEdit* monto = edit("Monto");
    ASSERT_TRUE(fpago && monto);
    // Typed as a user would, method first. Each Tab leaves the edit so that its text reaches the
    // field, and the total follows: 100 less 10 % is 90.
    fpago->setFocus();
    QTest::keyClicks(fpago, QStringLiteral("3"));
    QTest::keyClick(fpago, Qt::Key_Tab);
    monto->setFocus();
    QTest::keyClicks(monto, QStringLiteral("100"));
    QTest::keyClick(monto, Qt::Key_Tab);
    QApplication::processEvents();
    EXPECT_EQ(F(r, "FPAGO").AsInteger(), 3);
    EXPECT_DOUBLE_EQ(F(r, "Total").AsFloat(), 90.0);
    EXPECT_EQ(w->DEFTotal->DBEdit1->text(), "90,00");
    grab(w, "recibos-nuevo.png");
    // Ends the insertion before the window is destroyed, leaving no unsaved row behind.
    r->Query->Cancel();
}

TEST_F(ReciboWindow, PaymentMethodsWindowPutsCodeAndDescriptionFirstAndFiltersByValidity)
{
    TDataEntity* fp = entity("FormaDePago");
    auto base = window("FormaDePago", fp);
    auto* w = dynamic_cast<TFormaDePagoForm*>(base.get());
    ASSERT_TRUE(w);
    EXPECT_LT(w->DEFCodigo->y(), w->DEFDescripcion->y());
    // Every other visible widget of the edit area must begin at or below the bottom edge of the
    // code's frame. The - 1 tolerates an overlap of one pixel.
    for (QObject* o : w->EditArea()->children())
        if (auto* c = qobject_cast<QWidget*>(o); c && c->isVisible() && c != w->DEFCodigo)
            EXPECT_GE(c->y(), w->DEFCodigo->y() + w->DEFCodigo->height() - 1) << c->objectName().toStdString();
    EXPECT_EQ(w->DEFValida->DBCheckBox1->ValueChecked, "S");
    ASSERT_TRUE(fp->Query->Locate(QStringLiteral("CODIGO"), 4));
    QApplication::processEvents();
    // Method 4 is stored with 'N', which is not the checked value "S".
    EXPECT_FALSE(w->DEFValida->DBCheckBox1->isChecked());
    struct Caso {
        int item;
        int filas;
    };
    // Of the fixture's four methods, item 1 keeps the three valid ones, item 2 the single one that
    // is not, and item 0 lifts the filter.
    for (const Caso& c : {Caso{1, 3}, Caso{2, 1}, Caso{0, 4}}) {
        w->FiltrarValida->SetItemIndex(c.item);
        // The button is picked by its position among the child radio buttons, which therefore has
        // to match the item numbers.
        w->FiltrarValida->findChildren<QRadioButton*>().at(c.item)->click();
        QApplication::processEvents();
        EXPECT_EQ(fp->Query->RecordCount(), c.filas) << c.item;
    }
    grab(w, "formas-de-pago.png");
}

// The insurer is left out: a patient's insurer link used as a lookup shows no insurer name (its
// own name is a lookup too), so the link refuses every insurer code.
TEST_F(ReciboWindow, AReceiptIssuedFromAnAppointmentTakesItsPatientAndProvider)
{
    addRow(20111222, "Gómez", "Ana");
    broker.addClass(TEntidadTurno::StaticClass());
    TDataEntity* t = entity("Turno");
    exec("INSERT INTO Turno (Numero, Inicio, Fin, Paciente, OSocial, Prestador, Estado) "
         "VALUES (1, '2024/03/11 09:00', '2024/03/11 09:30', 20111222, NULL, 100, 1)");
    // The appointment was inserted by SQL behind the entity's back; closing and opening makes it
    // read the new row.
    t->Query->Close();
    t->Open();
    forms.addClass(TTurnoForm::StaticClass());
    auto base = window("Turno", t);
    auto* w = dynamic_cast<TTurnoForm*>(base.get());
    ASSERT_TRUE(w);
    ASSERT_TRUE(w->FormReciboS());
    ASSERT_TRUE(t->Query->Locate(QStringLiteral("NUMERO"), 1));
    // Comes after Locate so that the action's state is worked out for appointment 1 before it is
    // executed.
    w->ARecibir->Update();
    ASSERT_TRUE(w->ARecibir->Execute());
    // This is the entity of the receipts' window, left in insertion with the appointment's data
    // filled in and nothing saved yet.
    TDataEntity* r = w->FormReciboS()->DataEntity();
    ASSERT_TRUE(r);
    ASSERT_EQ(r->Query->State(), DataSetState::Insert) << texts().join(" | ").toStdString();
    EXPECT_EQ(F(r, "PACIENTE").AsInteger(), 20111222);
    EXPECT_EQ(F(r, "MEDICO").AsInteger(), 100);
    // The appointment has no insurer, and the receipt keeps that as null instead of 0.
    EXPECT_TRUE(F(r, "OSOCIAL").IsNull());
    EXPECT_TRUE(F(r, "CONCEPTO").AsString().startsWith(QStringLiteral("Turno del día 11/03/2024")));
    // Method and amount do not come from the appointment and are entered before saving. Method 1
    // has no percentage, so the total stays at 1500.
    F(r, "FPAGO").SetAsInteger(1);
    F(r, "Monto").SetAsFloat(1500);
    r->Query->Post();
    EXPECT_FALSE(r->LastApplyFailed()) << texts().join(" | ").toStdString();
    EXPECT_EQ(column("SELECT Paciente || ':' || Medico || ':' || CAST(Total AS INTEGER) FROM Recibo"),
              QStringList{"20111222:100:1500"});
    EXPECT_EQ(F(r, "TotalLetras").AsString(), "un mil quinientos pesos");
}

// The number is the database's: right after Agregar the keys go to the date, typed over the
// day's date the new receipt starts with.
TEST_F(ReciboWindow, ADateTypedRightAfterAgregarIsTheReceiptsDate)
{
    TEntidadRecibo* r = recibo();
    auto w = window("Recibo", r);
    ASSERT_TRUE(w);
    w->activateWindow();
    // focusWidget() is null while no window of the application is active, so the keys below would
    // have no target.
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    w->DEGrid1->setFocus();
    // Ctrl+A on the grid starts a new receipt, the same as the add button.
    QTest::keyClick(w->DEGrid1, Qt::Key_A, Qt::ControlModifier);
    ASSERT_EQ(r->Query->State(), DataSetState::Insert);
    // The keys go to whatever has the focus and not to an edit looked up by field, since where the
    // focus lands is what is being checked. Eight digits without separators read as day, month and
    // year: 15032024 is 15 March 2024.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("15032024"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(F(r, "FECHA").AsDateTime(), EncodeDate(2024, 3, 15)) << F(r, "FECHA").AsString().toStdString();
    r->Query->Cancel();
}
