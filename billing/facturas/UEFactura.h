#pragma once
// TEntidadFactura: invoices made out to customers (table Factura) with their items
// (ItemFactura). The internal number comes from the generator scFactura; the fiscal number
// counts per invoice type and is never given twice, deleted invoices included: a deleted invoice
// keeps its row with the number negated, is never listed and loses its items.
//
// Subtotal (monto) is the sum of the items, kept by the items themselves; total = subtotal +
// taxes + discount or surcharge. An invoice is issued through the generators of the invoicing
// package; it can also be made from another entity (a receipt) with its amount, customer and
// lines (facturarEntidad).

#include "framework/decor/UEDecorableEntity.h"

#include "platform/db/SqlStatement.h"

#include <QString>
#include <memory>

class TEntidadFactura : public TDecorableDataEntity {
    QX_ENTITY_CLASS(TEntidadFactura, TDecorableDataEntity)

public:
    TEntidadFactura();
    ~TEntidadFactura() override;

    static QString Clase() { return QStringLiteral("Factura"); }
    static QString Nombre(bool IncluirAcc) { return IncluirAcc ? QStringLiteral("&Facturas") : QStringLiteral("Facturas"); }
    static bool Abstracta() { return false; }
    static bool RequierePadre() { return false; }
    static void getCreateSQL(QStringList& Lista);
    static int LookupCount() { return Inherited::LookupCount() + 1; }
    static int ValidParentCount() { return 1; }
    static QString ValidParent(int i) { return i == 0 ? QStringLiteral("Cliente") : QString(); }

    // The item entity under this invoice (the child the broker hooked up), nullptr without one.
    TRelatedDataEntity* Items();

    // The type of a new invoice: the row's own (X when empty), unless the customer's latest
    // invoice has one.
    virtual QString TipoNuevaFactura(qx::DataSet& DataSet);
    // The generator that issues: 0 with fewer than two, else the user's choice (negative on
    // cancel).
    virtual int ElegirGenerador();
    // The article text of one line of a source entity.
    virtual QString DescripcionLinea(TDataEntity* Entidad);
    // Makes a new invoice from Entidad (amount, customer, lines); false when the source has no
    // amount, or neither lines nor a concept.
    virtual bool facturarEntidad(TDataEntity* Entidad);
    virtual bool emitir();
    virtual bool emitida();

    int SortGroupsCount() override { return 3; }
    void AddSortGroupFields(int Index, QList<qx::Field*>& List) override;
    using TDecorableDataEntity::LookupData;
    void LookupData(int Index, qx::Field*& KeyField, qx::Field*& ShownField, QString& LookupClass,
                    QString& LookupKeyName, QString& LookupShownName) override;
    void SequencedData(int Index, std::unique_ptr<TSequencedData>& Data) override;
    void Validate() override;
    void Open() override;
    void DataModuleCreate() override;

    // Dataset handlers.
    void QueryAfterInsert(qx::DataSet& DataSet) override;
    void QueryAfterPost(qx::DataSet& DataSet) override;
    void QueryAfterScroll(qx::DataSet& DataSet) override;
    void QueryClienteChange(qx::Field& Sender);
    void QueryTipoChange(qx::Field& Sender);
    void QueryMontoChange(qx::Field& Sender);
    void QueryDescargoChange(qx::Field& Sender);

    // Writes a read-only field of the row being edited (the subtotal, the total).
    static void EscribirCalculado(qx::Field& Field, const qx::Variant& Value);

    std::unique_ptr<qx::SqlStatement> Numerador;
    std::unique_ptr<qx::SqlStatement> TipoFacturaCliente;

    static const char* const kModifySQL;
    static const char* const kInsertSQL;
    static const char* const kDeleteSQL;
    static const char* const kNumeradorSQL;
    static const char* const kExcepcionAlFacturar;

protected:
    void initialize() override;

    // 0 unknown, 1 issued, -1 not issued; back to 0 after every scroll and every issue.
    int FEmitidaVerificado = 0;
    bool FInsertArticulos = false;

private:
    qx::Variant primerValor(qx::SqlStatement& st);
    bool copiarLineas(TDataEntity* Entidad, double Monto);
};

// The invoice class the invoices module registers: receipts are also valid parents.
class TEntidadFacturaPaciente : public TEntidadFactura {
    QX_ENTITY_CLASS(TEntidadFacturaPaciente, TEntidadFactura)

public:
    static double Version() { return Inherited::Version() + 0.1; }
    static int ValidParentCount() { return Inherited::ValidParentCount() + 1; }
    static QString ValidParent(int i)
    {
        return i == Inherited::ValidParentCount() ? QStringLiteral("Recibo") : Inherited::ValidParent(i);
    }
};
