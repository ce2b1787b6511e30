#pragma once
// TEjecutorOpenSSL: runs the OpenSSL command-line tool over TProcesoExterno. A run is always
// the program and a list of arguments, never a command line, so a path or a name can never
// change what runs. Secrets reach the tool only through its piped standard input, written by
// the caller's feeder; they never appear in the arguments, a log line or a message.
//
// The tool: the preference "Nerb/Servicios" "OpenSSL" when set; else an "openssl" in the
// program's folder when there is one; else "openssl" from PATH. The working folder is the
// program's folder, where the shipped openssl.cnf lies.
//
// While a run waits, timers and queued calls go on but keys and clicks stay queued: a signing
// run may sit inside an invoice's post, which a second click must not re-enter.

#include "einvoicekit_export.h"

#include "billing/einvoicekit/UProcesos.h"

#include <QByteArray>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <functional>

class IPrefStore;

struct ResultadoOpenSSL {
    bool iniciado = false;  // the tool started
    bool aTiempo = false;   // it ended within the wait
    int codigoSalida = -1;
    QByteArray salida;      // standard output, when piped
    QByteArray error;       // standard error, when piped
    bool entradaCompleta = true;  // the feeder wrote every secret
    QString mensajeError;   // why it did not start, take its input or end, in Spanish

    // Started, took its input, ended in time with exit code 0.
    bool exito() const { return iniciado && entradaCompleta && aTiempo && codigoSalida == 0; }
};

class EINVOICEKIT_EXPORT TEjecutorOpenSSL {
public:
    static constexpr unsigned kEsperaNormal = 30000;
    static constexpr unsigned kEsperaLlave = 120000;  // a 4096-bit key on a slow machine

    // preferencias may be null. carpetaPrograma empty: the folder this library was loaded
    // from, which is the program's folder.
    explicit TEjecutorOpenSSL(IPrefStore* preferencias, QString carpetaPrograma = {});

    // The tool a run starts now.
    QString programa() const;
    // The working folder of every run, ending without "/".
    const QString& carpetaPrograma() const { return FCarpeta; }

    // Writes the secrets to the started process's standard input; false when one could not
    // be written. Each secret is the text + "\n"; the feeder wipes its buffers.
    using Alimentador = std::function<bool(TProcesoExterno&)>;

    // Starts the tool with the arguments, feeds standard input (always a pipe) through the
    // feeder when one is given and closes it, reads the output streams piped in pipes and
    // waits up to espera ms.
    ResultadoOpenSSL ejecutar(const QStringList& argumentos, procPipes pipes, const Alimentador& alimentar = {},
                              unsigned espera = kEsperaNormal) const;

    // Held by every operation from writing the work folder's key file until it is deleted,
    // in every thread of the process.
    static QMutex& mutexArchivoClave();

private:
    IPrefStore* FPreferencias;
    QString FCarpeta;
};
