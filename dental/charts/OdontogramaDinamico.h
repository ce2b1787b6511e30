#pragma once
// Controls that draw operations with the palette: the preview of one dental service on one
// tooth (two for a bridge), the service editor with a to-do and a done preview around a
// palette, and the chart editor, a whole chart with a palette beside it that applies the
// chosen operation to the current tooth and region.

#include "dentalcharts_export.h"
#include "dental/charts/Odontograma.h"
#include "dental/charts/PanelOperaciones.h"
#include "platform/ui/AlignLayout.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

enum TAlignment { taLeftJustify, taRightJustify, taCenter };

// The preview of one service: its operations drawn on a free-standing tooth under a caption.
class DENTALCHARTS_EXPORT TModeloPrestacion : public QWidget {
    Q_OBJECT
public:
    using Rect = qx::dental::Rect;

    explicit TModeloPrestacion(QWidget* parent = nullptr);
    ~TModeloPrestacion() override;

    // Copies op onto the preview's teeth; the new index, or -1 when the list is full and
    // OpReplace is off (nothing changes then).
    virtual int AddOperation(const TOperacion& op);
    // Frees the first stored operation equal to op (isEqual).
    virtual void RemoveOperation(const TOperacion& op);
    virtual void Clear();

    int OpCount() const { return static_cast<int>(FOps.size()); }
    TOperacion* Operacion(int i) const;
    // Op takes the stored operation's fields and its teeth; false for no Op or a bad index.
    bool GetOperacion(int Index, TOperacion* Op) const;

    int OpLimit() const { return FOpLimit; }
    void SetOpLimit(int n);
    bool OpReplace() const { return FRepLimit; }
    void SetOpReplace(bool b) { FRepLimit = b; }
    TAlignment Alignment() const { return FAlignment; }
    void SetAlignment(TAlignment a);
    const QString& Caption() const { return FCaption; }
    void SetCaption(const QString& c);
    qx::TAlign Align() const { return qx::AlignLayout::Align(this); }
    void SetAlign(qx::TAlign a) { qx::AlignLayout::SetAlign(this, a); }
    qx::TColor Color() const { return FColor; }
    void SetColor(qx::TColor c);
    qx::TColor FontColor() const { return FFontColor; }
    void SetFontColor(qx::TColor c);

    int SizeDiente() const { return FSizeD; }
    void SetSizeD(int size);
    TDiente* Diente() const { return FDiente.get(); }
    TDiente* AuxDiente() const { return FAuxDiente.get(); }
    // The focused region: the main tooth's, or the second tooth's while the main tooth's is 0.
    int Cara() const;

    void SetBounds(int x, int y, int w, int h);
    // Draws the preview into another painter within R, scaled to its device.
    void PaintIn(QPainter& p, Rect R);

    TNotifyEvent OnCommand;
    TNotifyEvent OnClick;
    TNotifyEvent OnEnter;
    TNotifyEvent OnExit;

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    void EnsureAuxDiente();
    // Drops the second tooth unless a stored operation still draws on it.
    void DropAuxDiente();
    bool HasTwoToothOp() const;

    TAlignment FAlignment = taCenter;
    std::unique_ptr<TDiente> FDiente;
    std::unique_ptr<TDiente> FAuxDiente;
    std::vector<std::unique_ptr<TOperacion>> FOps;
    int FOpLimit = 0;
    bool FRepLimit = false;
    int FSizeD = 40;
    QString FCaption;
    qx::TColor FColor = qx::clWindow;
    qx::TColor FFontColor = qx::clWindowText;
};

// A service's representation: the to-do preview, the palette and the done preview.
class DENTALCHARTS_EXPORT TDinamicaPrestacion : public QWidget {
    Q_OBJECT
public:
    explicit TDinamicaPrestacion(QWidget* parent = nullptr);
    ~TDinamicaPrestacion() override;

    virtual void PaintIn(QPainter& p, qx::dental::Rect R, bool EraseBack);
    // Adds the palette's operation to the current preview.
    virtual void ApplyOperacion(QObject* Sender);

    TModeloPrestacion* ActModel() const { return FActModel; }
    TModeloPrestacion* PrevModel() const { return FPrevModel; }
    TPanelOperaciones* OpManager() const { return FSelector; }
    // eoActiva while the to-do preview is current, else eoPrevia.
    TEstadoOperacion CurrentPanel() const;

    qx::TColor Color() const { return FColor; }
    void SetColor(qx::TColor c);

