#pragma once
// TSelColorFrame: two colour swatches side by side, the main colour left and the extra colour
// right, each with a button that lets the user pick the swatch's colour.

#include "dentalcharts_export.h"

#include "platform/core/Color.h"

#include <QFrame>
#include <functional>

class QColorDialog;
class QPushButton;

class DENTALCHARTS_EXPORT TSelColorFrame : public QFrame {
    Q_OBJECT
public:
    explicit TSelColorFrame(QWidget* parent = nullptr);

    // true: the main colour (Panel1), false: the extra colour (Panel2).
    qx::TColor Color(bool principal) const { return principal ? FPrincipal : FSecundario; }
    void SetColor(bool principal, qx::TColor c);

    // Opens the colour dialog preset with the button's swatch colour; on confirmation the
    // swatch takes the chosen colour. Then OnButtonClick runs, confirmed or not.
    void Button1Click(QPushButton* Sender);

    QFrame* Panel1 = nullptr;
    QFrame* Panel2 = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;
    // Made at the first click of a button and kept.
    QColorDialog* ColorDialog1 = nullptr;

    std::function<void(QObject* Sender)> OnButtonClick;

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    qx::TColor FPrincipal = qx::clBtnFace;
    qx::TColor FSecundario = qx::clBtnFace;
};
