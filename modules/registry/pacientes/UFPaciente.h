#pragma once
// TPacienteForm: the patients' window. The grid shows D.N.I. and full name; the search strip
// looks patients up by D.N.I., name ("Apellido, Nombre") or telephone, the filter strip by
// family doctor. The age is shown beside the birth date, and the patient's insurers in a
// second grid below the edit area while a module registers them.

#include "framework/decor/UDEModificableForm.h"

#include <QPointer>

class QWidget;
class TDEGrid;
class TDESearchEditFrame;
class TDESearchLookupFrame;
namespace qx {
class TDBText;
}

class TPacienteForm : public TDEBaseModificableForm {
    Q_OBJECT
    QX_FORM_CLASS(TPacienteForm, TDEBaseModificableForm)

public:
    TPacienteForm();
    ~TPacienteForm() override;

    static QString ClaseEntidad() { return QStringLiteral("Paciente"); }
    static QString HelpFile() { return QStringLiteral("pacientes.hlp"); }
    static int HelpContext() { return 130; }

    void SetDataEntity(TDataEntity* Value) override;
    void SetUpDBControls() override;
    // Every control on the resized panel takes the panel's client width; descendant windows
    // that carry such a panel bind it.
    void Panel3Resize(QWidget* Sender);

    // The age beside the birth date.
    qx::TDBText* DBTEdad = nullptr;
    // The patient's insurers, below the edit area behind Splitter1.
    TDEGrid* DEGrid2 = nullptr;
    QWidget* Splitter1 = nullptr;
    TDESearchEditFrame* BuscarDNI = nullptr;
    TDESearchEditFrame* BuscarNombre = nullptr;
    TDESearchEditFrame* BuscarTelefono = nullptr;
    TDESearchLookupFrame* FiltrarMedico = nullptr;

protected:
    void initialize() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showInsurers(bool visible);
    int FSplitPressY = 0;
    int FSplitStartHeight = 0;
};
