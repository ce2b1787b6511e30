#include "platform/db/UpdateSql.h"

#include "platform/db/Database.h"
#include "platform/db/Query.h"
#include "platform/db/SqlStatement.h"

#include <cmath>
#include <vector>

namespace qx {

namespace {

QString kindName(UpdateKind k)
{
    switch (k) {
    case UpdateKind::Modify: return QStringLiteral("la modificación");
    case UpdateKind::Insert: return QStringLiteral("el alta");
    case UpdateKind::Delete: return QStringLiteral("la baja");
    }
    return {};
}

// The tokens of a statement: words, parameters, quoted names, strings and single characters,
// each with its depth in parentheses; comments skipped.
struct Token {
    QString text;
    int start;
    int end;
    int depth;
};

std::vector<Token> tokens(const QString& s)
{
    std::vector<Token> out;
    int depth = 0;
    const int n = int(s.size());
    int i = 0;
    while (i < n) {
        const QChar c = s[i];
        if (c.isSpace()) {
            ++i;
            continue;
        }
        if (c == QLatin1Char('-') && i + 1 < n && s[i + 1] == QLatin1Char('-')) {
            while (i < n && s[i] != QLatin1Char('\n')) ++i;
            continue;
        }
        if (c == QLatin1Char('/') && i + 1 < n && s[i + 1] == QLatin1Char('*')) {
            const int close = int(s.indexOf(QLatin1String("*/"), i + 2));
            i = close < 0 ? n : close + 2;
            continue;
        }
        const int start = i;
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            ++i;
            while (i < n) {
                if (s[i] == c) {
                    if (i + 1 < n && s[i + 1] == c) {
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                ++i;
            }
        } else if (c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$') || c == QLatin1Char(':')) {
            ++i;
            while (i < n && (s[i].isLetterOrNumber() || s[i] == QLatin1Char('_') || s[i] == QLatin1Char('$'))) ++i;
        } else {
            ++i;
            if (c == QLatin1Char('(')) {
                ++depth;
                continue;
            }
            if (c == QLatin1Char(')')) {
                --depth;
                continue;
            }
        }
        out.push_back({s.mid(start, i - start), start, i, depth});
    }
    return out;
}

bool isWord(const Token& t, const char* w) { return t.text.compare(QLatin1String(w), Qt::CaseInsensitive) == 0; }

bool isName(const Token& t)
{
    const QChar c = t.text[0];
    return c == QLatin1Char('"') || c.isLetter() || c == QLatin1Char('_');
}

// A column or table name as the dataset's fields are named: quotes removed.
QString bareName(const QString& name)
{
    if (name.startsWith(QLatin1Char('"'))) return name.mid(1, name.size() - 2).replace(QLatin1String("\"\""), QLatin1String("\""));
    return name;
}

struct RowShape {
    QString table;  // as written
    QString where;  // as written, parameters included
    QStringList columns;  // assigned from a parameter of their own name
    bool valid = false;
};

// "UPDATE t SET a = :a, b = :b WHERE ..." and "DELETE FROM t WHERE ..."; nothing else.
RowShape shapeOf(const QString& sql, UpdateKind kind)
{
    RowShape r;
    const std::vector<Token> all = tokens(sql);
    std::vector<Token> t;
    for (const Token& k : all)
        if (k.depth == 0) t.push_back(k);
    size_t i = 0;
    if (kind == UpdateKind::Modify) {
        if (t.size() < 4 || !isWord(t[0], "UPDATE") || !isName(t[1]) || !isWord(t[2], "SET")) return r;
        i = 3;
    } else {
        if (t.size() < 4 || !isWord(t[0], "DELETE") || !isWord(t[1], "FROM") || !isName(t[2])) return r;
        i = 3;
    }
    r.table = t[kind == UpdateKind::Modify ? 1 : 2].text;
    size_t where = t.size();
    for (size_t k = i; k < t.size(); ++k)
        if (isWord(t[k], "WHERE")) {
            where = k;
            break;
        }
    if (where == t.size() || where + 1 >= t.size()) return r;
    if (kind == UpdateKind::Modify) {
        // Segments "name = :name" between commas.
        size_t k = i;
        while (k < where) {
            size_t e = k;
            while (e < where && t[e].text != QLatin1String(",")) ++e;
            if (e - k == 3 && isName(t[k]) && t[k + 1].text == QLatin1String("=") && t[k + 2].text.startsWith(QLatin1Char(':')) &&
                t[k + 2].text.mid(1).compare(bareName(t[k].text), Qt::CaseInsensitive) == 0)
                r.columns << t[k].text;
            k = e + 1;
        }
    }
    for (size_t k = where + 1; k < t.size(); ++k)
        if (isWord(t[k], "RETURNING") || isWord(t[k], "PLAN") || isWord(t[k], "ORDER") || isWord(t[k], "ROWS")) return r;
    // The row read is the one its old values pick; a WHERE with new values may pick another.
    for (const Token& k : all)
        if (k.start > t[where].start && k.text.startsWith(QLatin1Char(':')) &&
            !k.text.startsWith(QLatin1String(":OLD_"), Qt::CaseInsensitive))
            return r;
    r.where = sql.mid(t[where].end).trimmed();
    r.valid = true;
    return r;
}

// Whether the stored value of a column is the one this dataset holds as read. A row this
// workstation wrote keeps the values it sent, which the column may have rounded (a time to
// 1/10000 s, a NUMERIC to its scale, a FLOAT to single precision): those compare as stored.
bool sameValue(const SqlField& column, const Variant& stored, const Variant& held)
{
    const auto blank = [](const Variant& v) { return v.isEmptyOrNull() || (v.type() == VarType::String && v.toString().trimmed().isEmpty()); };
    if (column.Type() == SqlFieldType::Text || column.Type() == SqlFieldType::VarText || column.Type() == SqlFieldType::Blob)
        if (blank(stored) || blank(held)) return blank(stored) == blank(held);  // an emptied text may be kept as Null
    if (stored.isEmptyOrNull() || held.isEmptyOrNull()) return stored.isEmptyOrNull() == held.isEmptyOrNull();
    const VarType ts = stored.type(), th = held.type();
    if (ts == VarType::Bytes || th == VarType::Bytes) return stored.toBytes() == held.toBytes();
    if (ts == VarType::String || th == VarType::String) {
        QString x = stored.toString(), y = held.toString();
        while (x.endsWith(QLatin1Char(' '))) x.chop(1);
        while (y.endsWith(QLatin1Char(' '))) y.chop(1);
        return x == y;
    }
    const double a = stored.toDouble(), b = held.toDouble();
    switch (column.Type()) {
    case SqlFieldType::Timestamp:
    case SqlFieldType::Time: return std::llround(a * 864000000.0) == std::llround(b * 864000000.0);
    case SqlFieldType::Date: return std::floor(a) == std::floor(b);
    case SqlFieldType::Float: return float(a) == float(b);
    case SqlFieldType::Double: return a == b;
    case SqlFieldType::SmallInt:
    case SqlFieldType::Integer:
    case SqlFieldType::BigInt:
        if (column.Scale() < 0) {
            const double unit = std::pow(10.0, -column.Scale());
            return std::llround(a * unit) == std::llround(b * unit);
        }
        if (th == VarType::Double || th == VarType::Currency) return std::llround(b) == stored.toInt64();
        return stored.toInt64() == held.toInt64();
    default: return stored == held || a == b;
    }
}

}  // namespace

EUpdateConflict::EUpdateConflict(UpdateKind kind)
    : EUpdateFailed(kind, 0, QStringLiteral("El elemento fue modificado por otro usuario. Se muestran los datos actuales."))
{
}

EUpdateFailed::EUpdateFailed(UpdateKind kind, qint64 rows, const QString& message)
    : EDatabaseError(message), kind_(kind), rows_(rows)
{
}

EUpdateFailed::EUpdateFailed(UpdateKind kind, qint64 rows)
    : EDatabaseError(QStringLiteral("Falló %1 del registro: la sentencia afectó %2 filas en lugar de una")
                         .arg(kindName(kind))
                         .arg(rows)),
      kind_(kind),
      rows_(rows)
{
}

UpdateSql::UpdateSql() = default;
UpdateSql::~UpdateSql() = default;

SqlStatement& UpdateSql::Statement(UpdateKind kind)
{
    auto& st = statements_[static_cast<size_t>(index(kind))];
    Database* db = database_;
    Transaction* tr = transaction_;
    if (auto* q = dynamic_cast<Query*>(dataSet_)) {
        if (!db) db = q->GetDatabase();
        if (!tr) tr = q->GetTransaction();
    }
    if (!db) throw EDatabaseError(QStringLiteral("La sentencia de actualización no tiene base de datos"));
    if (!st || st->GetDatabase() != db || st->GetTransaction() != tr) st = std::make_unique<SqlStatement>(db, tr);
    const QStringList& lines = sql_[static_cast<size_t>(index(kind))];
    if (st->SQL() != lines) st->SetSQL(lines);
    return *st;
}

void UpdateSql::bindParams(SqlStatement& st) const
{
    static const QString oldPrefix = QStringLiteral("OLD_");
    for (const QString& name : st.ParamNames()) {
        if (name.isEmpty()) continue;
        const bool old = name.startsWith(oldPrefix, Qt::CaseInsensitive);
        const Field* f = old ? dataSet_->FindField(name.mid(oldPrefix.size())) : nullptr;
        if (!f) {
            // A field really named OLD_... keeps its own meaning when no field matches the rest.
            f = dataSet_->FindField(name);
            if (!f) continue;
            st.ParamByName(name).SetValue(f->Value());
            continue;
        }
        st.ParamByName(name).SetValue(f->OldValue());
    }
}

void UpdateSql::SetParams(UpdateKind kind)
{
    if (!dataSet_) throw EDatabaseError(QStringLiteral("La sentencia de actualización no tiene conjunto de datos"));
    bindParams(Statement(kind));
}

void UpdateSql::checkConflict(UpdateKind kind)
{
    if (!checkConflicts_ || !dataSet_ || kind == UpdateKind::Insert) return;
    const RowShape row = shapeOf(sql_[static_cast<size_t>(index(kind))].join(QLatin1Char('\n')), kind);
    if (!row.valid) return;
    QStringList columns = row.columns;
    if (kind == UpdateKind::Delete) {
        // A delete writes no column: the row must still hold what the modify statement writes.
        const RowShape modify = shapeOf(sql_[0].join(QLatin1Char('\n')), UpdateKind::Modify);
        if (modify.valid && bareName(modify.table).compare(bareName(row.table), Qt::CaseInsensitive) == 0)
            columns = modify.columns;
    }
    std::vector<const Field*> fields;
    QStringList read;
    for (const QString& c : columns)
        if (const Field* f = dataSet_->FindField(bareName(c))) {
            fields.push_back(f);
            read << c;
        }
    if (fields.empty()) return;

    SqlStatement& st = Statement(kind);  // the database and transaction the statement runs in
    const auto ready = [&](std::unique_ptr<SqlStatement>& q, const QString& text) -> SqlStatement& {
        if (!q || q->GetDatabase() != st.GetDatabase() || q->GetTransaction() != st.GetTransaction())
            q = std::make_unique<SqlStatement>(st.GetDatabase(), st.GetTransaction());
        if (q->SQLText() != text) q->SetSQLText(text);
        bindParams(*q);
        q->ExecQuery();
        return *q;
    };
    // The values and the version as committed now; a lock would make the version this
    // connection's own, so it comes second.
    const QString list = read.join(QStringLiteral(", "));
    SqlStatement& now = ready(check_, QStringLiteral("SELECT %1, RDB$RECORD_VERSION FROM %2 WHERE %3").arg(list, row.table, row.where));
    if (now.Eof()) {
        // No row (gone, or statements that pick another row than the one read): the
        // statement's own count decides, as it always did.
        now.Close();
        return;
    }
    std::vector<std::pair<const Field*, Variant>> stored;
    bool same = true;
    for (size_t i = 0; i < fields.size(); ++i) {
        const SqlField column = now.Field(static_cast<int>(i));
        const Variant v = column.AsVariant();
        if (!sameValue(column, v, fields[i]->OldValue())) same = false;
        stored.emplace_back(fields[i], v);
    }
    // This connection wrote the row last (its own save, or statements that went with it):
    // no one else's change can be lost.
    const bool own = st.GetDatabase()->IsOwnTransaction(now.Field(static_cast<int>(fields.size())).AsInt64());
    const bool more = now.Next();
    now.Close();
    if (more) return;  // not one row: the statement's own count decides
    if (same || own) {
        // Locked until this transaction ends; a save committed in between shows as a change.
        SqlStatement& locked = ready(lock_, QStringLiteral("SELECT %1 FROM %2 WHERE %3 WITH LOCK").arg(list, row.table, row.where));
        bool unchanged = !locked.Eof();
        for (size_t i = 0; unchanged && i < fields.size(); ++i) {
            const SqlField column = locked.Field(static_cast<int>(i));
            unchanged = sameValue(column, column.AsVariant(), stored[i].second);
            stored[i].second = column.AsVariant();
        }
        locked.Close();
        if (unchanged) return;
    }
    dataSet_->RebaseRecord(stored);
    throw EUpdateConflict(kind);
}

void UpdateSql::ExecSQL(UpdateKind kind)
{
    checkConflict(kind);
    SqlStatement& st = Statement(kind);
    st.ExecQuery();
    const qint64 rows = st.RowsAffected();
    if (st.Open()) st.Close();
    if (rows != 1) throw EUpdateFailed(kind, rows);
}

}  // namespace qx
