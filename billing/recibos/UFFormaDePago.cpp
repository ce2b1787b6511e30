/*
 * Builds the payment-method window: edit frames bound to the columns of the entity, and a radio
 * filter on Valida in the filter strip. initialize creates the controls, giving the frames rising
 * y positions that set their order. SetDataEntity lets the base take the entity first, then moves
 * code and description to the head and lays the edit area out again.
 */
#include "billing/recibos/UFFormaDePago.h"

#include "framework/frames/UDECheckBoxFrame.h"
#include "framework/frames/UDEDBEditFrame.h"
#include "framework/frames/UDERadioGroupFrame.h"
#include "framework/views/DERadioSearch.h"

#include "platform/ui/AlignLayout.h"
#include "platform/ui/DBControls.h"

#include <QBoxLayout>
#include <QHBoxLayout>

using namespace qx;

QX_DEFINE_FORM_CLASS(TFormaDePagoForm)

TFormaDePagoForm::TFormaDePagoForm() = default;
TFormaDePagoForm::~TFormaDePagoForm() = default;

void TFormaDePagoForm::initialize()
{
    TDEBaseForm::initialize();
    setWindowTitle(QStringLiteral("Formas de Pago"));
    // Names a frame and aligns it to the top. The y value ranks it among its neighbours, so it is
    // set before the alignment.
    const auto top = [this](QWidget* frame, const char* name, int y) {
        frame->setObjectName(QString::fromLatin1(name));
        frame->move(0, y);
        AlignLayout::SetAlign(frame, TAlign::alTop);
    };
    DEFCodigo = new TDEDBEditFrame(EditArea());
    top(DEFCodigo, "DEFCodigo", 0);
    DEFCodigo->Label1->setText(QString::fromUtf8("Código"));
    DEFCodigo->SetDataField(0, QStringLiteral("Codigo"));
    DEFDescripcion = new TDEDBEditFrame(EditArea());
    top(DEFDescripcion, "DEFDescripcion", 30);
    DEFDescripcion->Label1->setText(QString::fromUtf8("Descripción"));
    DEFDescripcion->SetDataField(0, QStringLiteral("Descripcion"));
    DEFDctoRcgo = new TDERadioGroupFrame(EditArea());
    top(DEFDctoRcgo, "DEFDctoRcgo", 60);
    DEFDctoRcgo->Label1->setText(QStringLiteral("Descuento / Recargo"));
    DEFDctoRcgo->DBRadioGroup1->SetItems({QStringLiteral("Descuento"), QStringLiteral("Recargo")});
    // Values pair with the captions by position, and must remain -1 and 1: the receipts multiply
    // by them, so a 2 would double the percentage.
    DEFDctoRcgo->DBRadioGroup1->SetValues({QStringLiteral("-1"), QStringLiteral("1")});
    DEFDctoRcgo->DBRadioGroup1->SetColumns(1);
    DEFDctoRcgo->resize(DEFDctoRcgo->width(), 64);
    DEFDctoRcgo->SetDataField(0, QStringLiteral("DctoRcgo"));
    DEFValida = new TDECheckBoxFrame(EditArea());
    top(DEFValida, "DEFValida", 120);
    DEFValida->Label1->setText(QString::fromUtf8("Válida"));
    // "S" is the exact text the receipt's validation compares with; any other value makes the
    // method unusable there.
    DEFValida->DBCheckBox1->ValueChecked = QStringLiteral("S");
    DEFValida->DBCheckBox1->ValueUnchecked = QStringLiteral("N");
    DEFValida->SetDataField(0, QStringLiteral("Valida"));
    DEFPorcentaje = new TDEDBEditFrame(EditArea());
    top(DEFPorcentaje, "DEFPorcentaje", 150);
    DEFPorcentaje->Label1->setText(QStringLiteral("Porcentaje"));
    DEFPorcentaje->SetDataField(0, QStringLiteral("Porcentaje"));

    // The cast is unchecked, so the filter panel must have a horizontal box layout by now.
    auto* filtros = static_cast<QHBoxLayout*>(FiltrosPanel->layout());
    FiltrarValida = new TDERadioSearch(FiltrosPanel);
    FiltrarValida->setObjectName(QStringLiteral("FiltrarValida"));
    FiltrarValida->setFlat(true);
    FiltrarValida->SetSearchField(QStringLiteral("Valida"));
    // The values are plain: the filter layer quotes them.
    FiltrarValida->SetItems({QStringLiteral("Todas"), QString::fromUtf8("Válidas"), QString::fromUtf8("No válidas")});
    // In the same order as the captions: "S" belongs to the valid ones and "N" to the others.
    FiltrarValida->SetValues({QString(), QStringLiteral("S"), QStringLiteral("N")});
    // Puts the choices side by side to suit the strip; a layout of another kind is left alone.
    if (auto* box = qobject_cast<QBoxLayout*>(FiltrarValida->layout())) box->setDirection(QBoxLayout::LeftToRight);
    // Position 0 places the filter ahead of what the strip already holds.
    filtros->insertWidget(0, FiltrarValida);
}

void TFormaDePagoForm::SetDataEntity(TDataEntity* Value)
{
    TDEBaseForm::SetDataEntity(Value);
    // Code and description head the edit area whatever the generated frames did.
    DEFDescripcion->move(0, -1);
    // The lower position comes first, so -2 puts the code above the description at -1.
    DEFCodigo->move(0, -2);
    AlignLayout::Of(EditArea())->Realign();
}
