// The module data module on embedded databases: an entity's table made in its two sections,
// the access check, the SQL trace file, the installation serial through the configuration
// manager, and entity windows reopened after a change of database.
#include "moduleruntime/UADatabase.h"

#include "framework/core/UDataEntity.h"
#include "framework/core/Udialogo.h"
#include "framework/core/tests/TestApp.h"

#include "platform/core/FormatSettings.h"
#include "platform/db/Database.h"
#include "platform/db/DbError.h"
#include "platform/db/SqlStatement.h"
#include "platform/db/Transaction.h"
#include "platform/db/tests/support/TempDatabase.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QWidget>
#include <gtest/gtest.h>

using namespace qx;

namespace {

std::string str(const QStringList& l) { return l.join(" | ").toStdString(); }

// The data module with its credential dialog answered by the test.
class Db : public TDataBase {
public:
    QList<bool> dbDataAnswers;
    int dbDataAsked = 0;
    QStringList executed;

    Db()
    {
        // Keeps the statements in the order they ran, so that a test can compare the whole
        // sequence and not just its outcome.
        MainDatabase->SetStatementHook([this](const QString& sql) { executed << sql; });
    }
    // Path and user are set before Open, which connects with them. The user given here is the
    // connection's; the stored user that CheckUserAccess looks for is set apart, with SetRawUser.
    void attach(const QString& path, const QString& user = "SYSDBA")
    {
        MainDatabase->SetDatabaseName(path);
        SetUserLine("user_name=" + user);
        MainDatabase->Open();
    }
    // Takes the next queued answer. An empty queue counts as a cancelled dialog, so a prompt the
    // test did not foresee is refused instead of waiting for a person, and dbDataAsked still shows
    // that it came.
    bool GetDBData(bool) override
    {
        ++dbDataAsked;
        return !dbDataAnswers.isEmpty() && dbDataAnswers.takeFirst();
    }
};

// Returns the first column of the first row as an integer. It reads in a transaction of its own,
// so pending work of another transaction is not counted.
int count(Database& db, const QString& sql)
{
    Transaction tr(&db);
    tr.StartTransaction();
    SqlStatement st(&db, &tr);
    st.SetSQLText(sql);
    st.ExecQuery();
    return st.Field(0).AsInteger();
}

// Catches dialog texts in shown and answers OK, so no window waits for input. The hook holds a
// pointer to this object, which is why the destructor must take it out.
struct Messages {
    QStringList shown;
    Messages()
    {
        test::app();
        SetDialogHook([this](const QString& msg, TMsgDlgType, TMsgDlgButtons) {
            shown << msg;
            return int(mrOk);
        });
    }
    ~Messages() { SetDialogHook({}); }
};

}  // namespace

// An entity whose create script the test sets.
class TEntidadGamma : public TDataEntity {
    QX_ENTITY_CLASS(TEntidadGamma, TDataEntity)
public:
    static QString Clase() { return "Gamma"; }
    static bool Abstracta() { return false; }
    // getCreateSQL is static and cannot read an instance, so the script lives in a static shared
    // by the class. A test must set it before calling CreateTable, and it stays set until the next
    // assignment.
    static QStringList& script()
    {
        static QStringList s;
        return s;
    }
    static void getCreateSQL(QStringList& l) { l = script(); }

protected:
    void initialize() override
    {
        TDataEntity::initialize();
        Query->SQL() = {"SELECT ID FROM GAMMA"};
    }
};
QX_DEFINE_ENTITY_CLASS(TEntidadGamma)

