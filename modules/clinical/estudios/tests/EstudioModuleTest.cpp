// The built module estudios.qx loaded and attached the way the host does it: the three levels
// and their windows reachable by class name through the host's brokers, a study deleted
// through the host's entity taking its elements and grouped elements, and every class gone
// after Detach.
#include "modules/clinical/estudios/tests/EstudioFixture.h"

#include "framework/views/UDEBaseForm.h"
#include "framework/views/UDEFormBroker.h"

#include "platform/ui/Actions.h"

#include <QApplication>

using namespace qx;
using namespace estudios_test;

namespace {

class EstudioModule : public EstudioFixture {
protected:
    test::HostBrokers host;

    void SetUp() override
    {
        EstudioFixture::SetUp();
        host.install(*data, &prefs);
    }
    void TearDown() override
    {
        host.restore();
        EstudioFixture::TearDown();
    }
};

TEST_F(EstudioModule, ClassesAreReachableByNameAndDeletesCascade)
{
    host.load(QX_ESTUDIOS_MODULE);
    TEntityBroker& hostE = host.hostE;
    const char* const clases[] = {"Estudio", "HijoEstudio", "NietoEstudio"};
    const char* const ventanas[] = {"TEstudioForm", "THijoEstudioForm", "TNietoEstudioForm"};
    for (const char* clase : clases) ASSERT_TRUE(hostE.EntityExists(QString::fromLatin1(clase))) << clase;
    EXPECT_FALSE(hostE.EntityExists(QStringLiteral("BisnietoEstudio")));
    // One menu entry: the elements open from the study's window.
    const test::LoadedModule& estudios = *host.modules.back();
    ASSERT_EQ(estudios.get<module::MenuCountFn>("MenuCount")(), 1);
    TActionList list(nullptr, QStringLiteral("Menu"));
    TAction action(nullptr, QStringLiteral("Entrada"), &list);
    estudios.get<module::SetMenuActionFn>("SetMenuAction")(0, &action);
    EXPECT_EQ(action.Caption(), "&Estudio");
    EXPECT_EQ(action.Category, "Estudio");
    QString name;
    estudios.get<module::ModuleNameFn>("ModuleName")(&name);
    EXPECT_EQ(name, "Estudios 1.0");
    // The settings page exists while the module is attached, and goes with it.
    const auto pages = [] {
        int n = 0;
        for (QWidget* w : QApplication::topLevelWidgets()) n += w->objectName() == QLatin1String("ConfigEstudiosForm") ? 1 : 0;
        return n;
    };
    EXPECT_TRUE(estudios.get<module::BoolFn>("HasConfigForm")());
    EXPECT_EQ(pages(), 1);
    // Every entity class, in registration order.
    QStringList registered;
    for (int i = 0; i < hostE.ClassCount(); ++i) registered << hostE.GetClass(i)->Clase();
    EXPECT_EQ(registered, QStringList({"Estudio", "HijoEstudio", "NietoEstudio", "EstudioHistoriaClinica",
                                       "EstudioPendienteHistoriaClinica", "ResultadoEstudioHistoriaClinica",
                                       "ImpresionEstudioHistoriaClinica"}));
    // The start-up validation opens every class once, which makes the tables.
    for (const QString& clase : registered) {
        TDataEntity* v = hostE.getEntity(clase, TEntityType::etMain);
        ASSERT_TRUE(v) << clase.toStdString();
        v->Open();
        v->Close();
        hostE.releaseEntity(v);
    }
    messages.clear();

    TDataEntity* e = hostE.getEntity(QStringLiteral("Estudio"), TEntityType::etMain);
    ASSERT_TRUE(e);
    e->Open();  // the table, through the host's handler
    ASSERT_TRUE(e->Active());
    EXPECT_EQ(e->ClassType()->ClassName(), "TEntidadEstudio");
    EXPECT_EQ(e->NombreEntidad(true), "&Estudio");
    for (const char* clase : {"EstudioHistoriaClinica", "ResultadoEstudioHistoriaClinica"})
        EXPECT_TRUE(host.hostF.getForm(QString::fromLatin1(clase), TEntityType::etMain)) << clase;
    for (int i = 0; i < 3; ++i) {
        std::unique_ptr<TDEBaseForm> form = host.hostF.getForm(QString::fromLatin1(clases[i]), TEntityType::etMain);
        ASSERT_TRUE(form) << clases[i];
        EXPECT_EQ(form->FormClassType()->ClassName(), ventanas[i]);
    }

    row(1, "Hemograma", 1, 0);
    row(2, "Fórmula", 2, 1);
    row(3, "Neutrófilos", 3, 2);
    row(4, "Linfocitos", 3, 2);
    row(5, "Glucemia", 3, 0);
    tmp.exec("SET GENERATOR scEstudio TO 5");
    e->Close();
    e->Open();
    EXPECT_EQ(e->Query->RecordCount(), 2);
    ASSERT_TRUE(e->Query->Locate(QStringLiteral("numero"), 1));
    e->Query->Delete();
    EXPECT_FALSE(e->LastApplyFailed()) << messages.join(" | ").toStdString();
    EXPECT_EQ(tmp.column("SELECT numero FROM Estudio"), QStringList{"5"});

    hostE.releaseEntity(e);
    host.unload();
    EXPECT_EQ(hostE.ClassCount(), 0);
    EXPECT_EQ(pages(), 0);
    EXPECT_EQ(host.hostF.ClassCount(), 0);
}

}  // namespace
