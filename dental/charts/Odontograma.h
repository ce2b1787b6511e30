#pragma once
// The chart control: a patient's whole chart drawn with its midlines and side labels, a focus
// cursor moved by mouse and keyboard, and the chart blob in and out. The data lives in a
// qx::dental::ChartModel the control owns; the control adds painting, input and focus.

#include "dentalcharts_export.h"
#include "dental/charts/ChartModel.h"

#include <QStringList>
#include <QWidget>
#include <functional>
#include <vector>

class QIODevice;

class DENTALCHARTS_EXPORT TOdontograma : public QWidget {
    Q_OBJECT

public:
    using NotifyEvent = std::function<void(QObject* sender)>;
    using TSkipOperationEvent = std::function<void(TOperacion& sender, bool& doSkip)>;
    using OperationEvent = std::function<void(TOperacion& sender)>;
    using KeyEvent = std::function<void(QObject* sender, QKeyEvent* event)>;
    using MouseEvent = std::function<void(QObject* sender, QMouseEvent* event)>;

    explicit TOdontograma(QWidget* parent = nullptr);
    ~TOdontograma() override;

    qx::dental::ChartModel& Model() { return model_; }
    const qx::dental::ChartModel& Model() const { return model_; }

    TDiente* GetDiente(int i) const { return model_.GetDiente(i); }
    TSectorBucal* GetSector(int k) const { return model_.GetSector(k); }
    int IndexOf(const TDiente* d) const { return model_.IndexOf(d); }
    int IndexOf(const TOperacion* op) const { return model_.IndexOf(op); }
    TDiente* DienteByNumber(int n) const { return model_.DienteByNumber(n); }
    TDiente* PointToDiente(int x, int y) const { return model_.PointToDiente(x, y); }
    int GetOpCount() const { return model_.GetOpCount(); }
    int CantOperaciones() const { return GetOpCount(); }
    void OperacionesDiente(const TDiente* d, std::vector<TOperacion*>& out) const { model_.OperacionesDiente(d, out); }
    TDiente* CurrentDiente() const { return model_.CurrentDiente(); }

    virtual TOperacion* GetOperacion(int i) const { return model_.GetOperacion(i); }
    // Takes op over; replacing entry i frees the old operation (see ChartModel::SetOperacion).
    virtual void SetOperacion(int i, std::unique_ptr<TOperacion> op);
    virtual void SetCurrentDiente(TDiente* d);
    virtual TOperacionClass GetOperacionClass() const { return &TOperacion::Create; }
    // Operations a descendant keeps out of the blob unless OnSaveSkipOperacion keeps them.
    virtual bool SkipOperacion(TOperacion& op);
    virtual bool ClearDiente(const TDiente* d);
    virtual bool Clear();
    // Copies op (of op's class) onto the chart's teeth; otNinguna clears op's teeth instead.
    virtual TOperacion* AddOperacion(const TOperacion& op);
    virtual bool RemoveOperacion(const TOperacion* op);
    // Reads the device from its position to its end; AfterLoad fires after any form, also a
    // damaged one. Nothing happens for a null device.
    virtual qx::dental::ChartLoadReport Load(QIODevice* stream);
    // Writes the blob whole or, when a record cannot be written (qx::EConvertError), nothing.
    virtual void Save(QIODevice* stream);
    // Copies another chart through its blob; any other source raises qx::EAssignError.
    virtual void Assign(const QObject* source);

    // Takes op over as it is (the chart editor's new operations) and repaints.
    TOperacion* AdoptOperacion(std::unique_ptr<TOperacion> op);

    const qx::dental::ChartLoadReport& LastLoadReport() const { return lastLoad_; }

    // Draws the chart into another painter (reports, printers, images): the layout moves to the
    // offset and the line widths, gaps and labels scale with the painter's device; the sectors
    // stay laid out so until the next resize.
    void PaintIn(QPainter& dst, QPoint offset, bool eraseBack, bool drawFocus);
    // The same at a scale the caller knows (a painter in device pixels of a printer or PDF).
    void PaintIn(QPainter& dst, QPoint offset, double scale, bool eraseBack, bool drawFocus);
    void PositionSectors(QPoint offset, double scale);
    void SetBounds(int x, int y, int w, int h);

    int LineWidth() const { return model_.LineWidth(); }
    void SetLineWidth(int w);
    qx::TColor LineColor() const { return lineColor_; }
    void SetLineColor(qx::TColor c);
    int PartesLateral() const { return model_.PartesLateral(); }
    void SetPartesLateral(int v);
    int PartesCentro() const { return model_.PartesCentro(); }
    void SetPartesCentro(int v);
    int DistanciaEntreDiagramas() const { return model_.SectDist(); }
    void SetDistanciaEntreDiagramas(int d);
    bool AllwaysShowFocus() const { return allwaysFocus_; }
    void SetAllwaysShowFocus(bool b);
    qx::TColor Color() const { return color_; }
    void SetColor(qx::TColor c);
    qx::TColor FontColor() const { return fontColor_; }
    void SetFontColor(qx::TColor c);
    QStringList& Hints() { return hints_; }

    NotifyEvent OnCaraChange;
    NotifyEvent OnDienteChange;
    NotifyEvent AfterLoad;
    OperationEvent AfterOperationLoad;
    TSkipOperationEvent OnSaveSkipOperacion;
    MouseEvent OnMouseDown;
    NotifyEvent OnClick;
    NotifyEvent OnDblClick;
    KeyEvent OnKeyDown;
    NotifyEvent OnEnter;
    NotifyEvent OnExit;

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

protected:
    // Off: Load leaves the logging of a damaged blob to the caller (LastLoadReport).
    bool FLogDamage = true;

private:
    class Hooks;
    void Draw(QPainter& p, QPoint offset, double scale, bool focus, bool eraseBack, bool setBackground);
    void InvalidateDiente(const TDiente* d);
    void MoveFocusRegion(int step);

    std::unique_ptr<Hooks> hooks_;
    qx::dental::ChartModel model_;
    qx::dental::ChartLoadReport lastLoad_;
    qx::TColor lineColor_ = qx::clBlack;
    qx::TColor color_ = qx::clBtnFace;
    qx::TColor fontColor_ = qx::clWindowText;
    bool allwaysFocus_ = false;
    bool pressed_ = false;
    QStringList hints_;
};
