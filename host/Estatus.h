#pragma once
// TEstatus: the splash status window shown while the program starts. The program and the
// modules (during Attach) write their progress into Estatus. Once shown it stays at least
// Timer1's interval (5000 ms): a close asked for earlier is remembered and carried out when
// the timer fires, and the window then frees itself.
//
// Estatus and Imagen are virtual so that modules, which receive the window as a pointer,
// reach them without linking the program.

#include <QPixmap>
#include <QString>
#include <QWidget>

class QLabel;
class QStatusBar;
class QTimer;

class TEstatus : public QWidget {
    Q_OBJECT
public:
    explicit TEstatus(QWidget* owner = nullptr);
    ~TEstatus() override;

    // The status bar text; writing it repaints the window at once.
    virtual QString Estatus() const;
    virtual void SetEstatus(const QString& text);
    // The picture file last loaded; writing loads it (a file that cannot be read is ignored).
    virtual QString Imagen() const { return FArch; }
    virtual void SetImagen(const QString& fileName);

    bool Closed() const { return FClosed; }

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

private:
    void Timer1Timer();

    QString FArch;
    bool FClosed = false;
    bool FShown = false;
};
