#pragma once
// A dynamically typed value as datasets, lookups and settings pass it around. Unassigned
// (never set) and Null (set to "no value") are different states; arrays hold several values
// (multi-field Locate and Lookup); byte arrays carry blob contents.

#include "qxcore_export.h"

#include "platform/core/DateTime.h"

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <cstdint>
#include <variant>
#include <vector>

namespace qx {

enum class VarType { Unassigned, Null, Boolean, Integer, Int64, Double, Currency, DateTime, String, Bytes, Array };

class QXCORE_EXPORT Variant {
public:
    Variant() = default;  // unassigned
    Variant(bool v) : value_(v) {}
    Variant(int v) : value_(static_cast<std::int32_t>(v)) {}
    Variant(qint64 v) : value_(v) {}
    Variant(double v) : value_(v) {}
    Variant(const QString& v) : value_(v) {}
    Variant(const char* v) : value_(QString::fromUtf8(v)) {}
    Variant(const QByteArray& v) : value_(v) {}
    Variant(std::vector<Variant> items) : value_(std::move(items)) {}

    static Variant Null();
    static Variant FromDateTime(TDateTime v);
    static Variant FromCurrency(double v);
    static Variant Array(std::vector<Variant> items) { return Variant(std::move(items)); }

    VarType type() const;
    bool isUnassigned() const { return type() == VarType::Unassigned; }
    bool isNull() const { return type() == VarType::Null; }
    // Null or unassigned: "no value" for the purpose of display and SQL.
    bool isEmptyOrNull() const { return isNull() || isUnassigned(); }
    bool isArray() const { return type() == VarType::Array; }
    bool isNumeric() const;

    int arrayLength() const;
    const Variant& operator[](int index) const;  // EListError outside the bounds
    const std::vector<Variant>& items() const;   // empty unless an array

    // Conversions raise EConvertError when the value does not convert. Null and unassigned
    // convert to "" as text and raise for numbers, dates and Booleans.
    QString toString() const;
    std::int32_t toInt() const;
    qint64 toInt64() const;
    double toDouble() const;
    bool toBool() const;
    TDateTime toDateTime() const;
    QByteArray toBytes() const;

    QVariant toQVariant() const;
    static Variant fromQVariant(const QVariant& v);

    // Null equals Null only; numbers compare by value across integer and float types; text
    // compares exactly.
    bool operator==(const Variant& other) const;
    bool operator!=(const Variant& other) const { return !(*this == other); }

private:
    struct NullTag {
        bool operator==(const NullTag&) const = default;
    };
    struct DateTimeTag {
        double value;
        bool operator==(const DateTimeTag&) const = default;
    };
    struct CurrencyTag {
        double value;
        bool operator==(const CurrencyTag&) const = default;
    };
    using Storage = std::variant<std::monostate, NullTag, bool, std::int32_t, qint64, double, CurrencyTag,
                                 DateTimeTag, QString, QByteArray, std::vector<Variant>>;
    explicit Variant(Storage s) : value_(std::move(s)) {}
    Storage value_;
};

// Orders two values: <0, 0, >0. Null and unassigned sort first; text may be compared
// without regard to case. Values of kinds that do not compare raise EConvertError.
QXCORE_EXPORT int CompareVariants(const Variant& a, const Variant& b, bool caseInsensitive = false);

}  // namespace qx
