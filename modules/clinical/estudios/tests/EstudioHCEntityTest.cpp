// The studies of the clinical history on embedded Firebird: the three tables and their
// upgrades from older shapes, a request making its empty results, the studies an entry shows,
// the cascades from entries, requests, patients' insurer links and insurers, the deletes that
// are refused because they would take clinical data along, emptying a request's results, print
// lines named from the catalogue, and the pending studies following the requests.
#include "modules/clinical/estudios/tests/EstudioHCFixture.h"

#include "platform/core/DateTime.h"

using namespace qx;
using namespace estudios_test;

namespace {

class EstudioHC : public EstudioHCFixture {
protected:
    // The history of patient Dni positioned on its entry of the given date.
    TEntidadHistoriaClinica* entry(int Dni, const char* Fecha)
    {
        TEntidadPaciente* p = paciente();
        EXPECT_TRUE(p->Query->Locate(QStringLiteral("DNI"), Dni));
        TEntidadHistoriaClinica* h = historia(p);
        h->Refresh();
        EXPECT_TRUE(h->Query->Locate(QStringLiteral("FECHA"), Variant::FromDateTime(dateTime(Fecha)))) << Fecha;
        return h;
    }
    static TDateTime dateTime(const char* text)
    {
        return FromQDateTime(QDateTime::fromString(QString::fromLatin1(text), QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    }
    const QString refused = QStringLiteral(
        "No se puede realizar la modificación, el elemento está asociado a otros que debe borrar primero");
};

}  // namespace

TEST_F(EstudioHC, TablesFromTheirScripts)
{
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
    EXPECT_FALSE(e->TableDifferent());
    EXPECT_EQ(e->NombreEntidad(true), "&Estudios");
    broker.releaseEntity(e);
    TDataEntity* i = broker.getEntity(QStringLiteral("ImpresionEstudioHistoriaClinica"), TEntityType::etOther);
    EXPECT_FALSE(i->TableDifferent());
    broker.releaseEntity(i);
}

namespace {

struct Upgrade {
    const char* what;
    const char* table;
    const char* create;
    const char* clase;
};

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
    EstudioHCUpgrade() { withoutTable << QString::fromLatin1(GetParam().clase); }
};

}  // namespace

TEST_P(EstudioHCUpgrade, AnOlderTableGetsItsMissingColumns)
{
    const Upgrade& c = GetParam();
    exec(QString::fromLatin1(c.create));
    addEntry(1, "2024-01-01 10:00:00", 100, 2, "pedido");
    const bool isRequests = QString::fromLatin1(c.table) == QLatin1String("ESTUDIOHC");
    exec("INSERT INTO EstudioHC (Paciente, Fecha, Medico, Tipo, Estudio) VALUES (1, '2024-01-01 10:00:00', 100, 2, 5)");
    messages.clear();
    TEntidadHistoriaClinica* h = entry(1, "2024-01-01 10:00:00");
    auto* e = dynamic_cast<TRelatedDataEntity*>(broker.getEntity(QString::fromLatin1(c.clase), TEntityType::etOther));
    ASSERT_TRUE(e);
    EXPECT_TRUE(e->TableDifferent());
    if (isRequests) {
        e->SetFilterParent(h);
    } else {
        TEntidadEstudioHC* r = requests(h);  // print lines hang under a request
        ASSERT_TRUE(r->Query->Locate(QStringLiteral("Estudio"), 5));
        e->SetFilterParent(r);
    }
    e->Open();  // the broker asks, answered "Sí", and the table is completed
    EXPECT_TRUE(e->Active());
    EXPECT_EQ(messages.size(), 1) << messages.join(" | ").toStdString();
    EXPECT_FALSE(e->TableDifferent());
    const QString wanted = isRequests ? QStringLiteral("OSOCIAL,SOLICITADO") : QStringLiteral("CUANTITATIVO,PADRE");
    EXPECT_EQ(column(QStringLiteral("SELECT LIST(F, ',') FROM (SELECT TRIM(RDB$FIELD_NAME) F FROM RDB$RELATION_FIELDS "
                                    "WHERE RDB$RELATION_NAME = '%1' AND RDB$FIELD_NAME IN ('SOLICITADO', 'OSOCIAL', "
                                    "'PADRE', 'CUANTITATIVO') ORDER BY 1)")
                         .arg(QString::fromLatin1(c.table))),
              QStringList{wanted});
    if (isRequests) {
        EXPECT_EQ(column("SELECT CAST(CAST(Solicitado AS DATE) AS VARCHAR(12)) FROM EstudioHC"), QStringList{"2024-01-01"});
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, EstudioHCUpgrade, ::testing::ValuesIn(kUpgrades),
                         [](const ::testing::TestParamInfo<Upgrade>& info) { return "shape" + std::to_string(info.index); });

TEST_F(EstudioHC, ARequestMakesAnEmptyResultForEveryElement)
{
    addEntry(1, "2024-01-01 10:00:00", 100, 2, "pedido");
    TEntidadHistoriaClinica* h = entry(1, "2024-01-01 10:00:00");
    TEntidadEstudioHC* e = requests(h);
    ASSERT_TRUE(e->Query->IsEmpty());
    const TDateTime before = Now();
    for (int estudio : {1, 5}) {
        e->Query->Append();
        EXPECT_FALSE(F(e, "Recibido").Visible()) << "no received date while requesting";
        EXPECT_GE(F(e, "Solicitado").AsDateTime(), before - 1.0 / 86400);
        F(e, "Estudio").SetAsInteger(estudio);
        F(e, "Diagnostico").SetAsString(QStringLiteral("Control"));
        F(e, "OSocial").SetAsInteger(10);
        e->Query->Post();
        EXPECT_FALSE(e->LastApplyFailed()) << messages.join(" | ").toStdString();
        EXPECT_TRUE(F(e, "Recibido").Visible());
    }
    EXPECT_EQ(estudios(), QStringList({"1|1|-|10", "1|5|-|10"}));
    // The elements of "Hemograma", the grouping element included, and the one it groups; the
    // single study has none.
    EXPECT_EQ(resultados(), QStringList({"1|1|2|", "1|1|3|", "1|1|4|"}));
    EXPECT_EQ(column("SELECT COUNT(*) FROM ResultadoEstudioHC WHERE Resultado = '' AND Paciente = 1 AND Medico = 100 "
                     "AND Tipo = 2 AND Fecha = '2024-01-01 10:00:00'"),
              QStringList{"3"});
}

TEST_F(EstudioHC, AnEntryShowsTheStudiesRequestedAndReceivedInIt)
{
    addEntry(1, "2024-01-01 10:00:00", 100, 2, "pedido");
    addEntry(1, "2024-02-01 10:00:00", 100, 2, "recepción");
    addEntry(2, "2024-01-01 10:00:00", 100, 2, "otro paciente");
    request(1, "2024-01-01 10:00:00", 100, 2, 1, "2024-02-01 10:00:00");  // received later
    request(1, "2024-01-01 10:00:00", 100, 2, 5);                         // still pending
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
    for (e->Query->First(); !e->Query->Eof(); e->Query->Next())
        got << F(e, "TipoEstudio").AsString() + ':' + (F(e, "Resultado").Visible() ? "visible" : "hidden");
    EXPECT_EQ(got, QStringList({"1:hidden", "3:visible", "0:visible"}));
}
