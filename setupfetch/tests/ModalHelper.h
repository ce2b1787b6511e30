#pragma once
// Answers modal windows the code under test opens: each time one appears, the handler
// gets it and must close it.

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

class ModalHelper {
public:
    explicit ModalHelper(std::function<void(QWidget*)> handler) : handler_(std::move(handler))
    {
        timer_.setInterval(20);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || modal == last_ || !modal->isVisible()) return;
            last_ = modal;
            ++count_;
            handler_(modal);
        });
        timer_.start();
    }
    int count() const { return count_; }

private:
    std::function<void(QWidget*)> handler_;
    QTimer timer_;
    QPointer<QWidget> last_;
    int count_ = 0;
};
