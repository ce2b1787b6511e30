// Receipts and payment methods on embedded Firebird: the method's discount or surcharge into
// the total, refused methods, the total in words, a saved receipt keeping its date, method and
// amounts, and the cascades from insurers, methods, patients, providers and insurer links.
#include "billing/recibos/tests/ReciboFixture.h"

#include "platform/core/Exceptions.h"

using namespace qx;
using namespace recibos_test;

namespace {

using ReciboEntity = ReciboFixture;

}  // namespace

// Drives the receipt entity over the fixture's embedded database and reads the outcome both from
// dataset fields and from SQL. The first two tests check derived values: total and applied
// percentage while fields are being set, and the total in words on rows inserted by SQL. The third
// edits a saved receipt, including a save refused because the row changed underneath and then
// repeated. The last runs an ordered chain of changes in the related entities, where every step
// starts from the rows the step before it left.
TEST_F(ReciboEntity, TheMethodsDiscountOrSurchargeGivesTheTotal)
{
    TEntidadRecibo* r = recibo();
    struct Caso {
        int fpago;  // 0: none
        double monto;
        // Signed fraction of the amount: method 3 (-1 and 10 %) gives -0.1, method 2 (1 and 10 %)
        // gives 0.1. The total is monto * (1 + dr), so 250.5 under method 2 becomes 250.5 * 1.1 =
        // 275.55.
        double dr;     // DRAplicable
        double total;
    };
    for (const Caso& c : {Caso{3, 100, -0.1, 90}, Caso{2, 100, 0.1, 110}, Caso{1, 100, 0, 100}, Caso{0, 100, 0, 100},
                          Caso{2, 250.5, 0.1, 275.55}}) {
        r->Query->Insert();
        if (c.fpago) F(r, "FPAGO").SetAsInteger(c.fpago);
        F(r, "Monto").SetAsFloat(c.monto);
        // Compared with a tolerance because 0.1 and 275.55 have no exact binary form.
        EXPECT_NEAR(F(r, "Total").AsFloat(), c.total, 1e-9) << c.fpago;
        EXPECT_NEAR(F(r, "DRAplicable").AsFloat(), c.dr, 1e-9) << c.fpago;
        // Method 1 carries no percentage and still yields a stored 0, while a receipt without a
        // method leaves the field null. AsFloat reads 0 in both cases, so only IsNull tells them
        // apart.
        EXPECT_EQ(F(r, "DRAplicable").IsNull(), c.fpago == 0) << c.fpago;
        // Drops the unsaved row, so the next case starts from a fresh receipt with no method.
        r->Query->Cancel();
    }
    // The method chosen after the amount recomputes the total.
    r->Query->Insert();
    F(r, "Monto").SetAsFloat(200);
    // Method 3 takes 10 % off the 200 already typed: 180.
    F(r, "FPAGO").SetAsInteger(3);
    EXPECT_DOUBLE_EQ(F(r, "Total").AsFloat(), 180.0);
    // A method that is not valid, or unknown, is refused with the message.
    for (int invalida : {4, 99}) {
        // Emptied on each turn so that the comparison below sees just the message of this attempt.
        // Method 4 exists but is marked 'N', and 99 has no row; both end in the same message.
        messages.clear();
        EXPECT_THROW(F(r, "FPAGO").SetAsInteger(invalida), qx::Abort);
        EXPECT_EQ(texts(), QStringList{"La forma de pago no es válida"});
        // The refused code does not stick: the field goes on holding method 3, chosen before the
        // loop.
        EXPECT_EQ(F(r, "FPAGO").AsInteger(), 3);
    }
    r->Query->Cancel();

    // A new receipt starts today; a new method starts valid and as a discount.
    r->Query->Insert();
    EXPECT_EQ(F(r, "FECHA").AsDateTime(), qx::Date());
    // FECHA holds the bare day, while EMISION also carries the time and so lies after today's
    // midnight.
    EXPECT_GT(F(r, "EMISION").AsDateTime(), qx::Date());
    r->Query->Cancel();
    TDataEntity* fp = entity("FormaDePago");
    fp->Query->Insert();
    EXPECT_EQ(F(fp, "VALIDA").AsString(), "S");
    // -1 stands for a discount and 1 for a surcharge.
    EXPECT_EQ(F(fp, "DctoRcgo").AsInteger(), -1);
    fp->Query->Cancel();
}

