/*
 * Places a label and an edit side by side and keeps their geometry consistent. A new label text or
 * font first sizes the label, then moves the edit to its right, and lastly lets FrameResize give
 * the edit the remaining width. A resize of the frame needs that last step only, since the edit's
 * start depends on the label alone.
 */
#include "framework/views/UNombreValorConfigFrame.h"

#include <QLabel>
#include <QLineEdit>
#include <QEvent>
#include <QResizeEvent>
#include <algorithm>

namespace {
// QLineEdit's own "no limit".
constexpr int kNoLimit = 32767;
}  // namespace

TNombreValorFrame::TNombreValorFrame(QWidget* owner) : QFrame(owner)
{
    setObjectName(QStringLiteral("NombreValorFrame"));
    resize(294, 27);
    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->move(3, 3);
    Label1->adjustSize();
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setGeometry(40, 3, 121, 21);
    altoAlTexto();
}

// The minimum height only grows. A 20 pixel line gives an edit of 27 and a frame of at least 3 +
// 27 + 3 = 33, kept even if the font shrinks again.
void TNombreValorFrame::altoAlTexto()
{
    // The design height (the default font's line and 7 pixels of frame) at the least; taller
    // with a larger font.
    const int alto = std::max(21, Edit1->fontMetrics().height() + 7);
    Edit1->resize(Edit1->width(), alto);
    if (alto > 21) {
        setMinimumHeight(std::max(minimumHeight(), Edit1->y() + alto + 3));
        if (height() < minimumHeight()) resize(width(), minimumHeight());
    }
}

void TNombreValorFrame::ajustarAlTexto()
{
    // With no label text the edit keeps its present start, 40 in the design.
    if (!Label1->text().isEmpty()) {
        Label1->adjustSize();
        Edit1->move(Label1->x() + Label1->width() + 4, Edit1->y());
    }
    altoAlTexto();
    FrameResize();
}

void TNombreValorFrame::changeEvent(QEvent* event)
{
    QFrame::changeEvent(event);
    // Edit1 is null until the constructor has made it, and a font change can arrive before that.
    if (event->type() == QEvent::FontChange && Edit1) ajustarAlTexto();
}

TNombreValorFrame::~TNombreValorFrame() = default;

QString TNombreValorFrame::Rotulo() const { return Label1->text(); }

void TNombreValorFrame::setRotulo(const QString& Value)
{
    Label1->setText(Value);
    Label1->adjustSize();
    Edit1->move(Label1->x() + Label1->width() + 4, Edit1->y());
    FrameResize();
}

QString TNombreValorFrame::Valor() const { return Edit1->text(); }
void TNombreValorFrame::setValor(const QString& Value) { Edit1->setText(Value); }

// The widget's limit of 32767 reads back as 0, matching what setMaxLength stores for 0 or less.
int TNombreValorFrame::MaxLength() const { return Edit1->maxLength() >= kNoLimit ? 0 : Edit1->maxLength(); }
void TNombreValorFrame::setMaxLength(int Value) { Edit1->setMaxLength(Value > 0 ? Value : kNoLimit); }

// A frame of 294 with the edit at 40 gives it 250. A label wider than the frame gives 0, not a
// negative width.
void TNombreValorFrame::FrameResize() { Edit1->resize(std::max(0, width() - Edit1->x() - 4), Edit1->height()); }

void TNombreValorFrame::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    FrameResize();
}
