#pragma once
// TFormGrupoImagenes: the images of one patient taken on the current image's day, side by
// side in square cells ("Ajustar a la celda" stretches each image into its cell, "Centrada"
// shows its centre at its own size), the current image's notes below. Double-clicking a cell
// moves the images window to that image. One window per module, made by the module object.

#include "platform/db/DataSet.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTableView;
class TDataEntity;
class TEntidadImagenes;
namespace qx {
class TDBRichEdit;
}

namespace qx::imagenes {

// The grid's geometry, in whole numbers. Rows for a number of images (0 columns: 0 rows).
int FilasGrupo(int Imagenes, int Columnas);
// The image index of a cell.
inline int IndiceCelda(int Columna, int Fila, int Columnas) { return Fila * Columnas + Columna; }
// One axis of the centred placement: the first source pixel, the first cell pixel and how
// many are copied. A cell narrower than the image shows its centre; a wider one centres it.
struct Tramo {
    int Origen = 0;
    int Destino = 0;
    int Largo = 0;
    bool operator==(const Tramo&) const = default;
};
Tramo CentrarTramo(int Imagen, int Celda);

}  // namespace qx::imagenes

class TFormGrupoImagenes : public QWidget {
    Q_OBJECT
public:
    explicit TFormGrupoImagenes(QWidget* parent = nullptr);
    ~TFormGrupoImagenes() override;

    static QString HelpFile() { return QStringLiteral("imagenes.hlp"); }

    void SetDataEntity(TDataEntity* Value);
    TEntidadImagenes* Entity() const { return FEntity; }
    int Columnas() const { return FColumnas; }
    int Filas() const { return FFilas; }
    // The number of images of the group.
    int Cantidad() const;

    QTableView* DrawGrid1 = nullptr;
    QGroupBox* RadioGroup1 = nullptr;
    QRadioButton* RBAjustar = nullptr;
    QRadioButton* RBCentrada = nullptr;
    QPushButton* Button1 = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QWidget* Panel2 = nullptr;
    qx::TDBRichEdit* DBRichEdit1 = nullptr;

    // The group's after-open step: counts the rows and resizes the cells.
    void Recontar();
    void FormResize();
    // Enter in the column count.
    void Edit1Aceptar();
    void Edit1Exit();
    bool DrawGrid1SelectCell(int Columna, int Fila);
    void DrawGrid1DblClick();
    void DrawGrid1DrawCell(QPainter& Painter, const QRect& Rect, int Columna, int Fila);

    // Shows the module's window for an entity: brought to the front when it is showing,
    // otherwise bound to the entity and shown.
    static void Mostrar(TDataEntity* Entity);

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class Model;
    class Delegate;
    void unhook();
    void resetGrid();

    QPointer<TDataEntity> FEntityRef;
    TEntidadImagenes* FEntity = nullptr;
    qx::DataSet* FHookedSet = nullptr;
    qx::DataSet::NotifyEvent FOldAfterOpen;
    int FColumnas = 4;
    int FFilas = 0;
    int FCantidad = 0;
    Model* FModel = nullptr;
    QImage FWork;
};

// The module's group window while it exists (nullptr otherwise).
extern TFormGrupoImagenes* FormGrupoImagenes;
