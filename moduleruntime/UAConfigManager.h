#pragma once
// The configuration manager of a deliverable: the slash-path settings of TRegConfigManager
// kept per installation (one subkey per installation serial under each root), and the
// preference store that windows and modules receive.

#include "framework/core/IPrefStore.h"
#include "platform/sys/RegConfigManager.h"

#include <QString>

// What the configuration manager needs of the database data module (TDataBase, UADatabase.h):
// the serial that names the installation subkey.
class ISerialSource {
public:
    virtual ~ISerialSource() = default;
    virtual QString GetSerial() = 0;
};

// The general installation serial: the same fixed text in every deliverable.
QString GeneralSerial();

class TOrvConfigManager : public TRegConfigManager, public IPrefStore {
public:
    TOrvConfigManager();
    ~TOrvConfigManager() override;

    // While set, the installation subkey is not opened: paths address the roots themselves.
    bool SinSerial() const { return FNoSerial; }
    void setSinSerial(bool value) { FNoSerial = value; }
    ISerialSource* UseDatabase() const { return FUseDB; }
    void setUseDatabase(ISerialSource* db) { FUseDB = db; }

    QString RootName() const override;
    // Positions on the application root and then, unless SinSerial, on the installation
    // subkey (created when missing); ERegistryError when it cannot be opened.
    void SetToSystemRoot() override;

    bool Save(const QString& Owner, const QString& Item, const QString& Value) override;
    bool Load(const QString& Owner, const QString& Item, QString& Value) override;
    QString RetrieveSerial() override;

    void CleanSerials(const QString& myserial);
    void CopyGeneral(const QString& myserial);

    // This program's folder without a trailing "/", as installation subkeys record it.
    QString ProgramFolder() const;
    void setProgramFolder(const QString& folder) { FProgramFolder = folder; }

private:
    QString serialInUse();
    QString scanRoot(Root root, QString answer);
    void copyTree(qx::Registry& reg, const QString& from, const QString& to, const QString& myserial);

    bool FNoSerial = false;
    ISerialSource* FUseDB = nullptr;
    QString FProgramFolder;
};

// The deliverable's one configuration manager, created on first use.
TOrvConfigManager& ConfigManager();
