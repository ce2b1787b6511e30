// The yardstick of the start-up figure: what any program over this database must do before
// its window is usable. It attaches the embedded database, prepares one SELECT per table of
// the database (one per entity class), shows a window and writes the same end-of-set-up
// mark the program writes.
#include "platform/db/Database.h"
#include "platform/db/SqlStatement.h"
#include "platform/db/Transaction.h"

#include <QApplication>
#include <QFile>
#include <QLabel>

#include <chrono>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 2) return 2;
    qx::Database db;
    db.SetDatabaseName(QString::fromLocal8Bit(argv[1]));
    db.SetParams({QStringLiteral("user_name=SYSDBA"), QStringLiteral("lc_ctype=ISO8859_1")});
    db.Open();
    qx::Transaction tr(&db);
    tr.StartTransaction();
    QStringList tables;
    {
        qx::SqlStatement st(&db, &tr);
        st.SetSQLText(QStringLiteral("SELECT TRIM(RDB$RELATION_NAME) FROM RDB$RELATIONS "
                                     "WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 AND RDB$VIEW_BLR IS NULL"));
        for (st.ExecQuery(); !st.Eof(); st.Next()) tables << st.Field(0).AsString();
    }
    for (const QString& t : tables) {
        qx::SqlStatement st(&db, &tr);
        st.SetSQLText(QStringLiteral("SELECT * FROM \"%1\"").arg(t));
        st.Prepare();
    }
    QLabel window(QStringLiteral("Quelvix"));
    window.resize(800, 600);
    window.show();
    QCoreApplication::processEvents();
    const QByteArray mark = qgetenv("QX_SETUP_MARK");
    if (!mark.isEmpty()) {
        QFile f(QString::fromLocal8Bit(mark));
        if (f.open(QIODevice::WriteOnly))
            f.write(QByteArray::number(qint64(std::chrono::duration_cast<std::chrono::microseconds>(
                                                  std::chrono::system_clock::now().time_since_epoch())
                                                  .count())));
    }
    window.close();
    tr.Commit();
    return tables.isEmpty() ? 3 : 0;
}
