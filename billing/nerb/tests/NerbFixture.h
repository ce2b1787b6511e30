#pragma once
// Electronic vouchers on an embedded database: the invoices' fixture, the voucher class in its
// broker, the e-invoicing context over the same attachment and the fake AFIP the settings name.
// The classifier rows are the test's own.
#include "billing/facturas/tests/FacturaFixture.h"
#include "billing/nerb/UEFE.h"

#include "billing/einvoicekit/EInvoiceServices.h"
#include "billing/einvoicekit/tests/NerbTestSupport.h"
#include "billing/einvoicekit/UConfigNerb.h"
#include "billing/fakeafip/FakeAfip.h"
#include "billing/fakeafip/FakeAfipFixture.h"

namespace nerb_test {

using namespace qx;

class NerbFixture : public facturas_test::FacturaFixture {
protected:
    void SetUp() override
    {
        FacturaFixture::SetUp();
        nerbtest::carpetasPrivadas(QStringLiteral("nerb"));
        ASSERT_TRUE(afip.start()) << afip.ultimoError().toStdString();
        afip.apuntarAjustes(prefs);
        OpcionesEInvoice o;
        o.database = data->MainDatabase.get();
        o.preferencias = &prefs;
        o.tituloAplicacion = QStringLiteral("Quelvix 1.0");
        servicios = std::make_unique<EInvoiceServices>(o);
        TEntidadFacturaE::setServicios(servicios.get());
        broker.addClass(TEntidadFacturaE::StaticClass());
    }
    void TearDown() override
    {
        for (const QString& item : fakeafip::ajustesDeHost()) {
            QString valor;
            prefs.Load(QStringLiteral("Nerb/Servicios"), item, valor);
            EXPECT_TRUE(valor.startsWith(QLatin1String("127.0.0.1:"))) << item.toStdString();
        }
        TEntidadFacturaE::setServicios(nullptr);
        servicios.reset();
        FacturaFixture::TearDown();
    }

    TConfigNerb& store() { return servicios->configNerb(); }

    // Invoices, items and vouchers made; AFIP's types A, B and C, IVA 21 % and the lists
    // marked as fresh.
    void createNerb()
    {
        createAll();
        store().setConfig(QStringLiteral("_ultimactualizacion"),
                          QDateTime::currentDateTime().toString(QStringLiteral("dd/MM/yyyy hh:mm:ss")));
        exec("INSERT INTO clasificadorNerb VALUES ('comprobante', 1, '', 'Factura A', NULL)");
        exec("INSERT INTO clasificadorNerb VALUES ('comprobante', 6, '', 'Factura B', NULL)");
        exec("INSERT INTO clasificadorNerb VALUES ('comprobante', 11, '', 'Factura C', NULL)");
        exec("INSERT INTO clasificadorNerb VALUES ('iva', 5, '5', '21%', NULL)");
        exec("INSERT INTO clasificadorNerb VALUES ('iva', 4, '4', '10.5%', NULL)");
        TEntidadFactura* f = factura(TEntityType::etOther);
        TEntidadFacturaE* e = nerb(f);
        broker.releaseEntity(e);
        broker.releaseEntity(f);
        messages.clear();
    }
    TEntidadFacturaE* nerb(TEntidadFactura* f)
    {
        auto* e = dynamic_cast<TEntidadFacturaE*>(broker.getEntity(QStringLiteral("Nerb"), TEntityType::etOther, f, nullptr));
        EXPECT_TRUE(e);
        if (!e) return nullptr;
        e->SetFilterParent(f);
        e->Open();
        return e;
    }
    // An invoice of one line of the given gross amount.
    int addFacturaMonto(TEntidadFactura* f, double monto, const QString& tipo, int cliente = 0, double cantidad = 1)
    {
        const int n = addFactura(f, cliente, tipo);
        TEntidadItemFactura* i = items(f);
        addItem(i, QStringLiteral("Consulta"), cantidad, monto / cantidad);
        broker.releaseEntity(i);
        return n;
    }
    int pedidosWsfe(const QString& operacion = {}) const
    {
        int n = 0;
        for (const fakeafip::FakeAsiento& a : afip.journal())
            n += a.servicio == fakeafip::FakeServicio::Wsfe && (operacion.isEmpty() || a.operacion == operacion);
        return n;
    }

    fakeafip::FakeAfip afip;
    std::unique_ptr<EInvoiceServices> servicios;
};

}  // namespace nerb_test
