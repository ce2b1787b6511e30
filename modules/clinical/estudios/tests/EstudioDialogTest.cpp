// The studies' dialogs, receta and settings page offscreen on embedded Firebird: the diagnosis
// dialog's list for each kind of study and its tick rule, numeric input typed and pasted, the
// placement of the receta's lines, the receta printed to PDF and read back, and the "Estudios"
// settings page.
#include "modules/clinical/estudios/tests/EstudioHCFixture.h"

#include "modules/clinical/estudios/UEstudiosConfig.h"
#include "modules/clinical/estudios/UFormCargaDiagnostico.h"
#include "modules/clinical/estudios/UFormCargaResultado.h"
#include "modules/clinical/estudios/UFrameResultado.h"
#include "modules/clinical/estudios/UREstudio.h"

#include "framework/views/UFRBaseReport.h"

#include "platform/core/FormatSettings.h"
#include "platform/report/Report.h"
#include "platform/report/tests/TestTable.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPrinter>
#include <QTest>

using namespace qx;
using namespace estudios_test;

namespace {

// Runs the dialogs against the fixture's database by making the fixture's entity broker the
// current one for the length of a test. lines() flattens the diagnosis dialog's list into strings,
// so a whole list can be compared at once.
class EstudioDialogs : public EstudioHCFixture {
protected:
    // The broker that was current before SetUp, put back by TearDown.
    TEntityBroker* previous = nullptr;
    void SetUp() override
    {
        EstudioHCFixture::SetUp();
        previous = SetEntityBroker(&broker);
    }
    void TearDown() override
    {
        // If this fixture's own broker was already the current one, putting it back would leave a
        // pointer to an object that goes away with the fixture, so null is set instead. This comes
        // before the base's TearDown, while the broker still exists.
        SetEntityBroker(previous == &broker ? nullptr : previous);
        EstudioHCFixture::TearDown();
    }
    // Each line as its text, level and tick: "    Neutrófilos|3|x"; "-" marks a disabled line.
    static QStringList lines(const TFormCargaDiagnostico& d)
    {
        QStringList out;
        for (int i = 0; i < d.CLBSolicitar->count(); ++i) {
            const QListWidgetItem* item = d.CLBSolicitar->item(i);
            // The level is read from the TInfoSolicitado kept in the item's user data, not from
            // the indented text. A ticked group that cannot be clicked reads "Fórmula|2|x-".
            out << QStringLiteral("%1|%2|%3%4")
                       .arg(item->text())
                       .arg(item->data(Qt::UserRole).value<TInfoSolicitado>().FTipo)
                       .arg(item->checkState() == Qt::Checked ? QStringLiteral("x") : QStringLiteral("o"))
                       .arg(item->flags() & Qt::ItemIsEnabled ? QString() : QStringLiteral("-"));
        }
        return out;
    }
};

}  // namespace

// The level follows from an element's place in the list, not from its catalogue kind: "Densidad"
// is of kind 3 but hangs directly from the study and is expected at level 1. "Sedimento" is of
// kind 2, yet with no printable element below it it is expected as a plain, enabled line of level
// 1.
TEST_F(EstudioDialogs, TheDiagnosisDialogListsThePrintableElements)
{
    // "Orina" (7): a printable element, one not printed, and a grouping element whose only
    // element is not printed.
    catalogRow(tmp, 7, "Orina", 1, 0);
    catalogRow(tmp, 8, "Densidad", 3, 7);
    catalogRow(tmp, 9, "Color", 0, 7);
    // catalogRow writes every row as printable, so the flag is cleared afterwards.
    exec("UPDATE Estudio SET imprimir = 0 WHERE numero = 9");
    catalogRow(tmp, 10, "Sedimento", 2, 7);
    catalogRow(tmp, 11, "Leucocitos", 0, 10);
    exec("UPDATE Estudio SET imprimir = 0 WHERE numero = 11");
    struct Case {
        int estudio;
        const char* caption;
        bool enabled;
        QStringList lines;
    } cases[] = {
        {1, "Hemograma", true, {"Hematocrito|1|x", "Fórmula|2|x-", "    Neutrófilos|3|x"}},
        {7, "Orina", true, {"Densidad|1|x", "Sedimento|1|x"}},
        {5, "Glucemia", false, {}},
        {6, "Grupo sanguíneo", false, {}},
    };
    // One dialog serves all the cases, so each SetEstudio also has to clear the lines of the study
    // before it. The last two cases expect a list that was enabled to become disabled and empty.
    TFormCargaDiagnostico d;
    EXPECT_EQ(d.windowTitle(), "Carga de Diagnóstico");
    EXPECT_EQ(d.DateTimePicker1->date(), QDate::currentDate());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        d.SetEstudio(c.estudio);
        EXPECT_EQ(d.windowTitle(), QString::fromUtf8(c.caption));
        EXPECT_EQ(d.CLBSolicitar->isEnabled(), c.enabled);
        EXPECT_EQ(lines(d), c.lines);
        EXPECT_EQ(d.CantSolicitados(), c.lines.size());
    }
}

