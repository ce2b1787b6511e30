#pragma once
// TEntidadImagenes: a patient's images (table Imagenes): date and time, the file name the
// image came from (its extension decides how it is read), the provider, rich-text notes and
// the image. Numbers come from scImagen and run across all patients, so that a store folder
// can name each file by its number alone.
//
// The bytes live in the Imagen column, or, with a store folder (AlmacenExterno), in the file
// <folder>/<Numero>. Writing the current image into the folder goes to <Numero>.tmp, which
// replaces the image file only once the row has been stored; a cancelled or failed edit
// leaves the old file as it was, and looking never creates a file.
//
// The day group (QueryGrupo behind SourceGrupo) holds the patient's images of the current
// image's day and follows the current row.
//
// Watching capture folders: while a row is edited and Monitorear is on, a complete file that
// appears in one of the watched folders becomes the row's image (named after the file), the
// row is stored and the next one begun with the same provider and notes. Storing or
// abandoning a row by hand ends the watching. Of all image entities of the module only the
// last one that switched watching on receives the files.
//
// This unit belongs to the static library imagenbase: its module-wide state (the list of
// image entities) exists once per module that links it.

#include "framework/decor/UEDecorableEntity.h"

#include <QByteArray>
#include <QIODevice>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

class TEntidadImagenes;

namespace qx {
class FolderNotifier;
}

namespace qx::imagenes {

// The image format Qt reads a file name with, chosen by its extension (letter case ignored):
// "bmp", "jpeg", "png", "ico" or "tiff"; empty when the image cannot be shown (metafiles,
// unknown or missing extensions).
QByteArray ImagenPorExtension(const QString& Nombre);
// The extensions ImagenPorExtension answers for, lower case, without the dot.
QStringList ExtensionesImagen();
// Decodes Device as the format of Nombre; a null image when it cannot be shown or read.
QImage LeerImagen(QIODevice* Device, const QString& Nombre);

// The image entities alive in this module, in creation order.
const QList<TEntidadImagenes*>& Entidades();
// Called with every entity right after it is made (the settings page hands it its store and
// folders); nullptr for none.
using NuevaEntidadFn = void (*)(TEntidadImagenes*);
void SetNuevaEntidad(NuevaEntidadFn Fn);

// The module's one folder notifier, shared by its image entities (made on first use; tests put
// their own in). Freed, and so stopped, before the module unloads.
qx::FolderNotifier& Notificador();
void SetNotificador(std::unique_ptr<qx::FolderNotifier> Notifier);
void LiberarNotificador();

}  // namespace qx::imagenes

class TEntidadImagenes : public TDecorableDataEntity {
    Q_OBJECT
    QX_ENTITY_CLASS(TEntidadImagenes, TDecorableDataEntity)

public:
    TEntidadImagenes();
    ~TEntidadImagenes() override;

    static QString Clase() { return QStringLiteral("Imagenes"); }
    static QString Nombre(bool IncluirAcc) { return IncluirAcc ? QStringLiteral("&Imágenes") : QStringLiteral("Imágenes"); }
    static bool Abstracta() { return false; }
    static void getCreateSQL(QStringList& Lista);
    static int LookupCount() { return 1; }
    static int ValidParentCount() { return 2; }
    static QString ValidParent(int i)
    {
        if (i == 0) return QStringLiteral("Paciente");
        if (i == 1) return QStringLiteral("Prestador");
        return QString();
    }

    // The day group.
    std::unique_ptr<qx::Query> QueryGrupo;
    std::unique_ptr<TDEDataSource> SourceGrupo;

