/*
 * Runs a child process over QProcess and lets the caller write to, read from and wait for it
 * without stalling on a full pipe. The calls go in order: iniciar, inputWrite, inputClose, the
 * reads, then esperar, which destroys the process whatever the outcome. FProceso is null before a
 * good start and after cerrar, and the other methods take null as no process. Waits go in short
 * ticks so that a thread's interruption request is noticed.
 */
#include "billing/einvoicekit/UProcesos.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QCursor>
#include <QDir>
#include <QEventLoop>
#include <QGuiApplication>
#include <QProcess>
#include <QThread>

namespace {

constexpr int kPaso = 100;                // ms per tick of esperar
constexpr unsigned kEsperaPorDefecto = 30000;
constexpr unsigned kPasosMinimos = 10;

// The hourglass belongs to the GUI thread; other threads wait without touching the cursor.
class CursorDeEspera {
public:
    // Whether the cursor was set is decided once and kept in FMostrado, so the destructor restores
    // exactly what was pushed; override cursors form a stack that must stay balanced.
    CursorDeEspera()
        : FMostrado(qobject_cast<QGuiApplication*>(QCoreApplication::instance())
                    && QThread::currentThread() == QCoreApplication::instance()->thread())
    {
        if (FMostrado) QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    }
    ~CursorDeEspera()
    {
        if (FMostrado) QGuiApplication::restoreOverrideCursor();
    }
    CursorDeEspera(const CursorDeEspera&) = delete;
    CursorDeEspera& operator=(const CursorDeEspera&) = delete;

private:
    bool FMostrado;
};

}  // namespace

TProcesoExterno::TProcesoExterno() = default;

TProcesoExterno::~TProcesoExterno() { cerrar(); }

void TProcesoExterno::cerrar()
{
    if (!FProceso) return;
    // A child nobody waits for any more is not left behind.
    if (FProceso->state() != QProcess::NotRunning) {
        FProceso->kill();
        FProceso->waitForFinished(-1);
    }
    FProceso.reset();
}

bool TProcesoExterno::iniciar()
{
    // A second start first kills a child still running from the previous one, and the old message
    // and exit code are cleared so they cannot pass for this run's.
    cerrar();
    FMensajeError.clear();
    FCodigoSalida = -1;
    if (FComando.isEmpty() || FComando.first().isEmpty()) {
        FMensajeError = QStringLiteral("No se indicó el programa que se debe ejecutar.");
        return false;
    }
    if (!FDirTrabajo.isEmpty() && !QDir(FDirTrabajo).exists()) {
        FMensajeError = QStringLiteral("No existe la carpeta de trabajo «%1».").arg(FDirTrabajo);
        return false;
    }

    auto proceso = std::make_unique<QProcess>();
    proceso->setProgram(FComando.first());
    proceso->setArguments(FComando.mid(1));
    if (!FDirTrabajo.isEmpty()) proceso->setWorkingDirectory(FDirTrabajo);
    if (!FPipes.contains(procPipe::ppIn)) proceso->setInputChannelMode(QProcess::ForwardedInputChannel);
    const bool out = FPipes.contains(procPipe::ppOut);
    const bool err = FPipes.contains(procPipe::ppErr);
    // Each stream without a pipe is forwarded to the parent's own: with only ppOut, standard
    // output is captured and standard error passes through.
    proceso->setProcessChannelMode(out && err ? QProcess::SeparateChannels
                                   : out      ? QProcess::ForwardedErrorChannel
                                   : err      ? QProcess::ForwardedOutputChannel
                                              : QProcess::ForwardedChannels);
    proceso->start(QIODevice::ReadWrite);
    if (!proceso->waitForStarted(-1)) {
        FMensajeError = QStringLiteral("No se pudo ejecutar el programa «%1»: no existe o no se puede ejecutar.")
                            .arg(FComando.first());
        return false;
    }
    // Stored only after a good start; on failure the local pointer destroys the QProcess and
    // FProceso stays null.
    FProceso = std::move(proceso);
    return true;
}

void TProcesoExterno::anotarSalida()
{
    // exitCode means something only after a normal exit; a crash or a kill ends as CrashExit and
    // is recorded as -1.
    if (FProceso && FProceso->state() == QProcess::NotRunning && FProceso->exitStatus() == QProcess::NormalExit)
        FCodigoSalida = FProceso->exitCode();
    else
        FCodigoSalida = -1;
}

