#pragma once
// The application's folders. Both end in "/" and are created on first use.
//  - user folder: the current user's working folder (log, SQL trace, per-user files);
//  - users folder: the folder shared by the users of this machine (help files, databases).
// QX_USER_FOLDER and QX_USERS_FOLDER override them (tests, shared installations); otherwise
// they lie under the XDG data folder.

#include "qxsys_export.h"

#include <QString>

namespace qx {

// The name of the application's folders and settings files; "Quelvix" unless set.
QXSYS_EXPORT QString ApplicationFolderName();
QXSYS_EXPORT void SetApplicationFolderName(const QString& name);

QXSYS_EXPORT QString getUserFolder();
QXSYS_EXPORT QString getUsersFolder();

// Where the settings files of the two roots live: QX_CONFIG_DIR (user) and
// QX_LOCAL_CONFIG_DIR (machine-wide) override the XDG locations.
QXSYS_EXPORT QString UserConfigFolder();
QXSYS_EXPORT QString LocalConfigFolder();

}  // namespace qx
