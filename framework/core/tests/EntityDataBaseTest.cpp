// The connection module: the attempt loop by error code, database creation from registered
// entities' scripts, regional formats and SQL literals, the credentials through the settings
// store and the connection dialog.
#include "framework/core/UBDDataForm.h"
#include "framework/core/UDataEntity.h"
#include "framework/core/UEntityBroker.h"
#include "framework/core/UEntityDataBase.h"
#include "framework/core/Udialogo.h"
#include "framework/core/tests/ConnTestSupport.h"

#include "platform/core/DateTimeFormat.h"
#include "platform/core/FormatSettings.h"
#include "platform/db/Database.h"
#include "platform/db/DbError.h"
#include "platform/db/SqlStatement.h"
#include "platform/db/Transaction.h"
#include "platform/db/tests/support/TempDatabase.h"
#include "platform/sys/RegConfigManager.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

using namespace qx;
using namespace conntest;

namespace {

// The connection module with its connect step scripted: each attempt records the name it
// was given and then fails with a gds code (-1: an error of our own layer, 0: connects for
// real to `real`, which later attempts then try).
class ScriptedDataBase : public TEntityDataBase {
public:
    // Consumed from the front, one code per attempt. When the list runs out Connect fails with
    // gds::io_error, so an attempt too many still ends and shows up in `tried`.
    QList<long> outcomes;
    QString real;
    QStringList tried;
    // The AskDatabase argument of each request for credentials, in order: true when the dialog was
    // also to ask for another database.
    QList<bool> dbDataAsked;
    // Whether each dialog in turn is confirmed; an empty list counts as cancelled, so a row that
    // expects no dialog cannot loop on one.
    QList<bool> dbDataAnswers;
    // The name a confirmed dialog supplies, used just when the database was asked for as well.
    QString otherDatabase;
    QStringList created;
    bool terminated = false;

    void setName(const QString& name) { FDBName = name; }
    using TEntityDataBase::SetUserLine;

    // The users typed at each confirmed dialog ("" an empty one); SYSDBA when none is left.
    QStringList givenUsers;
    // Per access check with a user: true when its query fails, as the module runtime's check
    // then tells the user, asks again and answers false with new data, else raises.
    QList<bool> accessDenied;

    // Stands in for the dialog and leaves the state a real one would: on confirmation the user is
    // stored enciphered in FUser and, if asked for, the name goes into FDBName. A cancelled
    // request changes neither. Tests that want the real dialog call TEntityDataBase::GetDBData by
    // its qualified name.
    bool GetDBData(bool AskDatabase) override
    {
        dbDataAsked << AskDatabase;
        const bool ok = !dbDataAnswers.isEmpty() && dbDataAnswers.takeFirst();
        if (ok) {
            const QString user = givenUsers.isEmpty() ? QString("SYSDBA") : givenUsers.takeFirst();
            // An empty user stays an empty string instead of being enciphered, because
            // CheckUserAccess recognises a missing user by FUser.isEmpty().
            FUser = user.isEmpty() ? QString() : Encrypt(user);
            if (AskDatabase) FDBName = otherDatabase;
        }
        return ok;
    }
    // Returns true when the connection may be kept and false when the loop has to try again. A
    // refusal asks for credentials: confirmed gives false, cancelled raises the error. With
    // accessDenied {true} and dbDataAnswers {true}, the first check gives false and the second,
    // its list now empty, gives true.
    bool CheckUserAccess() override
    {
        // This comes before accessDenied is looked at, so a check without a user uses up no entry
        // of that list.
        if (FUser.isEmpty()) return false;
        if (accessDenied.isEmpty() || !accessDenied.takeFirst()) return true;
        ShowMessage("acceso denegado");
        if (GetDBData(false)) return false;
        throw DbError(335544352, -551, "sin permiso", QString());
    }
    // Only records the request, so no file appears; the row's next outcome decides whether the
    // attempt after the creation succeeds.
    void CreateDataBase(const QString& Name) override { created << Name; }

protected:
    // The name is recorded before the outcome is chosen, so failed attempts are listed too. A
    // successful one redirects MainDatabase to `real`, which is why the attempt after a refused
    // access check shows that path and not the row's own.
    void Connect() override
    {
        tried << MainDatabase->DatabaseName();
        const long code = outcomes.isEmpty() ? gds::io_error : outcomes.takeFirst();
        // The code-less exception type comes first, since -1 is a marker of this script and must
        // not reach DbError as if it were a server code.
        if (code == -1) throw EDatabaseError("Parámetro de conexión desconocido");
        if (code != 0) throw DbError(code, -902, "falla simulada", QString());
        MainDatabase->SetDatabaseName(real);
        MainDatabase->Open();
    }
    // Replaces the end of the program by a flag, so the test process survives the rows in which
    // the loop gives up.
    void Terminate() override { terminated = true; }
};

}  // namespace

