// A workstation left open on the test server: 5,000 saves of one row (QX_SESSION_POSTS sets
// another count), once with reads and saves in one retained transaction and once with reads in a
// read-only read-committed transaction and each save committed on its own. Prints the gap
// between the next transaction and the oldest snapshot, which is what keeps old row versions
// from being collected.

#include "platform/db/tests/support/LongSession.h"
#include "platform/db/tests/support/TestServer.h"

#include <cstdio>

using namespace qx::test;

int main()
{
    const int posts = qEnvironmentVariableIsSet("QX_SESSION_POSTS") ? qEnvironmentVariableIntValue("QX_SESSION_POSTS") : 5000;
    TestServer server;
    if (!server.Start()) {
        std::printf("Sin servidor Firebird: %s\n", qPrintable(server.Problem()));
        return 0;
    }
    const struct {
        SessionKind kind;
        const char* name;
    } kinds[] = {{SessionKind::Retaining, "una transacción retenida"}, {SessionKind::Separate, "lecturas de solo lectura, cada guardado aparte"}};
    for (const auto& k : kinds) {
        const SessionFigures f = RunLongSession(server, "sesion.fdb", k.kind, posts);
        std::printf("%s, %d guardados: siguiente %lld, instantánea más vieja %lld, activa más vieja %lld, brecha %lld; "
                    "la ventana sigue con %d filas en la %d (\"%s\")%s%s\n",
                    k.name, posts, f.next, f.oldestSnapshot, f.oldestActive, f.gap(), f.rows, f.position, qPrintable(f.value),
                    f.problem.isEmpty() ? "" : "; falló: ", qPrintable(f.problem));
    }
    return 0;
}
