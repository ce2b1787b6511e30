#include "platform/db/UpdateSql.h"

#include "platform/db/Query.h"
#include "platform/db/SqlStatement.h"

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

}  // namespace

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

void UpdateSql::SetParams(UpdateKind kind)
{
    if (!dataSet_) throw EDatabaseError(QStringLiteral("La sentencia de actualización no tiene conjunto de datos"));
    SqlStatement& st = Statement(kind);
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

void UpdateSql::ExecSQL(UpdateKind kind)
{
    SqlStatement& st = Statement(kind);
    st.ExecQuery();
    const qint64 rows = st.RowsAffected();
    if (st.Open()) st.Close();
    if (rows != 1) throw EUpdateFailed(kind, rows);
}

}  // namespace qx
