#pragma once
// TRMovimientoCuenta: the list of account movements as the window shows them, with the
// patient's name under a patient, the insurer of each movement that has one, and the
// situation's sums.

#include "framework/views/UFRTemplateReport.h"

#include <memory>

class TEntidadMovimientoCuenta;

class TRMovimientoCuenta : public TFRTemplateReport {
    Q_OBJECT
    QX_REPORT_CLASS(TRMovimientoCuenta, TFRTemplateReport)
public:
    TRMovimientoCuenta();
    ~TRMovimientoCuenta() override;

    static QString ClaseEntidad() { return QStringLiteral("MovimientoCuenta"); }
    static QString Nombre() { return QStringLiteral("Movimientos Cuenta"); }

    // Refuses an entity that is no account movement with "Clase equivocada".
    void SetEntity(TDataEntity* Value) override;

    static const char* const kClaseEquivocada;

protected:
    void initialize() override;
    void ReporteBeginDoc() override;
    virtual void ReporteGetValue(const QString& Name, qx::Variant& Value);
    TEntidadMovimientoCuenta* Movimientos() const;

private:
    void bindInsurer();
    QString nombreObraSocial();
    QHash<int, QString> FObras;  // by code, for one run
    std::unique_ptr<qx::IReportData> FFilaActual;
    const TEntidadMovimientoCuenta* FFilaDe = nullptr;
};
