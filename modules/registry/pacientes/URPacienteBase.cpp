/*
 * Lays out a report on one patient and their insurers over the page supplied by the template.
 * initialize swaps the template's sample objects for a master band fed by the patient dataset and
 * a detail band fed by the insurers dataset. The bracketed expressions in the texts name those
 * datasets, so the names given to addDataSet must match them. CabeceraPersonalizada supplies the
 * custom header text from the stored preferences.
 */
#include "modules/registry/pacientes/URPacienteBase.h"

#include "framework/core/IPrefStore.h"
#include "framework/views/UDEFormBroker.h"

#include "platform/report/Report.h"
#include "platform/report/ReportObjects.h"

using namespace qx;

QX_DEFINE_REPORT_CLASS(TRPacienteBase)

TRPacienteBase::TRPacienteBase() = default;
TRPacienteBase::~TRPacienteBase() = default;

void TRPacienteBase::initialize()
{
    TFRTemplateReport::initialize();
    // The header (logo, title, date, custom header) and the footer come with the template;
    // the sample band gives way to the patient's and the insurers'.
    TfrPage* page = Reporte->page(0);
    page->remove(page->findObject(QStringLiteral("Campo")));
    page->remove(page->findObject(QStringLiteral("MasterData1")));
    const double width = page->printableWidth();

    TfrDBDataSet* paciente = Reporte->addDataSet(QStringLiteral("Paciente"));
    // Beginning and ending at the current record limits the report to the selected patient instead
    // of running through the whole table.
    paciente->rangeBegin = RangeBegin::rbCurrent;
    paciente->rangeEnd = RangeEnd::reCurrent;
    Reporte->addDataSet(QStringLiteral("ObraSocialPaciente"));

    // Adds one text line, inset 20 on both sides: a width of 700 leaves 660. Tops are measured on
    // the page, not from the band, so each must fall within the band meant to hold it.
    auto line = [&](const QString& name, double top, const QString& text, bool bold = false) {
        auto* memo = page->create<TfrMemoView>(name);
        memo->setBounds(20, top, width - 40, 14);
        memo->font.family = QStringLiteral("Arial");
        memo->font.size = 10;
        memo->font.bold = bold;
        memo->setText(text);
        return memo;
    };
    auto* datos = page->create<TfrBandView>(QStringLiteral("Paciente"), btMasterData);
    // Covers 70 to 180; the six lines start at 72 and step by 16, the last one ending at 166.
    datos->setBounds(0, 70, width, 110);
    datos->dataSetName = QStringLiteral("[Paciente]");
    line(QStringLiteral("MNombre"), 72, QStringLiteral("Paciente: [Paciente.Query.\"NombreCompleto\"]"), true);
    line(QStringLiteral("MDNI"), 88,
         QStringLiteral("D.N.I.: [Paciente.Query.\"DNI\"]    H. Clínica: [Paciente.Query.\"HC\"]"));
    line(QStringLiteral("MNacimiento"), 104,
         QStringLiteral("Fecha de Nacimiento: [Paciente.Query.\"FNACIMIENTO\"]    Edad: [Paciente.Query.\"Edad\"]"));
    line(QStringLiteral("MDomicilio"), 120, QStringLiteral("Domicilio: [Paciente.Query.\"DOMICILIO\"]"));
    line(QStringLiteral("MTelefono"), 136, QStringLiteral("Teléfono: [Paciente.Query.\"TELEFONO\"]"));
    line(QStringLiteral("MMedico"), 152, QStringLiteral("Médico de Cabecera: [Paciente.Query.\"NombreMedico\"]"));

    auto* obras = page->create<TfrBandView>(QStringLiteral("ObraSocialPaciente"), btDetailData);
    // Covers 190 to 208, below the patient's band, and holds the single line at 192 to 206.
    obras->setBounds(0, 190, width, 18);
    obras->dataSetName = QStringLiteral("[ObraSocialPaciente]");
    line(QStringLiteral("MObraSocial"), 192,
         QStringLiteral("Obra social: [ObraSocialPaciente.Query.\"Descripcion\"]    Socio: "
                        "[ObraSocialPaciente.Query.\"Socio\"]"));
}

// Returns an empty text when there is no form broker, no store or no stored value; the clear
// discards anything a failed Load may have left.
QString TRPacienteBase::CabeceraPersonalizada()
{
    QString header;
    if (TDEFormBroker* forms = FormBroker())
        if (IPrefStore* store = forms->PrefStore())
            if (!store->Load(QStringLiteral("General/Informes"), QStringLiteral("Personalizada"), header)) header.clear();
    return header;
}
