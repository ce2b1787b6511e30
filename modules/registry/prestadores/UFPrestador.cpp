/*
 * Builds the insurers panel of the providers window and ties it to the data. initialize creates
 * the panel and its grid, which SetDataEntity needs; that method then shows or hides the panel,
 * depending on whether the provider entity can supply a related insurers entity.
 */
#include "modules/registry/prestadores/UFPrestador.h"

#include "modules/registry/prestadores/UEPrestador.h"

#include "framework/core/UDEGrid.h"
#include "platform/ui/AlignLayout.h"

#include <QFrame>

using namespace qx;

QX_DEFINE_FORM_CLASS(TPrestadorForm)

void TPrestadorForm::initialize()
{
    TDEBaseForm::initialize();
    setWindowTitle(QStringLiteral("Prestadores"));
    PanelOSocial = new QFrame(EditArea());
    PanelOSocial->setObjectName(QStringLiteral("PanelOSocial"));
    PanelOSocial->setMinimumHeight(120);
    AlignLayout::SetAlign(PanelOSocial, TAlign::alClient);
    DEGridOSocial = new TDEGrid(PanelOSocial);
    DEGridOSocial->setObjectName(QStringLiteral("DEGridOSocial"));
    AlignLayout::SetAlign(DEGridOSocial, TAlign::alClient);
    DEGridOSocial->AddColumn(QStringLiteral("Descripcion"));
    DEGridOSocial->AddColumn(QStringLiteral("Coseguro"));
}

void TPrestadorForm::SetDataEntity(TDataEntity* Value)
{
    TDEBaseForm::SetDataEntity(Value);
    if (!Value || Value->ClaseEntidad() != QLatin1String("Prestador")) return;
    auto* prestador = dynamic_cast<TEntidadPrestador*>(Value);
    TRelatedDataEntity* oSocial = prestador ? prestador->GetObraSocial() : nullptr;
    if (oSocial) {
        PanelOSocial->show();
        DEGridOSocial->SetDataEntity(oSocial);
        DEGridOSocial->SetAction(getChildFormAction(oSocial->ClaseEntidad()));
        oSocial->Open();
    } else {
        // Without insurers the grid also gives up its entity, action and double-click handler, so
        // nothing from an earlier entity can still be reached through it.
        PanelOSocial->hide();
        DEGridOSocial->SetDataEntity(nullptr);
        DEGridOSocial->SetAction(nullptr);
        DEGridOSocial->OnDblClick = nullptr;
    }
}