TEST(DataBase, CreateTableRunsStructureThenSeedRows)
{
    Messages messages;
    struct Row {
        const char* what;
        QStringList script;
        QStringList executed;
        QString check;  // counts 1 when the committed result is there
        bool error;
    };
    // An empty line ends the structure section and a second one ends the seed rows. Lines are
    // gathered until a statement is complete: "CREATE TABLE DELTA (", "  ID INTEGER" and ");"
    // reach the server as one text joined by line breaks, and the insert of 8 after the second
    // empty line is not run.
    const QList<Row> rows = {
        {"three lines: table, empty line, insert",
         {"CREATE TABLE GAMMA (ID INTEGER NOT NULL PRIMARY KEY);", "", "INSERT INTO GAMMA VALUES (1);"},
         {"CREATE TABLE GAMMA (ID INTEGER NOT NULL PRIMARY KEY);", "INSERT INTO GAMMA VALUES (1);"},
         "SELECT COUNT(*) FROM GAMMA WHERE ID = 1",
         false},
        {"a statement over three lines runs once; nothing after a second empty line",
         {"CREATE TABLE DELTA (", "  ID INTEGER", ");", "", "INSERT INTO DELTA VALUES (7);", "",
          "INSERT INTO DELTA VALUES (8);"},
         {"CREATE TABLE DELTA (\n  ID INTEGER\n);", "INSERT INTO DELTA VALUES (7);"},
         "SELECT COUNT(*) FROM DELTA",
         false},
        {"a failing statement stops the creation",
         {"CREATE TABLE EPS (ID INTEGER);", "CREATE TABLE (roto;", "CREATE TABLE EPS2 (ID INTEGER);", "",
          "INSERT INTO EPS VALUES (1);"},
         {"CREATE TABLE EPS (ID INTEGER);"},  // the hook sees what the server ran
         "SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'EPS2'",
         true},
        {"an empty script does nothing", {}, {}, "SELECT 1 FROM RDB$DATABASE", false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        messages.shown.clear();
        // A new database for each row of the table, since two of the scripts would otherwise find
        // objects left by earlier ones.
        test::TempDatabase tmp("rt-create");
        Db db;
        db.attach(tmp.path());
        TEntidadGamma::script() = r.script;
        const auto entity = TEntidadGamma::StaticClass()->CreateInstance();
        db.CreateTable(entity.get());
        EXPECT_EQ(db.executed, r.executed) << str(db.executed);
        EXPECT_TRUE(db.CreateQuery->SQL().isEmpty());
        // An error is told through one message and does not leave CreateTable as an exception.
        // EPS2 must be absent, because its statement comes after the broken one.
        if (r.error) {
            ASSERT_EQ(messages.shown.size(), 1);
            EXPECT_TRUE(messages.shown[0].startsWith("Error al crear la base de datos: ")) << str(messages.shown);
            EXPECT_EQ(count(db.MainDatabase.operator*(), r.check), 0);
        } else {
            EXPECT_TRUE(messages.shown.isEmpty()) << str(messages.shown);
            // Read through the temporary database's own connection, not the module's, so a count
            // of 1 proves that the rows were committed.
            EXPECT_EQ(count(tmp.db(), r.check), 1) << "not committed";
        }
        db.MainDatabase->Close();
    }

    messages.shown.clear();
    Db db;
    // A plain QObject takes the same path as a failing script: a message with the usual prefix,
    // and no exception.
    QObject notAnEntity;
    db.CreateTable(&notAnEntity);
    EXPECT_EQ(messages.shown, QStringList{"Error al crear la base de datos: No es TDataEntity"});
}

TEST(DataBase, CheckUserAccess)
{
    Messages messages;
    test::TempDatabase empty("rt-empty");
    test::TempDatabase tables("rt-tables");
    // In SQL a quote inside a quoted identifier is doubled, so the table's real name is
    // Raro"Nombre. Pasting it between quotes without doubling would break the check's statement.
    tables.exec("CREATE TABLE \"Raro\"\"Nombre\" (ID INTEGER)");
    const QString denied = "El usuario especificado no es válido para acceder a la base de datos";

    {
        // No stored user: no access, nothing read.
        Db db;
        db.attach(empty.path());
        EXPECT_FALSE(db.CheckUserAccess());
        EXPECT_TRUE(db.executed.isEmpty());
    }
    {
        // No user tables: the access check is never run.
        Db db;
        db.SetRawUser("SYSDBA");
        db.attach(empty.path());
        EXPECT_TRUE(db.CheckUserAccess());
        // The one statement run is the list of user tables. It comes back empty, so access is
        // granted with no table to try.
        EXPECT_EQ(db.executed, QStringList{db.DBTables->SQLText()});
    }
    {
        // A table name from the system tables is quoted as an identifier.
        Db db;
        db.SetRawUser("SYSDBA");
        db.attach(tables.path());
        EXPECT_TRUE(db.CheckUserAccess());
        // The second line of the check holds the table name; the quote inside it is doubled again
        // on the way from the system tables. The two statements executed are the table list and
        // this check.
        EXPECT_EQ(db.CheckAccess->SQL()[1], "\"Raro\"\"Nombre\"");
        EXPECT_EQ(db.executed.size(), 2);
        EXPECT_TRUE(messages.shown.isEmpty()) << str(messages.shown);
    }
    for (bool newData : {true, false}) {
        // A user without rights on the table: told, disconnected, asked again.
        SCOPED_TRACE(newData ? "new credentials given" : "dialog cancelled");
        messages.shown.clear();
        Db db;
        db.SetRawUser("INTRUSO");
        db.attach(tables.path(), "INTRUSO");
        db.dbDataAnswers = {newData};
        // Both ways end disconnected after one prompt. New credentials make the check answer
        // false, while a cancelled dialog leaves nothing to connect with and raises DbError.
        if (newData)
            EXPECT_FALSE(db.CheckUserAccess());
        else
            EXPECT_THROW(db.CheckUserAccess(), DbError);
        EXPECT_EQ(messages.shown, QStringList{denied});
        EXPECT_FALSE(db.MainDatabase->Connected());
        EXPECT_EQ(db.dbDataAsked, 1);
    }
}

TEST(DataBase, TraceFilesAreNumberedOwnerOnlyWindows1252)
{
    QTemporaryDir dir(test::TestTmpDir() + "/trace-XXXXXX");
    qputenv("QX_USER_FOLDER", dir.path().toUtf8());
    // With sql.log and sql1.log taken, the first free name is sql2.log, and a second module
    // logging while that file exists gets sql3.log.
    for (const char* name : {"sql.log", "sql1.log"}) {
        QFile f(dir.path() + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // These settings are shared by the whole process, so they are saved here and put back before
    // the file is read. The time separator becomes a dot, yet the lines must still show 12:30:45
    // and not 12.30.45: the trace does not follow the user's formats.
    const auto saved = *GlobalFormatSettings();
    UpdateGlobalFormatSettings([](TFormatSettings& fs) {
        fs.TimeSeparator = '.';
        fs.DateSeparator = '-';
    });
    {
        TDataBase db;
        // The name is chosen at the first DoLog, so a module that has traced nothing has none.
        EXPECT_TRUE(db.TraceFileName().isEmpty());
        db.DoLog("SELECT * FROM PACIENTE WHERE NOMBRE = 'Núñez'");
        db.DoLog("COMMIT");
        EXPECT_EQ(db.TraceFileName(), dir.path() + "/sql2.log");
        TDataBase second;
        second.DoLog("x");
        EXPECT_EQ(second.TraceFileName(), dir.path() + "/sql3.log");
    }
    SetGlobalFormatSettings(saved);
    QFile f(dir.path() + "/sql2.log");
    // The trace holds SQL with its literal values, a patient's name in this case, so group and
    // others must have neither read nor write permission.
    EXPECT_EQ(f.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther), 0);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    const QRegularExpression line("^\\[\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\] (.*)$");
    const QList<QByteArray> lines = bytes.split('\n');
    // Two lines ending in CR LF, split at the line feed, give three parts: each text keeps its
    // carriage return, which chopped(1) removes before matching, and the last part is empty.
    ASSERT_EQ(lines.size(), 3) << bytes.toStdString();
    // In Windows-1252 ú is the single byte FA and ñ is F1, where UTF-8 would use two bytes for
    // each. The literal is cut after F1 because the following e is a hexadecimal digit and would
    // be read as part of the escape.
    EXPECT_TRUE(lines[0].endsWith("'N\xFA\xF1" "ez'\r")) << "not Windows-1252";
    EXPECT_TRUE(line.match(QString::fromLatin1(lines[0].chopped(1))).hasMatch()) << lines[0].toStdString();
    EXPECT_TRUE(line.match(QString::fromLatin1(lines[1].chopped(1))).hasMatch()) << lines[1].toStdString();
    EXPECT_TRUE(lines[1].endsWith("] COMMIT\r"));
    EXPECT_TRUE(lines[2].isEmpty());

    // A folder where no file can be made: the caller hears of it.
    qputenv("QX_USER_FOLDER", "/proc/imposible");
    TDataBase db;
    EXPECT_THROW(db.DoLog("x"), qx::Exception);
    qunsetenv("QX_USER_FOLDER");
}

TEST(DataBase, SerialNamesTheInstallationSubkeyAndKeysTheCredentials)
{
    test::app();
    QTemporaryDir dir(test::TestTmpDir() + "/serial-XXXXXX");
    qputenv("QX_CONFIG_DIR", (dir.path() + "/user").toUtf8());
    qputenv("QX_LOCAL_CONFIG_DIR", (dir.path() + "/local").toUtf8());
    qputenv("QX_USERS_FOLDER", (dir.path() + "/todos/").toUtf8());
    {
        TOrvConfigManager cfg;
        cfg.setProgramFolder("/opt/quelvix");
        {
            // The module lives in an inner scope, shorter than the manager's, so that the check
            // after it can show that a destroyed module is no longer referred to by the manager.
            TDataBase db;
            EXPECT_EQ(db.GetSerial(), GeneralSerial());
            EXPECT_EQ(db.CipherPassPhrase(), GeneralSerial());
            db.SetConfigMan(&cfg);  // first start: the installation is recorded
            EXPECT_EQ(cfg.UseDatabase(), &db);
            EXPECT_EQ(cfg.RetrieveSerial(), GeneralSerial());
            // An empty key reads the default value of the installation's own subkey, where the
            // program folder is recorded.
            EXPECT_EQ(cfg.getString(""), "/opt/quelvix");
            EXPECT_EQ(cfg.getString("DBDir/Directorio"), dir.path() + "/todos/bases");
            // Stored credentials of this installation are keyed by its serial.
            db.SetRawUser("recepcion");
            // An entity database that is not tied to this installation encrypts the same name
            // differently, which shows that the serial takes part in the key.
            TEntityDataBase plain;
            EXPECT_NE(db.userName(), plain.Encrypt("recepcion"));
            EXPECT_EQ(db.Decrypt(db.userName()), "recepcion");
        }
        EXPECT_EQ(cfg.UseDatabase(), nullptr);
    }
    qunsetenv("QX_CONFIG_DIR");
    qunsetenv("QX_LOCAL_CONFIG_DIR");
    qunsetenv("QX_USERS_FOLDER");
}

// Stands for the base edit window: visible, with its entity in the "Entity" property.
class TDEBaseForm : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QObject* Entity MEMBER entity)
public:
    QObject* entity = nullptr;
};

