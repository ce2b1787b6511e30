/*
 * Adds an access check, table creation and an SQL trace to the inherited connection. The two
 * statements built in the constructor work as a pair: DBTables supplies a table name, and
 * CheckUserAccess puts it into the second line of CheckAccess. The module can also serve as the
 * serial source of a configuration manager, a link that RetrieveSerial makes and the destructor
 * undoes.
 */
#include "moduleruntime/UADatabase.h"

#include "framework/core/UDataEntity.h"
#include "framework/core/Udialogo.h"

#include "platform/core/DateTimeFormat.h"
#include "platform/core/Exceptions.h"
#include "platform/core/TextCodecs.h"
#include "platform/db/Database.h"
#include "platform/db/SqlStatement.h"
#include "platform/db/Transaction.h"
#include "platform/sys/Folders.h"

#include <QApplication>
#include <QFile>
#include <QVariant>
#include <QWidget>

using namespace qx;

namespace {

const char* const kInvalidUser = "El usuario especificado no es válido para acceder a la base de datos";

// A name from the system tables as an SQL identifier: trimmed of its padding, quoted, inner
// quotes doubled.
QString quotedIdentifier(const QString& name)
{
    // Inner quotes are doubled before the outer ones are added, or the outer ones would be doubled
    // too: AB"C with trailing blanks becomes "AB""C".
    QString id = name.trimmed();
    id.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + id + QLatin1Char('"');
}

QString errorText(const std::exception& e)
{
    if (const auto* q = dynamic_cast<const qx::Exception*>(&e)) return q->Message();
    return QString::fromLocal8Bit(e.what());
}

}  // namespace

TDataBase::TDataBase(QObject* owner)
    : TEntityDataBase(owner),
      CheckAccess(std::make_unique<SqlStatement>(MainDatabase.get(), MainTransaction.get())),
      DBTables(std::make_unique<SqlStatement>(MainDatabase.get(), MainTransaction.get()))
{
    CheckAccess->SetParamCheck(false);
    // At most one row, and the same SELECT right as a count, without scanning a large table (a
    // constant alone would need no right on the table).
    CheckAccess->SetSQL({QStringLiteral("SELECT FIRST 1 * FROM "), QString()});
    DBTables->SetParamCheck(false);
    // The flag leaves out system tables, and the null view definition leaves out views.
    DBTables->SetSQL({QStringLiteral("SELECT RDB$RELATION_NAME FROM RDB$RELATIONS "),
                      QStringLiteral("WHERE RDB$SYSTEM_FLAG=0 "), QStringLiteral("AND RDB$VIEW_BLR IS NULL")});
}

TDataBase::~TDataBase()
{
    // The manager would otherwise keep a pointer to a destroyed module. A source that has since
    // replaced this one is left in place.
    if (FSerialManager && FSerialManager->UseDatabase() == this) FSerialManager->setUseDatabase(nullptr);
    FTrace.reset();
    // The statements go before the connection they run on.
    CheckAccess.reset();
    DBTables.reset();
}

TOrvConfigManager& TDataBase::manager() const
{
    // The unqualified call is the inherited accessor for the store; the global function needs the
    // :: below because the member hides it.
    if (auto* own = dynamic_cast<TOrvConfigManager*>(ConfigManager())) return *own;
    return ::ConfigManager();
}

QString TDataBase::ProgramFolder() const { return manager().ProgramFolder(); }

QString TDataBase::GetSerial() { return GeneralSerial(); }

QString TDataBase::RetrieveSerial()
{
    TOrvConfigManager& m = manager();
    if (!m.UseDatabase()) {
        // Set before the search, which with a source accepts only that source's serial. With this
        // module as source the answer is therefore the general serial or empty. A source set by
        // someone else is kept.
        m.setUseDatabase(this);
        FSerialManager = &m;
    }
    return m.RetrieveSerial();
}

