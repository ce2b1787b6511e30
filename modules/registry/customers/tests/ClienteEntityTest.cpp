// The customers' entity on embedded Firebird beside the patients: the table made from the
// entity's script, patients without a customer row listed as final consumers, a patient row
// made a customer when it is edited (once), new customers numbered from the generator, the
// cascades from the patients, the union sorted by column positions and the CUIT validity text.
#include "modules/registry/customers/tests/ClienteFixture.h"

#include "framework/core/UEntityDataBase.h"

#include "platform/core/Exceptions.h"
#include "platform/db/SqlStatement.h"

using namespace qx;
using namespace clientes_test;

namespace {

// Adds nothing to the fixture; it gives these tests their suite name.
class ClienteEntity : public ClienteFixture {};

}  // namespace

TEST_F(ClienteEntity, MakesItsTableAndGeneratorOnFirstUse)
{
    createTable();
    messages.clear();
    TEntidadCliente* c = clientes();
    ASSERT_EQ(texts().size(), 1) << texts().join(" | ").toStdString();  // the broker's question
    // With no patients and no customers both halves of the union are empty, so the dataset is open
    // but holds no row.
    ASSERT_TRUE(c->Active());
    EXPECT_TRUE(c->Query->IsEmpty());
    // Types: 8 integer, 16 bigint, 37 varchar, 261 blob; the last number is NOT NULL.
    EXPECT_EQ(column("SELECT TRIM(RF.RDB$FIELD_NAME) || ' ' || FL.RDB$FIELD_TYPE || ' ' || "
                     "COALESCE(FL.RDB$CHARACTER_LENGTH, 0) || ' ' || COALESCE(RF.RDB$NULL_FLAG, 0) "
                     "FROM RDB$RELATION_FIELDS RF JOIN RDB$FIELDS FL ON FL.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE "
                     "WHERE RF.RDB$RELATION_NAME = 'CLIENTE' ORDER BY RF.RDB$FIELD_POSITION"),
              QStringList({"NUMERO 8 0 1", "CUIT 16 0 0", "NOMBRE 37 120 1", "DOMICILIO 37 120 0", "TELEFONO 37 60 0",
                           "IVA 37 60 0", "PACIENTE 8 0 0", "NOTAS 261 0 0"}));
    // The prefix IX leaves out the index Firebird makes for the primary key, so only the three the
    // script names are compared.
    EXPECT_EQ(column("SELECT TRIM(S.RDB$INDEX_NAME) || ':' || TRIM(S.RDB$FIELD_NAME) FROM RDB$INDEX_SEGMENTS S "
                     "JOIN RDB$INDICES I ON I.RDB$INDEX_NAME = S.RDB$INDEX_NAME "
                     "WHERE I.RDB$RELATION_NAME = 'CLIENTE' AND I.RDB$INDEX_NAME STARTING WITH 'IX' ORDER BY 1"),
              QStringList({"IXCLIENTE_CUIT:CUIT", "IXCLIENTE_NOMBRE:NOMBRE", "IXCLIENTE_PACIENTE:PACIENTE"}));
    // The script already includes the patient index, so a new table has nothing to alter. The
    // lookup uses capitals because Firebird stores unquoted names that way.
    EXPECT_FALSE(c->TableDifferent());
    EXPECT_EQ(column("SELECT TRIM(RDB$GENERATOR_NAME) FROM RDB$GENERATORS WHERE RDB$GENERATOR_NAME = 'SCCLIENTE'"),
              QStringList{"SCCLIENTE"});
    EXPECT_TRUE(c->TableExists());

    // Class-level answers the menu and the brokers rely on.
    EXPECT_EQ(c->NombreEntidad(true), "&Clientes");
    EXPECT_EQ(c->NombreEntidad(false), "Clientes");
    const ValidatedEntityClass* meta = c->ValidatedClass();
    ASSERT_TRUE(meta);
    // A patient may be the parent but need not be: customers also open on their own.
    EXPECT_FALSE(meta->RequierePadre());
    EXPECT_EQ(meta->ValidParentCount(), 1);
    EXPECT_EQ(meta->ValidParent(0), "Paciente");
    EXPECT_EQ(c->RelocateFields(), "numero");
    // The accents come through only because addField reads its labels as UTF-8.
    EXPECT_EQ(F(c, "numero").DisplayLabel(), "Número");
    EXPECT_FALSE(F(c, "numero").Visible());
    EXPECT_EQ(F(c, "CUIT").DisplayLabel(), "CUIT/DNI");
    EXPECT_EQ(F(c, "IVA").DisplayLabel(), "Posición IVA");
    EXPECT_EQ(F(c, "telefono").DisplayLabel(), "Teléfono");
}

