/*
 * Ties a data entity to parents and children of two kinds and keeps them in step. A filter
 * parent's current row drives this entity's query through a data source, while an update parent
 * runs the child's extra SQL before and after its own row is written. Both links are recorded on
 * both sides, in FParent and FUpdParents here and in FFilterChilds and FChilds there, so they must
 * be undone in pairs, which CleanUp does before destruction. FMasterChildFields holds the matching
 * field names and feeds inserts, locating and the check before a parent's row is deleted.
 * TRelatedLookup applies the same idea to lookup fields: the parent's lookup is positioned first,
 * then the dependent value is validated against it.
 */
#include "framework/core/URelatedDataEntity.h"

#include "framework/core/UEntityBroker.h"
#include "framework/core/Udialogo.h"

#include "platform/db/DbError.h"
#include "platform/db/Transaction.h"
#include "platform/db/UpdateSql.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include <algorithm>

using namespace qx;

// %1 takes the class already accepted as parent, %2 the class that was offered; AddUpdateParent
// fills both in that order.
const char* const TRelatedDataEntity::kInvalidParent = "Entidad padre no válida. Se esperaba \"%1\" y se recibió \"%2\"";
// initialize copies this text into FNoParentUpdateMsg, which is what BeforeParentUpdateRecord
// shows when it stops a parent's write.
const char* const TRelatedDataEntity::kNoPuedeCambiarPadre =
    "No se puede realizar la modificación, el elemento está asociado a otros que debe borrar primero";

QX_DEFINE_ENTITY_CLASS(TRelatedDataEntity)

namespace {

// An inserted row counts as much as an edited one: both hold values not yet posted, and
// VerifyRelatedStatus holds a child back for either.
bool isEditing(DataSetState s) { return s == DataSetState::Edit || s == DataSetState::Insert; }

// Takes out the first match and tells whether there was one; RemoveChild relies on the answer to
// decide whether to try its second list.
template <class T>
bool removeFrom(std::vector<T*>& list, T* item)
{
    const auto it = std::find(list.begin(), list.end(), item);
    if (it == list.end()) return false;
    list.erase(it);
    return true;
}

// Registering the same entity again changes nothing, so SetFilterParent can be called repeatedly
// with the same parent.
template <class T>
void addOnce(std::vector<T*>& list, T* item)
{
    if (std::find(list.begin(), list.end(), item) == list.end()) list.push_back(item);
}

// Runs fn with the dataset's controls disabled.
template <class Fn>
void withControlsDisabled(DataSet& ds, Fn&& fn)
{
    ds.DisableControls();
    // The enable call must match the disable call on both ways out, or the controls would stay
    // frozen after an error in fn.
    try {
        fn();
    } catch (...) {
        ds.EnableControls();
        throw;
    }
    ds.EnableControls();
}

// Operators and words a complex filter may use, each closed by "!". An operator is searched
// together with its "!", so "<>" is found as "<>!" while "==" finds nothing; words are compared
// whole after splitting at "!".
const QString kKeywords = QStringLiteral("AND!OR!LIKE!=!<!>!<>!<=!>=!NOT!IS!NULL!SELECT!FROM!WHERE!IN!*!EXISTS!");

}  // namespace

// ---------------------------------------------------------------------------------------------
// Construction

TRelatedDataEntity::TRelatedDataEntity() = default;

TRelatedDataEntity::~TRelatedDataEntity() = default;

// The base part runs first; the statement objects made here must exist before a parent is linked,
// because SetParentDataSet writes to both of them without a check.
void TRelatedDataEntity::initialize()
{
    TDataEntity::initialize();
    ABMPosParent = std::make_unique<UpdateSql>();
    ABMPreParent = std::make_unique<UpdateSql>();
    ABMPosParent->SetCheckConflicts(false);  // statements about other rows than the entity's own
    ABMPreParent->SetCheckConflicts(false);
    SeqValue = std::make_unique<SqlStatement>();
    // The text is kept in five pieces so that generatorValue can replace piece 1, the generator
    // name, and piece 3, the step, and leave the rest alone.
    SeqValue->SetSQL({QStringLiteral("SELECT GEN_ID("), QString(), QStringLiteral(","), QStringLiteral("1"),
                      QStringLiteral(") FROM RDB$DATABASE")});
    // The conversion from UTF-8 is done once and the string is shared by the instances created
    // later.
    static const QString noParentUpdate = QString::fromUtf8(kNoPuedeCambiarPadre);
    FNoParentUpdateMsg = noParentUpdate;
}

void TRelatedDataEntity::AfterConstruction()
{
    TDataEntity::AfterConstruction();
    // Asks for sequence definitions 0, 1, 2 and so on until one comes back empty. An override must
    // therefore leave Data empty after its last index, or this loop does not end.
    for (int i = 0;; ++i) {
        std::unique_ptr<TSequencedData> data;
        SequencedData(i, data);
        if (!data) break;
        FSequencedFields.push_back(std::move(data));
    }
    // Upper case because complexWordsAllowed compares upper-cased words with this list. An empty
    // list makes ComplexFilter refuse every condition.
    FCanComplex = getComplexFilterFields().toUpper();
    if (!FCanComplex.isEmpty() && !FCanComplex.endsWith(QLatin1Char(';'))) FCanComplex += QLatin1Char(';');
}

void TRelatedDataEntity::DataModuleCreate() { TDataEntity::DataModuleCreate(); }

void TRelatedDataEntity::BeforeDestruction()
{
    // Set before the links are undone: DoRefresh checks it and leaves the query closed while the
    // instance is going away.
    FDestroying = true;
    ClearSeqData();
    // Peers drop this instance now, so nobody keeps a pointer to it.
    if (!QCoreApplication::closingDown()) CleanUp();
    TDataEntity::BeforeDestruction();
}

// Answers that there are no sequences, which ends the loop in AfterConstruction at index 0.
void TRelatedDataEntity::SequencedData(int, std::unique_ptr<TSequencedData>& Data) { Data.reset(); }

void TRelatedDataEntity::ClearSeqData() { FSequencedFields.clear(); }

// ---------------------------------------------------------------------------------------------
// Relations

DataSet* TRelatedDataEntity::GetParentDataSet() const { return ABMPreParent->GetDataSet(); }

// The statements before and after the parent's write read the same dataset, which is why
// GetParentDataSet can answer from one of them.
void TRelatedDataEntity::SetParentDataSet(DataSet* DataSet)
{
    ABMPreParent->SetDataSet(DataSet);
    ABMPosParent->SetDataSet(DataSet);
}

