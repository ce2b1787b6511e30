#pragma once
// TEntidadPaciente1V2: the patient with an e-mail address (column CorreoE). Registered beside
// TEntidadPaciente under the same class name with a higher version, so every broker hands it
// out wherever "Paciente" is asked for; older tables get the column when validation finds it
// missing.

#include "modules/registry/pacientes/UEPaciente.h"

class TEntidadPaciente1V2 : public TEntidadPaciente {
    QX_ENTITY_CLASS(TEntidadPaciente1V2, TEntidadPaciente)

public:
    static double Version() { return 1.01; }
    static void getCreateSQL(QStringList& Lista);

    bool TableDifferent() override;
    void AlterTable() override;
    int SortGroupsCount() override { return TEntidadPaciente::SortGroupsCount() + 1; }
    void AddSortGroupFields(int Index, QList<qx::Field*>& List) override;
    void Validate() override;

    static const char* const kModifySQL;
    static const char* const kInsertSQL;

protected:
    void initialize() override;
};
