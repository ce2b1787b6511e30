#pragma once
// What set-up needs of the database data module: it reads its connection settings from the
// configuration manager, connects (asking what the connection module asks), creates a table
// from an entity's create script, and names the installation serial.

#include "moduleruntime/UAConfigManager.h"

#include <QString>
#include <functional>
#include <memory>

namespace qx {
class Database;
}
class TDataEntity;
class TBDDataForm;

class THostDataModule {
public:
    virtual ~THostDataModule();

    // What names the configuration manager's installation subkey.
    virtual ISerialSource* SerialSource() = 0;
    // Reads the stored connection settings and connects to the configured database.
    virtual void SetConfigManager(IConfigManager* manager) = 0;
    virtual QString DatabaseName() const = 0;
    // Changes to that database (connecting to it).
    virtual void SetDatabaseName(const QString& name) = 0;
    virtual QString DemoDB() const = 0;
    // Opens the connection; raises when it cannot.
    virtual void Open() = 0;
    virtual bool Connected() const = 0;
    // The connection module told the program to end (the user gave up, or the system failed).
    virtual bool TerminateRequested() const = 0;
    virtual qx::Database* Connection() = 0;
    // Runs the entity's create script; errors are shown to the user, not raised. True when
    // every statement of the script ran.
    virtual bool CreateTable(TDataEntity* entity) = 0;
};

// The program's data module: the module runtime's TDataBase.
std::unique_ptr<THostDataModule> CreateHostDataModule();

// The administrator credentials the connection module falls back on (settings whose
// defaults are the built-in ones), for a start without a window to ask them in.
struct HostCredentials {
    QString user;
    QString password;
};
HostCredentials DefaultCredentials(THostDataModule* dm);

// A connection dialog that answers at once without a window: QX_DB_USER and QX_DB_PASSWORD
// from the environment, else the given defaults; the credentials are not remembered. It
// answers the first request only, and refuses an empty user as the real dialog does.
std::unique_ptr<TBDDataForm> CreateHeadlessConnectionDialog(std::function<HostCredentials()> defaults);
