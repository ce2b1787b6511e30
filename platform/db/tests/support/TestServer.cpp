/*
 * Builds a throw-away Firebird root folder under the test folder and runs the server binary on it
 * as a child process. Start() works in a fixed order: folder, copied security database,
 * configuration with the chosen port, password set from a forked child, launch, then polling until
 * the port accepts connections. Each step relies on files left by the ones before it. The root,
 * port and password kept in Impl are what the accessors hand to the tests, so they are of use only
 * after Start() has answered true. Stop() ends the process first and deletes the folder
 * afterwards.
 */
#include "platform/db/tests/support/TestServer.h"

#include "platform/db/tests/support/TempDatabase.h"

#include <firebird/Interface.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QUuid>
#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace qx::test {

namespace {

// QX_FIREBIRD_SERVER replaces only the binary. Plugins, messages, character sets and the security
// database still come from these two paths.
const char* const InstalledRoot = "/usr/lib/x86_64-linux-gnu/firebird/3.0";
const char* const InstalledSecurityDb = "/var/lib/firebird/3.0/system/security3.fdb";

// Binding to port 0 makes the kernel pick a free port, and getsockname reads back which one. The
// socket is closed before returning so that the server can bind the same number. Any failing call
// leaves -1, which Start() turns into an exception.
int freeLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    socklen_t len = sizeof a;
    int port = -1;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

// A completed TCP connect is the whole test: no Firebird protocol is spoken and the connection is
// closed at once. Start() polls this to learn when the server has begun to listen.
bool answers(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(quint16(port));
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

[[noreturn]] void fail(const QString& why) { throw std::runtime_error(why.toStdString()); }

// Sets SYSDBA's password in the copied security database through the embedded services
// manager (a parameter block, not SQL text). Runs in a child process so this process never
// holds the security database open when the server wants it.
int setPasswordInChild(const QByteArray& password)
{
    using namespace Firebird;
    IMaster* master = fb_get_master_interface();
    IStatus* raw = master->getStatus();
    // This wrapper records errors in the status object instead of throwing, so a failure shows
    // only where getState() is looked at.
    CheckStatusWrapper st(raw);
    IUtil* util = master->getUtilInterface();
    // fb_interpret moves v along the status vector and returns 0 at its end, so one call prints
    // the whole chain of messages on one line.
    auto report = [&](const char* what) {
        char buf[512];
        const ISC_STATUS* v = st.getErrors();
        fprintf(stderr, "%s:", what);
        while (fb_interpret(buf, sizeof buf, &v) > 0) fprintf(stderr, " %s", buf);
        fprintf(stderr, "\n");
    };
    IXpbBuilder* spb = util->getXpbBuilder(&st, IXpbBuilder::SPB_ATTACH, nullptr, 0);
    spb->insertString(&st, isc_spb_user_name, "SYSDBA");
    // Engine12 is the embedded engine, so the attachment is made inside this process and needs no
    // running server. It works on the root folder named by the FIREBIRD variable, which the forked
    // child sets before calling this function.
    spb->insertString(&st, isc_spb_config, "Providers=Engine12");
    IProvider* prov = master->getDispatcher();
    IService* svc = prov->attachServiceManager(&st, "service_mgr", spb->getBufferLength(&st), spb->getBuffer(&st));
    if (st.getState() & IStatus::STATE_ERRORS) {
        report("service_mgr");
        return 1;
    }
    // Stays a failure unless one of the two actions below starts without error.
    int rc = 1;
    // Modify works when the copied database already has SYSDBA, add when it does not. A failed
    // modify is printed and the loop goes on to add, so a "user" line on stderr does not by itself
    // mean that the password was not set.
    for (unsigned char action : {isc_action_svc_modify_user, isc_action_svc_add_user}) {
        IXpbBuilder* req = util->getXpbBuilder(&st, IXpbBuilder::SPB_START, nullptr, 0);
        req->insertTag(&st, action);
        req->insertString(&st, isc_spb_sec_username, "SYSDBA");
        req->insertBytes(&st, isc_spb_sec_password, password.constData(), unsigned(password.size()));
        svc->start(&st, req->getBufferLength(&st), req->getBuffer(&st));
        req->dispose();
        if (st.getState() & IStatus::STATE_ERRORS) {
            report("user");
            continue;
        }
        // Wait for the action to finish: it has no output.
        const unsigned char items[] = {isc_info_svc_line};
        unsigned char out[1024];
        // A reply is the item byte followed by a two-byte length, so two zero bytes mean there is
        // no more output. The count limits the loop to 100 queries.
        for (int i = 0; i < 100; ++i) {
            svc->query(&st, 0, nullptr, sizeof items, items, sizeof out, out);
            if ((st.getState() & IStatus::STATE_ERRORS) || out[0] != isc_info_svc_line || (out[1] == 0 && out[2] == 0))
                break;
        }
        rc = 0;
        break;
    }
    svc->detach(&st);
    spb->dispose();
    prov->release();
    raw->dispose();
    return rc;
}

}  // namespace

// An empty root means there is no folder to delete, and a null process means there is no server to
// end. Stop() relies on both to work from any state.
struct TestServer::Impl {
    QString root;
    int port = -1;
    QString password;
    QString problem;
    std::unique_ptr<QProcess> process;
};

TestServer::TestServer() : d_(std::make_unique<Impl>()) {}

// Also cleans up after a Start() that threw halfway, because root is recorded before the first
// folder is made.
TestServer::~TestServer() { Stop(); }

QString TestServer::ServerBinary()
{
    const QString env = qEnvironmentVariable("QX_FIREBIRD_SERVER");
    return env.isEmpty() ? QStringLiteral("/usr/sbin/firebird") : env;
}

// A second call while the server runs changes nothing. A call after Stop() builds a new folder
// with another port choice and password, so database names and parameters taken earlier must be
// asked for again.
bool TestServer::Start()
{
    if (Running()) return true;
    const QString binary = ServerBinary();
    // The one condition answered with false, so that a test can skip itself. From here on every
    // detected failure goes through fail() and throws.
    if (!QFileInfo(binary).isExecutable()) {
        d_->problem = QStringLiteral("No está instalado el servidor Firebird (%1): se omite la prueba contra el "
                                     "servidor (instale firebird3.0-server).").arg(binary);
        return false;
    }
    if (!QFileInfo::exists(InstalledSecurityDb) || !QFileInfo(InstalledSecurityDb).isReadable())
        fail(QStringLiteral("No se puede leer la base de seguridad instalada %1").arg(InstalledSecurityDb));

    // The process id separates test programs and the object's address separates servers within one
    // program. Process 4321 with the object at 0x7ffc10 gives "fbserver-4321-7ffc10".
    d_->root = QDir(TestTmpDir()).filePath(QStringLiteral("fbserver-%1-%2").arg(::getpid()).arg(quintptr(this), 0, 16));
    // An earlier process may have left a folder of the same name, and QFile::copy refuses to
    // overwrite an existing file.
    QDir(d_->root).removeRecursively();
    QDir dir;
    if (!dir.mkpath(d_->root + "/data") || !dir.mkpath(d_->root + "/lock") || !dir.mkpath(d_->root + "/tmp"))
        fail(QStringLiteral("No se puede crear la carpeta del servidor %1").arg(d_->root));
    // Links are enough for these items. Removing the folder later deletes the links themselves and
    // leaves the installation alone.
    for (const char* item : {"plugins", "firebird.msg", "lib", "UDF"})
        QFile::link(QStringLiteral("%1/%2").arg(QLatin1String(InstalledRoot), QLatin1String(item)),
                    QStringLiteral("%1/%2").arg(d_->root, QLatin1String(item)));
    // The character sets are not found through a linked intl folder (the engine resolves the
    // link and then misses its own module): copy the module and its configuration.
    if (!dir.mkpath(d_->root + "/intl")) fail(QStringLiteral("No se puede crear %1/intl").arg(d_->root));
    for (const char* item : {"libfbintl.so", "fbintl.conf"})
        if (!QFile::copy(QStringLiteral("%1/intl/%2").arg(QLatin1String(InstalledRoot), QLatin1String(item)),
                         QStringLiteral("%1/intl/%2").arg(d_->root, QLatin1String(item))))
            fail(QStringLiteral("No se puede copiar %1/intl/%2").arg(QLatin1String(InstalledRoot), QLatin1String(item)));
    const QString secDb = d_->root + "/security3.fdb";
    if (!QFile::copy(InstalledSecurityDb, secDb)) fail(QStringLiteral("No se puede copiar %1").arg(InstalledSecurityDb));
    // The copy takes over the permissions of the installed file, but the password change and the
    // server have to write to it. Other users get no access.
    QFile::setPermissions(secDb, QFile::ReadOwner | QFile::WriteOwner);

    d_->port = freeLoopbackPort();
    if (d_->port <= 0) fail(QStringLiteral("No hay un puerto libre en 127.0.0.1"));
    QFile conf(d_->root + "/firebird.conf");
    if (!conf.open(QIODevice::WriteOnly)) fail(QStringLiteral("No se puede escribir firebird.conf"));
    // AuthServer and UserManager name the same plugin, so the server checks logins against the
    // user the child sets up. DatabaseAccess limits databases to the data folder, which is where
    // DatabaseName() points. The last arg call fills %2 and %3 in a single pass, so a percent sign
    // inside one path is not taken for a placeholder.
    conf.write(QStringLiteral("RemoteServicePort = %1\n"
                              "RemoteBindAddress = 127.0.0.1\n"
                              "SecurityDatabase = %2\n"
                              "ServerMode = Super\n"
                              "AuthServer = Srp\n"
                              "UserManager = Srp\n"
                              "DatabaseAccess = Restrict %3\n")
                   .arg(d_->port)
                   .arg(secDb, d_->root + "/data")
                   .toUtf8());
    // Closed before the fork and the launch: the buffered text must be in the file when the child
    // and the server read it.
    conf.close();
    for (const char* empty : {"databases.conf", "plugins.conf"}) {
        QFile f(QStringLiteral("%1/%2").arg(d_->root, QLatin1String(empty)));
        f.open(QIODevice::WriteOnly);
    }

    // Id128 gives 32 hexadecimal digits without braces or dashes, of which 20 are kept. Being
    // plain ASCII, they survive the Latin-1 conversion below unchanged.
    d_->password = QUuid::createUuid().toString(QUuid::Id128).left(20);
    const QByteArray rootBytes = QFile::encodeName(d_->root);
    // The FIREBIRD variables are changed in the child alone, so the embedded databases of the test
    // process keep their own environment. The child leaves through _exit, which skips the exit
    // handlers and stdio buffers inherited from the parent.
    const pid_t child = ::fork();
    if (child < 0) fail(QStringLiteral("fork falló"));
    if (child == 0) {
        ::setenv("FIREBIRD", rootBytes.constData(), 1);
        ::setenv("FIREBIRD_LOCK", (rootBytes + "/lock").constData(), 1);
        ::setenv("FIREBIRD_TMP", (rootBytes + "/tmp").constData(), 1);
        ::_exit(setPasswordInChild(d_->password.toLatin1()));
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child killed by a signal counts as a failure just like one that returns a non-zero code.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        fail(QStringLiteral("No se pudo fijar la contraseña de SYSDBA en la base de seguridad de prueba"));

    d_->process = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("FIREBIRD", d_->root);
    env.insert("FIREBIRD_LOCK", d_->root + "/lock");
    env.insert("FIREBIRD_TMP", d_->root + "/tmp");
    d_->process->setProcessEnvironment(env);
    d_->process->setProcessChannelMode(QProcess::ForwardedChannels);
    // Should the test process die without stopping it, the server goes with it.
    d_->process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    d_->process->start(binary, {"-p", QString::number(d_->port), "-e", d_->root, "-el", d_->root + "/lock"});
    if (!d_->process->waitForStarted(10000)) fail(QStringLiteral("No arrancó %1").arg(binary));
    // waitForStarted only tells that the program was launched, not that it listens. The port
    // therefore gets its own limit of 20 seconds, tried every 50 ms on a clock that changes of the
    // system time do not move.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!answers(d_->port)) {
        if (d_->process->state() != QProcess::Running) fail(QStringLiteral("El servidor Firebird terminó al arrancar"));
        if (std::chrono::steady_clock::now() > deadline) fail(QStringLiteral("El servidor Firebird no responde"));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// May be called at any time, more than once and after a failed Start(). The process goes before
// the folder because the server keeps files in it open. Port and password keep their last values.
void TestServer::Stop()
{
    if (d_->process) {
        if (d_->process->state() != QProcess::NotRunning) {
            // A server that had logins keeps its security database for some seconds before it
            // honours SIGTERM; the files are thrown away, so a short grace period is enough.
            d_->process->terminate();
            if (!d_->process->waitForFinished(3000)) {
                d_->process->kill();
                d_->process->waitForFinished(5000);
            }
        }
        d_->process.reset();
    }
    if (!d_->root.isEmpty()) {
        QDir(d_->root).removeRecursively();
        d_->root.clear();
    }
}

bool TestServer::Running() const { return d_->process && d_->process->state() == QProcess::Running; }
const QString& TestServer::Problem() const { return d_->problem; }
int TestServer::Port() const { return d_->port; }
QString TestServer::Root() const { return d_->root; }

QString TestServer::DatabaseName(const QString& file) const
{
    return QStringLiteral("127.0.0.1/%1:%2/data/%3").arg(d_->port).arg(d_->root, file);
}

QStringList TestServer::Params() const
{
    // The connection charset matches the default charset that TempDatabase gives its databases.
    return {QStringLiteral("lc_ctype=ISO8859_1"), QStringLiteral("user_name=SYSDBA"),
            QStringLiteral("password=") + d_->password};
}

QString TestServer::Password() const { return d_->password; }

}  // namespace qx::test
