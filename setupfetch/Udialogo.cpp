/*
 * Builds the message dialog and runs it modally. MessageDlg creates the form, passes it the text,
 * type and buttons, and blocks in exec() until a button's click reaches answer(), which stores the
 * result and ends the loop. The four buttons are always present; setButtons enables the wanted
 * ones and may change a button's caption together with its result. The lines in FMensaje determine
 * both the size computed by CalcularTam and the text drawn by paintEvent, so the two must use the
 * same line height.
 */
#include "setupfetch/Udialogo.h"

#include <QApplication>
#include <QCoreApplication>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStyle>

namespace {

constexpr int kClientWidth = 422;
constexpr int kClientHeight = 133;
constexpr int kPanelHeight = 41;
constexpr int kTextLeft = 80;
constexpr int kTextTop = 10;

// Numbered by position from left to right, not by button name: Button4 has index 1 and Button2
// index 2. FResults is indexed with these values.
enum Slot { slot1, slot4, slot2, slot3 };

} // namespace

QString ApplicationTitle()
{
    return QCoreApplication::applicationName();
}

// The title is process-wide. A dialog reads it once, while being constructed, so later changes do
// not reach a dialog already open.
void SetApplicationTitle(const QString& title)
{
    QCoreApplication::setApplicationName(title);
}

TDialogoForm::TDialogoForm(QWidget* owner) : QDialog(owner)
{
    FormCreate();
}

void TDialogoForm::FormCreate()
{
    setObjectName(QStringLiteral("DialogoForm"));
    // A dialog frame without the close, minimise or maximise boxes.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    // Stays in place when setTipo gets a type without a word of its own, such as mtCustom.
    setWindowTitle(QStringLiteral("Mensaje - Quelvix"));
    QFont bold = font();
    bold.setBold(true);
    setFont(bold);

    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    QFont plain = bold;
    plain.setBold(false);
    auto makeButton = [&](const char* name, const QString& caption, TModalResult result,
                          Slot slot) {
        auto* button = new QPushButton(caption, Panel1);
        button->setObjectName(QLatin1String(name));
        button->setFont(plain);
        button->resize(75, 25);
        FResults[slot] = result;
        // The result is looked up at the click, not when connecting, so relabel can change it
        // later without a new connection.
        connect(button, &QPushButton::clicked, this, [this, slot] { answer(FResults[slot]); });
        return button;
    };
    // In tab order.
    Button1 = makeButton("Button1", QStringLiteral("&Sí"), TModalResult::mrYes, slot1);
    Button4 = makeButton("Button4", QStringLiteral("Sí a &Todo"), TModalResult::mrYesToAll, slot4);
    Button2 = makeButton("Button2", QStringLiteral("N&o a Todo"), TModalResult::mrNoToAll, slot2);
    Button3 = makeButton("Button3", QStringLiteral("&No"), TModalResult::mrNo, slot3);
    Button1->setDefault(true);
    Button4->setEnabled(false);
    Button2->setEnabled(false);

    const QStyle* s = style();
    // The order must match the numbers setTipo stores in FTipo: 0 information, 1 confirmation, 2
    // warning, 3 error.
    const QStyle::StandardPixmap pictures[4] = {
        QStyle::SP_MessageBoxInformation, QStyle::SP_MessageBoxQuestion,
        QStyle::SP_MessageBoxWarning, QStyle::SP_MessageBoxCritical};
    // Styles may offer smaller pictures only; the dialog's icons are 64 by 64.
    for (int i = 0; i < 4; ++i)
        FIcons[i] = s->standardIcon(pictures[i])
                        .pixmap(64, 64)
                        .scaled(64, 64, Qt::KeepAspectRatio, Qt::SmoothTransformation);

    DeterminarAplicacion();
    // Needs Panel1 and all four buttons to exist. With no message yet it yields the minimum size,
    // 422 by 133.
    CalcularTam();
}

