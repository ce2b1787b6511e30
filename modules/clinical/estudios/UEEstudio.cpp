/*
 * Implements the catalogue of studies over table Estudio, in which padre links a row to the one
 * above it. initialize builds the query and its fields, Validate gives ABMObject the statements
 * that write a row, and QueryAfterInsert fills a new one. The query's second line keeps it to rows
 * without a parent, and Filtrado and SetFiltrado work on that line. TableDifferent and AlterTable
 * complete a table that lacks the imprimir column.
 */
#include "modules/clinical/estudios/UEEstudio.h"

#include "framework/core/UEntityBroker.h"

#include "platform/db/ColumnUpgrade.h"
#include "platform/db/Database.h"
#include "platform/db/SqlStatement.h"
#include "platform/db/Transaction.h"

#include <algorithm>

using namespace qx;

QX_DEFINE_ENTITY_CLASS(TEntidadEstudio)

namespace {

// size is the text length, 80 for nombre to match VARCHAR(80); the integer and blob fields pass 0.
Field& addField(Query& q, const char* name, FieldType type, int size, const QString& label, bool required = false,
                bool visible = true)
{
    Field& f = q.CreateField(QString::fromLatin1(name), type, size);
    f.SetDisplayLabel(label);
    f.SetRequired(required);
    f.SetVisible(visible);
    return f;
}

}  // namespace

void TEntidadEstudio::getCreateSQL(QStringList& Lista)
{
    // The inherited lines go first. The ones added here contain no empty line, so table and
    // generator stay in the same section of the script; scEstudio is the generator SequencedData
    // names for numero.
    Inherited::getCreateSQL(Lista);
    Lista << QStringLiteral("CREATE TABLE Estudio (") << QStringLiteral("numero INTEGER NOT NULL,")
          << QStringLiteral("nombre VARCHAR(80) NOT NULL,") << QStringLiteral("tipo INTEGER NOT NULL,")
          << QStringLiteral("padre INTEGER,") << QStringLiteral("imprimir INTEGER,") << QStringLiteral("notas BLOB,")
          << QStringLiteral("PRIMARY KEY(numero));") << QStringLiteral("CREATE GENERATOR scEstudio;");
}

void TEntidadEstudio::initialize()
{
    TValidatedDataEntity::initialize();
    // The filter has to be the second element: Filtrado and SetFiltrado look for it at index 1.
    Query->SQL() = {QStringLiteral("SELECT numero,nombre,tipo,padre, imprimir, notas FROM Estudio"),
                    QStringLiteral("WHERE padre=0 OR padre IS NULL")};
    qx::Query& q = *Query;
    addField(q, "numero", FieldType::Integer, 0, QStringLiteral("Número"), true, false);
    addField(q, "nombre", FieldType::String, 80, QStringLiteral("Nombre"), true);
    addField(q, "imprimir", FieldType::Integer, 0, QStringLiteral("Imprimir"));
    addField(q, "tipo", FieldType::Integer, 0, QStringLiteral("Tipo"), true);
    addField(q, "padre", FieldType::Integer, 0, QStringLiteral("Estudio"), false, false);
    addField(q, "notas", FieldType::Blob, 0, QStringLiteral("Detalle"));
}

void TEntidadEstudio::DataModuleCreate()
{
    TValidatedDataEntity::DataModuleCreate();
    FForceInSort = false;
}

void TEntidadEstudio::Validate()
{
    TValidatedDataEntity::Validate();
    // Neither numero nor padre is in the SET list, so an edit keeps a study's number and its place
    // in the tree. Old_numero is the value before the edit.
    ABMObject->ModifySQL() = {QStringLiteral(
        "UPDATE Estudio SET imprimir=:imprimir,nombre=:nombre, notas=:notas, tipo = :tipo WHERE numero=:Old_numero")};
    ABMObject->InsertSQL() = {QStringLiteral(
        "INSERT INTO Estudio (numero,nombre,tipo,padre,notas,imprimir) VALUES(:numero,:nombre,:tipo,:padre,:notas,:imprimir)")};
    ABMObject->DeleteSQL() = {QStringLiteral("DELETE FROM Estudio WHERE numero = :Old_numero")};
}

void TEntidadEstudio::AddSortGroupFields(int Index, QList<Field*>& List)
{
    TValidatedDataEntity::AddSortGroupFields(Index, List);
    // The number breaks ties; the group's own field may already be the number.
    Field* numero = &Query->FieldByName(QStringLiteral("numero"));
    if (Index == 0 && !List.contains(numero)) List << numero;
}

