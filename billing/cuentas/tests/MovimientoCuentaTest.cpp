// Account movements on embedded Firebird beside patients, providers, insurers, appointments and
// receipts: the situation summed over the query as filtered, the condition found outside
// quoted text, balances within a cent, the amount rules, the hooks that turn appointments and
// receipts into movements, the cascades, the balance warnings and the debtors.
#include "billing/cuentas/tests/CuentaFixture.h"

#include "platform/core/Exceptions.h"

using namespace qx;
using namespace cuentas_test;

namespace {

// Appointments in state 2 cost 1500; every method but 2 counts as collected.
class TMovimientoPrueba : public TEntidadMovimientoCuenta {
    // This declaration and the QX_DEFINE_ENTITY_CLASS line below go together. They give the class
    // the StaticClass object by which the broker registers it.
    QX_ENTITY_CLASS(TMovimientoPrueba, TEntidadMovimientoCuenta)
public:
    static double Version() { return 1.5; }
    // The appointment saved in the hooks test has state 2, so it is charged the 1500 of
    // PrecioTurno.
    bool TurnoCobrable(int Estado) override { return Estado == 2; }
    double PrecioTurno(int, int, int) override { return 1500; }
    bool GeneraMovimiento(int) override { return true; }
    // Decides whether a receipt's credit also counts as collected: 300 paid by method 1 gives 300
    // collected, while by method 2 the collected amount stays null.
    bool FormaDePagoCobrada(int FPago) override { return FPago != 2; }
};

}  // namespace

QX_DEFINE_ENTITY_CLASS(TMovimientoPrueba)

TEST_F(Cuenta, TheSituationFollowsTheMovementsAsFiltered)
{
    withClasses();
    mov(1, 1, "2024/03/01", "100", "60", "NULL");
    mov(2, 1, "2024/03/05", "NULL", "NULL", "150");
    mov(3, 1, "2024/03/20", "NULL", "NULL", "30");
    mov(4, 2, "2024/03/02", "500", "500", "NULL");
    // The four rows were numbered by hand. The generator has to catch up before the Insert further
    // down, or the new movement could draw a number already used.
    exec("SET GENERATOR scMovimientoCuenta TO 4");
    TEntidadMovimientoCuenta* m = cuentaDe(1);
    EXPECT_EQ(m->Query->RecordCount(), 3);
    // The five sums are collected, to collect, debited, credited and balance. Here 100 - 60 = 40
    // is still to collect and 180 - 100 = 80 is the balance.
    EXPECT_EQ(situacion(m), "60.00|40.00|180.00|100.00|80.00");
    EXPECT_TRUE(m->GetUnUnicoPaciente());
    int avisado = 0;
    m->FAccumChange = [&avisado] { ++avisado; };
    TFieldMatchList hasta;
    hasta.Add(&m->Query->FieldByName(QStringLiteral("Fecha")), QStringLiteral("<="), Variant::FromDateTime(EncodeDate(2024, 3, 10)));
    m->Filter(hasta, false);
    // The test asks for at least one notice and leaves open how many times the sums are announced
    // while the filter is applied.
    EXPECT_GT(avisado, 0);
    EXPECT_EQ(m->Query->RecordCount(), 2);
    EXPECT_EQ(situacion(m), "60.00|40.00|150.00|100.00|50.00");  // the example of the practice
    // Clearing the filter removes the date limit but not the tie to the parent: the sums return to
    // patient 1's 180 debited and don't take in patient 2's 500.
    m->ClearFilter();
    EXPECT_EQ(situacion(m), "60.00|40.00|180.00|100.00|80.00");
    // Sums are asked for by number. 0 and 6 lie just outside the five and give zero instead of
    // failing.
    EXPECT_EQ(m->Acumulado(0), 0.0);
    EXPECT_EQ(m->Acumulado(6), 0.0);
    // A movement written through the entity counts at once.
    m->Query->Insert();
    // The new row already has its patient, taken from the parent record, before a field is set by
    // hand.
    EXPECT_EQ(F(m, "Paciente").AsInteger(), 1);
    F(m, "Debito").SetAsFloat(20);
    m->Query->Post();
    ASSERT_FALSE(m->LastApplyFailed()) << texts().join(" | ").toStdString();
    EXPECT_EQ(situacion(m), "60.00|40.00|200.00|100.00|100.00");

    // Without a parent, the whole practice; a filter on one patient is still one patient.
    TDataEntity* todos = entity("MovimientoCuenta", TEntityType::etOther);
    auto* t = dynamic_cast<TEntidadMovimientoCuenta*>(todos);
    ASSERT_TRUE(t);
    // The whole practice adds patient 2's 500, fully collected, and includes the 20 just posted:
    // 60 + 500 = 560 collected and 200 - 600 = -400 of balance.
    EXPECT_EQ(situacion(t), "560.00|40.00|200.00|600.00|-400.00");
    EXPECT_FALSE(t->GetUnUnicoPaciente());
    TFieldMatchList uno;
    uno.Add(&t->Query->FieldByName(QStringLiteral("Paciente")), QStringLiteral("="), Variant(2));
    t->Filter(uno, false);
    EXPECT_TRUE(t->GetUnUnicoPaciente()) << t->CurrentFilter().toStdString();
    EXPECT_EQ(situacion(t), "500.00|0.00|0.00|500.00|-500.00");
}