TEST_F(ClienteEntity, AnOlderTableGetsThePatientIndexWhenValidated)
{
    createTable();
    messages.clear();
    // The table as older versions made it: every statement of the script but the new index.
    QStringList script;
    TEntidadCliente::getCreateSQL(script);
    // removeOne compares whole entries, so this also requires the index statement to be an entry
    // of its own, identical to the constant.
    ASSERT_TRUE(script.removeOne(QString::fromLatin1(TEntidadCliente::kIndicePacienteSQL)));
    {
        SqlStatement st(&tmp.db(), &tmp.tr());
        RunScriptLines(st, CreateScriptSection(script, 0));
        // Firebird completes table and index creation at commit, so this has to happen before the
        // entity looks for them.
        tmp.tr().CommitRetaining();
    }
    addRow(30111222, "Benítez", "Juan");
    const auto indexes = [this] {
        return column("SELECT COUNT(*) FROM RDB$INDICES WHERE RDB$INDEX_NAME = 'IXCLIENTE_PACIENTE'");
    };
    ASSERT_EQ(indexes(), QStringList{"0"});

    TEntidadCliente* c = clientes(TEntityType::etOther);  // the start-up validation opens each class
    ASSERT_TRUE(c->Active());
    // Open calls verificarIndice before it reads any row: the table exists, TableDifferent answers
    // true, and AlterTable creates the index in its own transaction.
    EXPECT_EQ(indexes(), QStringList{"1"});
    EXPECT_FALSE(c->TableDifferent());
    // No customers plus one patient: altering the table did not disturb the listing.
    EXPECT_EQ(c->Query->RecordCount(), 1);
    broker.releaseEntity(c);
    TEntidadCliente* again = clientes(TEntityType::etOther);
    // On a second opening there is nothing left to add, so the count stays at one.
    EXPECT_FALSE(again->TableDifferent());
    EXPECT_EQ(indexes(), QStringList{"1"});
    // Checked over both openings: the index is added without asking the user or reporting a
    // failure.
    EXPECT_TRUE(texts().isEmpty()) << texts().join(" | ").toStdString();
    broker.releaseEntity(again);
}

TEST_F(ClienteEntity, ListsPatientsWithoutACustomerRowAsFinalConsumers)
{
    createTables();
    addCliente(1, QStringLiteral("Ferretería Sur"), QStringLiteral("30712345671"));
    // The link is the last argument, 27000111, while the CUIT is a different number. The union has
    // to leave the patient out by the link; comparing CUIT with DNI would list her twice.
    addCliente(2, QStringLiteral("Acosta, Eva"), QStringLiteral("27280335148"), QStringLiteral("Monotributista"),
               QStringLiteral("27000111"));
    addRow(27000111, "Acosta", "Eva");  // has her customer row
    addRow(30111222, "Benítez", "Juan");
    // Joining with || gives NULL as soon as one part is NULL, so this patient is listed without
    // any name, not as "Cabrera, ".
    exec("INSERT INTO Paciente (DNI, Apellido, HC) VALUES (40555666, 'Cabrera', 40555666)");  // no given names
    TEntidadCliente* c = clientes();
    QStringList rows = shown(c);
    // The order of the query is not under test here. Sorted as text, the negative numbers come
    // first because "-" precedes the digits.
    rows.sort();
    EXPECT_EQ(rows, QStringList({"-30111222|30111222|Benítez, Juan|Consumidor Final", "-40555666|40555666||Consumidor Final",
                                 "1|30712345671|Ferretería Sur|Inscripto", "2|27280335148|Acosta, Eva|Monotributista"}));
    ASSERT_TRUE(c->Query->Locate(QStringLiteral("numero"), -40555666));
    // The joined text above shows nothing between the bars; this pins down that the name is NULL
    // and not an empty string.
    EXPECT_TRUE(F(c, "nombre").IsNull());

    // A new patient shows up at once.
    addRow(12345678, "Díaz", "Rosa");
    // The list is read when the dataset opens, so the new patient needs a reopening but no row in
    // Cliente.
    reopen(c);
    ASSERT_TRUE(c->Query->Locate(QStringLiteral("numero"), -12345678));
    EXPECT_EQ(F(c, "CUIT").AsLargeInt(), 12345678);
    EXPECT_EQ(F(c, "nombre").AsString(), "Díaz, Rosa");
    EXPECT_EQ(F(c, "IVA").AsString(), "Consumidor Final");
}

