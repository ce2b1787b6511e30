#include "billing/einvoicekit/EInvoiceServices.h"

#include "billing/einvoicekit/UCSR.h"
#include "billing/einvoicekit/UConfigNerb.h"
#include "billing/einvoicekit/UEstadoNerb.h"
#include "billing/einvoicekit/UOpenSSL.h"
#include "billing/einvoicekit/UWsaa.h"
#include "billing/einvoicekit/UDMClasificadores.h"
#include "platform/core/Exceptions.h"

EInvoiceServices::EInvoiceServices(const OpcionesEInvoice& opciones) : FPreferencias(opciones.preferencias)
{
    if (!opciones.database) throw qx::Exception(QStringLiteral("La facturación electrónica necesita una conexión a la base de datos."));
    FStore = std::make_unique<TConfigNerb>(*opciones.database, opciones.tituloAplicacion);
    FOpenSSL = std::make_unique<TEjecutorOpenSSL>(opciones.preferencias, opciones.carpetaPrograma);
    FCSR = std::make_unique<TDMCSR>(*FStore, *FOpenSSL, opciones.identificadorInstalacion);
    FEstado = std::make_unique<TEstadoNerb>(*FStore, opciones.preferencias);
    FWsaa = std::make_unique<TDMwsaa>(*FStore, *FCSR, *FOpenSSL, *FEstado, opciones.preferencias);
    FClasificadores = std::make_unique<TDMClasificadoresNerb>(*this);
    setEntornoAfip(FEstado.get());
}

EInvoiceServices::~EInvoiceServices()
{
    if (entornoAfip() == FEstado.get()) setEntornoAfip(nullptr);
}

bool EInvoiceServices::actualizarClasificadores(QString& error)
{
    error.clear();
    if (FActualizador) return FActualizador(error);
    try {
        FClasificadores->ActualizarClasificadores();
        return true;
    } catch (const qx::Exception& e) {
        error = e.Message();
    } catch (const std::exception& e) {
        error = QString::fromLocal8Bit(e.what());
    }
    return false;
}

void EInvoiceServices::credencialesCambiadas()
{
    FWsaa->Reset();
    if (FAlCambiar) FAlCambiar();
}
