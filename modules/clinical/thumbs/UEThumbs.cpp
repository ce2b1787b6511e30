/*
 * Keeps two pictures per row, the full image and a small JPEG, and swaps their names on the way to
 * the entity: its field IMAGEN is the column ImagenChica, and IMAGENREAL is the column Imagen.
 * Thumbnails are made in two places, before a row is posted and when a browsed row turns out to
 * have none, both through AchicarImagen. FAchicando tells the two paths apart, FAgregando holds
 * the browsing path back during an insert, and FAchicarAfterPost records that the full image was
 * opened for writing. FReales decides which picture the streams reach.
 */
#include "modules/clinical/thumbs/UEThumbs.h"

#include "framework/core/EntityClass.h"

#include "platform/core/Exceptions.h"
#include "platform/db/Field.h"
#include "platform/db/SqlStatement.h"
#include "platform/db/Transaction.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>

#include <algorithm>
#include <cmath>

using namespace qx;

QX_DEFINE_ENTITY_CLASS(TEntidadThumbs)

const char* const TEntidadThumbs::kModifySQL =
    "UPDATE Imagenes SET Fecha=:Fecha,Medico=:Medico,Nombre=:Nombre,Imagen=:ImagenReal,ImagenChica=:Imagen,"
    "Notas=:Notas WHERE Paciente=:Old_Paciente AND Numero=:Old_Numero";
// The parameters cross over here as in kModifySQL: :ImagenReal fills Imagen and :Imagen fills
// ImagenChica. Pairing them by equal names would store the thumbnail over the full image.
const char* const TEntidadThumbs::kInsertSQL =
    "INSERT INTO Imagenes (Paciente,Numero,Fecha,Nombre,Medico,Imagen,Notas,ImagenChica) VALUES "
    "(:Paciente,:Numero,:Fecha,:Nombre,:Medico,:ImagenReal,:Notas,:Imagen)";

namespace {

// The one slot shared by SetPuntosFn and PuntosMiniatura; null means that no page is registered.
thumbs::PuntosFn& puntosFn()
{
    static thumbs::PuntosFn fn = nullptr;
    return fn;
}

bool editing(DataSetState s) { return s == DataSetState::Edit || s == DataSetState::Insert; }

}  // namespace

namespace qx::thumbs {

int PuntosMiniatura()
{
    const int p = puntosFn() ? puntosFn()() : 800;
    return std::clamp(p, 50, 9999);
}

void SetPuntosFn(PuntosFn Fn) { puntosFn() = Fn; }

QSize TamanoMiniatura(QSize Imagen, int Puntos)
{
    const int w = Imagen.width(), h = Imagen.height();
    if (w <= 0 || h <= 0) return {};
    // The longer side sets the scale for both. For 4000x3000 and 800 points, r is 0.2 and the
    // result 800x600; for 300x500, r is 1.6 and the result 480x800.
    const int l = h < w ? w : h;
    const double r = static_cast<double>(Puntos) / l;
    // nearbyint rounds halves to even in the default rounding mode.
    const int tw = std::max(1, static_cast<int>(std::nearbyint(w * r)));
    const int th = std::max(1, static_cast<int>(std::nearbyint(h * r)));
    return {tw, th};
}

void InsertarImagenChica(QStringList& Lista)
{
    for (int i = 0; i < Lista.size(); ++i)
        if (Lista[i].contains(QLatin1String("PRIMARY KEY"))) {
            // The line ends in a comma because the key clause follows it in the statement.
            // Returning at once keeps a second matching line from adding the column twice; a list
            // with no match stays as it was.
            Lista.insert(i, QStringLiteral("ImagenChica BLOB,"));
            return;
        }
}

}  // namespace qx::thumbs

TEntidadThumbs::TEntidadThumbs() = default;

TEntidadThumbs::~TEntidadThumbs()
{
    FGStreamReal.reset();
    try {
        FSTream.reset();
    } catch (...) {
    }
}

void TEntidadThumbs::getCreateSQL(QStringList& Lista)
{
    Inherited::getCreateSQL(Lista);
    thumbs::InsertarImagenChica(Lista);
}

void TEntidadThumbs::initialize()
{
    TEntidadImagenes::initialize();
    // The alias is what makes readers of IMAGEN get the small copy without knowing of it. Validate
    // must supply matching statements for writing.
    Query->SQL() = {QStringLiteral("SELECT PACIENTE, NUMERO, FECHA, NOMBRE, MEDICO, NOTAS, IMAGENCHICA AS IMAGEN, "
                                   "Imagen AS ImagenReal FROM imagenes WHERE PACIENTE=:DNI")};
    Query->CreateField(QStringLiteral("IMAGENREAL"), FieldType::Blob).SetVisible(false);
    // GetImageStream(1) looks this field up by name in the group's data.
    QueryGrupo->CreateField(QStringLiteral("IMAGENREAL"), FieldType::Blob);
}

