/*
 * Keeps one title for the whole process behind a mutex; readers get a copy made under the lock,
 * which a later set cannot change.
 */
#include "platform/sys/Application.h"

#include <QMutex>

namespace qx {

namespace {

QMutex& titleMutex()
{
    static QMutex m;
    return m;
}

QString& title()
{
    static QString t = QStringLiteral("Quelvix");
    return t;
}

}  // namespace

QString ApplicationTitle()
{
    QMutexLocker lock(&titleMutex());
    return title();
}

void SetApplicationTitle(const QString& value)
{
    QMutexLocker lock(&titleMutex());
    title() = value;
}

}  // namespace qx
