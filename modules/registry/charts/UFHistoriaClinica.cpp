/*
 * Builds the history window's controls in code, binds them to the entity and its parent row, and
 * turns filter input into conditions on the entries. initialize creates the controls,
 * SetDataEntity points them at their data sources, and SetUpDBControls gathers the filters of
 * child windows into FHijosFiltradores. Both filter paths share that list through childConditions:
 * FiltrarHijos applies the conditions at once, while filterEntity joins them to the strip's
 * ordinary criteria. SetUpReport asks for the print range and drops the report when the user
 * cancels.
 */
#include "modules/registry/charts/UFHistoriaClinica.h"

#include "modules/registry/charts/UEHistoriaClinica.h"
#include "modules/registry/charts/UFOpcionesRHC.h"
#include "modules/registry/charts/URHistoriaClinica.h"

#include "framework/core/UDEGrid.h"
#include "framework/core/URelatedDataEntity.h"
#include "framework/views/DERadioSearch.h"
#include "framework/views/DESearchEdit.h"
#include "framework/views/UDESearchEditFrame.h"
#include "framework/views/UDESearchLookupFrame.h"
#include "framework/views/UFBFrame.h"
#include "framework/views/UFRBaseReport.h"

#include "platform/ui/AlignLayout.h"
#include "platform/ui/DBControls.h"

#include <QBoxLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QTabWidget>

using namespace qx;

QX_DEFINE_FORM_CLASS(THistoriaClinicaForm)

THistoriaClinicaForm::THistoriaClinicaForm() = default;
THistoriaClinicaForm::~THistoriaClinicaForm() = default;

