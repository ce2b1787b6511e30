/*
 * Keeps a tree of text values in one INI file and walks it like a registry, with a current key
 * that relative names are joined to. Key names are resolved to one clean full path before the
 * store is asked. Since an INI file knows only values, a key made empty is kept alive by a
 * reserved mark value, which the listing of value names hides. Creating and deleting end in a sync
 * that writes the file and reports failure, and the destructor syncs once more.
 */
#include "platform/sys/Registry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

namespace qx {

namespace {

// Reserved value names inside a key's group: the default value and the mark that the key
// exists even when it holds nothing else.
const QString kDefault = QStringLiteral("@Default");
const QString kExists = QStringLiteral("@Key");

// An empty side adds no slash, so a name under the root stays "name" and not "/name".
QString joinPath(const QString& a, const QString& b)
{
    if (a.isEmpty()) return b;
    if (b.isEmpty()) return a;
    return a + QLatin1Char('/') + b;
}

// Gives one spelling per key: "/a//b/" becomes "a/b", and "/" becomes the empty path of the root.
QString normalize(const QString& path)
{
    // Most paths hold no empty part already.
    if (!path.startsWith(QLatin1Char('/')) && !path.endsWith(QLatin1Char('/')) && !path.contains(QLatin1String("//")))
        return path;
    QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return parts.join(QLatin1Char('/'));
}

QString storedName(const QString& valueName) { return valueName.isEmpty() ? kDefault : valueName; }

}  // namespace

// The current path is kept normalized, without outer slashes, and is empty at the root.
struct Registry::Impl {
    QString filePath;
    bool ownerOnly;
    QSettings settings;
    QString current;

    Impl(const QString& path, bool owner) : filePath(path), ownerOnly(owner), settings(path, QSettings::IniFormat) {}

    // With "x" as the current key, "y" gives "x/y", "/y" gives "y", and an empty name gives "x"
    // itself.
    QString resolve(const QString& key) const
    {
        if (key.startsWith(QLatin1Char('/'))) return normalize(key);
        return normalize(joinPath(current, key));
    }

    bool exists(const QString& full) const
    {
        if (full.isEmpty()) return true;
        // A key made here carries its mark, found by one look-up; only a key that holds values
        // alone (written by hand or by another program) needs its group listed.
        if (settings.contains(joinPath(full, kExists))) return true;
        // Every beginGroup needs its endGroup, because the other look-ups pass full paths that
        // QSettings would otherwise take as relative to the open group.
        auto& s = const_cast<QSettings&>(settings);
        s.beginGroup(full);
        const bool any = !s.childKeys().isEmpty() || !s.childGroups().isEmpty();
        s.endGroup();
        return any;
    }

