#pragma once
// A preference store in memory for tests: owner and item to a value.

#include "framework/core/IPrefStore.h"

#include <QMap>
#include <QString>

namespace qx::test {

class MemoryPrefs : public IPrefStore {
public:
    QMap<QString, QString> values;  // "owner|item" to value
    bool Save(const QString& Owner, const QString& Item, const QString& Value) override
    {
        values[Owner + QLatin1Char('|') + Item] = Value;
        return true;
    }
    bool Load(const QString& Owner, const QString& Item, QString& Value) override
    {
        const auto it = values.constFind(Owner + QLatin1Char('|') + Item);
        if (it == values.constEnd()) return false;
        Value = *it;
        return true;
    }
    QString RetrieveSerial() override { return QStringLiteral("test"); }
};

}  // namespace qx::test
