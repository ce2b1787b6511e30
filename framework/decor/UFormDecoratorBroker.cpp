/*
 * Maps window class names to decorator classes and makes a fresh set of decorator objects for each
 * caller that asks. Registration creates a throwaway object to learn name and version, then stores
 * the class under the lock; getDecorators copies the stored entries and builds the objects after
 * unlocking. Failures on both paths are logged and not thrown on. FLock guards the registry alone:
 * the objects handed out belong to the caller's list.
 */
#include "framework/decor/UFormDecoratorBroker.h"

#include "framework/core/EntityClass.h"
#include "framework/views/ViewsSupport.h"

#include <QMutexLocker>
#include <algorithm>
#include <exception>

using qx::views::errorText;

namespace {

bool sameName(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// An empty reason drops the colon as well: "[Entidad] what" instead of "[Entidad] what: reason".
// Passing the texts to one arg() call keeps a "%1" inside any of them from being replaced in turn.
void logFailure(const QString& Entidad, const QString& what, const QString& reason = {})
{
    qx::EntityLog(reason.isEmpty() ? QStringLiteral("[%1] %2").arg(Entidad, what)
                               : QStringLiteral("[%1] %2: %3").arg(Entidad, what, reason));
}

}  // namespace

TBaseDEFormDecorator::TBaseDEFormDecorator() = default;
TBaseDEFormDecorator::~TBaseDEFormDecorator() = default;

TFormDecoratorData::TFormDecoratorData(TFormDecoratorClass Modificador, const QString& Entidad, const QString& Clase,
                                       double Version)
    : FModificador(Modificador), FEntidad(Entidad), FNombre(Clase), FVersion(Version)
{
}

std::unique_ptr<QObject> TFormDecoratorData::CreateInstance() const
{
    return std::unique_ptr<QObject>(FModificador ? FModificador->newInstance() : nullptr);
}

TFormDecoratorBroker::TFormDecoratorBroker() = default;
TFormDecoratorBroker::~TFormDecoratorBroker() = default;

TFormDecoratorBroker& FormDecoratorBroker()
{
    static TFormDecoratorBroker broker;
    return broker;
}

// The caller must already hold FLock, and keep it while using the iterator.
std::vector<TFormDecoratorBroker::TEntry>::iterator TFormDecoratorBroker::find(const QString& Entidad)
{
    return std::find_if(FDecoratorClasses.begin(), FDecoratorClasses.end(),
                        [&](const TEntry& e) { return sameName(e.Entidad, Entidad); });
}

void TFormDecoratorBroker::registerDecorator(const QString& Entidad, TFormDecoratorClass Modificador)
{
    // A temporary object tells the decorator's name and version.
    const QString className = QString::fromLatin1(Modificador ? Modificador->className() : "nil");
    const QString refused = QStringLiteral("decorador de pantalla %1 no registrado").arg(className);
    QString nombre;
    double version = 0.0;
    try {
        // Made before the lock is taken: the constructor, Clase() and Version() are module code
        // and could call the broker themselves. The probe is freed on leaving the try block,
        // whichever way that happens.
        std::unique_ptr<QObject> probe(Modificador ? Modificador->newInstance() : nullptr);
        auto* d = qobject_cast<IDEFormDecorator*>(probe.get());
        if (!d) {
            logFailure(Entidad, refused, QStringLiteral("no se puede crear o no es un decorador de pantalla"));
            return;
        }
        nombre = d->Clase();
        version = d->Version();
    } catch (const std::exception& e) {
        logFailure(Entidad, refused, errorText(e));
        return;
    } catch (...) {
        logFailure(Entidad, refused);
        return;
    }

    QMutexLocker lock(&FLock);
    auto entry = find(Entidad);
    if (entry == FDecoratorClasses.end()) {
        FDecoratorClasses.push_back(TEntry{Entidad, {}});
        // Taken again, since push_back can invalidate every iterator into the vector.
        entry = std::prev(FDecoratorClasses.end());
    }
    // A name already present ends the search, whichever version wins. Stored 1.0 against a new
    // 1.5: the slot takes the new class and keeps its position; against a new 1.0 the stored class
    // remains. Only an unknown name is appended.
    for (TFormDecoratorData& data : entry->Decorators) {
        if (!sameName(data.FNombre, nombre)) continue;
        if (data.FVersion < version) data = TFormDecoratorData(Modificador, entry->Entidad, nombre, version);
        return;
    }
    entry->Decorators.emplace_back(Modificador, entry->Entidad, nombre, version);
}

// An unknown window name or class is silently ignored. The comparison is by meta-object, so a
// class displaced by a higher version is not found. Windows that already hold a decorator of the
// class keep it.
void TFormDecoratorBroker::unregisterDecorator(const QString& Entidad, TFormDecoratorClass Modificador)
{
    QMutexLocker lock(&FLock);
    auto entry = find(Entidad);
    if (entry == FDecoratorClasses.end()) return;
    auto& list = entry->Decorators;
    auto it = std::find_if(list.begin(), list.end(),
                           [&](const TFormDecoratorData& d) { return d.FModificador == Modificador; });
    if (it == list.end()) return;
    list.erase(it);
    // Must follow the last use of list, which lives inside the entry.
    if (list.empty()) FDecoratorClasses.erase(entry);
}

int TFormDecoratorBroker::getDecorators(const QString& Clase, TFormDecoratorList& Lista)
{
    // Destroys whatever the list still owned, even when Clase turns out to have no decorators.
    Lista.clear();
    std::vector<TFormDecoratorData> entries;
    {
        // The scope ends the lock before any constructor runs; the copied entries stay valid if
        // another thread unregisters a class meanwhile.
        QMutexLocker lock(&FLock);
        auto entry = find(Clase);
        if (entry != FDecoratorClasses.end()) entries = entry->Decorators;
    }
    for (const TFormDecoratorData& data : entries) {
        // Prepared outside the try so that all three failure branches share it. A failed class is
        // skipped and the rest are still made, so the answer counts objects, not registrations.
        const QString what = QStringLiteral("no se pudo crear el decorador de pantalla %1").arg(data.FNombre);
        try {
            if (auto obj = data.CreateInstance())
                Lista.push_back(std::move(obj));
            else
                logFailure(Clase, what);
        } catch (const std::exception& e) {
            logFailure(Clase, what, errorText(e));
        } catch (...) {
            logFailure(Clase, what);
        }
    }
    return static_cast<int>(Lista.size());
}

void TFormDecoratorBroker::releaseDecorators(TFormDecoratorList& Lista) { Lista.clear(); }

// Walks the entries itself because find() is not const here. registerDecorator keeps one entry per
// name, so at most one matches.
std::vector<TFormDecoratorClass> TFormDecoratorBroker::getDecoratorClasses(const QString& Entidad) const
{
    QMutexLocker lock(&FLock);
    std::vector<TFormDecoratorClass> out;
    for (const TEntry& e : FDecoratorClasses)
        if (sameName(e.Entidad, Entidad))
            for (const TFormDecoratorData& d : e.Decorators) out.push_back(d.FModificador);
    return out;
}

// Counts window names, not decorators: two decorators under one name give 1.
int TFormDecoratorBroker::FormCount() const
{
    QMutexLocker lock(&FLock);
    return static_cast<int>(FDecoratorClasses.size());
}
