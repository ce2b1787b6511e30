#include "host/Estatus.h"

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
}

TEstatus::~TEstatus() = default;

QString TEstatus::Estatus() const { return StatusBar1->currentMessage(); }

void TEstatus::SetEstatus(const QString& text)
{
    StatusBar1->showMessage(text);
    if (isVisible()) repaint();
    emit EstatusChanged(text);
}

void TEstatus::SetImagen(const QString& fileName)
{
    QPixmap picture;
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
    if (FShown) return;
    FShown = true;
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    repaint();
    Timer1->start();
}

void TEstatus::closeEvent(QCloseEvent* event)
{
    FClosed = true;
    if (Timer1->isActive())
        event->ignore();
    else
        event->accept();
}

void TEstatus::Timer1Timer()
{
    Timer1->stop();
    if (FClosed) close();
}
