#pragma once
// TEntityDataBase: the data module that owns the connection to the suite's one database. It
// reads the database name, folder, stored credentials and regional formats from the
// configuration store, connects with a bounded number of attempts and a message for each
// usual failure, offers to create a missing database from every registered entity's create
// script, asks for connection data through the connection dialog, keeps the credentials
// enciphered, and switches to another database on request.
//
// A database name is a file (embedded engine; a bare name lives in DatabaseDir() with ".fdb"),
// or "host:path" / "host:alias" on a Firebird server. Messages about missing files and bad
// logins are given for databases in DatabaseDir() (a server path there included); elsewhere
// each failure only counts as an attempt.
//
// Secrets: the stored user and password are always the enciphered texts; the connection
// parameters get the plain ones. The built-in administrator user and password and the pass
// phrase of the credential cipher are settings ("Conexion/Usuario", "Conexion/Password"
// enciphered, "Conexion/Llave") whose defaults are the built-in values; none of them is ever
// logged, shown or put into SQL text.
//
// The module runtime's TDataBase derives from it and fills in the installation-specific steps.

#include "entitycore_export.h"

#include "platform/core/DateTime.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

class IConfigManager;
class TBDDataForm;

namespace qx {
class Database;
class SqlStatement;
class Transaction;
}  // namespace qx

// Message texts of the connection module (also used by the module runtime).
ENTITYCORE_EXPORT QString RS_OPSYS_ERROR();
ENTITYCORE_EXPORT QString RS_USE_DEMO();
ENTITYCORE_EXPORT QString RS_CREATE_DATABASE();
ENTITYCORE_EXPORT QString RS_BAD_USER_PASS();
ENTITYCORE_EXPORT QString RS_CANT_RUN_NO_DATABASE();
ENTITYCORE_EXPORT QString RS_CHANGE_DB();
ENTITYCORE_EXPORT QString RS_DB_CREATE_ERROR();
// The default database name: the alias "entidades" on the database server named by the
// setting "Conexion/Servidor" of the store ("localhost" without one).
ENTITYCORE_EXPORT QString RS_DB_NAME(IConfigManager* store = nullptr);

namespace qx {

// One section of a create script: 0 the structure (from the first line up to the first empty
// line or the end), 1 the seed rows (from the line after that up to the next empty line or
// the end). Lines after a second empty line belong to no section.
ENTITYCORE_EXPORT QStringList CreateScriptSection(const QStringList& script, int section);

// Runs the statements of a script section through statement: lines are collected and each
// line that holds ";" ends a statement, which is executed at once. A trailing run without ";"
// is not executed. The statement's text is empty afterwards, also when one failed (the error
// reaches the caller). The statement's transaction is started when it is not active.
ENTITYCORE_EXPORT void RunScriptLines(SqlStatement& statement, const QStringList& lines);

}  // namespace qx

class ENTITYCORE_EXPORT TEntityDataBase : public QObject {
    Q_OBJECT
public:
    explicit TEntityDataBase(QObject* owner = nullptr);
    ~TEntityDataBase() override;
    TEntityDataBase(const TEntityDataBase&) = delete;
    TEntityDataBase& operator=(const TEntityDataBase&) = delete;

    // Design-time contents: the connection (parameters "lc_ctype=ISO8859_1", the user line
    // and the password line, the last two replaced by position), its default transaction
    // (read_committed, rec_version, nowait; rolls back by default) and the statement that
    // runs create scripts.
    std::unique_ptr<qx::Database> MainDatabase;
    std::unique_ptr<qx::Transaction> MainTransaction;
    std::unique_ptr<qx::SqlStatement> CreateQuery;

