// The OpenSSL runner: which tool it starts, where, and what it reports. The test child
// program stands in for the tool.
#include "NerbTestSupport.h"

#include "billing/einvoicekit/UOpenSSL.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>

namespace {

const QString kHijo = QStringLiteral(QX_PROCESO_HIJO);

QCoreApplication& app()
{
    // Qt keeps a reference to argc and the argv pointer for the life of the application object, so
    // both must be static.
    static int argc = 1;
    static char name[] = "einvoicekit_nerb_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* instance = new QCoreApplication(argc, argv);
    return *instance;
}

// A copy of the child program under the name openssl in carpeta.
QString herramienta(const QString& carpeta, bool ejecutable = true)
{
    const QString ruta = carpeta + "/openssl";
    // QFile::copy does not overwrite, so a tool from an earlier call has to go first.
    QFile::remove(ruta);
    EXPECT_TRUE(QFile::copy(kHijo, ruta));
    QFile::setPermissions(ruta, ejecutable ? QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                           : QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return ruta;
}

TEST(OpenSSL, ToolIsTheSettingElseOneBesideTheProgramElseTheOneOnPath)
{
    app();
    const QString enPath = nerbtest::carpetaTemporal("openssl-path");
    herramienta(enPath);
    const QByteArray pathAnterior = qgetenv("PATH");
    // Our copy comes first, so the bare name openssl finds it before an installed one, which would
    // not understand "directorio".
    qputenv("PATH", enPath.toUtf8() + ':' + pathAnterior);

    struct Caso {
        const char* nombre;
        bool ajuste;
        int junto;  // 0 none, 1 executable, 2 not executable
        // Where the runner must find the tool: the setting, the program's folder, or a search of
        // PATH.
        enum { Ajuste, Junto, Path } espera;
    };
    const Caso casos[] = {
        {"setting wins over a tool beside the program", true, 1, Caso::Ajuste},
        {"setting alone", true, 0, Caso::Ajuste},
        {"beside the program", false, 1, Caso::Junto},
        {"a file beside that cannot run", false, 2, Caso::Path},
        {"nothing beside", false, 0, Caso::Path},
    };
    for (const Caso& c : casos) {
        // Emptied for each case, so a copy placed beside the program by the previous case cannot
        // decide this one.
        const QString programa = nerbtest::carpetaTemporal("programa");
        const QString junto = c.junto ? herramienta(programa, c.junto == 1) : QString();
        nerbtest::Preferencias preferencias;
        if (c.ajuste) preferencias.valores["Nerb/Servicios/OpenSSL"] = kHijo;
        TEjecutorOpenSSL openssl(&preferencias, programa + "/");
        // When the choice falls to PATH the runner reports the bare name and leaves the search to
        // the start of the process.
        const QString esperado = c.espera == Caso::Ajuste ? kHijo : c.espera == Caso::Junto ? junto : QStringLiteral("openssl");
        EXPECT_EQ(openssl.programa(), esperado) << c.nombre;
        // The folder was passed with a trailing slash and is reported without it.
        EXPECT_EQ(openssl.carpetaPrograma(), programa);

        // It really runs, in the program's folder.
        const ResultadoOpenSSL r = openssl.ejecutar({"directorio"}, {procPipe::ppOut});
        EXPECT_TRUE(r.exito()) << c.nombre << ": " << r.mensajeError.toStdString();
        // The child reports getcwd, which has symbolic links resolved, so the expected path must
        // be canonical too.
        EXPECT_EQ(QString::fromUtf8(r.salida), QDir(programa).canonicalPath()) << c.nombre;
    }
    // The environment belongs to the whole process, so later tests need the old PATH back.
    qputenv("PATH", pathAnterior);
}

TEST(OpenSSL, SuccessNeedsStartInputAndExitCodeZero)
{
    app();
    nerbtest::Preferencias preferencias;
    preferencias.valores["Nerb/Servicios/OpenSSL"] = kHijo;
    TEjecutorOpenSSL openssl(&preferencias);

    // The secret goes only to standard input.
    const QByteArray secreto = "no-en-argumentos";
    // The child echoes until its input ends, so the run can finish only if the runner closes the
    // pipe after the feeder returns.
    ResultadoOpenSSL r = openssl.ejecutar({"eco"}, {procPipe::ppIn, procPipe::ppOut},
                                          [&](TProcesoExterno& p) { return p.inputWrite(secreto + "\n"); });
    EXPECT_TRUE(r.exito());
    EXPECT_EQ(r.salida, secreto + "\n");

    struct Caso {
        const char* nombre;
        QStringList argumentos;
        // What the feeder returns. False must make the run unsuccessful even if the tool exits
        // with 0.
        bool alimentaBien;
        bool iniciado, exito;
        int codigo;
    };
    const Caso casos[] = {
        {"exit code 1 with an error text", {"error", "unable to load Private Key", "1"}, true, true, false, 1},
        {"exit code 0", {"error", "aviso", "0"}, true, true, true, 0},
        {"feeder failed", {"error", "", "0"}, false, true, false, 0},
    };
    for (const Caso& c : casos) {
        r = openssl.ejecutar(c.argumentos, {procPipe::ppIn, procPipe::ppErr}, [&](TProcesoExterno&) { return c.alimentaBien; });
        EXPECT_EQ(r.iniciado, c.iniciado) << c.nombre;
        EXPECT_EQ(r.exito(), c.exito) << c.nombre;
        EXPECT_EQ(r.codigoSalida, c.codigo) << c.nombre;
        // The second argument is the text the child writes to standard error, which must be
        // captured on success as well as on failure.
        EXPECT_EQ(QString::fromUtf8(r.error), c.argumentos[1]) << c.nombre;
    }

    // The same runner object is kept: it has to see the changed setting on its next run.
    preferencias.valores["Nerb/Servicios/OpenSSL"] = "/no/existe/openssl";
    r = openssl.ejecutar({"version"}, {procPipe::ppOut});
    EXPECT_FALSE(r.iniciado);
    EXPECT_FALSE(r.exito());
    EXPECT_EQ(r.mensajeError, QStringLiteral("No se pudo ejecutar el programa «/no/existe/openssl»: no existe o no se puede ejecutar."));

    // A tool that does not end in time is stopped and reported.
    preferencias.valores["Nerb/Servicios/OpenSSL"] = kHijo;
    // The child would sleep 5000 ms and the limit is 1000 ms, hence "1 segundos" in the message.
    // Having started and having ended in time are reported separately.
    r = openssl.ejecutar({"dormir", "5000"}, {}, {}, 1000);
    EXPECT_TRUE(r.iniciado);
    EXPECT_FALSE(r.aTiempo);
    EXPECT_FALSE(r.exito());
    EXPECT_EQ(r.mensajeError, QStringLiteral("El programa OpenSSL no terminó en 1 segundos y fue detenido."));
}

}  // namespace
