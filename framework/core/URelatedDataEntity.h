#pragma once
// TRelatedDataEntity: the layer between TDataEntity and module entities. It relates
// instances:
// - a filter parent: the query is a detail of the parent's Source, so it shows the rows of the
//   parent's current row, and new rows copy the master key fields (the pairs are found in the
//   query's condition: PACIENTE = :CODIGO pairs the master field CODIGO with PACIENTE);
// - update parents: posting one of them runs this instance's statements right before and
//   right after the parent's own statement, and refuses to delete a parent row (or empty a
//   required key) while this instance holds rows for it;
// - the reverse lists, filter children and update children.
// It also fills fields from generators (a preview on insert, the real number when the row is
// posted), accepts free conditions restricted to declared fields (ComplexFilter), refreshes
// keeping the current row, and disables its edit actions while its parent is being edited.

#include "entitycore_export.h"

#include "framework/core/UDataEntity.h"

#include "platform/db/SqlStatement.h"

#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

class TRelatedDataEntity;

// A field filled from a generator.
struct TSequencedData {
    QString FieldName;
    QString SequenceName;
};

// The lookup of related entities: it may depend on another lookup of the same entity (a
// locality on the chosen department); the dependent lookup entity then follows the parent
// lookup's entity and is validated again when the parent's value changes.
class ENTITYCORE_EXPORT TRelatedLookup : public TEntityLookup {
public:
    explicit TRelatedLookup(TDataEntity* AOwner) : TEntityLookup(AOwner) {}

    void FieldValidate(qx::Field& Field) override;
    TDataEntity* getEntity(TLookupMember Member) override;
    void LookupChild() override;
    qx::Variant ShownValue() override;
    virtual TDataEntity* getParentEntity();
    virtual void AfterParentValidate(qx::Field* Field);
    virtual void locateParent(qx::Field* Field, bool Validating);

    // The lookup this one depends on; nullptr when none.
    TRelatedLookup* DependsOn() const;
    TRelatedLookup* GetParent() const { return DependsOn(); }
    void SetDependsOn(int Index) { FDependsOn = Index; }

    // Called after this lookup validated; dependent lookups chain themselves here.
    std::function<void(qx::Field*)> FOnValidate;

protected:
    int FDependsOn = -1;
    std::function<void(qx::Field*)> FOldParentValidate;
    bool FInValidateRel = false;
    bool FInParentValidate = false;
    bool FChained = false;
    TFieldMatchList FparLoc;
};

class ENTITYCORE_EXPORT TRelatedDataEntity : public TDataEntity {
    Q_OBJECT
    QX_ENTITY_CLASS(TRelatedDataEntity, TDataEntity)

public:
    TRelatedDataEntity();
    ~TRelatedDataEntity() override;

    static QString Clase() { return QStringLiteral("EntidadRelacionada"); }

    std::unique_ptr<qx::UpdateSql> ABMPosParent;
    std::unique_ptr<qx::UpdateSql> ABMPreParent;
    std::unique_ptr<qx::SqlStatement> SeqValue;

    // Virtual operations of this layer.
    virtual void ApplyParentPreUpdate(qx::UpdateKind UpdateKind);
    virtual void ApplyParentPosUpdate(qx::UpdateKind UpdateKind);
    virtual qx::DataSet* GetParentDataSet() const;
    virtual void SetParentDataSet(qx::DataSet* DataSet);
    virtual void SetFilterParent(TRelatedDataEntity* Value);
    virtual void AddChild(TRelatedDataEntity* Entity, TEntityType Use);
    virtual void RemoveChild(TRelatedDataEntity* Entity);
    virtual void RemoveParent(TRelatedDataEntity* Entity);
    virtual void BeforeParentUpdateRecord(qx::DataSet& DataSet, qx::UpdateKind UpdateKind, qx::UpdateAction& UpdateAction);
    virtual void AfterParentUpdateRecord(qx::DataSet&, qx::UpdateKind, qx::UpdateAction) {}
    virtual void SetUpParentDataSource(TRelatedDataEntity* Parent);
    virtual void SetUpChildFields();
    virtual void SetUpPrePosABM() {}
    virtual void DoRefresh();
    using TDataEntity::LookupData;
    // The lookup declaration with the index of the lookup it depends on (-1: none).
    virtual void LookupData(int Index, qx::Field*& KeyField, qx::Field*& ShownField, QString& LookupClass,
                            QString& LookupKeyName, QString& LookupShownName, int& DependsOn);
    virtual void VerifyActiveParent();
    virtual void SequencedData(int Index, std::unique_ptr<TSequencedData>& Data);
    virtual void ClearSeqData();
    virtual void AddParentMatch(TFieldMatchList& Criteria);
    virtual QString getComplexFilterFields() { return QString(); }
    virtual void RefreshDataSet();
    virtual bool ValidFilterParent(const EntityClass*) { return false; }
    virtual bool VerifyRelatedStatus(qx::TAction* Sender, bool DisableQuery);
    // Applies a free condition on the declared fields, in parentheses, beside the ordinary
    // filter; an empty condition removes the previous one. False, with nothing applied, when
    // complex filters are not allowed or a word is neither a keyword nor an allowed field.
    virtual bool ComplexFilter(const QString& sqlcond);
    virtual void AddUpdateParent(TRelatedDataEntity* Parent);

