// The program Quelvix.
#include "host/HostMain.h"

#include <QApplication>
#include <cstdio>

int main(int argc, char** argv)
{
    // Qt chooses its platform plugin while the application object is constructed, so this must
    // come first.
    if (HostOptions::WantsHeadless(argc, argv)) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    HostOptions options;
    QString error;
    // Drops the program's own path, which Parse would refuse as an unknown option. A bad command
    // line ends here, before any window is made.
    if (!HostOptions::Parse(app.arguments().mid(1), options, error)) {
        std::fprintf(stderr, "Quelvix: %s\n", error.toLocal8Bit().constData());
        std::fprintf(stderr,
                     "Uso: Quelvix [--database <archivo o servidor:alias>] [--settings <carpeta>] [--headless]\n"
                     "             [--quit-after-setup] [--create-database] [--create-tables]\n");
        return kExitUsage;
    }
    return RunQuelvix(options);
}
