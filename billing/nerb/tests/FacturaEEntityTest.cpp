// The electronic-invoice entity on embedded Firebird: its table beside the context's, the
// defaults a voucher takes from its invoice, the amount rules, the shown CAE due date, the
// buyer's document check, the rules that keep an authorised voucher as it is, and issuing.
#include "billing/nerb/tests/NerbFixture.h"

#include "platform/core/FormatSettings.h"

using namespace qx;
using namespace nerb_test;


namespace {

// Tests the voucher entity attached to an invoice entity. The three clients differ in their
// document: one with 11 digits, one with 8 and one with none, which give the voucher document
// types 80, 96 and 99.
class FacturaE : public NerbFixture {
protected:
    void SetUp() override
    {
        NerbFixture::SetUp();
        createNerb();
        addCliente(1, QStringLiteral("Empresa SA"), QStringLiteral("30712345671"));
        addCliente(2, QStringLiteral("Juan Pérez"), QStringLiteral("28123456"), QStringLiteral("Consumidor Final"));
        addCliente(3, QStringLiteral("Sin documento"));
    }
    // "pv|tipo|numero|monto|iva|subtotal|total|tipodoc|numdoc|cae" of the voucher row in edit.
    static QString fila(TEntidadFacturaE* e)
    {
        // Nulls are written as a word so that they differ from empty text. Amounts are compared as
        // text with two decimals, which keeps binary rounding out of the result.
        const auto t = [e](const char* n) { return F(e, n).IsNull() ? QStringLiteral("null") : F(e, n).AsString(); };
        const auto m = [e](const char* n) { return QString::number(F(e, n).AsFloat(), 'f', 2); };
        return QStringList{t("puntodeventa"), t("tipo"),     t("numero"),        m("monto"), m("iva"), m("subtotal"),
                           m("total"),        t("tipodocumento"), t("numerodocumento"), t("cae")}
            .join(u'|');
    }
    // A voucher row stored by hand (another workstation, the batch).
    void voucher(int factura, const QString& cae, int tipo = 1, qint64 numero = 7)
    {
        // Plain SQL goes round the entity, so none of its rules run and a voucher can be stored
        // with a CAE from the start. The point of sale is always 1, and the VAT and the subtotal
        // are left out.
        exec(QStringLiteral("INSERT INTO emisionNerb (factura, fechaemision, cae, tipo, puntodeventa, numero, monto, total) "
                            "VALUES (%1, CURRENT_TIMESTAMP, '%2', %3, 1, %4, 100, 121)")
                 .arg(factura)
                 .arg(cae)
                 .arg(tipo)
                 .arg(numero));
    }
};

}  // namespace

// Reads Firebird's own catalogue, where unquoted names are kept in upper case.
TEST_F(FacturaE, TableMadeBesideTheContextsOwnWithWideMoneyColumns)
{
    // The context made configNerb first; the voucher table was made after it.
    EXPECT_EQ(column("SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME IN ('CONFIGNERB','CLASIFICADORNERB','EMISIONNERB')"),
              QStringList{"3"});
    // The data type belongs to the column's domain, hence the join, and TRIM removes the blanks
    // that pad catalogue names. Sorting by position makes the list check the order of the columns
    // too.
    EXPECT_EQ(column("SELECT TRIM(rf.RDB$FIELD_NAME) FROM RDB$RELATION_FIELDS rf JOIN RDB$FIELDS f "
                     "ON f.RDB$FIELD_NAME = rf.RDB$FIELD_SOURCE WHERE rf.RDB$RELATION_NAME = 'EMISIONNERB' "
                     "AND f.RDB$FIELD_TYPE = 27 ORDER BY rf.RDB$FIELD_POSITION"),
              QStringList({"MONTO", "OPEXENTAS", "SUBTOTAL", "IVA", "TRIBUTOS", "TOTAL"}));
    // Creating the tables also leaves a point of sale configured, so a new installation starts
    // with 1.
    EXPECT_EQ(store().getConfig(QStringLiteral("_puntodeventa")), "1");
}

