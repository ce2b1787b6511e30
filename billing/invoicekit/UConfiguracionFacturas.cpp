/*
 * Builds the invoicing settings form and moves three settings between its controls, its cached
 * fields and the preference store. LoadConfig goes from store to fields to controls; SaveConfig
 * goes from controls to fields to store. The readers datoEmision, getEA and getLogo take the
 * cached fields, so what the user is typing stays out of their answers until SaveConfig runs. A
 * process-wide pointer, read and set by the two free functions at the end, lets other code reach
 * the page.
 */
#include "billing/invoicekit/UConfiguracionFacturas.h"

#include "framework/views/UNombreValorConfigFrame.h"
#include "platform/ui/AlignLayout.h"

#include <QCheckBox>
#include <QFrame>
#include <QPointer>
#include <QVBoxLayout>

namespace {

QPointer<TConfiguracionFacturas>& pagina()
{
    // QPointer turns null when the widget is destroyed, so ConfiguracionFacturas() cannot hand out
    // a dangling page.
    static QPointer<TConfiguracionFacturas> p;
    return p;
}

const QString kCopias = QStringLiteral("Copias");
const QString kLogo = QStringLiteral("Logo");
const QString kEmisionAutomatica = QStringLiteral("EmisionAutomatica");

}  // namespace

TConfiguracionFacturas::TConfiguracionFacturas(QWidget* owner) : TConfiguracionModuloForm(owner)
{
    setObjectName(QStringLiteral("ConfiguracionFacturas"));
    setWindowTitle(QStringLiteral("Facturas"));
    auto* area = new QWidget(this);
    auto* columna = new QVBoxLayout(area);
    Copias = new TNombreValorFrame(area);
    Copias->setObjectName(QStringLiteral("Copias"));
    Copias->setRotulo(QStringLiteral("Copias"));
    Logo = new TNombreValorFrame(area);
    Logo->setObjectName(QStringLiteral("Logo"));
    Logo->setRotulo(QStringLiteral("Logo"));
    EmisionAutomatica = new QCheckBox(
        QString::fromUtf8("Emitir al momento las facturas generadas desde otras entidades"), area);
    EmisionAutomatica->setObjectName(QStringLiteral("EmisionAutomatica"));
    columna->addWidget(Copias);
    columna->addWidget(Logo);
    columna->addWidget(EmisionAutomatica);
    columna->addStretch();
    qx::AlignLayout::SetAlign(area, qx::TAlign::alClient);
}

TConfiguracionFacturas::~TConfiguracionFacturas() = default;

void TConfiguracionFacturas::LoadConfig()
{
    // Cleared first so that a missing store or key leaves blanks, not the values of an earlier
    // load.
    FCopias.clear();
    FLogo.clear();
    QString ea;
    if (FPrefS) {
        FPrefS->Load(QLatin1String(Owner), kCopias, FCopias);
        FPrefS->Load(QLatin1String(Owner), kLogo, FLogo);
        FPrefS->Load(QLatin1String(Owner), kEmisionAutomatica, ea);
    }
    // The exact lowercase text counts; a missing or different value leaves the option off.
    FEmisionAutomatica = ea == QLatin1String("true");
    Copias->setValor(FCopias);
    Logo->setValor(FLogo);
    EmisionAutomatica->setChecked(FEmisionAutomatica);
}

void TConfiguracionFacturas::SaveConfig()
{
    FCopias = Copias->Valor();
    FLogo = Logo->Valor();
    FEmisionAutomatica = EmisionAutomatica->isChecked();
    // The fields are already updated here, so without a store the readers still get the accepted
    // values, though nothing is kept for the next start.
    if (!FPrefS)
        return;
    FPrefS->Save(QLatin1String(Owner), kCopias, FCopias);
    FPrefS->Save(QLatin1String(Owner), kLogo, FLogo);
    FPrefS->Save(QLatin1String(Owner), kEmisionAutomatica,
                 FEmisionAutomatica ? QStringLiteral("true") : QStringLiteral("false"));
}

QString TConfiguracionFacturas::datoEmision(const QString& Nombre) const
{
    if (Nombre == kCopias)
        return FCopias;
    if (Nombre == kLogo)
        return FLogo;
    QString valor;
    // A failed load gives an empty text, whatever the call left in valor.
    if (FPrefS && !FPrefS->Load(QLatin1String(Owner), Nombre, valor))
        valor.clear();
    return valor;
}

bool TConfiguracionFacturas::getEA() const { return FEmisionAutomatica; }

QImage TConfiguracionFacturas::getLogo() const
{
    return FLogo.isEmpty() ? QImage() : QImage(FLogo);
}

TConfiguracionFacturas* ConfiguracionFacturas() { return pagina().data(); }

void SetConfiguracionFacturas(TConfiguracionFacturas* Pagina) { pagina() = Pagina; }
