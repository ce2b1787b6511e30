/*
 * Shows modal messages and questions with up to four buttons, and answers them without a window
 * when none should appear. ShowMessage and MessageDlg share one path: silent mode returns at once,
 * otherwise the text is recorded, watchers are signalled, and an installed hook or a call from
 * outside the GUI thread is answered in code. Only what remains builds a TDialogoForm, filled with
 * text, type and buttons before it runs. The silent settings are atomics and the hooks sit behind
 * a mutex, so calls may come from worker threads.
 */
#include "framework/core/Udialogo.h"

#include "platform/sys/Application.h"

#include <QApplication>
#include <QFontMetrics>
#include <QFrame>
#include <QKeyEvent>
#include <QMutex>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QThread>
#include <atomic>

using namespace qx;

namespace {

std::atomic<bool> gSilent{false};
std::atomic<int> gSilentResult{mrNone};

QMutex& hookMutex()
{
    static QMutex m;
    return m;
}
DialogHook& dialogHook()
{
    static DialogHook hook;
    return hook;
}
std::function<void(const QString&)>& logHook()
{
    static std::function<void(const QString&)> hook;
    return hook;
}

const char* const kCaptionError = "Error";
const char* const kCaptionWarning = "Advertencia";
const char* const kCaptionConfirmation = "Confirmación";
const char* const kCaptionInformation = "Información";

constexpr int kClientWidth = 422;
constexpr int kClientHeight = 133;
constexpr int kPanelHeight = 41;
constexpr int kTextLeft = 80;
constexpr int kTextTop = 10;

// False also when no application object exists, so such calls are answered without creating a
// widget.
bool onGuiThread()
{
    return qApp && QThread::currentThread() == qApp->thread();
}

// Written on the GUI thread only.
std::atomic<quint64> gShown{0};
// Has no lock of its own: noteShown and LastMessageShown both check for the GUI thread before
// touching it.
QString& lastShown()
{
    static QString text;
    return text;
}

void noteShown(const QString& msg)
{
    if (!onGuiThread()) return;
    lastShown() = msg;
    ++gShown;
}

// Answers without a window; false when the dialog must be shown.
bool answerWithoutWindow(const QString& msg, TMsgDlgType type, TMsgDlgButtons buttons, int& result)
{
    DialogHook hook;
    std::function<void(const QString&)> log;
    {
        // The hooks are copied under the lock and called after its release. A hook may therefore
        // install another hook or raise a message itself without deadlocking on this non-recursive
        // mutex.
        QMutexLocker lock(&hookMutex());
        hook = dialogHook();
        log = logHook();
    }
    // Tested again although the callers already did, because a slot run by questionShown, or
    // another thread, can turn silent mode on in between.
    if (gSilent) {
        result = gSilentResult;
        return true;
    }
    // The hook precedes the thread check, so it also answers for worker threads and runs on the
    // calling thread.
    if (hook) {
        result = hook(msg, type, buttons);
        return true;
    }
    // Widgets may only be used on the GUI thread. A worker's message goes to the log hook, if
    // there is one, and gets the silent result even while silent mode is off.
    if (!onGuiThread()) {
        if (log) log(msg);
        result = gSilentResult;
        return true;
    }
    return false;
}

int showDialog(const QString& msg, TMsgDlgType type, TMsgDlgButtons buttons)
{
    QPointer<QWidget> active = QApplication::activeWindow();
    int result = mrNone;
    {
        TDialogoForm dialog(active);
        dialog.SetMensaje(msg);
        dialog.setTipo(type);
        dialog.setButtons(buttons);
        result = dialog.exec();
    }
    if (active) active->activateWindow();
    return result;
}

}  // namespace

bool ModoSilencioso() { return gSilent; }
void SetModoSilencioso(bool silent) { gSilent = silent; }
int ResultadoSilencioso() { return gSilentResult; }
void SetResultadoSilencioso(int result) { gSilentResult = result; }

void ShowMessage(const QString& msg)
{
    // Leaves before noteShown, so silent messages neither count in MessagesShown nor replace the
    // last text.
    if (gSilent) return;
    noteShown(msg);
    // Lives until the function returns, so questionAnswered follows questionShown on every path,
    // including answers given by a hook.
    TDialogWatch::Scope question;
    int ignored = mrNone;
    if (answerWithoutWindow(msg, TMsgDlgType::mtInformation, mbOK, ignored)) return;
    showDialog(msg, TMsgDlgType::mtInformation, mbOK);
}

int MessageDlg(const QString& msg, TMsgDlgType type, TMsgDlgButtons buttons)
{
    if (gSilent) return gSilentResult;
    noteShown(msg);
    TDialogWatch::Scope question;
    int result = mrNone;
    if (answerWithoutWindow(msg, type, buttons, result)) return result;
    return showDialog(msg, type, buttons);
}