bool TEntidadThumbs::TableDifferent()
{
    // Asks Firebird's system tables whether the column is there; unquoted names are stored there
    // in upper case, hence the literals. A failed query counts as different, which leads to an
    // attempt at the upgrade rather than to a missing column passing unnoticed.
    try {
        Transaction* tr = Query->GetTransaction();
        if (!tr) return true;
        if (!tr->InTransaction()) tr->StartTransaction();
        SqlStatement st(Query->GetDatabase(), tr);
        st.SetSQLText(QStringLiteral("SELECT COUNT(*) FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME='IMAGENES' AND "
                                     "RDB$FIELD_NAME='IMAGENCHICA'"));
        st.ExecQuery();
        const int n = st.Field(0).AsInteger();
        st.Close();
        return n == 0;
    } catch (...) {
        return true;
    }
}

void TEntidadThumbs::AlterTable()
{
    TEntidadImagenes::AlterTable();
    Database* db = Query->GetDatabase();
    if (!db) return;
    // Its own transaction: the statement is committed or rolled back on its own.
    Transaction tr(db);
    // A failure is logged and not raised, so the caller goes on as after a successful upgrade.
    try {
        tr.StartTransaction();
        SqlStatement st(db, &tr);
        st.SetSQLText(QStringLiteral("ALTER TABLE Imagenes ADD ImagenChica BLOB"));
        st.ExecQuery();
        tr.Commit();
    } catch (const std::exception& e) {
        EntityLog(QStringLiteral("[Imagenes] no se pudo agregar la columna de las miniaturas: %1")
                      .arg(QString::fromLocal8Bit(e.what())));
        // A rollback that fails in turn must not escape from the handler.
        try {
            if (tr.InTransaction()) tr.Rollback();
        } catch (...) {
        }
    }
}

void TEntidadThumbs::Validate()
{
    // The base runs first, so that its statements are the ones replaced and not the other way
    // round.
    TEntidadImagenes::Validate();
    ABMObject->ModifySQL() = {QString::fromLatin1(kModifySQL)};
    ABMObject->InsertSQL() = {QString::fromLatin1(kInsertSQL)};
}

// ---------------------------------------------------------------------------------------------
// Streams

QIODevice* TEntidadThumbs::GetImageStream(int Index)
{
    // With the real images off, the base serves its own stream, which works on the field IMAGEN
    // and so on the thumbnail.
    if (!FReales) return TEntidadImagenes::GetImageStream(Index);
    DataSet& ds = Index == 1 ? GrupoData() : *Source->GetDataSet();
    if (Index == 1) {
        // The stream is made once and kept until SetImageStream(1, ...) drops it; with no active
        // data or no row the answer is null.
        if (!FGStreamReal && ds.Active() && !ds.IsEmpty())
            FGStreamReal = CreateBlobStream(ds.FieldByName(QStringLiteral("IMAGENREAL")), QIODevice::ReadOnly);
        return FGStreamReal.get();
    }
    if (Index != 0) return nullptr;
    if (!FSTream && ds.Active()) {
        const bool edit = editing(ds.State());
        FSTream = CreateBlobStream(ds.FieldByName(QStringLiteral("IMAGENREAL")),
                                   edit ? QIODevice::ReadWrite : QIODevice::ReadOnly);
        // Handing out a writable stream counts as a change of the image, since nothing here sees
        // whether it is really written. QueryBeforePost then remakes the thumbnail.
        if (edit) FAchicarAfterPost = true;
    }
    return FSTream.get();
}

void TEntidadThumbs::SetImageStream(int Index, QIODevice* Stream)
{
    if (Index == 1 && FGStreamReal) {
        FGStreamReal.reset();
        return;
    }
    if (Index == 0 && !Stream && FSTream) {
        // Moved out before closing: if close raises, FSTream is already empty and the local still
        // frees the stream.
        std::unique_ptr<QIODevice> stream = std::move(FSTream);
        stream->close();
        return;
    }
    TEntidadImagenes::SetImageStream(Index, Stream);
}

void TEntidadThumbs::LimpiarMonitoreado()
{
    try {
        TEntidadImagenes::LimpiarMonitoreado();
    } catch (...) {
    }
}

// ---------------------------------------------------------------------------------------------
// Thumbnails