    // The image streams: index 0 the current row's, index 1 the current group row's. Opened
    // on first request and kept (owned) until released with SetImageStream(Index, nullptr);
    // nullptr when there is no image to read.
    virtual QIODevice* GetImageStream(int Index);
    // Index 1, or Index 0 without a stream: releases the stream (a written stream stores its
    // content). Index 0 with a stream: its bytes from its position to its end replace the
    // current image, and the current stream is released.
    virtual void SetImageStream(int Index, QIODevice* Stream);
    virtual void CambiarAlmacen(const QString& Value);
    virtual void CambiarMonitoreo(bool Value);
    // Stops this entity's watching and forgets its watched folders.
    virtual void LimpiarMonitoreado();
    // Adds a watched folder (in qx::CanonicalFolder form) unless it is there already.
    void Monitoreado(const QString& Directorio);
    bool Monitorear() const { return FMonitoring; }
    void SetMonitorear(bool Value) { CambiarMonitoreo(Value); }
    const QStringList& Vigilados() const { return FWatchers; }
    // The notifier's new-file event: the file becomes the current row's image.
    void SHChangeNotify1Create(const QString& Path1);
    QIODevice* ImageStream() { return GetImageStream(0); }
    QIODevice* GroupImageStream() { return GetImageStream(1); }
    const QString& AlmacenExterno() const { return FAlmacen; }
    void SetAlmacenExterno(const QString& Value) { CambiarAlmacen(Value); }
    // Sets the current row's file name (the field is read-only for the windows).
    void SetNombre(const QString& Value);
    // The file of image Numero in the store folder (empty with the database store).
    QString ArchivoImagen(int Numero) const;

    int SortGroupsCount() override { return 2; }
    void AddSortGroupFields(int Index, QList<qx::Field*>& List) override;
    using TDecorableDataEntity::LookupData;
    void LookupData(int Index, qx::Field*& KeyField, qx::Field*& ShownField, QString& LookupClass,
                    QString& LookupKeyName, QString& LookupShownName) override;
    void SequencedData(int Index, std::unique_ptr<TSequencedData>& Data) override;
    QString getComplexFilterFields() override { return QStringLiteral("Fecha"); }
    bool ValidFilterParent(const EntityClass* Clazz) override;
    void Validate() override;
    void Open() override;
    void Close() override;
    void BeforeParentUpdateRecord(qx::DataSet& DataSet, qx::UpdateKind UpdateKind, qx::UpdateAction& UpdateAction) override;

    // Dataset handlers.
    void QueryBeforeScroll(qx::DataSet& DataSet);
    void QueryAfterScroll(qx::DataSet& DataSet) override;
    void QueryAfterOpen(qx::DataSet& DataSet) override;
    void QueryAfterInsert(qx::DataSet& DataSet) override;
    void QueryAfterPost(qx::DataSet& DataSet) override;
    void QueryAfterCancel(qx::DataSet& DataSet) override;
    void QueryAfterDelete(qx::DataSet& DataSet) override;
    void QueryGrupoBeforeOpen(qx::DataSet& DataSet);
    void QueryGrupoBeforeScroll(qx::DataSet& DataSet);

    // The day of the group last opened, as whole days.
    int GrupoFecha() const { return FGrupoFecha; }
    // The dataset behind SourceGrupo (the group query, or its copy in memory).
    qx::DataSet& GrupoData() const;

    static const char* const kModifySQL;
    static const char* const kInsertSQL;
    static const char* const kDeleteSQL;
    static const char* const kBorrarArchivos;

protected:
    void initialize() override;
    // The group query's text: the main query's base lines narrowed to one day.
    void prepararGrupo();
    // The image file of the row being edited has been written to its temporary name.
    QString FPendiente;
    // Drops a temporary image file not yet stored.
    void descartarPendiente();

    QString FAlmacen;
    std::unique_ptr<QIODevice> FStream;
    std::unique_ptr<QIODevice> FGStream;
    int FGrupoFecha = 0;
    QStringList FWatchers;
    bool FMonitoring = false;
    bool FAddingImage = false;

private:
    void reabrirGrupo();
    TRelatedDataEntity* parentOf(const qx::DataSet& DataSet) const;

    std::unique_ptr<qx::MemTable> FGrupoMem;
};