// The group's line cannot be clicked; its tick is worked out from its elements. It goes off with
// the last ticked element and comes back with the first one ticked again.
TEST_F(EstudioDialogs, AGroupIsTickedWhileAnyOfItsElementsIs)
{
    catalogRow(tmp, 12, "Linfocitos", 3, 3);  // a second element of "Fórmula"
    TFormCargaDiagnostico d;
    d.show();
    // Keyboard focus needs a window that is really on screen, so the focus check and the typing
    // wait for it.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
    EXPECT_TRUE(d.EDiagnostico->hasFocus());
    // Typed before the study is set: the check of Diagnostico() at the end thus also shows that
    // SetEstudio leaves the text alone.
    QTest::keyClicks(d.EDiagnostico, QStringLiteral("Anemia"));
    d.SetEstudio(1);
    ASSERT_EQ(lines(d), QStringList({"Hematocrito|1|x", "Fórmula|2|x-", "    Neutrófilos|3|x", "    Linfocitos|3|x"}));
    // Ticks as the user clicks the boxes: off one element, then the other, then one back on.
    const auto click = [&](int row) {
        QListWidgetItem* item = d.CLBSolicitar->item(row);
        item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    };
    // The steps build on each other, starting with all four lines ticked. Unticking row 2 leaves
    // the group on because row 3 still is; unticking row 3 turns the group off as well, and the
    // count drops from 3 to 1. Ticking row 2 again brings both back.
    struct Step {
        int row;
        QStringList ticks;  // the ticks of the four lines
        int count;
        QList<QPair<int, int>> solicitados;  // (number, level) of each ticked line
    } steps[] = {
        {2, {"x", "x", "o", "x"}, 3, {{2, 1}, {3, 2}, {12, 3}}},
        {3, {"x", "o", "o", "o"}, 1, {{2, 1}}},
        {2, {"x", "x", "x", "o"}, 3, {{2, 1}, {3, 2}, {4, 3}}},
        {0, {"o", "x", "x", "o"}, 2, {{3, 2}, {4, 3}}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.row);
        click(s.row);
        QStringList ticks;
        for (int i = 0; i < 4; ++i) ticks << (d.CLBSolicitar->item(i)->checkState() == Qt::Checked ? "x" : "o");
        EXPECT_EQ(ticks, s.ticks);
        ASSERT_EQ(d.CantSolicitados(), s.count);
        for (int i = 0; i < s.count; ++i) {
            EXPECT_EQ(d.NumeroSolicitado(i), s.solicitados[i].first) << i;
            EXPECT_EQ(d.NivelSolicitado(i), s.solicitados[i].second) << i;
        }
        // An index one past the last ticked line answers 0 for both number and level.
        EXPECT_EQ(d.NumeroSolicitado(s.count), 0);
        EXPECT_EQ(d.NivelSolicitado(s.count), 0);
    }
    EXPECT_EQ(d.Diagnostico(), "Anemia");
    EXPECT_EQ(d.Solicitud(), FromQDate(QDate::currentDate()));
    // The picture is for looking at; nothing is compared with it.
    d.grab().save(QDir(qEnvironmentVariable("QX_TEST_TMP")).filePath("carga-diagnostico.png"));
}

