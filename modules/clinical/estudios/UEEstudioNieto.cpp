/*
 * Extends the delete cascade one level further down, so grouped rows go with their element or with
 * the study above it.
 */
#include "modules/clinical/estudios/UEEstudioNieto.h"

using namespace qx;

QX_DEFINE_ENTITY_CLASS(TEntidadEstudioNieto)

bool TEntidadEstudioNieto::ValidFilterParent(const EntityClass* Clazz)
{
    return Clazz && Clazz->Clase() == QLatin1String("HijoEstudio");
}

void TEntidadEstudioNieto::Validate()
{
    TEntidadEstudioHijo::Validate();
    AddPrePosABM(QStringLiteral("HijoEstudio"),
                 QStringList{QStringLiteral("DELETE FROM Estudio WHERE"), QStringLiteral(" padre = :Old_numero")},
                 UpdateKind::Delete, true);
    // With study 10, element 11 and grouped row 12, deleting 10 finds 12 through 11, which must
    // still exist then.
    AddPrePosABM(QStringLiteral("Estudio"),
                 QStringList{QStringLiteral("DELETE FROM Estudio E WHERE"),
                             QStringLiteral(" EXISTS(SELECT * FROM Estudio EE WHERE EE.padre = :Old_numero AND EE.numero = E.padre)")},
                 UpdateKind::Delete, true);
}
