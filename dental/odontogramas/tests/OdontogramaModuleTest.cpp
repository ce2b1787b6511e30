// The built odontogramas.qx loaded beside prestadores.qx, pacientes.qx and insurers.qx the way
// the host loads them: the charts' table and statements, the cascades of the other modules'
// rows, the add action, the window with its chart editor and preferences, the state colours,
// the printed chart and the module object.
#include "modules/registry/pacientes/tests/ModuleHost.h"

#include "dental/charts/ChartModel.h"
#include "dental/charts/PanelOperaciones.h"
#include "dental/charts/UCuspelConfig.h"
#include "dental/charts/UDBOdontograma.h"
#include "dental/charts/USelColoresFrame.h"

#include "framework/core/URelatedDataEntity.h"
#include "framework/views/UDEBaseForm.h"
#include "framework/views/UFRBaseReport.h"
#include "moduleruntime/IEstatus.h"

#include "platform/core/Exceptions.h"
#include "platform/ui/DBControls.h"
#include "platform/db/SqlStatement.h"
#include "platform/report/Report.h"
#include "platform/report/ReportObjects.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPrinter>
#include <QProcess>
#include <QRadioButton>
#include <QStandardPaths>
#include <QTest>

using namespace qx;
using namespace pacientes_test;

namespace {

// The record text of a circle. Tooth, state and main colour vary and the rest is fixed. The states
// used are 1 for planned, 2 for done and 0 for one that keeps its own colour. Tooth 21 gives a
// text containing "000121", which the window test searches for.
QString Circle(int tooth, int state, const char* colour = "000000FF")
{
    return QStringLiteral("v3" "00000000" "11111" "0001") + QString::number(tooth) + QStringLiteral("01") +
           QString::number(state) + QStringLiteral("002") + QLatin1String(colour) + QStringLiteral("1FFFFFFF" "00" "0");
}

// Builds a chart blob by hand, independent of the code under test: a 17-byte header in single
// bytes, then for each record its length and its text in 16-bit characters, low byte first. The
// length counts characters and has 8 digits: "v3-garbled" is preceded by "00000010" and takes 16 +
// 20 = 36 bytes. Without records the blob is the header alone.
QByteArray Chart(std::initializer_list<QString> records)
{
    QByteArray b("EOdontograma 2.0:");
    for (const QString& r : records) {
        const QString n = QString::number(r.size()).rightJustified(8, u'0');
        for (const QString& t : {n, r})
            for (QChar c : t) b.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
    }
    return b;
}

// The records of a chart blob, in order.
QStringList Records(const QByteArray& blob)
{
    dental::ChartModel m;
    m.Load(blob);
    QStringList out;
    for (int i = 0; i < m.GetOpCount(); ++i) {
        QString r;
        // A record the model could not read is returned as its raw text; the others are written
        // anew by Save, so comparing with Circle also checks that reading and writing agree.
        if (m.GetOperacion(i)->IsOpaque())
            r = m.GetOperacion(i)->OpaqueRecord();
        else
            m.GetOperacion(i)->Save(r);
        out << r;
    }
    return out;
}

// Keeps the whole sequence of status texts, so a test can look for one that was later replaced.
// With no text yet, value(-1) yields an empty string and not an out-of-range access.
struct Status : IEstatus {
    QStringList texts;
    QString Estatus() const override { return texts.value(texts.size() - 1); }
    void SetEstatus(const QString& t) override { texts << t; }
    QString Imagen() const override { return {}; }
    void SetImagen(const QString&) override {}
};

// Fixture with the four modules loaded, their tables created through their own entities, and two
// providers, three patients and one insurer. Entities taken through get are collected in kept and
// handed back in TearDown, so tests don't release them.
class OdontoModule : public ModuleHost<PacienteFixture> {
public:
    void SetUp() override
    {
        // The base sets up the host and database that load, hostE and exec work on, so it comes
        // before the modules.
        ModuleHost<PacienteFixture>::SetUp();
        load(QX_PRESTADORES_MODULE);
        load(QX_PACIENTES_MODULE);
        load(QX_INSURERS_MODULE);
        load(QX_ODONTOGRAMAS_MODULE);
        for (const char* clase :
             {"Prestador", "Paciente", "ObraSocial", "ObraSocialPaciente", "ObraSocialPrestador", "Odontograma"}) {
            // An entity is borrowed just long enough to create its table, then returned, so no
            // dataset stays open from the set-up.
            TDataEntity* e = hostE.getEntity(QString::fromLatin1(clase), TEntityType::etOther);
            ASSERT_TRUE(e) << clase;
            data->CreateTable(e);
            hostE.releaseEntity(e);
        }
        exec("INSERT INTO Prestador (DNI, Apellido, Nombre, Matricula) VALUES (100, 'Ibáñez', 'Laura', 'M-1')");
        exec("INSERT INTO Prestador (DNI, Apellido, Nombre, Matricula) VALUES (200, 'Sosa', 'Raúl', 'M-2')");
        addRow(1, QStringLiteral("Acosta"), QStringLiteral("Eva"));
        addRow(2, QStringLiteral("Benítez"), QStringLiteral("Juan"));
        addRow(200, QStringLiteral("Sosa"), QStringLiteral("Raúl"));  // a patient with a provider's DNI
        exec("INSERT INTO OSocial (Codigo, Descripcion) VALUES (8, 'Obra Social Norte')");
        // Ties patient 1 to insurer 8, the pair used by the charts of the tests below.
        exec("INSERT INTO ROSP (Paciente, OSocial) VALUES (1, 8)");
        // Messages raised during the set-up must not count in a test's own checks.
        messages.clear();
    }
    void TearDown() override
    {
        // Entities go back while the host still exists; the base call after this takes it down.
        for (TDataEntity* e : kept) hostE.releaseEntity(e);
        kept.clear();
        ModuleHost<PacienteFixture>::TearDown();
        // The page is the process's; the next test's module makes it anew over its own store.
        delete ConfigCuspelForm();
    }
    // Reads the literal as UTF-8, so accented names such as Ibáñez reach the database intact.
    void exec(const char* sql) { PacienteFixture::exec(QString::fromUtf8(sql)); }
    // Inserts a chart by plain SQL, past the entity and its rules. A provider or insurer of 0 is
    // stored as 0, not as null, and the notes carry the code: chart 1 gets "Notas 1", which the
    // PDF check looks for.
    void addChart(int codigo, int paciente, const char* fecha, int medico, int osocial, const QByteArray& chart)
    {
        SqlStatement st(&tmp.db(), &tmp.tr());
        st.SetSQLText(QStringLiteral("INSERT INTO Odontograma (Codigo, Paciente, Fecha, Medico, OSocial, EstadoPrevio, Obs) "
                                     "VALUES (:C, :P, :F, :M, :O, :E, :N)"));
        st.ParamByName(QStringLiteral("C")).SetAsInteger(codigo);
        st.ParamByName(QStringLiteral("P")).SetAsInteger(paciente);
        st.ParamByName(QStringLiteral("F")).SetAsString(QString::fromLatin1(fecha));
        st.ParamByName(QStringLiteral("M")).SetAsInteger(medico);
        st.ParamByName(QStringLiteral("O")).SetAsInteger(osocial);
        st.ParamByName(QStringLiteral("E")).SetAsBlob(chart);
        st.ParamByName(QStringLiteral("N")).SetAsString(QStringLiteral("Notas %1").arg(codigo));
        st.ExecQuery();
        // Commits the row but keeps the transaction open for the statements that follow.
        tmp.tr().CommitRetaining();
    }
    // Records the entity for release in TearDown. A class that can't be found fails the test and
    // returns null, which callers do not check.
    TDataEntity* get(const char* clase, TEntityType use = TEntityType::etMain)
    {
        TDataEntity* e = hostE.getEntity(QString::fromLatin1(clase), use);
        EXPECT_TRUE(e) << clase;
        if (e) kept << e;
        return e;
    }
    // Opens the patients when needed and leaves the cursor on the given DNI, since the charts
    // opened under this entity follow its current row.
    TDataEntity* patient(int dni)
    {
        TDataEntity* p = get("Paciente");
        if (!p->Active()) p->Open();
        EXPECT_TRUE(p->Query->Locate(QStringLiteral("DNI"), dni)) << dni;
        return p;
    }
    // The charts of the patient's entity, under it.
    TDataEntity* charts(TDataEntity* p)
    {
        TDataEntity* o = get("Odontograma");
        // The parent is set before opening, so the query starts out limited to that patient's
        // charts.
        qobject_cast<TRelatedDataEntity*>(o)->SetFilterParent(qobject_cast<TRelatedDataEntity*>(p));
        if (!o->Active()) o->Open();
        return o;
    }
    // One text per chart, read straight from the table: code, patient, provider and insurer. A
    // null reference shows as an empty part and a zero as 0, so "|1|100|" and "|1|100|0" tell the
    // two apart.
    QStringList table(const char* columns = "Codigo || '|' || Paciente || '|' || COALESCE(Medico, '') || '|' || "
                                            "COALESCE(OSocial, '')")
    {
        return column(QStringLiteral("SELECT %1 FROM Odontograma ORDER BY Codigo").arg(QLatin1String(columns)));
    }
    // The stored chart, past the entity's dataset and its pending edits. A code with no row gives
    // an empty array. The bytes are taken before the statement is closed.
    QByteArray blobOf(int codigo)
    {
        SqlStatement st(&tmp.db(), &tmp.tr());
        st.SetSQLText(QStringLiteral("SELECT EstadoPrevio FROM Odontograma WHERE Codigo = %1").arg(codigo));
        st.ExecQuery();
        const QByteArray b = st.Eof() ? QByteArray() : st.Field(0).AsBytes();
        st.Close();
        return b;
    }
    // Entities in use by the running test; those loops that need a fresh start release and clear
    // it themselves.
    QList<TDataEntity*> kept;
};

}  // namespace

