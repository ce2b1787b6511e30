/*
 * Checks the text once, on construction, and keeps its digits only if they pass; validity and
 * formatting then rest on whether those digits are empty.
 */
#include "modules/registry/customers/UCUIT.h"

namespace {

constexpr int kDigitos = 11;
constexpr int kPesos[kDigitos] = {5, 4, 3, 2, 7, 6, 5, 4, 3, 2, 1};

bool digito(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

}  // namespace

tCUIT::tCUIT(const QString& Texto) : FOriginal(Texto)
{
    if (Texto.size() < kDigitos) return;
    QString numeros;
    for (QChar c : Texto) {
        if (!digito(c)) continue;
        // A twelfth digit is no CUIT at all, not a CUIT followed by something else.
        if (numeros.size() == kDigitos) return;
        numeros += c;
    }
    if (numeros.size() < kDigitos) return;
    int suma = 0;
    // For 20123456786 the products add up to 154, which is 14 times 11, so the number is kept.
    for (int i = 0; i < kDigitos; ++i) suma += (numeros[i].unicode() - '0') * kPesos[i];
    if (suma % 11 == 0) FNumeros = numeros;
}

// Two digits come first in the formatted text, so index 2 holds the separator.
QChar tCUIT::separador() const { return FFormato.size() > 2 ? FFormato[2] : QChar(); }

void tCUIT::setSeparador(QChar Separador)
{
    if (FNumeros.isEmpty()) {
        FFormato.clear();
        return;
    }
    FFormato = FNumeros.left(2) + Separador + FNumeros.mid(2, 8) + Separador + FNumeros.mid(10, 1);
}
