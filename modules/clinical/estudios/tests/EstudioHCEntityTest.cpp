// The studies of the clinical history on embedded Firebird: the three tables and their
// upgrades from older shapes, a request making its empty results, the studies an entry shows,
// the cascades from entries, requests, patients' insurer links and insurers, the deletes that
// are refused because they would take clinical data along, emptying a request's results, print
// lines named from the catalogue, and the pending studies following the requests.
#include "modules/clinical/estudios/tests/EstudioHCFixture.h"

#include "platform/core/DateTime.h"

#include <functional>

using namespace qx;
using namespace estudios_test;

namespace {

// Drives the study entities from both sides: SQL lays down committed rows, an edit, append or
// delete through an entity's query sets off the behaviour under test, and SQL reads the outcome
// back. A test first gets the history through entry(), then binds requests to its current row with
// requests(), so moving the history changes what the bound entities show. The texts raised along
// the way collect in messages, which is why tests clear it just before the step they judge.
class EstudioHC : public EstudioHCFixture {
protected:
    // The history of patient Dni positioned on its entry of the given date.
    TEntidadHistoriaClinica* entry(int Dni, const char* Fecha)
    {
        TEntidadPaciente* p = paciente();
        // The patient is positioned before its history is asked for, since the history follows the
        // patient's row. These checks are EXPECT because googletest allows fatal assertions only
        // in functions returning void; on a missing row the function goes on and returns the
        // history wherever it stands.
        EXPECT_TRUE(p->Query->Locate(QStringLiteral("DNI"), Dni));
        TEntidadHistoriaClinica* h = historia(p);
        h->Refresh();
        EXPECT_TRUE(h->Query->Locate(QStringLiteral("FECHA"), Variant::FromDateTime(dateTime(Fecha)))) << Fecha;
        return h;
    }
    static TDateTime dateTime(const char* text)
    {
        // The text must match this pattern exactly, seconds included, or Qt yields an invalid
        // date. It is the same form as the SQL literals, so one string such as "2024-01-01
        // 10:00:00" can both insert a row and locate it.
        return FromQDateTime(QDateTime::fromString(QString::fromLatin1(text), QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    }
    // Compared as a whole string through count() and contains() on messages, so it must equal the
    // entity's text letter for letter, accents included. With a differing text, the checks that no
    // refusal happened would pass without proving anything.
    const QString refused = QStringLiteral(
        "No se puede realizar la modificación, el elemento está asociado a otros que debe borrar primero");
};

}  // namespace

TEST_F(EstudioHC, TablesFromTheirScripts)
{
    // Folds a table's column names into one row, in position order, because the inner query sorts
    // before LIST joins them. TRIM drops the blanks that pad names in Firebird's system tables,
    // and the table name must come in capitals because unquoted names are stored that way.
    const auto columns = [this](const char* table) {
        return column(QStringLiteral("SELECT LIST(TRIM(RDB$FIELD_NAME), ',') FROM (SELECT RDB$FIELD_NAME FROM "
                                     "RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME = '%1' ORDER BY RDB$FIELD_POSITION)")
                          .arg(QString::fromLatin1(table)));
    };
    EXPECT_EQ(columns("ESTUDIOHC"),
              QStringList{"PACIENTE,FECHA,MEDICO,TIPO,ESTUDIO,SOLICITADO,RECIBIDO,RESULTADO,DIAGNOSTICO,OSOCIAL,OBS"});
    EXPECT_EQ(columns("ESTUDIOHCIMPRIME"),
              QStringList{"PACIENTE,FECHA,MEDICO,TIPO,ESTUDIO,IMPRIMIR,NIVELYTIPO,PADRE,NOMBRE,CUANTITATIVO,ORDEN"});
    EXPECT_EQ(columns("RESULTADOESTUDIOHC"), QStringList{"PACIENTE,FECHA,MEDICO,TIPO,ESTUDIO,HIJO,RESULTADO"});
    TDataEntity* e = broker.getEntity(QStringLiteral("EstudioHistoriaClinica"), TEntityType::etOther);
    // A table fresh from its own script must not look outdated to its entity; otherwise opening it
    // would raise the upgrade question that the upgrade test below provokes on purpose.
    EXPECT_FALSE(e->TableDifferent());
    EXPECT_EQ(e->NombreEntidad(true), "&Estudios");
    broker.releaseEntity(e);
    TDataEntity* i = broker.getEntity(QStringLiteral("ImpresionEstudioHistoriaClinica"), TEntityType::etOther);
    EXPECT_FALSE(i->TableDifferent());
    broker.releaseEntity(i);
}

namespace {

// One old table shape. The table name is in capitals since it is matched against Firebird's system
// tables and also tells the request shapes from the print line shapes. The class name serves
// twice: it keeps SetUp from making the current table, and it picks the entity that must complete
// the old one.
struct Upgrade {
    const char* what;
    const char* table;
    const char* create;
    const char* clase;
};

// Both tables appear with their two newer columns missing and again with just the first present.
// The half upgraded shapes force the upgrade to look at each column separately: adding Solicitado
// or Padre a second time would fail in Firebird.
const Upgrade kUpgrades[] = {
    {"requests without Solicitado nor OSocial", "ESTUDIOHC",
     "CREATE TABLE EstudioHC (Paciente INTEGER NOT NULL, Fecha TIMESTAMP NOT NULL, Medico INTEGER NOT NULL, "
     "Tipo INTEGER NOT NULL, Estudio INTEGER NOT NULL, Recibido TIMESTAMP, Resultado VARCHAR(80), "
     "Diagnostico VARCHAR(120), Obs BLOB, PRIMARY KEY(Paciente,Fecha,Medico,Tipo,Estudio))",
     "EstudioHistoriaClinica"},
    {"requests half upgraded: Solicitado only", "ESTUDIOHC",
     "CREATE TABLE EstudioHC (Paciente INTEGER NOT NULL, Fecha TIMESTAMP NOT NULL, Medico INTEGER NOT NULL, "
     "Tipo INTEGER NOT NULL, Estudio INTEGER NOT NULL, Solicitado TIMESTAMP, Recibido TIMESTAMP, "
     "Resultado VARCHAR(80), Diagnostico VARCHAR(120), Obs BLOB, PRIMARY KEY(Paciente,Fecha,Medico,Tipo,Estudio))",
     "EstudioHistoriaClinica"},
    {"print lines without Padre nor Cuantitativo", "ESTUDIOHCIMPRIME",
     "CREATE TABLE EstudioHCImprime (Paciente INTEGER NOT NULL, Fecha TIMESTAMP NOT NULL, Medico INTEGER NOT NULL, "
     "Tipo INTEGER NOT NULL, Estudio INTEGER NOT NULL, Imprimir INTEGER NOT NULL, NivelYTipo INTEGER, "
     "Nombre VARCHAR(60), Orden INTEGER, PRIMARY KEY(Paciente,Fecha,Medico,Tipo,Estudio,Imprimir))",
     "ImpresionEstudioHistoriaClinica"},
    {"print lines half upgraded: Padre only", "ESTUDIOHCIMPRIME",
     "CREATE TABLE EstudioHCImprime (Paciente INTEGER NOT NULL, Fecha TIMESTAMP NOT NULL, Medico INTEGER NOT NULL, "
     "Tipo INTEGER NOT NULL, Estudio INTEGER NOT NULL, Imprimir INTEGER NOT NULL, NivelYTipo INTEGER, "
     "Padre VARCHAR(60), Nombre VARCHAR(60), Orden INTEGER, PRIMARY KEY(Paciente,Fecha,Medico,Tipo,Estudio,Imprimir))",
     "ImpresionEstudioHistoriaClinica"},
};

class EstudioHCUpgrade : public EstudioHC, public ::testing::WithParamInterface<Upgrade> {
protected:
    // This has to happen in the constructor: googletest builds the fixture before calling SetUp,
    // which reads withoutTable, and the parameter is already available here. Any later, the
    // current table would exist and the old CREATE TABLE would fail.
    EstudioHCUpgrade() { withoutTable << QString::fromLatin1(GetParam().clase); }
};

}  // namespace

TEST_P(EstudioHCUpgrade, AnOlderTableGetsItsMissingColumns)
{
    const Upgrade& c = GetParam();
    exec(QString::fromLatin1(c.create));
    addEntry(1, "2024-01-01 10:00:00", 100, 2, "pedido");
    const bool isRequests = QString::fromLatin1(c.table) == QLatin1String("ESTUDIOHC");
    // Names just the key columns, which old and new shapes share, so one insert serves the four
    // cases. The request() helper would not do, as it also writes Solicitado and OSocial, which
    // the first shape lacks.
    exec("INSERT INTO EstudioHC (Paciente, Fecha, Medico, Tipo, Estudio) VALUES (1, '2024-01-01 10:00:00', 100, 2, 5)");
    // Cleared before the history and the parent request are opened, so the single message expected
    // further down also proves that those openings raise none.
    messages.clear();
    TEntidadHistoriaClinica* h = entry(1, "2024-01-01 10:00:00");
    auto* e = dynamic_cast<TRelatedDataEntity*>(broker.getEntity(QString::fromLatin1(c.clase), TEntityType::etOther));
    ASSERT_TRUE(e);
    EXPECT_TRUE(e->TableDifferent());
    if (isRequests) {
        e->SetFilterParent(h);
    } else {
        TEntidadEstudioHC* r = requests(h);  // print lines hang under a request
        // Print lines are filtered by the request's current row, so the request must stand on
        // study 5 before it becomes their parent.
        ASSERT_TRUE(r->Query->Locate(QStringLiteral("Estudio"), 5));
        e->SetFilterParent(r);
    }
    e->Open();  // the broker asks, answered "Sí", and the table is completed
    EXPECT_TRUE(e->Active());
    // One question covers the whole upgrade, whether one column or two are missing.
    EXPECT_EQ(messages.size(), 1) << messages.join(" | ").toStdString();
    EXPECT_FALSE(e->TableDifferent());
    // In alphabetical order, to match the ORDER BY 1 of the query, not the order of the columns in
    // the table. Finding both names shows that the missing ones were added and the one already
    // there was kept.
    const QString wanted = isRequests ? QStringLiteral("OSOCIAL,SOLICITADO") : QStringLiteral("CUANTITATIVO,PADRE");
    EXPECT_EQ(column(QStringLiteral("SELECT LIST(F, ',') FROM (SELECT TRIM(RDB$FIELD_NAME) F FROM RDB$RELATION_FIELDS "
                                    "WHERE RDB$RELATION_NAME = '%1' AND RDB$FIELD_NAME IN ('SOLICITADO', 'OSOCIAL', "
                                    "'PADRE', 'CUANTITATIVO') ORDER BY 1)")
                         .arg(QString::fromLatin1(c.table))),
              QStringList{wanted});
    if (isRequests) {
        // The row went in without a Solicitado, also in the shape that already had the column.
        // After the upgrade it must carry the day of its entry, 2024-01-01, instead of staying
        // null.
        EXPECT_EQ(column("SELECT CAST(CAST(Solicitado AS DATE) AS VARCHAR(12)) FROM EstudioHC"), QStringList{"2024-01-01"});
    }
}

// Cases are named by index, shape0 to shape3, because the descriptions contain spaces and colons,
// which googletest does not accept in test names.
INSTANTIATE_TEST_SUITE_P(Shapes, EstudioHCUpgrade, ::testing::ValuesIn(kUpgrades),
                         [](const ::testing::TestParamInfo<Upgrade>& info) { return "shape" + std::to_string(info.index); });

TEST_F(EstudioHC, ARequestMakesAnEmptyResultForEveryElement)
{
    addEntry(1, "2024-01-01 10:00:00", 100, 2, "pedido");
    TEntidadHistoriaClinica* h = entry(1, "2024-01-01 10:00:00");
    TEntidadEstudioHC* e = requests(h);
    ASSERT_TRUE(e->Query->IsEmpty());
    const TDateTime before = Now();
    // Study 1 has elements below it and study 5 has none, so the two appends cover a request that
    // makes results and one that makes none.
    for (int estudio : {1, 5}) {
        e->Query->Append();
        EXPECT_FALSE(F(e, "Recibido").Visible()) << "no received date while requesting";
        // TDateTime counts in days, so 1.0 / 86400 is one second. The margin keeps the check from
        // failing when the stored time has lost its fraction of a second and so falls just below
        // the moment taken before.
        EXPECT_GE(F(e, "Solicitado").AsDateTime(), before - 1.0 / 86400);
        F(e, "Estudio").SetAsInteger(estudio);
        F(e, "Diagnostico").SetAsString(QStringLiteral("Control"));
        F(e, "OSocial").SetAsInteger(10);
        e->Query->Post();
        EXPECT_FALSE(e->LastApplyFailed()) << messages.join(" | ").toStdString();
        EXPECT_TRUE(F(e, "Recibido").Visible());
    }
    // Reads as patient, study, received date and insurer: "1|5|-|10" is patient 1, study 5, not
    // received yet, insurer 10.
    EXPECT_EQ(estudios(), QStringList({"1|1|-|10", "1|5|-|10"}));
    // The elements of "Hemograma", the grouping element included, and the one it groups; the
    // single study has none.
    EXPECT_EQ(resultados(), QStringList({"1|1|2|", "1|1|3|", "1|1|4|"}));
    // Checks what resultados() leaves out: that doctor, type and date were copied from the
    // request, completing the key. A null result would not be counted either, since comparing null
    // with a value is not true in SQL.
    EXPECT_EQ(column("SELECT COUNT(*) FROM ResultadoEstudioHC WHERE Resultado = '' AND Paciente = 1 AND Medico = 100 "
                     "AND Tipo = 2 AND Fecha = '2024-01-01 10:00:00'"),
              QStringList{"3"});
}

TEST_F(EstudioHC, AnEntryShowsTheStudiesRequestedAndReceivedInIt)
{
    addEntry(1, "2024-01-01 10:00:00", 100, 2, "pedido");
    addEntry(1, "2024-02-01 10:00:00", 100, 2, "recepción");
    addEntry(2, "2024-01-01 10:00:00", 100, 2, "otro paciente");
    // The received date equals the date of the February entry, and that is what ties the study to
    // it: the same row must show as requested in January and as received in February.
    request(1, "2024-01-01 10:00:00", 100, 2, 1, "2024-02-01 10:00:00");  // received later
    request(1, "2024-01-01 10:00:00", 100, 2, 5);                         // still pending
    // Same date, doctor and type as patient 1's entry, so a filter that left out the patient would
    // mix the two lists.
    request(2, "2024-01-01 10:00:00", 100, 2, 6);
    struct Case {
        int paciente;
        const char* fecha;
        QStringList rows;  // Estudio:MotivoEstudio:Nombre
    } cases[] = {
        {1, "2024-01-01 10:00:00", {"1:Solicitado:Hemograma", "5:Solicitado:Glucemia"}},
        {1, "2024-02-01 10:00:00", {"1:Recibido:Hemograma"}},
        {2, "2024-01-01 10:00:00", {"6:Solicitado:Grupo sanguíneo"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fecha);
        TEntidadHistoriaClinica* h = entry(c.paciente, c.fecha);
        TEntidadEstudioHC* e = requests(h);
        QStringList got;
        for (e->Query->First(); !e->Query->Eof(); e->Query->Next())
            got << F(e, "Estudio").AsString() + ':' + F(e, "MotivoEstudio").AsString() + ':' + F(e, "Nombre").AsString();
        EXPECT_EQ(got, c.rows);
        // Released before the next case moves the history this instance is bound to.
        broker.releaseEntity(e);
    }
}

TEST_F(EstudioHC, ResultIsShownForSingleStudiesOnly)
{
    addEntry(1, "2024-01-01 10:00:00", 100, 2, "pedido");
    request(1, "2024-01-01 10:00:00", 100, 2, 1);
    request(1, "2024-01-01 10:00:00", 100, 2, 5);
    request(1, "2024-01-01 10:00:00", 100, 2, 6);
    TEntidadEstudioHC* e = requests(entry(1, "2024-01-01 10:00:00"));
    QStringList got;
    // Visibility is read again on every row, as it must change while scrolling: "1:hidden" is
    // Hemograma, of kind 1 with elements below it, while kinds 3 and 0 are single studies whose
    // result is held in the request itself.
    for (e->Query->First(); !e->Query->Eof(); e->Query->Next())
        got << F(e, "TipoEstudio").AsString() + ':' + (F(e, "Resultado").Visible() ? "visible" : "hidden");
    EXPECT_EQ(got, QStringList({"1:hidden", "3:visible", "0:visible"}));
}

TEST_F(EstudioHC, ChangesOfEntriesInsurersAndLinksFollowIntoTheStudies)
{
    addEntry(1, "2024-01-01 10:00:00", 100, 2, "pedido");
    addEntry(1, "2024-02-01 10:00:00", 100, 2, "recepción");
    request(1, "2024-01-01 10:00:00", 100, 2, 1, nullptr, 10);
    request(1, "2024-02-01 10:00:00", 100, 2, 5, nullptr, 10);
    // Shares insurer 10 with patient 1, to tell the removal of one patient's link apart from the
    // removal of the insurer itself.
    request(2, "2024-01-01 10:00:00", 100, 2, 6, nullptr, 10);
    // A control for two cascades: its insurer 20 must survive the loss of insurer 10, and its
    // received date must survive the move of the entry that requested it.
    request(1, "2024-01-01 10:00:00", 100, 2, 6, "2024-02-01 10:00:00", 20);
    exec("INSERT INTO ResultadoEstudioHC (Paciente, Fecha, Medico, Tipo, Estudio, Hijo, Resultado) "
         "VALUES (1, '2024-01-01 10:00:00', 100, 2, 1, 2, '45')");
    exec("INSERT INTO EstudioHCImprime (Paciente, Fecha, Medico, Tipo, Estudio, Imprimir, Orden) "
         "VALUES (1, '2024-01-01 10:00:00', 100, 2, 1, 2, 0)");
    // Gives each row of patient 1 as study@day, sorted by date first, so a moved row changes both
    // its text and possibly its place in the list.
    const auto dated = [this](const char* table) {
        return column(QStringLiteral("SELECT Estudio || '@' || CAST(CAST(Fecha AS DATE) AS VARCHAR(10)) FROM %1 "
                                     "WHERE Paciente = 1 ORDER BY Fecha, Estudio")
                          .arg(QString::fromLatin1(table)));
    };

    // The requesting entry moves: its requests, results and print lines go with it; the date a
    // study was received on stays.
    TEntidadHistoriaClinica* h = entry(1, "2024-01-01 10:00:00");
    h->Query->Edit();
    F(h, "FECHA").SetAsDateTime(dateTime("2024-01-03 10:00:00"));
    h->Query->Post();
    EXPECT_FALSE(h->LastApplyFailed()) << messages.join(" | ").toStdString();
    // Studies 1 and 6 were requested in the moved entry and go to January 3; study 5 belongs to
    // the February entry and keeps its date.
    EXPECT_EQ(dated("EstudioHC"), QStringList({"1@2024-01-03", "6@2024-01-03", "5@2024-02-01"}));
    EXPECT_EQ(dated("ResultadoEstudioHC"), QStringList({"1@2024-01-03"}));
    EXPECT_EQ(dated("EstudioHCImprime"), QStringList({"1@2024-01-03"}));
    EXPECT_EQ(column("SELECT CAST(CAST(Recibido AS DATE) AS VARCHAR(10)) FROM EstudioHC WHERE Recibido IS NOT NULL"),
              QStringList{"2024-02-01"});

    // One patient's insurer link goes: only that patient's requests lose the insurer.
    TDataEntity* links = broker.getEntity(QStringLiteral("ObraSocialPaciente"), TEntityType::etMain);
    auto* relatedLinks = dynamic_cast<TRelatedDataEntity*>(links);
    relatedLinks->SetFilterParent(paciente());
    links->Open();
    // Patients 1 and 2 are both linked to insurer 10, so the patient's position decides whose link
    // the next lines find and delete.
    ASSERT_TRUE(paciente()->Query->Locate(QStringLiteral("DNI"), 1));
    ASSERT_TRUE(links->Query->Locate(QStringLiteral("OSOCIAL"), 10));
    links->Query->Delete();
    EXPECT_FALSE(links->LastApplyFailed()) << messages.join(" | ").toStdString();
    // Patient 1's studies 1 and 5 drop from 10 to 0, the figure estudios() prints for no insurer.
    // Study 6 keeps 20 and patient 2 keeps 10. Study 6 comes before 5 because the rows sort by
    // date ahead of study.
    EXPECT_EQ(estudios(), QStringList({"1|1|-|0", "1|6|2024-02-01|20", "1|5|-|0", "2|6|-|10"}));

    // An insurer goes: every request naming it loses it.
    TDataEntity* os = broker.getEntity(QStringLiteral("ObraSocial"), TEntityType::etMain);
    os->Open();
    ASSERT_TRUE(os->Query->Locate(QStringLiteral("Codigo"), 10));
    os->Query->Delete();
    EXPECT_FALSE(os->LastApplyFailed()) << messages.join(" | ").toStdString();
    EXPECT_EQ(estudios(), QStringList({"1|1|-|0", "1|6|2024-02-01|20", "1|5|-|0", "2|6|-|0"}));
}

TEST_F(EstudioHC, DeletesThatWouldTakeClinicalDataAlongAreRefused)
{
    addEntry(1, "2024-01-01 10:00:00", 100, 2, "pedido");
    addEntry(1, "2024-02-01 10:00:00", 100, 2, "recepción");
    addEntry(1, "2024-03-01 10:00:00", 100, 1, "anotación");
    addEntry(2, "2024-01-01 10:00:00", 100, 2, "pedido");
    request(1, "2024-01-01 10:00:00", 100, 2, 6, "2024-02-01 10:00:00");
    request(1, "2024-01-01 10:00:00", 100, 2, 5);  // pending
    request(2, "2024-01-01 10:00:00", 100, 2, 1);
    exec("INSERT INTO ResultadoEstudioHC (Paciente, Fecha, Medico, Tipo, Estudio, Hijo, Resultado) "
         "VALUES (2, '2024-01-01 10:00:00', 100, 2, 1, 4, '')");
    exec("INSERT INTO EstudioHCImprime (Paciente, Fecha, Medico, Tipo, Estudio, Imprimir, Orden) "
         "VALUES (2, '2024-01-01 10:00:00', 100, 2, 1, 2, 0)");
    // A study nobody requested, with an element and a grouped element.
    catalogRow(tmp, 7, "Orina", 1, 0);
    catalogRow(tmp, 8, "Sedimento", 2, 7);
    catalogRow(tmp, 9, "Leucocitos", 0, 8);
    // A snapshot of requests, results, print lines, catalogue numbers and the count of entries.
    // Comparing it before and after a refused delete also catches a partial one, where the row
    // stays but some of its dependents are gone.
    const auto all = [this] {
        return QStringList{estudios().join(' '), resultados().join(' '), impresiones().join(' '),
                           column("SELECT LIST(numero, ',') FROM (SELECT numero FROM Estudio ORDER BY numero)").join(' '),
                           column("SELECT COUNT(*) FROM HClinica").join(' ')};
    };
    const QStringList before = all();

    struct Case {
        const char* what;
        std::function<void()> remove;
        bool refused;
    };
    auto* catalogo = dynamic_cast<TEntidadEstudio*>(broker.getEntity(QStringLiteral("Estudio"), TEntityType::etMain));
    ASSERT_TRUE(catalogo);
    catalogo->Open();
    // Refreshes so that Locate works on the current rows of the table. A failed ASSERT inside a
    // lambda leaves just the lambda, so the caller goes on and its own checks on messages and
    // tables report the rest.
    const auto deleteStudy = [&](int numero) {
        catalogo->Refresh();
        ASSERT_TRUE(catalogo->Query->Locate(QStringLiteral("numero"), numero));
        catalogo->Query->Delete();
    };
    // An element is deleted in the element window, whose entity follows the study's.
    const auto deleteElement = [&](const char* clase, TDataEntity* parent, int padre, int numero) {
        // The parent must stand on the owning row before the level below is filtered by it. With
        // padre 1 and numero 2, the catalogue goes to study 1 and element 2 is then sought among
        // that study's elements.
        ASSERT_TRUE(parent->Query->Locate(QStringLiteral("numero"), padre));
        auto* level = dynamic_cast<TRelatedDataEntity*>(broker.getEntity(QString::fromLatin1(clase), TEntityType::etMain, parent, nullptr));
        ASSERT_TRUE(level);
        level->SetFilterParent(dynamic_cast<TRelatedDataEntity*>(parent));
        level->Open();
        ASSERT_TRUE(level->Query->Locate(QStringLiteral("numero"), numero));
        level->Query->Delete();
        broker.releaseEntity(level);
    };
    const auto deleteEntry = [&](int dni, const char* fecha) {
        TEntidadHistoriaClinica* h = entry(dni, fecha);
        // entry() reports a missing row without stopping, so the date is compared again here and
        // the failure text tells which row the history really stands on.
        EXPECT_EQ(F(h, "FECHA").AsDateTime(), dateTime(fecha)) << fecha << " rows " << h->Query->RecordCount() << " " << F(h, "FECHA").AsString().toStdString() << " tipo " << F(h, "TIPO").AsString().toStdString();
        h->Query->Delete();
    };
    // The cases reach the protected data by different paths. The February entry requested nothing,
    // yet study 6 names its date as received; element 3 is not named itself, but element 4 below
    // it is in a result, so the check has to look further down the levels.
    const Case cases[] = {
        {"entry that requested studies", [&] { deleteEntry(1, "2024-01-01 10:00:00"); }, true},
        {"entry that received a study", [&] { deleteEntry(1, "2024-02-01 10:00:00"); }, true},
        {"study named by a request", [&] { deleteStudy(1); }, true},
        {"single study named by a request", [&] { deleteStudy(5); }, true},
        {"element named by a print line", [&] { deleteElement("HijoEstudio", catalogo, 1, 2); }, true},
        {"element whose grouped element a result names", [&] { deleteElement("HijoEstudio", catalogo, 1, 3); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        messages.clear();
        c.remove();
        // Exactly one refusal: none would mean the delete went through, and more would mean the
        // user is told several times about a single delete.
        EXPECT_EQ(messages.count(refused), 1) << messages.join(" | ").toStdString();
        EXPECT_EQ(all(), before);
    }

    // A grouped element a result names, deleted in its own window under the element.
    {
        SCOPED_TRACE("grouped element named by a result");
        ASSERT_TRUE(catalogo->Query->Locate(QStringLiteral("numero"), 1));
        // The middle level has to be filtered by study 1 and open before the call below, because
        // deleteElement looks for element 3 in it and then for element 4 in the level underneath.
        auto* hijos = dynamic_cast<TRelatedDataEntity*>(broker.getEntity(QStringLiteral("HijoEstudio"), TEntityType::etMain, catalogo, nullptr));
        hijos->SetFilterParent(catalogo);
        hijos->Open();
        messages.clear();
        deleteElement("NietoEstudio", hijos, 3, 4);
        EXPECT_EQ(messages.count(refused), 1) << messages.join(" | ").toStdString();
        EXPECT_EQ(all(), before);
        broker.releaseEntity(hijos);
    }

    // What nothing names goes: an annotation of a patient with a pending study, and a study
    // nobody requested with its levels below.
    messages.clear();
    // Patient 1 still has study 5 pending, but it was requested in the January entry, so it must
    // not hold back an entry without studies of its own.
    deleteEntry(1, "2024-03-01 10:00:00");
    deleteStudy(7);
    EXPECT_FALSE(messages.contains(refused)) << messages.join(" | ").toStdString();
    // Four entries were added and one is gone, leaving 3; in the catalogue, study 7 takes 8 and 9
    // with it, leaving 1 to 6.
    EXPECT_EQ(column("SELECT COUNT(*) FROM HClinica"), QStringList{"3"});
    EXPECT_EQ(column("SELECT LIST(numero, ',') FROM (SELECT numero FROM Estudio ORDER BY numero)"), QStringList{"1,2,3,4,5,6"});
    EXPECT_EQ(estudios(), QStringList({"1|5|-|0", "1|6|2024-02-01|0", "2|1|-|0"}));
}

TEST_F(EstudioHC, ARequestGoesWithItsPrintLinesAndResults)
{
    addEntry(1, "2024-01-01 10:00:00", 100, 2, "pedido");
    TEntidadHistoriaClinica* h = entry(1, "2024-01-01 10:00:00");
    TEntidadEstudioHC* e = requests(h);
    e->Query->Append();
    F(e, "Estudio").SetAsInteger(1);
    // Posted through the entity and not inserted by SQL, because it is the entity that makes the
    // three empty results this test later fills, empties and deletes.
    e->Query->Post();
    auto* lines = dynamic_cast<TEntidadImpresionEstudio*>(e->Solicitados());
    ASSERT_TRUE(lines);
    lines->Open();
    // One element directly under the study and one under a grouping element, so that the parent's
    // name has to come from two different levels: "Hemograma" for 2 and "Fórmula" for 4.
    for (int imprimir : {2, 4}) {
        lines->Query->Append();
        F(lines, "Imprimir").SetAsInteger(imprimir);
        F(lines, "Orden").SetAsInteger(imprimir);
        F(lines, "NivelYTipo").SetAsInteger(imprimir == 2 ? 1 : 3);
        lines->Query->Post();
        EXPECT_FALSE(lines->LastApplyFailed()) << messages.join(" | ").toStdString();
    }
    // The catalogue names the line: its name, whether it is a number, its parent's name.
    EXPECT_EQ(column("SELECT Imprimir || '|' || Nombre || '|' || Cuantitativo || '|' || COALESCE(Padre, '-') "
                     "FROM EstudioHCImprime ORDER BY Orden"),
              QStringList({"2|Hematocrito|0|Hemograma", "4|Neutrófilos|1|Fórmula"}));
    // The query still stands on the last line posted, the one for element 4.
    EXPECT_EQ(F(lines, "NombreImprimible").AsString(), "Neutrófilos");
    EXPECT_EQ(resultados().size(), 3);

    // Emptying the results of the request.
    exec("UPDATE ResultadoEstudioHC SET Resultado = '7'");
    auto* results = dynamic_cast<TEntidadResultadoEstudio*>(e->Resultados());
    ASSERT_TRUE(results);
    results->Open();
    ASSERT_EQ(results->Query->RecordCount(), 3);
    results->Limpiar();
    // The three rows stay and just their values go; emptying is not deleting.
    EXPECT_EQ(resultados(), QStringList({"1|1|2|", "1|1|3|", "1|1|4|"}));

    messages.clear();
    ASSERT_TRUE(e->Query->Locate(QStringLiteral("Estudio"), 1));
    // Here the dependents go along instead of blocking: results and print lines belong to their
    // request, while the refusals protect entries and catalogue rows that a request, result or
    // print line names.
    e->Query->Delete();
    EXPECT_FALSE(e->LastApplyFailed()) << messages.join(" | ").toStdString();
    EXPECT_FALSE(messages.contains(refused)) << messages.join(" | ").toStdString();
    EXPECT_TRUE(estudios().isEmpty());
    EXPECT_TRUE(resultados().isEmpty());
    EXPECT_TRUE(impresiones().isEmpty());
}

TEST_F(EstudioHC, PendingStudiesFollowTheRequests)
{
    addEntry(1, "2024-01-01 10:00:00", 100, 2, "pedido");
    request(1, "2024-01-01 10:00:00", 100, 2, 1);
    // Received in the very entry that requested it, so it must be missing from the pending list
    // from the start.
    request(1, "2024-01-01 10:00:00", 100, 2, 6, "2024-01-01 10:00:00");
    TEntidadHistoriaClinica* h = entry(1, "2024-01-01 10:00:00");
    auto* pendientes = dynamic_cast<TEntidadEstudioPendienteHC*>(
        broker.getEntity(QStringLiteral("EstudioPendienteHistoriaClinica"), TEntityType::etMain, h, nullptr));
    ASSERT_TRUE(pendientes);
    pendientes->SetFilterParent(h);
    // Set before opening because TipoEstudio is looked up in the catalogue and is not a column of
    // the requests table.
    pendientes->SetDoCalcLookups(true);
    pendientes->Open();
    // Walks the open query from its first row without refreshing it, so a second call shows a new
    // request only if the entity has picked it up by itself.
    const auto pending = [&] {
        QStringList out;
        for (pendientes->Query->First(); !pendientes->Query->Eof(); pendientes->Query->Next())
            out << F(pendientes, "Estudio").AsString() + ':' + F(pendientes, "TipoEstudio").AsString();
        return out;
    };
    EXPECT_EQ(pending(), QStringList{"1:1"}) << "the kind comes from the catalogue";
    EXPECT_TRUE(F(pendientes, "Fecha").Visible());
    EXPECT_FALSE(F(pendientes, "Diagnostico").Visible());

    TEntidadEstudioHC* e = requests(h);
    e->Query->Append();
    F(e, "Estudio").SetAsInteger(5);
    // The post goes through another entity on the same entry, and nothing in the test tells the
    // pending list about it; "5:3" must appear there with its kind already looked up.
    e->Query->Post();
    EXPECT_EQ(pending(), QStringList({"1:1", "5:3"})) << "a new request is pending at once";
}
