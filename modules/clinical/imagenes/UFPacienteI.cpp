/*
 * Puts a strip with a check box on the patient form and keeps it in step with the patient's
 * "Imagenes" child entity. SetDataEntity looks that child up, the action's update handler turns
 * its state into a check mark and a caption, and the action's change signal copies both to the
 * box. A click runs the action, which passes the request on to the child form's own action.
 */
#include "modules/clinical/imagenes/UFPacienteI.h"

#include "framework/views/UValidatedDataEntity.h"

#include "platform/ui/Actions.h"
#include "platform/ui/AlignLayout.h"
#include "platform/ui/Guard.h"

#include <QCheckBox>
#include <QEvent>
#include <QFrame>

using namespace qx;

QX_DEFINE_FORM_CLASS(TPacienteIForm)

TPacienteIForm::TPacienteIForm() = default;
TPacienteIForm::~TPacienteIForm() = default;

void TPacienteIForm::initialize()
{
    TPacienteForm::initialize();
    Panel3 = new QFrame(EditArea());
    Panel3->setObjectName(QStringLiteral("Panel3"));
    Panel3->setFixedHeight(17);
    Panel3->move(0, -1);
    AlignLayout::SetAlign(Panel3, TAlign::alTop);
    Img_cb = new QCheckBox(Panel3);
    Img_cb->setObjectName(QStringLiteral("Img_cb"));
    Img_cb->setFocusPolicy(Qt::NoFocus);
    Img_cb->move(4, 0);
    AImagenes = new TAction(this, QStringLiteral("AImagenes"), ActionList1);
    AImagenes->setCaption(QStringLiteral("Tiene imágenes"));
    AImagenes->setCheckable(true);
    AImagenes->OnUpdate = [this](TAction*) { AImagenesUpdate(); };
    AImagenes->OnExecute = [this](TAction*) { AImagenesExecute(); };
    Img_cb->setText(AImagenes->Caption());
    connect(AImagenes, &QAction::changed, Img_cb, [this] {
        Img_cb->setText(AImagenes->Caption());
        Img_cb->setChecked(AImagenes->isChecked());
    });
    // clicked is not emitted by setChecked, so the copying above cannot open the window.
    connect(Img_cb, &QCheckBox::clicked, this, [this] { Guarded([this] { AImagenes->Execute(); }); });
    Panel3->installEventFilter(this);
}

bool TPacienteIForm::eventFilter(QObject* watched, QEvent* event)
{
    const bool r = TPacienteForm::eventFilter(watched, event);
    if (watched == Panel3 && event->type() == QEvent::Resize) {
        Panel3Resize(Panel3);
        // Leaves 4 pixels free at the right: with the box at x 4, a panel 200 wide gives it 192.
        Img_cb->setGeometry(Img_cb->x(), 0, std::max(0, Panel3->width() - Img_cb->x() - 4), Panel3->height());
    }
    return r;
}

void TPacienteIForm::SetDataEntity(TDataEntity* Value)
{
    TPacienteForm::SetDataEntity(Value);
    FImagenes = nullptr;
    // The child is taken only when the base form really kept Value; otherwise the pointer stays
    // null and the box reports no images.
    if (auto* v = dynamic_cast<TValidatedDataEntity*>(Value); v && DataEntity() == Value)
        FImagenes = v->getChildEntity(QStringLiteral("Imagenes"));
}

void TPacienteIForm::AImagenesUpdate()
{
    const bool tiene = FImagenes && FImagenes->Active() && !FImagenes->Query->IsEmpty();
    AImagenes->setChecked(tiene);
    AImagenes->setCaption(tiene ? QStringLiteral("Tiene %1 imágenes").arg(FImagenes->Source->GetDataSet()->RecordCount())
                                : QStringLiteral("Sin imágenes"));
}

void TPacienteIForm::AImagenesExecute()
{
    if (TAction* child = getChildFormAction(QStringLiteral("Imagenes"))) child->Execute();
    // The box only says whether there are images.
    AImagenesUpdate();
    // The click has already toggled the box. If the action's state stays the same, no change
    // signal corrects it, so the mark is copied back here.
    Img_cb->setChecked(AImagenes->isChecked());
}