void TDialogoForm::DeterminarAplicacion()
{
    QString title = ApplicationTitle();
    // Only digits and dots at the end go: "Programa 2.10" becomes "Programa " with its blank kept,
    // while a title ending in "(45%)" stays whole.
    while (!title.isEmpty() && (title.back().isDigit() || title.back() == QLatin1Char('.')))
        title.chop(1);
    FAplicacion = title;
}

QString TDialogoForm::getMensaje() const
{
    return FMensaje.join(QLatin1Char('\n'));
}

void TDialogoForm::SetMensaje(const QString& text)
{
    QString lines = text;
    // The pair "\r\n" has to be replaced first; otherwise the second replacement would turn it
    // into two line breaks.
    lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    FMensaje = lines.split(QLatin1Char('\n'));
    // Splitting "a\n" gives "a" and an empty entry; dropping the latter avoids a blank line at the
    // bottom. An empty text still counts as one empty line.
    if (lines.endsWith(QLatin1Char('\n'))) FMensaje.removeLast();
    CalcularTam();
    update();
}

void TDialogoForm::CalcularTam()
{
    const QFontMetrics fm(font());
    int height = kTextTop;
    int width = 0;
    for (const QString& line : FMensaje) {
        height += fm.height();
        width = std::max(width, fm.horizontalAdvance(line));
    }
    const int w = std::max(kClientWidth, width + 96);
    const int h = std::max(kClientHeight, kPanelHeight + height);
    setFixedSize(w, h);
    Panel1->setGeometry(0, h - kPanelHeight, w, kPanelHeight);
    // The buttons keep their distance from the right edge.
    const int lefts[4] = {76, 164, 252, 340};
    // Same left-to-right order as the offsets above. At width 500 Button1 moves from 76 to 500 -
    // (422 - 76) = 154; Button3 starts 82 pixels before the edge and, being 75 wide, ends 7 before
    // it.
    QPushButton* buttons[4] = {Button1, Button4, Button2, Button3};
    for (int i = 0; i < 4; ++i) buttons[i]->move(w - (kClientWidth - lefts[i]), 8);
}

TMsgDlgType TDialogoForm::getTipo() const
{
    switch (FTipo) {
    case 0: return TMsgDlgType::mtInformation;
    case 1: return TMsgDlgType::mtConfirmation;
    case 2: return TMsgDlgType::mtWarning;
    case 3: return TMsgDlgType::mtError;
    default: return TMsgDlgType::mtCustom;
    }
}

void TDialogoForm::setTipo(TMsgDlgType type)
{
    QString word;
    switch (type) {
    case TMsgDlgType::mtError: FTipo = 3; word = QStringLiteral("Error"); break;
    case TMsgDlgType::mtWarning: FTipo = 2; word = QStringLiteral("Advertencia"); break;
    case TMsgDlgType::mtConfirmation: FTipo = 1; word = QStringLiteral("Confirmación"); break;
    case TMsgDlgType::mtInformation: FTipo = 0; word = QStringLiteral("Información"); break;
    // -1 means no icon: paintEvent skips the picture and getTipo answers mtCustom.
    default: FTipo = -1; break;
    }
    if (!word.isEmpty()) setWindowTitle(QStringLiteral("%1 - %2").arg(word, FAplicacion));
    update();
}

// Caption and result change together, so a click returns what the button says.
void TDialogoForm::relabel(QPushButton* button, const QString& caption, TModalResult result)
{
    button->setText(caption);
    const Slot slot = button == Button1 ? slot1
                      : button == Button4 ? slot4
                      : button == Button2 ? slot2
                                          : slot3;
    FResults[slot] = result;
}

