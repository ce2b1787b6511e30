#pragma once
// Writing and reading our own binary formats. The reader checks every length and count against
// the bytes left before it allocates, and every number for what it may hold, so a forged file
// can only be refused, never make us reserve or draw something absurd.

#include <QByteArray>
#include <QString>
#include <QtEndian>

#include <cmath>
#include <cstring>

namespace qx::bytes {

// A refusal, with the reason in the user's words (completes "El archivo no es ... válido: ").
struct BadData {
    QString why;
};

// Coordinates, sizes and matrix entries beyond this are no drawing of ours.
constexpr double kMaxNumber = 1e9;

class Writer {
public:
    explicit Writer(QByteArray& out) : out_(out) {}
    void u8(quint8 v) { out_.append(char(v)); }
    void u16(quint16 v) { raw(qToBigEndian(v)); }
    void u32(quint32 v) { raw(qToBigEndian(v)); }
    void i32(qint32 v) { raw(qToBigEndian(v)); }
    void f64(double v)
    {
        quint64 bits;
        std::memcpy(&bits, &v, sizeof bits);
        raw(qToBigEndian(bits));
    }
    void str(const QString& s)
    {
        u32(quint32(s.size()));
        const qsizetype at = out_.size();
        out_.resize(at + 2 * s.size());
        char* p = out_.data() + at;
        for (QChar c : s) {
            qToBigEndian(c.unicode(), p);
            p += 2;
        }
    }
    // Bytes made by another writer, as they are.
    void bytes(const QByteArray& b) { out_.append(b); }
    void data(const QByteArray& b)
    {
        u32(quint32(b.size()));
        out_.append(b);
    }

private:
    template <class T> void raw(T v) { out_.append(reinterpret_cast<const char*>(&v), sizeof v); }
    QByteArray& out_;
};

class Reader {
public:
    Reader(const char* data, qsizetype size) : p_(data), end_(data + size) {}
    explicit Reader(const QByteArray& b) : Reader(b.constData(), b.size()) {}

    qsizetype left() const { return end_ - p_; }
    const char* position() const { return p_; }
    void skip(qsizetype n)
    {
        if (n < 0 || n > left()) bad(QStringLiteral("está truncado"));
        p_ += n;
    }
    bool atEnd() const { return p_ == end_; }

    quint8 u8() { return raw<quint8>(); }
    quint16 u16() { return qFromBigEndian(raw<quint16>()); }
    quint32 u32() { return qFromBigEndian(raw<quint32>()); }
    qint32 i32() { return qFromBigEndian(raw<qint32>()); }
    bool flag()
    {
        const quint8 v = u8();
        if (v > 1) bad(QStringLiteral("un valor lógico no es válido"));
        return v == 1;
    }
    // A finite number within `limit` either way.
    double num(double limit = kMaxNumber)
    {
        const quint64 bits = qFromBigEndian(raw<quint64>());
        double v;
        std::memcpy(&v, &bits, sizeof v);
        if (!std::isfinite(v) || std::fabs(v) > limit) bad(QStringLiteral("un número está fuera de rango"));
        return v;
    }
    double num(double lo, double hi)
    {
        const double v = num(std::max(std::fabs(lo), std::fabs(hi)));
        if (v < lo || v > hi) bad(QStringLiteral("un número está fuera de rango"));
        return v;
    }
    // An enumeration value, refused unless it is one of `count` values starting at `first`.
    quint32 choice(quint32 count, quint32 first = 0)
    {
        const quint32 v = u8();
        if (v < first || v >= first + count) bad(QStringLiteral("un valor no es conocido"));
        return v;
    }
    // A count of items of at least `minBytes` each, never more than `max` nor than the bytes
    // left could hold.
    quint32 count(qsizetype minBytes, quint32 max)
    {
        const quint32 n = u32();
        if (n > max) bad(QStringLiteral("una lista es demasiado larga"));
        if (qint64(n) * minBytes > left()) bad(QStringLiteral("está truncado"));
        return n;
    }
    QString str(quint32 max)
    {
        const quint32 n = count(2, max);
        QString s(qsizetype(n), Qt::Uninitialized);
        for (quint32 i = 0; i < n; ++i) s[i] = QChar(u16());
        return s;
    }
    QByteArray data(quint32 max)
    {
        const quint32 n = count(1, max);
        QByteArray b(p_, qsizetype(n));
        p_ += n;
        return b;
    }

    [[noreturn]] static void bad(const QString& why) { throw BadData{why}; }

private:
    template <class T> T raw()
    {
        if (left() < qsizetype(sizeof(T))) bad(QStringLiteral("está truncado"));
        T v;
        std::memcpy(&v, p_, sizeof v);
        p_ += sizeof v;
        return v;
    }
    const char* p_;
    const char* end_;
};

}  // namespace qx::bytes