void THistoriaClinicaForm::initialize()
{
    // The base goes first: DEGrid1, EditArea(), FiltrosPanel and BuscadoresPanel are used below
    // and are not created here.
    TDEBaseModificableForm::initialize();
    setWindowTitle(QStringLiteral("Historia Clínica"));
    setProperty("HelpFile", HelpFile());

    // The grid shows the provider's name from the lookup field NombreMedico in place of the number
    // stored in MEDICO.
    DEGrid1->AddColumn(QStringLiteral("FECHA"));
    DEGrid1->AddColumn(QStringLiteral("NombreMedico"));

    QWidget* area = EditArea();
    PanelPaciente = new QFrame(area);
    PanelPaciente->setObjectName(QStringLiteral("PanelPaciente"));
    PanelPaciente->setFrameShape(QFrame::StyledPanel);
    PanelPaciente->resize(PanelPaciente->width(), 24);
    auto* paciente = new QHBoxLayout(PanelPaciente);
    paciente->setContentsMargins(4, 2, 4, 2);
    DBTHC = new TDBText(PanelPaciente);
    DBTHC->setObjectName(QStringLiteral("DBTHC"));
    // While building, controls get field names alone; their sources follow in SetDataEntity. "hc"
    // and "NombreCompleto" are fields of the patient's row, not of an entry.
    DBTHC->SetDataField(QStringLiteral("hc"));
    DBTNombre = new TDBText(PanelPaciente);
    DBTNombre->setObjectName(QStringLiteral("DBTNombre"));
    DBTNombre->SetDataField(QStringLiteral("NombreCompleto"));
    DBTNombre->setAlignment(Qt::AlignCenter);
    QFont bold = DBTNombre->font();
    bold.setBold(true);
    DBTNombre->setFont(bold);
    paciente->addWidget(DBTHC);
    // The stretch of 1 gives the spare width to the name, so the number keeps its own width at the
    // left.
    paciente->addWidget(DBTNombre, 1);
    AlignLayout::SetAlign(PanelPaciente, TAlign::alTop);

    DBTEdad = new TDBText(area);
    DBTEdad->setObjectName(QStringLiteral("DBTEdad"));
    // The age depends on the entry's date, so this text is bound to the entries although it
    // describes the patient.
    DBTEdad->SetDataField(QStringLiteral("EdadPaciente"));
    DBTEdad->resize(DBTEdad->width(), 18);
    AlignLayout::SetAlign(DBTEdad, TAlign::alTop);

    RGTipo = new TDEDBRadioGroup(area);
    RGTipo->setObjectName(QStringLiteral("RGTipo"));
    RGTipo->setTitle(QStringLiteral("Tipo"));
    RGTipo->SetColumns(2);
    // Captions and values pair by position: "Anotación" writes 1 to TIPO and "Receta" writes 0.
    // Keep both lists in the same order. An entry of another type, such as 2, matches neither
    // button.
    RGTipo->SetItems({QStringLiteral("Anotación"), QStringLiteral("Receta")});
    RGTipo->SetValues({QStringLiteral("1"), QStringLiteral("0")});
    RGTipo->SetDataField(QStringLiteral("TIPO"));
    RGTipo->resize(RGTipo->width(), 44);
    AlignLayout::SetAlign(RGTipo, TAlign::alTop);

    // Pages come from child windows; without one the control stays out of sight.
    PageControl1 = new QTabWidget(area);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    PageControl1->resize(PageControl1->width(), 160);
    AlignLayout::SetAlign(PageControl1, TAlign::alBottom);
    // SetUpDBControls shows the control as soon as a child reports that it added a page.
    PageControl1->hide();

    FiltrarMedico = new TDESearchLookupFrame(FiltrosPanel);
    FiltrarMedico->setObjectName(QStringLiteral("FiltrarMedico"));
    FiltrarMedico->Label1->setText(QStringLiteral("Médico"));
    // Two different fields meet here: the user searches providers by NombreCompleto, and the DNI
    // of the one found is compared with Medico in the entries.
    FiltrarMedico->SearchLookup->SetSearchField(QStringLiteral("Medico"));
    FiltrarMedico->SearchLookup->SetLookupKeyField(QStringLiteral("DNI"));
    FiltrarMedico->SearchLookup->SetLookupSearchField(QStringLiteral("NombreCompleto"));
    // The cast is unchecked, as is the one for BuscadoresPanel below: both panels must come from
    // the base with a QHBoxLayout.
    auto* filtros = static_cast<QHBoxLayout*>(FiltrosPanel->layout());
    filtros->insertWidget(0, FiltrarMedico);
    FiltrarTipo = new TDERadioSearch(FiltrosPanel);
    FiltrarTipo->setObjectName(QStringLiteral("FiltrarTipo"));
    FiltrarTipo->setTitle(QStringLiteral("Tipo"));
    // Three items side by side: three columns.
    if (auto* box = qobject_cast<QBoxLayout*>(FiltrarTipo->layout())) box->setDirection(QBoxLayout::LeftToRight);
    FiltrarTipo->SetItems({QStringLiteral("Todo"), QStringLiteral("Anotaciones"), QStringLiteral("Recetas")});
    FiltrarTipo->SetValues({QString(), QStringLiteral("1"), QStringLiteral("0")});
    FiltrarTipo->SetSearchField(QStringLiteral("Tipo"));
    FiltrarTipo->SetSearchCriteria(QStringLiteral("="));
    filtros->insertWidget(1, FiltrarTipo);

    BuscarFecha = new TDESearchEditFrame(BuscadoresPanel);
    BuscarFecha->setObjectName(QStringLiteral("BuscarFecha"));
    BuscarFecha->SearchLabel->setText(QStringLiteral("Fecha"));
    BuscarFecha->SearchEdit->SetSearchField(QStringLiteral("Fecha"));
    // Sixteen characters hold a full date and time: 10 for dd/mm/yyyy, one space and 5 for hh:nn.
    BuscarFecha->SearchEdit->setMaxLength(16);
    static_cast<QHBoxLayout*>(BuscadoresPanel->layout())->insertWidget(0, BuscarFecha);
}