void TDialogoForm::setButtons(TMsgDlgButtons b)
{
    using B = TMsgDlgBtn;
    // Each button serves two flags, and the first of the pair decides the label when both are set:
    // mbYes with mbOK keeps "&Sí" and mrYes, mbOK alone gives "&Aceptar" and mrOk.
    Button1->setEnabled(b.testAnyFlags(B::mbYes | B::mbOK));
    if (b.testFlag(B::mbOK) && !b.testFlag(B::mbYes))
        relabel(Button1, QStringLiteral("&Aceptar"), TModalResult::mrOk);
    Button4->setEnabled(b.testAnyFlags(B::mbYesToAll | B::mbIgnore));
    if (b.testFlag(B::mbIgnore) && !b.testFlag(B::mbYesToAll))
        relabel(Button4, QStringLiteral("&Ignorar"), TModalResult::mrIgnore);
    Button2->setEnabled(b.testAnyFlags(B::mbNoToAll | B::mbAbort));
    if (b.testFlag(B::mbAbort) && !b.testFlag(B::mbNoToAll))
        relabel(Button2, QStringLiteral("A&bortar"), TModalResult::mrAbort);
    Button3->setEnabled(b.testAnyFlags(B::mbNo | B::mbCancel));
    if (b.testFlag(B::mbCancel) && !b.testFlag(B::mbNo))
        relabel(Button3, QStringLiteral("&Cancelar"), TModalResult::mrCancel);
}

TMsgDlgButtons TDialogoForm::getButtons() const
{
    TMsgDlgButtons b;
    if (Button1->isEnabled()) b |= TMsgDlgBtn::mbYes;
    if (Button4->isEnabled()) b |= TMsgDlgBtn::mbYesToAll;
    if (Button2->isEnabled()) b |= TMsgDlgBtn::mbNoToAll;
    if (Button3->isEnabled()) b |= TMsgDlgBtn::mbNo;
    return b;
}

void TDialogoForm::answer(TModalResult result)
{
    // Stored before done() ends the modal loop, because MessageDlg reads it as soon as exec()
    // returns.
    FResult = result;
    done(int(result));
}

// QDialog::reject() is not called. The click goes through answer(), so the result is stored too;
// with mbOK alone Escape leaves the dialog open.
void TDialogoForm::reject()
{
    // Escape and the window's close act as the cancel button, and only while it is enabled.
    if (Button3->isEnabled()) Button3->click();
}

void TDialogoForm::paintEvent(QPaintEvent* event)
{
    QDialog::paintEvent(event);
    QPainter painter(this);
    // The test also keeps -1 from being used as an index into FIcons.
    if (FTipo >= 0) painter.drawPixmap(6, 6, FIcons[FTipo]);
    painter.setFont(font());
    const QFontMetrics fm(font());
    // The platform's text height is the font's line height whatever the text.
    const int step = fm.height();
    int y = kTextTop;
    for (const QString& line : FMensaje) {
        painter.drawText(QRect(kTextLeft, y, width() - kTextLeft, fm.height()),
                         Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, line);
        y += step;
    }
}

TModalResult MessageDlg(const QString& msg, TMsgDlgType type, TMsgDlgButtons buttons)
{
    // The owner may be destroyed while exec() processes events; the QPointer then turns null and
    // the checks below skip it.
    QPointer<QWidget> active = QApplication::activeWindow();
    TModalResult result = TModalResult::mrNone;
    {
        TDialogoForm dialog(active);
        dialog.SetMensaje(msg);
        dialog.setTipo(type);
        dialog.setButtons(buttons);
        if (active) {
            const QRect owner = active->frameGeometry();
            // SetMensaje has already fixed the size, so the centre is right before the dialog is
            // first shown.
            dialog.move(owner.center() - dialog.rect().center());
        }
        dialog.exec();
        // Copied out because the dialog is destroyed at the end of this block, before the owner is
        // activated again.
        result = dialog.modalResult();
    }
    if (active && active->isVisible()) {
        active->activateWindow();
        active->setFocus();
    }
    return result;
}

void ShowMessage(const QString& msg)
{
    MessageDlg(msg, TMsgDlgType::mtInformation, TMsgDlgBtn::mbOK);
}
