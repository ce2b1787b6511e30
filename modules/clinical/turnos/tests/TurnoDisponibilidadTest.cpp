// Availability on embedded Firebird: days generated from the settings' hours and from work
// schedules with exceptions, slots counted against the appointments, the cascades, the range
// a day filter asks for, purging and emptying, and the module lock around it all.
#include "modules/clinical/turnos/tests/TurnoDispFixture.h"

#include "platform/db/Database.h"
#include "platform/db/Transaction.h"

#include <QRegularExpression>
#include <QSet>
#include <future>
#include <thread>

using namespace qx;
using namespace turnos_test;


// ---------------------------------------------------------------------------------------------
// Generation

TEST_F(DispFixture, AWeekFromTheSettingsHoursGivesEveryProviderItsSlots)
{
    withDisp();
    TEntidadDisponibilidadTurno* d = disp();
    // The end carries 0.7 of a day, which is dropped, so the range covers the whole days 10 to 16.
    d->GenerarRango(EncodeDate(2024, 3, 10), EncodeDate(2024, 3, 16) + 0.7);
    // Monday 11: 8 hours; Tuesday 12: 9 hours; no hours on the other days. 100 has 30
    // minutes, 200 none and 400 zero (the settings' 30), 300 45 minutes, 500 -20 (20).
    EXPECT_TRUE(logged.isEmpty()) << logged.join("\n").toStdString();
    // An entry reads provider:day:slots. Monday's 480 minutes make 16 slots of 30 or 24 of 20;
    // Tuesday's 540 make 18 of 30, 27 of 20 or 12 of 45. A day without hours has no slots and so
    // no entry.
    EXPECT_EQ(counts(), QStringList({"100:11:16", "100:12:18", "200:11:16", "200:12:18", "300:11:12", "300:12:12",
                                     "400:11:16", "400:12:18", "500:11:24", "500:12:27"}));
    // Monday's hours are two blocks of four hours, and a slot is made as long as its start lies
    // inside the block. 240 / 45 is 5.33, so a sixth slot starts at 11:45 and runs on to 12:30,
    // and the evening block ends the same way at 20:30. That gives 300 twelve slots rather than
    // ten.
    EXPECT_EQ(slotsOf(11, "Prestador = 300"),
              QStringList({"300 08:00-08:45=0", "300 08:45-09:30=0", "300 09:30-10:15=0", "300 10:15-11:00=0",
                           "300 11:00-11:45=0", "300 11:45-12:30=0", "300 16:00-16:45=0", "300 16:45-17:30=0",
                           "300 17:30-18:15=0", "300 18:15-19:00=0", "300 19:00-19:45=0", "300 19:45-20:30=0"}));
    // Every day of the range is registered per provider, with its weekday (1 = Sunday).
    const QStringList reg = register_();
    // Seven days by five providers. Days without hours are registered too, since otherwise a later
    // range could not tell an empty day from one that was never generated.
    EXPECT_EQ(reg.size(), 35);
    // An entry reads day:provider:schedule:weekday, where schedule 0 stands for the settings'
    // hours.
    EXPECT_TRUE(reg.contains("10:100:0:1") && reg.contains("11:300:0:2") && reg.contains("16:500:0:7"))
        << reg.join(" ").toStdString();
    // Registered days are left alone by the next range; a day whose register rows went (as
    // the schedule cascades drop them) is generated again.
    exec("DELETE FROM DisponibilidadT WHERE Prestador = 100 AND Dia = '2024/03/11'");
    d->GenerarRango(EncodeDate(2024, 3, 11), EncodeDate(2024, 3, 12));
    // The slots are gone but their rows in DispTGen are not, and GenerarRango goes by those rows,
    // so the hole stays.
    EXPECT_FALSE(counts().contains("100:11:16"));
    exec("DELETE FROM DispTGen WHERE Dia = '2024/03/11'");
    // The half day is dropped here as well: noon of the 11th generates the whole day from 08:00.
    d->GenerarDia(EncodeDate(2024, 3, 11) + 0.5);
    EXPECT_TRUE(counts().contains("100:11:16"));
    // -1 marks a slot whose appointments have not been counted. GenerarDia only writes the slots,
    // while those GenerarRango left above already read 0, so the range call also counts.
    EXPECT_EQ(slotsOf(11, "Prestador = 100").first(), "100 08:00-08:30=-1");
    broker.releaseEntity(d);
}