TEST_F(Cuenta, TheConditionIsFoundOutsideQuotesAndKeepsItsCase)
{
    struct Caso {
        const char* sql;
        const char* condicion;
    };
    // The condition runs from WHERE up to GROUP BY or ORDER BY, or to the end, and comes back
    // exactly as written. Keywords count in either case, across line breaks and with extra spaces
    // between their words, but not inside quotes. Without a WHERE the result is empty.
    const Caso casos[] = {
        {"SELECT a FROM M", ""},
        {"SELECT a FROM M WHERE Concepto LIKE 'Turno del%' ORDER BY Fecha", "WHERE Concepto LIKE 'Turno del%'"},
        {"SELECT a FROM M\nWHERE\nPaciente=:DNI\nORDER BY Fecha", "WHERE\nPaciente=:DNI"},
        {"SELECT a FROM M WHERE Concepto = 'a where b group by c' GROUP BY a", "WHERE Concepto = 'a where b group by c'"},
        {"select a from m where x = 1", "where x = 1"},
        {"SELECT a FROM M WHERE x = 'order by' ORDER  BY a", "WHERE x = 'order by'"},
    };
    for (const Caso& c : casos)
        EXPECT_EQ(TEntidadMovimientoCuenta::Condicion(QString::fromUtf8(c.sql)), QString::fromUtf8(c.condicion)) << c.sql;

    // Summed with a mixed-case literal the same as the statement run directly.
    withClasses();
    // Just row 1 meets both conditions: row 2 differs in case and row 3 is another patient's.
    // Putting the literal in lower case would give 40 and putting it in upper case would give 0,
    // so 100 shows that it was left alone.
    mov(1, 1, "2024/03/01", "NULL", "NULL", "100", "Consulta Inicial");
    mov(2, 1, "2024/03/02", "NULL", "NULL", "40", "consulta inicial");
    mov(3, 2, "2024/03/03", "NULL", "NULL", "7", "Consulta Inicial");
    auto* m = dynamic_cast<TEntidadMovimientoCuenta*>(entity("MovimientoCuenta", TEntityType::etOther));
    ASSERT_TRUE(m);
    // The query is closed before its base text is extended and opened again afterwards, so both
    // the rows and the sums come from the new condition.
    m->Query->Close();
    m->BaseSQL() << QStringLiteral("WHERE Concepto LIKE 'Consulta%'") << QStringLiteral("  AND Paciente = 1");
    m->Open();
    EXPECT_EQ(column("SELECT SUM(Debito) FROM MovimientoCuenta WHERE Concepto LIKE 'Consulta%' AND Paciente = 1"),
              QStringList{"100"});
    EXPECT_EQ(m->Acumulado(TEntidadMovimientoCuenta::Debitado), 100.0);
}

