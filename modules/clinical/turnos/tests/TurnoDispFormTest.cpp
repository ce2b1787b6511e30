// The availability window beside the appointments' window, offscreen on an embedded database:
// its controls drive the grid, a cell gives the appointment its date, time, provider and
// length, the owner's hooks are restored when the owner changes, the preferences round trip,
// the keys, and the window opening again with its appointments' window.
#include "modules/clinical/turnos/UFDisponibilidad.h"
#include "modules/clinical/turnos/UFTurno.h"
#include "modules/clinical/turnos/tests/TurnoDispFixture.h"

#include "framework/views/DESearchEdit.h"
#include "framework/views/UDEFormBroker.h"
#include "framework/views/UDESearchLookupFrame.h"

#include "platform/ui/Actions.h"

#include <QDateEdit>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>

using namespace qx;
using namespace turnos_test;

namespace {

// The same day that addSlot uses by default, so the slots written in SetUp fall on the first day
// the grid shows.
const QDate kLunes(2024, 3, 11);

// Keeps an appointment entity, its window and the two global brokers for one test. The
// availability window is reached through the appointments' window, so tests get it from opened and
// do not create it.
class TurnoDispForm : public DispFixture {
protected:
    RecordingScheduler rec;
    TDEFormBroker forms;
    TDEFormBroker* previousForms = nullptr;
    TEntityBroker* previousEntities = nullptr;
    TEntidadTurno* t = nullptr;
    std::unique_ptr<TTurnoForm> w;

    // Data first, then the brokers, then the form classes: opened relies on all three.
    void SetUp() override
    {
        DispFixture::SetUp();
        // Differs from the slots' 30 minutes and from the providers' 30 and 45, so an appointment
        // of 20 minutes can only have taken the settings' length.
        ajustes.DurTurno = 20;
        // The grid's filters reach this recorder, so the five slots below remain the only ones.
        turnos::SetGenerationScheduler(&rec);
        // The grid's idea of today is pinned to the slots' day, or the result would change with
        // the calendar.
        TDisponibilidadGrid::Today() = [] { return kLunes; };
        withDisp();
        // One slot for each half hour from 10:00 to 12:00, each with a different provider, so the
        // moment alone tells who must appear. The last has provider 0, which the window treats as
        // nobody.
        addSlot(100, 10, 0, 0);
        addSlot(200, 10, 30, 0);
        addSlot(300, 11, 0, 0);
        addSlot(400, 11, 30, 0);
        addSlot(0, 12, 0, 0);
        addTurno(1, At(9, 0), At(9, 30), 20111222, 200);
        addTurno(2, At(9, 30), At(9, 45), 20111222, 200);
        // The second appointment loses its provider, for the case where the cell has to supply
        // one.
        exec("UPDATE Turno SET Prestador = NULL WHERE Numero = 2");
        // Two appointments were written with fixed numbers, so the sequence is moved on to keep
        // the next one from repeating them.
        exec("SET GENERATOR scTurno TO 2");
        previousEntities = SetEntityBroker(&broker);
        previousForms = SetFormBroker(&forms);
        forms.SetPrefStore(&prefs);
        forms.addClass(TTurnoForm::StaticClass());
        // Comes after the form broker is in its global place, and its counterpart in TearDown runs
        // before that broker is taken out.
        turnos::InstallDisponibilidadForms();
    }
    void TearDown() override
    {
        // The window shows the entity t, so it is destroyed before t is released, and both go
        // while the brokers are still in place.
        w.reset();
        if (t) broker.releaseEntity(t);
        turnos::RemoveDisponibilidadForms();
        turnos::ReleaseNotifier();
        TDisponibilidadGrid::Today() = nullptr;
        // If the previous broker was this very object, restoring it would leave the global
        // pointing at a member about to be destroyed, so null is set instead.
        SetFormBroker(previousForms == &forms ? nullptr : previousForms);
        SetEntityBroker(previousEntities == &broker ? nullptr : previousEntities);
        DispFixture::TearDown();
    }
    // Opens the availability window the way a user does, through the appointments' window and its
    // action. Returns null when a window of the wrong kind comes back, so tests check the result
    // before using it.
    TDisponibilidadForm* opened()
    {
        t = turno();
        std::unique_ptr<TDEBaseForm> f = forms.getForm(QStringLiteral("Turno"), TEntityType::etMain);
        w.reset(dynamic_cast<TTurnoForm*>(f.release()));
        EXPECT_TRUE(w);
        if (!w) return nullptr;
        // The store and the entity are given before the window is shown, because showing it
        // already reads the preferences and may bring up the availability window.
        w->SetPrefSave(&prefs);
        w->SetDataEntity(t);
        w->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get()));
        // An action's enabled state is computed on update, so it is refreshed before being
        // executed.
        w->ADisponibilidad->Update();
        EXPECT_TRUE(w->ADisponibilidad->Execute());
        auto* d = dynamic_cast<TDisponibilidadForm*>(w->Disponibilidad());
        EXPECT_TRUE(d);
        if (d) {
            EXPECT_TRUE(QTest::qWaitForWindowExposed(d));
        }
        QApplication::processEvents();
        return d;
    }
    // The field of the appointments' window's focused control.
    QString focusedField() const
    {
        // The focus can sit in an inner editor while the field name belongs to the control around
        // it, so the search climbs through the parents until one has a field. The window's own
        // focusWidget is asked, which answers even when another window is active.
        for (QWidget* c = w ? w->focusWidget() : nullptr; c; c = c->parentWidget())
            if (const QString f = TDEBaseForm::getDataField(c); !f.isEmpty()) return f.toUpper();
        return {};
    }
};

}  // namespace

