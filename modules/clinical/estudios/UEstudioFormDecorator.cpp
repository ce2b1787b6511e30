/*
 * Extends the clinical history window with studies: a search control, a grid of requests and a
 * check list used while an entry is being inserted. SetDataEntity hooks the entry's dataset
 * events, which drive the rest: an insert shows the list, ticking a study opens a dialog whose
 * answers are kept in the list item, and the post writes the requests, produces the recetas and
 * returns to the grid. FInsertando separates new entries from edits, and FLlenando silences the
 * list while code changes it. The pending variant shares this code but leaves its list empty.
 */
#include "modules/clinical/estudios/UEstudioFormDecorator.h"

#include "modules/clinical/estudios/UEEstudioHC.h"
#include "modules/clinical/estudios/UEstudiosConfig.h"
#include "modules/clinical/estudios/UFormCargaDiagnostico.h"
#include "modules/registry/charts/UFHistoriaClinica.h"

#include "framework/core/UDEGrid.h"
#include "framework/core/UEntityBroker.h"
#include "framework/core/Udialogo.h"
#include "framework/views/DERadioSearch.h"
#include "framework/views/DESearchEdit.h"
#include "framework/views/UDESearchLookupFrame.h"
#include "framework/views/UFBFrame.h"
#include "framework/views/UFRBaseReport.h"

#include "platform/ui/AlignLayout.h"
#include "platform/ui/DBControls.h"

#include <QBoxLayout>
#include <QDateEdit>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QTabWidget>

using namespace qx;

namespace qx::estudios {

namespace {
// A local static is built on first use, so SetRecetaRunner can be called at any moment, even
// during static initialization.
TRecetaRunner& runner()
{
    static TRecetaRunner r;
    return r;
}
}  // namespace

// Replaces the way recetas delivers each report; an empty runner brings back direct printing or
// showing.
void SetRecetaRunner(TRecetaRunner Runner) { runner() = std::move(Runner); }

// Builds the SQL condition that keeps the entries related to one study, or returns an empty string
// when the text is not a number. " 12 " ends in MHC.estudio = 12, while "abc" and blank text give
// nothing. Only the parsed number enters the SQL, never the text typed.
QString FiltroEstudio(const QString& Texto, bool Pendientes)
{
    bool ok = false;
    const qlonglong numero = Texto.trimmed().toLongLong(&ok);
    // Parsing in 64 bits lets a value such as 3000000000 be read and then refused, since catalogue
    // numbers are handled as int.
    if (!ok || numero < INT_MIN || numero > INT_MAX) return {};
    // A request made on 1 March and received on 5 March matches the entries of both dates in the
    // general search. It matches none in the pending search, which needs Recibido to be NULL and
    // then takes only the entry of the request date.
    const QString cond = Pendientes ? QStringLiteral("MHC.Fecha = HC.Fecha AND MHC.Recibido IS NULL")
                                    : QStringLiteral("(MHC.Fecha = HC.Fecha OR MHC.Recibido = HC.Fecha)");
    return QStringLiteral("EXISTS (SELECT * FROM EstudioHC MHC WHERE MHC.Paciente = HC.Paciente AND MHC.Medico = "
                          "HC.Medico AND MHC.Tipo = HC.Tipo AND %1 AND MHC.estudio = %2)")
        .arg(cond)
        .arg(numero);
}

}  // namespace qx::estudios

// ---------------------------------------------------------------------------------------------
// TEstudioHC

QString TEstudioHC::complexFilterFields()
{
    return TBaseHCDecorator::complexFilterFields() +
           QStringLiteral(";EstudioHC;MHC;MHC.Paciente;MHC.Medico;MHC.Tipo;MHC.Fecha;MHC.estudio");
}

