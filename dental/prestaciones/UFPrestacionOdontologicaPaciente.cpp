/*
 * Edits and filters the dental services of one patient, with a tooth chart that works in both
 * directions: picking a tooth locates a row while browsing and fills the tooth fields while
 * editing. SetDataEntity ties everything to the entity: it finds the patient's source for the
 * name, gives the rows to the chart and chains a handler onto the field Diente so the faces follow
 * the tooth number. Two actions mark a service as performed, one inside an open edit and one that
 * opens and posts its own. The size of the chart and the state of the performed group are kept as
 * preferences.
 */
#include "dental/prestaciones/UFPrestacionOdontologicaPaciente.h"

#include "dental/charts/Diente.h"
#include "dental/charts/PanelOperaciones.h"
#include "dental/charts/UCuspelConfig.h"
#include "dental/charts/UDBOdontograma.h"
#include "dental/charts/UDEDBCarasFrame.h"

#include "framework/core/IPrefStore.h"
#include "framework/core/UDEGrid.h"
#include "framework/core/UEntityBroker.h"
#include "framework/core/URelatedDataEntity.h"
#include "framework/frames/UDEDBEditFrame.h"
#include "framework/frames/UDEDBLookupEdit.h"
#include "framework/views/UDESearchEditFrame.h"
#include "framework/views/UDESearchLookupFrame.h"

#include "platform/db/DataSet.h"
#include "platform/db/DataSource.h"
#include "platform/ui/Actions.h"
#include "platform/ui/AlignLayout.h"
#include "platform/ui/DBControls.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QEvent>
#include "platform/core/DateTime.h"
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>

using namespace qx;

QX_DEFINE_FORM_CLASS(TPrestacionOdontologicaPacienteForm)

namespace {

const char* const kTag = "Tag";
// Which window's handler the field "Diente" of an entity runs now.
const char* const kDienteHook = "qxDienteHook";
// Shrunk and full height of the performed group. They become its minimum and maximum height, which
// AGPRealizacionExecute reads back to tell the two states apart.
constexpr int kGroupMin = 26;
constexpr int kGroupMax = 90;

// Insert counts as editing, and a null source is neither editing nor browsing, so callers may pass
// whatever the entity gives them.
bool editing(const DataSource* s)
{
    return s && (s->State() == DataSetState::Edit || s->State() == DataSetState::Insert);
}
bool browsing(const DataSource* s) { return s && s->State() == DataSetState::Browse; }

// Performed: the calculated flag, or in an edit the date it is computed from (the flag follows
// only when the row is calculated again).
bool realizada(const DataSet& q)
{
    if (!q.Active()) return false;
    const Field* f = q.FindField(QStringLiteral("RealizadaBool"));
    const Field* fecha = q.FindField(QStringLiteral("Realizada"));
    // The date field decides alone during an edit or insert: null and 0 both mean not performed. A
    // row just marked therefore reads as performed before it is posted.
    if (fecha && (q.State() == DataSetState::Edit || q.State() == DataSetState::Insert))
        return !fecha->IsNull() && fecha->AsDateTime() > 0;
    return f && !f->IsNull() && f->AsBoolean();
}

}  // namespace

TPrestacionOdontologicaPacienteForm::TPrestacionOdontologicaPacienteForm() = default;

// Gives the field Diente its earlier handler back, since the entity can outlive this window.
TPrestacionOdontologicaPacienteForm::~TPrestacionOdontologicaPacienteForm() { unhookDiente(); }

