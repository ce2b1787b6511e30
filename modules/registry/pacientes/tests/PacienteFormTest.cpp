// The patients' window offscreen and the "Básico" report, on embedded Firebird with the
// providers: the window made by the form broker (grid columns, age beside the birth date,
// search and filter strips working on the server, the insurers grid only while a module
// registers the insurers), and the report printed to PDF and read back with pdftotext.
#include "modules/registry/pacientes/tests/PacienteFixture.h"

#include "modules/registry/pacientes/UFPaciente.h"
#include "modules/registry/pacientes/URPacienteBase.h"

#include "framework/core/UDEGrid.h"
#include "framework/frames/UDEFrame.h"
#include "framework/views/DESearchEdit.h"
#include "framework/views/IDESearch.h"
#include "framework/views/UDEFormBroker.h"
#include "framework/views/UDESearchEditFrame.h"
#include "framework/views/UDESearchLookupFrame.h"

#include "platform/report/Report.h"
#include "platform/report/tests/PageImages.h"
#include "platform/report/tests/TestTable.h"
#include "platform/ui/DBControls.h"
#include "platform/ui/Rtf.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPrinter>
#include <QTest>

using namespace qx;
using namespace pacientes_test;

// The insurers of a patient, as the insurers module would give them.
class TEntidadObraSocialPacienteT : public TValidatedDataEntity {
    // Pairs with QX_DEFINE_ENTITY_CLASS below the class. Together they supply the StaticClass()
    // that the tests hand to the broker to play the part of an insurers module.
    QX_ENTITY_CLASS(TEntidadObraSocialPacienteT, TValidatedDataEntity)
public:
    static QString Clase() { return QStringLiteral("ObraSocialPaciente"); }
    static bool Abstracta() { return false; }
    static int ValidParentCount() { return 1; }
    // Indexes run from 0 to ValidParentCount() - 1. Index 0 gives "Paciente" and any other a null
    // string, so the count and this function must change together.
    static QString ValidParent(int i) { return i == 0 ? QStringLiteral("Paciente") : QString(); }
    // A null class is refused before its name is read, so the test of c has to come first.
    bool ValidFilterParent(const EntityClass* c) override { return c && c->Clase() == QLatin1String("Paciente"); }

protected:
    void initialize() override
    {
        TValidatedDataEntity::initialize();
        // The parameter carries the name of the patient's key field, DNI, not that of the PACIENTE
        // column it is compared with. With the patient on DNI 3 the query gives just the row whose
        // PACIENTE is 3.
        Query->SQL() = {QStringLiteral("SELECT PACIENTE, DESCRIPCION, SOCIO, PRESTACION FROM OSP WHERE PACIENTE = :DNI")};
        Query->CreateField(QStringLiteral("PACIENTE"), FieldType::Integer);
        // The sizes 40, 20 and 20 repeat the VARCHAR widths of table OSP in SetUp below; change
        // both together. The mixed-case names given here are the ones the second grid's columns
        // are checked against.
        Query->CreateField(QStringLiteral("Descripcion"), FieldType::String, 40);
        Query->CreateField(QStringLiteral("Socio"), FieldType::String, 20);
        Query->CreateField(QStringLiteral("Prestacion"), FieldType::String, 20);
    }
};
QX_DEFINE_ENTITY_CLASS(TEntidadObraSocialPacienteT)

namespace {

// Gives each case three patients, two providers and a form broker of its own. Patients 1 and 2
// have provider 100 and patient 3 has 200; patients 1 and 3 have one insurer each and patient 2
// has none, so a filter or a detail query that lets too much through shows in the rows.
class PacienteWindow : public PacienteFixture {
protected:
    TDEFormBroker forms;
    TDEFormBroker* previousForms = nullptr;