TEST_F(Cuenta, BalancesWithinACentAreZeroAndAmountsAreChecked)
{
    withClasses();
    // The balance is 100.004 - 100 = 0.004 and the amount to collect is 100 - 99.995 = 0.005. Both
    // are under a cent and must come out as exactly zero.
    mov(1, 1, "2024/03/01", "100", "99.995", "100.004");
    TEntidadMovimientoCuenta* m = cuentaDe(1);
    EXPECT_EQ(m->Acumulado(TEntidadMovimientoCuenta::Saldo), 0.0);
    EXPECT_EQ(m->Acumulado(TEntidadMovimientoCuenta::ACobrar), 0.0);

    m->Query->Insert();
    struct Caso {
        const char* campo;
        double valor;
        const char* mensaje;  // nullptr: accepted
    };
    // The cases share one unsaved row, so their order matters. The accepted credit of 80 is what
    // makes 90 collected too much and 50 acceptable.
    const Caso casos[] = {{"Credito", -1, "El monto no puede ser negativo."},
                          {"Debito", -0.5, "El monto no puede ser negativo."},
                          {"Credito", 80, nullptr},
                          {"Cobrado", 90, "Lo cobrado no puede ser mayor al monto de la operación."},
                          {"Cobrado", -1, "El monto no puede ser negativo."},
                          {"Cobrado", 50, nullptr}};
    for (const Caso& c : casos) {
        Field& f = F(m, c.campo);
        if (c.mensaje) {
            // A refused amount aborts the assignment and adds its reason to the entity's list, so
            // the last entry belongs to this case. The row stays in insert mode for the next one.
            EXPECT_THROW(f.SetAsFloat(c.valor), qx::Abort) << c.campo << c.valor;
            ASSERT_GT(m->InvalidCount(), 0);
            EXPECT_EQ(m->GetInvalidMessage(m->InvalidCount() - 1), QString::fromUtf8(c.mensaje)) << c.campo;
        } else {
            f.SetAsFloat(c.valor);
            EXPECT_EQ(f.AsFloat(), c.valor);
        }
    }
    // Cancel drops the trial row, so nothing typed here reaches the table and the next Insert
    // starts with an empty collected amount.
    m->Query->Cancel();
    // A credit fills what was collected when that is still empty.
    m->Query->Insert();
    F(m, "Credito").SetAsFloat(70);
    EXPECT_EQ(F(m, "Cobrado").AsFloat(), 70.0);
    m->Query->Cancel();
}