// Inserting a voucher row is enough to fill it: the letter gives the type (A 1, B 6, C 11), the
// client gives the document, and the amount is split by the VAT.
TEST_F(FacturaE, DefaultsComeFromTheInvoiceAndTheClassifiers)
{
    struct Caso {
        const char* tipo;
        int cliente;
        double monto;
        double cantidad;
        const char* pv;
        const char* esperado;
    };
    // Types A and B divide the amount by 1.21 and take the VAT as the difference: 33.30 / 1.21 =
    // 27.52 and 33.30 − 27.52 = 5.78. Type C keeps 80.00 whole with no VAT. A configured point of
    // sale of 0 gives a voucher with 1.
    const Caso casos[] = {
        {"A", 1, 121, 1, "1", "1|1|1|100.00|21.00|100.00|121.00|80|30712345671|Pendiente"},
        // Net and IVA to the cent, adding up to the invoice's amount.
        {"A", 1, 33.3, 0.333, "1", "1|1|1|27.52|5.78|27.52|33.30|80|30712345671|Pendiente"},
        {"B", 2, 1000, 1, "3", "3|6|1|826.45|173.55|826.45|1000.00|96|28123456|Pendiente"},
        {"B", 0, 50, 1, "0", "1|6|1|41.32|8.68|41.32|50.00|99|0|Pendiente"},
        {"C", 3, 80, 1, "1", "1|11|1|80.00|0.00|80.00|80.00|99|0|Pendiente"},
    };
    voucher(-99, QStringLiteral("CAE-PREVIO"), 6, 41);  // a negated authorised B still counts
    for (const Caso& c : casos) {
        SCOPED_TRACE(std::string(c.tipo) + " " + std::to_string(c.monto));
        store().setConfig(QStringLiteral("_puntodeventa"), QString::fromLatin1(c.pv));
        TEntidadFactura* f = factura(TEntityType::etOther);
        addFacturaMonto(f, c.monto, QString::fromLatin1(c.tipo), c.cliente, c.cantidad);
        TEntidadFacturaE* e = nerb(f);
        e->Query->Insert();
        QString esperado = QString::fromLatin1(c.esperado);
        // Type B numbers follow the authorised 41 of point of sale 1.
        if (QLatin1String(c.tipo) == QLatin1String("B") && QLatin1String(c.pv) != QLatin1String("3"))
            esperado.replace(QStringLiteral("|6|1|"), QStringLiteral("|6|42|"));
        EXPECT_EQ(fila(e), esperado);
        EXPECT_EQ(F(e, "factura").AsInteger(), F(f, "numero").AsInteger());
        // Nothing is stored, so the next case finds the same last numbers.
        e->Query->Cancel();
        // The voucher entity hangs from the invoice entity, so it is released first, here and in
        // the other tests.
        broker.releaseEntity(e);
        broker.releaseEntity(f);
    }
}