// Two entities share one connection, and only one of them hangs from a visible window. Changing
// the database must reconnect and open that one, leaving the other closed.
TEST(DataBase, ChangeDataBaseReopensTheEntitiesOfVisibleWindows)
{
    Messages messages;
    test::TempDatabase first("rt-first"), second("rt-second");
    // The table exists in both databases; without it in the second, the reopened query would fail
    // and show a message.
    for (test::TempDatabase* t : {&first, &second}) t->exec("CREATE TABLE GAMMA (ID INTEGER)");
    Db db;
    db.SetRawUser("SYSDBA");
    db.attach(first.path());
    auto shown = TEntidadGamma::StaticClass()->CreateInstance();
    auto hidden = TEntidadGamma::StaticClass()->CreateInstance();
    shown->SetDatabase(db.MainDatabase.get());
    hidden->SetDatabase(db.MainDatabase.get());
    TDEBaseForm visible, invisible;
    visible.entity = shown.get();
    invisible.entity = hidden.get();
    visible.show();

    db.SetDBName(second.path());
    ASSERT_TRUE(db.MainDatabase->Connected());
    EXPECT_EQ(db.MainDatabase->DatabaseName(), second.path());
    // The test opens neither entity itself, so an active one can only have been opened by
    // SetDBName.
    EXPECT_TRUE(shown->Active());
    EXPECT_FALSE(hidden->Active());
    EXPECT_TRUE(messages.shown.isEmpty()) << str(messages.shown);
    shown->Close();
    db.MainDatabase->Close();
}

#include "UADatabaseTest.moc"