// The length comes from the provider the appointment ends up with, not from the slot: a positive
// length counts, otherwise the settings' 20 does. Editing appointment 1 at 11:00 keeps provider
// 200, who has no length, so it ends at 11:20. Appointment 2 has no provider, takes 300 from the
// cell and ends at 11:45.
TEST_F(TurnoDispForm, ACellFillsTheAppointmentWithItsMomentProviderAndLength)
{
    TDisponibilidadForm* d = opened();
    ASSERT_TRUE(d);
    struct Case {
        const char* caso;
        int editar;  // appointment number to edit first, 0: the window browsing
        int h, m;
        int prestador;  // expected, 0 for none
        int minutos;
    } const cases[] = {
        {"browsing: a new appointment with the cell's provider (30)", 0, 10, 0, 100, 30},
        {"45 minutes", 0, 11, 0, 300, 45},
        {"a provider of length 0: the settings' 20", 0, 11, 30, 400, 20},
        {"a provider without length: the settings' 20", 0, 10, 30, 200, 20},
        {"a cell with no provider", 0, 12, 0, 0, 20},
        {"editing one with a provider keeps it", 1, 11, 0, 200, 20},
        {"editing one without a provider takes the cell's", 2, 11, 0, 300, 45},
    };
    for (const Case& c : cases) {
        // The previous case leaves its appointment in insert or edit. Cancelling returns to
        // browsing and leaves the stored rows as SetUp wrote them.
        if (t->Query->State() != DataSetState::Browse) t->Query->Cancel();
        if (c.editar) {
            ASSERT_TRUE(t->Query->Locate(QStringLiteral("NUMERO"), c.editar));
            t->Query->Edit();
        }
        ASSERT_TRUE(d->Grid->SelectMoment(kLunes, c.h * 60 + c.m)) << c.caso;
        // The click needs a point, so the selected cell is turned into its rectangle in the
        // viewport, which is the widget that receives the mouse.
        const QRect r = d->Grid->visualRect(d->Grid->currentIndex());
        // A press first, as a user's double click starts with one.
        QTest::mousePress(d->Grid->viewport(), Qt::LeftButton, {}, r.center());
        QTest::mouseDClick(d->Grid->viewport(), Qt::LeftButton, {}, r.center());
        // The focus follows on the window's focus timer.
        for (int i = 0; i < 50 && focusedField().isEmpty(); ++i) QTest::qWait(10);
        // A cell starts a new appointment when the window was browsing, and changes the current
        // one when it was already being edited.
        EXPECT_EQ(t->Query->State(), c.editar ? DataSetState::Edit : DataSetState::Insert) << c.caso;
        EXPECT_EQ(Minute(F(t, "INICIO").AsDateTime()), Minute(At(c.h, c.m))) << c.caso;
        EXPECT_EQ(Minute(F(t, "FIN").AsDateTime()), Minute(At(c.h, c.m) + c.minutos / 1440.0)) << c.caso;
        // A field without a provider is null, which the table writes as 0.
        EXPECT_EQ(F(t, "PRESTADOR").IsNull() ? 0 : F(t, "PRESTADOR").AsInteger(), c.prestador) << c.caso;
        EXPECT_EQ(focusedField(), "PACIENTE") << c.caso;
    }
    t->Query->Cancel();
    // "Mostrar &Principal" only while the appointments are browsing.
    d->ActionList1->UpdateActions();
    EXPECT_TRUE(d->AMostrarPrincipal->isEnabled());
    t->Query->Insert();
    // Action states are recomputed here by hand, since the test does not wait for the idle moment
    // in which they would be.
    d->ActionList1->UpdateActions();
    EXPECT_FALSE(d->AMostrarPrincipal->isEnabled());
    t->Query->Cancel();
    // A click shows the moment and the providers; "&Entregar" only where a provider is free.
    ASSERT_TRUE(d->Grid->SelectMoment(kLunes, 10 * 60));
    QTest::mouseClick(d->Grid->viewport(), Qt::LeftButton, {}, d->Grid->visualRect(d->Grid->currentIndex()).center());
    EXPECT_EQ(d->LFechaHora->text(), "11/03/2024 10:00");
    EXPECT_EQ(d->LPrestadores->text(), "Ibáñez, Laura");
    EXPECT_TRUE(d->BEntregar->isEnabled());
    // The slot at 12:00 exists but has no provider, so there is nobody to give an appointment
    // with.
    ASSERT_TRUE(d->Grid->SelectMoment(kLunes, 12 * 60));
    QTest::mouseClick(d->Grid->viewport(), Qt::LeftButton, {}, d->Grid->visualRect(d->Grid->currentIndex()).center());
    EXPECT_FALSE(d->BEntregar->isEnabled());
    d->grab().save(QDir(qEnvironmentVariable("QX_TEST_TMP")).filePath("disponibilidad.png"));
}

