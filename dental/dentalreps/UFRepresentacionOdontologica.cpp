/*
 * Edits a single custom representation by combining built-in symbols. A double click or Enter in
 * the palette merges the selected symbol into operation 0 of the preview, which is bound to the
 * Representacion field, while the text box and radio buttons change that operation's text and
 * position. Changes of the entity's data set come in through a chained event, which switches
 * editing on or off and refills the text controls. FSyncing keeps that refill from being taken for
 * user input. The controls are built in initialize, which has to run before SetDataEntity.
 */
#include "dental/dentalreps/UFRepresentacionOdontologica.h"

#include "dental/charts/PanelOperaciones.h"
#include "dental/charts/UDBOdontograma.h"

#include "framework/core/UDataEntity.h"

#include "platform/ui/AlignLayout.h"

#include <QButtonGroup>
#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

using namespace qx;

QX_DEFINE_FORM_CLASS(TRepresentacionOdontologicaForm)

namespace {

// A null entity or one without a source counts as not editing, so callers need no check of their
// own.
bool editing(TDataEntity* e)
{
    if (!e || !e->Source) return false;
    const DataSetState s = e->Source->State();
    return s == DataSetState::Edit || s == DataSetState::Insert;
}

}  // namespace

TRepresentacionOdontologicaForm::TRepresentacionOdontologicaForm() = default;

// The handler installed by SetDataEntity captures this form, so it has to be removed before the
// form goes away.
TRepresentacionOdontologicaForm::~TRepresentacionOdontologicaForm() { unbind(); }

void TRepresentacionOdontologicaForm::initialize()
{
    TDEBaseForm::initialize();
    setWindowTitle(QStringLiteral("Representaciones Odontológicas Adicionales"));
    setProperty("HelpFile", HelpFile());
    QWidget* area = EditArea();

    Panel3 = new QWidget(area);
    Panel3->setObjectName(QStringLiteral("Panel3"));
    Panel3->resize(Panel3->width(), 121);
    AlignLayout::SetAlign(Panel3, TAlign::alTop);
    Operaciones = new TListaOperaciones(Panel3);
    Operaciones->setObjectName(QStringLiteral("Operaciones"));
    Operaciones->resize(72, Operaciones->height());
    Operaciones->SetLineWidth(2);
    Operaciones->SetShowKind(oskBasic);
    Operaciones->setEnabled(false);
    AlignLayout::SetAlign(Operaciones, TAlign::alRight);
    ModeloPrestacion = new TDBModeloPrestacion(Panel3);
    ModeloPrestacion->setObjectName(QStringLiteral("ModeloPrestacion"));
    ModeloPrestacion->SetCaption(QStringLiteral("Representación"));
    ModeloPrestacion->SetAlignment(TAlignment::taCenter);
    // The handlers all read operation 0, change their copy and add it back. That works because the
    // preview is limited to one operation and a new one replaces it.
    ModeloPrestacion->SetOpLimit(1);
    ModeloPrestacion->SetOpReplace(true);
    ModeloPrestacion->SetDataField(QStringLiteral("Representacion"));
    AlignLayout::SetAlign(ModeloPrestacion, TAlign::alClient);
    // The form filters the preview's events to rescale the drawing on resize, and the palette's
    // events for its keys.
    ModeloPrestacion->installEventFilter(this);
    connect(Operaciones, &QListWidget::itemDoubleClicked, this, [this] { OperacionesDblClick(); });
    Operaciones->installEventFilter(this);

    Splitter1 = new QWidget(area);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    Splitter1->setCursor(Qt::SplitVCursor);
    Splitter1->resize(Splitter1->width(), 3);
    AlignLayout::SetAlign(Splitter1, TAlign::alTop);

    PanelEdit = new QWidget(area);
    PanelEdit->setObjectName(QStringLiteral("PanelEdit"));
    PanelEdit->resize(PanelEdit->width(), 77);
    AlignLayout::SetAlign(PanelEdit, TAlign::alTop);
    Panel6 = new QWidget(PanelEdit);
    Panel6->setObjectName(QStringLiteral("Panel6"));
    Panel6->resize(Panel6->width(), 30);
    AlignLayout::SetAlign(Panel6, TAlign::alTop);
    auto* row = new QHBoxLayout(Panel6);
    row->setContentsMargins(4, 2, 4, 2);
    Label1 = new QLabel(QStringLiteral("Texto:"), Panel6);
    Label1->setObjectName(QStringLiteral("Label1"));
    Edit1 = new QLineEdit(Panel6);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setMaxLength(12);
    Label1->setBuddy(Edit1);
    row->addWidget(Label1);
    row->addWidget(Edit1, 1);
    RGPosicion = new QGroupBox(QStringLiteral("Alineación Texto"), PanelEdit);
    RGPosicion->setObjectName(QStringLiteral("RGPosicion"));
    RGPosicion->resize(RGPosicion->width(), 47);
    AlignLayout::SetAlign(RGPosicion, TAlign::alTop);
    auto* items = new QHBoxLayout(RGPosicion);
    FPosiciones = new QButtonGroup(this);
    int i = 0;
    for (const char* item : {"Izquierda", "Centro", "Derecha"}) {
        auto* b = new QRadioButton(QString::fromUtf8(item), RGPosicion);
        b->setObjectName(QStringLiteral("RGPosicion%1").arg(i));
        // The ids 0, 1 and 2 for left, centre and right are the values that Posicion returns and
        // SetPosicion expects.
        FPosiciones->addButton(b, i++);
        items->addWidget(b);
    }
    SetPosicion(1);
    // Hidden until CambioEstado finds the data set in edit or insert; the handlers use this
    // visibility as their test for editing.
    PanelEdit->setVisible(false);
    PanelEdit->setEnabled(false);
    // textChanged also fires when the program sets or clears the text, which is why
    // ActualizarTexto raises FSyncing. idClicked does not fire for setChecked, so SetPosicion
    // never reaches Edit1Change.
    connect(Edit1, &QLineEdit::textChanged, this, [this] { Edit1Change(); });
    connect(FPosiciones, &QButtonGroup::idClicked, this, [this] { Edit1Change(); });
}

