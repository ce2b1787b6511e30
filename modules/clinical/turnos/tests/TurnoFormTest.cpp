// The appointments' window offscreen and the printed notice, on embedded Firebird with the
// patients and providers: the window made by the form broker (grid, start, end and state
// first in the edit area, the states in the drop-down and in the state filter, the filters
// working on the server), the availability window remembered, the receipt issued while a
// module gives receipts, and the notice printed to PDF and read back with pdftotext.
#include "modules/clinical/turnos/tests/TurnoFixture.h"
#include "modules/clinical/turnos/tests/TurnoInsurers.h"
#include "modules/registry/insurers/UEObraSocial.h"
#include "modules/registry/insurers/UEObraSocialPaciente.h"

#include "modules/clinical/turnos/UFTurno.h"
#include "modules/clinical/turnos/URTurno.h"

#include "framework/core/UDEGrid.h"
#include "framework/frames/UDBComboSelectFrame.h"
#include "framework/frames/UDBDateTimePickerFrame.h"
#include "framework/frames/UDEDBLookupEdit.h"
#include "framework/frames/UDEFrame.h"
#include "framework/views/DERadioSearch.h"
#include "framework/views/DESearchEdit.h"
#include "framework/views/IDESearch.h"
#include "framework/views/UDEDateTimeSearch.h"
#include "framework/views/UDEFormBroker.h"
#include "framework/views/UDESearchLookupFrame.h"

#include "platform/report/Report.h"
#include "platform/report/tests/TestTable.h"
#include "platform/ui/DBControls.h"

#include <QCheckBox>
#include <QDir>
#include <QMenu>
#include <QPrinter>
#include <QRadioButton>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QTimer>

using namespace qx;
using namespace turnos_test;

namespace {

// Receipts as the receipts module would give them.
class TEntidadReciboT : public TValidatedDataEntity {
    QX_ENTITY_CLASS(TEntidadReciboT, TValidatedDataEntity)
public:
    // TReciboFormT::ClaseEntidad returns the same string, which is what ties the form to this
    // entity. The receipt test reads it back from the form's entity, so the two must change
    // together.
    static QString Clase() { return QStringLiteral("Recibo"); }
    static bool Abstracta() { return false; }

protected:
    void initialize() override
    {
        TValidatedDataEntity::initialize();
        // The columns and the fields created below must match the RECIBO table that
        // ReceiptForTheCurrentAppointment creates by hand, including the 80 characters of
        // CONCEPTO.
        Query->SQL() = {QStringLiteral("SELECT NUMERO, PACIENTE, MEDICO, OSOCIAL, CONCEPTO, FPAGO FROM RECIBO")};
        Query->CreateField(QStringLiteral("NUMERO"), FieldType::Integer);
        Query->CreateField(QStringLiteral("PACIENTE"), FieldType::Integer);
        Query->CreateField(QStringLiteral("MEDICO"), FieldType::Integer);
        Query->CreateField(QStringLiteral("OSOCIAL"), FieldType::Integer);
        Query->CreateField(QStringLiteral("CONCEPTO"), FieldType::String, 80);
        Query->CreateField(QStringLiteral("FPAGO"), FieldType::Integer);
    }
};

// A receipt form that remembers the last field it was asked to focus, so the test can check which
// field the user lands on without depending on the real focus of an offscreen window.
class TReciboFormT : public TDEBaseForm {
    Q_OBJECT
    QX_FORM_CLASS(TReciboFormT, TDEBaseForm)
public:
    static QString ClaseEntidad() { return QStringLiteral("Recibo"); }
    QString focused;
    void SetFieldFocus(const QString& AFieldName) override
    {
        // Recorded before the base class acts, so the name is kept whatever the base does with it.
        focused = AFieldName;
        TDEBaseForm::SetFieldFocus(AFieldName);
    }
};

}  // namespace

QX_DEFINE_ENTITY_CLASS(TEntidadReciboT)
QX_DEFINE_FORM_CLASS(TReciboFormT)

namespace {

// Runs the form broker over three appointments on 11/03/2024. Their patients, providers and states
// are picked so that each filter gives a different answer: state -2 leaves only number 2, and
// patient 20111222 leaves numbers 1 and 3.
class TurnoWindow : public TurnoFixture {
protected:
    TDEFormBroker forms;
    TDEFormBroker* previousForms = nullptr;
    TEntityBroker* previousEntities = nullptr;

    void SetUp() override
    {
        // The base comes first because it opens the database and attaches the broker. withRegistry
        // then makes the tables by opening each entity, and only after that can the appointments
        // be inserted.
        TurnoFixture::SetUp();
        withRegistry();
        addTurno(1, At(9, 0), At(9, 30), 20111222, 100, 1);
        addTurno(2, At(10, 0), At(10, 15), 1000000, 200, -2);
        addTurno(3, At(11, 0), At(11, 45), 20111222, 300, 2);
        // The three rows were written with their own numbers, so the generator is moved past them:
        // the next value taken in steps of one is 4. typedByCode relies on new rows being numbered
        // above 3.
        exec("SET GENERATOR scTurno TO 3");
        // Both brokers are installed globally for the length of the test, and the former ones are
        // kept for TearDown to put back.
        previousEntities = SetEntityBroker(&broker);
        previousForms = SetFormBroker(&forms);
        forms.SetPrefStore(&prefs);
        forms.addClass(TTurnoForm::StaticClass());
        messages.clear();
    }
    void TearDown() override
    {
        // The factory goes first because the one set by AvailabilityWindowIsRememberedOpenOrClosed
        // captures that test's local variables by reference, and those are gone by now.
        turnos::SetDisponibilidadFactory(nullptr);
        // If the saved pointer is this fixture's own broker, null is installed instead. Otherwise
        // the global would keep pointing at a member that is destroyed along with the fixture.
        SetFormBroker(previousForms == &forms ? nullptr : previousForms);
        SetEntityBroker(previousEntities == &broker ? nullptr : previousEntities);
        TurnoFixture::TearDown();
    }

