#pragma once
// TREstadoDeCuenta: one patient's statement, under the practice's custom header. It is refused
// for movements that do not belong to a single patient.

#include "billing/cuentas/URMovimientoCuenta.h"

class TREstadoDeCuenta : public TRMovimientoCuenta {
    Q_OBJECT
    QX_REPORT_CLASS(TREstadoDeCuenta, TRMovimientoCuenta)
public:
    TREstadoDeCuenta();
    ~TREstadoDeCuenta() override;

    static QString Nombre() { return QStringLiteral("Estado de Cuenta"); }

    void SetEntity(TDataEntity* Value) override;
    QString CabeceraPersonalizada() override;

    static const char* const kUnPaciente;

protected:
    void initialize() override;
};
