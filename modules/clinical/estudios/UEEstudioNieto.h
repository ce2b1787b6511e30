#pragma once
// TEntidadEstudioNieto: the elements grouped under an element of tipo 2 ("NietoEstudio").
// Deleting the study or the grouping element takes them with it.

#include "modules/clinical/estudios/UEEstudioHijo.h"

class TEntidadEstudioNieto : public TEntidadEstudioHijo {
    QX_ENTITY_CLASS(TEntidadEstudioNieto, TEntidadEstudioHijo)

public:
    static QString Clase() { return QStringLiteral("NietoEstudio"); }
    static QString Nombre(bool IncluirAcc)
    {
        return IncluirAcc ? QStringLiteral("E&lementos Agrupador") : QStringLiteral("Elementos Agrupador");
    }
    static bool Abstracta() { return false; }
    static bool RequierePadre() { return true; }
    static int ValidParentCount() { return 2; }
    static QString ValidParent(int i)
    {
        return i == 0 ? QStringLiteral("Estudio") : i == 1 ? QStringLiteral("HijoEstudio") : QString();
    }

    // No class of that name is registered: grouped elements group nothing.
    QString ClaseHijo() const override { return QStringLiteral("BisnietoEstudio"); }
    int TipoPadre() const override { return 2; }

    bool ValidFilterParent(const EntityClass* Clazz) override;
    void Validate() override;
};
