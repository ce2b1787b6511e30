/*
 * Manages a patient's images as rows of Imagenes, with the bytes either in the IMAGEN field or,
 * when FAlmacen names a folder, in a file there. Image data passes through GetImageStream and
 * SetImageStream; during an edit, a store image is first written to a temporary file recorded in
 * FPendiente, which QueryAfterPost moves into place and QueryAfterCancel deletes. A second data
 * set holds the images of the current row's day and is reopened when that day changes. Entities
 * share one folder notifier: while an entity is monitoring, a new file in its folders fills the
 * row being edited, is posted, and a fresh row is inserted for the next one. The shared entity
 * list is joined in initialize and left in the destructor.
 */
#include "modules/clinical/imagenes/UEImagenes.h"

#include "framework/core/EntityFields.h"
#include "framework/core/UEntityBroker.h"
#include "framework/core/Udialogo.h"

#include "platform/core/DateTime.h"
#include "platform/core/DateTimeFormat.h"
#include "platform/core/Exceptions.h"
#include "platform/db/MemTable.h"
#include "platform/db/SqlStatement.h"
#include "platform/db/Transaction.h"
#include "platform/sys/FolderNotifier.h"
#include "platform/ui/Guard.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPointer>

#include <cmath>
#include <cstdio>
#include <functional>
#include <unistd.h>

using namespace qx;

QX_DEFINE_ENTITY_CLASS(TEntidadImagenes)

const char* const TEntidadImagenes::kModifySQL =
    "UPDATE Imagenes SET Fecha=:Fecha,Medico=:Medico,Nombre=:Nombre,Imagen=:Imagen,Notas=:Notas WHERE "
    "Paciente=:Old_Paciente AND Numero=:Old_Numero";
const char* const TEntidadImagenes::kInsertSQL =
    "INSERT INTO Imagenes (Paciente,Numero,Fecha,Nombre,Medico,Imagen,Notas) VALUES "
    "(:Paciente,:Numero,:Fecha,:Nombre,:Medico,:Imagen,:Notas)";
const char* const TEntidadImagenes::kDeleteSQL = "DELETE FROM Imagenes WHERE Paciente = :Old_Paciente AND Numero=:Old_Numero";
const char* const TEntidadImagenes::kBorrarArchivos = "¿Desea borrar los archivos de imágenes?";

namespace {

// Pairs a file extension with the format name given to QImageReader. Extensions must be lower case
// and without a dot, since the lookup compares them with a lower-cased suffix.
struct Formato {
    const char* extension;
    const char* formato;
};
// Metafiles (.emf, .wmf) have no reader: they are stored but cannot be shown.
const Formato kFormatos[] = {{"bmp", "bmp"}, {"jpg", "jpeg"}, {"jpeg", "jpeg"}, {"ico", "ico"},
                             {"tif", "tiff"}, {"tiff", "tiff"}, {"png", "png"}};

// Function-local, so the list exists from its first use whatever the order of static
// initialization. It does not own the entities.
QList<TEntidadImagenes*>& entidades()
{
    static QList<TEntidadImagenes*> list;
    return list;
}

// May be empty. Code that must not create a notifier just by looking uses this holder;
// imagenes::Notificador() creates one on demand.
std::unique_ptr<FolderNotifier>& notificador()
{
    static std::unique_ptr<FolderNotifier> n;
    return n;
}

imagenes::NuevaEntidadFn& nuevaEntidad()
{
    static imagenes::NuevaEntidadFn fn = nullptr;
    return fn;
}

// Writes Data to Path and makes it durable before answering.
void writeDurably(const QString& Path, const QByteArray& Data)
{
    QFile f(Path);
    // flush hands Qt's buffer to the system and fsync forces it to disk, so the order matters. A
    // short write counts as a failure, like any other step here.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(Data) != Data.size() || !f.flush() ||
        ::fsync(f.handle()) != 0)
        throw Exception(QStringLiteral("No se pudo guardar la imagen en \"%1\": %2").arg(Path, f.errorString()));
    f.close();
}

// The current image in a store folder while the row is edited: it starts with the stored
// image and keeps its bytes in memory; only when something was written does releasing it
// write the temporary file (and report its name).
class StoreStream : public QBuffer {
public:
    StoreStream(const QByteArray& Inicial, QString Temporal, std::function<void(const QString&)> Escrito)
        : data_(Inicial), temporal_(std::move(Temporal)), escrito_(std::move(Escrito))
    {
        // QBuffer works directly on data_, and setBuffer has to come before open. The initial
        // content does not pass through writeData, so a stream that is merely read leaves written_
        // false.
        setBuffer(&data_);
        QBuffer::open(QIODevice::ReadWrite);
    }
    ~StoreStream() override
    {
        // Done here because the QBuffer destructor can no longer reach this class's close().
        if (!isOpen()) return;
        try {
            close();
        } catch (...) {
            // An exception leaving a destructor would end the program, so a failed write is
            // dropped here.
            QBuffer::close();
        }
    }
    void close() override
    {
        if (!isOpen()) return;
        QBuffer::close();
        if (!written_) return;
        written_ = false;
        // The callback runs only after the write has succeeded, so the owner does not hear of a
        // file that could not be completed.
        writeDurably(temporal_, data_);
        escrito_(temporal_);
    }
    // Cuts the bytes beneath QBuffer at the current position: after writing 300 bytes over an
    // image of 500, the last 200 go.
    void truncate() { data_.truncate(pos()); }

protected:
    qint64 writeData(const char* data, qint64 len) override
    {
        written_ = true;
        return QBuffer::writeData(data, len);
    }

private:
    QByteArray data_;
    QString temporal_;
    std::function<void(const QString&)> escrito_;
    bool written_ = false;
};