// The labels and the button must follow the current cell whichever way it is moved, as the button
// gives the moment the labels show.
TEST_F(TurnoDispForm, TheArrowKeysMoveWhatTheLabelsShowAndWhatEntregarGives)
{
    TDisponibilidadForm* d = opened();
    ASSERT_TRUE(d);
    d->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(d));
    ASSERT_TRUE(d->Grid->SelectMoment(kLunes, 10 * 60));
    // A real click sets the starting point, and the check after it makes sure the steps begin at
    // 10:00.
    QTest::mouseClick(d->Grid->viewport(), Qt::LeftButton, {}, d->Grid->visualRect(d->Grid->currentIndex()).center());
    ASSERT_EQ(d->LFechaHora->text(), "11/03/2024 10:00");
    // Rows 10:00, 10:30, 11:00, 11:30 and 12:00 (that one without a provider).
    struct Step {
        Qt::Key key;
        const char* momento;
        const char* prestadores;
        bool entregar;
    } const steps[] = {
        {Qt::Key_Down, "11/03/2024 10:30", "Sosa, Raúl", true},
        {Qt::Key_Down, "11/03/2024 11:00", "Paz, Ema", true},
        {Qt::Key_Down, "11/03/2024 11:30", "Luna, Sol", true},
        {Qt::Key_Down, "11/03/2024 12:00", "", false},
        {Qt::Key_Up, "11/03/2024 11:30", "Luna, Sol", true},
        {Qt::Key_Right, "12/03/2024 11:30", "", false},
        {Qt::Key_Left, "11/03/2024 11:30", "Luna, Sol", true},
        {Qt::Key_Up, "11/03/2024 11:00", "Paz, Ema", true},
    };
    for (const Step& s : steps) {
        QTest::keyClick(d->Grid, s.key);
        EXPECT_EQ(d->LFechaHora->text(), QString::fromUtf8(s.momento)) << s.momento;
        EXPECT_EQ(d->LPrestadores->text(), QString::fromUtf8(s.prestadores)) << s.momento;
        EXPECT_EQ(d->BEntregar->isEnabled(), s.entregar) << s.momento;
    }
    // Tab leaves the grid for the next control; "&Entregar" pressed with Space gives the
    // moment the label shows.
    QTest::keyClick(d->Grid, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), d->BEntregar) << "Tab leaves the grid";
    EXPECT_EQ(d->LFechaHora->text(), "11/03/2024 11:00") << "the cell stays";
    // The key goes to whatever has the focus, as it would for a user, and must act as a press of
    // the button.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_EQ(t->Query->State(), DataSetState::Insert);
    EXPECT_EQ(Minute(F(t, "INICIO").AsDateTime()), Minute(At(11, 0)));
    // Provider 300 owns the 11:00 slot, so the appointment came from the cell reached with the
    // arrows and not from the 10:00 one clicked at first.
    EXPECT_EQ(F(t, "PRESTADOR").AsInteger(), 300);
    t->Query->Cancel();
}


