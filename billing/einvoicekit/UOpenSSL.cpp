/*
 * Runs the openssl tool once per call and gathers its output, exit code and any failure text in a
 * ResultadoOpenSSL. The constructor fixes the working folder, programa chooses the executable at
 * each run, and ejecutar drives a TProcesoExterno through start, feeding, reading and waiting, in
 * that order.
 */
#include "billing/einvoicekit/UOpenSSL.h"

#include "framework/core/IPrefStore.h"

#include <QDir>
#include <QFileInfo>

#include <dlfcn.h>

namespace {

QString carpetaDeEstaBiblioteca()
{
    // dladdr maps the address of this very function to the library file that contains it, so the
    // result does not depend on the current folder unless the lookup fails.
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&carpetaDeEstaBiblioteca), &info) && info.dli_fname)
        return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath();
    return QDir::currentPath();
}

}  // namespace

TEjecutorOpenSSL::TEjecutorOpenSSL(IPrefStore* preferencias, QString carpetaPrograma)
    : FPreferencias(preferencias), FCarpeta(carpetaPrograma.isEmpty() ? carpetaDeEstaBiblioteca() : std::move(carpetaPrograma))
{
    while (FCarpeta.size() > 1 && FCarpeta.endsWith(QLatin1Char('/'))) FCarpeta.chop(1);
}

QMutex& TEjecutorOpenSSL::mutexArchivoClave()
{
    static QMutex m;
    return m;
}

QString TEjecutorOpenSSL::programa() const
{
    if (FPreferencias) {
        QString valor;
        // A preference that is missing or only blanks counts as not set and falls through to the
        // program's folder.
        if (FPreferencias->Load(QStringLiteral("Nerb/Servicios"), QStringLiteral("OpenSSL"), valor) && !valor.trimmed().isEmpty())
            return valor.trimmed();
    }
    const QFileInfo junto(FCarpeta + QStringLiteral("/openssl"));
    if (junto.isFile() && junto.isExecutable()) return junto.absoluteFilePath();
    return QStringLiteral("openssl");
}

ResultadoOpenSSL TEjecutorOpenSSL::ejecutar(const QStringList& argumentos, procPipes pipes, const Alimentador& alimentar,
                                            unsigned espera) const
{
    ResultadoOpenSSL r;
    TProcesoExterno proceso;
    proceso.setComando(QStringList{programa()} + argumentos);
    proceso.setDirectorioDeTrabajo(FCarpeta);
    // Standard input is always a pipe of ours, closed after the secrets: the tool never reads
    // the program's own input, nor waits on it.
    const bool out = pipes.contains(procPipe::ppOut), err = pipes.contains(procPipe::ppErr);
    proceso.setPipes(out && err ? procPipes{procPipe::ppIn, procPipe::ppOut, procPipe::ppErr}
                     : out      ? procPipes{procPipe::ppIn, procPipe::ppOut}
                     : err      ? procPipes{procPipe::ppIn, procPipe::ppErr}
                                : procPipes{procPipe::ppIn});
    if (!proceso.iniciar()) {
        // No start leaves codigoSalida at -1 and the other flags at their defaults, so exito is
        // false.
        r.mensajeError = proceso.mensajeError();
        return r;
    }
    r.iniciado = true;
    // A feeder that fails still closes the input, so the tool ends instead of waiting.
    if (alimentar && !alimentar(proceso)) {
        r.entradaCompleta = false;
        r.mensajeError = QStringLiteral("No se pudo pasar la clave al programa OpenSSL.");
    }
    proceso.inputClose();
    // The streams are read before esperar because esperar ends by destroying the process, and
    // unread output would go with it. The error text survives the first read, since QProcess
    // buffers both channels separately.
    if (pipes.contains(procPipe::ppOut)) proceso.outputRead(r.salida);
    if (pipes.contains(procPipe::ppErr)) proceso.errorRead(r.error);
    r.aTiempo = proceso.esperar(espera, EventosEnEspera::SinEntradaDeUsuario);
    r.codigoSalida = proceso.codigoSalida();
    if (!r.aTiempo && r.mensajeError.isEmpty())
        r.mensajeError = QStringLiteral("El programa OpenSSL no terminó en %1 segundos y fue detenido.").arg(espera / 1000);
    return r;
}
