#pragma once
// A workstation left open: one window's query over a table on the test server, one row saved
// `posts` times, and the database header read afterwards through MON$DATABASE.
//
// Two arrangements of transactions:
//   Retaining: reads and saves in one read-committed read-write transaction, each save
//              committed with retaining (how the program's main transaction works today).
//   Separate:  reads in a read-only read-committed transaction (Firebird keeps no snapshot
//              for it), each save applied and committed in a write transaction of its own.

#include <QString>

namespace qx::test {

class TestServer;

enum class SessionKind { Retaining, Separate };

struct SessionFigures {
    qint64 next = 0;            // MON$NEXT_TRANSACTION
    qint64 oldestSnapshot = 0;  // MON$OLDEST_SNAPSHOT
    qint64 oldestActive = 0;    // MON$OLDEST_ACTIVE
    int rows = 0;               // rows the window still shows
    int position = 0;           // the window's row number after the session
    QString value;              // the saved column as the window shows it
    QString problem;            // empty when every save went through
    qint64 gap() const { return next - oldestSnapshot; }
};

// The table "SESION" is created in `file` when missing.
SessionFigures RunLongSession(TestServer& server, const QString& file, SessionKind kind, int posts);

}  // namespace qx::test