    // Makes the appointments' window through the form broker, binds it to the entity and waits
    // until it is exposed. The caller owns the result and has to check it, since it is null when
    // the broker's form is of another class.
    std::unique_ptr<TTurnoForm> window(TEntidadTurno* t)
    {
        std::unique_ptr<TDEBaseForm> f = forms.getForm(QStringLiteral("Turno"), TEntityType::etMain);
        auto* w = dynamic_cast<TTurnoForm*>(f.get());
        EXPECT_TRUE(w);
        if (!w) return nullptr;
        // Ownership leaves the base pointer only after the cast has succeeded. On the failing path
        // above, f still owns the form and destroys it.
        f.release();
        std::unique_ptr<TTurnoForm> out(w);
        // The preferences are in place before the entity is bound and the window shown, so
        // whatever the form reads or saves goes to the test's memory store.
        out->SetPrefSave(&prefs);
        out->SetDataEntity(t);
        out->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(out.get()));
        QApplication::processEvents();
        return out;
    }
    // Walks the whole dataset, so the cursor is left at the end and a caller that needs a given
    // row must Locate it again. Numbers come in the query's order, so a caller that doesn't care
    // about order sorts them first.
    static QStringList numeros(TDataEntity* e)
    {
        QStringList out;
        for (e->Query->First(); !e->Query->Eof(); e->Query->Next()) out << F(e, "NUMERO").AsString();
        return out;
    }
    // Gives the field names of the visible frames from top to bottom, judged by their y position
    // and not by the order in which they were created. Only direct children of the edit area
    // count, and names are put in upper case so the comparison ignores how the form spells them.
    static QStringList topFrames(TDEBaseForm* w)
    {
        QList<TDEFrame*> frames;
        for (QObject* o : w->EditArea()->children())
            if (auto* f = qobject_cast<TDEFrame*>(o); f && f->isVisible()) frames << f;
        std::sort(frames.begin(), frames.end(), [](TDEFrame* a, TDEFrame* b) { return a->y() < b->y(); });
        QStringList out;
        for (TDEFrame* f : frames) out << f->getDataField(0).toUpper();
        return out;
    }
};

// This list and kCodigos run in parallel, in alphabetical order of the description: "Cancelado" is
// at index 1 and so is its code "-2". A new state must be inserted at the same position in both.
const QStringList kEstados{"Adelantado", "Cancelado", "Concretado", "Disponible", "Entregado", "Perdido", "Retrasado"};
const QStringList kCodigos{"3", "-2", "2", "0", "1", "-1", "-3"};

}  // namespace