// Each row scripts the failures and the answers, then compares the names tried, the messages, the
// dialogs and the final state. For example, a bare "clinica" that fails twice with gds::io_error
// is tried first as given and then as clinica.fdb in the database folder, and only then is
// creation offered.
TEST(EntityDataBase, AttemptLoopByErrorCode)
{
    Env env;
    // The one database that really exists in this test; every row with an outcome of 0 ends up
    // opening it, whatever name the row started from.
    test::TempDatabase real("conn-real");
    const QString dir = env.dbDir();
    const QString create = RS_CREATE_DATABASE(), cantRun = RS_CANT_RUN_NO_DATABASE(), change = RS_CHANGE_DB(),
                  badUser = RS_BAD_USER_PASS(), demo = RS_USE_DEMO();
    // The first six members are the row's input and the next six what is expected. The last three
    // are input again, with defaults, so that only the rows about users and access checks need to
    // spell them out.
    struct Row {
        const char* what;
        QString name;
        QString demoDB;
        QList<long> outcomes;
        QMap<QString, int> answers;
        QList<bool> dbDataAnswers;
        QStringList tried;
        QStringList messages;
        QList<bool> dbDataAsked;
        QStringList created;
        bool connected;
        bool terminated;
        QString user = "SYSDBA";
        QStringList givenUsers = {};
        QList<bool> accessDenied = {};
    };
    const long other = 335544323;  // not a valid database file
    // The rows about an empty user show how the lists interlock. With givenUsers {"",
    // "recepcion"}, the first dialog is confirmed without a user, the attempt connects, the access
    // check answers false, the second dialog supplies recepcion and the second attempt is kept.
    // That makes two dialogs, two attempts and no message.
    const QList<Row> rows = {
        {"no name and no demonstration database: nothing", "", "", {}, {}, {}, {}, {}, {}, {}, false, false},
        {"bare name missing, tried in the folder, creation declined", "clinica", "", {gds::io_error, gds::io_error},
         {}, {}, {"clinica", dir + "/clinica.fdb"}, {create, cantRun, change}, {}, {}, false, true},
        {"file missing in the folder, creation accepted", dir + "/clinica.fdb", "", {gds::io_error, 0},
         {{create, mrYes}}, {}, {dir + "/clinica.fdb", dir + "/clinica.fdb"}, {create}, {}, {""}, true, false},
        {"unavailable database is as missing", dir + "/c.fdb", "", {gds::unavailable}, {}, {}, {dir + "/c.fdb"},
         {create, cantRun, change}, {}, {}, false, true},
        {"bad login asks again, then connects", dir + "/c.fdb", "", {gds::login, 0}, {}, {true},
         {dir + "/c.fdb", dir + "/c.fdb"}, {badUser}, {false}, {}, true, false},
        {"bad login, dialog cancelled", dir + "/c.fdb", "", {gds::login}, {}, {false}, {dir + "/c.fdb"},
         {badUser, cantRun, change}, {false}, {}, false, true},
        {"any other code counts; the third attempt stops", dir + "/c.fdb", "", {other, other, other}, {}, {},
         {dir + "/c.fdb", dir + "/c.fdb", dir + "/c.fdb"}, {cantRun, change}, {}, {}, false, true},
        {"server name: codes are not examined", "servidor:entidades", "", {gds::login, gds::io_error, other}, {}, {},
         {"servidor:entidades", "servidor:entidades", "servidor:entidades"}, {cantRun, change}, {}, {}, false, true},
        {"full path elsewhere stays as it is", "/otra/carpeta/x.fdb", "", {gds::io_error, gds::io_error, gds::io_error},
         {}, {}, {"/otra/carpeta/x.fdb", "/otra/carpeta/x.fdb", "/otra/carpeta/x.fdb"}, {cantRun, change}, {}, {},
         false, true},
        {"operating-system error ends the program", dir + "/c.fdb", "", {gds::sys_request}, {}, {}, {dir + "/c.fdb"},
         {RS_OPSYS_ERROR().arg("falla simulada")}, {}, {}, false, true},
        {"error of our own layer: the file name in the folder", "servidor:/datos/x.fdb", "", {-1, gds::io_error}, {},
         {}, {"servidor:/datos/x.fdb", dir + "/x.fdb"}, {create, cantRun, change}, {}, {}, false, true},
        {"another database after three failures", dir + "/c.fdb", "", {other, other, other, 0}, {{change, mrYes}},
         {true}, {dir + "/c.fdb", dir + "/c.fdb", dir + "/c.fdb", dir + "/otra.fdb"}, {cantRun, change}, {true}, {},
         true, false},
        {"demonstration offered first, then creation", dir + "/c.fdb", dir + "/demo.fdb", {gds::io_error}, {}, {},
         {dir + "/c.fdb"}, {demo, create, cantRun, change}, {}, {}, false, true},
        // Nobody to check the access of: asked again instead of trying for ever.
        {"empty user, asked again and cancelled", dir + "/c.fdb", "", {0, 0}, {}, {true, false}, {dir + "/c.fdb"},
         {cantRun, change}, {false, false}, {}, false, true, "", {""}},
        {"empty user, then a user is given", dir + "/c.fdb", "", {0, 0}, {}, {true, true}, {dir + "/c.fdb", real.path()},
         {}, {false, false}, {}, true, false, "", {"", "recepcion"}},
        {"access check fails for another reason, new data given", dir + "/c.fdb", "", {0, 0}, {}, {true},
         {dir + "/c.fdb", real.path()}, {"acceso denegado"}, {false}, {}, true, false, "SYSDBA", {}, {true}},
        {"access check fails for another reason, dialog cancelled", dir + "/c.fdb", "", {0, other, other}, {}, {false},
         {dir + "/c.fdb", real.path(), real.path()}, {"acceso denegado", cantRun, change}, {false}, {}, false, true, "SYSDBA", {},
         {true}},
        {"access denied again and again: asked each time until cancelled", dir + "/c.fdb", "", {0, 0, 0, other}, {},
         {true, true, false}, {dir + "/c.fdb", real.path(), real.path(), real.path()},
         {"acceso denegado", "acceso denegado", "acceso denegado", cantRun, change}, {false, false, false}, {}, false,
         true, "SYSDBA", {}, {true, true, true}},
    };
    QStringList logged;
    SetEntityLogProc([&](const QString& line) { logged << line; });
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        env.messages.clear();
        // Questions a row does not list get the Env's own reply, and the expected messages show
        // that it acts as a refusal: the loop goes on to the next question or ends.
        env.answers = r.answers;
        ScriptedDataBase db;
        db.real = real.path();
        db.otherDatabase = dir + "/otra.fdb";
        db.outcomes = r.outcomes;
        db.dbDataAnswers = r.dbDataAnswers;
        db.setName(r.name);
        db.SetDemoDB(r.demoDB);
        db.givenUsers = r.givenUsers;
        db.accessDenied = r.accessDenied;
        // Leaving the user unset is different from setting an empty one: without stored
        // credentials the module opens the dialog before its first attempt.
        if (!r.user.isEmpty()) db.SetRawUser(r.user);
        logged.clear();
        // The argument lets the demonstration database be offered, so it is true just for the row
        // that names one.
        db.ConnectDatabase(!r.demoDB.isEmpty());
        EXPECT_EQ(db.tried, r.tried) << str(db.tried);
        EXPECT_EQ(env.messages, r.messages);
        EXPECT_EQ(db.dbDataAsked, r.dbDataAsked);
        EXPECT_EQ(db.created, r.created);
        EXPECT_EQ(db.MainDatabase->Connected(), r.connected);
        EXPECT_EQ(db.terminated, r.terminated);
        // Every attempt that did not connect left a line with its reason.
        EXPECT_GE(logged.size(), r.tried.size() - (r.connected ? 1 : 0)) << str(logged);
        for (const QString& line : logged) EXPECT_TRUE(line.startsWith("[Base de datos] ")) << line.toStdString();
    }
    // The log procedure holds a reference to the local `logged`, so it has to be removed before
    // this function returns.
    SetEntityLogProc({});
    // Without stored credentials the dialog comes first; declining it makes no attempt.
    env.messages.clear();
    ScriptedDataBase db;
    db.setName(dir + "/c.fdb");
    db.ConnectDatabase(false);
    // The single false means that only the credentials were asked for, not another database.
    EXPECT_EQ(db.dbDataAsked, (QList<bool>{false}));
    EXPECT_TRUE(db.tried.isEmpty());
    EXPECT_EQ(env.messages, (QStringList{cantRun, change}));
}


