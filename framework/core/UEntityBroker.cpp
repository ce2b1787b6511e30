/*
 * Pools entity instances per registered class and per use, and keeps the links between them so
 * that an instance can be freed without leaving pointers to it behind. A request goes through the
 * broker to the class's data, which shares a handed-out record, takes a free one or builds a new
 * one; releasing moves the record back to the free list. Freeing goes through freeRecord, which
 * first cuts the record's links and pending changes in the other records and in the broker.
 * Validation runs the same hand-out path against the database, creates missing tables and drops
 * classes that fail to open twice. Change notices are queued while an edit is open and sent when
 * the last one ends.
 */
#include "framework/core/UEntityBroker.h"

#include "framework/core/UDataEntity.h"
#include "framework/core/Udialogo.h"

#include "platform/db/ColumnUpgrade.h"
#include "platform/db/Database.h"
#include "platform/db/DbError.h"
#include "platform/db/SqlStatement.h"
#include "platform/db/Transaction.h"

#include <QCoreApplication>
#include <algorithm>

using namespace qx;

namespace {

int useIndex(TEntityType t) { return static_cast<int>(t); }

// The searches over handed-out records walk the uses in this order, so a use absent from this
// table would be missed when releasing, unlinking or cleaning.
constexpr TEntityType kUses[] = {TEntityType::etOther, TEntityType::etMain, TEntityType::etLookup,
                                 TEntityType::etChild};

QString errorText(const std::exception* e)
{
    if (!e) return QStringLiteral("error desconocido");
    if (auto* qe = dynamic_cast<const qx::Exception*>(e)) return qe->Message();
    return QString::fromUtf8(e->what());
}

// Runs fn; logs what escapes it with the class name. True when it finished.
template <class Fn>
bool logged(const QString& clase, const QString& what, Fn&& fn)
{
    // The order of the handlers matters: a cancellation is logged as such instead of with an error
    // text, and the last clause catches what is not a std::exception. False therefore means that
    // fn was left by an exception, not that it gave a negative answer.
    try {
        fn();
        return true;
    } catch (const qx::Abort&) {
        EntityLog(QStringLiteral("[%1] %2: cancelado").arg(clase, what));
    } catch (const std::exception& e) {
        EntityLog(QStringLiteral("[%1] %2: %3").arg(clase, what, errorText(&e)));
    } catch (...) {
        EntityLog(QStringLiteral("[%1] %2: %3").arg(clase, what, errorText(nullptr)));
    }
    return false;
}

const char* const kCreateQuestion =
    "La base de datos no posee la estructura requerida por %1. ¿Desea modificar la estructura?";
const char* const kAlterQuestion =
    "La base de datos posee una estructura diferente de la requerida por %1. ¿Desea modificar la estructura?";

// A static inside a function is initialised on first call, so code running during static
// initialisation elsewhere can already use it. Null means that nothing is installed and the
// default applies.
TEntityBroker*& installedBroker()
{
    static TEntityBroker* installed = nullptr;
    return installed;
}

}  // namespace

TEntityBroker* EntityBroker()
{
    if (TEntityBroker* b = installedBroker()) return b;
    static TEntityBroker* def = new TEntityBroker;  // the package-wide default lives as long as the process
    return def;
}

TEntityBroker* SetEntityBroker(TEntityBroker* broker)
{
    // Read through EntityBroker, so the result is not null even if nothing was installed: the
    // default is then made and returned. Passing that pointer back later restores the earlier
    // state.
    TEntityBroker* previous = EntityBroker();
    installedBroker() = broker;
    return previous;
}

// ---------------------------------------------------------------------------------------------
// TEntityUseData

TEntityUseData::TEntityUseData(TBrokerData* Owner, TDataEntity* Padre, std::unique_ptr<TDataEntity> Entidad,
                               TEntityType Uso)
    : FOwner(Owner), FEntity(std::move(Entidad)), FEntityType(Uso)
{
    // A null parent is not stored, so an empty list means that the instance was first handed out
    // without one. esClasePadre and releaseParent rely on this.
    if (Padre) FParents.append(Padre);
}

TEntityUseData::~TEntityUseData() = default;

bool TEntityUseData::esClasePadre(const QString& Padre) const
{
    return FParents.isEmpty() || FParents.first()->ClaseEntidad() == Padre;
}

