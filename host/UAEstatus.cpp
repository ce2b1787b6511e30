/*
 * Draws the program's picture in memory and gives it, with the caption, to the status window. The
 * picture is painted anew at each call and needs an existing application object, as pixmaps do in
 * Qt.
 */
#include "host/UAEstatus.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>

// Drawn rather than shipped as a file.
QPixmap QuelvixPicture()
{
    QPixmap picture(420, 220);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient background(0, 0, 0, picture.height());
    background.setColorAt(0, QColor(0x1f, 0x5f, 0x8b));
    background.setColorAt(1, QColor(0x0e, 0x2f, 0x4a));
    p.fillRect(picture.rect(), background);
    p.setPen(Qt::white);
    QFont title(QStringLiteral("Sans Serif"), 30, QFont::Bold);
    p.setFont(title);
    p.drawText(QRect(0, 50, picture.width(), 60), Qt::AlignCenter, QStringLiteral("Quelvix"));
    QFont subtitle(QStringLiteral("Sans Serif"), 11);
    p.setFont(subtitle);
    p.drawText(QRect(0, 115, picture.width(), 30), Qt::AlignCenter,
               QStringLiteral("Gestión de consultorios odontológicos y médicos"));
    // The painter must let go of the pixmap before it is returned.
    p.end();
    return picture;
}

// Picture and caption are set during construction, so the window is complete before it is first
// shown.
TQuelvixEstatus::TQuelvixEstatus(QWidget* owner) : TEstatus(owner)
{
    setObjectName(QStringLiteral("QuelvixEstatus"));
    setWindowTitle(QStringLiteral("Quelvix 1.0"));
    SetPicture(QuelvixPicture());
}