void TEstudioHC::SetUp()
{
    qx::Query& q = *FHCEntity->Query;
    // Created only when missing, so repeating SetUp does not duplicate it. As a calculated field
    // it has no column behind it; it gives the search control a field to name.
    if (!q.FindField(QStringLiteral("Estudio"))) q.CreateField(QStringLiteral("Estudio"), FieldType::Integer, 0, FieldKind::Calculated).SetVisible(true);
    Field& tipo = q.FieldByName(QStringLiteral("TIPO"));
    // Admits entry type 2, the studies, without lowering a larger limit already set.
    if (tipo.MaxValue() < 2) tipo.SetMaxValue(2);
}

// Answers for type 2 only; the empty string means the type is not this decorator's.
QString TEstudioHC::NombreTipo(int Tipo) { return Tipo == 2 ? QStringLiteral("Estudio") : QString(); }

// ---------------------------------------------------------------------------------------------
// TEstudioFormHC

TEstudioFormHC::~TEstudioFormHC() { unbind(); }

// Can be called repeatedly: the frame is created once and placed in the layout once, while the
// binding is tried every time.
void TEstudioFormHC::CrearFiltro()
{
    if (!FForm) return;
    if (!FFiltroHC) {
        FFiltroHC = new TDESearchLookupFrame(FForm->FiltrosPanel);
        const bool p = pendientes();
        FFiltroHC->setObjectName(p ? QStringLiteral("SearchLookupEstudioPendiente") : QStringLiteral("SearchLookupEstudio"));
        FFiltroHC->Label1->setText(p ? QStringLiteral("E.Pendiente") : QStringLiteral("Estudio"));
        FFiltroHC->SearchLookup->SetSearchField(p ? QStringLiteral("EstudioPendiente") : QStringLiteral("Estudio"));
        FFiltroHC->SearchLookup->SetLookupKeyField(QStringLiteral("numero"));
        FFiltroHC->SearchLookup->SetLookupSearchField(QStringLiteral("nombre"));
        // This mark is how filterEntity later recognises the criterion it has to turn into a
        // condition.
        FFiltroHC->SearchLookup->SetSearchCriteria(QStringLiteral("SQL"));
        // The callback holds a guarded pointer, so a search fired after the window has gone does
        // nothing.
        QPointer<TDEBaseModificableForm> form = FForm.data();
        FFiltroHC->SearchLookup->SetOnSearch([form](QObject* Sender) {
            if (form) form->DoFiltrar(Sender);
        });
        // Makes room for the new frame: a limit of 100 and a frame of 30 give 130. A panel with no
        // practical limit is left alone, as the sum would pass Qt's maximum.
        if (FForm->PanelFiltrar->maximumHeight() < QWIDGETSIZE_MAX - FFiltroHC->height())
            FForm->PanelFiltrar->setMaximumHeight(FForm->PanelFiltrar->maximumHeight() + FFiltroHC->height());
    }
    if (auto* box = qobject_cast<QBoxLayout*>(FForm->FiltrosPanel->layout()); box && box->indexOf(FFiltroHC) < 0)
        box->addWidget(FFiltroHC);
    bindFilter();
}

// Needs both the frame and the entity, which may arrive in either order. CrearFiltro and
// SetDataEntity both call it, and whichever comes second completes the binding.
void TEstudioFormHC::bindFilter()
{
    if (!FFiltroHC || !FHCEntity) return;
    if (!FFiltroHC->SearchLookup->LookupEntity()) {
        if (TEntityBroker* broker = FHCEntity->MyEntityBroker(); broker && broker->EntityExists(QStringLiteral("Estudio")))
            FFiltroHC->SearchLookup->SetLookupEntity(broker->getEntity(QStringLiteral("Estudio"), TEntityType::etLookup));
    }
    // Set on every call, because the window may have been given another entity since the last one.
    FFiltroHC->SearchLookup->SetDataSource(FHCEntity->Source.get());
}

// The chained handlers capture this object, so they must be removed before it is destroyed or
// moves to another entity; otherwise the dataset would call into a dead or unrelated decorator.
void TEstudioFormHC::unbind()
{
    if (!FHCEntity) return;
    qx::Query& q = *FHCEntity->Query;
    estudios::Desencadenar(q.AfterInsert, this);
    estudios::Desencadenar(q.AfterPost, this);
    estudios::Desencadenar(q.AfterCancel, this);
}

