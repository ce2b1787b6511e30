/*
 * Stores custom dental representations in a table and mirrors them into the process-wide registry
 * that the palettes draw from. Open loads the registry once per process, guarded by a shared flag,
 * while each successful post or delete reloads it completely. A reload walks the entity's own
 * query, decodes each record with TDBOperacion and registers its members, text and text position.
 * Field sizes, SQL parameters and the generator name must stay in step with getCreateSQL.
 */
#include "dental/dentalreps/UERepresentacionO.h"

#include "dental/charts/PanelOperaciones.h"
#include "dental/charts/UDBOdontograma.h"

#include "platform/core/Exceptions.h"

using namespace qx;

QX_DEFINE_ENTITY_CLASS(TEntidadRepresentacionOdontologica)

namespace {

// A function-local static is initialised on first use, so the flag is ready even if it is asked
// for during static initialisation.
bool& cargadas()
{
    static bool value = false;
    return value;
}

}  // namespace

bool TEntidadRepresentacionOdontologica::RepresentacionesCargadas() { return cargadas(); }
void TEntidadRepresentacionOdontologica::SetRepresentacionesCargadas(bool v) { cargadas() = v; }

void TEntidadRepresentacionOdontologica::getCreateSQL(QStringList& Lista)
{
    Inherited::getCreateSQL(Lista);
    // The entries are fragments of one script: the table statement runs over several of them and
    // ends at its semicolon, followed by the generator that SequencedData names.
    Lista << QStringLiteral("CREATE TABLE RepresentacionO (") << QStringLiteral("Codigo INTEGER NOT NULL,")
          << QStringLiteral("Descripcion VARCHAR(80),") << QStringLiteral("Representacion VARCHAR(280),")
          << QStringLiteral("Obs BLOB,") << QStringLiteral("PRIMARY KEY(Codigo));")
          << QStringLiteral("CREATE GENERATOR scRepresentacionO;");
}

void TEntidadRepresentacionOdontologica::initialize()
{
    TValidatedDataEntity::initialize();
    SetForceInSort(false);
    Query->SQL() = {QStringLiteral("SELECT CODIGO, DESCRIPCION, REPRESENTACION, OBS FROM RepresentacionO")};
    qx::Query& q = *Query;
    Field& codigo = q.CreateField(QStringLiteral("CODIGO"), FieldType::Integer);
    codigo.SetDisplayLabel(QStringLiteral("Código"));
    codigo.SetDisplayWidth(4);
    codigo.SetVisible(false);
    // The length repeats the VARCHAR(80) column. The column accepts NULL, so it is this field that
    // makes the description mandatory.
    Field& descripcion = q.CreateField(QStringLiteral("DESCRIPCION"), FieldType::String, 80);
    descripcion.SetRequired(true);
    descripcion.SetDisplayLabel(QStringLiteral("Descripción"));
    descripcion.SetDisplayWidth(30);
    q.CreateField(QStringLiteral("OBS"), FieldType::Blob).SetDisplayLabel(QStringLiteral("Observaciones"));
    // Hidden because it holds the encoded operation, which CargarRepresentaciones decodes; 280 is
    // the column's length.
    q.CreateField(QStringLiteral("Representacion"), FieldType::String, 280).SetVisible(false);
}

void TEntidadRepresentacionOdontologica::AddSortGroupFields(int Index, QList<Field*>& List)
{
    if (Index == 0) List << &Query->FieldByName(QStringLiteral("Codigo"));
    else if (Index == 1) List << &Query->FieldByName(QStringLiteral("Descripcion"));
}

void TEntidadRepresentacionOdontologica::SequencedData(int Index, std::unique_ptr<TSequencedData>& Data)
{
    TValidatedDataEntity::SequencedData(Index, Data);
    // Group 0 sorts by Codigo, the column numbered from the generator; group 1 keeps what the base
    // class supplies.
    if (Index == 0) Data.reset(new TSequencedData{QStringLiteral("Codigo"), QStringLiteral("scRepresentacionO")});
}

void TEntidadRepresentacionOdontologica::Validate()
{
    TValidatedDataEntity::Validate();
    // The UPDATE finds its row by the old code and does not write Codigo, so editing leaves the
    // key as it was.
    ABMObject->ModifySQL() = {QStringLiteral(
        "UPDATE RepresentacionO SET Descripcion=:Descripcion, Obs=:Obs, Representacion=:Representacion WHERE "
        "Codigo=:Old_Codigo")};
    ABMObject->InsertSQL() = {QStringLiteral(
        "INSERT INTO RepresentacionO (Codigo,Descripcion,Representacion,Obs) VALUES(:Codigo,:Descripcion,"
        ":Representacion,:Obs)")};
    ABMObject->DeleteSQL() = {QStringLiteral("DELETE FROM RepresentacionO WHERE Codigo = :Old_Codigo")};
}

void TEntidadRepresentacionOdontologica::Open()
{
    TValidatedDataEntity::Open();
    // Runs after the base class has opened the query, since a load with an inactive query returns
    // without setting the flag.
    if (!cargadas()) CargarRepresentaciones();
}

void TEntidadRepresentacionOdontologica::QueryAfterPost(DataSet& DataSet)
{
    TValidatedDataEntity::QueryAfterPost(DataSet);
    // After a failed apply the registry keeps its former content, which still matches the table.
    if (!LastApplyFailed()) CargarRepresentaciones();
}

void TEntidadRepresentacionOdontologica::QueryAfterDelete(DataSet& DataSet)
{
    TValidatedDataEntity::QueryAfterDelete(DataSet);
    if (!LastApplyFailed()) CargarRepresentaciones();
}

void TEntidadRepresentacionOdontologica::CargarRepresentaciones()
{
    ClearCustomOps();
    if (ReadOnly()) {
        // Nothing to read: the registry stays empty, and later opens leave it so.
        cargadas() = true;
        return;
    }
    if (!Query->Active()) return;  // read at the next open
    qx::Query& q = *Query;
    q.DisableControls();
    // Re-enables the controls on every way out, including a database error thrown in the middle of
    // the loop.
    struct Enable {
        qx::Query& q;
        ~Enable() { q.EnableControls(); }
    } enable{q};
    // The walk below moves the cursor of the query that the user is browsing; the bookmark brings
    // it back to the same row.
    const Bookmark mark = q.GetBookmark();
    const Field& field = q.FieldByName(QStringLiteral("Representacion"));
    for (q.First(); !q.Eof(); q.Next()) {
        TDBOperacion op;
        try {
            op.Load(&field);
        } catch (const EConvertError& e) {
            EntityLog(QStringLiteral("[RepresentacionOdontologica] la representación %1 no se puede leer: %2")
                          .arg(q.FieldByName(QStringLiteral("Codigo")).AsString(), QString::fromUtf8(e.what())));
            // Skips only this record: the loop's Next still runs, so the remaining rows are
            // registered.
            continue;
        }
        AddCustomOp(op.CustomType(), op.Texto(), op.TextPosition());
    }
    if (q.BookmarkValid(mark)) q.GotoBookmark(mark);
    cargadas() = true;
}
