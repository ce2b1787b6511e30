// The built module turnos.qx loaded and attached beside prestadores.qx and pacientes.qx the
// way the host does it: its classes reachable by class name through the host's brokers, one
// menu entry, patients and providers changed through the other modules' entities reaching
// the appointments, and every class gone again after Detach.
#include "modules/clinical/turnos/tests/TurnoFixture.h"

#include "moduleruntime/tests/ModuleTestSupport.h"

#include "framework/views/UDEBaseForm.h"

#include "platform/ui/Actions.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTabWidget>
#include <QTest>
#include <QThread>

using namespace qx;
using namespace turnos_test;

namespace {

// Adds a host with its own brokers to the appointments fixture. Tests load modules into it and
// then work through the brokers' names, as no module class is used here by its C++ type.
class TurnoModule : public TurnoFixture {
protected:
    test::HostBrokers host;
    // These references bind to members of host, so host has to be declared before them.
    TEntityBroker& hostE = host.hostE;
    TDEFormBroker& hostF = host.hostF;
    TDEReportBroker& hostR = host.hostR;

    void SetUp() override
    {
        // The base goes first because install dereferences data, which this class does not set
        // itself.
        TurnoFixture::SetUp();
        host.install(*data, &prefs);
    }
    void TearDown() override
    {
        // The reverse of SetUp: the host is put back while the fixture beneath it still stands.
        host.restore();
        TurnoFixture::TearDown();
    }
    void load(const char* path) { host.load(path); }
    void unload() { host.unload(); }
    // Asks for the main instance of a class and opens it. A missing class is recorded as a failure
    // but still returns null, since a fatal assertion needs a void function; callers therefore
    // assert the pointer. The caller also releases the entity.
    TDataEntity* opened(const char* clase)
    {
        TDataEntity* e = hostE.getEntity(QString::fromLatin1(clase), TEntityType::etMain);
        EXPECT_TRUE(e) << clase;
        if (e) e->Open();
        return e;
    }
};

}  // namespace