TEST_F(TurnoWindow, ShowsStartEndAndStateFirstAndFiltersByStateOnTheServer)
{
    TEntidadTurno* t = turno();
    auto w = window(t);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->windowTitle(), "Turnos");
    QStringList columns;
    for (int i = 0; i < w->DEGrid1->ColumnCount(); ++i) columns << w->DEGrid1->Columns(i).FieldName().toUpper();
    EXPECT_EQ(columns, QStringList({"PRESTADOR", "PACIENTE", "INICIO", "FIN"}));
    const QStringList frames = topFrames(w.get());
    ASSERT_GE(frames.size(), 3);
    EXPECT_EQ(frames.mid(0, 3), QStringList({"INICIO", "FIN", "ESTADO"}));
    EXPECT_EQ(w->DEFInicio->Label1->text(), "Inicio");
    EXPECT_EQ(w->DEFEstado->Label1->text(), "Estado");
    // The limit is counted from the machine's real date and not from the fixture's fixed clock, so
    // the expected value is worked out here and can't be written as a constant.
    EXPECT_EQ(w->DEFInicio->DBDTPFecha->minimumDate(), QDate::currentDate().addDays(-36500));
    EXPECT_EQ(w->DEFFin->DBDTPFecha->minimumDate(), QDate::currentDate().addDays(-36500));

    // The states in the drop-down and in the filter, by description.
    EXPECT_EQ(w->DEFEstado->Items(), kEstados);
    EXPECT_EQ(w->DEFEstado->Values(), kCodigos);
    EXPECT_EQ(w->FiltrarEstado->Items(), QStringList{"Todos"} + kEstados);
    EXPECT_EQ(w->FiltrarEstado->Values(), QStringList{""} + kCodigos);
    // Number 3 was stored with state 2, which is at index 2 in kCodigos, so the drop-down has to
    // show the description at index 2 in kEstados.
    ASSERT_TRUE(t->Query->Locate(QStringLiteral("NUMERO"), 3));
    QApplication::processEvents();
    EXPECT_EQ(w->DEFEstado->findChild<QComboBox*>()->currentText(), "Concretado");

    // The day range starts unchecked, from now to a day later.
    EXPECT_FALSE(w->DTDesde->Checked());
    EXPECT_FALSE(w->DTHasta->Checked());
    // These defaults come from the fixture's clock, 11/03/2024 09:00, compared to the minute. The
    // upper limit is compared by its date only, the 12th.
    EXPECT_EQ(Minute(w->DTDesde->DateTime()), Minute(now));
    EXPECT_EQ(ToQDate(w->DTHasta->DateTime()), QDate(2024, 3, 12));
    // The upper limit is exclusive and applies to the appointment's end, while the lower one works
    // on its start. An appointment must therefore both start and finish within the range to be
    // listed.
    EXPECT_EQ(w->DTHasta->GetOperation(), "<");
    EXPECT_EQ(w->DTHasta->GetDataField(), "fin");
    QStringList filtros;
    for (IDESearch* s : w->GetFilterCtrlList()) filtros << s->GetDataField();
    EXPECT_EQ(filtros, QStringList({"Paciente", "Estado", "Prestador", "Inicio", "fin"}));

    // Picking a state filters on the server; "Todos" lifts it.
    w->AFiltrar->Execute();
    QApplication::processEvents();
    const QList<QRadioButton*> radios = w->FiltrarEstado->findChildren<QRadioButton*>();
    ASSERT_EQ(radios.size(), 8);
    radios[2]->click();  // "Cancelado"
    QApplication::processEvents();
    EXPECT_TRUE(t->CurrentFilter().contains(QStringLiteral("ESTADO"), Qt::CaseInsensitive)) << t->CurrentFilter().toStdString();
    EXPECT_EQ(numeros(t), QStringList{"2"});
    radios[0]->click();
    QApplication::processEvents();
    // Sorted because only the set of rows matters here, not the order the server returns them in.
    QStringList todos = numeros(t);
    todos.sort();
    EXPECT_EQ(todos, QStringList({"1", "2", "3"}));

    // The patient's filter looks patients up by D.N.I.
    TDESearchLookup* paciente = w->FiltrarPaciente->SearchLookup;
    ASSERT_TRUE(paciente->LookupEntity());
    EXPECT_EQ(paciente->LookupEntity()->ClaseEntidad(), "Paciente");
    // The patient's filter stays on from here to the end of the test. It is why the date ranges
    // below never list number 2, and why the new appointment starts with patient 20111222.
    paciente->setFocus();
    paciente->setText(QStringLiteral("20111222"));
    QTest::keyClick(paciente, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(w->FiltrarPaciente->SearchEdit->text(), "Gómez, Ana");
    EXPECT_EQ(numeros(t), QStringList({"1", "3"}));

    // The day: appointments from the 11th on, ending before the 11th's 10:00... by whole days.
    w->DTDesde->SetDateTime(At(0, 0));
    w->DTDesde->SetChecked(true);
    // The end must be before the 12th at 00:00. Number 1 ends on the 11th at 09:30 and number 3 at
    // 11:45, so both stay.
    w->DTHasta->SetDateTime(At(0, 0, 12));
    w->DTHasta->SetChecked(true);
    QApplication::processEvents();
    EXPECT_EQ(numeros(t), QStringList({"1", "3"}));
    // With the limit moved back to the 11th at 00:00, an appointment would have to start on or
    // after that moment and also end before it, so the list is empty.
    w->DTHasta->SetDateTime(At(0, 0, 11));
    QApplication::processEvents();
    EXPECT_TRUE(numeros(t).isEmpty());

    // A new appointment in the filtered window starts with that patient.
    w->DTDesde->SetChecked(false);
    w->DTHasta->SetChecked(false);
    QApplication::processEvents();
    t->Query->Insert();
    EXPECT_EQ(F(t, "PACIENTE").AsInteger(), 20111222);
    EXPECT_EQ(F(t, "ESTADO").AsInteger(), 1);
    t->Query->Cancel();
    w->resize(1600, 520);
    QApplication::processEvents();
    // Every state readable side by side, none under the next criterion.
    for (QRadioButton* r : radios) EXPECT_GE(r->width(), r->sizeHint().width()) << r->text().toStdString();
    EXPECT_LE(w->FiltrarEstado->geometry().right(), w->FiltrarPrestador->x());
    // The picture is for looking at the layout by eye. No check depends on it or on its being
    // saved.
    w->grab().save(QDir(qEnvironmentVariable("QX_TEST_TMP")).filePath("turnos.png"));
}

TEST_F(TurnoWindow, StatesFollowTheFirstOpenOfAClosedEntityAndActionsJoinThePopups)
{
    // Bound while its states are closed, the window fills them when they open, once.
    TEntidadTurno* t = turno();
    t->QEstados->Close();
    std::unique_ptr<TDEBaseForm> f = forms.getForm(QStringLiteral("Turno"), TEntityType::etMain);
    auto* w = dynamic_cast<TTurnoForm*>(f.get());
    ASSERT_TRUE(w);
    w->SetDataEntity(t);
    EXPECT_TRUE(w->DEFEstado->Items().isEmpty());
    t->QEstados->Open();
    EXPECT_EQ(w->DEFEstado->Items(), kEstados);
    EXPECT_EQ(w->FiltrarEstado->Items().size(), 8);
    EXPECT_FALSE(t->QEstados->AfterOpen) << "the one-time hook is gone";

    EXPECT_TRUE(w->PMFilBus->actions().contains(w->ADisponibilidad));
    EXPECT_TRUE(w->PMOrdenar->actions().contains(w->ADisponibilidad));
    EXPECT_EQ(w->ADisponibilidad->Caption(), "&Disponibilidad");
    EXPECT_EQ(w->ADisponibilidad->Category, "PopUp");
    EXPECT_EQ(w->ADisponibilidad->ShortCut(), QKeySequence(Qt::CTRL | Qt::Key_D));
    EXPECT_EQ(w->ARecibir->Caption(), "&Emitir Recibo");
    EXPECT_EQ(w->ARecibir->ShortCut(), QKeySequence(Qt::CTRL | Qt::Key_R));
    // Bound again, the sort popup is rebuilt and gets the entry again.
    w->SetDataEntity(nullptr);
    w->SetDataEntity(t);
    EXPECT_EQ(w->PMOrdenar->actions().count(w->ADisponibilidad), 1);
    EXPECT_EQ(w->PMFilBus->actions().count(w->ADisponibilidad), 1);
    // No module gives receipts: the action stays hidden and out of the popups.
    EXPECT_EQ(w->FormReciboS(), nullptr);
    // Update is called by hand because it is what recomputes an action's visible and enabled
    // state. The test doesn't wait for the application to do it when idle.
    w->ARecibir->Update();
    EXPECT_FALSE(w->ARecibir->isVisible());
    EXPECT_FALSE(w->PMFilBus->actions().contains(w->ARecibir));
    // Nor is there an availability window to show yet.
    w->ADisponibilidad->Update();
    EXPECT_FALSE(w->ADisponibilidad->isEnabled());
    EXPECT_EQ(w->Disponibilidad(), nullptr);
    w->SetDataEntity(nullptr);
    EXPECT_TRUE(w->DEFEstado->Items().isEmpty());
}