bool TProcesoExterno::esperar(unsigned tiempomaximo, EventosEnEspera eventos)
{
    if (!FProceso) return false;
    bool aTiempo;
    {
        CursorDeEspera cursor;
        // 30000 ms gives 300 ticks of 100 ms. A nonzero value under 100 divides to 0 and is raised
        // to 10 ticks, about 1 s.
        unsigned pasos = (tiempomaximo == 0 ? kEsperaPorDefecto : tiempomaximo) / kPaso;
        if (pasos == 0) pasos = kPasosMinimos;
        // The state is checked first because waitForFinished returns false for a process that has
        // already ended, as is usual after outputRead or errorRead; without it such a child would
        // use up all the ticks and count as late.
        const auto termino = [this] {
            return FProceso->state() == QProcess::NotRunning || FProceso->waitForFinished(kPaso);
        };
        const QEventLoop::ProcessEventsFlags flags = eventos == EventosEnEspera::SinEntradaDeUsuario
                                                         ? QEventLoop::ExcludeUserInputEvents
                                                         : QEventLoop::AllEvents;
        // A worker asked to stop ends its child rather than keep its thread's join waiting.
        const auto interrumpido = [] { return QThread::currentThread()->isInterruptionRequested(); };
        bool corte = false;
        while (pasos > 0 && !termino()) {
            if (interrumpido()) {
                corte = true;
                break;
            }
            // Posted events include calls queued from other threads.
            if (QCoreApplication::instance()) QCoreApplication::processEvents(flags);
            --pasos;
        }
        // Input held back stays queued; without a wake-up the next loop pass would not look at
        // it until more input arrived.
        if (eventos == EventosEnEspera::SinEntradaDeUsuario)
            if (QAbstractEventDispatcher* d = QAbstractEventDispatcher::instance()) d->wakeUp();
        // The loop stops with ticks left only when the child ended or the wait was cut short, so
        // pasos above 0 without corte means it ended in time.
        aTiempo = pasos > 0 && !corte;
        if (aTiempo) anotarSalida();
        else FCodigoSalida = -1;
    }
    // The exit code has to be noted before this, since cerrar kills a child still running and
    // drops the QProcess.
    cerrar();
    return aTiempo;
}

bool TProcesoExterno::inputWrite(const QByteArray& datos)
{
    // Refuses unless the input is piped and the child is running. False can also come after part
    // of the data was sent.
    if (!FPipes.contains(procPipe::ppIn) || !FProceso || FProceso->state() != QProcess::Running) return false;
    if (FProceso->write(datos) != datos.size()) return false;
    // Waiting for the bytes also drains the child's output, so a child that answers while
    // it reads cannot block us.
    while (FProceso->bytesToWrite() > 0) {
        if (FProceso->state() != QProcess::Running || QThread::currentThread()->isInterruptionRequested()) return false;
        FProceso->waitForBytesWritten(kPaso);
    }
    return true;
}

void TProcesoExterno::inputClose()
{
    if (FProceso && FPipes.contains(procPipe::ppIn)) FProceso->closeWriteChannel();
}

bool TProcesoExterno::leer(procPipe pipe, QByteArray& datos)
{
    if (!FPipes.contains(pipe) || !FProceso) return false;
    // Selects which channel readAll takes from; the bytes of the other one pile up in its own
    // buffer for a later read.
    FProceso->setReadChannel(pipe == procPipe::ppOut ? QProcess::StandardOutput : QProcess::StandardError);
    for (;;) {
        datos += FProceso->readAll();
        if (FProceso->state() == QProcess::NotRunning) break;
        if (QThread::currentThread()->isInterruptionRequested()) {
            FProceso->kill();
            FProceso->waitForFinished(-1);
            break;
        }
        // Returns at once when this stream is already closed; then wait for the end instead.
        if (!FProceso->waitForReadyRead(kPaso)) FProceso->waitForFinished(kPaso);
    }
    // Picks up what arrived during the wait after a kill, which the loop leaves without reading
    // again.
    datos += FProceso->readAll();
    anotarSalida();
    return true;
}

bool TProcesoExterno::outputRead(QByteArray& datos) { return leer(procPipe::ppOut, datos); }

bool TProcesoExterno::errorRead(QByteArray& datos) { return leer(procPipe::ppErr, datos); }
