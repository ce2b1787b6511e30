#pragma once
// Compact storage of a dataset's records. Each record is one block of bytes: a null bitmap, a
// "deferred" bitmap (the slot holds a reference loaded on first read, such as a blob id),
// one 8-byte slot per column and a tail with the bytes of text (UTF-8) and binary columns.
// Fetched records are carved out of the store's arena (no allocation per row); records made
// by edits own their bytes. Clone cursors share one store; each keeps its own view of it.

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

// Bump allocation in large blocks, freed all at once. A record carved from it lives as long
// as the store that holds the arena.
class QXDB_EXPORT RowArena {
public:
    char* allocate(std::uint32_t n);
    void clear();
    std::size_t reserved() const { return reserved_; }  // bytes taken from the heap

private:
    std::vector<std::unique_ptr<char[]>> blocks_;
    char* pos_ = nullptr;
    std::size_t left_ = 0;
    std::size_t reserved_ = 0;
};

class QXDB_EXPORT RowData {
public:
    RowData() = default;
    RowData(const RowData& other);
    RowData& operator=(const RowData& other);
    RowData(RowData&& other) noexcept : data_(other.data_) { other.data_ = nullptr; }
    RowData& operator=(RowData&& other) noexcept;
    ~RowData();

    bool empty() const { return !data_; }
    bool pooled() const;  // carved from a store's arena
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

    // Fast building for fetches: reset(), then one set* per column in order, then finish().
    // The record is built in the builder's own buffer (kept from row to row) and copied once,
    // at its exact size, into the arena or its own block.
    class QXDB_EXPORT Builder {
    public:
        explicit Builder(int columns);
        ~Builder();
        Builder(const Builder&) = delete;
        Builder& operator=(const Builder&) = delete;
        // tailBytes is only a hint: the buffer grows as values are set.
        void reset(std::uint32_t tailBytes = 0)
        {
            if (fixed_ + tailBytes > capacity_) grow(tailBytes);
            std::memset(buf_, 0, fixed_);
            pos_ = fixed_;
        }
        void setNull(int col) { buf_[kPrefix + col / 8] |= static_cast<char>(1u << (col % 8)); }
        void setSlot(int col, std::uint64_t bits, bool deferred = false)
        {
            std::memcpy(buf_ + slots_ + 8u * static_cast<unsigned>(col), &bits, 8);
            if (deferred) buf_[kPrefix + bits_ + col / 8] |= static_cast<char>(1u << (col % 8));
        }
        void setInt32(int col, std::int32_t v) { setSlot(col, static_cast<std::uint64_t>(static_cast<std::int64_t>(v))); }
        void setInt64(int col, std::int64_t v) { setSlot(col, static_cast<std::uint64_t>(v)); }
        void setDouble(int col, double v)
        {
            std::uint64_t b;
            std::memcpy(&b, &v, 8);
            setSlot(col, b);
        }
        void setBytes(int col, const char* p, std::uint32_t n)
        {
            if (pos_ + n > capacity_) grow(pos_ + n - fixed_);
            if (n) std::memcpy(buf_ + pos_, p, n);
            setSlot(col, static_cast<std::uint64_t>(pos_) | (static_cast<std::uint64_t>(n) << 32));
            pos_ += n;
        }
        // Latin-1 text stored as UTF-8; trailing blanks kept.
        void setLatin1(int col, const char* p, std::uint32_t n);
        // With an arena the record is carved from it.
        RowData finish(RowArena* arena = nullptr);

        static constexpr std::uint32_t kPrefix = 8;  // u32 size, u16 columns, u16 flags

    private:
        void grow(std::uint32_t tailBytes);
        int columns_;
        std::uint32_t bits_;   // bytes of one bitmap
        std::uint32_t slots_;  // where the slots start
        std::uint32_t fixed_;
        std::uint32_t pos_ = 0;
        std::uint32_t capacity_ = 0;
        char* buf_ = nullptr;
    };

private:
    friend class Builder;
    static std::uint32_t headerSize(int columns);
    void release();
    // [u32 size][u16 columns][u16 flags: 1 = in an arena][null bits][deferred bits][slots][tail]
    char* data_ = nullptr;
};

struct Record {
    RowData cur;
    std::unique_ptr<RowData> orig;  // values before the first cached change
    UpdateStatus status = UpdateStatus::Unmodified;
    bool dead = false;              // cancelled insert or deleted without a change log
};

struct QXDB_EXPORT RecordStore {
    std::vector<StorageKind> layout;
    RowArena arena;  // before the records: they read their flags from it when destroyed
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