TEST_F(OdontoModule, TableStatementsAndTheNewRow)
{
    // Both indexes and the generator are looked up in Firebird's system tables, where unquoted
    // names are stored in capitals.
    EXPECT_EQ(column("SELECT COUNT(*) FROM RDB$INDICES WHERE RDB$INDEX_NAME IN ('IXODONTOGRAMA_MEDICO', "
                     "'IXODONTOGRAMA_FECHA')"),
              QStringList{"2"});
    EXPECT_EQ(column("SELECT COUNT(*) FROM RDB$GENERATORS WHERE RDB$GENERATOR_NAME = 'SCODONTOGRAMA'"), QStringList{"1"});
    TDataEntity* p = patient(1);
    TDataEntity* o = charts(p);
    EXPECT_EQ(o->NombreEntidad(true), "O&dontograma");
    EXPECT_TRUE(o->Query->IsEmpty());
    // No chart yet: a new empty row for the patient, dated now, and no question.
    const TDateTime before = Now();
    ASSERT_TRUE(o->AAgregar->Execute());
    EXPECT_TRUE(messages.isEmpty());
    // The action leaves the new row unposted, so the user can still fill it in or cancel.
    ASSERT_EQ(o->Query->State(), DataSetState::Insert);
    EXPECT_EQ(F(o, "PACIENTE").AsInteger(), 1);
    // Dates count in days, so 1/86400 allows one second for a stored time that drops fractions.
    EXPECT_GE(F(o, "FECHA").AsDateTime(), before - 1.0 / 86400);
    EXPECT_TRUE(F(o, "ESTADOPREVIO").IsNull());
    F(o, "MEDICO").SetAsInteger(100);
    F(o, "OBS").SetAsString(QStringLiteral("Primera consulta"));
    o->Query->Post();
    const QStringList rows = table();
    ASSERT_EQ(rows.size(), 1);
    // The code comes from the database, so just the tail is compared. The empty last part means
    // the insurer was left null.
    EXPECT_TRUE(rows[0].endsWith(QStringLiteral("|1|100|"))) << rows[0].toStdString();

    o->Query->Edit();
    F(o, "MEDICO").SetAsInteger(200);
    F(o, "ESTADOPREVIO").SetAsBytes(Chart({Circle(11, 1)}));
    o->Query->Post();
    EXPECT_TRUE(table()[0].endsWith(QStringLiteral("|1|200|")));
    // The blob is read back from the table and not from the dataset, which proves that the post
    // wrote it.
    EXPECT_EQ(Records(blobOf(table("Codigo")[0].toInt())), QStringList{Circle(11, 1)});
    o->Query->Delete();
    EXPECT_TRUE(table().isEmpty());
}