// Schedules take the place of the settings' hours for the providers that have one. The periods of
// the day's weekday are taken, absences are cut out, extra time is joined on, and the remaining
// time is divided by the provider's own minutes.
TEST_F(DispFixture, WorkSchedulesGiveTheirPeriodsWithExceptions)
{
    withDisp(true);
    exec("INSERT INTO HORARIO VALUES (1, 'Mañanas')");
    exec("INSERT INTO HORARIO VALUES (2, 'Tardes')");
    // The columns are schedule, weekday, start and end. Weekday 2 is Monday, and 1899/12/30 is day
    // zero of a TDateTime, so the stored value is a bare time of day.
    exec("INSERT INTO PERIODO VALUES (1, 2, '1899/12/30 08:00', '1899/12/30 12:00')");
    exec("INSERT INTO PERIODO VALUES (1, 3, '1899/12/30 09:00', '1899/12/30 10:00')");
    exec("INSERT INTO PERIODO VALUES (2, 2, '1899/12/30 14:00', '1899/12/30 15:00')");
    // Monday 11: away 10 to 11, extra 11:30 to 13; a two-day absence from Tuesday noon.
    exec("INSERT INTO EXCEPCION VALUES (1, 1, '2024/03/11 10:00', '2024/03/11 11:00')");
    // The second column is the kind of exception: 0 adds time, 1 takes it away. This extra time
    // overlaps the period from 11:30 to 12:00, which must not produce a slot twice.
    exec("INSERT INTO EXCEPCION VALUES (1, 0, '2024/03/11 11:30', '2024/03/11 13:00')");
    // The absence starts within Tuesday's 09:00 to 10:00 period and ends at the midnight that
    // opens the 14th, so Tuesday keeps its first half hour only.
    exec("INSERT INTO EXCEPCION VALUES (1, 1, '2024/03/12 09:30', '2024/03/14 00:00')");
    // This leaves 14:30 to 15:00 of the single hour in schedule 2. One slot of 45 minutes starts
    // in it and is kept whole, ending at 15:15, after the period does.
    exec("INSERT INTO EXCEPCION VALUES (2, 1, '2024/03/11 14:00', '2024/03/11 14:30')");
    exec("UPDATE Prestador SET Horario = 1 WHERE DNI = 100");
    exec("UPDATE Prestador SET Horario = 2 WHERE DNI = 300");
    TEntidadDisponibilidadTurno* d = disp();
    d->GenerarRango(EncodeDate(2024, 3, 10), EncodeDate(2024, 3, 16));
    // 08:00 to 12:00 less 10:00 to 11:00 plus 11:30 to 13:00 gives 08:00 to 10:00 and 11:00 to
    // 13:00, that is four slots of 30 minutes in each part.
    EXPECT_EQ(slotsOf(11, "Prestador = 100"),
              QStringList({"100 08:00-08:30=0", "100 08:30-09:00=0", "100 09:00-09:30=0", "100 09:30-10:00=0",
                           "100 11:00-11:30=0", "100 11:30-12:00=0", "100 12:00-12:30=0", "100 12:30-13:00=0"}));
    EXPECT_EQ(slotsOf(12, "Prestador = 100"), QStringList({"100 09:00-09:30=0"}));
    EXPECT_EQ(slotsOf(11, "Prestador = 300"), QStringList({"300 14:30-15:15=0"}));
    // Providers without a schedule keep the settings' hours, without schedule exceptions.
    EXPECT_EQ(slotsOf(11, "Prestador = 200").size(), 16);
    const QStringList reg = register_();
    // The register keeps the schedule each day was made from. The cascades rely on it to find the
    // days of a schedule that is deleted.
    EXPECT_TRUE(reg.contains("11:100:1:2") && reg.contains("11:300:2:2") && reg.contains("11:200:0:2"))
        << reg.join(" ").toStdString();
    // Schedule 1 has periods for Monday and Tuesday only, so days 13 to 16 give provider 100
    // nothing, whatever the settings' hours say.
    EXPECT_TRUE(counts().filter(QRegularExpression("^100:1[3-6]:")).isEmpty()) << counts().join(" ").toStdString();
    broker.releaseEntity(d);
}

