/*
 * Gives the tests a temporary database, helpers that write rows by SQL and helpers that read them
 * back through entities. SetUp installs the dialog hook, registers the classes, creates their
 * tables and then calls seed, in that order, since the rows need the tables. Entities taken with
 * get collect in kept and go back to the broker in TearDown. The positioning helpers chain:
 * odontograma makes the patient the chart's parent, and servicios takes that chart as the parent
 * of the services.
 */
#pragma once
// The dental services on an embedded database: the providers', patients', insurers',
// odontograms' and services' classes in a private broker whose table creation runs the module
// data module's step, messages answered (and recorded) by the test, and the rows most tests
// share: providers 100 and 200, patients 1 and 2, insurer 8 linked to patient 1, odontograms
// 1 (patient 1, provider 100, insurer 8) and 2 (patient 2), catalogue services 5 (a circle)
// and 6 (a bridge).
#include "dental/prestaciones/UEPrestacionesO.h"
#include "dental/prestaciones/UERPOP.h"
#include "dental/prestaciones/UEOdontogramaP.h"
#include "modules/registry/insurers/UEObraSocial.h"
#include "modules/registry/insurers/UEObraSocialPaciente.h"
#include "modules/registry/pacientes/UEPaciente.h"
#include "modules/registry/prestadores/UEPrestador.h"

#include "moduleruntime/tests/ModuleTestSupport.h"

#include "framework/core/UEntityBroker.h"
#include "framework/core/Udialogo.h"
#include "framework/core/tests/MemoryPrefs.h"
#include "framework/core/tests/TestApp.h"

#include "platform/db/SqlStatement.h"
#include "platform/db/tests/support/TempDatabase.h"

#include <gtest/gtest.h>
#include <memory>

// GoogleTest finds these printers by argument-dependent lookup, so they must sit in the namespace
// Qt's own types live in. Without them a failed comparison would not show the text itself.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QStringList& l, std::ostream* os) { *os << '[' << l.join(" | ").toStdString() << ']'; }
QT_END_NAMESPACE

namespace prestaciones_test {

using namespace qx;

struct Message {
    QString text;
    TMsgDlgType type;
    TMsgDlgButtons buttons;
};

// A "v3" record of one operation of the type on the teeth (state 1 to do, 2 done), all
// regions marked, red, line width 2, with an optional text.
inline QString OpRecord(int type, std::initializer_list<int> teeth, int state = 1, const QString& text = {})
{
    // Fields have fixed widths and no separators. Circle(11, 2) gives "v3", "00000000", "11111",
    // then count "0001", tooth "11", type "01", state "2" and the constant tail, 46 characters in
    // all. rightJustified pads but does not cut, so a tooth or type above 99 would shift what
    // follows.
    QString r = QStringLiteral("v3" "00000000" "11111");
    r += QString::number(int(teeth.size())).rightJustified(4, u'0');
    for (int t : teeth) r += QString::number(t).rightJustified(2, u'0');
    r += QString::number(type).rightJustified(2, u'0') + QString::number(state) + QStringLiteral("002" "000000FF" "1FFFFFFF" "00" "0");
    return r + text;
}
inline QString Circle(int tooth, int state = 1) { return OpRecord(1, {tooth}, state); }
// A service representation: the done record's length in 8 digits, the done record, the to-do one.
inline QString Representation(const QString& done, const QString& todo)
{
    // The records vary in length with their teeth, so the prefix marks where the second one
    // starts. For service 5 it is "00000046".
    return QString::number(done.size()).rightJustified(8, u'0') + done + todo;
}

class PrestacionFixture : public ::testing::Test {
public:
    // Members are destroyed in reverse order, so the broker goes before data and the database
    // file, which it and its creation callback use.
    test::MemoryPrefs prefs;
    test::TempDatabase tmp{QStringLiteral("prestaciones")};
    std::unique_ptr<test::ModuleDataBase> data;
    TEntityBroker broker;
    QList<Message> messages;
    int answer = mrYes;
    QList<TDataEntity*> kept;

