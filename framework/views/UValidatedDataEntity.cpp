/*
 * Binds an entity to the parent classes its metaclass names and wraps its data set's work in
 * events. The parent names become FValidParents, Validate lets a class fill their statement lists,
 * and SetUpPrePosABM hands the lists of the current parent's class to the statements run around
 * that parent's updates. NewBrokeredInstance works from the other end, linking a child to each new
 * parent instance. FActions holds the four event handlers: the query hooks fire the first two, and
 * the scroll hooks, chained in front of the data set's own handlers, fire the others.
 */
#include "framework/views/UValidatedDataEntity.h"

#include "framework/core/UEntityBroker.h"
#include "framework/views/ViewsSupport.h"

#include "platform/db/Database.h"
#include "platform/db/DbError.h"
#include "platform/db/Transaction.h"

using namespace qx;
using qx::views::errorText;
using qx::views::withControlsDisabled;

// %1 is the refused parent class and %2 this entity's class. The text is not plain ASCII, so it
// has to be read with QString::fromUtf8.
const char* const TValidatedDataEntity::kNoEsPadreValido = "La entidad \"%1\" no es un padre válido para \"%2\"";

namespace {


// The table name is bound as a parameter: it never becomes part of the statement's text.
const QStringList& existsSql()
{
    // The system flag leaves out the system tables, and the empty view definition leaves out
    // views, which share RDB$RELATIONS with the tables.
    static const QStringList lines{QStringLiteral("SELECT RDB$RELATION_NAME FROM RDB$RELATIONS "),
                                   QStringLiteral("WHERE RDB$SYSTEM_FLAG=0 "),
                                   QStringLiteral("AND RDB$VIEW_BLR IS NULL AND UPPER(RDB$RELATION_NAME) ="),
                                   QStringLiteral(":TABLA")};
    return lines;
}

// Starts the statement's transaction if it is idle and leaves it running afterwards. The name is
// trimmed and upper-cased to match the UPPER in the query, so " paciente " finds PACIENTE. One row
// is enough for a yes.
bool runExists(SqlStatement& st, const QString& tabla)
{
    if (Transaction* tr = st.GetTransaction(); tr && !tr->InTransaction()) tr->StartTransaction();
    st.ParamByName(QStringLiteral("TABLA")).SetAsString(tabla.trimmed().toUpper());
    st.ExecQuery();
    const bool found = !st.Eof();
    st.Close();
    return found;
}

// Maps an update kind and its side to a position in TValidParent::Lists, in the order of the
// StatementList enum: Modify before is 1, Modify after is 1 + 3 = 4. Changing either order means
// changing both.
int listIndex(UpdateKind kind, bool before)
{
    int i = 0;
    switch (kind) {
    case UpdateKind::Insert: i = 0; break;
    case UpdateKind::Modify: i = 1; break;
    case UpdateKind::Delete: i = 2; break;
    }
    return before ? i : i + 3;
}


// Runs fn keeping the current row of ds; failures are logged and leave the entity as they
// left it (the window then shows no rows).
template <class Fn>
void keepingRow(TDataEntity* e, DataSet& ds, const char* what, Fn&& fn)
{
    try {
        withControlsDisabled(ds, [&] {
            // Only an open data set with rows has a position to keep; otherwise the bookmark stays
            // invalid and the return to it is skipped.
            const Bookmark b = ds.Active() && !ds.IsEmpty() ? ds.GetBookmark() : Bookmark{};
            fn();
            // Failing to get back to the old row does not count as a failure of fn: the data set
            // simply stays on the row where fn left it.
            try {
                if (b.IsValid() && ds.Active() && !ds.IsEmpty() && ds.BookmarkValid(b)) ds.GotoBookmark(b);
            } catch (const std::exception&) {
            }
        });
    } catch (const Abort&) {
    } catch (const std::exception& ex) {
        // Abort ends the work without a log entry; other standard exceptions are logged. Neither
        // reaches the caller, who has to look at the data set's state to learn the outcome.
        EntityLog(QStringLiteral("[%1] %2: %3").arg(e->ClaseEntidad(), QString::fromLatin1(what), errorText(ex)));
    }
}

}  // namespace

const ValidatedEntityClass* AsValidatedClass(const EntityClass* Clazz) { return dynamic_cast<const ValidatedEntityClass*>(Clazz); }