TEST_F(TurnoWindow, AvailabilityWindowIsRememberedOpenOrClosed)
{
    int made = 0;
    QPointer<QWidget> disponibilidad;
    // The factory hands back a plain pointer and the appointments' window takes charge of it. The
    // QPointer turns null when the widget is destroyed, so the last check can see the deletion
    // without touching freed memory.
    turnos::SetDisponibilidadFactory([&](TTurnoForm* owner) {
        ++made;
        auto* w = new QWidget;
        w->setObjectName(QStringLiteral("Disponibilidad"));
        w->setProperty("owner", QVariant::fromValue<QObject*>(owner));
        disponibilidad = w;
        return w;
    });
    TEntidadTurno* t = turno();
    auto w = window(t);
    ASSERT_TRUE(w);
    EXPECT_EQ(made, 0) << "made only when asked for";
    // The key is built from the window's own object name, read while the window still exists,
    // followed by the child's object name.
    const QString key = w->objectName() + QStringLiteral("/ChildVisible|Disponibilidad");
    w->ADisponibilidad->Update();
    ASSERT_TRUE(w->ADisponibilidad->isEnabled());
    ASSERT_TRUE(w->ADisponibilidad->Execute());
    ASSERT_TRUE(disponibilidad);
    EXPECT_TRUE(disponibilidad->isVisible());
    EXPECT_EQ(disponibilidad->property("owner").value<QObject*>(), w.get());
    EXPECT_EQ(w->Disponibilidad(), disponibilidad.data());
    EXPECT_EQ(made, 1);
    // Closing notes that the child was showing, as "1", and hides it. The next show reads the note
    // and brings the child back.
    w->close();
    EXPECT_EQ(prefs.values.value(key), "1");
    EXPECT_FALSE(disponibilidad->isVisible());

    // Shown again with the window.
    w->show();
    QApplication::processEvents();
    EXPECT_TRUE(disponibilidad->isVisible());
    // Now the child is hidden before its owner closes, so "0" is stored and showing the window
    // again must leave it hidden.
    disponibilidad->hide();
    w->close();
    EXPECT_EQ(prefs.values.value(key), "0");
    w->show();
    QApplication::processEvents();
    EXPECT_FALSE(disponibilidad->isVisible());
    w.reset();
    EXPECT_FALSE(disponibilidad) << "the window goes with its appointments' window";
}

TEST_F(TurnoWindow, ReceiptForTheCurrentAppointment)
{
    // The table is made by hand and has to exist before the receipt form opens its entity. Both
    // classes are registered before the window is made, so it finds a module that gives receipts
    // as soon as it is bound.
    exec("CREATE TABLE RECIBO (NUMERO INTEGER, PACIENTE INTEGER, MEDICO INTEGER, OSOCIAL INTEGER, "
         "CONCEPTO VARCHAR(80), FPAGO INTEGER)");
    broker.addClass(TEntidadReciboT::StaticClass());
    forms.addClass(TReciboFormT::StaticClass());
    // Changed before turno() opens the query, so the entity reads the insurer at its first open
    // and needs no refresh.
    exec("UPDATE Turno SET OSocial = 8 WHERE Numero = 3");
    TEntidadTurno* t = turno();
    auto w = window(t);
    ASSERT_TRUE(w);
    auto* recibo = dynamic_cast<TReciboFormT*>(w->FormReciboS());
    ASSERT_TRUE(recibo);
    // A second call returns the same form, so the window makes it once and keeps it.
    EXPECT_EQ(w->FormReciboS(), recibo);
    EXPECT_TRUE(w->PMFilBus->actions().contains(w->ARecibir));
    EXPECT_TRUE(w->PMOrdenar->actions().contains(w->ARecibir));
    // Number 3 belongs to patient 20111222 and provider 300, from 11:00 to 11:45. The receipt's
    // fields and its text are all checked against this row.
    ASSERT_TRUE(t->Query->Locate(QStringLiteral("NUMERO"), 3));
    w->ARecibir->Update();
    EXPECT_TRUE(w->ARecibir->isVisible());
    EXPECT_TRUE(w->ARecibir->isEnabled());
    t->Query->Edit();
    w->ARecibir->Update();
    EXPECT_FALSE(w->ARecibir->isEnabled()) << "only while browsing";
    t->Query->Cancel();
    w->ARecibir->Update();
    ASSERT_TRUE(w->ARecibir->Execute());
    EXPECT_TRUE(recibo->isVisible());
    TDataEntity* r = recibo->DataEntity();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->ClaseEntidad(), "Recibo");
    // The receipt is left as an unsaved insert, already filled in, for the user to finish. The
    // focus goes to FPago, the one field of the receipt besides its number that the appointment
    // can't supply.
    ASSERT_EQ(r->Query->State(), DataSetState::Insert);
    EXPECT_EQ(F(r, "PACIENTE").AsInteger(), 20111222);
    EXPECT_EQ(F(r, "MEDICO").AsInteger(), 300);
    EXPECT_EQ(F(r, "OSOCIAL").AsInteger(), 8);
    EXPECT_EQ(F(r, "CONCEPTO").AsString(), "Turno del día 11/03/2024, de 11:00 a 11:45");
    EXPECT_EQ(recibo->focused, "FPago");
    // Dropped before TearDown so that no insert is pending when the window and the brokers are
    // taken down.
    r->Query->Cancel();
}

