/*
 * Opens and keeps one connection to an entity database, taking its name, folder and credentials
 * from a configuration store and asking the user when they do not work. Handing over a store with
 * SetConfigMan starts the whole path: RetrieveConfig loads the settings, ConnectDatabase runs
 * rounds of attempts, and GetDBData or CreateDataBase supply what is lacking. FDBName is the
 * configured name, while MainDatabase holds the name being tried, and the two can differ. FUser
 * and FPass hold ciphered text; the plain values go into the connection parameters. A new database
 * is filled from the scripts of the broker's classes, in two passes.
 */
#include "framework/core/UEntityDataBase.h"

#include "framework/core/EntityClass.h"
#include "framework/core/UBDDataForm.h"
#include "framework/core/UEntityBroker.h"
#include "framework/core/Udialogo.h"

#include "platform/core/DateTimeFormat.h"
#include "platform/core/FormatSettings.h"
#include "platform/core/StringList.h"
#include "platform/crypto/Cipher.h"
#include "platform/crypto/StringCipher.h"
#include "platform/db/Database.h"
#include "platform/db/DbError.h"
#include "platform/db/SqlStatement.h"
#include "platform/db/Transaction.h"
#include "platform/sys/Folders.h"
#include "platform/sys/RegConfigManager.h"
#include "platform/sys/Registry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QThread>

using namespace qx;

QString RS_OPSYS_ERROR()
{
    return QStringLiteral("El sistema operativo ha reportado un error: %1.\rNo se puede continuar la ejecución del programa.");
}
QString RS_USE_DEMO()
{
    return QStringLiteral("No se encuentra la base de datos. ¿Desea utilizar la base de datos de demostración?");
}
QString RS_CREATE_DATABASE() { return QStringLiteral("No se encuentra la base de datos. ¿Desea crearla?"); }
QString RS_BAD_USER_PASS()
{
    return QStringLiteral("El usuario o contraseña no son válidos para conectar a la base de datos.");
}
QString RS_CANT_RUN_NO_DATABASE()
{
    return QStringLiteral("El sistema no puede funcionar sin conexión a la base de datos.");
}
QString RS_CHANGE_DB() { return QStringLiteral("¿Desea especificar otra base de datos?"); }
QString RS_DB_CREATE_ERROR() { return QStringLiteral("Error al crear la base de datos: %1"); }

