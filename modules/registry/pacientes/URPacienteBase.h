#pragma once
// TRPacienteBase: the patient's basic sheet ("Básico") and the base of the other modules'
// patient reports. One page per print: the header with the logo and the practice's custom
// header, the current patient's data, and the insurers while a module registers them.

#include "framework/views/UFRTemplateReport.h"

class TRPacienteBase : public TFRTemplateReport {
    Q_OBJECT
    QX_REPORT_CLASS(TRPacienteBase, TFRTemplateReport)
public:
    TRPacienteBase();
    ~TRPacienteBase() override;

    static QString ClaseEntidad() { return QStringLiteral("Paciente"); }
    static QString Nombre() { return QStringLiteral("Básico"); }

    // The header the practice wrote in the settings (owner "General/Informes", item
    // "Personalizada"), read from the form broker's preference store; empty without one.
    QString CabeceraPersonalizada() override;

protected:
    void initialize() override;
};
