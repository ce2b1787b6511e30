/*
 * Answers descent questions by walking the metaclass chain, and passes log lines to a replaceable
 * handler kept behind one mutex.
 */
#include "framework/core/EntityClass.h"

#include <QMutex>
#include <QtGlobal>

EntityClass::~EntityClass() = default;

bool EntityClass::InheritsFrom(const EntityClass* aClass) const
{
    if (!aClass) return false;
    const QString name = aClass->ClassName();
    for (const EntityClass* c = this; c; c = c->Parent())
        if (c == aClass || c->ClassName() == name) return true;
    return false;
}

namespace qx {

namespace {

QMutex& logMutex()
{
    static QMutex m;
    return m;
}

TEntityLogProc& logProc()
{
    static TEntityLogProc proc;
    return proc;
}

}  // namespace

void SetEntityLogProc(TEntityLogProc proc)
{
    QMutexLocker lock(&logMutex());
    logProc() = std::move(proc);
}

void EntityLog(const QString& line)
{
    TEntityLogProc proc;
    {
        QMutexLocker lock(&logMutex());
        // Copied under the lock and called after its release, so a handler can log or replace
        // itself without deadlocking.
        proc = logProc();
    }
    if (proc)
        proc(line);
    else
        qWarning("%s", qUtf8Printable(line));
}

}  // namespace qx
