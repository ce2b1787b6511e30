/*
 * Sets up the insurers' window and the controls that the patient and provider link windows share.
 * Build creates the controls and has to run before Bind or BindIfUnbound, which use the pointers
 * unchecked. Bind ties the notes to the link entity and the name to its parent's source;
 * BindIfUnbound repeats the second step on showing, for a parent that was not there earlier.
 */
#include "modules/registry/insurers/UFObraSocial.h"

#include "framework/core/URelatedDataEntity.h"
#include "framework/frames/UDEDBRichEditFrame.h"

#include "platform/ui/AlignLayout.h"
#include "platform/ui/DBControls.h"

#include <QLabel>

using namespace qx;

QX_DEFINE_FORM_CLASS(TObraSocialForm)

void TObraSocialForm::initialize()
{
    TDEBaseForm::initialize();
    setWindowTitle(QStringLiteral("Obras Sociales"));
    setProperty("HelpFile", HelpFile());
    setProperty("HelpContext", HelpContext());
}

namespace qx::insurers {

namespace {

// Gives null for a null entity, for one that is not a related entity and for one without a parent.
// The source stays owned by the parent entity.
DataSource* parentSource(TDataEntity* Entity)
{
    auto* related = qobject_cast<TRelatedDataEntity*>(Entity);
    TRelatedDataEntity* parent = related ? related->ParentEntity() : nullptr;
    return parent ? parent->Source.get() : nullptr;
}

}  // namespace

void LinkWindowParts::Build(TDEBaseForm& Form, const QString& Caption, int HelpContext)
{
    Form.setWindowTitle(Caption);
    // The link windows share the insurers' help file and differ from that window in the context
    // passed in.
    Form.setProperty("HelpFile", TObraSocialForm::HelpFile());
    Form.setProperty("HelpContext", HelpContext);
    QWidget* area = Form.EditArea();
    Nombre = new TDBText(area);
    Nombre->setObjectName(QStringLiteral("DBTNombre"));
    // Centring needs a label as wide as the area, so it must not shrink to its text.
    Nombre->AutoSize = false;
    Nombre->setAlignment(Qt::AlignCenter);
    QFont bold = Nombre->font();
    bold.setBold(true);
    Nombre->setFont(bold);
    Nombre->resize(area->width(), 20);
    Nombre->move(0, 0);
    Nombre->SetDataField(QStringLiteral("NombreCompleto"));
    AlignLayout::SetAlign(Nombre, TAlign::alTop);
    // Like the label, the frame is a child of the edit area, which deletes both; the struct's
    // pointers own nothing.
    ObsGenerales = new TDEDBRichEditFrame(area);
    ObsGenerales->setObjectName(QStringLiteral("DEFrameObsGenerales"));
    ObsGenerales->Label1->setText(QStringLiteral("Observaciones generales"));
    ObsGenerales->SetDataField(0, QStringLiteral("ObsGenerales"));
    ObsGenerales->resize(area->width(), 90);
    AlignLayout::SetAlign(ObsGenerales, TAlign::alBottom);
}

void LinkWindowParts::Bind(TDataEntity* Entity)
{
    ObsGenerales->SetEntity(Entity);
    // The window's own binding gave the name the link's source, which has no such field.
    Nombre->SetDataSource(parentSource(Entity));
}

void LinkWindowParts::BindIfUnbound(TDataEntity* Entity)
{
    if (Nombre->GetDataSource() && Nombre->GetDataSource() == parentSource(Entity)) return;
    // With no parent yet, the present binding is left as it is.
    if (DataSource* source = parentSource(Entity)) Nombre->SetDataSource(source);
}

}  // namespace qx::insurers
