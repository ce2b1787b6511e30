/*
 * Keeps the process-wide lists of generator and invoiceable class names and routes an invoice to a
 * generator. Names are registered first; GetGenerador later turns an index into a live entity
 * borrowed from the broker, wrapped in a TGeneradorFacturaRef that returns it. FacturaEmitida
 * borrows the generators one after another until one says yes, while EmitirFactura borrows a
 * single one, asking the user when there is a choice.
 */
#include "billing/invoicekit/UGeneradoresFacturas.h"

#include "billing/invoicekit/USeleccionarEmision.h"
#include "framework/core/UDataEntity.h"
#include "framework/core/UEntityBroker.h"

#include <memory>
#include <utility>

IGeneradorFactura::~IGeneradorFactura() = default;

TGeneradorFacturaRef::~TGeneradorFacturaRef() { release(); }

TGeneradorFacturaRef::TGeneradorFacturaRef(TGeneradorFacturaRef&& other) noexcept
    : FBroker(std::exchange(other.FBroker, nullptr)),
      FEntidad(std::exchange(other.FEntidad, nullptr)),
      FGenerador(std::exchange(other.FGenerador, nullptr))
{
}

TGeneradorFacturaRef& TGeneradorFacturaRef::operator=(TGeneradorFacturaRef&& other) noexcept
{
    // What this reference held goes back first; the self check keeps release() from dropping what
    // is about to be moved.
    if (this != &other) {
        release();
        FBroker = std::exchange(other.FBroker, nullptr);
        FEntidad = std::exchange(other.FEntidad, nullptr);
        FGenerador = std::exchange(other.FGenerador, nullptr);
    }
    return *this;
}

void TGeneradorFacturaRef::release()
{
    // The members are nulled before the broker is called, so a second release, or the destructor
    // after one, finds nothing to give back.
    FGenerador = nullptr;
    TEntityBroker* broker = std::exchange(FBroker, nullptr);
    if (TDataEntity* e = std::exchange(FEntidad, nullptr))
        broker->releaseEntity(e);
}

TGeneradoresFacturas::TGeneradoresFacturas() = default;
TGeneradoresFacturas::~TGeneradoresFacturas() = default;

int TGeneradoresFacturas::AgregarGenerador(const QString& Clase) { return FClases.Add(Clase); }

bool TGeneradoresFacturas::GetGenerador(int Index, TGeneradorFacturaRef& Generador) const
{
    Generador.release();
    if (Index < 0 || Index >= FClases.Count())
        return false;
    TEntityBroker* broker = EntityBroker();
    TDataEntity* e = broker->getEntity(FClases[Index], TEntityType::etOther);
    if (!e)
        return false;
    // The interface sits beside TDataEntity, not under it, hence the cross cast; a class without
    // it gives null and its entity goes straight back.
    auto* g = dynamic_cast<IGeneradorFactura*>(e);
    if (!g) {
        broker->releaseEntity(e);
        return false;
    }
    Generador.FBroker = broker;
    Generador.FEntidad = e;
    Generador.FGenerador = g;
    return true;
}

TGeneradoresFacturas& GeneradoresFacturas()
{
    static TGeneradoresFacturas registro;
    return registro;
}

qx::TStringList& Facturables()
{
    static qx::TStringList lista;
    return lista;
}

bool FacturaEmitida(TDataEntity* Factura)
{
    TGeneradoresFacturas& g = GeneradoresFacturas();
    for (int i = 0; i < g.Count(); ++i) {
        TGeneradorFacturaRef gen;
        if (g.GetGenerador(i, gen) && gen->Facturada(Factura))
            return true;
    }
    return false;
}

bool EmitirFactura(TDataEntity* Factura)
{
    TGeneradoresFacturas& g = GeneradoresFacturas();
    // Index 0 stands for a single generator. With two or more the dialog's row replaces it, which
    // works because the rows follow the registry's indexes.
    int elegido = 0;
    if (g.Count() == 0)
        return false;
    if (g.Count() >= 2) {
        auto dialogo = std::make_unique<TSeleccionarEmision>(nullptr);
        elegido = dialogo->seleccionar();
        if (elegido < 0)
            return false;
    }
    TGeneradorFacturaRef gen;
    if (!g.GetGenerador(elegido, gen))
        return false;
    return gen->Facturar(Factura);
}