// The two writable stream kinds share no truncating call, so the type decides; other devices are
// left as they are.
void truncateAtPos(QIODevice* Device)
{
    if (auto* blob = dynamic_cast<BlobStream*>(Device))
        blob->Truncate();
    else if (auto* store = dynamic_cast<StoreStream*>(Device))
        store->truncate();
}

bool editing(DataSetState s) { return s == DataSetState::Edit || s == DataSetState::Insert; }

}  // namespace

namespace qx::imagenes {

QByteArray ImagenPorExtension(const QString& Nombre)
{
    // Only the part after the last dot counts: "scan.01.JPG" gives "jpg", hence "jpeg". An
    // unlisted extension gives an empty answer, which LeerImagen takes as not displayable.
    const QString ext = QFileInfo(Nombre).suffix().toLower();
    for (const Formato& f : kFormatos)
        if (ext == QLatin1String(f.extension)) return QByteArray(f.formato);
    return {};
}

QStringList ExtensionesImagen()
{
    QStringList out;
    for (const Formato& f : kFormatos) out << QString::fromLatin1(f.extension);
    return out;
}

QImage LeerImagen(QIODevice* Device, const QString& Nombre)
{
    const QByteArray formato = ImagenPorExtension(Nombre);
    if (!Device || formato.isEmpty()) return {};
    QImageReader reader(Device, formato);
    // The name alone decides the format; the reader does not go on to try others by content.
    // Reading starts at the device's current position, so a stream that was already read must be
    // rewound first.
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

// This is the live list, not a copy; take a copy before a loop that may create or destroy
// entities.
const QList<TEntidadImagenes*>& Entidades() { return entidades(); }

void SetNuevaEntidad(NuevaEntidadFn Fn) { nuevaEntidad() = Fn; }

FolderNotifier& Notificador()
{
    std::unique_ptr<FolderNotifier>& n = notificador();
    if (!n) {
        n = std::make_unique<FileSystemFolderNotifier>();
        // Connected only for the notifier made here; one supplied through SetNotificador comes
        // without this log entry.
        QObject::connect(n.get(), &FolderNotifier::fileSkipped, [](const QString& path) {
            EntityLog(QStringLiteral("[Imagenes] el archivo \"%1\" siguió cambiando y no se tomó como imagen").arg(path));
        });
    }
    return *n;
}

// Takes ownership and destroys the former notifier together with its connections. After a null,
// the next Notificador() call makes the standard one.
void SetNotificador(std::unique_ptr<FolderNotifier> Notifier) { notificador() = std::move(Notifier); }

void LiberarNotificador() { notificador().reset(); }

}  // namespace qx::imagenes

// ---------------------------------------------------------------------------------------------
// Construction

TEntidadImagenes::TEntidadImagenes() = default;

TEntidadImagenes::~TEntidadImagenes()
{
    // Releasing may write into a field or a file; a destructor reports nothing.
    FGStream.reset();
    try {
        FStream.reset();
    } catch (...) {
    }
    // Must follow the release of FStream, which may have just written a temporary file and put its
    // name in FPendiente.
    descartarPendiente();
    LimpiarMonitoreado();
    // Keeps the shared list free of a dangling pointer; an entity that was not initialized is
    // simply not found.
    entidades().removeAll(this);
}

void TEntidadImagenes::getCreateSQL(QStringList& Lista)
{
    Inherited::getCreateSQL(Lista);
    // Numero is filled from the generator scImagen, named again in SequencedData. Medico may be
    // null because deleting a provider empties it.
    Lista << QStringLiteral("CREATE TABLE Imagenes (") << QStringLiteral("Paciente INTEGER NOT NULL,")
          << QStringLiteral("Numero INTEGER NOT NULL,") << QStringLiteral("Fecha TIMESTAMP NOT NULL,")
          << QStringLiteral("Nombre VARCHAR(120) NOT NULL,") << QStringLiteral("Medico INTEGER,")
          << QStringLiteral("Notas BLOB,") << QStringLiteral("Imagen BLOB,")
          << QStringLiteral("PRIMARY KEY(Paciente,Numero));") << QStringLiteral("CREATE GENERATOR scImagen;")
          << QStringLiteral("CREATE INDEX ixImagenes_Medico ON Imagenes (Medico);")
          << QStringLiteral("CREATE INDEX ixImagenes_Nombre ON Imagenes (Nombre);")
          << QStringLiteral("CREATE INDEX ixImagenes_Fecha ON Imagenes (Fecha);");
}

void TEntidadImagenes::initialize()
{
    TDecorableDataEntity::initialize();
    // DNI is the patient's key; prepararGrupo sets the same parameter on the day group.
    Query->SQL() = {QStringLiteral("SELECT PACIENTE, NUMERO, FECHA, NOMBRE, MEDICO, NOTAS, IMAGEN FROM imagenes WHERE PACIENTE=:DNI")};
    qx::Query& q = *Query;
    Field& paciente = addField(q, "PACIENTE", FieldType::Integer, 0, "Paciente");
    paciente.SetRequired(true);
    paciente.SetVisible(false);
    Field& numero = addField(q, "NUMERO", FieldType::Integer, 0, "Número");
    numero.SetRequired(true);
    numero.SetReadOnly(true);
    Field& fecha = addField(q, "FECHA", FieldType::DateTime, 0, "Fecha");
    fecha.SetRequired(true);
    fecha.SetDisplayFormat(QStringLiteral("dd/mm/yyyy  HH:MM"));
    fecha.SetEditMask(QStringLiteral("99/99/0099 99:99"));
    fecha.OnGetText = [](Field& f, QString& Text, bool) {
        // In this format nn is the minutes, since mm is already the month. A null date shows as
        // empty text.
        Text = f.IsNull() ? QString() : FormatDateTime(QStringLiteral("dd/mm/yyyy hh:nn"), f.AsDateTime());
    };
    addField(q, "MEDICO", FieldType::Integer, 0, "Prestador");
    Field& nombre = addField(q, "NOMBRE", FieldType::String, 120, "Imagen");
    nombre.SetRequired(true);
    nombre.SetReadOnly(true);
    addField(q, "NOTAS", FieldType::Blob, 0, "Notas");
    addField(q, "IMAGEN", FieldType::Blob, 0, "Imagen").SetVisible(false);
    // Not a column of Imagenes: the name is looked up by matching MEDICO with the provider's DNI.
    Field& medico = addField(q, "NombreMedico", FieldType::String, 60, "Prestador", FieldKind::Lookup);
    medico.SetKeyFields(QStringLiteral("MEDICO"));
    medico.SetLookupKeyFields(QStringLiteral("DNI"));
    medico.SetLookupResultField(QStringLiteral("NombreCompleto"));
    medico.SetLookupCache(true);
    // The image stream belongs to one row, so it is released before the cursor leaves that row.
    q.BeforeScroll = [this](DataSet& ds) { QueryBeforeScroll(ds); };

    QLookup->SQL() = {QStringLiteral("SELECT MEDICO FROM imagenes WHERE PACIENTE=:Paciente AND Numero=:Numero")};

    // The group declares the same stored columns as the main query because prepararGrupo runs the
    // main query's base text on it.
    QueryGrupo = std::make_unique<qx::Query>();
    QueryGrupo->SetName(QStringLiteral("QueryGrupo"));
    qx::Query& g = *QueryGrupo;
    addField(g, "PACIENTE", FieldType::Integer, 0, "Paciente");
    addField(g, "NUMERO", FieldType::Integer, 0, "Número");
    addField(g, "FECHA", FieldType::DateTime, 0, "Fecha");
    addField(g, "NOMBRE", FieldType::String, 120, "Imagen");
    addField(g, "MEDICO", FieldType::Integer, 0, "Prestador");
    addField(g, "NOTAS", FieldType::Blob, 0, "Notas");
    addField(g, "IMAGEN", FieldType::Blob, 0, "Imagen");
    g.BeforeOpen = [this](DataSet& ds) { QueryGrupoBeforeOpen(ds); };
    g.BeforeScroll = [this](DataSet& ds) { QueryGrupoBeforeScroll(ds); };
    SourceGrupo = std::make_unique<TDEDataSource>(QueryGrupo.get());
    SourceGrupo->SetAutoEdit(false);

    // Joining the list and calling the hook come last, when the queries and the group source
    // exist, because the hook may configure the entity at once.
    entidades().append(this);
    if (imagenes::NuevaEntidadFn fn = nuevaEntidad()) fn(this);
}

// ---------------------------------------------------------------------------------------------
// Class answers

void TEntidadImagenes::AddSortGroupFields(int Index, QList<Field*>& List)
{
    TDecorableDataEntity::AddSortGroupFields(Index, List);
    // Index 0 sorts by date, every other index by name.
    List << &Query->FieldByName(Index == 0 ? QStringLiteral("Fecha") : QStringLiteral("Nombre"));
}

void TEntidadImagenes::LookupData(int Index, Field*& KeyField, Field*& ShownField, QString& LookupClass,
                                  QString& LookupKeyName, QString& LookupShownName)
{
    TDecorableDataEntity::LookupData(Index, KeyField, ShownField, LookupClass, LookupKeyName, LookupShownName);
    // Only index 0, the provider, is described here; other indexes keep the inherited answer.
    if (Index != 0) return;
    KeyField = &Query->FieldByName(QStringLiteral("Medico"));
    ShownField = &Query->FieldByName(QStringLiteral("NombreMedico"));
    LookupClass = QStringLiteral("Prestador");
    LookupKeyName = QStringLiteral("DNI");
    LookupShownName = QStringLiteral("NombreCompleto");
}

void TEntidadImagenes::SequencedData(int Index, std::unique_ptr<TSequencedData>& Data)
{
    // Numero comes from a single generator for all patients, which matters beyond the table key:
    // the store names its files by Numero alone.
    if (Index == 0)
        Data.reset(new TSequencedData{QStringLiteral("Numero"), QStringLiteral("scImagen")});
    else
        TDecorableDataEntity::SequencedData(Index, Data);
}

bool TEntidadImagenes::ValidFilterParent(const EntityClass* Clazz)
{
    // Images are filtered by patient only; a null class is refused.
    return Clazz && Clazz->Clase() == QLatin1String("Paciente");
}

void TEntidadImagenes::Validate()
{
    TDecorableDataEntity::Validate();
    ABMObject->ModifySQL() = {QString::fromLatin1(kModifySQL)};
    ABMObject->InsertSQL() = {QString::fromLatin1(kInsertSQL)};
    ABMObject->DeleteSQL() = {QString::fromLatin1(kDeleteSQL)};
    const QString paciente = QStringLiteral("Paciente");
    const QString prestador = QStringLiteral("Prestador");
    AddPrePosABM(paciente, QStringList{QStringLiteral("DELETE FROM Imagenes WHERE"), QStringLiteral("Paciente = :Old_DNI")},
                 UpdateKind::Delete, true);
    // A provider's images are clinical records of the patient: they stay, without provider.
    AddPrePosABM(prestador,
                 QStringList{QStringLiteral("UPDATE Imagenes SET Medico = NULL WHERE"), QStringLiteral("Medico = :Old_DNI")},
                 UpdateKind::Delete, true);
    // A changed DNI is carried into the rows: a patient going from 100 to 200 takes along every
    // row with Paciente = 100. Store files need no renaming, as their names do not contain the
    // patient.
    AddPrePosABM(paciente,
                 QStringList{QStringLiteral("UPDATE Imagenes SET "), QStringLiteral("Paciente = :DNI WHERE Paciente =:Old_DNI")},
                 UpdateKind::Modify, true);
    AddPrePosABM(prestador,
                 QStringList{QStringLiteral("UPDATE Imagenes SET "), QStringLiteral("Medico = :DNI WHERE Medico = :Old_DNI")},
                 UpdateKind::Modify, true);
}

void TEntidadImagenes::Open()
{
    // Without a parent set beforehand, the main Paciente entity of the broker becomes the filter.
    // One that cannot act as a parent is given back to the broker.
    if (!ParentEntity()) {
        const QString clase = QStringLiteral("Paciente");
        TEntityBroker* broker = MyEntityBroker();
        if (broker && broker->EntityExists(clase)) {
            TDataEntity* got = broker->getEntity(clase, TEntityType::etMain);
            if (auto* p = qobject_cast<TRelatedDataEntity*>(got))
                SetFilterParent(p);
            else if (got)
                broker->releaseEntity(got);
        }
    }
    TDecorableDataEntity::Open();
    if (UseInMemoryData() && !FGrupoMem) {
        // The group of the demonstration copy: the same rows, narrowed to the day by a filter.
        CreateCDSasQ(FGrupoMem, *QueryGrupo, nullptr);
        FGrupoMem->SetName(QStringLiteral("QueryGrupoMem"));
        if (MyData() && MyData()->Active()) {
            FGrupoMem->CloneCursor(*MyData(), false);
            FGrupoMem->Close();  // opened by the group window, with the day's filter
        }
        // With the same handlers, opening the in-memory group also runs prepararGrupo, and
        // scrolling it also releases the image stream.
        FGrupoMem->BeforeOpen = QueryGrupo->BeforeOpen;
        FGrupoMem->BeforeScroll = QueryGrupo->BeforeScroll;
        // GrupoData tests this link, so from here on it answers the in-memory group.
        SourceGrupo->SetDataSet(FGrupoMem.get());
    }
}

void TEntidadImagenes::Close()
{
    // The group's stream may be reading a row of the group, so it goes before that data set
    // closes.
    SetImageStream(1, nullptr);
    GrupoData().Close();
    TDecorableDataEntity::Close();
}

DataSet& TEntidadImagenes::GrupoData() const
{
    if (FGrupoMem && SourceGrupo->GetDataSet() == FGrupoMem.get()) return *FGrupoMem;
    return *QueryGrupo;
}

TRelatedDataEntity* TEntidadImagenes::parentOf(const DataSet& DataSet) const
{
    std::vector<TRelatedDataEntity*> parents = FUpdParents;
    parents.push_back(FParent);
    // A parent matches by its own query or by whatever data set its source now shows, as the two
    // can differ. FParent may be null, hence the test.
    for (TRelatedDataEntity* p : parents)
        if (p && (p->Query.get() == &DataSet || (p->Source && p->Source->GetDataSet() == &DataSet))) return p;
    return nullptr;
}

void TEntidadImagenes::BeforeParentUpdateRecord(DataSet& DataSet, UpdateKind UpdateKind, UpdateAction& UpdateAction)
{
    // The query pairs :DNI with PACIENTE under any parent: only a patient has rows here.
    TRelatedDataEntity* parent = parentOf(DataSet);
    if (!parent || parent->ClaseEntidad() != QLatin1String("Paciente")) return;
    TDecorableDataEntity::BeforeParentUpdateRecord(DataSet, UpdateKind, UpdateAction);
    // Store files are concerned only when a patient is deleted and a store folder is set; with the
    // images in the database the rows take their bytes with them.
    if (UpdateAction == UpdateAction::Abort || UpdateKind != UpdateKind::Delete || FAlmacen.isEmpty()) return;
    Field* dni = DataSet.FindField(QStringLiteral("DNI"));
    if (!dni || dni->OldValue().isEmptyOrNull()) return;
    // Every image of the patient, whatever this instance shows.
    Transaction* tr = parent->Query->GetTransaction();
    if (!tr) tr = Query->GetTransaction();
    if (!tr) return;
    if (!tr->InTransaction()) tr->StartTransaction();
    QList<int> numeros;
    {
        SqlStatement st(parent->Query->GetDatabase(), tr);
        st.SetSQLText(QStringLiteral("SELECT Numero FROM Imagenes WHERE Paciente = :Old_DNI"));
        st.ParamByName(QStringLiteral("Old_DNI")).SetValue(dni->OldValue());
        for (st.ExecQuery(); !st.Eof(); st.Next()) numeros << st.Field(0).AsInteger();
        st.Close();
    }
    if (numeros.isEmpty()) return;
    if (MessageDlg(QString::fromUtf8(kBorrarArchivos), TMsgDlgType::mtConfirmation, mbYes | mbNo) != mrYes) return;
    // Name and numbers are captured by value because the commit may come after this entity is gone
    // or has been given another store.
    const QString almacen = FAlmacen;
    // Only once the patient's rows are gone for good.
    tr->AfterCommit([almacen, numeros] {
        const QDir dir(almacen);
        // A file that is missing or cannot be removed is passed over, and the rest are still
        // tried.
        for (int n : numeros) QFile::remove(dir.filePath(QString::number(n)));
    });
}

// ---------------------------------------------------------------------------------------------
// Image streams

void TEntidadImagenes::SetNombre(const QString& Value)
{
    // Read-only for the user; the file's name comes from the file chosen or captured.
    Field& nombre = Source->GetDataSet()->FieldByName(QStringLiteral("NOMBRE"));
    // The lock is lifted for this one assignment and restored on both ways out, the exception
    // included.
    nombre.SetReadOnly(false);
    try {
        nombre.SetAsString(Value);
    } catch (...) {
        nombre.SetReadOnly(true);
        throw;
    }
    nombre.SetReadOnly(true);
}

void TEntidadImagenes::CambiarAlmacen(const QString& Value) { FAlmacen = Value; }

QString TEntidadImagenes::ArchivoImagen(int Numero) const
{
    if (FAlmacen.isEmpty()) return {};
    // Image 42 in "/img" is "/img/42", without an extension, so the picture format has to come
    // from the row's NOMBRE.
    return QDir(FAlmacen).filePath(QString::number(Numero));
}

// Index 0 is the current row, index 1 the current row of the day group. The entity owns the stream
// and hands out the same one until it is released, so callers must not delete it or keep it across
// a scroll. Null means there is nothing to open: an inactive data set, an empty group, a row
// without a number or a store file that cannot be read.
QIODevice* TEntidadImagenes::GetImageStream(int Index)
{
    if (Index == 1) {
        if (FGStream) return FGStream.get();
        DataSet& g = GrupoData();
        if (!g.Active() || g.IsEmpty()) return nullptr;
        if (FAlmacen.isEmpty()) {
            FGStream = CreateBlobStream(g.FieldByName(QStringLiteral("IMAGEN")), QIODevice::ReadOnly);
        } else {
            auto file = std::make_unique<QFile>(ArchivoImagen(g.FieldByName(QStringLiteral("NUMERO")).AsInteger()));
            if (!file->open(QIODevice::ReadOnly)) return nullptr;
            FGStream = std::move(file);
        }
        return FGStream.get();
    }
    if (Index != 0) return nullptr;
    if (FStream) return FStream.get();
    // Goes through Source because the data set shown may be an in-memory one and not Query.
    DataSet& ds = *Source->GetDataSet();
    if (!ds.Active()) return nullptr;
    const bool edit = editing(ds.State());
    if (FAlmacen.isEmpty()) {
        FStream = CreateBlobStream(ds.FieldByName(QStringLiteral("IMAGEN")),
                                   edit ? QIODevice::ReadWrite : QIODevice::ReadOnly);
        return FStream.get();
    }
    const Field& numero = ds.FieldByName(QStringLiteral("NUMERO"));
    // Without a number there is no file name to read or write.
    if (numero.IsNull()) return nullptr;
    const QString file = ArchivoImagen(numero.AsInteger());
    if (!edit) {
        auto f = std::make_unique<QFile>(file);
        if (!f->open(QIODevice::ReadOnly)) return nullptr;
        FStream = std::move(f);
        return FStream.get();
    }
    // While editing: what this edit wrote so far, else the stored image.
    QByteArray inicial;
    QFile current(!FPendiente.isEmpty() && QFile::exists(FPendiente) ? FPendiente : file);
    // A missing file is no error here: a new row has none yet and starts with empty content.
    if (current.open(QIODevice::ReadOnly)) inicial = current.readAll();
    // Sitting next to its target, "42.tmp" can replace "42" by a rename within one folder, and the
    // stored image stays untouched until the post.
    const QString temporal = file + QStringLiteral(".tmp");
    // The stream reports its file when it is released; the guarded pointer makes that report
    // harmless if the entity is gone.
    QPointer<TEntidadImagenes> self(this);
    FStream = std::make_unique<StoreStream>(inicial, temporal, [self](const QString& path) {
        if (!self) return;
        // Only one temporary file is tracked, so an earlier one under another name is deleted
        // before it is forgotten.
        if (!self->FPendiente.isEmpty() && self->FPendiente != path) QFile::remove(self->FPendiente);
        self->FPendiente = path;
    });
    return FStream.get();
}

// Has two uses: a null Stream releases the open stream, any other is copied in as the new image.
// Index 1 is read only, so there the call just releases, whatever Stream is.
void TEntidadImagenes::SetImageStream(int Index, QIODevice* Stream)
{
    if (Index == 1) {
        FGStream.reset();
        return;
    }
    if (Index != 0) return;
    if (!Stream) {
        // Closing writes a written stream's content; the stream goes in any case.
        std::unique_ptr<QIODevice> stream = std::move(FStream);
        if (stream) stream->close();
        return;
    }
    QIODevice* target = GetImageStream(0);
    if (!target) throw Exception(QStringLiteral("No hay una imagen a la que copiar el archivo."));
    try {
        // The target already holds the old image, so writing begins at its start and replaces it.
        target->seek(0);
        char buffer[65536];
        for (;;) {
            const qint64 n = Stream->read(buffer, sizeof buffer);
            if (n < 0) throw Exception(QStringLiteral("No se pudo leer la imagen: %1").arg(Stream->errorString()));
            if (n == 0) break;
            if (target->write(buffer, n) != n)
                throw Exception(QStringLiteral("No se pudo escribir la imagen: %1").arg(target->errorString()));
        }
        // Without the cut a shorter image would keep the old one's tail: 500 bytes written over
        // 800 would leave 300 stale ones.
        truncateAtPos(target);
    } catch (...) {
        FStream.reset();
        throw;
    }
    // Releasing is what makes the copy count: for a store it writes the temporary file and sets
    // FPendiente, which the post needs.
    SetImageStream(0, nullptr);
}

void TEntidadImagenes::descartarPendiente()
{
    if (FPendiente.isEmpty()) return;
    QFile::remove(FPendiente);
    FPendiente.clear();
}

// ---------------------------------------------------------------------------------------------
// Handlers

void TEntidadImagenes::QueryBeforeScroll(DataSet&) { SetImageStream(0, nullptr); }

// The next GetImageStream(1) then opens the image of the row arrived at.
void TEntidadImagenes::QueryGrupoBeforeScroll(DataSet&) { SetImageStream(1, nullptr); }

void TEntidadImagenes::QueryAfterInsert(DataSet& DataSet)
{
    TDecorableDataEntity::QueryAfterInsert(DataSet);
    // Fecha is required, so a new row starts with the present moment; the user can still change
    // it.
    DataSet.FieldByName(QStringLiteral("FECHA")).SetAsDateTime(Now());
}

void TEntidadImagenes::QueryAfterScroll(DataSet& DataSet)
{
    TDecorableDataEntity::QueryAfterScroll(DataSet);
    // While a row is being edited its date may still change, so the group is left alone until the
    // post.
    if (!GrupoData().Active() || editing(DataSet.State())) return;
    const Field& fecha = DataSet.FieldByName(QStringLiteral("FECHA"));
    // The whole part of a date-time is its day: 45000.75, six in the evening, gives 45000. A null
    // date counts as day 0.
    const int dia = fecha.IsNull() ? 0 : static_cast<int>(std::floor(fecha.AsDateTime()));
    if (dia != FGrupoFecha) reabrirGrupo();
}

void TEntidadImagenes::QueryAfterOpen(DataSet& DataSet)
{
    TDecorableDataEntity::QueryAfterOpen(DataSet);
    // An empty result has no date to compare, so the group is reopened at once and does not go on
    // showing the former images.
    if (GrupoData().Active() && DataSet.IsEmpty()) reabrirGrupo();
}

void TEntidadImagenes::QueryAfterPost(DataSet& DataSet)
{
    // The row is stored (or not) by the inherited step; only then may its file change.
    const QString pendiente = FPendiente;
    const Field& numero = DataSet.FieldByName(QStringLiteral("NUMERO"));
    // Read before the inherited step, after which the cursor may stand elsewhere.
    const int stored = numero.IsNull() ? 0 : numero.AsInteger();
    // The name now lives only in the local variable, so nothing the inherited step sets off can
    // delete the file through FPendiente.
    FPendiente.clear();
    try {
        TDecorableDataEntity::QueryAfterPost(DataSet);
    } catch (...) {
        if (!pendiente.isEmpty()) QFile::remove(pendiente);
        throw;
    }
    if (!pendiente.isEmpty()) {
        // The file is dropped if the row was not stored, the store has been switched off or there
        // is no valid number. Otherwise the rename puts it in place of the old image.
        if (LastApplyFailed() || FAlmacen.isEmpty() || stored <= 0) {
            QFile::remove(pendiente);
        } else if (std::rename(QFile::encodeName(pendiente).constData(),
                               QFile::encodeName(ArchivoImagen(stored)).constData()) != 0) {
            QFile::remove(pendiente);
            ShowMessage(QStringLiteral("No se pudo guardar el archivo de la imagen %1.").arg(stored));
        }
    }
    if (!LastApplyFailed() && GrupoData().Active()) reabrirGrupo();
    // A post by the user ends the monitoring; one made by SHChangeNotify1Create must not, or only
    // the first captured file would be taken.
    if (!FAddingImage) CambiarMonitoreo(false);
}

void TEntidadImagenes::QueryAfterCancel(DataSet& DataSet)
{
    // Releasing comes first because it may still write the temporary file; the next call then
    // deletes it.
    SetImageStream(0, nullptr);
    descartarPendiente();
    TDecorableDataEntity::QueryAfterCancel(DataSet);
    if (!FAddingImage) CambiarMonitoreo(false);
}

void TEntidadImagenes::QueryAfterDelete(DataSet& DataSet)
{
    TDecorableDataEntity::QueryAfterDelete(DataSet);
    if (GrupoData().Active()) reabrirGrupo();
}

// ---------------------------------------------------------------------------------------------
// Day group

void TEntidadImagenes::reabrirGrupo()
{
    // The stream refers to a row about to vanish. Opening again runs BeforeOpen, where
    // prepararGrupo picks up the current day.
    SetImageStream(1, nullptr);
    DataSet& g = GrupoData();
    g.Close();
    g.Open();
}

void TEntidadImagenes::prepararGrupo()
{
    DataSet& main = *Source->GetDataSet();
    const Field* fecha = main.Active() && !main.IsEmpty() ? &main.FieldByName(QStringLiteral("FECHA")) : nullptr;
    // Remembered for QueryAfterScroll, which reopens the group only when the day differs. Without
    // a row or a date it is 0.
    FGrupoFecha = fecha && !fecha->IsNull() ? static_cast<int>(std::floor(fecha->AsDateTime())) : 0;
    if (&GrupoData() != QueryGrupo.get()) {
        TFieldMatchList criterios;
        Field* f = &FGrupoMem->FieldByName(QStringLiteral("FECHA"));
        if (fecha) criterios.Add(&FGrupoMem->FieldByName(QStringLiteral("PACIENTE")), QStringLiteral("="),
                                 main.FieldByName(QStringLiteral("PACIENTE")).Value());
        criterios.Add(f, QStringLiteral(">="), Variant::FromDateTime(FGrupoFecha));
        // The range is half open: day 45000 takes in 45000.0 up to but not including 45001.0, so
        // midnight belongs to one day only.
        criterios.Add(f, QStringLiteral("<"), Variant::FromDateTime(FGrupoFecha + 1));
        QList<TFilterValue> fixed;
        FGrupoMem->SetFilter(MakeFilter(criterios, fixed));
        FGrupoMem->SetFiltered(true);
        return;
    }
    qx::Query& g = *QueryGrupo;
    // The patient's images of the day, in the order they were taken; values are parameters.
    QStringList sql = BaseSQL();
    // Appended with AND, so the base text has to end inside its WHERE clause, as the one set in
    // initialize does.
    sql << QStringLiteral(" AND FECHA >= :GrupoDesde AND FECHA < :GrupoHasta ORDER BY FECHA, NUMERO");
    g.SetDatabase(Query->GetDatabase());
    g.SetTransaction(Query->GetTransaction());
    g.SQL() = sql;
    Variant paciente;
    if (fecha) paciente = main.FieldByName(QStringLiteral("PACIENTE")).Value();
    // With no current row the patient comes from the main query's own parameter, and 0 stands in
    // if that is empty too.
    if (paciente.isEmptyOrNull())
        if (QueryParam* p = Query->FindParam(QStringLiteral("DNI"))) paciente = p->Value();
    g.ParamByName(QStringLiteral("DNI")).SetValue(paciente.isEmptyOrNull() ? Variant(0) : paciente);
    g.ParamByName(QStringLiteral("GrupoDesde")).SetValue(Variant::FromDateTime(FGrupoFecha));
    g.ParamByName(QStringLiteral("GrupoHasta")).SetValue(Variant::FromDateTime(FGrupoFecha + 1));
}

void TEntidadImagenes::QueryGrupoBeforeOpen(DataSet& DataSet)
{
    // Tag serves as a lock: -1 means preparation is under way, and a nested opening returns at
    // once. It goes back to 0 on both ways out, or later openings would skip the preparation.
    if (DataSet.Tag() < 0) return;
    DataSet.SetTag(-1);
    try {
        prepararGrupo();
    } catch (...) {
        DataSet.SetTag(0);
        throw;
    }
    DataSet.SetTag(0);
}

// ---------------------------------------------------------------------------------------------
// Watched folders

void TEntidadImagenes::Monitoreado(const QString& Directorio)
{
    // One spelling per folder avoids duplicates and lets SHChangeNotify1Create compare by plain
    // text. Nothing is watched until CambiarMonitoreo(true).
    const QString folder = CanonicalFolder(Directorio);
    if (!FWatchers.contains(folder)) FWatchers << folder;
}

void TEntidadImagenes::LimpiarMonitoreado()
{
    // Asks the holder directly, so clearing does not create a notifier just to stop it.
    if (std::unique_ptr<FolderNotifier>& n = notificador()) {
        n->stop(this);
        QObject::disconnect(n.get(), &FolderNotifier::fileCreated, this, nullptr);
    }
    FMonitoring = false;
    FWatchers.clear();
}

void TEntidadImagenes::CambiarMonitoreo(bool Value)
{
    // Repeating the present state does nothing, nor does any call while no folders are listed.
    if (Value == FMonitoring || FWatchers.isEmpty()) return;
    DataSet& ds = *Source->GetDataSet();
    // A captured file needs a row to fill. Inserting before FMonitoring is set leaves the flag
    // unchanged if the insert fails.
    if (Value && !editing(ds.State())) ds.Insert();
    FMonitoring = Value;
    FolderNotifier& n = imagenes::Notificador();
    if (Value) {
        // Drops any earlier connection first; with two, each file would be taken twice.
        QObject::disconnect(&n, &FolderNotifier::fileCreated, this, nullptr);
        QObject::connect(&n, &FolderNotifier::fileCreated, this, [this](const QString& path) {
            // Another entity may have taken the notifier over since.
            if (imagenes::Notificador().subscriber() != this) return;
            Guarded([&] { SHChangeNotify1Create(path); });
        });
        // Started after connecting, so no file reported in between is missed.
        n.start(this, FWatchers);
    } else {
        n.stop(this);
        QObject::disconnect(&n, &FolderNotifier::fileCreated, this, nullptr);
    }
}

void TEntidadImagenes::SHChangeNotify1Create(const QString& Path1)
{
    const QFileInfo info(Path1);
    DataSet& ds = *Source->GetDataSet();
    // Takes only files lying directly in a watched folder, and only while a row is open for
    // editing.
    if (!FWatchers.contains(CanonicalFolder(info.absolutePath())) || !editing(ds.State())) return;
    // Holds FAddingImage true until this method is left by any path, so the post and cancel
    // handlers do not turn the monitoring off.
    struct Adding {
        bool& flag;
        explicit Adding(bool& f) : flag(f) { flag = true; }
        ~Adding() { flag = false; }
    } adding(FAddingImage);
    SetNombre(info.fileName());
    {
        QFile file(Path1);
        if (!file.open(QIODevice::ReadOnly))
            throw Exception(QStringLiteral("No se pudo abrir la imagen \"%1\": %2").arg(Path1, file.errorString()));
        // Copies the file and releases the target, so for a store the temporary file is ready
        // before Post moves it into place. The block closes the source before posting.
        SetImageStream(0, &file);
    }
    ds.Post();
    // After a failed save no further row is opened.
    if (LastApplyFailed()) return;
    // Read before Insert, after which the fields belong to the new row. Provider and notes carry
    // over, so a series of captures needs them entered once.
    const Variant medico = ds.FieldByName(QStringLiteral("MEDICO")).Value();
    const QByteArray notas = ds.FieldByName(QStringLiteral("NOTAS")).AsBytes();
    const bool sinNotas = ds.FieldByName(QStringLiteral("NOTAS")).IsNull();
    ds.Insert();
    ds.FieldByName(QStringLiteral("MEDICO")).SetValue(medico);
    // Null notes stay null and do not become an empty value.
    if (!sinNotas) ds.FieldByName(QStringLiteral("NOTAS")).SetAsBytes(notas);
}