// With no provider class registered, a day still gets one set of slots and one register row, both
// under provider 0 and with the settings' length: nine hours on Tuesday the 12th make 18 slots of
// 30 minutes.
TEST_F(DispFixture, WithoutProvidersTheSlotsHaveProviderZero)
{
    withDisp(false, false, false);
    TEntidadDisponibilidadTurno* d = disp();
    d->GenerarDia(EncodeDate(2024, 3, 12));
    EXPECT_EQ(slotsOf(12).size(), 18);
    EXPECT_EQ(slotsOf(12).first(), "0 09:00-09:30=-1");
    EXPECT_EQ(register_(), QStringList({"12:0:0:3"}));
    // No appointment class: counting marks every uncounted slot free.
    d->VerificarActuales();
    // A single distinct value of 0 shows that no slot was left at -1, even though there was
    // nothing to count against.
    EXPECT_EQ(column("SELECT DISTINCT Entregado FROM DisponibilidadT"), QStringList({"0"}));
    broker.releaseEntity(d);
}

// Generating a day is one unit of work: when reading the periods fails halfway, neither the slots
// nor the register may change, and the module lock must be given back. A lock kept after an error
// would block later work on the availability.
TEST_F(DispFixture, AFailingDayIsRolledBackAndLeavesTheLockFree)
{
    withDisp(true);
    exec("INSERT INTO HORARIO VALUES (1, 'Mañanas')");
    exec("INSERT INTO PERIODO VALUES (1, 2, '1899/12/30 08:00', '1899/12/30 12:00')");
    exec("UPDATE Prestador SET Horario = 1 WHERE DNI = 300");
    TEntidadDisponibilidadTurno* d = disp();
    d->GenerarDia(EncodeDate(2024, 3, 11));
    // Four hours in slots of 45 minutes make six, the last one starting at 11:45. This is the
    // state the failed run has to preserve.
    ASSERT_EQ(slotsOf(11, "Prestador = 300").size(), 6);
    TEntidadPeriodoT::OnOpen() = [] { throw qx::Exception(QStringLiteral("sin periodos")); };
    // The call stands without a catch, so an exception that got out of GenerarDia would fail the
    // test here.
    d->GenerarDia(EncodeDate(2024, 3, 11));
    EXPECT_TRUE(lockIsFree());
    // The day's former slots and register rows are still there.
    EXPECT_EQ(slotsOf(11, "Prestador = 300").size(), 6);
    // One row for each of the five providers, including those on the settings' hours.
    EXPECT_EQ(register_().size(), 5);
    broker.releaseEntity(d);
}

// ---------------------------------------------------------------------------------------------
// Counting

TEST_F(DispFixture, SlotsCountTheAppointmentsThatStartInThem)
{
    withDisp();
    TEntidadDisponibilidadTurno* d = disp();
    struct Turno {
        // The start has seconds because the cases probe how far from a slot's start an appointment
        // may begin and still be counted in it.
        int h, m, s, minutos, prestador;
        int estado = 1;
    };
    struct Case {
        const char* caso;
        QList<Turno> turnos;
        // The values read as follows: 0 is free, a positive number is how many appointments start
        // in the slot, and -2 is a slot where none starts but an earlier one runs on into it. For
        // example, 10:00 to 11:00 gives 1 at 10:00 and -2 at 10:30. The tolerance applies to the
        // end too: 40 seconds past 10:30 leave the next slot free, 50 seconds cover it.
        QStringList esperado;  // slots of provider 100 at 10:00 and 10:30, then provider 0 at 10:00
    } const cases[] = {
        {"none", {}, {"100 10:00-10:30=0", "100 10:30-11:00=0", "0 10:00-10:30=0"}},
        {"one hour: taken, then covered",
         {{10, 0, 0, 60, 100}},
         {"100 10:00-10:30=1", "100 10:30-11:00=-2", "0 10:00-10:30=0"}},
        {"40 s late still counts", {{10, 0, 40, 30, 100}}, {"100 10:00-10:30=1", "100 10:30-11:00=0", "0 10:00-10:30=0"}},
        {"50 s late does not, and covers the next",
         {{10, 0, 50, 30, 100}},
         {"100 10:00-10:30=0", "100 10:30-11:00=-2", "0 10:00-10:30=0"}},
        {"40 s early counts", {{9, 59, 20, 30, 100}}, {"100 10:00-10:30=1", "100 10:30-11:00=0", "0 10:00-10:30=0"}},
        {"50 s early covers", {{9, 59, 10, 30, 100}}, {"100 10:00-10:30=-2", "100 10:30-11:00=0", "0 10:00-10:30=0"}},
        {"two at once",
         {{10, 0, 0, 30, 100}, {10, 0, 0, 15, 100}},
         {"100 10:00-10:30=2", "100 10:30-11:00=0", "0 10:00-10:30=0"}},
        {"cancelled still counts", {{10, 0, 0, 30, 100, -2}}, {"100 10:00-10:30=1", "100 10:30-11:00=0", "0 10:00-10:30=0"}},
        {"another provider", {{10, 0, 0, 30, 200}}, {"100 10:00-10:30=0", "100 10:30-11:00=0", "0 10:00-10:30=0"}},
        {"no provider counts in provider 0",
         {{10, 0, 0, 30, 0}},
         {"100 10:00-10:30=0", "100 10:30-11:00=0", "0 10:00-10:30=1"}},
    };
    for (const Case& c : cases) {
        // Both tables are emptied for each case, because an appointment left from the case before
        // would be counted in the new slots.
        exec("DELETE FROM Turno");
        exec("DELETE FROM DisponibilidadT");
        addSlot(100, 10, 0);
        addSlot(100, 10, 30);
        addSlot(0, 10, 0);
        int n = 0;
        for (const Turno& t : c.turnos) {
            // A TDateTime counts days, so seconds are divided by 86400 and minutes by 1440.
            const TDateTime ini = At(t.h, t.m) + t.s / 86400.0;
            addTurno(++n, ini, ini + t.minutos / 1440.0, 20111222, t.prestador, t.estado);
            // An appointment without a provider is stored with NULL, not with 0. Counting has to
            // match that NULL to the slots of provider 0.
            if (!t.prestador) exec(QStringLiteral("UPDATE Turno SET Prestador = NULL WHERE Numero = %1").arg(n));
        }
        d->VerificarActuales();
        // Provider 100 comes first and provider 0 is appended, the order in which the expected
        // lists are written.
        QStringList got = slotsOf(11, "Prestador = 100");
        got << slotsOf(11, "Prestador = 0");
        EXPECT_EQ(got, c.esperado) << c.caso;
    }
    // The cases above did change slots on the 11th, so an empty list here means that the counting
    // run cleared the list itself once it had told the entities.
    EXPECT_EQ(turnos::DiasCambiados().dias, QList<QDate>()) << "announced and emptied";
    broker.releaseEntity(d);
}

