#pragma once
// TConfigThumbs: the thumbnail module's page "Miniaturas Imágenes": the thumbnail size.

#include "framework/views/UModuloConfig.h"

class QLineEdit;

class TConfigThumbs : public TConfiguracionModuloForm {
    Q_OBJECT
public:
    explicit TConfigThumbs(QWidget* owner = nullptr);
    ~TConfigThumbs() override;

    void LoadConfig() override;
    void SaveConfig() override;
    // Not a number: 800; below 50: 50.
    void Edit1Exit();
    // The edit's number as it stands (800 when it is not one), within 50..9999.
    int PuntosMiniatura() const;

    QLineEdit* Edit1 = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// The module's page while it exists.
extern TConfigThumbs* ConfigThumbs;
