#pragma once
// TLogger: the program's log, one file per user and program in the user folder, named after
// the application title with the extension ".bitácora" and appended across runs. When another
// process holds that file the numbered names title + ":" + n + ".bitácora" are tried in turn.
// Logging never reports its own failures; without any file the program goes on unlogged.
//
// What reaches the log are error texts and exception messages; no caller passes credentials,
// and the database layer keeps them out of its messages.

#include "platform/log/LogFile.h"

#include <QString>
#include <exception>

class TLogger {
public:
    // true: every level; false: the failure levels only.
    static void SetLevels(bool all);
    // The exception first (its class and message, at the exception level), then the text at
    // the error level.
    static void Log(const QString& text, const std::exception* e = nullptr) noexcept;

    // The n-th candidate name (0: the plain one).
    static QString LogFileName(int attempt);
    // The file in use; empty before the first line and when none could be opened.
    static QString FileName();
    // Flushes and lets go of the file; the next line opens it again.
    static void Close() noexcept;

    static qx::LogFile& File();
};