void TEntidadThumbs::AchicarImagen(DataSet& DataSet, const QString& SourceField, const QString& Nombre,
                                   const QString& TargetField)
{
    const QByteArray formato = imagenes::ImagenPorExtension(Nombre);
    if (formato.isEmpty()) return;
    // The buffer works on this array without copying it, so the array has to outlive the reader.
    QByteArray bytes = DataSet.FieldByName(SourceField).AsBytes();
    QBuffer source(&bytes);
    source.open(QIODevice::ReadOnly);
    QImageReader reader(&source, formato);
    // The decoder follows the extension alone; with detection on, Qt would also try other formats
    // by content.
    reader.setAutoDetectImageFormat(false);
    const QImage img = reader.read();
    if (img.isNull())
        throw Exception(QStringLiteral("No se pudo leer la imagen \"%1\" para su miniatura: %2").arg(Nombre, reader.errorString()));
    const QSize size = thumbs::TamanoMiniatura(img.size(), thumbs::PuntosMiniatura());
    // The size is already in proportion, so the ratio is ignored to get exactly these pixels and
    // not a second rounding.
    const QImage small = img.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QByteArray jpeg;
    QBuffer target(&jpeg);
    target.open(QIODevice::WriteOnly);
    QImageWriter writer(&target, "jpeg");
    if (!writer.write(small))
        throw Exception(QStringLiteral("No se pudo hacer la miniatura de \"%1\": %2").arg(Nombre, writer.errorString()));
    // Reached only after a successful write, so a failure leaves the target field untouched.
    DataSet.FieldByName(TargetField).SetAsBytes(jpeg);
}

void TEntidadThumbs::QueryAfterInsert(DataSet& DataSet)
{
    TEntidadImagenes::QueryAfterInsert(DataSet);
    // Keeps QueryAfterScroll from starting its own edit and post on the row being added, until
    // QueryAfterPost or QueryAfterCancel clears it.
    FAgregando = true;
    FAchicarAfterPost = false;
}

void TEntidadThumbs::QueryAfterEdit(DataSet& DataSet)
{
    TEntidadImagenes::QueryAfterEdit(DataSet);
    // A stream opened during an earlier, abandoned edit must not cause a new thumbnail in this
    // one.
    FAchicarAfterPost = false;
}

void TEntidadThumbs::QueryAfterPost(DataSet& DataSet)
{
    TEntidadImagenes::QueryAfterPost(DataSet);
    FAgregando = false;
}

void TEntidadThumbs::QueryAfterCancel(DataSet& DataSet)
{
    TEntidadImagenes::QueryAfterCancel(DataSet);
    FAgregando = false;
}

void TEntidadThumbs::QueryBeforePost(DataSet& DataSet)
{
    // When the post comes from QueryAfterScroll, the thumbnail has just been made and the full
    // image is unchanged.
    if (!FAchicando) {
        // The stream on the full image has to be closed before the fields are read below.
        SetImageStream(0, nullptr);
        const QString nombre = DataSet.FieldByName(QStringLiteral("NOMBRE")).AsString();
        Field& real = DataSet.FieldByName(QStringLiteral("IMAGENREAL"));
        Field& chica = DataSet.FieldByName(QStringLiteral("IMAGEN"));
        if (real.IsNull()) {
            // Written through the thumbnail's field (a capture): that is the full image. A row
            // with no image at all stays without one.
            if (!chica.IsNull()) {
                // The copy must come first, because AchicarImagen then overwrites IMAGEN, until
                // now the only holder of the picture. For a kind without a thumbnail both fields
                // keep the same bytes.
                real.SetAsBytes(chica.AsBytes());
                AchicarImagen(DataSet, QStringLiteral("IMAGENREAL"), nombre, QStringLiteral("IMAGEN"));
            }
        } else if (FAchicarAfterPost) {
            AchicarImagen(DataSet, QStringLiteral("IMAGENREAL"), nombre, QStringLiteral("IMAGEN"));
        }
    }
    // Not reached when AchicarImagen raises, so the flag survives and a second attempt to post
    // makes the thumbnail again.
    FAchicarAfterPost = false;
    TEntidadImagenes::QueryBeforePost(DataSet);
}

void TEntidadThumbs::QueryAfterScroll(DataSet& DataSet)
{
    TEntidadImagenes::QueryAfterScroll(DataSet);
    if (FAchicando || FAgregando || DataSet.State() != DataSetState::Browse || DataSet.IsEmpty()) return;
    // An existing thumbnail is kept even if the size setting has changed since it was made.
    if (!DataSet.FieldByName(QStringLiteral("IMAGEN")).IsNull()) return;
    if (DataSet.FieldByName(QStringLiteral("IMAGENREAL")).IsNull()) return;
    // Set before Edit and Post: it stops a scroll event raised by them from entering here again
    // and makes QueryBeforePost skip its own work.
    FAchicando = true;
    try {
        DataSet.Edit();
        AchicarImagen(DataSet, QStringLiteral("IMAGENREAL"), DataSet.FieldByName(QStringLiteral("NOMBRE")).AsString(),
                      QStringLiteral("IMAGEN"));
        DataSet.Post();
    } catch (...) {
        // Tried again the next time the row is browsed; the edit begun here does not stay open.
        try {
            if (editing(DataSet.State())) DataSet.Cancel();
        } catch (...) {
        }
    }
    // The handler above swallows everything, so this line runs after success and failure alike.
    FAchicando = false;
}