// Null unlinks: the query is closed, its data source removed and the field pairs are forgotten.
// With a parent, this instance is also entered among the parent's filter children, so that the
// parent's refreshes reach it.
void TRelatedDataEntity::SetFilterParent(TRelatedDataEntity* Value)
{
    // A former filter parent must not keep this instance among its children.
    if (FParent && FParent != Value) removeFrom(FParent->FFilterChilds, this);
    FParent = Value;
    SetUpParentDataSource(Value);
    if (Value) Value->AddChild(this, TEntityType::etMain);
}

// The use decides the list: etMain means filtered by this entity, anything else means taking part
// in its updates. An update child also gets this entity's query as the source of values for its
// parent statements.
void TRelatedDataEntity::AddChild(TRelatedDataEntity* Entity, TEntityType Use)
{
    if (!Entity) return;
    if (Use == TEntityType::etMain) {
        addOnce(FFilterChilds, Entity);
    } else {
        addOnce(FChilds, Entity);
        Entity->SetParentDataSet(Query.get());
    }
}

// An entity present in both lists loses its update entry first and keeps the filter entry until it
// is removed again.
void TRelatedDataEntity::RemoveChild(TRelatedDataEntity* Entity)
{
    if (!removeFrom(FChilds, Entity)) removeFrom(FFilterChilds, Entity);
}

// Undoes the link from the child's side and then tells the parent. Where the parent was the filter
// parent too, the query is closed on the way.
void TRelatedDataEntity::RemoveParent(TRelatedDataEntity* Entity)
{
    if (!Entity) return;
    removeFrom(FUpdParents, Entity);
    if (Entity == FParent) SetFilterParent(nullptr);
    Entity->RemoveChild(this);
}

void TRelatedDataEntity::AddUpdateParent(TRelatedDataEntity* Parent)
{
    if (!Parent) return;
    // Without a filter parent, the first update parent also drives the query. This instance is
    // then listed in the parent's FChilds and not in FFilterChilds, so EntityChanged of that
    // parent does not reload it.
    if (!FParent) {
        FParent = Parent;
        SetUpParentDataSource(Parent);
    }
    // The field pairs and parent statements fit one parent class, so further parents must be of
    // that class. The test comes before registration, and a refused parent leaves the lists as
    // they were.
    if (FParent->ClaseEntidad() != Parent->ClaseEntidad())
        throw EEntityException(QString::fromUtf8(kInvalidParent).arg(FParent->ClaseEntidad(), Parent->ClaseEntidad()));
    FUpdParents.push_back(Parent);
    Parent->AddChild(this, TEntityType::etChild);
    // The statements are prepared for the first parent and serve the later ones, which have the
    // same class.
    if (FUpdParents.size() == 1) SetUpPrePosABM();
}

// Removes this instance from its parents and children so that neither side keeps a pointer to the
// other. Entries are taken out before the peer is called, because the peer calls back into
// RemoveChild on this instance.
void TRelatedDataEntity::CleanUp()
{
    TDataEntity::CleanUp();
    if (TRelatedDataEntity* parent = FParent) {
        FParent = nullptr;
        parent->RemoveChild(this);
        // RemoveChild stops at the update list when the instance is in both, so the filter entry
        // is taken out separately.
        removeFrom(parent->FFilterChilds, this);
    }
    while (!FUpdParents.empty()) {
        TRelatedDataEntity* parent = FUpdParents.front();
        // Erasing first guarantees that the loop shrinks the list, whatever the parent does in
        // RemoveChild.
        FUpdParents.erase(FUpdParents.begin());
        parent->RemoveChild(this);
    }
    for (auto* list : {&FChilds, &FFilterChilds}) {
        while (!list->empty()) {
            TRelatedDataEntity* child = list->front();
            list->erase(list->begin());
            child->RemoveParent(this);
        }
    }
    // FParent was cleared above without touching the query, so the tie to the parent's Source is
    // cut here, before that source can disappear.
    if (Query->GetDataSource()) {
        Query->Close();
        Query->SetDataSource(nullptr);
    }
}

int TRelatedDataEntity::GetChildCount(TEntityType Use) const
{
    return static_cast<int>(Use == TEntityType::etMain ? FFilterChilds.size() : FChilds.size());
}

// An index outside the list gives null instead of an error.
TRelatedDataEntity* TRelatedDataEntity::GetChild(TEntityType Use, int Index) const
{
    const auto& list = Use == TEntityType::etMain ? FFilterChilds : FChilds;
    return Index >= 0 && Index < static_cast<int>(list.size()) ? list[static_cast<std::size_t>(Index)] : nullptr;
}

// Points the query at the parent's Source and builds FMasterChildFields as pairs: the master field
// at an even index, the child field after it. Repeated calls are cheap, as existing pairs are kept
// while the source stays the same.
void TRelatedDataEntity::SetUpParentDataSource(TRelatedDataEntity* Parent)
{
    if (!Parent) {
        Query->Close();
        Query->SetDataSource(nullptr);
        FMasterChildFields.clear();
        return;
    }
    if (Query->GetDataSource() != Parent->Source.get()) {
        Query->SetDataSource(Parent->Source.get());
        // Pairs gathered for another source do not fit this one and must be built again.
        FMasterChildFields.clear();
    }
    if (!FMasterChildFields.isEmpty()) return;
    // The child half starts empty and stays so when SetUpChildFields finds no condition for that
    // master field.
    for (Field* f : Query->MasterLinkFields()) FMasterChildFields << f->FieldName() << QString();
    SetUpChildFields();
}

