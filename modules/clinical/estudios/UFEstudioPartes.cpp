/*
 * Creates the controls that the study windows have in common, each tied to a fixed field name and
 * docked in the given edit area. The factories only build; the calling form keeps the pointers.
 * The grid of the next level works in two steps: Build creates it once, and Bind then attaches it
 * to each entity in turn or hides it.
 */
#include "modules/clinical/estudios/UFEstudioPartes.h"

#include "modules/clinical/estudios/UEEstudio.h"

#include "framework/core/UDEGrid.h"
#include "framework/frames/UDECheckBoxFrame.h"
#include "framework/frames/UDEDBEditFrame.h"
#include "framework/frames/UDERadioGroupFrame.h"
#include "framework/views/UDEBaseForm.h"

#include "platform/ui/AlignLayout.h"
#include "platform/ui/DBControls.h"

#include <QFrame>

namespace qx::estudios {

TDBText* NombrePadre(QWidget* Area)
{
    auto* text = new TDBText(Area);
    text->setObjectName(QStringLiteral("DBTNombrePadre"));
    // A fixed width is needed for the centring to show: the label spans the area instead of
    // shrinking to its text.
    text->AutoSize = false;
    text->setAlignment(Qt::AlignCenter);
    QFont bold = text->font();
    bold.setBold(true);
    text->setFont(bold);
    text->resize(Area->width(), 20);
    text->SetDataField(QStringLiteral("NombrePadre"));
    AlignLayout::SetAlign(text, TAlign::alTop);
    return text;
}

TDEDBEditFrame* NombreFrame(QWidget* Area)
{
    auto* frame = new TDEDBEditFrame(Area);
    frame->setObjectName(QStringLiteral("DEFramenombre"));
    frame->SetDataField(0, QStringLiteral("nombre"));
    AlignLayout::SetAlign(frame, TAlign::alTop);
    return frame;
}

// Items and Values must have the same order and length, as a caption and its stored value are
// matched by index. The radio group gets one column per item, so three kinds make a single row of
// three.
TDERadioGroupFrame* TipoFrame(QWidget* Area, const QStringList& Items, const QStringList& Values)
{
    auto* frame = new TDERadioGroupFrame(Area);
    frame->setObjectName(QStringLiteral("DERadioGroupFrame1"));
    frame->resize(frame->width(), 44);
    frame->DBRadioGroup1->SetColumns(int(Items.size()));
    frame->DBRadioGroup1->SetItems(Items);
    frame->DBRadioGroup1->SetValues(Values);
    frame->SetDataField(0, QStringLiteral("tipo"));
    AlignLayout::SetAlign(frame, TAlign::alTop);
    return frame;
}

TDECheckBoxFrame* ImprimirFrame(QWidget* Area)
{
    auto* frame = new TDECheckBoxFrame(Area);
    frame->setObjectName(QStringLiteral("DECheckBoxFrame1"));
    // The request dialog lists an element only when this field is above 0, so "1" includes it and
    // "0" leaves it out.
    frame->DBCheckBox1->ValueChecked = QStringLiteral("1");
    frame->DBCheckBox1->ValueUnchecked = QStringLiteral("0");
    frame->SetDataField(0, QStringLiteral("imprimir"));
    AlignLayout::SetAlign(frame, TAlign::alTop);
    return frame;
}

void HijosGrid::Build(QWidget* Area)
{
    Panel = new QFrame(Area);
    Panel->setObjectName(QStringLiteral("PanelHijos"));
    Panel->setMinimumHeight(120);
    AlignLayout::SetAlign(Panel, TAlign::alBottom);
    Grid = new TDEGrid(Panel);
    Grid->setObjectName(QStringLiteral("DEGridHijos"));
    AlignLayout::SetAlign(Grid, TAlign::alClient);
    Grid->AddColumn(QStringLiteral("nombre")).SetTitleCaption(QStringLiteral("Elemento"));
}

// Build must have run before, since Panel and Grid are used unchecked. It may be called again for
// another entity, as both branches set the panel's visibility, the grid's entity and its action.
void HijosGrid::Bind(TDEBaseForm& Form, TDataEntity* Entity)
{
    // The cast gives null both for no entity and for one of another class, so both cases end in
    // the hidden grid.
    auto* estudio = dynamic_cast<TEntidadEstudio*>(Entity);
    TRelatedDataEntity* hijos = estudio ? estudio->Hijos() : nullptr;
    if (!hijos) {
        Panel->hide();
        Grid->SetDataEntity(nullptr);
        Grid->SetAction(nullptr);
        Grid->OnDblClick = nullptr;
        return;
    }
    Panel->show();
    Grid->SetDataEntity(hijos);
    // The action is looked up by the class of the next level, so rows open in the window
    // registered for that class.
    Grid->SetAction(Form.getChildFormAction(hijos->ClaseEntidad()));
    // The rows follow the bound row through the filter parent's source.
    if (!hijos->Active()) hijos->Open();
}

}  // namespace qx::estudios
