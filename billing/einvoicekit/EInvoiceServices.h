#pragma once
// EInvoiceServices: the one context of electronic invoicing. It owns the configNerb store of
// the main thread, the OpenSSL runner, the key service (DMCSR) and the settings answers
// (ConfiguracionNerb), the login service (DMwsaa) and the classifier service. While it
// lives, ConfiguracionNerb is the AFIP clients' environment (setEntornoAfip). The e-invoicing module
// creates it when it loads and destroys it when it unloads; tests make their own. Nothing of
// it lives at namespace scope.

#include "einvoicekit_export.h"

#include <QString>
#include <functional>
#include <memory>

class IPrefStore;
class TConfigNerb;
class TDMCSR;
class TDMwsaa;
class TDMClasificadoresNerb;
class QObject;
class TEjecutorOpenSSL;
class TEstadoNerb;

namespace qx {
class Database;
}

struct OpcionesEInvoice {
    qx::Database* database = nullptr;  // the host's connection; it outlives the context
    IPrefStore* preferencias = nullptr;
    QString tituloAplicacion;          // the "_nombre" seed row
    // Default of the installation identifier that keys the pass phrase cipher: the general
    // installation serial.
    QString identificadorInstalacion;
    QString carpetaPrograma;           // empty: the folder of this library
};

class EINVOICEKIT_EXPORT EInvoiceServices {
public:
    explicit EInvoiceServices(const OpcionesEInvoice& opciones);
    ~EInvoiceServices();
    EInvoiceServices(const EInvoiceServices&) = delete;
    EInvoiceServices& operator=(const EInvoiceServices&) = delete;

    TConfigNerb& configNerb() const { return *FStore; }
    TEjecutorOpenSSL& openSSL() const { return *FOpenSSL; }
    TDMCSR& DMCSR() const { return *FCSR; }
    TEstadoNerb& ConfiguracionNerb() const { return *FEstado; }
    TDMwsaa& DMwsaa() const { return *FWsaa; }
    TDMClasificadoresNerb& DMClasificadoresNerb() const { return *FClasificadores; }
    IPrefStore* preferencias() const { return FPreferencias; }

    // Refreshes AFIP's classifier lists into clasificadorNerb (the classifier service unless
    // another refresher is installed); true when nothing failed. error receives the failure's
    // message.
    using ActualizadorClasificadores = std::function<bool(QString& error)>;
    void setActualizadorClasificadores(ActualizadorClasificadores f) { FActualizador = std::move(f); }
    bool actualizarClasificadores(QString& error);
    // A key or certificate was registered or dropped: the login service starts afresh and the
    // listener (the voucher entity's certificate state) is told.
    void credencialesCambiadas();
    void setAlCambiarCredenciales(std::function<void()> f) { FAlCambiar = std::move(f); }

    // The settings page that exists now (it registers itself); the background refresh runs
    // only while there is one.
    void setPaginaConfiguracion(QObject* pagina);
    bool hayPaginaConfiguracion() const;
    // demoraMs after this call, when the settings page exists, a worker thread refreshes the
    // classifier lists on an attachment of its own. Joined when the context goes.
    void iniciarActualizacion(int demoraMs = 5000);
    // The worker is running.
    bool actualizando() const;
    // Asks the worker to stop and joins it.
    void detenerActualizacion();

private:
    IPrefStore* FPreferencias;
    std::unique_ptr<TConfigNerb> FStore;
    std::unique_ptr<TEjecutorOpenSSL> FOpenSSL;
    std::unique_ptr<TDMCSR> FCSR;
    std::unique_ptr<TEstadoNerb> FEstado;
    std::unique_ptr<TDMwsaa> FWsaa;
    std::unique_ptr<TDMClasificadoresNerb> FClasificadores;
    ActualizadorClasificadores FActualizador;
    struct Fondo;
    std::unique_ptr<Fondo> FFondo;
    QString FTitulo;
    std::function<void()> FAlCambiar;
};