TEST_F(ClienteEntity, EditingAPatientRowMakesItACustomerWithTheNextNumber)
{
    createTables();
    // The conversion draws with a step of 1, so the next number has to be 42. A generator left at
    // its start would give 1, which a plain row count could give as well.
    exec("SET GENERATOR scCliente TO 41");
    addRow(30111222, "Benítez", "Juan");
    exec("UPDATE Paciente SET Domicilio = 'Mitre 10', Telefono = '4321' WHERE DNI = 30111222");
    TEntidadCliente* c = clientes();
    ASSERT_TRUE(c->Query->Locate(QStringLiteral("numero"), -30111222));
    // Entering edit mode is what converts: QueryAfterEdit sees a negative number, finds no
    // customer with that patient, inserts one and puts the new number in the field.
    c->Query->Edit();
    EXPECT_EQ(F(c, "numero").AsInteger(), 42);
    // The row exists already, committed: another workstation sees it.
    EXPECT_EQ(column("SELECT numero || '|' || CUIT || '|' || nombre || '|' || domicilio || '|' || telefono || '|' || "
                     "paciente || '|' || COALESCE(IVA, '-') FROM Cliente"),
              QStringList{"42|30111222|Benítez, Juan|Mitre 10|4321|30111222|-"});
    // The conversion's insert does not set IVA, hence the "-" above; the position reaches the
    // table only with the post.
    F(c, "IVA").SetAsString(QStringLiteral("Inscripto"));
    F(c, "CUIT").SetAsLargeInt(20123456786);
    F(c, "nombre").SetAsString(QStringLiteral("Benítez, Juan Carlos"));
    // The row was read as -30111222 and now carries 42. The update's second condition covers this:
    // the old number is negative, so the row is found by the new one.
    c->Query->Post();
    EXPECT_FALSE(c->LastApplyFailed()) << texts().join(" | ").toStdString();
    // The CUIT is now different from the DNI but paciente still holds the DNI, because the update
    // leaves that column alone.
    EXPECT_EQ(column("SELECT numero || '|' || CUIT || '|' || nombre || '|' || IVA || '|' || paciente FROM Cliente"),
              QStringList{"42|20123456786|Benítez, Juan Carlos|Inscripto|30111222"});
    reopen(c);
    // Only one row is left: the link keeps the patient out of the union's second half even though
    // the CUIT no longer matches.
    EXPECT_EQ(shown(c), QStringList{"42|20123456786|Benítez, Juan Carlos|Inscripto"});

    // Editing the real customer again converts nothing.
    c->Query->Edit();
    F(c, "telefono").SetAsString(QStringLiteral("555"));
    c->Query->Post();
    // This time the old number is 42, so the update finds the row through its first condition.
    EXPECT_EQ(column("SELECT numero || '|' || telefono FROM Cliente"), QStringList{"42|555"});
    EXPECT_TRUE(messages.isEmpty()) << texts().join(" | ").toStdString();
}