// A counting run collects the days it changed and tells the entities once at the end, so a window
// refreshes one time and not once per slot.
TEST_F(DispFixture, CountingAnnouncesTheChangedDaysOnce)
{
    withDisp();
    TEntidadDisponibilidadTurno* d = disp(TEntityType::etMain);
    QList<QList<QDate>> vistos;
    // The list of changed days is read inside the callback because it holds them only while the
    // change is being announced; after the run it is empty.
    d->OnEntityChanged = [&](TDataEntity*) { vistos << turnos::DiasCambiados().dias; };
    addSlot(100, 10, 0, -1, 11);
    addSlot(100, 10, 30, -1, 11);
    addSlot(100, 10, 0, -1, 13);
    // This slot is already counted as 0, so the run leaves it alone and the 14th must not be
    // announced.
    addSlot(100, 11, 0, 0, 14);
    d->VerificarActuales();
    // One call with two days: the 11th appears once although two of its slots were counted.
    EXPECT_EQ(vistos, QList<QList<QDate>>({{QDate(2024, 3, 11), QDate(2024, 3, 13)}}));
    d->VerificarActuales();
    EXPECT_EQ(vistos.size(), 1) << "nothing counted, nothing announced";
    broker.releaseEntity(d);
}

// ---------------------------------------------------------------------------------------------
// Cascades

