#pragma once
// The program's own message dialog: a large icon for the message type, the lines in bold
// and four buttons in fixed places, of which only those asked for are enabled. This copy
// has no silent switch: it always shows its message.

#include <QDialog>
#include <QFlags>
#include <QPixmap>
#include <QStringList>

class QPushButton;
class QWidget;

enum class TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

enum class TMsgDlgBtn : unsigned {
    mbYes = 1 << 0,
    mbNo = 1 << 1,
    mbOK = 1 << 2,
    mbCancel = 1 << 3,
    mbAbort = 1 << 4,
    mbRetry = 1 << 5,
    mbIgnore = 1 << 6,
    mbAll = 1 << 7,
    mbNoToAll = 1 << 8,
    mbYesToAll = 1 << 9,
    mbHelp = 1 << 10,
    mbClose = 1 << 11,
};
Q_DECLARE_FLAGS(TMsgDlgButtons, TMsgDlgBtn)
Q_DECLARE_OPERATORS_FOR_FLAGS(TMsgDlgButtons)

enum class TModalResult {
    mrNone, mrOk, mrCancel, mrAbort, mrRetry, mrIgnore, mrYes, mrNo, mrAll, mrNoToAll,
    mrYesToAll, mrClose,
};

class TDialogoForm : public QDialog {
    Q_OBJECT
public:
    explicit TDialogoForm(QWidget* owner = nullptr);

    QString getMensaje() const;
    void SetMensaje(const QString& text);
    TMsgDlgType getTipo() const;
    void setTipo(TMsgDlgType type);
    TMsgDlgButtons getButtons() const;
    void setButtons(TMsgDlgButtons buttons);

    // The answer of the button that closed the dialog.
    TModalResult modalResult() const { return FResult; }
    // The application title without a trailing version number.
    const QString& aplicacion() const { return FAplicacion; }

    void reject() override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void FormCreate();
    void CalcularTam();
    void DeterminarAplicacion();
    void answer(TModalResult result);
    void relabel(QPushButton* button, const QString& caption, TModalResult result);

    QStringList FMensaje;
    QString FAplicacion;
    int FTipo = -1;
    QPixmap FIcons[4];
    TModalResult FResults[4] = {};
    TModalResult FResult = TModalResult::mrNone;
    QWidget* Panel1 = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button4 = nullptr;
    QPushButton* Button2 = nullptr;
    QPushButton* Button3 = nullptr;
};

// The application title the dialog's captions carry.
QString ApplicationTitle();
void SetApplicationTitle(const QString& title);

// An information message with the OK button; returns when the user closes it.
void ShowMessage(const QString& msg);

// Shows the message and answers the pressed button's result.
TModalResult MessageDlg(const QString& msg, TMsgDlgType type, TMsgDlgButtons buttons);