void TPrestacionOdontologicaPacienteForm::initialize()
{
    TDEBaseForm::initialize();
    setWindowTitle(QStringLiteral("Prestaciones Odontológicas Paciente"));
    DEGrid1->AddColumn(QStringLiteral("Fecha")).SetTitleCaption(QStringLiteral("Planificada"));
    DEGrid1->AddColumn(QStringLiteral("Operacion")).SetTitleCaption(QStringLiteral("Prestación"));
    DEGrid1->AddColumn(QStringLiteral("Realizada"));

    // Room for the chart at its designed size.
    ControlBox->resize(420, ControlBox->height());
    QWidget* area = EditArea();
    DBText1 = new TDBText(area);
    DBText1->setObjectName(QStringLiteral("DBText1"));
    DBText1->SetDataField(QStringLiteral("NombreCompleto"));
    // With automatic sizing off, the label keeps the 22 pixel band set below and the name is
    // centred across it.
    DBText1->AutoSize = false;
    DBText1->setAlignment(Qt::AlignCenter);
    QFont bold = DBText1->font();
    bold.setBold(true);
    DBText1->setFont(bold);
    DBText1->resize(DBText1->width(), 22);
    AlignLayout::SetAlign(DBText1, TAlign::alTop);

    DBOdontograma1 = new TDBViewOdontograma(area);
    DBOdontograma1->setObjectName(QStringLiteral("DBOdontograma1"));
    DBOdontograma1->resize(DBOdontograma1->width(), 176);
    DBOdontograma1->SetLineColor(clBlack);
    DBOdontograma1->SetPartesLateral(2);
    DBOdontograma1->SetPartesCentro(3);
    DBOdontograma1->SetDistanciaEntreDiagramas(4);
    DBOdontograma1->SetColor(clWindow);
    DBOdontograma1->SetShowing(true);
    DBOdontograma1->SetPrestacionesField(QStringLiteral("Representacion"));
    DBOdontograma1->AfterOperationLoad = [this](TOperacion& op) { DBOdontograma1AfterOperationLoad(op); };
    DBOdontograma1->OnDienteChange = [this](QObject*) { DBOdontograma1DienteChange(); };
    DBOdontograma1->OnDblClick = [this](QObject*) { DBOdontograma1DblClick(); };
    AlignLayout::SetAlign(DBOdontograma1, TAlign::alTop);

    Splitter4 = new QWidget(area);
    Splitter4->setObjectName(QStringLiteral("Splitter4"));
    Splitter4->setProperty(kTag, 1);
    Splitter4->setCursor(Qt::SplitVCursor);
    Splitter4->resize(Splitter4->width(), 3);
    AlignLayout::SetAlign(Splitter4, TAlign::alTop);

    Panel3 = new QFrame(area);
    Panel3->setObjectName(QStringLiteral("Panel3"));
    Panel3->setProperty(kTag, 8);
    auto* p3 = new QHBoxLayout(Panel3);
    p3->setContentsMargins(0, 0, 0, 0);
    DienteFrame = new TDEDBEditFrame(Panel3);
    DienteFrame->setObjectName(QStringLiteral("DienteFrame"));
    DienteFrame->SetDataField(0, QStringLiteral("Diente"));
    DEDBEditFrame2 = new TDEDBEditFrame(Panel3);
    DEDBEditFrame2->setObjectName(QStringLiteral("DEDBEditFrame2"));
    DEDBEditFrame2->SetDataField(0, QStringLiteral("DienteAuxiliar"));
    p3->addWidget(DienteFrame, 1);
    p3->addWidget(DEDBEditFrame2, 1);
    Panel3->resize(Panel3->width(), 26);
    AlignLayout::SetAlign(Panel3, TAlign::alTop);

    DEDBCarasFrame1 = new TDEDBCarasFrame(area);
    DEDBCarasFrame1->setObjectName(QStringLiteral("DEDBCarasFrame1"));
    DEDBCarasFrame1->setProperty(kTag, 9);
    DEDBCarasFrame1->SetDataField(0, QStringLiteral("Caras"));
    DEDBCarasFrame1->DBCarasCheck1->DienteField = QStringLiteral("Diente");
    AlignLayout::SetAlign(DEDBCarasFrame1, TAlign::alTop);

    // After the faces: who performed the service and when, shrunk to its check box by Ctrl+F9.
    GroupBox1 = new QGroupBox(QStringLiteral("Realización"), area);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->setProperty(kTag, 10);
    GroupBox1->setMinimumHeight(kGroupMin);
    GroupBox1->setMaximumHeight(kGroupMax);
    DEDBEditFrame1 = new TDEDBEditFrame(GroupBox1);
    DEDBEditFrame1->setObjectName(QStringLiteral("DEDBEditFrame1"));
    DEDBEditFrame1->SetDataField(0, QStringLiteral("Realizada"));
    DEDBLookupEditFrame1 = new TDEDBLookupEditFrame(GroupBox1);
    DEDBLookupEditFrame1->setObjectName(QStringLiteral("DEDBLookupEditFrame1"));
    DEDBLookupEditFrame1->SetDataField(0, QStringLiteral("Realizador"));
    DEDBLookupEditFrame1->SetDataField(1, QStringLiteral("NombreRealizador"));
    CheckBox1 = new QCheckBox(QStringLiteral("Realizada"), GroupBox1);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    BRealizadaGP = new QPushButton(QStringLiteral("+|-"), GroupBox1);
    BRealizadaGP->setObjectName(QStringLiteral("BRealizadaGP"));
    BRealizadaGP->setFixedSize(24, 18);
    BRealizadaGP->setFocusPolicy(Qt::NoFocus);
    GroupBox1->resize(GroupBox1->width(), kGroupMax);
    AlignLayout::SetAlign(GroupBox1, TAlign::alTop);

    // Filters, top to bottom.
    auto* filtros = static_cast<QBoxLayout*>(FiltrosPanel->layout());
    // The cast is static, so the panel's layout has to be a QBoxLayout by the time this runs.
    filtros->setDirection(QBoxLayout::TopToBottom);
    filtros->setSpacing(1);
    // Insert position, raised by each filter: the five take positions 0 to 4, ahead of whatever
    // the layout already holds.
    int at = 0;
    // The field is the one searched in the service rows; key and shown belong to the looked-up
    // entity, as its key and its readable text. The caption is read as UTF-8 because it may carry
    // accents, as in "Prestación"; the other names are plain ASCII.
    auto lookupFilter = [&](const char* name, const char* caption, const char* field, const char* key, const char* shown) {
        auto* f = new TDESearchLookupFrame(FiltrosPanel);
        f->setObjectName(QString::fromLatin1(name));
        f->Label1->setText(QString::fromUtf8(caption));
        f->SearchLookup->SetSearchField(QString::fromLatin1(field));
        f->SearchLookup->SetLookupKeyField(QString::fromLatin1(key));
        f->SearchLookup->SetLookupSearchField(QString::fromLatin1(shown));
        filtros->insertWidget(at++, f);
    };
    lookupFilter("FiltrarOSocial", "Obra Social", "OSocial", "OSocial", "Descripcion");
    lookupFilter("FiltrarPrestador", "Prestador", "Medico", "DNI", "NombreCompleto");
    lookupFilter("FiltrarPrestacion", "Prestación", "Operacion", "Codigo", "Descripcion");
    auto* diente = new TDESearchEditFrame(FiltrosPanel);
    diente->setObjectName(QStringLiteral("FiltrarDiente"));
    diente->SearchLabel->setText(QStringLiteral("Diente"));
    diente->SearchEdit->SetSearchField(QStringLiteral("Diente"));
    diente->SearchEdit->setMaxLength(2);
    filtros->insertWidget(at++, diente);
    lookupFilter("FiltrarRealizador", "Realizador", "Realizador", "DNI", "NombreCompleto");
    PanelFiltrado->setMinimumHeight(32);
    PanelFiltrado->setMaximumHeight(154);
    PanelFiltrado->resize(PanelFiltrado->width(), 154);

    ARealizar = new TAction(this, QStringLiteral("ARealizar"), ActionList1);
    ARealizar->setCaption(QStringLiteral("Realizada"));
    ARealizar->setCheckable(true);
    ARealizar->OnExecute = [this](TAction*) { ARealizarExecute(); };
    ARealizar->OnUpdate = [this](TAction*) { ARealizarUpdate(); };
    // The counterpart of ARealizar for a row that is only being browsed: it opens the edit,
    // toggles and posts. ARealizar is enabled only in an edit or insert and this one only in
    // browse, so the two are not offered together.
    ARealizacion = new TAction(this, QStringLiteral("ARealizacion"), ActionList1);
    ARealizacion->setCaption(QStringLiteral("Realizada"));
    ARealizacion->setShortCut(QKeySequence(Qt::CTRL | Qt::Key_R));
    ARealizacion->OnExecute = [this](TAction*) { ARealizacionExecute(); };
    ARealizacion->OnUpdate = [this](TAction*) { ARealizacionUpdate(); };
    AGPRealizacion = new TAction(this, QStringLiteral("AGPRealizacion"), ActionList1);
    AGPRealizacion->setCaption(QStringLiteral("Agrandar/Achicar"));
    AGPRealizacion->setCheckable(true);
    // Starts checked because the group starts at its full height. LoadPrefs compares the saved
    // state with this check, so the two have to agree from the beginning.
    AGPRealizacion->setChecked(true);
    AGPRealizacion->setShortCut(QKeySequence(Qt::CTRL | Qt::Key_F9));
    AGPRealizacion->OnExecute = [this](TAction*) { AGPRealizacionExecute(); };
    PMFilBus->addAction(ARealizacion);
    PMImprimir->setVisible(true);

    // The check box shows the action: clicking it runs the action, never toggles on its own.
    connect(CheckBox1, &QCheckBox::clicked, this, [this] {
        ARealizar->Execute();
        CheckBox1->setChecked(ARealizar->isChecked());
    });
    // Carries the action's state to the check box whenever an update changes it. Setting the check
    // from code does not emit clicked, so this cannot run the action again.
    connect(ARealizar, &QAction::changed, this, [this] {
        CheckBox1->setEnabled(ARealizar->isEnabled());
        CheckBox1->setChecked(ARealizar->isChecked());
    });
    // The controls in the group are placed by hand, so its resize events have to reach
    // layoutGroupBox.
    GroupBox1->installEventFilter(this);
    connect(BRealizadaGP, &QPushButton::clicked, this, [this] { AGPRealizacionExecute(); });
    layoutGroupBox();
}

