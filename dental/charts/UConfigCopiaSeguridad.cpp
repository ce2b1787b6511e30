/*
 * Moves the backup folder, compression level and archive format between a settings page and the
 * preference store. LoadConfig fills the widgets and SaveConfig reads them back, so edits live
 * only in the widgets until saved. Accepting checks the folder first and then runs the inherited
 * accept step. The folder is also kept in FDir, which changes on a load or when an existing folder
 * is accepted.
 */
#include "dental/charts/UConfigCopiaSeguridad.h"

#include "framework/core/UEntityBroker.h"
#include "framework/core/UEntityDataBase.h"
#include "framework/core/Udialogo.h"
#include "platform/ui/Actions.h"
#include "platform/ui/AlignLayout.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

namespace {

const QString kOwner = QStringLiteral("CopiaSeguridad");
// Index of "Alta" in ComboBox1, used when no usable rate is stored; reordering that list means
// changing this too.
constexpr int kAlta = 3;

}  // namespace

TConfigCopiaSeguridadForm::TConfigCopiaSeguridadForm(QWidget* owner) : TConfiguracionModuloForm(owner)
{
    setObjectName(QStringLiteral("ConfigCopiaSeguridadForm"));
    setWindowTitle(QStringLiteral("Copias de Seguridad"));
    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("Cliente"));
    qx::AlignLayout::SetAlign(client, qx::TAlign::alClient);
    auto* form = new QFormLayout(client);

    auto* dirRow = new QHBoxLayout;
    Edit1 = new QLineEdit(client);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Button3 = new QToolButton(client);
    Button3->setObjectName(QStringLiteral("Button3"));
    Button3->setText(QStringLiteral("..."));
    dirRow->addWidget(Edit1, 1);
    dirRow->addWidget(Button3);
    form->addRow(QStringLiteral("Directorio"), dirRow);

    ComboBox1 = new QComboBox(client);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox1->addItems({QStringLiteral("Mínima"), QStringLiteral("Baja"), QStringLiteral("Media"),
                         QStringLiteral("Alta"), QStringLiteral("Máxima")});
    ComboBox1->setCurrentIndex(kAlta);
    form->addRow(QStringLiteral("Compresión"), ComboBox1);
    auto* nota = new QLabel(QStringLiteral("A mayor tasa de compresión, se requiere mayor tiempo de procesamiento."), client);
    nota->setWordWrap(true);
    form->addRow(nota);

    ComboBox2 = new QComboBox(client);
    ComboBox2->setObjectName(QStringLiteral("ComboBox2"));
    ComboBox2->addItems({QStringLiteral("zip"), QStringLiteral("gzip"), QStringLiteral("bzip2"), QStringLiteral("tar"),
                         QStringLiteral("7z")});
    ComboBox2->setCurrentText(QStringLiteral("7z"));
    form->addRow(QStringLiteral("Formato"), ComboBox2);

    connect(Button3, &QToolButton::clicked, this, [this] { ChooseFolder(); });
    AAceptar->OnExecute = [this](qx::TAction*) { AceptarExecute(); };
}

void TConfigCopiaSeguridadForm::ChooseFolder()
{
    // Cancelling the dialog yields an empty string, which leaves the typed folder as it was. FDir
    // changes only on accept.
    const QString dir = QFileDialog::getExistingDirectory(
        this, QStringLiteral("Seleccione el directorio donde almacenar las copias de seguridad"), Edit1->text());
    if (!dir.isEmpty()) Edit1->setText(QDir::toNativeSeparators(dir));
}

void TConfigCopiaSeguridadForm::LoadConfig()
{
    if (!FPrefS) return;
    QString v;
    if (FPrefS->Load(kOwner, QStringLiteral("Directorio"), v)) {
        FDir = v;
    } else {
        // With no stored folder the application's database path is offered; a missing broker or
        // database gives an empty one.
        TEntityBroker* broker = EntityBroker();
        TEntityDataBase* db = broker ? broker->EntityDataBase() : nullptr;
        FDir = db ? db->GetAppDBPath() : QString();
    }
    Edit1->setText(FDir);

    int rate = kAlta;
    if (FPrefS->Load(kOwner, QStringLiteral("Compresion"), v)) {
        bool ok = false;
        const int stored = v.trimmed().toInt(&ok);
        // SaveConfig stores twice the list index, so halving restores it: "6" gives 3 (Alta). An
        // odd value rounds down, "7" also giving 3, and text that is no number counts as 6.
        rate = (ok ? stored : 6) / 2;
    }
    // A rate outside the list would leave no choice shown and be written back as -2.
    ComboBox1->setCurrentIndex(rate >= 0 && rate < ComboBox1->count() ? rate : kAlta);

    // findText gives -1 for a format that is not in the list, which then falls back to 7z just
    // like a missing entry.
    const int format = FPrefS->Load(kOwner, QStringLiteral("Formato"), v) ? ComboBox2->findText(v) : -1;
    ComboBox2->setCurrentIndex(format >= 0 ? format : ComboBox2->findText(QStringLiteral("7z")));
}

void TConfigCopiaSeguridadForm::SaveConfig()
{
    if (!FPrefS) return;
    FPrefS->Save(kOwner, QStringLiteral("Directorio"), Edit1->text());
    FPrefS->Save(kOwner, QStringLiteral("Compresion"), QString::number(ComboBox1->currentIndex() * 2));
    FPrefS->Save(kOwner, QStringLiteral("Formato"), ComboBox2->currentText());
}

void TConfigCopiaSeguridadForm::AceptarExecute()
{
    const QString dir = Edit1->text();
    if (!dir.isEmpty()) {
        // An empty or unknown folder leaves FDir at its previous value. A relative path is
        // resolved against the working directory.
        if (QDir(dir).exists())
            FDir = dir;
        else
            ShowMessage(QStringLiteral("El directorio especificado, para las copias de seguridad, no es válido"));
    }
    AAceptarExecute();
}