TEST_F(DispFixture, AppointmentChangesMarkTheSlotsTheyTouch)
{
    withDisp();
    TEntidadTurno* t = turno();
    // Eighteen slots, six for each of the three providers from 9:00 to 11:30, all counted as 0.
    // Any -1 found afterwards was therefore written by the cascade under test.
    auto reset = [this] {
        exec("DELETE FROM DisponibilidadT");
        for (int p : {100, 200, 0})
            for (int h = 9; h <= 11; ++h) addSlot(p, h, 0, 0), addSlot(p, h, 30, 0);
    };
    auto marked = [this] {
        // The hour and minute are joined without padding, so ten o'clock reads 10:0.
        return column(
            "SELECT Prestador || ' ' || EXTRACT(HOUR FROM Inicio) || ':' || EXTRACT(MINUTE FROM Inicio) "
            "FROM DisponibilidadT WHERE Entregado = -1 ORDER BY Prestador, Inicio");
    };
    reset();
    t->Query->Insert();
    F(t, "PACIENTE").SetAsInteger(20111222);
    F(t, "PRESTADOR").SetAsInteger(100);
    F(t, "INICIO").SetAsDateTime(At(10, 0));
    F(t, "FIN").SetAsDateTime(At(11, 0));
    t->Query->Post();
    ASSERT_FALSE(t->LastApplyFailed()) << texts().join(" | ").toStdString();
    // An hour from 10:00 touches two slots. The one at 11:00 starts where the appointment ends and
    // is left alone. Provider 0 is marked along with provider 100, while 200 is not.
    EXPECT_EQ(marked(), QStringList({"0 10:0", "0 10:30", "100 10:0", "100 10:30"}));
    reset();
    t->Query->Edit();
    F(t, "PRESTADOR").SetAsInteger(200);
    F(t, "INICIO").SetAsDateTime(At(9, 0));
    F(t, "FIN").SetAsDateTime(At(9, 30));
    t->Query->Post();
    ASSERT_FALSE(t->LastApplyFailed()) << texts().join(" | ").toStdString();
    // A change marks both the old place and the new one, since the old slots lose an appointment
    // and the new ones gain it. Marking the new ones only would leave 100 shown as taken from
    // 10:00 to 11:00.
    EXPECT_EQ(marked(), QStringList({"0 9:0", "0 10:0", "0 10:30", "100 10:0", "100 10:30", "200 9:0"}));
    reset();
    t->Query->Delete();
    ASSERT_FALSE(t->LastApplyFailed()) << texts().join(" | ").toStdString();
    // Deleting goes by the values last stored, so only 9:00 of provider 200 and of provider 0 is
    // marked.
    EXPECT_EQ(marked(), QStringList({"0 9:0", "200 9:0"}));
    broker.releaseEntity(t);
}