void TPrestacionOdontologicaPacienteForm::FormCreate()
{
    TDEBaseForm::FormCreate();
    // Never shown: the object is kept as the source of the colours that
    // DBOdontograma1AfterOperationLoad gives to the operations. Until it exists, that handler
    // leaves operations as they are.
    FColores = new TColoresOperacion(this);
    FColores->hide();
    RegisterColoresOperacion(FColores);
}

void TPrestacionOdontologicaPacienteForm::layoutGroupBox()
{
    // The check box and the button on the caption's line: all a shrunk box shows.
    const int w = std::max(GroupBox1->width(), 200);
    // With a title 70 wide, left is 90; at the least width of 200 the check box then gets 200 - 90
    // - 36 = 74 and the button spans 170 to 194, clear of it.
    const int left = GroupBox1->fontMetrics().horizontalAdvance(GroupBox1->title()) + 20;
    CheckBox1->setGeometry(left, 2, std::max(60, w - left - 36), 20);
    BRealizadaGP->move(w - 30, 3);
    // The edit rows start at 26, exactly the shrunk height, so a shrunk group has no room for
    // them. The second ends at 82, inside the full height of 90.
    DEDBEditFrame1->setGeometry(4, 26, w - 8, 26);
    DEDBLookupEditFrame1->setGeometry(4, 56, w - 8, 26);
}

bool TPrestacionOdontologicaPacienteForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == GroupBox1 && event->type() == QEvent::Resize) layoutGroupBox();
    return TDEBaseForm::eventFilter(watched, event);
}

// Takes this window's handler off the field Diente. FHooked is cleared first, so a second call
// does nothing, and an entity that is gone or has no query needs no more work.
void TPrestacionOdontologicaPacienteForm::unhookDiente()
{
    TDataEntity* e = FHooked;
    FHooked = nullptr;
    if (!e || !e->Query) return;
    // Another window bound later chains to ours; its handler stays.
    if (e->property(kDienteHook).value<QObject*>() != this) return;
    // Puts back the handler found when hooking, whatever it was, and then clears the mark that
    // names this window as the owner.
    if (Field* f = e->Query->FindField(QStringLiteral("Diente"))) f->OnValidate = FOldDVal;
    e->setProperty(kDienteHook, QVariant());
    FOldDVal = nullptr;
}

void TPrestacionOdontologicaPacienteForm::SetDataEntity(TDataEntity* Value)
{
    // Has to come before the base takes the new entity, while the old one is still the one hooked.
    // Setting the same entity again keeps its hook.
    if (Value != FHooked) unhookDiente();
    TDEBaseForm::SetDataEntity(Value);
    TDataEntity* e = DataEntity();
    // The entity's own broker goes before the window's. Without an entity, or without an entity
    // class Prestador in the broker, the performer's row is hidden.
    TEntityBroker* broker = e ? (e->MyEntityBroker() ? e->MyEntityBroker() : EntityBroker()) : nullptr;
    const bool realizador = broker && broker->EntityExists(QStringLiteral("Prestador"));
    DEDBLookupEditFrame1->setVisible(realizador);

    DataSource* paciente = nullptr;
    DataSource* filas = nullptr;
    if (e && e->Query && e->Query->Active()) {
        // Rows reach the chart only from an active query; otherwise filas stays null and the chart
        // is unbound at the end.
        filas = e->Source.get();
        if (auto* rel = qobject_cast<TRelatedDataEntity*>(e))
            if (TRelatedDataEntity* parent = rel->ParentEntity()) {
                // A service may hang directly from the patient or from something in between. In
                // the second case the grandparent's source is used, without checking its class.
                if (parent->ClaseEntidad() == QLatin1String("Paciente")) paciente = parent->Source.get();
                else if (TRelatedDataEntity* abuelo = parent->ParentEntity()) paciente = abuelo->Source.get();
            }
        // Hooks once for each entity: chaining again on the same one would make the handler call
        // itself as its own predecessor and run the update twice.
        if (FHooked != e)
            if (Field* f = e->Query->FindField(QStringLiteral("Diente"))) {
                FOldDVal = f->OnValidate;
                FHooked = e;
                e->setProperty(kDienteHook, QVariant::fromValue<QObject*>(this));
                // The handler is stored in the field and may stay there after this window closes,
                // if another window has chained onto it. The guarded pointer then skips the faces,
                // and previo is held by value so the earlier handler still runs.
                QPointer<TPrestacionOdontologicaPacienteForm> self(this);
                Field::NotifyEvent previo = FOldDVal;
                f->OnValidate = [self, previo](Field& Sender) {
                    if (previo) previo(Sender);
                    // A null tooth is passed on as 0.
                    if (self) self->DEDBCarasFrame1->DBCarasCheck1->SetNumeroDiente(Sender.IsNull() ? 0 : Sender.AsInteger());
                };
            }
    }
    // As the label is released through null before it takes the new source, an unchanged patient
    // costs no rebinding.
    if (DBText1->GetDataSource() != paciente) {
        DBText1->SetDataSource(nullptr);
        DBText1->SetDataSource(paciente);
    }
    DBOdontograma1->SetPrestacionesSource(filas);
}

