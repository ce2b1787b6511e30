#pragma once
// Qt's own texts (standard dialogs, context menus of edits, the buttons of message boxes) in
// the users' language: every text a user sees is Spanish.

#include "qxui_export.h"

namespace qx {

// Installs Qt's Spanish translations into the running application, once; false when the
// translation files are not installed (Qt's texts then stay in English).
QXUI_EXPORT bool LoadQtTranslations();

}  // namespace qx
