#pragma once
// TEntidadDepartamento: the departments of the practice's province (table departamento),
// numbered from the generator scDepartamento. Localities hang under them; a new database gets
// the province's departments.

#include "framework/decor/UEDecorableEntity.h"

class TEntidadDepartamento : public TDecorableDataEntity {
    QX_ENTITY_CLASS(TEntidadDepartamento, TDecorableDataEntity)

public:
    static QString Clase() { return QStringLiteral("Departamento"); }
    static QString Nombre(bool IncluirAcc)
    {
        return IncluirAcc ? QStringLiteral("&Departamentos") : QStringLiteral("Departamentos");
    }
    static bool Abstracta() { return false; }
    static bool RequierePadre() { return false; }
    static void getCreateSQL(QStringList& Lista);

    int SortGroupsCount() override { return 1; }
    void AddSortGroupFields(int Index, QList<qx::Field*>& List) override;
    void SequencedData(int Index, std::unique_ptr<TSequencedData>& Data) override;
    void Validate() override;

protected:
    void initialize() override;
};
