/*
 * Turns the exception of a failed save into one Spanish sentence. The exception's type decides
 * first: an encoding error, then a DbError, then anything else. Within a DbError the server's
 * codes are tried in a fixed order and the first match wins. The dataset may be null and is only
 * read, to find the label of the field at fault, either from a column name in the error text or by
 * scanning the current row. Without a label the answer is a more general sentence or the error's
 * own message.
 */
#include "framework/core/UpdateFailure.h"

#include "platform/db/DataSet.h"
#include "platform/db/DbError.h"
#include "platform/db/Field.h"

#include <QRegularExpression>

namespace qx {

namespace {

constexpr long kNoDup = 335544349;             // duplicate value in a unique index
constexpr long kArithExcept = 335544321;       // arithmetic exception, numeric overflow or string truncation
constexpr long kNumericOutOfRange = 335544779;
constexpr long kDateRange = 335544916;

// Parameters for a row's previous values carry the OLD_ prefix, so OLD_CODIGO is looked up as
// CODIGO. A null dataset or an empty name gives null, which labelOf turns into an empty label.
Field* fieldNamed(const DataSet* ds, QString name)
{
    if (!ds || name.isEmpty()) return nullptr;
    if (name.startsWith(QLatin1String("OLD_"), Qt::CaseInsensitive)) name = name.mid(4);
    return ds->FindField(name);
}

QString labelOf(const Field* f) { return f ? f->DisplayLabel() : QString(); }

// The first column of the key the server names: ("DNI" = 20111222) or ("A" = 1, "B" = 2).
QString keyColumn(const QString& text)
{
    static const QRegularExpression re(QStringLiteral(R"re(key value is \(\s*"([^"]+)"\s*=)re"),
                                       QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = re.match(text);
    return m.hasMatch() ? m.captured(1) : QString();
}

bool isText(const Field& f) { return IsStringType(f.DataType()) || f.DataType() == FieldType::Memo; }

}  // namespace

QString UpdateFailureReason(const std::exception& e, const DataSet* ds)
{
    if (auto* enc = dynamic_cast<const EEncodingError*>(&e)) {
        // The row's field holding the character, else the parameter the message names.
        if (ds)
            for (int i = 0; i < ds->FieldCount(); ++i) {
                Field& f = ds->Fields(i);
                if (!isText(f) || f.IsNull()) continue;
                const QString text = f.AsString();
                for (qsizetype c = 0; c < text.size(); ++c)
                    if (text[c].unicode() > 0xFF) {
                        // A character outside the basic plane takes two UTF-16 units; both are
                        // quoted, since half a pair is not printable.
                        qsizetype n = text[c].isHighSurrogate() && c + 1 < text.size() ? 2 : 1;
                        return QStringLiteral("%1 contiene el carácter «%2», que la base de datos no admite")
                            .arg(f.DisplayLabel(), text.mid(c, n));
                    }
            }
        static const QRegularExpression param(QStringLiteral(R"(el parámetro (\S+) contiene)"));
        const QRegularExpressionMatch m = param.match(enc->Message());
        // Without a match captured(1) is empty, so the label is empty too and the error's own
        // message is returned below.
        if (const QString label = labelOf(fieldNamed(ds, m.captured(1))); m.hasMatch() && !label.isEmpty())
            return QStringLiteral("%1 contiene un carácter que la base de datos no admite").arg(label);
        return enc->Message();
    }
    auto* db = dynamic_cast<const DbError*>(&e);
    if (!db) {
        if (auto* qe = dynamic_cast<const Exception*>(&e)) return qe->Message();
        return QString::fromUtf8(e.what());
    }
    const QString& text = db->ServerText();
    if (db->HasGdsCode(gds::unique_key_violation) || db->HasGdsCode(kNoDup)) {
        const QString label = labelOf(fieldNamed(ds, keyColumn(text)));
        return QStringLiteral("Ya existe un elemento con ese %1").arg(label.isEmpty() ? QStringLiteral("código") : label);
    }
    if (db->HasGdsCode(gds::foreign_key)) {
        // The same code covers both directions of a reference. This text means the saved row
        // points to a missing one; otherwise other rows still point to this one.
        if (text.contains(QLatin1String("target does not exist"), Qt::CaseInsensitive)) {
            const QString label = labelOf(fieldNamed(ds, keyColumn(text)));
            return label.isEmpty() ? QStringLiteral("Un dato no corresponde a ningún elemento existente")
                                   : QStringLiteral("%1 no corresponde a ningún elemento existente").arg(label);
        }
        return QStringLiteral("Otros registros hacen referencia a este elemento");
    }
    // Must come before the range test: kArithExcept also covers string truncation and would answer
    // with the range sentence.
    if (db->HasGdsCode(gds::string_truncation) || text.contains(QLatin1String("string right truncation"))) {
        if (ds)
            for (int i = 0; i < ds->FieldCount(); ++i) {
                Field& f = ds->Fields(i);
                // The first string field longer than its declared size is named: 31 characters in
                // a field of size 30 give "admite hasta 30 caracteres". Fields without a size
                // cannot be judged and are passed over.
                if (IsStringType(f.DataType()) && f.Size() > 0 && !f.IsNull() && f.AsString().size() > f.Size())
                    return QStringLiteral("%1 admite hasta %2 caracteres").arg(f.DisplayLabel()).arg(f.Size());
            }
        return QStringLiteral("Un texto es más largo de lo que la base de datos admite");
    }
    if (db->HasGdsCode(kNumericOutOfRange) || db->HasGdsCode(kDateRange) || db->HasGdsCode(kArithExcept))
        return QStringLiteral("Un valor está fuera del rango admitido");
    return text.isEmpty() ? db->Message() : text;
}

}  // namespace qx