QX_DEFINE_ENTITY_CLASS(TValidatedDataEntity)

TValidatedDataEntity::TValidatedDataEntity() = default;

TValidatedDataEntity::~TValidatedDataEntity()
{
    // The installed handlers capture this, so the data set must get its former ones back before
    // the entity goes. The query still exists here because the base class is destroyed later.
    if (FScrollHooked && alive(FScrollData)) FScrollData->BeforeScroll = FOldScrollEvent;
    if (FAfterScrollHooked && alive(FAfterScrollData)) FAfterScrollData->AfterScroll = FOldAfterScrollEvent;
}

// Compares addresses without touching the object, so it can be asked about a pointer whose data
// set has already been freed.
bool TValidatedDataEntity::alive(const DataSet* DataSet) const
{
    // A hooked in-memory table may have been freed since (the entity went back to its query).
    return DataSet && (DataSet == Query.get() || DataSet == MyData());
}

const ValidatedEntityClass* TValidatedDataEntity::ValidatedClass() const { return AsValidatedClass(ClassType()); }

// Answers false for a null class and for one outside the validated layer, so a caller can pass the
// metaclass of whatever entity it has.
bool TValidatedDataEntity::RequierePadre(const EntityClass* Clazz)
{
    const ValidatedEntityClass* c = AsValidatedClass(Clazz);
    return c && c->RequierePadre();
}

// ---------------------------------------------------------------------------------------------
// Construction

void TValidatedDataEntity::initialize()
{
    setUpValidParents(false);
    TInMemoryDataEntity::initialize();
    // The statement gets its text here but no database; TableExists binds it at each call.
    IBExists = std::make_unique<SqlStatement>();
    IBExists->SetSQL(existsSql());
}

void TValidatedDataEntity::DataModuleCreate()
{
    Validate();
    TInMemoryDataEntity::DataModuleCreate();
}

void TValidatedDataEntity::AfterConstruction()
{
    TInMemoryDataEntity::AfterConstruction();
    auto list = std::make_unique<QStringList>();
    SetUpDivisibles(*list);
    // FDivisibles stays null when the class declares no divisible fields, and the search methods
    // use that as their quick test. A filled list is read in threes: the search name, the field
    // for the first part, the field for the second.
    if (!list->isEmpty()) FDivisibles = std::move(list);
}

// The flag is set before the event, so a handler that leads back here does not run twice. It
// guards only OnValidate: DataModuleCreate, SetUpPrePosABM and Open each call this method, so what
// an override adds must stand being repeated.
void TValidatedDataEntity::Validate()
{
    if (FValidated) return;
    FValidated = true;
    if (OnValidate) OnValidate(this);
}

// Without Reset the entries already present keep their statement lists and only missing ones are
// added: with one entry and a count of 2, only parent 1 is appended. With Reset everything is
// dropped and rebuilt with empty lists. A negative count is treated as none.
void TValidatedDataEntity::setUpValidParents(bool Reset)
{
    const ValidatedEntityClass* c = ValidatedClass();
    const int count = c ? c->ValidParentCount() : 0;
    const std::size_t keep = Reset ? 0 : static_cast<std::size_t>(std::max(0, count));
    while (FValidParents.size() > keep) FValidParents.pop_back();
    if (count > 0) FValidParents.reserve(std::size_t(count));
    for (int i = static_cast<int>(FValidParents.size()); i < count; ++i) FValidParents.push_back(TValidParent{c->ValidParent(i), {}});
}

// ---------------------------------------------------------------------------------------------
// Valid parents and their statements

const TValidatedDataEntity::TValidParent* TValidatedDataEntity::findParent(const QString& Clase) const
{
    // Class names are compared exactly, case included. The pointer returned leads into the vector,
    // so it must not be kept across a call to setUpValidParents.
    for (const TValidParent& p : FValidParents)
        if (p.Clase == Clase) return &p;
    return nullptr;
}

QString TValidatedDataEntity::getVPClass(int i) const
{
    // An index out of range gives an empty name, not an error.
    return i >= 0 && i < getVPCount() ? FValidParents[std::size_t(i)].Clase : QString();
}

