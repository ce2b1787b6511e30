// The configNerb store, the settings answers and the e-invoicing files on embedded databases.
#include "NerbTestSupport.h"

#include "billing/einvoicekit/UArchivosNerb.h"
#include "billing/einvoicekit/UConfigNerb.h"
#include "billing/einvoicekit/UEstadoNerb.h"
#include "platform/core/Exceptions.h"
#include "platform/core/TextCodecs.h"
#include "platform/db/SqlStatement.h"
#include "platform/sys/Folders.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <sys/stat.h>

namespace {

using nerbtest::Entorno;

// Rows in the order a plain scan gives them, as stored bytes (NULL shown as "<null>").
QStringList filas(qx::test::TempDatabase& base, const QString& sql)
{
    // Reads in a transaction of its own, started here, so it sees what the store has already
    // committed and not work the store still holds open.
    qx::Transaction tr(&base.db());
    tr.StartTransaction();
    qx::SqlStatement st(&base.db(), &tr);
    st.SetSQLText(sql);
    st.ExecQuery();
    QStringList r;
    // Gives one "name=hex" text per row. Comparing hex keeps the stored encoding visible, and NULL
    // stays apart from an empty value: "x=<null>" against "x=".
    for (; !st.Eof(); st.Next())
        r << st.Field(0).AsString() + '=' + (st.Field(1).IsNull() ? QStringLiteral("<null>") : QString::fromLatin1(st.Field(1).AsBytes().toHex()));
    st.Close();
    tr.Commit();
    return r;
}

mode_t modoPosix(const QString& ruta)
{
    // Zeroed first because the result of stat is not looked at: a path that does not exist then
    // reads as mode 0, which equals neither 0600 nor 0700 and fails the comparison.
    struct stat s{};
    ::stat(QFile::encodeName(ruta).constData(), &s);
    // The mask drops the file type bits, so a private directory, 040700 in st_mode, compares equal
    // to 0700.
    return s.st_mode & 0777;
}

// Uses a fresh database and checks rows by position, so a seed list with the same names in another
// order fails too.
TEST(ConfigNerb, FirstUseCreatesTheTablesAndSeedsConfigNerbInOrder)
{
    // The apostrophe would end an SQL literal early if the title were pasted into a statement
    // unescaped.
    const QString titulo = QStringLiteral("Consultorio D'Alessandro 1.0");
    Entorno e(titulo);
    TConfigNerb& store = e.servicios->configNerb();
    // Unlike the other tests there is no asegurarTablas call before this read, so a plain
    // getConfig on a new database must already find the tables and the seeds.
    EXPECT_EQ(store.getConfig("_nombre"), titulo);

    QStringList esperadas;
    // The expected rows come from the same seed list the store uses. The literal checks on
    // positions 0 and 3 and on the size pin the content down, so the list is not merely compared
    // with itself.
    for (const FilaSemillaNerb& f : SemillasConfigNerb(titulo))
        esperadas << f.nombre + '=' + (f.datos ? QString::fromLatin1(qx::ToWindows1252(*f.datos).toHex()) : QStringLiteral("<null>"));
    EXPECT_EQ(filas(e.base, "SELECT nombre, datos FROM configNerb"), esperadas);
    EXPECT_EQ(esperadas.value(0), "_nombre=" + QString::fromLatin1(titulo.toLatin1().toHex()));
    // The ó is the single byte f3 just before the final 6e; in UTF-8 it would be the two bytes c3
    // b3.
    EXPECT_EQ(esperadas.value(3), "_modo=486f6d6f6c6f67616369f36e") << "Homologación in Windows-1252";
    EXPECT_EQ(esperadas.size(), 17);

    // Firebird keeps unquoted names in upper case and pads them with blanks in its system tables,
    // hence the capitals in the condition and the TRIM.
    EXPECT_EQ(e.base.column("SELECT TRIM(RDB$FIELD_NAME) FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME = 'CLASIFICADORNERB' "
                            "ORDER BY RDB$FIELD_POSITION"),
              QStringList({"CATEGORIA", "IDENTIFICADOR", "IDSTR", "NOMBRE", "VALOR"}));
    EXPECT_EQ(e.base.column("SELECT COUNT(*) FROM clasificadorNerb"), QStringList{"0"});

    // A second context over the same database keeps what is stored and adds nothing.
    ASSERT_TRUE(store.setConfig("Empresa", "Clínica Sur"));
    OpcionesEInvoice o;
    o.database = &e.base.db();
    // A title different from the seeded one, so seeding again would show up either as a changed
    // "_nombre" or as a count above 17.
    o.tituloAplicacion = "Otro";
    EInvoiceServices otro(o);
    EXPECT_EQ(otro.configNerb().getConfig("Empresa"), "Clínica Sur");
    EXPECT_EQ(otro.configNerb().getConfig("_nombre"), titulo);
    EXPECT_EQ(e.base.column("SELECT COUNT(*) FROM configNerb"), QStringList{"17"});
}

// Updating and adding are separate operations in the store: setConfig and setDatosVarios answer
// false for a missing row and leave the table as it was, and insertar is what creates one.
TEST(ConfigNerb, SetConfigUpdatesOnlyRowsThatExist)
{
    Entorno e;
    TConfigNerb& store = e.servicios->configNerb();
    store.asegurarTablas();
    const QStringList antes = filas(e.base, "SELECT nombre, datos FROM configNerb");

    EXPECT_FALSE(store.setConfig("_tra_wsfe", "no debe crearse"));
    EXPECT_EQ(filas(e.base, "SELECT nombre, datos FROM configNerb"), antes);
    // A missing row and an empty one both read as "" through getConfig. Only datos tells them
    // apart, by returning no value for the missing one.
    EXPECT_EQ(store.getConfig("_tra_wsfe"), "");
    EXPECT_FALSE(store.datos("_tra_wsfe").has_value());

    // Texts are stored as Windows-1252; a character it lacks is refused and changes nothing.
    EXPECT_TRUE(store.setConfig("Empresa", "Ñandú & Cía."));
    // Ñ, ú and í are one byte each here: d1, fa and ed.
    EXPECT_EQ(store.datos("Empresa")->toHex(), QByteArray("d1616e64fa20262043ed612e"));
    EXPECT_EQ(store.getConfig("Empresa"), "Ñandú & Cía.");
    // Text that cannot be encoded throws, while a missing row answers false, so a caller has two
    // different failures to handle.
    EXPECT_THROW(store.setConfig("Empresa", QStringLiteral("Tokio 東京")), qx::EEncodingError);
    EXPECT_EQ(store.getConfig("Empresa"), "Ñandú & Cía.");

    // Several rows change together or not at all.
    EXPECT_FALSE(store.setDatosVarios({{"_key.pem_h", "llave"}, {"_clave_x", "no existe"}}));
    EXPECT_EQ(store.getConfig("_key.pem_h"), "");
    EXPECT_TRUE(store.setDatosVarios({{"_key.pem_h", "llave"}, {"_clave_h", "00005abc"}}));
    EXPECT_EQ(store.getConfig("_key.pem_h") + store.getConfig("_clave_h"), "llave00005abc");

    // Rows are added only on purpose, and only once.
    EXPECT_TRUE(store.insertar("_montolimite", QStringLiteral("1000")));
    // A second insertar for the same name answers false and keeps "1000"; it does not act as an
    // update.
    EXPECT_FALSE(store.insertar("_montolimite", QStringLiteral("5")));
    EXPECT_EQ(store.getConfig("_montolimite"), "1000");
    // Clears the value but leaves the row in place. That matters because setConfig would refuse
    // the name from then on if the row itself were gone.
    EXPECT_TRUE(store.borrarDatos("_montolimite"));
    EXPECT_TRUE(store.datos("_montolimite").has_value());
    EXPECT_EQ(store.getConfig("_montolimite"), "");
}

// Stored bytes carry no mark of their encoding, so the whole value is tried as one. f3 followed by
// "n" is not a UTF-8 sequence and reads as Windows-1252, while c3 b3 is valid UTF-8; both give ó.
// One stray byte, as in c3 b3 f3, turns the whole value to Windows-1252.
TEST(ConfigNerb, StoredBytesReadAsWindows1252OrUtf8)
{
    struct Caso {
        QByteArray bytes;
        QString texto;
    };
    const Caso casos[] = {
        {"Producci\xf3n", QStringLiteral("Producción")},
        {"Producci\xc3\xb3n", QStringLiteral("Producción")},
        {"Homologaci\xf3n", QStringLiteral("Homologación")},
        {"\x80 100", QStringLiteral("€ 100")},
        {"\xc3\xb3\xf3", QStringLiteral("Ã³ó")},  // not valid UTF-8 as a whole
        {"simple", QStringLiteral("simple")},
        {"", QString()},
    };
    for (const Caso& c : casos) EXPECT_EQ(TextoConfigNerb(c.bytes), c.texto) << c.bytes.toHex().constData();
}

// The environment decides which pair of rows counts: the "_h" rows for testing and the "_p" rows
// for production. Both the key and the certificate of that pair must have a value for the state to
// be configured, and the rows of the other environment do not help.
TEST(ConfigNerb, EnvironmentAndReadinessFollowModoAndTheEnvironmentsRows)
{
    struct Caso {
        const char* nombre;
        std::optional<QByteArray> modo;  // nullopt: the row is deleted
        QStringList filas;               // rows given a value
        bool enProd;
        bool configurado;
    };
    const Caso casos[] = {
        {"testing with key and certificate", QByteArray("Homologaci\xf3n"), {"_key.pem_h", "_certificado_h"}, false, true},
        {"testing with the production rows", QByteArray("Homologaci\xf3n"), {"_key.pem_p", "_certificado_p"}, false, false},
        {"production as Windows-1252", QByteArray("Producci\xf3n"), {"_key.pem_p", "_certificado_p"}, true, true},
        {"production as UTF-8", QByteArray("Producci\xc3\xb3n"), {"_key.pem_p", "_certificado_p"}, true, true},
        {"production without accent", QByteArray("Produccion"), {"_key.pem_p"}, true, false},
        {"production, certificate only", QByteArray("Producci\xf3n"), {"_certificado_p"}, true, false},
        {"production with the testing rows", QByteArray("Producci\xf3n"), {"_key.pem_h", "_certificado_h"}, true, false},
        {"an unknown text is testing", QByteArray("Produc"), {"_key.pem_h", "_certificado_h"}, false, true},
        {"no modo row is testing", std::nullopt, {"_key.pem_h", "_certificado_h"}, false, true},
        {"nothing stored", QByteArray("Homologaci\xf3n"), {}, false, false},
    };
    Entorno e;
    TConfigNerb& store = e.servicios->configNerb();
    store.asegurarTablas();
    for (const Caso& c : casos) {
        // Cases share one database, so the mode left by the previous case is removed first; a case
        // without a mode then really runs with the row missing.
        e.base.exec("DELETE FROM configNerb WHERE nombre = '_modo'");
        if (c.modo) {
            // The row is added empty and its bytes are then written with setDatos. setConfig takes
            // text and stores it as Windows-1252, so the UTF-8 case could not be set up through
            // it.
            ASSERT_TRUE(store.insertar("_modo", QString()));
            ASSERT_TRUE(store.setDatos("_modo", *c.modo));
        }
        // All four rows are set or cleared in each case so that nothing carries over. The text is
        // not a real key or certificate: readiness depends on a value being present, not on what
        // it holds.
        for (const char* fila : {"_key.pem_h", "_key.pem_p", "_certificado_h", "_certificado_p"})
            ASSERT_TRUE(c.filas.contains(fila) ? store.setConfig(fila, "-----BEGIN-----") : store.borrarDatos(fila));
        // No ActualizarEstado call follows, so putting the question must be enough to get the
        // state read, and Actualizado then confirms that it was.
        TEstadoNerb estado(store, &e.preferencias);
        EXPECT_EQ(estado.getEnProd(), c.enProd) << c.nombre;
        EXPECT_EQ(estado.getConfigurado(), c.configurado) << c.nombre;
        EXPECT_TRUE(estado.Actualizado());
    }

    // A mode given explicitly wins over "_modo", and every reading is shown.
    TEstadoNerb estado(store, &e.preferencias);
    int reflejado = 0;
    estado.setReflejarEstado([&] { ++reflejado; });
    // "_modo" still says testing from the last case, so a production answer can come only from the
    // argument.
    estado.ActualizarEstado(nerbProduccion);
    EXPECT_TRUE(estado.getEnProd());
    // The last case left the four rows empty, so the result holds the environment and nothing
    // about a key or a certificate.
    EXPECT_EQ(estado.configurado(), TConfigurado(nerbProduccion));
    estado.ActualizarEstado(nerbHomologacion);
    EXPECT_FALSE(estado.getEnProd());
    // One notice per ActualizarEstado call; the getters called in between add none.
    EXPECT_EQ(reflejado, 2);
}

// "0", "1" and "2" select ask, continue and abort. An absent key, a number out of range such as
// "7" and a text such as "x" fall back to asking. Logging is on for "si" with or without accent or
// capital, and off for the other values tried.
TEST(ConfigNerb, BehaviourAndSoapLoggingComeFromThePreferences)
{
    Entorno e;
    struct Caso {
        std::optional<QString> sinConexion, depurar;
        TComportamientoNerb comportamiento;
        bool depura;
    };
    const Caso casos[] = {
        {std::nullopt, std::nullopt, TComportamientoNerb::nerbCPreguntar, false},
        {"0", "si", TComportamientoNerb::nerbCPreguntar, true},
        {"1", QStringLiteral("sí"), TComportamientoNerb::nerbCContinuar, true},
        {"2", "Si", TComportamientoNerb::nerbCAbortar, true},
        {"7", "no", TComportamientoNerb::nerbCPreguntar, false},
        {"x", "", TComportamientoNerb::nerbCPreguntar, false},
    };
    for (const Caso& c : casos) {
        // An absent key is a case of its own, so the values of the previous case must not linger.
        e.preferencias.valores.clear();
        if (c.sinConexion) e.preferencias.valores["Nerb/Comportamiento/SinConexion"] = *c.sinConexion;
        if (c.depurar) e.preferencias.valores["Nerb/Comportamiento/depurarSOAP"] = *c.depurar;
        TEstadoNerb estado(e.servicios->configNerb(), &e.preferencias);
        EXPECT_EQ(estado.getSinConexion(), c.comportamiento) << c.sinConexion.value_or("-").toStdString();
        EXPECT_EQ(estado.depurarSOAP(), c.depura) << c.depurar.value_or("-").toStdString();
    }
    // Read once; LoadConfig reads again.
    TEstadoNerb estado(e.servicios->configNerb(), &e.preferencias);
    // Set after the object was built and still seen by the first question, so the value is read
    // when first asked for and not in the constructor.
    e.preferencias.valores["Nerb/Comportamiento/SinConexion"] = "2";
    EXPECT_EQ(estado.getSinConexion(), TComportamientoNerb::nerbCAbortar);
    e.preferencias.valores["Nerb/Comportamiento/SinConexion"] = "1";
    EXPECT_EQ(estado.getSinConexion(), TComportamientoNerb::nerbCAbortar);
    estado.LoadConfig();
    EXPECT_EQ(estado.getSinConexion(), TComportamientoNerb::nerbCContinuar);

    // With no preference store at all SOAP logging answers true, whereas a store that merely lacks
    // the key answers false, as in the first case above.
    TEstadoNerb sinPreferencias(e.servicios->configNerb(), nullptr);
    EXPECT_TRUE(sinPreferencias.depurarSOAP());
    EXPECT_EQ(sinPreferencias.getSinConexion(), TComportamientoNerb::nerbCPreguntar);
}

TEST(ArchivosNerb, WorkFolderAndFilesArePrivateAndLogLinesHaveTheirForm)
{
    nerbtest::carpetasPrivadas("archivos");
    const QString usuario = qx::getUserFolder();
    QDir().mkpath(usuario + "nerb");
    // Qt's permission flags are hexadecimal digits for owner, user, group and other, so 0x7755 is
    // mode 0755. The folder exists beforehand with wide permissions, so CarpetaTrabajoNerb has to
    // tighten it and not just create it.
    QFile::setPermissions(usuario + "nerb", QFileDevice::Permissions(0x7755));
    const QString trabajo = CarpetaTrabajoNerb();
    // The result ends in a slash, which is why file names are appended to it directly below.
    EXPECT_EQ(trabajo, usuario + "nerb/");
    EXPECT_EQ(modoPosix(trabajo), mode_t(0700));

    // An existing file readable by others is truncated and made private.
    const QString llave = trabajo + "key.pem";
    {
        QFile f(llave);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // 42 characters against the 5 of "nuevo": a write that did not truncate would leave the
        // tail of the old text behind.
        f.write("contenido anterior, mas largo que el nuevo");
    }
    ::chmod(QFile::encodeName(llave).constData(), 0644);
    ASSERT_TRUE(EscribirArchivoPrivado(llave, "nuevo"));
    EXPECT_EQ(modoPosix(llave), mode_t(0600));
    QFile leido(llave);
    ASSERT_TRUE(leido.open(QIODevice::ReadOnly));
    EXPECT_EQ(leido.readAll(), "nuevo");
    // A missing parent folder is not created, and the failure comes back as false.
    EXPECT_FALSE(EscribirArchivoPrivado(trabajo + "no/existe.pem", "x"));

    // Two lines to wsaa.log and one to config.log: the second wsaa line shows that the log is
    // appended to and not rewritten.
    LogEventWsaa("No se obtuvo ticket:<respuesta/>");
    LogEventWsaa(QStringLiteral("Tiempo fuera activo"));
    TEstadoNerb::LogEvent(QStringLiteral("Problema en actualización de clasificadores:sin red"));
    // Log lines end in CR LF. The text is split at LF below, so the CR is still at the end of each
    // piece and the pattern has to take it in.
    const QRegularExpression linea(QStringLiteral("^\\[\\d\\d-\\d\\d-\\d{4} \\d\\d:\\d\\d:\\d\\d\\] (.*)\r$"));
    const struct {
        const char* archivo;
        QStringList textos;
    } logs[] = {
        {"wsaa.log", {"No se obtuvo ticket:<respuesta/>", "Tiempo fuera activo"}},
        {"config.log", {QStringLiteral("Problema en actualización de clasificadores:sin red")}},
    };
    for (const auto& l : logs) {
        QFile f(usuario + l.archivo);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << l.archivo;
        EXPECT_EQ(modoPosix(f.fileName()), mode_t(0600)) << l.archivo;
        // The LF after the last line yields an empty last piece, which is skipped so that the
        // count matches the texts.
        const QStringList lineas = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
        ASSERT_EQ(lineas.size(), l.textos.size()) << l.archivo;
        for (int i = 0; i < lineas.size(); ++i) {
            const auto m = linea.match(lineas[i]);
            ASSERT_TRUE(m.hasMatch()) << lineas[i].toStdString();
            EXPECT_EQ(m.captured(1), l.textos[i]);
        }
    }
}

}  // namespace