bool TDataBase::CheckUserAccess()
{
    if (FUser.isEmpty()) return false;
    try {
        if (!MainTransaction->Active()) MainTransaction->StartTransaction();
        DBTables->ExecQuery();
        // A database without user tables has nothing to test and counts as accessible.
        if (!DBTables->Eof()) {
            // The name must be taken before DBTables is closed.
            CheckAccess->SQL()[1] = quotedIdentifier(DBTables->Field(0).AsString());
            DBTables->Close();
            CheckAccess->ExecQuery();
            CheckAccess->Close();
        } else {
            DBTables->Close();
        }
        return true;
    } catch (const Abort&) {
        throw;
    } catch (const std::exception&) {
        ShowMessage(QString::fromUtf8(kInvalidUser));
        try {
            MainDatabase->Close();
        } catch (const std::exception&) {
        }
        // New credentials still give false, because the check has not been repeated with them. The
        // throw below passes on the original access error, not one from Close.
        if (GetDBData(false)) return false;
        throw;
    }
}

void TDataBase::ChangeDataBase(const QString& NewDB)
{
    TEntityDataBase::ChangeDataBase(NewDB);
    if (MainDatabase->Connected()) reopenEntityWindows();
}

void TDataBase::reopenEntityWindows()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        // The class is matched by name through Qt's meta-object, so this code needs no form
        // header.
        if (!w->isVisible() || !w->inherits("TDEBaseForm")) continue;
        auto* entity = qobject_cast<TDataEntity*>(w->property("Entity").value<QObject*>());
        if (!entity || entity->Active()) continue;
        try {
            entity->Open();
        } catch (const std::exception&) {
            // The window shows its entity closed; the others are reopened all the same.
        }
    }
}

QString TDataBase::TraceFileName() const { return FTrace ? FTrace->fileName() : QString(); }

void TDataBase::DoLog(const QString& data)
{
    if (!FTrace) {
        const QString folder = getUserFolder();
        auto file = std::make_unique<QFile>();
        // The first pass leaves the number out, giving sql.log, then sql1.log and so on. The name
        // is appended directly, so the folder must end in a separator.
        for (int n = 0;; ++n) {
            const QString name = folder + QStringLiteral("sql") + (n ? QString::number(n) : QString()) + QStringLiteral(".log");
            if (QFile::exists(name)) continue;
            file->setFileName(name);
            // NewOnly: a file made meanwhile by another run is not taken over.
            if (file->open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
                break;
            // If the file exists now, another run took the name and the next number is tried. If
            // not, the folder itself refuses the file, and going on would loop without end.
            if (!QFile::exists(name))
                throw qx::Exception(QStringLiteral("No se puede crear el archivo de registro SQL %1: %2")
                                        .arg(name, file->errorString()));
        }
        // Kept only once open, so after a failure the next call starts the search again.
        FTrace = std::move(file);
    }
    // In this format nn stands for the minutes and mm for the month.
    const QString line = QLatin1Char('[') + FormatSqlDateTime(QStringLiteral("yyyy-mm-dd hh:nn:ss"), Now()) +
                         QStringLiteral("] ") + data + QStringLiteral("\r\n");
    FTrace->write(ToWindows1252(line));
    FTrace->flush();
}

void TDataBase::CreateTable(QObject* Sender)
{
    try {
        auto* entity = qobject_cast<TDataEntity*>(Sender);
        if (!entity) throw qx::Exception(QStringLiteral("No es TDataEntity"));
        Transaction* tr = MainDatabase->DefaultTransaction();
        if (!tr->Active()) tr->StartTransaction();
        QStringList script;
        entity->ClassType()->getCreateSQL(script);
        if (script.isEmpty()) return;
        // The structure is committed before the seed rows are run, as Firebird needs new tables
        // committed before rows go into them. A failing seed section thus leaves the tables in
        // place.
        for (int section : {0, 1}) {
            RunScriptLines(*CreateQuery, CreateScriptSection(script, section));
            if (tr->Active()) tr->CommitRetaining();
        }
    } catch (const Abort&) {
        throw;
    } catch (const std::exception& e) {
        MessageDlg(RS_DB_CREATE_ERROR().arg(errorText(e)), TMsgDlgType::mtError, mbOK);
    }
}