// Dropping a day's register rows is how the cascades ask for it to be generated again. Each step
// changes a period, an exception, a schedule or a provider through its entity and compares which
// rows disappeared.
TEST_F(DispFixture, ScheduleAndProviderChangesDropTheDaysTheyTouch)
{
    withDisp(true);
    exec("INSERT INTO HORARIO VALUES (1, 'Mañanas')");
    exec("INSERT INTO HORARIO VALUES (2, 'Tardes')");
    exec("INSERT INTO PERIODO VALUES (1, 2, '1899/12/30 08:00', '1899/12/30 12:00')");
    exec("INSERT INTO EXCEPCION VALUES (1, 1, '2024/03/12 10:00', '2024/03/13 11:00')");
    auto fill = [this] {
        exec("DELETE FROM DispTGen");
        // Days 10 to 16 (weekdays 1 to 7) for provider 100 with schedule 1, 200 with 2.
        for (int day = 10; day <= 16; ++day)
            for (auto [p, h] : {std::pair{100, 1}, std::pair{200, 2}})
                exec(QStringLiteral("INSERT INTO DispTGen VALUES ('%1', %2, %3, %4)")
                         .arg(SqlDateTime(EncodeDate(2024, 3, day)))
                         .arg(p)
                         .arg(h)
                         .arg(day - 9));
    };
    auto gone = [this] {
        QStringList all;
        for (int day = 10; day <= 16; ++day)
            for (int p : {100, 200}) all << QStringLiteral("%1:%2").arg(day).arg(p);
        const QStringList kept = column("SELECT EXTRACT(DAY FROM Dia) || ':' || Prestador FROM DispTGen");
        QStringList out;
        // Walking the full list keeps the result ordered by day and then provider, so it can be
        // compared without sorting.
        for (const QString& k : all)
            if (!kept.contains(k)) out << k;
        return out;
    };
    TDataEntity* h = broker.getEntity(QStringLiteral("Horario"), TEntityType::etMain);
    h->Open();
    // The schedule has to be on its row before the two entities below are opened under it.
    ASSERT_TRUE(h->Query->Locate(QStringLiteral("CODIGO"), 1));
    // The periods and exceptions as a schedule window shows them: main instances under the
    // schedule, which carry the availability's statements.
    auto* per = dynamic_cast<TRelatedDataEntity*>(broker.getEntity(QStringLiteral("PeriodoHorario"), TEntityType::etMain));
    auto* exc = dynamic_cast<TRelatedDataEntity*>(broker.getEntity(QStringLiteral("ExcepcionHorario"), TEntityType::etMain));
    ASSERT_TRUE(per && exc);
    per->SetFilterParent(dynamic_cast<TRelatedDataEntity*>(h));
    exc->SetFilterParent(dynamic_cast<TRelatedDataEntity*>(h));
    per->Open();
    exc->Open();
    struct Step {
        const char* caso;
        std::function<void()> hacer;
        QStringList dropped;
    };
    auto post = [&](TDataEntity* e, std::function<void()> set) {
        set();
        e->Query->Post();
        // A Post that fails in the database is reported by this flag and not by an exception, so
        // it has to be asked for after each one.
        EXPECT_FALSE(e->LastApplyFailed()) << e->ClaseEntidad().toStdString() << " " << texts().join(" | ").toStdString();
    };
    // The steps build on each other and must stay in this order: the period deleted on Wednesday
    // is the one the first step inserted, and the exception deleted last is the one moved to the
    // 16th. Both providers lose the day each time, although 200 is registered with schedule 2.
    const Step steps[] = {
        {"period inserted on Wednesday",
         [&] {
             post(per, [&] {
                 per->Query->Insert();
                 F(per, "DIA").SetAsInteger(4);
                 F(per, "INICIO").SetAsDateTime(EncodeTime(8, 0, 0));
                 F(per, "FIN").SetAsDateTime(EncodeTime(9, 0, 0));
             });
         },
         {"13:100", "13:200"}},
        {"period moved from Monday to Friday",
         [&] {
             ASSERT_TRUE(per->Query->Locate(QStringLiteral("DIA"), 2));
             post(per, [&] {
                 per->Query->Edit();
                 // Moving from weekday 2 to 6 drops Monday the 11th, which loses the period, and
                 // Friday the 15th, which gains it.
                 F(per, "DIA").SetAsInteger(6);
             });
         },
         {"11:100", "11:200", "15:100", "15:200"}},
        {"period deleted on Wednesday",
         [&] {
             ASSERT_TRUE(per->Query->Locate(QStringLiteral("DIA"), 4));
             per->Query->Delete();
         },
         {"13:100", "13:200"}},
        {"exception inserted on the 15th",
         [&] {
             post(exc, [&] {
                 exc->Query->Insert();
                 F(exc, "TIPO").SetAsInteger(1);
                 F(exc, "INICIO").SetAsDateTime(At(8, 0, 15));
                 F(exc, "FIN").SetAsDateTime(At(9, 0, 15));
             });
         },
         {"15:100", "15:200"}},
        {"exception moved from 12-13 to the 16th",
         [&] {
             // The exception is found by its exact start, 10:00 on the 12th. It ran until 11:00 on
             // the 13th, so the move drops both old days as well as the new one.
             ASSERT_TRUE(exc->Query->Locate(QStringLiteral("INICIO"), Variant::FromDateTime(At(10, 0, 12))));
             post(exc, [&] {
                 exc->Query->Edit();
                 F(exc, "INICIO").SetAsDateTime(At(8, 0, 16));
                 F(exc, "FIN").SetAsDateTime(At(9, 0, 16));
             });
         },
         {"12:100", "12:200", "13:100", "13:200", "16:100", "16:200"}},
        {"exception deleted",
         [&] {
             ASSERT_TRUE(exc->Query->Locate(QStringLiteral("INICIO"), Variant::FromDateTime(At(8, 0, 16))));
             exc->Query->Delete();
         },
         {"16:100", "16:200"}},
    };
    for (const Step& s : steps) {
        fill();
        s.hacer();
        EXPECT_EQ(gone(), s.dropped) << s.caso;
    }
    // The schedule itself, then a provider.
    fill();
    // Plain SQL runs none of the entities' cascades. The register stays as filled, and what is
    // missing afterwards comes from deleting the schedule alone.
    exec("DELETE FROM EXCEPCION");
    exec("DELETE FROM PERIODO");
    exc->Close();
    per->Close();
    h->Close();
    h->Open();
    ASSERT_TRUE(h->Query->Locate(QStringLiteral("CODIGO"), 2));
    h->Query->Delete();
    EXPECT_FALSE(h->LastApplyFailed()) << texts().join(" | ").toStdString();
    QStringList all200;
    for (int day = 10; day <= 16; ++day) all200 << QStringLiteral("%1:200").arg(day);
    // All seven days go for provider 200, whose rows carry schedule 2; the rows of schedule 1
    // stay.
    EXPECT_EQ(gone(), all200) << "schedule deleted";
    // The period and exception entities are released before the schedule they use as their parent.
    broker.releaseEntity(exc);
    broker.releaseEntity(per);
    broker.releaseEntity(h);
    fill();
    TDataEntity* p = broker.getEntity(QStringLiteral("Prestador"), TEntityType::etMain);
    p->Open();
    ASSERT_TRUE(p->Query->Locate(QStringLiteral("DNI"), 100));
    p->Query->Delete();
    EXPECT_FALSE(p->LastApplyFailed()) << texts().join(" | ").toStdString();
    QStringList all100;
    for (int day = 10; day <= 16; ++day) all100 << QStringLiteral("%1:100").arg(day);
    EXPECT_EQ(gone(), all100) << "provider deleted";
    broker.releaseEntity(p);
}

