/*
 * Prepares a database with a few related classes and offers helpers to write movements and read
 * their sums. The fixture's broker serves as the program's broker between SetUp and TearDown. A
 * test calls withClasses first, which registers the classes and opens each once; mov and cuentaDe
 * rely on that.
 */
#pragma once
// Account movements beside patients, providers, insurers, appointments, receipts and payment
// methods on an embedded database, with the classes in the fixture's broker and a few
// movements written directly.
#include "billing/cuentas/UEMovimientoCuenta.h"
#include "billing/recibos/UEFormaDePago.h"
#include "billing/recibos/UERecibo.h"
#include "modules/clinical/turnos/UETurno.h"
#include "modules/registry/insurers/tests/ObraSocialFixture.h"

namespace cuentas_test {

using namespace qx;

class Cuenta : public insurers_test::ObraSocialFixture {
protected:
    void SetUp() override
    {
        ObraSocialFixture::SetUp();
        // Code that asks for the global broker now gets the fixture's; the former one is kept to
        // be put back.
        previo = SetEntityBroker(&broker);
    }
    void TearDown() override
    {
        // Undone in reverse order, so the global pointer leaves the fixture's broker before the
        // base tears down.
        SetEntityBroker(previo);
        ObraSocialFixture::TearDown();
    }
    // A test may pass a derived movement class, provided it is still found under the name
    // MovimientoCuenta, which the loop below asks for.
    void withClasses(const EntityClass* movimientos = TEntidadMovimientoCuenta::StaticClass())
    {
        for (const EntityClass* c : {TEntidadFormaDePago::StaticClass(), TEntidadRecibo::StaticClass(),
                                     TEntidadTurno::StaticClass(), movimientos})
            broker.addClass(c);
        for (const char* clase : {"FormaDePago", "Recibo", "Turno", "MovimientoCuenta"}) {
            TDataEntity* e = broker.getEntity(QString::fromLatin1(clase), TEntityType::etOther);
            ASSERT_TRUE(e) << clase;
            e->Open();
            broker.releaseEntity(e);
        }
        exec("INSERT INTO FPago VALUES (1, 'Efectivo', 'S', -1, NULL, NULL)");
        exec("INSERT INTO FPago VALUES (2, 'Cheque', 'S', -1, NULL, NULL)");
        // Messages raised while opening and filling do not count towards what a test expects.
        messages.clear();
    }
    // Amounts are pasted in as SQL text, so "NULL" gives a null column. Date and concept go
    // between quotes and must not contain one.
    void mov(int numero, int paciente, const char* fecha, const char* credito, const char* cobrado, const char* debito,
             const char* concepto = "Consulta")
    {
        exec(QStringLiteral("INSERT INTO MovimientoCuenta (Numero, Fecha, Paciente, Credito, Cobrado, Debito, Concepto) "
                            "VALUES (%1, '%2', %3, %4, %5, %6, '%7')")
                 .arg(numero)
                 .arg(QString::fromLatin1(fecha))
                 .arg(paciente)
                 .arg(QString::fromLatin1(credito), QString::fromLatin1(cobrado), QString::fromLatin1(debito),
                      QString::fromUtf8(concepto)));
    }
    // The movements of one patient as the patients' window's child holds them.
    TEntidadMovimientoCuenta* cuentaDe(int dni)
    {
        auto* p = dynamic_cast<TRelatedDataEntity*>(entity("Paciente"));
        EXPECT_TRUE(p && p->Query->Locate(QStringLiteral("DNI"), dni));
        auto* m = dynamic_cast<TEntidadMovimientoCuenta*>(
            broker.getEntity(QStringLiteral("MovimientoCuenta"), TEntityType::etMain, p, nullptr));
        EXPECT_TRUE(m);
        // The parent already stands on the patient when the child is filtered and opened. The
        // caller releases the returned entity.
        m->SetFilterParent(p);
        m->SetPrefSave(&prefs);
        m->Open();
        return m;
    }
    static QString situacion(TEntidadMovimientoCuenta* m)
    {
        QStringList out;
        // The sums are numbered from 1. A credit of 100 with 60 collected and debits of 180 give
        // 60.00|40.00|180.00|100.00|80.00.
        for (int i = 1; i <= 5; ++i) out << QString::number(m->Acumulado(i), 'f', 2);
        return out.join(QLatin1Char('|'));  // cobrado|a cobrar|debitado|acreditado|saldo
    }

    TEntityBroker* previo = nullptr;
};

}  // namespace cuentas_test