TEST_F(OdontoModule, OtherModulesRowsFollowIntoTheCharts)
{
    // Each case changes a row through the entity of another module and then compares the whole
    // chart table, so a cascade that touches a wrong row shows up as well as one that does not
    // run.
    struct Case {
        const char* why;
        std::function<void(OdontoModule&)> change;
        QStringList rows;  // Codigo|Paciente|Medico|OSocial after the change
        bool refused;
    } cases[] = {
        {"patient renumbered",
         [](OdontoModule& t) {
             // Renumbering patient 1 to 11 must carry chart 1 along: "1|1|100|8" becomes
             // "1|11|100|8".
             TDataEntity* p = t.patient(1);
             p->Query->Edit();
             F(p, "DNI").SetAsInteger(11);
             p->Query->Post();
         },
         {"1|11|100|8", "2|2|200|0", "3|200|0|0"},
         false},
        {"provider renumbered",
         [](OdontoModule& t) {
             // Provider 100 becomes 101, so chart 1 changes in its third part and keeps its
             // patient.
             TDataEntity* pr = t.get("Prestador");
             pr->Open();
             ASSERT_TRUE(pr->Query->Locate(QStringLiteral("DNI"), 100));
             pr->Query->Edit();
             F(pr, "DNI").SetAsInteger(101);
             pr->Query->Post();
         },
         {"1|1|101|8", "2|2|200|0", "3|200|0|0"},
         false},
        {"insurer renumbered",
         [](OdontoModule& t) {
             // Insurer 8 becomes 9; chart 1 is the one that refers to it, while the zeros of the
             // others stay.
             TDataEntity* os = t.get("ObraSocial");
             os->Open();
             ASSERT_TRUE(os->Query->Locate(QStringLiteral("CODIGO"), 8));
             os->Query->Edit();
             F(os, "CODIGO").SetAsInteger(9);
             os->Query->Post();
         },
         {"1|1|100|9", "2|2|200|0", "3|200|0|0"},
         false},
        {"provider deleted, also one whose DNI is a patient's with charts",
         [](OdontoModule& t) {
             // DNI 200 is both a provider and a patient. Deleting the provider turns chart 2 into
             // "2|2|0|0", while chart 3, whose patient is 200, must stay "3|200|0|0": the cascade
             // has to tell the two parents apart.
             TDataEntity* pr = t.get("Prestador");
             pr->Open();
             ASSERT_TRUE(pr->Query->Locate(QStringLiteral("DNI"), 200));
             pr->Query->Delete();
         },
         {"1|1|100|8", "2|2|0|0", "3|200|0|0"},
         false},
        {"insurer deleted",
         [](OdontoModule& t) {
             // The emptied reference is written as 0, not null, so chart 1 ends as "1|1|100|0".
             TDataEntity* os = t.get("ObraSocial");
             os->Open();
             ASSERT_TRUE(os->Query->Locate(QStringLiteral("CODIGO"), 8));
             os->Query->Delete();
         },
         {"1|1|100|0", "2|2|200|0", "3|200|0|0"},
         false},
        {"patient with charts: refused, every row kept",
         [](OdontoModule& t) {
             TDataEntity* p = t.patient(2);
             try {
                 // The refusal arrives as an Abort and is swallowed here; the rows and the message
                 // checked after the change decide the result.
                 p->Query->Delete();
             } catch (const qx::Abort&) {
             }
         },
         {"1|1|100|8", "2|2|200|0", "3|200|0|0"},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // The former case's entities may still hold its rows, so they are released before the
        // tables are refilled by SQL.
        for (TDataEntity* e : kept) hostE.releaseEntity(e);
        kept.clear();
        exec("DELETE FROM Odontograma");
        exec("DELETE FROM ROSP");
        exec("DELETE FROM OSocial");
        exec("DELETE FROM Paciente WHERE DNI NOT IN (1, 2, 200)");
        exec("UPDATE Paciente SET DNI = 1 WHERE DNI = 11");
        exec("DELETE FROM Prestador");
        exec("INSERT INTO Prestador (DNI, Apellido, Nombre, Matricula) VALUES (100, 'Ibáñez', 'Laura', 'M-1')");
        exec("INSERT INTO Prestador (DNI, Apellido, Nombre, Matricula) VALUES (200, 'Sosa', 'Raúl', 'M-2')");
        exec("INSERT INTO OSocial (Codigo, Descripcion) VALUES (8, 'Obra Social Norte')");
        addChart(1, 1, "2024-01-05 10:00:00", 100, 8, Chart({Circle(11, 1)}));
        addChart(2, 2, "2024-01-06 10:00:00", 200, 0, Chart({}));
        addChart(3, 200, "2024-01-07 10:00:00", 0, 0, Chart({}));
        // Cleared last, so the texts checked below stem from the change itself.
        messages.clear();
        c.change(*this);
        QStringList rows = table();
        EXPECT_EQ(rows, c.rows);
        // The refusal text must appear in the refused case and be absent in the others, hence the
        // comparison with the flag.
        EXPECT_EQ(texts().contains(QStringLiteral(
                      "No se puede realizar la modificación, el elemento está asociado a otros que debe borrar primero")),
                  c.refused)
            << texts().join(u'|').toStdString();
    }
    // A patient without charts is deleted, its cascade running on nothing.
    for (TDataEntity* e : kept) hostE.releaseEntity(e);
    kept.clear();
    // The refused case left the three charts in place. Without chart 2, patient 2 can be deleted,
    // and charts 1 and 3 remain.
    exec("DELETE FROM Odontograma WHERE Paciente = 2");
    TDataEntity* p = patient(2);
    p->Query->Delete();
    EXPECT_EQ(column("SELECT COUNT(*) FROM Paciente WHERE DNI = 2"), QStringList{"0"});
    EXPECT_EQ(table().size(), 2);
}

TEST_F(OdontoModule, AddingStartsFromTheCurrentChartWhenAsked)
{
    // One record of each kind the copy has to treat: planned, done, a state that stays as it is,
    // and a text that can't be read.
    const QByteArray current = Chart({Circle(11, 1), Circle(21, 2), Circle(31, 0), QStringLiteral("v3-garbled")});
    addChart(1, 1, "2024-01-05 10:00:00", 100, 8, current);
    addChart(2, 2, "2024-01-05 10:00:00", 0, 0, Chart({Circle(46, 1)}));
    // With Yes, the planned circle on 11 changes from state 1 to 2 and the other three records are
    // unchanged. With No, the new row has no chart, provider or insurer, just as when there is no
    // current chart.
    struct Case {
        int patient;
        int answer;
        QStringList records;  // of the new chart; empty: no chart
        int medico, osocial;
    } cases[] = {
        {1, mrYes, {Circle(11, 2), Circle(21, 2), Circle(31, 0), QStringLiteral("v3-garbled")}, 100, 8},
        {1, mrNo, {}, 0, 0},
        {2, mrYes, {Circle(46, 2)}, 0, 0},  // provider and insurer of 0 are not copied
    };
    for (const Case& c : cases) {
        for (TDataEntity* e : kept) hostE.releaseEntity(e);
        kept.clear();
        TDataEntity* o = charts(patient(c.patient));
        o->Query->Last();
        // The reply the fixture gives to the question, set before the action runs because the
        // dialog is answered inside it.
        answer = c.answer;
        messages.clear();
        QStringList logged;
        // The hook writes into a local list, so it is removed as soon as the action has returned.
        dental::SetDentalLogProc([&](const QString& m) { logged << m; });
        ASSERT_TRUE(o->AAgregar->Execute());
        dental::SetDentalLogProc(nullptr);
        EXPECT_EQ(texts(), QStringList{"¿Basado en el actual?"}) << c.patient;
        ASSERT_EQ(messages.size(), 1);
        EXPECT_EQ(messages[0].type, TMsgDlgType::mtConfirmation);
        // Yes and No are the two choices; there is no button to call the action off.
        EXPECT_EQ(messages[0].buttons, TMsgDlgButtons(mbYes | mbNo));
        ASSERT_EQ(o->Query->State(), DataSetState::Insert);
        // Read from the pending row's field, since nothing has been posted yet.
        EXPECT_EQ(Records(F(o, "ESTADOPREVIO").AsBytes()), c.records) << c.patient << " " << c.answer;
        EXPECT_EQ(F(o, "MEDICO").AsInteger(), c.medico);
        EXPECT_EQ(F(o, "OSOCIAL").AsInteger(), c.osocial);
        if (c.patient == 1 && c.answer == mrYes) {
            // The unreadable record goes along as it was, and the loading is logged once.
            EXPECT_TRUE(F(o, "ESTADOPREVIO").AsBytes().endsWith(Chart({QStringLiteral("v3-garbled")}).mid(17)));
            EXPECT_EQ(logged.size(), 1);
        }
        // Cancelling discards the new row, so the next case starts from the same table, and chart
        // 1 must still hold its original bytes.
        o->Query->Cancel();
        EXPECT_EQ(blobOf(1), current) << "the current row is never written";
    }
}

TEST_F(OdontoModule, WindowEditsTheChartAndKeepsItsSize)
{
    addChart(1, 1, "2024-01-05 10:00:00", 100, 8, Chart({Circle(16, 1), Circle(26, 2), Circle(36, 0, "0000FF00")}));
    TDataEntity* p = patient(1);
    // The chart window is reached as a child of the patient's window, which gives it a chart
    // entity under patient 1 and so a name to show.
    std::unique_ptr<TDEBaseForm> pacientes = hostF.getForm(QStringLiteral("Paciente"), TEntityType::etMain);
    ASSERT_TRUE(pacientes);
    // The preferences are handed over before the child is asked for, since the child's SavePrefs
    // and LoadPrefs are tested against the same store.
    pacientes->SetPrefSave(&prefs);
    pacientes->SetDataEntity(p);
    TDEBaseForm* form = pacientes->getChildForm(QStringLiteral("Odontograma"));
    ASSERT_TRUE(form);
    EXPECT_EQ(form->FormClassType()->ClassName(), "TOdontogramaForm");
    auto* editor = form->findChild<TDBOdontogramaDinamico*>(QStringLiteral("DBOdontogramaDinamico1"));
    ASSERT_TRUE(editor);
    auto* name = form->findChild<TDBText*>(QStringLiteral("DBText1"));
    ASSERT_TRUE(name);
    ASSERT_TRUE(form->findChild<QWidget*>(QStringLiteral("Splitter5")));
    TDataEntity* o = form->DataEntity();
    ASSERT_TRUE(o);
    form->resize(1000, 650);
    form->show();
    // The window has to be on screen, with its layout done, before the mouse position on a tooth
    // means anything.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
    QApplication::processEvents();
    EXPECT_EQ(name->text(), "Acosta, Eva");
    TDBOdontograma& chart = *editor->Odontograma();
    ASSERT_EQ(chart.GetOpCount(), 3);
    EXPECT_TRUE(editor->AplicarConClick());
    // The palette is enabled just while the row is being edited; the same check after Edit expects
    // the opposite.
    EXPECT_FALSE(editor->Operaciones()->isEnabled()) << "browsing";

    // Drawing a planned circle on 21 with the mouse, in edit: kept in the chart on post.
    o->Query->Edit();
    ASSERT_TRUE(editor->Operaciones()->isEnabled());
    TListaOperaciones* list = editor->Operaciones()->OpsList();
    // Finds the circle by its type and not by its position, so a new order of the samples does not
    // break the test.
    for (int i = 0; i < list->SampleCount(); ++i)
        if (list->Sample(i)->OperationType() == otCirculo) list->setCurrentRow(i);
    // Picking the row of eoActiva makes the next operation a planned one.
    editor->Operaciones()->Colors()->Row(eoActiva)->click();
    // The centre of tooth 21 in the chart's own coordinates, which is what mouseClick expects for
    // that widget.
    const QPoint at = chart.DienteByNumber(21)->Comp().ToQRect().center();
    QTest::mouseClick(&chart, Qt::LeftButton, {}, at);
    ASSERT_EQ(chart.GetOpCount(), 4);
    // The picture goes to the directory in QX_TEST_TMP, or to the system's temporary one when that
    // is not set.
    const QString png = QDir(qEnvironmentVariable("QX_TEST_TMP", QDir::tempPath())).filePath(QStringLiteral("odontograma-form.png"));
    ASSERT_TRUE(form->grab().save(png));
    o->Query->Post();
    const QStringList stored = Records(blobOf(1));
    // Three loaded operations plus the drawn one. The window's save callback skips none, or the
    // planned ones would be missing here.
    ASSERT_EQ(stored.size(), 4) << "the planned ones are kept";
    EXPECT_TRUE(stored[3].contains(QStringLiteral("000121"))) << stored[3].toStdString();

    // Window preferences: the editor's size, a stored value that is no number keeps the size.
    editor->resize(500, 240);
    form->SavePrefs();
    QString v;
    ASSERT_TRUE(prefs.Load(form->objectName(), QStringLiteral("OdontogramaHeight"), v));
    EXPECT_EQ(v, "240");
    ASSERT_TRUE(prefs.Load(form->objectName(), QStringLiteral("OdontogramaWidth"), v));
    // The width is compared with what the widget has after the layout, as a control aligned to the
    // top may not keep the 500 asked for.
    EXPECT_EQ(v, QString::number(editor->width()));
    // Moved away from 240 first; otherwise the following check would pass without LoadPrefs doing
    // anything.
    editor->resize(editor->width(), 150);
    form->LoadPrefs();
    EXPECT_EQ(editor->height(), 240);
    // This text fails to convert, so the height in use, 240, is the one kept.
    prefs.Save(form->objectName(), QStringLiteral("OdontogramaHeight"), QStringLiteral("alto"));
    form->LoadPrefs();
    EXPECT_EQ(editor->height(), 240);
    form->hide();
    // The window is freed while the entities it is bound to are still held by the fixture.
    pacientes.reset();
}

TEST_F(OdontoModule, StateColoursFollowTheColourPage)
{
    addChart(1, 1, "2024-01-05 10:00:00", 100, 8, Chart({Circle(16, 1), Circle(26, 2), Circle(36, 0, "0000FF00")}));
    // A second chart to move to: colours are applied as operations load, so the new ones show once
    // another row is read.
    addChart(2, 1, "2024-01-06 10:00:00", 100, 8, Chart({Circle(17, 1), Circle(37, 0, "0000FF00")}));
    // The page belongs to the process and not to the window, so a change made here reaches the
    // editor through its registered colour group.
    TConfigCuspelForm* page = ConfigCuspelForm();
    ASSERT_TRUE(page);
    TDataEntity* p = patient(1);
    std::unique_ptr<TDEBaseForm> form = hostF.getForm(QStringLiteral("Odontograma"), TEntityType::etOther);
    ASSERT_TRUE(form);
    TDataEntity* o = charts(p);
    form->SetDataEntity(o);
    auto* editor = form->findChild<TDBOdontogramaDinamico*>(QStringLiteral("DBOdontogramaDinamico1"));
    ASSERT_TRUE(editor);
    // The user picks new colours for planned operations and accepts.
    page->SetItemIndex(TConfigCuspelForm::StateItem(eoActiva));
    // True sets the main colour and false the extra one; they come back below as OpColor and
    // ExtraColor.
    page->SelColorFrame1->SetColor(true, clFuchsia);
    page->SelColorFrame1->SetColor(false, clAqua);
    // Accepting is what hands the chosen colours on, so it comes before the move to chart 2.
    page->AceptarExecute();
    ASSERT_TRUE(o->Query->Locate(QStringLiteral("CODIGO"), 2));
    TDBOdontograma& chart = *editor->Odontograma();
    ASSERT_EQ(chart.GetOpCount(), 2);
    // The record stores another main colour, yet the planned circle shows the page's, set by the
    // window's load callback.
    EXPECT_EQ(chart.GetOperacion(0)->OpColor(), clFuchsia);
    EXPECT_EQ(chart.GetOperacion(0)->ExtraColor(), clAqua);
    EXPECT_EQ(chart.GetOperacion(1)->OpColor(), TColor(0x0000FF00)) << "another state keeps its colour";
    form.reset();
}

TEST_F(OdontoModule, PrintedChartOnlyInItsViewAtEveryResolution)
{
    addChart(1, 1, "2024-01-05 10:00:00", 100, 8, Chart({Circle(16, 1)}));
    addChart(2, 1, "2024-01-06 10:00:00", 200, 0, Chart({Circle(46, 2), Circle(47, 2), Circle(48, 2)}));
    TDataEntity* o = charts(patient(1));
    // The provider line prints the looked-up name NombreMedico, so lookups are calculated for the
    // report.
    o->SetDoCalcLookups(true);
    std::unique_ptr<TFRBaseReport> report = hostR.getReport(QStringLiteral("Odontograma"), TReportUse::ruNewest);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->ClassType()->ClassName(), "TROdontograma");
    TDataEntity* other = get("Paciente", TEntityType::etOther);
    report->SetEntity(other);  // not a chart entity: ignored
    auto* hidden = report->findChild<TDBOdontograma*>(QStringLiteral("DBOdontograma1"));
    ASSERT_TRUE(hidden);
    // The patient entity was turned away before the chart was bound; the chart entity below is
    // accepted.
    EXPECT_EQ(hidden->DataSource(), nullptr);
    report->SetEntity(o);
    EXPECT_EQ(hidden->DataSource(), o->Source.get());

    // Another picture view prints as it is.
    TfrPage* page = report->Reporte->page(0);
    // A second picture right of the chart's view, to check that the painter goes by name and not
    // to whatever picture comes by.
    auto* logo = page->create<TfrPictureView>(QStringLiteral("OtraImagen"));
    logo->setBounds(400, 260, 40, 40);
    // Moves the entity to a chart and prepares the report, which prints the current row. It
    // returns the chart's picture view.
    auto opsOf = [&](int codigo) {
        EXPECT_TRUE(o->Query->Locate(QStringLiteral("CODIGO"), codigo));
        EXPECT_TRUE(report->Reporte->PrepareReport()) << report->Reporte->LastError().toStdString();
        auto* pict = static_cast<TfrPictureView*>(page->findObject(QStringLiteral("PictOdontograma")));
        EXPECT_TRUE(pict);
        return pict;
    };
    struct Dpi {
        double dpi;
        QImage img;
    } renders[] = {{96, {}}, {300, {}}};
    opsOf(2);
    EXPECT_FALSE(logo->painter());
    // Both images come from one prepared report, so a difference between them is due to the
    // resolution alone.
    for (Dpi& r : renders) r.img = report->Reporte->prepared().renderPage(0, r.dpi);
    // The chart's midline (its vertical line) sits at the same place relative to the view.
    // The chart's vertical midline relative to the horizontal one's extent.
    auto midline = [](const QImage& img, double) {
        // Grey runs from 0 to 255; below 80 counts as a dark line, which leaves out light pixels
        // at its edges.
        auto dark = [&](int x, int y) { return qGray(img.pixel(x, y)) < 80; };
        // Only the band of the page where the view lies (about a quarter to a half down).
        const int y0 = int(img.height() * 0.26), y1 = int(img.height() * 0.53);
        // The longest unbroken dark run in a row is taken as the chart's horizontal line, with its
        // row and both ends. A run of 5 that ends at x 24 starts at 24 - 5 + 1 = 20.
        int rowY = -1, rowL = 0, rowR = 0, best = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = 0, run = 0; x < img.width(); ++x) {
                run = dark(x, y) ? run + 1 : 0;
                if (run > best) best = run, rowY = y, rowR = x, rowL = x - run + 1;
            }
        // Between those ends, the column with the longest dark run downwards is the vertical line.
        int colX = -1, colBest = 0;
        for (int x = rowL; x <= rowR; ++x)
            for (int y = y0, run = 0; y < y1; ++y) {
                run = dark(x, y) ? run + 1 : 0;
                if (run > colBest) colBest = run, colX = x;
            }
        // The position as a fraction of the horizontal line, so images of different size compare:
        // a line from 100 to 500 crossed at 300 gives 200 / 400 = 0.5. With no dark pixel the
        // result is -1, which fails the check against 0.5.
        return rowY < 0 ? -1.0 : double(colX - rowL) / std::max(1, rowR - rowL);
    };
    const double at96 = midline(renders[0].img, 96), at300 = midline(renders[1].img, 300);
    renders[0].img.save(QDir(qEnvironmentVariable("QX_TEST_TMP", QDir::tempPath())).filePath(QStringLiteral("odontograma-96.png")));
    // The vertical line must be near the middle, and closer still to the same place at both
    // resolutions.
    EXPECT_NEAR(at96, 0.5, 0.03);
    EXPECT_NEAR(at300, at96, 0.01);

    // Printing from another row draws that row's chart: red planned or blue done pixels.
    auto colourCount = [](const QImage& img, QRgb rgb) {
        // The mask drops the alpha byte, so just red, green and blue have to match.
        int n = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) n += (img.pixel(x, y) & 0xFFFFFF) == (rgb & 0xFFFFFF);
        return n;
    };
    // The group the report made for itself; the expected colours are read from it and not written
    // into the test.
    TColoresOperacion* colours = report->findChild<TColoresOperacion*>();
    ASSERT_TRUE(colours);
    const QRgb planned = ToQColor(colours->GetColor(eoActiva, 0)).rgb(), done = ToQColor(colours->GetColor(eoPrevia, 0)).rgb();
    // Chart 2 holds three done circles and chart 1 a single planned one, so moving to chart 1 must
    // bring planned pixels and reduce the done ones.
    const int doneOn2 = colourCount(renders[0].img, done);
    EXPECT_GT(doneOn2, 0);
    opsOf(1);
    const QImage one = report->Reporte->prepared().renderPage(0, 96);
    EXPECT_GT(colourCount(one, planned), 0);
    EXPECT_LT(colourCount(one, done), doneOn2);

    // To PDF: the texts read back.
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty()) GTEST_SKIP() << "pdftotext no está instalado";
    const QString pdf = QDir(qEnvironmentVariable("QX_TEST_TMP", QDir::tempPath())).filePath(QStringLiteral("odontograma.pdf"));
    // A file left by an earlier run could otherwise pass for this one's output.
    QFile::remove(pdf);
    report->Reporte->prepared().exportPdf(pdf);
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    ASSERT_TRUE(p.waitForFinished(30000));
    // Line breaks and runs of spaces become single spaces, so the searches do not depend on how
    // the tool arranges the text.
    const QString text = QString::fromUtf8(p.readAllStandardOutput()).simplified();
    EXPECT_TRUE(text.contains(QStringLiteral("Paciente: Acosta, Eva"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Prestador: Ibáñez, Laura"))) << text.toStdString();
    // Chart 1 was the last one prepared, so its notes and its provider are the ones expected.
    EXPECT_TRUE(text.contains(QStringLiteral("Notas 1"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Derecha"))) << text.toStdString();
    report.reset();
}

// The module object on its own: the status text, the name, the page, every class gone after
// Detach. A second dental module asking for the page first leaves this one without.
TEST(OdontoModuleObject, PageStatusAndClasses)
{
    // Widgets need an application object, and this test has no fixture to make one.
    test::app();
    for (bool firstTaken : {false, true}) {
        SCOPED_TRACE(firstTaken ? "another module took the page" : "alone");
        // Removes a page left by an earlier test or by the former round; deleting null does
        // nothing.
        delete ConfigCuspelForm();
        if (firstTaken) CreateConfig(QStringLiteral("Prestaciones"));
        TEntityBroker e;
        TDEFormBroker f;
        TDEReportBroker r;
        // Fresh brokers take the place of the process's own, which are remembered and put back at
        // the end of the round.
        TEntityBroker* pe = SetEntityBroker(&e);
        TDEFormBroker* pf = SetFormBroker(&f);
        TDEReportBroker* pr = SetReportBroker(&r);
        {
            LoadedModule m;
            QString error;
            ASSERT_TRUE(m.lib.Load(QString::fromUtf8(QX_ODONTOGRAMAS_MODULE), error)) << error.toStdString();
            // During Attach the current brokers are the probes, so a class found in e, f or r
            // afterwards was registered through the brokers passed in.
            SetEntityBroker(m.probeE.get());
            SetFormBroker(m.probeF.get());
            SetReportBroker(m.probeR.get());
            Status status;
            m.get<module::AttachFn>("Attach")(&e, &f, &r, &status, nullptr);
            SetEntityBroker(&e);
            SetFormBroker(&f);
            SetReportBroker(&r);
            EXPECT_TRUE(status.texts.contains(QStringLiteral("Creando pantallas: TConfigCuspelForm")));
            // True just when this module made the page itself; with the page already taken it
            // reports none.
            EXPECT_EQ(m.get<module::BoolFn>("HasConfigForm")(), !firstTaken);
            ASSERT_TRUE(ConfigCuspelForm());
            EXPECT_EQ(ConfigCuspelForm()->windowTitle(), "Odontogramas");
            QString name;
            m.get<module::ModuleNameFn>("ModuleName")(&name);
            EXPECT_EQ(name, "Odontogramas 1.0");
            EXPECT_EQ(m.get<module::MenuCountFn>("MenuCount")(), 0) << "charts are reached under a patient";
            EXPECT_TRUE(e.EntityExists(QStringLiteral("Odontograma")));
            EXPECT_EQ(r.reportCount(QStringLiteral("Odontograma")), 1);
            std::unique_ptr<TDEBaseForm> form = f.getForm(QStringLiteral("Odontograma"), TEntityType::etOther);
            ASSERT_TRUE(form);
            EXPECT_EQ(form->FormClassType()->ClassName(), "TOdontogramaForm");
            // The form's code lies in the library, so it is destroyed while the library is still
            // loaded.
            form.reset();
            // Entities still held by the broker go for the same reason, before the module leaves
            // scope.
            for (int i = 0; i < e.ClassCount(); ++i)
                if (TBrokerData* d = e.findData(e.GetClass(i)->Clase())) d->CleanEntities();
        }
        SetEntityBroker(&e);
        SetFormBroker(&f);
        SetReportBroker(&r);
        // Checked after the block, when the module is gone: its entity and report must no longer
        // be registered.
        EXPECT_FALSE(e.EntityExists(QStringLiteral("Odontograma")));
        EXPECT_EQ(r.reportCount(QStringLiteral("Odontograma")), 0);
        // The three local brokers end with this round, so the process's own must be back in place
        // before that.
        SetEntityBroker(pe);
        SetFormBroker(pf);
        SetReportBroker(pr);
    }
}
