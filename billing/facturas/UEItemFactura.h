#pragma once
// TEntidadItemFactura: the lines of an invoice (table ItemFactura), numbered from 1 within
// their invoice. Every insert, change and delete of a line rewrites the invoice's subtotal as
// the sum of (price + tax) x quantity of its lines before the line's own statement runs; when
// the invoice cannot be updated, the line is not written either.
//
// IDecoradorItemFactura: a decorator of "ItemFactura" may offer it beside IDecorator; it sees
// the line after the invoice's totals were updated for it, and its failure stops the line.

#include "framework/decor/UEDecorableEntity.h"

#include "platform/db/SqlStatement.h"

#include <QObject>
#include <QString>
#include <memory>

class IDecoradorItemFactura {
public:
    virtual ~IDecoradorItemFactura() = default;
    virtual void ItemActualizado(qx::DataSet& DataSet) = 0;
};

#define IDecoradorItemFactura_iid "org.quelvix.facturas.IDecoradorItemFactura/{DE72D37F-6236-4149-9E88-63CA169C7BFE}"
Q_DECLARE_INTERFACE(IDecoradorItemFactura, IDecoradorItemFactura_iid)

class TEntidadFactura;

class TEntidadItemFactura : public TDecorableDataEntity {
    QX_ENTITY_CLASS(TEntidadItemFactura, TDecorableDataEntity)

public:
    TEntidadItemFactura();
    ~TEntidadItemFactura() override;

    static QString Clase() { return QStringLiteral("ItemFactura"); }
    static QString Nombre(bool IncluirAcc)
    {
        return IncluirAcc ? QStringLiteral("&Items Factura") : QStringLiteral("Items Factura");
    }
    static bool Abstracta() { return false; }
    static bool RequierePadre() { return true; }
    static void getCreateSQL(QStringList& Lista);
    static int ValidParentCount() { return 1; }
    static QString ValidParent(int i) { return i == 0 ? QStringLiteral("Factura") : QString(); }

    // Continuous entry: every posted line starts the next one.
    void SetMultInsert(bool Value) { FMultInsert = Value; }
    bool MultInsert() const { return FMultInsert; }

    // The line amount (price + tax) x quantity; cleared when a value is missing.
    virtual void CalcularMonto(qx::DataSet& DataSet);
    // Tells the decorators that offer IDecoradorItemFactura about the line.
    virtual void NotificarDecoradores(qx::DataSet& DataSet);

    bool ValidFilterParent(const EntityClass* Clazz) override;
    int SortGroupsCount() override { return 3; }
    void AddSortGroupFields(int Index, QList<qx::Field*>& List) override;
    void CleanCalculatedFields() override {}
    void Validate() override;
    void Open() override;

    // Dataset handlers.
    void QueryAfterInsert(qx::DataSet& DataSet) override;
    void QueryAfterPost(qx::DataSet& DataSet) override;
    void QueryAfterDelete(qx::DataSet& DataSet) override;
    void QueryAfterCancel(qx::DataSet& DataSet) override;
    void QueryCalcFields(qx::DataSet& DataSet) override;
    void QueryUpdateRecord(qx::DataSet& DataSet, qx::UpdateKind UpdateKind, qx::UpdateAction& UpdateAction) override;
    void BeforeParentUpdateRecord(qx::DataSet& DataSet, qx::UpdateKind UpdateKind,
                                  qx::UpdateAction& UpdateAction) override;

    std::unique_ptr<qx::SqlStatement> IBSecuencia;
    std::unique_ptr<qx::SqlStatement> SumMonto;

    static const char* const kModifySQL;
    static const char* const kInsertSQL;
    static const char* const kDeleteSQL;

protected:
    void initialize() override;

private:
    TEntidadFactura* factura() const;
    double sumaOtrasLineas(qx::DataSet& DataSet);
    bool FMultInsert = false;
};
