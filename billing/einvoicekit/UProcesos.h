#pragma once
// An external program run as a child process with optional pipes on its standard streams.
// The program and its arguments go to the system as a list, never through a shell, so text
// taken from outside (paths, names) can never change which command runs. Data written to
// standard input (a key's pass phrase) is never logged or kept in any message.

#include "einvoicekit_export.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <initializer_list>
#include <memory>

class QProcess;

enum class procPipe { ppIn, ppOut, ppErr };

// A set of procPipe.
class procPipes {
public:
    procPipes() = default;
    procPipes(std::initializer_list<procPipe> pipes)
    {
        for (procPipe p : pipes) FBits |= bit(p);
    }
    bool contains(procPipe p) const { return FBits & bit(p); }
    bool operator==(const procPipes&) const = default;

private:
    static unsigned bit(procPipe p) { return 1u << unsigned(p); }
    unsigned FBits = 0;
};

// What esperar lets the application process while it waits.
enum class EventosEnEspera {
    Todos,                // every pending event, user input included
    SinEntradaDeUsuario,  // posted and queued calls, timers and painting; keys and clicks wait
};

class EINVOICEKIT_EXPORT TProcesoExterno {
public:
    TProcesoExterno();
    ~TProcesoExterno();
    TProcesoExterno(const TProcesoExterno&) = delete;
    TProcesoExterno& operator=(const TProcesoExterno&) = delete;

    // The program first, then each argument as it must reach the program (no quoting).
    // A program without a folder is looked up in PATH.
    const QStringList& comando() const { return FComando; }
    void setComando(const QStringList& comando) { FComando = comando; }
    const QString& DirectorioDeTrabajo() const { return FDirTrabajo; }
    void setDirectorioDeTrabajo(const QString& dir) { FDirTrabajo = dir; }
    procPipes pipes() const { return FPipes; }
    void setPipes(procPipes pipes) { FPipes = pipes; }

    // Starts the program; streams without a pipe are the parent's own. False when it cannot be
    // started, with the reason in mensajeError.
    bool iniciar();
    // Waits up to tiempomaximo ms (0: 30 s; at least 1 s) while the application keeps
    // processing its events; a child still running then is terminated. True when it ended in
    // time. A wait on a thread whose interruption was requested ends at once, killing the
    // child. Afterwards the pipes are closed. With SinEntradaDeUsuario, keys and clicks stay
    // queued until the wait is over, so they cannot re-enter the operation that waits.
    bool esperar(unsigned tiempomaximo, EventosEnEspera eventos = EventosEnEspera::Todos);
    // True when every byte reached the child's standard input.
    bool inputWrite(const QByteArray& datos);
    // The child sees the end of its standard input once the pending bytes are written.
    void inputClose();
    // Append everything the child writes until it ends (or, on a thread whose interruption is
    // requested, until the child is killed); false without that pipe or process.
    // The other pipes keep being drained meanwhile, so a child filling them cannot stall.
    bool outputRead(QByteArray& datos);
    bool errorRead(QByteArray& datos);

    // Why iniciar failed, in Spanish; empty after a good start.
    const QString& mensajeError() const { return FMensajeError; }
    // Exit code of the last run once it ended by itself; -1 otherwise (not ended, terminated,
    // crashed, never started).
    int codigoSalida() const { return FCodigoSalida; }

private:
    void cerrar();
    bool leer(procPipe pipe, QByteArray& datos);
    void anotarSalida();

    QStringList FComando;
    QString FDirTrabajo;
    procPipes FPipes;
    std::unique_ptr<QProcess> FProceso;
    QString FMensajeError;
    int FCodigoSalida = -1;
};