TEST_F(TurnoModule, ClassesAreReachableByNameAndPatientsAndProvidersReachTheAppointments)
{
    load(QX_PRESTADORES_MODULE);
    load(QX_PACIENTES_MODULE);
    load(QX_TURNOS_MODULE);
    // The module loaded last is at the back of the list. The reference is good until unload.
    const test::LoadedModule& turnos = *host.modules.back();

    ASSERT_TRUE(hostE.EntityExists(QStringLiteral("Turno")));
    // The tables are made through the host's handler.
    for (const char* clase : {"Prestador", "Paciente", "Turno"}) {
        // Opening and releasing each class once is enough to have its table before the plain
        // INSERT statements below.
        TDataEntity* e = hostE.getEntity(QString::fromLatin1(clase), TEntityType::etOther);
        ASSERT_TRUE(e) << clase;
        e->Open();
        hostE.releaseEntity(e);
    }
    // Provider 100 has a length of 30 minutes and provider 200 has none. The new appointment
    // further down relies on the 30.
    exec("INSERT INTO Prestador (DNI, Apellido, Nombre, Matricula, DurTurno) VALUES (100, 'Ibáñez', 'Laura', 'M-1', 30)");
    exec("INSERT INTO Prestador (DNI, Apellido, Nombre, Matricula) VALUES (200, 'Sosa', 'Raúl', 'M-2')");
    exec("INSERT INTO Paciente (DNI, Apellido, Nombre, HC, Medico) VALUES (20111222, 'Gómez', 'Ana', 20111222, 0)");
    exec("INSERT INTO Paciente (DNI, Apellido, Nombre, HC, Medico) VALUES (1000000, 'Ruiz', 'Eva', 1000000, 0)");
    addTurno(1, At(9, 0), At(9, 30), 20111222, 100);
    addTurno(2, At(10, 0), At(10, 15), 1000000, 200);
    // Rows 1 and 2 were numbered by hand, so the generator is moved past them. The next
    // appointment gets 3, as the final query expects.
    exec("SET GENERATOR scTurno TO 2");
    TDataEntity* pr = opened("Prestador");
    TDataEntity* p = opened("Paciente");
    TDataEntity* t = opened("Turno");
    ASSERT_TRUE(t && p && pr);
    EXPECT_EQ(t->ClassType()->ClassName(), "TEntidadTurno");
    EXPECT_EQ(t->NombreEntidad(true), "&Turnos");
    std::unique_ptr<TDEBaseForm> form = hostF.getForm(QStringLiteral("Turno"), TEntityType::etMain);
    ASSERT_TRUE(form);
    EXPECT_EQ(form->FormClassType()->ClassName(), "TTurnoForm");
    EXPECT_EQ(hostR.reportCount(QStringLiteral("Turno")), 1);

    // The module's functions are fetched by name and cast to the given type, so name and type must
    // both agree with what the module exports.
    ASSERT_EQ(turnos.get<module::MenuCountFn>("MenuCount")(), 1);
    TActionList list(nullptr, QStringLiteral("Menu"));
    TAction action(nullptr, QStringLiteral("Entrada"), &list);
    // Index 0 is the one entry the count above allows. The module fills in the caption and
    // category of the action it is handed.
    turnos.get<module::SetMenuActionFn>("SetMenuAction")(0, &action);
    EXPECT_EQ(action.Caption(), "&Turnos");
    EXPECT_EQ(action.Category, "Turno");
    QString name;
    turnos.get<module::ModuleNameFn>("ModuleName")(&name);
    EXPECT_EQ(name, "Turnos 1.0");

    // A new appointment through the module's entity takes the provider's length.
    t->Query->Insert();
    F(t, "PACIENTE").SetAsInteger(1000000);
    // Choosing the provider is what sets FIN; the test never writes that field.
    F(t, "PRESTADOR").SetAsInteger(100);
    // The module's own copy of the clock: the system's.
    EXPECT_EQ(Minute(F(t, "FIN").AsDateTime()), Minute(F(t, "INICIO").AsDateTime() + 30 / 1440.0));
    t->Query->Post();
    ASSERT_FALSE(t->LastApplyFailed()) << texts().join(" | ").toStdString();

    ASSERT_TRUE(pr->Query->Locate(QStringLiteral("DNI"), 200));
    pr->Query->Edit();
    // The key of a provider with an appointment is changed, so appointment 2 has to follow from
    // 200 to 201.
    F(pr, "DNI").SetAsInteger(201);
    pr->Query->Post();
    ASSERT_TRUE(pr->Query->Locate(QStringLiteral("DNI"), 100));
    // Provider 100 has the new appointment, which must survive without a provider.
    pr->Query->Delete();
    ASSERT_TRUE(p->Query->Locate(QStringLiteral("DNI"), 20111222));
    p->Query->Delete();
    EXPECT_FALSE(pr->LastApplyFailed() || p->LastApplyFailed()) << texts().join(" | ").toStdString();
    // Appointment 1 went with patient 20111222, appointment 2 follows its provider to 201, and
    // appointment 3 lost provider 100, so COALESCE shows 'x' for its null.
    EXPECT_EQ(column("SELECT Numero || ':' || Paciente || ':' || COALESCE(Prestador, 'x') FROM Turno ORDER BY Numero"),
              QStringList({"2:1000000:201", "3:1000000:x"}));

    // The form and the entities run code that lives in the modules, so they have to go before
    // unload.
    form.reset();
    for (TDataEntity* e : {t, p, pr}) hostE.releaseEntity(e);
    unload();
    EXPECT_FALSE(hostE.EntityExists(QStringLiteral("Turno")));
    EXPECT_EQ(hostR.reportCount(QStringLiteral("Turno")), 0);
    // With the class gone the broker may give no form or the plain base form; both are accepted.
    const std::unique_ptr<TDEBaseForm> after = hostF.getForm(QStringLiteral("Turno"), TEntityType::etMain);
    EXPECT_TRUE(!after || after->FormClassType()->ClassName() == "TDEBaseForm");
}

TEST_F(TurnoModule, RegistersAvailabilityFirstAndItsSettingsPageGivesTheLength)
{
    // The setting is in place before the module loads, and the insert below shows its effect.
    prefs.values[QStringLiteral("Turnos|Duracion")] = QStringLiteral("40");
    load(QX_TURNOS_MODULE);
    const test::LoadedModule& turnos = *host.modules.back();
    // -1 means not found. A missing "Turno" also fails the check, since no index from 0 up is
    // below -1.
    int disp = -1, turno = -1;
    for (int i = 0; i < hostE.ClassCount(); ++i) {
        if (hostE.GetClass(i)->Clase() == "DisponibilidadTurno") disp = i;
        if (hostE.GetClass(i)->Clase() == "Turno") turno = i;
    }
    EXPECT_TRUE(disp >= 0 && disp < turno) << disp << " " << turno;
    // Only "Turno" is a menu entry.
    EXPECT_EQ(turnos.get<module::MenuCountFn>("MenuCount")(), 1);
    ASSERT_TRUE(turnos.get<module::BoolFn>("HasConfigForm")());
    // The tab widget belongs to the test and outlives the module, so the test can see that
    // unloading took the page away.
    QTabWidget tabs;
    turnos.get<module::ConfigFormFn>("SetConfigForm")(&tabs);
    ASSERT_EQ(tabs.count(), 1);
    EXPECT_EQ(tabs.tabText(0), "Turnos");

    TDataEntity* t = opened("Turno");
    TDataEntity* d = opened("DisponibilidadTurno");
    ASSERT_TRUE(t && d);
    // No provider is chosen here, so the length comes from the setting: 40 minutes instead of a
    // provider's own.
    t->Query->Insert();
    EXPECT_EQ(Minute(F(t, "FIN").AsDateTime()), Minute(F(t, "INICIO").AsDateTime() + 40 / 1440.0));
    // The row served only to read its defaults and is dropped unposted.
    t->Query->Cancel();
    hostE.releaseEntity(d);
    hostE.releaseEntity(t);
    unload();
    EXPECT_EQ(tabs.count(), 0) << "the page goes with the module";
    EXPECT_FALSE(hostE.EntityExists(QStringLiteral("DisponibilidadTurno")));
}

