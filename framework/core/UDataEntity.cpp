/*
 * Drives one database table as an editable entity: a query with cached updates, its write
 * statements, actions, validation, filters, sort groups and links to other entities. Construct has
 * to run first, since the constructor creates no component. A post or delete passes the Before
 * handlers, lands in the query's cache and is then written and committed by ApplyAndCommit, after
 * which the broker is told. Filters and sorts are overlays on a base statement, from which
 * RenderSQL rebuilds the query text. TEntityLookup pairs a key field with a shown field and finds
 * one from the other in an entity borrowed from the broker.
 */
#include "framework/core/UDataEntity.h"

#include "framework/core/UpdateFailure.h"

#include "framework/core/EntityActions.h"
#include "framework/core/UEntityBroker.h"
#include "framework/core/Udialogo.h"

#include "platform/db/Database.h"
#include "platform/db/DbError.h"
#include "platform/db/SqlStatement.h"
#include "platform/db/Transaction.h"

#include "platform/core/Conversions.h"
#include "platform/core/DateTimeFormat.h"
#include "platform/core/NumberFormat.h"

#include <QCoreApplication>
#include <QHash>
#include <QLocale>
#include <QRegularExpression>
#include <QThread>

#include <cmath>
#include <limits>
#include <vector>

using namespace qx;

namespace {

const char* const kUpdateFailed = "No se pudo realizar el cambio";
const char* const kConfirmDelete = "¿Desea eliminar permanentemente el elemento?";
const char* const kRequired = "Debe especificar un contenido para %1";
const char* const kMayorCero = "%1 debe ser mayor que 0";
const char* const kFechaInvalida = "%1 debe ser una fecha válida";
const char* const kFechaMenor = "%1 debe ser menor que %2";
const char* const kFechaMayor = "%1 debe ser mayor a %2";

// Prefers the server's own text for a DbError and falls back to its message when the server gave
// none. DbError is tested before the general exception type so that the server text is not lost to
// the broader case.
QString errorText(const std::exception& e)
{
    if (auto* db = dynamic_cast<const DbError*>(&e)) return db->ServerText().isEmpty() ? db->Message() : db->ServerText();
    if (auto* qe = dynamic_cast<const qx::Exception*>(&e)) return qe->Message();
    return QString::fromUtf8(e.what());
}

QString shortDate(TDateTime value) { return ToQDate(value).toString(QStringLiteral("dd/MM/yyyy")); }

// The failed-save message, with the reason on a second line when one is known.
QString failedMessage(const std::exception* e, const DataSet* ds)
{
    QString text = QString::fromUtf8(kUpdateFailed);
    // ReportApplyFailure passes null for an Abort or a non-standard exception: there is no reason
    // worth showing then, so the bare message is returned.
    if (!e) return text;
    const QString reason = UpdateFailureReason(*e, ds);
    return reason.isEmpty() ? text : text + QLatin1Char('\n') + reason;
}

bool isEditState(DataSetState s) { return s == DataSetState::Edit || s == DataSetState::Insert; }

// The statement as join gives it; a one-line statement's text is shared, not copied.
QString sqlText(const QStringList& lines)
{
    if (lines.size() == 1 && !lines.front().isEmpty()) return lines.front();
    return lines.join(QLatin1Char('\n'));
}

}  // namespace

namespace qx {

QString TableNameFromSql(const QString& sql)
{
    // The first word after FROM, whatever white space (line breaks included) surrounds it.
    static const QRegularExpression from(QStringLiteral(R"((?:^|\s)FROM\s+([^\s,;()]+))"),
                                         QRegularExpression::CaseInsensitiveOption);
    // The name ends at white space, a comma, a semicolon or a parenthesis: "select A from Clientes
    // c" gives "CLIENTES". A FROM followed by a parenthesis does not match, so "SELECT A FROM
    // (SELECT B FROM X)" yields the inner "X". Text without a match gives an empty string, which
    // Count treats as an error.
    const QRegularExpressionMatch m = from.match(sql);
    return m.hasMatch() ? m.captured(1).toUpper() : QString();
}

}  // namespace qx

// A null object passes for whatever class is asked, even a null one, because that test comes
// first; callers that need a real object must check for null themselves. A real object against a
// null class fails.
bool safeIs(const TDataEntity* Obj, const EntityClass* AClass)
{
    if (!Obj) return true;
    if (!AClass) return false;
    return Obj->ClassType()->InheritsFrom(AClass);
}


// ---------------------------------------------------------------------------------------------
// TDataSetAction

TDataSetAction::TDataSetAction(QObject* owner, const QString& name, Kind kind, qx::TActionList* list)
    : qx::TAction(owner, name, list), kind_(kind)
{
}

// Returns false when there is no source or no dataset, so nothing was done; otherwise the dataset
// method runs and its Before handlers may still stop it with an Abort.
bool TDataSetAction::ExecuteTarget()
{
    DataSet* ds = Source ? Source->GetDataSet() : nullptr;
    if (!ds) return false;
    switch (kind_) {
    case Kind::Delete: ds->Delete(); break;
    case Kind::Edit: ds->Edit(); break;
    case Kind::Insert: ds->Insert(); break;
    case Kind::Post: ds->Post(); break;
    case Kind::Cancel: ds->Cancel(); break;
    }
    return true;
}

// Judges by the dataset's state alone: Post and Cancel need an open edit, the other three need
// none, and Delete and Edit also need a row. Read-only statements and invalid fields are not
// weighed here; TDataEntity::ActionUpdate does that for the actions whose OnUpdate the entity
// sets.
void TDataSetAction::UpdateTarget()
{
    DataSet* ds = Source ? Source->GetDataSet() : nullptr;
    if (!ds || !ds->Active()) {
        setEnabled(false);
        return;
    }
    const DataSetState st = Source->State();
    const bool editing = isEditState(st);
    switch (kind_) {
    case Kind::Delete: setEnabled(!editing && !ds->IsEmpty() && ds->CanModify()); break;
    case Kind::Edit: setEnabled(!editing && !ds->IsEmpty() && ds->CanModify()); break;
    case Kind::Insert: setEnabled(!editing && ds->CanModify()); break;
    case Kind::Post:
    case Kind::Cancel: setEnabled(editing); break;
    }
}

// ---------------------------------------------------------------------------------------------
// TDataEntity: class level

QX_DEFINE_ENTITY_CLASS(TDataEntity)

QString TDataEntity::Nombre(bool) { return QStringLiteral("Entidad de Datos"); }

void TDataEntity::NewBrokeredInstance(const EntityClass*, TDataEntity*, TEntityType) {}

// ---------------------------------------------------------------------------------------------
// Construction

TDataEntity::TDataEntity() = default;

// The order matters. Actions go first because their handlers capture this object, and the lookups
// next because their destructors give borrowed entities back to the broker. The query events are
// then cleared so that closing a query while it is destroyed calls no handler on a half-destroyed
// entity. Each query is released before the update object it was attached to.
TDataEntity::~TDataEntity()
{
    delete Actions;  // its handlers point here; nothing may update them from now on
    Actions = nullptr;
    FCnt.reset();
    FLookups.clear();
    Source.reset();
    LookupSource.reset();
    for (qx::Query* q : {Query.get(), QLookup.get()}) {
        // The pointers are null when the entity is destroyed without Construct having built its
        // components.
        if (!q) continue;
        q->BeforeOpen = q->AfterOpen = q->BeforeClose = q->AfterClose = nullptr;
        q->BeforeInsert = q->AfterInsert = q->BeforeEdit = q->AfterEdit = nullptr;
        q->BeforePost = q->AfterPost = q->BeforeCancel = q->AfterCancel = nullptr;
        q->BeforeDelete = q->AfterDelete = nullptr;
        q->OnUpdateRecord = nullptr;
        q->OnUpdateError = nullptr;
        q->SetUpdateObject(nullptr);
    }
    QLookup.reset();
    ABMLookup.reset();
    Query.reset();
    ABMObject.reset();
}

// Second phase of construction, to be called once after the constructor. Components must exist
// before DataModuleCreate reads the query's text, and the lookups are created last, as many as the
// class declares. NewLookupData may return null, in which case that slot is skipped and the list
// is shorter than the declared count.
void TDataEntity::Construct()
{
    initialize();
    DataModuleCreate();
    for (int i = 0, n = ClassType()->LookupCount(); i < n; ++i)
        if (auto lookup = NewLookupData()) FLookups.push_back(std::move(lookup));
    AfterConstruction();
}

void TDataEntity::initialize() { buildComponents(); }

// Creates the components and wires their events to this object. The query has to exist before its
// update object and data source can be attached, and Source before the actions, which keep a raw
// pointer to it. The Query events are bound at the very end, so nothing done during the setup
// reaches those handlers.
void TDataEntity::buildComponents()
{
    QString name = ClassType()->ClassName();
    if (name.startsWith(QLatin1Char('T'))) name.remove(0, 1);
    setObjectName(name);

    Query = std::make_unique<qx::Query>();
    Query->SetName(QStringLiteral("Query"));
    // With cached updates a Post or Delete changes the query's own rows first; the database is
    // written when QueryAfterPost or QueryAfterDelete calls ApplyAndCommit.
    Query->SetCachedUpdates(true);
    Query->SetAutoCalcFields(false);
    // Every instance starts from the same statements: the lists are shared until one changes.
    static const QStringList noUpdate{QString::fromLatin1(kNoUpdate)};
    static const QStringList noInsert{QString::fromLatin1(kNoInsert)};
    static const QStringList noDelete{QString::fromLatin1(kNoDelete)};
    static const QStringList dummy{QStringLiteral("DUMMY QUERY")};
    ABMObject = std::make_unique<UpdateSql>();
    ABMObject->ModifySQL() = noUpdate;
    ABMObject->InsertSQL() = noInsert;
    ABMObject->DeleteSQL() = noDelete;
    Query->SetUpdateObject(ABMObject.get());

    Source = std::make_unique<TDEDataSource>(Query.get());
    Source->SetName(QStringLiteral("Source"));
    Source->SetAutoEdit(false);
    Source->OnStateChange = [this](DataSource&) { SourceStateChange(); };

    QLookup = std::make_unique<qx::Query>();
    QLookup->SetName(QStringLiteral("QLookup"));
    QLookup->SetCachedUpdates(true);
    QLookup->SetUnidirectional(true);
    ABMLookup = std::make_unique<UpdateSql>();
    for (UpdateKind k : {UpdateKind::Modify, UpdateKind::Insert, UpdateKind::Delete})
        ABMLookup->SQL(k) = dummy;
    QLookup->SetUpdateObject(ABMLookup.get());
    QLookup->OnUpdateRecord = [this](DataSet& ds, UpdateKind k, UpdateAction& a) { QLookupUpdateRecord(ds, k, a); };
    LookupSource = std::make_unique<TDEDataSource>(QLookup.get());
    LookupSource->SetName(QStringLiteral("LookupSource"));
    LookupSource->SetAutoEdit(false);

    Actions = new TActionList(this, QStringLiteral("Actions"));
    Actions->OnUpdate = [this](TAction* a, bool& handled) { ActionsUpdate(a, handled); };
    // The table's texts, converted once and shared by every instance.
    struct SpecTexts { QString name, caption, hint; };
    static const std::vector<SpecTexts> texts = [] {
        std::vector<SpecTexts> out;
        for (const EntityActionSpec& spec : EntityActionTable())
            out.push_back({QString::fromLatin1(spec.name), QString::fromUtf8(spec.caption),
                           QString::fromUtf8(spec.hint)});
        return out;
    }();
    const QList<EntityActionSpec>& table = EntityActionTable();
    for (qsizetype si = 0; si < table.size(); ++si) {
        const EntityActionSpec& spec = table[si];
        // The texts were converted in table order and are read by position, so EntityActionTable
        // has to return the same rows in the same order on every call.
        const SpecTexts& st = texts[size_t(si)];
        const QString& actionName = st.name;
        TAction* a = nullptr;
        if (spec.dataSetAction) {
            // Delete is the starting value and therefore also what Borrar gets, since the switch
            // names the four other kinds only.
            TDataSetAction::Kind kind = TDataSetAction::Kind::Delete;
            switch (spec.kind) {
            case EntityActionKind::Modificar: kind = TDataSetAction::Kind::Edit; break;
            case EntityActionKind::Agregar: kind = TDataSetAction::Kind::Insert; break;
            case EntityActionKind::Aceptar: kind = TDataSetAction::Kind::Post; break;
            case EntityActionKind::Cancelar: kind = TDataSetAction::Kind::Cancel; break;
            default: break;
            }
            auto* dsa = new TDataSetAction(this, actionName, kind, Actions);
            dsa->Source = Source.get();
            dsa->Category = QStringLiteral("Dataset");
            a = dsa;
        } else {
            a = new TAction(this, actionName, Actions);
        }
        a->setCaption(st.caption);
        a->setHint(st.hint);
        a->ImageIndex = spec.imageIndex;
        a->setShortCut(spec.shortCut);
        a->SecondaryShortCuts = spec.secondary;
        a->setEnabled(spec.startsEnabled);
        a->setVisible(spec.startsVisible);
        switch (spec.kind) {
        case EntityActionKind::Borrar:
            // The cast is unchecked. It holds because the table's dataSetAction flag made this
            // action a TDataSetAction above; a table row of one of these five kinds without that
            // flag would leave a wrongly typed pointer here.
            ABorrar = static_cast<TDataSetAction*>(a);
            a->OnUpdate = [this](TAction* s) { ABorrarUpdate(s); };
            break;
        case EntityActionKind::Modificar:
            AModificar = static_cast<TDataSetAction*>(a);
            a->OnUpdate = [this](TAction* s) { AModificarUpdate(s); };
            break;
        case EntityActionKind::Agregar:
            AAgregar = static_cast<TDataSetAction*>(a);
            a->OnUpdate = [this](TAction* s) { AAgregarUpdate(s); };
            break;
        case EntityActionKind::Aceptar:
            AAceptar = static_cast<TDataSetAction*>(a);
            a->OnUpdate = [this](TAction* s) { AAceptarUpdate(s); };
            break;
        case EntityActionKind::Cancelar:
            ACancelar = static_cast<TDataSetAction*>(a);
            break;
        case EntityActionKind::Ordenar:
            AOrdenar = a;
            a->OnUpdate = [this](TAction* s) { AOrdenarUpdate(s); };
            break;
        case EntityActionKind::Imprimir:
            // Printing gets no handlers here: setOnPrint attaches and removes them together with
            // the action's visibility.
            AImprimir = a;
            break;
        }
    }
    // Idle updates belong to the GUI thread; entities of background workers are updated on
    // their state changes only.
    if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread())
        ActionUpdater::instance().Register(Actions);

    bindQueryEvents();
}

