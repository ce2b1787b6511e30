#pragma once
// Invoices on an embedded database beside the patients and customers: the invoice and item
// classes in the fixture's broker, the tables made through the entities, and helpers to write
// invoices and items through them.
#include "billing/facturas/UEFactura.h"
#include "billing/facturas/UEItemFactura.h"
#include "modules/registry/customers/tests/ClienteFixture.h"

#include "framework/core/UEntityBroker.h"

namespace facturas_test {

using namespace qx;

class FacturaFixture : public clientes_test::ClienteFixture {
protected:
    void SetUp() override
    {
        ClienteFixture::SetUp();
        broker.addClass(TEntidadFacturaPaciente::StaticClass());
        broker.addClass(TEntidadItemFactura::StaticClass());
        previo = SetEntityBroker(&broker);
    }
    void TearDown() override
    {
        SetEntityBroker(previo);
        ClienteFixture::TearDown();
    }

    TEntidadFactura* factura(TEntityType use = TEntityType::etMain)
    {
        auto* f = dynamic_cast<TEntidadFactura*>(broker.getEntity(QStringLiteral("Factura"), use));
        EXPECT_TRUE(f);
        if (f && !f->Active()) f->Open();
        return f;
    }
    // The items of the invoice's current row, as the invoice window binds them.
    TEntidadItemFactura* items(TEntidadFactura* f)
    {
        auto* i = dynamic_cast<TEntidadItemFactura*>(
            broker.getEntity(QStringLiteral("ItemFactura"), TEntityType::etOther, f, nullptr));
        EXPECT_TRUE(i);
        if (!i) return nullptr;
        i->SetFilterParent(f);
        i->Open();
        return i;
    }
    // Patients, customers, invoices and items made through their entities.
    void createAll()
    {
        createTables();
        TEntidadFactura* f = factura(TEntityType::etOther);
        broker.releaseEntity(f);
        TDataEntity* i = broker.getEntity(QStringLiteral("ItemFactura"), TEntityType::etOther);
        i->Open();
        broker.releaseEntity(i);
        messages.clear();
    }
    // A new invoice posted through the entity; its internal number.
    int addFactura(TEntidadFactura* f, int cliente = 0, const QString& tipo = {})
    {
        f->Query->Insert();
        if (cliente != 0) F(f, "cliente").SetAsInteger(cliente);
        if (!tipo.isEmpty()) F(f, "tipo").SetAsString(tipo);
        f->Query->Post();
        EXPECT_FALSE(f->LastApplyFailed()) << texts().join(" | ").toStdString();
        return F(f, "numero").AsInteger();
    }
    void addItem(TEntidadItemFactura* i, const QString& articulo, double cantidad, double precio, double impuestos = 0)
    {
        i->Query->Insert();
        F(i, "articulo").SetAsString(articulo);
        F(i, "cantidad").SetAsFloat(cantidad);
        F(i, "precio").SetAsFloat(precio);
        if (impuestos != 0) F(i, "impuestos").SetAsFloat(impuestos);
        i->Query->Post();
        EXPECT_FALSE(i->LastApplyFailed()) << texts().join(" | ").toStdString();
    }
    // "numero|numerador|tipo|cliente" of every stored invoice, deleted ones included.
    QStringList stored()
    {
        return column("SELECT numero || '|' || numerador || '|' || tipo || '|' || COALESCE(cliente, 'null') FROM Factura "
                      "ORDER BY ABS(numero)");
    }
    // "monto|total" of one invoice in cents, as stored.
    QString totals(int numero)
    {
        const QStringList c = column(QStringLiteral("SELECT CAST(ROUND(monto * 100, 0) AS BIGINT) || '|' || "
                                                    "CAST(ROUND(total * 100, 0) AS BIGINT) FROM Factura WHERE numero = %1")
                                         .arg(numero));
        return c.isEmpty() ? QString() : c.first();
    }

    TEntityBroker* previo = nullptr;
};

}  // namespace facturas_test
