#pragma once
// TFormOpcionesDeudores: what the debtors' list asks before printing: the amounts (whole
// numbers, digits only), the order and its direction, and since when the last movement.

#include "platform/core/DateTime.h"

#include <QDialog>

class QButtonGroup;
class QCheckBox;
class QDateEdit;
class QGroupBox;
class QLineEdit;
class QPushButton;

class TFormOpcionesDeudores : public QDialog {
    Q_OBJECT
public:
    explicit TFormOpcionesDeudores(QWidget* parent = nullptr);
    ~TFormOpcionesDeudores() override;

    QGroupBox* GBMontos;
    QLineEdit* EMinimo;  // "Mayor o igual a"
    QLineEdit* EMaximo;  // "Menor o igual a"
    QGroupBox* RGOrdenamiento;
    QButtonGroup* Ordenamiento;
    QGroupBox* RGDireccion;
    QButtonGroup* Direccion;
    QGroupBox* GBUltimoMovimiento;
    QCheckBox* CBDesde;
    QDateEdit* DTPDesde;
    QPushButton* BAceptar;
    QPushButton* BCancelar;

    // What was chosen; a text that is no number reads 0.
    double Minimo() const;
    double Maximo() const;
    // The field list of the order, in parentheses when descending.
    QString Sorting() const;
    // 0 when unchecked.
    qx::TDateTime Desde() const;
};
