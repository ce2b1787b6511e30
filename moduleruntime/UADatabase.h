#pragma once
// TDataBase: the database data module of the host and of every module that links the module
// runtime (a module may make one more for a background connection). Over the framework's
// connection module it adds the check that the stored user may read the database, the fixed
// installation serial (the configuration's installation subkey, and the default pass phrase
// of the credential cipher), reopening of the visible entity windows after a change of
// database, the SQL trace file, and CreateTable, the entity broker's table-creation step.
//
// Entity windows: every visible top-level window whose class is or derives from TDEBaseForm
// and whose "Entity" property holds its TDataEntity has that entity reopened when it is
// closed after a change of database.

#include "framework/core/UEntityDataBase.h"
#include "moduleruntime/UAConfigManager.h"

#include <QString>
#include <memory>

class QFile;
class QObject;

class TDataBase : public TEntityDataBase, public ISerialSource {
    Q_OBJECT
public:
    explicit TDataBase(QObject* owner = nullptr);
    ~TDataBase() override;

    // "SELECT FIRST 1 * FROM " and a second line that receives a table name.
    std::unique_ptr<qx::SqlStatement> CheckAccess;
    // The user tables of the database.
    std::unique_ptr<qx::SqlStatement> DBTables;

    // Points the configuration manager at this module when it has none, and answers the
    // manager's installation subkey for this program.
    QString RetrieveSerial() override;
    // False without a stored user. Otherwise reads the first user table; on an error the
    // user is told, the connection closed and the credentials asked again: false when given,
    // else the error goes on to the caller.
    bool CheckUserAccess() override;
    // The general installation serial.
    QString GetSerial() override;
    void ChangeDataBase(const QString& NewDB) override;
    // Appends "[yyyy-mm-dd hh:mm:ss] " and data as one Windows-1252 line to this module's SQL
    // trace file in the user folder: sql.log, or sql1.log, sql2.log ... the first that does
    // not exist, made on the first call readable by its owner only. Raises qx::Exception when
    // the file cannot be made.
    void DoLog(const QString& data) override;

    // Runs an entity's create script: the structure section, commit, the seed section,
    // commit. Errors (a Sender that is no entity included) are shown, not raised; statements
    // already run stay run.
    void CreateTable(QObject* Sender);

    // The trace file in use; empty before the first DoLog.
    QString TraceFileName() const;

protected:
    QString ProgramFolder() const override;

private:
    // The manager given as store when it is one, else the deliverable's global one.
    TOrvConfigManager& manager() const;
    void reopenEntityWindows();

    std::unique_ptr<QFile> FTrace;
    // The manager this module was made the serial source of; it must outlive the module.
    TOrvConfigManager* FSerialManager = nullptr;
};
