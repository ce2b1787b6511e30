/*
 * Holds the fixed table of edit actions and decides, from a snapshot of an entity's state, which
 * of them can run. The placeholder tests feed both the read-only rule and the enablement rule: a
 * statement equal to its placeholder counts as an operation the entity lacks. The table is the
 * only data kept here, and the rules read nothing but their arguments.
 */
#include "framework/core/EntityActions.h"

namespace qx {

bool IsPlaceholderStatement(const QString& statement, const char* placeholder)
{
    // The whole trimmed text has to match, case included: " NOINSERT\n" does, "noinsert" or
    // "NOINSERT;" does not.
    return statement.trimmed() == QLatin1String(placeholder);
}

bool IsPlaceholderStatement(const QStringList& lines, const char* placeholder)
{
    // Joining first lets the trim drop blank lines around the placeholder: {"", "NOUPDATE", ""}
    // still matches.
    return IsPlaceholderStatement(lines.join(QLatin1Char('\n')), placeholder);
}

bool IsReadOnlyStatements(const QString& insertSql, const QString& modifySql, const QString& deleteSql)
{
    return IsPlaceholderStatement(insertSql, kNoInsert) && IsPlaceholderStatement(modifySql, kNoUpdate) &&
           IsPlaceholderStatement(deleteSql, kNoDelete);
}

const QList<EntityActionSpec>& EntityActionTable()
{
    // Built on the first call and constant afterwards, so pointers handed out by
    // FindEntityActionSpec stay valid. Ctrl+A is listed for both Agregar and Aceptar; the first
    // needs browsing to be enabled, the second editing.
    static const QList<EntityActionSpec> table = {
        {EntityActionKind::Borrar, "ABorrar", true, "&Borrar", "Eliminar el elemento actual", 2,
         QKeySequence(Qt::CTRL | Qt::Key_B), {}, true, true},
        {EntityActionKind::Modificar, "AModificar", true, "&Modificar", "Modificar el elemento actual", 1,
         QKeySequence(Qt::CTRL | Qt::Key_M), {}, true, true},
        {EntityActionKind::Agregar, "AAgregar", true, "&Agregar", "Agregar un nuevo elemento", 0,
         QKeySequence(Qt::CTRL | Qt::Key_A), {}, true, true},
        {EntityActionKind::Aceptar, "AAceptar", true, "&Aceptar", "Confirmar los cambios", 3,
         QKeySequence(Qt::CTRL | Qt::Key_F4),
         {QKeySequence(Qt::ALT | Qt::Key_A), QKeySequence(Qt::CTRL | Qt::Key_A)}, false, true},
        {EntityActionKind::Cancelar, "ACancelar", true, "&Cancelar", "Deshacer los cambios", 4,
         QKeySequence(Qt::CTRL | Qt::Key_F5),
         {QKeySequence(Qt::ALT | Qt::Key_C), QKeySequence(Qt::CTRL | Qt::Key_C)}, false, true},
        {EntityActionKind::Ordenar, "AOrdenar", false, "&Ordenar",
         "Campos por los cuales pueden ordenarse los datos", 5, QKeySequence(Qt::CTRL | Qt::Key_F6), {}, true,
         true},
        {EntityActionKind::Imprimir, "AImprimir", false, "&Imprimir", "", 6, QKeySequence(Qt::CTRL | Qt::Key_F9),
         {QKeySequence(Qt::CTRL | Qt::Key_I)}, true, false},
    };
    return table;
}

const EntityActionSpec* FindEntityActionSpec(const QString& name)
{
    for (const EntityActionSpec& spec : EntityActionTable())
        if (name == QLatin1String(spec.name)) return &spec;
    return nullptr;
}

bool EntityActionEnabled(EntityActionKind kind, const EntityActionState& s, bool current)
{
    // Answered before the data set test, which would otherwise switch both off for an entity
    // without one.
    if (kind == EntityActionKind::Ordenar || kind == EntityActionKind::Imprimir) return current;
    if (!s.hasDataSet) return false;
    switch (kind) {
    case EntityActionKind::Cancelar:
        return s.editing;
    case EntityActionKind::Modificar:
        // A row still cached as inserted can be modified even under NOUPDATE. Borrar follows the
        // same pattern with NODELETE.
        return !s.empty && s.browsing && (!IsPlaceholderStatement(s.modifySql, kNoUpdate) || s.currentInserted);
    case EntityActionKind::Borrar:
        return !s.empty && s.browsing && (!IsPlaceholderStatement(s.deleteSql, kNoDelete) || s.currentInserted);
    case EntityActionKind::Agregar:
        return s.browsing && (!IsPlaceholderStatement(s.insertSql, kNoInsert) || s.readOnly);
    case EntityActionKind::Aceptar:
        // One invalid field or one empty required field is enough to hold back the confirmation.
        return s.editing && s.invalidCount == 0 && !s.requiredNull;
    default:
        return current;
    }
}

}  // namespace qx
