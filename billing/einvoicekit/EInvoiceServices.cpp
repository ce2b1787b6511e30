#include "billing/einvoicekit/EInvoiceServices.h"

#include "billing/einvoicekit/UCSR.h"
#include "billing/einvoicekit/UConfigNerb.h"
#include "billing/einvoicekit/UEstadoNerb.h"
#include "billing/einvoicekit/UOpenSSL.h"
#include "billing/einvoicekit/UWsaa.h"
#include "billing/einvoicekit/UDMClasificadores.h"
#include "platform/core/Exceptions.h"
#include "platform/db/Database.h"

#include <QPointer>
#include <QThread>
#include <QTimer>

struct EInvoiceServices::Fondo {
    // The start delay. A timer of its own, not a single shot: a pending single shot outlives
    // the context (Qt keeps it with the event dispatcher) and would run this library's code
    // after it is unloaded.
    QTimer inicio;
    QPointer<QObject> pagina;
    std::unique_ptr<QThread> hilo;
};

namespace {

// The background refresh: its own attachment, store and classifier service; only the login
// service is shared, and it serialises itself. Nothing here touches a window.
void actualizarEnSegundoPlano(EInvoiceServices& servicios, const QString& base, const QStringList& parametros, const QString& titulo)
{
    try {
        qx::Database db;
        db.SetDatabaseName(base);
        db.SetParams(parametros);
        db.Open();
        TConfigNerb store(db, titulo);
        TDMClasificadoresNerb clasificadores(servicios, &store);
        clasificadores.ActualizarClasificadores();
    } catch (const qx::Exception& e) {
        TDMwsaa::LogEvent(QStringLiteral("Actualización de clasificadores en segundo plano: ") + e.Message());
    } catch (const std::exception& e) {
        TDMwsaa::LogEvent(QStringLiteral("Actualización de clasificadores en segundo plano: ") + QString::fromLocal8Bit(e.what()));
    } catch (...) {
        TDMwsaa::LogEvent(QStringLiteral("Actualización de clasificadores en segundo plano: error inesperado"));
    }
}

}  // namespace

EInvoiceServices::EInvoiceServices(const OpcionesEInvoice& opciones)
    : FPreferencias(opciones.preferencias), FFondo(std::make_unique<Fondo>()), FTitulo(opciones.tituloAplicacion)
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
    detenerActualizacion();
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

void EInvoiceServices::setPaginaConfiguracion(QObject* pagina) { FFondo->pagina = pagina; }

bool EInvoiceServices::hayPaginaConfiguracion() const { return !FFondo->pagina.isNull(); }

bool EInvoiceServices::actualizando() const { return FFondo->hilo && FFondo->hilo->isRunning(); }

void EInvoiceServices::iniciarActualizacion(int demoraMs)
{
    QTimer& t = FFondo->inicio;
    t.disconnect();
    t.setSingleShot(true);
    QObject::connect(&t, &QTimer::timeout, [this] {
        if (!hayPaginaConfiguracion() || FFondo->hilo) return;
        // Read on this thread, so that the worker never runs the page's reflection of it.
        FEstado->configurado();
        FEstado->depurarSOAP();
        const QString base = FStore->database().DatabaseName();
        const QStringList parametros = FStore->database().Params();
        const QString titulo = FTitulo;
        FFondo->hilo.reset(QThread::create([this, base, parametros, titulo] { actualizarEnSegundoPlano(*this, base, parametros, titulo); }));
        FFondo->hilo->start();
    });
    t.start(demoraMs);
}

void EInvoiceServices::detenerActualizacion()
{
    FFondo->inicio.stop();
    if (!FFondo->hilo) return;
    FFondo->hilo->requestInterruption();
    // Joined without a bound: the library must never unload under a running worker.
    FFondo->hilo->wait();
    FFondo->hilo.reset();
}
