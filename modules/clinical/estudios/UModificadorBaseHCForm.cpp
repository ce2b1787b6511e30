/*
 * Gives a study's decorator its page in the history window. setForm keeps the form and runs the
 * two hooks, SetUpDBControls finds or makes the page control and adds the tab, and SetDataEntity
 * looks up the subordinate entity whose name captions that tab. Entity and tab may come in either
 * order, because each step works with what is already there.
 */
#include "modules/clinical/estudios/UModificadorBaseHCForm.h"

#include "modules/registry/charts/UFHistoriaClinica.h"

#include "framework/decor/UEDecorableEntity.h"

#include "platform/ui/AlignLayout.h"

#include <QSplitter>
#include <QTabWidget>
#include <QVBoxLayout>

using namespace qx;


void TBaseHCFormDecorator::setForm(TDEBaseModificableForm* Form)
{
    TBaseDEFormDecorator::setForm(Form);
    FForm = Form;
    if (!Form) return;
    CrearFiltro();
    AfterSetForm();
}

QString TBaseHCFormDecorator::tabCaption() const
{
    return FMyDataEntity ? FMyDataEntity->NombreEntidad(false) : QString();
}

void TBaseHCFormDecorator::SetDataEntity(TDataEntity* Entity)
{
    FMyDataEntity = nullptr;
    TBaseDEFormDecorator::SetDataEntity(Entity);
    if (auto* decorable = dynamic_cast<TDecorableDataEntity*>(Entity))
        FMyDataEntity = dynamic_cast<TRelatedDataEntity*>(decorable->getSubordinateEntity(ClaseSubordinada()));
    if (FPageControl && FTab) FPageControl->setTabText(FPageControl->indexOf(FTab), tabCaption());
}

void TBaseHCFormDecorator::SetUpDBControls()
{
    TBaseDEFormDecorator::SetUpDBControls();
    // A second call stops here, so the page is not added twice; without a form there is nowhere to
    // put it.
    if (FTab || !FForm) return;
    if (auto* historia = qobject_cast<THistoriaClinicaForm*>(FForm.data())) {
        FPageControl = historia->PageControl1;
    } else {
        QWidget* area = FForm->EditArea();
        // Found by its object name, so the pages of several decorators on one form share a single
        // control.
        FPageControl = area->findChild<QTabWidget*>(QStringLiteral("HijosPageControl"));
        if (!FPageControl) {
            FPageControl = new QTabWidget(area);
            FPageControl->setObjectName(QStringLiteral("HijosPageControl"));
            FPageControl->resize(FPageControl->width(), 160);
            AlignLayout::SetAlign(FPageControl, TAlign::alBottom);
            auto* splitter = new QSplitter(Qt::Vertical, area);
            splitter->setObjectName(QStringLiteral("HijosSplitter"));
            splitter->resize(splitter->width(), 4);
            AlignLayout::SetAlign(splitter, TAlign::alBottom);
        }
    }
    // Made without a parent: addTab takes ownership of the page.
    FTab = new QWidget();
    FTab->setObjectName(ClaseSubordinada() + QStringLiteral("Tab"));
    new QVBoxLayout(FTab);
    FTab->layout()->setContentsMargins(0, 0, 0, 0);
    FPageControl->addTab(FTab, tabCaption());
    FPageControl->show();
    // LoadPrefs passes over the height while there is no page control, so a stored one is applied
    // now, in place of the 160 of a new control.
    LoadPrefs();
}

void TBaseHCFormDecorator::SavePrefs()
{
    TBaseDEFormDecorator::SavePrefs();
    if (!FForm || !FPageControl || !FForm->PrefStore()) return;
    FForm->PrefStore()->Save(Clase(), QStringLiteral("Alto"), QString::number(FPageControl->height()));
}

void TBaseHCFormDecorator::LoadPrefs()
{
    TBaseDEFormDecorator::LoadPrefs();
    if (!FForm || !FPageControl || !FForm->PrefStore()) return;
    QString alto;
    if (!FForm->PrefStore()->Load(Clase(), QStringLiteral("Alto"), alto)) return;
    bool ok = false;
    const int h = alto.toInt(&ok);
    // Text that is no number, or a height of 0 or less, leaves the control as it is.
    if (ok && h > 0) FPageControl->resize(FPageControl->width(), h);
}

void TBaseHCFormDecorator::setFontColor(TColor Color)
{
    TBaseDEFormDecorator::setFontColor(Color);
    if (!FPageControl) return;
    QPalette p = FPageControl->palette();
    p.setColor(QPalette::WindowText, ToQColor(Color));
    FPageControl->setPalette(p);
}
