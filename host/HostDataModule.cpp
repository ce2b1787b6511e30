#include "host/HostDataModule.h"

#include "framework/core/UBDDataForm.h"
#include "framework/core/UDataEntity.h"
#include "framework/core/Udialogo.h"
#include "moduleruntime/UADatabase.h"

#include "platform/db/Database.h"

#include <QCheckBox>
#include <QLineEdit>
#include <cstdio>

THostDataModule::~THostDataModule() = default;

namespace {

class THostDataBase final : public THostDataModule {
public:
    ISerialSource* SerialSource() override { return &FDB; }
    void SetConfigManager(IConfigManager* manager) override { FDB.SetConfigMan(manager); }
    QString DatabaseName() const override { return FDB.DatabaseName(); }
    void SetDatabaseName(const QString& name) override { FDB.SetDBName(name); }
    QString DemoDB() const override { return FDB.DemoDB(); }
    void Open() override
    {
        if (!FDB.MainDatabase->Connected()) FDB.MainDatabase->Open();
    }
    bool Connected() const override { return FDB.MainDatabase->Connected(); }
    bool TerminateRequested() const override { return FDB.TerminateRequested(); }
    qx::Database* Connection() override { return FDB.MainDatabase.get(); }
    // The data module shows its own errors; whether the table now exists is the caller's test.
    bool CreateTable(TDataEntity* entity) override
    {
        FDB.CreateTable(entity);
        return true;
    }

    TDataBase FDB;
};

// Without a window the connection dialog is answered at once: QX_DB_USER and QX_DB_PASSWORD
// from the environment, else the connection module's default administrator credentials. The
// password goes to the connection only; nothing stores or prints it. An empty user is refused
// as the dialog refuses it, and only the first request is answered: a later one comes after
// those data failed, and nobody is there to give others.
class THeadlessBDDataForm final : public TBDDataForm {
public:
    explicit THeadlessBDDataForm(std::function<HostCredentials()> defaults) : defaults_(std::move(defaults)) {}
    int exec() override
    {
        if (answered_) {
            std::fprintf(stderr, "Quelvix: sin ventana no se pueden indicar otros datos de conexión\n");
            return QDialog::Rejected;
        }
        answered_ = true;
        HostCredentials c = defaults_();
        if (qEnvironmentVariableIsSet("QX_DB_USER")) {
            c.user = qEnvironmentVariable("QX_DB_USER");
            c.password = qEnvironmentVariable("QX_DB_PASSWORD");
        }
        SetUsuario(c.user);
        EPassword->setText(c.password);
        CBRecordar->setChecked(false);
        if (c.user.trimmed().isEmpty()) {
            MessageDlg(QStringLiteral("Debe especificar un usuario"), qx::TMsgDlgType::mtError, qx::mbOK);
            return QDialog::Rejected;
        }
        return QDialog::Accepted;
    }

private:
    std::function<HostCredentials()> defaults_;
    bool answered_ = false;
};

}  // namespace

std::unique_ptr<THostDataModule> CreateHostDataModule() { return std::make_unique<THostDataBase>(); }

HostCredentials DefaultCredentials(THostDataModule* dm)
{
    auto* host = dynamic_cast<THostDataBase*>(dm);
    if (!host) return {};
    return {host->FDB.DefaultUser(), host->FDB.DefaultPassword()};
}

std::unique_ptr<TBDDataForm> CreateHeadlessConnectionDialog(std::function<HostCredentials()> defaults)
{
    return std::make_unique<THeadlessBDDataForm>(std::move(defaults));
}
