#pragma once
// TConfiguracionFacturas: the invoicing settings page, one per process. The first module that
// finds ConfiguracionFacturas() unassigned creates the page, installs it and alone offers it as
// its settings page; the others only read it. Settings live in the preference store under the
// owner "Facturas".

#include "invoicekit_export.h"

#include "framework/views/UModuloConfig.h"

#include <QImage>
#include <QString>

class QCheckBox;
class TNombreValorFrame;

class INVOICEKIT_EXPORT TConfiguracionFacturas : public TConfiguracionModuloForm {
    Q_OBJECT
public:
    static constexpr const char* Owner = "Facturas";

    explicit TConfiguracionFacturas(QWidget* owner = nullptr);
    ~TConfiguracionFacturas() override;

    void LoadConfig() override;
    void SaveConfig() override;

    // An issuer value for printed invoices by name, such as "Copias": the page's value for the
    // names it edits, otherwise the stored setting; empty when there is none.
    QString datoEmision(const QString& Nombre) const;
    // Whether an invoice made from another entity is issued at once.
    bool getEA() const;
    // The picture printed on invoices, read from the stored file; a null image without one.
    QImage getLogo() const;

    TNombreValorFrame* Copias = nullptr;
    TNombreValorFrame* Logo = nullptr;
    QCheckBox* EmisionAutomatica = nullptr;

private:
    // The values as last loaded or saved, so readers never see unsaved edits.
    QString FCopias;
    QString FLogo;
    bool FEmisionAutomatica = false;
};

INVOICEKIT_EXPORT TConfiguracionFacturas* ConfiguracionFacturas();
// Installs the page (nullptr clears it); the page is forgotten by itself when it is deleted.
INVOICEKIT_EXPORT void SetConfiguracionFacturas(TConfiguracionFacturas* Pagina);