void TValidatedDataEntity::AddPrePosABM(const QString& ParentClass, const QStringList* SQL, UpdateKind UpdateKind, bool Before)
{
    // findParent is const so that the getters can share it. Casting that away is sound here
    // because this method is not const and changes its own vector.
    auto* parent = const_cast<TValidParent*>(findParent(ParentClass));
    if (!parent) throw EEntityException(QString::fromUtf8(kNoEsPadreValido).arg(ParentClass, ClaseEntidad()));
    QStringList& list = parent->Lists[std::size_t(listIndex(UpdateKind, Before))];
    if (SQL)
        list = *SQL;
    else
        list.clear();
}

// An unknown parent class gives an empty list here, whereas AddPrePosABM throws for it. Whatever
// Strings held before is lost in both cases.
void TValidatedDataEntity::GetPreABM(const QString& ParentClass, UpdateKind UpdateKind, QStringList& Strings) const
{
    Strings.clear();
    if (const TValidParent* p = findParent(ParentClass)) Strings << p->Lists[std::size_t(listIndex(UpdateKind, true))];
}

void TValidatedDataEntity::GetPosABM(const QString& ParentClass, UpdateKind UpdateKind, QStringList& Strings) const
{
    Strings.clear();
    if (const TValidParent* p = findParent(ParentClass)) Strings << p->Lists[std::size_t(listIndex(UpdateKind, false))];
}

void TValidatedDataEntity::SetUpPrePosABM()
{
    // Validate comes first because it is where a class registers its lists; assigning them earlier
    // would hand over empty ones.
    Validate();
    TInMemoryDataEntity::SetUpPrePosABM();
    if (!FParent) return;
    // The lists are chosen by the class of the parent now set. AddPrePosABM changes only the
    // stored lists, so a later change reaches these statements only when this method runs again.
    const TValidParent* p = findParent(FParent->ClaseEntidad());
    if (!p) return;
    for (UpdateKind k : {UpdateKind::Insert, UpdateKind::Modify, UpdateKind::Delete}) {
        ABMPreParent->SQL(k) = p->Lists[std::size_t(listIndex(k, true))];
        ABMPosParent->SQL(k) = p->Lists[std::size_t(listIndex(k, false))];
    }
}

void TValidatedDataEntity::ApplyParentPreUpdate(UpdateKind UpdateKind)
{
    // The event follows the base step, so a handler sees that step's effects and is not called if
    // the step throws.
    TInMemoryDataEntity::ApplyParentPreUpdate(UpdateKind);
    if (OnPreParentUpdate) OnPreParentUpdate(this);
}

void TValidatedDataEntity::ApplyParentPosUpdate(UpdateKind UpdateKind)
{
    TInMemoryDataEntity::ApplyParentPosUpdate(UpdateKind);
    if (OnPosParentUpdate) OnPosParentUpdate(this);
}

// A null parent passes, which leaves it to the base class to deal with. Both callers check before
// the base step, so a refused parent leaves the links as they were.
void TValidatedDataEntity::checkValidParent(TRelatedDataEntity* Parent) const
{
    if (Parent && !findParent(Parent->ClaseEntidad()))
        throw EEntityException(QString::fromUtf8(kNoEsPadreValido).arg(Parent->ClaseEntidad(), ClaseEntidad()));
}

void TValidatedDataEntity::AddUpdateParent(TRelatedDataEntity* Parent)
{
    checkValidParent(Parent);
    TInMemoryDataEntity::AddUpdateParent(Parent);
}

void TValidatedDataEntity::SetFilterParent(TRelatedDataEntity* Parent)
{
    checkValidParent(Parent);
    TInMemoryDataEntity::SetFilterParent(Parent);
}

void TValidatedDataEntity::AddChild(TRelatedDataEntity* Child, TEntityType Kind)
{
    if (Child && Kind != TEntityType::etMain) {
        // One update child per class: a former one of the same class stops hearing of this row.
        for (int i = GetChildCount(TEntityType::etChild) - 1; i >= 0; --i) {
            // Walking from the end keeps the remaining indexes right when RemoveParent takes an
            // entry out of the list. The child being added is passed over, so adding it again does
            // not unlink it.
            TRelatedDataEntity* old = GetChild(TEntityType::etChild, i);
            if (old && old != Child && old->ClaseEntidad() == Child->ClaseEntidad()) old->RemoveParent(this);
        }
    }
    TInMemoryDataEntity::AddChild(Child, Kind);
}

// ---------------------------------------------------------------------------------------------
// Cascade hook-up