// Changing the type moves the VAT in or out of the net amount but keeps the total at 121, while
// changing one of the parts carries through to the subtotal and the total.
TEST_F(FacturaE, AmountRulesFollowTheTypeAndTheParts)
{
    struct Caso {
        int desde;
        int hacia;
        const char* monto;  // "monto|iva|subtotal|total" after the change
        // The second flag stands for both the taxes and the exempt amount, which show for type 1
        // but not for 6 or 11.
        bool ivaVisible, tributosVisible;
    };
    const Caso casos[] = {
        {1, 11, "121.00|0.00|121.00|121.00", false, false},  // IVA merged into the amount
        {11, 1, "100.00|21.00|100.00|121.00", true, true},   // and split again
        {1, 6, "100.00|21.00|100.00|121.00", true, false},   // B carries IVA too
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(std::to_string(c.desde) + " -> " + std::to_string(c.hacia));
        TEntidadFactura* f = factura(TEntityType::etOther);
        addFacturaMonto(f, 121, QStringLiteral("A"), 1);
        TEntidadFacturaE* e = nerb(f);
        e->Query->Insert();
        // The invoice is an A, so the starting type is set explicitly; in the 11 to 1 case this
        // first merges the VAT and the next line has to split it again.
        F(e, "tipo").SetAsInteger(c.desde);
        F(e, "tipo").SetAsInteger(c.hacia);
        const auto m = [e](const char* n) { return QString::number(F(e, n).AsFloat(), 'f', 2); };
        EXPECT_EQ(QStringList({m("monto"), m("iva"), m("subtotal"), m("total")}).join(u'|'), QLatin1String(c.monto));
        EXPECT_EQ(F(e, "iva").Visible(), c.ivaVisible);
        EXPECT_EQ(F(e, "tributos").Visible(), c.tributosVisible);
        EXPECT_EQ(F(e, "opexentas").Visible(), c.tributosVisible);
        e->Query->Cancel();
        broker.releaseEntity(e);
        broker.releaseEntity(f);
    }
    // Exempt, taxes and the amount keep subtotal and total.
    TEntidadFactura* f = factura(TEntityType::etOther);
    addFacturaMonto(f, 121, QStringLiteral("A"), 1);
    TEntidadFacturaE* e = nerb(f);
    e->Query->Insert();
    // The VAT stays at the 21 taken from the invoice when the net amount changes: the subtotal is
    // 200 + 10 = 210, and the total is 210 + 21 + 5 = 236.
    F(e, "opexentas").SetAsFloat(10);
    F(e, "tributos").SetAsFloat(5);
    F(e, "monto").SetAsFloat(200);
    EXPECT_DOUBLE_EQ(F(e, "subtotal").AsFloat(), 210);
    EXPECT_DOUBLE_EQ(F(e, "total").AsFloat(), 236);
    // The service period shows for services only.
    F(e, "tipovendido").SetAsInteger(1);
    e->Query->Post();
    ASSERT_FALSE(e->LastApplyFailed()) << texts().join(" | ").toStdString();
    // Visibility is checked after reopening, so it has to follow from the stored row and not from
    // the edit before it.
    e->Query->Close();
    e->Open();
    EXPECT_FALSE(F(e, "fechadesde").Visible());
    // No condition is needed because the earlier cases were cancelled and this is the only row in
    // the table.
    exec("UPDATE emisionNerb SET tipovendido = 2, vtocae = '20240731'");
    e->Query->Close();
    e->Open();
    EXPECT_TRUE(F(e, "fechahasta").Visible());
    // Only the displayed text turns the stored 20240731 into a date; Text() comes back empty for
    // the same field.
    EXPECT_EQ(F(e, "vtocae").DisplayText(), "31/07/2024");
    EXPECT_EQ(F(e, "vtocae").Text(), "");
    broker.releaseEntity(e);
    broker.releaseEntity(f);
}

// Types 80 and 86 need a valid CUIT, while 99 takes 0 or any small number such as 5.
TEST_F(FacturaE, BuyersDocumentIsCheckedByItsType)
{
    struct Caso {
        int tipo;
        qint64 numero;
        bool valido;
    };
    // The first ten digits of 30712345671, weighted 5, 4, 3, 2, 7, 6, 5, 4, 3, 2, add up to 142.
    // That leaves 10 modulo 11, and 11 − 10 = 1, so the number ending in 1 passes and the one
    // ending in 2 fails.
    const Caso casos[] = {
        {80, 30712345671, true}, {80, 30712345672, false}, {86, 20123456786, true}, {86, 123, false},
        {96, 28123456, true},    {99, 0, true},             {99, 5, true},
    };
    TEntidadFactura* f = factura(TEntityType::etOther);
    addFacturaMonto(f, 121, QStringLiteral("A"), 1);
    TEntidadFacturaE* e = nerb(f);
    e->Query->Insert();
    for (const Caso& c : casos) {
        SCOPED_TRACE(std::to_string(c.tipo) + " " + std::to_string(c.numero));
        // Cleared before the fields are set, so the count below also proves that setting them
        // shows no message of its own.
        messages.clear();
        // The type goes in before the number because it decides how the number is checked.
        F(e, "tipodocumento").SetAsInteger(c.tipo);
        F(e, "numerodocumento").SetAsLargeInt(c.numero);
        EXPECT_EQ(e->ValidFieldContent(&F(e, "numerodocumento"), false), c.valido);
        EXPECT_EQ(messages.size(), c.valido ? 0 : 1);
    }
    // During a post the reason is kept with the field, not shown.
    messages.clear();
    // With the second argument true the check still fails, but the reason has to be read from the
    // entity's list of invalid fields.
    F(e, "tipodocumento").SetAsInteger(80);
    F(e, "numerodocumento").SetAsLargeInt(123);
    EXPECT_FALSE(e->ValidFieldContent(&F(e, "numerodocumento"), true));
    EXPECT_TRUE(messages.isEmpty());
    ASSERT_EQ(e->InvalidCount(), 1);
    EXPECT_TRUE(e->GetInvalidMessage(0).startsWith(QString::fromUtf8("El número de CUIT ingresado no es válido")));
    e->Query->Cancel();
    broker.releaseEntity(e);
    broker.releaseEntity(f);
}

