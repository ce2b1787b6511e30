/*
 * Starts a fake AFIP before a test and, when the test ends, confirms that the host settings still
 * point at the local machine. SetUp writes the fake's addresses into the store given by ajustes(),
 * and TearDown reads them back from that same store. The schema check stands apart from the
 * fixture: it runs xmllint as a child process, once to cut the payload out of the SOAP envelope
 * and once to validate it.
 */
#include "billing/fakeafip/FakeAfipFixture.h"

#include "billing/einvoicekit/UProcesos.h"

#include <QDir>
#include <QFile>
#include <iostream>

namespace qx::fakeafip {

const QStringList& ajustesDeHost()
{
    static const QStringList items = {QStringLiteral("WSAA_h"), QStringLiteral("WSAA_p"), QStringLiteral("WSFE_h"),
                                      QStringLiteral("WSFE_p"), QStringLiteral("NTP")};
    return items;
}

QString schemaDir() { return QStringLiteral(QX_FAKEAFIP_SCHEMA_DIR); }

namespace {

// True only when xmllint started, ended within 30 seconds and returned 0. If it cannot start,
// error holds the process error instead of xmllint's own text.
bool xmllint(const QStringList& args, const QByteArray& entrada, QByteArray& salida, QByteArray& error)
{
    TProcesoExterno p;
    p.setComando(QStringList{QStringLiteral("xmllint")} + args);
    p.setPipes({procPipe::ppIn, procPipe::ppOut, procPipe::ppErr});
    if (!p.iniciar()) {
        error = p.mensajeError().toUtf8();
        return false;
    }
    p.inputWrite(entrada);
    p.inputClose();
    p.outputRead(salida);
    p.errorRead(error);
    return p.esperar(30000) && p.codigoSalida() == 0;
}

}  // namespace

QString errorDeEsquema(const QByteArray& sobre, const QString& xsd)
{
    QByteArray carga, error;
    // Matching on local-name() ignores namespace prefixes, so soap:Body and env:Body are both
    // found.
    if (!xmllint({QStringLiteral("--xpath"), QStringLiteral("/*[local-name()='Envelope']/*[local-name()='Body']/*"),
                  QStringLiteral("-")},
                 sobre, carga, error))
        return QStringLiteral("sin cuerpo SOAP: ") + QString::fromUtf8(error);
    QByteArray salida;
    error.clear();
    if (!xmllint({QStringLiteral("--noout"), QStringLiteral("--schema"), QDir(schemaDir()).filePath(xsd), QStringLiteral("-")},
                 carga, salida, error))
        return QString::fromUtf8(error).trimmed() + QStringLiteral("\n") + QString::fromUtf8(carga);
    return {};
}

void FakeAfipTest::SetUp()
{
    ASSERT_TRUE(afip.start()) << afip.ultimoError().toStdString();
    afip.apuntarAjustes(ajustes());
}

void FakeAfipTest::TearDown()
{
    // The check runs before HasFailure() is read, so a setting that strays also gets the journal
    // written.
    for (const QString& item : ajustesDeHost()) {
        QString valor;
        ajustes().Load(QStringLiteral("Nerb/Servicios"), item, valor);
        if (!valor.startsWith(QLatin1String("127.0.0.1:")))
            ADD_FAILURE() << "Nerb/Servicios " << item.toStdString() << " no apunta a 127.0.0.1: " << valor.toStdString();
    }
    if (!HasFailure()) return;
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Parameterized tests have slashes in their names, which would read as folders: Suite/0 with
    // Caso/1 becomes Suite_0.Caso_1.fakeafip.log.
    const QString nombre = QStringLiteral("%1.%2.fakeafip.log")
                               .arg(QString::fromUtf8(info->test_suite_name()), QString::fromUtf8(info->name()))
                               .replace(u'/', u'_');
    const QString ruta = QDir(qEnvironmentVariable("QX_TEST_TMP", QDir::tempPath())).filePath(nombre);
    QFile f(ruta);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        f.write(afip.journalTexto().toUtf8());
        std::cerr << "Journal of the fake AFIP: " << ruta.toStdString() << '\n';
    }
}

}  // namespace qx::fakeafip