namespace qx {

TDialogWatch* DialogWatch()
{
    // Allocated once and not deleted, so it remains usable during static destruction.
    static TDialogWatch* watch = new TDialogWatch;
    return watch;
}

// The thread check is stored, so the destructor emits exactly when the constructor did and the
// signals stay paired.
TDialogWatch::Scope::Scope() : FActive(onGuiThread())
{
    if (FActive) emit DialogWatch()->questionShown();
}

TDialogWatch::Scope::~Scope()
{
    if (FActive) emit DialogWatch()->questionAnswered();
}

void SetDialogHook(DialogHook hook)
{
    QMutexLocker lock(&hookMutex());
    dialogHook() = std::move(hook);
}

DialogHook CurrentDialogHook()
{
    QMutexLocker lock(&hookMutex());
    return dialogHook();
}

void SetDialogLogHook(std::function<void(const QString&)> hook)
{
    QMutexLocker lock(&hookMutex());
    logHook() = std::move(hook);
}

quint64 MessagesShown() { return gShown; }

QString LastMessageShown() { return onGuiThread() ? lastShown() : QString(); }

// Cuts trailing digits and dots only: "Ventas 2.10" gives "Ventas " with its space, and "Ventas
// 2b" is unchanged. A title made only of digits and dots becomes empty.
QString TitleWithoutVersion(const QString& title)
{
    qsizetype end = title.size();
    while (end > 0 && (title[end - 1].isDigit() || title[end - 1] == QLatin1Char('.'))) --end;
    return title.left(end);
}

}  // namespace qx

TDialogoForm::TDialogoForm(QWidget* owner) : QDialog(owner) { FormCreate(); }

TDialogoForm::~TDialogoForm() = default;

// Panel1 must already exist, as it becomes the button's parent.
QPushButton* TDialogoForm::makeButton(const char* name, const QString& caption, int left, int result)
{
    auto* b = new QPushButton(caption, Panel1);
    b->setObjectName(QString::fromLatin1(name));
    b->setGeometry(left, 8, 75, 25);
    QFont f = font();
    f.setBold(false);
    b->setFont(f);
    b->setProperty("modalResult", result);
    // The result is read from the property at click time, which lets setButtons change a button's
    // answer without reconnecting it.
    connect(b, &QPushButton::clicked, this, [this, b] { done(b->property("modalResult").toInt()); });
    return b;
}

void TDialogoForm::FormCreate()
{
    setObjectName(QStringLiteral("DialogoForm"));
    // Customizing the hints with only the title leaves the title bar without a close button.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setWindowTitle(QStringLiteral("Mensaje - Quelvix"));
    QFont f(QStringLiteral("MS Sans Serif"), 8);
    f.setBold(true);
    // Set before the buttons are made, since makeButton derives its non-bold font from this bold
    // one.
    setFont(f);
    setMinimumSize(kClientWidth, kClientHeight);
    resize(kClientWidth, kClientHeight);

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameShape(QFrame::NoFrame);
    Button1 = makeButton("Button1", QStringLiteral("&Sí"), 76, mrYes);
    Button4 = makeButton("Button4", QStringLiteral("Sí a &Todo"), 164, mrYesToAll);
    Button2 = makeButton("Button2", QStringLiteral("N&o a Todo"), 252, mrNoToAll);
    Button3 = makeButton("Button3", QStringLiteral("&No"), 340, mrNo);
    Button1->setDefault(true);
    Button1->setAutoDefault(true);
    Button4->setEnabled(false);
    Button2->setEnabled(false);
    setTabOrder(Button1, Button4);
    setTabOrder(Button4, Button2);
    setTabOrder(Button2, Button3);
    placeButtons();
    DeterminarAplicacion();
}

void TDialogoForm::DeterminarAplicacion()
{
    FAplicacion = TitleWithoutVersion(qx::ApplicationTitle());
}

QString TDialogoForm::getMensaje() const { return FMensaje.join(QLatin1Char('\n')); }

void TDialogoForm::SetMensaje(const QString& text)
{
    QString t = text;
    // Pairs are replaced first; otherwise each "\r\n" would become two breaks and add an empty
    // line. "a\r\nb\rc" gives three lines, and an empty text gives one empty line.
    t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    FMensaje = t.split(QLatin1Char('\n'));
    CalcularTam();
}

// Grows the window to fit the text, never below the base size. With a font height of 13, three
// lines need 41 + 10 + 39 = 90, so 133 stays; eight lines need 155. The 96 is the text's left
// offset of 80 plus 16 on the right.
void TDialogoForm::CalcularTam()
{
    const QFontMetrics fm(font());
    int height = kTextTop;
    int width = 0;
    for (const QString& line : FMensaje) {
        height += fm.height();
        width = std::max(width, fm.horizontalAdvance(line));
    }
    resize(std::max(kClientWidth, width + 96), std::max(kClientHeight, kPanelHeight + height));
    placeButtons();  // a hidden window gets its resize event only when shown
}

qx::TMsgDlgType TDialogoForm::getTipo() const
{
    switch (FTipo) {
    case 0: return TMsgDlgType::mtInformation;
    case 1: return TMsgDlgType::mtConfirmation;
    case 2: return TMsgDlgType::mtWarning;
    case 3: return TMsgDlgType::mtError;
    default: return TMsgDlgType::mtCustom;
    }
}

