#pragma once
// TEntidadRepresentacionOdontologica: the practice's own dental representations (table
// RepresentacionO), named symbols composed of the built-in ones with an optional text. Its
// rows are the process-wide custom representations that every palette showing them offers:
// registered when the first instance opens and again after every post and delete.

#include "framework/views/UValidatedDataEntity.h"

class TEntidadRepresentacionOdontologica : public TValidatedDataEntity {
    QX_ENTITY_CLASS(TEntidadRepresentacionOdontologica, TValidatedDataEntity)

public:
    static QString Clase() { return QStringLiteral("RepresentacionOdontologica"); }
    static QString Nombre(bool IncluirAcc)
    {
        return IncluirAcc ? QStringLiteral("&Representaciones O.") : QStringLiteral("Representaciones O.");
    }
    static bool Abstracta() { return false; }
    static void getCreateSQL(QStringList& Lista);

    int SortGroupsCount() override { return 2; }
    void AddSortGroupFields(int Index, QList<qx::Field*>& List) override;
    void SequencedData(int Index, std::unique_ptr<TSequencedData>& Data) override;
    void Validate() override;
    void Open() override;
    void QueryAfterPost(qx::DataSet& DataSet) override;
    void QueryAfterDelete(qx::DataSet& DataSet) override;

    // Empties the registry and registers every row of the table again, in the entity's order.
    // A row whose record does not read is skipped (logged); database errors propagate.
    virtual void CargarRepresentaciones();

    // Whether a load ran to its end in this process; tests reset it.
    static bool RepresentacionesCargadas();
    static void SetRepresentacionesCargadas(bool v);

protected:
    void initialize() override;
};
