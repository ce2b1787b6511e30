// The patients' entity on embedded Firebird: the table made from the entity's create script on
// first use and an existing table used as it stands, the D.N.I. check and the birth date
// warning, the clinical-history number following the D.N.I., a new row without family doctor,
// the full name and the age text.
#include "modules/registry/pacientes/tests/PacienteFixture.h"


#include "platform/core/DateTime.h"
#include "platform/core/Exceptions.h"

using namespace qx;
using namespace pacientes_test;

namespace {

class PacienteEntity : public PacienteFixture {
protected:
    // The columns of a table as the system tables describe them: name, type code, length, NOT NULL.
    QStringList describe(const char* table)
    {
        return column(QStringLiteral(
                        "SELECT TRIM(RF.RDB$FIELD_NAME) || ' ' || FL.RDB$FIELD_TYPE || ' ' || "
                        "COALESCE(FL.RDB$CHARACTER_LENGTH, 0) || ' ' || COALESCE(RF.RDB$NULL_FLAG, 0) "
                        "FROM RDB$RELATION_FIELDS RF JOIN RDB$FIELDS FL ON FL.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE "
                        "WHERE RF.RDB$RELATION_NAME = '%1' ORDER BY RF.RDB$FIELD_POSITION")
                        .arg(QString::fromLatin1(table)));
    }
};

}  // namespace

TEST_F(PacienteEntity, MakesItsTableOnFirstUseAndUsesAnExistingOneAsItStands)
{
    createTable();
    ASSERT_EQ(texts().size(), 1);  // the broker's question, answered "Sí"
    // Types: 8 integer, 37 varchar, 35 timestamp, 261 blob; the last number is NOT NULL.
    EXPECT_EQ(describe("PACIENTE"),
              QStringList({"DNI 8 0 1", "APELLIDO 37 40 0", "NOMBRE 37 40 0", "DOMICILIO 37 120 0",
                           "TELEFONO 37 60 0", "FNACIMIENTO 35 0 0", "HC 8 0 1", "MEDICO 8 0 0", "NOTAS 261 0 0"}));
    EXPECT_EQ(column("SELECT TRIM(S.RDB$INDEX_NAME) || ':' || TRIM(S.RDB$FIELD_NAME) FROM RDB$INDEX_SEGMENTS S "
                     "JOIN RDB$INDICES I ON I.RDB$INDEX_NAME = S.RDB$INDEX_NAME "
                     "WHERE I.RDB$RELATION_NAME = 'PACIENTE' AND I.RDB$INDEX_NAME STARTING WITH 'IX' "
                     "ORDER BY 1"),
              QStringList({"IXPACIENTE_APELLIDO:APELLIDO", "IXPACIENTE_APELLIDO:NOMBRE", "IXPACIENTE_MEDICO:MEDICO"}));
    EXPECT_EQ(column("SELECT TRIM(RDB$FIELD_NAME) FROM RDB$INDEX_SEGMENTS S JOIN RDB$RELATION_CONSTRAINTS C "
                     "ON C.RDB$INDEX_NAME = S.RDB$INDEX_NAME WHERE C.RDB$RELATION_NAME = 'PACIENTE' "
                     "AND C.RDB$CONSTRAINT_TYPE = 'PRIMARY KEY'"),
              QStringList{"DNI"});

    // A table that is already there, rows included, is opened without asking again.
    addRow(20111222, "Gómez", "Ana");
    messages.clear();
    TEntidadPaciente* p = paciente();
    EXPECT_TRUE(messages.isEmpty()) << texts().join(" | ").toStdString();
    ASSERT_TRUE(p->Active());
    EXPECT_EQ(p->Query->RecordCount(), 1);
    EXPECT_EQ(F(p, "NombreCompleto").AsString(), "Gómez, Ana");
    EXPECT_TRUE(p->TableExists());
    EXPECT_FALSE(p->TableDifferent());
}

