/*
 * Limits a result's edit to numeric characters and builds the label-and-edit row of one result. No
 * flag records the numeric mode: an edit is numeric exactly while its validator is a
 * TValidadorNumerico. Switching the mode installs or deletes that object, and the frame's methods
 * forward to the two free functions.
 */
#include "modules/clinical/estudios/UFrameResultado.h"

#include "platform/core/FormatSettings.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>

// Empty text, a lone "-" and a lone separator pass too, since a number being typed goes through
// them; "4-2" fails at index 1.
bool TValidadorNumerico::Aceptable(const QString& text)
{
    const QChar separador = qx::GlobalFormatSettings()->DecimalSeparator;
    bool punto = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isDigit() && c.unicode() < 128) continue;
        if (c == QLatin1Char('-') && i == 0) continue;
        if (c == separador && !punto) {
            punto = true;
            continue;
        }
        return false;
    }
    return true;
}

QValidator::State TValidadorNumerico::validate(QString& input, int&) const
{
    // Invalid, not Intermediate, makes the line edit drop the keystroke or paste and keep its
    // former text.
    return Aceptable(input) ? Acceptable : Invalid;
}

void SetCuantitativo(QLineEdit* Edit, bool Value)
{
    if (!Edit || Value == Cuantitativo(Edit)) return;
    if (Value) {
        Edit->setValidator(new TValidadorNumerico(Edit));
    } else {
        const QValidator* old = Edit->validator();
        Edit->setValidator(nullptr);
        delete old;
    }
}

bool Cuantitativo(const QLineEdit* Edit)
{
    return Edit && qobject_cast<const TValidadorNumerico*>(Edit->validator());
}

TFrameResultado::TFrameResultado(QWidget* parent) : QFrame(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(3, 1, 3, 1);
    Rotulo = new QLabel(QStringLiteral("Rotulo"), this);
    Rotulo->setObjectName(QStringLiteral("Rotulo"));
    Rotulo->setMinimumWidth(160);
    layout->addWidget(Rotulo);
    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    auto* inner = new QHBoxLayout(Panel1);
    inner->setContentsMargins(0, 0, 0, 0);
    Edit1 = new QLineEdit(Panel1);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    inner->addWidget(Edit1);
    layout->addWidget(Panel1, 1);
    Rotulo->setBuddy(Edit1);
    resize(300, 26);
}

bool TFrameResultado::GetCuantitativo() const { return Cuantitativo(Edit1); }

// The leading :: reaches the free function, which the member of the same name hides.
void TFrameResultado::SetCuantitativo(bool Value) { ::SetCuantitativo(Edit1, Value); }
