#pragma once
// Texts of the download window: sizes, speed, percentage, caption and failure texts.
// Plain functions, so the window only places them.

#include <QNetworkReply>
#include <QString>
#include <QStringView>

namespace qx {

// Number with up to two decimals, no grouping and no zero before the separator (the
// "####.##" pattern). The separator comes from the default QLocale.
QString FormatHashes(double value);

// "1,46 Kb.", "5 Mb." or "512 bytes".
QString SizeText(qint64 bytes);

// "3,5 Kbytes/seg.", "1,2 Mbytes/seg." or "700 bytes/seg."; no elapsed time gives 0.
QString SpeedText(qint64 bytes, double seconds);

// Whole percentage of received over total; total must be positive.
QString PercentText(qint64 received, qint64 total);

// The status panel while downloading. A total <= 0 means the server announced no length:
// then only the received size and the speed are shown.
QString ProgressText(qint64 received, qint64 total, double seconds);

// The window caption while downloading; without a length it carries no percentage.
QString ProgressCaption(qint64 received, qint64 total);

// Short Spanish text for a failed request. httpStatus is 0 when no answer came.
QString FailureText(QNetworkReply::NetworkError error, int httpStatus);

inline constexpr QStringView kCaptionDownloading = u"Descargando instalador..";
inline constexpr QStringView kCaptionFinished = u"Descarga finalizada";
inline constexpr QStringView kTextSaving = u"Guardando instalador..";
inline constexpr QStringView kTextTempFailed = u"Error en la descarga: no se pudo crear el archivo temporal";
inline constexpr QStringView kTextWriteFailed = u"Error en la descarga: no se pudo escribir el archivo temporal";
inline constexpr QStringView kTextBadAddress = u"Error en la descarga: dirección no válida";
inline constexpr QStringView kTextSaveFailed = u"No se pudo guardar el archivo descargado";

} // namespace qx