void TEntidadEstudio::SequencedData(int Index, std::unique_ptr<TSequencedData>& Data)
{
    TValidatedDataEntity::SequencedData(Index, Data);
    if (Index == 0) Data.reset(new TSequencedData{QStringLiteral("numero"), QStringLiteral("scEstudio")});
}

void TEntidadEstudio::QueryAfterInsert(DataSet& DataSet)
{
    TValidatedDataEntity::QueryAfterInsert(DataSet);
    DataSet.FieldByName(QStringLiteral("imprimir")).SetAsInteger(1);
    // A row inserted under a master takes the master's number: under study 12, padre becomes 12.
    // With no master, or one without a numero field, padre is left alone, and a null padre means a
    // top-level study.
    qx::DataSet* master = Query->GetDataSource() ? Query->GetDataSource()->GetDataSet() : nullptr;
    if (master) {
        if (Field* numero = master->FindField(QStringLiteral("numero")))
            DataSet.FieldByName(QStringLiteral("padre")).SetValue(numero->Value());
    }
}

void TEntidadEstudio::AddChild(TRelatedDataEntity* Child, TEntityType Kind)
{
    TValidatedDataEntity::AddChild(Child, Kind);
    // Moves NietoEstudio children to the front and keeps the order inside both groups: Hijo,
    // Nieto, Otro becomes Nieto, Hijo, Otro. Null entries go to the rear group.
    std::stable_partition(FChilds.begin(), FChilds.end(),
                          [](TRelatedDataEntity* c) { return c && c->ClaseEntidad() == QLatin1String("NietoEstudio"); });
}

TRelatedDataEntity* TEntidadEstudio::Hijos()
{
    // FHijos turns null by itself if the child is destroyed, and the child is then looked for
    // again. One already known has its lookups switched on again.
    if (!FHijos) {
        FHijos = findOrAskChild(ClaseHijo());
    } else {
        FHijos->SetDoCalcLookups(true);
    }
    return FHijos;
}

bool TEntidadEstudio::Filtrado() const
{
    // BaseSQL is not a const method; the cast is sound here because the list is only read.
    const QStringList& sql = const_cast<TEntidadEstudio*>(this)->BaseSQL();
    return sql.size() > 1 && !sql[1].isEmpty();
}

void TEntidadEstudio::SetFiltrado(bool Value)
{
    if (Value == Filtrado()) return;
    // The text is changed with the query closed, and only a query that was open is opened again.
    const bool wasOpen = Active();
    if (wasOpen) Close();
    QStringList& sql = BaseSQL();
    while (sql.size() < 2) sql << QString();
    // Switching the filter off blanks the line instead of removing it, so that index 1 stays the
    // filter's place.
    sql[1] = Value ? QStringLiteral("WHERE padre = 0 OR padre IS NULL") : QString();
    if (wasOpen) Open();
}

bool TEntidadEstudio::TableDifferent()
{
    Database* db = Query->GetDatabase();
    try {
        // Names are in capitals because Firebird stores unquoted identifiers that way. Having no
        // database, or failing to ask, counts as different.
        return !db || !ColumnExists(*db, QStringLiteral("ESTUDIO"), QStringLiteral("IMPRIMIR"));
    } catch (const std::exception&) {
        return true;
    }
}

void TEntidadEstudio::AlterTable()
{
    TValidatedDataEntity::AlterTable();
    Database* db = Query->GetDatabase();
    if (!db) return;
    Transaction tr(db);
    try {
        SqlStatement st(db, &tr);
        tr.StartTransaction();
        st.SetSQLText(QStringLiteral("ALTER TABLE Estudio ADD imprimir INTEGER"));
        st.ExecQuery();
        tr.Commit();
        // Firebird makes a new column usable once the ALTER is committed, hence two transactions.
        // Rows that existed before hold null and get 1, the value QueryAfterInsert gives new ones.
        tr.StartTransaction();
        st.SetSQLText(QStringLiteral("UPDATE Estudio SET imprimir = 1 WHERE imprimir IS NULL"));
        st.ExecQuery();
        tr.Commit();
    } catch (const std::exception&) {
        // Left as it was: the next open reports what is still missing.
        if (tr.InTransaction()) tr.Rollback();
    }
}
