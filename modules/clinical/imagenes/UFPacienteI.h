#pragma once
// TPacienteIForm: the patients' window while the images module is loaded: above the edit area
// a box reports whether the patient has images ("Tiene %d imágenes" or "Sin imágenes");
// clicking it opens the patient's images window.

#include "modules/registry/pacientes/UFPaciente.h"

#include <QPointer>

class QCheckBox;
class QFrame;

class TPacienteIForm : public TPacienteForm {
    Q_OBJECT
    QX_FORM_CLASS(TPacienteIForm, TPacienteForm)

public:
    TPacienteIForm();
    ~TPacienteIForm() override;

    static double Version() { return 1.001; }

    void SetDataEntity(TDataEntity* Value) override;
    TDataEntity* Imagenes() const { return FImagenes; }

    QFrame* Panel3 = nullptr;
    QCheckBox* Img_cb = nullptr;
    qx::TAction* AImagenes = nullptr;

    void AImagenesUpdate();
    void AImagenesExecute();

protected:
    void initialize() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<TDataEntity> FImagenes;
};
