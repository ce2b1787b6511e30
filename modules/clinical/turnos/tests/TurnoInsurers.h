/*
 * Two entity classes give the appointment tests insurers and the insurers of a patient. Their
 * selects and fields are set in initialize and their delete statements in Validate. The links take
 * :DNI from the patient they are filtered by, so they follow the patient's current row.
 */
#pragma once
// The insurers as the insurers module would give them: "ObraSocial" (table OSOCIAL) and the
// patients' links "ObraSocialPaciente" (table ROSP, the insurer's name kept beside the code),
// a filter child of the patient. Their tables are made by Crear().
#include "framework/views/UValidatedDataEntity.h"

namespace turnos_test {

class TEntidadObraSocialT : public TValidatedDataEntity {
    QX_ENTITY_CLASS(TEntidadObraSocialT, TValidatedDataEntity)
public:
    static QString Clase() { return QStringLiteral("ObraSocial"); }
    static bool Abstracta() { return false; }

protected:
    void initialize() override
    {
        TValidatedDataEntity::initialize();
        Query->SQL() = {QStringLiteral("SELECT CODIGO, DESCRIPCION FROM OSOCIAL")};
        Query->CreateField(QStringLiteral("CODIGO"), qx::FieldType::Integer);
        Query->CreateField(QStringLiteral("DESCRIPCION"), qx::FieldType::String, 40);
    }
    void Validate() override
    {
        TValidatedDataEntity::Validate();
        // The old code is matched, the one the row was read with.
        ABMObject->DeleteSQL() = {QStringLiteral("DELETE FROM OSOCIAL WHERE CODIGO = :Old_CODIGO")};
    }
};

class TEntidadObraSocialPacienteT : public TValidatedDataEntity {
    QX_ENTITY_CLASS(TEntidadObraSocialPacienteT, TValidatedDataEntity)
public:
    static QString Clase() { return QStringLiteral("ObraSocialPaciente"); }
    static bool Abstracta() { return false; }
    static int ValidParentCount() { return 1; }
    static QString ValidParent(int i) { return i == 0 ? QStringLiteral("Paciente") : QString(); }
    // A null class is refused before its name is asked for.
    bool ValidFilterParent(const EntityClass* c) override { return c && c->Clase() == QLatin1String("Paciente"); }

protected:
    void initialize() override
    {
        TValidatedDataEntity::initialize();
        // The description is read from ROSP itself, so a link shows its name without a join to
        // OSOCIAL.
        Query->SQL() = {QStringLiteral("SELECT PACIENTE, OSOCIAL, DESCRIPCION FROM ROSP WHERE PACIENTE = :DNI")};
        Query->CreateField(QStringLiteral("PACIENTE"), qx::FieldType::Integer);
        Query->CreateField(QStringLiteral("OSOCIAL"), qx::FieldType::Integer);
        Query->CreateField(QStringLiteral("DESCRIPCION"), qx::FieldType::String, 40);
    }
    void Validate() override
    {
        TValidatedDataEntity::Validate();
        // Patient and insurer together identify a link, so removing one leaves the patient's other
        // insurers in place.
        ABMObject->DeleteSQL() = {
            QStringLiteral("DELETE FROM ROSP WHERE PACIENTE = :Old_PACIENTE AND OSOCIAL = :Old_OSOCIAL")};
    }
};

}  // namespace turnos_test
