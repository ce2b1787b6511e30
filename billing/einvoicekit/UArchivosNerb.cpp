/*
 * Writes the private files and the logs of electronic invoicing through POSIX descriptors, which
 * allow the mode to be set at creation and symbolic links to be refused. EscribirArchivoPrivado
 * reports whether the whole content went out, while LogEventNerb drops its failures so that
 * logging cannot stop the operation being logged.
 */
#include "billing/einvoicekit/UArchivosNerb.h"

#include "platform/sys/Folders.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMutex>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QMutex& logMutex()
{
    static QMutex m;
    return m;
}

bool escribirTodo(int fd, const QByteArray& datos)
{
    // write may accept fewer bytes than asked, so the loop goes on from hecho; a call interrupted
    // by a signal is repeated.
    qsizetype hecho = 0;
    while (hecho < datos.size()) {
        const ssize_t n = ::write(fd, datos.constData() + hecho, size_t(datos.size() - hecho));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        hecho += n;
    }
    return true;
}

}  // namespace

QString CarpetaTrabajoNerb()
{
    // The name is joined without a separator, so getUserFolder has to end in one.
    const QString carpeta = qx::getUserFolder() + QStringLiteral("nerb/");
    QDir().mkpath(carpeta);
    ::chmod(QFile::encodeName(carpeta).constData(), 0700);
    return carpeta;
}

bool EscribirArchivoPrivado(const QString& ruta, const QByteArray& datos)
{
    const int fd = ::open(QFile::encodeName(ruta).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    // The mode given to open counts just for a newly created file; fchmod narrows one that
    // existed, before any byte is written.
    bool bien = ::fchmod(fd, 0600) == 0 && escribirTodo(fd, datos);
    // A delayed write error can surface at close, so it counts as a failure too.
    if (::close(fd) != 0) bien = false;
    return bien;
}

void LogEventNerb(const QString& archivo, const QString& texto)
{
    const QByteArray linea = (QLatin1Char('[') + QDateTime::currentDateTime().toString(QStringLiteral("dd-MM-yyyy hh:mm:ss")) +
                              QStringLiteral("] ") + texto + QStringLiteral("\r\n"))
                                 .toUtf8();
    QMutexLocker lock(&logMutex());
    const QString ruta = qx::getUserFolder() + archivo;
    const int fd = ::open(QFile::encodeName(ruta).constData(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return;
    ::fchmod(fd, 0600);
    escribirTodo(fd, linea);
    ::close(fd);
}

void LogEventWsaa(const QString& texto) { LogEventNerb(QStringLiteral("wsaa.log"), texto); }

void LogEventConfig(const QString& texto) { LogEventNerb(QStringLiteral("config.log"), texto); }
