#pragma once
// TEstadoNerb: the answers of the electronic-invoicing settings that the rest of einvoicekit
// asks for, without the page: the environment in use, whether its key and certificate exist,
// the behaviour without connection and SOAP logging. The settings page shows and edits the
// same state.

#include "billing/einvoicekit/UAjustesAfip.h"
#include "einvoicekit_export.h"

#include <QFlags>
#include <QString>
#include <functional>
#include <optional>

class IPrefStore;
class TConfigNerb;

enum TConfiguradoNerb {
    nerbLlave = 1,
    nerbCertificado = 2,
    nerbHomologacion = 4,
    nerbProduccion = 8,
};
Q_DECLARE_FLAGS(TConfigurado, TConfiguradoNerb)
Q_DECLARE_OPERATORS_FOR_FLAGS(TConfigurado)

enum class TComportamientoNerb { nerbCPreguntar, nerbCAbortar, nerbCContinuar };

// "Producción" stored in any of its forms (accented or not, either letter case) names
// production; anything else, missing included, names testing.
EINVOICEKIT_EXPORT bool EsModoProduccion(const QString& modo);

// It is also what the AFIP clients ask for their environment and settings (IEntornoAfip).
class EINVOICEKIT_EXPORT TEstadoNerb : public IEntornoAfip {
public:
    // preferencias may be null; both must outlive this object.
    TEstadoNerb(TConfigNerb& store, IPrefStore* preferencias);
    ~TEstadoNerb() override;
    TEstadoNerb(const TEstadoNerb&) = delete;
    TEstadoNerb& operator=(const TEstadoNerb&) = delete;

    // Reads the state: the environment (modo when given, else "_modo"), then whether that
    // environment's key and certificate rows hold something. Database errors leave the state
    // without key and certificate; they are logged to config.log, never raised.
    void ActualizarEstado(std::optional<TConfiguradoNerb> modo = std::nullopt);
    bool Actualizado() const { return FActualizado; }
    // The state, read first when it was not.
    TConfigurado configurado();

    bool getConfigurado();  // key and certificate of the current environment exist
    bool getEnProd() override;  // production is the current environment
    IPrefStore* prefStore() override { return FPreferencias; }
    bool enHomologacion() { return !getEnProd(); }

    // Read from the preferences once ("Nerb/Comportamiento"), again after LoadConfig.
    TComportamientoNerb getSinConexion();
    bool depurarSOAP();
    void LoadConfig();

    // config.log
    static void LogEvent(const QString& texto);

    // Run after every reading of the state (the page shows it).
    void setReflejarEstado(std::function<void()> reflejar) { FReflejar = std::move(reflejar); }

private:
    void cargarPreferencias();

    TConfigNerb& FStore;
    IPrefStore* FPreferencias;
    TConfigurado FConfigurado;
    bool FActualizado = false;
    bool FLoaded = false;
    int FSinConexion = 0;
    bool FDepurarSOAP = true;
    std::function<void()> FReflejar;
};
