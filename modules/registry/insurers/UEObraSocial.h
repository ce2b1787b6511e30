#pragma once
// TEntidadObraSocial: the health insurers (table OSocial), keyed by the code the user types.
// Patients and providers are linked to them through "ObraSocialPaciente" and
// "ObraSocialPrestador"; other modules look insurers up by Codigo and Descripcion.

#include "framework/views/UValidatedDataEntity.h"

class TEntidadObraSocial : public TValidatedDataEntity {
    QX_ENTITY_CLASS(TEntidadObraSocial, TValidatedDataEntity)

public:
    static QString Clase() { return QStringLiteral("ObraSocial"); }
    static QString Nombre(bool IncluirAcc)
    {
        return IncluirAcc ? QStringLiteral("&Obras Sociales") : QStringLiteral("Obras Sociales");
    }
    static bool Abstracta() { return false; }
    static void getCreateSQL(QStringList& Lista);
    static bool RequierePadre() { return false; }

    int SortGroupsCount() override { return 2; }
    void AddSortGroupFields(int Index, QList<qx::Field*>& List) override;
    void Validate() override;

protected:
    void initialize() override;
};

namespace qx::insurers {

// The general notes of the linked insurer as plain text in the link's "ObsGenerales": looked
// up in the entity's "ObraSocial" lookup by the link's insurer code, only while the entity
// calculates its lookups. The shared calculation of both link entities.
void CalcObsGenerales(TDataEntity& Link, DataSet& DataSet);

// The insurer lookup of a link entity: OSocial shown as Descripcion of "ObraSocial".
void DeclareInsurerLookup(Query& Query, const QString& KeyField);
void InsurerLookupData(Query& Query, const QString& KeyField, Field*& KeyFieldOut, Field*& ShownField,
                       QString& LookupClass, QString& LookupKeyName, QString& LookupShownName);

}  // namespace qx::insurers
