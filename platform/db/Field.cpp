/*
 * Presents one dataset column as typed values and as text, while the dataset keeps the value
 * itself. The typed getters start from Value(), which asks the owning dataset, and the setters end
 * in SetValue(), which hands the value over to it; both throw on a detached field. Convert()
 * brings a value to the field's type, and Validate() can refuse one by throwing. A blob stream
 * works on its own copy of the contents and writes it back through the field when it closes.
 */
#include "platform/db/Field.h"

#include "platform/core/DateTimeFormat.h"
#include "platform/core/Exceptions.h"
#include "platform/core/NumberFormat.h"
#include "platform/db/DataSet.h"

namespace qx {

bool IsStringType(FieldType t)
{
    return t == FieldType::String || t == FieldType::FixedChar || t == FieldType::WideString;
}

bool IsBlobType(FieldType t) { return t == FieldType::Blob || t == FieldType::Memo || t == FieldType::FmtMemo; }

bool IsNumericType(FieldType t)
{
    switch (t) {
    case FieldType::SmallInt:
    case FieldType::Integer:
    case FieldType::LargeInt:
    case FieldType::Float:
    case FieldType::Currency: return true;
    default: return false;
    }
}

namespace {

bool isDateType(FieldType t) { return t == FieldType::Date || t == FieldType::Time || t == FieldType::DateTime; }

// A size of 0 or less means no padding, and longer text is returned whole, not cut: size 5 turns
// "AB" into "AB" plus three blanks.
QString padRight(const QString& s, int size)
{
    if (size <= 0 || s.size() >= size) return s;
    return s + QString(size - s.size(), QLatin1Char(' '));
}

}  // namespace

Field::Field(QString fieldName, FieldType type, int size, FieldKind kind)
    : fieldName_(std::move(fieldName)), type_(type), size_(size), kind_(kind)
{
}

Field::~Field() = default;

void Field::SetKind(FieldKind k)
{
    if (k == kind_) return;
    // A data field reads from a column of the record layout, so one that has no column can't
    // become a data field while the dataset is open.
    if (dataSet_ && k == FieldKind::Data && dataSet_->Active() && column_ < 0)
        throw EDataSetError(QStringLiteral("«%1» no puede volverse un campo de datos con el conjunto abierto").arg(fieldName_));
    kind_ = k;
    // A lookup turned into a calculated field keeps the slot it already has; a new one is asked
    // for only when calcSlot_ is still negative.
    if (dataSet_ && k != FieldKind::Data && calcSlot_ < 0) dataSet_->allocCalcSlot(*this);
}

int Field::Index() const
{
    if (!dataSet_) return -1;
    for (int i = 0; i < dataSet_->FieldCount(); ++i)
        if (&dataSet_->Fields(i) == this) return i;
    return -1;
}

int Field::DisplayWidth() const
{
    if (displayWidth_ > 0) return displayWidth_;
    if (IsStringType(type_) && size_ > 0) return size_;
    switch (type_) {
    case FieldType::Date: return 10;
    case FieldType::Time: return 8;
    case FieldType::DateTime: return 18;
    case FieldType::Boolean: return 5;
    case FieldType::SmallInt: return 6;
    case FieldType::Integer: return 10;
    case FieldType::LargeInt: return 15;
    case FieldType::Float:
    case FieldType::Currency: return 10;
    default: return 10;
    }
}

// String sizes count characters plus one extra: size 20 gives 21 bytes, or 42 as WideString at two
// bytes per character. Blob and memo types fall to 0.
int Field::DataSize() const
{
    switch (type_) {
    case FieldType::String:
    case FieldType::FixedChar: return size_ + 1;
    case FieldType::WideString: return 2 * (size_ + 1);
    case FieldType::SmallInt:
    case FieldType::Boolean: return 2;
    case FieldType::Integer:
    case FieldType::Date:
    case FieldType::Time: return 4;
    case FieldType::LargeInt:
    case FieldType::Float:
    case FieldType::Currency:
    case FieldType::DateTime: return 8;
    default: return 0;
    }
}

Variant Field::Value() const
{
    if (!dataSet_) throw EDataSetError(QStringLiteral("El campo «%1» no pertenece a un conjunto de datos").arg(fieldName_));
    return dataSet_->GetFieldValue(*this);
}

void Field::SetValue(const Variant& v)
{
    if (!dataSet_) throw EDataSetError(QStringLiteral("El campo «%1» no pertenece a un conjunto de datos").arg(fieldName_));
    dataSet_->SetFieldValue(*this, v);
}

bool Field::IsNull() const { return Value().isEmptyOrNull(); }

Variant Field::OldValue() const
{
    if (!dataSet_) return Variant::Null();
    return dataSet_->GetOldValue(*this);
}

QString Field::AsString() const
{
    const Variant v = Value();
    if (v.isEmptyOrNull()) return {};
    // Dates and numbers follow the regional settings, as everything the user reads.
    switch (type_) {
    case FieldType::Date: return DateToStr(v.toDateTime());
    case FieldType::Time: return TimeToStr(v.toDateTime());
    case FieldType::DateTime: return DateTimeToStr(v.toDateTime());
    case FieldType::Float:
    case FieldType::Currency: return FloatToStr(v.toDouble());
    case FieldType::Boolean: return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    // Latin-1 maps each byte to one character, so binary contents survive the trip to text and
    // back through Convert().
    case FieldType::Blob: return QString::fromLatin1(v.toBytes());
    default: return v.toString();
    }
}

void Field::SetAsString(const QString& v)
{
    // Empty text on a number, date or boolean field stores Null; string and blob fields receive it
    // as an empty text.
    if (v.isEmpty() && !IsStringType(type_) && !IsBlobType(type_)) {
        Clear();
        return;
    }
    SetValue(Variant(v));
}

std::int32_t Field::AsInteger() const
{
    const Variant v = Value();
    return v.isEmptyOrNull() ? 0 : v.toInt();
}

qint64 Field::AsLargeInt() const
{
    const Variant v = Value();
    return v.isEmptyOrNull() ? 0 : v.toInt64();
}

double Field::AsFloat() const
{
    const Variant v = Value();
    return v.isEmptyOrNull() ? 0.0 : v.toDouble();
}

TDateTime Field::AsDateTime() const
{
    const Variant v = Value();
    return v.isEmptyOrNull() ? 0.0 : v.toDateTime();
}

bool Field::AsBoolean() const
{
    const Variant v = Value();
    return v.isEmptyOrNull() ? false : v.toBool();
}

QByteArray Field::AsBytes() const
{
    const Variant v = Value();
    if (v.isEmptyOrNull()) return {};
    if (v.type() == VarType::String) return v.toString().toLatin1();
    return v.toBytes();
}

Variant Field::Convert(const Variant& v) const
{
    if (v.isEmptyOrNull()) return Variant::Null();
    // Text typed by a user reads with the regional settings first; literals written by the
    // system ('yyyy/mm/dd', "1.5") still convert through the value's own rules.
    const bool text = v.type() == VarType::String;
    TDateTime dt = 0;
    double d = 0;
    switch (type_) {
    case FieldType::SmallInt:
    case FieldType::Integer: return Variant(static_cast<int>(v.toInt()));
    case FieldType::LargeInt: return Variant(v.toInt64());
    case FieldType::Float:
    case FieldType::Currency:
        if (text && TryStrToFloat(v.toString().trimmed(), d)) return Variant(d);
        return Variant(v.toDouble());
    case FieldType::Date:
        if (text && TryStrToDate(v.toString().trimmed(), dt)) return Variant::FromDateTime(dt);
        return Variant::FromDateTime(DateOf(v.toDateTime()));
    case FieldType::Time:
        if (text && TryStrToTime(v.toString().trimmed(), dt)) return Variant::FromDateTime(dt);
        return Variant::FromDateTime(TimeOf(v.toDateTime()));
    case FieldType::DateTime:
        if (text && TryStrToDateTime(v.toString().trimmed(), dt)) return Variant::FromDateTime(dt);
        return Variant::FromDateTime(v.toDateTime());
    case FieldType::Boolean: return Variant(v.toBool());
    case FieldType::FixedChar: return Variant(padRight(v.toString(), size_));
    case FieldType::Blob:
        return Variant(v.type() == VarType::String ? v.toString().toLatin1() : v.toBytes());
    case FieldType::Memo:
    case FieldType::FmtMemo:
        return Variant(v.type() == VarType::Bytes ? QString::fromLatin1(v.toBytes()) : v.toString());
    default: return Variant(v.toString());
    }
}

// The expression is a literal, not SQL: the text 'it''s' becomes it's, and '5' on an Integer field
// loses its quotes and converts as 5. With no expression the result is unassigned, which is
// different from the Null that an explicit NULL gives.
Variant Field::DefaultValue() const
{
    QString e = defaultExpression_.trimmed();
    if (e.isEmpty()) return {};
    if (e.size() >= 2 && e.startsWith(QLatin1Char('\'')) && e.endsWith(QLatin1Char('\''))) {
        e = e.mid(1, e.size() - 2).replace(QStringLiteral("''"), QStringLiteral("'"));
        // Returning before the NULL check keeps a quoted 'NULL' as four letters of text in string
        // and blob fields.
        if (IsStringType(type_) || IsBlobType(type_)) return Convert(Variant(e));
    }
    if (e.compare(QLatin1String("NULL"), Qt::CaseInsensitive) == 0) return Variant::Null();
    try {
        return Convert(Variant(e));
    } catch (const EConvertError&) {
        throw EDataSetError(QStringLiteral("Valor predeterminado no válido para «%1»: %2").arg(DisplayLabel(), defaultExpression_));
    }
}

// v must be the field's current value: the paths that end in AsString() read the field again and
// ignore v. Both callers pass Value().
QString Field::formatValue(const Variant& v, const QString& format) const
{
    if (v.isEmptyOrNull()) return {};
    if (format.isEmpty()) {
        if (type_ == FieldType::Currency || (currency_ && IsNumericType(type_)))
            return CurrToStrF(v.toDouble(), TFloatFormat::ffCurrency, 2);
        return AsString();
    }
    if (isDateType(type_)) return FormatDateTime(format, v.toDateTime());
    if (IsNumericType(type_)) return FormatFloat(format, v.toDouble());
    if (type_ == FieldType::Boolean) {
        const QStringList parts = format.split(QLatin1Char(';'));
        // With the format "Sí;No" true shows Sí and false shows No; value() yields empty text when
        // the format has no second part.
        return v.toBool() ? parts.value(0) : parts.value(1);
    }
    return AsString();
}

QString Field::Text() const
{
    QString t;
    // The handler supplies the whole text and isn't given the value, so it reads the field itself.
    // The cast is needed because this method is const while handlers take a modifiable field.
    if (OnGetText) {
        OnGetText(const_cast<Field&>(*this), t, false);
        return t;
    }
    const Variant v = Value();
    if (isDateType(type_) || IsNumericType(type_)) return formatValue(v, editFormat_.isEmpty() ? QString() : editFormat_);
    return AsString();
}

QString Field::DisplayText() const
{
    QString t;
    if (OnGetText) {
        OnGetText(const_cast<Field&>(*this), t, true);
        return t;
    }
    return formatValue(Value(), displayFormat_);
}

void Field::SetText(const QString& v)
{
    if (OnSetText) {
        OnSetText(*this, v);
        return;
    }
    SetAsString(v);
}

// Judges one character with no view of its neighbours, so "1-2" passes on an Integer field;
// whether the whole text converts is settled later by Convert().
bool Field::IsValidChar(QChar c) const
{
    switch (type_) {
    case FieldType::SmallInt:
    case FieldType::Integer:
    case FieldType::LargeInt: return c.isDigit() || c == QLatin1Char('+') || c == QLatin1Char('-');
    case FieldType::Float:
    case FieldType::Currency:
        return c.isDigit() || c == QLatin1Char('+') || c == QLatin1Char('-') || c == QLatin1Char('.') ||
               c == QLatin1Char(',') || c == QLatin1Char('e') || c == QLatin1Char('E');
    case FieldType::Date:
    case FieldType::Time:
    case FieldType::DateTime:
        return c.isDigit() || c == QLatin1Char('/') || c == QLatin1Char(':') || c == QLatin1Char(' ') ||
               c == QLatin1Char('-');
    default: return true;
    }
}

void Field::FocusControl()
{
    if (dataSet_) dataSet_->FocusField(*this);
}

void Field::Validate(const Variant& newValue)
{
    // Both bounds at 0 mean no range. With 1 and 10, 10 passes and 10.5 is refused before
    // OnValidate runs; Null skips the range but still reaches the handler.
    if ((minValue_ != 0 || maxValue_ != 0) && IsNumericType(type_) && !newValue.isEmptyOrNull()) {
        const double v = newValue.toDouble();
        if (v < minValue_ || v > maxValue_)
            throw EDataSetError(QStringLiteral("%1 no es un valor válido para «%2»: debe estar entre %3 y %4")
                                    .arg(newValue.toString(), DisplayLabel())
                                    .arg(minValue_)
                                    .arg(maxValue_));
    }
    if (!OnValidate) return;
    // Clears validating_ on every way out, also when OnValidate throws to refuse the value;
    // otherwise the field would keep a pointer to a newValue that may no longer exist.
    struct Reset {
        const Variant*& slot;
        ~Reset() { slot = nullptr; }
    } reset{validating_};
    validating_ = &newValue;
    OnValidate(*this);
}

// ---- blob streams ---------------------------------------------------------------------

BlobStream::BlobStream(Field& field, QIODevice::OpenMode mode)
    : field_(field), writing_(mode & QIODevice::WriteOnly)
{
    // Write-only mode starts from an empty buffer, so closing it without writing replaces the old
    // contents with an empty value.
    if (mode & QIODevice::ReadOnly) data_ = field.AsBytes();
    setBuffer(&data_);
    // Truncate is taken out because QBuffer would empty the buffer on opening and so lose the
    // contents just read in ReadWrite mode.
    QBuffer::open(mode & ~QIODevice::Truncate);
}

BlobStream::~BlobStream()
{
    if (!isOpen()) return;
    try {
        close();
    } catch (...) {
        // A release must not throw; Close() reports the failure to callers that want it.
        QBuffer::close();
    }
}

void BlobStream::close()
{
    if (!isOpen()) return;
    // The stream is closed before the field is written: if the write throws, isOpen() is already
    // false and the destructor won't try it again.
    QBuffer::close();
    // SetAsBytes() would store a null byte array as Null, so an untouched buffer is replaced with
    // an empty, non-null one.
    if (writing_) field_.SetAsBytes(data_.isNull() ? QByteArray("") : data_);
}

void BlobStream::Truncate() { data_.truncate(pos()); }

std::unique_ptr<BlobStream> CreateBlobStream(Field& field, QIODevice::OpenMode mode)
{
    return std::make_unique<BlobStream>(field, mode);
}

}  // namespace qx