// Here Connect is the real one: the first attempt finds no file, the question is answered with
// yes, and the module builds the database from the scripts of the registered entities and connects
// to it. The counts then check tables, seed rows and an index.
TEST(EntityDataBase, MissingDatabaseIsCreatedFromTheEntitiesScripts)
{
    Env env;
    Registered reg;
    env.answers[RS_CREATE_DATABASE()] = mrYes;
    // A local subclass makes the protected FDBName assignable, so the test can start from a name
    // without going through a settings store.
    struct Real : TEntityDataBase {
        using TEntityDataBase::FDBName;
    } realDb;
    realDb.FDBName = "clinica";
    realDb.SetRawUser("SYSDBA");
    realDb.ConnectDatabase(false);
    EXPECT_EQ(env.messages, QStringList{RS_CREATE_DATABASE()});
    ASSERT_TRUE(realDb.MainDatabase->Connected());
    // The bare name has been completed with the database folder and the .fdb extension.
    EXPECT_EQ(realDb.MainDatabase->DatabaseName(), env.dbDir() + "/clinica.fdb");
    EXPECT_EQ(countRows(*realDb.MainDatabase, "SELECT COUNT(*) FROM ALFA"), 1);
    EXPECT_EQ(countRows(*realDb.MainDatabase, "SELECT COUNT(*) FROM BETA WHERE ID IN (1, 2)"), 2);
    EXPECT_EQ(countRows(*realDb.MainDatabase, "SELECT COUNT(*) FROM BETA WHERE ID = 99"), 0);
    EXPECT_EQ(countRows(*realDb.MainDatabase,
                        "SELECT COUNT(*) FROM RDB$INDICES WHERE RDB$INDEX_NAME = 'IX_BETA_NOMBRE'"),
              1);
    // The creation query has to be left empty, so that no statement of the script stays behind in
    // it.
    EXPECT_TRUE(realDb.CreateQuery->SQL().isEmpty());
    realDb.MainDatabase->DropDatabase();
}