// ---------------------------------------------------------------------------------------------
// Filters, purging, emptying

TEST_F(DispFixture, ADayFilterAsksForItsRangeWithinTheMaximumAge)
{
    withDisp();
    RecordingScheduler rec;
    // The recorder stands in for the real scheduler, so the filters below only leave a note of the
    // range they ask for and no day is generated.
    turnos::SetGenerationScheduler(&rec);
    now = At(9, 0, 20);  // 20/03/2024
    TEntidadDisponibilidadTurno* d = disp();
    struct Case {
        // With the date at 20/03 and an age of 10 days, nothing before 10/03 is asked for. A range
        // lying wholly before that becomes 10/03 plus 15 days, 25/03, while an end after the limit
        // is kept. An age of 0 sets no limit.
        const char* caso;
        int edad;
        TDateTime desde, hasta;
        const char* pedido;
    } const cases[] = {
        {"one day", 10, EncodeDate(2024, 3, 21) + 0.6, EncodeDate(2024, 3, 21) + 0.6, "21/03-21/03"},
        {"a range", 10, EncodeDate(2024, 3, 18), EncodeDate(2024, 4, 1) + 0.2, "18/03-01/04"},
        {"far back starts at the maximum age", 10, EncodeDate(2023, 1, 1), EncodeDate(2023, 1, 15), "10/03-25/03"},
        {"far back, ending after it", 10, EncodeDate(2023, 1, 1), EncodeDate(2024, 3, 22), "10/03-22/03"},
        {"no maximum age", 0, EncodeDate(2023, 1, 1), EncodeDate(2023, 1, 15), "01/01-15/01"},
    };
    for (const Case& c : cases) {
        ajustes.MaxDispAge = c.edad;
        rec.pedidos.clear();
        d->FilterRange(c.desde, c.hasta);
        EXPECT_EQ(rec.pedidos, QStringList({QString::fromLatin1(c.pedido)})) << c.caso;
    }
    // A start without an end asks for 15 days; the provider filter keeps the day range.
    rec.pedidos.clear();
    TFieldMatchList fm;
    fm.Add(&F(d, "DIA"), QStringLiteral(">="), Variant::FromDateTime(EncodeDate(2024, 3, 21)));
    d->Filter(fm, false);
    d->FilterDia(EncodeDate(2024, 3, 21));
    d->FilterPrestador(100);
    d->FilterPrestador(0);
    // 21/03 plus 15 days is 05/04. The two provider filters repeat 21/03-21/03 because each one
    // asks again for the day range already set.
    EXPECT_EQ(rec.pedidos, QStringList({"21/03-05/04", "21/03-21/03", "21/03-21/03", "21/03-21/03"}));
    d->FilterRange(0, 0);
    // Two zero dates remove the whole filter, the provider's part included.
    EXPECT_TRUE(d->CurrentFilter().isEmpty());
    broker.releaseEntity(d);
    // Creating an instance starts advance generation only when the settings ask for it.
    ajustes.DoFutureGen = true;
    TDataEntity* a = broker.getEntity(QStringLiteral("DisponibilidadTurno"), TEntityType::etMain);
    TDataEntity* b = broker.getEntity(QStringLiteral("DisponibilidadTurno"), TEntityType::etMain);
    // Pending events are run first, so that a start queued when the instance was created is
    // counted too.
    QCoreApplication::processEvents();
    EXPECT_EQ(rec.background, 2);
    broker.releaseEntity(a);
    broker.releaseEntity(b);
}

