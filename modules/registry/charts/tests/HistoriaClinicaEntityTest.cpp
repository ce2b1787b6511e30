// The clinical-history entity on embedded Firebird: its table and statements, new entries under
// a patient, the date check, the age on the entry's date, type names given by decorators, the
// cascades from patients and providers, and the history opened alone following the main
// patient.
#include "modules/registry/charts/tests/HistoriaClinicaFixture.h"

#include "framework/decor/UEDecorableEntity.h"

#include "platform/core/DateTime.h"

#include <stdexcept>

using namespace qx;
using namespace hclinica_test;

// Names type 2 as the studies module does; fails on type 9.
class TNombraEstudio : public TBaseDecorator, public INombreTipoHC {
    Q_OBJECT
    Q_INTERFACES(INombreTipoHC)
public:
    // The decorators are registered by meta-object alone, and Qt can create an object from one
    // only through an invokable constructor.
    Q_INVOKABLE TNombraEstudio() = default;
    QString Clase() override { return QStringLiteral("NombraEstudio"); }
    QString NombreTipo(int Tipo) override
    {
        // Type 9 plays a decorator that breaks while being asked. The empty text for other codes
        // means "not mine" and lets the entity go on looking.
        if (Tipo == 9) throw std::runtime_error("tipo roto");
        return Tipo == 2 ? QStringLiteral("Estudio") : QString();
    }
};

// A decorator that knows no types.
class TSinTipos : public TBaseDecorator {
    Q_OBJECT
public:
    // It does not offer INombreTipoHC, so the entity has to pass over it when looking for a type's
    // name.
    Q_INVOKABLE TSinTipos() = default;
    QString Clase() override { return QStringLiteral("SinTipos"); }
};

namespace {

using Historia = HistoriaFixture;

}  // namespace