TEST_F(ClienteEntity, ACancelledConversionKeepsTheCustomerAndAPatientIsNeverConvertedTwice)
{
    createTables();
    addRow(30111222, "Benítez", "Juan");
    addRow(12345678, "Díaz", "Rosa");
    TEntidadCliente* c = clientes();
    ASSERT_TRUE(c->Query->Locate(QStringLiteral("numero"), -30111222));
    c->Query->Edit();
    EXPECT_EQ(F(c, "numero").AsInteger(), 1);
    // Cancelling only drops the changes in the dataset; the inserted row was committed when
    // editing began.
    c->Query->Cancel();
    reopen(c);
    QStringList rows = shown(c);
    rows.sort();
    // The converted row ends in an empty IVA, while the patient still unconverted gets "Consumidor
    // Final" from the query's literal.
    EXPECT_EQ(rows, QStringList({"-12345678|12345678|Díaz, Rosa|Consumidor Final", "1|30111222|Benítez, Juan|"}));

    // Another workstation converts Díaz after this list was read: editing the stale row adds no
    // second customer for her.
    ASSERT_TRUE(c->Query->Locate(QStringLiteral("numero"), -12345678));
    // The dataset is not reopened after this, so its current row still carries the negative
    // number.
    exec("INSERT INTO Cliente (numero, CUIT, nombre, paciente) VALUES (GEN_ID(scCliente, 1), 12345678, 'Díaz, Rosa', 12345678)");
    c->Query->Edit();
    // The existence test finds the other workstation's row and returns before the insert, so the
    // number stays negative and no generator value is drawn.
    EXPECT_EQ(F(c, "numero").AsInteger(), -12345678);
    c->Query->Cancel();
    EXPECT_EQ(column("SELECT COUNT(*) FROM Cliente WHERE paciente = 12345678"), QStringList{"1"});
    EXPECT_EQ(column("SELECT COUNT(*) FROM Cliente"), QStringList{"2"});
}

TEST_F(ClienteEntity, APatientWithoutNamesBecomesACustomerThatNeedsOne)
{
    createTables();
    exec("INSERT INTO Paciente (DNI, Apellido, HC) VALUES (40555666, 'Cabrera', 40555666)");
    TEntidadCliente* c = clientes();
    ASSERT_TRUE(c->Query->Locate(QStringLiteral("numero"), -40555666));
    c->Query->Edit();
    EXPECT_EQ(F(c, "numero").AsInteger(), 1);
    // The brackets prove an empty name and not NULL, which would have turned the whole joined text
    // into NULL. The column is NOT NULL, so the conversion has to store an empty string.
    EXPECT_EQ(column("SELECT numero || '|' || paciente || '|[' || nombre || ']' FROM Cliente"), QStringList{"1|40555666|[]"});
    messages.clear();
    // The name is required before the row is written.
    EXPECT_ANY_THROW(c->Query->Post());
    // The failed post leaves the dataset editing, so the name can be typed and posted again
    // without starting over.
    EXPECT_EQ(c->Query->State(), DataSetState::Edit);
    F(c, "nombre").SetAsString(QStringLiteral("Cabrera, Sol"));
    c->Query->Post();
    // The second post completes the row made by the conversion; there is still one customer,
    // number 1.
    EXPECT_EQ(column("SELECT numero || '|' || nombre FROM Cliente"), QStringList{"1|Cabrera, Sol"});
}

TEST_F(ClienteEntity, NewCustomersTakeTheirNumberFromTheGenerator)
{
    createTables();
    // The next number is therefore 10, which the preview shows.
    exec("SET GENERATOR scCliente TO 9");
    TEntidadCliente* c = clientes();
    c->Query->Insert();
    EXPECT_EQ(F(c, "numero").AsInteger(), 10);  // the preview
    F(c, "nombre").SetAsString(QStringLiteral("Ferretería Sur"));
    F(c, "CUIT").SetAsLargeInt(30712345671);
    F(c, "IVA").SetAsString(QStringLiteral("Exento"));
    // Another workstation draws a number meanwhile; the row gets the next one when written.
    exec("SELECT GEN_ID(scCliente, 1) FROM RDB$DATABASE");
    c->Query->Post();
    EXPECT_FALSE(c->LastApplyFailed()) << texts().join(" | ").toStdString();
    // The preview did not use up a number: from 9, the other draw took 10 and this row got 11. Had
    // the preview advanced the generator, the row would be 12. The field has to show the final
    // number too.
    EXPECT_EQ(F(c, "numero").AsInteger(), 11);
    // The insert names no patient, so the link stays NULL and reads here as 0.
    EXPECT_EQ(column("SELECT numero || '|' || CUIT || '|' || nombre || '|' || IVA || '|' || COALESCE(paciente, 0) FROM Cliente"),
              QStringList{"11|30712345671|Ferretería Sur|Exento|0"});
}

