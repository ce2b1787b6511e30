#pragma once
// TREmisionNerb: the invoice with its CAE, the CAE's due date and AFIP's barcode, the invoice
// letter and the buyer's document. A pending voucher prints as TREmisionPendiente and previews
// as the plain invoice; an invoice without voucher prints as the plain invoice.
//
// The barcode datum: issuer CUIT (11) + voucher type (2) + point of sale (4) + CAE (14) + CAE
// due date (8) + check digit. A datum that is not 40 digits prints no barcode.

#include "billing/einvoicekit/UConfigNerb.h"
#include "billing/nerb/URCAEPendiente.h"

#include <QList>
#include <memory>
#include <optional>
#include <vector>

namespace qx {
class DataSetReportData;
}

class TREmisionNerb : public TREmisionPendiente {
    Q_OBJECT
    QX_REPORT_CLASS(TREmisionNerb, TREmisionPendiente)
public:
    TREmisionNerb();
    ~TREmisionNerb() override;
    // Above the invoices module's own invoice, which has the same name.
    static double Version() { return 1.2; }

    void SetEntity(TDataEntity* Value) override;
    const ReportClass* ClaseParaImprimir() override;
    const ReportClass* ClaseParaMostrar() override;

    // The barcode datum of a voucher; empty when it cannot be made. motivo receives why.
    static QString CodigoDeBarra(const QString& Cuit, const QString& Tipo, const QString& PuntoDeVenta,
                                 const QString& Cae, const QString& VtoCae, QString* Motivo = nullptr);
    // AFIP's check digit: digits at odd places count three times, the others once.
    static QChar DigitoVerificador(const QString& Datos);
    // The letter of the voucher type from the "comprobante" list ("Factura A" gives "A"); "X"
    // when none matches.
    static QString LetraFactura(const QList<FilaClasificadorNerb>& Comprobantes, const QString& Tipo);
    // The name of the buyer's document type; "Consumidor Final" for 99 or when none matches.
    static QString NombreDocumento(const QList<FilaClasificadorNerb>& Documentos, const QString& TipoDocumento);
    // "yyyymmdd" as "dd/mm/yyyy"; empty stays empty.
    static QString FechaVtoCAE(const QString& VtoCae);
    // The voucher type in two digits.
    static QString TipoFactura(const QString& Tipo);

    // The caches of the document being printed.
    QString codigoDeBarra() const { return FCodigoDeBarra; }
    QString letraFactura() const { return FLetraFactura; }
    QString tipoDocumento() const { return FTipoDocumento; }

protected:
    void initialize() override;
    void ReporteBeginDoc() override;
    void ReporteGetValue(const QString& Name, qx::Variant& Value);

private:
    QString valor(const char* Campo);
    // The report dataset "Nerb" over the invoice's voucher entity.
    void enlazarNerb();
    void calcularCodigo();
    void calcularLetra();
    void calcularDocumento();
    void mostrar(const char* Objeto, bool Visible);
    void texto(const char* Objeto, const QString& Texto);
    bool visible(const char* Objeto);

    QString FCodigoDeBarra;
    QString FTipoDocumento;
    QString FLetraFactura;
    std::optional<QList<FilaClasificadorNerb>> FDocumentos;
    std::unique_ptr<qx::DataSetReportData> FDatosNerb;
    std::vector<std::unique_ptr<qx::DataSetReportData>> FRetirados;
};
