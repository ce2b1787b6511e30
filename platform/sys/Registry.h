#pragma once
// A tree of keys holding named text values, kept in one INI file: the settings store that
// stands in for a registry hive. Keys are "/"-separated; every key may hold a default value
// (the empty value name). Keys exist on their own, even without values.
//
// Like a registry object it has a current key: OpenKey moves it, names given to the value
// operations are relative to it, and key names given to OpenKey are relative to it unless they
// begin with "/".

#include "qxsys_export.h"

#include <QString>
#include <QStringList>
#include <memory>

namespace qx {

class QXSYS_EXPORT Registry {
public:
    // ownerOnly: the file is kept readable and writable by its owner alone.
    explicit Registry(QString filePath, bool ownerOnly = true);
    ~Registry();
    Registry(const Registry&) = delete;
    Registry& operator=(const Registry&) = delete;

    const QString& filePath() const;

    // False when the key is missing and canCreate is false, or when it cannot be created.
    bool OpenKey(const QString& key, bool canCreate);
    void CloseKey();  // back to the root
    QString CurrentPath() const;

    bool KeyExists(const QString& key) const;
    bool CreateKey(const QString& key);
    bool DeleteKey(const QString& key);
    QStringList GetKeyNames() const;    // subkeys of the current key, in store order
    QStringList GetValueNames() const;  // values of the current key; "" stands for the default value
    bool HasSubKeys() const;

    bool ValueExists(const QString& name) const;
    QString ReadString(const QString& name) const;  // empty when missing
    // False when the store cannot be written.
    bool WriteString(const QString& name, const QString& value);
    bool DeleteValue(const QString& name);

    // Writes pending changes to the file; false when it cannot be written.
    bool Sync();
    bool IsWritable() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// Encodes a text so that it can be one key or value name: "/", "\\" and "%" are escaped as
// %XX and decoded back exactly.
QXSYS_EXPORT QString EncodeKeyName(const QString& name);
QXSYS_EXPORT QString DecodeKeyName(const QString& name);

}  // namespace qx