void TRepresentacionOdontologicaForm::FormCreate()
{
    TDEBaseForm::FormCreate();
    FLastOp.clear();
    Operaciones->SetPrimaryColor(0xFF0000);
    Operaciones->SetSecondaryColor(0x0000FF);
}

// Returns -1 both before the group exists and when no button is checked; Edit1Change then falls
// back to the centre.
int TRepresentacionOdontologicaForm::Posicion() const { return FPosiciones ? FPosiciones->checkedId() : -1; }

void TRepresentacionOdontologicaForm::SetPosicion(int i)
{
    if (QAbstractButton* b = FPosiciones ? FPosiciones->button(i) : nullptr) b->setChecked(true);
}

// Puts back the handler saved when binding. Clearing both members makes a second call do nothing,
// so rebinding and destruction can both call it.
void TRepresentacionOdontologicaForm::unbind()
{
    // The broker keeps the entity for the next window: its event must not point here.
    if (FBound) FBound->OnDataSetChange = FOldDataSetChange;
    FBound = nullptr;
    FOldDataSetChange = nullptr;
}

void TRepresentacionOdontologicaForm::SetDataEntity(TDataEntity* Value)
{
    // Runs first, while FBound still names the previous entity, so its event is restored before
    // the new one is hooked.
    unbind();
    TDEBaseForm::SetDataEntity(Value);
    TDataEntity* e = DataEntity();
    if (e) {
        ModeloPrestacion->SetDataSource(e->Source.get());
        FBound = e;
        FOldDataSetChange = e->OnDataSetChange;
        // The earlier handler is captured by value and runs first, so the form joins the entity's
        // event without replacing its behaviour.
        e->OnDataSetChange = [this, old = FOldDataSetChange](TDataEntity* s) {
            if (old) old(s);
            CambioEstado(s);
        };
    } else {
        ModeloPrestacion->SetDataSource(nullptr);
    }
    ArrangeControls();
    // Brings the controls in line with the entity's present state at once, without waiting for its
    // next event; a null entity turns editing off.
    CambioEstado(e);
}

void TRepresentacionOdontologicaForm::CambioEstado(TDataEntity*)
{
    const bool edit = editing(DataEntity());
    PanelEdit->setVisible(edit);
    Operaciones->setEnabled(edit);
    ModeloPrestacion->SetColor(edit ? clWindow : clBtnFace);
    // Comes last: it narrows the state set above by disabling the text controls when the
    // representation has no text.
    ActualizarTexto();
}

bool TRepresentacionOdontologicaForm::eventFilter(QObject* watched, QEvent* event)
{
    // The drawing takes about two thirds of the smaller side in whole numbers: a side of 121 gives
    // 121 / 3 = 40 and then 80. The event is not consumed and goes on to the base class.
    if (watched == ModeloPrestacion && event->type() == QEvent::Resize)
        ModeloPrestacion->SetSizeD(std::min(ModeloPrestacion->width(), ModeloPrestacion->height()) / 3 * 2);
    if (watched == Operaciones && event->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(event);
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
            OperacionesDblClick();
            // Consumed, so Enter adds a symbol and does not travel on to the list or the base
            // form.
            return true;
        }
        if (k->key() == Qt::Key_Escape) {
            // Runs only while the cancel action is enabled.
            if (DataEntity() && DataEntity()->ACancelar) DataEntity()->ACancelar->Execute();
            return true;
        }
    }
    return TDEBaseForm::eventFilter(watched, event);
}