namespace {

const char* const kUserSetting = "Conexion/Usuario";
const char* const kPasswordSetting = "Conexion/Password";
const char* const kPassPhraseSetting = "Conexion/Llave";
const char* const kServerSetting = "Conexion/Servidor";

// The values the system was built with; each is only the default of its setting.
const char* const kDefaultUser = "SYSDBA";
const char* const kDefaultPassword = "pondwheat";
const char* const kDefaultPassPhrase = "Llave para Cifrar Registro";

const char* const kCharsetLine = "lc_ctype=ISO8859_1";
const char* const kNoDatabase = "nodatabase";

// The list is built on the first call, so an object created during static initialisation already
// finds it.
QList<TEntityDataBase*>& connections()
{
    static QList<TEntityDataBase*> list;
    return list;
}

QString setting(IConfigManager* store, const char* path)
{
    return store ? store->getString(QString::fromLatin1(path)) : QString();
}

QString errorText(const std::exception& e)
{
    if (const auto* q = dynamic_cast<const qx::Exception*>(&e)) return q->Message();
    return QString::fromLocal8Bit(e.what());
}

// The path of a name on its machine: after the server part of a server name.
QString pathPart(const QString& name)
{
    // Only the first colon separates the server, so in srv:C:\datos\v.fdb the colon of the drive
    // stays in the path. A name that is not remote returns before the cut, which would otherwise
    // take its drive letter away.
    if (!Database::IsRemoteName(name)) return name;
    return name.mid(name.indexOf(QLatin1Char(':')) + 1);
}

// A name that means a file in the database folder: no server part, not a full path.
bool isBareName(const QString& name)
{
    return !Database::IsRemoteName(name) && !QDir::isAbsolutePath(name);
}

// Without an application object there is no GUI thread to compare with, and the answer is false.
bool onGuiThread()
{
    return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

QString withFdb(QString name)
{
    if (!name.contains(QLatin1String(".fdb"))) name += QStringLiteral(".fdb");
    return name;
}

}  // namespace

// With a null store or an empty server setting the result is localhost:entidades.
QString RS_DB_NAME(IConfigManager* store)
{
    QString server = setting(store, kServerSetting);
    if (server.isEmpty()) server = QStringLiteral("localhost");
    return server + QStringLiteral(":entidades");
}

const QList<TEntityDataBase*>& DBConnections() { return connections(); }

namespace qx {

// Sections are separated by empty lines and numbered from 0. For the script A, B, empty, C,
// section 0 is A and B, and section 1 is C. Two empty lines in a row enclose an empty section, and
// a number past the end gives an empty list.
QStringList CreateScriptSection(const QStringList& script, int section)
{
    QStringList lines;
    int current = 0;
    for (const QString& line : script) {
        if (line.isEmpty()) {
            if (++current > section) break;
            continue;
        }
        if (current == section) lines.append(line);
    }
    return lines;
}

// Gathers lines until one contains a semicolon, then runs them as one statement. A semicolon
// anywhere in the line counts, so script lines may hold one only where a statement ends. Lines
// after the last semicolon are not run. Nothing is committed here: that is left to the caller.
void RunScriptLines(SqlStatement& statement, const QStringList& lines)
{
    // Empties the shared statement on every way out, so leftover lines cannot run in front of the
    // next script.
    struct ClearText {
        SqlStatement& st;
        ~ClearText() { st.SQL().clear(); }
    } clear{statement};
    statement.SQL().clear();
    for (const QString& line : lines) {
        statement.SQL().append(line);
        if (!line.contains(QLatin1Char(';'))) continue;
        Transaction* tr = statement.GetTransaction();
        // The transaction starts at the first complete statement, so a section with nothing to run
        // leaves it inactive.
        if (tr && !tr->Active()) tr->StartTransaction();
        try {
            statement.ExecQuery();
        } catch (...) {
            statement.SQL().clear();
            throw;
        }
        statement.SQL().clear();
    }
}

}  // namespace qx

TEntityDataBase::TEntityDataBase(QObject* owner)
    : QObject(owner),
      MainDatabase(std::make_unique<Database>()),
      MainTransaction(std::make_unique<Transaction>(MainDatabase.get())),
      CreateQuery(std::make_unique<SqlStatement>(MainDatabase.get(), MainTransaction.get()))
{
    // The order matters: SetUserLine and SetPasswordLine find their lines by position, the user
    // last but one and the password last.
    MainDatabase->SetParams({QString::fromLatin1(kCharsetLine),
                             QStringLiteral("user_name=") + QString::fromLatin1(kDefaultUser),
                             QStringLiteral("password=") + QString::fromLatin1(kDefaultPassword)});
    MainDatabase->SetDefaultTransaction(MainTransaction.get());
    MainTransaction->SetParams({QStringLiteral("read_committed"), QStringLiteral("rec_version"), QStringLiteral("nowait")});
    MainTransaction->SetDefaultAction(TransactionAction::Rollback);
    CreateQuery->SetParamCheck(false);

    // What the data module did when it was created.
    FDBDir = defaultDatabaseDir();
    // The first object created becomes the broker's database; later ones leave it in place.
    if (!EntityBroker()->EntityDataBase()) EntityBroker()->SetEntityDataBase(this);
    connections().append(this);
}

TEntityDataBase::~TEntityDataBase()
{
    connections().removeAll(this);
    // Another object may be the registered one, so the broker is reset only when it points here.
    if (EntityBroker()->EntityDataBase() == this) EntityBroker()->SetEntityDataBase(nullptr);
    // Released in reverse order of construction: the statement uses the transaction and the
    // database, and the transaction uses the database.
    CreateQuery.reset();
    MainTransaction.reset();
    MainDatabase.reset();
}

QString TEntityDataBase::defaultDatabaseDir() const { return getUsersFolder() + QStringLiteral("bases"); }

QString TEntityDataBase::ProgramFolder() const { return QCoreApplication::applicationDirPath(); }

QString TEntityDataBase::GetSerial() { return QString::fromLatin1(kDefaultPassPhrase); }

QString TEntityDataBase::RetrieveSerial() { return GetSerial(); }

void TEntityDataBase::DoLog(const QString&) {}

QString TEntityDataBase::DefaultUser() const
{
    const QString user = setting(FConfigMan, kUserSetting);
    return user.isEmpty() ? QString::fromLatin1(kDefaultUser) : user;
}

// Unlike the user setting, the password setting is stored ciphered. A missing value and one that
// Decrypt cannot read both come back empty, and both lead to the built-in default.
QString TEntityDataBase::DefaultPassword()
{
    const QString stored = setting(FConfigMan, kPasswordSetting);
    const QString plain = stored.isEmpty() ? QString() : Decrypt(stored);
    return plain.isEmpty() ? QString::fromLatin1(kDefaultPassword) : plain;
}

// Encrypt and Decrypt both take their key from here, so values stored under one phrase do not read
// back after the setting changes.
QString TEntityDataBase::CipherPassPhrase()
{
    const QString phrase = setting(FConfigMan, kPassPhraseSetting);
    return phrase.isEmpty() ? GetSerial() : phrase;
}

// Characters outside Windows-1252 raise an encoding error, which GetDBData turns into a message to
// the user.
QString TEntityDataBase::Encrypt(const QString& Text)
{
    crypto::StringCipher cipher(crypto::CipherAlgorithm::Ice);
    cipher.InitStr(CipherPassPhrase(), crypto::HashAlgorithm::Sha1, crypto::TextEncoding::Windows1252);
    return cipher.EncryptString(Text, crypto::TextEncoding::Windows1252);  // the cipher burns when it goes
}

QString TEntityDataBase::Decrypt(const QString& Text)
{
    if (Text.isEmpty()) return {};
    try {
        crypto::StringCipher cipher(crypto::CipherAlgorithm::Ice);
        cipher.InitStr(CipherPassPhrase(), crypto::HashAlgorithm::Sha1, crypto::TextEncoding::Windows1252);
        return cipher.DecryptString(Text, crypto::TextEncoding::Windows1252);
    } catch (const crypto::ECipherError&) {
        return {};  // not one of our texts: as if nothing were stored
    }
}

// The quotes are part of the result, so the caller puts it into the SQL text without adding its
// own.
QString TEntityDataBase::DBDate(TDateTime Value) { return QLatin1Char('\'') + SqlDate(Value) + QLatin1Char('\''); }

QString TEntityDataBase::DBDateTime(TDateTime Value)
{
    return QLatin1Char('\'') + SqlDateTime(Value) + QLatin1Char('\'');
}

// The layout is the character-set line, the user line and the password line; parameters a
// caller replaced with fewer lines get the missing ones back (empty) first.
static QStringList& credentialLines(Database& db)
{
    QStringList& p = db.Params();
    while (p.size() < 3) p.append(QString());
    return p;
}

void TEntityDataBase::SetUserLine(const QString& line)
{
    QStringList& p = credentialLines(*MainDatabase);
    // Counted from the end: with the usual three lines the user is at index 1 and the password at
    // index 2. An empty line still holds its place, which keeps these positions valid.
    p[p.size() - 2] = line;
}

void TEntityDataBase::SetPasswordLine(const QString& line)
{
    QStringList& p = credentialLines(*MainDatabase);
    p[p.size() - 1] = line;
}

QString TEntityDataBase::DBKey(const QString& name) { return qx::EncodeKeyName(name); }

QString TEntityDataBase::connectionName() const { return MainDatabase->DatabaseName(); }

void TEntityDataBase::setConnectionName(const QString& name) { MainDatabase->SetDatabaseName(name); }

void TEntityDataBase::closeQuietly()
{
    try {
        MainDatabase->Close();
    } catch (const std::exception&) {
        // A connection that cannot even detach cleanly is gone all the same.
    }
}

// Compares the parent folder alone. With FDBDir /d/bases, the names /d/bases/v.fdb and
// srv:/d/bases/v.fdb are inside, while /d/bases/old/v.fdb is not. A bare name such as v is not
// inside either, and attempts relies on that to complete it.
bool TEntityDataBase::inDatabaseDir(const QString& name) const
{
    const QString path = pathPart(name);
    if (!QDir::isAbsolutePath(path)) return false;
    return QDir::cleanPath(QFileInfo(path).path()) == QDir::cleanPath(FDBDir);
}

// More than a plain setter: a new, non-null store leads at once to a connection attempt, with any
// dialogs that needs. The store is kept as a raw pointer and not deleted here, so it must outlive
// its use.
void TEntityDataBase::SetConfigMan(IConfigManager* Value)
{
    if (Value == FConfigMan) return;
    FConfigMan = Value;
    if (!FConfigMan) return;
    // The built-in credentials as the settings give them, until stored or entered ones replace them.
    SetUserLine(QStringLiteral("user_name=") + DefaultUser());
    SetPasswordLine(QStringLiteral("password=") + DefaultPassword());
    RetrieveConfig();
}

bool TEntityDataBase::LoadStoredCredentials()
{
    if (!FConfigMan) return false;
    // The key is built from the name without its server part. GetDBData must build it the same
    // way, or remembered credentials would not be found again.
    const QString key = QStringLiteral("DBDir/") + DBKey(FDBName.mid(FDBName.indexOf(QLatin1Char(':')) + 1));
    const QString user = FConfigMan->getString(key + QStringLiteral("/DBuser"));
    const QString plainUser = Decrypt(user);
    // Leaves before anything is assigned, so a false result means the current credentials and
    // parameter lines are unchanged.
    if (plainUser.isEmpty()) return false;
    FUser = user;
    FPass = FConfigMan->getString(key + QStringLiteral("/DBuser2"));
    SetUserLine(QStringLiteral("user_name=") + plainUser);
    SetPasswordLine(QStringLiteral("password=") + Decrypt(FPass));
    return true;
}

void TEntityDataBase::RetrieveConfig()
{
    if (!FConfigMan) return;
    if (RetrieveSerial().isEmpty()) SaveConfig();
    // Taken before FDBName is overwritten: the demonstration database is on offer only if this
    // object had no name before the settings were read.
    const bool noName = FDBName.isEmpty();
    FDBName = FConfigMan->getString(QStringLiteral("DB"));
    FDBDir = FConfigMan->getString(QStringLiteral("DBDir/Directorio"));
    if (FDBDir.isEmpty()) FDBDir = defaultDatabaseDir();
    if (!LoadStoredCredentials()) {
        // An empty FUser is the sign that makes ConnectDatabase ask for credentials before its
        // first attempt.
        FUser.clear();
        FPass.clear();
        SetUserLine(QString());
    }
    applyRegionalSettings();
    ConnectDatabase(noName);
}

// The regional formats the installation fixes instead of the system's. An empty or missing
// entry keeps the format in place, so a damaged setting never stops the connection.
void TEntityDataBase::applyRegionalSettings()
{
    IConfigManager* store = FConfigMan;
    const QString regional = store->getString(QStringLiteral("Regional"));
    if (regional.isEmpty() || regional == QLatin1String("Windows")) return;
    auto get = [store](const char* name) { return store->getString(QStringLiteral("Regional/") + QLatin1String(name)); };
    const QString sepFecha = get("SepFecha"), sepDecimal = get("SepDecimal"), sepMiles = get("SepMiles"),
                  sepHora = get("SepHora"), fechaCorta = get("FechaCorta"), fecha = get("Fecha"),
                  horaCorta = get("HoraCorta"), hora = get("Hora"), meses = get("Meses"), dias = get("Dias");
    // A century window that is missing or not a number becomes 99.
    bool centuryOk = false;
    int century = get("Centuria").toInt(&centuryOk);
    if (!centuryOk) century = 99;

    // With the list x,enero,febrero the first two months are renamed, x is skipped, and months 3
    // to 12 keep the names they had.
    TStringList months, days;
    months.setCommaText(meses);
    days.setCommaText(dias);

    SetFollowSystemFormatSettings(false);
    UpdateGlobalFormatSettings([&](TFormatSettings& fs) {
        auto sep = [](QChar& target, const QString& text) {
            if (!text.isEmpty()) target = text.at(0);
        };
        auto format = [](QString& target, const QString& text) {
            if (!text.isEmpty()) target = text;
        };
        sep(fs.DateSeparator, sepFecha);
        sep(fs.DecimalSeparator, sepDecimal);
        sep(fs.ThousandSeparator, sepMiles);
        sep(fs.TimeSeparator, sepHora);
        format(fs.ShortDateFormat, fechaCorta);
        format(fs.LongDateFormat, fecha);
        format(fs.ShortTimeFormat, horaCorta);
        format(fs.LongTimeFormat, hora);
        // Entry 0 of each list is not a name.
        for (int i = 1; i <= 12 && i < months.Count(); ++i) format(fs.LongMonthNames[i], months[i]);
        for (int i = 1; i <= 7 && i < days.Count(); ++i) format(fs.LongDayNames[i], days[i]);
        fs.TwoDigitYearCenturyWindow = century;
    });
}

void TEntityDataBase::SaveConfig()
{
    if (!FConfigMan) return;
    FConfigMan->saveString(QString(), ProgramFolder());
    // GetAppDBPath reads this same setting, so a folder already configured is written back
    // unchanged and a missing one is recorded as the default. The call also creates the folder on
    // disk.
    FConfigMan->saveString(QStringLiteral("DBDir/Directorio"), GetAppDBPath());
    FConfigMan->saveString(QStringLiteral("DB"), FDBName);
    // Without a name these paths would address the folder's own values.
    if (FDBName.isEmpty()) return;
    const QString key = QStringLiteral("DBDir/") + DBKey(FDBName);
    FConfigMan->saveString(key + QLatin1Char('/'), FDBName);
    FConfigMan->saveString(key + QStringLiteral("/Directorio"), FDBDir);
}

QString TEntityDataBase::GetAppDBPath()
{
    QString path = FConfigMan ? FConfigMan->getString(QStringLiteral("DBDir/Directorio")) : QString();
    if (path.isEmpty()) path = defaultDatabaseDir();
    QDir().mkpath(path);
    return path;
}

// Asks for credentials, and with AskDatabase also for a database. False means that nothing was
// taken over: the dialog was cancelled, the user was blank, a text could not be ciphered, or the
// call came from outside the GUI thread, where no dialog can be shown.
bool TEntityDataBase::GetDBData(bool AskDatabase)
{
    if (!onGuiThread()) return false;
    TBDDataForm* form = BDDataForm();
    if (!form) {
        // A form of its own is made only when there is no shared one, and it is kept for later
        // calls.
        FOwnForm = std::make_unique<TBDDataForm>();
        form = FOwnForm.get();
    }
    // Clears the form on every exit, early returns and exceptions included, so a typed password
    // does not stay in a form that lives on.
    struct ClearForm {
        TBDDataForm* f;
        ~ClearForm() { f->Clear(); }
    } clear{form};

    // An embedded database takes any password: its user is all there is to know, and the
    // configured default serves unless the user types another.
    if (!AskDatabase && !Database::IsRemoteName(FDBName)) form->SetUsuario(DefaultUser());
    const bool confirmed = AskDatabase ? form->GetBaseDatos() : form->exec() == QDialog::Accepted;
    if (!confirmed) return false;

    const QString user = form->Usuario();
    const QString pass = form->Password();
    // Without a user no connection can be checked; the dialog refuses it, and so does this.
    if (user.trimmed().isEmpty()) return false;
    // Both texts are ciphered into locals first. If the password fails after the user succeeded,
    // FUser, FPass and the parameters still belong together.
    QString cipheredUser, cipheredPass;
    try {
        cipheredUser = Encrypt(user);
        cipheredPass = Encrypt(pass);
    } catch (const EEncodingError&) {
        ShowMessage(QStringLiteral("El usuario y la contraseña no pueden tener caracteres especiales fuera del alfabeto latino."));
        return false;
    }
    FUser = cipheredUser;
    FPass = cipheredPass;
    SetUserLine(QStringLiteral("user_name=") + user);
    SetPasswordLine(QStringLiteral("password=") + pass);
    // The new database first, so that remembered credentials are kept under its name.
    if (AskDatabase) FDBName = form->BaseDatos();
    if (FConfigMan) {
        // For srv:ventas the colon is at 3 and the key uses ventas. Without a colon indexOf gives
        // -1, so the cut starts at 0 and the whole name is used.
        const QString key = QStringLiteral("DBDir/") + DBKey(FDBName.mid(FDBName.indexOf(QLatin1Char(':')) + 1));
        if (form->Recordar()) {
            FConfigMan->saveString(key + QStringLiteral("/DBuser"), FUser);
            FConfigMan->saveString(key + QStringLiteral("/DBuser2"), FPass);
        } else {
            // Declining to be remembered also removes what an earlier visit stored for this
            // database.
            FConfigMan->deleteValue(key + QStringLiteral("/DBuser"));
            FConfigMan->deleteValue(key + QStringLiteral("/DBuser2"));
        }
        if (AskDatabase) FConfigMan->saveString(QStringLiteral("DB"), FDBName);
    }
    return true;
}

void TEntityDataBase::Connect() { MainDatabase->Open(); }

void TEntityDataBase::Terminate()
{
    FTerminated = true;
    // Before the event loop runs the host sees the closed connection and closes itself; a
    // background connection that fails never ends the program.
    if (onGuiThread() && QThread::currentThread()->loopLevel() > 0) QCoreApplication::exit(1);
}

// Step by step:
//  - an operating-system error (335544373) is shown and ends the program;
//  - for a database outside the database folder every failure only counts, and a bare name
//    is tried in the folder with ".fdb" after the first one;
//  - in the folder, a missing or unavailable file offers the demonstration database or the
//    creation of the configured one, a bad login asks for the credentials again, anything
//    else counts; after the third attempt the user may name another database;
//  - a connection without a user to check asks for one, and giving up ends the attempts;
//  - every failed attempt is logged with its reason.
void TEntityDataBase::ConnectDatabase(bool AllowDemo)
{
    // With neither a name nor a permitted demonstration database there is nothing to try, and the
    // call returns without a message.
    if (FDBName.isEmpty() && !(AllowDemo && !FDemoDB.isEmpty())) return;
    closeQuietly();
    setConnectionName(FDBName.isEmpty() ? QString::fromLatin1(kNoDatabase) : FDBName);
    int counter = 0;
    if (FUser.isEmpty() && !GetDBData(false)) {
        // Any value from 3 up skips the loop in attempts, so the code below goes straight to the
        // question about another database.
        counter = 5;
        logFailure(QStringLiteral("no se indicaron el usuario y la contraseña"));
    }
    // Each turn is one round of attempts on one database. It ends with a connection, with
    // Terminated, or when the user declines to name another database or cancels the dialog.
    for (;;) {
        if (attempts(counter, AllowDemo) == AttemptEnd::Terminated) return;
        if (MainDatabase->Connected()) return;
        logFailure(RS_CANT_RUN_NO_DATABASE());
        MessageDlg(RS_CANT_RUN_NO_DATABASE(), TMsgDlgType::mtError, mbOK);
        if (MessageDlg(RS_CHANGE_DB(), TMsgDlgType::mtConfirmation, mbYes | mbNo) != mrYes || !GetDBData(true)) {
            Terminate();
            return;
        }
        setConnectionName(FDBName.isEmpty() ? QString::fromLatin1(kNoDatabase) : FDBName);
        counter = 0;
    }
}

// Finished says only that the round is over, not that it worked; the caller looks at Connected.
// For a bare name ventas, the first failure sets FDBDir/ventas.fdb and counter 1, a second one may
// bring the questions and counter 2, and a third leaves the loop without asking.
TEntityDataBase::AttemptEnd TEntityDataBase::attempts(int& counter, bool AllowDemo)
{
    const bool demoAllowed = AllowDemo && !FDemoDB.isEmpty();
    while (counter < 3) {
        try {
            Connect();
            if (CheckUserAccess()) {
                counter = 5;
                // FDBName takes the demonstration name only once that database has opened and the
                // access check has passed.
                if (demoAllowed && connectionName() == FDemoDB) FDBName = FDemoDB;
            } else {
                closeQuietly();
                if (FUser.isEmpty()) {
                    // Nobody to check the access of: trying again with nobody would never
                    // end, so the user is asked, and giving up ends the attempts.
                    logFailure(QStringLiteral("no se indicó un usuario"));
                    if (!GetDBData(false)) {
                        counter = 5;
                        continue;
                    }
                } else {
                    logFailure(QStringLiteral("el usuario no tiene acceso a la base de datos"));
                }
                counter = 1;
            }
        } catch (const Abort&) {
            // An Abort goes straight to the caller, neither logged nor counted as a failed
            // attempt.
            throw;
        } catch (const DbError& e) {
            closeQuietly();
            logFailure(QStringLiteral("no se pudo conectar: ") + e.Message());
            if (e.GdsCode() == gds::sys_request) {
                MessageDlg(RS_OPSYS_ERROR().arg(e.Message()), TMsgDlgType::mtError, mbYes);
                Terminate();
                return AttemptEnd::Terminated;
            }
            // Names outside the folder get no questions. Completing a bare name here places it
            // inside, so its next failure takes the branches below.
            if (!inDatabaseDir(connectionName())) {
                if (isBareName(connectionName()))
                    setConnectionName(withFdb(FDBDir + QLatin1Char('/') + connectionName()));
                ++counter;
                continue;
            }
            // This is the third failure, so no more questions are asked about this database.
            if (counter == 2) break;
            if (e.GdsCode() == gds::io_error || e.GdsCode() == gds::unavailable) {
                DataBaseNotFound();
                bool taken = false;
                if (demoAllowed && connectionName() != FDemoDB) {
                    if (connectionName() == QLatin1String(kNoDatabase) ||
                        MessageDlg(RS_USE_DEMO(), TMsgDlgType::mtConfirmation, mbYes | mbNo) == mrYes) {
                        setConnectionName(FDemoDB);
                        taken = true;
                    }
                }
                if (!taken && !FDBName.isEmpty() &&
                    MessageDlg(RS_CREATE_DATABASE(), TMsgDlgType::mtConfirmation, mbYes | mbNo) == mrYes) {
                    // CreateDataBase shows its own error and returns normally, so a failed
                    // creation also just uses up one attempt.
                    CreateDataBase(QString());
                    taken = true;
                }
                // A refusal adds 3 and then 1, taking a counter of 0 to 4, which ends the loop at
                // once. Cancelling the credentials dialog below works the same way.
                if (!taken) counter += 3;
                ++counter;
            } else if (e.GdsCode() == gds::login) {
                MessageDlg(RS_BAD_USER_PASS(), TMsgDlgType::mtError, mbOK);
                if (!GetDBData(false)) counter += 3;
                ++counter;
            } else {
                ++counter;
            }
        } catch (const std::exception& e) {
            // Errors that are not DbError bring no dialog. The name loses its server and folder
            // and is tried in the database folder: srv:/x/v.fdb becomes FDBDir/v.fdb.
            closeQuietly();
            logFailure(QStringLiteral("no se pudo conectar: ") + errorText(e));
            const QString name = connectionName();
            setConnectionName(FDBDir + QLatin1Char('/') + QFileInfo(name.mid(name.indexOf(QLatin1Char(':')) + 1)).fileName());
            ++counter;
        }
    }
    return AttemptEnd::Finished;
}

// Both values are filled in by one arg call, so a percent sign followed by a digit in the database
// name is not taken for a placeholder.
void TEntityDataBase::logFailure(const QString& reason) const
{
    // One line per attempt: the server's texts come in several.
    EntityLog(QStringLiteral("[Base de datos] %1: %2").arg(connectionName(), reason.simplified()));
}

// The transaction starts on demand, so after a pass that ran no statement there may be none to
// commit. Retaining keeps it open for the next pass.
void TEntityDataBase::commitRetainingWhenActive()
{
    if (MainTransaction->Active()) MainTransaction->CommitRetaining();
}

// Runs the same section for every class before returning. With section 0 of all classes done
// first, section 1 can refer to what any of them created, whatever their order in the broker.
void TEntityDataBase::runCreatePass(int section)
{
    TEntityBroker* broker = EntityBroker();
    for (int i = 0; i < broker->ClassCount(); ++i) {
        QStringList script;
        broker->GetClass(i)->getCreateSQL(script);
        RunScriptLines(*CreateQuery, CreateScriptSection(script, section));
    }
}

void TEntityDataBase::CreateDataBase(const QString& Name)
{
    // The extension is added only to the configured name; a name passed in is used as it was
    // given.
    const QString name = Name.isEmpty() ? withFdb(FDBName) : Name;
    // A server name or a full path is taken as it is; anything else lives in the folder.
    const bool local = !Database::IsRemoteName(name);
    const QString target = !local || QDir::isAbsolutePath(name) ? name : FDBDir + QLatin1Char('/') + name;
    if (local) QDir().mkpath(QFileInfo(target).absolutePath());
    try {
        closeQuietly();
        setConnectionName(target);
        const QString user = Decrypt(FUser);
        const QString pass = Decrypt(FPass);
        // The credentials travel in the parameter block only.
        const QString userLine = user.isEmpty() ? QString() : QStringLiteral("user_name=") + user;
        const QString passLine = pass.isEmpty() ? QString() : QStringLiteral("password=") + pass;
        MainDatabase->SetParams({QString::fromLatin1(kCharsetLine), userLine, passLine,
                                 QStringLiteral("set_db_charset=ISO8859_1")});
        MainDatabase->CreateDatabase();
        MainDatabase->Close();
        // The database character set is given for the creation alone. Going back to three lines
        // also restores the layout the credential setters count on: with a fourth line,
        // SetPasswordLine would overwrite that one.
        MainDatabase->SetParams({QString::fromLatin1(kCharsetLine), userLine, passLine});
        MainDatabase->Open();

        try {
            runCreatePass(0);
        } catch (...) {
            // Only a failure in the first pass drops the new database. One in the second pass
            // leaves the file with the first pass already committed. Either way the outer handler
            // reports it.
            try {
                MainDatabase->DropDatabase();
            } catch (const std::exception&) {
                closeQuietly();
            }
            throw;
        }
        commitRetainingWhenActive();
        runCreatePass(1);
        commitRetainingWhenActive();
    } catch (const Abort&) {
        throw;
    } catch (const std::exception& e) {
        // The failure ends in this message and is not passed on, so callers must look at the
        // connection to know the outcome.
        MessageDlg(RS_DB_CREATE_ERROR().arg(errorText(e)), TMsgDlgType::mtError, mbOK);
    }
}

void TEntityDataBase::ChangeDataBase(const QString& NewDB)
{
    if (NewDB == FDBName && MainDatabase->Connected()) return;
    FDBName = NewDB;
    // While the demonstration database is open it stays open, and only the configured name
    // changes.
    if (MainDatabase->Connected() && !FDemoDB.isEmpty() && connectionName() == FDemoDB) return;
    closeQuietly();
    setConnectionName(FDBName);
    SetUserLine(QString());
    // Credentials remembered for the new database serve at once.
    LoadStoredCredentials();
    // FDBName had to be set before the stored credentials were looked up, since their key comes
    // from it. The false keeps the demonstration database from being offered in place of the one
    // requested.
    ConnectDatabase(false);
    // The choice is stored only after a successful connection. FDBName is written rather than
    // NewDB because the dialogs may have replaced it on the way.
    if (MainDatabase->Connected() && FConfigMan) {
        FConfigMan->saveString(QStringLiteral("DB"), FDBName);
        FConfigMan->saveString(QStringLiteral("DBDir/"), FDBName);
    }
}
