#pragma once
// TPrestacionOdontologicaForm: the catalogue of dental services. Under the edit frames the
// service's drawing, a to-do and a done preview beside the palette; drawing the to-do one
// gives the service its operation type.

#include "framework/views/UDEBaseForm.h"

class QObject;
class TDBPrestacion;

class TPrestacionOdontologicaForm : public TDEBaseForm {
    Q_OBJECT
    QX_FORM_CLASS(TPrestacionOdontologicaForm, TDEBaseForm)

public:
    TPrestacionOdontologicaForm();
    ~TPrestacionOdontologicaForm() override;

    static QString ClaseEntidad() { return QStringLiteral("PrestacionOdontologica"); }

    void SetDataEntity(TDataEntity* Value) override;
    void LoadPrefs() override;
    void SavePrefs() override;

    void DBPrestacion1Resize();
    void DBPrestacion1OperacionActiva(QObject* Sender);

    TDBPrestacion* DBPrestacion1 = nullptr;
    QWidget* Splitter4 = nullptr;

protected:
    void initialize() override;
    void FormCreate() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int MinimoEditor() const;
};
