// Reports over real datasets: a master query and its detail on an embedded database, walked
// through DataSetReportData without opening, closing or moving the caller's rows.
#include "TestTable.h"

#include "platform/db/DataSource.h"
#include "platform/db/Query.h"
#include "platform/db/tests/support/TempDatabase.h"
#include "platform/report/DataSetReportData.h"
#include "platform/report/Report.h"

#include <gtest/gtest.h>

using namespace qx;

// Fills two tables, links the appointment query to the patient query through a data source, and
// lays out a master band with a detail band under it. Each query is wrapped in an adapter that the
// report reads, so preparing walks the live queries. The printed texts are checked first, then
// that both queries are still open and the master is back on its row. Last, a stored note is
// loaded into a rich view.
TEST(DataSetReport, MasterAndDetailQueriesPrintTheirRowsAndKeepTheCursor)
{
    qxtest::ensureApp();
    test::TempDatabase tmp(QStringLiteral("report"));
    tmp.exec("CREATE TABLE PACIENTE (CODIGO INTEGER NOT NULL PRIMARY KEY, NOMBRE VARCHAR(40), NOTAS BLOB SUB_TYPE TEXT)");
    tmp.exec("CREATE TABLE TURNO (ID INTEGER NOT NULL, CODIGO INTEGER, HORA VARCHAR(5))");
    // Two escapes are stacked here: C++ turns \\''e9 into \''e9, and SQL reads the doubled quote
    // as one, so the column holds \'e9, the RTF code for é.
    tmp.exec(QStringLiteral("INSERT INTO PACIENTE VALUES (1, 'Ana Pérez', '{\\rtf1\\ansi Al\\''e9rgica}')"));
    tmp.exec("INSERT INTO PACIENTE VALUES (2, 'Bruno Díaz', NULL)");
    tmp.exec("INSERT INTO TURNO VALUES (1, 1, '08:00')");
    tmp.exec("INSERT INTO TURNO VALUES (2, 1, '09:30')");
    tmp.exec("INSERT INTO TURNO VALUES (3, 2, '10:15')");

    Query pacientes(&tmp.db(), &tmp.tr());
    pacientes.SQL() = QStringList{"SELECT CODIGO, NOMBRE, NOTAS FROM PACIENTE ORDER BY CODIGO"};
    DataSource source(&pacientes);
    Query turnos(&tmp.db(), &tmp.tr());
    turnos.SQL() = QStringList{"SELECT ID, HORA FROM TURNO WHERE CODIGO = :CODIGO ORDER BY ID"};
    // The detail takes :CODIGO from the master's current row, so its rows change as the master
    // moves: 08:00 and 09:30 for patient 1, 10:15 for patient 2.
    turnos.SetDataSource(&source);
    pacientes.Open();
    turnos.Open();
    pacientes.Last();  // the row the user is on

    DataSetReportData master(QStringLiteral("Paciente1.Query"), &source);
    DataSetReportData detail(QStringLiteral("Turno1.Query"), &turnos);
    TfrReport r;
    TfrPage* page = r.addPage();
    auto* m = page->create<TfrBandView>("Paciente", btMasterData);
    m->setBounds(0, 0, 0, 20);
    // Two names are in play: this one must match addDataSet below, while the expressions in the
    // texts use the name given to the adapter.
    m->dataSetName = "frDBPaciente";
    auto* nombre = page->create<TfrMemoView>("Nombre");
    nombre->setBounds(0, 2, 300, 10);
    nombre->setText("[Paciente1.Query.\"NOMBRE\"]");
    auto* d = page->create<TfrBandView>("Turno", btDetailData);
    d->setBounds(0, 30, 0, 12);
    d->dataSetName = "frDBTurno";
    auto* hora = page->create<TfrMemoView>("Hora");
    hora->setBounds(20, 31, 200, 10);
    hora->setText("Turno [Turno1.Query.\"HORA\"]");
    r.addDataSet("frDBPaciente")->setData(&master);
    r.addDataSet("frDBTurno")->setData(&detail);

    ASSERT_TRUE(r.PrepareReport()) << r.LastError().toStdString();
    ASSERT_EQ(r.prepared().count(), 1);
    EXPECT_EQ(r.prepared().pages[0].texts,
              (QStringList{QStringLiteral("Ana Pérez"), "Turno 08:00", "Turno 09:30", QStringLiteral("Bruno Díaz"),
                           "Turno 10:15"}));
    EXPECT_TRUE(pacientes.Active());
    EXPECT_TRUE(turnos.Active());
    EXPECT_EQ(pacientes.FieldByName("CODIGO").AsInteger(), 2);

    // A rich view takes the stored RTF through the suite's reader.
    auto* rich = page->create<TfrRichView>("Notas");
    // Back to patient 1, because the NOTAS of patient 2 is NULL.
    pacientes.First();
    EXPECT_TRUE(rich->loadRtf(pacientes.FieldByName("NOTAS").AsBytes()));
    EXPECT_TRUE(rich->html.contains(QStringLiteral("Alérgica")));
}
