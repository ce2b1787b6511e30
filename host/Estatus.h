#pragma once
// TEstatus: the splash status window shown while the program starts. The program and the
// modules (during Attach) write their progress into Estatus. Once shown it stays at least
// Timer1's interval (5000 ms): a close asked for earlier is remembered and carried out when
// the timer fires, and the window then frees itself.
//
// It never hides a question: while a message or question is shown (or answered by a hook),
// or any other modal window is up, it steps back out of sight, and it comes back once the
// last one is gone, unless a close was asked for meanwhile.
//
// Modules receive the window as its interface IEstatus (moduleruntime/IEstatus.h) and reach
// Estatus and Imagen through it without linking the program.

#include "moduleruntime/IEstatus.h"

#include <QElapsedTimer>
#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QWidget>

class QLabel;
class QStatusBar;
class QTimer;

class TEstatus : public QWidget, public IEstatus {
    Q_OBJECT
public:
    explicit TEstatus(QWidget* owner = nullptr);
    ~TEstatus() override;

    // The status bar text. Writing it paints it at once, unless the window was painted less
    // than kRepaintInterval ms ago: then at the next text or when the event loop next runs.
    QString Estatus() const override;
    void SetEstatus(const QString& text) override;
    // The picture file last loaded; writing loads it (a file that cannot be read is ignored).
    QString Imagen() const override { return FArch; }
    void SetImagen(const QString& fileName) override;

    bool Closed() const { return FClosed; }
    // Out of sight because a question or a modal window is up.
    bool SteppedBack() const { return FSteppedBack; }

    QLabel* Image1 = nullptr;
    QStatusBar* StatusBar1 = nullptr;
    QTimer* Timer1 = nullptr;

signals:
    void EstatusChanged(const QString& text);

protected:
    // Sizes the window to the picture plus the status bar, within the screen.
    void SetPicture(const QPixmap& picture);
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Timer1Timer();
    void updateStepBack();

    static constexpr int kRepaintInterval = 50;
    QElapsedTimer FLastPaint;
    QString FArch;
    bool FClosed = false;
    bool FShown = false;
    bool FSteppedBack = false;
    int FQuestions = 0;
    QList<QPointer<QWidget>> FModals;
};
