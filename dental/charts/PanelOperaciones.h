#pragma once
// The operation palette: a list of sample teeth, one symbol each (TListaOperaciones), the three
// state rows with their main and extra colours (TColoresOperacion of TColorOperacion panels),
// and the panel that combines them and fills an operation from the current choice
// (TPanelOperaciones). Besides the built-in symbols every list of kind oskAll or oskOther offers
// the custom representations registered process-wide through AddCustomOp.

#include "dentalcharts_export.h"
#include "dental/charts/Operacion.h"

#include <QFrame>
#include <QGroupBox>
#include <QListWidget>
#include <QPointer>
#include <QString>
#include <array>
#include <functional>
#include <memory>
#include <vector>

class QRadioButton;
class QStyleOptionViewItem;

// The data of one custom representation: its member symbols and where its text goes.
struct TCustomOpData {
    TOtherType OType;
    TOpTextPos tpos = otpCenter;
};

// Appends a representation to the registry and offers it in every list.
DENTALCHARTS_EXPORT void AddCustomOp(TOtherType OpType, const QString& Text, TOpTextPos position);
// Drops every representation from the registry and from every list.
DENTALCHARTS_EXPORT void ClearCustomOps();
// The registry in registration order (i outside 0..count-1: empty name, empty data).
DENTALCHARTS_EXPORT int CustomOpCount();
DENTALCHARTS_EXPORT QString CustomOpName(int i);
DENTALCHARTS_EXPORT TCustomOpData CustomOpData(int i);

using TNotifyEvent = std::function<void(QObject* Sender)>;

// A state's colour swatch: the panel in the main colour with a strip of the extra colour at its
// right edge. Double-click or Ctrl+Enter asks the owner (OnSetColor) to let the user choose.
class DENTALCHARTS_EXPORT TColorOperacion : public QFrame {
    Q_OBJECT
public:
    explicit TColorOperacion(QWidget* parent = nullptr);

    qx::TColor Color() const { return FColor; }
    void SetColor(qx::TColor c);
    qx::TColor ExtraColor() const { return FExtraColor; }
    void SetExtraColor(qx::TColor c);

    // What a double-click does: fires OnSetColor.
    void DblClick();

    TNotifyEvent OnSetColor;

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    qx::TColor FColor = qx::clBtnFace;
    qx::TColor FExtraColor = qx::clBtnFace;
};

// The state rows "A realizar", "Realizada" and "Otro", each a radio button with its swatch.
class DENTALCHARTS_EXPORT TColoresOperacion : public QGroupBox {
    Q_OBJECT
public:
    explicit TColoresOperacion(QWidget* parent = nullptr);
    ~TColoresOperacion() override;

    // eoOtra when no row is selected.
    TEstadoOperacion SelectedState() const;
    // The selected row's colours; clNone when no row is selected.
    qx::TColor SelectedColor() const;
    qx::TColor SelectedExtraColor() const;
    // Index 0 the state's main colour, any other its extra colour (clNone for a row that is gone).
    qx::TColor GetColor(TEstadoOperacion state, int index) const;
    void SetColor(TEstadoOperacion state, int index, qx::TColor colour);
    TNotifyEvent GetNeedColor(TEstadoOperacion state) const;
    void SetNeedColor(TEstadoOperacion state, TNotifyEvent event);

    TColorOperacion* Panel(TEstadoOperacion state) const { return FColores[state]; }
    // The row's radio button; rows are created in the order eoActiva, eoPrevia, eoOtra.
    QRadioButton* Row(TEstadoOperacion state) const;

    qx::TColor Color() const { return FBack; }
    void SetColor(qx::TColor c);

    TNotifyEvent OnSelectionChange;

private:
    class TRow;
    void RowChecked(QRadioButton* row);

    QPointer<QRadioButton> FSelected;
    std::array<QPointer<TColorOperacion>, 3> FColores;
    std::array<QPointer<QRadioButton>, 3> FRows;
    qx::TColor FBack = qx::clBtnFace;
};

enum TOpShowKind { oskAll, oskStandard, oskBasic, oskOther };

// The owner-drawn list of sample operations, one per item, 40 pixels high.
class DENTALCHARTS_EXPORT TListaOperaciones : public QListWidget {
    Q_OBJECT
public:
    static constexpr int kItemHeight = 40;

    explicit TListaOperaciones(QWidget* parent = nullptr);
    ~TListaOperaciones() override;

    qx::TColor PrimaryColor() const { return FPrimColor; }
    void SetPrimaryColor(qx::TColor c);
    qx::TColor SecondaryColor() const { return FSecColor; }
    void SetSecondaryColor(qx::TColor c);
    int LineWidth() const { return FLineWidth; }
    void SetLineWidth(int w);
    TOpShowKind ShowKind() const { return FShowK; }
    void SetShowKind(TOpShowKind k);
    // The list's own colour: the item background and the samples' text background.
    qx::TColor Color() const { return FColor; }
    void SetColor(qx::TColor c);

