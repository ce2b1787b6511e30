#pragma once
// The parts the three study windows share: the parent's name at the top, the name's edit
// frame, the kind as a radio group, the "print" check box and the grid of the next level.

#include <QString>
#include <QStringList>

class QWidget;
class TDataEntity;
class TDEBaseForm;
class TDECheckBoxFrame;
class TDEDBEditFrame;
class TDEGrid;
class TDERadioGroupFrame;
class QFrame;

namespace qx {
class TDBText;
}

namespace qx::estudios {

// Centred at the top of the edit area: the parent's name (NombrePadre).
TDBText* NombrePadre(QWidget* Area);
TDEDBEditFrame* NombreFrame(QWidget* Area);
// The kind (tipo) with the given captions and stored values.
TDERadioGroupFrame* TipoFrame(QWidget* Area, const QStringList& Items, const QStringList& Values);
TDECheckBoxFrame* ImprimirFrame(QWidget* Area);

// The grid of the next level at the bottom of the edit area, one column nombre ("Elemento").
struct HijosGrid {
    QFrame* Panel = nullptr;
    TDEGrid* Grid = nullptr;

    void Build(QWidget* Area);
    // Shows the entity's next level and opens its rows in their own window; without an entity
    // (or a next level) the grid is hidden and unbound.
    void Bind(TDEBaseForm& Form, TDataEntity* Entity);
};

}  // namespace qx::estudios