// The provider search typed as a receptionist would: the number or the name and
// Enter show the provider's name beside the number and filter the grid; emptied, every
// provider again.
TEST_F(TurnoDispForm, TheProviderSearchShowsWhomItFilters)
{
    TDisponibilidadForm* d = opened();
    ASSERT_TRUE(d);
    d->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(d));
    // Two edits work as a pair: one takes the provider's number, the other the name. Whichever is
    // typed in, both must show the same provider afterwards.
    TDESearchLookup* numero = d->BuscarPrestador->SearchLookup;
    QLineEdit* nombre = d->BuscarPrestador->SearchEdit;
    struct Case {
        const char* caso;
        QLineEdit* edit;
        const char* texto;
        const char* numero;
        const char* nombre;
        // Looked for as part of the grid's filter, which also holds other conditions. When empty,
        // the filter must not mention PRESTADOR at all.
        const char* filtro;  // the provider condition, empty for none
    } const cases[] = {
        {"a number", numero, "300", "300", "Paz, Ema", "PRESTADOR = 300"},
        {"a name", nombre, "Ibáñez, Laura", "100", "Ibáñez, Laura", "PRESTADOR = 100"},
        {"emptied", numero, "", "", "", ""},
    };
    for (const Case& c : cases) {
        // Each case selects and deletes the old text first. The last one types nothing, and is
        // meaningful because the case before it left provider 100 in the filter.
        c.edit->setFocus();
        c.edit->selectAll();
        QTest::keyClick(c.edit, Qt::Key_Delete);
        // Characters are sent as the text of a key event without a key code, because letters such
        // as the á and ñ of the name have no plain key to click.
        for (QChar ch : QString::fromUtf8(c.texto))
            QTest::sendKeyEvent(QTest::Click, c.edit, Qt::Key_unknown, QString(ch), Qt::NoModifier);
        QTest::keyClick(c.edit, Qt::Key_Return);
        QApplication::processEvents();
        EXPECT_EQ(numero->text(), QString::fromUtf8(c.numero)) << c.caso;
        EXPECT_EQ(nombre->text(), QString::fromUtf8(c.nombre)) << c.caso;
        const QString filtro = d->Grid->Disponibilidad()->CurrentFilter();
        if (*c.filtro)
            EXPECT_TRUE(filtro.contains(QString::fromLatin1(c.filtro))) << c.caso << ": " << filtro.toStdString();
        else
            EXPECT_FALSE(filtro.contains(QStringLiteral("PRESTADOR"))) << c.caso << ": " << filtro.toStdString();
    }
}

