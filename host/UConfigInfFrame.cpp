/*
 * Lets the user pick a default report for one entity class and saves the choice under that class's
 * name. SetUp must come before SaveConfig, because it sets the name that forms the key.
 */
#include "host/UConfigInfFrame.h"

#include "framework/core/UEntityBroker.h"
#include "platform/sys/RegConfigManager.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>

TConfigInformeFrame::TConfigInformeFrame(QWidget* parent) : QGroupBox(parent)
{
    auto* box = new QHBoxLayout(this);
    CheckBox1 = new QCheckBox(QStringLiteral("Utilizar siempre"), this);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    ComboBox1 = new QComboBox(this);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox1->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    box->addWidget(CheckBox1);
    box->addWidget(ComboBox1, 1);
    // The clicked signal comes from the user only, so SetChecked from code leaves the selection
    // alone.
    connect(CheckBox1, &QCheckBox::clicked, this, [this](bool on) {
        // A default needs a report; none is no default.
        if (on && ComboBox1->currentIndex() < 0 && ComboBox1->count() > 0) ComboBox1->setCurrentIndex(0);
        if (!on) ComboBox1->setCurrentIndex(-1);
    });
}

void TConfigInformeFrame::SetUp(const QString& Nombre, const QStringList& Opciones)
{
    SetNombre(Nombre);
    QStringList sorted = Opciones;
    sorted.sort(Qt::CaseInsensitive);
    ComboBox1->clear();
    ComboBox1->addItems(sorted);
    // Filling an empty combo box selects its first entry; this undoes it.
    ComboBox1->setCurrentIndex(-1);
}

void TConfigInformeFrame::SetNombre(const QString& Nombre)
{
    FNombre = Nombre;
    setObjectName(QStringLiteral("cif") + Nombre);
    // The name itself stays as the title when no registered class matches.
    QString caption = Nombre;
    if (TEntityBroker* broker = EntityBroker()) {
        for (int i = 0; i < broker->ClassCount(); ++i)
            if (const EntityClass* c = broker->GetClass(i); c && c->Clase() == Nombre) caption = c->Nombre(true);
    }
    setTitle(caption);
}

bool TConfigInformeFrame::Checked() const { return CheckBox1->isChecked(); }
void TConfigInformeFrame::SetChecked(bool Value) { CheckBox1->setChecked(Value); }

QString TConfigInformeFrame::Seleccion() const { return ComboBox1->currentIndex() < 0 ? QString() : ComboBox1->currentText(); }
// A report no longer in the list gives index -1, which means no selection.
void TConfigInformeFrame::SetSeleccion(const QString& Value) { ComboBox1->setCurrentIndex(ComboBox1->findText(Value)); }

void TConfigInformeFrame::SaveConfig(IConfigManager* CMan, const QString& Path) const
{
    if (!CMan) return;
    // Unchecked, an empty text replaces the stored report. Path "Informes" and name "TPaciente"
    // give the key "Informes/TPaciente".
    CMan->saveString(Path + QLatin1Char('/') + FNombre, Checked() ? Seleccion() : QString());
}