namespace {

// Leaves out untouched when the text is not a whole number, so the caller's default survives:
// LoadPrefs passes the chart's current height and keeps it if the saved text is "abc".
bool number(const QString& s, int& out)
{
    bool ok = false;
    const int v = s.trimmed().toInt(&ok);
    if (ok) out = v;
    return ok;
}

}  // namespace

void TPrestacionOdontologicaPacienteForm::LoadPrefs()
{
    TDEBaseForm::LoadPrefs();
    if (!PrefStore()) return;
    QString v;
    if (PrefStore()->Load(objectName(), QStringLiteral("RealizadaG"), v)) {
        const bool grande = v.trimmed().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
        // AGPRealizacionExecute toggles, so it is called only when the saved state differs. With
        // the group full, a saved "false" shrinks it and a saved "true" does nothing.
        if (grande != AGPRealizacion->isChecked()) AGPRealizacionExecute();
    }
    v.clear();
    int h = DBOdontograma1->height();
    if (PrefStore()->Load(objectName(), QStringLiteral("OdontogramaSize"), v)) number(v, h);
    // A saved 0 or negative height becomes 1. The controls are arranged afterwards because the
    // splitter's place depends on this height.
    DBOdontograma1->resize(DBOdontograma1->width(), std::max(1, h));
    ArrangeControls();
}

void TPrestacionOdontologicaPacienteForm::SavePrefs()
{
    TDEBaseForm::SavePrefs();
    if (!PrefStore()) return;
    PrefStore()->Save(objectName(), QStringLiteral("RealizadaG"),
                      AGPRealizacion->isChecked() ? QStringLiteral("true") : QStringLiteral("false"));
    // The height is written as plain decimal text, the form that number reads back.
    PrefStore()->Save(objectName(), QStringLiteral("OdontogramaSize"), QString::number(DBOdontograma1->height()));
}

