// The built module imagenes.qx loaded beside prestadores.qx and pacientes.qx the way the host
// loads it: its status line, classes and name; its settings page reaching the module's own
// image entities and no other copy of the image code; everything gone after Detach, the
// viewer's copies too.
#include "modules/clinical/imagenes/tests/ImagenesFixture.h"

#include "framework/views/UDEBaseForm.h"
#include "framework/views/UModuloConfig.h"

#include "platform/sys/ShellOpen.h"
#include "platform/ui/Actions.h"

#include <QLineEdit>
#include <QRadioButton>
#include <QTabWidget>

using namespace qx;
using namespace imagenes_test;

namespace {

class RecordingStatus : public IEstatus {
public:
    QStringList texts;
    QString Estatus() const override { return texts.value(texts.size() - 1); }
    void SetEstatus(const QString& text) override { texts << text; }
    QString Imagen() const override { return {}; }
    void SetImagen(const QString&) override {}
};

}  // namespace

TEST_F(ImagenesFixture, TheModuleRegistersItsPageReachesItsOwnEntitiesAndLeavesNothing)
{
    test::HostBrokers host;
    host.install(*data, &prefs);
    RecordingStatus status;
    QStringList opened;
    SetShellOpenHook([&](const QString& path) {
        opened << path;
        return true;
    });
    host.load(QX_PRESTADORES_MODULE);
    host.load(QX_PACIENTES_MODULE);
    host.load(QX_IMAGENES_MODULE, &status);
    const test::LoadedModule& imagenes = *host.modules.back();
    EXPECT_TRUE(status.texts.contains(QStringLiteral("Creando pantallas: TFormGrupoImagenes"))) << status.texts.join(" | ").toStdString();
    ASSERT_TRUE(host.hostE.EntityExists(QStringLiteral("Imagenes")));
    QString name;
    imagenes.get<module::ModuleNameFn>("ModuleName")(&name);
    EXPECT_EQ(name, "Imágenes 1.0");
    ASSERT_TRUE(imagenes.get<module::BoolFn>("HasConfigForm")());
    // The patients' window with images replaces the patients' own; the history report is offered.
    {
        std::unique_ptr<TDEBaseForm> pacientes = host.hostF.getForm(QStringLiteral("Paciente"), TEntityType::etMain);
        ASSERT_TRUE(pacientes);
        EXPECT_EQ(pacientes->FormClassType()->ClassName(), "TPacienteIForm");
        EXPECT_DOUBLE_EQ(pacientes->FormClassType()->Version(), 1.001);
    }
    QStringList reports;
    host.hostR.reportNames(QStringLiteral("HistoriaClinica"), &reports);
    EXPECT_EQ(reports, QStringList{"Con imágenes"});

    // The page, docked as the configuration window docks it, set to a store folder.
    QTabWidget tabs;
    imagenes.get<module::ConfigFormFn>("SetConfigForm")(&tabs);
    ASSERT_EQ(tabs.count(), 1);
    EXPECT_EQ(tabs.tabText(0), "ImágeneS");
    auto* page = qobject_cast<TConfiguracionModuloForm*>(tabs.widget(0));
    ASSERT_TRUE(page);
    page->findChild<QRadioButton*>(QStringLiteral("RBExterno"))->click();
    page->findChild<QWidget*>(QStringLiteral("SelDirFrame1"))->findChild<QLineEdit*>(QStringLiteral("Edit1"))->setText(store.path());
    // This test's own copy of the image code is another module's: the page must not reach it.
    TDataEntity* ajena = broker.getEntity(QStringLiteral("Imagenes"), TEntityType::etOther);
    page->AAceptarExecute();
    EXPECT_EQ(prefs.values.value("Imagenes|Almacen"), store.path());
    EXPECT_EQ(dynamic_cast<TEntidadImagenes*>(ajena)->AlmacenExterno(), QString());
    broker.releaseEntity(ajena);

    // The module's entities keep their images in the folder.
    TDataEntity* p = host.hostE.getEntity(QStringLiteral("Paciente"), TEntityType::etMain);
    p->Open();
    ASSERT_TRUE(p->Query->Locate(QStringLiteral("DNI"), 1));
    TDataEntity* i = host.hostE.getEntity(QStringLiteral("Imagenes"), TEntityType::etMain);
    ASSERT_TRUE(i);
    EXPECT_EQ(i->ClassType()->ClassName(), "TEntidadImagenes");
    qobject_cast<TRelatedDataEntity*>(i)->SetFilterParent(qobject_cast<TRelatedDataEntity*>(p));
    i->Open();
    std::unique_ptr<TDEBaseForm> form = host.hostF.getForm(QStringLiteral("Imagenes"), TEntityType::etMain);
    ASSERT_TRUE(form);
    EXPECT_EQ(form->FormClassType()->ClassName(), "TImagenesForm");
    form->SetDataEntity(i);
    addImage(9, 1, "2024/03/11 10:00", "foto.png");
    WriteFile(storeFile(9), Encoded("png"));
    i->Query->Close();
    i->Query->Open();
    form->show();
    ASSERT_EQ(i->Query->RecordCount(), 1);
    EXPECT_EQ(i->Query->FieldByName(QStringLiteral("NOMBRE")).AsString(), "foto.png");
    form->ActionList1->UpdateActions();
    TAction* mostrar = form->ActionList1->FindAction(QStringLiteral("AMostrar"));
    ASSERT_TRUE(mostrar);
    EXPECT_TRUE(mostrar->Execute());
    EXPECT_EQ(opened.size(), 1) << messages.join(" | ").toStdString();
    if (opened.isEmpty()) opened << QStringLiteral("/nada/nada");
    EXPECT_EQ(ReadFile(opened[0]), Encoded("png"));

    imagenes.get<module::ConfigFormFn>("UnSetConfigForm")(&tabs);
    form.reset();
    host.hostE.releaseEntity(i);
    host.hostE.releaseEntity(p);
    host.restore();
    SetShellOpenHook(nullptr);
    EXPECT_FALSE(QFileInfo::exists(opened[0]));
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(opened[0]).absolutePath()));
    EXPECT_FALSE(host.hostE.EntityExists(QStringLiteral("Imagenes")));
    EXPECT_EQ(host.hostR.reportCount(QStringLiteral("HistoriaClinica")), 0);
}
