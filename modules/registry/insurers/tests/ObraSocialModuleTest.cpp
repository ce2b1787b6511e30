// The built insurers.qx loaded beside prestadores.qx and pacientes.qx the way the host loads
// them: its classes in the host's brokers in their order, one menu entry (the insurers; the
// links only under a patient or provider), the patients' window showing the links, and every
// class gone after Detach.
#include "modules/registry/pacientes/tests/PacienteFixture.h"

#include "modules/registry/pacientes/UFPaciente.h"

#include "moduleruntime/ModuleInterface.h"

#include "framework/core/UDEGrid.h"
#include "framework/views/UDEBaseForm.h"
#include "framework/views/UDEFormBroker.h"
#include "framework/views/UFRBaseReport.h"

#include "platform/sys/Library.h"
#include "platform/ui/Actions.h"

#include <QApplication>

using namespace qx;
using namespace pacientes_test;

namespace {

// Plays the host: three brokers of its own are handed to each module's Attach, and unload() undoes
// the loading in reverse. While a module attaches, the current brokers are its own probes, so
// classes found in hostE got there through the arguments of Attach.
class ObraSocialModule : public PacienteFixture {
protected:
    TEntityBroker hostE;
    TDEFormBroker hostF;
    TDEReportBroker hostR;
    TEntityBroker* previousE = nullptr;
    TDEFormBroker* previousF = nullptr;
    TDEReportBroker* previousR = nullptr;
    // Per module file, loaded in this order: its library and the probe brokers it keeps, freed
    // before the library goes.
    struct Module {
        // Members are destroyed in reverse order of declaration, so lib must stay first: the
        // brokers, which may hold objects whose code is in the library, are gone before it is.
        TLibrary lib;
        TEntityBroker e;
        TDEFormBroker f;
        TDEReportBroker r;
    };
    // The insurers' module is the last entry, which symbol() relies on.
    std::vector<std::unique_ptr<Module>> loaded;

    void SetUp() override
    {
        PacienteFixture::SetUp();
        hostE.setOnCreate([this](TDataEntity* e) { data->CreateTable(e); });
        hostE.SetDataBase(data->MainDatabase.get());
        hostF.SetPrefStore(&prefs);
        previousE = SetEntityBroker(&hostE);
        previousF = SetFormBroker(&hostF);
        previousR = SetReportBroker(&hostR);
        for (const char* path : {QX_PRESTADORES_MODULE, QX_PACIENTES_MODULE, QX_INSURERS_MODULE}) {
            auto m = std::make_unique<Module>();
            QString error;
            // A fatal failure leaves SetUp and skips the test body, but TearDown still runs, so
            // unload() has to cope with a shorter list.
            ASSERT_TRUE(m->lib.Load(QString::fromUtf8(path), error)) << error.toStdString();
            SetEntityBroker(&m->e);
            SetFormBroker(&m->f);
            SetReportBroker(&m->r);
            auto attach = reinterpret_cast<module::AttachFn>(m->lib.Symbol("Attach"));
            ASSERT_TRUE(attach) << path;
            attach(&hostE, &hostF, &hostR, nullptr, &prefs);
            hostBrokers();
            // A module enters the list only after Attach has run, so unload() calls Detach just on
            // modules that were attached.
            loaded.push_back(std::move(m));
        }
    }
    void TearDown() override
    {
        // Unloading comes first, while the host's brokers and the fixture's database still exist.
        unload();
        SetEntityBroker(previousE);
        SetFormBroker(previousF);
        SetReportBroker(previousR);
        PacienteFixture::TearDown();
    }
    void hostBrokers()
    {
        SetEntityBroker(&hostE);
        SetFormBroker(&hostF);
        SetReportBroker(&hostR);
    }
    template <class Fn>
    Fn symbol(const char* name) const
    {
        // Needs at least one loaded module, and the caller must name the function type that
        // matches the symbol, since the cast checks nothing.
        return reinterpret_cast<Fn>(loaded.back()->lib.Symbol(name));
    }
    void unload()
    {
        // Instances made by a module's code go before its library, the last module first.
        for (int i = 0; i < hostE.ClassCount(); ++i)
            if (TBrokerData* d = hostE.findData(hostE.GetClass(i)->Clase())) d->CleanEntities();
        while (!loaded.empty()) {
            if (auto detach = reinterpret_cast<module::VoidFn>(loaded.back()->lib.Symbol("Detach"))) detach();
            loaded.pop_back();
            // Makes the host's brokers current again after each module, so the next Detach does
            // not run with the probes of a destroyed Module installed.
            hostBrokers();
        }
    }
};

}  // namespace

