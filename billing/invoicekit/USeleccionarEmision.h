#pragma once
// TSeleccionarEmision: asks which invoice generator issues the invoice, listing each by its
// Descripcion in registry order.

#include "invoicekit_export.h"

#include <QDialog>

class QListWidget;
class QPushButton;

class INVOICEKIT_EXPORT TSeleccionarEmision : public QDialog {
    Q_OBJECT
public:
    // No owner: a top-level window of the application.
    explicit TSeleccionarEmision(QWidget* owner = nullptr);
    ~TSeleccionarEmision() override;

    // Shows the list modally; the chosen generator's index, negative on cancel.
    int seleccionar();

    QListWidget* ListaGeneradores = nullptr;
    QPushButton* BAceptar = nullptr;
    QPushButton* BCancelar = nullptr;

private:
    void llenar();
};
