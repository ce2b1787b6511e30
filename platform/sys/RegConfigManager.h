#pragma once
// Settings addressed by slash paths: an optional root prefix ("LOCAL:" machine-wide, "USER:"
// the current user; no prefix means "USER:"), keys separated by "/", and the value name after
// the last "/" (empty: the key's default value). Each root is one settings file named after
// the application root (RootName) in the root's folder.
//
// Not safe for use from two threads at once; a thread that reads settings makes its own.

#include "qxsys_export.h"

#include "platform/core/Exceptions.h"
#include "platform/sys/Registry.h"

#include <QString>
#include <memory>

// The operations the connection module holds the settings through.
class IConfigManager {
public:
    virtual ~IConfigManager() = default;
    virtual void saveString(const QString& path, const QString& value) = 0;
    virtual QString getString(const QString& path) = 0;
    virtual void deleteValue(const QString& path) = 0;
};

namespace qx {

// A key that cannot be opened for writing.
class QXSYS_EXPORT ERegistryError : public Exception {
public:
    using Exception::Exception;
};

QXSYS_EXPORT QString RegistryCantWriteMessage(const QString& key);

}  // namespace qx

class QXSYS_EXPORT TRegConfigManager : public IConfigManager {
public:
    enum class Root { User, Local };

    TRegConfigManager();
    ~TRegConfigManager() override;
    TRegConfigManager(const TRegConfigManager&) = delete;
    TRegConfigManager& operator=(const TRegConfigManager&) = delete;

    // The text stored at the path; empty when missing.
    QString getString(const QString& path) override;
    // Stores the text, creating keys; ERegistryError when the key cannot be written.
    void saveString(const QString& path, const QString& value) override;
    void deleteValue(const QString& path) override;

    // Selects the path's root, positions on the application root (SetToSystemRoot), opens the
    // key part of the path and gives its value-name part. False when the key is missing and
    // canCreate is false.
    bool Locate(const QString& path, QString& valueName, bool canCreate = false);

    // Positions the current root's registry object on the application root.
    virtual void SetToSystemRoot();
    // The application root: the name of the settings files.
    virtual QString RootName() const;

    Root CurrentRoot() const { return root_; }
    // The registry object of the current root (or of the given one).
    qx::Registry& registry();
    qx::Registry& registry(Root root);
    // Selects a root without opening any key (as Locate does with a prefix).
    void SelectRoot(Root root);
    // Splits a path into its root, key part and value name.
    static void SplitPath(const QString& path, Root& root, QString& key, QString& valueName);

protected:
    // Drops the open settings files, e.g. after RootName changes.
    void ResetRegistries();

private:
    Root root_ = Root::User;
    std::unique_ptr<qx::Registry> user_;
    std::unique_ptr<qx::Registry> local_;
};
