#pragma once
// TNombreValorFrame: a label and an edit for one named value of a settings page. The edit
// starts 4 pixels right of the label and ends 4 pixels before the frame's right edge, whatever
// the label says and however wide the frame is.

#include "entityviews_export.h"

#include <QFrame>

class QLabel;
class QLineEdit;

class ENTITYVIEWS_EXPORT TNombreValorFrame : public QFrame {
    Q_OBJECT
public:
    explicit TNombreValorFrame(QWidget* owner = nullptr);
    ~TNombreValorFrame() override;

    QString Rotulo() const;
    void setRotulo(const QString& Value);
    QString Valor() const;
    void setValor(const QString& Value);
    // 0: no limit.
    int MaxLength() const;
    void setMaxLength(int Value);

    void FrameResize();

    QLabel* Label1 = nullptr;
    QLineEdit* Edit1 = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override;
    // A new font resizes the label and the edit's height, so neither is cut.
    void changeEvent(QEvent* event) override;

private:
    void ajustarAlTexto();
    void altoAlTexto();
};
