/*
 * Works out, for each receipt, the number of the customer its invoice goes to. Opening the dataset
 * loads a map from patient to customer number, and the row calculation looks the patient up there
 * instead of querying per row.
 */
#include "billing/facturas/UEReciboFacturable.h"

#include "framework/core/EntityClass.h"
#include "framework/core/UEntityBroker.h"

#include "platform/db/SqlStatement.h"
#include "platform/db/Transaction.h"

#include <exception>

using namespace qx;

QX_DEFINE_ENTITY_CLASS(TEntidadReciboFacturable)

void TEntidadReciboFacturable::initialize()
{
    TEntidadRecibo::initialize();
    Query->CreateField(QStringLiteral("cliente"), FieldType::Integer, 0, FieldKind::Calculated).SetVisible(false);
}

void TEntidadReciboFacturable::leerClientes()
{
    FClientes.clear();
    TEntityBroker* broker = MyEntityBroker() ? MyEntityBroker() : EntityBroker();
    // When one of these is absent the map stays empty, and receipts fall back to the negative
    // patient number.
    if (!broker || !broker->EntityExists(QStringLiteral("Cliente")) || !Query->GetDatabase()) return;
    SqlStatement st(Query->GetDatabase(), Query->GetTransaction());
    try {
        Transaction* tr = Query->GetTransaction();
        if (tr && !tr->InTransaction()) tr->StartTransaction();
        st.SetSQL({QStringLiteral("SELECT paciente, numero FROM Cliente WHERE paciente IS NOT NULL")});
        // If two customers share a patient, the one read last wins.
        for (st.ExecQuery(); !st.Eof(); st.Next()) FClientes.insert(st.Field(0).AsInteger(), st.Field(1).AsInteger());
        st.Close();
    } catch (const std::exception& e) {
        // Logged and not rethrown, so receipts still open.
        EntityLog(QStringLiteral("[%1] no se pudieron leer los clientes: %2").arg(ClaseEntidad(), QString::fromUtf8(e.what())));
    }
}

void TEntidadReciboFacturable::QueryAfterOpen(DataSet& DataSet)
{
    leerClientes();
    TEntidadRecibo::QueryAfterOpen(DataSet);
}

void TEntidadReciboFacturable::QueryCalcFields(DataSet& DataSet)
{
    TEntidadRecibo::QueryCalcFields(DataSet);
    const Field& paciente = DataSet.FieldByName(QStringLiteral("PACIENTE"));
    const int dni = paciente.IsNull() ? 0 : paciente.AsInteger();
    int cliente = 0;
    // Patient 1234 mapped to 7 gives 7, unmapped gives -1234; null or zero gives 0.
    if (dni > 0) cliente = FClientes.value(dni, -dni);
    DataSet.FieldByName(QStringLiteral("cliente")).SetAsInteger(cliente);
}
