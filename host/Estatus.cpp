/*
 * Shows a picture over a status bar during start-up and hides while something modal needs the
 * user. Two sources feed the hiding: the dialog watch's signals move FQuestions, and an
 * application-wide event filter keeps FModals. Both lead to updateStepBack, which compares them
 * with FSteppedBack. Closing depends on Timer1, started at the first show: until it fires,
 * closeEvent refuses but sets FClosed, and the timeout then closes for good.
 */
#include "host/Estatus.h"

#include "framework/core/Udialogo.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

TEstatus::TEstatus(QWidget* owner)
    : QWidget(owner, Qt::Window | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("Estatus"));
    setWindowTitle(QStringLiteral("Iniciando el Sistema"));
    // An accepted close deletes the window, so a plain pointer to it is not valid afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    setCursor(Qt::WaitCursor);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setAlignment(Qt::AlignCenter);
    Image1->setScaledContents(true);
    layout->addWidget(Image1, 1);
    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);
    StatusBar1->showMessage(QStringLiteral("Iniciando Aplicación"));
    layout->addWidget(StatusBar1);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setSingleShot(true);
    Timer1->setInterval(5000);
    connect(Timer1, &QTimer::timeout, this, &TEstatus::Timer1Timer);

    connect(qx::DialogWatch(), &qx::TDialogWatch::questionShown, this, [this] {
        ++FQuestions;
        updateStepBack();
    });
    connect(qx::DialogWatch(), &qx::TDialogWatch::questionAnswered, this, [this] {
        // The answer may belong to a question shown before this window existed; the count must not
        // fall below zero.
        if (FQuestions > 0) --FQuestions;
        updateStepBack();
    });
    qApp->installEventFilter(this);
}

TEstatus::~TEstatus() = default;

QString TEstatus::Estatus() const { return StatusBar1->currentMessage(); }

void TEstatus::SetEstatus(const QString& text)
{
    StatusBar1->showMessage(text);
    // Start-up writes dozens of texts in a row; painting each costs more than the step it
    // names. A text not painted now is by a later one or by the event loop, so the last shows.
    // Only the bar changes: the picture above it is not painted again.
    if (isVisible()) {
        // After a paint at 0 ms, a text at 30 ms is just scheduled, while one at 50 ms is painted
        // at once.
        if (!FLastPaint.isValid() || FLastPaint.elapsed() >= kRepaintInterval) {
            StatusBar1->repaint();
            FLastPaint.start();
        } else {
            StatusBar1->update();
        }
    }
    emit EstatusChanged(text);
}

void TEstatus::SetImagen(const QString& fileName)
{
    QPixmap picture;
    // On failure the old picture and FArch stay, so Imagen still names what is shown.
    if (!picture.load(fileName)) return;
    FArch = fileName;
    SetPicture(picture);
    if (isVisible()) repaint();
}

void TEstatus::SetPicture(const QPixmap& picture)
{
    Image1->setPixmap(picture);
    QSize size(picture.width(), picture.height() + StatusBar1->sizeHint().height());
    if (const QScreen* screen = QGuiApplication::primaryScreen()) size = size.boundedTo(screen->availableSize());
    setFixedSize(size);
}

void TEstatus::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Coming back from a step back is also a show; centring again or restarting the timer would
    // move the window and prolong its stay.
    if (FShown) return;
    FShown = true;
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    repaint();
    FLastPaint.start();
    Timer1->start();
}

void TEstatus::closeEvent(QCloseEvent* event)
{
    // Set even when the close is refused: this is the request that the timeout carries out.
    FClosed = true;
    if (Timer1->isActive())
        event->ignore();
    else
        event->accept();
}

// Returns false on all paths, so the filter watches and holds no event back.
bool TEstatus::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::Show && type != QEvent::Hide) return false;
    auto* window = qobject_cast<QWidget*>(watched);
    if (!window || window == this || !window->isWindow()) return false;
    if (type == QEvent::Show && window->isModal() && !FModals.contains(window)) {
        FModals.append(window);
        // A modal window may be destroyed without a Hide being seen. Showing it again must not
        // connect twice.
        connect(window, &QObject::destroyed, this, &TEstatus::updateStepBack, Qt::UniqueConnection);
        updateStepBack();
    } else if (type == QEvent::Hide && FModals.removeAll(window) > 0) {
        updateStepBack();
    }
    return false;
}

void TEstatus::updateStepBack()
{
    // Drops windows destroyed meanwhile, whose QPointer has become null.
    FModals.removeAll(QPointer<QWidget>());
    const bool away = FQuestions > 0 || !FModals.isEmpty();
    // A window not yet shown does not step back, so it is not brought up later by mistake.
    if (away && !FSteppedBack && isVisible()) {
        FSteppedBack = true;
        hide();
    } else if (!away && FSteppedBack) {
        FSteppedBack = false;
        // A close asked for meanwhile leaves it out of sight until the timer frees it.
        if (!FClosed) show();
    }
}

void TEstatus::Timer1Timer()
{
    Timer1->stop();
    // The timer is no longer active, so closeEvent accepts this time. With no earlier request the
    // window stays.
    if (FClosed) close();
}