TEST_F(PacienteEntity, RefusesADniNotAboveZeroAndWarnsOfBirthDatesOverNinetyYears)
{
    createTable();
    TEntidadPaciente* p = paciente();
    messages.clear();
    p->Query->Insert();
    Field& dni = F(p, "DNI");
    struct DniCase {
        int value;
        bool accepted;
    };
    const DniCase dnis[] = {{0, false}, {-7, false}, {1, true}, {30123456, true}};
    for (const DniCase& c : dnis) {
        messages.clear();
        const Variant before = dni.Value();
        bool refused = false;
        try {
            dni.SetAsInteger(c.value);
        } catch (const Abort&) {
            refused = true;
        }
        EXPECT_EQ(refused, !c.accepted) << c.value;
        if (c.accepted) {
            EXPECT_EQ(dni.AsInteger(), c.value);
            EXPECT_TRUE(messages.isEmpty()) << c.value;
        } else {
            EXPECT_EQ(dni.Value(), before) << c.value;
            EXPECT_EQ(texts(), QStringList{"D.N.I. debe ser mayor que 0"}) << c.value;
        }
    }

    // Calendar years only: born in 1933, the 90th birthday still to come, is "more than 90".
    struct BirthCase {
        QDate birth;
        bool warned;
    };
    const BirthCase births[] = {
        {{1933, 12, 31}, true}, {{1920, 1, 1}, true}, {{1934, 1, 1}, false}, {{2024, 3, 9}, false}};
    Field& nacimiento = F(p, "FNACIMIENTO");
    for (const BirthCase& c : births) {
        messages.clear();
        nacimiento.SetAsDateTime(FromQDate(c.birth));
        EXPECT_EQ(ToQDate(nacimiento.AsDateTime()), c.birth) << "the value is taken in any case";
        if (c.warned) {
            ASSERT_EQ(messages.size(), 1) << c.birth.toString().toStdString();
            EXPECT_EQ(messages[0].text, "El paciente tiene más de 90 años");
            EXPECT_EQ(messages[0].type, TMsgDlgType::mtInformation);
            EXPECT_EQ(messages[0].buttons, TMsgDlgButtons(mbOK));
        } else {
            EXPECT_TRUE(messages.isEmpty()) << c.birth.toString().toStdString();
        }
    }
    messages.clear();
    nacimiento.Clear();
    EXPECT_TRUE(messages.isEmpty());
    p->Query->Cancel();
}

TEST_F(PacienteEntity, NewRowTakesTheDniAsClinicalHistoryAndNoFamilyDoctor)
{
    createTable();
    TEntidadPaciente* p = paciente();
    p->Query->Insert();
    EXPECT_EQ(F(p, "MEDICO").AsInteger(), 0);
    EXPECT_FALSE(F(p, "MEDICO").IsNull());
    EXPECT_TRUE(F(p, "HC").IsNull());
    F(p, "DNI").SetAsInteger(25000111);
    EXPECT_EQ(F(p, "HC").AsInteger(), 25000111);
    // A copied number follows a corrected D.N.I.
    F(p, "DNI").SetAsInteger(25000112);
    EXPECT_EQ(F(p, "HC").AsInteger(), 25000112);
    // A clinical history of its own stays when the D.N.I. is corrected.
    F(p, "HC").SetAsInteger(777);
    F(p, "DNI").SetAsInteger(25000110);
    EXPECT_EQ(F(p, "HC").AsInteger(), 777);
    // Back to 0, it follows the D.N.I. again.
    F(p, "HC").SetAsInteger(0);
    F(p, "DNI").SetAsInteger(25000113);
    EXPECT_EQ(F(p, "HC").AsInteger(), 25000113);
    F(p, "APELLIDO").SetAsString(QStringLiteral("Núñez"));
    p->Query->Post();
    EXPECT_FALSE(p->LastApplyFailed());
    EXPECT_EQ(column("SELECT DNI || ' ' || HC || ' ' || MEDICO || ' ' || APELLIDO FROM Paciente"),
              QStringList{"25000113 25000113 0 Núñez"});

    // Editing a row whose history number is given keeps it.
    p->Query->Edit();
    F(p, "DNI").SetAsInteger(25000114);
    p->Query->Post();
    EXPECT_EQ(column("SELECT DNI || ' ' || HC FROM Paciente"), QStringList{"25000114 25000113"});

    // Another patient's clinical history is refused before posting; the row stays in edit.
    addRow(30111222, "Ruiz", "Eva");
    messages.clear();
    p->Query->Edit();
    F(p, "HC").SetAsInteger(30111222);
    EXPECT_THROW(p->Query->Post(), Abort);
    EXPECT_EQ(texts(), QStringList{"La H. Clínica 30111222 ya corresponde a otro paciente (D.N.I. 30111222)"});
    EXPECT_EQ(p->Query->State(), DataSetState::Edit);
    // Its own number again goes through: the row is not its own duplicate.
    F(p, "HC").SetAsInteger(25000113);
    p->Query->Post();
    EXPECT_FALSE(p->LastApplyFailed());
    ASSERT_TRUE(p->Query->Locate(QStringLiteral("DNI"), 25000114));
    p->Query->Delete();
    EXPECT_EQ(column("SELECT DNI FROM Paciente"), QStringList{"30111222"});
}