// Covers both ways to a voucher: directly through its own entity, and through deleting the invoice
// it belongs to.
TEST_F(FacturaE, AuthorisedVouchersAreNeitherEditedNorDeleted)
{
    TEntidadFactura* f = factura(TEntityType::etOther);
    const int autorizada = addFacturaMonto(f, 121, QStringLiteral("A"), 1);
    const int pendiente = addFacturaMonto(f, 50, QStringLiteral("B"));
    voucher(autorizada, QStringLiteral("71234567890123"));
    voucher(pendiente, QStringLiteral("Pendiente"), 6, 3);
    ASSERT_TRUE(f->Query->Locate(QStringLiteral("numero"), Variant(autorizada)));
    TEntidadFacturaE* e = nerb(f);
    ASSERT_FALSE(e->Query->Eof());

    // The refusal comes as an Abort before the row enters edit mode. The whole message list is
    // compared, so exactly one message may be shown.
    EXPECT_THROW(e->Query->Edit(), Abort);
    EXPECT_EQ(texts(), QStringList{QString::fromUtf8("No puede modificar una factura electrónica que ya posee CAE")});
    messages.clear();
    EXPECT_THROW(e->Query->Delete(), Abort);
    EXPECT_EQ(texts(), QStringList{QString::fromUtf8("No puede eliminarse una factura electrónica que ya posee CAE. "
                                                     "Para anularla emita una nota de crédito")});
    // Even a direct update leaves an authorised row as it is.
    exec(QStringLiteral("UPDATE emisionNerb SET numero = 99 WHERE factura = %1 AND (cae IS NULL OR cae = '' OR cae = 'Pendiente')")
             .arg(autorizada));
    // The condition above matches only rows without a CAE, so this one is passed over and keeps
    // the 7 that voucher() gave it.
    EXPECT_EQ(column(QStringLiteral("SELECT numero FROM emisionNerb WHERE factura = %1").arg(autorizada)), QStringList{"7"});

    // A pending voucher is deleted by negating its invoice number, and so is the voucher of a
    // deleted invoice.
    ASSERT_TRUE(f->Query->Locate(QStringLiteral("numero"), Variant(pendiente)));
    // The invoice entity has moved to another row, so the voucher entity is reopened to read that
    // invoice's voucher.
    e->Query->Close();
    e->Open();
    messages.clear();
    e->Query->Delete();
    EXPECT_FALSE(e->LastApplyFailed()) << texts().join(" | ").toStdString();
    // ABS finds the row under either sign: it is still in the table, but its invoice number is now
    // negative and no longer matches the invoice.
    EXPECT_EQ(column(QStringLiteral("SELECT factura FROM emisionNerb WHERE ABS(factura) = %1").arg(pendiente)),
              QStringList{QString::number(-pendiente)});
    broker.releaseEntity(e);

    broker.releaseEntity(f);

    // The invoices' window: its voucher class is an update child of it.
    f = factura(TEntityType::etMain);
    const int otra = addFactura(f, 0, QStringLiteral("B"));
    voucher(otra, QStringLiteral("Pendiente"), 6, 4);
    messages.clear();
    f->Query->Delete();
    EXPECT_FALSE(f->LastApplyFailed()) << texts().join(" | ").toStdString();
    EXPECT_EQ(column(QStringLiteral("SELECT factura FROM emisionNerb WHERE ABS(factura) = %1").arg(otra)),
              QStringList{QString::number(-otra)});
    const int sinLineas = addFactura(f, 1, QStringLiteral("A"));
    voucher(sinLineas, QStringLiteral("71234567890999"), 1, 8);
    messages.clear();
    // Here the refusal shows as a failed apply and not as an exception, unlike deleting the
    // voucher itself. Both the invoice and its voucher must still be there afterwards.
    f->Query->Delete();
    EXPECT_TRUE(f->LastApplyFailed());
    EXPECT_TRUE(texts().contains(QString::fromUtf8("No puede eliminarse una factura que ya posee CAE. "
                                                   "Para anularla emita una nota de crédito")))
        << texts().join(" | ").toStdString();
    EXPECT_EQ(column(QStringLiteral("SELECT COUNT(*) FROM Factura WHERE numero = %1").arg(sinLineas)), QStringList{"1"});
    EXPECT_EQ(column(QStringLiteral("SELECT COUNT(*) FROM emisionNerb WHERE factura = %1").arg(sinLineas)), QStringList{"1"});
    broker.releaseEntity(f);
}