TEST_F(ClienteEntity, PatientsChangesCarryIntoTheCustomersMadeFromThem)
{
    createTables();
    addRow(30111222, "Benítez", "Juan");
    addRow(12345678, "Díaz", "Rosa");
    addCliente(5, QStringLiteral("Benítez, Juan"), QStringLiteral("30111222"), QStringLiteral("Inscripto"),
               QStringLiteral("30111222"));
    // This customer is linked to Díaz under a CUIT of its own, so it can show that saving another
    // patient leaves it alone.
    addCliente(6, QStringLiteral("Díaz, Rosa"), QStringLiteral("20123456786"), QStringLiteral("Exento"),
               QStringLiteral("12345678"));
    addCliente(7, QStringLiteral("Otro"), QStringLiteral("12345678"));  // same number, not made from her

    TEntidadPaciente* p = paciente();
    ASSERT_TRUE(p->Query->Locate(QStringLiteral("DNI"), 30111222));
    p->Query->Edit();
    // Changing the key itself is the hard case: the cascade has to find customer 5 by the old DNI,
    // 30111222, and write the new one into both CUIT and paciente.
    F(p, "DNI").SetAsInteger(30111223);
    F(p, "APELLIDO").SetAsString(QStringLiteral("Benítez Paz"));
    F(p, "DOMICILIO").SetAsString(QStringLiteral("Mitre 10"));
    F(p, "TELEFONO").SetAsString(QStringLiteral("4321"));
    p->Query->Post();
    EXPECT_FALSE(p->LastApplyFailed()) << texts().join(" | ").toStdString();
    // Customer 5 takes the new number, name, address and telephone but keeps its IVA, which the
    // cascade does not touch. Customers 6 and 7 are not linked to this patient and stay as they
    // were.
    EXPECT_EQ(column("SELECT numero || '|' || CUIT || '|' || nombre || '|' || COALESCE(domicilio, '-') || '|' || "
                     "COALESCE(telefono, '-') || '|' || IVA || '|' || COALESCE(paciente, 0) FROM Cliente ORDER BY numero"),
              QStringList({"5|30111223|Benítez Paz, Juan|Mitre 10|4321|Inscripto|30111223",
                           "6|20123456786|Díaz, Rosa|-|-|Exento|12345678", "7|12345678|Otro|-|-|Inscripto|0"}));

    // Deleting a patient keeps the customers made from them, without patient.
    ASSERT_TRUE(p->Query->Locate(QStringLiteral("DNI"), 12345678));
    p->Query->Delete();
    EXPECT_FALSE(p->LastApplyFailed()) << texts().join(" | ").toStdString();
    // Customer 6 loses its link and keeps its name; customer 7 never had one, so the delete has
    // nothing to clear there.
    EXPECT_EQ(column("SELECT numero || '|' || nombre || '|' || COALESCE(paciente, 0) FROM Cliente ORDER BY numero"),
              QStringList({"5|Benítez Paz, Juan|30111223", "6|Díaz, Rosa|0", "7|Otro|0"}));
    EXPECT_EQ(column("SELECT DNI FROM Paciente"), QStringList{"30111223"});

    // The patient whose DNI changed is still a customer, not listed again as a patient row.
    TEntidadCliente* c = clientes();
    QStringList rows = shown(c);
    rows.sort();
    // There is no negative number: Díaz is deleted, and the remaining patient is matched by the
    // updated link.
    EXPECT_EQ(rows, QStringList({"5|30111223|Benítez Paz, Juan|Inscripto", "6|20123456786|Díaz, Rosa|Exento",
                                 "7|12345678|Otro|Inscripto"}));
}

