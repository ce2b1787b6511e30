// The external process runner against a small child program built for these tests.
#include "billing/einvoicekit/UProcesos.h"

#include <gtest/gtest.h>

#include <QCursor>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QTimer>
#include <QWindow>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <thread>

// Qt's queue of window-system input, where real key presses wait until the event loop takes
// them. Its header is not installed; the one entry point used is declared here as Qt exports it.
class QWindowSystemInterface {
public:
    // Used only as a template argument that selects the queued variant, so it needs no definition.
    struct AsynchronousDelivery;
    // The declaration has to match Qt's own exactly, parameter types included, or the linker will
    // not find the exported function.
    template <typename Delivery>
    static bool handleKeyEvent(QWindow* window, QEvent::Type t, int k, Qt::KeyboardModifiers mods,
                               const QString& text = QString(), bool autorep = false, ushort count = 1);
};

namespace {

QGuiApplication& app()
{
    // Qt refers to argc and argv for as long as the application object lives, so they cannot be
    // locals on the stack.
    static int argc = 1;
    static char name[] = "einvoicekit_procesos_tests";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* instance = new QGuiApplication(argc, argv);
    return *instance;
}

const QString kHijo = QStringLiteral(QX_PROCESO_HIJO);

// The first element of a command is the program; the rest are its arguments.
QStringList hijo(const QStringList& args) { return QStringList{kHijo} + args; }

// The name is used as it is, without the test's name, so each test here picks a different one.
QString carpetaTemporal(const QString& nombre)
{
    const QString dir = QDir(qEnvironmentVariable("QX_TEST_TMP")).filePath(nombre);
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    return dir;
}

// Process id the child wrote, once the file is there.
long pidEscrito(const QString& archivo)
{
    // Tries for about two seconds (200 times 10 ms). An empty file means the child has created it
    // but not yet written it out, so that counts as not ready. Returns 0 if no id turns up.
    for (int i = 0; i < 200; ++i) {
        QFile f(archivo);
        if (f.open(QIODevice::ReadOnly)) {
            const QByteArray texto = f.readAll();
            if (!texto.isEmpty()) return texto.toLong();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
}

// Signal 0 delivers nothing and just checks that the process exists. An error other than ESRCH,
// such as lacking permission, still means it exists. A child that ended but was not reaped also
// counts as alive, so false shows that it was killed and collected.
bool vive(long pid) { return ::kill(pid_t(pid), 0) == 0 || errno != ESRCH; }

// Starts a child that sleeps for a minute; its process id, or 0.
long iniciarDormido(TProcesoExterno& p, const QString& carpeta)
{
    // The folder is emptied first, so an id left by an earlier run cannot be read by mistake.
    const QString archivo = carpetaTemporal(carpeta) + "/hijo.pid";
    p.setComando(hijo({"dormir", "60000", archivo}));
    p.setPipes({});
    return p.iniciar() ? pidEscrito(archivo) : 0;
}

// Global because a Qt message handler is a plain function and cannot carry state.
QStringList gMensajes;
void capturar(QtMsgType, const QMessageLogContext&, const QString& texto) { gMensajes << texto; }

class ProcesosTest : public testing::Test {
protected:
    // Timers, queued calls and the override cursor need an application object, so it exists before
    // any test body runs.
    void SetUp() override { app(); }
};

TEST_F(ProcesosTest, PassPhraseGoesThroughStandardInputAndIsNeverLogged)
{
    const QByteArray clave = "Kx9-clave-que-nadie-debe-ver";
    gMensajes.clear();
    // Installed before the start and removed after the wait, so messages from every stage of the
    // run are caught.
    const QtMessageHandler anterior = qInstallMessageHandler(capturar);

    TProcesoExterno p;
    p.setComando(hijo({"eco"}));
    p.setPipes({procPipe::ppIn, procPipe::ppOut});
    ASSERT_TRUE(p.iniciar()) << p.mensajeError().toStdString();
    EXPECT_TRUE(p.mensajeError().isEmpty());
    EXPECT_TRUE(p.inputWrite(clave + "\r\n"));
    // The child echoes until end of file. With the input left open it would go on reading and its
    // output would not end.
    p.inputClose();
    // outputRead appends to the buffer, so the text already there must stay in front.
    QByteArray salida = "previo:";
    EXPECT_TRUE(p.outputRead(salida));
    EXPECT_TRUE(p.esperar(5000));
    qInstallMessageHandler(anterior);

    EXPECT_EQ(salida.toStdString(), ("previo:" + clave + "\r\n").toStdString());
    EXPECT_EQ(p.codigoSalida(), 0);
    for (const QString& m : gMensajes) EXPECT_FALSE(m.contains(QString::fromLatin1(clave))) << m.toStdString();
    EXPECT_FALSE(p.mensajeError().contains(QString::fromLatin1(clave)));
}

TEST_F(ProcesosTest, StandardErrorAndExitCodes)
{
    struct Caso {
        const char* texto;
        int codigo;
    };
    // The code and the text are independent: the last case fails with code 3 and writes nothing.
    for (const Caso& c : {Caso{"todo bien", 0}, Caso{"unable to load Private Key", 1}, Caso{"", 3}}) {
        TProcesoExterno p;
        p.setComando(hijo({"error", c.texto, QString::number(c.codigo)}));
        p.setPipes({procPipe::ppIn, procPipe::ppErr});
        ASSERT_TRUE(p.iniciar());
        p.inputClose();
        QByteArray error;
        EXPECT_TRUE(p.errorRead(error));
        EXPECT_TRUE(p.esperar(5000));
        EXPECT_EQ(error.toStdString(), std::string(c.texto));
        EXPECT_EQ(p.codigoSalida(), c.codigo) << c.texto;
    }
}

TEST_F(ProcesosTest, WhatCannotStartSaysWhyInSpanish)
{
    struct Caso {
        QStringList comando;
        QString dir;
        QString mensaje;
    };
    // The parent folder has just been emptied, so this subfolder cannot exist.
    const QString faltante = carpetaTemporal("noexiste") + "/adentro";
    // In order: a missing path, a name not found on PATH, no command, an empty program name, and a
    // valid program with a missing working folder.
    const std::vector<Caso> casos = {
        {{"/no/existe/openssl"}, {}, "No se pudo ejecutar el programa «/no/existe/openssl»: no existe o no se puede ejecutar."},
        {{"qx-programa-inexistente", "-passin", "stdin"}, {},
         "No se pudo ejecutar el programa «qx-programa-inexistente»: no existe o no se puede ejecutar."},
        {{}, {}, "No se indicó el programa que se debe ejecutar."},
        {{""}, {}, "No se indicó el programa que se debe ejecutar."},
        {hijo({"eco"}), faltante, "No existe la carpeta de trabajo «" + faltante + "»."},
    };
    for (const Caso& c : casos) {
        TProcesoExterno p;
        p.setComando(c.comando);
        p.setDirectorioDeTrabajo(c.dir);
        p.setPipes({procPipe::ppIn, procPipe::ppOut, procPipe::ppErr});
        EXPECT_FALSE(p.iniciar());
        EXPECT_EQ(p.mensajeError().toStdString(), c.mensaje.toStdString());
        // A failed read must leave the caller's buffer alone, so it starts with something
        // recognisable.
        QByteArray datos = "x";
        EXPECT_FALSE(p.inputWrite("clave\n"));
        EXPECT_FALSE(p.outputRead(datos));
        EXPECT_EQ(datos, "x");
        QElapsedTimer t;
        t.start();
        // With no child there is nothing to wait for: the call must fail at once instead of using
        // up its 5 seconds, and the exit code stays -1.
        EXPECT_FALSE(p.esperar(5000));
        EXPECT_LT(t.elapsed(), 500);
        EXPECT_EQ(p.codigoSalida(), -1);
    }
}

TEST_F(ProcesosTest, ArgumentsReachTheProgramUntouched)
{
    // A shell, or joining and splitting the command line again, would change these: spaces,
    // quotes, a substitution, a wildcard, a separator and a backslash. The empty one at the end
    // must not be dropped.
    const QStringList args = {"con espacios", "\"entre comillas\"", "$(false)", "*", "; rm -rf x", "a\\b", ""};
    const QString dir = carpetaTemporal("trabajo");
    TProcesoExterno p;
    p.setComando(hijo(QStringList{"argumentos"} + args));
    p.setDirectorioDeTrabajo(dir);
    p.setPipes({procPipe::ppOut});
    ASSERT_TRUE(p.iniciar());
    QByteArray salida;
    EXPECT_TRUE(p.outputRead(salida));
    EXPECT_TRUE(p.esperar(5000));
    // The child prints one argument per line, so the final empty argument shows up as one extra
    // newline.
    EXPECT_EQ(QString::fromUtf8(salida).toStdString(), (args.join('\n') + '\n').toStdString());

    // The object is reused after its wait. The working folder and the pipes are not set again, so
    // they must carry over from the first run.
    p.setComando(hijo({"directorio"}));
    ASSERT_TRUE(p.iniciar());
    salida.clear();
    EXPECT_TRUE(p.outputRead(salida));
    EXPECT_TRUE(p.esperar(5000));
    EXPECT_EQ(QString::fromUtf8(salida).toStdString(), QDir(dir).canonicalPath().toStdString());
}

TEST_F(ProcesosTest, StreamsWithoutPipeAreNeitherWrittenNorRead)
{
    TProcesoExterno p;
    p.setComando(hijo({"error", "al error del padre", "0"}));
    // Only standard output gets a pipe, though the child writes to standard error: reading that
    // stream must fail and leave the buffer as it was.
    p.setPipes({procPipe::ppOut});
    ASSERT_TRUE(p.iniciar());
    EXPECT_FALSE(p.inputWrite("clave\n"));
    QByteArray error = "sin cambios";
    EXPECT_FALSE(p.errorRead(error));
    EXPECT_EQ(error, "sin cambios");
    QByteArray salida;
    // A pipe that carried nothing is still read successfully, unlike a stream without a pipe.
    EXPECT_TRUE(p.outputRead(salida));
    EXPECT_EQ(salida, "");
    EXPECT_TRUE(p.esperar(5000));
    // The wait closed the pipes.
    EXPECT_FALSE(p.outputRead(salida));
}

TEST_F(ProcesosTest, LargeOutputOnBothStreamsDoesNotStall)
{
    // Far more than a pipe holds. The child alternates 4 KB blocks, 768 on each stream, and blocks
    // as soon as either pipe is full. Reading standard output to its end therefore works only if
    // standard error is drained meanwhile and kept for errorRead.
    constexpr int kBytes = 3 * 1024 * 1024;
    TProcesoExterno p;
    p.setComando(hijo({"grande", QString::number(kBytes)}));
    p.setPipes({procPipe::ppOut, procPipe::ppErr});
    ASSERT_TRUE(p.iniciar());
    QByteArray salida, error;
    EXPECT_TRUE(p.outputRead(salida));
    EXPECT_TRUE(p.errorRead(error));
    EXPECT_TRUE(p.esperar(5000));
    EXPECT_EQ(salida, QByteArray(kBytes, 'o'));
    EXPECT_EQ(error, QByteArray(kBytes, 'e'));
}

TEST_F(ProcesosTest, LargeInputEchoedWhileWritingDoesNotStall)
{
    QByteArray datos;
    // The pattern repeats every 26 bytes, which does not divide a 4 KB block, so a lost or
    // repeated block shifts the letters and is noticed.
    for (int i = 0; i < 4 * 1024 * 1024; ++i) datos += char('a' + i % 26);
    TProcesoExterno p;
    p.setComando(hijo({"eco"}));
    p.setPipes({procPipe::ppIn, procPipe::ppOut});
    ASSERT_TRUE(p.iniciar());
    // The child writes back while it reads, and nobody has asked for its output yet. The write has
    // to collect that output as it goes, or both sides would block on full pipes.
    EXPECT_TRUE(p.inputWrite(datos));
    p.inputClose();
    QByteArray salida;
    EXPECT_TRUE(p.outputRead(salida));
    EXPECT_TRUE(p.esperar(5000));
    EXPECT_EQ(salida.size(), datos.size());
    // EXPECT_EQ would print both 4 MB buffers on a mismatch.
    EXPECT_TRUE(salida == datos);
}

TEST_F(ProcesosTest, WritingToAChildThatStoppedReadingFails)
{
    TProcesoExterno p;
    p.setComando(hijo({"error", "", "0"}));
    p.setPipes({procPipe::ppIn});
    ASSERT_TRUE(p.iniciar());
    // The child exits without reading, and 8 MB do not fit in a pipe, so the write is bound to
    // meet a closed end. It must return false, not let SIGPIPE end the test process.
    EXPECT_FALSE(p.inputWrite(QByteArray(8 * 1024 * 1024, 'x')));
    EXPECT_TRUE(p.esperar(5000));
    // The failed write does not alter the child's own exit code.
    EXPECT_EQ(p.codigoSalida(), 0);
}

TEST_F(ProcesosTest, WaitingKeepsEventsAndQueuedCallsFlowing)
{
    TProcesoExterno p;
    p.setComando(hijo({"dormir", "700"}));
    ASSERT_TRUE(p.iniciar());
    bool temporizador = false;
    Qt::CursorShape cursor = Qt::ArrowCursor;
    // Nothing else here runs the event loop, so this fires only if the wait processes events. Its
    // 100 ms and the thread's 150 ms both fall within the child's 700 ms.
    QTimer::singleShot(100, &app(), [&] {
        temporizador = true;
        // The wait cursor exists only during the wait, so its shape has to be noted from inside
        // it.
        if (QGuiApplication::overrideCursor()) cursor = QGuiApplication::overrideCursor()->shape();
    });
    std::atomic<bool> llamada{false};
    std::thread otro([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        QMetaObject::invokeMethod(&app(), [&] { llamada = true; }, Qt::QueuedConnection);
    });
    const bool aTiempo = p.esperar(5000);
    // The thread uses locals by reference and must end before they go out of scope.
    otro.join();
    EXPECT_TRUE(aTiempo);
    EXPECT_TRUE(temporizador);
    EXPECT_TRUE(llamada);
    EXPECT_EQ(cursor, Qt::WaitCursor);
    // The wait must take back the cursor it set.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(p.codigoSalida(), 0);
}

class VentanaDeTeclas : public QWindow {
public:
    int teclas = 0;

protected:
    void keyPressEvent(QKeyEvent*) override { ++teclas; }
};

TEST_F(ProcesosTest, WaitWithoutUserInputHoldsKeysButRunsQueuedCalls)
{
    struct Caso {
        EventosEnEspera eventos;
        int teclasDuranteLaEspera;
    };
    for (const Caso& c : {Caso{EventosEnEspera::SinEntradaDeUsuario, 0}, Caso{EventosEnEspera::Todos, 1}}) {
        VentanaDeTeclas ventana;
        ventana.resize(100, 100);
        ventana.show();
        // Lets the window's own events through before the key is queued.
        QCoreApplication::processEvents();
        TProcesoExterno p;
        p.setComando(hijo({"dormir", "600"}));
        ASSERT_TRUE(p.iniciar());
        // Asynchronous delivery just queues the key. Delivered synchronously, it would reach the
        // window before the wait began.
        QWindowSystemInterface::handleKeyEvent<QWindowSystemInterface::AsynchronousDelivery>(
            &ventana, QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        // -1 matches neither expected count, so a queued call that did not run during the wait is
        // told apart from one that saw no keys.
        int teclasAlLlamar = -1;
        std::thread otro([&] {
            // 300 ms is halfway through the child's sleep, well after the key was queued.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            QMetaObject::invokeMethod(&app(), [&] { teclasAlLlamar = ventana.teclas; }, Qt::QueuedConnection);
        });
        EXPECT_TRUE(p.esperar(5000, c.eventos));
        otro.join();
        EXPECT_EQ(teclasAlLlamar, c.teclasDuranteLaEspera) << "the queued call ran during the wait";
        EXPECT_EQ(ventana.teclas, c.teclasDuranteLaEspera);
        QCoreApplication::processEvents();
        // When the wait handled all events the key has already been counted, and it must not
        // arrive twice.
        EXPECT_EQ(ventana.teclas, 1) << "the key press is delivered once the wait is over";
    }
}

TEST_F(ProcesosTest, ChildStillRunningWhenTheWaitRunsOutIsTerminated)
{
    TProcesoExterno p;
    const long pid = iniciarDormido(p, "pid");
    ASSERT_GT(pid, 0);
    QElapsedTimer t;
    t.start();
    // 50 ms is under one tick: the wait gets its minimum of one second.
    EXPECT_FALSE(p.esperar(50));
    // The bounds leave some slack around one second, while the upper one stays far below the
    // child's 60 seconds.
    EXPECT_GE(t.elapsed(), 900);
    EXPECT_LT(t.elapsed(), 3000);
    EXPECT_FALSE(vive(pid));
    // A terminated child has no exit code of its own to report.
    EXPECT_EQ(p.codigoSalida(), -1);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(ProcesosTest, ZeroWaitsLongerThanTheMinimum)
{
    TProcesoExterno p;
    // 1500 ms is past the one second minimum. If 0 were treated as that minimum, the child would
    // be stopped and the wait would return false.
    p.setComando(hijo({"dormir", "1500"}));
    ASSERT_TRUE(p.iniciar());
    QElapsedTimer t;
    t.start();
    EXPECT_TRUE(p.esperar(0));
    EXPECT_GE(t.elapsed(), 1400);
}

TEST_F(ProcesosTest, StartingAgainEndsTheRunNobodyWaitedFor)
{
    TProcesoExterno p;
    const long pid = iniciarDormido(p, "pid2");
    ASSERT_GT(pid, 0);
    p.setComando(hijo({"eco"}));
    p.setPipes({procPipe::ppIn, procPipe::ppOut});
    // No wait was made for the sleeping child, so this start has to end it before launching the
    // new one.
    ASSERT_TRUE(p.iniciar());
    EXPECT_FALSE(vive(pid));
    EXPECT_TRUE(p.inputWrite("otra vez"));
    p.inputClose();
    QByteArray salida;
    EXPECT_TRUE(p.outputRead(salida));
    EXPECT_EQ(salida, "otra vez");
    EXPECT_TRUE(p.esperar(5000));

    // Freeing the object also ends a child still running.
    long pid2 = 0;
    {
        TProcesoExterno q;
        pid2 = iniciarDormido(q, "pid3");
        ASSERT_GT(pid2, 0);
    }
    EXPECT_FALSE(vive(pid2));
}

}  // namespace
