/*
 * Spells whole numbers and peso amounts in Spanish. A table holds the words for 0 to 999;
 * NumeroALetras splits a number into its last three digits, its thousands and its millions, looks
 * up the first and calls itself for the other two. MontoALetras uses it for the pesos and again
 * for the cents, and finalUno shortens a closing "uno" where a noun or scale word follows.
 */
#include "billing/facturas/NumALet.h"

#include <array>

namespace {

using WordTable = std::array<QString, 1000>;

// Fills the table upwards: units, 10 to 15 and the round tens come straight from literals, and the
// other numbers join a prefix to a smaller entry that is already there.
WordTable buildWords()
{
    static const char* const unidades[] = {"cero", "uno", "dos", "tres", "cuatro",
                                           "cinco", "seis", "siete", "ocho", "nueve"};
    static const char* const diez[] = {"diez", "once", "doce", "trece", "catorce", "quince"};
    static const char* const decenas[] = {"veinte", "treinta", "cuarenta", "cincuenta",
                                          "sesenta", "setenta", "ochenta", "noventa"};
    static const char* const prefijosDecena[] = {"dieci", "veinti", "treinta y ",
                                                 "cuarenta y ", "cincuenta y ", "sesenta y ",
                                                 "setenta y ", "ochenta y ", "noventa y "};
    static const char* const centenas[] = {"cien", "doscientos", "trescientos", "cuatrocientos",
                                           "quinientos", "seiscientos", "setecientos",
                                           "ochocientos", "novecientos"};
    static const char* const prefijosCentena[] = {
        "ciento ", "doscientos ", "trescientos ", "cuatrocientos ", "quinientos ",
        "seiscientos ", "setecientos ", "ochocientos ", "novecientos "};

    WordTable w;
    for (int n = 0; n <= 9; ++n)
        w[n] = QString::fromUtf8(unidades[n]);
    for (int n = 10; n <= 15; ++n)
        w[n] = QString::fromUtf8(diez[n - 10]);
    for (int t = 2; t <= 9; ++t)
        w[t * 10] = QString::fromUtf8(decenas[t - 2]);
    // The tables below 100 must be complete before the hundreds use them.
    for (int n = 16; n < 100; ++n) {
        // Round tens are filled already and keep their word. 16 takes prefix 0, "dieci" + "seis";
        // 45 takes prefix 3, "cuarenta y " + "cinco".
        if (w[n].isEmpty())
            w[n] = QString::fromUtf8(prefijosDecena[n / 10 - 1]) + w[n % 10];
    }
    for (int h = 1; h <= 9; ++h) {
        // An exact 100 is "cien" but 101 is "ciento uno", hence two lists, with r starting at 1.
        w[h * 100] = QString::fromUtf8(centenas[h - 1]);
        for (int r = 1; r <= 99; ++r)
            w[h * 100 + r] = QString::fromUtf8(prefijosCentena[h - 1]) + w[r];
    }
    return w;
}

const WordTable& words()
{
    static const WordTable w = buildWords();
    return w;
}

// "uno" before a noun or a scale word reads "un": veintiun mil, ciento un pesos.
QString finalUno(QString palabras)
{
    // Inner groups are shortened before they are joined, so the first "uno" found is the closing
    // one, if there is one.
    const qsizetype i = palabras.indexOf(QLatin1String("uno"));
    if (i >= 0 && i + 3 == palabras.size())
        palabras.chop(1);
    return palabras;
}

constexpr qint64 kLimite = 1000000000000LL;  // 10^12

}  // namespace

QString NumeroALetras(qint64 n)
{
    // The limit keeps millones below 10^6, so the recursion needs no scale word above the
    // millions.
    if (n < 0 || n >= kLimite)
        return QString();
    const WordTable& w = words();
    const qint64 ultimos = n % 1000;
    const qint64 miles = n / 1000;
    QString resultado;
    if (miles > 0) {
        const qint64 grupo = miles % 1000;
        const qint64 millones = miles / 1000;
        // For 2001500 grupo 1 gives "un mil ", millones 2 then goes in front, and "quinientos" is
        // appended last.
        if (grupo > 0)
            resultado = finalUno(NumeroALetras(grupo)) + QLatin1String(" ") +
                        QLatin1String("mil ");
        if (millones > 0) {
            resultado = finalUno(NumeroALetras(millones)) + QLatin1String(" ") +
                        (millones == 1 ? QString::fromUtf8("millón ")
                                       : QStringLiteral(" millones ")) +
                        QLatin1String(" ") + resultado;
        }
    }
    // Plain 0 has miles == 0 and so still reads "cero".
    if (ultimos > 0 || miles == 0) {
        resultado += w[ultimos];
    } else {
        // A number ending in three zeros ends with its scale word, not "cero".
        while (resultado.endsWith(QLatin1Char(' ')))
            resultado.chop(1);
    }
    return resultado;
}

QString MontoALetras(qint64 pesos, qint16 centavos)
{
    QString frase = finalUno(NumeroALetras(pesos)) +
                    (pesos == 1 ? QLatin1String(" peso") : QLatin1String(" pesos"));
    if (centavos > 0) {
        frase += QLatin1String(" con ") + finalUno(NumeroALetras(centavos)) +
                 (centavos == 1 ? QLatin1String(" centavo") : QLatin1String(" centavos"));
    }
    return frase;
}
