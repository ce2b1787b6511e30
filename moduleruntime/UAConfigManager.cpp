/*
 * Keeps settings under a subkey named by the installation serial, below a local and a user root.
 * SetToSystemRoot goes to the root and then, unless FNoSerial is set, into that subkey. A subkey's
 * default value records the folder of the program it belongs to, which the serial search compares
 * with ProgramFolder. The search, clean-up and copy methods set FNoSerial because they walk the
 * root's subkeys themselves.
 */
#include "moduleruntime/UAConfigManager.h"

#include "platform/sys/Application.h"

#include <QCoreApplication>


namespace {

constexpr const char* kGeneralSerial = "-QUELVIX-SERIE-GRAL-";

}  // namespace

QString GeneralSerial() { return QString::fromLatin1(kGeneralSerial); }

TOrvConfigManager::TOrvConfigManager() = default;

TOrvConfigManager::~TOrvConfigManager() = default;

TOrvConfigManager& ConfigManager()
{
    static TOrvConfigManager manager;
    return manager;
}

QString TOrvConfigManager::RootName() const
{
    return qx::ApplicationTitle();
}

QString TOrvConfigManager::ProgramFolder() const
{
    if (!FProgramFolder.isEmpty()) return FProgramFolder;
    return QCoreApplication::applicationDirPath();
}

QString TOrvConfigManager::serialInUse() { return FUseDB ? FUseDB->GetSerial() : GeneralSerial(); }

void TOrvConfigManager::SetToSystemRoot()
{
    TRegConfigManager::SetToSystemRoot();
    if (FNoSerial) return;
    const QString serial = serialInUse();
    if (!registry().OpenKey(serial, true)) throw qx::ERegistryError(qx::RegistryCantWriteMessage(serial));
}

bool TOrvConfigManager::Save(const QString& Owner, const QString& Item, const QString& Value)
{
    try {
        saveString(Owner + QLatin1Char('/') + Item, Value);
        return true;
    } catch (...) {
        return false;
    }
}

bool TOrvConfigManager::Load(const QString& Owner, const QString& Item, QString& Value)
{
    try {
        QString ignored;
        if (!Locate(Owner + QLatin1Char('/'), ignored, false)) return false;
        // The key's default value goes into Value before the item is looked up, so a false answer
        // can still have changed the caller's string.
        Value = registry().ReadString(QString());
        if (!registry().ValueExists(Item)) return false;
        Value = registry().ReadString(Item);
        return true;
    } catch (...) {
        return false;
    }
}

// Steps 2 and 3 of the serial search on one root.
QString TOrvConfigManager::scanRoot(Root root, QString answer)
{
    const QString folder = ProgramFolder();
    SelectRoot(root);
    SetToSystemRoot();  // FNoSerial is set: the root itself
    const QString own = FUseDB ? FUseDB->GetSerial() : QString();
    for (const QString& key : registry().GetKeyNames()) {
        if (registry().OpenKey(QLatin1Char('/') + key, false) && registry().ReadString(QString()) == folder) {
            answer = key;
            registry().CloseKey();
            // With a database source only its own serial ends the scan. Without one, the first
            // serial other than the general one does, and a general match is kept as a fallback:
            // if the general key and then A1 match, the answer moves on to A1 and the loop stops.
            if (FUseDB ? key == own : key != GeneralSerial()) break;
        }
        registry().CloseKey();
    }
    if (FUseDB && answer != own) answer.clear();
    return answer;
}

QString TOrvConfigManager::RetrieveSerial()
{
    const bool wasNoSerial = FNoSerial;
    FNoSerial = true;
    // Puts the flag back and closes the key on every way out, including an exception from the user
    // root, which is not caught here.
    struct Restore {
        TOrvConfigManager* self;
        bool was;
        ~Restore()
        {
            self->FNoSerial = was;
            self->registry().CloseKey();
        }
    } restore{this, wasNoSerial};

    QString answer;
    try {
        answer = scanRoot(Root::Local, answer);
    } catch (...) {
        answer.clear();
    }
    // A general match from the local root is passed on as the starting answer, so the user root
    // can replace it with a more specific one.
    if (answer.isEmpty() || answer == GeneralSerial()) answer = scanRoot(Root::User, answer);
    return answer;
}

// Blanks the folder record of the other subkeys that name this program's folder, so a later search
// can match only myserial. Their other values stay.
void TOrvConfigManager::CleanSerials(const QString& myserial)
{
    const bool was = FNoSerial;
    FNoSerial = true;
    const QString folder = ProgramFolder();
    for (Root root : {Root::Local, Root::User}) {
        SelectRoot(root);
        SetToSystemRoot();
        qx::Registry& reg = registry();
        for (const QString& key : reg.GetKeyNames()) {
            if (key == myserial) continue;
            if (reg.OpenKey(QLatin1Char('/') + key, false) && reg.ReadString(QString()) == folder)
                reg.WriteString(QString(), QString());
            reg.CloseKey();
        }
    }
    FNoSerial = was;
}

void TOrvConfigManager::copyTree(qx::Registry& reg, const QString& from, const QString& to, const QString& myserial)
{
    const QString general = GeneralSerial();
    if (!reg.OpenKey(QLatin1Char('/') + from, false)) return;
    const QStringList keys = reg.GetKeyNames();
    QList<QPair<QString, QString>> values;
    for (const QString& name : reg.GetValueNames()) values.append({name, reg.ReadString(name)});
    reg.OpenKey(QLatin1Char('/') + to, true);
    for (const auto& [name, value] : values) {
        // Only a name equal to the whole general serial is replaced, here and for subkeys:
        // general/X/general becomes myserial/X/myserial.
        const QString target = name == general ? myserial : name;
        // The stored, enciphered database credentials stay with the general installation.
        const bool credentials = name == QLatin1String("DBuser") || name == QLatin1String("DBuser2");
        reg.WriteString(target, credentials ? QString() : value);
    }
    for (const QString& key : keys)
        copyTree(reg, from + QLatin1Char('/') + key, to + QLatin1Char('/') + (key == general ? myserial : key),
                 myserial);
}

void TOrvConfigManager::CopyGeneral(const QString& myserial)
{
    const bool was = FNoSerial;
    FNoSerial = true;
    const QString general = GeneralSerial();
    for (Root root : {Root::Local, Root::User}) {
        SelectRoot(root);
        SetToSystemRoot();
        qx::Registry& reg = registry();
        // Each root is judged on its own, and an existing subkey for myserial is never
        // overwritten.
        if (reg.KeyExists(QLatin1Char('/') + general) && !reg.KeyExists(QLatin1Char('/') + myserial)) {
            reg.CreateKey(QLatin1Char('/') + myserial);
            copyTree(reg, general, myserial, myserial);
        }
        reg.CloseKey();
    }
    FNoSerial = was;
}