    // The base goes first because it makes the database and the broker. withProviders() then makes
    // the Paciente and Prestador tables, which must exist before addRow() can insert into them.
    void SetUp() override
    {
        PacienteFixture::SetUp();
        withProviders();
        // The birth dates are chosen against the fixture's today, 2024-03-10. Patient 1, born
        // 1990-03-10, turns 34 on that very day; patient 3, born 2023-03-11, is one day short of a
        // year. Patient 2 is left with a NULL birth date.
        addRow(1, "Acosta", "Eva", 100, "1990-03-10");
        addRow(2, "Benítez", "Juan", 100);
        addRow(3, "Cabrera", "Sol", 200, "2023-03-11");
        // The insurers' entity above only selects, so its table is made by hand. PACIENTE holds
        // the patient's DNI.
        exec("CREATE TABLE OSP (PACIENTE INTEGER, DESCRIPCION VARCHAR(40), SOCIO VARCHAR(20), PRESTACION VARCHAR(20))");
        exec("INSERT INTO OSP VALUES (1, 'Obra Social Sur', '1234-5', 'Plan 210')");
        exec("INSERT INTO OSP VALUES (3, 'Obra Social Norte', '77', 'Plan A')");
        // The form broker is global to the process. The earlier one is kept so that TearDown can
        // put it back before the member forms is destroyed.
        previousForms = SetFormBroker(&forms);
        forms.SetPrefStore(&prefs);
        forms.addClass(TPacienteForm::StaticClass());
        messages.clear();
    }
    void TearDown() override
    {
        // If the earlier broker was this same object, null is set instead, since forms dies with
        // the fixture and the global pointer must not outlive it.
        SetFormBroker(previousForms == &forms ? nullptr : previousForms);
        PacienteFixture::TearDown();
    }

    // Makes the window through the form broker, as the program would, and gives it to the caller
    // to own. The entity stays with the fixture's broker, which outlives a window held in a test's
    // local variable. Returns null, with a failure recorded, if the broker answers with another
    // class.
    std::unique_ptr<TPacienteForm> window(TEntidadPaciente* p)
    {
        std::unique_ptr<TDEBaseForm> f = forms.getForm(QStringLiteral("Paciente"), TEntityType::etMain);
        auto* w = dynamic_cast<TPacienteForm*>(f.get());
        EXPECT_TRUE(w);
        if (!w) return nullptr;
        // Ownership is let go only after the cast has succeeded; on the early return above, f
        // still deletes the form.
        f.release();
        std::unique_ptr<TPacienteForm> out(w);
        out->SetPrefSave(&prefs);
        out->SetDataEntity(p);
        out->show();
        // Visibility and geometry are checked by the callers, and they mean something only once
        // the window is really on show and laid out.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(out.get()));
        QApplication::processEvents();
        return out;
    }
    // Reads the DNI of each row the current filter and sort let through, in order. It walks the
    // entity's own query and leaves it at the end, so a caller that needs a certain row must
    // locate it again.
    static QStringList dnis(TDataEntity* e)
    {
        QStringList out;
        for (e->Query->First(); !e->Query->Eof(); e->Query->Next()) out << F(e, "DNI").AsString();
        return out;
    }
    // Replaces the whole text, so a second call does not add to the first, then sends Return to
    // start the search. Events are processed before returning so the caller can check the result
    // at once.
    static void press(QLineEdit* w, const QString& text)
    {
        w->setFocus();
        w->setText(text);  // keyClicks types ASCII only
        QTest::keyClick(w, Qt::Key_Return);
        QApplication::processEvents();
    }
};

}  // namespace