// A script has a structure part and a seed part, and a failure is treated differently in each. A
// broken structure statement removes the new file, while a broken seed row is reported but leaves
// a usable database with its tables.
TEST(EntityDataBase, FailingStructureDropsTheHalfMadeDatabaseAFailingSeedDoesNot)
{
    Env env;
    Registered reg;
    struct Row {
        const char* what;
        // A zero-based index into the script: 4 falls in the structure part and 6 in the seed
        // part.
        int line;  // the line of Beta's script replaced by a broken statement
        bool exists;
    };
    // script() gives access to the one list that the entity class itself reads, so a copy is kept
    // to undo each row's change.
    const QStringList original = TEntidadBeta::script();
    for (const Row& r : {Row{"structure", 4, false}, Row{"seed rows", 6, true}}) {
        SCOPED_TRACE(r.what);
        env.messages.clear();
        // Restored at the start of each row, otherwise the seed row would also carry the broken
        // structure statement of the row before.
        TEntidadBeta::script() = original;
        TEntidadBeta::script()[r.line] = "INSERT INTO NO_EXISTE VALUES (1);";
        TEntityDataBase db;
        db.SetRawUser("SYSDBA");
        db.SetRawPass("secreto-de-prueba");
        // Called directly, so no creation question is asked and the error is the only message
        // expected.
        db.CreateDataBase("rota.fdb");
        const QString file = env.dbDir() + "/rota.fdb";
        ASSERT_EQ(env.messages.size(), 1) << str(env.messages);
        EXPECT_TRUE(env.messages[0].startsWith("Error al crear la base de datos: ")) << str(env.messages);
        EXPECT_TRUE(env.messages[0].contains("NO_EXISTE")) << str(env.messages);
        // The message quotes the failing statement's error, and the connection's password must not
        // be carried along in it.
        EXPECT_FALSE(env.messages[0].contains("secreto-de-prueba"));
        EXPECT_EQ(QFile::exists(file), r.exists);
        EXPECT_TRUE(db.CreateQuery->SQL().isEmpty());
        // Only a database that survived is still connected, so the structure row skips this block
        // and the seed row checks and drops its file.
        if (db.MainDatabase->Connected()) {
            // The structure came through whole.
            EXPECT_EQ(countRows(*db.MainDatabase,
                                "SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME IN ('ALFA', 'BETA')"),
                      2);
            db.MainDatabase->DropDatabase();
        }
    }
    TEntidadBeta::script() = original;
}

