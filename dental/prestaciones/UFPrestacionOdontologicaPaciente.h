#pragma once
// TPrestacionOdontologicaPacienteForm: the services planned and performed on an odontogram.
// Above the edit frames the patient's name and a chart of the current service. While a row
// is edited, clicking a tooth on the chart sets its tooth (and, for a bridge, the next click
// its last tooth) and a double click toggles the focused face; while browsing, a click finds
// the first service on that tooth. Ctrl+R marks the current service performed or planned
// again; Ctrl+F9 shows or hides who performed it and when.

#include "framework/views/UDEBaseForm.h"

#include "platform/db/Field.h"

#include <QPointer>
#include <memory>

class QCheckBox;
class QFrame;
class QGroupBox;
class QPushButton;
class TColoresOperacion;
class TDBViewOdontograma;
class TDEDBCarasFrame;
class TDEDBEditFrame;
class TDESearchEditFrame;
class TDESearchLookupFrame;
class TFieldMatchList;
class TOperacion;
namespace qx {
class TDBText;
}

class TPrestacionOdontologicaPacienteForm : public TDEBaseForm {
    Q_OBJECT
    QX_FORM_CLASS(TPrestacionOdontologicaPacienteForm, TDEBaseForm)

public:
    TPrestacionOdontologicaPacienteForm();
    ~TPrestacionOdontologicaPacienteForm() override;

    static QString ClaseEntidad() { return QStringLiteral("PrestacionOdontograma"); }

    void SetDataEntity(TDataEntity* Value) override;
    void LoadPrefs() override;
    void SavePrefs() override;
    void ArrangeControls() override;

    void DBOdontograma1AfterOperationLoad(TOperacion& Sender);
    void DBOdontograma1DienteChange();
    void DBOdontograma1DblClick();
    void ARealizarExecute();
    void ARealizarUpdate();
    void ARealizacionExecute();
    void ARealizacionUpdate();
    void AGPRealizacionExecute();

    qx::TDBText* DBText1 = nullptr;
    TDBViewOdontograma* DBOdontograma1 = nullptr;
    QWidget* Splitter4 = nullptr;
    QFrame* Panel3 = nullptr;
    TDEDBEditFrame* DienteFrame = nullptr;
    TDEDBEditFrame* DEDBEditFrame2 = nullptr;
    TDEDBCarasFrame* DEDBCarasFrame1 = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    TDEDBEditFrame* DEDBEditFrame1 = nullptr;
    TDEDBLookupEditFrame* DEDBLookupEditFrame1 = nullptr;
    QCheckBox* CheckBox1 = nullptr;
    QPushButton* BRealizadaGP = nullptr;
    qx::TAction* ARealizar = nullptr;
    qx::TAction* ARealizacion = nullptr;
    qx::TAction* AGPRealizacion = nullptr;

protected:
    void initialize() override;
    void FormCreate() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void unhookDiente();
    void layoutGroupBox();

    QPointer<TDataEntity> FHooked;      // the entity whose "Diente" validation is ours
    qx::Field::NotifyEvent FOldDVal;    // its validation before
    int FLastDSet = 0;                  // 1 Diente, 2 DienteAuxiliar: what the last click set
    std::unique_ptr<TFieldMatchList> FDCMatch;
    QPointer<TColoresOperacion> FColores;
};