namespace {

// The names of this process's threads.
QStringList threadNames()
{
    QStringList out;
    // On Linux each directory here is one thread of the process, named by its id, and its comm
    // file holds the thread's name and a line end, hence the trimming.
    for (const QString& t : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile f(QStringLiteral("/proc/self/task/%1/comm").arg(t));
        // A thread can end between the listing and the open; its file is then gone and it is
        // skipped.
        if (f.open(QIODevice::ReadOnly)) out << QString::fromUtf8(f.readAll()).trimmed();
    }
    return out;
}

}  // namespace

TEST_F(TurnoModule, UnloadingStopsAndJoinsBothWorkersWhileTheyWork)
{
    // The preferences must be set before the module is loaded, for the workers to find generation
    // on and Monday hours to fill.
    prefs.values[QStringLiteral("Turnos|DisponibilidadGen")] = QStringLiteral("1");
    prefs.values[QStringLiteral("Turnos|DisponibilidadMax")] = QStringLiteral("0000");
    prefs.values[QStringLiteral("Turnos/lun|me")] = QStringLiteral("08:00");
    prefs.values[QStringLiteral("Turnos/lun|ms")] = QStringLiteral("12:00");
    load(QX_PRESTADORES_MODULE);
    load(QX_TURNOS_MODULE);
    for (const char* clase : {"Prestador", "Turno"}) {
        TDataEntity* e = hostE.getEntity(QString::fromLatin1(clase), TEntityType::etOther);
        ASSERT_TRUE(e) << clase;
        e->Open();
        hostE.releaseEntity(e);
    }
    // Several providers with short appointments give each generated day more work.
    for (int p = 1; p <= 5; ++p)
        exec(QStringLiteral("INSERT INTO Prestador (DNI, Apellido, Nombre, Matricula, DurTurno) VALUES (%1, 'P', 'N', 'M', 15)").arg(p));
    TDataEntity* d = opened("DisponibilidadTurno");
    ASSERT_TRUE(d);
    // A day filter a year ahead keeps the range worker busy.
    TFieldMatchList fm;
    // From 30 to 400 days ahead is 371 days with both ends, far more than can be made before the
    // unload.
    fm.Add(&F(d, "DIA"), QStringLiteral(">="), Variant::FromDateTime(Date() + 30));
    fm.Add(&F(d, "DIA"), QStringLiteral("<="), Variant::FromDateTime(Date() + 400));
    d->Filter(fm, false);
    QElapsedTimer t;
    t.start();
    // Waits until both threads exist and three days are stored, so the unload meets workers
    // already at work. qWait keeps the main thread's events running meanwhile, and after ten
    // seconds the loop gives up and leaves the verdict to the check below.
    while (!(threadNames().contains("DispGlobal") && threadNames().contains("DispRango") &&
             column("SELECT COUNT(DISTINCT Dia) FROM DispTGen").value(0).toInt() >= 3) &&
           t.elapsed() < 10000)
        QTest::qWait(20);
    EXPECT_TRUE(threadNames().contains("DispGlobal") && threadNames().contains("DispRango")) << threadNames().join(" ").toStdString();
    hostE.releaseEntity(d);
    // The clock starts again here so that it measures the unload alone.
    t.restart();
    unload();
    EXPECT_LT(t.elapsed(), 4000);
    // A joined thread leaves the process list a moment later, in the threading library's
    // own exit code.
    t.restart();
    while ((threadNames().contains("DispGlobal") || threadNames().contains("DispRango")) && t.elapsed() < 1000) QThread::msleep(5);
    EXPECT_FALSE(threadNames().contains("DispGlobal") || threadNames().contains("DispRango")) << threadNames().join(" ").toStdString();
}
