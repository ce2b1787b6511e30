/*
 * Reuses the request entity with a query that keeps only a patient's rows without a Recibido date,
 * whichever entry requested them. The fields come from the base's initialize, and this one then
 * adjusts their visibility and kind, so the base call has to stay first.
 */
#include "modules/clinical/estudios/UEEstudioPendienteHC.h"

using namespace qx;

QX_DEFINE_ENTITY_CLASS(TEntidadEstudioPendienteHC)

void TEntidadEstudioPendienteHC::initialize()
{
    TEntidadEstudioHC::initialize();
    Query->SQL() = {QStringLiteral("SELECT Paciente,Fecha,Medico,Tipo, Estudio, Recibido, Resultado, Diagnostico, "
                                   "Solicitado, OSocial, OBS FROM EstudioHC WHERE Paciente = :Paciente"),
                    QStringLiteral("AND Recibido IS NULL"), QString()};
    qx::Query& q = *Query;
    // The rows can come from several entries, so the date is needed to tell them apart.
    q.FieldByName(QStringLiteral("Fecha")).SetVisible(true);
    for (const char* name : {"Diagnostico", "OSocial", "Obs", "TipoEstudio", "MotivoEstudio", "NombreOSocial", "NombrePaciente"})
        q.FieldByName(QString::fromLatin1(name)).SetVisible(false);
    // Nothing looks the insurer or the patient up here; the study's kind stays a lookup of the
    // catalogue.
    for (const char* name : {"NombreOSocial", "NombrePaciente"}) q.FieldByName(QString::fromLatin1(name)).SetKind(FieldKind::Calculated);
}

void TEntidadEstudioPendienteHC::LookupData(int Index, Field*& KeyField, Field*& ShownField, QString& LookupClass,
                                            QString& LookupKeyName, QString& LookupShownName, int& DependsOn)
{
    if (Index <= 1) {
        TEntidadEstudioHC::LookupData(Index, KeyField, ShownField, LookupClass, LookupKeyName, LookupShownName, DependsOn);
        return;
    }
    // Skips the direct base on purpose: its remaining lookups do not apply here, so the question
    // goes to the class above it.
    TValidatedDataEntity::LookupData(Index, KeyField, ShownField, LookupClass, LookupKeyName, LookupShownName, DependsOn);
}
