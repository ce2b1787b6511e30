// Watching capture folders through a notifier the test drives: each complete file becomes the
// edited row's image and begins the next row; only a post or cancel by hand ends watching;
// one entity never stops another's watching.
#include "modules/clinical/imagenes/tests/ImagenesFixture.h"

#include "platform/sys/FolderNotifier.h"

using namespace qx;
using namespace imagenes_test;

namespace {

class FakeNotifier : public FolderNotifier {
public:
    void crear(const QString& path) { emit fileCreated(path); }
};

class ImagenesMonitor : public ImagenesFixture {
protected:
    QTemporaryDir capturas;
    QTemporaryDir otra;
    FakeNotifier* notifier = nullptr;

    void SetUp() override
    {
        ImagenesFixture::SetUp();
        auto fake = std::make_unique<FakeNotifier>();
        notifier = fake.get();
        imagenes::SetNotificador(std::move(fake));
    }
    void TearDown() override
    {
        imagenes::LiberarNotificador();
        ImagenesFixture::TearDown();
    }
    // A finished capture in folder, announced by the notifier.
    QString capture(const QTemporaryDir& folder, const char* name, const QByteArray& bytes)
    {
        const QString path = QDir(folder.path()).filePath(QString::fromUtf8(name));
        WriteFile(path, bytes);
        notifier->crear(path);
        return path;
    }
    TEntidadImagenes* watching(TEntidadPaciente* p)
    {
        TEntidadImagenes* i = imagenes(p);
        i->Monitoreado(capturas.path());
        i->Monitoreado(capturas.path() + "/");
        EXPECT_EQ(i->Vigilados(), QStringList{CanonicalFolder(capturas.path())});
        return i;
    }
};

}  // namespace

TEST_F(ImagenesMonitor, CapturesBecomeRowsUntilARowIsStoredOrAbandonedByHand)
{
    TEntidadPaciente* p = paciente();
    ASSERT_TRUE(p->Query->Locate(QStringLiteral("DNI"), 1));
    TEntidadImagenes* i = watching(p);
    ASSERT_EQ(i->Query->State(), DataSetState::Browse);
    // Switching on while browsing begins a row.
    i->SetMonitorear(true);
    ASSERT_EQ(i->Query->State(), DataSetState::Insert);
    EXPECT_EQ(notifier->subscriber(), i);
    F(i, "MEDICO").SetAsInteger(100);
    F(i, "NOTAS").SetAsString(QStringLiteral("{\\rtf1 control}"));

    const QByteArray a = Encoded("png", 4, 4), b = Encoded("jpeg", 6, 3);
    capture(capturas, "Primera Toma.PNG", a);
    capture(otra, "ajena.png", Encoded("png"));  // not watched
    capture(capturas, "segunda.jpg", b);
    EXPECT_TRUE(i->Monitorear());
    ASSERT_EQ(i->Query->State(), DataSetState::Insert);
    EXPECT_EQ(F(i, "MEDICO").AsInteger(), 100);
    EXPECT_EQ(F(i, "NOTAS").AsString(), QStringLiteral("{\\rtf1 control}"));
    EXPECT_EQ(column("SELECT Nombre || ':' || Medico || ':' || CAST(Notas AS VARCHAR(40)) FROM Imagenes ORDER BY Numero"),
              QStringList({"Primera Toma.PNG:100:{\\rtf1 control}", "segunda.jpg:100:{\\rtf1 control}"}));
    EXPECT_EQ(tmp.column(QStringLiteral("SELECT OCTET_LENGTH(Imagen) FROM Imagenes ORDER BY Numero")),
              QStringList({QString::number(a.size()), QString::number(b.size())}));

    // A manual cancel ends watching; a file then changes nothing.
    i->Query->Cancel();
    EXPECT_FALSE(i->Monitorear());
    EXPECT_FALSE(notifier->active());
    capture(capturas, "tarde.png", a);
    EXPECT_EQ(column("SELECT COUNT(*) FROM Imagenes"), QStringList{"2"});

    // A file while the row is not in edit changes nothing even when the notifier runs.
    notifier->start(i, {capturas.path()});
    capture(capturas, "sin-edicion.png", a);
    EXPECT_EQ(column("SELECT COUNT(*) FROM Imagenes"), QStringList{"2"});
    notifier->stop(i);

    // A manual post ends it too.
    i->SetMonitorear(true);
    i->SetNombre(QStringLiteral("a-mano.png"));
    i->Query->Post();
    EXPECT_FALSE(i->Monitorear());
    EXPECT_FALSE(notifier->active());
    EXPECT_EQ(column("SELECT COUNT(*) FROM Imagenes"), QStringList{"3"});
}

TEST_F(ImagenesMonitor, OneEntityNeverStopsAnothersWatching)
{
    TEntidadPaciente* p = paciente();
    ASSERT_TRUE(p->Query->Locate(QStringLiteral("DNI"), 1));
    TEntidadImagenes* first = watching(p);
    auto* second = dynamic_cast<TEntidadImagenes*>(broker.getEntity(QStringLiteral("Imagenes"), TEntityType::etOther));
    ASSERT_TRUE(second);
    second->SetFilterParent(p);
    second->Open();
    second->Monitoreado(capturas.path());

    second->SetMonitorear(true);
    first->SetMonitorear(true);  // the last one to switch on receives the files
    EXPECT_EQ(notifier->subscriber(), first);
    second->Query->Cancel();  // switches the second one off
    EXPECT_FALSE(second->Monitorear());
    EXPECT_EQ(notifier->subscriber(), first);
    second->LimpiarMonitoreado();
    broker.releaseEntity(second);
    EXPECT_EQ(notifier->subscriber(), first);

    capture(capturas, "Mezcla De Mayúsculas.Tif", Encoded("tiff"));
    EXPECT_EQ(column("SELECT Nombre FROM Imagenes"), QStringList{"Mezcla De Mayúsculas.Tif"});
    EXPECT_EQ(first->Query->State(), DataSetState::Insert);
    EXPECT_TRUE(first->Monitorear());
}