TEST_F(Cuenta, AppointmentsAndReceiptsMakeMovementsOnlyWhereTheHooksSaySo)
{
    // The first round uses the normal class, whose hooks produce no movements. The second repeats
    // the same entries with the test class and expects three.
    for (bool prueba : {false, true}) {
        if (prueba) {
            // The test class takes the place of the normal one in the broker. Appointment and
            // receipt entities kept from the first round are dropped, so the second round doesn't
            // work with ones prepared for the old class. findData may return null, hence the
            // check.
            broker.removeClass(TEntidadMovimientoCuenta::StaticClass());
            broker.addClass(TMovimientoPrueba::StaticClass());
            for (const char* c : {"Turno", "Recibo"})
                if (TBrokerData* d = broker.findData(QString::fromLatin1(c))) d->CleanEntities();
        } else {
            withClasses();
        }
        exec("DELETE FROM MovimientoCuenta");
        TDataEntity* t = entity("Turno");
        t->Query->Insert();
        F(t, "PACIENTE").SetAsInteger(1);
        F(t, "PRESTADOR").SetAsInteger(100);
        // Times are fractions of a day added to the date: 9.0 / 24 is 09:00 and 9.5 / 24 is 09:30,
        // the hours expected in the movement's concept.
        F(t, "INICIO").SetAsDateTime(EncodeDate(2024, 3, 11) + 9.0 / 24);
        F(t, "FIN").SetAsDateTime(EncodeDate(2024, 3, 11) + 9.5 / 24);
        F(t, "ESTADO").SetAsInteger(2);
        t->Query->Post();
        ASSERT_FALSE(t->LastApplyFailed()) << texts().join(" | ").toStdString();
        // The number is read after Post and compared with the one stored in the movement, which
        // ties the two records together.
        const int turno = F(t, "NUMERO").AsInteger();
        TDataEntity* r = entity("Recibo");
        QList<int> recibos;
        for (int fpago : {1, 2}) {
            r->Query->Insert();
            F(r, "PACIENTE").SetAsInteger(2);
            F(r, "FPAGO").SetAsInteger(fpago);
            F(r, "Monto").SetAsFloat(300);
            F(r, "CONCEPTO").SetAsString(QStringLiteral("Ortodoncia"));
            r->Query->Post();
            ASSERT_FALSE(r->LastApplyFailed()) << texts().join(" | ").toStdString();
            recibos << F(r, "NUMERO").AsInteger();
        }
        // Joining a null with || makes the whole text null, so the columns that may be empty are
        // replaced by '-' first. The amounts are cast to integers to compare without decimals.
        const QStringList filas =
            column("SELECT Paciente || '|' || COALESCE(CAST(Debito AS INTEGER), '-') || '|' || "
                   "COALESCE(CAST(Credito AS INTEGER), '-') || '|' || COALESCE(CAST(Cobrado AS INTEGER), '-') || '|' || "
                   "COALESCE(Turno, '-') || '|' || COALESCE(Recibo, '-') || '|' || Concepto FROM MovimientoCuenta ORDER BY Numero");
        if (!prueba) {
            EXPECT_TRUE(filas.isEmpty()) << filas.join("\n").toStdString();
        } else {
            // The appointment debits patient 1 and both receipts credit patient 2 with 300. They
            // differ in the collected amount, which is missing for payment method 2.
            EXPECT_EQ(filas, QStringList({QStringLiteral("1|1500|-|-|%1|-|Turno del 11/03/2024, de 09:00 a 09:30.").arg(turno),
                                          QStringLiteral("2|-|300|300|-|%1|Recibo N° %1: Ortodoncia").arg(recibos[0]),
                                          QStringLiteral("2|-|300|-|-|%1|Recibo N° %1: Ortodoncia").arg(recibos[1])}));
        }
        broker.releaseEntity(t);
        broker.releaseEntity(r);
    }
}

TEST_F(Cuenta, MovementsFollowPatientsProvidersAndInsurerLinks)
{
    withClasses();
    // Both patients have the same insurer, so a change that went by insurer alone would also alter
    // movement 2 and show up in the lists below.
    link(1, 10);
    link(2, 10);
    exec("INSERT INTO MovimientoCuenta (Numero, Fecha, Paciente, Prestador, OSocial, Debito) VALUES (1, '2024/03/01', 1, 100, 10, 5)");
    exec("INSERT INTO MovimientoCuenta (Numero, Fecha, Paciente, Prestador, OSocial, Debito) VALUES (2, '2024/03/01', 2, 200, 10, 5)");
    const auto filas = [this] {
        return column("SELECT Numero || ':' || Paciente || ':' || COALESCE(Prestador, '-') || ':' || COALESCE(OSocial, '-') "
                      "FROM MovimientoCuenta ORDER BY Numero");
    };
    auto* p = dynamic_cast<TRelatedDataEntity*>(entity("Paciente"));
    ASSERT_TRUE(p->Query->Locate(QStringLiteral("DNI"), 1));
    // The links depend on the patient entity's current record, so patient 1 is located before they
    // are opened. They are released before p moves on to patient 2.
    TRelatedDataEntity* l = linksOf(p, "ObraSocialPaciente");
    l->Open();
    ASSERT_TRUE(l->Query->Locate(QStringLiteral("OSOCIAL"), 10));
    l->Query->Edit();
    F(l, "OSOCIAL").SetAsInteger(20);
    l->Query->Post();
    // Changing the link from insurer 10 to 20 carries patient 1's movement along. Deleting the
    // link then empties the insurer but keeps the movement.
    EXPECT_EQ(filas(), QStringList({"1:1:100:20", "2:2:200:10"}));
    l->Query->Delete();
    EXPECT_EQ(filas(), QStringList({"1:1:100:-", "2:2:200:10"}));
    broker.releaseEntity(l);
    TDataEntity* pr = entity("Prestador");
    ASSERT_TRUE(pr->Query->Locate(QStringLiteral("DNI"), 200));
    pr->Query->Delete();
    // Deleting a provider leaves the movement in place with no provider, so the account's amounts
    // don't change.
    EXPECT_EQ(filas(), QStringList({"1:1:100:-", "2:2:-:10"}));
    ASSERT_TRUE(p->Query->Locate(QStringLiteral("DNI"), 2));
    p->Query->Edit();
    F(p, "DNI").SetAsInteger(22);
    p->Query->Post();
    // A patient's new document number is carried to the movements: 2 becomes 22 in movement 2,
    // which stays in that patient's account.
    EXPECT_EQ(filas(), QStringList({"1:1:100:-", "2:22:-:10"}));
    EXPECT_TRUE(problems().isEmpty()) << problems().join(" | ").toStdString();
}

