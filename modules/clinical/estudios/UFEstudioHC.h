#pragma once
// TEstudioHCForm: the window of a requested study: the received date (not while the request
// is being written) and, for a single study, its result; below, the lines its request prints.

#include "framework/views/UDEBaseForm.h"

#include <QPointer>

class QFrame;
class TDEDBEditFrame;
class TDEGrid;

class TEstudioHCForm : public TDEBaseForm {
    Q_OBJECT
    QX_FORM_CLASS(TEstudioHCForm, TDEBaseForm)
public:
    TEstudioHCForm();
    ~TEstudioHCForm() override;

    static QString ClaseEntidad() { return QStringLiteral("EstudioHistoriaClinica"); }

    void SetDataEntity(TDataEntity* Value) override;

    TDEDBEditFrame* FrameRecibido = nullptr;
    TDEDBEditFrame* FrameResultado = nullptr;
    QFrame* PanelSolicitados = nullptr;
    TDEGrid* GrillaSolicitados = nullptr;

protected:
    void initialize() override;
    void showEvent(QShowEvent* e) override;

private:
    // Gives the previous entity back its handlers.
    void unbind();
    void stateChanged();
    void scrolled();
    QPointer<TDataEntity> FBound;
};
