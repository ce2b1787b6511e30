/*
 * Keeps one choice in a combo box and stores it as the item's index in text, so the order of the
 * items is part of the stored format. Loading happens on the first show or the first Solicitar,
 * whichever comes first; from then on the answers come from the combo box, saved or not.
 */
#include "modules/clinical/estudios/UEstudiosConfig.h"

#include "platform/ui/AlignLayout.h"

#include <QComboBox>
#include <QGroupBox>
#include <QVBoxLayout>

#include <algorithm>

using namespace qx;

const char* const TConfigEstudiosForm::kOwner = "Estudios";
const char* const TConfigEstudiosForm::kItem = "Solicitar";

// Returns a reference, so the pointer can be set and cleared through the call; it starts null.
TConfigEstudiosForm*& ConfigEstudiosForm()
{
    static TConfigEstudiosForm* page = nullptr;
    return page;
}

TConfigEstudiosForm::TConfigEstudiosForm(QWidget* owner) : TConfiguracionModuloForm(owner)
{
    setObjectName(QStringLiteral("ConfigEstudiosForm"));
    setWindowTitle(QStringLiteral("Estudios"));
    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("Cliente"));
    AlignLayout::SetAlign(client, TAlign::alClient);
    auto* box = new QVBoxLayout(client);
    GroupBox1 = new QGroupBox(QStringLiteral("Al Solicitar"), client);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    auto* inner = new QVBoxLayout(GroupBox1);
    CBSolicitar = new QComboBox(GroupBox1);
    CBSolicitar->setObjectName(QStringLiteral("CBSolicitar"));
    // Same order as TSolicitar: index 3 is PreguntarImprimir.
    CBSolicitar->addItems({QStringLiteral("No Imprimir ni Mostrar"), QStringLiteral("Imprimir"), QStringLiteral("Mostrar"),
                           QStringLiteral("Preguntar Imprimir"), QStringLiteral("Preguntar Mostrar")});
    // Nothing is selected until LoadConfig runs; Solicitar reads that state as 0.
    CBSolicitar->setCurrentIndex(-1);
    inner->addWidget(CBSolicitar);
    box->addWidget(GroupBox1);
    box->addStretch();
    resize(360, 160);
}

void TConfigEstudiosForm::LoadConfig()
{
    // Without a store FCargado stays false, so a later call can still load.
    if (FCargado || !FPrefS) return;
    FCargado = true;
    QString value = QStringLiteral("0");
    if (!FPrefS->Load(QString::fromLatin1(kOwner), QString::fromLatin1(kItem), value) || value.isEmpty())
        value = QStringLiteral("0");
    bool ok = false;
    int n = value.trimmed().toInt(&ok);
    // With five items, " 2 " selects index 2, while "5", "-1" and "abc" all fall back to 0.
    if (!ok || n < 0 || n >= CBSolicitar->count()) n = 0;
    CBSolicitar->setCurrentIndex(n);
}

void TConfigEstudiosForm::SaveConfig()
{
    if (!FPrefS) return;
    const int n = CBSolicitar->currentIndex();
    FPrefS->Save(QString::fromLatin1(kOwner), QString::fromLatin1(kItem), n < 0 ? QStringLiteral("0") : QString::number(n));
}

int TConfigEstudiosForm::Solicitar()
{
    LoadConfig();
    return std::max(0, CBSolicitar->currentIndex());
}

void TConfigEstudiosForm::showEvent(QShowEvent* e)
{
    TConfiguracionModuloForm::showEvent(e);
    LoadConfig();
}
