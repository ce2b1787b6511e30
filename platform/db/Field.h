#pragma once
// One column of a dataset as callers see it: a data column of the result, a calculated value
// filled by the dataset's OnCalcFields, or a lookup into another dataset. Values travel as
// qx::Variant; dates as qx::TDateTime. Handlers are single std::function members that callers
// may copy, replace and put back.

#include "qxdb_export.h"

#include "platform/core/DateTime.h"
#include "platform/core/Variant.h"

#include <QBuffer>
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

namespace qx {

class DataSet;
class Field;

// Numbered as the stored form definitions and report layouts expect (blob 15, memo 16,
// formatted memo 18).
enum class FieldType {
    Unknown = 0,
    String = 1,
    SmallInt = 2,
    Integer = 3,
    Boolean = 5,
    Float = 6,
    Currency = 7,
    Date = 9,
    Time = 10,
    DateTime = 11,
    Blob = 15,
    Memo = 16,
    FmtMemo = 18,
    FixedChar = 23,
    WideString = 24,
    LargeInt = 25,
};

enum class FieldKind { Data, Calculated, Lookup };

QXDB_EXPORT bool IsStringType(FieldType t);  // String, FixedChar, WideString
QXDB_EXPORT bool IsBlobType(FieldType t);    // Blob, Memo, FmtMemo
QXDB_EXPORT bool IsNumericType(FieldType t);

// The description of a column as a result or a table declares it.
struct FieldDef {
    QString name;
    FieldType type = FieldType::String;
    int size = 0;  // characters for strings
    bool required = false;
};

class QXDB_EXPORT Field {
public:
    using NotifyEvent = std::function<void(Field&)>;
    // displayText: true for showing, false for editing.
    using GetTextEvent = std::function<void(Field&, QString& text, bool displayText)>;
    using SetTextEvent = std::function<void(Field&, const QString& text)>;

    Field(QString fieldName, FieldType type, int size = 0, FieldKind kind = FieldKind::Data);
    ~Field();
    Field(const Field&) = delete;
    Field& operator=(const Field&) = delete;

    // Identity and description.
    const QString& FieldName() const { return fieldName_; }
    void SetFieldName(const QString& v) { fieldName_ = v; }
    const QString& Name() const { return name_; }  // component name
    void SetName(const QString& v) { name_ = v; }
    FieldType DataType() const { return type_; }
    FieldKind Kind() const { return kind_; }
    // A lookup or calculated field may change kind at run time (lookups become calculated).
    void SetKind(FieldKind k);
    bool Calculated() const { return kind_ == FieldKind::Calculated; }
    bool Lookup() const { return kind_ == FieldKind::Lookup; }
    int Size() const { return size_; }
    void SetSize(int v) { size_ = v; }
    DataSet* GetDataSet() const { return dataSet_; }
    int Index() const;  // position in the dataset's field list, -1 when detached

    QString DisplayLabel() const { return displayLabel_.isEmpty() ? fieldName_ : displayLabel_; }
    void SetDisplayLabel(const QString& v) { displayLabel_ = v; }
    QString DisplayName() const { return DisplayLabel(); }
    int DisplayWidth() const;
    void SetDisplayWidth(int v) { displayWidth_ = v; }
    const QString& DisplayFormat() const { return displayFormat_; }
    void SetDisplayFormat(const QString& v) { displayFormat_ = v; }
    const QString& EditFormat() const { return editFormat_; }
    void SetEditFormat(const QString& v) { editFormat_ = v; }
    const QString& EditMask() const { return editMask_; }
    void SetEditMask(const QString& v) { editMask_ = v; }
    bool Required() const { return required_; }
    void SetRequired(bool v) { required_ = v; }
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool v) { readOnly_ = v; }
    bool Visible() const { return visible_; }
    void SetVisible(bool v) { visible_ = v; }
    int Tag() const { return tag_; }
    void SetTag(int v) { tag_ = v; }
    // Numeric range checked on every write when either bound is not 0.
    double MinValue() const { return minValue_; }
    void SetMinValue(double v) { minValue_ = v; }
    double MaxValue() const { return maxValue_; }
    void SetMaxValue(double v) { maxValue_ = v; }
    // Bytes a value takes in a record buffer of the original platform (reports ask for it).
    int DataSize() const;
    bool Currency() const { return currency_; }
    void SetCurrency(bool v) { currency_ = v; }
    // Literal default for new rows: "1", "0", "''", "'texto'".
    const QString& DefaultExpression() const { return defaultExpression_; }
    void SetDefaultExpression(const QString& v) { defaultExpression_ = v; }