// Checks the fixed contract of the entity in one go: table layout, class answers, statements, sort
// groups, lookup and field settings. Nothing is posted here.
TEST_F(Historia, TableStatementsAndClassAnswers)
{
    // Ordering by position makes the test cover the order of the columns, not just their names.
    // System names are padded with blanks, hence the TRIM.
    EXPECT_EQ(column("SELECT TRIM(RDB$FIELD_NAME) FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME = 'HCLINICA' "
                     "ORDER BY RDB$FIELD_POSITION"),
              QStringList({"PACIENTE", "FECHA", "MEDICO", "TIPO", "DATOS"}));
    EXPECT_EQ(column("SELECT TRIM(s.RDB$FIELD_NAME) FROM RDB$RELATION_CONSTRAINTS c JOIN RDB$INDEX_SEGMENTS s "
                     "ON s.RDB$INDEX_NAME = c.RDB$INDEX_NAME WHERE c.RDB$RELATION_NAME = 'HCLINICA' AND "
                     "c.RDB$CONSTRAINT_TYPE = 'PRIMARY KEY' ORDER BY s.RDB$FIELD_POSITION"),
              QStringList({"PACIENTE", "FECHA", "MEDICO", "TIPO"}));
    EXPECT_EQ(column("SELECT TRIM(RDB$INDEX_NAME) FROM RDB$INDICES WHERE RDB$INDEX_NAME = 'IXHCLINICA_TIPO'"),
              QStringList{"IXHCLINICA_TIPO"});

    // These answers come from the class, before an instance exists.
    const auto* clase = AsValidatedClass(TEntidadHistoriaClinica::StaticClass());
    ASSERT_TRUE(clase);
    EXPECT_EQ(clase->Clase(), "HistoriaClinica");
    EXPECT_EQ(clase->Nombre(true), "&Historia Clínica");
    EXPECT_EQ(clase->Nombre(false), "Historia Clínica");
    EXPECT_FALSE(clase->Abstracta());
    EXPECT_TRUE(clase->RequierePadre());
    EXPECT_EQ(clase->ValidParentCount(), 2);
    EXPECT_EQ(clase->ValidParent(0), "Paciente");
    EXPECT_EQ(clase->ValidParent(1), "Prestador");
    // One past the last parent gives an empty text.
    EXPECT_EQ(clase->ValidParent(2), "");

    TEntidadPaciente* p = paciente();
    TEntidadHistoriaClinica* h = historia(p);
    ASSERT_TRUE(h && h->Active());
    // A provider is a valid parent but no filter parent: it has cascades into the entries, yet the
    // history cannot be listed under it.
    EXPECT_TRUE(h->ValidFilterParent(TEntidadPaciente::StaticClass()));
    EXPECT_FALSE(h->ValidFilterParent(TEntidadPrestador::StaticClass()));
    // The sort is an overlay after the entity's own two lines.
    EXPECT_EQ(h->Query->SQL().mid(0, 2),
              QStringList({"SELECT PACIENTE, FECHA, MEDICO, TIPO, DATOS from HCLINICA HC", " WHERE PACIENTE=:DNI "}));
    EXPECT_EQ(h->ABMObject->ModifySQL(), QStringList{TEntidadHistoriaClinica::kModifySQL});
    EXPECT_EQ(h->ABMObject->InsertSQL(), QStringList{TEntidadHistoriaClinica::kInsertSQL});
    EXPECT_EQ(h->ABMObject->DeleteSQL(), QStringList{TEntidadHistoriaClinica::kDeleteSQL});
    QStringList l;
    // The statements run for a change of the parent row. :Old_DNI finds the entries by the number
    // before the change, and :DNI supplies the new one.
    h->GetPreABM("Paciente", UpdateKind::Delete, l);
    EXPECT_EQ(l, QStringList({"DELETE FROM HClinica WHERE", "Paciente = :Old_DNI"}));
    h->GetPreABM("Paciente", UpdateKind::Modify, l);
    EXPECT_EQ(l, QStringList({"UPDATE HClinica SET ", "Paciente = :DNI WHERE Paciente =:Old_DNI"}));
    // Unlike a patient's, a provider's deletion keeps the entries and sets Medico to 0, the code
    // for no provider.
    h->GetPreABM("Prestador", UpdateKind::Delete, l);
    EXPECT_EQ(l, QStringList({"UPDATE HClinica SET ", "Medico = 0 WHERE Medico = :Old_DNI"}));
    h->GetPreABM("Prestador", UpdateKind::Modify, l);
    EXPECT_EQ(l, QStringList({"UPDATE HClinica SET ", "Medico = :DNI WHERE Medico = :Old_DNI"}));
    for (const char* parent : {"Paciente", "Prestador"})
        for (UpdateKind k : {UpdateKind::Insert, UpdateKind::Modify, UpdateKind::Delete}) {
            // The list still holds the provider's statement on the first pass, so finding it empty
            // also shows that the call clears it.
            h->GetPosABM(parent, k, l);
            EXPECT_TRUE(l.isEmpty()) << parent;
        }

    // Sort groups: by patient and date, by provider and type.
    ASSERT_EQ(h->SortGroupsCount(), 2);
    for (int g = 0; g < 2; ++g) {
        QList<Field*> fields;
        h->AddSortGroupFields(g, fields);
        QStringList names;
        for (Field* f : fields) names << f->FieldName();
        EXPECT_EQ(names, g == 0 ? QStringList({"PACIENTE", "FECHA", "MEDICO", "TIPO"})
                                : QStringList({"MEDICO", "TIPO", "MEDICO", "FECHA"}));
    }
    Field* key = nullptr;
    Field* shown = nullptr;
    QString lookupClass, keyName, shownName;
    h->LookupData(0, key, shown, lookupClass, keyName, shownName);
    // Compared by address: the lookup must hand out the dataset's own field objects, not just
    // matching names.
    EXPECT_EQ(key, &F(h, "MEDICO"));
    EXPECT_EQ(shown, &F(h, "NombreMedico"));
    EXPECT_EQ(lookupClass, "Prestador");
    EXPECT_EQ(keyName, "DNI");
    EXPECT_EQ(shownName, "NombreCompleto");

    // Fields: labels, formats, what is hidden and required.
    EXPECT_FALSE(F(h, "PACIENTE").Visible());
    // The test at the end of the file checks the opposite case, with no provider class registered.
    EXPECT_TRUE(F(h, "MEDICO").Visible()) << "providers are registered";
    EXPECT_EQ(F(h, "MEDICO").DisplayLabel(), "Médico");
    EXPECT_EQ(F(h, "FECHA").DisplayFormat(), "dd/mm/YYYY HH:nn");
    EXPECT_EQ(F(h, "FECHA").EditMask(), "99/99/0099 99:99");
    EXPECT_EQ(F(h, "TIPO").DefaultExpression(), "1");
    for (const char* name : {"PACIENTE", "FECHA", "TIPO", "DATOS"}) EXPECT_TRUE(F(h, name).Required()) << name;
    EXPECT_EQ(F(h, "NombreMedico").Kind(), FieldKind::Lookup);
    EXPECT_EQ(F(h, "EdadPaciente").Size(), 40);
    EXPECT_EQ(h->ABMPosParent->ModifySQL(), QStringList{"UPDATE HClinica SET Paciente = :DNI WHERE Paciente =:Old_DNI"})
        << "a filter parent gives no update statements; the stored defaults stay";
}

