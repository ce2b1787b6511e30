// A second workstation for the server tests: reads one patient through a cached query, changes
// one column (or deletes the row) and saves it, as the program does, then exits.
//
//   qxdb_workstation <database> <dni> <column> <value>   (column "-" deletes the row)
// The password comes in QX_WORKSTATION_PASSWORD. Prints "ok" when the change was saved.

#include "platform/db/Database.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "platform/db/UpdateSql.h"

#include <QCoreApplication>
#include <cstdio>

using namespace qx;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 5) {
        std::fprintf(stderr, "uso: %s <base> <dni> <columna> <valor>\n", argv[0]);
        return 2;
    }
    try {
        Database db;
        db.SetDatabaseName(args[1]);
        db.SetParams({"lc_ctype=UTF8", "user_name=SYSDBA",
                      QStringLiteral("password=%1").arg(qEnvironmentVariable("QX_WORKSTATION_PASSWORD"))});
        db.Open();
        Transaction tr(&db);
        tr.SetParams({"read_committed", "rec_version", "nowait"});
        Query q(&db, &tr);
        UpdateSql abm;
        abm.ModifySQL() = {"UPDATE PACIENTE SET APELLIDO = :APELLIDO, TELEFONO = :TELEFONO WHERE DNI = :Old_DNI"};
        abm.DeleteSQL() = {"DELETE FROM PACIENTE WHERE DNI = :Old_DNI"};
        q.SQL() = QStringList{"SELECT DNI, APELLIDO, TELEFONO FROM PACIENTE WHERE DNI = :DNI"};
        q.ParamByName("DNI").SetAsInteger(args[2].toInt());
        q.SetCachedUpdates(true);
        q.SetUpdateObject(&abm);
        q.Open();
        if (q.IsEmpty()) throw Exception(QStringLiteral("no está el paciente"));
        if (args[3] == QLatin1String("-")) {
            q.Delete();
        } else {
            q.Edit();
            q.FieldByName(args[3]).SetAsString(args[4]);
            q.Post();
        }
        q.ApplyUpdates();
        tr.Commit();
        std::printf("ok\n");
        return 0;
    } catch (const Exception& e) {
        std::fprintf(stderr, "%s\n", e.Message().toUtf8().constData());
        return 1;
    }
}