TEST_F(ObraSocialModule, RegistersItsClassesOffersTheInsurersAndFillsThePatientsWindow)
{
    ASSERT_EQ(loaded.size(), 3u);
    QStringList clases;
    for (int i = 0; i < hostE.ClassCount(); ++i) clases << hostE.GetClass(i)->Clase();
    // mid() drops the classes of the two modules loaded earlier; what remains must be exactly
    // these three, in this order.
    EXPECT_EQ(clases.mid(clases.indexOf("ObraSocial")), QStringList({"ObraSocial", "ObraSocialPaciente", "ObraSocialPrestador"}));
    for (const char* clase : {"ObraSocial", "ObraSocialPaciente", "ObraSocialPrestador"}) {
        std::unique_ptr<TDEBaseForm> f = hostF.getForm(QString::fromLatin1(clase), TEntityType::etMain);
        ASSERT_TRUE(f) << clase;
        // The class name is derived from the entity's: "ObraSocialPaciente" must give
        // "TObraSocialPacienteForm".
        EXPECT_EQ(f->FormClassType()->ClassName(),
                  QStringLiteral("T%1Form").arg(QString::fromLatin1(clase)));
    }

    // Only the insurers are a menu entry: the links need a patient or a provider.
    ASSERT_EQ(symbol<module::MenuCountFn>("MenuCount")(), 1);
    TActionList list(nullptr, QStringLiteral("Menu"));
    TAction action(nullptr, QStringLiteral("Entrada"), &list);
    symbol<module::SetMenuActionFn>("SetMenuAction")(0, &action);
    EXPECT_EQ(action.Caption(), "&Obras Sociales");
    EXPECT_EQ(action.Category, "ObraSocial");
    QString name;
    symbol<module::ModuleNameFn>("ModuleName")(&name);
    EXPECT_EQ(name, "Obras Sociales 1.0");

    // The tables are made on first use through the host's handler.
    for (const char* clase : {"Prestador", "ObraSocial", "ObraSocialPaciente", "ObraSocialPrestador"}) {
        // Opening each entity once makes its table, which the plain INSERT statements further down
        // need. These instances are released at once, as only the tables matter.
        TDataEntity* e = hostE.getEntity(QString::fromLatin1(clase), TEntityType::etOther);
        ASSERT_TRUE(e) << clase;
        e->Open();
        EXPECT_TRUE(e->Active()) << clase;
        hostE.releaseEntity(e);
    }
    auto* p = dynamic_cast<TEntidadPaciente*>(hostE.getEntity(QStringLiteral("Paciente"), TEntityType::etMain));
    ASSERT_TRUE(p);
    p->Open();
    exec("INSERT INTO OSocial VALUES (10, 'OSEP', NULL)");
    addRow(1, "Acosta", "Eva");
    exec("INSERT INTO ROSP (Paciente, OSocial, Socio) VALUES (1, 10, '1234-5')");
    // The rows were inserted by direct SQL behind the open query, so it is closed and opened again
    // to read them.
    p->Close();
    p->Open();
    {
        // The inner block destroys the window before the patient entity is released and before
        // unload() removes the library holding the window's code.
        std::unique_ptr<TDEBaseForm> f = hostF.getForm(QStringLiteral("Paciente"), TEntityType::etMain);
        auto* w = dynamic_cast<TPacienteForm*>(f.get());
        ASSERT_TRUE(w);
        w->SetPrefSave(&prefs);
        w->SetDataEntity(p);
        w->show();
        QApplication::processEvents();
        TRelatedDataEntity* obras = p->GetObraSocial();
        ASSERT_TRUE(obras);
        EXPECT_TRUE(w->DEGrid2->isVisible());
        EXPECT_EQ(w->DEGrid2->DataEntity(), obras);
        ASSERT_TRUE(w->getChildFormAction(QStringLiteral("ObraSocialPaciente")));
        ASSERT_EQ(obras->Query->RecordCount(), 1);
        EXPECT_EQ(F(obras, "Descripcion").AsString(), "OSEP");
        w->SetDataEntity(nullptr);
    }
    hostE.releaseEntity(p);

    // Unloads inside the test so that the result can be checked; the call in TearDown then finds
    // loaded empty.
    unload();
    for (const char* clase : {"ObraSocial", "ObraSocialPaciente", "ObraSocialPrestador"})
        EXPECT_FALSE(hostE.EntityExists(QString::fromLatin1(clase))) << clase;
}
