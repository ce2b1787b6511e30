/*
 * Builds the settings page for the thumbnail size and keeps its value in the preferences. The
 * number lives in the text of Edit1 alone: loading and saving move that text, and PuntosMiniatura
 * reads it afresh on each call. While a page exists, the global ConfigThumbs points at it and the
 * thumbs namespace holds a function that asks it, so code making thumbnails needs no link to the
 * page class. The destructor takes both away again.
 */
#include "modules/clinical/thumbs/UConfigThumbs.h"

#include "modules/clinical/thumbs/UEThumbs.h"

#include "platform/ui/AlignLayout.h"

#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include <algorithm>

using namespace qx;

TConfigThumbs* ConfigThumbs = nullptr;

namespace {

// A free function, because SetPuntosFn takes a bare function pointer that cannot carry a page; the
// page is found through the global instead.
int puntos() { return ConfigThumbs ? ConfigThumbs->PuntosMiniatura() : 800; }

const QString kOwner = QStringLiteral("MinImagenes");
const QString kItem = QStringLiteral("ResPx");

}  // namespace

TConfigThumbs::TConfigThumbs(QWidget* owner) : TConfiguracionModuloForm(owner)
{
    setObjectName(QStringLiteral("ConfigThumbs"));
    setWindowTitle(QStringLiteral("Miniaturas Imágenes"));
    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("Cliente"));
    AlignLayout::SetAlign(client, TAlign::alClient);
    auto* box = new QVBoxLayout(client);
    auto* group = new QGroupBox(QStringLiteral("Resolución Miniaturas"), client);
    group->setObjectName(QStringLiteral("GroupBox1"));
    auto* row = new QHBoxLayout(group);
    Edit1 = new QLineEdit(QStringLiteral("800"), group);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    // Four digits keep the typed number at 9999 or less, the upper bound PuntosMiniatura clamps
    // to.
    Edit1->setMaxLength(4);
    Edit1->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), Edit1));
    Edit1->setMaximumWidth(80);
    Edit1->installEventFilter(this);
    row->addWidget(Edit1);
    row->addWidget(new QLabel(QStringLiteral("Puntos (pixels)"), group));
    row->addStretch();
    box->addWidget(group);
    box->addStretch();
    auto* note = new QLabel(QStringLiteral("A mayor resolución, mayor tamaño y mayor tiempo de dibujado."), client);
    note->setObjectName(QStringLiteral("Label2"));
    note->setWordWrap(true);
    box->addWidget(note);
    resize(360, 200);
    ConfigThumbs = this;
    thumbs::SetPuntosFn(&puntos);
}

TConfigThumbs::~TConfigThumbs()
{
    // A page made later takes over the global, so an older one being destroyed must leave that
    // registration alone.
    if (ConfigThumbs == this) {
        ConfigThumbs = nullptr;
        thumbs::SetPuntosFn(nullptr);
    }
}

void TConfigThumbs::LoadConfig()
{
    if (!FPrefS) return;
    QString value;
    // The edit keeps its current text when nothing could be loaded.
    if (FPrefS->Load(kOwner, kItem, value)) Edit1->setText(value);
}

void TConfigThumbs::SaveConfig()
{
    if (FPrefS) FPrefS->Save(kOwner, kItem, Edit1->text());
}

void TConfigThumbs::Edit1Exit()
{
    // Empty text fails the conversion and becomes 800, while "20" becomes 50.
    bool ok = false;
    const int n = Edit1->text().toInt(&ok);
    if (!ok)
        Edit1->setText(QStringLiteral("800"));
    else if (n < 50)
        Edit1->setText(QStringLiteral("50"));
}

int TConfigThumbs::PuntosMiniatura() const
{
    bool ok = false;
    const int n = Edit1->text().trimmed().toInt(&ok);
    // Typed halfway ("5") or stored longer than the edit: never an empty or huge picture.
    return std::clamp(ok ? n : 800, 50, 9999);
}

bool TConfigThumbs::eventFilter(QObject* watched, QEvent* event)
{
    // The event still goes on to the base, as the edit needs its own FocusOut handling.
    if (watched == Edit1 && event->type() == QEvent::FocusOut) Edit1Exit();
    return TConfiguracionModuloForm::eventFilter(watched, event);
}
