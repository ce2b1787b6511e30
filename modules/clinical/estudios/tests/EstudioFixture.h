#pragma once
// The study catalogue on an embedded database: the three classes in a private broker whose
// table creation runs the module data module's step, messages answered (and recorded) by the
// test, and helpers to write and read rows.
#include "modules/clinical/estudios/UEEstudioNieto.h"
#include "modules/clinical/estudios/tests/EstudioCatalogo.h"

#include "moduleruntime/tests/ModuleTestSupport.h"

#include "framework/core/UEntityBroker.h"
#include "framework/core/Udialogo.h"
#include "framework/core/tests/MemoryPrefs.h"
#include "framework/core/tests/TestApp.h"

#include "platform/db/tests/support/TempDatabase.h"

#include <gtest/gtest.h>
#include <memory>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QStringList& l, std::ostream* os) { *os << '[' << l.join(" | ").toStdString() << ']'; }
QT_END_NAMESPACE

namespace estudios_test {

using namespace qx;

inline const QString kNoMultiple =
    QStringLiteral("Para poder agregar elementos hijos a un estudio, éste debe tener resultados  múltiples");

class EstudioFixture : public ::testing::Test {
protected:
    test::MemoryPrefs prefs;
    test::TempDatabase tmp{QStringLiteral("estudios")};
    std::unique_ptr<test::ModuleDataBase> data;
    TEntityBroker broker;
    QStringList messages;
    int answer = mrYes;

    void SetUp() override
    {
        test::app();
        SetDialogHook([this](const QString& msg, TMsgDlgType, TMsgDlgButtons) {
            messages << msg;
            return answer;
        });
        data = std::make_unique<test::ModuleDataBase>(tmp.path());
        broker.setOnCreate([this](TDataEntity* e) { data->CreateTable(e); });
        broker.SetDataBase(data->MainDatabase.get());
    }
    void TearDown() override { SetDialogHook(nullptr); }

    // The three classes, in the module's order.
    void withClasses()
    {
        broker.addClass(TEntidadEstudio::StaticClass());
        broker.addClass(TEntidadEstudioHijo::StaticClass());
        broker.addClass(TEntidadEstudioNieto::StaticClass());
    }
    // The table made from the script, as the module data module runs it.
    void createTable()
    {
        TDataEntity* e = broker.getEntity(QStringLiteral("Estudio"), TEntityType::etOther);
        ASSERT_TRUE(e);
        e->Open();
        broker.releaseEntity(e);
        messages.clear();
    }
    TEntidadEstudio* estudios(TEntityType use = TEntityType::etMain)
    {
        auto* e = dynamic_cast<TEntidadEstudio*>(broker.getEntity(QStringLiteral("Estudio"), use));
        EXPECT_TRUE(e);
        if (e && !e->Active()) e->Open();
        return e;
    }
    static Field& F(TDataEntity* e, const char* name) { return e->Query->FieldByName(QString::fromLatin1(name)); }
    // A row added through an entity; answers its number.
    static int add(TDataEntity* e, const char* nombre, int tipo)
    {
        e->Query->Append();
        F(e, "nombre").SetAsString(QString::fromUtf8(nombre));
        F(e, "tipo").SetAsInteger(tipo);
        e->Query->Post();
        return F(e, "numero").AsInteger();
    }
    // A committed row written through the test's own attachment.
    void row(int numero, const char* nombre, int tipo, int padre) { catalogRow(tmp, numero, nombre, tipo, padre); }
    void hemograma() { estudios_test::hemograma(tmp); }
    // Every row as numero:nombre:tipo:padre:imprimir, by number.
    QStringList rows()
    {
        return tmp.column(QStringLiteral("SELECT numero || ':' || TRIM(nombre) || ':' || tipo || ':' || "
                                         "COALESCE(padre, 'null') || ':' || COALESCE(imprimir, 'null') FROM Estudio ORDER BY numero"));
    }
};

}  // namespace estudios_test