void TDataEntity::bindQueryEvents()
{
    qx::Query& q = *Query;
    q.AfterCancel = [this](DataSet& ds) { QueryAfterCancel(ds); };
    q.AfterDelete = [this](DataSet& ds) { QueryAfterDelete(ds); };
    q.AfterEdit = [this](DataSet& ds) { QueryAfterEdit(ds); };
    q.AfterInsert = [this](DataSet& ds) { QueryAfterInsert(ds); };
    q.AfterOpen = [this](DataSet& ds) { QueryAfterOpen(ds); };
    q.AfterPost = [this](DataSet& ds) { QueryAfterPost(ds); };
    q.BeforeClose = [this](DataSet& ds) { QueryBeforeClose(ds); };
    q.BeforeDelete = [this](DataSet& ds) { QueryBeforeDelete(ds); };
    q.BeforeOpen = [this](DataSet& ds) { QueryBeforeOpen(ds); };
    q.BeforePost = [this](DataSet& ds) { QueryBeforePost(ds); };
    q.OnUpdateError = [this](DataSet& ds, const qx::Exception& e, UpdateKind k, UpdateAction& a) {
        QueryUpdateError(ds, e, k, a);
    };
    q.OnUpdateRecord = [this](DataSet& ds, UpdateKind k, UpdateAction& a) { QueryUpdateRecord(ds, k, a); };
}

// Both copies start equal to the query's text, so the first RenderSQL does not mistake that text
// for one set from outside. The read-only state is worked out from the write statements as they
// stand now, and again at each Open.
void TDataEntity::DataModuleCreate()
{
    FBaseSQL = Query->SQL();
    FRendered = Query->SQL();
    SetReadOnly(StatementsAreReadOnly());
    ABMObject->SetDataSet(Query.get());
}

// Detaching the store makes SetPrefSave write the sort preferences one last time. It has to happen
// here, because SavePrefs reads the query's fields and the destructor releases them.
void TDataEntity::BeforeDestruction()
{
    DataModuleDestroy();
    SetPrefSave(nullptr);
}

// ---------------------------------------------------------------------------------------------
// State

bool TDataEntity::StatementsAreReadOnly() const
{
    return IsReadOnlyStatements(sqlText(ABMObject->InsertSQL()), sqlText(ABMObject->ModifySQL()),
                                sqlText(ABMObject->DeleteSQL()));
}

bool TDataEntity::GetActive() const { return Query && Query->Active(); }

// The flag and the query's update object change together: a read-only entity has no update object
// attached, and the post, delete and cancel handlers skip applying or cancelling cached changes.
void TDataEntity::SetReadOnly(bool Value)
{
    FReadOnly = Value;
    Query->SetUpdateObject(Value ? nullptr : ABMObject.get());
}

// The counting statement was created for the former database, so it is dropped and Count builds a
// new one when next asked.
void TDataEntity::SetDatabase(qx::Database* db)
{
    FCnt.reset();
    Query->SetDatabase(db);
    QLookup->SetDatabase(db);
}

qx::Database* TDataEntity::GetDatabase() const { return Query ? Query->GetDatabase() : nullptr; }

DataSetState TDataEntity::sourceState() const { return Source ? Source->State() : DataSetState::Inactive; }

// The old store receives the current sort before it is replaced, and the new one is read at once.
// Passing null therefore means save and detach.
void TDataEntity::SetPrefSave(IPrefStore* Store)
{
    if (FPrefStore) SavePrefs();
    FPrefStore = Store;
    if (FPrefStore) LoadPrefs();
}

bool TDataEntity::getShowLookups() const { return QLookup->GetDataSource() && FShowingLookups; }

// Does nothing until QLookup has a data source. The flag is set before the query opens or closes,
// and the Query handlers consult it later to keep QLookup in step with edits, inserts, posts and
// cancels.
void TDataEntity::setShowLookups(bool v)
{
    if (!QLookup->GetDataSource()) return;
    FShowingLookups = v;
    if (v && !QLookup->Active())
        QLookup->Open();
    else if (!v && QLookup->Active())
        QLookup->Close();
}