TEST_F(PacienteEntity, FullNameAndAgeAreCalculatedForEveryRow)
{
    createTable();
    struct Row {
        int dni;
        const char* apellido;
        const char* nombre;
        const char* nacimiento;
        const char* completo;
        const char* edad;
    };
    const Row rows[] = {
        {1, "Pérez", "Ana María", "1990-03-10", "Pérez, Ana María", "34 Años"},
        {2, "Pérez", "", "2024-03-09", "Pérez", "1 Día"},
        {3, "", "Ana", "2023-03-11", "Ana", "11 Meses"},
        {4, "", "", "", "", ""},
    };
    for (const Row& r : rows) addRow(r.dni, QString::fromUtf8(r.apellido), QString::fromUtf8(r.nombre), 0, r.nacimiento);
    TEntidadPaciente* p = paciente();
    for (const Row& r : rows) {
        ASSERT_TRUE(p->Query->Locate(QStringLiteral("DNI"), r.dni));
        EXPECT_EQ(F(p, "NombreCompleto").AsString(), QString::fromUtf8(r.completo)) << r.dni;
        EXPECT_EQ(F(p, "Edad").AsString(), QString::fromUtf8(r.edad)) << r.dni;
    }
    // "Today" is the clock's: a day later the second patient is two days old.
    today = today.addDays(1);
    p->Query->Close();
    p->Open();
    ASSERT_TRUE(p->Query->Locate(QStringLiteral("DNI"), 2));
    EXPECT_EQ(F(p, "Edad").AsString(), "2 Días");
}