// Facturar stores the voucher as pending, and that alone makes the invoice count as issued; it
// does not take a CAE.
TEST_F(FacturaE, IssuingAnInvoiceStoresItsVoucherOnce)
{
    TEntidadFactura* f = factura(TEntityType::etOther);
    const int n = addFacturaMonto(f, 121, QStringLiteral("A"), 1);
    TEntidadFacturaE* e = nerb(f);
    EXPECT_FALSE(e->Facturada(f));
    // A null or an entity of another kind is refused with false, before the journal is cleared for
    // the real attempt.
    EXPECT_FALSE(e->Facturar(nullptr));
    EXPECT_FALSE(e->Facturar(e));  // not an invoice

    afip.limpiarJournal();
    ASSERT_TRUE(e->Facturar(f)) << texts().join(" | ").toStdString();
    EXPECT_TRUE(e->Facturada(f));
    EXPECT_EQ(column(QStringLiteral("SELECT factura || '|' || tipo || '|' || numero || '|' || cae FROM emisionNerb")),
              QStringList{QStringLiteral("%1|1|1|Pendiente").arg(n)});

    // Once issued, never again: the message, nothing sent, nothing stored.
    messages.clear();
    // Cleared again so that the count below covers the second attempt alone.
    afip.limpiarJournal();
    EXPECT_FALSE(e->Facturar(f));
    EXPECT_EQ(texts(), QStringList{"La factura ya ha sido emitida. No puede emitirse nuevamente"});
    EXPECT_EQ(pedidosWsfe(), 0);
    EXPECT_EQ(column("SELECT COUNT(*) FROM emisionNerb"), QStringList{"1"});

    // The invoicing package finds it as a generator.
    GeneradoresFacturas().AgregarGenerador(QStringLiteral("Nerb"));
    TEntityBroker* previo = SetEntityBroker(&broker);
    EXPECT_TRUE(FacturaEmitida(f));
    SetEntityBroker(previo);
    GeneradoresFacturas().Delete(GeneradoresFacturas().IndexOf(QStringLiteral("Nerb")));
    broker.releaseEntity(e);
    broker.releaseEntity(f);
}

// Facturar calls the function once for each field it wants answered, starting with the point of
// sale, and goes on to store the voucher when the answers are in.
TEST_F(FacturaE, MissingDataIsAskedInOrder)
{
    TEntidadFactura* f = factura(TEntityType::etOther);
    addFacturaMonto(f, 80, QStringLiteral("C"));
    // With 0 configured the point of sale has to be asked for.
    store().setConfig(QStringLiteral("_puntodeventa"), QStringLiteral("0"));
    TEntidadFacturaE* e = nerb(f);
    QStringList pedidos;
    // The answers go in as asked; the voucher is then stored.
    const bool hecho = e->Facturar(f, [&pedidos](Field* c) {
        pedidos << c->FieldName();
        // Only the point of sale gets an answer. The other five fields are left as they were, and
        // the voucher is still stored, so being asked for a field does not oblige the caller to
        // change it.
        if (c->FieldName() == QLatin1String("puntodeventa")) c->SetAsInteger(2);
    });
    EXPECT_EQ(pedidos, QStringList({"puntodeventa", "tipodocumento", "numerodocumento", "opexentas", "iva", "tributos"}));
    EXPECT_TRUE(hecho) << texts().join(" | ").toStdString();
    // The stored 2 is the answer given above, and 11 comes from the invoice's letter C.
    EXPECT_EQ(column("SELECT puntodeventa || '|' || tipo FROM emisionNerb"), QStringList{"2|11"});
    broker.releaseEntity(e);
    broker.releaseEntity(f);
}