// Searches depth-first through the children's own records. If A has child B and B has child C,
// asking A's record about C fails the direct test, moves to B's record and finds C there. The
// caller passes an empty visited list, which is shared by the whole search.
bool TEntityUseData::FormaCiclo(TDataEntity* Lookup, TEntityBroker* Broker, QList<const TEntityUseData*>& visited) const
{
    if (visited.contains(this)) return false;  // a loop already in the graph must not recurse forever
    visited.append(this);
    if (FChilds.contains(Lookup)) return true;
    for (TDataEntity* child : FChilds) {
        TBrokerData* bd = Broker->findData(child->ClaseEntidad());
        if (!bd) continue;
        // Only a child handed out as a lookup is followed further down; for the others the direct
        // comparison above is all that is done.
        TEntityUseData* rec = bd->findUsed(child, TEntityType::etLookup);
        if (rec && rec->FormaCiclo(Lookup, Broker, visited)) return true;
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// TBrokerData

TBrokerData::TBrokerData(const EntityClass* Clase, TEntityBroker* Broker) : FClase(Clase), FBroker(Broker) {}

// Runs while the lists and the broker pointer are still usable. After an explicit FreeAll the
// lists are empty and this does nothing.
TBrokerData::~TBrokerData() { FreeAll(); }

void TBrokerData::FreeAll()
{
    // Handed-out records first, then the free ones, each in its own guard.
    for (RecordList* lists : {FUsadas.data(), FLibres.data()}) {
        for (int u = 0; u < kEntityTypeCount; ++u) {
            RecordList& list = lists[u];
            // Freeing one record can free others from this same list through releaseParent, so the
            // list is tested afresh each time instead of being walked with an iterator.
            while (!list.empty()) {
                // The record leaves its list before it is freed, because freeRecord walks the
                // lists and must not meet the record it is destroying.
                std::unique_ptr<TEntityUseData> rec = std::move(list.back());
                list.pop_back();
                FBroker->freeRecord(std::move(rec));
            }
        }
    }
}

// Without a parent, or under a main one, the instance must still have its calculated fields; under
// any other parent they must have been cleaned. Mixing the two would hand out a lookup prepared
// for the wrong place.
bool TBrokerData::lookupTest(const TEntityUseData& rec, TDataEntity* Padre) const
{
    const bool mustBeCleaned = Padre && Padre->EntityType() != TEntityType::etMain;
    return rec.FEntity->CalcCleaned() == mustBeCleaned;
}

TDataEntity* TBrokerData::getEntity(TEntityType Uso, TDataEntity* Padre, TDataEntity* StartFrom)
{
    // 1. Lookups and children already handed out may be shared.
    if (Uso == TEntityType::etLookup || Uso == TEntityType::etChild) {
        RecordList& used = usadas(Uso);
        std::size_t start = 0;
        bool share = true;
        // StartFrom asks for the next candidate after one already received. With used records a,
        // b, c and StartFrom b, its index 1 gives start 2 and the search begins at c. If StartFrom
        // is not among the used ones, nothing is shared.
        if (StartFrom) {
            auto it = std::find_if(used.begin(), used.end(), [&](const auto& r) { return r->FEntity.get() == StartFrom; });
            share = it != used.end();
            if (share) start = static_cast<std::size_t>(it - used.begin()) + 1;
        }
        for (std::size_t i = start; share && i < used.size(); ++i) {
            TEntityUseData& rec = *used[i];
            if (Padre) {
                // A shared instance must come from a record with no parent or whose first parent
                // is of the same class as Padre. A lookup already linked to this very parent is
                // passed over, and so is a child already found below it.
                if (!rec.esClasePadre(Padre->ClaseEntidad())) continue;
                if (Uso == TEntityType::etLookup && rec.esPadre(Padre)) continue;
                if (Uso == TEntityType::etChild && FBroker->verifyLoop(rec.FEntity.get(), Padre, Uso)) continue;
            }
            if (Uso == TEntityType::etLookup && !lookupTest(rec, Padre)) continue;
            // Each return of a shared instance adds a holder, so as many releases are needed
            // before it goes back to the free list.
            ++rec.FShareCount;
            return rec.FEntity.get();
        }
    }

    // 2. A free instance of this use.
    if (!StartFrom) {
        RecordList& free = libres(Uso);
        for (auto it = free.begin(); it != free.end(); ++it) {
            if (Uso == TEntityType::etLookup && !lookupTest(**it, Padre)) continue;
            // The record is moved out before the erase, which would otherwise destroy the instance
            // along with its slot. The loop ends by returning, so the invalidated iterator is not
            // used again.
            std::unique_ptr<TEntityUseData> rec = std::move(*it);
            free.erase(it);
            rec->FShareCount = 1;
            TDataEntity* e = rec->FEntity.get();
            usadas(Uso).push_back(std::move(rec));
            return e;
        }
    }

    // 3. A new instance.
    std::unique_ptr<TDataEntity> made = FClase->CreateInstance();
    // When the request came through the broker's getEntity, this is caught and logged there and
    // the caller sees nullptr.
    if (!made) throw EEntityException(QStringLiteral("La clase %1 no puede instanciarse").arg(FClase->ClassName()));
    // The record takes ownership a few lines below and empties made, so the plain pointer is kept
    // here for the rest of the setup.
    TDataEntity* e = made.get();
    e->SetMyEntityBroker(FBroker);
    e->SetEntityType(Uso);
    auto rec = std::make_unique<TEntityUseData>(this, Padre, std::move(made), Uso);
    rec->FShareCount = 1;
    usadas(Uso).push_back(std::move(rec));
    // A dependent lookup's instance is asked for under the lookup it depends on; it shows its
    // own looked-up values (a patient's insurer link, the insurer's name) as any lookup does.
    if (Uso == TEntityType::etMain ||
        (Uso == TEntityType::etLookup && (!Padre || Padre->EntityType() == TEntityType::etMain ||
                                          Padre->EntityType() == TEntityType::etLookup)))
        e->SetLookupData();
    else
        e->CleanCalculatedFields();
    // Comes last, so the hooks of the other classes see an instance that already has its broker,
    // its use and its lookup data or cleaned fields.
    FBroker->NewBrokeredInstance(e, Uso);
    return e;
}

// An instance is owned by one record at most, so the direction does not change the result, only
// how soon it is found. New hand-outs are appended, which makes the search from the end quick for
// recent ones.
TEntityUseData* TBrokerData::findUsed(const TDataEntity* Entity, TEntityType Uso, bool fromLast) const
{
    const RecordList& list = FUsadas[useIndex(Uso)];
    if (fromLast) {
        for (auto it = list.rbegin(); it != list.rend(); ++it)
            if ((*it)->FEntity.get() == Entity) return it->get();
    } else {
        for (const auto& r : list)
            if (r->FEntity.get() == Entity) return r.get();
    }
    return nullptr;
}

TEntityUseData* TBrokerData::findUsedAnyUse(const TDataEntity* Entity) const
{
    for (TEntityType u : kUses)
        if (TEntityUseData* r = findUsed(Entity, u, false)) return r;
    return nullptr;
}

bool TBrokerData::releaseEntity(TDataEntity* Entity, bool force)
{
    for (TEntityType u : kUses) {
        RecordList& used = usadas(u);
        for (auto it = used.rbegin(); it != used.rend(); ++it) {
            if ((*it)->FEntity.get() != Entity) continue;
            TEntityUseData& rec = **it;
            // With a count of 2, the first release leaves 1 and the record stays where it is; the
            // second reaches 0 and falls through to the move. A forced release ignores the
            // remaining holders. Both cases answer true, since the instance was found.
            if (!force && --rec.FShareCount > 0) return true;
            rec.FShareCount = 0;
            std::unique_ptr<TEntityUseData> moved = std::move(*it);
            // The base of a reverse iterator lies one place after its element, so the next one's
            // base is the element itself. For the element at index 2, it.base() is index 3 and
            // std::next(it).base() is index 2.
            used.erase(std::next(it).base());
            libres(u).push_back(std::move(moved));
            return true;
        }
    }
    return false;
}

void TBrokerData::releaseChild(TDataEntity* Entity)
{
    // Free records keep their links for reuse; they must not keep a freed instance either.
    for (auto* lists : {&FUsadas, &FLibres})
        for (auto& list : *lists)
            for (auto& rec : list) rec->FChilds.removeAll(Entity);
}

// Free records just lose the link. A handed-out record loses it too and is freed once no parent is
// left: with parents P and Q it survives the release of P and goes with Q. The share count is not
// consulted.
void TBrokerData::releaseParent(TDataEntity* Entity)
{
    for (auto& list : FLibres)
        for (auto& rec : list) rec->FParents.removeAll(Entity);
    for (TEntityType u : kUses) {
        bool restart = true;
        while (restart) {
            restart = false;
            RecordList& used = usadas(u);
            for (int i = static_cast<int>(used.size()) - 1; i >= 0; --i) {
                TEntityUseData& rec = *used[i];
                // This also protects records handed out without a parent: their list is empty, but
                // they are skipped before the emptiness test that frees.
                if (!rec.FParents.contains(Entity)) continue;
                rec.FParents.removeAll(Entity);
                if (rec.FParents.isEmpty()) {
                    std::unique_ptr<TEntityUseData> gone = std::move(used[i]);
                    used.erase(used.begin() + i);
                    FBroker->freeRecord(std::move(gone));
                    restart = true;  // freeing may have changed this list
                    break;
                }
            }
        }
    }
}

// Records only the link from parent to child; the opposite one is set when the child's record is
// built. False means that the parent is not handed out at the moment, and then nothing is stored.
bool TBrokerData::addChild(TDataEntity* Parent, TDataEntity* Child)
{
    TEntityUseData* rec = findUsedAnyUse(Parent);
    if (!rec) return false;
    if (!rec->FChilds.contains(Child)) rec->FChilds.append(Child);
    return true;
}

void TBrokerData::CleanEntities()
{
    // The release is forced because shared instances would otherwise need one call per holder.
    // Emptying the used lists first means that this class has nothing handed out when the freeing
    // starts.
    for (TEntityType u : kUses) {
        while (!usadas(u).empty()) releaseEntity(usadas(u).back()->FEntity.get(), true);
    }
    for (TEntityType u : kUses) {
        RecordList& free = libres(u);
        while (!free.empty()) {
            std::unique_ptr<TEntityUseData> rec = std::move(free.back());
            free.pop_back();
            FBroker->freeRecord(std::move(rec));
        }
    }
}

void TBrokerData::SetDatabase(qx::Database* DB)
{
    for (TDataEntity* e : Instances())
        if (!e->GetDatabase()) e->SetDatabase(DB);
}

// Returns a separate list of plain pointers, so callers can walk it while records move between the
// free and used lists. The instances stay owned by their records.
QList<TDataEntity*> TBrokerData::Instances() const
{
    QList<TDataEntity*> all;
    for (const auto& list : FLibres)
        for (const auto& r : list) all.append(r->FEntity.get());
    for (const auto& list : FUsadas)
        for (const auto& r : list) all.append(r->FEntity.get());
    return all;
}

// ---------------------------------------------------------------------------------------------
// TEntityBroker

TEntityBroker::TEntityBroker() = default;

TEntityBroker::~TEntityBroker()
{
    // Must be set before anything is freed: forgetInstance would otherwise end the last edit and
    // send notices to instances that are being torn down.
    FDestroying = true;
    while (!FInstanciables.empty()) {
        // The class leaves the registry first, so findData no longer returns it during the
        // teardown, while the local pointer keeps it alive for freeRecord, which reads the class
        // name through FOwner.
        std::unique_ptr<TBrokerData> bd = std::move(FInstanciables.back());
        FInstanciables.pop_back();
        bd->FreeAll();
    }
    FAbstractas.clear();
    FInEdit.clear();
    FHasChanged.clear();
    FDataBase = nullptr;
    FEntityDatabase = nullptr;
}

// The order counts: links and pending lists are cleared first, then the instance gets its
// BeforeDestruction call while still whole, then the lookups let go of it, and only then is it
// deleted.
void TEntityBroker::freeRecord(std::unique_ptr<TEntityUseData> rec)
{
    if (!rec) return;
    TDataEntity* e = rec->FEntity.get();
    const QString clase = rec->FOwner->Clase()->Clase();
    if (!rec->FParents.isEmpty()) releaseChild(e);
    // Can recurse: children left without a parent are freed through this same function.
    if (!rec->FChilds.isEmpty()) releaseParent(e);
    forgetInstance(e);
    // Guarded so that an error raised by the instance is logged and the remaining steps still run.
    logged(clase, QStringLiteral("al liberar una instancia"), [&] { e->BeforeDestruction(); });
    forgetLookupEntity(e);
    rec->FEntity.reset();  // the destructor itself never throws
}

void TEntityBroker::forgetLookupEntity(const TDataEntity* Entity)
{
    // Lookups take their instances without a parent, so no record says who holds them: every
    // other instance is asked.
    for (const auto& bd : FInstanciables)
        for (const auto* lists : {&bd->FUsadas, &bd->FLibres})
            for (const auto& list : *lists)
                for (const auto& r : list) {
                    TDataEntity* other = r->FEntity.get();
                    if (!other || other == Entity) continue;
                    for (int i = 0; i < other->EntityLookupCount(); ++i)
                        if (TEntityLookup* l = other->getLData(i)) l->ForgetEntity(Entity);
                }
}

void TEntityBroker::forgetInstance(TDataEntity* Entity)
{
    // Dropped from the held-back changes before EditEnd may run below, so the instance being freed
    // is not used as the source of a notice.
    FHasChanged.removeAll(Entity);
    const bool wasEditing = FInEdit.removeAll(Entity) > 0;
    // The last edit ended with this instance: what was held back goes out now, as EditEnd does.
    if (wasEditing && FInEdit.isEmpty() && !FDestroying) EditEnd(nullptr);
}

// Abstract classes are kept apart and ignored only when both name and version repeat. For an
// instantiable class the name is unique: with version 2 registered, version 3 takes its place,
// while another 2 or a 1 is ignored.
void TEntityBroker::addClass(const EntityClass* NuevaClase)
{
    if (!NuevaClase) return;
    if (NuevaClase->Abstracta()) {
        for (const EntityClass* c : FAbstractas)
            if (c->Clase() == NuevaClase->Clase() && c->Version() == NuevaClase->Version()) return;
        FAbstractas.append(NuevaClase);
        return;
    }
    if (TBrokerData* bd = findData(NuevaClase->Clase())) {
        // Only the class pointer changes; instances already in the pool stay there, and new ones
        // are built by the newer class.
        if (bd->Clase()->Version() < NuevaClase->Version()) bd->SetClase(NuevaClase);
        return;
    }
    FInstanciables.push_back(std::make_unique<TBrokerData>(NuevaClase, this));
    FValidated = false;
}

void TEntityBroker::removeClass(const EntityClass* ClaseABorrar)
{
    if (!ClaseABorrar) return;
    if (ClaseABorrar->Abstracta()) {
        for (int i = 0; i < FAbstractas.size(); ++i) {
            if (FAbstractas[i]->Clase() == ClaseABorrar->Clase()) {
                if (FAbstractas[i]->Version() == ClaseABorrar->Version()) FAbstractas.removeAt(i);
                return;
            }
        }
        return;
    }
    for (auto it = FInstanciables.begin(); it != FInstanciables.end(); ++it) {
        if ((*it)->Clase()->Clase() != ClaseABorrar->Clase()) continue;
        // The version must match the registered one. If version 3 has replaced version 2, removing
        // version 2 leaves the entry and its instances alone.
        if ((*it)->Clase()->Version() == ClaseABorrar->Version()) {
            std::unique_ptr<TBrokerData> bd = std::move(*it);
            FInstanciables.erase(it);
            bd->FreeAll();
        }
        return;
    }
}

// The entries are held by pointer, so a result stays valid when more classes are added and the
// vector grows. It ends when its class is removed or dropped by validation.
TBrokerData* TEntityBroker::findData(const QString& Clase) const
{
    for (const auto& bd : FInstanciables)
        if (bd->Clase()->Clase() == Clase) return bd.get();
    return nullptr;
}

TDataEntity* TEntityBroker::getEntity(const QString& Entidad, TEntityType Uso)
{
    return getEntity(Entidad, Uso, nullptr, nullptr);
}

// Runs on every hand-out, so reused instances also get the current handlers. A database the
// instance already has is respected unless the caller forces the broker's, as validation does.
void TEntityBroker::prepareInstance(TDataEntity* e, bool forceDatabase)
{
    e->OnCreateTable = FOnCreate;
    e->OnAlterTable = FOnAlter;
    if (forceDatabase || !e->GetDatabase()) e->SetDatabase(FDataBase);
}

// Answers nullptr both for an unregistered name and for an error while preparing the instance, so
// callers must test the result. Both cases are logged.
TDataEntity* TEntityBroker::getEntity(const QString& Entidad, TEntityType Uso, TDataEntity* Padre,
                                      TDataEntity* StartFrom)
{
    TBrokerData* bd = findData(Entidad);
    if (!bd) {
        EntityLog(QStringLiteral("[%1] no hay una clase de entidad registrada con ese nombre").arg(Entidad));
        return nullptr;
    }
    TDataEntity* e = nullptr;
    const bool ok = logged(Entidad, QStringLiteral("no se pudo entregar una instancia"), [&] {
        e = bd->getEntity(Uso, Padre, StartFrom);
        prepareInstance(e, false);
        if (Padre) {
            if (TBrokerData* parentData = findData(Padre->ClaseEntidad())) parentData->addChild(Padre, e);
        }
    });
    if (ok) return e;
    // What was taken for this call is given back, so no record stays handed out to nobody.
    if (e) bd->releaseEntity(e);
    return nullptr;
}

void TEntityBroker::releaseEntity(TDataEntity* Entity)
{
    // Once the application is closing down, releases are ignored and the records stay as they are.
    if (!Entity || QCoreApplication::closingDown()) return;
    if (TBrokerData* bd = findData(Entity->ClaseEntidad())) bd->releaseEntity(Entity);
}

bool TEntityBroker::isEntity(const TDataEntity* Entity, const QString& Entidad) const
{
    // An instantiable class decides alone when the name is registered; the abstract ones are tried
    // only if it is not.
    if (TBrokerData* bd = findData(Entidad)) return safeIs(Entity, bd->Clase());
    for (const EntityClass* c : FAbstractas)
        if (c->Clase() == Entidad) return safeIs(Entity, c);
    return false;
}

bool TEntityBroker::EntityExists(const QString& Entidad) const { return findData(Entidad) != nullptr; }

const EntityClass* TEntityBroker::GetClass(int Index) const
{
    if (Index < 0 || Index >= ClassCount()) return nullptr;
    return FInstanciables[static_cast<std::size_t>(Index)]->Clase();
}

const EntityClass* TEntityBroker::GetAbstractClass(int Index) const
{
    return Index >= 0 && Index < FAbstractas.size() ? FAbstractas[Index] : nullptr;
}

// Makes the next question appear again even after an answer for all. The answers kept per class
// during a round are not touched.
void TEntityBroker::resetAnswers()
{
    FLastCreateTableAnswer = 0;
    FLastAlterTableAnswer = 0;
}

// Takes the instance straight from the class's data, not through the broker's getEntity, so that
// an error reaches the caller's guard instead of turning into nullptr.
bool TEntityBroker::validateOne(TBrokerData& bd)
{
    TDataEntity* e = bd.getEntity(TEntityType::etMain, nullptr, nullptr);
    prepareInstance(e, true);
    // The destructor returns the instance on every way out, including an exception from Open, and
    // forces it so that the record ends up free.
    struct GiveBack {
        TBrokerData& bd;
        TDataEntity* e;
        ~GiveBack() { bd.releaseEntity(e, true); }
    } giveBack{bd, e};
    e->Open();
    // Read before Close, after which the query would no longer show whether it had opened.
    const bool opened = e->Active();
    e->Close();
    return opened;
}

bool TEntityBroker::createMissingTable(TBrokerData& bd)
{
    TDataEntity* e = bd.getEntity(TEntityType::etMain, nullptr, nullptr);
    prepareInstance(e, true);
    struct GiveBack {
        TBrokerData& bd;
        TDataEntity* e;
        ~GiveBack() { bd.releaseEntity(e, true); }
    } giveBack{bd, e};
    if (e->TableExists()) return true;
    CreateTable(e);
    // Asked again because the user may have declined, in which case CreateTable returns without
    // having made anything.
    return e->TableExists();
}

namespace {

// The user tables of the database, upper-case; read with the money columns' check, which
// asks the same of the database. Names outside plain ASCII are left out: the database's own
// upper-casing decides for them.
QSet<QString> userTables(Database* db)
{
    // The statements that follow run in the default transaction; without one nothing is known.
    Transaction* tr = db->DefaultTransaction();
    if (!tr) throw EDatabaseError(QStringLiteral("La sentencia SQL no tiene transacción."));
    if (!tr->InTransaction()) tr->StartTransaction();
    QSet<QString> names;
    for (const QString& stored : UserTables(*db)) {
        const QString name = stored.trimmed();
        bool ascii = true;
        for (QChar c : name) ascii = ascii && c.unicode() < 0x80;
        // A stored name such as clientes with trailing blanks enters as CLIENTES. One with an
        // accented letter is left out, and its table test then has to ask the database.
        if (ascii) names.insert(name.toUpper());
    }
    return names;
}

}  // namespace

// Works in passes: read the known tables, create the missing ones, open each class, retry the
// failures, drop those that fail again and free the pools. Instances handed out before the call do
// not survive it, since the last pass force-releases and frees them, so callers must not keep
// pointers across it. Without a database it does nothing.
void TEntityBroker::ValidateClasses()
{
    if (!FDataBase) return;
    // The instances built here are freed before it returns.
    const qx::TAction::DeferQtShortcuts deferShortcuts;
    // Lookups and children open the same texts as their classes' own instances.
    const qx::StatementReuse reuse(FDataBase);
    // Each class's table test would ask the database once; the tables already there are
    // read once for all of them.
    struct Known {
        // Emptied on every exit, because the set describes the database only as it was when this
        // validation began.
        QSet<QString>& set;
        ~Known() { set.clear(); }
    } known{FKnownTables};
    // If the read fails, the set stays empty and validation goes on; KnownTable then answers no
    // for each table.
    logged(QStringLiteral("Base de datos"), QStringLiteral("no se pudieron leer sus tablas"),
           [&] { FKnownTables = userTables(FDataBase); });
    for (const auto& bd : FInstanciables) bd->FOpened = false;
    std::vector<TBrokerData*> missing;
    for (const auto& bd : FInstanciables) {
        // A class counts as missing either when its creation raised an error or when it finished
        // and the table is still not there.
        bool exists = true;
        if (!logged(bd->Clase()->Clase(), QStringLiteral("no se pudo crear su tabla"),
                    [&] { exists = createMissingTable(*bd); }) ||
            !exists)
            missing.push_back(bd.get());
    }
    std::vector<TBrokerData*> failed;
    for (const auto& bd : FInstanciables) {
        const QString clase = bd->Clase()->Clase();
        // Declined or failed just now: opening would only ask the same again.
        const bool declined = std::find(missing.begin(), missing.end(), bd.get()) != missing.end();
        const bool previous = FNoCreateAlter;
        // Makes askTable answer no without a dialog. The earlier value is put back right after, so
        // the next class can ask again.
        if (declined) FNoCreateAlter = true;
        const bool opened =
            logged(clase, QStringLiteral("no se pudo abrir al validar"), [&] { bd->FOpened = validateOne(*bd); });
        FNoCreateAlter = previous;
        // Only an exception counts as a failure here. A query that finishes without becoming
        // active leaves FOpened false, but the class stays registered.
        if (!opened) {
            failed.push_back(bd.get());
            logged(clase, QStringLiteral("al liberar sus instancias"), [&] { bd->CleanEntities(); });
        }
    }
    std::vector<TBrokerData*> dropped;
    // The second try comes after every class has had its first, so one that depended on a later
    // class can now succeed. No table questions are asked during it.
    if (!failed.empty()) {
        const bool previous = FNoCreateAlter;
        FNoCreateAlter = true;
        for (TBrokerData* bd : failed) {
            const QString clase = bd->Clase()->Clase();
            if (!logged(clase, QStringLiteral("no se pudo abrir al reintentar la validación"),
                        [&] { bd->FOpened = validateOne(*bd); })) {
                dropped.push_back(bd);
                logged(clase, QStringLiteral("al liberar sus instancias"), [&] { bd->CleanEntities(); });
            }
        }
        FNoCreateAlter = previous;
    }
    for (auto it = dropped.rbegin(); it != dropped.rend(); ++it) {
        // The position is looked up for each dropped class, because every erase shifts the entries
        // after it.
        auto pos = std::find_if(FInstanciables.begin(), FInstanciables.end(),
                                [&](const auto& p) { return p.get() == *it; });
        if (pos == FInstanciables.end()) continue;
        EntityLog(QStringLiteral("[%1] se descarta la clase %2: su tabla no puede abrirse")
                      .arg((*pos)->Clase()->Clase(), (*pos)->Clase()->ClassName()));
        std::unique_ptr<TBrokerData> bd = std::move(*pos);
        FInstanciables.erase(pos);
        bd->FreeAll();
    }
    FValidated = true;
    for (const auto& bd : FInstanciables)
        logged(bd->Clase()->Clase(), QStringLiteral("al liberar sus instancias"), [&] { bd->CleanEntities(); });
    for (const auto& bd : FInstanciables) bd->SetDatabase(FDataBase);
}

bool TEntityBroker::OpenedByValidation(const QString& Clase) const
{
    const TBrokerData* bd = findData(Clase);
    return bd && bd->OpenedByValidation();
}

// A null value is stored too, but then validation returns at once and the existing instances are
// left as they were.
void TEntityBroker::SetDataBase(qx::Database* Value)
{
    FDataBase = Value;
    ValidateClasses();
}

void TEntityBroker::setOnCreate(TEntityNotify Value)
{
    FOnCreate = std::move(Value);
    // The handler is copied into each instance, so those already in the pool must be updated here
    // as well.
    for (const auto& bd : FInstanciables)
        for (TDataEntity* e : bd->Instances()) e->OnCreateTable = FOnCreate;
}

void TEntityBroker::setOnAlter(TEntityNotify Value)
{
    FOnAlter = std::move(Value);
    for (const auto& bd : FInstanciables)
        for (TDataEntity* e : bd->Instances()) e->OnAlterTable = FOnAlter;
}

// An instance is listed once however often it starts, so a single EditEnd closes all its starts.
void TEntityBroker::EditStart(TDataEntity* Entity)
{
    if (Entity && !FInEdit.contains(Entity)) FInEdit.append(Entity);
}

// A null Entity removes nothing and only sends what is held back if no edit is left;
// forgetInstance uses it that way.
void TEntityBroker::EditEnd(TDataEntity* Entity)
{
    if (Entity) FInEdit.removeAll(Entity);
    if (!FInEdit.isEmpty() || FHasChanged.isEmpty()) return;
    QList<TDataEntity*> queue;
    QStringList seen;
    // One notice per class is enough, as it goes to the class's other instances. Changes from a1
    // and a2 of one class and b1 of another leave a1 and b1 in the queue.
    for (TDataEntity* e : FHasChanged) {
        const QString clase = e->ClaseEntidad();
        if (seen.contains(clase)) continue;
        seen.append(clase);
        queue.append(e);
    }
    // Cleared before notifying, so a change held back by an edit that starts during the notices is
    // not wiped afterwards.
    FHasChanged.clear();
    for (TDataEntity* e : queue) notifyChanged(e);
}

void TEntityBroker::EntityChanged(TDataEntity* Entity)
{
    if (!Entity) return;
    if (!FInEdit.isEmpty()) {
        FHasChanged.append(Entity);
        return;
    }
    notifyChanged(Entity);
}

void TEntityBroker::notifyChanged(TDataEntity* Entity)
{
    const QString clase = Entity->ClaseEntidad();
    TBrokerData* bd = findData(clase);
    if (!bd) return;
    for (TDataEntity* other : bd->Instances()) {
        if (other == Entity) continue;
        // Each instance has its own guard, so one that fails does not keep the rest from hearing
        // of the change.
        logged(clase, QStringLiteral("al avisar un cambio"), [&] { other->EntityChanged(); });
    }
}

bool TEntityBroker::askTable(int& answer, const QString& text)
{
    if (FNoCreateAlter) return false;
    // Only the two answers for all are reused. A plain yes or no holds for this call, and the next
    // one shows the dialog again.
    if (answer != mrNoToAll && answer != mrYesToAll)
        answer = MessageDlg(text, TMsgDlgType::mtConfirmation, mbYes | mbNo | mbNoToAll | mbYesToAll);
    return answer == mrYes || answer == mrYesToAll;
}

// The member pointer selects the creation or the alteration answer, so both questions share this
// logic. Outside a round, with questions suppressed or for an unregistered class, it is plain
// askTable.
bool TEntityBroker::askClassTable(TDataEntity* Entity, int& answer, int TBrokerData::*classAnswer,
                                  const QString& text)
{
    TBrokerData* bd = FQuestionRounds > 0 && !FNoCreateAlter ? findData(Entity->ClaseEntidad()) : nullptr;
    if (!bd) return askTable(answer, text);
    int& own = bd->*classAnswer;
    if (own == 0) {
        askTable(answer, text);
        // Zero means not asked yet, so a dialog closed without an answer is stored as a no;
        // otherwise the same class would be asked again in this round. An earlier answer for all
        // is copied here without a dialog.
        own = answer != mrNone ? answer : mrNo;  // a question closed unanswered declined it
    }
    return own == mrYes || own == mrYesToAll;
}

void TEntityBroker::CreateTable(TDataEntity* Entity)
{
    if (!Entity) return;
    if (askClassTable(Entity, FLastCreateTableAnswer, &TBrokerData::FCreateAnswer,
                      QString::fromUtf8(kCreateQuestion).arg(Entity->NombreEntidad(false))))
        Entity->CreateTable();
}

void TEntityBroker::AlterTable(TDataEntity* Entity)
{
    if (!Entity) return;
    if (askClassTable(Entity, FLastAlterTableAnswer, &TBrokerData::FAlterAnswer,
                      QString::fromUtf8(kAlterQuestion).arg(Entity->NombreEntidad(false))))
        Entity->AlterTable();
}

TEntityBroker::QuestionRound::QuestionRound(TEntityBroker* Broker) : FBroker(Broker)
{
    if (FBroker) ++FBroker->FQuestionRounds;
}

TEntityBroker::QuestionRound::~QuestionRound()
{
    // With two nested rounds the count goes 1, 2, then 1 when the inner one ends, which returns
    // here; the outer one brings it to 0 and clears the answers. A null broker makes the round do
    // nothing.
    if (!FBroker || --FBroker->FQuestionRounds > 0) return;
    for (const auto& bd : FBroker->FInstanciables) bd->FCreateAnswer = bd->FAlterAnswer = 0;
}

void TEntityBroker::NewBrokeredInstance(TDataEntity* Entity, TEntityType Uso)
{
    const QString own = Entity->ClaseEntidad();
    // A class's hook may register or hand out other instances; walk a snapshot.
    std::vector<const EntityClass*> classes;
    for (const auto& bd : FInstanciables) classes.push_back(bd->Clase());
    const QString what = QStringLiteral("al preparar una instancia nueva de %1").arg(own);
    for (const EntityClass* c : classes) {
        // The hooks are meant for the other classes; the instance's own class is skipped.
        if (c->Clase() == own) continue;
        logged(c->Clase(), what, [&] { c->NewBrokeredInstance(Entity, Uso); });
    }
}

void TEntityBroker::releaseChild(TDataEntity* Entity)
{
    for (const auto& bd : FInstanciables) bd->releaseChild(Entity);
}

void TEntityBroker::releaseParent(TDataEntity* Entity)
{
    // Freeing a child may remove classes' records, never classes: index by position.
    for (std::size_t i = 0; i < FInstanciables.size(); ++i) FInstanciables[i]->releaseParent(Entity);
}

// Looks for the parent among the instances handed out for Uso and searches down from its record. A
// parent not found there counts as no loop, and an Entity that is already its direct child counts
// as one.
bool TEntityBroker::verifyLoop(TDataEntity* Entity, TDataEntity* Parent, TEntityType Uso)
{
    if (!Parent) return false;
    TBrokerData* bd = findData(Parent->ClaseEntidad());
    if (!bd) return false;
    TEntityUseData* rec = bd->findUsed(Parent, Uso);
    if (!rec) return false;
    QList<const TEntityUseData*> visited;
    return rec->FormaCiclo(Entity, this, visited);
}
