#pragma once
// TInMemoryDataEntity: the layer above the related entity that can switch an entity to an
// in-memory table instead of its database query. Rows are read once, then browsed, filtered,
// located, sorted and edited in memory; nothing is written to the database. The host switches
// every entity into this mode on the demonstration database.
//
// In memory the entity's Source and LookupSource show the in-memory table (MyData()) and the
// entity's own query stays closed; with CanCopyDataBase every instance of a class clones the
// one shared copy of its table (TInMemoryData), otherwise each instance reads its rows from
// the database when opened. New rows take, in each generator-filled field, the table's maximum
// plus one, plus two... Sort groups keep the query's fields; the table's fields of the same
// names stand for them.

#include "entityviews_export.h"

#include "framework/core/URelatedDataEntity.h"

#include "platform/core/Variant.h"
#include "platform/db/MemTable.h"

#include <QByteArray>
#include <QString>
#include <memory>

class TInMemoryData;

// The text made of the low byte of each element of a one-dimensional array (as integers).
ENTITYVIEWS_EXPORT QString VarArrayToString(const qx::Variant& V);
// The plain text of rich-text data (RTF, or plain text as it is).
ENTITYVIEWS_EXPORT QString RichDataToString(const QByteArray& Data);
ENTITYVIEWS_EXPORT QString RichDataToString(const qx::Variant& Data);

// Builds an in-memory table that mirrors Query: named "DemoData" + the query's name, with the
// query's event handlers and fields (and the calculated and lookup fields of LookupQuery when
// it follows a master). A previous table in CDS is freed.
ENTITYVIEWS_EXPORT void CreateCDSasQ(std::unique_ptr<qx::MemTable>& CDS, qx::Query& Query, qx::Query* LookupQuery);

// The lookup of in-memory entities: its fields are rebound by name to the dataset the value
// was typed in, and results are written into a browsing in-memory table by editing and
// posting the row.
class ENTITYVIEWS_EXPORT TInMemoryLookup : public TRelatedLookup {
public:
    using TRelatedLookup::TRelatedLookup;
    void FieldValidate(qx::Field& Field) override;
    void SetLookupResult(const qx::Variant& Value, qx::Field* Field) override;
    void resetFields(qx::DataSet* DataSet);
};

class ENTITYVIEWS_EXPORT TInMemoryDataEntity : public TRelatedDataEntity {
    QX_ENTITY_CLASS(TInMemoryDataEntity, TRelatedDataEntity)

public:
    TInMemoryDataEntity();
    ~TInMemoryDataEntity() override;

    static QString Clase() { return QStringLiteral("EntidadEnMemoria"); }

    // Process-wide switches; each setter answers the previous value. New entities start with
    // UseInMemoryData = CanUseInMemory.
    static bool CanUseInMemory(bool NewVal);
    static bool CanCopyDataBase(bool NewVal);
    static bool CanUseInMemory();
    static bool CanCopyDataBase();

    bool UseInMemoryData() const { return FUseInMemory; }
    void setUseInMemoryData(bool Value) { SetUseInMemory(Value); }
    // The in-memory table; nullptr while it is not built.
    qx::MemTable* MyData() const { return FMyData.get(); }
    // The dataset the entity shows: the in-memory table when built, else the query.
    qx::DataSet& WorkData() const;
    const QString& ParentSort() const { return FParentSort; }

    // Virtual operations of this layer.
    virtual void LocalUpdateSort();
    virtual void SetUseInMemory(bool Value);
    // The index field list for a ";"-led list of fields: the parent-link fields first.
    virtual QString IndexFields(const QString& Fields);
    virtual void CreateDataSet();
    virtual void FreeDataSet();
    // The class's shared data, made (and owned by this instance) when there is none.
    virtual TInMemoryData* GetMainData();

    // Overrides.
    bool GetActive() const override;
    void SetReadOnly(bool Value) override;
    bool Locate(TFieldMatchList& FieldMatch) override;
    bool DoLocate(TFieldMatchList& Criteria) override;
    bool DoLookup(TFieldMatchList& Criteria, TFieldMatchList& Results) override;
    void DoFilter(TFieldMatchList& Criteria, bool Adding) override;
    void EntityChanged() override;
    std::unique_ptr<TEntityLookup> NewLookupData() override;
    void SetLookupData() override;
    void CleanCalculatedFields() override;
    void Open() override;
    void Close() override;
    void RefreshDataSet() override;
    void UpdateSort() override;
    int FieldInSort(qx::Field* Field) override;
    using TDataEntity::ClearFilter;
    void ClearFilter() override;
    void SetUpParentDataSource(TRelatedDataEntity* Parent) override;
    bool VerifyRelatedStatus(qx::TAction* Sender, bool DisableQuery) override;
    void QueryAfterInsert(qx::DataSet& DataSet) override;
    void QueryBeforePost(qx::DataSet& DataSet) override;

protected:
    bool inMemory(const qx::DataSet& DataSet) const { return FMyData && &DataSet == FMyData.get(); }
    // Clones the class's shared copy again (copy mode), or reopens from the provider.
    void reloadData();

    std::unique_ptr<qx::MemTable> FMyData;
    QString FParentSort;
    bool FCreated = false;
    bool FUseInMemory = false;

private:
    bool cloneShared();
    std::unique_ptr<TInMemoryData> FOwnedMain;
    qx::DataSet::NotifyEvent FQueryCalc;
};
