// The electronic-invoice entity on embedded Firebird: its table beside the context's, the
// defaults a voucher takes from its invoice, the amount rules, the shown CAE due date, the
// buyer's document check, the rules that keep an authorised voucher as it is, and issuing.
#include "billing/nerb/tests/NerbFixture.h"

#include "platform/core/FormatSettings.h"

using namespace qx;
using namespace nerb_test;


namespace {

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
        const auto t = [e](const char* n) { return F(e, n).IsNull() ? QStringLiteral("null") : F(e, n).AsString(); };
        const auto m = [e](const char* n) { return QString::number(F(e, n).AsFloat(), 'f', 2); };
        return QStringList{t("puntodeventa"), t("tipo"),     t("numero"),        m("monto"), m("iva"), m("subtotal"),
                           m("total"),        t("tipodocumento"), t("numerodocumento"), t("cae")}
            .join(u'|');
    }
    // A voucher row stored by hand (another workstation, the batch).
    void voucher(int factura, const QString& cae, int tipo = 1, qint64 numero = 7)
    {
        exec(QStringLiteral("INSERT INTO emisionNerb (factura, fechaemision, cae, tipo, puntodeventa, numero, monto, total) "
                            "VALUES (%1, CURRENT_TIMESTAMP, '%2', %3, 1, %4, 100, 121)")
                 .arg(factura)
                 .arg(cae)
                 .arg(tipo)
                 .arg(numero));
    }
};

}  // namespace

TEST_F(FacturaE, TableMadeBesideTheContextsOwnWithWideMoneyColumns)
{
    // The context made configNerb first; the voucher table was made after it.
    EXPECT_EQ(column("SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME IN ('CONFIGNERB','CLASIFICADORNERB','EMISIONNERB')"),
              QStringList{"3"});
    EXPECT_EQ(column("SELECT TRIM(rf.RDB$FIELD_NAME) FROM RDB$RELATION_FIELDS rf JOIN RDB$FIELDS f "
                     "ON f.RDB$FIELD_NAME = rf.RDB$FIELD_SOURCE WHERE rf.RDB$RELATION_NAME = 'EMISIONNERB' "
                     "AND f.RDB$FIELD_TYPE = 27 ORDER BY rf.RDB$FIELD_POSITION"),
              QStringList({"MONTO", "OPEXENTAS", "SUBTOTAL", "IVA", "TRIBUTOS", "TOTAL"}));
    EXPECT_EQ(store().getConfig(QStringLiteral("_puntodeventa")), "1");
}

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
        e->Query->Cancel();
        broker.releaseEntity(e);
        broker.releaseEntity(f);
    }
}
