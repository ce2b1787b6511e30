#pragma once
// The program's main block and its start options.
//
//   Quelvix [--database <archivo o servidor:alias>] [--settings <carpeta>] [--modules <carpeta>]
//           [--headless] [--quit-after-setup] [--create-database] [--create-tables]
//
// --modules loads the modules of another folder than the program's. Each option has an
// environment twin (QX_DATABASE, QX_SETTINGS, QX_MODULES, QX_HEADLESS,
// QX_QUIT_AFTER_SETUP, QX_CREATE_DATABASE, QX_CREATE_TABLES; "1" switches a flag on); the
// command line wins. Headless runs offscreen and answers every question without a window:
// "No" unless --create-database (the missing-database question) or --create-tables (the
// table structure questions) say yes. Exit status: 0 after a normal end, 1 when an error
// escaped the main block, 2 when the program closed without a database connection, 64 for
// a bad command line.

#include <QString>
#include <QStringList>
#include <functional>

class TEstatus;
class TMainForm;

struct HostOptions {
    QString database;
    QString settings;
    QString modules;
    bool headless = false;
    bool quitAfterSetup = false;
    bool createDatabase = false;
    bool createTables = false;

    // Parses the arguments after the program name over the environment's values; on a bad
    // argument answers false with a Spanish message in error.
    static bool Parse(const QStringList& args, HostOptions& out, QString& error);
    // Whether the raw command line or the environment asks for headless (read before the
    // application object exists).
    static bool WantsHeadless(int argc, char** argv);
};

enum HostExitCode { kExitOk = 0, kExitError = 1, kExitNoDatabase = 2, kExitUsage = 64 };

// For tests and benchmarks: watch the status window, make the main window.
struct HostHooks {
    std::function<void(TEstatus*)> statusCreated;
    std::function<TMainForm*()> createMainForm;
    std::function<void(TMainForm*)> afterSetUp;
};

// Points the settings files at a folder (the user file in it, the machine-wide one in its
// "local" subfolder). Call before any setting is read.
void UseSettingsFolder(const QString& folder);

// Runs the main block in an existing application object; answers the exit status.
int RunQuelvix(const HostOptions& options, const HostHooks& hooks = {});