// Appends entries under three patients to check the defaults, then edits and deletes one to check
// that the statements hit a single row.
TEST_F(Historia, NewEntriesTakeThePatientItsDoctorTypeOneAndNow)
{
    TEntidadPaciente* p = paciente();
    TEntidadHistoriaClinica* h = historia(p);
    ASSERT_TRUE(h);
    struct Case {
        int dni;
        int medico;
        const char* nombreMedico;
    } cases[] = {{1, 0, ""}, {2, 100, "Ibáñez, Laura"}};
    // Patient 1 has no doctor, so the entry gets 0 and an empty name; patient 2 brings provider
    // 100.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dni);
        ASSERT_TRUE(p->Query->Locate(QStringLiteral("DNI"), c.dni));
        // The default date must fall between two clock readings. A TDateTime counts days, so 1.0 /
        // 86400 is one second of tolerance for rounding.
        const TDateTime before = Now();
        h->Query->Append();
        EXPECT_EQ(F(h, "PACIENTE").AsInteger(), c.dni);
        EXPECT_EQ(F(h, "MEDICO").AsInteger(), c.medico);
        EXPECT_EQ(F(h, "TIPO").AsInteger(), 1);
        EXPECT_GE(F(h, "FECHA").AsDateTime(), before - 1.0 / 86400);
        EXPECT_LE(F(h, "FECHA").AsDateTime(), Now() + 1.0 / 86400);
        // Calculated at once, before the row is posted.
        EXPECT_EQ(F(h, "NombreTipo").AsString(), "Anotación");
        EXPECT_EQ(F(h, "NombrePaciente").AsString(), c.dni == 1 ? "Acosta, Eva" : "Benítez, Juan");
        F(h, "DATOS").SetAsString(QStringLiteral("{\\rtf1\\ansi Control\\par}"));
        h->Query->Post();
        // The provider's name is read after posting, while type and patient names were already
        // checked on the new row.
        EXPECT_EQ(F(h, "NombreMedico").AsString(), QString::fromUtf8(c.nombreMedico));
    }
    EXPECT_EQ(column("SELECT PACIENTE || ':' || MEDICO || ':' || TIPO FROM HClinica ORDER BY PACIENTE"),
              QStringList({"1:0:1", "2:100:1"}));

    // A provider left empty is stored as none (0); a prescription is type 0.
    ASSERT_TRUE(p->Query->Locate(QStringLiteral("DNI"), 3));
    h->Query->Append();
    // MEDICO belongs to the primary key and so cannot be stored as null; the entity has to turn
    // the cleared field into 0.
    F(h, "MEDICO").Clear();
    F(h, "TIPO").SetAsInteger(0);
    F(h, "DATOS").SetAsString(QStringLiteral("{\\rtf1\\ansi Receta\\par}"));
    h->Query->Post();
    EXPECT_EQ(F(h, "NombreTipo").AsString(), "Receta");
    EXPECT_EQ(column("SELECT MEDICO || ':' || TIPO FROM HClinica WHERE PACIENTE = 3"), QStringList{"0:0"});

    // Types other than annotation and prescription are not typed in here.
    h->Query->Edit();
    // The refusal comes on assignment, not on posting. The row stays in edit mode, so it is
    // cancelled below.
    EXPECT_THROW(F(h, "TIPO").SetAsInteger(2), std::exception);
    h->Query->Cancel();

    // Each patient shows their own entries; an entry is changed and deleted by all four keys.
    addEntry(1, "2024-01-05 09:30:00", 200, 0, "Ibuprofeno");
    ASSERT_TRUE(p->Query->Locate(QStringLiteral("DNI"), 1));
    // addEntry goes around the open dataset, so a refresh is needed to see the row.
    h->Refresh();
    // One entry comes from the loop above and one from addEntry.
    EXPECT_EQ(h->Query->RecordCount(), 2);
    ASSERT_TRUE(h->Query->Locate(QStringLiteral("MEDICO"), 200));
    h->Query->Edit();
    F(h, "DATOS").SetAsString(QStringLiteral("{\\rtf1\\ansi Paracetamol\\par}"));
    h->Query->Post();
    // DATOS is a blob, so it is cast to text before it can be compared.
    EXPECT_EQ(column("SELECT CAST(DATOS AS VARCHAR(100)) FROM HClinica WHERE PACIENTE = 1 AND MEDICO = 200"),
              QStringList{"{\\rtf1\\ansi Paracetamol\\par}"});
    // Patient 1's other entry differs in provider and must survive, as "1:0" below shows.
    h->Query->Delete();
    EXPECT_EQ(column("SELECT PACIENTE || ':' || MEDICO FROM HClinica ORDER BY PACIENTE, MEDICO"),
              QStringList({"1:0", "2:100", "3:0"}));
}

