#pragma once
// Customers on an embedded database beside the patients: both classes in a private broker whose
// table creation runs the module data module's step, messages answered and recorded, and
// helpers for rows written through a second attachment (another workstation).
#include "modules/registry/customers/UECliente.h"
#include "modules/registry/pacientes/tests/PacienteFixture.h"

namespace clientes_test {

using namespace qx;
using pacientes_test::PacienteFixture;

class ClienteFixture : public PacienteFixture {
protected:
    void SetUp() override
    {
        PacienteFixture::SetUp();
        broker.addClass(TEntidadCliente::StaticClass());
    }

    TEntidadCliente* clientes(TEntityType use = TEntityType::etMain)
    {
        auto* c = dynamic_cast<TEntidadCliente*>(broker.getEntity(QStringLiteral("Cliente"), use));
        EXPECT_TRUE(c);
        if (c && !c->Active()) c->Open();
        return c;
    }
    // Both tables made through their entities (the questions answered "Sí").
    void createTables()
    {
        createTable();
        TEntidadCliente* c = clientes(TEntityType::etOther);
        broker.releaseEntity(c);
        messages.clear();
    }
    void addCliente(int numero, const QString& nombre, const QString& cuit = QStringLiteral("NULL"),
                    const QString& iva = QStringLiteral("Inscripto"), const QString& paciente = QStringLiteral("NULL"))
    {
        exec(QStringLiteral("INSERT INTO Cliente (numero, nombre, CUIT, IVA, paciente) VALUES (%1, '%2', %3, '%4', %5)")
                 .arg(numero)
                 .arg(nombre, cuit, iva, paciente));
    }
    // The rows the entity shows, "numero|CUIT|nombre|IVA" each, in the data set's order.
    static QStringList shown(TDataEntity* e)
    {
        QStringList out;
        DataSet& q = *e->Query;
        q.First();
        for (; !q.Eof(); q.Next())
            out << QStringList{F(e, "numero").AsString(), F(e, "CUIT").AsString(), F(e, "nombre").AsString(),
                               F(e, "IVA").AsString()}
                       .join(QLatin1Char('|'));
        return out;
    }
    static void reopen(TDataEntity* e)
    {
        e->Query->Close();
        e->Open();
    }
};

}  // namespace clientes_test