void TEstudioFormHC::SetDataEntity(TDataEntity* Entity)
{
    // Must come first, while FHCEntity still names the previous entity.
    unbind();
    TBaseHCFormDecorator::SetDataEntity(Entity);
    FHCEntity = dynamic_cast<TDecorableDataEntity*>(Entity);
    if (!FHCEntity) {
        if (FGrilla) FGrilla->SetDataEntity(nullptr);
        return;
    }
    // If the grid does not exist yet, SetUpDBControls does this same binding when it creates it.
    if (FGrilla) {
        FGrilla->SetDataEntity(FMyDataEntity);
        fillFromCatalogue();
    }
    bindFilter();
    qx::Query& q = *FHCEntity->Query;
    // The object passed as second argument identifies the handler, and unbind uses it to remove
    // these three again.
    estudios::Encadenar(q.AfterInsert, this, [this](DataSet& ds) { HCAfterInsert(ds); });
    estudios::Encadenar(q.AfterPost, this, [this](DataSet& ds) { HCAfterPost(ds); });
    estudios::Encadenar(q.AfterCancel, this, [this](DataSet& ds) { HCAfterCancel(ds); });
}

namespace {

// Adds the value once to a radio control's items and values, one column more.
template <class Radio>
void addValue(Radio* radio, const QString& item, const QString& value)
{
    // Tolerates a control that was not found and a value already present. Items and values are
    // matched by position, so both lists grow together.
    if (!radio || radio->Values().contains(value)) return;
    QStringList items = radio->Items();
    QStringList values = radio->Values();
    items << item;
    values << value;
    radio->SetItems(items);
    radio->SetValues(values);
}

}  // namespace

void TEstudioFormHC::SetUpDBControls()
{
    TBaseHCFormDecorator::SetUpDBControls();
    // The controls are built once, and only when there is a tab to hold them.
    if (FGrilla || !FTab) return;
    FGrilla = new TDEGrid(FTab);
    FGrilla->setObjectName(pendientes() ? QStringLiteral("GrillaPendientes") : QStringLiteral("GrillaEstudios"));
    if (pendientes()) {
        FGrilla->AddColumn(QStringLiteral("nombre")).SetTitleCaption(QStringLiteral("Estudio"));
        FGrilla->AddColumn(QStringLiteral("Fecha")).SetTitleCaption(QStringLiteral("Solicitado"));
    } else {
        TColumn& nombre = FGrilla->AddColumn(QStringLiteral("nombre"));
        nombre.SetTitleCaption(QStringLiteral("Estudio"));
        // Scales the width with the font: an average character width of 8 gives 80, and one of 7
        // gives 70.
        nombre.SetWidth(80 * FGrilla->AverageCharWidth() / 8);
        FGrilla->AddColumn(QStringLiteral("MotivoEstudio")).SetTitleCaption(QStringLiteral("Motivo"));
    }
    QPointer<TDEBaseModificableForm> form = FForm.data();
    const QString clase = ClaseSubordinada();
    FGrilla->OnDblClick = [form, clase](TDBGrid&) {
        if (form) form->ShowChildForm(clase, false);
    };
    FTab->layout()->addWidget(FGrilla);
    FCheck = new QListWidget(FTab);
    FCheck->setObjectName(pendientes() ? QStringLiteral("CheckPendientes") : QStringLiteral("CheckEstudios"));
    FCheck->setSortingEnabled(true);
    FCheck->hide();
    FTab->layout()->addWidget(FCheck);
    // Qt emits this signal for any change to an item, its stored data included, not just for the
    // check mark. FLlenando tells the code's own changes from the user's.
    connect(FCheck, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) { itemChanged(item); });
    if (!pendientes() && FForm) {
        // The entry type, in the window's radio group and in its type filter.
        addValue(FForm->findChild<TDEDBRadioGroup*>(QStringLiteral("RGTipo")), QStringLiteral("Estudio"), QStringLiteral("2"));
        if (auto* rg = FForm->findChild<TDEDBRadioGroup*>(QStringLiteral("RGTipo"))) rg->SetColumns(rg->Items().size());
        addValue(FForm->findChild<TDERadioSearch*>(QStringLiteral("FiltrarTipo")), QStringLiteral("Estudios"), QStringLiteral("2"));
    }
    // Covers the case where the entity was assigned before the controls existed.
    if (FHCEntity) {
        FGrilla->SetDataEntity(FMyDataEntity);
        fillFromCatalogue();
    }
}