// Tries dates around both limits on unposted rows. An out-of-range date is recorded as an invalid
// field with its message instead of raising an exception.
TEST_F(Historia, TheDateMustFallBetweenBirthAndTomorrow)
{
    TEntidadPaciente* p = paciente();
    TEntidadHistoriaClinica* h = historia(p);
    ASSERT_TRUE(h);
    // Written in the format of the message, which names tomorrow's date as the limit.
    const QString tomorrow = QDateTime::currentDateTime().addDays(1).toString(QStringLiteral("dd/MM/yyyy"));
    const QDateTime now = QDateTime::currentDateTime();
    struct Case {
        int dni;
        QDateTime fecha;
        QString message;  // empty: accepted
    } cases[] = {
        {1, now.addDays(2), QStringLiteral("Fecha debe ser menor que ") + tomorrow},
        {1, QDateTime(QDate(1990, 3, 9), QTime(12, 0)), QStringLiteral("Fecha debe ser mayor a 10/03/1990")},
        {1, QDateTime(QDate(1990, 3, 10), QTime(12, 0)), {}},
        {1, now.addSecs(3600), {}},
        // Without a birth date only the upper bound holds.
        {3, QDateTime(QDate(1920, 1, 1), QTime(8, 0)), {}},
    };
    // The patient born on 10/03/1990 is refused at noon on the 9th and accepted at noon on the
    // 10th, so the day of birth itself counts as valid.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fecha.toString().toStdString());
        ASSERT_TRUE(p->Query->Locate(QStringLiteral("DNI"), c.dni));
        h->Query->Append();
        F(h, "FECHA").SetAsDateTime(FromQDateTime(c.fecha));
        if (c.message.isEmpty()) {
            EXPECT_EQ(h->GetInvalidCount(), 0);
        } else {
            ASSERT_EQ(h->GetInvalidCount(), 1);
            EXPECT_EQ(h->GetInvalidField(0), &F(h, "FECHA"));
            EXPECT_EQ(h->GetInvalidMessage(0), c.message);
            EXPECT_FALSE(h->ActionUpdate(h->AAceptar)) << "the entry cannot be accepted";
        }
        // Cancelling drops the row, so no case leaves an entry behind for the next.
        h->Query->Cancel();
    }
}

