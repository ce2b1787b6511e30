#pragma once
// TOpcionesRHC: asks, before a clinical history is printed, whether every entry or only the
// selected one goes on paper.

#include <QDialog>

class QButtonGroup;
class QGroupBox;
class QPushButton;

class TOpcionesRHC : public QDialog {
    Q_OBJECT
public:
    explicit TOpcionesRHC(QWidget* owner = nullptr);

    QGroupBox* RadioGroup1 = nullptr;  // "Imprimir": "Todo", "Elemento seleccionado"
    QPushButton* Button1 = nullptr;    // "&Aceptar"
    QPushButton* Button2 = nullptr;    // "&Cancelar"

    int ItemIndex() const;
    void SetItemIndex(int Index);
    // Shows the dialog modally: the chosen item's index on "&Aceptar", -1 otherwise.
    int Seleccionar();

protected:
    void showEvent(QShowEvent* e) override;

private:
    QButtonGroup* FButtons = nullptr;
};