// Typing and pasting differ on a bad text. Typed key by key, "1,2,3" loses its second comma and
// becomes "1,23"; pasted, the whole text is judged at once and nothing of it is taken.
TEST(EstudioNumerico, NumbersOnlyTypedOrPasted)
{
    test::app();
    // The shared pointer keeps the former settings alive while each case replaces the global ones.
    const std::shared_ptr<const TFormatSettings> saved = GlobalFormatSettings();
    // Restoring in a destructor puts the settings back however the test is left, so later tests do
    // not inherit a case's separator.
    struct Restore {
        std::shared_ptr<const TFormatSettings> s;
        ~Restore() { SetGlobalFormatSettings(*s); }
    } restore{saved};
    struct Case {
        char separator;
        const char* text;
        const char* typed;   // what a line edit keeps of it typed key by key
        bool pasted;         // whether the whole text is taken when pasted
    } cases[] = {
        {',', "12,5", "12,5", true},   {',', "-3,25", "-3,25", true}, {',', "1,2,3", "1,23", false},
        {',', "4-2", "42", false},     {',', "12.5", "125", false},   {',', "abc", "", false},
        {'.', "12.5", "12.5", true},   {'.', "12,5", "125", false},   {'.', "--1", "-1", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(1, c.separator) + " " + c.text);
        // Starts from the saved settings, so the separator is the one thing that differs between
        // cases.
        TFormatSettings f = *saved;
        f.DecimalSeparator = QLatin1Char(c.separator);
        SetGlobalFormatSettings(f);
        TFrameResultado frame;
        frame.SetCuantitativo(true);
        EXPECT_TRUE(frame.GetCuantitativo());
        frame.show();
        QTest::keyClicks(frame.Edit1, QString::fromLatin1(c.text));
        EXPECT_EQ(frame.Edit1->text(), QString::fromLatin1(c.typed));
        // Emptied before pasting, so a refused paste shows as an empty edit instead of the text
        // typed before.
        frame.Edit1->clear();
        QApplication::clipboard()->setText(QString::fromLatin1(c.text));
        frame.Edit1->paste();
        EXPECT_EQ(frame.Edit1->text(), c.pasted ? QString::fromLatin1(c.text) : QString());
        // Off, any text goes.
        frame.SetCuantitativo(false);
        // The clipboard still holds the case's text, so the same paste that may have been refused
        // above must now go in whole.
        frame.Edit1->clear();
        frame.Edit1->paste();
        EXPECT_EQ(frame.Edit1->text(), QString::fromLatin1(c.text));
    }
    // The result dialog: its caption, label and numeric input.
    TCargaResultadoForm d;
    EXPECT_EQ(d.windowTitle(), "Resultado Estudio");
    d.SetEstudioSuperior(QStringLiteral("Hemograma"));
    d.SetEstudio(QStringLiteral("Neutrófilos"));
    EXPECT_EQ(d.Label1->text(), "Neutrófilos");
    // The group is set after the study and must still end up in front of its name, in brackets.
    d.SetAgrupador(QStringLiteral("Fórmula"));
    EXPECT_EQ(d.windowTitle(), "Resultados Hemograma");
    EXPECT_EQ(d.Label1->text(), "(Fórmula) Neutrófilos");
    EXPECT_FALSE(d.GetCuantitativo());
    d.SetCuantitativo(true);
    EXPECT_TRUE(d.GetCuantitativo());
}

