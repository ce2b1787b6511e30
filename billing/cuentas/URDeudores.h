#pragma once
// TRDeudores: the practice's debtors with their balance, what remains to collect and the last
// movement, in the order asked, with running totals.

#include "framework/views/UFRTemplateReport.h"

#include "platform/core/DateTime.h"

#include <memory>

class TEntidadMovimientoCuenta;

class TRDeudores : public TFRTemplateReport {
    Q_OBJECT
    QX_REPORT_CLASS(TRDeudores, TFRTemplateReport)
public:
    TRDeudores();
    ~TRDeudores() override;

    static QString ClaseEntidad() { return QStringLiteral("MovimientoCuenta"); }
    static QString Nombre() { return QStringLiteral("Listado de Deudores"); }

    // Refuses an entity that is no account movement with "Clase equivocada".
    void SetEntity(TDataEntity* Value) override;
    // Asks for the options, then shows the list (with the defaults after a cancel).
    void Mostrar() override;

    // The debtors' index for a sorting: in parentheses it is descending.
    static QString Indice(const QString& Sorting);

    QString FSorting;
    double FMinimo = 0;
    double FMaximo = 0;
    qx::TDateTime FUMov = 0;

protected:
    void initialize() override;
    void ReporteBeginDoc() override;
    void ReporteGetValue(const QString& Name, qx::Variant& Value);

private:
    TEntidadMovimientoCuenta* Movimientos() const;
    void bindDeudores();
    std::unique_ptr<qx::IReportData> FDeudores;
    const TEntidadMovimientoCuenta* FDeudoresDe = nullptr;
    double FSaldoTotal = 0;
    double FACobrarTotal = 0;
};
