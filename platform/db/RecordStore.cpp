/*
 * Packs each row into one contiguous byte buffer and keeps the rows with their edit state. A
 * buffer starts with its size, column count and flags, followed by a null bitmap, a deferred
 * bitmap, one 8-byte slot per column and then the text and byte tails. The Builder assembles a row
 * in a reusable buffer, and finish copies it either to the heap or into a RowArena, whose blocks
 * are freed together. RowData reads values back through the bitmaps and slots; an edit builds a
 * new buffer. RecordStore addresses records by index, while a separate order list gives the row
 * sequence.
 */
#include "platform/db/RecordStore.h"

#include "platform/core/Exceptions.h"

#include <QString>

#include <algorithm>
#include <bit>

namespace qx {

namespace {

constexpr std::uint32_t kPrefix = RowData::Builder::kPrefix;
// Flag in bytes 6-7 of a record: its memory belongs to an arena, so RowData must not delete it.
constexpr std::uint16_t kPooled = 1;
// Just under 64 KiB with the allocator's header: freeing a chunk of 64 KiB or more makes glibc
// merge every small free chunk of the heap, once for each block of each closed dataset.
constexpr std::size_t kBlock = 64 * 1024 - 64;

std::uint16_t flagsOf(const char* d)
{
    std::uint16_t f;
    std::memcpy(&f, d + 6, 2);
    return f;
}

std::uint32_t bitBytes(int columns) { return static_cast<std::uint32_t>((columns + 7) / 8); }

std::uint16_t columnsOf(const char* d)
{
    std::uint16_t c;
    std::memcpy(&c, d + 4, 2);
    return c;
}

}  // namespace

// Offset of the first tail byte, fixed by the column count alone. Ten columns need 2 bytes per
// bitmap, so the header is kPrefix + 4 + 80 bytes.
std::uint32_t RowData::headerSize(int columns) { return kPrefix + 2 * bitBytes(columns) + 8u * columns; }

char* RowArena::allocate(std::uint32_t n)
{
    // Rounds up to a multiple of 8, so 61 bytes take 64 and the next record starts on an 8-byte
    // boundary.
    const std::size_t need = (std::size_t(n) + 7) & ~std::size_t(7);
    if (need > left_) {
        // A record larger than a quarter block gets a block of its own, so little is wasted.
        if (need > kBlock / 4) {
            // pos_ and left_ stay as they are, so later small records go on filling the current
            // block.
            blocks_.emplace_back(new char[need]);
            reserved_ += need;
            return blocks_.back().get();
        }
        blocks_.emplace_back(new char[kBlock]);
        reserved_ += kBlock;
        pos_ = blocks_.back().get();
        left_ = kBlock;
    }
    char* p = pos_;
    pos_ += need;
    left_ -= need;
    return p;
}

// Pooled rows must be gone before this runs: even their destructor reads the flags inside the
// block.
void RowArena::clear()
{
    blocks_.clear();
    pos_ = nullptr;
    left_ = 0;
    reserved_ = 0;
}

RowData::RowData(const RowData& other)
{
    if (other.data_) {
        const std::uint32_t n = other.byteSize();
        data_ = new char[n];
        std::memcpy(data_, other.data_, n);
        // The copy has its own heap memory even when the source is pooled, so the flag is cleared.
        // Left set, the buffer would never be deleted.
        const std::uint16_t own = flagsOf(data_) & ~kPooled;
        std::memcpy(data_ + 6, &own, 2);
    }
}

RowData& RowData::operator=(const RowData& other)
{
    if (this != &other) {
        RowData copy(other);
        *this = std::move(copy);
    }
    return *this;
}

RowData& RowData::operator=(RowData&& other) noexcept
{
    if (this != &other) {
        release();
        data_ = other.data_;
        other.data_ = nullptr;
    }
    return *this;
}

RowData::~RowData() { release(); }

bool RowData::pooled() const { return data_ && (flagsOf(data_) & kPooled); }

void RowData::release()
{
    if (data_ && !(flagsOf(data_) & kPooled)) delete[] data_;
    data_ = nullptr;
}

std::uint32_t RowData::byteSize() const
{
    if (!data_) return 0;
    std::uint32_t n;
    std::memcpy(&n, data_, 4);
    return n;
}

// Column 10 is bit 2 of byte 1 in the first bitmap. A RowData without a buffer reads as null in
// every column.
bool RowData::isNull(int col) const
{
    if (!data_) return true;
    return (static_cast<unsigned char>(data_[kPrefix + col / 8]) >> (col % 8)) & 1u;
}

bool RowData::isDeferred(int col) const
{
    if (!data_) return false;
    const std::uint32_t base = kPrefix + bitBytes(columnsOf(data_));
    return (static_cast<unsigned char>(data_[base + col / 8]) >> (col % 8)) & 1u;
}

std::uint64_t RowData::slot(int col) const
{
    if (!data_) return 0;
    const std::uint32_t at = kPrefix + 2 * bitBytes(columnsOf(data_)) + 8u * col;
    std::uint64_t v;
    std::memcpy(&v, data_ + at, 8);
    return v;
}

// The slot of a text or bytes column holds the offset from the record's start in its low 32 bits
// and the length in its high 32. The view points into the record and lasts no longer than that
// memory. The deferred bit is not checked here, so callers must do so first: a deferred slot holds
// a reference, not an offset.
std::string_view RowData::bytes(int col) const
{
    if (!data_ || isNull(col)) return {};
    const std::uint64_t s = slot(col);
    return {data_ + static_cast<std::uint32_t>(s), static_cast<std::size_t>(s >> 32)};
}

Variant RowData::value(StorageKind kind, int col) const
{
    // A deferred column also reads as Null; isDeferred tells the two cases apart.
    if (isNull(col) || isDeferred(col)) return Variant::Null();
    const std::uint64_t s = slot(col);
    switch (kind) {
    case StorageKind::Int32: return Variant(static_cast<int>(static_cast<std::int32_t>(s)));
    case StorageKind::Int64: return Variant(static_cast<qint64>(s));
    case StorageKind::Double: {
        double d;
        std::memcpy(&d, &s, 8);
        return Variant(d);
    }
    case StorageKind::DateTime: {
        double d;
        std::memcpy(&d, &s, 8);
        return Variant::FromDateTime(d);
    }
    case StorageKind::Bool: return Variant(s != 0);
    case StorageKind::Text: {
        const std::string_view b = bytes(col);
        return Variant(QString::fromUtf8(b.data(), static_cast<qsizetype>(b.size())));
    }
    case StorageKind::Bytes: {
        const std::string_view b = bytes(col);
        return Variant(QByteArray(b.data(), static_cast<qsizetype>(b.size())));
    }
    }
    return Variant::Null();
}

// Works in two passes: the first converts text and bytes to learn the total tail size, which reset
// receives before anything is written. values needs an entry for each column of layout. The result
// is built without an arena, so it owns its memory.
RowData RowData::encode(const std::vector<StorageKind>& layout, const std::vector<Variant>& values)
{
    const int n = static_cast<int>(layout.size());
    std::vector<QByteArray> tails(static_cast<size_t>(n));
    std::uint32_t tail = 0;
    for (int c = 0; c < n; ++c) {
        const Variant& v = values[static_cast<size_t>(c)];
        if (v.isEmptyOrNull()) continue;
        if (layout[static_cast<size_t>(c)] == StorageKind::Text)
            tails[static_cast<size_t>(c)] = v.toString().toUtf8();
        else if (layout[static_cast<size_t>(c)] == StorageKind::Bytes)
            tails[static_cast<size_t>(c)] = v.toBytes();
        tail += static_cast<std::uint32_t>(tails[static_cast<size_t>(c)].size());
    }
    Builder b(n);
    b.reset(tail);
    for (int c = 0; c < n; ++c) {
        const Variant& v = values[static_cast<size_t>(c)];
        if (v.isEmptyOrNull()) {
            b.setNull(c);
            continue;
        }
        switch (layout[static_cast<size_t>(c)]) {
        case StorageKind::Int32: b.setInt32(c, v.toInt()); break;
        case StorageKind::Int64: b.setInt64(c, v.toInt64()); break;
        case StorageKind::Double: b.setDouble(c, v.toDouble()); break;
        case StorageKind::DateTime: b.setDouble(c, v.toDateTime()); break;
        case StorageKind::Bool: b.setSlot(c, v.toBool() ? 1 : 0); break;
        case StorageKind::Text:
        case StorageKind::Bytes: {
            const QByteArray& t = tails[static_cast<size_t>(c)];
            b.setBytes(c, t.constData(), static_cast<std::uint32_t>(t.size()));
            break;
        }
        }
    }
    return b.finish();
}

std::vector<Variant> RowData::decode(const std::vector<StorageKind>& layout) const
{
    std::vector<Variant> out;
    out.reserve(layout.size());
    for (int c = 0; c < static_cast<int>(layout.size()); ++c) out.push_back(value(layout[static_cast<size_t>(c)], c));
    return out;
}

// Rebuilds the whole record, since a value of another length shifts the tails after it. This
// record is left unchanged. The replaced column ends up with a real value or null, no longer
// deferred.
RowData RowData::replaced(const std::vector<StorageKind>& layout, int col, const Variant& v) const
{
    std::vector<Variant> all = decode(layout);
    all[static_cast<size_t>(col)] = v;
    RowData fresh = encode(layout, all);
    // decode gave Null for the other deferred columns, so encode marked them null and their
    // references must be restored.
    bool otherDeferred = false;
    for (int c = 0; c < static_cast<int>(layout.size()); ++c)
        if (c != col && isDeferred(c)) otherDeferred = true;
    if (!otherDeferred) return fresh;
    // Put the untouched references back into the new record's slots.
    for (int c = 0; c < static_cast<int>(layout.size()); ++c) {
        if (c == col || !isDeferred(c)) continue;
        const std::uint32_t base = kPrefix;
        const std::uint32_t bb = bitBytes(static_cast<int>(layout.size()));
        const std::uint64_t s = slot(c);
        // Clears the null bit that encode set, then sets the deferred bit; with both set, the
        // column would read as null.
        fresh.data_[base + c / 8] &= static_cast<char>(~(1u << (c % 8)));
        fresh.data_[base + bb + c / 8] |= static_cast<char>(1u << (c % 8));
        std::memcpy(fresh.data_ + base + 2 * bb + 8u * c, &s, 8);
    }
    return fresh;
}

RowData::Builder::Builder(int columns)
    : columns_(columns),
      bits_(bitBytes(columns)),
      slots_(kPrefix + 2 * bitBytes(columns)),
      fixed_(RowData::headerSize(columns))
{
    grow(64);
}

RowData::Builder::~Builder() { delete[] buf_; }

// tailBytes is the whole tail wanted, not the extra amount. Capacity at least doubles, so repeated
// growth copies little. Pointers into buf_ are invalid afterwards.
void RowData::Builder::grow(std::uint32_t tailBytes)
{
    const std::uint32_t need = fixed_ + tailBytes;
    if (need <= capacity_) return;
    const std::uint32_t cap = std::max(need, capacity_ * 2);
    char* fresh = new char[cap];
    if (buf_) {
        std::memcpy(fresh, buf_, pos_ ? pos_ : fixed_);
        delete[] buf_;
    }
    buf_ = fresh;
    capacity_ = cap;
}

// Appends the text as UTF-8 at pos_ and records its offset and length in the column's slot.
void RowData::Builder::setLatin1(int col, const char* p, std::uint32_t n)
{
    // At most two bytes a character, plus room for a whole word written past the end.
    if (pos_ + 2 * n + 8 > capacity_) grow(pos_ + 2 * n + 8 - fixed_);
    const std::uint32_t start = pos_;
    char* out = buf_ + pos_;
    std::uint32_t i = 0;
    // Short strings go byte by byte, because the word loop's last read starts at p + n - 8, which
    // would lie before the string.
    if (n < 8) {
        for (; i < n; ++i) {
            const unsigned char ch = static_cast<unsigned char>(p[i]);
            out[0] = static_cast<char>(ch < 0x80 ? ch : 0xC0 | (ch >> 6));
            // Written for ASCII too, but out then moves by one and the next character overwrites
            // it. 0xE9 becomes C3 A9 and moves out by two.
            out[1] = static_cast<char>(0x80 | (ch & 0x3F));
            out += 1 + (ch >> 7);
        }
    }
    // Eight bytes at a time: a run of ASCII (most text) is copied whole, up to the next
    // character above 0x7F, which becomes two bytes. The last bytes are read as the top of
    // the string's last word.
    while (i < n) {
        std::uint64_t w;
        std::uint32_t avail = n - i;
        if (avail >= 8) {
            std::memcpy(&w, p + i, 8);
            avail = 8;
        } else {
            // With n = 10 and i = 8 this reads bytes 2 to 9 and shifts out six, leaving the last
            // two at the bottom and zeros above. It never reads past the input, and relies on
            // little-endian order.
            std::memcpy(&w, p + n - 8, 8);
            w >>= 8 * (8 - avail);
        }
        const std::uint64_t high = w & 0x8080808080808080ull;
        // Stores all eight bytes whatever avail is; out moves only past the valid ones, and the
        // spare 8 bytes reserved above take the excess.
        std::memcpy(out, &w, 8);
        if (!high) {
            out += avail;
            i += avail;
            continue;
        }
        // The lowest high bit marks the first non-ASCII character: in byte 3 it is bit 31, and 31
        // / 8 = 3 ASCII bytes are kept from the store.
        const std::uint32_t ascii = static_cast<std::uint32_t>(std::countr_zero(high)) / 8;
        out += ascii;
        const unsigned char ch = static_cast<unsigned char>(p[i + ascii]);
        out[0] = static_cast<char>(0xC0 | (ch >> 6));
        out[1] = static_cast<char>(0x80 | (ch & 0x3F));
        out += 2;
        i += ascii + 1;
    }
    pos_ = static_cast<std::uint32_t>(out - buf_);
    setSlot(col, static_cast<std::uint64_t>(start) | (static_cast<std::uint64_t>(pos_ - start) << 32));
}

// Copies exactly the bytes in use and fills in size, column count and flags on the copy. The
// builder keeps its own buffer for the next row. A row made with an arena is valid only until that
// arena is cleared.
RowData RowData::Builder::finish(RowArena* arena)
{
    char* out = arena ? arena->allocate(pos_) : new char[pos_];
    std::memcpy(out, buf_, pos_);
    std::memcpy(out, &pos_, 4);
    const std::uint16_t c = static_cast<std::uint16_t>(columns_);
    std::memcpy(out + 4, &c, 2);
    const std::uint16_t flags = arena ? kPooled : 0;
    std::memcpy(out + 6, &flags, 2);
    RowData r;
    r.data_ = out;
    return r;
}

// The returned id is the index in records. dropDead removes entries from order alone, so ids stay
// valid until clear.
int RecordStore::add(RowData row, UpdateStatus status)
{
    Record& r = records.emplace_back();
    r.cur = std::move(row);
    r.status = status;
    const int id = static_cast<int>(records.size()) - 1;
    order.push_back(id);
    ++generation;
    return id;
}

// Makes the current state the new baseline. A deleted record becomes dead but stays in order until
// dropDead runs.
void RecordStore::accept(int record)
{
    Record& r = records[static_cast<size_t>(record)];
    if (r.status == UpdateStatus::Deleted) {
        r.dead = true;
        r.cur = RowData();
    }
    r.orig.reset();
    r.status = UpdateStatus::Unmodified;
}

// Returns the record to its state as read: an inserted one becomes dead, an edited one gets its
// original row back. A deleted record without a saved original just loses its status, since cur
// still holds the row.
void RecordStore::revert(int record)
{
    Record& r = records[static_cast<size_t>(record)];
    if (r.status == UpdateStatus::Inserted) {
        r.dead = true;
        r.cur = RowData();
    } else if (r.orig) {
        r.cur = std::move(*r.orig);
    }
    r.orig.reset();
    r.status = UpdateStatus::Unmodified;
}

// Removes dead ids from the row order and keeps the sequence of the rest. generation goes up even
// when nothing was removed.
void RecordStore::dropDead()
{
    order.erase(std::remove_if(order.begin(), order.end(), [&](int r) { return records[static_cast<size_t>(r)].dead; }),
                order.end());
    ++generation;
}

void RecordStore::clear()
{
    // Records go before the arena, because destroying a pooled row reads its flags from arena
    // memory.
    records.clear();
    arena.clear();
    order.clear();
    ++generation;
}

}  // namespace qx