// FTipo doubles as the index into the icon table of iconFor, so both orders must match. A custom
// type stores -1, which draws no icon and keeps the current title.
void TDialogoForm::setTipo(qx::TMsgDlgType type)
{
    const char* word = nullptr;
    switch (type) {
    case TMsgDlgType::mtError: FTipo = 3; word = kCaptionError; break;
    case TMsgDlgType::mtWarning: FTipo = 2; word = kCaptionWarning; break;
    case TMsgDlgType::mtConfirmation: FTipo = 1; word = kCaptionConfirmation; break;
    case TMsgDlgType::mtInformation: FTipo = 0; word = kCaptionInformation; break;
    case TMsgDlgType::mtCustom: FTipo = -1; break;
    }
    if (word) setWindowTitle(QStringLiteral("%1 - %2").arg(QString::fromUtf8(word), FAplicacion));
    update();
}

qx::TMsgDlgButtons TDialogoForm::getButtons() const
{
    TMsgDlgButtons b;
    if (Button1->isEnabled()) b |= mbYes;
    if (Button4->isEnabled()) b |= mbYesToAll;
    if (Button2->isEnabled()) b |= mbNoToAll;
    if (Button3->isEnabled()) b |= mbNo;
    return b;
}

// Each button serves two answers, and its own one wins if both are requested. mbOK with mbCancel
// turns Button1 into "Aceptar" returning mrOk and Button3 into "Cancelar" returning mrCancel,
// while the middle two stay visible but disabled. Every call resets caption and result, so earlier
// relabelling does not linger.
void TDialogoForm::setButtons(qx::TMsgDlgButtons buttons)
{
    struct Slot {
        QPushButton* button;
        TMsgDlgBtn own;
        TMsgDlgBtn alternative;
        QString caption;
        QString altCaption;
        int result;
        int altResult;
    };
    const Slot table[] = {
        {Button1, mbYes, mbOK, QStringLiteral("&Sí"), QStringLiteral("&Aceptar"), mrYes, mrOk},
        {Button4, mbYesToAll, mbIgnore, QStringLiteral("Sí a &Todo"), QStringLiteral("&Ignorar"), mrYesToAll, mrIgnore},
        {Button2, mbNoToAll, mbAbort, QStringLiteral("N&o a Todo"), QStringLiteral("A&bortar"), mrNoToAll, mrAbort},
        {Button3, mbNo, mbCancel, QStringLiteral("&No"), QStringLiteral("&Cancelar"), mrNo, mrCancel},
    };
    for (const Slot& s : table) {
        const bool own = buttons.testFlag(s.own);
        const bool alt = buttons.testFlag(s.alternative);
        s.button->setEnabled(own || alt);
        const bool relabel = alt && !own;
        s.button->setText(relabel ? s.altCaption : s.caption);
        s.button->setProperty("modalResult", relabel ? s.altResult : s.result);
    }
}

// Accepts 0 to 3 only; paintEvent filters out the negative custom type.
QIcon TDialogoForm::iconFor(int index) const
{
    static constexpr QStyle::StandardPixmap kIcons[] = {QStyle::SP_MessageBoxInformation,
                                                        QStyle::SP_MessageBoxQuestion,
                                                        QStyle::SP_MessageBoxWarning,
                                                        QStyle::SP_MessageBoxCritical};
    return style()->standardIcon(kIcons[index], nullptr, this);
}

void TDialogoForm::paintEvent(QPaintEvent* event)
{
    QDialog::paintEvent(event);
    QPainter p(this);
    if (FTipo >= 0) iconFor(FTipo).paint(&p, QRect(6, 6, 64, 64));
    p.setFont(font());
    p.setBrush(Qt::NoBrush);
    const QFontMetrics fm(font());
    // Every line is as high as the font's tallest glyphs ("TjyQáÁ"): the font height.
    const int step = fm.height();
    int y = kTextTop;
    for (const QString& line : FMensaje) {
        // drawText takes the baseline, hence the ascent. Start and step equal those in
        // CalcularTam, so the measured height fits what is drawn.
        p.drawText(kTextLeft, y + fm.ascent(), line);
        y += step;
    }
}

void TDialogoForm::placeButtons()
{
    Panel1->setGeometry(0, height() - kPanelHeight, width(), kPanelHeight);
    // The buttons keep their distance to the right edge.
    const int shift = width() - kClientWidth;
    const int lefts[] = {76, 164, 252, 340};
    QPushButton* buttons[] = {Button1, Button4, Button2, Button3};
    for (int i = 0; i < 4; ++i) buttons[i]->move(lefts[i] + shift, 8);
}

void TDialogoForm::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    placeButtons();
}

void TDialogoForm::keyPressEvent(QKeyEvent* event)
{
    // Escape presses the cancel button (the fourth), and only while it is enabled.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        if (Button3->isEnabled()) Button3->click();
        // Accepted even when nothing was clicked, so QDialog does not close the window with its
        // own reject result. With mbOK alone, Escape does nothing.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
