#pragma once
// TOdontogramaForm: the charts of the current patient. Above the charts' frames the patient's
// name and the chart editor over the row's chart, in the state colours of the colour page;
// the filter strip filters by provider. Every operation drawn is kept in the chart.

#include "framework/views/UDEBaseForm.h"

class QSplitter;
class TDBOdontogramaDinamico;
class TDESearchLookupFrame;
class TOperacion;
namespace qx {
class TDBText;
}

class TOdontogramaForm : public TDEBaseForm {
    Q_OBJECT
    QX_FORM_CLASS(TOdontogramaForm, TDEBaseForm)

public:
    TOdontogramaForm();
    ~TOdontogramaForm() override;

    static QString ClaseEntidad() { return QStringLiteral("Odontograma"); }

    void SetDataEntity(TDataEntity* Value) override;
    void LoadPrefs() override;
    void SavePrefs() override;
    void Imprimir(TDataEntity* Sender) override;
    void ArrangeControls() override;

    void DBOdontogramaDinamico1AfterOperationLoad(TOperacion& Sender);
    void DBOdontogramaDinamico1SavePrestacion(TOperacion& Sender, bool& doSkip);

    qx::TDBText* DBText1 = nullptr;
    TDBOdontogramaDinamico* DBOdontogramaDinamico1 = nullptr;
    QWidget* Splitter5 = nullptr;
    TDESearchLookupFrame* DESearchLookupFrame1 = nullptr;

protected:
    void initialize() override;
    void FormCreate() override;
};
