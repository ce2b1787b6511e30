#pragma once
// Clinical histories on an embedded database: the patients', providers' and histories' classes
// in a private broker whose table creation runs the module data module's step, messages
// answered (and recorded) by the test, two providers, three patients and helpers to write
// and read entries.
#include "modules/registry/charts/UEHistoriaClinica.h"
#include "moduleruntime/tests/ModuleTestSupport.h"
#include "modules/registry/pacientes/UEPaciente.h"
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
inline void PrintTo(const QStringList& l, std::ostream* os) { *os << '[' << l.join(" | ").toStdString() << ']'; }
QT_END_NAMESPACE

namespace hclinica_test {

using namespace qx;

using TestDataBase = qx::test::ModuleDataBase;

class HistoriaFixture : public ::testing::Test {
protected:
    test::MemoryPrefs prefs;  // outlives the entities and windows that keep it
    test::TempDatabase tmp{QStringLiteral("hclinica")};
    std::unique_ptr<TestDataBase> data;
    TEntityBroker broker;
    QStringList messages;
    int answer = mrYes;

    void SetUp() override
    {
        test::app();
        SetDialogHook([this](const QString& msg, TMsgDlgType, TMsgDlgButtons) {
            messages.append(msg);
            return answer;
        });
        data = std::make_unique<TestDataBase>(tmp.path());
        broker.setOnCreate([this](TDataEntity* e) { data->CreateTable(e); });
        broker.SetDataBase(data->MainDatabase.get());
        broker.addClass(TEntidadPrestador::StaticClass());
        broker.addClass(TEntidadPaciente::StaticClass());
        broker.addClass(TEntidadHistoriaClinica::StaticClass());
        for (const char* clase : {"Prestador", "Paciente", "HistoriaClinica"}) {
            TDataEntity* e = broker.getEntity(QString::fromLatin1(clase), TEntityType::etOther);
            ASSERT_TRUE(e) << clase;
            if (QString::fromLatin1(clase) != QLatin1String("HistoriaClinica")) e->Open();  // makes the table
            else createHistoryTable(e);
            e->Close();
            broker.releaseEntity(e);
        }
        exec("INSERT INTO Prestador (DNI, Apellido, Nombre, Matricula) VALUES (100, 'Ibáñez', 'Laura', 'M-1')");
        exec("INSERT INTO Prestador (DNI, Apellido, Nombre, Matricula) VALUES (200, 'Sosa', 'Raúl', 'M-2')");
        addPatient(1, "Acosta", "Eva", 0, "1990-03-10");
        addPatient(2, "Benítez", "Juan", 100, "2023-01-15");
        addPatient(3, "Cabrera", "Sol", 200);
        messages.clear();
    }
    void TearDown() override { SetDialogHook(nullptr); }

    // The history's table through its own create script (it cannot open without a patient).
    void createHistoryTable(TDataEntity* e) { data->CreateTable(e); }

    void exec(const QString& sql) { tmp.exec(sql); }
    void exec(const char* sql) { tmp.exec(QString::fromUtf8(sql)); }
    QStringList column(const QString& sql) { return tmp.column(sql); }
    void addPatient(int dni, const char* apellido, const char* nombre, int medico, const char* nacimiento = nullptr)
    {
        exec(QStringLiteral("INSERT INTO Paciente (DNI, Apellido, Nombre, HC, Medico, FNacimiento) "
                            "VALUES (%1, '%2', '%3', %4, %5, %6)")
                 .arg(dni)
                 .arg(QString::fromUtf8(apellido), QString::fromUtf8(nombre))
                 .arg(dni + 1000)
                 .arg(medico)
                 .arg(nacimiento ? QStringLiteral("'%1'").arg(QString::fromLatin1(nacimiento)) : QStringLiteral("NULL")));
    }
    // A committed entry; the body is RTF text.
    void addEntry(int paciente, const char* fecha, int medico, int tipo, const char* texto)
    {
        exec(QStringLiteral("INSERT INTO HClinica (Paciente, Fecha, Medico, Tipo, Datos) VALUES (%1, '%2', %3, %4, "
                            "'{\\rtf1\\ansi %5\\par}')")
                 .arg(paciente)
                 .arg(QString::fromLatin1(fecha))
                 .arg(medico)
                 .arg(tipo)
                 .arg(QString::fromUtf8(texto)));
    }
    TEntidadPaciente* paciente()
    {
        auto* p = dynamic_cast<TEntidadPaciente*>(broker.getEntity(QStringLiteral("Paciente"), TEntityType::etMain));
        EXPECT_TRUE(p);
        if (p && !p->Active()) p->Open();
        return p;
    }
    // The history of the main patient instance, opened under it.
    TEntidadHistoriaClinica* historia(TEntidadPaciente* p, TEntityType use = TEntityType::etMain)
    {
        auto* h = dynamic_cast<TEntidadHistoriaClinica*>(broker.getEntity(QStringLiteral("HistoriaClinica"), use));
        EXPECT_TRUE(h);
        if (!h) return nullptr;
        h->SetFilterParent(p);
        h->SetDoCalcLookups(true);
        if (!h->Active()) h->Open();
        return h;
    }
    static Field& F(TDataEntity* e, const char* name) { return e->Query->FieldByName(QString::fromLatin1(name)); }
    // A column of every row of the entity, in its order.
    static QStringList rows(TDataEntity* e, const char* name)
    {
        QStringList out;
        for (e->Query->First(); !e->Query->Eof(); e->Query->Next()) out << F(e, name).AsString();
        return out;
    }
};

}  // namespace hclinica_test