// ---------------------------------------------------------------- notice

namespace {

// Adds the printed notice to the appointments' window fixture, along with a patient-insurer link
// so that one patient prints an insurer and the other doesn't.
class TurnoNotice : public TurnoWindow {
protected:
    std::unique_ptr<TFRBaseReport> report;

    void SetUp() override
    {
        // This can run before the base SetUp because the temporary database and the broker are
        // members, already constructed. The link's table and class must be there by the time
        // withRegistry opens the appointments.
        exec("CREATE TABLE ROSP (PACIENTE INTEGER, OSOCIAL INTEGER, DESCRIPCION VARCHAR(40))");
        exec("INSERT INTO ROSP VALUES (20111222, 8, 'Obra Social Norte')");
        broker.addClass(TEntidadObraSocialPacienteT::StaticClass());
        TurnoWindow::SetUp();
        // The report broker is shared by the whole process. The class is registered just long
        // enough to make one report and then removed, so other tests don't find it; the report
        // made here lives on by itself.
        ReportBroker().addClass(TReporteTurno::StaticClass());
        report = ReportBroker().getReport(QStringLiteral("Turno"), TReportUse::ruNewest);
        ReportBroker().removeClass(TReporteTurno::StaticClass());
    }
    void TearDown() override
    {
        // The report goes before the window fixture restores the global brokers and the hooks it
        // may be working with.
        report.reset();
        TurnoWindow::TearDown();
    }
    // Prints the current appointment to a PDF under QX_TEST_TMP and returns the text of its only
    // page. Line breaks and runs of spaces become single spaces, so an expected sentence matches
    // even where the page wraps it. If no page came out, the result is an empty string and the
    // caller's checks fail normally.
    QString print(const char* name)
    {
        const QString pdf = QDir(qEnvironmentVariable("QX_TEST_TMP")).filePath(QString::fromLatin1(name));
        // A file left by an earlier run must not be read as the result when this print fails.
        QFile::remove(pdf);
        report->Reporte->printer().setOutputFormat(QPrinter::PdfFormat);
        report->Reporte->printer().setOutputFileName(pdf);
        EXPECT_TRUE(report->Imprimir()) << report->Reporte->LastError().toStdString();
        const QStringList pages = qxtest::pdfPages(pdf);
        EXPECT_EQ(pages.size(), 1);
        // pdftotext gives the "fi" ligature of the font as one character.
        return pages.value(0).simplified().replace(QChar(0xFB01), QStringLiteral("fi"));
    }
};

}  // namespace

