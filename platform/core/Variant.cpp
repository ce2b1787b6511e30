#include "platform/core/Variant.h"

#include "platform/core/DateTimeFormat.h"
#include "platform/core/Exceptions.h"
#include "platform/core/NumberFormat.h"

#include <cmath>
#include <limits>

namespace qx {

namespace {

QString typeName(VarType t)
{
    switch (t) {
    case VarType::Unassigned: return QStringLiteral("Unassigned");
    case VarType::Null: return QStringLiteral("Null");
    case VarType::Boolean: return QStringLiteral("Boolean");
    case VarType::Integer: return QStringLiteral("Integer");
    case VarType::Int64: return QStringLiteral("Int64");
    case VarType::Double: return QStringLiteral("Double");
    case VarType::Currency: return QStringLiteral("Currency");
    case VarType::DateTime: return QStringLiteral("Date");
    case VarType::String: return QStringLiteral("String");
    case VarType::Bytes: return QStringLiteral("Bytes");
    case VarType::Array: return QStringLiteral("Array");
    }
    return {};
}

// Being noreturn, it can end a switch branch in a function that returns a value, with no dummy
// return after it.
[[noreturn]] void cannotConvert(VarType from, const char* to)
{
    throw EConvertError(QStringLiteral("No se puede convertir un valor de tipo %1 a %2")
                            .arg(typeName(from), QString::fromLatin1(to)));
}

// Text to number accepts ".", "," or the regional decimal separator and surrounding blanks.
bool parseDouble(const QString& text, double& out) { return TryStrToFloat(text, out); }

}  // namespace

Variant Variant::Null() { return Variant(Storage(NullTag{})); }

// The tag keeps a date apart from a plain double, though both store the same C++ type;
// FromCurrency relies on the same device.
Variant Variant::FromDateTime(TDateTime v) { return Variant(Storage(DateTimeTag{v})); }

Variant Variant::FromCurrency(double v) { return Variant(Storage(CurrencyTag{v})); }

VarType Variant::type() const
{
    // The order must match the alternatives of Storage one for one, because the variant's index
    // selects the entry: a DateTimeTag is alternative 7, and so is DateTime here. A new
    // alternative needs its entry at the same position.
    static constexpr VarType kinds[] = {VarType::Unassigned, VarType::Null,     VarType::Boolean, VarType::Integer,
                                        VarType::Int64,      VarType::Double,   VarType::Currency, VarType::DateTime,
                                        VarType::String,     VarType::Bytes,    VarType::Array};
    return kinds[value_.index()];
}

// Booleans and dates do not count as numeric here. CompareVariants adds them itself, while
// operator== leaves them out.
bool Variant::isNumeric() const
{
    switch (type()) {
    case VarType::Integer:
    case VarType::Int64:
    case VarType::Double:
    case VarType::Currency: return true;
    default: return false;
    }
}

int Variant::arrayLength() const
{
    const auto* a = std::get_if<std::vector<Variant>>(&value_);
    return a ? static_cast<int>(a->size()) : 0;
}

const Variant& Variant::operator[](int index) const
{
    const auto* a = std::get_if<std::vector<Variant>>(&value_);
    // A value that is not an array has no valid index, so even index 0 raises. The returned
    // reference points into this value and lasts only while its array is unchanged.
    if (!a || index < 0 || index >= static_cast<int>(a->size()))
        throw EListError(QStringLiteral("Índice de lista fuera de límites (%1)").arg(index));
    return (*a)[static_cast<size_t>(index)];
}

const std::vector<Variant>& Variant::items() const
{
    // One shared empty vector gives callers a reference that stays valid when the value is not an
    // array.
    static const std::vector<Variant> none;
    const auto* a = std::get_if<std::vector<Variant>>(&value_);
    return a ? *a : none;
}

QString Variant::toString() const
{
    switch (type()) {
    case VarType::Unassigned:
    case VarType::Null: return {};
    case VarType::Boolean: return std::get<bool>(value_) ? QStringLiteral("True") : QStringLiteral("False");
    case VarType::Integer: return QString::number(std::get<std::int32_t>(value_));
    case VarType::Int64: return QString::number(std::get<qint64>(value_));
    // Numbers and dates as the regional settings write them.
    case VarType::Double: return FloatToStr(std::get<double>(value_));
    case VarType::Currency: return CurrToStr(std::get<CurrencyTag>(value_).value);
    case VarType::DateTime: return DateTimeToStr(std::get<DateTimeTag>(value_).value);
    case VarType::String: return std::get<QString>(value_);
    // Each byte becomes the character of the same number, which toBytes reverses with toLatin1.
    case VarType::Bytes: return QString::fromLatin1(std::get<QByteArray>(value_));
    case VarType::Array: cannotConvert(VarType::Array, "String");
    }
    return {};
}

qint64 Variant::toInt64() const
{
    switch (type()) {
    case VarType::Boolean: return std::get<bool>(value_) ? -1 : 0;
    case VarType::Integer: return std::get<std::int32_t>(value_);
    case VarType::Int64: return std::get<qint64>(value_);
    case VarType::Double:
    case VarType::Currency:
    case VarType::DateTime: {
        const double d = toDouble();
        // The cast below is undefined for a double outside the qint64 range, which ends near
        // 9.223e18. The limit stays just inside it, and isfinite also stops NaN, which would pass
        // both comparisons.
        if (!std::isfinite(d) || d > 9.2e18 || d < -9.2e18) cannotConvert(type(), "Int64");
        // For example, 2.5 gives 2 and 3.5 gives 4.
        return static_cast<qint64>(std::nearbyint(d));  // rounds half to even
    }
    case VarType::String: {
        const QString t = std::get<QString>(value_).trimmed();
        bool ok = false;
        // Text must be a whole number here: "12" converts but "12.5" raises, although a Double of
        // 12.5 would be rounded.
        const qint64 v = t.toLongLong(&ok);
        if (!ok) throw EConvertError(QStringLiteral("'%1' no es un valor entero válido").arg(t));
        return v;
    }
    default: cannotConvert(type(), "Int64");
    }
}

std::int32_t Variant::toInt() const
{
    const qint64 v = toInt64();
    // The range is tested after rounding, so a Double of 2147483647.5 becomes 2147483648 and
    // raises.
    if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
        throw EConvertError(QStringLiteral("%1 no cabe en un entero").arg(v));
    return static_cast<std::int32_t>(v);
}

double Variant::toDouble() const
{
    switch (type()) {
    case VarType::Boolean: return std::get<bool>(value_) ? -1.0 : 0.0;
    case VarType::Integer: return std::get<std::int32_t>(value_);
    case VarType::Int64: return static_cast<double>(std::get<qint64>(value_));
    case VarType::Double: return std::get<double>(value_);
    case VarType::Currency: return std::get<CurrencyTag>(value_).value;
    case VarType::DateTime: return std::get<DateTimeTag>(value_).value;
    case VarType::String: {
        double d = 0;
        if (!parseDouble(std::get<QString>(value_), d))
            throw EConvertError(
                QStringLiteral("'%1' no es un valor numérico válido").arg(std::get<QString>(value_)));
        return d;
    }
    default: cannotConvert(type(), "Double");
    }
}

bool Variant::toBool() const
{
    switch (type()) {
    case VarType::Boolean: return std::get<bool>(value_);
    case VarType::Integer:
    case VarType::Int64:
    case VarType::Double:
    case VarType::Currency: return toDouble() != 0;
    case VarType::String: {
        const QString t = std::get<QString>(value_).trimmed();
        // The words are tried before the number, with blanks trimmed and case ignored: " true "
        // gives true, "-1" gives true through parseDouble, and "0" gives false.
        if (t.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0) return true;
        if (t.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0) return false;
        double d = 0;
        if (parseDouble(t, d)) return d != 0;
        throw EConvertError(QStringLiteral("'%1' no es un valor lógico válido").arg(t));
    }
    default: cannotConvert(type(), "Boolean");
    }
}

TDateTime Variant::toDateTime() const
{
    switch (type()) {
    case VarType::DateTime: return std::get<DateTimeTag>(value_).value;
    case VarType::Integer:
    case VarType::Int64:
    case VarType::Double:
    // A number is taken as the date value itself, without scaling. A Boolean is not accepted and
    // raises.
    case VarType::Currency: return toDouble();
    case VarType::String: {
        const QString t = std::get<QString>(value_).trimmed();
        TDateTime v = 0;
        // The regional reading goes first, so the fixed forms below are tried only for text it
        // rejects.
        if (TryStrToDateTime(t, v)) return v;
        // Machine-written forms, whatever the regional settings.
        for (const char* f :
             {"yyyy/MM/dd HH:mm:ss", "yyyy/MM/dd", "yyyy-MM-ddTHH:mm:ss", "yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd"}) {
            // The whole text has to match a form: "2024/03/05" fails the first for lack of a time
            // and matches the second, which gives midnight.
            const QDateTime dt = QDateTime::fromString(t, QString::fromLatin1(f));
            if (dt.isValid()) return FromQDateTime(dt);
        }
        throw EConvertError(QStringLiteral("'%1' no es una fecha válida").arg(t));
    }
    default: cannotConvert(type(), "Date");
    }
}

QByteArray Variant::toBytes() const
{
    switch (type()) {
    case VarType::Unassigned:
    case VarType::Null: return {};
    case VarType::Bytes: return std::get<QByteArray>(value_);
    case VarType::String: return std::get<QString>(value_).toLatin1();
    default: cannotConvert(type(), "Bytes");
    }
}

QVariant Variant::toQVariant() const
{
    switch (type()) {
    case VarType::Unassigned: return {};
    // A null pointer value is still a valid QVariant, which lets fromQVariant return Null for it
    // and Unassigned for an invalid one.
    case VarType::Null: return QVariant::fromValue(nullptr);
    case VarType::Boolean: return std::get<bool>(value_);
    case VarType::Integer: return std::get<std::int32_t>(value_);
    case VarType::Int64: return std::get<qint64>(value_);
    case VarType::Double: return std::get<double>(value_);
    // The currency mark is lost here: the amount leaves as a plain double and would come back
    // through fromQVariant as Double.
    case VarType::Currency: return std::get<CurrencyTag>(value_).value;
    case VarType::DateTime: return ToQDateTime(std::get<DateTimeTag>(value_).value);
    case VarType::String: return std::get<QString>(value_);
    case VarType::Bytes: return std::get<QByteArray>(value_);
    case VarType::Array: {
        QVariantList list;
        for (const Variant& v : std::get<std::vector<Variant>>(value_)) list.append(v.toQVariant());
        return list;
    }
    }
    return {};
}

Variant Variant::fromQVariant(const QVariant& v)
{
    if (!v.isValid()) return {};
    switch (v.typeId()) {
    case QMetaType::Nullptr: return Null();
    case QMetaType::Bool: return v.toBool();
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::UShort: return v.toInt();
    // Unsigned 32-bit values go to Int64 because they can exceed the signed 32-bit range, as
    // 4294967295 does.
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long: return v.toLongLong();
    case QMetaType::Float:
    case QMetaType::Double: return v.toDouble();
    case QMetaType::QDateTime: return FromDateTime(FromQDateTime(v.toDateTime()));
    case QMetaType::QDate: return FromDateTime(FromQDate(v.toDate()));
    case QMetaType::QTime: return FromDateTime(FromQTime(v.toTime()));
    case QMetaType::QByteArray: return v.toByteArray();
    case QMetaType::QVariantList: {
        std::vector<Variant> items;
        for (const QVariant& e : v.toList()) items.push_back(fromQVariant(e));
        return Variant(std::move(items));
    }
    default: break;
    }
    // Types the switch does not name arrive here, strings among them. A null one becomes Null;
    // otherwise its text is kept.
    if (v.isNull()) return Null();
    return v.toString();
}

bool Variant::operator==(const Variant& other) const
{
    // Integer 1 equals Double 1.0 by this line. A Boolean does not take this path, so True differs
    // from Integer -1, although CompareVariants returns 0 for that pair.
    if (isNumeric() && other.isNumeric()) return toDouble() == other.toDouble();
    if (type() == VarType::DateTime && other.type() == VarType::DateTime) return toDouble() == other.toDouble();
    // Different alternatives are unequal, so Null differs from Unassigned. Arrays compare element
    // by element through this same operator, so the numeric rule holds inside them too.
    return value_ == other.value_;
}

int CompareVariants(const Variant& a, const Variant& b, bool caseInsensitive)
{
    const bool an = a.isEmptyOrNull(), bn = b.isEmptyOrNull();
    if (an || bn) return an == bn ? 0 : (an ? -1 : 1);
    // Booleans take part as -1 and 0, so True sorts before False.
    const bool aNum = a.isNumeric() || a.type() == VarType::DateTime || a.type() == VarType::Boolean;
    const bool bNum = b.isNumeric() || b.type() == VarType::DateTime || b.type() == VarType::Boolean;
    if (aNum && bNum) {
        const double x = a.toDouble(), y = b.toDouble();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    if (aNum != bNum) {
        // A number against text compares as numbers when the text is one.
        const double x = a.toDouble(), y = b.toDouble();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    if (a.isArray() || b.isArray()) throw EConvertError(QStringLiteral("No se pueden comparar arreglos"));
    // Only text and bytes get this far, bytes being compared as their Latin-1 text.
    return a.toString().compare(b.toString(), caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive);
}

}  // namespace qx
