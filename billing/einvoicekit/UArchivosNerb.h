#pragma once
// The files of electronic invoicing. The work folder is private to the user (mode 0700) and
// every file written there is 0600: it briefly holds the private key. The logs wsaa.log (the
// login and every AFIP call) and config.log (the settings page) lie in the user's folder, also
// 0600. A log line never holds a secret: callers log facts, not pass phrases or keys.

#include "einvoicekit_export.h"

#include <QByteArray>
#include <QString>

// The user folder + "nerb/", created when missing and kept 0700.
EINVOICEKIT_EXPORT QString CarpetaTrabajoNerb();

// Writes the bytes into the file, creating it 0600 or truncating it and setting 0600 again.
// A symbolic link is not followed. False when the file cannot be written whole.
EINVOICEKIT_EXPORT bool EscribirArchivoPrivado(const QString& ruta, const QByteArray& datos);

// Appends "[dd-mm-yyyy hh:nn:ss] " + texto + "\r\n" to the log file of the user's folder, made
// 0600 when missing. Every failure is ignored.
EINVOICEKIT_EXPORT void LogEventNerb(const QString& archivo, const QString& texto);
EINVOICEKIT_EXPORT void LogEventWsaa(const QString& texto);    // wsaa.log
EINVOICEKIT_EXPORT void LogEventConfig(const QString& texto);  // config.log
