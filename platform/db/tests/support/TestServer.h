#pragma once
// A private Firebird server for tests: its own root folder (configuration, a copy of the
// security database with a SYSDBA password made up for the run, links to the installed
// plugins, intl and messages), listening on a free port of 127.0.0.1 only.
//
//   qx::test::TestServer server;
//   if (!server.Start()) GTEST_SKIP() << server.Problem().toStdString();
//   db.SetDatabaseName(server.DatabaseName("t.fdb"));   // "127.0.0.1/<port>:<root>/data/t.fdb"
//   db.SetParams(server.Params());
//
// Stop() (also run by the destructor) ends the server process and removes the folder.
// Start() answers false when the server binary is missing (Problem() says so); any other
// failure to start raises std::runtime_error with the reason.

#include <QString>
#include <QStringList>
#include <memory>

namespace qx::test {

class TestServer {
public:
    TestServer();
    ~TestServer();
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    static QString ServerBinary();  // /usr/sbin/firebird unless QX_FIREBIRD_SERVER names another

    bool Start();
    void Stop();
    bool Running() const;
    const QString& Problem() const;

    int Port() const;
    QString Root() const;
    QString DatabaseName(const QString& file) const;
    QStringList Params() const;          // lc_ctype, user_name=SYSDBA, password
    QString Password() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

}  // namespace qx::test