    void SetUp() override
    {
        test::app();
        // The hook captures this fixture, so TearDown has to remove it. A test sets answer before
        // the step that asks; until then the reply is mrYes.
        SetDialogHook([this](const QString& msg, TMsgDlgType type, TMsgDlgButtons buttons) {
            messages.append({msg, type, buttons});
            return answer;
        });
        data = std::make_unique<test::ModuleDataBase>(tmp.path());
        broker.setOnCreate([this](TDataEntity* e) { data->CreateTable(e); });
        broker.SetDataBase(data->MainDatabase.get());
        for (const EntityClass* c :
             {TEntidadPrestador::StaticClass(), TEntidadPaciente::StaticClass(), TEntidadObraSocial::StaticClass(),
              TEntidadObraSocialPaciente::StaticClass(), TEntidadOdontogramaPrestacion::StaticClass(),
              TEntidadPrestacionOdontologica::StaticClass(), TEntidadPrestacionOdontograma::StaticClass()})
            broker.addClass(c);
        // These are entity names, which can differ from the table names: PrestacionOdontologica is
        // stored in PrestacionO and PrestacionOdontograma in OpOdontograma. A failed assertion
        // leaves SetUp at once, before seed runs.
        for (const char* clase : {"Prestador", "Paciente", "ObraSocial", "ObraSocialPaciente", "Odontograma",
                                  "PrestacionOdontologica", "PrestacionOdontograma"}) {
            TDataEntity* e = broker.getEntity(QString::fromLatin1(clase), TEntityType::etOther);
            ASSERT_TRUE(e) << clase;
            data->CreateTable(e);
            broker.releaseEntity(e);
        }
        seed();
    }
    void TearDown() override
    {
        // Released while the hook is still in place, so a dialog raised on the way out is answered
        // too.
        releaseAll();
        SetDialogHook(nullptr);
    }
    void releaseAll()
    {
        // An entity requested twice is in the list twice and is released twice, matching its
        // requests. Clearing the list lets a test call this itself before TearDown does.
        for (TDataEntity* e : kept) broker.releaseEntity(e);
        kept.clear();
    }
    void seed()
    {
        exec("INSERT INTO Prestador (DNI, Apellido, Nombre, Matricula) VALUES (100, 'Ibáñez', 'Laura', 'M-1')");
        exec("INSERT INTO Prestador (DNI, Apellido, Nombre, Matricula) VALUES (200, 'Sosa', 'Raúl', 'M-2')");
        exec("INSERT INTO Paciente (DNI, Apellido, Nombre, HC, Medico) VALUES (1, 'Acosta', 'Eva', 1, 0)");
        exec("INSERT INTO Paciente (DNI, Apellido, Nombre, HC, Medico) VALUES (2, 'Benítez', 'Juan', 2, 0)");
        exec("INSERT INTO OSocial (Codigo, Descripcion) VALUES (8, 'Obra Social Norte')");
        exec("INSERT INTO ROSP (Paciente, OSocial) VALUES (1, 8)");
        exec("INSERT INTO Odontograma (Codigo, Paciente, Fecha, Medico, OSocial) VALUES (1, 1, '2024-01-05', 100, 8)");
        exec("INSERT INTO Odontograma (Codigo, Paciente, Fecha, Medico, OSocial) VALUES (2, 2, '2024-01-06', 200, NULL)");
        // The charts above were inserted with explicit codes, so the sequence is moved past them;
        // otherwise a generated code could collide with 1 or 2.
        exec("SET GENERATOR scOdontograma TO 2");
        addService(5, "Obturación", 1, Representation(Circle(11, 2), Circle(11, 1)));
        addService(6, "Puente", 17, Representation(OpRecord(17, {11, 13}, 2), OpRecord(17, {11, 13}, 1)));
        messages.clear();
    }
    void exec(const QString& sql) { tmp.exec(sql); }
    void exec(const char* sql) { tmp.exec(QString::fromUtf8(sql)); }
    QStringList column(const QString& sql) { return tmp.column(sql); }
    QStringList column(const char* sql) { return column(QString::fromUtf8(sql)); }
    void addService(int codigo, const char* descripcion, int tipo, const QString& representacion)
    {
        // The values are pasted into the statement text, so a description must hold no apostrophe
        // and no % followed by a digit.
        exec(QStringLiteral("INSERT INTO PrestacionO (Codigo, Descripcion, TipoOperacion, Representacion) "
                            "VALUES (%1, '%2', %3, '%4')")
                 .arg(codigo)
                 .arg(QString::fromUtf8(descripcion))
                 .arg(tipo)
                 .arg(representacion));
    }
    // A committed service row.
    void addRow(int odontograma, int numero, int operacion, int diente, const char* caras = "",
                const char* realizada = nullptr, int osocial = 0)
    {
        // INSERT from SELECT copies the patient from the chart and the drawing from the catalogue;
        // with an unknown chart or service it inserts nothing and raises no error. Insurer 0
        // becomes NULL. A realizada date also sets performer 200, distinct from the planning
        // provider 100, while a null one leaves both columns NULL.
        exec(QStringLiteral("INSERT INTO OpOdontograma (Odontograma, Numero, Fecha, Medico, Operacion, Paciente, OSocial, "
                            "Diente, Caras, Realizada, Realizador, Representacion) SELECT %1, %2, '2024-02-01', 100, %3, o.Paciente, "
                            "%4, %5, '%6', %7, %8, p.Representacion FROM Odontograma o, PrestacionO p "
                            "WHERE o.Codigo = %1 AND p.Codigo = %3")
                 .arg(odontograma)
                 .arg(numero)
                 .arg(operacion)
                 .arg(osocial ? QString::number(osocial) : QStringLiteral("NULL"))
                 .arg(diente)
                 .arg(QString::fromLatin1(caras))
                 .arg(realizada ? QStringLiteral("'%1'").arg(QString::fromLatin1(realizada)) : QStringLiteral("NULL"))
                 .arg(realizada ? QStringLiteral("200") : QStringLiteral("NULL")));
    }
    TDataEntity* get(const char* clase, TEntityType use = TEntityType::etMain)
    {
        TDataEntity* e = broker.getEntity(QString::fromLatin1(clase), use);
        EXPECT_TRUE(e) << clase;
        if (e) kept << e;
        return e;
    }
    // The main odontogram instance positioned on the chart, under its patient.
    TRelatedDataEntity* odontograma(int codigo)
    {
        // The patient is read by SQL because the chart is filtered by its parent's current row, so
        // the patient must be located first. For an unknown chart this yields 0 and the Locate
        // below fails the test.
        const int paciente = column(QStringLiteral("SELECT Paciente FROM Odontograma WHERE Codigo = %1").arg(codigo)).value(0).toInt();
        auto* p = qobject_cast<TRelatedDataEntity*>(get("Paciente"));
        if (!p->Active()) p->Open();
        EXPECT_TRUE(p->Query->Locate(QStringLiteral("DNI"), paciente));
        auto* o = qobject_cast<TRelatedDataEntity*>(get("Odontograma"));
        o->SetFilterParent(p);
        o->Close();  // what the tests wrote meanwhile
        o->Open();
        EXPECT_TRUE(o->Query->Locate(QStringLiteral("CODIGO"), codigo));
        return o;
    }
    // The services of the odontogram, under it.
    TEntidadPrestacionOdontograma* servicios(TRelatedDataEntity* o)
    {
        auto* s = dynamic_cast<TEntidadPrestacionOdontograma*>(get("PrestacionOdontograma"));
        EXPECT_TRUE(s);
        s->SetFilterParent(o);
        s->SetDoCalcLookups(true);
        if (!s->Active()) s->Open();
        return s;
    }
    QStringList texts() const
    {
        QStringList out;
        for (const Message& m : messages) out << m.text;
        return out;
    }
    static Field& F(TDataEntity* e, const char* name) { return e->Query->FieldByName(QString::fromLatin1(name)); }
};

inline const char* const kRefused =
    "No se puede realizar la modificación, el elemento está asociado a otros que debe borrar primero";

}  // namespace prestaciones_test
