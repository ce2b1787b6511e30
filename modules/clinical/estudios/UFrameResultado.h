#pragma once
// TFrameResultado: one result of a study, a label and an edit. TValidadorNumerico: the
// numeric input of results: digits, one "-" only at the start and one decimal separator of
// the process-wide format settings, whether typed, pasted or dropped.

#include <QFrame>
#include <QValidator>

class QLabel;
class QLineEdit;

class TValidadorNumerico : public QValidator {
    Q_OBJECT
public:
    explicit TValidadorNumerico(QObject* parent = nullptr) : QValidator(parent) {}
    State validate(QString& input, int& pos) const override;
    // The same rule on a whole text.
    static bool Aceptable(const QString& text);
};

// Numeric input on or off for an edit; on answers whether it is.
void SetCuantitativo(QLineEdit* Edit, bool Value);
bool Cuantitativo(const QLineEdit* Edit);

class TFrameResultado : public QFrame {
    Q_OBJECT
public:
    explicit TFrameResultado(QWidget* parent = nullptr);

    bool GetCuantitativo() const;
    void SetCuantitativo(bool Value);

    QLabel* Rotulo = nullptr;
    QFrame* Panel1 = nullptr;
    QLineEdit* Edit1 = nullptr;
};