void TRelatedDataEntity::SetUpChildFields()
{
    // The entity's own condition, without the overlays (their literals could hold anything).
    const QString sql = BaseSQL().join(QLatin1Char('\n')).toUpper();
    static const QRegularExpression where(QStringLiteral(R"(\sWHERE\s)"));
    const QRegularExpressionMatch m = where.match(sql);
    // Without a WHERE there is no condition to read, so the child names remain empty.
    if (!m.hasMatch()) return;
    const QString cond = sql.mid(m.capturedEnd());
    const auto identChar = [](QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('.'); };
    for (int i = 0; i + 1 < FMasterChildFields.size(); i += 2) {
        const QString name = FMasterChildFields[i].toUpper();
        // The first ":NAME" not followed by more of a name (a pattern per field would be
        // compiled for every instance).
        const QString param = QLatin1Char(':') + name;
        qsizetype at = -1;
        for (qsizetype from = cond.indexOf(param); from >= 0; from = cond.indexOf(param, from + 1)) {
            // The character after the match decides whether the parameter really ends there: ":ID"
            // must not be taken from ":ID_TIPO".
            const qsizetype after = from + param.size();
            const QChar c = after < cond.size() ? cond[after] : QChar();
            const bool more = (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
                              (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('_') ||
                              c == QLatin1Char('$');
            if (!more) {
                at = from;
                break;
            }
        }
        if (at < 0) continue;
        // Walks back from the colon over the operator to the name before it. In "CLI_ID = :ID" the
        // colon is at 9, the walk stops at 5, end becomes 6 and the name is read from 0 to 5,
        // giving "CLI_ID". A dot counts as part of the name, so a table alias stays attached.
        qsizetype k = at - 1;
        while (k >= 0 && !identChar(cond[k])) --k;
        const qsizetype end = k + 1;
        while (k >= 0 && identChar(cond[k])) --k;
        FMasterChildFields[i + 1] = cond.mid(k + 1, end - k - 1);
    }
}

bool TRelatedDataEntity::isMasterField(const QString& FieldN) const
{
    // Steps by two to look at the master half of the pairs.
    for (int i = 0; i < FMasterChildFields.size(); i += 2)
        if (FMasterChildFields[i].compare(FieldN, Qt::CaseInsensitive) == 0) return true;
    return false;
}

QString TRelatedDataEntity::getMasterFieldName(int Index)
{
    // The pairs exist once the link is set up, so asking for a name may open this entity. Pair 1,
    // for instance, sits at positions 2 and 3; a position past the end gives an empty string.
    if (FMasterChildFields.isEmpty() && FParent) Open();
    return FMasterChildFields.value(Index * 2);
}

QString TRelatedDataEntity::getChildFieldName(int Index)
{
    if (FMasterChildFields.isEmpty() && FParent) Open();
    return Index >= 0 ? FMasterChildFields.value(Index * 2 + 1) : QString();
}

// ---------------------------------------------------------------------------------------------
// Opening and inserting

void TRelatedDataEntity::Open()
{
    // The link is renewed before the base opens the query, because its parameters take their
    // values from the parent's row.
    if (FParent) SetUpParentDataSource(FParent);
    TDataEntity::Open();
}

void TRelatedDataEntity::QueryBeforeOpen(DataSet& DataSet)
{
    TDataEntity::QueryBeforeOpen(DataSet);
    // Noted before the open, since QueryAfterOpen needs to know whether the fields existed
    // beforehand or came with it.
    FPersistentFields = Query->HasPersistentFields();
}

void TRelatedDataEntity::QueryAfterOpen(DataSet& DataSet)
{
    TDataEntity::QueryAfterOpen(DataSet);
    if (!FParent) return;
    // Without persistent fields the pairs are gathered again from the query as just opened; with
    // them, the earlier pairs remain valid.
    if (!FPersistentFields) FMasterChildFields.clear();
    SetUpParentDataSource(FParent);
}

// Runs GEN_ID and returns its result: step 0 reads the current value, step 1 advances the
// generator and returns the new value. A rollback does not give a drawn number back.
qint64 TRelatedDataEntity::generatorValue(const QString& sequence, int step)
{
    // The name becomes part of the SQL text, where a parameter is not possible, so only a plain
    // identifier is accepted.
    static const QRegularExpression name(QStringLiteral(R"(^[A-Za-z_][A-Za-z0-9_$]*$)"));
    if (!name.match(sequence).hasMatch())
        throw EEntityException(QStringLiteral("Nombre de generador no válido: %1").arg(sequence));
    SeqValue->SetDatabase(Query->GetDatabase());
    SeqValue->SetTransaction(Query->GetTransaction());
    QStringList lines = SeqValue->SQL();
    lines[1] = sequence;
    lines[3] = QString::number(step);
    SeqValue->SetSQL(lines);
    // The statement shares the query's transaction and starts it if needed; it is not ended here.
    if (Transaction* tr = SeqValue->GetTransaction(); tr && !tr->InTransaction()) tr->StartTransaction();
    SeqValue->ExecQuery();
    qint64 value = 0;
    try {
        value = SeqValue->Field(0).AsInt64();
    } catch (...) {
        // The statement is closed on failure as well, so that the next sequence can use it again.
        SeqValue->Close();
        throw;
    }
    SeqValue->Close();
    return value;
}

// Step 0 fills in a preview, any other step draws a number. With the generator at 41 the preview
// shows 42 and leaves it at 41; the draw then gives 42, or 43 if another user took 42 in between.
void TRelatedDataEntity::fillSequences(int step)
{
    for (const auto& seq : FSequencedFields) {
        Field* f = Query->FindField(seq->FieldName);
        // A sequence whose field is not in the current query is passed over without drawing a
        // number.
        if (!f) continue;
        const qint64 value = step == 0 ? generatorValue(seq->SequenceName, 0) + 1 : generatorValue(seq->SequenceName, 1);
        // Sequence fields may be read-only for the user, so the flag is lifted for this assignment
        // and put back even when it fails.
        const bool readOnly = f->ReadOnly();
        f->SetReadOnly(false);
        try {
            f->SetValue(Variant(value));
        } catch (...) {
            f->SetReadOnly(readOnly);
            throw;
        }
        f->SetReadOnly(readOnly);
    }
}

void TRelatedDataEntity::QueryAfterInsert(DataSet& DataSet)
{
    TDataEntity::QueryAfterInsert(DataSet);
    qx::DataSet* master = Query->GetDataSource() ? Query->GetDataSource()->GetDataSet() : nullptr;
    if (master) {
        // The new row inherits the parent's key so that it belongs to the row it was added under:
        // with the pair ID and CLI_ID and a parent ID of 7, CLI_ID becomes 7.
        for (int i = 0; i + 1 < FMasterChildFields.size(); i += 2) {
            Field* from = master->FindField(FMasterChildFields[i]);
            Field* to = Query->FindField(FMasterChildFields[i + 1]);
            if (from && to) to->SetValue(from->Value());
        }
    }
    if (FSequencedFields.empty()) return;
    // A preview: the number is drawn when the row is posted.
    fillSequences(0);
    if (ShowLookups()) {
        QLookup->ParamByName(FSequencedFields.front()->FieldName);
        // The lookup dataset is put into insert state to match the new row, unless it is there
        // already.
        if (QLookup->State() != DataSetState::Insert) QLookup->Insert();
    }
}

// Only an inserted row draws a number; an edited one keeps what it has. The drawn value replaces
// the preview from QueryAfterInsert.
void TRelatedDataEntity::QueryBeforePost(DataSet& DataSet)
{
    TDataEntity::QueryBeforePost(DataSet);
    // The record cannot change while the cache is applied, so the number is drawn here, right
    // before the row is written, and the row shows the number it is stored with.
    if (!FSequencedFields.empty() && DataSet.State() == DataSetState::Insert) fillSequences(1);
}

// ---------------------------------------------------------------------------------------------
// Posting with update children

void TRelatedDataEntity::applyParentStatement(UpdateSql& abm, UpdateKind kind)
{
    // A reference into the statement object, not a copy: assigning to sql below changes what Apply
    // executes.
    QStringList& sql = abm.SQL(kind);
    if (sql.join(QString()).trimmed().isEmpty()) return;
    const auto run = [&] {
        // A statement that reports a failed update is accepted; other errors go on to the caller
        // and stop the parent's write.
        try {
            abm.Apply(kind);
        } catch (const EUpdateFailed&) {
            // these statements may touch any number of rows
        }
    };
    bool split = false;
    // A line holding just ";" separates statements, except on the first line. The lines "UPDATE
    // A", ";", "DELETE B" become two separate runs.
    for (int i = 1; i < sql.size() && !split; ++i) split = sql[i].trimmed() == QLatin1String(";");
    if (!split) {
        run();
        return;
    }
    // Each part takes the place of the whole text while it runs, so the full text is kept here and
    // put back afterwards, also after an error; the next row needs it complete.
    const QStringList saved = sql;
    try {
        QStringList current;
        for (int i = 0; i < saved.size(); ++i) {
            if (i > 0 && saved[i].trimmed() == QLatin1String(";")) {
                const QString text = current.join(QLatin1Char(' '));
                current.clear();
                if (text.trimmed().isEmpty()) continue;
                sql = QStringList{text};
                run();
            } else {
                current << saved[i];
            }
        }
        // The last statement needs no closing ";" and is run from here.
        const QString rest = current.join(QLatin1Char(' '));
        if (!rest.trimmed().isEmpty()) {
            sql = QStringList{rest};
            run();
        }
    } catch (...) {
        sql = saved;
        throw;
    }
    sql = saved;
}

// Called by the parent's QueryUpdateRecord before its own row is written; the counterpart below
// runs after it. Both do nothing when no text is set for this kind of update.
void TRelatedDataEntity::ApplyParentPreUpdate(UpdateKind UpdateKind) { applyParentStatement(*ABMPreParent, UpdateKind); }

void TRelatedDataEntity::ApplyParentPosUpdate(UpdateKind UpdateKind) { applyParentStatement(*ABMPosParent, UpdateKind); }

// Stops a parent's write that would leave child rows without their key: a delete, or a change that
// empties a required link field. Going from 7 to null with child rows present is refused, while 7
// to 9 passes here and is left to the parent statements.
void TRelatedDataEntity::BeforeParentUpdateRecord(DataSet& DataSet, UpdateKind UpdateKind, UpdateAction& UpdateAction)
{
    if (UpdateKind == UpdateKind::Insert) return;
    for (int i = 0; i + 1 < FMasterChildFields.size(); i += 2) {
        Field* master = DataSet.FindField(FMasterChildFields[i]);
        if (!master || !master->Required()) continue;
        // A deleted row has no new value, so it is treated as if the key became null.
        const Variant newValue = UpdateKind == UpdateKind::Delete ? Variant() : master->NewValue();
        if (!newValue.isEmptyOrNull()) continue;
        // holdsRowsOf comes last in the test because it may run the query twice.
        if (master->OldValue() != newValue && holdsRowsOf(DataSet)) {
            ShowMessage(FNoParentUpdateMsg);
            UpdateAction = UpdateAction::Abort;
            return;
        }
    }
}

bool TRelatedDataEntity::holdsRowsOf(DataSet& Parent)
{
    // The rows shown follow the parent's current row, which is not the row being written: a
    // delete has already moved on (to a neighbour, or to nothing when it was the only row),
    // and a change shows the new key. The parent's parameters take the row's stored values.
    DataSource* master = Query->GetDataSource();
    // The query can be run for another row only when it is open, not being edited and linked to
    // this very dataset. Otherwise the rows it shows now decide.
    if (!Query->Active() || Query->State() != DataSetState::Browse || !master || master->GetDataSet() != &Parent)
        return !Query->IsEmpty();
    QStringList keyed;
    for (int i = 0; i < Query->ParamCount(); ++i) {
        const QueryParam& p = Query->Params(i);
        // A parameter that is not bound and has the name of a parent field is one that follows the
        // parent; those with a value of their own are left alone.
        if (!p.Bound() && Parent.FindField(p.Name())) keyed << p.Name();
    }
    if (keyed.isEmpty()) return !Query->IsEmpty();
    // Releasing the parameters lets them follow the parent again. It must happen on the error path
    // too, or the child would stay fixed on the row that was being written.
    const auto follow = [&] {
        for (const QString& name : keyed)
            if (QueryParam* p = Query->FindParam(name)) p->Unbind();
    };
    bool holds = false;
    try {
        for (const QString& name : keyed) {
            const Field& f = Parent.FieldByName(name);
            // The stored value is asked for: if the key was changed from 7 to 9, the existing
            // child rows are still under 7. Fields of other kinds give their current value.
            Query->ParamByName(name).SetValue(f.Kind() == FieldKind::Data ? f.OldValue() : f.Value());
        }
        Query->Close();
        Query->Open();
        holds = !Query->IsEmpty();
    } catch (...) {
        follow();
        throw;
    }
    // Back to following the parent.
    follow();
    // The query still holds the rows of the written row, so it is run again to show those of the
    // parent's current one.
    Query->Close();
    Query->Open();
    return holds;
}

// With update children, one row is written in fixed steps: ask each child, run their earlier
// statements, write the row, run their later statements, then report the result to the children.
// Without them the base does the work alone.
void TRelatedDataEntity::QueryUpdateRecord(DataSet& DataSet, UpdateKind UpdateKind, UpdateAction& UpdateAction)
{
    if (FChilds.empty()) {
        TDataEntity::QueryUpdateRecord(DataSet, UpdateKind, UpdateAction);
        return;
    }
    // A copy, so that the steps below and wasOpen keep the same order and length even if the list
    // changes meanwhile.
    const std::vector<TRelatedDataEntity*> children = FChilds;
    std::vector<bool> wasOpen;
    // visit closes each child when it is done, so the former state must be noted before the first
    // visit.
    for (TRelatedDataEntity* child : children) wasOpen.push_back(child->Active());
    // Each child shows the rows of the row being written while it is asked.
    const auto visit = [&](TRelatedDataEntity* child, const std::function<void()>& fn) {
        // Both the statements and the query of the child are tied to this parent first, since a
        // child may have several update parents and could still be tied to another.
        child->SetParentDataSet(&DataSet);
        child->SetUpParentDataSource(this);
        try {
            child->Open();
            fn();
        } catch (...) {
            child->Close();
            throw;
        }
        child->Close();
    };
    bool aborted = false;
    for (TRelatedDataEntity* child : children) {
        visit(child, [&] { child->BeforeParentUpdateRecord(DataSet, UpdateKind, UpdateAction); });
        // The first refusal ends the questions. No statement runs and the row is not written, but
        // the children still receive AfterParentUpdateRecord with the Abort result.
        if (UpdateAction == UpdateAction::Abort) {
            aborted = true;
            break;
        }
    }
    if (!aborted) {
        for (TRelatedDataEntity* child : children) child->ApplyParentPreUpdate(UpdateKind);
        TDataEntity::QueryUpdateRecord(DataSet, UpdateKind, UpdateAction);
        // Stands at Abort while the later statements run, so an error in one of them does not
        // leave the row marked as applied. Applied is set once they have gone through.
        UpdateAction = UpdateAction::Abort;
        for (TRelatedDataEntity* child : children) child->ApplyParentPosUpdate(UpdateKind);
        UpdateAction = UpdateAction::Applied;
    }
    const qx::UpdateAction result = UpdateAction;
    for (TRelatedDataEntity* child : children) visit(child, [&] { child->AfterParentUpdateRecord(DataSet, UpdateKind, result); });
    // Children that were shown come back (after the parent's apply, on its rows).
    for (std::size_t i = 0; i < children.size(); ++i)
        if (wasOpen[i]) children[i]->Open();
}

void TRelatedDataEntity::QueryAfterPost(DataSet& DataSet)
{
    // The base may cause another post of this entity while it works; the nested call returns here
    // instead of repeating that work.
    if (FInPost) return;
    FInPost = true;
    try {
        TDataEntity::QueryAfterPost(DataSet);
    } catch (...) {
        // Without this reset, one failed post would make later ones skip their after-post work.
        FInPost = false;
        throw;
    }
    FInPost = false;
}

// ---------------------------------------------------------------------------------------------
// Actions and refreshing

void TRelatedDataEntity::ActionsUpdate(TAction* Action, bool& Handled)
{
    TDataEntity::ActionsUpdate(Action, Handled);
    // Only dataset actions depend on the parent or children; other actions keep the state the base
    // gave them.
    if (!qobject_cast<TDataSetAction*>(Action)) return;
    if (!VerifyRelatedStatus(Action, false)) {
        Action->setEnabled(false);
        Handled = true;
    }
}

// Tells whether this entity may be worked on now. A top entity must have no filter child with
// something to cancel; a child needs a parent that is not being edited and has a row. As a side
// effect it carries out a refresh that was waiting.
bool TRelatedDataEntity::VerifyRelatedStatus(TAction*, bool DisableQuery)
{
    bool ok = true;
    if (!FParent) {
        for (TRelatedDataEntity* child : FFilterChilds)
            if (child->ACancelar && child->ActionUpdate(child->ACancelar)) {
                ok = false;
                break;
            }
    } else if (isEditing(FParent->Source->State())) {
        ok = false;
    } else {
        qx::DataSet* master = Query->GetDataSource() ? Query->GetDataSource()->GetDataSet() : nullptr;
        ok = !master || !master->IsEmpty();
    }
    // Checking the current state first keeps this to one level of disabling, however often the
    // status is verified.
    if (DisableQuery) {
        if (!ok && !Query->ControlsDisabled())
            Query->DisableControls();
        else if (ok && Query->ControlsDisabled())
            Query->EnableControls();
    }
    if (ok && FPendingRefresh) DoRefresh();
    return ok;
}

void TRelatedDataEntity::Refresh()
{
    // Marks the wish and tries at once. If the status does not allow it, or DoRefresh declines,
    // the mark stays and a later status check, such as the one in ActionsUpdate, tries again.
    FPendingRefresh = true;
    VerifyRelatedStatus(ACancelar, false);
}

Variant TRelatedDataEntity::relocateValues() const
{
    const QStringList names = FRelocateFields.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    std::vector<Variant> values;
    for (const QString& n : names) {
        Field* f = Query->FindField(n.trimmed());
        // A missing field still takes its place as Null, so the values stay aligned with the names
        // in FRelocateFields.
        values.push_back(f ? f->Value() : Variant::Null());
    }
    // One field gives a plain value and several give an array, in the form Locate is handed
    // together with the field list.
    return values.size() == 1 ? values.front() : Variant::Array(std::move(values));
}

void TRelatedDataEntity::relocate(const Variant& values)
{
    if (!Query->Active() || Query->IsEmpty()) return;
    // The result is not looked at: a row that has gone since is no error.
    Query->Locate(FRelocateFields, values);
}

void TRelatedDataEntity::DoRefresh()
{
    // Returning here leaves FPendingRefresh set, so the refresh is postponed, not lost. Unposted
    // changes are the main reason, as closing the query would drop them.
    if (FDestroying || Source->State() != DataSetState::Browse || FSegundoPlano) return;
    std::vector<int> childRows;
    // Taken before the query is reopened, because that moves the children to other rows. Zero
    // marks a child that was not open.
    if (FPreserveCPos)
        for (TRelatedDataEntity* child : FFilterChilds) childRows.push_back(child->Active() ? child->Query->RecNo() : 0);
    withControlsDisabled(*Query, [&] {
        const bool byFields = !FRelocateFields.isEmpty();
        const Variant values = byFields && Query->Active() ? relocateValues() : Variant();
        // The row number is the fallback when no relocation fields are set. It is capped at the
        // new count: row 12 of a list that now has 11 rows becomes row 11.
        const int row = Query->Active() ? Query->RecNo() : 0;
        Query->Close();
        Query->Open();
        if (!Query->IsEmpty()) {
            if (byFields && !values.isUnassigned())
                relocate(values);
            else if (row > 0)
                Query->SetRecNo(std::min(row, Query->RecordCount()));
        }
    });
    // Reached only when the reopening succeeded; after an error the refresh is still pending.
    FPendingRefresh = false;
    for (std::size_t i = 0; i < childRows.size() && i < FFilterChilds.size(); ++i) {
        TRelatedDataEntity* child = FFilterChilds[i];
        if (childRows[i] > 0 && child->Active() && !child->Query->IsEmpty())
            child->Query->SetRecNo(std::min(childRows[i], child->Query->RecordCount()));
    }
}

// The immediate reload that EntityChanged uses for filter children. Unlike DoRefresh it does not
// wait for browse state, and it returns to the old row only through the relocation fields.
void TRelatedDataEntity::RefreshDataSet()
{
    if (FSegundoPlano) return;
    withControlsDisabled(*Query, [&] {
        const Variant values = !FRelocateFields.isEmpty() && Query->Active() ? relocateValues() : Variant();
        Query->Close();
        Query->Open();
        if (!values.isUnassigned()) relocate(values);
    });
}

void TRelatedDataEntity::EntityChanged()
{
    // The position is read before the base reacts, since the base may reload the rows. An
    // unassigned value means there is nothing to return to.
    Variant values;
    if (!FRelocateFields.isEmpty() && Query->Active() && Query->State() == DataSetState::Browse) values = relocateValues();
    TDataEntity::EntityChanged();
    if (!values.isUnassigned()) relocate(values);
    for (TRelatedDataEntity* child : FFilterChilds) child->RefreshDataSet();
}

// ---------------------------------------------------------------------------------------------
// Locating

void TRelatedDataEntity::VerifyActiveParent()
{
    if (!FParent) return;
    if (!FParent->Active()) FParent->Open();
    qx::Query& q = *FParent->Query;
    int disabled = 0;
    // The parent's controls may be disabled several levels deep. They are enabled down to zero so
    // that held-back notifications get through to dependent queries, and then disabled the same
    // number of times: two levels off, two levels on again.
    while (q.ControlsDisabled()) {
        q.EnableControls();
        ++disabled;
    }
    while (disabled-- > 0) q.DisableControls();
}

// Narrows a search to the current parent's rows by adding the link fields with their present
// values. A search for a name under parent 7 thus also asks for CLI_ID = 7.
void TRelatedDataEntity::AddParentMatch(TFieldMatchList& Criteria)
{
    for (int i = 1; i < FMasterChildFields.size(); i += 2) {
        const QString child = FMasterChildFields[i];
        if (child.isEmpty()) continue;
        bool present = false;
        for (int k = 0; k < Criteria.Count() && !present; ++k)
            present = Criteria.getFieldName(k).compare(child, Qt::CaseInsensitive) == 0;
        // A value the caller gave for a link field takes precedence over the parent's.
        if (present) continue;
        if (Field* f = Query->FindField(child)) Criteria.Add(f, f->Value());
    }
}

bool TRelatedDataEntity::DoLocate(TFieldMatchList& Criteria)
{
    // The parent must be open and its dependents up to date before AddParentMatch reads the link
    // values from this query.
    VerifyActiveParent();
    if (FParent) AddParentMatch(Criteria);
    return TDataEntity::DoLocate(Criteria);
}

bool TRelatedDataEntity::DoLookup(TFieldMatchList& Criteria, TFieldMatchList& Results)
{
    VerifyActiveParent();
    if (FParent) AddParentMatch(Criteria);
    return TDataEntity::DoLookup(Criteria, Results);
}

// ---------------------------------------------------------------------------------------------
// Complex filters

bool TRelatedDataEntity::complexWordsAllowed(const QString& condition) const
{
    // Words are compared in upper case; a double-quoted name must be written as allowed.
    const QString& text = condition;
    // The text is read token by token and passes only if each token is of a known kind; whatever
    // no branch below recognises ends in a refusal.
    const QStringList allowed = FCanComplex.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    const auto isAllowedName = [&](const QString& word) { return allowed.contains(word); };
    const auto identStart = [](QChar c) { return c.isLetter() || c == QLatin1Char('_'); };
    const auto identChar = [](QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$'); };
    // ComplexFilter wraps the condition in parentheses, so those inside must balance on their own.
    int depth = 0;
    bool operandExpected = true;  // a sign may start a number here
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        const QChar c = text[i];
        if (c.isSpace()) {
            ++i;
            continue;
        }
        // Applies outside quoted text only; a ";" within a literal is consumed by the branch for
        // quotes.
        if (c == QLatin1Char(';')) return false;
        if (text.mid(i, 2) == QLatin1String("--") || text.mid(i, 2) == QLatin1String("/*")) return false;
        // After an operator, "(" or a comma the sign belongs to the number, as in "A = -5". In "A
        // -5" no operand is expected, so the sign matches no branch and the condition is refused.
        const bool signedNumber = (c == QLatin1Char('-') || c == QLatin1Char('+')) && operandExpected && i + 1 < n &&
                                  (text[i + 1].isDigit() || text[i + 1] == QLatin1Char('.'));
        if (c.isDigit() || signedNumber || (c == QLatin1Char('.') && i + 1 < n && text[i + 1].isDigit())) {
            qsizetype k = signedNumber ? i + 1 : i;
            bool point = false;
            while (k < n && (text[k].isDigit() || (!point && text[k] == QLatin1Char('.')))) {
                point = point || text[k] == QLatin1Char('.');
                ++k;
            }
            if (k < n && identChar(text[k])) return false;  // 1OR and the like
            i = k;
            operandExpected = false;
            continue;
        }
        if (c == QLatin1Char('\'')) {
            qsizetype k = i + 1;
            for (;;) {
                if (k >= n) return false;  // unterminated text
                if (text[k] == QLatin1Char('\'')) {
                    // Two quotes in a row stand for one quote inside the text, as in 'O''Higgins',
                    // and do not end it.
                    if (k + 1 < n && text[k + 1] == QLatin1Char('\'')) {
                        k += 2;
                        continue;
                    }
                    break;
                }
                ++k;
            }
            i = k + 1;
            operandExpected = false;
            continue;
        }
        if (c == QLatin1Char('"')) {
            const qsizetype close = text.indexOf(QLatin1Char('"'), i + 1);
            if (close < 0 || !isAllowedName(text.mid(i + 1, close - i - 1))) return false;
            i = close + 1;
            operandExpected = false;
            continue;
        }
        if (c == QLatin1Char('(') || c == QLatin1Char(')') || c == QLatin1Char(',')) {
            if (c == QLatin1Char('(')) ++depth;
            if (c == QLatin1Char(')') && --depth < 0) return false;  // would leave the parentheses
            ++i;
            // After "(" or a comma a value may follow, so a signed number is possible; after ")"
            // it is not.
            operandExpected = c != QLatin1Char(')');
            continue;
        }
        if (c == QLatin1Char('<') || c == QLatin1Char('>') || c == QLatin1Char('=') || c == QLatin1Char('*')) {
            // Takes a second character for "<=", ">=" and "<>". Pairs such as "==" are formed too,
            // but are then refused because the list lacks them.
            QString op(c);
            if (i + 1 < n && (text[i + 1] == QLatin1Char('=') || (c == QLatin1Char('<') && text[i + 1] == QLatin1Char('>'))))
                op += text[i + 1];
            if (!kKeywords.contains(op + QLatin1Char('!'))) return false;
            i += op.size();
            // After "*" a sign does not start a number.
            operandExpected = op != QLatin1String("*");
            continue;
        }
        if (identStart(c)) {
            qsizetype k = i;
            // A dot joins the word only when a name follows, so "C.NOMBRE" is one word, while the
            // dot in "C." is left over and refused.
            while (k < n && (identChar(text[k]) || (text[k] == QLatin1Char('.') && k + 1 < n && identStart(text[k + 1]))))
                ++k;
            const QString word = text.mid(i, k - i).toUpper();
            const QStringList parts = word.split(QLatin1Char('.'));
            const bool keyword = parts.size() == 1 && kKeywords.split(QLatin1Char('!')).contains(word);
            // A dotted name passes if it is listed as a whole or if each of its parts is listed.
            const bool field = isAllowedName(word) || std::all_of(parts.begin(), parts.end(), isAllowedName);
            if (!keyword && !field) return false;
            i = k;
            // Words such as AND or LIKE are followed by an operand; NULL and field names are
            // operands themselves.
            operandExpected = keyword && word != QLatin1String("NULL");
            continue;
        }
        // Reached by arithmetic signs, colons, question marks and other characters outside the
        // accepted syntax.
        return false;
    }
    return depth == 0;
}

bool TRelatedDataEntity::ComplexFilter(const QString& sqlcond)
{
    if (FCanComplex.isEmpty()) return false;
    if (!complexWordsAllowed(sqlcond)) return false;
    // The parentheses keep an OR in the condition from mixing with the rest of the WHERE. Empty
    // text passes the check and gives an empty condition, which removes the former complex filter.
    const QString condition = sqlcond.trimmed().isEmpty() ? QString() : QStringLiteral("(") + sqlcond + QStringLiteral(")");
    // Only its own former condition goes; the ordinary filter stays.
    ApplyFilter(condition, *Query, FCurrentComplex);
    // Kept exactly as applied, since the next call hands it to ApplyFilter as the part to replace.
    FCurrentComplex = condition;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Lookups

std::unique_ptr<TEntityLookup> TRelatedDataEntity::NewLookupData() { return std::make_unique<TRelatedLookup>(this); }

void TRelatedDataEntity::SetLookupData()
{
    TDataEntity::SetLookupData();
    // A dependent lookup must hear of its parent's changes from the start.
    TEntityBroker* broker = MyEntityBroker();
    for (int i = 0; i < EntityLookupCount() && broker; ++i) {
        auto* lookup = dynamic_cast<TRelatedLookup*>(getLData(i));
        if (!lookup || !lookup->DependsOn()) continue;
        // Both classes must be known to the broker. Asking for the child entity then creates or
        // finds it and hooks this lookup to its parent's validation, which would otherwise wait
        // for the first use.
        if (broker->EntityExists(lookup->getClase(TLookupMember::lmChild)) &&
            broker->EntityExists(lookup->DependsOn()->getClase(TLookupMember::lmChild)))
            lookup->getEntity(TLookupMember::lmChild);
    }
}

// The two overloads call each other, and FInLookupData breaks the circle. The outer call goes to
// the form with DependsOn; if that comes back here, the second entry goes to the base. A class can
// thus supply either form.
void TRelatedDataEntity::LookupData(int Index, Field*& KeyField, Field*& ShownField, QString& LookupClass,
                                    QString& LookupKeyName, QString& LookupShownName)
{
    if (FInLookupData) {
        TDataEntity::LookupData(Index, KeyField, ShownField, LookupClass, LookupKeyName, LookupShownName);
        return;
    }
    FInLookupData = true;
    int dependsOn = -1;
    try {
        LookupData(Index, KeyField, ShownField, LookupClass, LookupKeyName, LookupShownName, dependsOn);
    } catch (...) {
        FInLookupData = false;
        throw;
    }
    FInLookupData = false;
    // The dependency is stored after the call has returned, when the lookup for this index can be
    // reached; a negative number leaves the lookup as it is.
    if (dependsOn >= 0)
        if (auto* lookup = dynamic_cast<TRelatedLookup*>(getLData(Index))) lookup->SetDependsOn(dependsOn);
}

void TRelatedDataEntity::LookupData(int Index, Field*& KeyField, Field*& ShownField, QString& LookupClass,
                                    QString& LookupKeyName, QString& LookupShownName, int& DependsOn)
{
    LookupData(Index, KeyField, ShownField, LookupClass, LookupKeyName, LookupShownName);
    // Minus one means that the lookup depends on no other.
    DependsOn = -1;
}

// ---------------------------------------------------------------------------------------------
// TRelatedLookup

TRelatedLookup* TRelatedLookup::DependsOn() const
{
    // Looked up by index on each call, so no pointer to the other lookup is kept. Null stands for
    // no dependency, no owner or a lookup of another type.
    return FDependsOn >= 0 && Owner() ? dynamic_cast<TRelatedLookup*>(Owner()->getLData(FDependsOn)) : nullptr;
}

TDataEntity* TRelatedLookup::getParentEntity()
{
    TRelatedLookup* parent = DependsOn();
    // This may create the parent's entity, which in turn asks for its own parent, so a chain of
    // dependent lookups is resolved from the top down.
    return parent ? parent->getEntity(TLookupMember::lmChild) : nullptr;
}

TDataEntity* TRelatedLookup::getEntity(TLookupMember Member)
{
    // A reference to the stored slot: the assignments below set the entity that the base call at
    // the end finds.
    TDataEntity*& current = FEntities[at(TLookupMember::lmChild)];
    if (Member == TLookupMember::lmChild && !current && FDependsOn >= 0 && Owner() && Owner()->MyEntityBroker()) {
        TRelatedLookup* parentLookup = DependsOn();
        TDataEntity* parentEntity = getParentEntity();
        TEntityBroker* broker = Owner()->MyEntityBroker();
        if (parentEntity) {
            if (auto* related = dynamic_cast<TRelatedDataEntity*>(parentEntity)) {
                // An entity of the right class that is already filtered by the parent is shared in
                // preference to asking the broker for another.
                for (int i = 0; i < related->GetChildCount(TEntityType::etMain) && !current; ++i) {
                    TRelatedDataEntity* child = related->GetChild(TEntityType::etMain, i);
                    if (broker->isEntity(child, FLookupEntityClass)) current = child;
                }
            }
            if (!current && broker->EntityExists(FLookupEntityClass)) {
                try {
                    current = broker->getEntity(FLookupEntityClass, TEntityType::etLookup, parentEntity, nullptr);
                    // Set only for an entity obtained from the broker, to tell it from a shared
                    // child found above.
                    FFromBroker = current != nullptr;
                } catch (const std::exception&) {
                    // A failure here is not reported; the slot stays empty and the base call below
                    // deals with the request.
                    current = nullptr;
                }
                auto* relatedChild = dynamic_cast<TRelatedDataEntity*>(current);
                auto* relatedParent = dynamic_cast<TRelatedDataEntity*>(parentEntity);
                if (relatedChild && relatedParent) relatedChild->SetFilterParent(relatedParent);
            }
        }
        // Hooked once per lookup. The handler found there is kept and called first by
        // AfterParentValidate, so several lookups depending on one parent form a chain.
        if (parentLookup && !FChained) {
            FChained = true;
            FOldParentValidate = parentLookup->FOnValidate;
            parentLookup->FOnValidate = [this](Field* f) { AfterParentValidate(f); };
        }
    }
    return TEntityLookup::getEntity(Member);
}

void TRelatedLookup::FieldValidate(Field& Field)
{
    // Setting fields during validation can trigger it again; the nested call is ignored.
    if (FInValidateRel) return;
    FInValidateRel = true;
    try {
        // The parent entity is positioned before the base checks the value, because the rows the
        // value may come from depend on the parent's current row.
        locateParent(&Field, true);
        TEntityLookup::FieldValidate(Field);
        // Passes the news on: lookups that depend on this one have hooked themselves in here.
        if (FOnValidate) FOnValidate(&Field);
    } catch (...) {
        FInValidateRel = false;
        throw;
    }
    FInValidateRel = false;
}

// Runs after the parent's field was validated and checks this lookup's key against the new parent.
// The handlers hooked earlier go first.
void TRelatedLookup::AfterParentValidate(Field* Field)
{
    if (FOldParentValidate) FOldParentValidate(Field);
    qx::Field* key = FFields[at(TLookupMember::lmMain)];
    if (!key) return;
    // Tells locateParent that the change came from the parent, so an emptied parent clears this
    // field without aborting the parent's own change.
    FInParentValidate = true;
    try {
        FieldValidate(*key);
    } catch (const Abort&) {
        // The parent's new value stands; a value that does not belong to it goes.
        FInValidateRel = true;
        // Both flags are up while the key is cleared, so that clearing it does not start another
        // validation.
        FInValidate = true;
        try {
            key->Clear();
        } catch (...) {
        }
        FInValidate = false;
        FInValidateRel = false;
    } catch (...) {
        // Other errors go on to the caller, but the flag must not stay set, or later entries
        // without a parent would be let through.
        FInParentValidate = false;
        throw;
    }
    FInParentValidate = false;
}

// Moves the parent entity to the row named by the parent's key field. Without a field, or when not
// validating, an empty parent key simply ends it; when validating, the dependent value is cleared
// and may be refused.
void TRelatedLookup::locateParent(Field* Field, bool Validating)
{
    TRelatedLookup* parent = DependsOn();
    if (!parent) return;
    qx::Field* parentKey = parent->getField(TLookupMember::lmMain, TLookupMember::lmMain);
    if (!parentKey) return;
    if (parentKey->IsNull()) {
        if (!Validating || !Field) return;
        // Read before the clearing below, since the field being validated can be the key that is
        // emptied.
        const bool hadValue = !Field->Value().isEmptyOrNull();
        qx::Field* shown = FFields[at(TLookupMember::lmChild)];
        qx::Field* key = FFields[at(TLookupMember::lmMain)];
        // The former state is put back afterwards, because this may run inside a validation that
        // has set the flag itself.
        const bool was = FInValidate;
        FInValidate = true;  // clearing runs no second validation
        try {
            if (shown && shown != Field) shown->Clear();
            if (key) key->Clear();
        } catch (...) {
        }
        FInValidate = was;
        // A value entered while the parent is empty is refused; an empty one passes, and so does
        // one being cleared because the parent changed.
        if (hadValue && !FInParentValidate) throw Abort();
        return;
    }
    TDataEntity* parentEntity = parent->getEntity(TLookupMember::lmChild);
    if (!parentEntity) return;
    if (!parentEntity->Active()) parentEntity->Open();
    qx::Field* located = parentEntity->Query->FindField(parent->getFieldName(TLookupMember::lmChild, TLookupMember::lmMain));
    if (!located) return;
    const Variant value = parentKey->Value();
    // Moving only when needed avoids a search and keeps the dependent query from following the
    // parent for nothing.
    if (located->Value() != value) {
        FparLoc.Clear();
        FparLoc.Add(located, value);
        parentEntity->Query->Locate(located->FieldName(), value);
    }
}

Variant TRelatedLookup::ShownValue()
{
    // The shown text is read from the child entity, which must follow the right parent row first.
    // An error in positioning reaches the caller here, unlike in LookupChild.
    locateParent(nullptr, false);
    return TEntityLookup::ShownValue();
}

void TRelatedLookup::LookupChild()
{
    try {
        locateParent(nullptr, false);
    } catch (...) {
        // the shown value is a courtesy
    }
    TEntityLookup::LookupChild();
}