void TEstudioFormHC::setGridColor(TColor Color)
{
    TBaseHCFormDecorator::setGridColor(Color);
    if (!FGrilla) return;
    QPalette p = FGrilla->palette();
    p.setColor(QPalette::Base, ToQColor(Color));
    FGrilla->setPalette(p);
}

// The grid and the check list take turns in the same tab; exactly one is meant to show.
void TEstudioFormHC::showList(bool Lista)
{
    if (FGrilla) FGrilla->setVisible(!Lista);
    if (FCheck) FCheck->setVisible(Lista);
}

// A row outside the list, or no list at all, yields a default TInfoEstudio instead of failing.
TInfoEstudio TEstudioFormHC::Info(int Row) const
{
    const QListWidgetItem* item = FCheck ? FCheck->item(Row) : nullptr;
    return item ? item->data(Qt::UserRole).value<TInfoEstudio>() : TInfoEstudio{};
}

void TEstudioFormHC::fillFromCatalogue()
{
    if (!FCheck || !FHCEntity || pendientes()) return;
    // The flag is lowered by the local object's destructor, so every return and any exception
    // leaves the list listening again.
    FLlenando = true;
    struct Done {
        bool& f;
        ~Done() { f = false; }
    } done{FLlenando};
    FCheck->clear();  // the list owns its items
    TEntityBroker* broker = FHCEntity->MyEntityBroker();
    if (!broker || !broker->EntityExists(QStringLiteral("Estudio"))) return;
    // An instance of its own: the catalogue window keeps its current study.
    TDataEntity* catalogo = broker->getEntity(QStringLiteral("Estudio"), TEntityType::etOther);
    if (!catalogo) return;
    // Gives the instance back to the broker on every way out, even if reading the catalogue fails.
    struct Release {
        TEntityBroker* b;
        TDataEntity* e;
        ~Release() { b->releaseEntity(e); }
    } release{broker, catalogo};
    if (!catalogo->Active()) catalogo->Open();
    for (catalogo->Query->First(); !catalogo->Query->Eof(); catalogo->Query->Next()) {
        TInfoEstudio info;
        info.Numero = catalogo->Query->FieldByName(QStringLiteral("numero")).AsInteger();
        info.Nombre = catalogo->Query->FieldByName(QStringLiteral("nombre")).AsString();
        info.Solicitado = Now();
        auto* item = new QListWidgetItem(info.Nombre);
        item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        // The list sorts itself by name, so a row number says nothing about the catalogue's order.
        // Each item therefore carries its own study data.
        item->setData(Qt::UserRole, QVariant::fromValue(info));
        item->setCheckState(Qt::Unchecked);
        FCheck->addItem(item);
    }
}

// Begins a new entry with nothing ticked. The flag is raised around the loop so that clearing
// marks is not taken for user input.
void TEstudioFormHC::HCAfterInsert(DataSet&)
{
    FInsertando = true;
    if (!FCheck) return;
    FLlenando = true;
    for (int i = 0; i < FCheck->count(); ++i) FCheck->item(i)->setCheckState(Qt::Unchecked);
    FLlenando = false;
    showList(true);
}

// Dropping FInsertando here keeps a later post of an edited entry from storing requests.
void TEstudioFormHC::HCAfterCancel(DataSet&)
{
    FInsertando = false;
    showList(false);
}

