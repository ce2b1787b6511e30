/*
 * Gives voucher tests an e-invoicing context whose requests end at a local fake of AFIP. SetUp
 * starts the fake, points the preferences at it, builds the services over the fixture's database
 * and hands them to the voucher class through a static pointer, which TearDown clears before the
 * services go. A test calls createNerb for tables and classifier rows, and conCredenciales when it
 * needs the fake to accept its login. The helpers add invoices, open voucher entities under them
 * and count the requests the fake has logged.
 */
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
#include "billing/fakeafip/FakeAfipPki.h"
#include "billing/einvoicekit/UCSR.h"
#include "billing/einvoicekit/UConfiguracionNerb.h"

#include <QFile>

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
        // The host settings must still name the loopback address when the test ends, so a test
        // that leaves one pointing elsewhere fails here.
        for (const QString& item : fakeafip::ajustesDeHost()) {
            QString valor;
            prefs.Load(QStringLiteral("Nerb/Servicios"), item, valor);
            EXPECT_TRUE(valor.startsWith(QLatin1String("127.0.0.1:"))) << item.toStdString();
        }
        // The static pointer is cleared before the services are destroyed, and both before the
        // base TearDown, because the services were built on its database and the voucher class
        // would otherwise keep a dangling pointer.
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
        // Opening one voucher under an invoice entity makes the voucher table, which tests later
        // fill with plain INSERTs. The voucher is released before the invoice it is filtered by.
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
        // The parent is set before Open, so the rows read are those of the current invoice of f.
        // The caller releases the entity.
        e->SetFilterParent(f);
        e->Open();
        return e;
    }
    // An invoice of one line of the given gross amount.
    int addFacturaMonto(TEntidadFactura* f, double monto, const QString& tipo, int cliente = 0, double cantidad = 1)
    {
        const int n = addFactura(f, cliente, tipo);
        TEntidadItemFactura* i = items(f);
        // The unit price is derived from the total: 121 with a quantity of 2 gives 60.5. cantidad
        // must not be zero.
        addItem(i, QStringLiteral("Consulta"), cantidad, monto / cantidad);
        broker.releaseEntity(i);
        return n;
    }
    int pedidosWsfe(const QString& operacion = {}) const
    {
        int n = 0;
        // Each match adds 1, as the condition is a bool; an empty operacion counts every request
        // to Wsfe.
        for (const fakeafip::FakeAsiento& a : afip.journal())
            n += a.servicio == fakeafip::FakeServicio::Wsfe && (operacion.isEmpty() || a.operacion == operacion);
        return n;
    }

    // A key and a certificate of CUIT kCuitAfip the fake's WSAA accepts, for the testing
    // environment.
    static constexpr qint64 kCuitAfip = 20123456786;
    // The certificate is issued from the request made with the same key, so the pair matches. The
    // asserts leave only this method, not the calling test.
    void conCredenciales()
    {
        QByteArray llave;
        const QByteArray csr =
            afip.pki().crearSolicitud(QStringLiteral("/CN=quelvix/serialNumber=CUIT %1").arg(kCuitAfip), &llave);
        const QString archivo = nerbtest::carpetaTemporal(QStringLiteral("llave")) + QStringLiteral("/llave.pem");
        QFile f(archivo);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(llave);
        f.close();
        ASSERT_TRUE(servicios->DMCSR().cargarLlave(true, {}, archivo));
        const QDateTime ahora = QDateTime::currentDateTimeUtc();
        ASSERT_TRUE(store().setDatos("_certificado_h", afip.issueClientCertificate(csr, ahora.addDays(-1), ahora.addDays(365))));
        // The same number as kCuitAfip, 20123456786, written with its dashes. The state is
        // refreshed afterwards, once key, certificate and CUIT are all in place.
        ASSERT_TRUE(store().setConfig("CUIT", "20-12345678-6"));
        servicios->ConfiguracionNerb().ActualizarEstado();
    }

    fakeafip::FakeAfip afip;
    std::unique_ptr<EInvoiceServices> servicios;
};

}  // namespace nerb_test
