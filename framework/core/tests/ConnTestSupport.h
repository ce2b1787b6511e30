#pragma once
// What the connection module's tests share: private folders and a dialog answered by a table,
// a settings store in memory, the connection dialog answered once, two entities whose create
// scripts depend on each other across the passes.

#include "framework/core/UDataEntity.h"
#include "framework/core/Udialogo.h"

#include "platform/sys/RegConfigManager.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <string>

namespace qx {
class Database;
}

namespace conntest {

std::string str(const QStringList& l);

// A settings store in memory.
class MapStore : public IConfigManager {
public:
    QMap<QString, QString> values;
    void saveString(const QString& path, const QString& value) override { values[path] = value; }
    QString getString(const QString& path) override { return values.value(path); }
    void deleteValue(const QString& path) override { values.remove(path); }
};

// Private folders for the database folder and the settings files; the message dialog answered
// from a table of texts (No for the rest), every message kept.
struct Env {
    QTemporaryDir dir;
    QStringList messages;
    QMap<QString, int> answers;
    Env();
    ~Env();
    QString dbDir() const { return dir.path() + "/todos/bases"; }
};

// Answers the connection dialog once it shows: user, password, remember, database.
void answerDialog(const QString& user, const QString& pass, bool remember, const QString& database = {});

// The first column of the first row of a query, in a transaction of its own.
int countRows(qx::Database& db, const QString& sql);

// Alfa and Beta registered in the package-wide broker while it lives.
struct Registered {
    Registered();
    ~Registered();
};

}  // namespace conntest

// Alfa's seed row goes into Beta's table, so every structure statement must run before any
// seed row. Beta has a statement over four lines, an index, and a line after a second empty
// line that must never run.
class TEntidadAlfa : public TDataEntity {
    QX_ENTITY_CLASS(TEntidadAlfa, TDataEntity)
public:
    static QString Clase() { return "Alfa"; }
    static bool Abstracta() { return false; }
    static QStringList& script();
    static void getCreateSQL(QStringList& l) { l = script(); }
};

class TEntidadBeta : public TDataEntity {
    QX_ENTITY_CLASS(TEntidadBeta, TDataEntity)
public:
    static QString Clase() { return "Beta"; }
    static bool Abstracta() { return false; }
    static QStringList& script();
    static void getCreateSQL(QStringList& l) { l = script(); }
};