// Calls the plain function without a database, going through each change of unit and both singular
// and plural forms.
TEST(HistoriaEdad, AgeOnTheEntrysDate)
{
    using hclinica::AgeOnDate;
    // All cases count from the 15th. The entry of 10/04/2020 gives 16 days left in March plus 10,
    // so 26. That of 01/02/2030 has 9 years complete on 15/03/2029 and 10 months more on
    // 15/01/2030.
    const QDate birth(2020, 3, 15);
    struct Case {
        QDate entry;
        const char* text;
    } cases[] = {
        {QDate(2020, 3, 15), ""},  // on the birth date
        {QDate(2020, 3, 1), ""},   // before it
        {QDate(2020, 3, 16), "1 Día"},
        {QDate(2020, 3, 20), "5 Días"},
        {QDate(2020, 4, 10), "26 Días"},  // under a month, across its end
        {QDate(2020, 4, 15), "1 Mes"},
        {QDate(2020, 9, 20), "6 Meses"},
        {QDate(2021, 3, 10), "11 Meses"},  // the month of birth, before its day
        {QDate(2021, 3, 15), "1 Año"},
        {QDate(2021, 5, 15), "1 Año y 2 Meses"},  // 14 months
        {QDate(2021, 6, 14), "1 Año y 2 Meses"},
        {QDate(2022, 3, 14), "1 Año y 11 Meses"},
        {QDate(2030, 2, 1), "9 Años y 10 Meses"},
        {QDate(), ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AgeOnDate(birth, c.entry), QString::fromUtf8(c.text)) << c.entry.toString().toStdString();
    // An invalid birth date gives an empty text, as an invalid entry date does above.
    EXPECT_EQ(AgeOnDate(QDate(), QDate(2021, 1, 1)), "");
}

// The calculated fields read the patient's row, so the same code is checked under a patient with a
// birth date and one without.
TEST_F(Historia, AgeAndPatientNameFollowTheParentRow)
{
    addEntry(2, "2024-03-15 10:00:00", 100, 1, "Control");  // born 15/01/2023
    // This entry falls on the day of birth itself, so its age must be empty in spite of the later
    // hour.
    addEntry(2, "2023-01-15 18:00:00", 100, 0, "Nacimiento");
    addEntry(3, "2024-03-15 10:00:00", 200, 1, "Sin fecha de nacimiento");
    TEntidadPaciente* p = paciente();
    TEntidadHistoriaClinica* h = historia(p);
    ASSERT_TRUE(p->Query->Locate(QStringLiteral("DNI"), 2));
    h->Refresh();
    ASSERT_TRUE(h->Query->Locate(QStringLiteral("TIPO"), 1));
    // From 15/01/2023 to 15/03/2024 there are 14 months, which make one year and two months.
    EXPECT_EQ(F(h, "EdadPaciente").AsString(), "1 Año y 2 Meses");
    EXPECT_EQ(F(h, "NombrePaciente").AsString(), "Benítez, Juan");
    EXPECT_EQ(F(h, "NombreMedico").AsString(), "Ibáñez, Laura");
    ASSERT_TRUE(h->Query->Locate(QStringLiteral("TIPO"), 0));
    EXPECT_EQ(F(h, "EdadPaciente").AsString(), "");
    EXPECT_EQ(F(h, "NombreTipo").AsString(), "Receta");
    ASSERT_TRUE(p->Query->Locate(QStringLiteral("DNI"), 3));
    h->Refresh();
    // Without a birth date the field must be null, which is stricter than comparing it with an
    // empty text.
    EXPECT_TRUE(F(h, "EdadPaciente").IsNull());
    EXPECT_EQ(F(h, "NombrePaciente").AsString(), "Cabrera, Sol");
}

// Registers one decorator that knows no types and one that names type 2, then reads the names of
// five entries with different codes.
TEST_F(Historia, DecoratorsNameTheirOwnTypes)
{
    DecoratorBroker().registerDecorator(QStringLiteral("HistoriaClinica"), &TSinTipos::staticMetaObject);
    // Registered in lower case on purpose: both decorators must reach the same entity, as the
    // count of 2 below confirms.
    DecoratorBroker().registerDecorator(QStringLiteral("historiaclinica"), &TNombraEstudio::staticMetaObject);
    // Unregisters in its destructor, so a failed ASSERT that leaves the test early does not leave
    // the decorators to later tests.
    struct Unregister {
        ~Unregister()
        {
            DecoratorBroker().unregisterDecorator(QStringLiteral("HistoriaClinica"), &TNombraEstudio::staticMetaObject);
            DecoratorBroker().unregisterDecorator(QStringLiteral("HistoriaClinica"), &TSinTipos::staticMetaObject);
        }
    } unregister;
    addEntry(1, "2024-01-01 10:00:00", 0, 0, "a");
    addEntry(1, "2024-01-02 10:00:00", 0, 1, "b");
    addEntry(1, "2024-01-03 10:00:00", 0, 2, "c");
    addEntry(1, "2024-01-04 10:00:00", 0, 7, "d");
    addEntry(1, "2024-01-05 10:00:00", 0, 9, "e");
    TEntidadPaciente* p = paciente();
    TEntidadHistoriaClinica* h = historia(p);
    ASSERT_EQ(h->getDCount(), 2);
    ASSERT_TRUE(p->Query->Locate(QStringLiteral("DNI"), 1));
    h->Refresh();
    // Types 0 and 1 have their built-in names and 2 is named by the decorator. Type 7 is named by
    // nobody and 9 makes the decorator throw, so both fall back to "Receta".
    EXPECT_EQ(rows(h, "NombreTipo"), QStringList({"Receta", "Anotación", "Estudio", "Receta", "Receta"}));
    EXPECT_EQ(h->NombreDeTipo(2), "Estudio");
    EXPECT_EQ(h->NombreDeTipo(9), "Receta") << "a failing decorator is skipped";
}

// Changes parents through their own entities and reads the entries straight from the table, so the
// cascades are judged by what was stored.
TEST_F(Historia, PatientsAndProvidersCarryIntoTheirEntries)
{
    addEntry(1, "2024-01-01 10:00:00", 100, 1, "a");
    addEntry(1, "2024-01-02 10:00:00", 200, 1, "b");
    addEntry(2, "2024-01-03 10:00:00", 100, 0, "c");
    addEntry(3, "2024-01-04 10:00:00", 200, 1, "d");
    // Ordered by date, which no cascade touches, so each entry keeps its place in the expected
    // lists.
    const auto entries = [this] {
        return column("SELECT PACIENTE || ':' || MEDICO FROM HClinica ORDER BY FECHA");
    };

    TDataEntity* pr = broker.getEntity(QStringLiteral("Prestador"), TEntityType::etMain);
    ASSERT_TRUE(pr);
    pr->Open();
    ASSERT_TRUE(pr->Query->Locate(QStringLiteral("DNI"), 100));
    // Provider 100 wrote the first and third entries; both drop to 0 and the two by 200 stay as
    // they were.
    pr->Query->Delete();
    EXPECT_EQ(entries(), QStringList({"1:0", "1:200", "2:0", "3:200"}));
    ASSERT_TRUE(pr->Query->Locate(QStringLiteral("DNI"), 200));
    pr->Query->Edit();
    // Both entries of provider 200 must follow to 201, the one of patient 1 and the one of patient
    // 3.
    F(pr, "DNI").SetAsInteger(201);
    pr->Query->Post();
    EXPECT_EQ(entries(), QStringList({"1:0", "1:201", "2:0", "3:201"}));

    TEntidadPaciente* p = paciente();
    ASSERT_TRUE(p->Query->Locate(QStringLiteral("DNI"), 3));
    p->Query->Edit();
    F(p, "DNI").SetAsInteger(30);
    p->Query->Post();
    EXPECT_EQ(entries(), QStringList({"1:0", "1:201", "2:0", "30:201"}));
    // The only question so far came from deleting the provider; changing a number asks nothing.
    EXPECT_EQ(messages, QStringList{"¿Desea eliminar permanentemente el elemento?"});

    // A patient with a clinical history is not deleted: the history would go with it.
    messages.clear();
    ASSERT_TRUE(p->Query->Locate(QStringLiteral("DNI"), 1));
    p->Query->Delete();  // refused and reported
    // The question comes first and the refusal second, hence index 1.
    ASSERT_GE(messages.size(), 2);
    EXPECT_EQ(messages[1], "No se puede realizar la modificación, el elemento está asociado a otros que debe borrar primero");
    EXPECT_EQ(entries(), QStringList({"1:0", "1:201", "2:0", "30:201"}));
    EXPECT_EQ(column("SELECT COUNT(*) FROM Paciente WHERE DNI = 1"), QStringList{"1"});
}

// Separates the two roles a number can have: the same D.N.I. stands in both tables, and each
// deletion may act in its own role alone.
TEST_F(Historia, DeletesOfProvidersAndPatientsWithEntries)
{
    // Provider 100 is also patient 100 of the practice, with entries of their own.
    addPatient(100, "Ibáñez", "Laura", 0);
    addEntry(1, "2024-01-01 10:00:00", 100, 1, "a");      // written by provider 100
    addEntry(100, "2024-01-02 10:00:00", 200, 1, "b");    // provider 100 as a patient
    addEntry(100, "2024-01-03 10:00:00", 0, 0, "c");
    exec("INSERT INTO Prestador (DNI, Apellido, Nombre, Matricula) VALUES (300, 'Paz', 'Ana', 'M-3')");
    const auto entries = [this] { return column("SELECT PACIENTE || ':' || MEDICO FROM HClinica ORDER BY FECHA"); };
    const QString refused = QStringLiteral(
        "No se puede realizar la modificación, el elemento está asociado a otros que debe borrar primero");

    TDataEntity* pr = broker.getEntity(QStringLiteral("Prestador"), TEntityType::etMain);
    ASSERT_TRUE(pr);
    pr->Open();
    TEntidadPaciente* p = paciente();
    // The cases run in order on one database. The first turns "1:100" into "1:0"; every later list
    // is equal to it because no further deletion may touch an entry.
    struct Case {
        const char* what;
        TDataEntity* entity;
        int dni;
        bool deleted;
        QStringList entries;
    } cases[] = {
        {"provider who is a patient with entries", pr, 100, true, {"1:0", "100:200", "100:0"}},
        {"provider without entries", pr, 300, true, {"1:0", "100:200", "100:0"}},
        {"patient with entries", p, 100, false, {"1:0", "100:200", "100:0"}},
        {"patient whose entries name a provider", p, 1, false, {"1:0", "100:200", "100:0"}},
        {"patient without entries, between patients with entries", p, 2, true, {"1:0", "100:200", "100:0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared for each case, so a refusal reported earlier cannot satisfy the check below.
        messages.clear();
        ASSERT_TRUE(c.entity->Query->Locate(QStringLiteral("DNI"), c.dni));
        c.entity->Query->Delete();
        const QString table = c.entity == pr ? QStringLiteral("Prestador") : QStringLiteral("Paciente");
        EXPECT_EQ(column(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE DNI = %2").arg(table).arg(c.dni)),
                  QStringList{c.deleted ? "0" : "1"});
        EXPECT_EQ(entries(), c.entries);
        // The refusal must appear exactly when the row is still there, so a silent refusal fails
        // the test as well.
        EXPECT_EQ(messages.contains(refused), !c.deleted) << messages.join(" | ").toStdString();
    }
}

// No decorator is registered here, so type 2 has no name, yet its entry must remain readable and
// editable.
TEST_F(Historia, AStudyEntryLoadsAndSavesWithoutTheStudiesModule)
{
    addEntry(1, "2024-01-01 10:00:00", 100, 2, "pedido");
    TEntidadPaciente* p = paciente();
    ASSERT_TRUE(p->Query->Locate(QStringLiteral("DNI"), 1));
    TEntidadHistoriaClinica* h = historia(p);
    ASSERT_EQ(h->Query->RecordCount(), 1);
    EXPECT_EQ(F(h, "TIPO").AsInteger(), 2);
    EXPECT_EQ(F(h, "NombreTipo").AsString(), "Receta");
    h->Query->Edit();
    // Only the body is assigned. TIPO is not set again, so its check does not stand in the way and
    // the stored 2 is kept.
    F(h, "DATOS").SetAsString(QStringLiteral("{\\rtf1\\ansi corregido\\par}"));
    h->Query->Post();
    EXPECT_EQ(column("SELECT TIPO || ':' || CAST(DATOS AS VARCHAR(100)) FROM HClinica"),
              QStringList{"2:{\\rtf1\\ansi corregido\\par}"});
    // Typed by hand, 2 is still refused while no module names it.
    h->Query->Edit();
    // Even the value the row already holds is refused when it is assigned.
    EXPECT_ANY_THROW(F(h, "TIPO").SetAsInteger(2));
    h->Query->Cancel();
}

// The entity is requested as a main instance, without a parent, and has to find one through its
// broker.
TEST_F(Historia, OpenedAloneItFollowsTheMainPatient)
{
    addEntry(1, "2024-01-01 10:00:00", 100, 1, "a");
    addEntry(2, "2024-01-02 10:00:00", 100, 1, "b");
    addEntry(2, "2024-01-03 10:00:00", 100, 0, "c");
    auto* h = dynamic_cast<TEntidadHistoriaClinica*>(broker.getEntity(QStringLiteral("HistoriaClinica"), TEntityType::etMain));
    ASSERT_TRUE(h);
    h->Open();
    // Read after Open, since opening is what attaches the entity to the main patient.
    TRelatedDataEntity* parent = h->ParentEntity();
    ASSERT_TRUE(parent);
    EXPECT_EQ(parent->ClaseEntidad(), "Paciente");
    EXPECT_EQ(parent->EntityType(), TEntityType::etMain);
    parent->Open();  // the patients' window opens it
    // Moving the patient is enough: the two entries of patient 2 must show up without a call to
    // Refresh on the history.
    ASSERT_TRUE(parent->Query->Locate(QStringLiteral("DNI"), 2));
    EXPECT_EQ(rows(h, "PACIENTE"), QStringList({"2", "2"}));
}

// Sets up its own database and broker, because the fixture's broker knows the provider class and
// this case needs one that does not.
TEST(HistoriaSinPrestadores, TheProviderStaysHiddenWithoutItsClass)
{
    test::app();
    // The order of these declarations matters: locals are destroyed in reverse, so the broker goes
    // before the database and the database before its temporary file.
    test::TempDatabase tmp(QStringLiteral("hclinica-solo"));
    TestDataBase data(tmp.path());
    TEntityBroker broker;
    // Set before an entity is requested, so that each one finds its table created.
    broker.setOnCreate([&data](TDataEntity* e) { data.CreateTable(e); });
    broker.SetDataBase(data.MainDatabase.get());
    broker.addClass(TEntidadPaciente::StaticClass());
    broker.addClass(TEntidadHistoriaClinica::StaticClass());
    // Answers any question with yes, so no modal dialog can hold up the test. The hook is not tied
    // to a local object and is therefore removed at the end.
    SetDialogHook([](const QString&, TMsgDlgType, TMsgDlgButtons) { return int(mrYes); });
    TDataEntity* h = broker.getEntity(QStringLiteral("HistoriaClinica"), TEntityType::etMain);
    ASSERT_TRUE(h);
    h->Open();
    EXPECT_TRUE(h->Active());
    // The field still exists, since FieldByName finds it; without the provider class it is just
    // not shown.
    EXPECT_FALSE(h->Query->FieldByName(QStringLiteral("MEDICO")).Visible());
    SetDialogHook(nullptr);
}

#include "HistoriaClinicaEntityTest.moc"