TEST_F(ClienteEntity, ACustomersNameFollowsThePartsOfThePatientsNamePresent)
{
    createTables();
    // The cascade takes the first of these that is not NULL: both parts joined, the surname, the
    // given name, the name the customer has. With "Benítez" and NULL the joined text is NULL, so
    // the surname alone is used.
    struct Case {
        const char* apellido;  // nullptr: NULL
        const char* nombre;
        const char* cliente;
    } cases[] = {
        {"Benítez", "Juan", "Benítez, Juan"},
        {"Benítez", nullptr, "Benítez"},
        {nullptr, "Juan", "Juan"},
        {nullptr, nullptr, "Nombre anterior"},
    };
    int dni = 1000;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.apellido ? c.apellido : "NULL") + ", " + (c.nombre ? c.nombre : "NULL"));
        // Each case gets its own number, 1001 to 1004, used both as the patient's DNI and as the
        // customer's number, so no case sees the rows of another.
        ++dni;
        addRow(dni, QStringLiteral("X"), QStringLiteral("Y"));
        addCliente(dni, QStringLiteral("Nombre anterior"), QString::number(dni), QStringLiteral("Consumidor Final"),
                   QString::number(dni));
        TEntidadPaciente* p = paciente();
        // The patient was added a moment ago; the list has to be read again before Locate can find
        // it.
        reopen(p);
        ASSERT_TRUE(p->Query->Locate(QStringLiteral("DNI"), dni));
        messages.clear();
        p->Query->Edit();
        // A missing part has to be NULL, not an empty string: an empty surname would still join
        // and give ", Juan".
        const auto set = [&](const char* field, const char* value) {
            if (value)
                F(p, field).SetAsString(QString::fromUtf8(value));
            else
                F(p, field).Clear();
        };
        set("APELLIDO", c.apellido);
        set("NOMBRE", c.nombre);
        // The telephone changes in all four cases, so the last one can show that the cascade ran
        // even though the name stays "Nombre anterior".
        F(p, "TELEFONO").SetAsString(QStringLiteral("4321"));
        p->Query->Post();
        EXPECT_FALSE(p->LastApplyFailed()) << texts().join(" | ").toStdString();
        EXPECT_TRUE(texts().isEmpty()) << texts().join(" | ").toStdString();
        EXPECT_EQ(column(QStringLiteral("SELECT nombre || '|' || telefono FROM Cliente WHERE numero = %1").arg(dni)),
                  QStringList{QString::fromUtf8(c.cliente) + QStringLiteral("|4321")});
        // The patient's own row has to be saved along with the customer's.
        EXPECT_EQ(column(QStringLiteral("SELECT COALESCE(Telefono, '-') FROM Paciente WHERE DNI = %1").arg(dni)),
                  QStringList{"4321"});
    }
}

TEST_F(ClienteEntity, DeletingAPatientRowDeletesNothing)
{
    createTables();
    addRow(30111222, "Benítez", "Juan");
    addCliente(1, QStringLiteral("Ferretería Sur"));
    TEntidadCliente* c = clientes();
    ASSERT_TRUE(c->Query->Locate(QStringLiteral("numero"), -30111222));
    messages.clear();
    // The delete statement looks for customer -30111222. Generated numbers are positive, so it
    // matches no row, and it names no table but Cliente.
    c->Query->Delete();
    EXPECT_EQ(column("SELECT COUNT(*) FROM Cliente"), QStringList{"1"});
    EXPECT_EQ(column("SELECT COUNT(*) FROM Paciente"), QStringList{"1"});
    reopen(c);
    // One customer and one patient: the patient row comes back with the next reading.
    EXPECT_EQ(c->Query->RecordCount(), 2);

    // A real customer is deleted.
    ASSERT_TRUE(c->Query->Locate(QStringLiteral("numero"), 1));
    // Here the old number is 1, which does match, so the same statement removes the row.
    c->Query->Delete();
    EXPECT_EQ(column("SELECT COUNT(*) FROM Cliente"), QStringList{"0"});
}

TEST_F(ClienteEntity, SortsTheUnionByColumnPositions)
{
    createTables();
    addCliente(1, QStringLiteral("Zárate"), QStringLiteral("30712345671"));
    addCliente(2, QStringLiteral("Acosta"), QStringLiteral("20123456786"));
    addRow(30111222, "Benítez", "Juan");
    addRow(12345678, "Díaz", "Rosa");
    TEntidadCliente* c = clientes();
    // Kept from before any sort is chosen, to compare the union's lines at the end.
    const QStringList rendered = c->Query->SQL();

    // Expected orders of numero. By CUIT the two DNIs come first as the smaller numbers: 12345678,
    // 30111222, 20123456786, 30712345671. By number the order of the patients turns round, since
    // -30111222 is below -12345678.
    const struct {
        int group;
        bool ascending;
        QStringList numbers;
    } sorts[] = {
        {2, true, {"2", "-30111222", "-12345678", "1"}},  // by name, both halves together
        {2, false, {"1", "-12345678", "-30111222", "2"}},
        {1, true, {"-12345678", "-30111222", "2", "1"}},  // by CUIT
        {0, true, {"-30111222", "-12345678", "1", "2"}},  // by number: patients first
    };
    for (const auto& s : sorts) {
        c->SetSortGroup(s.group);
        if (!s.ascending) {
            c->SetSortAscending(0, false);
            c->UpdateSort();
        }
        QStringList numbers;
        // Takes the text before the first bar, which is the number.
        for (const QString& row : shown(c)) numbers << row.section(QLatin1Char('|'), 0, 0);
        EXPECT_EQ(numbers, s.numbers) << "group " << s.group << (s.ascending ? " ascending" : " descending");
    }
    // The entity keeps its own lines; only the server got the positions.
    EXPECT_TRUE(c->Query->SQL().join(QLatin1Char(' ')).contains(QLatin1String("ORDER BY numero")))
        << c->Query->SQL().join(QLatin1Char(' ')).toStdString();
    // The first three lines are the union itself; sorting adds its text after them and must leave
    // them as they were.
    EXPECT_EQ(c->Query->SQL().mid(0, 3), rendered.mid(0, 3));
}

