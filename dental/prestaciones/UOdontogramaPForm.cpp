/*
 * Narrows the odontogram's service rows to what the user picks before a report is set up, and puts
 * them back after printing. SetUpReport lets the base form prepare the report, finds the child
 * entity with the services, asks which insurer to print and filters the rows. It then turns off
 * the rows' bound controls. Imprimir calls restorePrestaciones from a destructor, so both steps
 * are undone even when printing throws. FPHIjas and FDisabled carry between the two what has to be
 * undone.
 */
#include "dental/prestaciones/UOdontogramaPForm.h"

#include "dental/prestaciones/UFOpcionesROdontograma.h"
#include "dental/prestaciones/UROdontogramaP.h"

#include "framework/core/UEntityBroker.h"
#include "framework/core/URelatedDataEntity.h"
#include "framework/views/UFRBaseReport.h"

#include "platform/db/DataSet.h"

using namespace qx;

QX_DEFINE_FORM_CLASS(TOdontogramaPrestacionForm)

TOdontogramaPrestacionForm::TOdontogramaPrestacionForm() = default;
TOdontogramaPrestacionForm::~TOdontogramaPrestacionForm() = default;

namespace {

// By class name: the report class may come from another module's copy of this library.
bool esInforme(const TFRBaseReport* r)
{
    // A null report skips the loop and gives false. A class derived from the wanted one also
    // matches, through its parents.
    for (const ReportClass* c = r ? r->ClassType() : nullptr; c; c = c->Parent())
        if (c->ClassName() == QLatin1String("TROdontogramaPrestacion")) return true;
    return false;
}

}  // namespace

void TOdontogramaPrestacionForm::restorePrestaciones()
{
    // The flag is taken and cleared before anything can fail, so a second call does not enable the
    // controls twice. The filter goes first, while the controls are still off, and they are
    // enabled even if ClearFilter throws.
    TRelatedDataEntity* hijas = FPHIjas;
    const bool disabled = FDisabled;
    FDisabled = false;
    if (!hijas) return;
    try {
        hijas->ClearFilter();
    } catch (...) {
        // Restoring never hides the error that brought us here.
    }
    if (disabled && hijas->Source && hijas->Source->GetDataSet()) hijas->Source->GetDataSet()->EnableControls();
}

void TOdontogramaPrestacionForm::SetUpReport()
{
    // The base runs first because FReporte is tested below. Both members are reset before the
    // early returns, which leaves restorePrestaciones nothing to undo.
    TOdontogramaForm::SetUpReport();
    FPHIjas = nullptr;
    FDisabled = false;
    auto* odontograma = qobject_cast<TRelatedDataEntity*>(DataEntity());
    if (!FReporte || !odontograma) return;
    TEntityBroker* broker = odontograma->MyEntityBroker() ? odontograma->MyEntityBroker() : EntityBroker();
    if (!broker || !broker->EntityExists(QStringLiteral("ObraSocialPaciente"))) return;
    // Stops at the first main child of the class.
    for (int i = 0, n = odontograma->GetChildCount(TEntityType::etMain); i < n && !FPHIjas; ++i)
        if (TRelatedDataEntity* c = odontograma->GetChild(TEntityType::etMain, i);
            c && c->ClaseEntidad() == QLatin1String("PrestacionOdontograma"))
            FPHIjas = c;
    TRelatedDataEntity* hijas = FPHIjas;
    if (!hijas) return;

    TEntityLookup* lookup = nullptr;
    for (int i = 0; i < hijas->getLCount() && !lookup; ++i)
        if (TEntityLookup* l = hijas->getLData(i); l && l->getClase(TLookupMember::lmChild) == QLatin1String("ObraSocialPaciente"))
            lookup = l;
    // Without such a lookup nothing is asked or filtered, but the controls are still turned off
    // below.
    if (lookup) {
        // A failure after filtering leaves the services as they were shown.
        struct Undo {
            TOdontogramaPrestacionForm* form;
            bool armed = true;
            ~Undo()
            {
                if (armed) form->restorePrestaciones();
            }
        } undo{this};
        TOpcionesROdontograma opciones(this);
        opciones.SetObraSocial(lookup);
        // The insurers offered are those of the odontogram's patient.
        if (auto* rel = dynamic_cast<TRelatedLookup*>(lookup))
            if (TRelatedLookup* parent = rel->DependsOn())
                if (TDataEntity* pacientes = parent->getEntity(TLookupMember::lmChild)) {
                    // Opened first, as Locate needs rows to search.
                    if (!pacientes->Active()) pacientes->Open();
                    TFieldMatchList m;
                    m.Add(QStringLiteral("DNI"), odontograma->Query->FieldByName(QStringLiteral("Paciente")).Value());
                    pacientes->Locate(m);
                }
        // Negative means cancelled, zero means no filter, and positive means filter. With sel 1
        // and os 8 the rows kept have OSocial 8; with sel 1 and os 0 they are those where OSocial
        // is null.
        const int sel = opciones.Seleccionar();
        if (sel < 0) {
            // After a cancel Reporte() gives null. Nothing was filtered yet, so the undo is
            // disarmed.
            FReporte.reset();
            FPHIjas = nullptr;
            undo.armed = false;
            return;
        }
        const int os = opciones.Seleccionada();
        if (sel > 0) {
            TFieldMatchList criterio;
            if (os > 0)
                criterio.Add(&hijas->Query->FieldByName(QStringLiteral("OSocial")), Variant(os));
            else
                criterio.Add(&hijas->Query->FieldByName(QStringLiteral("OSocial")), QStringLiteral("IS NULL"), Variant());
            hijas->Filter(criterio, false);
        }
        if (esInforme(FReporte.get()) && FReporte->ClassType()->ClaseEntidad() == QLatin1String("Odontograma")) {
            auto* informe = static_cast<TROdontogramaPrestacion*>(FReporte.get());
            informe->SetPrintOSocial(os > 0);
            informe->SetPrintObservaciones(opciones.Observaciones());
        }
        // From here the filter must outlive this method, until Imprimir restores the rows.
        undo.armed = false;
    }
    if (hijas->Source && hijas->Source->GetDataSet()) {
        // Keeps bound controls from following the cursor while the rows are read. FDisabled
        // records the call so that one EnableControls pairs with it.
        hijas->Source->GetDataSet()->DisableControls();
        FDisabled = true;
    }
}

void TOdontogramaPrestacionForm::Imprimir(TDataEntity* Sender)
{
    struct Restore {
        TOdontogramaPrestacionForm* form;
        ~Restore() { form->restorePrestaciones(); }
    } restore{this};
    TOdontogramaForm::Imprimir(Sender);
}
