#pragma once
// TEntidadEstudioHijo: the elements of a multiple study ("HijoEstudio"), rows of Estudio whose
// padre is a top-level study of tipo 1. Elements are added only under such a study.

#include "modules/clinical/estudios/UEEstudio.h"

class TEntidadEstudioHijo : public TEntidadEstudio {
    QX_ENTITY_CLASS(TEntidadEstudioHijo, TEntidadEstudio)

public:
    static QString Clase() { return QStringLiteral("HijoEstudio"); }
    static QString Nombre(bool IncluirAcc)
    {
        return IncluirAcc ? QStringLiteral("E&lementos Estudio") : QStringLiteral("Elementos Estudio");
    }
    static bool Abstracta() { return false; }
    static bool RequierePadre() { return true; }
    static int LookupCount() { return 1; }
    static int ValidParentCount() { return 1; }
    static QString ValidParent(int i) { return i == 0 ? QStringLiteral("Estudio") : QString(); }

    QString ClaseHijo() const override { return QStringLiteral("NietoEstudio"); }
    // The tipo the parent row needs before rows can be added under it.
    virtual int TipoPadre() const { return 1; }

    bool ValidFilterParent(const EntityClass* Clazz) override;
    using TEntidadEstudio::LookupData;
    void LookupData(int Index, qx::Field*& KeyField, qx::Field*& ShownField, QString& LookupClass,
                    QString& LookupKeyName, QString& LookupShownName) override;
    void Validate() override;
    void QueryAfterInsert(qx::DataSet& DataSet) override;
    void QueryBeforeDelete(qx::DataSet& DataSet) override;
    // Lets a parent with rows here go: the delete cascade removes them first.
    void BeforeParentUpdateRecord(qx::DataSet& DataSet, qx::UpdateKind UpdateKind, qx::UpdateAction& UpdateAction) override;

protected:
    void initialize() override;
    void QueryBeforeInsert(qx::DataSet& DataSet);
};
