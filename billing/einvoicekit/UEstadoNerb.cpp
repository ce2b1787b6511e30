/*
 * Works out whether invoicing is set to production or homologación and whether that environment
 * has its key and certificate, and reads the preferences for work without connection and for SOAP
 * logging. Both halves are cached: ActualizarEstado rereads the store and then calls FReflejar,
 * while LoadConfig rereads the preferences. The getters load what they need on first use.
 */
#include "billing/einvoicekit/UEstadoNerb.h"

#include "billing/einvoicekit/UArchivosNerb.h"
#include "billing/einvoicekit/UConfigNerb.h"
#include "framework/core/IPrefStore.h"
#include "platform/core/Exceptions.h"

#include <exception>

namespace {

const QString kComportamiento = QStringLiteral("Nerb/Comportamiento");

QString sinAcentos(const QString& texto)
{
    // Decomposition splits an accented letter into its base and a combining mark, and the mark is
    // dropped: "Producción" becomes "Produccion".
    QString base;
    for (QChar c : texto.normalized(QString::NormalizationForm_D))
        if (c.category() != QChar::Mark_NonSpacing) base += c;
    return base;
}

QString mensaje(const std::exception& e)
{
    if (const auto* q = dynamic_cast<const qx::Exception*>(&e)) return q->Message();
    return QString::fromLocal8Bit(e.what());
}

}  // namespace

// Any other text, an empty one included, means homologación.
bool EsModoProduccion(const QString& modo)
{
    return sinAcentos(modo.trimmed()).compare(QLatin1String("Produccion"), Qt::CaseInsensitive) == 0;
}

TEstadoNerb::TEstadoNerb(TConfigNerb& store, IPrefStore* preferencias) : FStore(store), FPreferencias(preferencias) {}

TEstadoNerb::~TEstadoNerb() = default;

void TEstadoNerb::ActualizarEstado(std::optional<TConfiguradoNerb> modo)
{
    TConfigurado estado;
    try {
        bool produccion;
        // Only the two environment values override the stored "_modo"; no value, or another flag,
        // falls through to it.
        if (modo == nerbProduccion || modo == nerbHomologacion) produccion = *modo == nerbProduccion;
        else produccion = EsModoProduccion(FStore.getConfig(QStringLiteral("_modo")));
        estado |= produccion ? nerbProduccion : nerbHomologacion;
        const QString sufijo = produccion ? QStringLiteral("_p") : QStringLiteral("_h");
        if (!FStore.getConfig(QStringLiteral("_key.pem") + sufijo).isEmpty()) estado |= nerbLlave;
        if (!FStore.getConfig(QStringLiteral("_certificado") + sufijo).isEmpty()) estado |= nerbCertificado;
    } catch (const std::exception& e) {
        LogEvent(QStringLiteral("No se pudo leer el estado de la configuración: ") + mensaje(e));
        // If "_modo" itself could not be read, neither environment flag is set, and getEnProd
        // answers false.
        estado &= ~TConfigurado(nerbLlave | nerbCertificado);
    }
    FConfigurado = estado;
    // Set before the callback, so a listener that calls configurado() gets the new state and
    // doesn't start another update.
    FActualizado = true;
    if (FReflejar) FReflejar();
}

TConfigurado TEstadoNerb::configurado()
{
    if (!FActualizado) ActualizarEstado();
    return FConfigurado;
}

bool TEstadoNerb::getConfigurado()
{
    const TConfigurado c = configurado();
    return c.testFlag(nerbLlave) && c.testFlag(nerbCertificado);
}

bool TEstadoNerb::getEnProd() { return configurado().testFlag(nerbProduccion); }

void TEstadoNerb::cargarPreferencias()
{
    if (FLoaded) return;
    // These values hold when there is no preference store. With one, logging is on only for "si"
    // or "sí", and a missing entry turns it off.
    FSinConexion = 0;
    FDepurarSOAP = true;
    if (FPreferencias) {
        QString valor;
        if (FPreferencias->Load(kComportamiento, QStringLiteral("SinConexion"), valor)) FSinConexion = valor.trimmed().toInt();
        valor.clear();
        const bool hay = FPreferencias->Load(kComportamiento, QStringLiteral("depurarSOAP"), valor);
        const QString v = valor.trimmed().toLower();
        FDepurarSOAP = hay && (v == QLatin1String("si") || v == QStringLiteral("sí"));
    }
    FLoaded = true;
}

void TEstadoNerb::LoadConfig()
{
    FLoaded = false;
    cargarPreferencias();
}

TComportamientoNerb TEstadoNerb::getSinConexion()
{
    cargarPreferencias();
    switch (FSinConexion) {
    case 1: return TComportamientoNerb::nerbCContinuar;  // "Conservar para obtención de CAE en lote"
    case 2: return TComportamientoNerb::nerbCAbortar;    // "Abortar emisión"
    // Covers 0, unknown numbers and unreadable text, which toInt turns into 0.
    default: return TComportamientoNerb::nerbCPreguntar;
    }
}

bool TEstadoNerb::depurarSOAP()
{
    cargarPreferencias();
    return FDepurarSOAP;
}

void TEstadoNerb::LogEvent(const QString& texto) { LogEventConfig(texto); }