    // Creates every key along the path.
    void create(const QString& full)
    {
        QString path;
        for (const QString& part : full.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
            path = joinPath(path, part);
            // For "a/b" with nothing stored, this writes "a/@Key" and then "a/b/@Key". A key that
            // already exists through its values gets no mark.
            if (!exists(path)) settings.setValue(joinPath(path, kExists), QString());
        }
    }
};

Registry::Registry(QString filePath, bool ownerOnly) : d(std::make_unique<Impl>(filePath, ownerOnly))
{
    QDir().mkpath(QFileInfo(filePath).absolutePath());
}

Registry::~Registry() { Sync(); }

const QString& Registry::filePath() const { return d->filePath; }

// The current key moves only on success; after a failure it is still the one from before.
bool Registry::OpenKey(const QString& key, bool canCreate)
{
    const QString full = d->resolve(key);
    if (!d->exists(full)) {
        if (!canCreate || !IsWritable()) return false;
        d->create(full);
        if (!Sync()) return false;
    }
    d->current = full;
    return true;
}

void Registry::CloseKey() { d->current.clear(); }

QString Registry::CurrentPath() const { return d->current; }

bool Registry::KeyExists(const QString& key) const { return d->exists(d->resolve(key)); }

bool Registry::CreateKey(const QString& key)
{
    if (!IsWritable()) return false;
    d->create(d->resolve(key));
    return Sync();
}

bool Registry::DeleteKey(const QString& key)
{
    const QString full = d->resolve(key);
    // The root is refused: QSettings takes an empty name in remove() as everything in the group,
    // which would empty the whole file.
    if (full.isEmpty() || !d->exists(full)) return false;
    d->settings.remove(full);
    return Sync();
}

QStringList Registry::GetKeyNames() const
{
    auto& s = d->settings;
    if (!d->current.isEmpty()) s.beginGroup(d->current);
    const QStringList names = s.childGroups();
    if (!d->current.isEmpty()) s.endGroup();
    return names;
}

QStringList Registry::GetValueNames() const
{
    auto& s = d->settings;
    if (!d->current.isEmpty()) s.beginGroup(d->current);
    QStringList names;
    for (const QString& k : s.childKeys()) {
        // The mark is bookkeeping and not a value of the key, so callers must not see it.
        if (k == kExists) continue;
        names.append(k == kDefault ? QString() : k);
    }
    if (!d->current.isEmpty()) s.endGroup();
    return names;
}

bool Registry::HasSubKeys() const { return !GetKeyNames().isEmpty(); }

bool Registry::ValueExists(const QString& name) const
{
    return d->settings.contains(joinPath(d->current, storedName(name)));
}

QString Registry::ReadString(const QString& name) const
{
    return d->settings.value(joinPath(d->current, storedName(name))).toString();
}

bool Registry::WriteString(const QString& name, const QString& value)
{
    if (!IsWritable()) return false;
    const QString key = joinPath(d->current, storedName(name));
    // The same text again changes nothing: no file is rewritten (and flushed to disk) for it.
    // The file is read again first, so a value another program wrote there is still replaced.
    d->settings.sync();
    const QVariant stored = d->settings.value(key);
    // A missing value has no string type, so storing an empty text under a new name is still
    // written and the name then exists.
    if (stored.typeId() == QMetaType::QString && stored.toString() == value) return true;
    d->settings.setValue(key, value);
    return Sync();
}

bool Registry::DeleteValue(const QString& name)
{
    const QString key = joinPath(d->current, storedName(name));
    if (!d->settings.contains(key)) return false;
    d->settings.remove(key);
    // The key itself stays, as a registry key does when its last value goes.
    if (!d->current.isEmpty() && !d->exists(d->current)) d->settings.setValue(joinPath(d->current, kExists), QString());
    return Sync();
}

bool Registry::Sync()
{
    d->settings.sync();
    if (d->settings.status() != QSettings::NoError) return false;
    // Set again after each sync, because the sync may just have created the file with default
    // permissions. Before the first write there may be no file.
    if (d->ownerOnly && QFile::exists(d->filePath))
        QFile::setPermissions(d->filePath, QFile::ReadOwner | QFile::WriteOwner);
    return true;
}

bool Registry::IsWritable() const { return d->settings.isWritable(); }

// "a/b" becomes "a%2Fb" and "50%" becomes "50%25". Escaping "%" itself is what keeps a text that
// already holds "%2F" distinct from an escaped slash.
QString EncodeKeyName(const QString& name)
{
    QString out;
    out.reserve(name.size());
    for (QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char('%'))
            out += QStringLiteral("%%1").arg(c.unicode(), 2, 16, QLatin1Char('0')).toUpper();
        else
            out += c;
    }
    return out;
}

QString DecodeKeyName(const QString& name)
{
    QString out;
    out.reserve(name.size());
    for (qsizetype i = 0; i < name.size(); ++i) {
        // Two characters must follow the "%". In "a%2Fb" the digits "2F" give "/", and i skips
        // them so that decoded text is not decoded again. A "%" without a valid code is copied as
        // it is, so "50%" stays "50%".
        if (name[i] == QLatin1Char('%') && i + 2 < name.size()) {
            bool ok = false;
            const ushort code = name.mid(i + 1, 2).toUShort(&ok, 16);
            if (ok) {
                out += QChar(code);
                i += 2;
                continue;
            }
        }
        out += name[i];
    }
    return out;
}

}  // namespace qx
