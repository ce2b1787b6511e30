#pragma once
// Shared by the qxui tests: QString values shown as text in failure messages, and the one
// application object that documents (fonts) and line edits need, made on first use. It is
// never destroyed: tearing it down among the other statics at exit crashes.

#include <QApplication>
#include <QString>
#include <ostream>

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

inline QApplication& EnsureApp()
{
    static int argc = 1;
    static char name[] = "qxui_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}
