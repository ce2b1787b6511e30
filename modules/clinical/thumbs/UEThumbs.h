#pragma once
// TEntidadThumbs: the images with a small JPEG copy (column ImagenChica) whose longer side is
// the thumbnail size of the settings (800 pixels by default). The entity's field Imagen is
// that copy and ImagenReal the full image, so whatever only shows images reads the copy; the
// window switches ImagenesReales on while an action needs the real image. Rows stored before
// the column existed get their copy the first time they are browsed. Always kept in the
// database: this module gives its entities no store folder.

#include "modules/clinical/imagenes/UEImagenes.h"

#include <QSize>

namespace qx::thumbs {

// The thumbnail size in pixels as the module's page holds it now (typed but not yet accepted
// already counts), 800 without a page; always within 50..9999.
int PuntosMiniatura();
// The page's function of the above; set by the page while it exists.
using PuntosFn = int (*)();
void SetPuntosFn(PuntosFn Fn);
// The size of the thumbnail of an image: the longer side becomes Puntos (smaller images grow),
// the other in proportion, halves rounded to even, never below 1.
QSize TamanoMiniatura(QSize Imagen, int Puntos);
// The create list with the thumbnail column before the first line holding "PRIMARY KEY".
void InsertarImagenChica(QStringList& Lista);

}  // namespace qx::thumbs

class TEntidadThumbs : public TEntidadImagenes {
    Q_OBJECT
    QX_ENTITY_CLASS(TEntidadThumbs, TEntidadImagenes)

public:
    TEntidadThumbs();
    ~TEntidadThumbs() override;

    static double Version() { return Inherited::Version() + 0.1; }
    static void getCreateSQL(QStringList& Lista);

    bool TableDifferent() override;
    void AlterTable() override;
    void Validate() override;
    QIODevice* GetImageStream(int Index) override;
    void SetImageStream(int Index, QIODevice* Stream) override;
    void LimpiarMonitoreado() override;
    // Makes the thumbnail of the image in SourceField (read as the kind of Nombre) into
    // TargetField; nothing for a kind that cannot be shown. Raises when the image cannot be read.
    virtual void AchicarImagen(qx::DataSet& DataSet, const QString& SourceField, const QString& Nombre,
                               const QString& TargetField);

    bool ImagenesReales() const { return FReales; }
    void SetImagenesReales(bool Value) { FReales = Value; }

    void QueryAfterInsert(qx::DataSet& DataSet) override;
    void QueryAfterEdit(qx::DataSet& DataSet) override;
    void QueryAfterPost(qx::DataSet& DataSet) override;
    void QueryAfterCancel(qx::DataSet& DataSet) override;
    void QueryBeforePost(qx::DataSet& DataSet) override;
    void QueryAfterScroll(qx::DataSet& DataSet) override;

    static const char* const kModifySQL;
    static const char* const kInsertSQL;

protected:
    void initialize() override;

private:
    bool FAchicando = false;
    bool FAgregando = false;
    bool FAchicarAfterPost = false;
    bool FReales = false;
    std::unique_ptr<QIODevice> FSTream;
    std::unique_ptr<QIODevice> FGStreamReal;
};
