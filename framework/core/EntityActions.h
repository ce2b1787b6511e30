#pragma once
// The edit actions every entity carries, as a table, and the rules that decide read-only
// entities and action enablement. The rules are plain functions of the entity's state so they
// can be checked without a database.

#include "entitycore_export.h"

#include <QKeySequence>
#include <QList>
#include <QString>
#include <QStringList>

namespace qx {
class TAction;
class TActionList;
}  // namespace qx
class QObject;

namespace qx {

// The placeholder statements of an entity that writes nothing.
inline constexpr const char* kNoInsert = "NOINSERT";
inline constexpr const char* kNoUpdate = "NOUPDATE";
inline constexpr const char* kNoDelete = "NODELETE";

// True when the statement, trimmed (blanks and line breaks), is the placeholder.
ENTITYCORE_EXPORT bool IsPlaceholderStatement(const QString& statement, const char* placeholder);
ENTITYCORE_EXPORT bool IsPlaceholderStatement(const QStringList& lines, const char* placeholder);
// An entity is read-only exactly when its three statements are the placeholders.
ENTITYCORE_EXPORT bool IsReadOnlyStatements(const QString& insertSql, const QString& modifySql,
                                            const QString& deleteSql);

enum class EntityActionKind { Borrar, Modificar, Agregar, Aceptar, Cancelar, Ordenar, Imprimir };

struct EntityActionSpec {
    EntityActionKind kind;
    const char* name;
    bool dataSetAction;  // bound to the entity's data source
    const char* caption;
    const char* hint;
    int imageIndex;
    QKeySequence shortCut;
    QList<QKeySequence> secondary;
    bool startsEnabled;
    bool startsVisible;
};

// The seven actions in their order: ABorrar, AModificar, AAgregar, AAceptar, ACancelar,
// AOrdenar, AImprimir.
ENTITYCORE_EXPORT const QList<EntityActionSpec>& EntityActionTable();
ENTITYCORE_EXPORT const EntityActionSpec* FindEntityActionSpec(const QString& name);

// What ActionUpdate looks at.
struct EntityActionState {
    bool hasDataSet = true;     // a data source with a data set
    bool browsing = false;      // the source is in browse state
    bool editing = false;       // edit or insert state
    bool empty = true;          // the data set holds no record
    bool currentInserted = false;  // the current record's cached status is "inserted"
    bool readOnly = false;
    QString insertSql, modifySql, deleteSql;
    int invalidCount = 0;       // entries in the invalid-field list
    bool requiredNull = false;  // some required field is null
};

// The enablement rule of the data-set actions. Ordenar and Imprimir are not data-set actions:
// they keep `current`.
ENTITYCORE_EXPORT bool EntityActionEnabled(EntityActionKind kind, const EntityActionState& s, bool current);

}  // namespace qx
