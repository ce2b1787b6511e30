// Numbers and amounts in Spanish words: the word table's joins, the scale words with their
// spacing, the shortened "un" before a noun, the groups of zeros and the range.
#include "billing/facturas/NumALet.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

struct NumeroCase {
    qint64 n;
    const char* words;
};

const NumeroCase kNumeros[] = {
    {0, "cero"},
    {1, "uno"},
    {9, "nueve"},
    {10, "diez"},
    {15, "quince"},
    {16, "dieciseis"},
    {19, "diecinueve"},
    {20, "veinte"},
    {21, "veintiuno"},
    {22, "veintidos"},
    {30, "treinta"},
    {35, "treinta y cinco"},
    {71, "setenta y uno"},
    {99, "noventa y nueve"},
    {100, "cien"},
    {101, "ciento uno"},
    {116, "ciento dieciseis"},
    {121, "ciento veintiuno"},
    {200, "doscientos"},
    {500, "quinientos"},
    {515, "quinientos quince"},
    {999, "novecientos noventa y nueve"},
    {1000, "un mil"},
    {1001, "un mil uno"},
    {1500, "un mil quinientos"},
    {2021, "dos mil veintiuno"},
    {21000, "veintiun mil"},
    {31031, "treinta y un mil treinta y uno"},
    {100000, "cien mil"},
    {101000, "ciento un mil"},
    {200000, "doscientos mil"},
    {999999, "novecientos noventa y nueve mil novecientos noventa y nueve"},
    // The scale words keep their own spaces: "millón " and " millones " after a space.
    {1000000, "un millón"},
    {1000001, "un millón  uno"},
    {1001000, "un millón  un mil"},
    {1500000, "un millón  quinientos mil"},
    {2000000, "dos  millones"},
    {2000100, "dos  millones  cien"},
    {21021021, "veintiun  millones  veintiun mil veintiuno"},
    {1000000000, "un mil  millones"},
    {1001000000, "un mil un  millones"},
    {999999999999, "novecientos noventa y nueve mil novecientos noventa y nueve  millones  "
                   "novecientos noventa y nueve mil novecientos noventa y nueve"},
    // Outside 0 <= n < 10^12 there are no words.
    {1000000000000, ""},
    {std::numeric_limits<qint64>::max(), ""},
    {-1, ""},
    {-1000, ""},
    {std::numeric_limits<qint64>::min(), ""},
};

struct MontoCase {
    qint64 pesos;
    qint16 centavos;
    const char* phrase;
};

const MontoCase kMontos[] = {
    {0, 0, "cero pesos"},
    {1, 0, "un peso"},
    {2, 0, "dos pesos"},
    {21, 1, "veintiun pesos con un centavo"},
    {101, 0, "ciento un pesos"},
    {1500, 0, "un mil quinientos pesos"},
    {2021, 0, "dos mil veintiun pesos"},
    {0, 50, "cero pesos con cincuenta centavos"},
    {1, 99, "un peso con noventa y nueve centavos"},
    {31, 21, "treinta y un pesos con veintiun centavos"},
    {1000, 10, "un mil pesos con diez centavos"},
    {1000000, 0, "un millón pesos"},
    {2000001, 71, "dos  millones  un pesos con setenta y un centavos"},
    {5, 0, "cinco pesos"},
    {5, -3, "cinco pesos"},  // no cents below 1
    {1000000000000, 0, " pesos"},
    {1000000000000, 1, " pesos con un centavo"},
    {-5, 0, " pesos"},
};

}  // namespace

TEST(NumALet, NumeroALetrasTable)
{
    for (const NumeroCase& c : kNumeros)
        EXPECT_EQ(NumeroALetras(c.n).toStdString(), std::string(c.words)) << "n = " << c.n;
}

TEST(NumALet, NumeroALetrasWritesEveryNumberBelowAThousandWithTheTableWords)
{
    // Every entry is its tens or hundreds prefix joined to a shorter entry: no empty entry,
    // no doubled or stray space, no accents.
    for (qint64 n = 0; n < 1000; ++n) {
        const QString words = NumeroALetras(n);
        EXPECT_FALSE(words.isEmpty()) << n;
        EXPECT_FALSE(words.contains(QLatin1String("  "))) << n << ": " << words.toStdString();
        EXPECT_FALSE(words.startsWith(QLatin1Char(' ')) || words.endsWith(QLatin1Char(' ')))
            << n;
        for (QChar ch : words)
            EXPECT_TRUE(ch == QLatin1Char(' ') || (ch >= QLatin1Char('a') && ch <= QLatin1Char('z')))
                << n << ": " << words.toStdString();
    }
}

TEST(NumALet, MontoALetrasTable)
{
    for (const MontoCase& c : kMontos) {
        EXPECT_EQ(MontoALetras(c.pesos, c.centavos).toStdString(), std::string(c.phrase))
            << c.pesos << " pesos, " << c.centavos << " centavos";
    }
}

TEST(NumALet, CurrencyNamesAreSingularDotPlural)
{
    EXPECT_STREQ(TextoMoneda, "peso.pesos");
}
