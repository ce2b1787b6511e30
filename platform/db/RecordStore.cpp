#include "platform/db/RecordStore.h"

#include "platform/core/Exceptions.h"

#include <QString>

#include <algorithm>
#include <bit>

namespace qx {

namespace {

constexpr std::uint32_t kPrefix = 8;  // u32 size, u16 columns, u16 flags
constexpr std::uint16_t kPooled = 1;
constexpr std::size_t kBlock = 64 * 1024;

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

std::uint32_t RowData::headerSize(int columns) { return kPrefix + 2 * bitBytes(columns) + 8u * columns; }

char* RowArena::allocate(std::uint32_t n)
{
    const std::size_t need = (std::size_t(n) + 7) & ~std::size_t(7);
    if (need > left_) {
        // A record larger than a quarter block gets a block of its own, so little is wasted.
        if (need > kBlock / 4) {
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

std::string_view RowData::bytes(int col) const
{
    if (!data_ || isNull(col)) return {};
    const std::uint64_t s = slot(col);
    return {data_ + static_cast<std::uint32_t>(s), static_cast<std::size_t>(s >> 32)};
}

Variant RowData::value(StorageKind kind, int col) const
{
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

RowData RowData::replaced(const std::vector<StorageKind>& layout, int col, const Variant& v) const
{
    std::vector<Variant> all = decode(layout);
    all[static_cast<size_t>(col)] = v;
    RowData fresh = encode(layout, all);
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
        fresh.data_[base + c / 8] &= static_cast<char>(~(1u << (c % 8)));
        fresh.data_[base + bb + c / 8] |= static_cast<char>(1u << (c % 8));
        std::memcpy(fresh.data_ + base + 2 * bb + 8u * c, &s, 8);
    }
    return fresh;
}

RowData::Builder::Builder(int columns)
    : columns_(columns), fixed_(RowData::headerSize(columns))
{
}

void RowData::Builder::reset(std::uint32_t tailBytes, RowArena* arena)
{
    const std::uint32_t need = fixed_ + tailBytes;
    if (buf_ && !pooled_) delete[] buf_;
    pooled_ = arena != nullptr;
    buf_ = pooled_ ? arena->allocate(need) : new char[need];
    capacity_ = need;
    std::memset(buf_, 0, fixed_);
    const std::uint16_t c = static_cast<std::uint16_t>(columns_);
    std::memcpy(buf_ + 4, &c, 2);
    if (pooled_) std::memcpy(buf_ + 6, &kPooled, 2);
    pos_ = fixed_;
}

void RowData::Builder::setNull(int col) { buf_[kPrefix + col / 8] |= static_cast<char>(1u << (col % 8)); }

void RowData::Builder::setSlot(int col, std::uint64_t bits, bool deferred)
{
    std::memcpy(buf_ + kPrefix + 2 * bitBytes(columns_) + 8u * col, &bits, 8);
    if (deferred) buf_[kPrefix + bitBytes(columns_) + col / 8] |= static_cast<char>(1u << (col % 8));
}

void RowData::Builder::setInt32(int col, std::int32_t v)
{
    setSlot(col, static_cast<std::uint64_t>(static_cast<std::int64_t>(v)));
}

void RowData::Builder::setInt64(int col, std::int64_t v) { setSlot(col, static_cast<std::uint64_t>(v)); }

void RowData::Builder::setDouble(int col, double v)
{
    std::uint64_t bits;
    std::memcpy(&bits, &v, 8);
    setSlot(col, bits);
}

void RowData::Builder::setBytes(int col, const char* p, std::uint32_t n)
{
    if (pos_ + n > capacity_) throw Exception(QStringLiteral("Registro: espacio reservado insuficiente"));
    if (n) std::memcpy(buf_ + pos_, p, n);
    setSlot(col, static_cast<std::uint64_t>(pos_) | (static_cast<std::uint64_t>(n) << 32));
    pos_ += n;
}

void RowData::Builder::setLatin1(int col, const char* p, std::uint32_t n)
{
    setLatin1(col, p, n, latin1High(p, n));
}

std::uint32_t RowData::Builder::latin1High(const char* p, std::uint32_t n)
{
    // Eight bytes at a time: most text is ASCII.
    std::uint32_t high = 0, i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, p + i, 8);
        high += static_cast<std::uint32_t>(std::popcount(w & 0x8080808080808080ull));
    }
    for (; i < n; ++i) high += static_cast<unsigned char>(p[i]) >> 7;
    return high;
}

void RowData::Builder::setLatin1(int col, const char* p, std::uint32_t n, std::uint32_t high)
{
    if (pos_ + n + high > capacity_) throw Exception(QStringLiteral("Registro: espacio reservado insuficiente"));
    const std::uint32_t start = pos_;
    char* out = buf_ + pos_;
    if (!high) {
        if (n) std::memcpy(out, p, n);
    } else {
        std::uint32_t i = 0;
        while (i < n) {
            if (i + 8 <= n) {
                std::uint64_t w;
                std::memcpy(&w, p + i, 8);
                if (!(w & 0x8080808080808080ull)) {
                    std::memcpy(out, &w, 8);
                    out += 8;
                    i += 8;
                    continue;
                }
            }
            const unsigned char ch = static_cast<unsigned char>(p[i++]);
            if (ch < 0x80) {
                *out++ = static_cast<char>(ch);
            } else {
                *out++ = static_cast<char>(0xC0 | (ch >> 6));
                *out++ = static_cast<char>(0x80 | (ch & 0x3F));
            }
        }
    }
    pos_ += n + high;
    setSlot(col, static_cast<std::uint64_t>(start) | (static_cast<std::uint64_t>(n + high) << 32));
}

RowData::Builder::~Builder()
{
    if (buf_ && !pooled_) delete[] buf_;
}

RowData RowData::Builder::finish()
{
    // Latin-1 text may have been reserved at two bytes a character; shrink only when it pays.
    char* out = buf_;
    if (!pooled_ && capacity_ - pos_ > 32) {
        out = new char[pos_];
        std::memcpy(out, buf_, pos_);
        delete[] buf_;
    }
    buf_ = nullptr;
    std::memcpy(out, &pos_, 4);
    RowData r;
    r.data_ = out;
    capacity_ = 0;
    return r;
}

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

void RecordStore::dropDead()
{
    order.erase(std::remove_if(order.begin(), order.end(), [&](int r) { return records[static_cast<size_t>(r)].dead; }),
                order.end());
    ++generation;
}

void RecordStore::clear()
{
    records.clear();
    arena.clear();
    order.clear();
    ++generation;
}

}  // namespace qx
