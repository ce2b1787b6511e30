// The key pass phrase: its record in configNerb, the cipher key's setting and its way to the
// OpenSSL tool; the CUIT digits.
#include "NerbTestSupport.h"

#include "billing/einvoicekit/UCSR.h"
#include "billing/einvoicekit/UConfigNerb.h"
#include "billing/einvoicekit/UProcesos.h"
#include "platform/sys/Folders.h"
#include "platform/sys/Registry.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QRegularExpression>

namespace {

using nerbtest::Entorno;

// One application object for the whole process, created on first use and not deleted. argc and
// argv are static because Qt goes on referring to them.
QCoreApplication& app()
{
    static int argc = 1;
    static char name[] = "einvoicekit_nerb_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* instance = new QCoreApplication(argc, argv);
    return *instance;
}

// Derived outside this code from the published algorithms: AES-192 keyed by SHA-1 of
// "-QUELVIX-SERIE-GRAL-" with four zero bytes, initial vector the cipher of a zero block,
// CFB-8 over "ClaveDePrueba2026xyz" followed by the bytes (37 * i) % 158, i = 0..107.
const char kRegistroConocido[] =
    "00020pyb01m22RK2n9+Iw+0HTu91zYIewv9VUO9puM60X5InfW7VXU9SiepsMI9vK1fdHxdlFfzuXWJeaKS5yQxGR4xCw+ftQ581KlmTDr0tB7AvNnAMD0Wbl2cZKAubx"
    "aeOlFItmEcrBImDU6ldJIuoJnmYkPkJbBWmGuVN6xDo2OHQ=";

class ClaveTest : public testing::Test {
protected:
    void SetUp() override
    {
        app();
        nerbtest::carpetasPrivadas("clave");
    }
};

// Sync() writes the setting out, so that code opening the same file through its own object finds
// it. A failed ASSERT leaves only this function; the calling test goes on.
void fijarIdentificador(const QString& valor)
{
    qx::Registry ajustes(qx::LocalConfigFolder() + "nerb.ini", true);
    ASSERT_TRUE(ajustes.OpenKey("Nerb", true));
    ASSERT_TRUE(ajustes.WriteString("IdentificadorInstalacion", valor));
    ASSERT_TRUE(ajustes.Sync());
}

TEST_F(ClaveTest, PassPhrasesSurviveTheRecordWhoseLengthPrefixesIt)
{
    Entorno e;
    TDMCSR& csr = e.servicios->DMCSR();
    QByteArray generada;
    TDMCSR::generarClave(generada);
    ASSERT_EQ(generada.size(), 128);
    EXPECT_TRUE(QRegularExpression("^[0-9A-Za-z]{128}$").match(QString::fromLatin1(generada)).hasMatch());
    QByteArray otra;
    TDMCSR::generarClave(otra);
    EXPECT_NE(generada, otra);

    struct Caso {
        bool homologacion;
        QByteArray clave;
        const char* prefijo;
    };
    // The prefix is the length of the pass phrase in five digits: 20, 128 and 1. The two
    // production cases use the same record, so the third also shows that a shorter phrase replaces
    // a longer one completely.
    const Caso casos[] = {
        {true, "ClaveDePrueba2026xyz", "00020"},
        {false, generada, "00128"},
        {false, "x", "00001"},
    };
    for (const Caso& c : casos) {
        ASSERT_TRUE(csr.almacenarClave(c.homologacion, c.clave));
        const QString registro = csr.getConfig(c.homologacion ? "_clave_h" : "_clave_p");
        EXPECT_TRUE(registro.startsWith(c.prefijo)) << registro.toStdString();
        // The cipher text has the same size for every phrase: 128 bytes make 42 groups of three
        // plus two bytes, that is 42 * 4 + 4 = 172 characters. The rest after a short phrase is
        // filler, and only the prefix tells where to cut.
        EXPECT_EQ(registro.size(), 5 + 172) << "128 bytes in Base64";
        // Very short phrases are left out, because a single "x" can turn up in Base64 by chance.
        if (c.clave.size() > 4) EXPECT_FALSE(registro.contains(QString::fromLatin1(c.clave)));
        // Filled beforehand to show that the old content is replaced, not appended to.
        QByteArray leida = "previa";
        ASSERT_TRUE(csr.obtenerClave(c.homologacion, leida));
        EXPECT_EQ(leida, c.clave);
    }
    // Each environment keeps its own.
    QByteArray h;
    // Two production phrases have been stored since, and the testing one must be untouched.
    ASSERT_TRUE(csr.obtenerClave(true, h));
    EXPECT_EQ(h, "ClaveDePrueba2026xyz");
}

// The other tests read what the same code wrote, so a change made to both directions would go
// unnoticed. This fixed record ties the format to a result obtained elsewhere, and records already
// stored depend on it.
TEST_F(ClaveTest, RecordOfTheKnownAnswerVectorDecodes)
{
    Entorno e;
    TDMCSR& csr = e.servicios->DMCSR();
    ASSERT_TRUE(csr.setConfig("_clave_h", kRegistroConocido));
    QByteArray clave;
    ASSERT_TRUE(csr.obtenerClave(true, clave));
    EXPECT_EQ(clave, "ClaveDePrueba2026xyz");

    // Made elsewhere: readable once the machine's setting holds that installation's identifier.
    fijarIdentificador("OTRA-INSTALACION-0001");
    // Under another identifier the call still succeeds but yields other bytes: a true result says
    // that the record was well formed, not that the phrase is the right one. The same csr object
    // notices each change, so the identifier is not fixed when it is created.
    ASSERT_TRUE(csr.obtenerClave(true, clave));
    EXPECT_NE(clave, "ClaveDePrueba2026xyz");
    // The same check in the other direction: written under the second identifier, this record is
    // unreadable under the general one and readable again once the second returns.
    ASSERT_TRUE(csr.almacenarClave(false, "de la otra"));
    fijarIdentificador(nerbtest::kSerialGeneral);
    ASSERT_TRUE(csr.obtenerClave(true, clave));
    EXPECT_EQ(clave, "ClaveDePrueba2026xyz");
    ASSERT_TRUE(csr.obtenerClave(false, clave));
    EXPECT_NE(clave, "de la otra");
    fijarIdentificador("OTRA-INSTALACION-0001");
    ASSERT_TRUE(csr.obtenerClave(false, clave));
    EXPECT_EQ(clave, "de la otra");
}

TEST_F(ClaveTest, BrokenOrMissingRecordsGiveNoPassPhrase)
{
    Entorno e;
    TDMCSR& csr = e.servicios->DMCSR();
    const struct {
        const char* registro;
        const char* porque;
    } casos[] = {
        {"", "no record"},
        {"00020", "no cipher text"},
        {"0002xpyb01m22RK2n9+Iw+0HTu91", "length not a number"},
        {"00020no es base64!", "cipher text not Base64"},
    };
    for (const auto& c : casos) {
        ASSERT_TRUE(csr.setConfig("_clave_h", c.registro));
        // A failure must also empty the output, so that a caller cannot go on with an earlier
        // phrase.
        QByteArray clave = "previa";
        EXPECT_FALSE(csr.obtenerClave(true, clave)) << c.porque;
        EXPECT_TRUE(clave.isEmpty()) << c.porque;
    }
}

TEST_F(ClaveTest, TrailingCarriageReturnOfAnOldRecordIsDropped)
{
    Entorno e;
    TDMCSR& csr = e.servicios->DMCSR();
    // 21 bytes go in and 20 come out: the final \r is not taken as part of the phrase.
    ASSERT_TRUE(csr.almacenarClave(true, "guardada con retorno\r"));
    QByteArray clave;
    ASSERT_TRUE(csr.obtenerClave(true, clave));
    EXPECT_EQ(clave, "guardada con retorno");
}

TEST_F(ClaveTest, PassPhraseReachesStandardInputWithOneLineBreak)
{
    Entorno e;
    TDMCSR& csr = e.servicios->DMCSR();
    ASSERT_TRUE(csr.almacenarClave(false, "Secreta2026"));
    TProcesoExterno p;
    p.setComando({QStringLiteral(QX_PROCESO_HIJO), "eco"});
    p.setPipes({procPipe::ppIn, procPipe::ppOut});
    ASSERT_TRUE(p.iniciar());
    EXPECT_TRUE(csr.pasarClave(false, p));
    // The failed call must write nothing either, or the echoed text below would hold more than the
    // one line.
    EXPECT_FALSE(csr.pasarClave(true, p)) << "no testing pass phrase stored";
    // The child sees the end of its input only when this side closes the pipe; closing it comes
    // before reading the output, so that neither waits for the other.
    p.inputClose();
    QByteArray salida;
    p.outputRead(salida);
    EXPECT_TRUE(p.esperar(5000));
    EXPECT_EQ(salida, "Secreta2026\n");
}

TEST_F(ClaveTest, CuitDigitsAreTheFirstEleven)
{
    Entorno e;
    TDMCSR& csr = e.servicios->DMCSR();
    // Everything but digits is dropped and the rest is cut at eleven: "30 71234567 8 123" has
    // fourteen digits and loses the last three. Fewer digits come back as they are, so "271234"
    // shows that the result may be shorter than a full CUIT and a caller needing eleven has to
    // check.
    const struct {
        const char* cuit;
        const char* limpio;
    } casos[] = {
        {"20-12345678-9", "20123456789"},
        {"20123456789", "20123456789"},
        {"30 71234567 8 123", "30712345678"},
        {"CUIT: 27.1234", "271234"},
        {"", ""},
    };
    for (const auto& c : casos) {
        ASSERT_TRUE(csr.setConfig("CUIT", c.cuit));
        EXPECT_EQ(csr.CUITlimpio(), c.limpio) << c.cuit;
    }
}

}  // namespace
