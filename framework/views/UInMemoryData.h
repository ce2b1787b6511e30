#pragma once
// TInMemoryData: per entity class, the full-table query, the provider over it and, in copy
// mode, one in-memory copy of the whole table that every in-memory instance of the class
// clones, with substitute counters for the generator-filled fields (new rows in memory never
// draw numbers from the database).
//
// One instance belongs to the entity that made it; every instance joins a process-wide list,
// so later entities of the same class find it with getData.

#include "entityviews_export.h"

#include "platform/db/MemTable.h"
#include "platform/db/Query.h"

#include <QString>
#include <memory>
#include <vector>

class TDataEntity;
struct TSequencedData;

class ENTITYVIEWS_EXPORT TInMemoryData {
public:
    // Raises qx::Abort (silent) without an owner.
    explicit TInMemoryData(TDataEntity* Owner);
    ~TInMemoryData();
    TInMemoryData(const TInMemoryData&) = delete;
    TInMemoryData& operator=(const TInMemoryData&) = delete;

    // The registered instance whose owner's Clase equals Entidad; nullptr when none.
    static TInMemoryData* getData(const QString& Entidad);

    // Opens the full query on the owner's database; with localcopy every row is copied into
    // InMemoryCopy and the query is closed again. Failures are logged, never raised: the
    // answer tells whether it worked (a copy that failed holds no rows).
    bool Open(bool localcopy);
    // Takes the owner's generator-filled fields; the counters start from the table's maxima
    // the first time.
    void SetUpSeqFields(const std::vector<std::unique_ptr<TSequencedData>>& SeqFields);
    // Next number of every counter into its field of the new row.
    void SetSeqValues(qx::DataSet& DataSet);

    qx::DataSet* getProvider() { return &FullQuery; }
    qx::MemTable* getLocalCopy() { return &InMemoryCopy; }
    QString ClaseEntidad() const;
    bool Active() const { return FullQuery.Active() || InMemoryCopy.Active(); }
    TDataEntity* Owner() const { return FOwner; }
    const std::vector<qint64>& FakeSeqs() const { return FFakeSeqs; }

    // The whole table the owner reads: its SELECT upper-cased on one line, cut after the table
    // name when it has a WHERE.
    static QString TableSelect(const QString& Sql);
    // The text after the first " FROM ", up to the first blank or ",".
    static QString TableName(const QString& Sql);

    qx::MemTable InMemoryCopy;
    qx::Query FullQuery;

private:
    void SetUpFakeSeqs();

    TDataEntity* FOwner;
    struct Seq {
        QString FieldName;
        QString SequenceName;
    };
    std::vector<Seq> FSequencedFields;
    std::vector<qint64> FFakeSeqs;
    bool FSeqsReady = false;
};
