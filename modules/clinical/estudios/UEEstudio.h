#pragma once
// TEntidadEstudio: the catalogue of studies a provider can request (table Estudio). A study is
// a single value (quantitative, qualitative) or a multiple study made of elements; an element
// may group further elements. The three levels share the table, linked by padre; this class
// is the top level and the base of the other two.

#include "framework/views/UValidatedDataEntity.h"

#include <QPointer>

class TEntidadEstudio : public TValidatedDataEntity {
    QX_ENTITY_CLASS(TEntidadEstudio, TValidatedDataEntity)

public:
    static QString Clase() { return QStringLiteral("Estudio"); }
    static QString Nombre(bool IncluirAcc) { return IncluirAcc ? QStringLiteral("&Estudio") : QStringLiteral("Estudio"); }
    static bool Abstracta() { return false; }
    static bool RequierePadre() { return false; }
    static void getCreateSQL(QStringList& Lista);

    // The class of the next level down.
    virtual QString ClaseHijo() const { return QStringLiteral("HijoEstudio"); }

    // The entity of the next level bound to this one; nullptr when no module registers it.
    TRelatedDataEntity* Hijos();
    // Whether the query keeps to top-level studies (its second line is not empty).
    bool Filtrado() const;
    void SetFiltrado(bool Value);

    int SortGroupsCount() override { return 2; }
    void AddSortGroupFields(int Index, QList<qx::Field*>& List) override;
    void SequencedData(int Index, std::unique_ptr<TSequencedData>& Data) override;
    void Validate() override;
    void DataModuleCreate() override;
    void QueryAfterInsert(qx::DataSet& DataSet) override;
    // Grouped elements hear of a delete before the elements: their cascade finds its rows
    // through the elements the next cascade removes.
    void AddChild(TRelatedDataEntity* Child, TEntityType Kind) override;
    bool TableDifferent() override;
    void AlterTable() override;

protected:
    void initialize() override;

    // Owned by the entity broker.
    QPointer<TRelatedDataEntity> FHijos;
};
