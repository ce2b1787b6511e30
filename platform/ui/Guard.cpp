/*
 * Runs a callback so that its exceptions end here: Guarded turns each into a false result and,
 * except for Abort, passes it to report, which calls the installed handler or writes a Qt warning
 * if there is none. The handler is shared by the whole process behind one mutex.
 */
#include "platform/ui/Guard.h"

#include "platform/core/Exceptions.h"

#include <QMutex>
#include <QtGlobal>

namespace qx {

namespace {

QMutex& handlerMutex()
{
    static QMutex m;
    return m;
}

UnhandledExceptionHandler& handler()
{
    static UnhandledExceptionHandler h;
    return h;
}

void report(const std::exception* e, const QString& message) noexcept
{
    try {
        UnhandledExceptionHandler h;
        {
            // Copied under the lock but called outside it, so a handler may install another
            // without deadlocking.
            QMutexLocker lock(&handlerMutex());
            h = handler();
        }
        if (h)
            h(e, message);
        else
            qWarning("%s", qPrintable(message));
    } catch (...) {
        // the handler itself failed: nothing more can be done safely
    }
}

}  // namespace

void SetUnhandledExceptionHandler(UnhandledExceptionHandler h)
{
    QMutexLocker lock(&handlerMutex());
    handler() = std::move(h);
}

bool Guarded(const std::function<void()>& fn) noexcept
{
    try {
        fn();
        return true;
    } catch (const Abort&) {
        return false;
    } catch (const Exception& e) {
        report(&e, e.Message());
    } catch (const std::exception& e) {
        report(&e, QString::fromUtf8(e.what()));
    } catch (...) {
        report(nullptr, QStringLiteral("Error desconocido"));
    }
    return false;
}

}  // namespace qx