    // Lookup definition: KeyFields of this dataset (";"-joined) matched against
    // LookupKeyFields of LookupDataSet; the value is LookupResultField there.
    const QString& KeyFields() const { return keyFields_; }
    void SetKeyFields(const QString& v) { keyFields_ = v; }
    DataSet* LookupDataSet() const { return lookupDataSet_; }
    void SetLookupDataSet(DataSet* v) { lookupDataSet_ = v; }
    const QString& LookupKeyFields() const { return lookupKeyFields_; }
    void SetLookupKeyFields(const QString& v) { lookupKeyFields_ = v; }
    const QString& LookupResultField() const { return lookupResultField_; }
    void SetLookupResultField(const QString& v) { lookupResultField_ = v; }
    // Keeps looked-up values by key until the lookup dataset's rows change.
    bool LookupCache() const { return lookupCache_; }
    void SetLookupCache(bool v)
    {
        lookupCache_ = v;
        lookupValues_.clear();
    }

    // Values of the dataset's current record (or of the record being applied).
    Variant Value() const;
    void SetValue(const Variant& v);
    bool IsNull() const;
    void Clear() { SetValue(Variant::Null()); }
    QString AsString() const;
    void SetAsString(const QString& v);
    std::int32_t AsInteger() const;  // 0 for Null
    void SetAsInteger(std::int32_t v) { SetValue(Variant(static_cast<int>(v))); }
    qint64 AsLargeInt() const;
    void SetAsLargeInt(qint64 v) { SetValue(Variant(v)); }
    double AsFloat() const;  // 0 for Null
    void SetAsFloat(double v) { SetValue(Variant(v)); }
    TDateTime AsDateTime() const;  // 0 for Null
    void SetAsDateTime(TDateTime v) { SetValue(Variant::FromDateTime(v)); }
    bool AsBoolean() const;
    void SetAsBoolean(bool v) { SetValue(Variant(v)); }
    QByteArray AsBytes() const;
    void SetAsBytes(const QByteArray& v) { SetValue(v.isNull() ? Variant::Null() : Variant(v)); }

    // Value before the pending change, and the pending one (update events, cached rows).
    Variant OldValue() const;
    Variant NewValue() const { return Value(); }

    // Texts: Text is for editing, DisplayText for showing; both go through OnGetText.
    QString Text() const;
    void SetText(const QString& v);
    QString DisplayText() const;

    // Whether an edit control bound to this field may take the character.
    bool IsValidChar(QChar c) const;
    // Asks the controls bound to this field (through the dataset's data sources) for the focus.
    void FocusControl();

    // The check a write runs before it is stored; OnValidate may throw to refuse.
    void Validate(const Variant& newValue);

    NotifyEvent OnValidate;
    NotifyEvent OnChange;
    GetTextEvent OnGetText;
    SetTextEvent OnSetText;

    // Converts a value to this field's type (text to number, date, ...); EConvertError when
    // it does not convert. CHAR fields are padded to their size.
    Variant Convert(const Variant& v) const;
    // The value a DefaultExpression stands for, unassigned when there is none.
    Variant DefaultValue() const;

private:
    friend class DataSet;
    QString formatValue(const Variant& v, const QString& format) const;

    QString fieldName_;
    QString name_;
    FieldType type_;
    int size_;
    FieldKind kind_;
    DataSet* dataSet_ = nullptr;
    int column_ = -1;   // data fields: column of the record layout
    int calcSlot_ = -1; // calculated and lookup fields: slot of the calculated values
    QString displayLabel_, displayFormat_, editFormat_, editMask_, defaultExpression_;
    int displayWidth_ = 0;
    bool required_ = false, readOnly_ = false, visible_ = true, currency_ = false;
    int tag_ = 0;
    double minValue_ = 0, maxValue_ = 0;
    QString keyFields_, lookupKeyFields_, lookupResultField_;
    DataSet* lookupDataSet_ = nullptr;
    bool lookupCache_ = false;
    std::map<QString, Variant> lookupValues_;
    const void* lookupStore_ = nullptr;
    std::uint64_t lookupGeneration_ = 0;
    // While OnValidate runs the field reads as the value being written.
    const Variant* validating_ = nullptr;
};

// A stream over a blob field's contents. Writing modes start from the current contents
// (ReadWrite) or empty (Write); the contents go into the field on Close() and, when still
// open, when the stream is released (failures then are swallowed: call Close() to see them).
class QXDB_EXPORT BlobStream : public QBuffer {
public:
    BlobStream(Field& field, QIODevice::OpenMode mode);
    ~BlobStream() override;
    void close() override;
    // Cuts the contents at the current position.
    void Truncate();

private:
    Field& field_;
    QByteArray data_;
    bool writing_;
};

QXDB_EXPORT std::unique_ptr<BlobStream> CreateBlobStream(Field& field, QIODevice::OpenMode mode);

}  // namespace qx
