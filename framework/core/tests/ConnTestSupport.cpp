/*
 * Sets up the surroundings of the connection tests and undoes them through destructors. Env
 * redirects the folders and the message dialog, Registered puts the two entities in the shared
 * broker, and answerDialog prepares the reply to a connection dialog that is yet to open. The
 * environment variables, the hook and the broker are shared by the whole process, so two Env
 * objects must not overlap: the end of one clears the settings of the other.
 */
#include "framework/core/tests/ConnTestSupport.h"

#include "framework/core/UBDDataForm.h"
#include "framework/core/UEntityBroker.h"
#include "framework/core/tests/TestApp.h"

#include "platform/db/Database.h"
#include "platform/db/SqlStatement.h"
#include "platform/db/Transaction.h"
#include "platform/db/tests/support/TempDatabase.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

using namespace qx;

namespace conntest {

std::string str(const QStringList& l) { return l.join(" | ").toStdString(); }

Env::Env() : dir(test::TestTmpDir() + "/conn-XXXXXX")
{
    test::app();
    qputenv("QX_USERS_FOLDER", (dir.path() + "/todos/").toUtf8());
    qputenv("QX_CONFIG_DIR", (dir.path() + "/cfg").toUtf8());
    // The hook keeps a pointer to this Env, so the destructor takes it out before the members are
    // destroyed.
    SetDialogHook([this](const QString& msg, TMsgDlgType, TMsgDlgButtons) {
        messages << msg;
        return answers.value(msg, mrNo);
    });
}

Env::~Env()
{
    SetDialogHook({});
    qunsetenv("QX_USERS_FOLDER");
    qunsetenv("QX_CONFIG_DIR");
}

void answerDialog(const QString& user, const QString& pass, bool remember, const QString& database)
{
    // Call this before the code that opens the dialog. The values are captured by copy because the
    // function returns before the timer fires; if no dialog exists by then, the assertion fails.
    QTimer::singleShot(0, [=] {
        TBDDataForm* f = BDDataForm();
        ASSERT_NE(f, nullptr);
        f->EUsuario->setText(user);
        f->EPassword->setText(pass);
        f->CBRecordar->setChecked(remember);
        f->EBaseDatos->setText(database);
        f->findChild<QPushButton*>("BAceptar")->click();
    });
}

// The query must return a row, as a COUNT does: the field is read without checking for one.
int countRows(Database& db, const QString& sql)
{
    Transaction tr(&db);
    tr.StartTransaction();
    SqlStatement st(&db, &tr);
    st.SetSQLText(sql);
    st.ExecQuery();
    return st.Field(0).AsInteger();
}

Registered::Registered()
{
    EntityBroker()->addClass(TEntidadAlfa::StaticClass());
    EntityBroker()->addClass(TEntidadBeta::StaticClass());
}

Registered::~Registered()
{
    EntityBroker()->removeClass(TEntidadBeta::StaticClass());
    EntityBroker()->removeClass(TEntidadAlfa::StaticClass());
}

}  // namespace conntest

QStringList& TEntidadAlfa::script()
{
    // The empty line separates structure from seed rows. The list is static and handed out by
    // reference, so a test that edits it must restore it.
    static QStringList s = {"CREATE TABLE ALFA (ID INTEGER NOT NULL PRIMARY KEY);", "",
                            "INSERT INTO BETA (ID, NOMBRE) VALUES (1, 'de Alfa');", "INSERT INTO ALFA VALUES (1);"};
    return s;
}
QX_DEFINE_ENTITY_CLASS(TEntidadAlfa)

QStringList& TEntidadBeta::script()
{
    // After a correct run BETA holds rows 1 (from Alfa) and 2; a row 99 means the part after the
    // second empty line was executed.
    static QStringList s = {"CREATE TABLE BETA (",
                            "  ID INTEGER NOT NULL PRIMARY KEY,",
                            "  NOMBRE VARCHAR(20)",
                            ");",
                            "CREATE INDEX IX_BETA_NOMBRE ON BETA (NOMBRE);",
                            "",
                            "INSERT INTO BETA (ID, NOMBRE)",
                            "  VALUES (2, 'de Beta');",
                            "",
                            "INSERT INTO BETA (ID, NOMBRE) VALUES (99, 'fuera');"};
    return s;
}
QX_DEFINE_ENTITY_CLASS(TEntidadBeta)
