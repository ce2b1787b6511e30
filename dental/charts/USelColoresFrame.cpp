/*
 * Shows two coloured panels with a centred button on each, and lets a click change the panel's
 * colour through one shared QColorDialog. SetColor is the common path: it stores the colour and
 * repaints the matching panel, whether called from outside or after a confirmed dialog. Layout is
 * done in resizeEvent, which uses the panels and buttons the constructor made.
 */
#include "dental/charts/USelColoresFrame.h"

#include <QColorDialog>
#include <QPushButton>

#include <algorithm>

namespace {

QFrame* MakePanel(QWidget* parent, const char* name)
{
    auto* p = new QFrame(parent);
    p->setObjectName(QString::fromLatin1(name));
    // Lowered inner bevel inside a 2-pixel border.
    p->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    p->setLineWidth(2);
    p->setContentsMargins(2, 2, 2, 2);
    // Without this Qt would not fill the child with its Window colour, and Paint would have no
    // visible effect.
    p->setAutoFillBackground(true);
    return p;
}

void Paint(QFrame* panel, qx::TColor c)
{
    QPalette pal = panel->palette();
    pal.setColor(QPalette::Window, qx::ToQColor(c));
    panel->setPalette(pal);
}

// The design size, grown to what the caption needs at the current font.
void FitCaption(QWidget* button)
{
    const QSize hint = button->sizeHint();
    button->resize(std::max(97, hint.width()), std::max(49, hint.height()));
}

// A child larger than its parent gets a negative offset and overhangs both sides equally; a
// 97-wide button in a 182-wide panel starts at 42.
void Centre(QWidget* child)
{
    const QSize outer = child->parentWidget()->size();
    child->move((outer.width() - child->width()) / 2, (outer.height() - child->height()) / 2);
}

}  // namespace

TSelColorFrame::TSelColorFrame(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("SelColorFrame"));
    Panel1 = MakePanel(this, "Panel1");
    Panel2 = MakePanel(this, "Panel2");
    Button1 = new QPushButton(QStringLiteral("Color Principal"), Panel1);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setProperty("tag", 0);
    Button2 = new QPushButton(QStringLiteral("Color Secundario"), Panel2);
    Button2->setObjectName(QStringLiteral("Button2"));
    Button2->setProperty("tag", 1);
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(Button1); });
    connect(Button2, &QPushButton::clicked, this, [this] { Button1Click(Button2); });
    Paint(Panel1, FPrincipal);
    Paint(Panel2, FSecundario);
    resize(365, 87);
}

void TSelColorFrame::SetColor(bool principal, qx::TColor c)
{
    (principal ? FPrincipal : FSecundario) = c;
    Paint(principal ? Panel1 : Panel2, c);
}

void TSelColorFrame::Button1Click(QPushButton* Sender)
{
    // Any sender other than Button2, null included, selects the main colour.
    const bool principal = Sender != Button2;
    // Made on first use: building the dialog costs more than the rest of the page.
    if (!ColorDialog1) {
        ColorDialog1 = new QColorDialog(this);
        ColorDialog1->setObjectName(QStringLiteral("ColorDialog1"));
    }
    // Preset at every click because both swatches share the dialog, which would otherwise open
    // with the colour last picked for the other one.
    ColorDialog1->setCurrentColor(qx::ToQColor(Color(principal)));
    if (ColorDialog1->exec() == QDialog::Accepted) SetColor(principal, qx::FromQColor(ColorDialog1->currentColor()));
    if (OnButtonClick) OnButtonClick(Sender);
}

void TSelColorFrame::resizeEvent(QResizeEvent* e)
{
    QFrame::resizeEvent(e);
    const QRect r = contentsRect();
    // The right panel takes the odd pixel, so no gap is left: a width of 365 gives 182 and 183.
    const int half = r.width() / 2;
    Panel1->setGeometry(r.left(), r.top(), half, r.height());
    Panel2->setGeometry(r.left() + half, r.top(), r.width() - half, r.height());
    for (QPushButton* b : {Button1, Button2}) {
        FitCaption(b);
        Centre(b);
    }
}
