#pragma once
// Receipts on an embedded database beside patients, providers and insurers: the receipt and
// payment-method classes in the fixture's broker, their tables made through the entities, and
// four payment methods: 1 "Efectivo" (no percentage), 2 "Tarjeta" (10 % surcharge), 3 "Contado"
// (10 % discount) and 4 "Cheque" (not valid).
#include "billing/recibos/UEFormaDePago.h"
#include "billing/recibos/UERecibo.h"
#include "modules/registry/insurers/tests/ObraSocialFixture.h"

namespace recibos_test {

using namespace qx;

class ReciboFixture : public insurers_test::ObraSocialFixture {
protected:
    void SetUp() override
    {
        ObraSocialFixture::SetUp();
        addClasses();
        previo = SetEntityBroker(&broker);
        for (const char* clase : {"FormaDePago", "Recibo"}) {
            TDataEntity* e = broker.getEntity(QString::fromLatin1(clase), TEntityType::etOther);
            EXPECT_TRUE(e) << clase;
            if (!e) continue;
            e->Open();
            broker.releaseEntity(e);
        }
        exec("INSERT INTO FPago VALUES (1, 'Efectivo', 'S', -1, NULL, NULL)");
        exec("INSERT INTO FPago VALUES (2, 'Tarjeta', 'S', 1, 10, NULL)");
        exec("INSERT INTO FPago VALUES (3, 'Contado', 'S', -1, 10, NULL)");
        exec("INSERT INTO FPago VALUES (4, 'Cheque', 'N', -1, NULL, NULL)");
        messages.clear();
    }
    void TearDown() override
    {
        SetEntityBroker(previo);
        ObraSocialFixture::TearDown();
    }
    // The receipt classes; the invoices' tests register the invoiceable receipt instead.
    virtual void addClasses()
    {
        broker.addClass(TEntidadFormaDePago::StaticClass());
        broker.addClass(TEntidadRecibo::StaticClass());
    }
    TEntidadRecibo* recibo(TEntityType use = TEntityType::etMain)
    {
        auto* r = dynamic_cast<TEntidadRecibo*>(entity("Recibo", use));
        EXPECT_TRUE(r);
        return r;
    }
    // A receipt written through the entity (the insurer through SQL); its number.
    int addRecibo(TEntidadRecibo* r, int paciente, int fpago, double monto, int medico = 0, int osocial = 0)
    {
        r->Query->Insert();
        if (paciente) F(r, "PACIENTE").SetAsInteger(paciente);
        if (medico) F(r, "MEDICO").SetAsInteger(medico);
        F(r, "FPAGO").SetAsInteger(fpago);
        F(r, "Monto").SetAsFloat(monto);
        r->Query->Post();
        EXPECT_FALSE(r->LastApplyFailed()) << texts().join(" | ").toStdString();
        const int numero = F(r, "NUMERO").AsInteger();
        // The insurer as another workstation would have chosen it.
        if (osocial) exec(QStringLiteral("UPDATE Recibo SET OSocial = %1 WHERE Numero = %2").arg(osocial).arg(numero));
        return numero;
    }

    TEntityBroker* previo = nullptr;
};

}  // namespace recibos_test