namespace {

// A field link moved from one open source to another keeps the field it found in the first;
// passing through no source makes it look the field up again.
void bindTo(TDBControl* control, DataSource* source)
{
    // An unchanged source is left alone, which spares the control a needless second field lookup.
    if (control->GetDataSource() == source) return;
    control->SetDataSource(nullptr);
    control->SetDataSource(source);
}

}  // namespace

// The type and the age read the entry's source, the patient's texts the parent's. The base runs
// first so that DataEntity() answers for the new value. Without an entity all four controls lose
// their source; without a parent just the two patient texts do.
void THistoriaClinicaForm::SetDataEntity(TDataEntity* Value)
{
    TDEBaseModificableForm::SetDataEntity(Value);
    TDataEntity* e = DataEntity();
    auto* related = qobject_cast<TRelatedDataEntity*>(e);
    TRelatedDataEntity* parent = related ? related->ParentEntity() : nullptr;
    bindTo(RGTipo, e ? e->Source.get() : nullptr);
    // The patient's texts show the parent row.
    DataSource* patient = e && parent ? parent->Source.get() : nullptr;
    bindTo(DBTHC, patient);
    bindTo(DBTNombre, patient);
    // Taken from RGTipo, which was bound above, so the age and the type read the same entry. This
    // line must stay after that one.
    bindTo(DBTEdad, RGTipo->GetDataSource());
}

void THistoriaClinicaForm::SetUpDBControls()
{
    TDEBaseModificableForm::SetUpDBControls();
    if (auto* related = qobject_cast<TRelatedDataEntity*>(DataEntity())) {
        for (int i = 0; i < related->GetChildCount(TEntityType::etChild); ++i) {
            TRelatedDataEntity* child = related->GetChild(TEntityType::etChild, i);
            // A child takes part only if it accepts the history as filter parent and its window
            // offers IHijoFiltrador; others are passed over.
            if (!child || !child->ValidFilterParent(related->ClassType())) continue;
            TDEBaseForm* pantalla = getChildForm(child->ClaseEntidad());
            auto* hijo = qobject_cast<IHijoFiltrador*>(pantalla);
            if (!hijo) continue;
            // Bound again to an entity, a window already in the strip keeps its page and control.
            const bool known = std::any_of(FHijosFiltradores.begin(), FHijosFiltradores.end(),
                                           [pantalla](const THijoFiltrador& h) { return h.Pantalla == pantalla; });
            if (known) continue;
            // The page and the filter are separate offers: a child may add a page and still put
            // nothing in the strip.
            if (hijo->AgregarPagina(PageControl1)) PageControl1->show();
            if (hijo->TextoFiltro().isEmpty()) continue;
            // The callback is handed to a control and could be called when the form is already
            // gone; the weak pointer turns such a call into nothing.
            QPointer<THistoriaClinicaForm> self(this);
            TDESearchEditFrame* control = hijo->CrearFiltro(FiltrosPanel, [self](QObject* Sender) {
                if (self) self->FiltrarHijos(Sender);
            });
            if (!control) continue;
            // Makes room for the new control: a maximum of 60 and a control of 24 give 84. The
            // limit is tested by subtraction, so a panel already at QWIDGETSIZE_MAX, which means
            // unlimited, is left as it is.
            if (PanelFiltrar->maximumHeight() < QWIDGETSIZE_MAX - control->height())
                PanelFiltrar->setMaximumHeight(PanelFiltrar->maximumHeight() + control->height());
            FHijosFiltradores.push_back({pantalla, control});
        }
    }
    // Handed over after the loop, when the children's controls already stand in the panel.
    PanelFiltrar->SetControlsPanel(FiltrosPanel);
}

