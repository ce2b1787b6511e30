// Starts the fake AFIP for manual runs and prints where it listens, until interrupted.
#include "billing/fakeafip/FakeAfip.h"

#include <QCoreApplication>
#include <QTimer>
#include <atomic>
#include <csignal>
#include <cstdio>

namespace {
// The signal handlers only store this flag, because quitting the event loop from a signal handler
// is not async-signal-safe.
std::atomic<bool> gTerminar{false};
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    qx::fakeafip::FakeAfip afip;
    if (!afip.start()) {
        std::fprintf(stderr, "%s\n", qPrintable(afip.ultimoError()));
        return 1;
    }
    std::printf("WSAA   https://%s/ws/services/LoginCms\n", qPrintable(afip.wsaaHost()));
    std::printf("WSFEv1 https://%s/wsfev1/service.asmx\n", qPrintable(afip.wsfeHost()));
    std::printf("SNTP   %s\n", qPrintable(afip.ntpHost()));
    std::printf("CA TLS %s\nCA AFIP %s\n", qPrintable(afip.caFile()), qPrintable(afip.afipCaFile()));
    // Piped output is block-buffered, so without this a script waiting for the addresses could see
    // nothing while the loop runs.
    std::fflush(stdout);
    std::signal(SIGINT, [](int) { gTerminar = true; });
    std::signal(SIGTERM, [](int) { gTerminar = true; });
    // Polling turns the flag into a normal return from exec(), so afip is destroyed on the way
    // out.
    QTimer vigia;
    QObject::connect(&vigia, &QTimer::timeout, [] {
        if (gTerminar) QCoreApplication::quit();
    });
    vigia.start(200);
    return app.exec();
}