// An empty line ends a section and sections are counted from 0. In the first script, section 0 is
// "a", "b;" and section 1 is "c;", while "d;" already belongs to the next. A script without an
// empty line has only section 0, and one that starts with an empty line has an empty section 0.
TEST(EntityDataBase, CreateScriptSections)
{
    const QStringList script = {"a", "b;", "", "c;", "", "d;"};
    EXPECT_EQ(CreateScriptSection(script, 0), (QStringList{"a", "b;"}));
    EXPECT_EQ(CreateScriptSection(script, 1), (QStringList{"c;"}));
    EXPECT_EQ(CreateScriptSection({"a;", "b;"}, 0), (QStringList{"a;", "b;"}));
    EXPECT_TRUE(CreateScriptSection({"a;", "b;"}, 1).isEmpty());
    EXPECT_TRUE(CreateScriptSection({"", "c;"}, 0).isEmpty());
}

TEST(EntityDataBase, RegionalSettingsAndSqlLiterals)
{
    Env env;
    // Copied by value, because the settings are global to the process and the module replaces them
    // further down.
    const auto saved = *GlobalFormatSettings();
    const bool follows = FollowsSystemFormatSettings();
    // A TDateTime counts days, with the time as a fraction of a day, so date and time can simply
    // be added.
    const TDateTime when = EncodeDate(2024, 3, 5) + EncodeTime(14, 7, 9, 0);

    MapStore windows;
    // This value means that the system's formats stay in force, so the separator stored next to it
    // must have no effect.
    windows.values["Regional"] = "Windows";
    windows.values["Regional/SepFecha"] = "-";
    {
        TEntityDataBase db;
        db.SetConfigMan(&windows);
        EXPECT_EQ(*GlobalFormatSettings(), saved);
    }

    // Odd separators and a damaged month list: the literals keep "/" and ":", the display
    // formats follow the settings, missing names keep their defaults.
    MapStore odd;
    odd.values["Regional"] = "Propia";
    odd.values["Regional/SepFecha"] = "-";
    odd.values["Regional/SepHora"] = ".";
    odd.values["Regional/SepDecimal"] = ".";
    // An empty text holds no character to take as a separator, so the earlier thousands separator
    // is expected to remain.
    odd.values["Regional/SepMiles"] = "";
    odd.values["Regional/FechaCorta"] = "dd/mm/yyyy";
    odd.values["Regional/HoraCorta"] = "hh:nn";
    // The entry at position 0 is a filler, as months count from 1: Ene is month 1 and Feb month 2.
    // March onwards is absent and keeps its earlier name.
    odd.values["Regional/Meses"] = "x,Ene,Feb";
    // Nine entries for seven days: position 0 is skipped and the one after Sab is ignored, so it
    // must not be written past the end of the names.
    odd.values["Regional/Dias"] = "x,Dom,Lun,Mar,Mie,Jue,Vie,Sab,sobra";
    // Not a number; the two-digit-year window then comes out as 99.
    odd.values["Regional/Centuria"] = "muchos";
    {
        TEntityDataBase db;
        db.SetConfigMan(&odd);
        const auto fs = GlobalFormatSettings();
        EXPECT_FALSE(FollowsSystemFormatSettings());
        EXPECT_EQ(fs->DateSeparator, QChar('-'));
        EXPECT_EQ(fs->TimeSeparator, QChar('.'));
        EXPECT_EQ(fs->DecimalSeparator, QChar('.'));
        EXPECT_EQ(fs->ThousandSeparator, saved.ThousandSeparator);
        EXPECT_EQ(fs->LongMonthNames[1], "Ene");
        EXPECT_EQ(fs->LongMonthNames[2], "Feb");
        EXPECT_EQ(fs->LongMonthNames[3], saved.LongMonthNames[3]);
        EXPECT_EQ(fs->LongDayNames[1], "Dom");
        EXPECT_EQ(fs->LongDayNames[7], "Sab");
        EXPECT_EQ(fs->TwoDigitYearCenturyWindow, 99);
        // "ddddd" stands for the short date format and "t" for the short time format. Their "/"
        // and ":" are placeholders for the configured separators, so dd/mm/yyyy gives 05-03-2024
        // and hh:nn gives 14.07.
        EXPECT_EQ(FormatDateTime("ddddd t", when), "05-03-2024 14.07");
        EXPECT_EQ(TEntityDataBase::DBDate(when), "'2024/03/05'");
        EXPECT_EQ(TEntityDataBase::DBDateTime(when), "'2024/03/05 14:07:09'");
    }
    // Both process-wide values are put back, or later tests would format with these separators.
    SetGlobalFormatSettings(saved);
    SetFollowSystemFormatSettings(follows);
}