TEST_F(PacienteWindow, ShowsAgeBesideBirthDateAndNoInsurersWithoutTheirModule)
{
    // Only the patients' and providers' classes are in the broker here, which is what makes
    // GetObraSocial() answer null further down.
    TEntidadPaciente* p = paciente();
    auto w = window(p);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->windowTitle(), "Pacientes");
    EXPECT_EQ(w->Clase(), "Paciente");
    EXPECT_EQ(w->property("HelpFile").toString(), "pacientes.hlp");
    EXPECT_EQ(w->property("HelpContext").toInt(), 130);
    ASSERT_EQ(w->DEGrid1->ColumnCount(), 2);
    EXPECT_EQ(w->DEGrid1->Columns(0).FieldName(), "DNI");
    EXPECT_EQ(w->DEGrid1->Columns(1).FieldName(), "NombreCompleto");
    EXPECT_EQ(w->DEGrid1->Columns(1).TitleCaption(), "Nombre");

    // The age sits on the birth date's frame, right of its editor, never over it.
    auto* frame = qobject_cast<TDEFrame*>(w->DBTEdad->parentWidget());
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->getDataField(0).toUpper(), "FNACIMIENTO");
    // Only the frame's own children are listed, and index 1 is taken as the date editor, hence the
    // check for at least two before it is used.
    const QList<QWidget*> controls = frame->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    ASSERT_GE(controls.size(), 2);
    // QRect::right() is the last column inside the rectangle, x + width - 1. For an editor at x
    // 100 and 84 wide it is 183, while the next check asks for 184 or more.
    EXPECT_GE(w->DBTEdad->x(), controls[1]->geometry().right());
    EXPECT_GE(w->DBTEdad->x(), controls[1]->x() + 84);
    EXPECT_EQ(w->DBTEdad->y(), controls[1]->y());
    EXPECT_TRUE(w->DBTEdad->isVisible());
    ASSERT_TRUE(p->Query->Locate(QStringLiteral("DNI"), 1));
    // The age is drawn from the current row, so the events that follow the move are let run before
    // the label is read.
    QApplication::processEvents();
    EXPECT_EQ(w->DBTEdad->text(), "34 Años");
    ASSERT_TRUE(p->Query->Locate(QStringLiteral("DNI"), 3));
    QApplication::processEvents();
    // Under one year the age is given in months: from 2023-03-11 to 2024-03-10 eleven whole months
    // have passed and the twelfth is not complete.
    EXPECT_EQ(w->DBTEdad->text(), "11 Meses");
    // The whole age shows, inside its frame.
    EXPECT_LE(w->DBTEdad->fontMetrics().horizontalAdvance(w->DBTEdad->text()), w->DBTEdad->width());
    EXPECT_LE(w->DBTEdad->geometry().right(), frame->width());

    // No module gives the insurers: no grid, and the entity has none to give.
    EXPECT_EQ(p->GetObraSocial(), nullptr);
    EXPECT_FALSE(w->DEGrid2->isVisible());
    EXPECT_FALSE(w->Splitter1->isVisible());
    EXPECT_EQ(w->DEGrid2->DataEntity(), nullptr);
    EXPECT_EQ(w->DEGrid2->Action(), nullptr);

    // Searching by the full name finds the row; the telephone and D.N.I. criteria are there.
    QStringList searched;
    // The list is compared whole, so both the set of search fields and their order are fixed by
    // this check.
    for (IDESearch* s : w->GetSearchCtrlList()) searched << s->GetDataField();
    EXPECT_EQ(searched, QStringList({"DNI", "NombreCompleto", "Telefono"}));
    EXPECT_EQ(w->BuscarTelefono->SearchLabel->text(), "Teléfono");
    EXPECT_EQ(w->BuscarNombre->SearchEdit->SearchCriteria(), "=");
    // Searches follow the sort: by D.N.I., then by surname and name ("Apellido, Nombre").
    w->ABuscar->Execute();
    // Sort group 0 goes with the D.N.I. search and group 1 with the name search. Events are
    // processed after each change so the strip can swap its editors before they are checked.
    p->SetSortGroup(0);
    QApplication::processEvents();
    EXPECT_TRUE(w->BuscarDNI->isVisible());
    EXPECT_FALSE(w->BuscarNombre->isVisible());
    press(w->BuscarDNI->SearchEdit, QStringLiteral("3"));
    EXPECT_EQ(F(p, "DNI").AsInteger(), 3);
    p->SetSortGroup(1);
    QApplication::processEvents();
    EXPECT_TRUE(w->BuscarNombre->isVisible());
    press(w->BuscarNombre->SearchEdit, QStringLiteral("Benítez, Juan"));
    EXPECT_EQ(F(p, "DNI").AsInteger(), 2);
    // Starting from patient 2, the lower-case surname alone reaches "Acosta, Eva": the search
    // ignores case and accepts the beginning of the full name.
    press(w->BuscarNombre->SearchEdit, QStringLiteral("acosta"));
    EXPECT_EQ(F(p, "DNI").AsInteger(), 1);

    // The family doctor's filter looks providers up and filters on the server.
    TDESearchLookup* medico = w->FiltrarMedico->SearchLookup;
    ASSERT_TRUE(medico->LookupEntity());
    EXPECT_EQ(medico->LookupEntity()->ClaseEntidad(), "Prestador");
    EXPECT_EQ(medico->LookupKeyField(), "DNI");
    EXPECT_EQ(medico->LookupSearchField(), "NombreCompleto");
    w->AFiltrar->Execute();
    QApplication::processEvents();
    // The lookup takes the provider's key, 100, and its companion editor then shows the name that
    // belongs to it.
    press(medico, QStringLiteral("100"));
    EXPECT_EQ(w->FiltrarMedico->SearchEdit->text(), "Ibáñez, Laura");
    EXPECT_TRUE(p->CurrentFilter().contains(QStringLiteral("MEDICO"), Qt::CaseInsensitive))
        << p->CurrentFilter().toStdString();
    // Patients 1 and 2 have provider 100; patient 3, with 200, drops out.
    EXPECT_EQ(dnis(p), QStringList({"1", "2"}));

    // The picture is for looking at and its saving is not checked. With QX_TEST_TMP unset the path
    // is empty, which QDir takes as the current directory.
    w->grab().save(QDir(qEnvironmentVariable("QX_TEST_TMP")).filePath("pacientes.png"));
    w->SetDataEntity(nullptr);
    // Taking the entity away must also free the age label from its data source, or the label would
    // go on pointing at an entity the window no longer has.
    EXPECT_EQ(w->DBTEdad->GetDataSource(), nullptr);
}

