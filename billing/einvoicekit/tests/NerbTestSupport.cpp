/*
 * Prepares the folders and the e-invoicing context the tests work in. Folder names join the
 * running suite, the test and a caller's label, and asking for one again empties it. The context
 * is built over the members of Entorno, so it lives no longer than they do.
 */
#include "NerbTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>

namespace nerbtest {

QString carpetaTemporal(const QString& nombre)
{
    // Test cases run in parallel processes: each gets folders of its own.
    const auto* prueba = testing::UnitTest::GetInstance()->current_test_info();
    // With no test running there is no test info, and the folder gets the bare name.
    const QString propio = prueba ? QStringLiteral("nerb-%1-%2-").arg(prueba->test_suite_name(), prueba->name()) : QString();
    const QString dir = QDir(qEnvironmentVariable("QX_TEST_TMP")).filePath(propio + nombre);
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    return dir;
}

void carpetasPrivadas(const QString& nombre)
{
    qputenv("QX_USER_FOLDER", carpetaTemporal(nombre + "-usuario").toUtf8());
    qputenv("QX_LOCAL_CONFIG_DIR", carpetaTemporal(nombre + "-equipo").toUtf8());
}

Entorno::Entorno(const QString& titulo, const QString& carpetaPrograma) : base(QStringLiteral("nerb"))
{
    OpcionesEInvoice o;
    // Both pointers refer to members declared before servicios, which are therefore destroyed
    // after it.
    o.database = &base.db();
    o.preferencias = &preferencias;
    o.tituloAplicacion = titulo;
    o.identificadorInstalacion = QString::fromLatin1(kSerialGeneral);
    o.carpetaPrograma = carpetaPrograma;
    servicios = std::make_unique<EInvoiceServices>(o);
}

}  // namespace nerbtest