// Three starts of the program over one settings file: the first stores credentials through the
// dialog, the second connects with them and then forgets them, the third finds none and has to
// ask.
TEST(EntityDataBase, CredentialsRoundTripThroughTheSettingsStore)
{
    Env env;
    const QString name = "servidor:/datos/clinica.fdb";
    // The key is built from the path alone, without the server's name, and with its slashes as
    // %2F.
    const QString key = "DBDir/%2Fdatos%2Fclinica.fdb";
    {
        TRegConfigManager store;
        ScriptedDataBase db;
        // Three failures of a kind that neither asks for credentials nor offers creation, enough
        // to end the attempt loop if it starts.
        db.outcomes = {335544323, 335544323, 335544323};
        db.SetConfigMan(&store);  // nothing configured yet: no attempt
        EXPECT_TRUE(db.tried.isEmpty());
        EXPECT_TRUE(db.DatabaseName().isEmpty());
        answerDialog("recepcion", "clave ñandú", true, name);
        // The qualified call goes past the scripted override to the real dialog, which the
        // prepared answer fills in.
        ASSERT_TRUE(db.TEntityDataBase::GetDBData(true));
        EXPECT_EQ(db.DatabaseName(), name);
        EXPECT_EQ(store.getString("DB"), name);
        // userName() and password() hold the enciphered texts, and those same texts are what the
        // store receives.
        EXPECT_EQ(store.getString(key + "/DBuser"), db.userName());
        EXPECT_EQ(store.getString(key + "/DBuser2"), db.password());
        EXPECT_EQ(db.Decrypt(db.password()), "clave ñandú");
        EXPECT_EQ(db.MainDatabase->Params(),
                  (QStringList{"lc_ctype=ISO8859_1", "user_name=recepcion", "password=clave ñandú"}));
        EXPECT_TRUE(BDDataForm()->Password().isEmpty()) << "the dialog keeps the password";
    }
    // Read after the block above has ended, so the store that wrote the file no longer exists.
    QFile ini(env.dir.path() + "/cfg/Quelvix.ini");
    ASSERT_TRUE(ini.exists());
    // The file holds credentials, so neither the group nor others may have read or write
    // permission.
    EXPECT_EQ(ini.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther), 0);
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    const QByteArray text = ini.readAll();
    EXPECT_FALSE(text.contains("recepcion"));
    // Only the first word of the password is searched for: it is plain ASCII, so the test does not
    // depend on how the accented letters would be encoded.
    EXPECT_FALSE(text.contains("clave"));
    ini.close();

    {
        // A new start reads them back and connects with them; unchecking "remember" forgets them.
        TRegConfigManager store;
        ScriptedDataBase db;
        db.outcomes = {335544323, 335544323, 335544323};
        db.SetConfigMan(&store);
        // The stored credentials suffice for the attempts to begin without a dialog, and the three
        // scripted failures end them.
        EXPECT_EQ(db.tried.size(), 3);
        EXPECT_TRUE(db.dbDataAsked.isEmpty());
        EXPECT_EQ(db.MainDatabase->Params(),
                  (QStringList{"lc_ctype=ISO8859_1", "user_name=recepcion", "password=clave ñandú"}));
        answerDialog("otro", "x", false);
        ASSERT_TRUE(db.TEntityDataBase::GetDBData(false));
        // Confirming with "remember" unchecked empties both entries, including the ones stored
        // earlier for another user.
        EXPECT_TRUE(store.getString(key + "/DBuser").isEmpty());
        EXPECT_TRUE(store.getString(key + "/DBuser2").isEmpty());
    }
    {
        TRegConfigManager store;
        ScriptedDataBase db;
        db.dbDataAnswers = {false};
        db.SetConfigMan(&store);
        EXPECT_TRUE(db.userName().isEmpty());
        EXPECT_EQ(db.dbDataAsked, QList<bool>{false});
        // With no user the line at index 1 is emptied but keeps its place, so the password line
        // stays at index 2.
        EXPECT_EQ(db.MainDatabase->Params()[1], QString());
    }
}

