#pragma once
// The one QApplication of the entitycore test program, made on first use.

#include "platform/sys/Application.h"

#include <QApplication>

namespace qx::test {

inline QApplication& app()
{
    static int argc = 1;
    static char arg0[] = "entitycore_tests";
    static char* argv[] = {arg0, nullptr};
    static QApplication* a = [] {
        auto* created = new QApplication(argc, argv);
        qx::SetApplicationTitle(QStringLiteral("Quelvix 1.0"));
        return created;
    }();
    return *a;
}

}  // namespace qx::test