void TEstudioFormHC::itemChanged(QListWidgetItem* Item)
{
    // Only a tick made by the user goes on to the dialog; removing a tick needs no data, as
    // unticked studies are skipped when storing.
    if (FLlenando || !Item || Item->checkState() != Qt::Checked) return;
    marcar(Item);
}

void TEstudioFormHC::marcar(QListWidgetItem* Item)
{
    TInfoEstudio info = Item->data(Qt::UserRole).value<TInfoEstudio>();
    TFormCargaDiagnostico d(FForm);
    d.SetEstudio(info.Numero);
    d.EDiagnostico->setText(info.Diagnostico);
    if (info.Solicitado > 0) d.DateTimePicker1->setDate(ToQDate(info.Solicitado));
    // Only the diagnosis depends on the dialog being accepted; the date and the chosen elements
    // are read from it either way.
    if (d.exec() == QDialog::Accepted) info.Diagnostico = d.Diagnostico();
    info.Solicitado = d.Solicitud();
    // Emptied first so that ticking a study again replaces its earlier choice instead of adding to
    // it. Position k of both lists describes the same element.
    info.Solicitados.clear();
    info.Tipos.clear();
    for (int i = 0; i < d.CantSolicitados(); ++i) {
        info.Solicitados << d.NumeroSolicitado(i);
        info.Tipos << d.NivelSolicitado(i);
    }
    // Storing the data emits itemChanged while the item is still ticked, which without the flag
    // would open the dialog again.
    FLlenando = true;
    Item->setData(Qt::UserRole, QVariant::fromValue(info));
    FLlenando = false;
}

// Acts on the post of a new entry only. Requests are stored before the recetas because these look
// up each stored request; an exception while storing skips the remaining steps.
void TEstudioFormHC::HCAfterPost(DataSet&)
{
    if (!FInsertando) return;
    // Lowered before the work starts, so another post caused by it, or one after a failure, does
    // not store the requests twice.
    FInsertando = false;
    storeRequests();
    recetas();
    if (auto* related = dynamic_cast<TRelatedDataEntity*>(FHCEntity.data())) related->Refresh();
    showList(false);
}

void TEstudioFormHC::storeRequests()
{
    auto* pedidos = dynamic_cast<TEntidadEstudioHC*>(FMyDataEntity.data());
    if (!pedidos || !FCheck) return;
    const bool was = pedidos->segundoPlano();
    // The previous setting is put back by the destructor below, also when a post throws.
    pedidos->setSegundoPlano(true);
    struct Restore {
        TDataEntity* e;
        bool was;
        ~Restore() { e->setSegundoPlano(was); }
    } restore{pedidos, was};
    if (!pedidos->Active()) pedidos->Open();
    for (int i = 0; i < FCheck->count(); ++i) {
        if (FCheck->item(i)->checkState() != Qt::Checked) continue;
        const TInfoEstudio info = Info(i);
        // The request stays in insert state while its print lines are added, and is posted after
        // them.
        pedidos->Query->Append();
        pedidos->Query->FieldByName(QStringLiteral("Estudio")).SetAsInteger(info.Numero);
        pedidos->Query->FieldByName(QStringLiteral("Diagnostico")).SetAsString(info.Diagnostico);
        pedidos->Query->FieldByName(QStringLiteral("Solicitado")).SetAsDateTime(info.Solicitado);
        std::exception_ptr failed;
        if (!info.Solicitados.isEmpty()) {
            try {
                TRelatedDataEntity* lineas = pedidos->Solicitados();
                if (lineas) {
                    if (!lineas->Active()) lineas->Open();
                    for (int k = 0; k < info.Solicitados.size(); ++k) {
                        lineas->Query->Append();
                        lineas->Query->FieldByName(QStringLiteral("Imprimir")).SetAsInteger(info.Solicitados[k]);
                        // The position in the dialog's choice becomes the print order, starting at
                        // 0: three elements get 0, 1 and 2.
                        lineas->Query->FieldByName(QStringLiteral("Orden")).SetAsInteger(k);
                        lineas->Query->FieldByName(QStringLiteral("NivelYTipo")).SetAsInteger(info.Tipos.value(k));
                        lineas->Query->Post();
                    }
                }
            } catch (...) {
                failed = std::current_exception();
            }
        }
        // The request stands even when its lines could not be written.
        pedidos->Query->Post();
        // The error waited until the request was posted and now goes to the caller, so the ticked
        // studies after this one are not stored.
        if (failed) std::rethrow_exception(failed);
    }
}

