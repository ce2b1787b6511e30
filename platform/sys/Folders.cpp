/*
 * Works out the application's folders anew at each call, so a changed folder name or environment
 * variable counts from the next call on, while paths handed out earlier stay as they were. An
 * override is used exactly as given, without the application name added. The name is shared by all
 * threads and is read and set under a mutex.
 */
#include "platform/sys/Folders.h"

#include <QDir>
#include <QMutex>
#include <QStandardPaths>

namespace qx {

namespace {

QMutex& nameMutex()
{
    static QMutex m;
    return m;
}

QString& folderName()
{
    static QString name = QStringLiteral("Quelvix");
    return name;
}

QString withSlash(QString path)
{
    if (!path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
    return path;
}

QString ensured(const QString& path)
{
    QDir().mkpath(path);
    return withSlash(path);
}

QString dataHome()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

}  // namespace

QString ApplicationFolderName()
{
    QMutexLocker lock(&nameMutex());
    return folderName();
}

void SetApplicationFolderName(const QString& name)
{
    QMutexLocker lock(&nameMutex());
    folderName() = name;
}

QString getUserFolder()
{
    const QString over = qEnvironmentVariable("QX_USER_FOLDER");
    if (!over.isEmpty()) return ensured(over);
    // With the usual data folder this is ~/.local/share/Quelvix/usuario/, which lies inside the
    // folder getUsersFolder gives when neither is overridden.
    return ensured(dataHome() + QLatin1Char('/') + ApplicationFolderName() + QStringLiteral("/usuario"));
}

QString getUsersFolder()
{
    const QString over = qEnvironmentVariable("QX_USERS_FOLDER");
    if (!over.isEmpty()) return ensured(over);
    return ensured(dataHome() + QLatin1Char('/') + ApplicationFolderName());
}

QString UserConfigFolder()
{
    const QString over = qEnvironmentVariable("QX_CONFIG_DIR");
    if (!over.isEmpty()) return ensured(over);
    return ensured(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QLatin1Char('/') +
                   ApplicationFolderName());
}

QString LocalConfigFolder()
{
    const QString over = qEnvironmentVariable("QX_LOCAL_CONFIG_DIR");
    if (!over.isEmpty()) return ensured(over);
    // Only the slash is added and nothing is created, as writing under /etc normally takes
    // administrator rights.
    return withSlash(QStringLiteral("/etc/xdg/") + ApplicationFolderName());
}

}  // namespace qx
