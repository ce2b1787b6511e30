/*
 * A folder edit with a browse button, laid out by hand. A click asks the installed browser
 * function, or Qt's directory dialog when none is set, starting from the current text, and the
 * answer goes back into the edit.
 */
#include "modules/clinical/imagenes/UFrameSelDir.h"

#include "platform/ui/Guard.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>

namespace {

// One function shared by all frames, created on first use.
std::function<QString(QWidget*, const QString&)>& browser()
{
    static std::function<QString(QWidget*, const QString&)> b;
    return b;
}

}  // namespace

TSelDirFrame::TSelDirFrame(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("SelDirFrame"));
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Button1 = new QPushButton(QStringLiteral(".."), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setFocusPolicy(Qt::TabFocus);
    setMinimumHeight(Edit1->sizeHint().height());
    resize(200, Edit1->sizeHint().height());
    connect(Button1, &QPushButton::clicked, this, [this] { qx::Guarded([this] { Button1Click(); }); });
    // Qt holds back the resize event of a hidden widget, so the children are placed here directly.
    FrameResize();
}

QString TSelDirFrame::Text() const { return Edit1->text(); }

void TSelDirFrame::SetText(const QString& Value) { Edit1->setText(Value); }

void TSelDirFrame::SetEnabled(bool Value)
{
    setEnabled(Value);
    // Edit and button get their own disabled state, so a plain setEnabled(true) on the frame would
    // not bring them back; enable through this method too.
    Edit1->setEnabled(Value);
    Button1->setEnabled(Value);
}

void TSelDirFrame::SetFolderBrowser(std::function<QString(QWidget*, const QString&)> Browser)
{
    browser() = std::move(Browser);
}

void TSelDirFrame::Button1Click()
{
    const QString chosen = browser() ? browser()(this, Text())
                                     : QFileDialog::getExistingDirectory(this, QStringLiteral("Seleccione un directorio"), Text());
    // An empty answer means cancelled and keeps the old text.
    if (!chosen.isEmpty()) SetText(chosen);
}

void TSelDirFrame::FrameResize()
{
    // A square button as high as the edit at the right edge; the edit takes the rest.
    const int h = height();
    // At 200 by 22 the button starts at x 178 and the edit is 178 wide.
    Button1->setGeometry(width() - h, 0, h, h);
    Edit1->setGeometry(0, 0, std::max(0, width() - h), h);
}

void TSelDirFrame::resizeEvent(QResizeEvent* e)
{
    QFrame::resizeEvent(e);
    FrameResize();
}