// The rewriting is a static function on a list of lines, so this test needs no fixture and no
// database.
TEST(ClienteSort, RewritesTheLastOrderByLineByPositions)
{
    // In "numero,CUIT DESC" CUIT becomes 2, then numero becomes 1, and DESC stays. With "NOMBRE"
    // the answer is true although nothing changes: it reports that a line was found, which is why
    // QueryBeforeOpen also compares the texts. "ORDER BYnombre" lacks the space searched for and
    // does not count.
    const struct {
        QStringList in;
        QStringList out;
        bool found;
    } cases[] = {
        {{"select a from T", " ORDER BY nombre"}, {"select a from T", " ORDER BY 3"}, true},
        {{"x", " ORDER BY nombre DESC"}, {"x", " ORDER BY 3 DESC"}, true},
        {{"x", " ORDER BY numero,CUIT DESC"}, {"x", " ORDER BY 1,2 DESC"}, true},
        {{"x", "ORDER BY nombre,nombre"}, {"x", "ORDER BY 3,nombre"}, true},  // the first only
        {{"ORDER BY nombre", "ORDER BY CUIT"}, {"ORDER BY nombre", "ORDER BY 2"}, true},  // the last line
        {{"x", " ORDER BY NOMBRE"}, {"x", " ORDER BY NOMBRE"}, true},  // exact case only
        {{"select nombre from T"}, {"select nombre from T"}, false},
        {{"x", "ORDER BYnombre"}, {"x", "ORDER BYnombre"}, false},
    };
    for (const auto& c : cases) {
        // The function edits its argument in place, so each case works on a copy; where nothing is
        // found the lines must come back unchanged.
        QStringList lines = c.in;
        EXPECT_EQ(TEntidadCliente::OrdenPorPosicion(lines), c.found) << c.in.join(" / ").toStdString();
        EXPECT_EQ(lines, c.out) << c.in.join(" / ").toStdString();
    }
}

TEST_F(ClienteEntity, ACustomerWhoseCuitFailsTheCheckShowsItBesideTheCuit)
{
    createTables();
    addCliente(1, QStringLiteral("Válido"), QStringLiteral("20123456786"));
    addCliente(2, QStringLiteral("Dígito"), QStringLiteral("20123456785"));
    addCliente(3, QStringLiteral("Sin CUIT"));
    addCliente(4, QStringLiteral("Corto"), QStringLiteral("2012345678"));
    addRow(30111222, "Benítez", "Juan");  // a DNI is no CUIT
    TEntidadCliente* c = clientes();
    // Customer 2 differs from 1 only in the last digit, and 4 is one digit short. Customer 3 has
    // no CUIT, which QueryCalcFields counts as valid. The patient's eight-digit DNI fails the
    // check like any other wrong number.
    const struct {
        int numero;
        bool valid;
    } cases[] = {{1, true}, {2, false}, {3, true}, {4, false}, {-30111222, false}};
    for (const auto& k : cases) {
        // The calculated field belongs to the current row, so the cursor has to be on the customer
        // before it is read.
        ASSERT_TRUE(c->Query->Locate(QStringLiteral("numero"), k.numero)) << k.numero;
        EXPECT_EQ(F(c, "CUITvalido").AsBoolean(), k.valid) << k.numero;
        // The displayed text comes from QueryCUITvalidoGetText, which turns true into an empty
        // string and false into the message, so no boolean is shown.
        EXPECT_EQ(F(c, "CUITvalido").DisplayText(), k.valid ? QString() : QStringLiteral("Número de CUIT inválido"))
            << k.numero;
    }
}
