#pragma once
// TConfigEstudiosForm: the studies' settings page "Estudios": what happens with the receta
// when studies are requested ("Solicitar", owner "Estudios"): nothing, print it, show it, or
// ask whether to print or to show it.

#include "framework/views/UModuloConfig.h"

class QComboBox;
class QGroupBox;

class TConfigEstudiosForm : public TConfiguracionModuloForm {
    Q_OBJECT
public:
    enum TSolicitar { NoImprimirNiMostrar = 0, Imprimir = 1, Mostrar = 2, PreguntarImprimir = 3, PreguntarMostrar = 4 };

    explicit TConfigEstudiosForm(QWidget* owner = nullptr);

    // Once per page, and only with a store: a stored value that is not a number reads as 0.
    void LoadConfig() override;
    void SaveConfig() override;

    // The stored choice (each reads the settings first).
    int Solicitar();
    bool haceAlgo() { return Solicitar() > 0; }
    bool ImprimeTodo() { return Solicitar() == Imprimir; }
    bool MuestraTodo() { return Solicitar() == Mostrar; }
    bool PreguntaImprime() { return Solicitar() == PreguntarImprimir; }
    bool PreguntaMostrar() { return Solicitar() == PreguntarMostrar; }

    QGroupBox* GroupBox1 = nullptr;
    QComboBox* CBSolicitar = nullptr;

    static const char* const kOwner;
    static const char* const kItem;

protected:
    void showEvent(QShowEvent* e) override;

private:
    bool FCargado = false;
};

// The module's one page, while the module is registered.
TConfigEstudiosForm*& ConfigEstudiosForm();