void TPrestacionOdontologicaPacienteForm::ArrangeControls()
{
    TDEBaseForm::ArrangeControls();
    if (Splitter4 && DBOdontograma1) {
        // The splitter goes to the chart's lower edge before the realign, so the pass runs with
        // positions that match the chart's new height. A chart at 22 with a height of 176 puts it
        // at 198.
        Splitter4->move(Splitter4->x(), DBOdontograma1->y() + DBOdontograma1->height());
        AlignLayout::Of(EditArea())->Realign();
    }
    if (GroupBox1) layoutGroupBox();
}

void TPrestacionOdontologicaPacienteForm::DBOdontograma1AfterOperationLoad(TOperacion& Sender)
{
    // Only active and previous operations are recoloured; those in other states keep the colours
    // they were loaded with. Index 0 gives the main colour and index 1 the extra one.
    if (!FColores || (Sender.Estado() != eoActiva && Sender.Estado() != eoPrevia)) return;
    Sender.SetOpColor(FColores->GetColor(Sender.Estado(), 0));
    Sender.SetExtraColor(FColores->GetColor(Sender.Estado(), 1));
}

// The data set's state decides what a picked tooth means: a search while browsing, a value while
// editing. In any other state, or without a current tooth, nothing happens.
void TPrestacionOdontologicaPacienteForm::DBOdontograma1DienteChange()
{
    TDataEntity* e = DataEntity();
    TDiente* d = DBOdontograma1->CurrentDiente();
    if (!e || !e->Source || !d) return;
    const int numero = d->getNum();
    if (browsing(e->Source.get())) {
        // The match list is made on the first pick and kept. Later picks replace the value of its
        // single entry, so it never holds two teeth at once.
        if (!FDCMatch) FDCMatch = std::make_unique<TFieldMatchList>();
        if (FDCMatch->Count() == 0) FDCMatch->Add(QStringLiteral("Diente"), Variant(numero));
        else FDCMatch->setValue(0, Variant(numero));
        e->Locate(*FDCMatch);
    } else if (editing(e->Source.get())) {
        Field& diente = e->Query->FieldByName(QStringLiteral("Diente"));
        const TOperacion* op = DBOdontograma1->GetOpCount() > 0 ? DBOdontograma1->GetOperacion(0) : nullptr;
        // An operation over several teeth takes two picks, and FLastDSet remembers which field was
        // filled last. Picking 11, 13 and 21 in turn sets Diente to 11, DienteAuxiliar to 13 and
        // then Diente to 21, starting over. For an operation on one tooth, or when the chart holds
        // none, each pick goes to Diente.
        if (!diente.IsNull() && op && op->CantDientes() > 1 && FLastDSet == 1) {
            e->Query->FieldByName(QStringLiteral("DienteAuxiliar")).SetAsInteger(numero);
            FLastDSet = 2;
        } else {
            diente.SetAsInteger(numero);
            FLastDSet = 1;
        }
    }
}

void TPrestacionOdontologicaPacienteForm::DBOdontograma1DblClick()
{
    TDataEntity* e = DataEntity();
    TDiente* d = DBOdontograma1->CurrentDiente();
    // Faces belong to the row, so a double click while browsing is ignored instead of changing it.
    if (!e || !e->Source || browsing(e->Source.get()) || !d) return;
    TDBCarasCheck* caras = DEDBCarasFrame1->DBCarasCheck1;
    const TCaraDiente cara = d->FocusedCara();
    // Toggles the face under the focus through the same control the user can click, so both ways
    // lead to one value.
    caras->SetCaras(cara, !caras->Caras(cara));
}

void TPrestacionOdontologicaPacienteForm::ARealizarUpdate()
{
    TDataEntity* e = DataEntity();
    const bool on = e && editing(e->Source.get());
    // The check follows the row in browse too, although the action can only be run in an edit.
    // Changes reach CheckBox1 through the action's changed signal.
    ARealizar->setEnabled(on);
    ARealizar->setChecked(e && realizada(*e->Query));
}