TEST_F(ReciboEntity, TheTotalInWordsIsRoundedToCentsFirst)
{
    struct Caso {
        double total;
        const char* letras;
    };
    // The cases sit on the rounding and the singular forms. 10.996 becomes 11.00 and reads "once
    // pesos", where cutting off the whole pesos first would give ten; 0.005 becomes 0.01, one
    // cent. 1 and 21.01 check "un peso" and "un centavo" against the plurals.
    const Caso casos[] = {{250.50, "doscientos cincuenta pesos con cincuenta centavos"},
                          {10.996, "once pesos"},
                          {1, "un peso"},
                          {21.01, "veintiun pesos con un centavo"},
                          {0.005, "cero pesos con un centavo"}};
    // Numbers the rows 1 to 5 in the order of the array. The second loop restarts it from 0, so
    // each case finds its own row by number.
    int n = 0;
    for (const Caso& c : casos)
        exec(QStringLiteral("INSERT INTO Recibo (Numero, Paciente, Fecha, FPago, Monto, Total, Emision) "
                            "VALUES (%1, 1, '2024/03/10', 1, %2, %2, '2024/03/10')")
                 .arg(++n)
                 .arg(c.total, 0, 'f', 3));
    TEntidadRecibo* r = recibo();
    n = 0;
    for (const Caso& c : casos) {
        ASSERT_TRUE(r->Query->Locate(QStringLiteral("NUMERO"), ++n));
        EXPECT_EQ(F(r, "TotalLetras").AsString(), QString::fromUtf8(c.letras)) << c.total;
    }
}

TEST_F(ReciboEntity, ASavedReceiptKeepsItsDateMethodAndAmounts)
{
    // Links patient 1 to insurer 10, the insurer addRecibo then writes on the receipt by SQL.
    link(1, 10);
    TEntidadRecibo* r = recibo();
    const int n = addRecibo(r, 1, 2, 100, 100, 10);
    // The stored date, method and amounts as one string, compared again after the edit to show
    // that the save left them alone.
    const QString antes = column(QStringLiteral("SELECT Fecha || '|' || FPago || '|' || Monto || '|' || Total FROM Recibo WHERE "
                                                "Numero = %1")
                                     .arg(n))
                              .value(0);
    // 100 under method 2, with its 10 % surcharge, is stored as 110. The casts keep decimal
    // formatting out of the comparison.
    EXPECT_EQ(column("SELECT FPago || '|' || CAST(Monto AS INTEGER) || '|' || CAST(Total AS INTEGER) FROM Recibo"),
              QStringList{"2|100|110"});
    r->Query->Edit();
    // Not typed and then dropped: the window would show (and print) what was never stored.
    for (const char* campo : {"Monto", "FECHA", "FPAGO"}) EXPECT_TRUE(F(r, campo).ReadOnly()) << campo;
    EXPECT_ANY_THROW(F(r, "Monto").SetAsFloat(500));
    EXPECT_ANY_THROW(F(r, "FECHA").SetAsDateTime(qx::Date() - 30));
    EXPECT_ANY_THROW(F(r, "FPAGO").SetAsInteger(3));
    // The refused assignments did not set off a recalculation either.
    EXPECT_DOUBLE_EQ(F(r, "Total").AsFloat(), 110);
    // The provider is still open to change on a saved receipt, and it is the pending edit that the
    // conflict below must not lose.
    F(r, "MEDICO").SetAsInteger(200);
    // Another workstation chose the insurer after this one read the receipt: the first save is
    // refused and keeps the edit over the stored insurer; the second one goes through.
    r->Query->Post();
    // A conflict does not surface as an exception from Post: it is reported by LastApplyFailed and
    // a message, so callers have to check after posting.
    EXPECT_TRUE(r->LastApplyFailed());
    EXPECT_TRUE(texts().contains("El elemento fue modificado por otro usuario. Se muestran los datos actuales."))
        << texts().join(" | ").toStdString();
    // After the refusal the row combines both sides: insurer 10 from the database and provider 200
    // from this edit.
    EXPECT_EQ(F(r, "OSOCIAL").AsInteger(), 10);
    EXPECT_EQ(F(r, "MEDICO").AsInteger(), 200);
    r->Query->Post();
    ASSERT_FALSE(r->LastApplyFailed()) << texts().join(" | ").toStdString();
    EXPECT_EQ(column("SELECT OSocial FROM Recibo"), QStringList{"10"});
    // The lock lasts as long as the edit: once the row is posted, the three fields report
    // themselves writable again.
    for (const char* campo : {"Monto", "FECHA", "FPAGO"}) EXPECT_FALSE(F(r, campo).ReadOnly()) << campo;
    EXPECT_EQ(column(QStringLiteral("SELECT Fecha || '|' || FPago || '|' || Monto || '|' || Total FROM Recibo WHERE Numero = %1")
                         .arg(n))
                  .value(0),
              antes);
    EXPECT_EQ(column("SELECT Medico FROM Recibo"), QStringList{"200"});
    // A new one can be typed again.
    r->Query->Insert();
    EXPECT_FALSE(F(r, "Monto").ReadOnly());
    r->Query->Cancel();
}