// Covers the start date, the number of days and the provider. The date is set without a key, and
// Enter in the days edit applies both: the grid then starts on the 13th and spans 7 days.
TEST_F(TurnoDispForm, TheControlsDriveTheGrid)
{
    TDisponibilidadForm* d = opened();
    ASSERT_TRUE(d);
    ASSERT_TRUE(d->BuscarPrestador->isVisible());
    TEntidadDisponibilidadTurno* e = d->Grid->Disponibilidad();
    d->DTPDesde->setDate(kLunes.addDays(2));
    d->EDias->setText(QStringLiteral("7"));
    d->EDias->setFocus();
    QTest::keyClick(d->EDias, Qt::Key_Return);
    EXPECT_EQ(d->Grid->StartDate(), kLunes.addDays(2));
    EXPECT_EQ(d->Grid->NumDays(), 7);
    struct Case {
        const char* caso;
        const char* texto;
        bool filtra;
    } const cases[] = {{"a number", "100", true}, {"emptied", "", false}, {"a text", "Paz", false}, {"zero", "0", false}};
    for (const Case& c : cases) {
        // Setting the text sends no Enter, so AplicarControles is called directly. Just a positive
        // number filters: an empty edit, a name or zero leaves the grid with no provider
        // condition.
        d->BuscarPrestador->SearchLookup->setText(QString::fromLatin1(c.texto));
        d->AplicarControles();
        EXPECT_EQ(e->CurrentFilter().contains("PRESTADOR", Qt::CaseInsensitive), c.filtra)
            << c.caso << ": " << e->CurrentFilter().toStdString();
    }
}

TEST_F(TurnoDispForm, ChangingTheOwnerRestoresItsHooksAndReleasesTheAppointments)
{
    TDisponibilidadForm* d = opened();
    ASSERT_TRUE(d);
    ASSERT_TRUE(d->TurnoGlobal());
    QPointer<TDataEntity> global = d->TurnoGlobal();
    int oldCalls = 0;
    // The owner's handler as it was before the window chained its own.
    d->SetOwnerForm(nullptr);
    EXPECT_FALSE(d->TurnoGlobal());
    const TEntityNotify before = t->OnDataSetChange;
    t->OnDataSetChange = [&](TDataEntity*) { ++oldCalls; };
    d->SetOwnerForm(w.get());
    ASSERT_TRUE(t->OnDataSetChange);
    // The handler is called by hand, as the data set would. One count shows that the window's
    // handler passed the call on to the earlier one.
    t->OnDataSetChange(t);
    EXPECT_EQ(oldCalls, 1) << "chained";
    d->SetOwnerForm(nullptr);
    // After detaching, one count means that the counting handler is back by itself. A handler
    // still chained would show up here.
    oldCalls = 0;
    t->OnDataSetChange(t);
    EXPECT_EQ(oldCalls, 1) << "restored";
    // The counting lambda refers to a local of this test, so it is taken off before the test ends.
    t->OnDataSetChange = before;
    // The window held an appointments entity of its own, apart from the owner's. Detached, it must
    // have handed it back to the broker.
    EXPECT_TRUE(broker.findData(QStringLiteral("Turno"))->Usadas(TEntityType::etOther).empty()) << "released";
}