void TValidatedDataEntity::NewBrokeredInstance(const EntityClass* Self, TDataEntity* Entity, TEntityType Use)
{
    TInMemoryDataEntity::NewBrokeredInstance(Self, Entity, Use);
    // Self is the class that may become a child and Entity the new instance that may become its
    // parent. Instances made for use as children stop here, so the child requested below does not
    // start another round of requests.
    if (Use != TEntityType::etMain && Use != TEntityType::etLookup) return;
    const ValidatedEntityClass* own = AsValidatedClass(Self);
    if (!own) return;
    // Every class's hook runs for every new instance: the cheap name test goes first.
    const QString entityClass = Entity->ClaseEntidad();
    bool named = false;
    for (int i = 0; i < own->ValidParentCount() && !named; ++i) named = own->ValidParent(i) == entityClass;
    if (!named) return;
    auto* parent = dynamic_cast<TRelatedDataEntity*>(Entity);
    TEntityBroker* broker = Entity->MyEntityBroker();
    if (!parent || !broker) return;
    TDataEntity* kept = nullptr;
    // There are two attempts. An instance that cannot be linked is held in kept and passed to the
    // second request, and it is released only after that request has been made. If both requests
    // return the same instance and both links fail, the comparison with child keeps it from being
    // released twice.
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto* child = dynamic_cast<TValidatedDataEntity*>(broker->getEntity(Self->Clase(), TEntityType::etChild, Entity, kept));
        if (!child) break;
        try {
            // Only the update link is made here, not the filter link, so the child runs its
            // statements on the parent's updates without following its current row. Closing it
            // leaves no rows loaded.
            child->AddUpdateParent(parent);
            child->Close();
            if (kept) broker->releaseEntity(kept);
            return;
        } catch (const std::exception& e) {
            // A failed link is logged and not thrown, so it does not stop the creation of the
            // parent instance.
            EntityLog(QStringLiteral("[%1] no se pudo asociar a %2: %3").arg(Self->Clase(), Entity->ClaseEntidad(), errorText(e)));
            if (kept && kept != child) broker->releaseEntity(kept);
            kept = child;
        }
    }
    if (kept) broker->releaseEntity(kept);
}

// Searches the etMain children only, so a child linked just for updates, as NewBrokeredInstance
// does, is not what this looks for. The first match wins.
TRelatedDataEntity* TValidatedDataEntity::getChildEntity(const QString& Clase)
{
    for (int i = 0; i < GetChildCount(TEntityType::etMain); ++i) {
        TRelatedDataEntity* c = GetChild(TEntityType::etMain, i);
        if (c && c->ClaseEntidad() == Clase) return c;
    }
    return nullptr;
}

TRelatedDataEntity* TValidatedDataEntity::findOrAskChild(const QString& Clase)
{
    TRelatedDataEntity* child = getChildEntity(Clase);
    if (!child) {
        // A class no loaded module registers has nothing to hand out.
        TEntityBroker* broker = MyEntityBroker();
        if (!broker || !broker->EntityExists(Clase)) return nullptr;
        // The broker may hand out an entity of another kind; it is given back to the broker before
        // answering null.
        TDataEntity* got = broker->getEntity(Clase, TEntityType::etChild, this, nullptr);
        child = dynamic_cast<TRelatedDataEntity*>(got);
        if (!child) {
            if (got) broker->releaseEntity(got);
            return nullptr;
        }
        // Both links are needed: the first makes the child take part in this entity's updates, the
        // second filters it by this entity. Each can throw if the child does not accept this class
        // as a parent.
        child->AddUpdateParent(this);
        child->SetFilterParent(this);
    }
    // Set for a child that was already linked too, since it may have been in use without its
    // lookups.
    child->SetDoCalcLookups(true);
    return child;
}

// The child is returned closed, even if it was found open, so the caller has to open it before
// reading rows.
TRelatedDataEntity* TValidatedDataEntity::getAChild(const QString& Clase)
{
    TRelatedDataEntity* child = findOrAskChild(Clase);
    if (child) child->Close();
    return child;
}