TEST(EntityDataBase, BuiltInSecretsAreSettingsWithTheBuiltInDefaults)
{
    Env env;
    MapStore store;
    TEntityDataBase db;
    // Stored credentials of existing installations still decipher.
    EXPECT_EQ(db.Encrypt("SYSDBA"), "QIa3HMaG");
    EXPECT_EQ(db.Decrypt("QIa3HMaG"), "SYSDBA");
    // Text that cannot be deciphered gives an empty string and no exception, so a damaged entry
    // reads like a missing one.
    EXPECT_EQ(db.Decrypt("esto no es base64 !!"), QString());
    EXPECT_EQ(db.MainDatabase->Params(),
              (QStringList{"lc_ctype=ISO8859_1", "user_name=SYSDBA", "password=pondwheat"}));

    // The cipher key is itself a setting and takes effect in SetConfigMan: the same user then
    // enciphers differently but still deciphers to itself, and the default password is unaffected.
    store.values["Conexion/Llave"] = "otra llave";
    db.SetConfigMan(&store);
    EXPECT_NE(db.Encrypt("SYSDBA"), "QIa3HMaG");
    EXPECT_EQ(db.Decrypt(db.Encrypt("SYSDBA")), "SYSDBA");
    EXPECT_EQ(db.DefaultPassword(), "pondwheat");

    TEntityDataBase other;
    MapStore admin;
    admin.values["Conexion/Usuario"] = "ADMIN";
    // Enciphered by the same module before it gets its store. That store sets no key of its own,
    // so SetConfigMan can still decipher the value.
    admin.values["Conexion/Password"] = other.Encrypt("nueva clave");
    other.SetConfigMan(&admin);
    EXPECT_EQ(other.DefaultUser(), "ADMIN");
    EXPECT_EQ(other.DefaultPassword(), "nueva clave");
    // No user stored: the user line is emptied, the password line takes the setting.
    EXPECT_EQ(other.MainDatabase->Params(), (QStringList{"lc_ctype=ISO8859_1", "", "password=nueva clave"}));
    EXPECT_EQ(RS_DB_NAME(), "localhost:entidades");
    // The server's part of the default name is looked up in the store passed to the call, while
    // the part after the colon stays the same.
    admin.values["Conexion/Servidor"] = "consultorio";
    EXPECT_EQ(RS_DB_NAME(&admin), "consultorio:entidades");
}

