/*
 * Pins down the exact wording and rounding of the texts shown during a download: sizes, speeds,
 * percentages, captions and failures. The functions are called directly with fixed numbers,
 * without a window or network. The expected strings use a decimal comma, at most two decimals and
 * no trailing zeros.
 */
#include "setupfetch/ProgressTexts.h"

#include <gtest/gtest.h>

using namespace qx;

// The limit itself stays in the smaller unit: 1024 is still bytes, while 1025 / 1024 = 1.001 is
// cut to "1 Kb.". Likewise 1500 / 1024 = 1.4648 gives 1,46. Mb. is the largest unit, so 3 GiB
// reads 3072 Mb.
TEST(ProgressTexts, SizesSwitchUnitsAboveOneThousandTwentyFour)
{
    struct Case {
        qint64 bytes;
        const char* text;
    } cases[] = {
        {0, "0 bytes"},           {1024, "1024 bytes"},       {1025, "1 Kb."},
        {1536, "1,5 Kb."},        {1500, "1,46 Kb."},         {100000, "97,66 Kb."},
        {1024 * 1024, "1024 Kb."}, {1024 * 1024 + 11, "1 Mb."}, {5 * 1024 * 1024 + 524288, "5,5 Mb."},
        {3LL * 1024 * 1024 * 1024, "3072 Mb."},
    };
    for (const Case& c : cases) EXPECT_EQ(SizeText(c.bytes), QString::fromUtf8(c.text)) << c.bytes;
}

// The quotient picks the unit, not the byte count: 2 MiB in 2 s is exactly 1024 Kbytes/seg. Plain
// bytes lose their fraction, as 1000 / 3 shows. Zero or negative time gives speed 0.
TEST(ProgressTexts, SpeedsAreBytesOverSecondsAndNeverDivideByZero)
{
    struct Case {
        qint64 bytes;
        double seconds;
        const char* text;
    } cases[] = {
        {700, 1.0, "700 bytes/seg."},     {1000, 3.0, "333 bytes/seg."},
        {3584, 1.0, "3,5 Kbytes/seg."},   {2 * 1024 * 1024, 2.0, "1024 Kbytes/seg."},
        {3 * 1024 * 1024, 2.0, "1,5 Mbytes/seg."},
        {5000, 0.0, "0 bytes/seg."},      {5000, -1.0, "0 bytes/seg."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SpeedText(c.bytes, c.seconds), QString::fromUtf8(c.text))
            << c.bytes << " in " << c.seconds;
}

TEST(ProgressTexts, PanelAndCaptionWithAndWithoutAnnouncedLength)
{
    // 100000 bytes in 2 s are 50000 per second, and 50000 / 1024 = 48.83.
    EXPECT_EQ(ProgressText(100000, 200000, 2.0),
              QStringLiteral("97,66 Kb./195,31 Kb.(48,83 Kbytes/seg.)"));
    EXPECT_EQ(ProgressCaption(100000, 200000), QStringLiteral("Descargando instalador.. (50%)"));
    EXPECT_EQ(ProgressCaption(0, 200000), QStringLiteral("Descargando instalador.. (0%)"));
    // 99.9995 rounds up, so 100% can appear before the last byte has arrived.
    EXPECT_EQ(ProgressCaption(199999, 200000), QStringLiteral("Descargando instalador.. (100%)"));
    // No length: neither a total nor a percentage, and no division by zero.
    for (qint64 total : {qint64(-1), qint64(0)}) {
        EXPECT_EQ(ProgressText(2048, total, 1.0), QStringLiteral("2 Kb.(2 Kbytes/seg.)")) << total;
        EXPECT_EQ(ProgressCaption(2048, total), QStringLiteral("Descargando instalador..")) << total;
        EXPECT_EQ(PercentText(2048, total), QString()) << total;
    }
}

// With an HTTP status the text quotes the number. With status 0 no answer came, so the network
// error chooses the wording, and an error without its own text gets the bare prefix.
TEST(ProgressTexts, FailuresGiveShortSpanishTexts)
{
    EXPECT_EQ(FailureText(QNetworkReply::ContentNotFoundError, 404),
              QStringLiteral("Error en la descarga: el servidor respondió 404"));
    EXPECT_EQ(FailureText(QNetworkReply::InternalServerError, 500),
              QStringLiteral("Error en la descarga: el servidor respondió 500"));
    EXPECT_EQ(FailureText(QNetworkReply::ConnectionRefusedError, 0),
              QStringLiteral("Error en la descarga: no se pudo conectar con el servidor"));
    EXPECT_EQ(FailureText(QNetworkReply::SslHandshakeFailedError, 0),
              QStringLiteral("Error en la descarga: el certificado del servidor no es válido"));
    EXPECT_EQ(FailureText(QNetworkReply::UnknownNetworkError, 0), QStringLiteral("Error en la descarga"));
}
