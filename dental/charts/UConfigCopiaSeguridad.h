#pragma once
// TConfigCopiaSeguridadForm: a settings page for backups (folder, compression rate, archive
// format) under the owner "CopiaSeguridad". The library offers it; no module creates it yet.

#include "dentalcharts_export.h"

#include "framework/views/UModuloConfig.h"

class QComboBox;
class QLineEdit;
class QToolButton;

class DENTALCHARTS_EXPORT TConfigCopiaSeguridadForm : public TConfiguracionModuloForm {
    Q_OBJECT
public:
    explicit TConfigCopiaSeguridadForm(QWidget* owner = nullptr);

    void LoadConfig() override;
    void SaveConfig() override;
    // A directory text that names no folder is reported; the settings are saved in every case.
    void AceptarExecute();

    const QString& Directorio() const { return FDir; }

    QLineEdit* Edit1 = nullptr;
    QToolButton* Button3 = nullptr;
    QComboBox* ComboBox1 = nullptr;
    QComboBox* ComboBox2 = nullptr;

private:
    void ChooseFolder();

    QString FDir;
};
