#pragma once
// The suite's own message dialog: a large icon for the message type, the message in bold, and
// always the same four buttons in fixed places, of which only those asked for are enabled.
// OK, Ignore, Abort and Cancel are shown by relabelling the Yes, Yes to all, No to all and No
// buttons.
//
// While the process-wide silent switch is on, ShowMessage returns at once and MessageDlg
// answers the preset silent result. Called from a thread other than the GUI thread, neither
// creates a window: they answer as if silent and hand the text to the log hook.

#include "entitycore_export.h"

#include "platform/core/ModalResult.h"

#include <QDialog>
#include <QIcon>
#include <QStringList>
#include <functional>

class QPushButton;
class QFrame;

ENTITYCORE_EXPORT bool ModoSilencioso();
ENTITYCORE_EXPORT void SetModoSilencioso(bool silent);
ENTITYCORE_EXPORT int ResultadoSilencioso();
ENTITYCORE_EXPORT void SetResultadoSilencioso(int result);

ENTITYCORE_EXPORT void ShowMessage(const QString& msg);
ENTITYCORE_EXPORT int MessageDlg(const QString& msg, qx::TMsgDlgType type, qx::TMsgDlgButtons buttons);

namespace qx {

// Replaces the window for tests: receives every message that would be shown and answers it.
using DialogHook = std::function<int(const QString& msg, TMsgDlgType type, TMsgDlgButtons buttons)>;
ENTITYCORE_EXPORT void SetDialogHook(DialogHook hook);
// The hook in force, so that a caller can answer some questions and hand on the rest.
ENTITYCORE_EXPORT DialogHook CurrentDialogHook();
// Receives the texts of messages answered without a window off the GUI thread.
ENTITYCORE_EXPORT void SetDialogLogHook(std::function<void(const QString&)> hook);

// Messages and questions put to the user on the GUI thread (shown or answered by the hook, not
// silenced): how many so far and the text of the last, so that a caller that catches an error
// can tell whether the user has just been told exactly that.
ENTITYCORE_EXPORT quint64 MessagesShown();
ENTITYCORE_EXPORT QString LastMessageShown();

// Tells when a message or question starts and when it has been answered, also when a hook
// answers it, on the GUI thread only. A window that must not cover questions (the start-up
// splash) steps aside meanwhile.
class ENTITYCORE_EXPORT TDialogWatch : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // A question the caller shows itself (its own dialog): the same signals around it.
    class ENTITYCORE_EXPORT Scope {
    public:
        Scope();
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        bool FActive = false;
    };
signals:
    void questionShown();
    void questionAnswered();
};
ENTITYCORE_EXPORT TDialogWatch* DialogWatch();

// The application title without a trailing version number: digits and "." are removed from
// its end, the blank before them stays ("Quelvix 1.0" gives "Quelvix ").
ENTITYCORE_EXPORT QString TitleWithoutVersion(const QString& title);

}  // namespace qx

class ENTITYCORE_EXPORT TDialogoForm : public QDialog {
    Q_OBJECT
public:
    explicit TDialogoForm(QWidget* owner = nullptr);
    ~TDialogoForm() override;

    QString getMensaje() const;
    void SetMensaje(const QString& text);
    qx::TMsgDlgType getTipo() const;
    void setTipo(qx::TMsgDlgType type);
    qx::TMsgDlgButtons getButtons() const;
    void setButtons(qx::TMsgDlgButtons buttons);

    const QString& Aplicacion() const { return FAplicacion; }
    QSize clientSize() const { return size(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void FormCreate();
    void CalcularTam();
    void DeterminarAplicacion();
    void placeButtons();
    QPushButton* makeButton(const char* name, const QString& caption, int left, int result);
    QIcon iconFor(int index) const;

    QFrame* Panel1 = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button4 = nullptr;
    QPushButton* Button2 = nullptr;
    QPushButton* Button3 = nullptr;
    QStringList FMensaje;
    QString FAplicacion;
    int FTipo = -1;
};