void TRepresentacionOdontologicaForm::OperacionesDblClick()
{
    // Refreshes the text controls on every exit, the early returns included, because adding or
    // removing otTexto changes whether they apply.
    struct Sync {
        TRepresentacionOdontologicaForm* f;
        ~Sync() { f->ActualizarTexto(); }
    } sync{this};
    if (!PanelEdit->isVisible()) return;
    TOperacion r;
    ModeloPrestacion->GetOperacion(0, &r);
    TOperacion s;
    Operaciones->SetOp(&s);
    // Starts from the members already in the preview, so symbols accumulate over successive
    // choices.
    TOtherType members = r.CustomType();
    switch (s.OperationType()) {
    case otOther: {
        int n = 0;
        for (int t = 0; t < kOperationTypeCount; ++t)
            if (s.CustomType().Contains(TOperationType(t))) {
                members.Include(TOperationType(t));
                FLastOp.append(t);
                ++n;
            }
        // A negative entry closes a group and holds its size: adding types 2 and 5 together logs
        // 2, 5, -2, so that one undo takes both back.
        FLastOp.append(-n);
        break;
    }
    // The empty sample works as undo: it takes back the last logged step, or clears the preview
    // when nothing is logged.
    case otNinguna: {
        if (FLastOp.isEmpty()) {
            ModeloPrestacion->Clear();
            ModeloPrestacion->update();
            return;
        }
        const int v = FLastOp.last();
        if (v < 0) {
            // With 2, 5, -2 at the end, the first pass drops -2 and excludes 5, the second drops 5
            // and excludes 2. The 2 itself stays for the removal after this block.
            for (int i = 0; i < -v && !FLastOp.isEmpty(); ++i) {
                FLastOp.removeLast();
                if (!FLastOp.isEmpty() && FLastOp.last() >= 0) members.Exclude(TOperationType(FLastOp.last()));
            }
        } else {
            members.Exclude(TOperationType(v));
        }
        // Drops the entry just undone: the single type, or the first member of a group.
        if (!FLastOp.isEmpty()) FLastOp.removeLast();
        break;
    }
    default:
        members.Include(s.OperationType());
        // Only the type is taken from the sample. All five regions are marked even for fills,
        // whose own samples mark just three.
        for (int i = 0; i < 5; ++i) r.SetCara(i, true);
        r.setAfCaras(TCarasDiente{cdDistal, cdMesial, cdVestibular, cdOclusal, cdIncisal, cdPalatina, cdLingual});
        FLastOp.append(int(s.OperationType()));
        break;
    }
    r.SetCustomType(members);
    // Whatever was there before, the result is stored as a composed operation with the palette's
    // width and colours, so the preview looks like the samples.
    r.SetOperationType(otOther);
    r.SetLineWidth(Operaciones->LineWidth());
    r.SetOpColor(Operaciones->PrimaryColor());
    r.SetExtraColor(Operaciones->SecondaryColor());
    ModeloPrestacion->AddOperation(r);
}

// Copies text and position from the preview into the editors, which are enabled only when the
// operation contains otTexto.
void TRepresentacionOdontologicaForm::ActualizarTexto()
{
    TOperacion op;
    const bool has = ModeloPrestacion->GetOperacion(0, &op);
    const bool enabled = has && op.CustomType().Contains(otTexto);
    // Raised before the text is touched: otherwise setText or clear would run Edit1Change and
    // write the half-filled controls back into the operation. The guard below lowers it on
    // leaving.
    FSyncing = true;
    struct Done {
        TRepresentacionOdontologicaForm* f;
        bool enabled;
        ~Done()
        {
            f->PanelEdit->setEnabled(enabled);
            f->Edit1->setEnabled(enabled);
            f->RGPosicion->setEnabled(enabled);
            f->FSyncing = false;
        }
    } done{this, enabled};
    if (enabled) {
        Edit1->setText(op.Texto());
        // Any position other than bottom left or top right shows as the centre button; Edit1Change
        // maps the ids back the same way.
        SetPosicion(op.TextPosition() == otpLeftBottom ? 0 : op.TextPosition() == otpRightTop ? 2 : 1);
    } else {
        Edit1->clear();
    }
}

void TRepresentacionOdontologicaForm::Edit1Change()
{
    // Ignores changes made by ActualizarTexto and any that arrive while the record is not being
    // edited.
    if (FSyncing || !PanelEdit->isVisible()) return;
    TOperacion op;
    if (!ModeloPrestacion->GetOperacion(0, &op)) return;
    // Text and position are written together, so one handler serves both signals; the rest of the
    // operation goes back as it was read.
    op.SetTexto(Edit1->text());
    const int p = Posicion();
    op.SetTextPosition(p == 0 ? otpLeftBottom : p == 2 ? otpRightTop : otpCenter);
    ModeloPrestacion->AddOperation(op);
}
