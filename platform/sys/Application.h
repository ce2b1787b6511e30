#pragma once
// The application title: the program's name as users see it ("Quelvix 1.0"). It names the log
// file and the settings root and appears in dialog captions. Kept apart from Qt's display
// name, which the window system would append to every window title.

#include "qxsys_export.h"

#include <QString>

namespace qx {

QXSYS_EXPORT QString ApplicationTitle();  // "Quelvix" until set
QXSYS_EXPORT void SetApplicationTitle(const QString& title);

}  // namespace qx
