#include "framework/core/UDataEntity.h"

#include "framework/core/EntityActions.h"
#include "framework/core/UEntityBroker.h"
#include "framework/core/Udialogo.h"

#include "platform/db/Database.h"
#include "platform/db/DbError.h"
#include "platform/db/SqlStatement.h"
#include "platform/db/Transaction.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QThread>

using namespace qx;

namespace {

const char* const kUpdateFailed = "No se pudo realizar el cambio";
const char* const kConfirmDelete = "¿Desea eliminar permanentemente el elemento?";
const char* const kRequired = "Debe especificar un contenido para %1";
const char* const kMayorCero = "%1 debe ser mayor que 0";
const char* const kFechaInvalida = "%1 debe ser una fecha válida";
const char* const kFechaMenor = "%1 debe ser menor que %2";
const char* const kFechaMayor = "%1 debe ser mayor a %2";

QString errorText(const std::exception& e)
{
    if (auto* db = dynamic_cast<const DbError*>(&e)) return db->ServerText().isEmpty() ? db->Message() : db->ServerText();
    if (auto* qe = dynamic_cast<const qx::Exception*>(&e)) return qe->Message();
    return QString::fromUtf8(e.what());
}

QString shortDate(TDateTime value) { return ToQDate(value).toString(QStringLiteral("dd/MM/yyyy")); }

bool isEditState(DataSetState s) { return s == DataSetState::Edit || s == DataSetState::Insert; }

}  // namespace