// Purging runs as part of generating a range, at most once a day, and goes by MaxDispAge and the
// current date: 20/03 less 5 days is 15/03, and only days before that are removed.
TEST_F(DispFixture, OldDaysArePurgedOnceAndEmptyingClearsBothTables)
{
    withDisp();
    now = At(9, 0, 20);
    ajustes.MaxDispAge = 5;
    for (int day : {10, 14, 15, 16}) {
        addSlot(100, 10, 0, 0, day);
        exec(QStringLiteral("INSERT INTO DispTGen VALUES ('%1', 100, 0, 1)").arg(SqlDateTime(EncodeDate(2024, 3, day))));
    }
    TEntidadDisponibilidadTurno* d = disp();
    d->GenerarRango(EncodeDate(2024, 3, 20), EncodeDate(2024, 3, 20));
    // The 15th lies exactly on the limit and stays. The 20th is new, registered by the call
    // itself.
    EXPECT_EQ(column("SELECT DISTINCT EXTRACT(DAY FROM Dia) FROM DispTGen ORDER BY 1"), QStringList({"15", "16", "20"}));
    // The 20th is missing here because it is a Wednesday, which has no hours and so gives no
    // slots.
    EXPECT_EQ(column("SELECT DISTINCT EXTRACT(DAY FROM Dia) FROM DisponibilidadT WHERE Prestador = 100 ORDER BY 1"),
              QStringList({"15", "16"}));
    // Once a day: a row older than the limit written later stays.
    addSlot(100, 10, 0, 0, 10);
    d->GenerarRango(EncodeDate(2024, 3, 20), EncodeDate(2024, 3, 20));
    EXPECT_EQ(column("SELECT COUNT(*) FROM DisponibilidadT WHERE Dia < '2024/03/15'"), QStringList({"1"}));
    d->eliminarDisponibilidad();
    EXPECT_EQ(column("SELECT COUNT(*) FROM DisponibilidadT"), QStringList({"0"}));
    EXPECT_EQ(column("SELECT COUNT(*) FROM DispTGen"), QStringList({"0"}));
    // Emptying takes the module lock as well and has to give it back.
    EXPECT_TRUE(lockIsFree());
    broker.releaseEntity(d);
}

// ---------------------------------------------------------------------------------------------
// Another workstation

TEST_F(DispFixture, AnAppointmentPostedOverASlotHeldElsewhereFailsAndCanBePostedAgain)
{
    withDisp();
    addSlot(100, 10, 0, 0);
    // A second attachment changes the slot and keeps its transaction open.
    Database other;
    other.SetDatabaseName(tmp.path());
    other.SetParams({QStringLiteral("user_name=SYSDBA")});
    other.Open();
    Transaction tr(&other);
    tr.SetParams({QStringLiteral("read_committed"), QStringLiteral("rec_version"), QStringLiteral("nowait")});
    tr.StartTransaction();
    SqlStatement st(&other, &tr);
    // The update is executed but not committed, so Firebird keeps the row for this transaction and
    // a write from another one runs into a conflict.
    st.SetSQL({QStringLiteral("UPDATE DisponibilidadT SET Entregado = 5")});
    st.ExecQuery();

    TEntidadTurno* t = turno();
    t->Query->Insert();
    F(t, "PACIENTE").SetAsInteger(20111222);
    F(t, "PRESTADOR").SetAsInteger(100);
    F(t, "INICIO").SetAsDateTime(At(10, 0));
    F(t, "FIN").SetAsDateTime(At(10, 30));
    // Cleared so that a message found below can only come from the Post.
    messages.clear();
    t->Query->Post();
    EXPECT_TRUE(t->LastApplyFailed());
    EXPECT_NE(t->Query->State(), DataSetState::Browse) << "the row stays in edit";
    EXPECT_FALSE(messages.isEmpty());
    // The appointment and the marking of its slot are stored together or not at all: the slot
    // could not be marked, so the appointment must not be in the table either.
    EXPECT_EQ(column("SELECT COUNT(*) FROM Turno"), QStringList({"0"}));
    EXPECT_TRUE(lockIsFree());
    // Committing frees the row, and the same Post then goes through without the data being entered
    // again.
    tr.Commit();
    t->Query->Post();
    EXPECT_FALSE(t->LastApplyFailed()) << texts().join(" | ").toStdString();
    EXPECT_EQ(column("SELECT COUNT(*) FROM Turno"), QStringList({"1"}));
    // The slot holds -1 and not the 5 the other attachment committed: the appointment marks it for
    // a new count whatever value it had.
    EXPECT_EQ(column("SELECT Entregado FROM DisponibilidadT"), QStringList({"-1"}));
    broker.releaseEntity(t);
    other.Close();
}
