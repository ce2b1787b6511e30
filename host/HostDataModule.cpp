#include "host/HostDataModule.h"

#include "framework/core/UDataEntity.h"
#include "framework/core/Udialogo.h"

#include "platform/db/Database.h"
#include "platform/db/DbError.h"
#include "platform/db/SqlStatement.h"
#include "platform/db/Transaction.h"
#include "platform/sys/Folders.h"

#include <QDir>
#include <QFileInfo>

THostDataModule::~THostDataModule() = default;

namespace {

// The embedded database of the program until the connection module takes its place: a file
// in the database folder, created after asking when missing.
class TEmbeddedDataModule final : public THostDataModule {
public:
    TEmbeddedDataModule() : FTr(&FDB)
    {
        FTr.SetParams({QStringLiteral("read_committed"), QStringLiteral("rec_version"), QStringLiteral("nowait")});
        FDB.SetDefaultTransaction(&FTr);
    }

    QString GetSerial() override { return GeneralSerial(); }

    void SetConfigManager(IConfigManager* manager) override
    {
        FConfig = manager;
        FDBName = manager->getString(QStringLiteral("DB"));
        FDBDir = manager->getString(QStringLiteral("DBDir/Directorio"));
        if (FDBDir.isEmpty()) FDBDir = qx::getUsersFolder() + QStringLiteral("bases");
        if (!FDBName.isEmpty()) connectDatabase();
    }
    QString DatabaseName() const override { return FDBName; }
    void SetDatabaseName(const QString& name) override
    {
        FDBName = name;
        connectDatabase();
    }
    QString DemoDB() const override { return QString(); }
    void Open() override
    {
        if (!FDB.Connected()) FDB.Open();
    }
    bool Connected() const override { return FDB.Connected(); }
    qx::Database* Connection() override { return &FDB; }

    bool CreateTable(TDataEntity* entity) override
    {
        QStringList script;
        entity->ClassType()->getCreateSQL(script);
        try {
            if (!FTr.Active()) FTr.StartTransaction();
            QStringList statement;
            int section = 0;
            for (const QString& line : script) {
                if (line.isEmpty()) {
                    FTr.CommitRetaining();
                    if (++section == 2) break;
                    continue;
                }
                statement << line;
                if (!line.contains(QLatin1Char(';'))) continue;
                qx::SqlStatement st(&FDB, &FTr);
                st.SetParamCheck(false);
                QString text = statement.join(QLatin1Char('\n'));
                text.truncate(text.lastIndexOf(QLatin1Char(';')));
                statement.clear();
                st.SetSQLText(text);
                st.ExecQuery();
            }
            FTr.CommitRetaining();
            return true;
        } catch (const qx::Exception& e) {
            MessageDlg(QStringLiteral("Error al crear la base de datos: %1").arg(e.Message()), qx::TMsgDlgType::mtError,
                       qx::mbOK);
            return false;
        }
    }

private:
    QString pathOf(const QString& name) const
    {
        if (qx::Database::IsRemoteName(name) || QFileInfo(name).isAbsolute()) return name;
        return FDBDir + QLatin1Char('/') + name + (name.contains(QStringLiteral(".fdb")) ? QString() : QStringLiteral(".fdb"));
    }

    void connectDatabase()
    {
        FDB.Close();
        const QString path = pathOf(FDBName);
        FDB.SetDatabaseName(path);
        FDB.SetParams({QStringLiteral("lc_ctype=ISO8859_1"), QStringLiteral("user_name=SYSDBA")});
        try {
            FDB.Open();
        } catch (const qx::DbError&) {
            if (FDB.IsRemote() || QFileInfo::exists(path)) throw;
            if (MessageDlg(QStringLiteral("No se encuentra la base de datos. ¿Desea crearla?"),
                           qx::TMsgDlgType::mtConfirmation, qx::mbYes | qx::mbNo) != qx::mrYes)
                return;
            QDir().mkpath(QFileInfo(path).path());
            FDB.SetParams({QStringLiteral("lc_ctype=ISO8859_1"), QStringLiteral("user_name=SYSDBA"),
                           QStringLiteral("page_size=8192"), QStringLiteral("set_db_charset=ISO8859_1")});
            FDB.CreateDatabase();
            FDB.SetParams({QStringLiteral("lc_ctype=ISO8859_1"), QStringLiteral("user_name=SYSDBA")});
        }
        if (FConfig) FConfig->saveString(QStringLiteral("DB"), FDBName);
    }

    qx::Database FDB;
    qx::Transaction FTr;
    IConfigManager* FConfig = nullptr;
    QString FDBName;
    QString FDBDir;
};

}  // namespace

std::unique_ptr<THostDataModule> CreateHostDataModule() { return std::make_unique<TEmbeddedDataModule>(); }
