#pragma once
// Compact storage of a dataset's records. Each record is one allocation: a null bitmap, a
// "deferred" bitmap (the slot holds a reference loaded on first read, such as a blob id),
// one 8-byte slot per column and a tail with the bytes of text (UTF-8) and binary columns.
// Clone cursors share one store; each keeps its own view of it.

#include "qxdb_export.h"

#include "platform/core/Variant.h"

#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <string_view>
#include <vector>

namespace qx {

enum class StorageKind : std::uint8_t { Int32, Int64, Double, DateTime, Bool, Text, Bytes };

enum class UpdateStatus { Unmodified, Modified, Inserted, Deleted };

class QXDB_EXPORT RowData {
public:
    RowData() = default;
    RowData(const RowData& other);
    RowData& operator=(const RowData& other);
    RowData(RowData&&) noexcept = default;
    RowData& operator=(RowData&&) noexcept = default;

    bool empty() const { return !data_; }
    std::uint32_t byteSize() const;

    bool isNull(int col) const;
    bool isDeferred(int col) const;
    std::uint64_t slot(int col) const;
    std::string_view bytes(int col) const;  // Text and Bytes columns
    Variant value(StorageKind kind, int col) const;

    static RowData encode(const std::vector<StorageKind>& layout, const std::vector<Variant>& values);
    // Deferred columns decode as Null.
    std::vector<Variant> decode(const std::vector<StorageKind>& layout) const;
    // A copy with one column replaced; other deferred columns stay deferred.
    RowData replaced(const std::vector<StorageKind>& layout, int col, const Variant& v) const;

    // Fast building for fetches: reserve(), then one set* per column in order, then finish().
    class QXDB_EXPORT Builder {
    public:
        explicit Builder(int columns);
        void reset(std::uint32_t tailBytes);
        void setNull(int col);
        void setSlot(int col, std::uint64_t bits, bool deferred = false);
        void setInt32(int col, std::int32_t v);
        void setInt64(int col, std::int64_t v);
        void setDouble(int col, double v);
        void setBytes(int col, const char* p, std::uint32_t n);
        // Latin-1 text stored as UTF-8; trailing blanks kept.
        void setLatin1(int col, const char* p, std::uint32_t n);
        RowData finish();

    private:
        int columns_;
        std::uint32_t fixed_;
        std::uint32_t pos_ = 0;
        std::uint32_t capacity_ = 0;
        std::unique_ptr<char[]> buf_;
    };

private:
    friend class Builder;
    static std::uint32_t headerSize(int columns);
    std::unique_ptr<char[]> data_;  // [u32 size][u16 columns][null bits][deferred bits][slots][tail]
};

struct Record {
    RowData cur;
    std::unique_ptr<RowData> orig;  // values before the first cached change
    UpdateStatus status = UpdateStatus::Unmodified;
    bool dead = false;              // cancelled insert or deleted without a change log
};

struct QXDB_EXPORT RecordStore {
    std::vector<StorageKind> layout;
    std::deque<Record> records;
    std::vector<int> order;  // every record that is not dead, in natural order
    std::uint64_t generation = 0;  // bumped on every change, so other cursors resync

    int add(RowData row, UpdateStatus status);
    void clear();
    // A cached change becomes the record's state (a deleted record dies) / is undone (an
    // inserted record dies). Call dropDead() after a batch.
    void accept(int record);
    void revert(int record);
    void dropDead();
};

}  // namespace qx
