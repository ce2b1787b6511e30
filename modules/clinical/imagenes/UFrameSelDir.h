#pragma once
// TSelDirFrame: a folder's text with a ".." button beside it that opens the folder browser.

#include <QFrame>
#include <functional>

class QLineEdit;
class QPushButton;

class TSelDirFrame : public QFrame {
    Q_OBJECT
public:
    explicit TSelDirFrame(QWidget* parent = nullptr);

    QLineEdit* Edit1 = nullptr;
    QPushButton* Button1 = nullptr;

    QString Text() const;
    void SetText(const QString& Value);
    // The frame, its edit and its button together.
    void SetEnabled(bool Value);
    // The folder browser: answers the chosen folder, or an empty text when cancelled. Tests
    // put their own in.
    static void SetFolderBrowser(std::function<QString(QWidget* Parent, const QString& Start)> Browser);
    void Button1Click();
    void FrameResize();

protected:
    void resizeEvent(QResizeEvent* e) override;
};