TEST_F(ReciboEntity, ReceiptsFollowTheirInsurersMethodsPatientsAndProviders)
{
    // Patients 1 and 2 share insurer 10, so a change to one patient's link can be seen not to
    // touch the other's receipts. Patient 1 also has insurer 20, whose receipt must stay put when
    // the link to 10 moves.
    link(1, 10);
    link(2, 10);
    link(1, 20);
    TEntidadRecibo* r = recibo();
    addRecibo(r, 1, 1, 10, 100, 10);  // 1
    addRecibo(r, 2, 2, 20, 200, 10);  // 2
    addRecibo(r, 1, 3, 30, 100, 20);  // 3
    // Reads the table itself, not an open dataset, so it shows what the cascades stored. The
    // fields are number:patient:insurer:provider:method.
    const auto fila = [this] {
        return column("SELECT Numero || ':' || Paciente || ':' || OSocial || ':' || Medico || ':' || FPago FROM Recibo "
                      "ORDER BY Numero");
    };
    ASSERT_EQ(fila(), QStringList({"1:1:10:100:1", "2:2:10:200:2", "3:1:20:100:3"}));
    // One change and the whole table expected after it. The steps are cumulative: reordering or
    // removing one changes the rows expected from all those that follow.
    struct Paso {
        const char* que;
        std::function<void()> hacer;
        QStringList despues;
    };
    // Changes one field of the row found by its key and saves it through the entity, so that the
    // entity's own cascade runs; the same update by plain SQL would bypass the entity. A failed
    // ASSERT leaves just this lambda, and the table is still compared afterwards.
    const auto editar = [this](const char* clase, const char* clave, int valor, const char* campo, int nuevo) {
        TDataEntity* e = entity(clase);
        ASSERT_TRUE(e->Query->Locate(QString::fromLatin1(clave), valor)) << clase;
        e->Query->Edit();
        F(e, campo).SetAsInteger(nuevo);
        e->Query->Post();
        EXPECT_FALSE(e->LastApplyFailed()) << clase << " " << problems().join(" | ").toStdString();
    };
    // Delete applies at once, with no Post after it.
    const auto borrar = [this](const char* clase, const char* clave, int valor) {
        TDataEntity* e = entity(clase);
        ASSERT_TRUE(e->Query->Locate(QString::fromLatin1(clave), valor)) << clase;
        e->Query->Delete();
        EXPECT_FALSE(e->LastApplyFailed()) << clase << " " << problems().join(" | ").toStdString();
    };
    // Renumbering carries the new code into the receipts, and deleting leaves 0 there, not null:
    // in SQL a null operand would turn the whole concatenated row into null. No receipt is ever
    // removed, so three rows remain to the end.
    const Paso pasos[] = {
        {"patient 1's link to 10 moves to 30: only patient 1's receipts",
         [&] {
             TRelatedDataEntity* p = dynamic_cast<TRelatedDataEntity*>(entity("Paciente"));
             // The patient is located first because the links are opened as that patient's detail
             // rows.
             ASSERT_TRUE(p->Query->Locate(QStringLiteral("DNI"), 1));
             TRelatedDataEntity* l = linksOf(p, "ObraSocialPaciente");
             l->Open();
             ASSERT_TRUE(l->Query->Locate(QStringLiteral("OSOCIAL"), 10));
             l->Query->Edit();
             F(l, "OSOCIAL").SetAsInteger(30);
             l->Query->Post();
             EXPECT_FALSE(l->LastApplyFailed()) << problems().join(" | ").toStdString();
             // The link entity was obtained for this step alone and goes back to the broker here.
             broker.releaseEntity(l);
         },
         {"1:1:30:100:1", "2:2:10:200:2", "3:1:20:100:3"}},
        {"patient 2's link to 10 goes: only patient 2's receipts",
         [&] {
             TRelatedDataEntity* p = dynamic_cast<TRelatedDataEntity*>(entity("Paciente"));
             ASSERT_TRUE(p->Query->Locate(QStringLiteral("DNI"), 2));
             TRelatedDataEntity* l = linksOf(p, "ObraSocialPaciente");
             l->Open();
             ASSERT_TRUE(l->Query->Locate(QStringLiteral("OSOCIAL"), 10));
             l->Query->Delete();
             EXPECT_FALSE(l->LastApplyFailed()) << problems().join(" | ").toStdString();
             broker.releaseEntity(l);
         },
         {"1:1:30:100:1", "2:2:0:200:2", "3:1:20:100:3"}},
        {"insurer 20 renumbered", [&] { editar("ObraSocial", "CODIGO", 20, "CODIGO", 21); },
         {"1:1:30:100:1", "2:2:0:200:2", "3:1:21:100:3"}},
        {"insurer 30 deleted", [&] { borrar("ObraSocial", "CODIGO", 30); }, {"1:1:0:100:1", "2:2:0:200:2", "3:1:21:100:3"}},
        {"method 3 renumbered", [&] { editar("FormaDePago", "CODIGO", 3, "CODIGO", 5); },
         {"1:1:0:100:1", "2:2:0:200:2", "3:1:21:100:5"}},
        {"method 2 deleted", [&] { borrar("FormaDePago", "CODIGO", 2); }, {"1:1:0:100:1", "2:2:0:200:0", "3:1:21:100:5"}},
        {"provider 100 renumbered", [&] { editar("Prestador", "DNI", 100, "DNI", 101); },
         {"1:1:0:101:1", "2:2:0:200:0", "3:1:21:101:5"}},
        {"provider 200 deleted", [&] { borrar("Prestador", "DNI", 200); }, {"1:1:0:101:1", "2:2:0:0:0", "3:1:21:101:5"}},
        {"patient 1 renumbered", [&] { editar("Paciente", "DNI", 1, "DNI", 7); },
         {"1:7:0:101:1", "2:2:0:0:0", "3:7:21:101:5"}},
        {"patient 2 deleted", [&] { borrar("Paciente", "DNI", 2); }, {"1:7:0:101:1", "2:0:0:0:0", "3:7:21:101:5"}},
    };
    for (const Paso& p : pasos) {
        // A wrong result does not stop the loop, so after a failure the first step reported is the
        // one to look at; later ones may just inherit its rows.
        p.hacer();
        EXPECT_EQ(fila(), p.despues) << p.que;
    }
}
