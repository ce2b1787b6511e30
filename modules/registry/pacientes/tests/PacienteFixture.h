#pragma once
// Patients on an embedded database: the entity classes in a private broker whose table
// creation runs the module data module's step, messages answered (and recorded) by the test,
// a fixed "today" for ages, and helpers to write and read rows.
#include "modules/registry/pacientes/UEPaciente.h"
#include "moduleruntime/tests/ModuleTestSupport.h"
#include "modules/registry/prestadores/UEPrestador.h"

#include "moduleruntime/UADatabase.h"

#include "framework/core/UEntityBroker.h"
#include "framework/core/Udialogo.h"
#include "framework/core/tests/MemoryPrefs.h"
#include "framework/core/tests/TestApp.h"

#include "platform/db/SqlStatement.h"
#include "platform/db/tests/support/TempDatabase.h"

#include <gtest/gtest.h>
#include <memory>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace pacientes_test {

using namespace qx;

using MemoryPrefs = test::MemoryPrefs;

using TestDataBase = qx::test::ModuleDataBase;

struct Message {
    QString text;
    TMsgDlgType type;
    TMsgDlgButtons buttons;
};

class PacienteFixture : public ::testing::Test {
protected:
    MemoryPrefs prefs;  // outlives the entities and windows that keep it
    test::TempDatabase tmp{QStringLiteral("pacientes")};
    std::unique_ptr<TestDataBase> data;
    TEntityBroker broker;
    QList<Message> messages;
    int answer = mrYes;
    QDate today{2024, 3, 10};

    void SetUp() override
    {
        test::app();
        SetDialogHook([this](const QString& msg, TMsgDlgType type, TMsgDlgButtons buttons) {
            messages.append({msg, type, buttons});
            return answer;
        });
        pacientes::SetTodayFunction([this] { return today; });
        data = std::make_unique<TestDataBase>(tmp.path());
        broker.setOnCreate([this](TDataEntity* e) { data->CreateTable(e); });
        broker.SetDataBase(data->MainDatabase.get());
        broker.addClass(TEntidadPaciente::StaticClass());
    }
    void TearDown() override
    {
        pacientes::SetTodayFunction(nullptr);
        SetDialogHook(nullptr);
    }

    TEntidadPaciente* paciente(TEntityType use = TEntityType::etMain)
    {
        auto* p = dynamic_cast<TEntidadPaciente*>(broker.getEntity(QStringLiteral("Paciente"), use));
        EXPECT_TRUE(p);
        if (p && !p->Active()) p->Open();
        return p;
    }
    QStringList texts() const
    {
        QStringList out;
        for (const Message& m : messages) out << m.text;
        return out;
    }
    static Field& F(TDataEntity* e, const char* name) { return e->Query->FieldByName(QString::fromLatin1(name)); }
    // Runs a statement through the test's own attachment, committed.
    void exec(const QString& sql) { tmp.exec(sql); }
    // The first column of every row of a query on the test's own attachment.
    QStringList column(const QString& sql) { return tmp.column(sql); }
    // A committed row in Paciente, written through the test's own attachment.
    void addRow(int dni, const QString& apellido, const QString& nombre, int medico = 0, const QString& nacimiento = {})
    {
        exec(QStringLiteral("INSERT INTO Paciente (DNI, Apellido, Nombre, HC, Medico, FNacimiento) "
                            "VALUES (%1, '%2', '%3', %1, %4, %5)")
                 .arg(dni)
                 .arg(apellido, nombre)
                 .arg(medico)
                 .arg(nacimiento.isEmpty() ? QStringLiteral("NULL") : QLatin1Char('\'') + nacimiento + QLatin1Char('\'')));
    }
    // Makes the table through the entity (its create script), answering the question "Sí".
    void createTable()
    {
        TEntidadPaciente* p = paciente(TEntityType::etOther);
        broker.releaseEntity(p);
    }
    // The providers' class beside the patients', both tables made, and two providers: 100
    // "Ibáñez, Laura" and 200 "Sosa, Raúl".
    void withProviders()
    {
        broker.addClass(TEntidadPrestador::StaticClass());
        createTable();
        TDataEntity* pr = broker.getEntity(QStringLiteral("Prestador"), TEntityType::etOther);
        pr->Open();
        broker.releaseEntity(pr);
        exec("INSERT INTO Prestador (DNI, Apellido, Nombre, Matricula) VALUES (100, 'Ibáñez', 'Laura', 'M-1')");
        exec("INSERT INTO Prestador (DNI, Apellido, Nombre, Matricula) VALUES (200, 'Sosa', 'Raúl', 'M-2')");
    }
};

}  // namespace pacientes_test