TEST_F(Cuenta, ABalanceOverAThresholdWarnsOnce)
{
    withClasses();
    mov(1, 1, "2024/03/01", "NULL", "NULL", "150");  // balance 150
    struct Caso {
        const char* activo;
        QStringList umbrales;
        const char* mensaje;  // nullptr: none
    };
    // With a balance of 150, the thresholds 120 and 50 are both passed, but one warning comes out,
    // for 120. A negative threshold is a lower limit, so -10 says nothing about a positive
    // balance.
    const Caso casos[] = {
        {"false", {"100"}, nullptr},
        {"true", {"100"}, "El saldo de la cuenta es de $ 150,00 y supera el aviso de $ 100,00."},
        {"true", {"200"}, nullptr},
        {"true", {"200", "120", "50"}, "El saldo de la cuenta es de $ 150,00 y supera el aviso de $ 120,00."},
        {"true", {"-10"}, nullptr},
    };
    for (const Caso& c : casos) {
        prefs.values.clear();
        prefs.Save(QStringLiteral("MovimientoCuenta/Avisos"), QStringLiteral("activo"), QString::fromLatin1(c.activo));
        // The preferences keep the number of thresholds under "saldo" and the thresholds
        // themselves under the keys 1, 2 and so on, so the count must match what is saved.
        prefs.Save(QStringLiteral("MovimientoCuenta/Avisos"), QStringLiteral("saldo"), QString::number(c.umbrales.size()));
        for (int i = 0; i < c.umbrales.size(); ++i)
            prefs.Save(QStringLiteral("MovimientoCuenta/Avisos/Saldo"), QString::number(i + 1), c.umbrales[i]);
        messages.clear();
        // Opening the account is what gives the warning, so the preferences are written and the
        // messages cleared beforehand. Releasing it lets the next case open it again.
        TEntidadMovimientoCuenta* m = cuentaDe(1);
        EXPECT_EQ(texts(), c.mensaje ? QStringList{QString::fromUtf8(c.mensaje)} : QStringList{}) << c.umbrales.join(",").toStdString();
        broker.releaseEntity(m);
    }
    // Below a negative threshold.
    exec("UPDATE MovimientoCuenta SET Debito = NULL, Credito = 300 WHERE Numero = 1");
    // The warnings are still switched on from the last case. The balance is now 0 - 300 = -300,
    // below the limit of -100, and the text changes from over to under.
    prefs.Save(QStringLiteral("MovimientoCuenta/Avisos/Saldo"), QStringLiteral("1"), QStringLiteral("-100"));
    prefs.Save(QStringLiteral("MovimientoCuenta/Avisos"), QStringLiteral("saldo"), QStringLiteral("1"));
    messages.clear();
    TEntidadMovimientoCuenta* m = cuentaDe(1);
    EXPECT_EQ(texts(), QStringList{QString::fromUtf8("El saldo de la cuenta es de $ -300,00 y está por debajo del aviso de $ -100,00.")});
    broker.releaseEntity(m);
}