TEST_F(PacienteWindow, ShowsThePatientsInsurersWhileTheirModuleIsThere)
{
    // The class is registered before the window gets its entity; by then GetObraSocial() must be
    // able to find it for the second grid to appear.
    broker.addClass(TEntidadObraSocialPacienteT::StaticClass());
    TEntidadPaciente* p = paciente();
    auto w = window(p);
    ASSERT_TRUE(w);
    TRelatedDataEntity* obras = p->GetObraSocial();
    ASSERT_TRUE(obras);
    // A second call gives the same object, so the grid and the report work on one insurers' query
    // and not on separate copies.
    EXPECT_EQ(p->GetObraSocial(), obras);
    EXPECT_EQ(obras->ParentEntity(), p);
    EXPECT_TRUE(obras->GetDoCalcLookups());
    EXPECT_TRUE(w->DEGrid2->isVisible());
    EXPECT_EQ(w->DEGrid2->DataEntity(), obras);
    EXPECT_EQ(w->DEGrid2->Action(), w->getChildFormAction(QStringLiteral("ObraSocialPaciente")));
    QStringList columns;
    for (int i = 0; i < w->DEGrid2->ColumnCount(); ++i) columns << w->DEGrid2->Columns(i).FieldName();
    // PACIENTE is a field of the entity too, but as the link to the patient it gets no column.
    EXPECT_EQ(columns, QStringList({"Descripcion", "Socio", "Prestacion"}));
    // The grid follows the current patient.
    ASSERT_TRUE(p->Query->Locate(QStringLiteral("DNI"), 3));
    QApplication::processEvents();
    // The test never opens the insurers itself; being active here is the window's doing.
    ASSERT_TRUE(obras->Active());
    EXPECT_EQ(F(obras, "Descripcion").AsString(), "Obra Social Norte");
    EXPECT_EQ(obras->Query->RecordCount(), 1);
}

TEST_F(PacienteWindow, ResizingAPanelGivesItsControlsItsWidth)
{
    auto w = window(paciente());
    ASSERT_TRUE(w);
    QWidget panel;
    panel.resize(300, 80);
    auto* a = new QLabel(&panel);
    auto* b = new QLabel(&panel);
    a->resize(40, 15);
    b->resize(90, 20);
    // The handler is called directly on a panel that is never shown. Widths of 40 and 90 both
    // become the panel's 300, while the heights 15 and 20 stay.
    w->Panel3Resize(&panel);
    EXPECT_EQ(a->size(), QSize(300, 15));
    EXPECT_EQ(b->size(), QSize(300, 20));
}

// ---------------------------------------------------------------- report


TEST_F(PacienteWindow, BasicReportPrintsTheCurrentPatientWithInsurersAndCustomHeader)
{
    broker.addClass(TEntidadObraSocialPacienteT::StaticClass());
    TEntidadPaciente* p = paciente();
    ASSERT_TRUE(p->GetObraSocial());
    // No window is there to open the insurers, so the test does it before printing.
    p->GetObraSocial()->Open();
    prefs.Save(QStringLiteral("General/Informes"), QStringLiteral("Personalizada"),
               PackBytesInString(QByteArray("{\\rtf1\\ansi Consultorio del Sur\\par}")));

    // The report broker is shared by the whole process. A class left in it by another case would
    // make this count 1, so each case removes its own.
    EXPECT_EQ(ReportBroker().reportCount(QStringLiteral("Paciente")), 0);
    ReportBroker().addClass(TRPacienteBase::StaticClass());
    QStringList names;
    ReportBroker().reportNames(QStringLiteral("Paciente"), &names);
    EXPECT_EQ(names, QStringList{"Básico"});
    std::unique_ptr<TFRBaseReport> report = ReportBroker().getReport(QStringLiteral("Paciente"), TReportUse::ruNewest);
    // Removed as soon as the report exists and before the next assertion, since a failed ASSERT
    // returns at once and would leave the class registered.
    ReportBroker().removeClass(TRPacienteBase::StaticClass());
    ASSERT_TRUE(dynamic_cast<TRPacienteBase*>(report.get()));
    ASSERT_TRUE(report->Reporte->findObject(QStringLiteral("Logo")));
    report->SetEntity(p);

    ASSERT_TRUE(p->Query->Locate(QStringLiteral("DNI"), 1));
    // Skipping ends the case here, so the checks on the broker and the report's objects have
    // already run on a machine without the tool.
    if (!qxtest::hasPdfToText()) GTEST_SKIP() << "pdftotext no está instalado";
    const QString pdf = QDir(qEnvironmentVariable("QX_TEST_TMP")).filePath("paciente-basico.pdf");
    // Without this, a file left by an earlier run could be read back as the result of a print that
    // wrote nothing.
    QFile::remove(pdf);
    report->Reporte->printer().setOutputFormat(QPrinter::PdfFormat);
    report->Reporte->printer().setOutputFileName(pdf);
    ASSERT_TRUE(report->Imprimir()) << report->Reporte->LastError().toStdString();
    EXPECT_EQ(F(p, "DNI").AsInteger(), 1);  // back on the caller's row
    const QStringList pages = qxtest::pdfPages(pdf);
    ASSERT_EQ(pages.size(), 1);
    // Runs of spaces and line breaks become one space, so the expected texts match however
    // pdftotext spreads the columns.
    const QString page = pages[0].simplified();
    for (const char* expected :
         {"Pacientes", "Consultorio del Sur", "Paciente: Acosta, Eva", "H. Clínica: 1", "Fecha de Nacimiento: 10/03/1990",
          "Edad: 34 Años", "Médico de Cabecera: Ibáñez, Laura", "Obra social: Obra Social Sur Socio: 1234-5", "Página 1"})
        EXPECT_TRUE(page.contains(QString::fromUtf8(expected))) << expected << "\n" << pages[0].toStdString();
    EXPECT_FALSE(page.contains(QStringLiteral("Benítez"))) << "only the current patient";
    EXPECT_FALSE(page.contains(QStringLiteral("Norte"))) << "only the current patient's insurers";
}

