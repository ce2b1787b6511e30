#pragma once
// Amounts in Spanish words, as receipts and cheques print them: "un mil quinientos pesos con
// veintiun centavos". The word tables are built once, on first use, and never change, so any
// thread may call these.

#include <QString>
#include <QtGlobal>

// The currency's singular and plural names separated by a point; the receipts report prints
// the part after the point.
inline constexpr char TextoMoneda[] = "peso.pesos";

// The words of n for 0 <= n < 10^12 ("ciento uno", "un mil", "dos  millones"); empty for any
// other n. A group of three zero digits inside a larger number is left out ("un mil", not
// "un mil cero").
QString NumeroALetras(qint64 n);

// The pesos in words, then " peso" or " pesos", then, for centavos above 0, " con ", the cents
// in words and " centavo" or " centavos". A final "uno" is shortened to "un" before the noun.
// Pesos outside NumeroALetras' range give an empty number part.
QString MontoALetras(qint64 pesos, qint16 centavos);
