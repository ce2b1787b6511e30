/*
 * Keeps a registry of decorator classes per entity name, turns it into live objects for each
 * entity instance, and relays that instance's dataset events to them. A class is probed once at
 * registration; DataModuleCreate then asks the broker for fresh objects under ClaseEntidad() and
 * introduces the entity to them. From there each event goes through forEachDecorator and
 * guardedCall, so before DataModuleCreate the list is empty and events reach no decorator. The
 * registry is shared and guarded by FLock; the decorator objects belong to one instance and have
 * no lock.
 */
#include "framework/decor/UEDecorableEntity.h"

#include "framework/core/UEntityBroker.h"
#include "framework/views/ViewsSupport.h"

#include "platform/core/Exceptions.h"

#include <QMutexLocker>
#include <algorithm>
#include <exception>

using namespace qx;
using qx::views::errorText;

namespace {

// Only letter case is ignored: "historiaclinica" matches "HistoriaClinica", but a trailing space
// makes another name.
bool sameName(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

}  // namespace

// ---------------------------------------------------------------------------------------------
// TBaseDecorator

TBaseDecorator::TBaseDecorator() = default;
TBaseDecorator::~TBaseDecorator() = default;

// ---------------------------------------------------------------------------------------------
// TDecoratorData

TDecoratorData::TDecoratorData(TDecoratorClass Decorator, const QString& Entidad, const QString& Clase, double Version)
    : FDecorator(Decorator), FClase(Entidad), FNombre(Clase), FVersion(Version)
{
}

std::unique_ptr<QObject> TDecoratorData::NewDecorator() const
{
    // newInstance() is called without arguments, so no QObject parent is passed and the returned
    // pointer is the owner.
    return std::unique_ptr<QObject>(FDecorator ? FDecorator->newInstance() : nullptr);
}

// ---------------------------------------------------------------------------------------------
// TDecoratorBroker

TDecoratorBroker::TDecoratorBroker() = default;
TDecoratorBroker::~TDecoratorBroker() = default;

TDecoratorBroker& DecoratorBroker()
{
    // Built on the first call, which C++ makes thread-safe, so a module may register from its own
    // static initialisers whatever their order.
    static TDecoratorBroker broker;
    return broker;
}

// Takes no lock itself: the caller must hold FLock for as long as it uses the iterator, since an
// insertion or erasure by another thread would invalidate it. Locking here would deadlock, as
// FLock is not recursive.
std::vector<TDecoratorBroker::TEntry>::iterator TDecoratorBroker::find(const QString& Entidad)
{
    return std::find_if(FDecoratorClasses.begin(), FDecoratorClasses.end(),
                        [&](const TEntry& e) { return sameName(e.Entidad, Entidad); });
}

std::vector<TDecoratorBroker::TEntry>::const_iterator TDecoratorBroker::find(const QString& Entidad) const
{
    return std::find_if(FDecoratorClasses.cbegin(), FDecoratorClasses.cend(),
                        [&](const TEntry& e) { return sameName(e.Entidad, Entidad); });
}

void TDecoratorBroker::registerDecorator(const QString& Entidad, TDecoratorClass Modificador)
{
    // A temporary object tells the decorator's name and version; it is made outside the lock,
    // since its constructor may be anything a module wrote.
    const char* className = Modificador ? Modificador->className() : "nil";
    QString nombre;
    double version = 0.0;
    try {
        // A null class gives a null probe, which the cast below turns into the same refusal as an
        // object that is no decorator.
        std::unique_ptr<QObject> probe(Modificador ? Modificador->newInstance() : nullptr);
        IDecorator* d = qobject_cast<IDecorator*>(probe.get());
        if (!d) {
            EntityLog(QStringLiteral("[%1] decorador %2 no registrado: no se puede crear o no es un decorador")
                          .arg(Entidad, QString::fromLatin1(className)));
            return;
        }
        // Copied out because the probe dies at the end of the try block, before the lock is taken.
        nombre = d->Clase();
        version = d->Version();
    } catch (const std::exception& e) {
        EntityLog(QStringLiteral("[%1] decorador %2 no registrado: %3").arg(Entidad, QString::fromLatin1(className), errorText(e)));
        return;
    } catch (...) {
        EntityLog(QStringLiteral("[%1] decorador %2 no registrado").arg(Entidad, QString::fromLatin1(className)));
        return;
    }

    QMutexLocker lock(&FLock);
    // Search and insertion share one lock, so two threads registering the first decorator of a
    // name cannot both add an entry for it.
    auto entry = find(Entidad);
    if (entry == FDecoratorClasses.end()) {
        FDecoratorClasses.push_back(TEntry{Entidad, {}});
        // push_back may have moved the vector's storage, so the iterator is taken again.
        entry = std::prev(FDecoratorClasses.end());
    }
    // Names stay unique within an entry. With version 1.0 stored, registering 2.0 under the same
    // name replaces it in its slot and so keeps its place in the order; another 1.0 or a 0.5
    // changes nothing. Either way the search ends at the match.
    for (TDecoratorData& data : entry->Decorators) {
        if (!sameName(data.FNombre, nombre)) continue;
        if (data.FVersion < version) data = TDecoratorData(Modificador, entry->Entidad, nombre, version);
        return;
    }
    entry->Decorators.emplace_back(Modificador, entry->Entidad, nombre, version);
}

// Matches the meta-object pointer, not the decorator's name, so a class that was replaced by a
// higher version is no longer found and the call does nothing. Objects already handed to entities
// are not touched.
void TDecoratorBroker::unregisterDecorator(const QString& Entidad, TDecoratorClass Modificador)
{
    QMutexLocker lock(&FLock);
    auto entry = find(Entidad);
    if (entry == FDecoratorClasses.end()) return;
    auto& list = entry->Decorators;
    auto it = std::find_if(list.begin(), list.end(), [&](const TDecoratorData& d) { return d.FDecorator == Modificador; });
    if (it == list.end()) return;
    list.erase(it);
    // Erased last, because list refers into the entry. EntityCount() relies on no empty entry
    // staying behind.
    if (list.empty()) FDecoratorClasses.erase(entry);
}

// The result can be smaller than the number of registered classes: of three, one that throws in
// its constructor is logged and left out, giving 2. An index into Lista is therefore not an index
// into getDecoratorClasses().
int TDecoratorBroker::getDecorators(const QString& Entidad, TDecoratorList& Lista)
{
    Lista.clear();
    std::vector<TDecoratorData> entries;
    {
        // Only the copy is made under the lock. The constructors run after it is released, so one
        // that calls the broker does not deadlock.
        QMutexLocker lock(&FLock);
        auto entry = find(Entidad);
        if (entry != FDecoratorClasses.end()) entries = entry->Decorators;
    }
    for (const TDecoratorData& data : entries) {
        try {
            if (auto obj = data.NewDecorator())
                Lista.push_back(std::move(obj));
            else
                EntityLog(QStringLiteral("[%1] no se pudo crear el decorador %2").arg(Entidad, data.FNombre));
        } catch (const std::exception& e) {
            EntityLog(QStringLiteral("[%1] no se pudo crear el decorador %2: %3").arg(Entidad, data.FNombre, errorText(e)));
        } catch (...) {
            EntityLog(QStringLiteral("[%1] no se pudo crear el decorador %2").arg(Entidad, data.FNombre));
        }
    }
    return static_cast<int>(Lista.size());
}

void TDecoratorBroker::releaseDecorators(TDecoratorList& Lista) { Lista.clear(); }

// Answers a snapshot; later registrations do not show in it.
std::vector<TDecoratorClass> TDecoratorBroker::getDecoratorClasses(const QString& Entidad) const
{
    QMutexLocker lock(&FLock);
    std::vector<TDecoratorClass> out;
    auto entry = find(Entidad);
    if (entry != FDecoratorClasses.end())
        for (const TDecoratorData& d : entry->Decorators) out.push_back(d.FDecorator);
    return out;
}

int TDecoratorBroker::EntityCount() const
{
    QMutexLocker lock(&FLock);
    return static_cast<int>(FDecoratorClasses.size());
}

// ---------------------------------------------------------------------------------------------
// TDecorableDataEntity

QX_DEFINE_ENTITY_CLASS(TDecorableDataEntity)

TDecorableDataEntity::TDecorableDataEntity() = default;

TDecorableDataEntity::~TDecorableDataEntity() = default;

// The base step comes first because Query is dereferenced right after it. The lambdas call virtual
// handlers, so an override in a derived entity is reached; each assignment replaces any handler
// already set on that event.
void TDecorableDataEntity::initialize()
{
    TValidatedDataEntity::initialize();
    qx::Query& q = *Query;
    q.BeforeCancel = [this](DataSet& ds) { QueryBeforeCancel(ds); };
    q.BeforeEdit = [this](DataSet& ds) { QueryBeforeEdit(ds); };
    q.BeforeInsert = [this](DataSet& ds) { QueryBeforeInsert(ds); };
    q.AfterScroll = [this](DataSet& ds) { QueryAfterScroll(ds); };
    q.OnCalcFields = [this](DataSet& ds) { QueryCalcFields(ds); };
}

void TDecorableDataEntity::DataModuleCreate()
{
    TValidatedDataEntity::DataModuleCreate();
    DecoratorBroker().getDecorators(ClaseEntidad(), FModificadores);
    // A second pass, after the list is complete, so a decorator already sees the final getDCount()
    // in SetEntity. One that fails here stays in the list and still receives later events.
    forEachDecorator("SetEntity", [this](IDecorator& d) { d.SetEntity(this); });
}

void TDecorableDataEntity::DataModuleDestroy()
{
    // Runs before the release, so events raised while the base layer shuts down still find the
    // decorators alive.
    TValidatedDataEntity::DataModuleDestroy();
    if (!FModificadores.empty()) DecoratorBroker().releaseDecorators(FModificadores);
}

QObject* TDecorableDataEntity::getDecorator(int Index) const
{
    // Checked while still signed: -1 cast to std::size_t would become a huge index. The answered
    // object stays owned by this entity.
    if (Index < 0 || Index >= getDCount()) return nullptr;
    return FModificadores[std::size_t(Index)].get();
}

// Answers false alike for an object that is no decorator, an Abort and an error; only the error is
// logged. The text is kept in a local so that the log line is built once, after the handlers.
bool TDecorableDataEntity::guardedCall(QObject* Decorator, const char* What, const std::function<void(IDecorator&)>& call)
{
    IDecorator* d = qobject_cast<IDecorator*>(Decorator);
    if (!d) return false;
    QString error;
    try {
        call(*d);
        return true;
    } catch (const Abort&) {
        return false;
    } catch (const std::exception& e) {
        error = errorText(e);
    } catch (...) {
        error = QStringLiteral("error desconocido");
    }
    QString nombre;
    // Clase() is decorator code too and may throw in turn, so it gets its own guard; the
    // meta-object's class name stands in when it gives nothing.
    try {
        nombre = d->Clase();
    } catch (...) {
    }
    if (nombre.isEmpty()) nombre = QString::fromLatin1(Decorator->metaObject()->className());
    EntityLog(QStringLiteral("[%1] decorador %2, %3: %4").arg(ClaseEntidad(), nombre, QString::fromLatin1(What), error));
    return false;
}

// ---------------------------------------------------------------------------------------------
// Events

void TDecorableDataEntity::Open()
{
    // If the layer's own Open throws, the exception passes on and AfterOpen is not sent, although
    // BeforeOpen already was: a decorator cannot count on the two coming in pairs. Close behaves
    // the same way.
    forEachDecorator("BeforeOpen", [](IDecorator& d) { d.BeforeOpen(); });
    TValidatedDataEntity::Open();
    forEachDecorator("AfterOpen", [](IDecorator& d) { d.AfterOpen(); });
}

void TDecorableDataEntity::Close()
{
    forEachDecorator("BeforeClose", [](IDecorator& d) { d.BeforeClose(); });
    TValidatedDataEntity::Close();
    forEachDecorator("AfterClose", [](IDecorator& d) { d.AfterClose(); });
}

void TDecorableDataEntity::QueryAfterCancel(DataSet& DataSet)
{
    TValidatedDataEntity::QueryAfterCancel(DataSet);
    forEachDecorator("AfterCancel", [&](IDecorator& d) { d.AfterCancel(DataSet); });
}

void TDecorableDataEntity::QueryAfterDelete(DataSet& DataSet)
{
    TValidatedDataEntity::QueryAfterDelete(DataSet);
    // A delete that did not reach the database was undone: nothing to follow.
    if (LastApplyFailed()) return;
    forEachDecorator("AfterDelete", [&](IDecorator& d) { d.AfterDelete(DataSet); });
}

void TDecorableDataEntity::QueryAfterEdit(DataSet& DataSet)
{
    TValidatedDataEntity::QueryAfterEdit(DataSet);
    forEachDecorator("AfterEdit", [&](IDecorator& d) { d.AfterEdit(DataSet); });
}

void TDecorableDataEntity::QueryAfterInsert(DataSet& DataSet)
{
    TValidatedDataEntity::QueryAfterInsert(DataSet);
    forEachDecorator("AfterInsert", [&](IDecorator& d) { d.AfterInsert(DataSet); });
}

void TDecorableDataEntity::QueryAfterPost(DataSet& DataSet)
{
    TValidatedDataEntity::QueryAfterPost(DataSet);
    // A row that did not reach the database is back in edit or discarded; decorators that
    // write rows of their own for it must not run.
    if (LastApplyFailed()) return;
    forEachDecorator("AfterPost", [&](IDecorator& d) { d.AfterPost(DataSet); });
}

void TDecorableDataEntity::QueryBeforeDelete(DataSet& DataSet)
{
    TValidatedDataEntity::QueryBeforeDelete(DataSet);
    forEachDecorator("BeforeDelete", [&](IDecorator& d) { d.BeforeDelete(DataSet); });
}

// An exception from the layer's own handler leaves before any decorator runs. A decorator cannot
// veto the post: its exceptions, Abort included, end in guardedCall. The same holds for
// QueryBeforeDelete.
void TDecorableDataEntity::QueryBeforePost(DataSet& DataSet)
{
    TValidatedDataEntity::QueryBeforePost(DataSet);
    forEachDecorator("BeforePost", [&](IDecorator& d) { d.BeforePost(DataSet); });
}

// Introduced by this class, so there is no base handler to call. An override that does not call
// this one cuts the decorators off from the event; so too for the other handlers wired in
// initialize().
void TDecorableDataEntity::QueryBeforeCancel(DataSet& DataSet)
{
    forEachDecorator("BeforeCancel", [&](IDecorator& d) { d.BeforeCancel(DataSet); });
}

void TDecorableDataEntity::QueryBeforeEdit(DataSet& DataSet)
{
    forEachDecorator("BeforeEdit", [&](IDecorator& d) { d.BeforeEdit(DataSet); });
}

void TDecorableDataEntity::QueryBeforeInsert(DataSet& DataSet)
{
    forEachDecorator("BeforeInsert", [&](IDecorator& d) { d.BeforeInsert(DataSet); });
}

void TDecorableDataEntity::QueryAfterScroll(DataSet& DataSet)
{
    forEachDecorator("AfterScroll", [&](IDecorator& d) { d.AfterScroll(DataSet); });
}

// The guard remembers no earlier failure, so a decorator that fails here is called again, and
// logged again, at the next calculation.
void TDecorableDataEntity::QueryCalcFields(DataSet& DataSet)
{
    forEachDecorator("OnCalcFields", [&](IDecorator& d) { d.OnCalcFields(DataSet); });
}

// ---------------------------------------------------------------------------------------------
// Complex filters and children

QString TDecorableDataEntity::getComplexFilterFields()
{
    QString fields = TValidatedDataEntity::getComplexFilterFields();
    forEachDecorator("complexFilterFields", [&](IDecorator& d) {
        // Fetched before fields is touched, so a decorator that throws leaves the list intact.
        // From "A;B", an empty answer and "C" the result is "A;B;C"; with an empty base list it is
        // just "C". Duplicates are not removed.
        const QString more = d.complexFilterFields();
        if (more.isEmpty()) return;
        if (!fields.isEmpty()) fields += QLatin1Char(';');
        fields += more;
    });
    return fields;
}

bool TDecorableDataEntity::isUpdateChild(const TRelatedDataEntity* Child) const
{
    // Compares instances, not class names: another child of the same class does not count.
    for (int i = 0; i < GetChildCount(TEntityType::etChild); ++i)
        if (GetChild(TEntityType::etChild, i) == Child) return true;
    return false;
}

// Reuses the child found by getChildEntity, else borrows one from the broker and links it to this
// entity. A child that is no TRelatedDataEntity is answered without parents and without being
// shown to the decorators.
TDataEntity* TDecorableDataEntity::getSubordinateEntity(const QString& clase)
{
    TDataEntity* child = getChildEntity(clase);
    if (!child) {
        TEntityBroker* broker = MyEntityBroker();
        child = broker ? broker->getEntity(clase, TEntityType::etChild, this, nullptr) : nullptr;
        if (!child) return nullptr;
        if (auto* related = dynamic_cast<TRelatedDataEntity*>(child)) {
            try {
                // The broker may share the child this instance already carries for its
                // cascades; it must not list this parent twice.
                if (!isUpdateChild(related)) related->AddUpdateParent(this);
                // Set even when the update link already existed, since that link alone does not
                // make this entity the filter parent.
                related->SetFilterParent(this);
            } catch (...) {
                // A child that refuses this parent goes back to the pool, not left handed out.
                broker->releaseEntity(child);
                throw;
            }
        }
    }
    // Reached for reused children as well, so getSubordinate may see the same child again on every
    // call and must bear repetition. A decorator that fails there does not withhold the child.
    child->setShowLookups(true);
    if (auto* related = dynamic_cast<TRelatedDataEntity*>(child))
        forEachDecorator("getSubordinate", [&](IDecorator& d) { d.getSubordinate(related); });
    return child;
}