TEST(PacienteAge, TextForBirthAndToday)
{
    struct Case {
        QDate birth;
        QDate today;
        const char* text;
    };
    const Case cases[] = {
        {{2024, 3, 10}, {2024, 3, 10}, ""},          // born today
        {{2024, 3, 11}, {2024, 3, 10}, ""},          // not born yet
        {{2030, 1, 1}, {2024, 3, 10}, ""},
        {{2024, 3, 9}, {2024, 3, 10}, "1 Día"},
        {{2024, 2, 29}, {2024, 3, 1}, "1 Día"},      // across the end of a leap February
        {{2024, 2, 14}, {2024, 3, 10}, "25 Días"},   // previous month, later day
        {{2023, 12, 20}, {2024, 1, 5}, "16 Días"},   // across the end of the year
        {{2024, 2, 10}, {2024, 3, 10}, "1 Mes"},
        {{2024, 1, 31}, {2024, 3, 1}, "1 Mes"},
        {{2023, 11, 15}, {2024, 2, 20}, "3 Meses"},  // across the end of the year
        {{2023, 3, 11}, {2024, 3, 10}, "11 Meses"},
        {{2023, 3, 10}, {2024, 3, 10}, "1 Año"},     // exactly one year
        {{2022, 3, 9}, {2024, 3, 10}, "2 Años"},     // two years and a day
        {{2020, 2, 29}, {2021, 2, 28}, "11 Meses"},
        {{2020, 2, 29}, {2021, 3, 1}, "1 Año"},
        {{1934, 3, 11}, {2024, 3, 10}, "89 Años"},
        {{1024, 3, 10}, {2024, 3, 10}, "1000 Años"}, // a mistyped year shows as such
        {{}, {2024, 3, 10}, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pacientes::AgeText(c.birth, c.today), QString::fromUtf8(c.text))
            << c.birth.toString(Qt::ISODate).toStdString() << " on " << c.today.toString(Qt::ISODate).toStdString();
}

// ---------------------------------------------------------------- with the providers

namespace {

class PacienteConPrestadores : public PacienteFixture {
protected:
    void SetUp() override
    {
        PacienteFixture::SetUp();
        withProviders();
        addRow(1, "Acosta", "Eva", 100);
        addRow(2, "Benítez", "Juan", 100);
        addRow(3, "Cabrera", "Sol", 200);
        addRow(4, "Díaz", "Leo", 0);
        messages.clear();
    }
    QStringList medicos() { return column("SELECT DNI || ':' || MEDICO FROM Paciente ORDER BY DNI"); }
};

}  // namespace

TEST_F(PacienteConPrestadores, ShowsTheFamilyDoctorsNameAndFollowsTheProvidersChanges)
{
    TEntidadPaciente* p = paciente();
    ASSERT_TRUE(p->GetPrestador());
    EXPECT_EQ(p->GetPrestador(), p->GetPrestador());  // kept for the entity's life
    EXPECT_EQ(p->GetPrestador()->ClaseEntidad(), "Prestador");
    const std::pair<int, const char*> doctors[] = {{1, "Ibáñez, Laura"}, {3, "Sosa, Raúl"}, {4, ""}};
    for (const auto& [dni, name] : doctors) {
        ASSERT_TRUE(p->Query->Locate(QStringLiteral("DNI"), dni));
        EXPECT_EQ(F(p, "NombreMedico").AsString(), QString::fromUtf8(name)) << dni;
    }

    // Provider rows written through the providers' entity carry into their patients.
    auto* pr = broker.getEntity(QStringLiteral("Prestador"), TEntityType::etMain);
    pr->Open();
    ASSERT_TRUE(pr->Query->Locate(QStringLiteral("DNI"), 200));
    pr->Query->Edit();
    F(pr, "DNI").SetAsInteger(250);
    pr->Query->Post();
    ASSERT_FALSE(pr->LastApplyFailed()) << texts().join(" | ").toStdString();
    EXPECT_EQ(medicos(), QStringList({"1:100", "2:100", "3:250", "4:0"}));

    ASSERT_TRUE(pr->Query->Locate(QStringLiteral("DNI"), 100));
    pr->Query->Delete();
    ASSERT_FALSE(pr->LastApplyFailed()) << texts().join(" | ").toStdString();
    EXPECT_EQ(column("SELECT COUNT(*) FROM Prestador WHERE DNI = 100"), QStringList{"0"});
    EXPECT_EQ(medicos(), QStringList({"1:0", "2:0", "3:250", "4:0"}));

    // The patients' instance sees the renumbered doctor once it reads again.
    p->Query->Close();
    p->Open();
    ASSERT_TRUE(p->Query->Locate(QStringLiteral("DNI"), 3));
    EXPECT_EQ(F(p, "NombreMedico").AsString(), "Sosa, Raúl");
}

TEST_F(PacienteEntity, AFailedSaveTellsWhyOnASecondLine)
{
    createTable();
    addRow(20111222, "Gómez", "Ana");
    struct Case {
        const char* what;
        int dni;
        const char* field;
        QString value;
        QString reason;
    };
    const Case cases[] = {
        {"D.N.I. repetido", 20111222, "APELLIDO", QStringLiteral("Pérez"), QStringLiteral("Ya existe un elemento con ese D.N.I.")},
        {"apellido de 300 letras", 30000001, "APELLIDO", QString(300, QLatin1Char('a')),
         QStringLiteral("Apellido admite hasta 40 caracteres")},
        {"carácter fuera del juego", 30000002, "DOMICILIO", QStringLiteral("Łódź"),
         QStringLiteral("Domicilio contiene el carácter «Ł», que la base de datos no admite")},
    };
    TEntidadPaciente* p = paciente();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        messages.clear();
        p->Query->Insert();
        F(p, "DNI").SetAsInteger(c.dni);
        F(p, c.field).SetAsString(c.value);
        p->Query->Post();
        EXPECT_TRUE(p->LastApplyFailed());
        ASSERT_EQ(texts().size(), 1) << texts().join(" | ").toStdString();
        EXPECT_EQ(texts()[0], QStringLiteral("No se pudo realizar el cambio\n") + c.reason);
        if (p->Query->State() != DataSetState::Browse) p->Query->Cancel();
    }
    EXPECT_EQ(column("SELECT DNI FROM Paciente"), QStringList{"20111222"});
}