TEST_F(Cuenta, DebtorsByMinimumMaximumAndDateInEachOrder)
{
    withClasses();
    addRow(30111222, "Díaz", "Rosa");
    mov(1, 1, "2024/03/01", "NULL", "NULL", "150");          // Acosta: balance 150
    mov(2, 2, "2024/01/10", "100", "20", "100");             // Benítez: balance 0, to collect 80
    mov(3, 30111222, "2024/03/05", "NULL", "NULL", "60");    // Díaz: balance 60
    mov(4, 777, "2024/03/06", "NULL", "NULL", "90");         // a patient no longer there
    mov(5, 2, "2024/01/11", "NULL", "NULL", "0.004");        // within a cent
    auto* m = dynamic_cast<TEntidadMovimientoCuenta*>(entity("MovimientoCuenta", TEntityType::etOther));
    ASSERT_TRUE(m);
    // Chooses an index and walks the debtors in that order, giving "number:name" for each. The
    // table stays on that index and at its end afterwards.
    const auto lista = [m](const char* indice) {
        MemTable& t = *m->CDSDeudores;
        t.SetIndexName(QString::fromLatin1(indice));
        QStringList out;
        for (t.First(); !t.Eof(); t.Next())
            out << t.FieldByName(QStringLiteral("Paciente")).AsString() + ":" + t.FieldByName(QStringLiteral("Nombre")).AsString();
        return out;
    };
    struct Caso {
        double desde;  // days before 2024/03/10, 0 none
        double maximo, minimo;
        QStringList deudores;  // Index1: by balance, to collect, last movement
    };
    // Benítez owes 100.004 - 100 = 0.004, which counts as zero, but he is listed for the 80 still
    // to collect. The 30 days reach back to 2024/02/09 and leave him out, as his last movement is
    // from January 11.
    const Caso casos[] = {
        {0, 0, 0, {"2:Benítez, Juan", "30111222:Díaz, Rosa", "777:", "1:Acosta, Eva"}},
        {0, 0, 100, {"1:Acosta, Eva"}},
        {0, 100, 0, {"2:Benítez, Juan", "30111222:Díaz, Rosa", "777:"}},
        {30, 0, 0, {"30111222:Díaz, Rosa", "777:", "1:Acosta, Eva"}},
    };
    for (const Caso& c : casos) {
        // A zero in an argument means no limit. The maximum comes before the minimum, and as both
        // are doubles the compiler won't notice a swap.
        m->calcularDeudores(c.desde > 0 ? EncodeDate(2024, 3, 10) - c.desde : 0, c.maximo, c.minimo);
        EXPECT_EQ(m->CDSDeudores->IndexName(), "Index1");
        EXPECT_EQ(lista("Index1"), c.deudores) << c.desde << " " << c.maximo << " " << c.minimo;
    }
    m->calcularDeudores(0, 0, 0);
    EXPECT_EQ(lista("Index4"), QStringList({"1:Acosta, Eva", "777:", "30111222:Díaz, Rosa", "2:Benítez, Juan"}));
    // Three debtors tie at zero to collect, so the second key, the balance, puts Díaz first with
    // 60 against 90 and 150.
    EXPECT_EQ(lista("Index3").first(), "30111222:Díaz, Rosa");  // nothing to collect but Benítez: he goes last
    EXPECT_EQ(lista("Index3").last(), "2:Benítez, Juan");
    EXPECT_EQ(lista("Index2").first(), "2:Benítez, Juan");  // the oldest last movement
    // Descending by last movement starts with 777, whose movement of March 6 is the latest, one
    // day after Díaz's.
    EXPECT_EQ(lista("Index5").first(), "777:");
    EXPECT_EQ(lista("Index6").first(), "2:Benítez, Juan");
    ASSERT_TRUE(m->CDSDeudores->Locate(QStringLiteral("Paciente"), 2));
    EXPECT_EQ(m->CDSDeudores->FieldByName(QStringLiteral("Saldo")).AsFloat(), 0.0);
    EXPECT_EQ(m->CDSDeudores->FieldByName(QStringLiteral("ACobrar")).AsFloat(), 80.0);
    // A debtor whose number has no patient record is kept, with a null telephone and an empty
    // name, so the amount owed still shows.
    ASSERT_TRUE(m->CDSDeudores->Locate(QStringLiteral("Paciente"), 777));
    EXPECT_TRUE(m->CDSDeudores->FieldByName(QStringLiteral("Telefono")).IsNull());
}
