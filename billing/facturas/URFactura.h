#pragma once
// TREmisionFactura: the printed invoice ("Emisión factura"). The current invoice prints once per
// copy (the invoicing setting "Copias", 3 when it is not a number), each copy on a page of its
// own labelled ORIGINAL, DUPLICADO, ...: the issuer (logo or name and the issuer values of the
// invoicing settings), the customer or "Consumidor Final", the items and the totals.
//
// TREmisionFacturaPaciente (URFacturaPaciente.h) is the one the invoices module registers.

#include "framework/core/UDataEntity.h"
#include "framework/views/UFRTemplateReport.h"

#include "platform/core/Variant.h"

#include <QByteArray>
#include <QImage>
#include <QPointer>
#include <memory>

namespace qx {
class DataSetReportData;
}

class TREmisionFactura : public TFRTemplateReport {
    Q_OBJECT
    QX_REPORT_CLASS(TREmisionFactura, TFRTemplateReport)
public:
    TREmisionFactura();
    // The customers' entity the customer block is printed from; nullptr without one.
    TDataEntity* Clientes() const { return FClientes; }
    ~TREmisionFactura() override;

    static QString ClaseEntidad() { return QStringLiteral("Factura"); }
    static QString Nombre() { return QString::fromUtf8("Emisión factura"); }

    // The copies (passes of the "Factura" dataset) the next run prints.
    int Copias() const { return FCopias; }
    void setCopias(int Value) { FCopias = Value; }
    // The label of a copy from 0: ORIGINAL, DUPLICADO, ..., then "COPIA " and its number.
    static QString EtiquetaCopia(int Copia);

    void SetEntity(TDataEntity* Value) override;

protected:
    void initialize() override;
    void ReporteBeginDoc() override;
    void ReporteGetValue(const QString& Name, qx::Variant& Value);

private:
    int FCopias = 3;
    QByteArray FMarca;  // the invoice's row, to come back to on each pass
    QImage FLogo;
    QPointer<TDataEntity> FClientes;
    std::unique_ptr<qx::DataSetReportData> FDatosCliente;
};
