/*
 * Reads and writes single settings by a path made of an optional root prefix, a key and a value
 * name. Each access goes through Locate, which selects the root and opens the key, and then works
 * on the registry of that root. The selected root and the open key are shared state that stays
 * changed afterwards, so code using registry() directly must not count on its earlier selection.
 */
#include "platform/sys/RegConfigManager.h"

#include "platform/sys/Folders.h"

namespace qx {

QString RegistryCantWriteMessage(const QString& key)
{
    return QStringLiteral("No se puede escribir en la configuración (%1)").arg(key);
}

}  // namespace qx

TRegConfigManager::TRegConfigManager() = default;

TRegConfigManager::~TRegConfigManager() = default;

QString TRegConfigManager::RootName() const { return qx::ApplicationFolderName(); }

void TRegConfigManager::ResetRegistries()
{
    // The next access builds the registries again with the folder and name valid then. References
    // obtained from registry() before this are dangling.
    user_.reset();
    local_.reset();
}

qx::Registry& TRegConfigManager::registry() { return registry(root_); }

qx::Registry& TRegConfigManager::registry(Root root)
{
    auto& slot = root == Root::Local ? local_ : user_;
    if (!slot) {
        const QString folder = root == Root::Local ? qx::LocalConfigFolder() : qx::UserConfigFolder();
        // The user's file holds enciphered credentials: owner only. The machine-wide one is read by all.
        slot = std::make_unique<qx::Registry>(folder + RootName() + QStringLiteral(".ini"), root == Root::User);
    }
    return *slot;
}

void TRegConfigManager::SelectRoot(Root root) { root_ = root; }

void TRegConfigManager::SetToSystemRoot() { registry().CloseKey(); }

// "LOCAL:Red/Proxy/Host" gives the local root, key "Red/Proxy" and value "Host". Plain "Host"
// gives the user root and an empty key. Only the last slash separates the value name.
void TRegConfigManager::SplitPath(const QString& path, Root& root, QString& key, QString& valueName)
{
    QString rest = path;
    root = Root::User;
    if (rest.startsWith(QLatin1String("LOCAL:"), Qt::CaseInsensitive)) {
        root = Root::Local;
        rest = rest.mid(6);
    } else if (rest.startsWith(QLatin1String("USER:"), Qt::CaseInsensitive)) {
        rest = rest.mid(5);
    }
    const qsizetype slash = rest.lastIndexOf(QLatin1Char('/'));
    key = slash < 0 ? QString() : rest.left(slash);
    valueName = slash < 0 ? rest : rest.mid(slash + 1);
}

bool TRegConfigManager::Locate(const QString& path, QString& valueName, bool canCreate)
{
    Root root;
    QString key;
    SplitPath(path, root, key, valueName);
    // The root is selected first because registry() without an argument follows it; the key closed
    // next is then the one in the right registry.
    SelectRoot(root);
    SetToSystemRoot();
    if (key.isEmpty()) return true;
    return registry().OpenKey(key, canCreate);
}

QString TRegConfigManager::getString(const QString& path)
{
    QString name;
    // A missing key reads as an empty string and is not created.
    if (!Locate(path, name, false)) return {};
    return registry().ReadString(name);
}

void TRegConfigManager::saveString(const QString& path, const QString& value)
{
    QString name;
    // Missing keys are created here, and failing to open or to write ends in the same exception,
    // which names the full path.
    if (!Locate(path, name, true) || !registry().WriteString(name, value))
        throw qx::ERegistryError(qx::RegistryCantWriteMessage(path));
}

void TRegConfigManager::deleteValue(const QString& path)
{
    QString name;
    if (Locate(path, name, false)) registry().DeleteValue(name);
}
