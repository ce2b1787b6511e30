#pragma once
// Appointments on an embedded database: the appointments', patients' and providers' classes
// in a private broker whose table creation runs the module data module's step, messages
// answered (and recorded) by the test, a fixed clock, and helpers to write and read rows.
// Patients 20111222 "Gómez, Ana" and 1000000 "Ruiz, Eva"; providers 100 "Ibáñez, Laura"
// (30 minutes, licence M-1), 200 "Sosa, Raúl" (no length) and 300 "Paz, Ema" (45 minutes).
#include "modules/clinical/turnos/UETurno.h"
#include "modules/registry/pacientes/UEPaciente.h"
#include "modules/registry/prestadores/UEPrestador.h"

#include "moduleruntime/tests/ModuleTestSupport.h"

#include "framework/core/UEntityBroker.h"
#include "framework/core/Udialogo.h"
#include "framework/core/tests/MemoryPrefs.h"
#include "framework/core/tests/TestApp.h"

#include "platform/core/DateTime.h"
#include "platform/core/DateTimeFormat.h"
#include "platform/db/SqlStatement.h"
#include "platform/db/tests/support/TempDatabase.h"

#include <gtest/gtest.h>
#include <memory>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace turnos_test {

using namespace qx;

using MemoryPrefs = test::MemoryPrefs;

struct Message {
    QString text;
    TMsgDlgType type;
    TMsgDlgButtons buttons;
};

// A moment of the test's day, 11/03/2024.
inline TDateTime At(int hour, int minute, int day = 11) { return EncodeDate(2024, 3, day) + EncodeTime(hour, minute, 0); }
// The minute a date-time stands for, as the database writes it.
inline QString Minute(TDateTime v) { return FormatDateTime(QStringLiteral("yyyy/mm/dd hh:nn"), v); }

class TurnoFixture : public ::testing::Test {
protected:
    MemoryPrefs prefs;
    test::TempDatabase tmp{QStringLiteral("turnos")};
    std::unique_ptr<test::ModuleDataBase> data;
    TEntityBroker broker;
    QList<Message> messages;
    int answer = mrYes;
    TDateTime now = At(9, 0);
    turnos::Ajustes ajustes;

    void SetUp() override
    {
        test::app();
        SetDialogHook([this](const QString& msg, TMsgDlgType type, TMsgDlgButtons buttons) {
            messages.append({msg, type, buttons});
            return answer;
        });
        turnos::SetNowFunction([this] { return now; });
        turnos::SetAjustesFunction([this] { return ajustes; });
        data = std::make_unique<test::ModuleDataBase>(tmp.path());
        broker.setOnCreate([this](TDataEntity* e) { data->CreateTable(e); });
        broker.SetDataBase(data->MainDatabase.get());
    }
    void TearDown() override
    {
        turnos::SetNowFunction(nullptr);
        turnos::SetAjustesFunction(nullptr);
        SetDialogHook(nullptr);
    }

    // The classes, their tables made through the entities, and the fixture's rows.
    void withRegistry(bool withPatients = true, bool withProviders = true)
    {
        if (withPatients) broker.addClass(TEntidadPaciente::StaticClass());
        if (withProviders) broker.addClass(TEntidadPrestador::StaticClass());
        broker.addClass(TEntidadTurno::StaticClass());
        for (const char* clase : {"Prestador", "Paciente", "Turno"}) {
            if (!broker.EntityExists(QString::fromLatin1(clase))) continue;
            TDataEntity* e = broker.getEntity(QString::fromLatin1(clase), TEntityType::etOther);
            e->Open();
            broker.releaseEntity(e);
        }
        if (withProviders) {
            exec("INSERT INTO Prestador (DNI, Apellido, Nombre, Matricula, DurTurno) VALUES (100, 'Ibáñez', 'Laura', 'M-1', 30)");
            exec("INSERT INTO Prestador (DNI, Apellido, Nombre, Matricula) VALUES (200, 'Sosa', 'Raúl', 'M-2')");
            exec("INSERT INTO Prestador (DNI, Apellido, Nombre, Matricula, DurTurno) VALUES (300, 'Paz', 'Ema', 'M-3', 45)");
        }
        if (withPatients) {
            exec("INSERT INTO Paciente (DNI, Apellido, Nombre, HC, Medico) VALUES (20111222, 'Gómez', 'Ana', 20111222, 0)");
            exec("INSERT INTO Paciente (DNI, Apellido, Nombre, HC, Medico) VALUES (1000000, 'Ruiz', 'Eva', 1000000, 0)");
        }
        messages.clear();
    }
    TEntidadTurno* turno(TEntityType use = TEntityType::etMain)
    {
        auto* t = dynamic_cast<TEntidadTurno*>(broker.getEntity(QStringLiteral("Turno"), use));
        EXPECT_TRUE(t);
        if (t && !t->Active()) t->Open();
        return t;
    }
    QStringList texts() const
    {
        QStringList out;
        for (const Message& m : messages) out << m.text;
        return out;
    }
    static Field& F(TDataEntity* e, const char* name) { return e->Query->FieldByName(QString::fromLatin1(name)); }
    void exec(const QString& sql) { tmp.exec(sql); }
    void exec(const char* sql) { tmp.exec(QString::fromUtf8(sql)); }
    QStringList column(const QString& sql) { return tmp.column(sql); }
    QStringList column(const char* sql) { return column(QString::fromUtf8(sql)); }
    // A committed appointment written through the test's own attachment.
    void addTurno(int numero, TDateTime inicio, TDateTime fin, int paciente, int prestador, int estado = 1,
                  const QString& osocial = QStringLiteral("NULL"))
    {
        exec(QStringLiteral("INSERT INTO Turno (Numero, Inicio, Fin, Paciente, Prestador, Estado, OSocial) "
                            "VALUES (%1, '%2', '%3', %4, %5, %6, %7)")
                 .arg(numero)
                 .arg(SqlDateTime(inicio), SqlDateTime(fin))
                 .arg(paciente)
                 .arg(prestador)
                 .arg(estado)
                 .arg(osocial));
    }
};

}  // namespace turnos_test