    // Connects with up to three attempts, messages and offers (see the .cpp). Does nothing
    // without a database name, unless AllowDemo and a demonstration database is set.
    virtual void ConnectDatabase(bool AllowDemo);
    // Creates an empty database (empty Name: DatabaseName() with ".fdb") and runs every
    // registered entity class's create script: structure, commit, seed rows, commit. A failing
    // structure statement drops the half-made database. Errors are shown, not raised.
    virtual void CreateDataBase(const QString& Name);
    // Reads the configuration and connects; nothing without a store.
    virtual void RetrieveConfig();
    // Writes the program folder, database folder and name; nothing without a store.
    virtual void SaveConfig();
    // Run when the database file is missing, before the demonstration offer.
    virtual void DataBaseNotFound() {}
    // Asks for user and password (and with AskDatabase for the database); true when the user
    // confirmed with a user. For an embedded database the dialog comes with the default user
    // filled in. Off the GUI thread it answers false without a window.
    virtual bool GetDBData(bool AskDatabase);
    // The installation serial; here GetSerial().
    virtual QString RetrieveSerial();
    // Whether the connected user may use the database; here always true.
    virtual bool CheckUserAccess() { return true; }
    // The default pass phrase of the credential cipher.
    virtual QString GetSerial();
    // The database folder from the store ("DBDir/Directorio"), else the users folder followed
    // by "bases"; created when missing (a failure is ignored).
    virtual QString GetAppDBPath();
    virtual void ChangeDataBase(const QString& NewDB);
    // The SQL trace hook; nothing here. Callers never pass credentials to it.
    virtual void DoLog(const QString& data);

    // SQL literals with fixed separators whatever the regional settings: 'yyyy/mm/dd' and
    // 'yyyy/mm/dd hh:nn:ss', quotes included.
    static QString DBDate(qx::TDateTime Value);
    static QString DBDateTime(qx::TDateTime Value);

    // The credential cipher: ICE keyed by SHA-1 of CipherPassPhrase(), Base64 text.
    // Encrypt raises qx::EEncodingError for a character outside Windows-1252; Decrypt answers
    // empty for a text that is not an enciphered one.
    QString Encrypt(const QString& Text);
    QString Decrypt(const QString& Text);

    const QString& DemoDB() const { return FDemoDB; }
    void SetDemoDB(const QString& Value) { FDemoDB = Value; }
    const QString& DatabaseDir() const { return FDBDir; }
    const QString& DatabaseName() const { return FDBName; }
    void SetDBName(const QString& Value) { ChangeDataBase(Value); }
    // The stored, enciphered credentials.
    const QString& userName() const { return FUser; }
    const QString& password() const { return FPass; }
    void SetUser(const QString& Value) { FUser = Value; }
    void SetPass(const QString& Value) { FPass = Value; }
    // Plain texts in, enciphered ones kept.
    void SetRawUser(const QString& Value) { FUser = Encrypt(Value); }
    void SetRawPass(const QString& Value) { FPass = Encrypt(Value); }
    IConfigManager* ConfigManager() const { return FConfigMan; }
    // A different store reads the configuration and connects.
    void SetConfigMan(IConfigManager* Value);

    // The settings that stand in for built-in secrets (see the top of this file).
    QString DefaultUser() const;
    QString DefaultPassword();
    QString CipherPassPhrase();

    // Whether the module told the application to end (an operating-system error, or the user
    // gave up specifying a database).
    bool TerminateRequested() const { return FTerminated; }

protected:
    // One connection attempt.
    virtual void Connect();
    // Tells the application to end: the flag above, and on the GUI thread the running event
    // loop quits.
    virtual void Terminate();
    // This program's folder without a trailing separator.
    virtual QString ProgramFolder() const;

    // The parameter lines by position: the user line and the password line.
    void SetUserLine(const QString& line);
    void SetPasswordLine(const QString& line);
    // The store's key part for a database's settings: the encoded name.
    static QString DBKey(const QString& name);
    // Loads the stored credentials of the database into FUser, FPass and the parameters;
    // false (nothing changed) when none are stored.
    bool LoadStoredCredentials();

    QString FDemoDB;
    QString FDBDir;
    QString FDBName;
    QString FUser;
    QString FPass;
    IConfigManager* FConfigMan = nullptr;

private:
    enum class AttemptEnd { Finished, Terminated };
    AttemptEnd attempts(int& counter, bool AllowDemo);
    // A failed attempt and its reason, for the program log (never a credential).
    void logFailure(const QString& reason) const;
    void closeQuietly();
    QString connectionName() const;
    void setConnectionName(const QString& name);
    bool inDatabaseDir(const QString& name) const;
    QString defaultDatabaseDir() const;
    void applyRegionalSettings();
    void runCreatePass(int section);
    void commitRetainingWhenActive();

    std::unique_ptr<TBDDataForm> FOwnForm;
    bool FTerminated = false;
};

// The live connection modules, in creation order.
ENTITYCORE_EXPORT const QList<TEntityDataBase*>& DBConnections();