    int SampleCount() const { return static_cast<int>(FOperac.size()); }
    TOperacion* Sample(int i) const;

    // Lists of kinds oskStandard and oskBasic never show representations and ignore these.
    void AddCustomOp(TOtherType OpType, const QString& Text, TOpTextPos position);
    void ClearCustomOps();
    void SetUpOps();

    // Op takes the selected sample's fields; false (Op untouched) without a selection or Op.
    bool SetOp(TOperacion* Op) const;
    // Whether a sample of Op's type (for otTexto also of its text) exists.
    bool SetToOp(const TOperacion* Op) const;

    // Paints item i in R, with the selection mark when selected.
    void DrawItem(QPainter& p, const QRect& R, int i, bool selected);

    TNotifyEvent OnSelectionChange;

protected:
    virtual void CheckItems();
    virtual void FreeOps();
    virtual void ResetOps();

private:
    class TDelegate;
    TDiente* NewTooth(int sector, int pos);
    void AddSample(std::vector<TDiente*> teeth);
    void Configure(int index, TOperationType type);
    void CurrentChanged(int row);

    std::vector<std::unique_ptr<TDiente>> FDientes;
    std::vector<std::unique_ptr<TOperacion>> FOperac;
    int FPrevSelected = -1;
    int FLineWidth = 2;
    qx::TColor FPrimColor = 0x808080;
    qx::TColor FSecColor = 0xC0C0C0;
    qx::TColor FColor = qx::clWindow;
    TOpShowKind FShowK = oskAll;
};

// The palette: the sample list above the state group "Tipo".
class DENTALCHARTS_EXPORT TPanelOperaciones : public QFrame {
    Q_OBJECT
public:
    explicit TPanelOperaciones(QWidget* parent = nullptr);

    TListaOperaciones* OpsList() const { return FOpSel; }
    TColoresOperacion* Colors() const { return FColorGroup; }

    // Op takes the selected sample, then the selected state with its colours and LineWidth.
    void FillOperacion(TOperacion* Op) const;

    int LineWidth() const { return FOpLineWidth; }
    void SetLineWidth(int w) { FOpLineWidth = TOperacion::ClampLineWidth(w); }

    qx::TColor MainColorActual() const { return FColorGroup->GetColor(eoActiva, 0); }
    void SetMainColorActual(qx::TColor c) { FColorGroup->SetColor(eoActiva, 0, c); }
    qx::TColor MainColorPrevio() const { return FColorGroup->GetColor(eoPrevia, 0); }
    void SetMainColorPrevio(qx::TColor c) { FColorGroup->SetColor(eoPrevia, 0, c); }
    qx::TColor MainColorOtro() const { return FColorGroup->GetColor(eoOtra, 0); }
    void SetMainColorOtro(qx::TColor c) { FColorGroup->SetColor(eoOtra, 0, c); }
    qx::TColor ExtraColorActual() const { return FColorGroup->GetColor(eoActiva, 1); }
    void SetExtraColorActual(qx::TColor c) { FColorGroup->SetColor(eoActiva, 1, c); }
    qx::TColor ExtraColorPrevio() const { return FColorGroup->GetColor(eoPrevia, 1); }
    void SetExtraColorPrevio(qx::TColor c) { FColorGroup->SetColor(eoPrevia, 1, c); }
    qx::TColor ExtraColorOtro() const { return FColorGroup->GetColor(eoOtra, 1); }
    void SetExtraColorOtro(qx::TColor c) { FColorGroup->SetColor(eoOtra, 1, c); }
    void SetOnSetColorActual(TNotifyEvent e) { FColorGroup->SetNeedColor(eoActiva, std::move(e)); }
    void SetOnSetColorPrevio(TNotifyEvent e) { FColorGroup->SetNeedColor(eoPrevia, std::move(e)); }
    void SetOnSetColorOtro(TNotifyEvent e) { FColorGroup->SetNeedColor(eoOtra, std::move(e)); }
    void SetOnOperationChange(TNotifyEvent e) { FOpSel->OnSelectionChange = std::move(e); }
    qx::TColor ListColor() const { return FOpSel->Color(); }
    void SetListColor(qx::TColor c) { FOpSel->SetColor(c); }
    qx::TColor GroupColor() const { return FColorGroup->Color(); }
    void SetGroupColor(qx::TColor c) { FColorGroup->SetColor(c); }
    TOpShowKind ShowKind() const { return FOpSel->ShowKind(); }
    void SetShowKind(TOpShowKind k) { FOpSel->SetShowKind(k); }

    TNotifyEvent OnOperacionApply;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    TListaOperaciones* FOpSel = nullptr;
    TColoresOperacion* FColorGroup = nullptr;
    int FOpLineWidth = 0;
};