// First what SaveConfig writes, then what a change of database does: SetDBName connects at once
// and records the new name, unless it is the name already in use.
TEST(EntityDataBase, SaveConfigAndChangeDataBase)
{
    Env env;
    MapStore store;
    struct Db : TEntityDataBase {
        using TEntityDataBase::FDBName;
        // A fixed folder, so that the stored value can be compared with a known text.
        QString ProgramFolder() const override { return "/opt/quelvix"; }
    } db;
    // Connected to the store while it is still empty, so there is no configured name to attempt;
    // the name is set afterwards and merely saved.
    db.SetConfigMan(&store);
    db.FDBName = "/home/ana/bases/clinica.fdb";
    db.SaveConfig();
    EXPECT_EQ(store.values.value(""), "/opt/quelvix");
    EXPECT_EQ(store.values.value("DB"), "/home/ana/bases/clinica.fdb");
    EXPECT_EQ(store.values.value("DBDir/Directorio"), env.dbDir());
    // The final slash addresses the value of the key itself rather than an entry below it. It
    // holds the readable path that the key name encodes.
    EXPECT_EQ(store.values.value("DBDir/%2Fhome%2Fana%2Fbases%2Fclinica.fdb/"), "/home/ana/bases/clinica.fdb");
    EXPECT_EQ(store.values.value("DBDir/%2Fhome%2Fana%2Fbases%2Fclinica.fdb/Directorio"), env.dbDir());
    EXPECT_TRUE(QDir(env.dbDir()).exists());

    // Changing to a real database connects and records it; the same one again does nothing.
    test::TempDatabase other("conn-change");
    // The test's own connection is closed first, leaving the file to the module, which opens it
    // through SetDBName.
    other.db().Close();
    db.SetRawUser("SYSDBA");
    db.SetDBName(other.path());
    ASSERT_TRUE(db.MainDatabase->Connected());
    EXPECT_EQ(store.values.value("DB"), other.path());
    EXPECT_EQ(store.values.value("DBDir/"), other.path());
    // Removing the entry makes a second save visible: if the repeated call wrote anything, "DB"
    // would be back.
    store.values.remove("DB");
    db.SetDBName(other.path());
    EXPECT_FALSE(store.values.contains("DB"));
    db.MainDatabase->Close();
}


// The real dialog is opened with nothing stored for the database. A local file gets the configured
// default user as a suggestion, a server name gets none, and confirming without a user must count
// as not confirmed.
TEST(EntityDataBase, CredentialsDialogOffersTheDefaultUserForAnEmbeddedDatabase)
{
    Env env;
    MapStore store;
    store.values["Conexion/Usuario"] = "recepcion";
    struct Case {
        const char* what;
        QString name;
        QString typed;  // what the user leaves in the user entry; "*" keeps what was offered
        QString offered;
        bool confirmed;
    };
    const QList<Case> cases = {
        {"embedded file: the configured default user", env.dbDir() + "/c.fdb", "*", "recepcion", true},
        {"server: nothing offered", "servidor:entidades", "admin", "", true},
        {"the offer emptied: not confirmed", env.dbDir() + "/c.fdb", "", "recepcion", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedDataBase db;
        db.setName(c.name);
        db.SetConfigMan(&store);
        // The name is given again because SetConfigMan reads the configuration, and this store has
        // no database name in it.
        db.setName(c.name);
        QString offered;
        // GetDBData blocks in the dialog's own event loop, so the reply is queued beforehand and
        // runs once that loop is turning. The captured locals are still alive then, as the call
        // returns within the same iteration.
        QTimer::singleShot(0, [&] {
            TBDDataForm* f = BDDataForm();
            ASSERT_NE(f, nullptr);
            // Read before the entry is changed, since this is what the dialog suggested.
            offered = f->Usuario();
            if (c.typed != "*") f->EUsuario->setText(c.typed);
            // The refusal of an empty user is the dialog's own; this checks the module's.
            if (f->Usuario().isEmpty())
                f->QDialog::accept();
            else
                f->findChild<QPushButton*>("BAceptar")->click();
        });
        EXPECT_EQ(db.TEntityDataBase::GetDBData(false), c.confirmed);
        EXPECT_EQ(offered, c.offered);
        if (c.confirmed) {
            EXPECT_FALSE(db.userName().isEmpty());
        }
    }
}
