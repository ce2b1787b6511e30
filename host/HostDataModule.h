#pragma once
// What set-up needs of the database data module: it reads its connection settings from the
// configuration manager, connects (asking what the connection module asks), creates a table
// from an entity's create script, and names the installation serial.

#include "moduleruntime/UAConfigManager.h"

#include <QString>
#include <memory>

namespace qx {
class Database;
}
class TDataEntity;

class THostDataModule : public ISerialSource {
public:
    ~THostDataModule() override;

    // Reads the stored connection settings and connects to the configured database.
    virtual void SetConfigManager(IConfigManager* manager) = 0;
    virtual QString DatabaseName() const = 0;
    // Changes to that database (connecting to it).
    virtual void SetDatabaseName(const QString& name) = 0;
    virtual QString DemoDB() const = 0;
    // Opens the connection; raises when it cannot.
    virtual void Open() = 0;
    virtual bool Connected() const = 0;
    virtual qx::Database* Connection() = 0;
    // Runs the entity's create script; errors are shown to the user, not raised. True when
    // every statement of the script ran.
    virtual bool CreateTable(TDataEntity* entity) = 0;
};

// The program's data module.
std::unique_ptr<THostDataModule> CreateHostDataModule();
