// The built modules pacientes.qx and prestadores.qx loaded and attached the way the host does
// it: the patients' classes reachable by class name through the host's brokers, one menu entry,
// a provider deleted and renumbered through the other module's entity reaching the patients,
// and every class gone again after Detach. Then the program itself, started headless beside
// the modules, makes the patients' table.
#include "modules/registry/pacientes/tests/ModuleHost.h"

#include "framework/views/UDEBaseForm.h"

#include "platform/ui/Actions.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

using namespace qx;
using namespace pacientes_test;

namespace {

using PacienteModule = ModuleHost<PacienteFixture>;

}  // namespace

TEST_F(PacienteModule, ClassesAreReachableByNameAndCascadesRunAcrossModules)
{
    load(QX_PRESTADORES_MODULE);
    load(QX_PACIENTES_MODULE);
    const LoadedModule& pacientes = *modules.back();

    ASSERT_TRUE(hostE.EntityExists(QStringLiteral("Paciente")));
    TDataEntity* p = hostE.getEntity(QStringLiteral("Paciente"), TEntityType::etMain);
    ASSERT_TRUE(p);
    // The patient with e-mail, by its higher version.
    EXPECT_EQ(p->ClassType()->ClassName(), "TEntidadPaciente1V2");
    EXPECT_EQ(p->NombreEntidad(true), "&Pacientes");
    p->Open();  // the table is made through the host's handler
    ASSERT_TRUE(p->Active());
    std::unique_ptr<TDEBaseForm> form = hostF.getForm(QStringLiteral("Paciente"), TEntityType::etMain);
    ASSERT_TRUE(form);
    EXPECT_EQ(form->FormClassType()->ClassName(), "TPacienteForm");
    QStringList reports;
    hostR.reportNames(QStringLiteral("Paciente"), &reports);
    EXPECT_EQ(reports, QStringList{"Básico"});
    EXPECT_EQ(hostR.GetClass(hostR.GetCCount() - 1)->ClassName(), "TRPacienteBase");

    // One menu entry, though "Prestador" is a valid parent.
    ASSERT_EQ(pacientes.get<module::MenuCountFn>("MenuCount")(), 1);
    TActionList list(nullptr, QStringLiteral("Menu"));
    TAction action(nullptr, QStringLiteral("Entrada"), &list);
    pacientes.get<module::SetMenuActionFn>("SetMenuAction")(0, &action);
    EXPECT_EQ(action.Caption(), "&Pacientes");
    EXPECT_EQ(action.Category, "Paciente");
    QString name;
    pacientes.get<module::ModuleNameFn>("ModuleName")(&name);
    EXPECT_EQ(name, "Pacientes 1.0");

    // The providers' module writes its rows; the patients' statements follow.
    TDataEntity* pr = hostE.getEntity(QStringLiteral("Prestador"), TEntityType::etMain);
    ASSERT_TRUE(pr);
    pr->Open();
    exec("INSERT INTO Prestador (DNI, Apellido, Nombre, Matricula) VALUES (100, 'Ibáñez', 'Laura', 'M-1')");
    exec("INSERT INTO Prestador (DNI, Apellido, Nombre, Matricula) VALUES (200, 'Sosa', 'Raúl', 'M-2')");
    addRow(1, "Acosta", "Eva", 100);
    addRow(2, "Cabrera", "Sol", 200);
    pr->Close();
    pr->Open();
    ASSERT_TRUE(pr->Query->Locate(QStringLiteral("DNI"), 200));
    pr->Query->Edit();
    F(pr, "DNI").SetAsInteger(201);
    pr->Query->Post();
    ASSERT_TRUE(pr->Query->Locate(QStringLiteral("DNI"), 100));
    pr->Query->Delete();
    EXPECT_EQ(column("SELECT DNI || ':' || MEDICO FROM Paciente ORDER BY DNI"), QStringList({"1:0", "2:201"}));
    p->Close();
    p->Open();
    ASSERT_TRUE(p->Query->Locate(QStringLiteral("DNI"), 2));
    EXPECT_EQ(F(p, "NombreMedico").AsString(), "Sosa, Raúl");

    // Another module asking the broker for "Paciente" gets the same class: the clinical
    // histories, opened without a parent, take the patients' entity as theirs.
    load(QX_CHARTS_MODULE);
    TDataEntity* hc = hostE.getEntity(QStringLiteral("HistoriaClinica"), TEntityType::etMain);
    ASSERT_TRUE(hc);
    hc->Open();
    auto* related = qobject_cast<TRelatedDataEntity*>(hc);
    ASSERT_TRUE(related && related->ParentEntity());
    EXPECT_EQ(related->ParentEntity()->ClassType()->ClassName(), "TEntidadPaciente1V2");
    hostE.releaseEntity(hc);

    form.reset();
    hostE.releaseEntity(pr);
    hostE.releaseEntity(p);
    unload();
    EXPECT_FALSE(hostE.EntityExists(QStringLiteral("Paciente")));
    EXPECT_EQ(hostR.reportCount(QStringLiteral("Paciente")), 0);
    const std::unique_ptr<TDEBaseForm> after = hostF.getForm(QStringLiteral("Paciente"), TEntityType::etMain);
    EXPECT_TRUE(!after || after->FormClassType()->ClassName() == "TDEBaseForm");  // the generic window at most
}

TEST(PacienteProgram, HeadlessStartBesideTheModuleMakesThePatientsTable)
{
    test::app();
    QTemporaryDir dir(test::TestTmpDir() + QStringLiteral("/programa-XXXXXX"));
    ASSERT_TRUE(dir.isValid());
    const QString database = dir.filePath(QStringLiteral("consultorio.fdb"));
    ASSERT_TRUE(QFileInfo::exists(QFileInfo(QString::fromUtf8(QX_PROGRAM)).dir().filePath(QStringLiteral("pacientes.qx"))));
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    env.insert(QStringLiteral("QX_USER_FOLDER"), dir.filePath(QStringLiteral("usuario")));
    env.insert(QStringLiteral("QX_USERS_FOLDER"), dir.filePath(QStringLiteral("usuarios")));
    program.setProcessEnvironment(env);
    program.start(QString::fromUtf8(QX_PROGRAM),
                  {QStringLiteral("--headless"), QStringLiteral("--quit-after-setup"), QStringLiteral("--database"), database,
                   QStringLiteral("--settings"), dir.filePath(QStringLiteral("config")),
                   QStringLiteral("--create-database"), QStringLiteral("--create-tables")});
    ASSERT_TRUE(program.waitForFinished(120000));
    const QString err = QString::fromLocal8Bit(program.readAllStandardError());
    EXPECT_EQ(program.exitCode(), 0) << err.toStdString();
    EXPECT_FALSE(err.contains(QStringLiteral("Fallo al cargar"))) << err.toStdString();

    Database db;
    db.SetDatabaseName(database);
    db.SetParams({QStringLiteral("user_name=SYSDBA")});
    db.Open();
    Transaction tr(&db);
    tr.StartTransaction();
    SqlStatement st(&db, &tr);
    st.SetSQLText(QStringLiteral("SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME IN ('PACIENTE', 'PRESTADOR')"));
    st.ExecQuery();
    EXPECT_EQ(st.Field(0).AsInteger(), 2);
    st.Close();
    tr.Commit();
    db.Close();
}
