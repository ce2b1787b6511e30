/*
 * Prepares a known week for tests of availability, in layers that must follow an order. SetUp
 * resets the state the module shares between tests and fills the settings; withDisp then registers
 * the classes and opens the entities, and after that slots can be written and read. Rows go in by
 * plain SQL, past the entities, and come back as short strings that a test compares as a whole
 * list. With a RecordingScheduler installed, a day filter leaves a note of its range and generates
 * nothing. TearDown takes out the hooks before the base fixture goes.
 */
#pragma once
// Availability on the appointments' fixture: the availability class (and, when asked, test
// schedules), a week of settings hours (Monday 08-12 and 16-20, Tuesday 09 to 18), extra
// providers 400 (length 0) and 500 (length -20), helpers to write slots and read them back,
// and what the entities log.
#include "modules/clinical/turnos/UEDisponibilidad.h"
#include "modules/clinical/turnos/UTurnosSync.h"
#include "modules/clinical/turnos/tests/TurnoFixture.h"
#include "modules/clinical/turnos/tests/TurnoHorarios.h"

#include <QRegularExpression>
#include <future>

namespace turnos_test {

using namespace qx;

constexpr int H(int h, int m = 0) { return h * 60 + m; }

// Records what a day filter asks for instead of generating.
struct RecordingScheduler : turnos::GenerationScheduler {
    // The ranges asked for, in order of arrival, as day and month: "11/03-17/03".
    QStringList pedidos;
    int background = 0;
    void requestRange(TEntidadDisponibilidadTurno&, const QDate& desde, const QDate& hasta) override
    {
        pedidos << desde.toString(QStringLiteral("dd/MM")) + QStringLiteral("-") + hasta.toString(QStringLiteral("dd/MM"));
    }
    void startBackground(TEntidadDisponibilidadTurno&) override { ++background; }
};

// Tells whether the module's lock is held at this moment. The async policy forces a new thread,
// since a deferred call would run on the caller's own and succeed even while it held the lock. The
// attempt does not wait, and a lock it obtains is given back when the lambda ends, so asking
// changes nothing.
inline bool lockIsFree()
{
    // Asked from another thread: the lock is re-entrant for this one.
    return std::async(std::launch::async,
                      [] {
                          std::unique_lock<std::recursive_mutex> l(turnos::ModuleMutex(), std::try_to_lock);
                          return l.owns_lock();
                      })
        .get();
}

class DispFixture : public TurnoFixture {
protected:
    QStringList logged;
    // The base comes first, because the values set afterwards refine what it has prepared.
    void SetUp() override
    {
        TurnoFixture::SetUp();
        SetEntityLogProc([this](const QString& line) { logged << line; });
        // The purge date and the changed days belong to the module and outlive a fixture. Without
        // this reset a test would depend on those run before it.
        turnos::LastPurge() = QDate();
        turnos::DiasCambiados().dias.clear();
        ajustes.DurTurno = 30;
        ajustes.MaxDispAge = 0;
        // Monday 08-12 and 16-20; Tuesday 09 to 18 in one span.
        ajustes.Horas[1] = {H(8), H(12), H(16), H(20)};
        // The index is one less than the day number that Entrada takes: Tuesday is 2 here and 3
        // there. A morning entry and an afternoon exit with zeros between them make the single
        // span of 540 to 1080 minutes.
        ajustes.Horas[2] = {H(9), 0, 0, H(18)};
    }
    void TearDown() override
    {
        // The installed scheduler may be a member of the derived fixture or a test's local, and
        // the log hook captures this fixture. Neither may stay in the module after the test.
        turnos::SetGenerationScheduler(nullptr);
        TEntidadPeriodoT::OnOpen() = nullptr;
        SetEntityLogProc(nullptr);
        TurnoFixture::TearDown();
    }
    // The registry and availability classes (schedules too when asked), their tables, and
    // providers 400 (length 0) and 500 (length -20) beside the fixture's.
    void withDisp(bool withSchedules = false, bool withTurno = true, bool withProviders = true)
    {
        // The schedule tables are made by hand before their classes are registered, so they exist
        // by the time a test opens one of them.
        if (withSchedules) {
            exec("CREATE TABLE HORARIO (CODIGO INTEGER, NOMBRE VARCHAR(40))");
            exec("CREATE TABLE PERIODO (HORARIO INTEGER, DIA INTEGER, INICIO TIMESTAMP, FIN TIMESTAMP)");
            exec("CREATE TABLE EXCEPCION (HORARIO INTEGER, TIPO INTEGER, INICIO TIMESTAMP, FIN TIMESTAMP)");
            broker.addClass(TEntidadHorarioT::StaticClass());
            broker.addClass(TEntidadPeriodoT::StaticClass());
            broker.addClass(TEntidadExcepcionT::StaticClass());
        }
        broker.addClass(TEntidadDisponibilidadTurno::StaticClass());
        if (withTurno) {
            withRegistry(true, withProviders);
        } else {
            // Without the appointments, withRegistry does not run, so the availability and
            // provider entities are opened here to have their tables, and provider 100 is the only
            // one inserted. Providers 400 and 500 need both flags.
            if (withProviders) broker.addClass(TEntidadPrestador::StaticClass());
            TDataEntity* e = broker.getEntity(QStringLiteral("DisponibilidadTurno"), TEntityType::etOther);
            e->Open();
            broker.releaseEntity(e);
            if (withProviders) {
                TDataEntity* p = broker.getEntity(QStringLiteral("Prestador"), TEntityType::etOther);
                p->Open();
                broker.releaseEntity(p);
                exec(
                    "INSERT INTO Prestador (DNI, Apellido, Nombre, Matricula, DurTurno) VALUES (100, 'Ibáñez', 'Laura', "
                    "'M-1', 30)");
            }
        }
        TDataEntity* e = broker.getEntity(QStringLiteral("DisponibilidadTurno"), TEntityType::etOther);
        e->Open();
        broker.releaseEntity(e);
        if (withProviders && withTurno) {
            exec("INSERT INTO Prestador (DNI, Apellido, Nombre, Matricula, DurTurno) VALUES (400, 'Luna', 'Sol', 'M-4', 0)");
            exec(
                "INSERT INTO Prestador (DNI, Apellido, Nombre, Matricula, DurTurno) VALUES (500, 'Mar', 'Río', 'M-5', -20)");
        }
    }
    // The caller hands the entity back with broker.releaseEntity. A failed cast is reported here
    // but still returns null.
    TEntidadDisponibilidadTurno* disp(TEntityType use = TEntityType::etOther)
    {
        auto* d = dynamic_cast<TEntidadDisponibilidadTurno*>(broker.getEntity(QStringLiteral("DisponibilidadTurno"), use));
        EXPECT_TRUE(d);
        return d;
    }
    // "provider dd hh:mm-hh:mm=entregado" for every slot of a day, in order.
    QStringList slotsOf(int day, const char* where = "1=1")
    {
        // The condition in where goes into the SQL as written. Hours and minutes are padded to two
        // digits: a slot of provider 100 from 9:00 reads "100 09:00-09:30=0".
        return column(
            QStringLiteral("SELECT Prestador || ' ' || LPAD(EXTRACT(HOUR FROM Inicio), 2, '0') || ':' || "
                           "LPAD(EXTRACT(MINUTE FROM Inicio), 2, '0') || '-' || LPAD(EXTRACT(HOUR FROM Fin), 2, '0') "
                           "|| ':' || LPAD(EXTRACT(MINUTE FROM Fin), 2, '0') || '=' || Entregado FROM DisponibilidadT "
                           "WHERE Dia = '%1' AND %2 ORDER BY Prestador, Inicio")
                .arg(SqlDateTime(EncodeDate(2024, 3, day)), QString::fromLatin1(where)));
    }
    // Slots per provider and day over the test's week: "provider:day:count".
    QStringList counts()
    {
        return column(
            "SELECT Prestador || ':' || EXTRACT(DAY FROM Dia) || ':' || COUNT(*) FROM DisponibilidadT "
            "GROUP BY Prestador, Dia ORDER BY Prestador, Dia");
    }
    // The trailing underscore is there because register is a reserved word. A row for day 11,
    // provider 100, schedule 0 and weekday 2 reads "11:100:0:2".
    QStringList register_()
    {
        return column(
            "SELECT EXTRACT(DAY FROM Dia) || ':' || Prestador || ':' || Horario || ':' || DiaSemana FROM DispTGen "
            "ORDER BY Dia, Prestador");
    }
    // The slot lasts 30 minutes whatever the provider's own length, so a test can tell the slot's
    // length from the provider's. The day is one of March 2024, by default Monday the 11th.
    void addSlot(int prestador, int hour, int minute, int entregado = -1, int day = 11)
    {
        const TDateTime d = EncodeDate(2024, 3, day);
        exec(QStringLiteral(
                 "INSERT INTO DisponibilidadT (Dia, Inicio, Fin, Prestador, Entregado) VALUES ('%1', '%2', '%3', %4, %5)")
                 .arg(SqlDateTime(d), SqlDateTime(At(hour, minute, day)), SqlDateTime(At(hour, minute, day) + 30 / 1440.0))
                 .arg(prestador)
                 .arg(entregado));
    }
};


}  // namespace turnos_test
