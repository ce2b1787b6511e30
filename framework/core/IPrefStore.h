#pragma once
// The preference store that entities, windows and modules receive: owner and item to text.
// The configuration manager implements it; entities and windows only use it.

#include <QString>

class IPrefStore {
public:
    virtual ~IPrefStore() = default;
    // Stores a preference; false on any error.
    virtual bool Save(const QString& Owner, const QString& Item, const QString& Value) = 0;
    // Reads a preference; false when it is absent (Value may still have been set to the
    // owner's default text).
    virtual bool Load(const QString& Owner, const QString& Item, QString& Value) = 0;
    // The installation's configuration key.
    virtual QString RetrieveSerial() = 0;
};