void TEstudioFormHC::recetas()
{
    TConfigEstudiosForm* config = ConfigEstudiosForm();
    if (!config || !config->haceAlgo() || !FMyDataEntity || !FCheck) return;
    // The report is obtained once and reused for later entries.
    if (!FReceta) FReceta = ReportBroker().getReport(QStringLiteral("EstudioHistoriaClinica"), TReportUse::ruNewest);
    if (!FReceta) return;
    FReceta->SetEntity(FMyDataEntity);
    const bool imprimir = config->ImprimeTodo() || config->PreguntaImprime();
    bool todos = config->ImprimeTodo() || config->MuestraTodo();
    for (int i = 0; i < FCheck->count(); ++i) {
        if (FCheck->item(i)->checkState() != Qt::Checked) continue;
        const TInfoEstudio info = Info(i);
        // Moves the entity bound to the report to this study's request; a study without a stored
        // request is passed over.
        if (!FMyDataEntity->Query->Locate(QStringLiteral("Estudio"), info.Numero)) continue;
        if (!todos) {
            const QString pregunta = imprimir ? QStringLiteral("¿Imprimir la receta para el estudio \"%1\"?")
                                              : QStringLiteral("¿Mostrar la receta para el estudio \"%1\"?");
            const int answer = MessageDlg(pregunta.arg(info.Nombre), TMsgDlgType::mtConfirmation, mbYes | mbNo | mbYesToAll);
            // "Yes to all" covers this study and the rest, while any answer other than yes skips
            // just this one.
            if (answer == mrYesToAll) todos = true;
            else if (answer != mrYes) continue;
        }
        // An installed runner takes over completely and is told whether to print or show.
        if (const estudios::TRecetaRunner& run = estudios::runner())
            run(*FReceta, imprimir);
        else if (imprimir)
            FReceta->Imprimir();
        else
            FReceta->Mostrar();
    }
}

// Replaces the study typed in the search control with the condition from FiltroEstudio: a
// criterion holding 12 becomes an EXISTS clause for study 12. With no text there is nothing to
// translate.
void TEstudioFormHC::filterEntity(TFieldMatchList* Criteria)
{
    TBaseHCFormDecorator::filterEntity(Criteria);
    if (!Criteria || !FCheck || !FFiltroHC) return;
    const QString text = FFiltroHC->SearchLookup->text();
    if (text.isEmpty() || !FHCEntity) return;
    const Field* own = FHCEntity->Query->FindField(pendientes() ? QStringLiteral("EstudioPendiente") : QStringLiteral("Estudio"));
    for (int i = 0; i < Criteria->Count(); ++i) {
        if (Criteria->Strings(i) != QLatin1String("SQL")) continue;
        // The criterion is recognised by its field or, failing that, by holding the same text as
        // the control. Other SQL criteria pass untouched.
        if (Criteria->getField(i) != own && Criteria->getValue(i).toString() != text) continue;
        const QString cond = estudios::FiltroEstudio(Criteria->getValue(i).toString(), pendientes());
        // Only a catalogue number makes a condition; any other text filters nothing.
        if (cond.isEmpty())
            Criteria->Delete(i);
        else
            Criteria->setValue(i, Variant(cond));
        // One criterion is translated per call. Leaving here also avoids going on with an index
        // that a deletion has shifted.
        return;
    }
}