    void SetOnSetColorActivo(TNotifyEvent e);
    void SetOnSetColorPrevio(TNotifyEvent e);
    void SetOnSetColorOtro(TNotifyEvent e);
    qx::TColor MainColorActivo() const;
    void SetMainColorActivo(qx::TColor c);
    qx::TColor MainColorPrevio() const;
    void SetMainColorPrevio(qx::TColor c);
    qx::TColor MainColorOtro() const;
    void SetMainColorOtro(qx::TColor c);
    qx::TColor ExtraColorActivo() const;
    void SetExtraColorActivo(qx::TColor c);
    qx::TColor ExtraColorPrevio() const;
    void SetExtraColorPrevio(qx::TColor c);
    qx::TColor ExtraColorOtro() const;
    void SetExtraColorOtro(qx::TColor c);
    bool OpReplaceActivo() const;
    void SetOpReplaceActivo(bool b);
    bool OpReplacePrevio() const;
    void SetOpReplacePrevio(bool b);
    int OpLimitActivo() const;
    void SetOpLimitActivo(int n);
    int OpLimitPrevio() const;
    void SetOpLimitPrevio(int n);
    int LineWidth() const;
    void SetLineWidth(int w);
    qx::TColor ListColor() const;
    void SetListColor(qx::TColor c);
    qx::TColor GroupColor() const;
    void SetGroupColor(qx::TColor c);
    int ModelsWidth() const;
    void SetModelsWidth(int w);
    int SizeDiente() const;
    void SetSizeDiente(int s);
    QString ActualCaption() const;
    void SetActualCaption(const QString& c);
    QString PreviousCaption() const;
    void SetPreviousCaption(const QString& c);
    TAlignment Alignment() const;
    void SetAlignment(TAlignment a);
    TOpShowKind ShowKind() const;
    void SetShowKind(TOpShowKind k);

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QPointer<TModeloPrestacion> FActModel;
    QPointer<TModeloPrestacion> FPrevModel;
    QPointer<TPanelOperaciones> FSelector;
    QPointer<TModeloPrestacion> FCurrentPanel;
    qx::TColor FColor = qx::clWindow;
};

// The chart editor. A descendant that makes its own chart, palette or operations constructs
// the base with build = false and calls Build() at the end of its own constructor, since the
// Create* hooks do not reach it from the base's constructor.
class DENTALCHARTS_EXPORT TOdontogramaDinamico : public QFrame {
    Q_OBJECT
public:
    explicit TOdontogramaDinamico(QWidget* parent = nullptr);
    ~TOdontogramaDinamico() override;

    // Applies the palette's operation to the chart's current tooth and region.
    virtual void OperApply(QObject* Sender);
    virtual void OdontoApply(QObject* Sender);

    TOdontograma* Odontograma() const { return FOdontograma; }
    TPanelOperaciones* Operaciones() const { return FOperaciones; }
    TColoresOperacion* ColoresOperacion() const;
    // The bridge waiting for its last tooth; nullptr when none waits.
    TOperacion* MissingDienteOp() const;

    bool AplicarConClick() const { return FClickApply; }
    void SetAplicarConClick(bool b);
    qx::TColor Color() const { return FColor; }
    void SetColor(qx::TColor c) { FColor = c; }
    qx::TColor ColorOdontograma() const;
    void SetColorOdontograma(qx::TColor c);
    qx::TColor ColorOperaciones() const { return FOperacionesColor; }
    void SetColorOperaciones(qx::TColor c);
    qx::TAlign OperacionesAlign() const;
    void SetOperacionesAlign(qx::TAlign a);
    void SetOnSetColorActiva(TNotifyEvent e);
    void SetOnSetColorPrevia(TNotifyEvent e);
    void SetOnSetColorOtra(TNotifyEvent e);
    void SetAfterOperationLoad(TOdontograma::OperationEvent e);
    void SetAfterLoad(TNotifyEvent e);
    int LineWidth() const;
    void SetLineWidth(int w);

    // Stored for the application; the editor raises only OnQuitarOperacion.
    TNotifyEvent OnCaraChange;
    TNotifyEvent OnDienteChange;
    TNotifyEvent OnQuitarOperacion;
    TNotifyEvent OnModificarOperacion;
    TNotifyEvent OnAplicarOperacion;

protected:
    TOdontogramaDinamico(QWidget* parent, bool build);
    void Build();

    virtual TOdontograma* CreateOdontograma();
    virtual TPanelOperaciones* CreateOperaciones();
    virtual std::unique_ptr<TOperacion> CreateOperacion();

    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void DienteChange();
    void WireApply();

    TOperacion* FMissingDienteOp = nullptr;
    bool FClickApply = false;
    QPointer<TOdontograma> FOdontograma;
    QPointer<TPanelOperaciones> FOperaciones;
    qx::TColor FColor = qx::clBtnFace;
    qx::TColor FOperacionesColor = qx::clBtnFace;
};
