#pragma once
// TEntidadPrestacionOdontologica: the catalogue of dental services (table PrestacionO). Each
// service carries the drawing of its to-do and done operations (Representacion) and the
// operation type of the to-do one (TipoOperacion), by which chart operations find their
// service. A top-level entity with its own main-menu entry.

#include "framework/views/UValidatedDataEntity.h"

class TEntidadPrestacionOdontologica : public TValidatedDataEntity {
    QX_ENTITY_CLASS(TEntidadPrestacionOdontologica, TValidatedDataEntity)

public:
    // The column holds this much; a longer drawing is refused, never cut.
    static constexpr int kMaxRepresentacion = 120;

    static QString Clase() { return QStringLiteral("PrestacionOdontologica"); }
    static QString Nombre(bool IncluirAcc)
    {
        return IncluirAcc ? QStringLiteral("P. Odontoló&gicas") : QStringLiteral("P. Odontológicas");
    }
    static bool Abstracta() { return false; }
    static void getCreateSQL(QStringList& Lista);

    int SortGroupsCount() override { return 2; }
    void AddSortGroupFields(int Index, QList<qx::Field*>& List) override;
    void Validate() override;
    void QueryBeforePost(qx::DataSet& DataSet) override;

protected:
    void initialize() override;
};