// Toggles the performed state of the row being edited, without posting it. Undoing clears both
// date and performer; marking sets the current time and proposes the planning provider as
// performer.
void TPrestacionOdontologicaPacienteForm::ARealizarExecute()
{
    TDataEntity* e = DataEntity();
    if (!e || !editing(e->Source.get())) return;
    DataSet& q = *e->Query;
    bool hecha = false;
    {
        // The calculated flag is read fresh, whatever the data set's own setting.
        struct Restore {
            DataSet& q;
            bool was;
            // Runs however the block is left, so an exception while reading also gives the data
            // set its own setting back.
            ~Restore() { q.SetAutoCalcFields(was); }
        } restore{q, q.AutoCalcFields()};
        q.SetAutoCalcFields(true);
        hecha = realizada(q);
    }
    if (hecha) {
        q.FieldByName(QStringLiteral("Realizada")).SetAsInteger(0);
        q.FieldByName(QStringLiteral("Realizada")).Clear();
        q.FieldByName(QStringLiteral("Realizador")).Clear();
    } else {
        q.FieldByName(QStringLiteral("Realizada")).SetAsDateTime(qx::Now());
        // A row without a planning provider (none given, or 0 after the provider was deleted)
        // is performed by nobody yet, instead of being refused as an unknown provider.
        const Variant medico = q.FieldByName(QStringLiteral("Medico")).Value();
        Field& realizador = q.FieldByName(QStringLiteral("Realizador"));
        // With Medico null or 0 the performer is cleared; with 25 it becomes 25.
        if (medico.isEmptyOrNull() || medico.toDouble() <= 0)
            realizador.Clear();
        else
            realizador.SetValue(medico);
    }
    // Refreshes the action at once from the new date, so the check box's click handler, which
    // reads the check right after Execute, shows the right state.
    ARealizarUpdate();
}

void TPrestacionOdontologicaPacienteForm::ARealizacionUpdate()
{
    TDataEntity* e = DataEntity();
    // The tests are ordered so that the query is known to exist before it is asked anything. An
    // empty data set has no row to mark, so it disables the action.
    const bool on = e && e->Query && e->Query->Active() && !e->Query->IsEmpty() && browsing(e->Source.get());
    ARealizacion->setEnabled(on);
    if (!on) return;
    // Must come before the caption, which reads the check this call sets. The caption names what
    // running the action will do: on a performed row it says "No Realizada".
    ARealizarUpdate();
    ARealizacion->setCaption(ARealizar->isChecked() ? QStringLiteral("No Realizada") : QStringLiteral("Realizada"));
}

// Marks or unmarks a browsed row in one step. Edit has to come first, because ARealizarExecute
// returns without doing anything when the source is not in an edit.
void TPrestacionOdontologicaPacienteForm::ARealizacionExecute()
{
    TDataEntity* e = DataEntity();
    if (!e || !e->Query) return;
    e->Query->Edit();
    try {
        ARealizarExecute();
        e->Query->Post();
    } catch (...) {
        // A failed toggle or post would leave the row in edit, so the change is cancelled before
        // the exception goes on to the caller. The state is tested first because the failure may
        // have come when no edit was open.
        if (!browsing(e->Source.get())) e->Query->Cancel();
        throw;
    }
    // Covers a Post that returns without an exception but leaves the data set out of browse.
    if (!browsing(e->Source.get())) e->Query->Cancel();
}

void TPrestacionOdontologicaPacienteForm::AGPRealizacionExecute()
{
    // The height, not the action's check, tells the state: at 26 the group grows to 90, and at any
    // greater height it shrinks to 26. The shortcut, the button and LoadPrefs can therefore all
    // call this, whatever the check says at that moment.
    if (GroupBox1->height() <= GroupBox1->minimumHeight()) {
        GroupBox1->resize(GroupBox1->width(), GroupBox1->maximumHeight());
        DEDBEditFrame1->show();
        TDataEntity* e = DataEntity();
        TEntityBroker* broker = e ? (e->MyEntityBroker() ? e->MyEntityBroker() : EntityBroker()) : nullptr;
        // Growing must not bring back a performer's row that SetDataEntity hid, so the broker is
        // asked again. Without an entity the row is shown.
        DEDBLookupEditFrame1->setVisible(!e || (broker && broker->EntityExists(QStringLiteral("Prestador"))));
        AGPRealizacion->setChecked(true);
    } else {
        // The edits are hidden as well as cut off, which keeps the Tab key from reaching them in a
        // shrunk group.
        DEDBEditFrame1->hide();
        DEDBLookupEditFrame1->hide();
        GroupBox1->resize(GroupBox1->width(), GroupBox1->minimumHeight());
        // Set explicitly in both branches, so the check matches the height afterwards and
        // SavePrefs stores the real state.
        AGPRealizacion->setChecked(false);
    }
}