// The expected numbers are worked out by hand from the placement rule. In the even case 40 lines
// of 10 units from 100 would reach 500, past the limit of 360, which moves the break to 310.
TEST(EstudioReceta, LinesGoInTwoColumnsWhenTheyDoNotFitAboveTheDiagnosis)
{
    struct Case {
        const char* what;
        int y0, h, n, B, D;
        int e, diagnostico;
        std::vector<std::pair<int, int>> lineas;
    } cases[] = {
        {"fit", 100, 10, 3, 400, 40, 130, 245, {{0, 100}, {0, 110}, {0, 120}}},
        {"none", 100, 10, 0, 400, 40, 100, 230, {}},
        {"two columns, even", 100, 10, 40, 400, 40, 310, 335, {}},
        {"two columns, odd", 100, 10, 5, 140, 20, 135, 128, {{0, 100}, {0, 110}, {0, 120}, {0, 130}, {1, 100}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const estudios::TUbicacion u = estudios::UbicarSolicitados(c.y0, c.h, c.n, c.B, c.D);
        EXPECT_EQ(u.e, c.e);
        EXPECT_EQ(u.diagnostico, c.diagnostico);
        ASSERT_EQ(int(u.lineas.size()), c.n);
        // An empty list in the table means that no exact positions are given, as for the 40 lines;
        // those are held to the bounds below alone.
        if (!c.lineas.empty()) {
            EXPECT_EQ(u.lineas, c.lineas);
        }
        // Never more than two columns, each line above the column break.
        for (const auto& [column, y] : u.lineas) {
            EXPECT_LE(column, 1);
            EXPECT_LT(y, u.e);
        }
    }
}

// Patient 1 has two insurers and three print lines, patient 2 no insurer and no lines. Together
// they cover the choice of insurer, the indented line, the insurer band left out and a page
// without elements.
TEST_F(EstudioDialogs, TheRecetaPrintsTheRequestOnOneA5Page)
{
    if (!qxtest::hasPdfToText()) GTEST_SKIP() << "pdftotext no está instalado";
    exec("UPDATE ROSP SET Socio = '123-4', Prestacion = 'Plan A' WHERE Paciente = 1");
    // A second insurer for patient 1. The request names insurer 10, so this one's "999" must not
    // be printed.
    exec("INSERT INTO ROSP (Paciente, OSocial, Socio) VALUES (1, 20, '999')");
    addEntry(1, "2024-01-01 10:00:00", 100, 2, "pedido");
    addEntry(2, "2024-01-01 10:00:00", 100, 2, "pedido");
    exec("INSERT INTO EstudioHC (Paciente, Fecha, Medico, Tipo, Estudio, Solicitado, Diagnostico, OSocial) "
         "VALUES (1, '2024-01-01 10:00:00', 100, 2, 1, '2024-01-02', 'Anemia', 10)");
    exec("INSERT INTO EstudioHC (Paciente, Fecha, Medico, Tipo, Estudio, Solicitado, Diagnostico) "
         "VALUES (2, '2024-01-01 10:00:00', 100, 2, 6, '2024-01-05', 'Control')");
    // Without insurers the whole band is skipped, which is why "Obra Social:" is expected to be
    // absent for patient 2.
    exec("DELETE FROM ROSP WHERE Paciente = 2");
    // The four values of each string fill Imprimir, NivelYTipo, Orden and Nombre, so "Neutrófilos"
    // has level 3, the one that is indented.
    for (const char* line : {"2, 1, 0, 'Hematocrito'", "3, 2, 1, 'Fórmula'", "4, 3, 2, 'Neutrófilos'"})
        exec(QStringLiteral("INSERT INTO EstudioHCImprime (Paciente, Fecha, Medico, Tipo, Estudio, Imprimir, NivelYTipo, "
                            "Orden, Nombre) VALUES (1, '2024-01-01 10:00:00', 100, 2, 1, %1)")
                 .arg(QString::fromUtf8(line)));
    // Registered just long enough to create the report, so the class does not stay in the shared
    // broker for other tests.
    ReportBroker().addClass(TREstudioHistoriaClinica::StaticClass());
    std::unique_ptr<TFRBaseReport> report = ReportBroker().getReport(QStringLiteral("EstudioHistoriaClinica"), TReportUse::ruNewest);
    ReportBroker().removeClass(TREstudioHistoriaClinica::StaticClass());
    ASSERT_TRUE(dynamic_cast<TREstudioHistoriaClinica*>(report.get()));
    EXPECT_EQ(report->Reporte->page(0)->paperName, "A5");

    struct Case {
        int paciente;
        QStringList present;
        QStringList absent;
    } cases[] = {
        {1,
         {"Rp/", "Paciente: Acosta, Eva", "Obra Social: OSEP", "Socio - Plan: 123-4 - Plan A", "Solicito:", "Hemograma",
          "Hematocrito", "Fórmula", "Neutrófilos", "Diagnóstico:", "Anemia", "02/01/2024", "Página 1"},
         {"999"}},
        {2, {"Paciente: Benítez, Juan", "Grupo sanguíneo", "Control", "05/01/2024", "Página 1"}, {"Obra Social:"}},
    };
    // The same report object prints both patients, so the second page also shows that the report
    // can take a new entity after printing.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.paciente);
        TEntidadPaciente* p = paciente();
        ASSERT_TRUE(p->Query->Locate(QStringLiteral("DNI"), c.paciente));
        // The report looks for the insurers among the patient's main children and passes over
        // closed ones, so they are fetched with the patient as parent and opened before printing.
        auto* links = dynamic_cast<TRelatedDataEntity*>(broker.getEntity(QStringLiteral("ObraSocialPaciente"), TEntityType::etMain, p, nullptr));
        links->SetFilterParent(p);
        links->Open();
        TEntidadHistoriaClinica* h = historia(p);
        // The patient's query has just moved to another row, so the history is read again before
        // its requests are asked for.
        h->Refresh();
        TEntidadEstudioHC* e = requests(h);
        ASSERT_FALSE(e->Query->IsEmpty());
        report->SetEntity(e);
        const QString pdf = QDir(qEnvironmentVariable("QX_TEST_TMP")).filePath(QStringLiteral("receta-%1.pdf").arg(c.paciente));
        // A file left by an earlier run could otherwise be read as this run's result.
        QFile::remove(pdf);
        report->Reporte->printer().setOutputFormat(QPrinter::PdfFormat);
        report->Reporte->printer().setOutputFileName(pdf);
        ASSERT_TRUE(report->Imprimir()) << report->Reporte->LastError().toStdString();
        QStringList pages = qxtest::pdfPages(pdf);
        ASSERT_EQ(pages.size(), 1);
        pages[0].replace(QChar(0xFB01), QStringLiteral("fi"));  // the font's "fi" ligature
        // Runs of blanks and line ends become single spaces, so a label and its value, printed by
        // separate memos, match as one string. The indent check below needs the blanks and uses
        // the page as read.
        const QString text = pages[0].simplified();
        for (const QString& s : c.present) EXPECT_TRUE(text.contains(s)) << s.toStdString() << "\n" << text.toStdString();
        for (const QString& s : c.absent) EXPECT_FALSE(text.contains(s)) << s.toStdString() << "\n" << text.toStdString();
        // A grouped element's line starts further right than an element's.
        const auto indent = [&](const char* name) {
            // Gives the column at which the name starts in the first line that has it, or -1 when
            // no line does.
            for (const QString& line : pages[0].split(QLatin1Char('\n')))
                if (line.contains(QString::fromUtf8(name))) return line.indexOf(QString::fromUtf8(name));
            return qsizetype(-1);
        };
        if (c.paciente == 1) {
            EXPECT_GT(indent("Neutrófilos"), indent("Hematocrito")) << pages[0].toStdString();
        }
        // Each case fetches these entities anew, so they are handed back before the next patient
        // is located.
        broker.releaseEntity(e);
        broker.releaseEntity(links);
    }
}

// Goes through the page's life with fresh preferences for each case: what it shows for a stored
// value, what its questions answer, and what it stores on accepting. A text that is no number,
// such as "x", is expected to select entry 0.
TEST(EstudiosConfig, TheSettingsPageStoresSolicitar)
{
    test::app();
    struct Case {
        const char* stored;  // nullptr: nothing stored
        int index;
    } cases[] = {{nullptr, 0}, {"2", 2}, {"4", 4}, {"x", 0}, {"", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "(nada)");
        test::MemoryPrefs prefs;
        if (c.stored) prefs.Save(QStringLiteral("Estudios"), QStringLiteral("Solicitar"), QString::fromLatin1(c.stored));
        TConfigEstudiosForm page;
        EXPECT_EQ(page.windowTitle(), "Estudios");
        EXPECT_EQ(page.GroupBox1->title(), "Al Solicitar");
        // Asserted, not just expected, because entry 4 is read next.
        ASSERT_EQ(page.CBSolicitar->count(), 5);
        EXPECT_EQ(page.CBSolicitar->itemText(0), "No Imprimir ni Mostrar");
        EXPECT_EQ(page.CBSolicitar->itemText(4), "Preguntar Mostrar");
        page.setPrefs(&prefs);
        EXPECT_EQ(page.CBSolicitar->currentIndex(), c.index);
        // For index 2, haceAlgo and MuestraTodo are true and the other three false; for index 0
        // all five are false.
        EXPECT_EQ(page.haceAlgo(), c.index > 0);
        EXPECT_EQ(page.ImprimeTodo(), c.index == 1);
        EXPECT_EQ(page.MuestraTodo(), c.index == 2);
        EXPECT_EQ(page.PreguntaImprime(), c.index == 3);
        EXPECT_EQ(page.PreguntaMostrar(), c.index == 4);
        // The user picks "Preguntar Imprimir" and accepts.
        page.CBSolicitar->setCurrentIndex(3);
        // Accepting is what writes the choice: the index is stored as the text "3", and the page's
        // answers follow the new choice at once.
        page.AAceptarExecute();
        QString saved;
        ASSERT_TRUE(prefs.Load(QStringLiteral("Estudios"), QStringLiteral("Solicitar"), saved));
        EXPECT_EQ(saved, "3");
        EXPECT_TRUE(page.PreguntaImprime());
    }
}