namespace qx {

QString TableNameFromSql(const QString& sql)
{
    // The first word after FROM, whatever white space (line breaks included) surrounds it.
    static const QRegularExpression from(QStringLiteral(R"((?:^|\s)FROM\s+([^\s,;()]+))"),
                                         QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = from.match(sql);
    return m.hasMatch() ? m.captured(1).toUpper() : QString();
}

}  // namespace qx

bool safeIs(const TDataEntity* Obj, const EntityClass* AClass)
{
    if (!Obj) return true;
    if (!AClass) return false;
    return Obj->ClassType()->InheritsFrom(AClass);
}

TEntityLookup::~TEntityLookup() = default;

// ---------------------------------------------------------------------------------------------
// TDataSetAction

TDataSetAction::TDataSetAction(QObject* owner, const QString& name, Kind kind, qx::TActionList* list)
    : qx::TAction(owner, name, list), kind_(kind)
{
}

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

TDataEntity::~TDataEntity()
{
    delete Actions;  // its handlers point here; nothing may update them from now on
    Actions = nullptr;
    FCnt.reset();
    FLookups.clear();
    Source.reset();
    LookupSource.reset();
    for (qx::Query* q : {Query.get(), QLookup.get()}) {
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

void TDataEntity::Construct()
{
    initialize();
    DataModuleCreate();
    for (int i = 0, n = ClassType()->LookupCount(); i < n; ++i)
        if (auto lookup = NewLookupData()) FLookups.push_back(std::move(lookup));
    AfterConstruction();
}

void TDataEntity::initialize() { buildComponents(); }

void TDataEntity::buildComponents()
{
    QString name = ClassType()->ClassName();
    if (name.startsWith(QLatin1Char('T'))) name.remove(0, 1);
    setObjectName(name);

    Query = std::make_unique<qx::Query>();
    Query->SetName(QStringLiteral("Query"));
    Query->SetCachedUpdates(true);
    Query->SetAutoCalcFields(false);
    ABMObject = std::make_unique<UpdateSql>();
    ABMObject->ModifySQL() = QStringList{QString::fromLatin1(kNoUpdate)};
    ABMObject->InsertSQL() = QStringList{QString::fromLatin1(kNoInsert)};
    ABMObject->DeleteSQL() = QStringList{QString::fromLatin1(kNoDelete)};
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
        ABMLookup->SQL(k) = QStringList{QStringLiteral("DUMMY QUERY")};
    QLookup->SetUpdateObject(ABMLookup.get());
    QLookup->OnUpdateRecord = [this](DataSet& ds, UpdateKind k, UpdateAction& a) { QLookupUpdateRecord(ds, k, a); };
    LookupSource = std::make_unique<TDEDataSource>(QLookup.get());
    LookupSource->SetName(QStringLiteral("LookupSource"));
    LookupSource->SetAutoEdit(false);

    Actions = new TActionList(this, QStringLiteral("Actions"));
    Actions->OnUpdate = [this](TAction* a, bool& handled) { ActionsUpdate(a, handled); };
    for (const EntityActionSpec& spec : EntityActionTable()) {
        const QString actionName = QString::fromLatin1(spec.name);
        TAction* a = nullptr;
        if (spec.dataSetAction) {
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
        a->setCaption(QString::fromUtf8(spec.caption));
        a->setHint(QString::fromUtf8(spec.hint));
        a->ImageIndex = spec.imageIndex;
        a->setShortCut(spec.shortCut);
        a->SecondaryShortCuts = spec.secondary;
        a->setEnabled(spec.startsEnabled);
        a->setVisible(spec.startsVisible);
        switch (spec.kind) {
        case EntityActionKind::Borrar:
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

void TDataEntity::DataModuleCreate()
{
    SetReadOnly(StatementsAreReadOnly());
    ABMObject->SetDataSet(Query.get());
}

void TDataEntity::BeforeDestruction()
{
    DataModuleDestroy();
    SetPrefSave(nullptr);
}

// ---------------------------------------------------------------------------------------------
// State

bool TDataEntity::StatementsAreReadOnly() const
{
    return IsReadOnlyStatements(ABMObject->InsertSQL().join(QLatin1Char('\n')),
                                ABMObject->ModifySQL().join(QLatin1Char('\n')),
                                ABMObject->DeleteSQL().join(QLatin1Char('\n')));
}

bool TDataEntity::GetActive() const { return Query && Query->Active(); }

void TDataEntity::SetReadOnly(bool Value)
{
    FReadOnly = Value;
    Query->SetUpdateObject(Value ? nullptr : ABMObject.get());
}

void TDataEntity::SetDatabase(qx::Database* db)
{
    FCnt.reset();
    Query->SetDatabase(db);
    QLookup->SetDatabase(db);
}

qx::Database* TDataEntity::GetDatabase() const { return Query ? Query->GetDatabase() : nullptr; }

DataSetState TDataEntity::sourceState() const { return Source ? Source->State() : DataSetState::Inactive; }

void TDataEntity::SetPrefSave(IPrefStore* Store)
{
    if (FPrefStore) SavePrefs();
    FPrefStore = Store;
    if (FPrefStore) LoadPrefs();
}

bool TDataEntity::getShowLookups() const { return QLookup->GetDataSource() && FShowingLookups; }

void TDataEntity::setShowLookups(bool v)
{
    if (!QLookup->GetDataSource()) return;
    FShowingLookups = v;
    if (v && !QLookup->Active())
        QLookup->Open();
    else if (!v && QLookup->Active())
        QLookup->Close();
}

TEntityLookup* TDataEntity::getLData(int Index) const
{
    return Index >= 0 && Index < EntityLookupCount() ? FLookups[static_cast<std::size_t>(Index)].get() : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Opening

void TDataEntity::Open()
{
    if (Query->Active()) Query->Close();
    SetReadOnly(StatementsAreReadOnly());
    enum class Then { Nothing, Create, Alter } then = Then::Nothing;
    try {
        Query->Open();
        return;
    } catch (const DbError&) {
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

void TDataEntity::QueryBeforeOpen(DataSet&) {}

void TDataEntity::QueryAfterOpen(DataSet&)
{
    if (FShowingLookups && !QLookup->Active()) QLookup->Open();
}

void TDataEntity::QueryBeforeClose(DataSet&)
{
    if (QLookup->Active()) QLookup->Close();
}

// ---------------------------------------------------------------------------------------------
// Posting, deleting, cancelling

void TDataEntity::QueryBeforePost(DataSet&)
{
    for (int i = 0; i < Query->FieldCount(); ++i)
        if (!ValidFieldContent(&Query->Fields(i), true)) throw Abort();
}

void TDataEntity::QueryUpdateRecord(DataSet&, UpdateKind UpdateKind, UpdateAction& UpdateAction)
{
    ABMObject->Apply(UpdateKind);
    UpdateAction = UpdateAction::Applied;
}

void TDataEntity::QueryUpdateError(DataSet&, const qx::Exception& E, UpdateKind, UpdateAction& UpdateAction)
{
    EntityLog(QStringLiteral("[%1] %2: %3").arg(ClaseEntidad(), QString::fromUtf8(kUpdateFailed), errorText(E)));
    if (!FApplying || !FUpdateErrorShown) ShowMessage(QString::fromUtf8(kUpdateFailed));
    if (FApplying) FUpdateErrorShown = true;
    UpdateAction = UpdateAction::Abort;
}

void TDataEntity::ReportApplyFailure(const std::exception* e)
{
    if (e && !dynamic_cast<const Abort*>(e))
        EntityLog(QStringLiteral("[%1] %2: %3").arg(ClaseEntidad(), QString::fromUtf8(kUpdateFailed), errorText(*e)));
    if (!FUpdateErrorShown) {
        FUpdateErrorShown = true;
        ShowMessage(QString::fromUtf8(kUpdateFailed));
    }
}

bool TDataEntity::ApplyAndCommit()
{
    Transaction* tr = Query->GetTransaction();
    FApplying = true;
    FUpdateErrorShown = false;
    bool ok = true;
    bool applied = false;
    try {
        if (tr && !tr->InTransaction()) tr->StartTransaction();
        Query->ApplyUpdates();
        applied = true;
        if (FCommUpd && tr) tr->CommitRetaining();
    } catch (const std::exception& e) {
        ok = false;
        ReportApplyFailure(&e);
    } catch (...) {
        ok = false;
        ReportApplyFailure(nullptr);
    }
    if (!ok && FCommUpd && tr && tr->InTransaction()) {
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

void TDataEntity::QueryAfterPost(DataSet& DataSet)
{
    FApplyFailed = false;
    if (dynamic_cast<qx::Query*>(&DataSet) && !FReadOnly) {
        if (!ApplyAndCommit()) {
            const UpdateStatus status = DataSet.RecordUpdateStatus();
            if (FPreservarCambios && (status == UpdateStatus::Modified || status == UpdateStatus::Inserted)) {
                DataSet.Edit();  // the user keeps the values and the edit stays open
                return;
            }
            Query->CancelUpdates();
        }
    }
    FInvalids.clear();
    if (!FApplyFailed) DoEntityChanged();
    if (FShowingLookups && QLookup.get() != &DataSet && QLookup->Active()) QLookup->Cancel();
    if (FBroker) FBroker->EditEnd(this);
}

void TDataEntity::QueryBeforeDelete(DataSet&)
{
    if (MessageDlg(QString::fromUtf8(kConfirmDelete), TMsgDlgType::mtWarning, mbYes | mbNo) != mrYes) throw Abort();
}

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
    if (!FApplyFailed) DoEntityChanged();
}

void TDataEntity::QueryAfterCancel(DataSet&)
{
    if (!FReadOnly) Query->CancelUpdates();
    FInvalids.clear();
    if (FShowingLookups && QLookup->Active()) QLookup->Cancel();
    if (FBroker) FBroker->EditEnd(this);
}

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
    if (Actions) Actions->UpdateActions();
}

void TDataEntity::focusFirstField()
{
    if (FSegundoPlano || Query->FieldCount() == 0) return;
    try {
        Query->Fields(0).FocusControl();
    } catch (...) {
        // The focus is a courtesy; a control that cannot take it changes nothing.
    }
}

void TDataEntity::QueryAfterEdit(DataSet&)
{
    focusFirstField();
    if (FShowingLookups && QLookup->Active()) QLookup->Edit();
}

void TDataEntity::QueryAfterInsert(DataSet&)
{
    focusFirstField();
    for (const auto& fixed : FCurrentFilters)
        if (Field* f = Query->FindField(fixed.second)) f->SetAsString(fixed.first);
    if (FShowingLookups && QLookup->Active()) QLookup->Insert();
}

// ---------------------------------------------------------------------------------------------
// Validation

void TDataEntity::showOrStore(Field* field, const QString& message, bool inPost, bool focus)
{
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

bool TDataEntity::anyRequiredNull() const
{
    for (int i = 0; i < Query->FieldCount(); ++i) {
        const Field& f = Query->Fields(i);
        if (f.Required() && f.IsNull()) return true;
    }
    return false;
}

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
        if (kind == EntityActionKind::Aceptar && s.editing) s.requiredNull = anyRequiredNull();
    }
    s.readOnly = FReadOnly;
    s.insertSql = ABMObject->InsertSQL().join(QLatin1Char('\n'));
    s.modifySql = ABMObject->ModifySQL().join(QLatin1Char('\n'));
    s.deleteSql = ABMObject->DeleteSQL().join(QLatin1Char('\n'));
    s.invalidCount = GetInvalidCount();
    return EntityActionEnabled(kind, s, Accion->isEnabled());
}

void TDataEntity::AModificarUpdate(TAction* Sender) { Sender->setEnabled(ActionUpdate(Sender)); }
void TDataEntity::AAgregarUpdate(TAction* Sender) { Sender->setEnabled(ActionUpdate(Sender)); }
void TDataEntity::ABorrarUpdate(TAction* Sender) { Sender->setEnabled(ActionUpdate(Sender)); }
void TDataEntity::AAceptarUpdate(TAction* Sender) { Sender->setEnabled(ActionUpdate(Sender)); }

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
    if (!FCnt) {
        const QString table = TableNameFromSql(Query->SQLText());
        if (table.isEmpty())
            throw EEntityException(QStringLiteral("La consulta de %1 no nombra su tabla").arg(ClaseEntidad()));
        FCnt = std::make_unique<SqlStatement>(Query->GetDatabase(), Query->GetTransaction());
        FCnt->SetSQL({QStringLiteral("SELECT COUNT(*) FROM ") + table});
    }
    if (Transaction* tr = FCnt->GetTransaction(); tr && !tr->InTransaction()) tr->StartTransaction();
    FCnt->ExecQuery();
    const int n = FCnt->Field(0).AsInteger();
    FCnt->Close();
    return n;
}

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
// Filter and sort slots (the filter and sort layer fills these in)

void TDataEntity::ClearFilter(const QString&, qx::Query&) {}
void TDataEntity::ApplyFilter(const QString&, qx::Query&, const QString&) {}
void TDataEntity::AddSortGroupFields(int, QList<Field*>&) {}
void TDataEntity::SortGroupActionUpdate(TAction*) {}
void TDataEntity::SortGroupActionExecute(TAction*) {}
void TDataEntity::SetUpSortGroupAction(int, TAction*) {}
bool TDataEntity::DoLocate(TFieldMatchList&) { return false; }
bool TDataEntity::DoLookup(TFieldMatchList&, TFieldMatchList&) { return false; }
void TDataEntity::DoFilter(TFieldMatchList&, bool) {}
int TDataEntity::FieldInSort(Field*) { return 0; }
bool TDataEntity::ChangeFieldSort(Field*) { return false; }
bool TDataEntity::SortWithField(Field*) { return false; }
bool TDataEntity::Locate(TFieldMatchList&) { return false; }
bool TDataEntity::Lookup(TFieldMatchList&, TFieldMatchList&) { return false; }
void TDataEntity::Filter(TFieldMatchList&, bool) {}
void TDataEntity::ClearFilter() {}