    // Overrides of the base layer.
    void Open() override;
    void EntityChanged() override;
    bool DoLocate(TFieldMatchList& Criteria) override;
    bool DoLookup(TFieldMatchList& Criteria, TFieldMatchList& Results) override;
    void CleanUp() override;
    std::unique_ptr<TEntityLookup> NewLookupData() override;
    // Also chains dependent lookups into the lookups they depend on.
    void SetLookupData() override;
    void LookupData(int Index, qx::Field*& KeyField, qx::Field*& ShownField, QString& LookupClass,
                    QString& LookupKeyName, QString& LookupShownName) override;
    void QueryUpdateRecord(qx::DataSet& DataSet, qx::UpdateKind UpdateKind, qx::UpdateAction& UpdateAction) override;
    void DataModuleCreate() override;
    void QueryAfterOpen(qx::DataSet& DataSet) override;
    void QueryBeforeOpen(qx::DataSet& DataSet) override;
    void QueryAfterInsert(qx::DataSet& DataSet) override;
    void QueryBeforePost(qx::DataSet& DataSet) override;
    void ActionsUpdate(qx::TAction* Action, bool& Handled) override;
    void QueryAfterPost(qx::DataSet& DataSet) override;
    void BeforeDestruction() override;

    // Relations.
    TRelatedDataEntity* ParentEntity() const { return FParent; }
    int GetChildCount(TEntityType Use) const;
    TRelatedDataEntity* GetChild(TEntityType Use, int Index) const;
    int UpdateParentCount() const { return static_cast<int>(FUpdParents.size()); }
    bool isMasterField(const QString& FieldN) const;
    QString getMasterFieldName(int Index);
    QString getChildFieldName(int Index);
    int MasterChildPairCount() const { return FMasterChildFields.size() / 2; }
    void Refresh();
    const QString& NoParentUpdateMsg() const { return FNoParentUpdateMsg; }
    void SetNoParentUpdateMsg(const QString& v) { FNoParentUpdateMsg = v; }
    bool PreserveChildPos() const { return FPreserveCPos; }
    void SetPreserveChildPos(bool v) { FPreserveCPos = v; }
    const QString& CurrentComplex() const { return FCurrentComplex; }
    const QString& RelocateFields() const { return FRelocateFields; }
    void SetRelocateFields(const QString& v) { FRelocateFields = v; }
    int SequencedCount() const { return static_cast<int>(FSequencedFields.size()); }

    static const char* const kInvalidParent;
    static const char* const kNoPuedeCambiarPadre;

protected:
    void initialize() override;
    void AfterConstruction() override;

    TRelatedDataEntity* FParent = nullptr;
    std::vector<std::unique_ptr<TSequencedData>> FSequencedFields;
    std::vector<TRelatedDataEntity*> FUpdParents;
    std::vector<TRelatedDataEntity*> FChilds;
    std::vector<TRelatedDataEntity*> FFilterChilds;
    QStringList FMasterChildFields;
    QString FCanComplex;
    QString FNoParentUpdateMsg;
    QString FCurrentComplex;
    bool FPersistentFields = false;
    bool FPendingRefresh = false;
    bool FPreserveCPos = false;
    bool FInPost = false;
    bool FInLookupData = false;
    QString FRelocateFields;

private:
    void applyParentStatement(qx::UpdateSql& abm, qx::UpdateKind kind);
    // Whether this instance holds rows for the parent row being written, by that row's own key.
    bool holdsRowsOf(qx::DataSet& Parent);
    // The next value of the generator (Step 1) or the current one (Step 0).
    qint64 generatorValue(const QString& sequence, int step);
    void fillSequences(int step);
    qx::Variant relocateValues() const;
    void relocate(const qx::Variant& values);
    bool complexWordsAllowed(const QString& condition) const;
    bool FDestroying = false;
};