// More than a test: a candidate that requires a parent is filtered by this entity when it is
// accepted. It is refused if it already has a parent, since it would be taken away from that one,
// or if its class does not name this one as valid.
bool TValidatedDataEntity::IsSuitableLookup(TDataEntity* Entity)
{
    if (!TInMemoryDataEntity::IsSuitableLookup(Entity)) return false;
    auto* v = dynamic_cast<TValidatedDataEntity*>(Entity);
    if (!v || !RequierePadre(v->ClassType())) return true;
    if (v->ParentEntity()) return false;
    if (!v->findParent(ClaseEntidad())) return false;
    v->SetFilterParent(this);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Opening and refreshing

void TValidatedDataEntity::Open()
{
    keepingRow(this, WorkData(), "no se pudo abrir", [&] {
        // Validate runs inside the guarded call, so a failing set-up is logged in the same way as
        // a failing open.
        Validate();
        TInMemoryDataEntity::Open();
    });
}

void TValidatedDataEntity::RefreshDataSet()
{
    // Does nothing while the data set is closed or a row is being edited or inserted, so pending
    // changes are not disturbed by a reread.
    if (Source->State() != DataSetState::Browse) return;
    keepingRow(this, WorkData(), "no se pudo releer", [&] { TInMemoryDataEntity::RefreshDataSet(); });
}

bool TValidatedDataEntity::TableExists(const QString& tabla)
{
    // Rebound at every call, so the question goes to the database and transaction the query uses
    // now.
    IBExists->SetDatabase(Query->GetDatabase());
    IBExists->SetTransaction(Query->GetTransaction());
    // A table the validating broker already saw needs no question of its own.
    TEntityBroker* broker = MyEntityBroker();
    // The broker's knowledge counts only when it works on the same database as this query.
    if (broker && broker->DataBase() == Query->GetDatabase() && broker->KnownTable(tabla.trimmed().toUpper())) {
        // The transaction is started here as well, so the caller finds it running whichever way
        // the answer was reached.
        if (Transaction* tr = IBExists->GetTransaction(); tr && !tr->InTransaction()) tr->StartTransaction();
        return true;
    }
    return runExists(*IBExists, tabla);
}

// Takes the table name from the class's own creation script. In "CREATE TABLE PACIENTE (ID" the
// match is at 0 and the parenthesis at 22, so the 10 characters from position 12 are cut out and
// trimmed to PACIENTE.
bool TValidatedDataEntity::TableExists()
{
    QStringList script;
    ClassType()->getCreateSQL(script);
    // The lines are joined with spaces so that a statement spread over several of them can still
    // be matched.
    const QString text = script.join(QLatin1Char(' '));
    const qsizetype at = text.indexOf(QLatin1String("CREATE TABLE"), 0, Qt::CaseInsensitive);
    if (at < 0) return TInMemoryDataEntity::TableExists();  // no table of its own to look for
    const qsizetype paren = text.indexOf(QLatin1Char('('), at);
    const QString name = text.mid(at + 12, paren < 0 ? -1 : paren - at - 12).trimmed();
    return TableExists(name);
}

bool TValidatedDataEntity::TablaExiste(const QString& tabla)
{
    // There is no instance to take a database from, so the package-wide broker supplies it.
    // Without a broker or a database the answer is false.
    TEntityBroker* broker = EntityBroker();
    Database* db = broker ? broker->DataBase() : nullptr;
    if (!db) return false;
    SqlStatement st(db);
    st.SetSQL(existsSql());
    return runExists(st, tabla);
}

// ---------------------------------------------------------------------------------------------
// Action events

void TValidatedDataEntity::QueryBeforeOpen(DataSet& DataSet)
{
    // The start event comes before the base step, so an exception from its handler prevents that
    // step. The end event comes after the base step of the matching After method. If the operation
    // fails in between, no end event follows, so a handler must not count on pairs.
    fire(0);
    TInMemoryDataEntity::QueryBeforeOpen(DataSet);
}

void TValidatedDataEntity::QueryBeforePost(DataSet& DataSet)
{
    fire(0);
    TInMemoryDataEntity::QueryBeforePost(DataSet);
}

void TValidatedDataEntity::QueryBeforeDelete(DataSet& DataSet)
{
    fire(0);
    TInMemoryDataEntity::QueryBeforeDelete(DataSet);
}

void TValidatedDataEntity::QueryAfterOpen(DataSet& DataSet)
{
    TInMemoryDataEntity::QueryAfterOpen(DataSet);
    fire(1);
}

void TValidatedDataEntity::QueryAfterPost(DataSet& DataSet)
{
    TInMemoryDataEntity::QueryAfterPost(DataSet);
    fire(1);
}

void TValidatedDataEntity::QueryAfterDelete(DataSet& DataSet)
{
    TInMemoryDataEntity::QueryAfterDelete(DataSet);
    fire(1);
}

void TValidatedDataEntity::setOnAction(int Index, TEntityNotify Handler)
{
    // The first two entries of FActions belong to these events and the next two to the scroll
    // events, which is why the scroll accessors add 2.
    if (Index == 0 || Index == 1) FActions[std::size_t(Index)] = std::move(Handler);
}

TEntityNotify TValidatedDataEntity::getOnAction(int Index) const
{
    return Index == 0 || Index == 1 ? FActions[std::size_t(Index)] : TEntityNotify();
}

TEntityNotify TValidatedDataEntity::getScrollAction(int Index) const
{
    return Index == 0 || Index == 1 ? FActions[std::size_t(Index + 2)] : TEntityNotify();
}

// ---------------------------------------------------------------------------------------------
// Scroll events

void TValidatedDataEntity::setScrollAction(int Index, TEntityNotify Handler)
{
    if (Index != 0 && Index != 1) return;
    // Read before the move, because a moved-from handler no longer tells whether one was given.
    const bool set = static_cast<bool>(Handler);
    FActions[std::size_t(Index + 2)] = std::move(Handler);
    DataSet& ds = WorkData();
    if (Index == 0) {
        // Hooking happens once. Replacing a handler while hooked changes only FActions; hooking
        // again would save our own handler as the former one, and DoBeforeScroll would then call
        // itself without end.
        if (set && !FScrollHooked) {
            FScrollData = &ds;
            FOldScrollEvent = ds.BeforeScroll;
            ds.BeforeScroll = [this](DataSet& d) { DoBeforeScroll(d); };
            FScrollHooked = true;
        } else if (!set && FScrollHooked) {
            // The former handler goes back to the data set that was hooked, which may differ from
            // the present WorkData, and only if that data set still exists.
            if (alive(FScrollData)) FScrollData->BeforeScroll = FOldScrollEvent;
            FOldScrollEvent = nullptr;
            FScrollHooked = false;
        }
        return;
    }
    if (set && !FAfterScrollHooked) {
        FAfterScrollData = &ds;
        FOldAfterScrollEvent = ds.AfterScroll;
        ds.AfterScroll = [this](DataSet& d) { DoAfterScroll(d); };
        FAfterScrollHooked = true;
    } else if (!set && FAfterScrollHooked) {
        if (alive(FAfterScrollData)) FAfterScrollData->AfterScroll = FOldAfterScrollEvent;
        FOldAfterScrollEvent = nullptr;
        FAfterScrollHooked = false;
    }
    // Children report the end of their scroll to this entity. Since the call is the same for them,
    // it passes on to their own children too. Clearing the handler clears theirs as well.
    for (int i = 0; i < GetChildCount(TEntityType::etMain); ++i)
        if (auto* child = dynamic_cast<TValidatedDataEntity*>(GetChild(TEntityType::etMain, i)))
            child->setScrollAction(1, set ? TEntityNotify([this](TDataEntity* s) { ChildAfterScroll(s); }) : TEntityNotify());
}

void TValidatedDataEntity::DoBeforeScroll(DataSet& DataSet)
{
    // The handler found at hooking time runs first, so what was attached to the data set before
    // keeps working.
    if (FOldScrollEvent) FOldScrollEvent(DataSet);
    fire(2);
}

void TValidatedDataEntity::DoAfterScroll(DataSet& DataSet)
{
    if (FOldAfterScrollEvent) FOldAfterScrollEvent(DataSet);
    fire(3);
}

void TValidatedDataEntity::ChildAfterScroll(TDataEntity*)
{
    // Waits until as many reports have come in as there are filter children, then fires once: with
    // three children the first two calls return and the third fires.
    if (++FChildAfterScrollCount < GetChildCount(TEntityType::etMain)) return;
    FChildAfterScrollCount = 0;
    fire(3);
}

// ---------------------------------------------------------------------------------------------
// Searching with divisible fields

bool TValidatedDataEntity::Locate(TFieldMatchList& FieldMatch)
{
    // Rewrites the caller's own list, which therefore holds the divided criteria after the search.
    if (FDivisibles) DividirCampos(FieldMatch);
    // One scroll pair for the whole search, whatever the search moves through.
    DataSet& ds = WorkData();
    const DataSet::NotifyEvent before = ds.BeforeScroll;
    const DataSet::NotifyEvent after = ds.AfterScroll;
    // The handlers are taken off while the search moves through rows and put back on both ways
    // out. The former one is called inside the try, so an exception from it restores them too.
    ds.BeforeScroll = nullptr;
    ds.AfterScroll = nullptr;
    bool found = false;
    try {
        if (before) before(ds);
        found = TInMemoryDataEntity::Locate(FieldMatch);
    } catch (...) {
        ds.BeforeScroll = before;
        ds.AfterScroll = after;
        throw;
    }
    ds.BeforeScroll = before;
    ds.AfterScroll = after;
    // Called whether or not a row was found, but not when the search threw.
    if (after) after(ds);
    return found;
}

bool TValidatedDataEntity::Lookup(TFieldMatchList& FieldMatch, TFieldMatchList& ResultMatch)
{
    // Only the criteria are divided; the names in ResultMatch are passed on as given.
    if (FDivisibles) DividirCampos(FieldMatch);
    return TInMemoryDataEntity::Lookup(FieldMatch, ResultMatch);
}

bool TValidatedDataEntity::FieldComponentsInSort(const QString& FieldName)
{
    if (!FDivisibles) return false;
    for (int i = 0; i + 2 < FDivisibles->size(); i += 3) {
        if ((*FDivisibles)[i].compare(FieldName, Qt::CaseInsensitive) != 0) continue;
        Field* a = WorkData().FindField((*FDivisibles)[i + 1]);
        Field* b = WorkData().FindField((*FDivisibles)[i + 2]);
        // Both parts must exist as fields and take part in the sort. The first entry with the name
        // decides, and an undeclared name gives false.
        return a && b && FieldInSort(a) != 0 && FieldInSort(b) != 0;
    }
    return false;
}

void TValidatedDataEntity::DividirCampos(TFieldMatchList& List)
{
    if (!FDivisibles) return;
    const auto retarget = [&](int at, const QString& name, const QString& value) {
        // The entry's string counts as an operation when it differs from the field name. It is
        // read before the entry is changed and put back only if the entry has a field, because
        // without one the string has to hold the new name.
        const QString op = List.Strings(at);
        const bool hadOperation = op.compare(List.getFieldName(at), Qt::CaseInsensitive) != 0;
        if (Field* f = WorkData().FindField(name))
            List.setField(at, f);
        else
            List.SetStrings(at, name);
        if (hadOperation && List.getField(at)) List.SetStrings(at, op);
        List.setValue(at, value);
    };
    for (int i = 0; i < List.Count(); ++i) {
        const QString name = List.getFieldName(i);
        int triple = -1;
        for (int t = 0; t + 2 < FDivisibles->size() && triple < 0; t += 3)
            if ((*FDivisibles)[t].compare(name, Qt::CaseInsensitive) == 0) triple = t;
        if (triple < 0) continue;
        QString text;
        try {
            // A value that cannot be turned into text leaves its criterion undivided, and the
            // search goes on with the others.
            text = List.getValue(i).toString();
        } catch (const std::exception&) {
            continue;
        }
        // Only the first comma divides. "ABC, DEF" gives ABC for the first field and DEF for the
        // second; "ABC" or "ABC," searches the first field only, ", DEF" the second only. A blank
        // value or a lone comma leaves the criterion as it was.
        const qsizetype comma = text.indexOf(QLatin1Char(','));
        const QString head = (comma < 0 ? text : text.left(comma)).trimmed();
        const QString tail = comma < 0 ? QString() : text.mid(comma + 1).trimmed();
        const QString& first = (*FDivisibles)[triple + 1];
        const QString& second = (*FDivisibles)[triple + 2];
        if (!head.isEmpty() && !tail.isEmpty()) {
            retarget(i, first, head);
            if (Field* f = WorkData().FindField(second))
                List.Insert(i + 1, f, Variant(tail));
            else
                List.Insert(i + 1, second, Variant(tail));
            // Steps over the entry just inserted, so the second part is not itself examined for
            // division.
            ++i;
        } else if (!head.isEmpty()) {
            retarget(i, first, head);
        } else if (!tail.isEmpty()) {
            retarget(i, second, tail);
        }
    }
}