// An index out of range gives null instead of an error, which GetLookupText relies on when it asks
// for a descriptor.
TEntityLookup* TDataEntity::getLData(int Index) const
{
    return Index >= 0 && Index < EntityLookupCount() ? FLookups[static_cast<std::size_t>(Index)].get() : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Opening

void TDataEntity::Open()
{
    if (Query->Active()) Query->Close();
    // The filter and sort overlays have to be in the text before the query opens. Read-only is
    // judged again because the write statements may have been changed since the last time.
    RenderSQL();
    SetReadOnly(StatementsAreReadOnly());
    enum class Then { Nothing, Create, Alter } then = Then::Nothing;
    try {
        Query->Open();
        return;
    } catch (const DbError&) {
        // A failed open is put down to the table only when it is missing or its structure differs;
        // an existing table that matches means some other fault, and the original error goes on to
        // the caller.
        if (TableExists()) {
            if (!TableDifferent()) throw;
            then = Then::Alter;
        } else {
            then = Then::Create;
        }
    }
    // The question and the handler run outside the failed open.
    if (FBroker) {
        if (then == Then::Alter)
            FBroker->AlterTable(this);
        else
            FBroker->CreateTable(this);
    }
    // Second and last try. Without a broker no table is created or altered, so this repeats the
    // same open, and its error reaches the caller.
    Query->Open();
}

void TDataEntity::Close() { Query->Close(); }

void TDataEntity::CreateTable()
{
    if (OnCreateTable) OnCreateTable(this);
}

void TDataEntity::AlterTable()
{
    if (OnAlterTable) OnAlterTable(this);
}

// The sort groups are built once, before the first open, so that the first rows already arrive in
// the chosen order. FYaAbierto marks that this was done, and GetSortCount uses the same path to
// have the groups before any open.
void TDataEntity::QueryBeforeOpen(DataSet&)
{
    if (!FYaAbierto) BuildSortGroups();
}

void TDataEntity::QueryAfterOpen(DataSet&)
{
    if (FShowingLookups && !QLookup->Active()) QLookup->Open();
    openLookupEntities();
}

void TDataEntity::openLookupEntities()
{
    // A lookup field reads the lookup entity's rows as they stand: a closed entity gives it
    // nothing to find. One whose entity was freed gets another here.
    for (const auto& l : FLookups) {
        Field* shown = l->getField(TLookupMember::lmMain, TLookupMember::lmChild);
        if (!shown || !shown->Lookup()) continue;
        TDataEntity* le = l->getEntity(TLookupMember::lmChild);
        // An entity that looks itself up is skipped, because opening it here would start again the
        // open that is just finishing; one that is already open keeps its rows.
        if (!le || le == this || le->Active()) continue;
        try {
            le->Open();
        } catch (const std::exception& e) {
            // The shown value is a courtesy; the row itself is fine.
            qx::EntityLog(QStringLiteral("[%1] %2").arg(le->ClaseEntidad(), QString::fromUtf8(e.what())));
        }
    }
}

void TDataEntity::QueryBeforeClose(DataSet&)
{
    if (QLookup->Active()) QLookup->Close();
}

// ---------------------------------------------------------------------------------------------
// Posting, deleting, cancelling

void TDataEntity::QueueAfterApply(std::function<void()> Work)
{
    // Work must be queued after QueryBeforePost or QueryBeforeDelete has run, since both empty the
    // list to drop leftovers of an earlier attempt. It runs only if the change is stored.
    if (Work) FAfterApply.push_back(std::move(Work));
}

// Ends the life of the queued work in either way: Run true hands it to the event loop, Run false
// logs how many tasks were dropped and forgets them. The list is moved out and cleared first, so
// that work queued from now on belongs to the next change.
void TDataEntity::finishAfterApply(bool Run)
{
    if (FAfterApply.empty()) return;
    std::vector<std::function<void()>> work = std::move(FAfterApply);
    FAfterApply.clear();
    if (!Run) {
        EntityLog(QStringLiteral("[%1] %2 tarea(s) posteriores descartadas: el cambio no se guardó")
                      .arg(ClaseEntidad())
                      .arg(work.size()));
        return;
    }
    // Queued on this entity: a freed entity drops it. Each step runs in the guard of an
    // event-loop entry point.
    QMetaObject::invokeMethod(
        this,
        [this, work = std::move(work)] {
            // The steps run in the order they were queued. An Abort ends just its own step and the
            // next one follows; another standard exception is logged and shown, and the remaining
            // steps are given up.
            for (const auto& w : work) {
                try {
                    w();
                } catch (const Abort&) {
                } catch (const std::exception& e) {
                    EntityLog(QStringLiteral("[%1] %2").arg(ClaseEntidad(), errorText(e)));
                    ShowMessage(errorText(e));
                    return;
                }
            }
        },
        Qt::QueuedConnection);
}

// Checks the fields in order and stops the post at the first required one left empty.
// ValidFieldContent has already shown the message by then, so a silent Abort is enough.
void TDataEntity::QueryBeforePost(DataSet&)
{
    FAfterApply.clear();
    for (int i = 0; i < Query->FieldCount(); ++i)
        if (!ValidFieldContent(&Query->Fields(i), true)) throw Abort();
}

// Replaces the query's own writing of a cached row: the matching statement of ABMObject is run,
// and Applied reports the row as done. An exception from Apply leaves UpdateAction unset.
void TDataEntity::QueryUpdateRecord(DataSet&, UpdateKind UpdateKind, UpdateAction& UpdateAction)
{
    ABMObject->Apply(UpdateKind);
    UpdateAction = UpdateAction::Applied;
}

// Each failure is logged, but during ApplyAndCommit just the first is shown: FUpdateErrorShown
// then also keeps ReportApplyFailure from repeating it when the exception arrives there. Outside
// an apply run the message is shown each time. The answer is Abort, so the apply does not go on
// past the failed row.
void TDataEntity::QueryUpdateError(DataSet& DataSet, const qx::Exception& E, UpdateKind, UpdateAction& UpdateAction)
{
    EntityLog(QStringLiteral("[%1] %2: %3").arg(ClaseEntidad(), QString::fromUtf8(kUpdateFailed), errorText(E)));
    // Another workstation saved the row first: that is said as it is.
    const bool conflict = dynamic_cast<const EUpdateConflict*>(&E) != nullptr;
    if (!FApplying || !FUpdateErrorShown) ShowMessage(conflict ? E.Message() : failedMessage(&E, &DataSet));
    if (FApplying) FUpdateErrorShown = true;
    UpdateAction = UpdateAction::Abort;
}

// Catches what QueryUpdateError did not show, for example a failed commit. An Abort is not logged
// and carries no reason, so it ends in the bare message, and then only if nothing was shown
// before.
void TDataEntity::ReportApplyFailure(const std::exception* e)
{
    if (e && !dynamic_cast<const Abort*>(e))
        EntityLog(QStringLiteral("[%1] %2: %3").arg(ClaseEntidad(), QString::fromUtf8(kUpdateFailed), errorText(*e)));
    if (!FUpdateErrorShown) {
        FUpdateErrorShown = true;
        const auto* conflict = dynamic_cast<const EUpdateConflict*>(e);
        ShowMessage(conflict ? conflict->Message() : failedMessage(e && !dynamic_cast<const Abort*>(e) ? e : nullptr, Query.get()));
    }
}

// Writes the cached changes and returns whether that worked; standard and other exceptions are
// reported here and do not reach the caller. The two flags at the top start a fresh run in which
// one message at most is shown. The result also stays in FApplyFailed for the handlers that
// called.
bool TDataEntity::ApplyAndCommit()
{
    Transaction* tr = Query->GetTransaction();
    FApplying = true;
    FUpdateErrorShown = false;
    bool ok = true;
    // Tells a failed write from a failed commit. After ApplyUpdates has returned, the cache no
    // longer holds the changes, so a later failure needs the rows read again.
    bool applied = false;
    try {
        if (tr && !tr->InTransaction()) tr->StartTransaction();
        Query->ApplyUpdates();
        applied = true;
        // With FCommUpd off, whoever owns the transaction commits it, and for the same reason the
        // rollback below is left to them too. The retaining forms are used, which keep the
        // transaction's context after the commit or rollback.
        if (FCommUpd && tr) tr->CommitRetaining();
    } catch (const std::exception& e) {
        ok = false;
        ReportApplyFailure(&e);
    } catch (...) {
        ok = false;
        ReportApplyFailure(nullptr);
    }
    if (!ok && FCommUpd && tr && tr->InTransaction()) {
        // A failing rollback is only logged: the user has already been told that the change was
        // not saved, and the cleanup below still has to run.
        try {
            tr->RollbackRetaining();
        } catch (const std::exception& e) {
            EntityLog(QStringLiteral("[%1] no se pudo deshacer la transacción: %2").arg(ClaseEntidad(), errorText(e)));
        }
    }
    FApplying = false;
    FApplyFailed = !ok;
    if (!ok && applied) {
        // The cache already forgot the changes the failed commit lost: show what is stored,
        // never rows that only look saved.
        try {
            if (Query->Active()) {
                Query->Close();
                Query->Open();
            }
        } catch (const std::exception& e) {
            EntityLog(QStringLiteral("[%1] no se pudo releer la tabla: %2").arg(ClaseEntidad(), errorText(e)));
        }
    }
    return ok;
}

// Where a posted row reaches the database. After a success the queued work is started, the broker
// hears of the change and the edit ends. After a failure the edit is either reopened with the
// user's values or the cached change is cancelled. A read-only entity writes nothing and takes the
// path of success.
void TDataEntity::QueryAfterPost(DataSet& DataSet)
{
    FApplyFailed = false;
    if (dynamic_cast<qx::Query*>(&DataSet) && !FReadOnly) {
        if (!ApplyAndCommit()) {
            // The edit is reopened only for a row that still carries its change. After a lost
            // commit ApplyAndCommit may have read the rows again, and then there may be nothing to
            // preserve. The return comes before EditEnd on purpose, since for the broker this edit
            // is still going on.
            const UpdateStatus status = DataSet.RecordUpdateStatus();
            if (FPreservarCambios && (status == UpdateStatus::Modified || status == UpdateStatus::Inserted)) {
                finishAfterApply(false);
                DataSet.Edit();  // the user keeps the values and the edit stays open
                return;
            }
            Query->CancelUpdates();
        }
    }
    FInvalids.clear();
    // FApplyFailed rather than a local result is used because the read-only path never calls
    // ApplyAndCommit; it was reset at the top and so counts as success.
    finishAfterApply(!FApplyFailed);
    if (!FApplyFailed) DoEntityChanged();
    if (FShowingLookups && QLookup.get() != &DataSet && QLookup->Active()) QLookup->Cancel();
    if (FBroker) FBroker->EditEnd(this);
}

// Asks before each delete; any answer but yes stops it with a silent Abort, before a row has been
// touched.
void TDataEntity::QueryBeforeDelete(DataSet&)
{
    FAfterApply.clear();
    if (MessageDlg(QString::fromUtf8(kConfirmDelete), TMsgDlgType::mtWarning, mbYes | mbNo) != mrYes) throw Abort();
}

// Counterpart of QueryAfterPost for a deleted row. A failed write cancels the cached delete, and
// neither the queued work nor the broker's notice follows. When the last row has gone, the query
// is closed and opened again.
void TDataEntity::QueryAfterDelete(DataSet& DataSet)
{
    FApplyFailed = false;
    if (dynamic_cast<qx::Query*>(&DataSet) && !FReadOnly) {
        if (ApplyAndCommit()) {
            if (Query->IsEmpty()) {
                Query->Close();
                Query->Open();
            }
        } else {
            Query->CancelUpdates();
        }
    }
    finishAfterApply(!FApplyFailed);
    if (!FApplyFailed) DoEntityChanged();
}

// Drops everything that belonged to the abandoned edit: queued work, cached changes, stored
// validation messages and the parallel edit in QLookup. The broker is told last, when the entity
// is back in order.
void TDataEntity::QueryAfterCancel(DataSet&)
{
    finishAfterApply(false);
    if (!FReadOnly) Query->CancelUpdates();
    FInvalids.clear();
    if (FShowingLookups && QLookup->Active()) QLookup->Cancel();
    if (FBroker) FBroker->EditEnd(this);
}

// Rows of the lookup query are for display. Skip keeps them from being written, so the dummy
// statements given to ABMLookup in buildComponents are not run from here.
void TDataEntity::QLookupUpdateRecord(DataSet&, UpdateKind, UpdateAction& UpdateAction)
{
    UpdateAction = UpdateAction::Skip;
}

// ---------------------------------------------------------------------------------------------
// Editing and inserting

void TDataEntity::SourceStateChange()
{
    if (isEditState(sourceState()) && FBroker) FBroker->EditStart(this);
    if (OnDataSetChange) OnDataSetChange(this);
    // The test is needed while the entity is destroyed: Actions is deleted and set to null before
    // Source goes away, and a state change may still come in between.
    if (Actions) Actions->UpdateActions();
}

void TDataEntity::focusFirstField()
{
    // An entity working in the background has no control that should take the focus from the user.
    if (FSegundoPlano) return;
    try {
        // A shown read-only first field (a number the database gives) would swallow the keys
        // typed right away: the first field that takes them gets the focus instead.
        const auto typable = [](const Field& f) { return f.Visible() && !f.ReadOnly(); };
        for (int i = 0; i < Query->FieldCount(); ++i) {
            Field& f = Query->Fields(i);
            if (i == 0 ? (f.Visible() && f.ReadOnly()) : !typable(f)) continue;
            f.FocusControl();
            return;
        }
    } catch (...) {
        // The focus is a courtesy; a control that cannot take it changes nothing.
    }
}

void TDataEntity::QueryAfterEdit(DataSet&)
{
    focusFirstField();
    if (FShowingLookups && QLookup->Active()) QLookup->Edit();
}

// Prefills the new row with the values kept from the current filter. They come from comparisons
// containing "=", and a value satisfies "=", "<=" and ">=" against itself, so with a filter "TYPE
// = 3" the new row starts with TYPE 3 and fits the filter. A field that the query does not have is
// passed over.
void TDataEntity::QueryAfterInsert(DataSet&)
{
    focusFirstField();
    for (const TFilterValue& fixed : FCurrentFilters)
        if (Field* f = Query->FindField(fixed.FieldName)) f->SetValue(fixed.Value);
    if (FShowingLookups && QLookup->Active()) QLookup->Insert();
}

// ---------------------------------------------------------------------------------------------
// Validation

void TDataEntity::showOrStore(Field* field, const QString& message, bool inPost, bool focus)
{
    // Two ways to report: during a post the message is shown at once, because the post is about to
    // be stopped; otherwise it is stored in FInvalids, where AcceptProblems and the state of the
    // accept action pick it up without interrupting the typing.
    if (inPost) {
        ShowMessage(message);
        if (focus && !FSegundoPlano) {
            try {
                field->FocusControl();
            } catch (...) {
            }
        }
    } else {
        AddInvalid(field, message);
    }
}

// An empty text counts as missing, like null. Outside a post a valid field also has its stored
// message removed, so a corrected field no longer counts as invalid; during a post the stored list
// is left as it is. A null field is valid, here and in the two checks below.
bool TDataEntity::ValidFieldContent(Field* Field, bool InPost)
{
    if (!Field) return true;
    const bool valid = !Field->Required() || (!Field->IsNull() && !Field->AsString().isEmpty());
    if (!valid) {
        showOrStore(Field, QString::fromUtf8(kRequired).arg(Field->DisplayName()), InPost, true);
        return false;
    }
    if (!InPost) RemoveInvalid(Field);
    return true;
}

// Text that does not read as an int counts as 0 and is refused: " 12 " passes after trimming,
// while "abc", "0" and "-3" fail. The message and the stored entry follow the same rule as in
// ValidFieldContent.
bool TDataEntity::ValidMayorCero(Field* Field, bool InPost)
{
    if (!Field) return true;
    bool isNumber = false;
    int value = Field->AsString().trimmed().toInt(&isNumber);
    if (!isNumber) value = 0;
    if (value <= 0) {
        showOrStore(Field, QString::fromUtf8(kMayorCero).arg(Field->DisplayName()), InPost, true);
        return false;
    }
    if (!InPost) RemoveInvalid(Field);
    return true;
}

// Both limits are exclusive, and a limit of 0 means none. With Upper 100 and Lower 50 as day
// numbers, 100 and 50 are refused and 50.5 passes. A null or unreadable date has to fail the first
// test, which is why a conversion error is turned into 0. Unlike the other checks this one does
// not move the focus.
bool TDataEntity::ValidFecha(Field* Field, bool InPost, TDateTime Upper, TDateTime Lower)
{
    if (!Field) return true;
    TDateTime value = 0;
    try {
        value = Field->AsDateTime();
    } catch (const std::exception&) {
        value = 0;  // a text that is no date is reported as such
    }
    QString message;
    // Written as a negation so that a value that is not a number, for which each comparison is
    // false, is reported as invalid too; the lower limit below is tested the same way.
    if (!(value > 0))
        message = QString::fromUtf8(kFechaInvalida).arg(Field->DisplayName());
    else if (Upper > 0 && value >= Upper)
        message = QString::fromUtf8(kFechaMenor).arg(Field->DisplayName(), shortDate(Upper));
    else if (Lower > 0 && !(value > Lower))
        message = QString::fromUtf8(kFechaMayor).arg(Field->DisplayName(), shortDate(Lower));
    if (!message.isEmpty()) {
        showOrStore(Field, message, InPost, false);
        return false;
    }
    if (!InPost) RemoveInvalid(Field);
    return true;
}

// Keeps one entry per field: a second failure replaces the text and keeps the field's place in the
// list, so GetInvalidCount counts fields and not attempts.
void TDataEntity::AddInvalid(Field* Field, const QString& Message)
{
    for (auto& entry : FInvalids) {
        if (entry.first == Field) {
            entry.second = Message;
            return;
        }
    }
    FInvalids.append({Field, Message});
}

void TDataEntity::RemoveInvalid(Field* Field)
{
    FInvalids.removeIf([Field](const QPair<qx::Field*, QString>& e) { return e.first == Field; });
}

Field* TDataEntity::GetInvalidField(int Index) const
{
    return Index >= 0 && Index < FInvalids.size() ? FInvalids[Index].first : nullptr;
}

QString TDataEntity::GetInvalidMessage(int Index) const
{
    return Index >= 0 && Index < FInvalids.size() ? FInvalids[Index].second : QString();
}

// ---------------------------------------------------------------------------------------------
// Actions

QList<Field*> TDataEntity::RequiredEmpty() const
{
    // What a control holds unsaved counts as the field's value: typing the last required
    // field enables Aceptar before the control is left.
    QHash<const Field*, QString> pending;
    // Collects the text that linked controls hold but have not yet written to their field. A link
    // counts when it has a field and a PendingText function, and that function returns true.
    if (Source)
        for (DataLink* l : Source->Links())
            if (auto* fl = dynamic_cast<FieldLink*>(l); fl && fl->GetField() && fl->PendingText) {
                QString text;
                if (fl->PendingText(text)) pending.insert(fl->GetField(), text);
            }
    QList<Field*> out;
    for (int i = 0; i < Query->FieldCount(); ++i) {
        Field& f = Query->Fields(i);
        if (!f.Required()) continue;
        const auto it = pending.constFind(&f);
        // Pending text wins over the stored value in both directions: a field that is null but has
        // "abc" typed is not listed, and one that has a value but whose control was emptied is.
        if (it != pending.constEnd() ? it->isEmpty() : f.IsNull()) out << &f;
    }
    return out;
}

// Joins the stored validation messages with the required fields still empty, one line per field; a
// field that already has a message keeps it. Outside an edit the empty fields are left out, since
// nothing is waiting to be accepted.
QList<QPair<Field*, QString>> TDataEntity::AcceptProblems() const
{
    QList<QPair<Field*, QString>> out = FInvalids;
    if (!isEditState(sourceState())) return out;
    for (Field* f : RequiredEmpty()) {
        bool listed = false;
        for (const auto& p : out) listed = listed || p.first == f;
        if (!listed) out.append({f, QString::fromUtf8(kRequired).arg(f->DisplayName())});
    }
    return out;
}

bool TDataEntity::anyRequiredNull() const { return !RequiredEmpty().isEmpty(); }

// Gathers the facts about dataset, statements and validation into one state and lets
// EntityActionEnabled decide. The current enabled state goes in as well. For an action that is no
// TDataSetAction its present state is returned unchanged, and false for null.
bool TDataEntity::ActionUpdate(TAction* Accion)
{
    auto* dsa = qobject_cast<TDataSetAction*>(Accion);
    if (!dsa) return Accion && Accion->isEnabled();
    EntityActionKind kind = EntityActionKind::Borrar;
    switch (dsa->DataSetKind()) {
    case TDataSetAction::Kind::Delete: kind = EntityActionKind::Borrar; break;
    case TDataSetAction::Kind::Edit: kind = EntityActionKind::Modificar; break;
    case TDataSetAction::Kind::Insert: kind = EntityActionKind::Agregar; break;
    case TDataSetAction::Kind::Post: kind = EntityActionKind::Aceptar; break;
    case TDataSetAction::Kind::Cancel: kind = EntityActionKind::Cancelar; break;
    }
    DataSource* source = dsa->Source ? dsa->Source : Source.get();
    DataSet* ds = source ? source->GetDataSet() : nullptr;
    EntityActionState s;
    s.hasDataSet = ds != nullptr;
    if (ds) {
        const DataSetState st = source->State();
        s.browsing = st == DataSetState::Browse;
        s.editing = isEditState(st);
        s.empty = !ds->Active() || ds->IsEmpty();
        s.currentInserted = ds->Active() && ds->RecordUpdateStatus() == UpdateStatus::Inserted;
        // Walking all fields and their pending texts is done only for the accept action during an
        // edit; the others leave requiredNull at its default.
        if (kind == EntityActionKind::Aceptar && s.editing) s.requiredNull = anyRequiredNull();
    }
    s.readOnly = FReadOnly;
    s.insertSql = sqlText(ABMObject->InsertSQL());
    s.modifySql = sqlText(ABMObject->ModifySQL());
    s.deleteSql = sqlText(ABMObject->DeleteSQL());
    s.invalidCount = GetInvalidCount();
    return EntityActionEnabled(kind, s, Accion->isEnabled());
}

void TDataEntity::AModificarUpdate(TAction* Sender) { Sender->setEnabled(ActionUpdate(Sender)); }
void TDataEntity::AAgregarUpdate(TAction* Sender) { Sender->setEnabled(ActionUpdate(Sender)); }
void TDataEntity::ABorrarUpdate(TAction* Sender) { Sender->setEnabled(ActionUpdate(Sender)); }
void TDataEntity::AAceptarUpdate(TAction* Sender) { Sender->setEnabled(ActionUpdate(Sender)); }

// The sort action is refreshed along with the cancel action's turn. AOrdenar is tested because
// ACancelar can exist while the table is still being read.
void TDataEntity::ActionsUpdate(TAction* Action, bool&)
{
    if (Action && Action == ACancelar && AOrdenar) AOrdenarUpdate(AOrdenar);
}

void TDataEntity::AOrdenarUpdate(TAction* Sender)
{
    const bool visible = FCurrentSort >= 0;
    Sender->setVisible(visible);
    Sender->setEnabled(visible && sourceState() == DataSetState::Browse);
}

void TDataEntity::AImprimirUpdate(TAction* Sender)
{
    Sender->setEnabled(Sender->isVisible() && sourceState() == DataSetState::Browse);
}

void TDataEntity::AImprimirExecute(TAction*)
{
    BeforePrint();
    if (FOnPrint) FOnPrint(this);
    AfterPrint();
}

// The print action is visible exactly while a handler is assigned. Its events are attached and
// detached with it; the update handler then enables the action only while the source is browsing.
void TDataEntity::setOnPrint(TEntityNotify Value)
{
    FOnPrint = std::move(Value);
    const bool assigned = static_cast<bool>(FOnPrint);
    AImprimir->setVisible(assigned);
    if (assigned) {
        AImprimir->OnUpdate = [this](TAction* s) { AImprimirUpdate(s); };
        AImprimir->OnExecute = [this](TAction* s) { AImprimirExecute(s); };
    } else {
        AImprimir->OnUpdate = nullptr;
        AImprimir->OnExecute = nullptr;
    }
}

// ---------------------------------------------------------------------------------------------
// Counting and change notifications

int TDataEntity::Count()
{
    // The statement is built once and kept until SetDatabase drops it. It counts the table named
    // first after FROM, without the query's WHERE, so rows hidden by the current filter are
    // counted too. A later change of the query's table does not alter a statement that exists
    // already.
    if (!FCnt) {
        const QString table = TableNameFromSql(Query->SQLText());
        if (table.isEmpty())
            throw EEntityException(QStringLiteral("La consulta de %1 no nombra su tabla").arg(ClaseEntidad()));
        FCnt = std::make_unique<SqlStatement>(Query->GetDatabase(), Query->GetTransaction());
        FCnt->SetSQL({QStringLiteral("SELECT COUNT(*) FROM ") + table});
    }
    // A started transaction is needed to execute; one that is already running is used and left
    // open.
    if (Transaction* tr = FCnt->GetTransaction(); tr && !tr->InTransaction()) tr->StartTransaction();
    FCnt->ExecQuery();
    const int n = FCnt->Field(0).AsInteger();
    FCnt->Close();
    return n;
}

// Rereads the rows when this entity is just browsing; an open edit is not disturbed, and a closed
// query stays closed. Open also renders the overlays again, so filter and sort survive. Entities
// in the background ignore the notice altogether.
void TDataEntity::EntityChanged()
{
    if (FSegundoPlano) return;
    if (Query->Active() && Query->State() == DataSetState::Browse) Open();
    if (OnEntityChanged) OnEntityChanged(this);
}

void TDataEntity::DoEntityChanged()
{
    if (FBroker) FBroker->EntityChanged(this);
}

// ---------------------------------------------------------------------------------------------
// Lookups (the lookup layer fills these in)

std::unique_ptr<TEntityLookup> TDataEntity::NewLookupData() { return std::make_unique<TEntityLookup>(this); }

// The default declares no lookup: both fields come back null and the names empty, so SetLookupData
// leaves such a descriptor without any field to hook.
void TDataEntity::LookupData(int, Field*& KeyField, Field*& ShownField, QString& LookupClass, QString& LookupKeyName,
                             QString& LookupShownName)
{
    KeyField = nullptr;
    ShownField = nullptr;
    LookupClass.clear();
    LookupKeyName.clear();
    LookupShownName.clear();
}

bool TDataEntity::IsSuitableLookup(TDataEntity*) { return true; }

// Asks LookupData for each descriptor's fields and ties them to the lookup entities. The query is
// closed first because the kinds of its fields may change here, and it is left closed for the
// caller to open.
void TDataEntity::SetLookupData()
{
    if (Query->Active()) Query->Close();
    for (std::size_t i = 0; i < FLookups.size(); ++i) {
        TEntityLookup* lookup = FLookups[i].get();
        Field* key = nullptr;
        Field* shown = nullptr;
        QString clase, keyName, shownName;
        LookupData(static_cast<int>(i), key, shown, clase, keyName, shownName);
        lookup->Declare(key, shown, clase, keyName, shownName);
        lookup->PrepararValidacion();
        if (!shown) continue;
        if (shown->Calculated()) FCalcLookups = true;
        if (shown->Lookup()) {
            // Without a lookup entity a lookup field would have no rows to read. It becomes a
            // plain calculated field, with its key and result names cleared, so that the query can
            // still open.
            if (TDataEntity* le = lookup->getEntity(TLookupMember::lmChild)) {
                shown->SetLookupDataSet(le->Query.get());
            } else {
                shown->SetKind(FieldKind::Calculated);
                shown->SetLookupKeyFields(QString());
                shown->SetLookupResultField(QString());
            }
        }
        // Asked after the conversion above, so that a field just turned into a calculated one gets
        // its text handler too. The handler holds the index, and GetLookupText fetches the
        // descriptor at each call.
        if (shown->Calculated()) {
            const int index = static_cast<int>(i);
            shown->OnGetText = [this, index](Field& f, QString& text, bool display) { GetLookupText(f, text, display, index); };
        }
    }
}

// Falls back to the field's own value when the shown value is not wanted, not displayable or
// fails. FInCalc stops recursion: finding the shown value may ask for the text of another
// calculated field of this entity, and that inner call then takes the own value instead of
// starting one more search.
void TDataEntity::GetLookupText(Field& Field, QString& Text, bool DisplayText, int Index)
{
    const auto own = [&] {
        try {
            Text = Field.Value().toString();
        } catch (const std::exception&) {
            Text.clear();
        }
    };
    TEntityLookup* lookup = getLData(Index);
    if (!lookup || !DisplayText || FInCalc || !FCalcLookups || !CalcularLookups() || !Field.Visible()) return own();
    FInCalc = true;
    try {
        Text = lookup->ShownValue().toString();
    } catch (...) {
        own();  // the shown value is a courtesy
    }
    FInCalc = false;
}

// Strips the entity of computed values, once. The descriptors go first, which returns their
// borrowed entities; then each field that is not a data field is hidden, made calculated and freed
// of its change and validation handlers, so none of them points to a destroyed descriptor.
void TDataEntity::CleanCalculatedFields()
{
    if (FCalcCleaned) return;
    FLookups.clear();
    for (qx::Query* q : {Query.get(), QLookup.get()}) {
        for (int i = 0; i < q->FieldCount(); ++i) {
            Field& f = q->Fields(i);
            if (f.Kind() == FieldKind::Data) continue;
            f.SetVisible(false);
            f.SetKind(FieldKind::Calculated);
            f.OnChange = nullptr;
            f.OnValidate = nullptr;
        }
        q->SetAutoCalcFields(false);
        q->OnCalcFields = nullptr;
    }
    FCalcCleaned = true;
}

// ---------------------------------------------------------------------------------------------
// Criteria lists

void TFieldMatchList::Insert(int Index, const QString& FieldName, const Variant& Value)
{
    // The index is clamped, not refused: in a list of two entries, 9 appends and -1 inserts at the
    // front. The entry's text is the field's name here, and MakeFilter reads an entry whose text
    // is the field's name as a plain "=".
    Index = std::clamp(Index, 0, Count());
    entries_.insert(entries_.begin() + Index, Entry{FieldName, TFieldMatch{nullptr, Value}});
}

void TFieldMatchList::Insert(int Index, Field* Field, const Variant& Value)
{
    Index = std::clamp(Index, 0, Count());
    entries_.insert(entries_.begin() + Index, Entry{Field ? Field->FieldName() : QString(), TFieldMatch{Field, Value}});
}

// Here the text holds the comparison and not the name, so the field pointer is what names the
// column. With a null Field the operation itself would be taken for the field name.
void TFieldMatchList::Insert(int Index, Field* Field, const QString& Operation, const Variant& Value)
{
    Index = std::clamp(Index, 0, Count());
    entries_.insert(entries_.begin() + Index, Entry{Operation, TFieldMatch{Field, Value}});
}

void TFieldMatchList::Insert(int Index, const QString& FieldName) { Insert(Index, FieldName, Variant::Null()); }

// The one member of the list that throws on a bad index; the readers return an empty result and
// the setters do nothing.
void TFieldMatchList::Delete(int Index)
{
    if (!valid(Index)) throw EListError(QStringLiteral("Índice de lista fuera de rango (%1)").arg(Index));
    entries_.erase(entries_.begin() + Index);
}

QString TFieldMatchList::Strings(int Index) const { return valid(Index) ? entries_[std::size_t(Index)].text : QString(); }

void TFieldMatchList::SetStrings(int Index, const QString& Value)
{
    if (valid(Index)) entries_[std::size_t(Index)].text = Value;
}

int TFieldMatchList::IndexOf(const QString& Value) const
{
    for (int i = 0; i < Count(); ++i)
        if (entries_[std::size_t(i)].text.compare(Value, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

Field* TFieldMatchList::getField(int Index) const { return valid(Index) ? entries_[std::size_t(Index)].match.Field : nullptr; }

// The pointer is preferred because the entry's text may hold an operator such as "LIKE".
QString TFieldMatchList::getFieldName(int Index) const
{
    if (!valid(Index)) return {};
    const Entry& e = entries_[std::size_t(Index)];
    return e.match.Field ? e.match.Field->FieldName() : e.text;
}

Variant TFieldMatchList::getValue(int Index) const
{
    return valid(Index) ? entries_[std::size_t(Index)].match.Value : Variant::Null();
}

// Replaces the text by the field's name, which also discards a comparison kept there, so the entry
// becomes a plain match again. Lookup uses this to swap a shown field for its key; the value
// stays.
void TFieldMatchList::setField(int Index, Field* Field)
{
    if (!valid(Index)) return;
    Entry& e = entries_[std::size_t(Index)];
    e.match.Field = Field;
    e.text = Field ? Field->FieldName() : QString();
}

void TFieldMatchList::setValue(int Index, const Variant& Value)
{
    if (valid(Index)) entries_[std::size_t(Index)].match.Value = Value;
}

// ---------------------------------------------------------------------------------------------
// SQL rendering

namespace {

bool isSpace(QChar c) { return c.isSpace(); }

// For each character: whether it stands outside quotes and parentheses.
std::vector<bool> topLevelMask(const QString& sql)
{
    // Starts with all positions false and marks only the plain ones. Quotes and parentheses
    // themselves stay false: in "A=(B) C" the characters A, =, the blank and C are marked.
    // Keywords of subqueries and of literals are hidden from findKeyword in this way.
    std::vector<bool> top(static_cast<std::size_t>(sql.size()), false);
    int depth = 0;
    QChar quote;
    for (qsizetype i = 0; i < sql.size(); ++i) {
        const QChar c = sql[i];
        if (!quote.isNull()) {
            if (c == quote) quote = QChar();  // a doubled quote closes and reopens
            continue;
        }
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            quote = c;
            continue;
        }
        if (c == QLatin1Char('(')) {
            ++depth;
            continue;
        }
        if (c == QLatin1Char(')')) {
            // A surplus closing parenthesis must not push the depth below zero, or the rest of the
            // text would never count as top level again.
            depth = std::max(0, depth - 1);
            continue;
        }
        top[std::size_t(i)] = depth == 0;
    }
    return top;
}

// The first top-level occurrence at or after `from` of the keyword with white space (or, with
// parens, a parenthesis) on both sides; -1 when there is none.
qsizetype findKeyword(const QString& sql, const std::vector<bool>& top, const QString& kw, qsizetype from,
                      qsizetype to = -1, bool parens = false)
{
    if (to < 0) to = sql.size();
    const auto boundary = [&](qsizetype at) {
        if (at < 0 || at >= sql.size()) return false;
        const QChar c = sql[at];
        return isSpace(c) || (parens && (c == QLatin1Char('(') || c == QLatin1Char(')')));
    };
    // Starts at 1 at the earliest and stops before the end because a keyword needs a character on
    // each side; one that ends the text is no match. Testing the mask at its first letter is
    // enough, as no quote or parenthesis can lie inside a matching word.
    for (qsizetype i = std::max<qsizetype>(from, 1); i + kw.size() < to; ++i) {
        if (!top[std::size_t(i)] || QStringView(sql).mid(i, kw.size()).compare(kw, Qt::CaseInsensitive) != 0) continue;
        if (!boundary(i - 1) || !boundary(i + kw.size())) continue;
        return i;
    }
    return -1;
}

QString valueText(const Variant& v)
{
    try {
        return v.toString();
    } catch (const std::exception&) {
        return QStringLiteral("?");
    }
}

// Accepts a fractional type only when it holds a whole number: 3.0 gives 3, while 3.5 is refused
// rather than rounded. The size limit keeps the cast within the range of qint64, outside which its
// result would be undefined.
bool toInteger(const Variant& v, qint64& out)
{
    switch (v.type()) {
    case VarType::Integer:
    case VarType::Int64: out = v.toInt64(); return true;
    case VarType::Double:
    case VarType::Currency: {
        const double d = v.toDouble();
        if (!std::isfinite(d) || std::floor(d) != d || std::fabs(d) > 9.2e18) return false;
        out = static_cast<qint64>(d);
        return true;
    }
    case VarType::String: return TryStrToInt64(v.toString().trimmed(), out);
    default: return false;
    }
}

bool toReal(const Variant& v, double& out)
{
    switch (v.type()) {
    case VarType::Integer:
    case VarType::Int64:
    case VarType::Double:
    case VarType::Currency: out = v.toDouble(); break;
    case VarType::String:
        if (!TryStrToFloat(v.toString(), out)) return false;
        break;
    default: return false;
    }
    return std::isfinite(out);
}

// Numbers are taken as day numbers, texts are refused: a text would need a date format, and this
// function does not guess one.
bool toDate(const Variant& v, TDateTime& out)
{
    switch (v.type()) {
    case VarType::DateTime: out = v.toDateTime(); return true;
    case VarType::Integer:
    case VarType::Int64:
    case VarType::Double:  // the day numbers of the date search controls
        out = v.toDouble();
        return std::isfinite(out);
    default: return false;
    }
}

// Doubles each quote inside the text, so a'b becomes 'a''b' and the literal ends where it should.
QString quoted(QString text) { return QLatin1Char('\'') + text.replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\''); }

}  // namespace

namespace qx {

// Turns a value into SQL text according to the type of the field, not of the value: "12" for an
// integer field gives 12 without quotes. A value that does not convert throws instead of entering
// the statement as it is, and numbers, dates and booleans are written from the converted value.
// MakeFilter handles null before it comes here.
QString SqlLiteral(const Field& Field, const Variant& Value)
{
    const FieldType t = Field.DataType();
    if (IsStringType(t) || IsBlobType(t)) {
        if (Value.type() == VarType::Array) throw EEntityException(QStringLiteral("Valor no válido para %1").arg(Field.DisplayName()));
        return quoted(Value.toString());
    }
    const auto refuse = [&]() -> QString {
        throw EEntityException(QStringLiteral("«%1» no es un valor válido para %2").arg(valueText(Value), Field.DisplayName()));
    };
    switch (t) {
    case FieldType::SmallInt:
    case FieldType::Integer:
    case FieldType::LargeInt: {
        qint64 n = 0;
        if (!toInteger(Value, n)) return refuse();
        return QString::number(n);
    }
    case FieldType::Float:
    case FieldType::Currency: {
        double d = 0;
        if (!toReal(Value, d)) return refuse();
        // QString::number writes a decimal point whatever the user's locale, as SQL needs, and the
        // shortest precision gives the fewest digits that read back as the same number.
        return QString::number(d, 'g', QLocale::FloatingPointShortest);
    }
    case FieldType::Date:
    case FieldType::Time:
    case FieldType::DateTime: {
        TDateTime d = 0;
        if (!toDate(Value, d)) return refuse();
        if (t == FieldType::Date) return quoted(SqlDate(d));
        if (t == FieldType::Time) return quoted(SqlTime(d));
        return quoted(SqlDateTime(d));
    }
    case FieldType::Boolean:
        if (Value.type() == VarType::Boolean) return Value.toBool() ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
        // Numbers stand for booleans only as 0, 1 or -1; 2 is refused.
        if (qint64 n = 0; toInteger(Value, n) && (n == 0 || n == 1 || n == -1))
            return n ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
        return refuse();
    default: return refuse();
    }
}

// Case and extra blanks do not matter: " is  not null " gives "IS NOT NULL". Anything outside the
// list gives an empty string, on which MakeFilter throws, so just the listed comparisons get into
// the statement.
QString SqlOperator(const QString& Operation)
{
    const QString op = Operation.simplified().toUpper();
    static const QStringList known{QStringLiteral("="),    QStringLiteral("<>"),      QStringLiteral("<"),
                                   QStringLiteral(">"),    QStringLiteral("<="),      QStringLiteral(">="),
                                   QStringLiteral("LIKE"), QStringLiteral("IS NULL"), QStringLiteral("IS NOT NULL")};
    if (op == QLatin1String("OLIKE")) return QStringLiteral("LIKE");
    return known.contains(op) ? op : QString();
}

// Puts the condition in front of those already there. "SELECT * FROM T WHERE A=1 OR B=2 ORDER BY
// C" with "X=3" gives "SELECT * FROM T WHERE X=3 AND (A=1 OR B=2) ORDER BY C". The caller must
// bracket a condition that has a top-level OR of its own, since it is inserted without
// parentheses.
QString InsertSqlCondition(const QString& Sql, const QString& Condition)
{
    if (Condition.isEmpty()) return Sql;
    const std::vector<bool> top = topLevelMask(Sql);
    const qsizetype where = findKeyword(Sql, top, QStringLiteral("WHERE"), 0);
    if (where >= 0) {
        const qsizetype start = where + 6;  // after WHERE and the white space that follows it
        qsizetype end = Sql.size();
        for (const char* kw : {"GROUP", "ORDER", "HAVING", "UNION", "PLAN", "ROWS"}) {
            // Finds where the WHERE part ends: the nearest of these clauses wins, and the end lies
            // on the white space before it.
            const qsizetype at = findKeyword(Sql, top, QString::fromLatin1(kw), start);
            if (at >= 0) end = std::min(end, at - 1);
        }
        // AND binds tighter than OR, so an existing top-level OR has to be enclosed or the new
        // condition would restrict only its first alternative. The upper bound is one past the end
        // because findKeyword needs a character after the word.
        if (findKeyword(Sql, top, QStringLiteral("OR"), start - 1, end + 1, true) >= 0) {
            qsizetype condEnd = end;
            while (condEnd > start && isSpace(Sql[condEnd - 1])) --condEnd;
            return Sql.left(start) + Condition + QStringLiteral(" AND (") + Sql.mid(start, condEnd - start) +
                   QLatin1Char(')') + Sql.mid(condEnd);
        }
        return Sql.left(start) + Condition + QStringLiteral(" AND ") + Sql.mid(start);
    }
    // Without a WHERE the new one goes before GROUP or, failing that, ORDER. Cutting at the
    // position before the keyword keeps the white space that separates it from the condition.
    qsizetype at = findKeyword(Sql, top, QStringLiteral("GROUP"), 0);
    if (at < 0) at = findKeyword(Sql, top, QStringLiteral("ORDER"), 0);
    const QString clause = QStringLiteral(" WHERE ") + Condition;
    if (at < 0) return Sql + clause;
    return Sql.left(at - 1) + clause + Sql.mid(at - 1);
}

}  // namespace qx

// Applies a change with the query closed and opens it again if it was open. What is kept is the
// row number, not the record: row 12 becomes row 5 when five rows are left, and after a new sort
// another record may stand there. A closed query stays closed.
void TDataEntity::reopenKeepingRow(const std::function<void()>& change)
{
    const bool wasOpen = Query->Active();
    const int row = wasOpen ? Query->RecNo() : 0;
    if (wasOpen) Query->Close();
    change();
    if (!wasOpen) return;
    Query->Open();
    if (!Query->IsEmpty() && row > 0) Query->SetRecNo(std::min(row, Query->RecordCount()));
}

bool TDataEntity::RenderSQL()
{
    // Text set on the query from outside since the last render becomes the new base.
    if (Query->SQL() != FRendered) FBaseSQL = Query->SQL();
    // The text is always rebuilt from the base, never from the last rendering, so that removing an
    // overlay leaves no trace of it. The sort is placed first and the conditions are inserted
    // afterwards.
    QStringList lines = FBaseSQL;
    if (!FSortOverlay.isEmpty()) {
        static const QRegularExpression orderBy(QStringLiteral(R"(ORDER\s+BY)"));
        int found = -1;
        for (int i = lines.size() - 1; i >= 0 && found < 0; --i)
            if (lines[i].contains(orderBy)) found = i;
        if (found >= 0) {
            QString& line = lines[found];
            // The last ORDER BY is replaced together with what follows it on its line: "SELECT A
            // FROM T ORDER BY A" with the overlay "B DESC" becomes "SELECT A FROM T ORDER BY B
            // DESC".
            line = line.left(line.lastIndexOf(orderBy)) + QStringLiteral("ORDER BY ") + FSortOverlay;
        } else {
            lines << QStringLiteral(" ORDER BY ") + FSortOverlay;
        }
    }
    if (!FFilterOverlays.isEmpty()) {
        QString text = lines.join(QLatin1Char('\n'));
        for (const QString& condition : FFilterOverlays) text = InsertSqlCondition(text, condition);
        lines = text.split(QLatin1Char('\n'));
    }
    FRendered = lines;
    // An unchanged text avoids closing and reopening the query; UpdateSort also uses the result to
    // decide whether to announce a new order.
    if (lines == Query->SQL()) return false;
    reopenKeepingRow([&] { Query->SQL() = lines; });
    return true;
}

// ---------------------------------------------------------------------------------------------
// Filters

QString TDataEntity::MakeFilter(TFieldMatchList& Criteria, QList<TFilterValue>& Equalities)
{
    // Builds the condition from the criteria, joined by AND, and collects in Equalities the values
    // that a new row can be prefilled with. Equalities is assigned at the end, so a criterion that
    // throws leaves the caller's list as it was.
    QString result;
    QList<TFilterValue> fixed;
    for (int i = 0; i < Criteria.Count(); ++i) {
        Field* f = Criteria.getField(i);
        if (!f) f = Query->FindField(Criteria.Strings(i));
        if (!f)
            throw EEntityException(QStringLiteral("El criterio «%1» no corresponde a un campo de %2")
                                       .arg(Criteria.Strings(i), NombreEntidad()));
        const QString given = Criteria.Strings(i);
        // An entry's text is either the field's name, meaning "=", or a comparison that
        // SqlOperator has to know.
        const QString op = given.compare(f->FieldName(), Qt::CaseInsensitive) == 0 ? QStringLiteral("=") : SqlOperator(given);
        if (op.isEmpty())
            throw EEntityException(QStringLiteral("«%1» no es una comparación válida para %2").arg(given, f->DisplayName()));
        const Variant value = Criteria.getValue(i);
        if (op.startsWith(QLatin1String("IS "))) {
            result += f->FieldName() + QLatin1Char(' ') + op;
        } else if (value.isEmptyOrNull()) {
            // SQL comparisons with null are never true, so an empty value turns into a null test:
            // "=" and "LIKE" ask for IS NULL, the other comparisons for IS NOT NULL.
            result += f->FieldName() +
                      (op == QLatin1String("=") || op == QLatin1String("LIKE") ? QStringLiteral(" IS NULL") : QStringLiteral(" IS NOT NULL"));
        } else {
            result += f->FieldName() + QLatin1Char(' ') + op + QLatin1Char(' ') + SqlLiteral(*f, value);
            // Takes in "=", "<=" and ">=", whose own value passes the test. If the field cannot
            // convert the value, it is kept as given.
            if (op.contains(QLatin1Char('='))) {
                Variant converted = value;
                try {
                    converted = f->Convert(value);
                } catch (const std::exception&) {
                }
                fixed.append(TFilterValue{valueText(value), f->FieldName(), converted});
            }
        }
        result += QStringLiteral(" AND ");
    }
    // Removes the last "AND " and leaves one blank: "A = 1 AND " becomes "A = 1 ". Without
    // criteria the result is empty and stays so. The text is later used as a key to find its
    // overlay, so it must be kept exactly as returned.
    result.chop(4);
    Equalities = fixed;
    return result;
}

// Picks the comparison for entries that name just their field: a text value such as "Mar%" gets
// LIKE, other values "=". Entries that already carry a comparison are left alone, and those
// without a field pointer are resolved by name in MakeFilter. The caller's list is changed.
void TDataEntity::Filter(TFieldMatchList& FieldMatch, bool Adding)
{
    for (int i = 0; i < FieldMatch.Count(); ++i) {
        Field* f = FieldMatch.getField(i);
        if (!f || FieldMatch.Strings(i) != f->FieldName()) continue;
        QString op = QStringLiteral("=");
        if (IsStringType(f->DataType())) {
            const QString text = valueText(FieldMatch.getValue(i));
            if (text.contains(QLatin1Char('%')) || text.contains(QLatin1Char('?'))) op = QStringLiteral("LIKE");
        }
        FieldMatch.SetStrings(i, op);
    }
    DoFilter(FieldMatch, Adding);
}

// Replaces the current filter or, when Adding, narrows it. An empty condition leaves the filter
// alone when adding and removes it otherwise. FCurrentFilter is updated after ApplyFilter, which
// still needs the former text to find the overlay it replaces.
void TDataEntity::DoFilter(TFieldMatchList& Criteria, bool Adding)
{
    QList<TFilterValue> equalities;
    QString condition = MakeFilter(Criteria, equalities);
    if (Adding && !FCurrentFilter.isEmpty()) {
        if (condition.isEmpty()) return;
        // The parentheses keep each half whole, and the combined text takes the place of the old
        // filter as a single overlay, so ClearFilter removes both halves at once.
        condition = QStringLiteral("(") + condition + QStringLiteral(") AND (") + FCurrentFilter + QStringLiteral(")");
        // The former equalities still hold; the new ones win for the same field.
        for (const TFilterValue& old : FCurrentFilters) {
            const bool replaced = std::any_of(equalities.begin(), equalities.end(), [&](const TFilterValue& v) {
                return v.FieldName.compare(old.FieldName, Qt::CaseInsensitive) == 0;
            });
            if (!replaced) equalities.prepend(old);
        }
    }
    ApplyFilter(condition, *Query, FCurrentFilter);
    FCurrentFilter = condition;
    FCurrentFilters = equalities;
}

// Swaps one overlay for another and renders, with the controls disabled so that they do not follow
// the query through closing and reopening. The catch enables them again before passing the error
// on, because the disabling has to be balanced on both ways out.
void TDataEntity::ApplyFilter(const QString& Filter, qx::Query& Q, const QString& OldFilter)
{
    if (&Q != Query.get()) throw EEntityException(QStringLiteral("Los filtros se aplican sólo a la consulta de la entidad"));
    Q.DisableControls();
    try {
        if (!OldFilter.isEmpty()) FFilterOverlays.removeOne(OldFilter);
        if (!Filter.isEmpty()) FFilterOverlays.append(Filter);
        RenderSQL();
    } catch (...) {
        Q.EnableControls();
        throw;
    }
    Q.EnableControls();
}

// Removes one overlay by its exact text and leaves the others in place. An unknown text or another
// query is ignored here, while ApplyFilter throws for a foreign query.
void TDataEntity::ClearFilter(const QString& Filter, qx::Query& Q)
{
    if (&Q != Query.get() || !FFilterOverlays.contains(Filter)) return;
    Q.DisableControls();
    try {
        FFilterOverlays.removeOne(Filter);
        RenderSQL();
    } catch (...) {
        Q.EnableControls();
        throw;
    }
    Q.EnableControls();
}

// The text is copied before the member is cleared, since the overload needs it to find the
// overlay. The prefill values go too, so new rows no longer receive them.
void TDataEntity::ClearFilter()
{
    if (FCurrentFilter.isEmpty()) return;
    FCurrentFilters.clear();
    const QString old = FCurrentFilter;
    FCurrentFilter.clear();
    ClearFilter(old, *Query);
}

// ---------------------------------------------------------------------------------------------
// Sort groups

int TDataEntity::SortGroupsCount()
{
    int n = 0;
    for (int i = 0; i < Query->FieldCount(); ++i)
        if (Query->Fields(i).Kind() == FieldKind::Data) ++n;
    return n;
}

void TDataEntity::AddSortGroupFields(int Index, QList<Field*>& List)
{
    // Only data fields: the server cannot order by a calculated one.
    for (int i = 0, n = 0; i < Query->FieldCount(); ++i) {
        Field& f = Query->Fields(i);
        if (f.Kind() != FieldKind::Data) continue;
        // Counts data fields only: with the fields A, a calculated B and C, index 1 gives C. An
        // index past the last data field adds nothing.
        if (n++ == Index) {
            List.append(&f);
            return;
        }
    }
}

// Creates one group and one checkable action per sort group, with Tag holding the zero-based index
// while the names count from one: SG1 has Tag 0. Groups are created only for a query with
// persistent fields; without them there is no sort and FCurrentSort is -1. Being marked as done,
// it creates no second set of actions.
void TDataEntity::BuildSortGroups()
{
    if (!FYaAbierto && FSortGroups.isEmpty() && Query->HasPersistentFields()) {
        for (int i = 0, n = SortGroupsCount(); i < n; ++i) {
            QList<Field*> group;
            AddSortGroupFields(i, group);
            FSortGroups.append(group);
            auto* action = new TAction(this, QStringLiteral("SG%1").arg(i + 1), Actions);
            action->Category = QStringLiteral("Sorting");
            action->Tag = i;
            action->setCheckable(true);
            action->OnUpdate = [this](TAction* a) { SortGroupActionUpdate(a); };
            action->OnExecute = [this](TAction* a) { SortGroupActionExecute(a); };
            SetUpSortGroupAction(i, action);
            FSortActions.append(action);
        }
    }
    FYaAbierto = true;
    if (FSortGroups.isEmpty()) {
        FCurrentSort = -1;
        return;
    }
    // A group chosen earlier and still in range is kept; otherwise the first one becomes current.
    if (FCurrentSort < 0 || FCurrentSort >= FSortGroups.size()) FCurrentSort = 0;
    UpdateSort();
}

// Forces the groups to be built if the query was never opened, so LoadPrefs can check a stored
// index against the real number.
int TDataEntity::GetSortCount()
{
    if (!FYaAbierto) QueryBeforeOpen(*Query);
    return FSortGroups.size();
}

const QList<Field*>* TDataEntity::GetSortFields(int Index) const
{
    return Index >= 0 && Index < FSortGroups.size() ? &FSortGroups[Index] : nullptr;
}

TAction* TDataEntity::GetSortAction(int Index) const
{
    return Index >= 0 && Index < FSortActions.size() ? FSortActions[Index] : nullptr;
}

int TDataEntity::GetSortFieldCount() const
{
    const QList<Field*>* group = GetSortFields(FCurrentSort);
    return group ? group->size() : 0;
}

void TDataEntity::SetUpSortGroupAction(int Index, TAction* Action)
{
    QStringList names;
    if (const QList<Field*>* group = GetSortFields(Index))
        for (Field* f : *group) names << f->DisplayName();
    Action->setCaption(names.join(QStringLiteral(", ")));
    Action->setHint(QStringLiteral("Ordenar por %1").arg(Action->Caption()));
}

void TDataEntity::SortGroupActionUpdate(TAction* Sender)
{
    Sender->setChecked(Sender->Tag == FCurrentSort);
    const bool visible = FCurrentSort >= 0;
    Sender->setVisible(visible);
    Sender->setEnabled(visible && sourceState() == DataSetState::Browse);
}

// Choosing another group switches to it; choosing the current one reverses each of its fields. The
// direction lives in the field's Tag: negative is descending, and 0 or more ascending, so 1 and 0
// become -1 and -1 becomes 1.
void TDataEntity::SortGroupActionExecute(TAction* Sender)
{
    if (Sender->Tag != FCurrentSort) {
        SetSortGroup(Sender->Tag);
        return;
    }
    if (const QList<Field*>* group = GetSortFields(FCurrentSort))
        for (Field* f : *group) f->SetTag(f->Tag() < 0 ? 1 : -1);
    UpdateSort();
}

// An index out of range is ignored, so passing back a former value of -1 changes nothing.
void TDataEntity::SetSortGroup(int Index)
{
    if (Index < 0 || Index >= FSortGroups.size()) return;
    FCurrentSort = Index;
    UpdateSort();
}

bool TDataEntity::GetSortAscending(int Index) const
{
    const QList<Field*>* group = GetSortFields(FCurrentSort);
    return group && Index >= 0 && Index < group->size() && (*group)[Index]->Tag() >= 0;
}

// Changes the Tag only; the rows follow at the next UpdateSort. A Tag of 0 already counts as
// ascending and is left for sortClause to turn into 1.
void TDataEntity::SetSortAscending(int Index, bool Ascending)
{
    const QList<Field*>* group = GetSortFields(FCurrentSort);
    if (!group || Index < 0 || Index >= group->size()) return;
    Field* f = (*group)[Index];
    if (Ascending && f->Tag() != 0)
        f->SetTag(1);
    else if (!Ascending && f->Tag() >= 0)
        f->SetTag(-1);
}

// Returns the field's Tag as its direction, and 0 when the field is not in the current group; a
// field whose Tag was never set gives 0 as well.
int TDataEntity::FieldInSort(Field* Field)
{
    const QList<qx::Field*>* group = GetSortFields(FCurrentSort);
    return group && group->contains(Field) ? Field->Tag() : 0;
}

// Flips the direction without reordering: the caller has to run UpdateSort for the query to
// change. A field outside the current group, or without a direction, is refused.
bool TDataEntity::ChangeFieldSort(Field* Field)
{
    if (FieldInSort(Field) == 0) return false;
    Field->SetTag(-Field->Tag());
    return true;
}

// Leaves a current group that already contains the field alone, so its direction and the rows stay
// as they are. The return value tells whether some group could serve the field.
bool TDataEntity::SortWithField(Field* Field)
{
    const QList<qx::Field*>* current = GetSortFields(FCurrentSort);
    if (current && current->contains(Field)) return true;
    bool found = false;
    Query->DisableControls();
    try {
        for (int i = 0; i < FSortGroups.size(); ++i) {
            if (!FSortGroups[i].contains(Field)) continue;
            SetSortGroup(i);
            found = true;
        }
    } catch (...) {
        Query->EnableControls();
        throw;
    }
    Query->EnableControls();
    return found;
}

// Writes the current group as an ORDER BY list: A with Tag -1 and B with Tag 0 give "A DESC,B".
// Ascending fields are set to 1 on the way, so that FieldInSort reports them as sorted.
// FCurrentSort must be a valid index, which UpdateSort checks first.
QString TDataEntity::sortClause() const
{
    QStringList parts;
    for (Field* f : FSortGroups[FCurrentSort]) {
        if (f->Tag() < 0) {
            parts << f->FieldName() + QStringLiteral(" DESC");
        } else {
            f->SetTag(1);
            parts << f->FieldName();
        }
    }
    return parts.join(QLatin1Char(','));
}

// Renders the current group into the query. OnSortChange comes after the controls are enabled
// again, and just when the text really changed, so handlers see the reordered rows.
void TDataEntity::UpdateSort()
{
    if (FCurrentSort < 0 || FCurrentSort >= FSortGroups.size()) return;
    Query->DisableControls();
    bool changed = false;
    try {
        FSortOverlay = sortClause();
        changed = RenderSQL();
    } catch (...) {
        Query->EnableControls();
        throw;
    }
    Query->EnableControls();
    if (changed && OnSortChange) OnSortChange(this);
}

// ---------------------------------------------------------------------------------------------
// Sort preferences

namespace {

// This name is the key under which a field's direction is stored. Without a component name it is
// built from the query and the field: "Query" and "CODE" give "QueryCODE". Another rule here would
// orphan preferences already saved.
QString fieldComponentName(const qx::Query& q, const Field& f)
{
    return f.Name().isEmpty() ? q.Name() + f.FieldName() : f.Name();
}

}  // namespace

// Stores the index of the current group and the direction of its fields, not those of other
// groups. If the index cannot be saved the directions are not tried, because LoadPrefs reads
// nothing without it.
void TDataEntity::SavePrefs()
{
    const QList<Field*>* group = GetSortFields(FCurrentSort);
    if (!FPrefStore || !group) return;
    if (!FPrefStore->Save(objectName(), QStringLiteral("CurrentSort"), QString::number(FCurrentSort))) return;
    for (Field* f : *group) FPrefStore->Save(objectName(), fieldComponentName(*Query, *f), QString::number(f->Tag()));
}

// Reads the index first, since it decides which fields' directions to load. An unreadable or
// outdated index leaves no group current. A stored direction that is not a number becomes 0, which
// sorts ascending, and the closing UpdateSort brings the result into the query.
void TDataEntity::LoadPrefs()
{
    if (!FPrefStore) return;
    QString text;
    if (!FPrefStore->Load(objectName(), QStringLiteral("CurrentSort"), text)) return;
    bool ok = false;
    int index = text.trimmed().toInt(&ok);
    if (!ok || index < 0 || index >= GetSortCount()) index = -1;
    FCurrentSort = index;
    const QList<Field*>* group = GetSortFields(index);
    if (!group) return;
    for (Field* f : *group) {
        QString tag;
        if (FPrefStore->Load(objectName(), fieldComponentName(*Query, *f), tag)) f->SetTag(StrToIntDef(tag.trimmed(), 0));
    }
    UpdateSort();
}

// ---------------------------------------------------------------------------------------------
// Lookup descriptors

TEntityLookup::TEntityLookup(TDataEntity* AOwner) { FEntities[at(TLookupMember::lmMain)] = AOwner; }

// Goes through setEntity so that an entity borrowed from the broker is given back.
TEntityLookup::~TEntityLookup() { setEntity(TLookupMember::lmChild, nullptr); }

// Only records the declaration. In both pairs position 0 is the key and position 1 the shown
// value, and FieldValidate relies on that order to get from one to the other.
void TEntityLookup::Declare(Field* KeyField, Field* ShownField, const QString& LookupClass, const QString& KeyName,
                            const QString& ShownName)
{
    FFields = {KeyField, ShownField};
    FLookupEntityClass = LookupClass;
    FLookupEntityFields = {KeyName, ShownName};
}

// Changes the lookup entity; the owner's side is fixed. Just an entity that getEntity took from
// the broker is released, and the new one counts as not borrowed, so its release stays with
// whoever passed it in.
void TEntityLookup::setEntity(TLookupMember Member, TDataEntity* Entity)
{
    if (Member != TLookupMember::lmChild) return;
    TDataEntity*& current = FEntities[at(TLookupMember::lmChild)];
    if (current && FFromBroker) {
        // By class name and pointer: the instance may already be gone while the broker closes.
        TEntityBroker* broker = Owner() ? Owner()->MyEntityBroker() : nullptr;
        if (broker && !QCoreApplication::closingDown())
            if (TBrokerData* bd = broker->findData(FLookupEntityClass)) bd->releaseEntity(current);
    }
    current = Entity;
    FFromBroker = false;
}

// Fetches the lookup entity from the broker on first use and keeps it. A failure gives null, and
// the next call tries again; callers must therefore be ready for null.
TDataEntity* TEntityLookup::getEntity(TLookupMember Member)
{
    TDataEntity*& e = FEntities[at(Member)];
    // A lookup on a class that no loaded module registers finds nothing; that is no error.
    if (!e && Member == TLookupMember::lmChild && Owner() && Owner()->MyEntityBroker() && !FLookupEntityClass.isEmpty() &&
        Owner()->MyEntityBroker()->EntityExists(FLookupEntityClass)) {
        try {
            e = Owner()->MyEntityBroker()->getEntity(FLookupEntityClass, TEntityType::etLookup);
            FFromBroker = e != nullptr;
        } catch (const std::exception&) {
            e = nullptr;
        }
    }
    // A lookup field that lost a freed entity reads the one that replaces it.
    if (Field* shown = FFields[at(TLookupMember::lmChild)];
        e && Member == TLookupMember::lmChild && shown && shown->Lookup() && !shown->LookupDataSet())
        shown->SetLookupDataSet(e->Query.get());
    return e;
}

// For an entity that is going away: drops the pointer without releasing it, and detaches the shown
// field from its query. Clearing FFromBroker keeps setEntity from returning it later, and
// getEntity may then fetch a replacement.
void TEntityLookup::ForgetEntity(const TDataEntity* Entity)
{
    TDataEntity*& current = FEntities[at(TLookupMember::lmChild)];
    if (!Entity || current != Entity) return;
    Field* shown = FFields[at(TLookupMember::lmChild)];
    if (shown && shown->LookupDataSet() == Entity->Query.get()) shown->SetLookupDataSet(nullptr);
    current = nullptr;
    FFromBroker = false;
}

QString TEntityLookup::getClase(TLookupMember Member) const
{
    if (Member == TLookupMember::lmChild) return FLookupEntityClass;
    return Owner() ? Owner()->ClaseEntidad() : QString();
}

// Member selects the side, the owner's or the lookup entity's, and Which selects key or shown
// field. Asking for the lookup side may fetch the entity from the broker.
Field* TEntityLookup::getField(TLookupMember Member, TLookupMember Which)
{
    if (Member == TLookupMember::lmMain) return FFields[at(Which)];
    TDataEntity* le = getEntity(TLookupMember::lmChild);
    return le ? le->Query->FindField(FLookupEntityFields[at(Which)]) : nullptr;
}

QString TEntityLookup::getFieldName(TLookupMember Member, TLookupMember Which)
{
    if (Member == TLookupMember::lmChild) return FLookupEntityFields[at(Which)];
    Field* f = FFields[at(Which)];
    return f ? f->FieldName() : QString();
}

// Hooks FieldValidate into both fields and remembers their former handlers. The old hooks are
// taken off first: otherwise a second call would store this lookup's own handler as the former one
// and lose the original. If the broker does not know the lookup class, the two fields are hidden
// instead of hooked.
void TEntityLookup::PrepararValidacion()
{
    for (std::size_t i = 0; i < 2; ++i) {
        if (FHooked[i] && FFields[i]) FFields[i]->OnValidate = FOldValidate[i];
        FHooked[i] = false;
        FOldValidate[i] = nullptr;
    }
    try {
        TEntityBroker* broker = Owner() ? Owner()->MyEntityBroker() : nullptr;
        if (!broker || !broker->EntityExists(FLookupEntityClass)) {
            for (Field* f : FFields)
                if (f) f->SetVisible(false);
            return;
        }
        for (std::size_t i = 0; i < 2; ++i) {
            Field* f = FFields[i];
            if (!f) continue;
            FOldValidate[i] = f->OnValidate;
            FHooked[i] = true;
            f->OnValidate = [this](Field& changed) { FieldValidate(changed); };
        }
    } catch (const std::exception& e) {
        EntityLog(QStringLiteral("[%1] búsqueda en %2: %3").arg(getClase(TLookupMember::lmMain), FLookupEntityClass,
                                                                QString::fromUtf8(e.what())));
    }
}

// Switches the lookup entity to the first sort group that has the field, if it restricts searches
// to its sort. Returns the former group for the caller to restore, or -2 for no change; -1 cannot
// serve for that because it already means no current sort.
int TEntityLookup::sortFor(TDataEntity* Entity, Field* Field)
{
    if (!Entity->ForceInSort() || Entity->InCurrentSort(Field)) return -2;
    const int former = Entity->SortGroup();
    for (int g = 0; g < Entity->SortGroupCount(); ++g) {
        const QList<qx::Field*>* group = Entity->GetSortFields(g);
        if (!group || !group->contains(Field)) continue;
        Entity->Query->DisableControls();
        try {
            Entity->SetSortGroup(g);
        } catch (...) {
            Entity->Query->EnableControls();
            throw;
        }
        Entity->Query->EnableControls();
        return former;
    }
    return -2;
}

Variant TEntityLookup::lookupIn(TDataEntity* Entity, Field* Match, const Variant& Value, const QString& Result)
{
    TFieldMatchList criteria;
    criteria.Add(Match, Value);
    TFieldMatchList results;
    results.Add(Result);
    return Entity->Lookup(criteria, results) ? results.getValue(0) : Variant::Null();
}

// When the shown field lives in another dataset, that row needs the same key. The target is the
// first name of the shown field's key list: "A;B" gives A.
void TEntityLookup::copyKeyToLookupRow()
{
    Field* key = FFields[at(TLookupMember::lmMain)];
    Field* shown = FFields[at(TLookupMember::lmChild)];
    try {
        const QString name = shown->KeyFields().section(QLatin1Char(';'), 0, 0).trimmed();
        if (Field* target = shown->GetDataSet()->FindField(name)) target->SetValue(key->Value());
    } catch (...) {
        // the lookup row follows when it can
    }
}

// Completes the other field when one of the pair changes: a key finds its shown value, a shown
// value finds its key. A value that is not found clears the other field and is refused with an
// Abort, and an empty value just clears it. Example: key 7 is entered, the lookup row 7 holds "X",
// and the shown field becomes "X".
void TEntityLookup::FieldValidate(Field& Field)
{
    if (FInValidate) return;
    FInValidate = true;
    // Writing the other field below triggers this handler again, and the flag makes that inner
    // call return at once. The guard object resets it on each way out, including the Abort.
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{FInValidate};

    const std::size_t changed = &Field == FFields[at(TLookupMember::lmMain)] ? 0 : 1;
    qx::Field* target = FFields[1 - changed];
    // The field's original validation still runs, and before the search, so a value it refuses by
    // throwing causes no lookup.
    if (FOldValidate[changed]) FOldValidate[changed](Field);
    TDataEntity* owner = Owner();
    if (!owner || owner->FInLookup) return;
    qx::Field* key = FFields[at(TLookupMember::lmMain)];
    qx::Field* shown = FFields[at(TLookupMember::lmChild)];
    const bool shownInRow = key && shown && shown->GetDataSet() != key->GetDataSet();
    if (shownInRow && changed == 0) copyKeyToLookupRow();

    // Marks the owner as well, because the field written below may belong to other lookups of the
    // same entity, which would start searches of their own.
    owner->FInLookup = true;
    struct Unmark {
        bool& flag;
        ~Unmark() { flag = false; }
    } unmark{owner->FInLookup};
    const Variant value = Field.Value();
    Variant result = Variant::Null();
    if (!value.isEmptyOrNull()) {
        TDataEntity* le = getEntity(TLookupMember::lmChild);
        if (!le) return;  // no lookup entity: nothing to check against
        if (!le->Active()) le->Open();
        qx::Field* match = le->Query->FindField(FLookupEntityFields[changed]);
        if (!match) return;
        // Unlike ShownValue, this leaves the lookup entity in the new order.
        sortFor(le, match);
        result = lookupIn(le, match, value, FLookupEntityFields[1 - changed]);
        // A key that is there stays valid when its shown value is not: an empty column, or a
        // lookup field that a lookup under another lookup does not compute.
        if (result.isEmptyOrNull() && changed == 0 && !lookupIn(le, match, value, match->FieldName()).isEmptyOrNull()) {
            if (target) target->Clear();
            return;
        }
    }
    if (result.isEmptyOrNull()) {
        if (target) target->Clear();
        if (!value.isEmptyOrNull()) throw Abort();
    } else if (target) {
        target->SetValue(result);
    }
    if (shownInRow && changed == 1) copyKeyToLookupRow();
}

// Finds the shown value for the owner's current key, opening the lookup entity if needed. It
// restores the sort it changed, also after an error, because it is called for mere display and
// must not reorder rows that others may be looking at. Null stands for no key, no entity or no
// match.
Variant TEntityLookup::ShownValue()
{
    Field* key = FFields[at(TLookupMember::lmMain)];
    if (!key || key->IsNull()) return Variant::Null();
    TDataEntity* le = getEntity(TLookupMember::lmChild);
    if (!le) return Variant::Null();
    if (!le->Active()) le->Open();
    Field* leKey = le->Query->FindField(FLookupEntityFields[at(TLookupMember::lmMain)]);
    if (!leKey) return Variant::Null();
    const int former = sortFor(le, leKey);
    Variant value;
    try {
        value = lookupIn(le, leKey, key->Value(), FLookupEntityFields[at(TLookupMember::lmChild)]);
    } catch (...) {
        if (former != -2) le->SetSortGroup(former);
        throw;
    }
    if (former != -2) le->SetSortGroup(former);
    return value;
}

// Writes the shown value for the current key into its field, or clears it when the key is null.
// Errors are swallowed, so callers cannot tell whether it worked.
void TEntityLookup::LookupChild()
{
    Field* key = FFields[at(TLookupMember::lmMain)];
    Field* shown = FFields[at(TLookupMember::lmChild)];
    if (!key || !shown || !Owner()) return;
    try {
        if (!key->IsNull()) {
            const Variant value = ShownValue();
            // The former mark is restored rather than cleared, since this can run while a search
            // of the same owner is in progress and must not end its protection.
            const bool was = Owner()->FInLookup;
            Owner()->FInLookup = true;  // writing the shown value needs no second search
            try {
                SetLookupResult(value, shown);
            } catch (...) {
                Owner()->FInLookup = was;
                throw;
            }
            Owner()->FInLookup = was;
        } else if (!Owner()->Query->IsEmpty()) {
            SetLookupResult(Variant::Null(), shown);
        }
    } catch (...) {
        // errors while recomputing shown values are ignored
    }
}

void TEntityLookup::SetLookupResult(const Variant& Value, Field* Field)
{
    if (!Field) return;
    // Clearing is left out on an empty dataset, where there is no row to change.
    if (!Value.isEmptyOrNull())
        Field->SetValue(Value);
    else if (Field->GetDataSet() && !Field->GetDataSet()->IsEmpty())
        Field->Clear();
}

// ---------------------------------------------------------------------------------------------
// Locating and value lookups

bool TDataEntity::InCurrentSort(const Field* Field) const
{
    const QList<qx::Field*>* group = GetSortFields(FCurrentSort);
    return group && group->contains(const_cast<qx::Field*>(Field));
}

namespace {

Field* criterionField(qx::Query& q, TFieldMatchList& list, int i)
{
    Field* f = list.getField(i);
    return f ? f : q.FindField(list.getFieldName(i));
}

// The key names joined by ";" and the value, or the array of values for several.
void keysOf(TFieldMatchList& list, QString& names, Variant& values)
{
    QStringList n;
    std::vector<Variant> v;
    for (int i = 0; i < list.Count(); ++i) {
        n << list.getFieldName(i);
        Variant value = list.getValue(i);
        // A search for the beginning of a text ("LIKE" with the pattern's "%") is a partial
        // key: the position search would take the "%" literally and find nothing.
        if (list.Strings(i).compare(QLatin1String("LIKE"), Qt::CaseInsensitive) == 0 && value.type() == VarType::String) {
            // "Mar%" becomes "Mar", and the partial-key option in LocateIn then does the work of
            // the pattern. A "%" elsewhere in the text stays.
            QString text = value.toString();
            if (text.endsWith(QLatin1Char('%'))) value = Variant(text.chopped(1));
        }
        v.push_back(value);
    }
    names = n.join(QLatin1Char(';'));
    // A single criterion goes as a bare value and several as an array in the order of the names:
    // the names "A;B" go with the values of A and B.
    values = v.size() == 1 ? v.front() : Variant::Array(std::move(v));
}

}  // namespace

// Tells whether a calculated field takes part, in which case LocateIn and LookupIn have to switch
// the computing of lookups on for the search.
bool TDataEntity::CheckLookup(TFieldMatchList& Criteria)
{
    for (int i = 0; i < Criteria.Count(); ++i)
        if (Field* f = criterionField(*Query, Criteria, i); f && f->Calculated()) return true;
    return false;
}

bool TDataEntity::Locate(TFieldMatchList& FieldMatch)
{
    if (FieldMatch.Count() == 0) return false;
    // Only an entity that has a sort restricts searches to it.
    if (FForceInSort && GetSortFields(FCurrentSort)) {
        // Removes from the caller's own list the criteria outside the current sort, so a caller
        // that needs them afterwards must pass a copy. It runs backwards because Delete shifts the
        // entries behind it. If none is left, the search reports not found.
        for (int i = FieldMatch.Count() - 1; i >= 0; --i)
            if (!InCurrentSort(criterionField(*Query, FieldMatch, i))) FieldMatch.Delete(i);
    }
    return FieldMatch.Count() > 0 && DoLocate(FieldMatch);
}

bool TDataEntity::DoLocate(TFieldMatchList& Criteria) { return LocateIn(*Query, Criteria); }

// Moves the query to the first match, ignoring case and accepting the beginning of a text. When a
// criterion is a calculated field and computing is off, it is switched on for the search and off
// again on both ways out.
bool TDataEntity::LocateIn(DataSet& Data, TFieldMatchList& Criteria)
{
    const bool raise = !CalcularLookups() && CheckLookup(Criteria);
    if (raise) SetDoCalcLookups(true);
    QString names;
    Variant values;
    keysOf(Criteria, names, values);
    bool found = false;
    Data.DisableControls();
    try {
        found = Data.Locate(names, values, LocateOption::CaseInsensitive | LocateOption::PartialKey);
    } catch (...) {
        Data.EnableControls();
        if (raise) SetDoCalcLookups(false);
        throw;
    }
    Data.EnableControls();
    if (raise) SetDoCalcLookups(false);
    return found;
}

// Reads values from a matching row through DoLookup. A criterion on a calculated shown field is
// first translated into its key, found in the lookup entity: the shown value "X" becomes, say, key
// 7, and the own rows are then searched for 7. The caller's criteria are rewritten in the process,
// which is why callers build fresh lists.
bool TDataEntity::Lookup(TFieldMatchList& FieldMatch, TFieldMatchList& ResultMatch)
{
    if (FieldMatch.Count() == 0) return false;
    for (int i = 0; i < FieldMatch.Count(); ++i) {
        Field* f = criterionField(*Query, FieldMatch, i);
        if (!f || !f->Calculated()) continue;
        for (const auto& d : FLookups) {
            Field* shown = d->getField(TLookupMember::lmMain, TLookupMember::lmChild);
            Field* key = d->getField(TLookupMember::lmMain, TLookupMember::lmMain);
            if (!shown || !key || shown->FieldName().compare(f->FieldName(), Qt::CaseInsensitive) != 0) continue;
            // Read out before the entry is turned into one on the key field, whose value is set at
            // the end of the block.
            const Variant shownValue = FieldMatch.getValue(i);
            FieldMatch.setField(i, key);
            Variant keyValue = Variant::Null();
            if (TDataEntity* le = d->getEntity(TLookupMember::lmChild)) {
                if (!le->Active()) le->Open();
                const QString leShown = d->getFieldName(TLookupMember::lmChild, TLookupMember::lmChild);
                const QString leKey = d->getFieldName(TLookupMember::lmChild, TLookupMember::lmMain);
                TFieldMatchList byShown;
                byShown.Add(leShown, shownValue);
                TFieldMatchList found;
                found.Add(leKey);
                if (le->Lookup(byShown, found)) {
                    keyValue = found.getValue(0);
                } else {
                    // Second try with Locate, which also accepts the beginning of a text and moves
                    // the lookup entity's row. It needs a new list because Lookup may have
                    // rewritten byShown. If this fails too, the key stays null and the search goes
                    // on with that.
                    TFieldMatchList again;
                    again.Add(leShown, shownValue);
                    if (le->Locate(again))
                        if (Field* k = le->Query->FindField(leKey)) keyValue = k->Value();
                }
            }
            FieldMatch.setValue(i, keyValue);
            break;
        }
    }
    return DoLookup(FieldMatch, ResultMatch);
}

bool TDataEntity::DoLookup(TFieldMatchList& Criteria, TFieldMatchList& Results)
{
    return LookupIn(*Query, Criteria, Results);
}

// Fills Results from the matching row and returns true; without a match Results keeps its values.
// Computing of lookups is switched on when a result field is calculated, and off again afterwards,
// also after an error.
bool TDataEntity::LookupIn(DataSet& Data, TFieldMatchList& Criteria, TFieldMatchList& Results)
{
    const bool raise = !CalcularLookups() && CheckLookup(Results);
    if (raise) SetDoCalcLookups(true);
    QString names;
    Variant values;
    keysOf(Criteria, names, values);
    QStringList resultNames;
    for (int i = 0; i < Results.Count(); ++i) resultNames << Results.getFieldName(i);
    Variant result;
    try {
        result = Data.Lookup(names, values, resultNames.join(QLatin1Char(';')));
    } catch (...) {
        if (raise) SetDoCalcLookups(false);
        throw;
    }
    if (raise) SetDoCalcLookups(false);
    if (result.isEmptyOrNull() || (result.type() == VarType::Boolean && !result.toBool())) return false;
    // Several result fields come back as an array in the order asked for, a single one as a bare
    // value. The loop stops at the shorter of the two, so neither list is overrun.
    if (result.isArray()) {
        for (int i = 0; i < Results.Count() && i < result.arrayLength(); ++i) Results.setValue(i, result[i]);
    } else {
        Results.setValue(0, result);
    }
    return true;
}
