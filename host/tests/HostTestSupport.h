#pragma once
// What the host tests share: the application object, private folders per test process, and
// entity classes over tables that start missing.

#include "host/HostMain.h"

#include "framework/core/UDataEntity.h"
#include "framework/core/UEntityBroker.h"

#include "platform/db/Database.h"
#include "platform/db/SqlStatement.h"
#include "platform/db/Transaction.h"
#include "platform/sys/Application.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace qx::test {

inline QApplication& app()
{
    static int argc = 1;
    static char arg0[] = "quelvix_tests";
    static char* argv[] = {arg0, nullptr};
    static QApplication* a = new QApplication(argc, argv);
    return *a;
}

inline QString readAll(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll());
}

inline bool tableExists(Database* db, const QString& table)
{
    SqlStatement st(db);
    st.SetSQL({QStringLiteral("SELECT RDB$RELATION_NAME FROM RDB$RELATIONS"),
               QStringLiteral("WHERE RDB$SYSTEM_FLAG = 0 AND RDB$RELATION_NAME = :NOMBRE")});
    st.ParamByName(QStringLiteral("NOMBRE")).SetAsString(table.toUpper());
    if (!st.GetTransaction()->InTransaction()) st.GetTransaction()->StartTransaction();
    st.ExecQuery();
    const bool found = !st.Eof();
    st.Close();
    return found;
}

// Each test process gets its own user, users and settings folders (tests run one per
// process, and settings are read through a process-wide manager).
class HostFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        app();
        ASSERT_TRUE(dir_.isValid());
        user_ = dir_.filePath(QStringLiteral("usuario"));
        users_ = dir_.filePath(QStringLiteral("usuarios"));
        settings_ = dir_.filePath(QStringLiteral("config"));
        qputenv("QX_USER_FOLDER", QFile::encodeName(user_));
        qputenv("QX_USERS_FOLDER", QFile::encodeName(users_));
        UseSettingsFolder(settings_);
        qx::SetApplicationTitle(QStringLiteral("Quelvix 1.0"));
        previous_ = SetEntityBroker(&broker_);
    }
    void TearDown() override { SetEntityBroker(nullptr); }

    QString databasePath() const { return dir_.filePath(QStringLiteral("bases/consultorio.fdb")); }
    QString logPath() const { return user_ + QStringLiteral("/Quelvix 1.0.bitácora"); }

    HostOptions headless(bool create = true) const
    {
        HostOptions o;
        o.database = databasePath();
        o.settings = settings_;
        o.headless = true;
        o.quitAfterSetup = true;
        o.createDatabase = create;
        o.createTables = create;
        return o;
    }

    QTemporaryDir dir_{QDir(qEnvironmentVariable("QX_TEST_TMP")).filePath(QStringLiteral("host-XXXXXX"))};
    QString user_, users_, settings_;
    TEntityBroker broker_;
    TEntityBroker* previous_ = nullptr;
};

}  // namespace qx::test

// Stand-in for the validated layer: the passes take part only classes with an ancestor named
// "TValidatedDataEntity", and they need a real table test. (The program links the real layer,
// so the stand-in has a name of its own and only its class reference carries that name.)
class TValidatedStandIn : public TDataEntity {
    QX_ENTITY_CLASS(TValidatedStandIn, TDataEntity)
public:
    bool TableExists() override { return qx::test::tableExists(GetDatabase(), table()); }
    virtual QString table() const { return {}; }
};

// A table created by its script, with one seed row.
class TEntidadPrueba : public TValidatedStandIn {
    QX_ENTITY_CLASS(TEntidadPrueba, TValidatedStandIn)
public:
    static QString Clase() { return QStringLiteral("Prueba"); }
    static QString Nombre(bool acc) { return acc ? QStringLiteral("&Pruebas") : QStringLiteral("Pruebas"); }
    static bool Abstracta() { return false; }
    static void getCreateSQL(QStringList& l)
    {
        l = {QStringLiteral("CREATE TABLE PRUEBA ("), QStringLiteral("  CODIGO INTEGER NOT NULL PRIMARY KEY,"),
             QStringLiteral("  NOMBRE VARCHAR(40)"), QStringLiteral(");"), QString(),
             QStringLiteral("INSERT INTO PRUEBA (CODIGO, NOMBRE) VALUES (1, 'Ana');")};
    }
    QString table() const override { return QStringLiteral("PRUEBA"); }

protected:
    void initialize() override
    {
        TValidatedStandIn::initialize();
        Query->SQL() = {QStringLiteral("SELECT CODIGO, NOMBRE FROM %1").arg(table())};
    }
};

// A second table, so that one pass creates two.
class TEntidadOtra : public TEntidadPrueba {
    QX_ENTITY_CLASS(TEntidadOtra, TEntidadPrueba)
public:
    static QString Clase() { return QStringLiteral("Otra"); }
    static void getCreateSQL(QStringList& l)
    {
        l = {QStringLiteral("CREATE TABLE OTRA (CODIGO INTEGER NOT NULL PRIMARY KEY, NOMBRE VARCHAR(40));")};
    }
    QString table() const override { return QStringLiteral("OTRA"); }
};

// A script that always fails: its table never comes to exist.
class TEntidadRota : public TEntidadPrueba {
    QX_ENTITY_CLASS(TEntidadRota, TEntidadPrueba)
public:
    static QString Clase() { return QStringLiteral("Rota"); }
    static void getCreateSQL(QStringList& l) { l = {QStringLiteral("CREATE TABLA ROTA (X INTEGER);")}; }
    QString table() const override { return QStringLiteral("ROTA"); }
};

// Not a validated entity: the passes leave it alone.
class TEntidadSimple : public TDataEntity {
    QX_ENTITY_CLASS(TEntidadSimple, TDataEntity)
public:
    static QString Clase() { return QStringLiteral("Simple"); }
    static bool Abstracta() { return false; }

protected:
    void initialize() override
    {
        TDataEntity::initialize();
        Query->SQL() = {QStringLiteral("SELECT X FROM SIMPLE_NO_EXISTE")};
    }
};
