/*
 * Lays out a one-page notice in code and fills it from the appointment the entity stands on.
 * initialize places memos whose bracketed names are either dataset fields or report variables.
 * SetEntity finds the providers' entity among the lookups, ReporteBeginDoc sets the practice's
 * variables for the whole document, and ReporteEnterRect sets the patient's and provider's as
 * their memos are entered. The two sides meet only through strings, so a memo or variable renamed
 * in one place must be renamed in the other.
 */
#include "modules/clinical/turnos/URTurno.h"

#include "modules/clinical/turnos/UETurno.h"

#include "framework/core/UDataEntity.h"

#include "platform/report/Report.h"
#include "platform/report/ReportObjects.h"

using namespace qx;

QX_DEFINE_REPORT_CLASS(TReporteTurno)

TReporteTurno::TReporteTurno() = default;
TReporteTurno::~TReporteTurno() = default;

void TReporteTurno::initialize()
{
    TFRTemplateReport::initialize();
    // The template's header and footer stay; the sample band gives way to the notice.
    TfrPage* page = Reporte->page(0);
    page->setPaper(QStringLiteral("A4"));
    page->landscape = false;
    page->remove(page->findObject(QStringLiteral("Campo")));
    page->remove(page->findObject(QStringLiteral("MasterData1")));
    // Read after the paper and orientation are set, since the printable width follows from them.
    const double width = page->printableWidth();

    TfrDBDataSet* turno = Reporte->addDataSet(QStringLiteral("Turno"));
    // Beginning and ending at the current record makes the band print once, for this appointment
    // and not for the entity's whole list.
    turno->rangeBegin = RangeBegin::rbCurrent;
    turno->rangeEnd = RangeEnd::reCurrent;

    auto* band = page->create<TfrBandView>(QStringLiteral("Turno"), btMasterData);
    band->setBounds(0, 70, width, 300);
    band->dataSetName = QStringLiteral("[Turno]");
    double top = 80;
    // Stacks memos downwards, leaving 6 units between them: Memo1 at 80 with height 18 puts Memo3
    // at 104. The last one, Memo5, runs from 284 to 338, inside the band's end at 370; longer text
    // or another line needs that sum done again.
    auto line = [&](const char* name, const char* text, double height = 18, const char* format = nullptr) {
        auto* memo = page->createMemo(QString::fromLatin1(name), {30, top, width - 60, height}, QString::fromUtf8(text), 11);
        if (format) memo->format = QString::fromLatin1(format);
        top += height + 6;
        return memo;
    };
    line("Memo1", "Se ha asignado el turno del día [Turno.Query.Inicio],", 18, "dd/mm/yyyy");
    // Shows the same Inicio as Memo1, but a memo has one format, so the day and the hours need
    // separate memos.
    line("Memo3", "de [Turno.Query.Inicio] a [Turno.Query.Fin].", 18, "hh:nn");
    line("Memo2", "En la fecha y hora mencionados se atenderá a "
                  "[Turno.Query.NombrePaciente][DNI][ObraSocialPaciente].", 54);
    line("Memo7", "Será atendido por [Turno.Query.NombrePrestador]. [Matricula].", 36);
    line("Memo4", "Tenga a bien informar con anticipación si no pudiera asistir en el día y horario especificado.",
         36);
    top += 12;
    line("Memo5", "[Direccion]\n[Telefono]\n[Correo]", 54);
}

void TReporteTurno::SetEntity(TDataEntity* Value)
{
    TFRTemplateReport::SetEntity(Value);
    // Dropped before the search, so a null entity or one without a provider lookup does not keep
    // the former entity's providers.
    FPrestador = nullptr;
    if (!Value) return;
    for (int i = 0; i < Value->EntityLookupCount(); ++i)
        if (TEntityLookup* l = Value->getLData(i); l && l->getClase(TLookupMember::lmChild) == QLatin1String("Prestador")) {
            FPrestador = l->getEntity(TLookupMember::lmChild);
            break;
        }
}

void TReporteTurno::ReporteBeginDoc()
{
    TFRTemplateReport::ReporteBeginDoc();
    const turnos::Ajustes ajustes = turnos::CurrentAjustes();
    auto put = [this](const char* variable, const char* prefix, const QString& value) {
        // Emptied first, so a setting that is now blank leaves neither its label nor the value of
        // an earlier run.
        Reporte->setVariable(QString::fromLatin1(variable), QString());
        if (!value.isEmpty()) Reporte->setVariable(QString::fromLatin1(variable), QString::fromUtf8(prefix) + value);
    };
    put("Direccion", "Domicilio: ", ajustes.Address);
    put("Telefono", "Teléfonos: ", ajustes.Telephone);
    put("Correo", "Correo electrónico: ", ajustes.Email);
}

void TReporteTurno::ReporteEnterRect(QStringList& memo, TfrView& view)
{
    TFRTemplateReport::ReporteEnterRect(memo, view);
    TDataEntity* turno = GetEntity();
    if (!turno) return;
    auto field = [turno](const char* name) -> Field& { return turno->Query->FieldByName(QString::fromLatin1(name)); };
    if (view.Name() == QLatin1String("Memo2")) {
        // Variables outlive the memo, so both are cleared before the conditions below; otherwise a
        // patient without number or insurer could show the previous one's.
        Reporte->setVariable(QStringLiteral("DNI"), QString());
        Reporte->setVariable(QStringLiteral("ObraSocialPaciente"), QString());
        const int paciente = field("PACIENTE").IsNull() ? 0 : field("PACIENTE").AsInteger();
        // A null or zero patient hides the whole sentence. Above that, 1000000 still prints no
        // number, while 1000001 adds "; DNI: 1000001".
        view.visible = paciente > 0;
        // Small numbers are the practice's own, not a D.N.I.
        if (paciente > 1000000) Reporte->setVariable(QStringLiteral("DNI"), QStringLiteral("; DNI: %1").arg(paciente));
        // The insurer's name is the lookup's shown text, worked out only while lookups are.
        turno->SetDoCalcLookups(true);
        QString obra;
        try {
            obra = field("ObraSocial").DisplayText();
        } catch (...) {
            // Lookup calculation is switched off on the failing path too, before the exception
            // goes on to the caller.
            turno->SetDoCalcLookups(false);
            throw;
        }
        turno->SetDoCalcLookups(false);
        if (!obra.isEmpty())
            Reporte->setVariable(QStringLiteral("ObraSocialPaciente"), QStringLiteral("; afiliado de \"%1\"").arg(obra));
    } else if (view.Name() == QLatin1String("Memo7")) {
        const int prestador = field("PRESTADOR").IsNull() ? 0 : field("PRESTADOR").AsInteger();
        view.visible = prestador > 0;
        Reporte->setVariable(QStringLiteral("Matricula"), QString());
        if (FPrestador && prestador > 0) {
            // The providers are opened only when a licence is first needed. The search matches DNI
            // and asks for one field, hence value 0; with no match or a blank licence the variable
            // stays empty.
            if (!FPrestador->Active()) FPrestador->Open();
            TFieldMatchList criterio;
            criterio.Add(QStringLiteral("DNI"), Variant(prestador));
            TFieldMatchList resultado;
            resultado.Add(QStringLiteral("MATRICULA"));
            if (FPrestador->Lookup(criterio, resultado) && !resultado.getValue(0).isEmptyOrNull())
                Reporte->setVariable(QStringLiteral("Matricula"),
                                     QStringLiteral("Matrícula: ") + resultado.getValue(0).toString());
        }
    }
}