TEST_F(TurnoNotice, PrintsTheCurrentAppointmentWithPatientProviderAndPractice)
{
    if (!qxtest::hasPdfToText()) GTEST_SKIP() << "pdftotext no está instalado";
    ASSERT_TRUE(dynamic_cast<TReporteTurno*>(report.get()));
    exec("UPDATE Turno SET OSocial = 8 WHERE Numero = 1");
    // The hook set in TurnoFixture::SetUp returns this member each time it is called, so a change
    // made between two prints shows up in the next one.
    ajustes.Address = QStringLiteral("Av. Belgrano 123");
    ajustes.Telephone = QStringLiteral("381 422-0000");
    TEntidadTurno* t = turno();
    report->SetEntity(t);
    auto* notice = static_cast<TReporteTurno*>(report.get());
    ASSERT_TRUE(notice->PrestadorSource());
    EXPECT_EQ(notice->PrestadorSource()->ClaseEntidad(), "Prestador");
    EXPECT_EQ(report->Reporte->page(0)->paperName, "A4");
    EXPECT_FALSE(report->Reporte->page(0)->landscape);

    ASSERT_TRUE(t->Query->Locate(QStringLiteral("NUMERO"), 1));
    // Lookup fields are calculated only while this is on. It is switched off again before
    // printing, so the insurer's name on the page doesn't depend on the caller having left it on.
    t->SetDoCalcLookups(true);
    EXPECT_EQ(F(t, "ObraSocial").DisplayText(), "Obra Social Norte");
    t->SetDoCalcLookups(false);
    QString page = print("turno-1.pdf");
    for (const char* expected :
         {"Se ha asignado el turno del día 11/03/2024,", "de 09:00 a 09:30.",
          "En la fecha y hora mencionados se atenderá a Gómez, Ana; DNI: 20111222; afiliado de \"Obra Social Norte\".",
          "Será atendido por Ibáñez, Laura. Matrícula: M-1.",
          "Tenga a bien informar con anticipación si no pudiera asistir en el día y horario especificado.",
          "Domicilio: Av. Belgrano 123", "Teléfonos: 381 422-0000"})
        EXPECT_TRUE(page.contains(QString::fromUtf8(expected))) << expected << "\n" << page.toStdString();
    EXPECT_FALSE(page.contains(QStringLiteral("Correo electrónico"))) << "no e-mail set";
    EXPECT_FALSE(page.contains(QStringLiteral("Sosa"))) << "only the current appointment";
    EXPECT_EQ(F(t, "NUMERO").AsInteger(), 1);  // back on the caller's row

    // A patient number up to 1000000 prints no number; without an insurer, no insurer.
    ajustes = {};
    ajustes.Email = QStringLiteral("turnos@consultorio.ar");
    // Number 2 has patient 1000000, exactly the limit, and no insurer, so one page checks both
    // omissions.
    ASSERT_TRUE(t->Query->Locate(QStringLiteral("NUMERO"), 2));
    page = print("turno-2.pdf");
    EXPECT_TRUE(page.contains(QStringLiteral("se atenderá a Ruiz, Eva."))) << page.toStdString();
    EXPECT_FALSE(page.contains(QStringLiteral("DNI"))) << page.toStdString();
    EXPECT_FALSE(page.contains(QStringLiteral("afiliado"))) << page.toStdString();
    EXPECT_TRUE(page.contains(QStringLiteral("Será atendido por Sosa, Raúl. Matrícula: M-2."))) << page.toStdString();
    EXPECT_TRUE(page.contains(QStringLiteral("Correo electrónico: turnos@consultorio.ar"))) << page.toStdString();
    EXPECT_FALSE(page.contains(QStringLiteral("Domicilio"))) << page.toStdString();

    // Without a provider the provider's line is left out.
    exec("UPDATE Turno SET Prestador = NULL WHERE Numero = 3");
    // The update went through the test's own attachment while the entity was open, so the entity
    // has to be reopened to read the row again.
    t->Close();
    t->Open();
    ASSERT_TRUE(t->Query->Locate(QStringLiteral("NUMERO"), 3));
    page = print("turno-3.pdf");
    EXPECT_TRUE(page.contains(QStringLiteral("de 11:00 a 11:45."))) << page.toStdString();
    EXPECT_FALSE(page.contains(QStringLiteral("Será atendido"))) << page.toStdString();
}

#include "TurnoFormTest.moc"

namespace {

// The start's and end's pickers as text, "dd/MM/yyyy H:mm".
QString shown(TDEDateTimeFrame* f) { return f->DBDTPFecha->text() + QLatin1Char(' ') + f->DBDTPHora->text(); }

}  // namespace