// Covers reading when the window opens and writing when it is hidden, with stored values that are
// incomplete or unusable among them.
TEST_F(TurnoDispForm, PreferencesRoundTrip)
{
    prefs.values["DisponibilidadForm|Dias"] = "9";
    prefs.values["DisponibilidadForm|Desde"] = "01/01/2020";  // earlier than today: today
    prefs.values["DisponibilidadForm|SizePos"] = "40,50,700";  // the height stays
    prefs.values["Turnos|DispUsedColor"] = QString::number(RGBColor(10, 20, 30));
    prefs.values["Turnos|DispAvailColor"] = "azul";
    TDisponibilidadForm* d = opened();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->Grid->NumDays(), 9);
    EXPECT_EQ(d->EDias->text(), "9");
    EXPECT_EQ(d->DTPDesde->date(), kLunes);
    // Three numbers are stored and the third is the width. With no fourth one the window keeps its
    // height of 520.
    EXPECT_EQ(d->width(), 700);
    EXPECT_EQ(d->height(), 520);
    EXPECT_EQ(d->Grid->UsedColor, RGBColor(10, 20, 30));
    // A colour that is not a number is passed over, and the grid keeps clWindow.
    EXPECT_EQ(d->Grid->AvailableColor, clWindow);
    d->DTPDesde->setDate(kLunes.addDays(3));
    // No Enter follows, so what is stored on hiding comes from the controls and not from what the
    // grid was last told.
    d->EDias->setText("12");
    d->hide();
    EXPECT_EQ(prefs.values.value("DisponibilidadForm|Dias"), "12");
    // Three days after the 11th, in the same day/month/year form that is read back on opening.
    EXPECT_EQ(prefs.values.value("DisponibilidadForm|Desde"), "14/03/2024");
    EXPECT_EQ(prefs.values.value("DisponibilidadForm|SizePos").split(',').size(), 4);
    EXPECT_EQ(prefs.values.value("DisponibilidadForm|WindowState"), "0");
}

// The window has shortcuts of its own, but one that means something to an edit must stay with the
// edit while it has the focus.
TEST_F(TurnoDispForm, KeysOfTheWindow)
{
    TDisponibilidadForm* d = opened();
    ASSERT_TRUE(d);
    d->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(d));
    d->EDias->setFocus();
    QTest::keyClick(d->EDias, Qt::Key_F6, Qt::ControlModifier);
    EXPECT_TRUE(d->PopupMenu1->isVisible()) << "Ctrl+F6 while the days edit has the focus";
    // An open popup takes the keyboard, so it is closed before the next key is sent.
    d->PopupMenu1->hide();
    d->EDias->setFocus();
    // Gaining the focus may select the text by itself. Without this the selection checked below
    // would prove nothing about Ctrl+A.
    d->EDias->deselect();
    // The refreshes of Monday so far, the mark for both checks: unchanged after the key in the
    // edit, higher after the same key in the grid.
    const int refreshed = d->Grid->Refreshes().value(kLunes);
    QTest::keyClick(d->EDias, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(d->EDias->selectedText(), "15") << "select all in the edit";
    EXPECT_EQ(d->Grid->Refreshes().value(kLunes), refreshed);
    d->Grid->setFocus();
    QTest::keyClick(d->Grid, Qt::Key_A, Qt::ControlModifier);
    EXPECT_GT(d->Grid->Refreshes().value(kLunes), refreshed) << "elsewhere Ctrl+A refreshes";
}

TEST_F(TurnoDispForm, OpensAgainWithItsAppointmentsWindow)
{
    TDisponibilidadForm* d = opened();
    ASSERT_TRUE(d);
    w->close();
    // Closing the appointments' window records that its availability window was open, under the
    // window's object name.
    EXPECT_EQ(prefs.values.value(w->objectName() + "/ChildVisible|Disponibilidad"), "1");
    w.reset();
    // A new appointments' window reads "1" and shows its availability window.
    std::unique_ptr<TDEBaseForm> f = forms.getForm(QStringLiteral("Turno"), TEntityType::etMain);
    w.reset(dynamic_cast<TTurnoForm*>(f.release()));
    ASSERT_TRUE(w);
    w->SetPrefSave(&prefs);
    // The entity outlives the first window and serves the second, as the fixture owns it and the
    // window just uses it.
    w->SetDataEntity(t);
    w->show();
    QApplication::processEvents();
    // Nothing has run the action this time, so a window found here was opened from the stored "1".
    auto* again = dynamic_cast<TDisponibilidadForm*>(w->Disponibilidad());
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->isVisible());
    // The availability window must hang from the new appointments' window, not from the one
    // destroyed above.
    EXPECT_EQ(again->OwnerForm(), w.get());
}