// The sheet looks as it did when its reference images were taken, printed and in the preview
// (date and time fixed, so the page is the same every day).
TEST_F(PacienteWindow, BasicReportLooksAsItsReferencePage)
{
    broker.addClass(TEntidadObraSocialPacienteT::StaticClass());
    TEntidadPaciente* p = paciente();
    ASSERT_TRUE(p->GetObraSocial());
    p->GetObraSocial()->Open();
    prefs.Save(QStringLiteral("General/Informes"), QStringLiteral("Personalizada"),
               PackBytesInString(QByteArray("{\\rtf1\\ansi Consultorio del Sur\\par}")));
    ReportBroker().addClass(TRPacienteBase::StaticClass());
    std::unique_ptr<TFRBaseReport> report = ReportBroker().getReport(QStringLiteral("Paciente"), TReportUse::ruNewest);
    ReportBroker().removeClass(TRPacienteBase::StaticClass());
    ASSERT_TRUE(report);
    report->SetEntity(p);
    // Only DATE and TIME are answered; for any other name v is left as it came.
    report->Reporte->OnGetValue = [](const QString& name, Variant& v) {
        if (name == QLatin1String("DATE")) v = Variant(QStringLiteral("02/03/2026"));
        else if (name == QLatin1String("TIME")) v = Variant(QStringLiteral("10:30:00"));
    };
    ASSERT_TRUE(p->Query->Locate(QStringLiteral("DNI"), 1));
    if (!qxtest::hasPdfToPpm()) GTEST_SKIP() << "pdftoppm no está instalado";
    // The name differs from the one in the case before, so the two do not overwrite each other's
    // PDF.
    const QString pdf = QDir(qEnvironmentVariable("QX_TEST_TMP")).filePath("paciente-basico-imagen.pdf");
    QFile::remove(pdf);
    report->Reporte->printer().setOutputFormat(QPrinter::PdfFormat);
    report->Reporte->printer().setOutputFileName(pdf);
    ASSERT_TRUE(report->Imprimir()) << report->Reporte->LastError().toStdString();

    const QList<QImage> pages = qxtest::pdfPageImages(pdf, 100);
    ASSERT_EQ(pages.size(), 1);
    // An empty answer means the page matches its reference; otherwise the text goes into the
    // failure message.
    QString diff = qxtest::compareWithReference(pages[0], QStringLiteral(":/paginas/basico-pdf.png"), "basico-pdf");
    EXPECT_TRUE(diff.isEmpty()) << "PDF: " << diff.toStdString();
    ASSERT_EQ(report->Reporte->prepared().count(), 1);
    // The preview is drawn from the prepared pages that Imprimir() left in the report, so it has
    // to come after printing.
    diff = qxtest::compareWithReference(qxtest::previewImage(report->Reporte->prepared(), 0, 100),
                                        QStringLiteral(":/paginas/basico-vista.png"), "basico-vista");
    EXPECT_TRUE(diff.isEmpty()) << "preview: " << diff.toStdString();
}