TEST_F(TurnoWindow, AnAppointmentIsTypedFromTheKeyboardAndTheEndFollowsTheStart)
{
    TEntidadTurno* t = turno();
    auto w = window(t);
    ASSERT_TRUE(w);
    // At the window's own size both pickers show whole, inside the edit area.
    for (TDEDateTimeFrame* f : {w->DEFInicio, w->DEFFin})
        for (QWidget* picker : {static_cast<QWidget*>(f->DBDTPFecha), static_cast<QWidget*>(f->DBDTPHora)}) {
            // The picker's rectangle is converted to the scroll area's viewport coordinates, so a
            // picker that could only be reached by scrolling fails the check.
            const QRect r(picker->mapTo(w->ControlBox->viewport(), QPoint(0, 0)), picker->size());
            EXPECT_TRUE(w->ControlBox->viewport()->rect().contains(r)) << picker->objectName().toStdString();
            EXPECT_GE(picker->width(), picker->sizeHint().width()) << picker->objectName().toStdString();
        }
    struct Case {
        const char* what;
        const char* fecha;  // typed into the date picker, Tab between its parts or not
        const char* hora;
        const char* inicio;  // what the start field holds then
        const char* fin;
    };
    // Each end is the typed start plus the 30 minutes of provider 100: 10:00 gives 10:30 and 9:15
    // gives 09:45. Dates are typed day first, so "3/4/2026" is the 3rd of April.
    const Case cases[] = {
        {"digits only", "29122026", "1000", "2026/12/29 10:00", "2026/12/29 10:30"},
        {"Tab between the parts", "29\t12\t2026", "10\t00", "2026/12/29 10:00", "2026/12/29 10:30"},
        {"separators typed", "05/01/2027", "9:15", "2027/01/05 09:15", "2027/01/05 09:45"},
        {"one-digit day and month", "3/4/2026", "8:05", "2026/04/03 08:05", "2026/04/03 08:35"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The window must be active for the pickers to take the keyboard focus that the test
        // asserts below.
        w->activateWindow();
        QTest::mouseClick(w->BAgregar, Qt::LeftButton);
        QApplication::processEvents();
        ASSERT_EQ(t->Query->State(), DataSetState::Insert);
        // The provider is set before the start is typed, because the end is worked out from that
        // provider's appointment length.
        F(t, "PRESTADOR").SetAsInteger(100);  // 30 minutes
        TDBDateTimePicker* fecha = w->DEFInicio->DBDTPFecha;
        fecha->setFocus(Qt::TabFocusReason);
        QApplication::processEvents();
        ASSERT_TRUE(fecha->hasFocus());
        QTest::keyClicks(fecha, QString::fromLatin1(c.fecha));
        // Tabs inside the typed text move between the parts of the date. This last one must leave
        // the date picker and land on the time picker, which the next check confirms.
        QTest::keyClick(fecha, Qt::Key_Tab);
        QApplication::processEvents();
        TDBDateTimePicker* hora = w->DEFInicio->DBDTPHora;
        ASSERT_TRUE(hora->hasFocus());
        QTest::keyClicks(hora, QString::fromLatin1(c.hora));
        // Leaving the time picker finishes the start, and the end must have followed by the time
        // both fields are read.
        QTest::keyClick(hora, Qt::Key_Tab);
        QApplication::processEvents();
        EXPECT_EQ(Minute(F(t, "INICIO").AsDateTime()), c.inicio) << shown(w->DEFInicio).toStdString();
        EXPECT_EQ(Minute(F(t, "FIN").AsDateTime()), c.fin) << shown(w->DEFFin).toStdString();
        // Nothing is stored, and the dataset goes back to browsing so the next case can press the
        // add button again.
        t->Query->Cancel();
    }
}

namespace {

// The appointments' window with the insurers and the patients' links: Gómez (20111222) is
// affiliated to 8 "Obra Social Norte" and 9 "Obra Social Oeste"; Ruiz to 7 "Obra Social Sur".
class TurnoInsurerLookup : public TurnoWindow {
protected:
    // Chooses between the simple insurer classes with hand-made tables and the insurers module's
    // own classes. It must be set before SetUp runs, since SetUp branches on it.
    bool real = false;
    void SetUp() override
    {
        if (real) {
            // The insurers module's own classes: the link's insurer name is a lookup of its own.
            broker.addClass(TEntidadObraSocial::StaticClass());
            broker.addClass(TEntidadObraSocialPaciente::StaticClass());
            TurnoWindow::SetUp();
            // Here the tables are made by opening the entities, through the broker's creation
            // hook, so the rows can only be inserted afterwards. In the other branch they are
            // created by hand before the window's SetUp.
            for (const char* clase : {"ObraSocial", "ObraSocialPaciente"}) {
                TDataEntity* e = broker.getEntity(QString::fromLatin1(clase), TEntityType::etOther);
                e->Open();
                broker.releaseEntity(e);
            }
            exec("INSERT INTO OSOCIAL (CODIGO, DESCRIPCION) VALUES (7, 'Obra Social Sur')");
            exec("INSERT INTO OSOCIAL (CODIGO, DESCRIPCION) VALUES (8, 'Obra Social Norte')");
            exec("INSERT INTO OSOCIAL (CODIGO, DESCRIPCION) VALUES (9, 'Obra Social Oeste')");
            // Unlike in the other branch, the link rows carry no description: the name must be
            // found in OSOCIAL by the insurer's code.
            exec("INSERT INTO ROSP (PACIENTE, OSOCIAL) VALUES (20111222, 8)");
            exec("INSERT INTO ROSP (PACIENTE, OSOCIAL) VALUES (20111222, 9)");
            exec("INSERT INTO ROSP (PACIENTE, OSOCIAL) VALUES (1000000, 7)");
            messages.clear();
            return;
        }
        exec("CREATE TABLE OSOCIAL (CODIGO INTEGER, DESCRIPCION VARCHAR(40))");
        exec("CREATE TABLE ROSP (PACIENTE INTEGER, OSOCIAL INTEGER, DESCRIPCION VARCHAR(40))");
        exec("INSERT INTO OSOCIAL VALUES (7, 'Obra Social Sur')");
        exec("INSERT INTO OSOCIAL VALUES (8, 'Obra Social Norte')");
        exec("INSERT INTO OSOCIAL VALUES (9, 'Obra Social Oeste')");
        exec("INSERT INTO ROSP VALUES (20111222, 8, 'Obra Social Norte')");
        exec("INSERT INTO ROSP VALUES (20111222, 9, 'Obra Social Oeste')");
        exec("INSERT INTO ROSP VALUES (1000000, 7, 'Obra Social Sur')");
        broker.addClass(TEntidadObraSocialT::StaticClass());
        broker.addClass(TEntidadObraSocialPacienteT::StaticClass());
        TurnoWindow::SetUp();
    }
    // Finds the lookup frame bound to a field, ignoring case, by the first field it is bound to.
    // Gives null when the form has no such frame.
    static TDEDBLookupEditFrame* frameOf(TDEBaseForm* w, const char* field)
    {
        for (TDEDBLookupEditFrame* f : w->findChildren<TDEDBLookupEditFrame*>())
            if (f->getDataField(0).compare(QString::fromLatin1(field), Qt::CaseInsensitive) == 0) return f;
        return nullptr;
    }
    // Replaces the edit's text as a user would: everything is selected first so the new keys
    // overwrite the old code, and Enter makes the frame look the code up.
    static void type(TDBEdit* edit, const QString& text)
    {
        edit->setFocus(Qt::TabFocusReason);
        edit->selectAll();
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
        QApplication::processEvents();
    }
    // The test body lives in the fixture so that both sets of insurer classes run exactly the same
    // steps. It types codes for Gómez's appointment, checks each one and then saves.
    void typedByCode()
    {
    TEntidadTurno* t = turno();
    auto w = window(t);
    ASSERT_TRUE(w);
    TDEDBLookupEditFrame* paciente = frameOf(w.get(), "PACIENTE");
    TDEDBLookupEditFrame* osocial = frameOf(w.get(), "OSOCIAL");
    ASSERT_TRUE(paciente && osocial);
    QTest::mouseClick(w->BAgregar, Qt::LeftButton);
    QApplication::processEvents();
    ASSERT_EQ(t->Query->State(), DataSetState::Insert);
    // The patient comes first because the insurer codes accepted afterwards are those linked to
    // that patient.
    type(paciente->DBEdit1, QStringLiteral("20111222"));
    EXPECT_EQ(F(t, "PACIENTE").AsInteger(), 20111222);
    EXPECT_EQ(paciente->Edit1->text(), "Gómez, Ana");
    struct Case {
        const char* code;
        const char* field;  // what OSOCIAL holds after Enter, "" for null
        const char* name;   // the description shown
        bool refused;
    };
    // The refused code comes last on purpose. By then the field holds 8, so the check also shows
    // that a refusal empties both code and name and doesn't leave the earlier insurer in place.
    const Case cases[] = {
        {"9", "9", "Obra Social Oeste", false},
        {"8", "8", "Obra Social Norte", false},
        {"7", "", "", true},  // Ruiz's insurer, not Gómez's
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        messages.clear();
        type(osocial->DBEdit1, QString::fromLatin1(c.code));
        EXPECT_EQ(F(t, "OSOCIAL").AsString(), QString::fromLatin1(c.field));
        EXPECT_EQ(osocial->Edit1->text(), QString::fromUtf8(c.name));
        EXPECT_EQ(!messages.isEmpty(), c.refused) << texts().join(" | ").toStdString();
        // The focus moves on; Tab leaves the frame.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QApplication::processEvents();
        EXPECT_FALSE(osocial->DBEdit1->hasFocus());
    }
    // The appointment is kept with the insurer typed.
    type(osocial->DBEdit1, QStringLiteral("9"));
    type(frameOf(w.get(), "PRESTADOR")->DBEdit1, QStringLiteral("100"));
    // The accept button's state is refreshed by hand, since the click below would do nothing on a
    // button still disabled from before the last field was filled.
    w->ActionList1->UpdateActions();
    t->Actions->UpdateActions();
    QApplication::processEvents();
    ASSERT_TRUE(w->BAceptar->isEnabled()) << w->Panel5->text().toStdString();
    QTest::mouseClick(w->BAceptar, Qt::LeftButton);
    EXPECT_EQ(t->Query->State(), DataSetState::Browse) << texts().join(" | ").toStdString();
    // Read through the test's own attachment, so the row shows only if it was committed. Numbers
    // up to 3 are the fixture's, which leaves just the new appointment, "20111222:9".
    EXPECT_EQ(column("SELECT Paciente || ':' || OSocial FROM Turno WHERE Numero > 3"), QStringList{"20111222:9"});
    }
    void chosenInTheSelectionWindow()
    {
    TEntidadTurno* t = turno();
    auto w = window(t);
    ASSERT_TRUE(w);
    TDEDBLookupEditFrame* paciente = frameOf(w.get(), "PACIENTE");
    TDEDBLookupEditFrame* osocial = frameOf(w.get(), "OSOCIAL");
    ASSERT_TRUE(paciente && osocial);
    QTest::mouseClick(w->BAgregar, Qt::LeftButton);
    QApplication::processEvents();
    type(paciente->DBEdit1, QStringLiteral("20111222"));
    // The selection window offers the chosen patient's insurers only; the user picks 9.
    QStringList offered;
    bool selected = false;
    // The selection window is modal, so the key press below doesn't return until it closes. The
    // timer is therefore set beforehand and does the user's part from inside that window's event
    // loop. If it finds no such window, selected stays false and the test fails.
    QTimer::singleShot(100, [&] {
        auto* chooser = qobject_cast<TDEBaseForm*>(QApplication::activeModalWidget());
        if (!chooser || !chooser->DataEntity()) return;
        TDataEntity* links = chooser->DataEntity();
        for (links->Query->First(); !links->Query->Eof(); links->Query->Next()) offered << F(links, "OSOCIAL").AsString();
        // The loop above left the cursor at the end, so the wanted insurer is located before it is
        // selected.
        if (!links->Query->Locate(QStringLiteral("OSOCIAL"), 9)) return;
        QApplication::processEvents();
        selected = chooser->ASeleccionar->Execute();
    });
    osocial->DBEdit1->setFocus();
    // Ctrl+Enter opens the selection window, while Enter alone looks up the code typed.
    QTest::keyClick(osocial->DBEdit1, Qt::Key_Return, Qt::ControlModifier);
    QApplication::processEvents();
    EXPECT_TRUE(selected);
    offered.sort();
    EXPECT_EQ(offered, QStringList({"8", "9"}));
    EXPECT_EQ(F(t, "OSOCIAL").AsString(), "9");
    EXPECT_EQ(osocial->Edit1->text(), "Obra Social Oeste");
    t->Query->Cancel();
    }
};

// Repeats the insurer tests with the module's own classes. Only the flag differs, and it is set
// before the base SetUp reads it.
class TurnoModuleInsurerLookup : public TurnoInsurerLookup {
protected:
    void SetUp() override
    {
        real = true;
        TurnoInsurerLookup::SetUp();
    }
};

}  // namespace

TEST_F(TurnoInsurerLookup, APatientsInsurerIsTypedByCodeAndAnotherCodeIsRefused) { typedByCode(); }
TEST_F(TurnoInsurerLookup, APatientsInsurerIsChosenInTheSelectionWindow) { chosenInTheSelectionWindow(); }
// The insurers module's own link class, whose insurer name is a lookup of its own.
TEST_F(TurnoModuleInsurerLookup, APatientsInsurerIsTypedByCodeAndAnotherCodeIsRefused) { typedByCode(); }
TEST_F(TurnoModuleInsurerLookup, APatientsInsurerIsChosenInTheSelectionWindow) { chosenInTheSelectionWindow(); }