// The text in a child's control decides whether its filter counts; the condition itself comes from
// TextoFiltro. A window or control destroyed meanwhile reads as null and is skipped. Two active
// children with "A=1 OR B=2" and "C=3" give "(A=1 OR B=2)" and "(C=3)".
QStringList THistoriaClinicaForm::childConditions() const
{
    QStringList conditions;
    for (const THijoFiltrador& h : FHijosFiltradores) {
        if (!h.Pantalla || !h.Control || h.Control->SearchEdit->text().isEmpty()) continue;
        if (auto* hijo = qobject_cast<IHijoFiltrador*>(h.Pantalla.data())) {
            // Each in parentheses: one child's OR must not widen another child's condition.
            const QString text = hijo->TextoFiltro();
            if (!text.isEmpty()) conditions << QLatin1Char('(') + text + QLatin1Char(')');
        }
    }
    return conditions;
}

// The sender is ignored because the entity takes one text for all children: each change rebuilds
// the whole condition, joined with AND. Clearing one control thus keeps the others' conditions,
// and clearing the last one removes the filter.
void THistoriaClinicaForm::FiltrarHijos(QObject*)
{
    auto* related = qobject_cast<TRelatedDataEntity*>(DataEntity());
    if (!related) return;
    const QStringList conditions = childConditions();
    // A condition the entity refuses is not shown as an active filter.
    const bool applied = !conditions.isEmpty() && related->ComplexFilter(conditions.join(QStringLiteral(" AND ")));
    if (!applied) related->ComplexFilter(QString());
    QPalette p = PanelFiltrar->StaticText1->palette();
    p.setColor(QPalette::WindowText, ToQColor(applied ? clHighlightText : clWindowText));
    PanelFiltrar->StaticText1->setPalette(p);
}

void THistoriaClinicaForm::filterEntity(TFieldMatchList* Criteria)
{
    // The child filters are conditions of their own, not field criteria: the strip's ordinary
    // filter carries them as complex conditions so that neither wipes the other.
    if (Criteria && !FHijosFiltradores.empty()) {
        // The children's controls sit in the same strip, so their values may be among the
        // criteria. Those are dropped here, and the conditions of the children go in below
        // instead.
        QList<Field*> childFields;
        for (const THijoFiltrador& h : FHijosFiltradores)
            if (h.Control) childFields << h.Control->SearchEdit->GetField();
        // After a deletion the next criterion moves into position i, so the index stays. The name
        // is tested first so that an "SQL" condition, which is added without a field, is not
        // compared with the child fields.
        for (int i = 0; i < Criteria->Count();) {
            if (Criteria->Strings(i) != QLatin1String("SQL") && childFields.contains(Criteria->getField(i)))
                Criteria->Delete(i);
            else
                ++i;
        }
    }
    // A null Criteria may still meet active child filters, so a local list takes its place: one
    // active child gives the base a list of one condition. A list that ends up empty is passed on
    // as null.
    TFieldMatchList own;
    TFieldMatchList* list = Criteria ? Criteria : &own;
    for (const QString& condition : childConditions()) list->Add(nullptr, QStringLiteral("SQL"), Variant(condition));
    TDEBaseModificableForm::filterEntity(list->Count() > 0 ? list : nullptr);
}

void THistoriaClinicaForm::SetUpReport()
{
    TDEBaseModificableForm::SetUpReport();
    // By class name: a descendant registered by another module is one as well.
    if (!FReporte || !es(FReporte->ClassType(), TRHistoriaClinica::StaticClass())) return;
    auto* informe = static_cast<TRHistoriaClinica*>(FReporte.get());
    TOpcionesRHC opciones(this);
    // The numbers are the positions of the captions in TOpcionesRHC: 0 for everything, 1 for the
    // selected entry. The -1 of a cancelled dialog falls to the default branch, where resetting
    // FReporte leaves no report to print.
    switch (opciones.Seleccionar()) {
    case 0: informe->SetSoloActual(false); break;
    case 1: informe->SetSoloActual(true); break;
    default: FReporte.reset(); break;  // cancelled: nothing is printed
    }
}
