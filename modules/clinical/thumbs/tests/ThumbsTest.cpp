// The thumbnail images: the create list and the upgrade of an existing table, the size rule,
// the thumbnail size setting, the thumbnail made when a row is stored or first browsed, the
// window's actions on the full image, and both modules loaded at once.
#include "modules/clinical/imagenes/tests/ImagenesFixture.h"

#include "modules/clinical/imagenes/UFImagenes.h"
#include "modules/clinical/thumbs/UConfigThumbs.h"
#include "modules/clinical/thumbs/UEThumbs.h"
#include "modules/clinical/thumbs/UFThumbs.h"

#include "framework/views/UModuloConfig.h"

#include "platform/sys/ShellOpen.h"
#include "platform/ui/Actions.h"

#include <QImageReader>
#include <QLineEdit>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>

using namespace qx;
using namespace imagenes_test;

namespace {

// Decodes the whole picture and not just its header. Bytes that cannot be read give a null image,
// whose size of 0x0 fails the comparisons below.
QSize jpegSize(const QByteArray& bytes)
{
    QByteArray copy = bytes;
    QBuffer b(&copy);
    b.open(QIODevice::ReadOnly);
    QImageReader r(&b, "jpeg");
    return r.read().size();
}

// Starts from a table without the thumbnail column, so each test that opens the entity also goes
// through the upgrade.
class Thumbs : public ImagenesFixture {
protected:
    void SetUp() override
    {
        ImagenesFixture::SetUp();  // the table as the images module makes it
        // Added after the fixture's own classes, so that asking for the images entity yields this
        // one; the helper thumbs checks it.
        broker.addClass(TEntidadThumbs::StaticClass());
    }
    // Writes past the entity with plain SQL. The row so gets a full image and no thumbnail, just
    // like one stored before the column existed.
    void setImagen(int numero, const QByteArray& bytes)
    {
        SqlStatement st(&tmp.db(), &tmp.tr());
        if (!tmp.tr().InTransaction()) tmp.tr().StartTransaction();
        st.SetSQLText(QStringLiteral("UPDATE Imagenes SET Imagen = :Imagen WHERE Numero = :Numero"));
        st.ParamByName(QStringLiteral("Imagen")).SetAsBlob(bytes);
        st.ParamByName(QStringLiteral("Numero")).SetAsInteger(numero);
        st.ExecQuery();
        tmp.tr().CommitRetaining();
    }
    // Reads the table's own columns, where Imagen is the full image; through the entity the same
    // name would give the thumbnail. A missing row and a null column both answer with empty bytes.
    QByteArray stored(const char* column, int numero)
    {
        SqlStatement st(&tmp.db(), &tmp.tr());
        if (!tmp.tr().InTransaction()) tmp.tr().StartTransaction();
        // A column name cannot be a statement parameter, so it is put into the text.
        st.SetSQLText(QStringLiteral("SELECT %1 FROM Imagenes WHERE Numero = %2").arg(QString::fromLatin1(column)).arg(numero));
        st.ExecQuery();
        // Eof is tested first, as there is no field to ask when no row came back.
        const QByteArray out = st.Eof() || st.Field(0).IsNull() ? QByteArray() : st.Field(0).AsBytes();
        st.Close();
        return out;
    }
    TEntidadThumbs* thumbs(TEntidadPaciente* p)
    {
        auto* t = dynamic_cast<TEntidadThumbs*>(imagenes(p));
        EXPECT_TRUE(t);
        return t;
    }
};

}  // namespace

TEST(ThumbsRules, CreateListAndSizes)
{
    // Two lines hold the words, to show that only the first one gets the column before it.
    QStringList list{"CREATE TABLE Imagenes (", "Imagen BLOB,", "PRIMARY KEY(Paciente,Numero));", "PRIMARY KEY otra"};
    thumbs::InsertarImagenChica(list);
    EXPECT_EQ(list, QStringList({"CREATE TABLE Imagenes (", "Imagen BLOB,", "ImagenChica BLOB,",
                                 "PRIMARY KEY(Paciente,Numero));", "PRIMARY KEY otra"}));
    // With no key line the list must come back unchanged.
    QStringList sin{"CREATE GENERATOR scImagen;"};
    thumbs::InsertarImagenChica(sin);
    EXPECT_EQ(sin, QStringList{"CREATE GENERATOR scImagen;"});
    QStringList created;
    TEntidadThumbs::getCreateSQL(created);
    // Says that the column stands directly before the key. Should both lines be missing, this
    // compares 0 with -1 and still fails.
    EXPECT_EQ(created.indexOf("ImagenChica BLOB,") + 1, created.indexOf("PRIMARY KEY(Paciente,Numero));"));

    struct Case {
        QSize image;
        int puntos;
        QSize thumb;
    };
    // Covers shrinking, growing and both orientations. In the last two cases the short side falls
    // below half a pixel, 1 x 0.08 for the first, and is lifted from 0 to 1.
    const Case cases[] = {
        {{4000, 3000}, 800, {800, 600}}, {{300, 500}, 800, {480, 800}}, {{1000, 1000}, 800, {800, 800}},
        {{100, 5}, 50, {50, 2}},  // 2.5 rounds to even
        {{100, 7}, 50, {50, 4}},  // 3.5 rounds to even
        {{10000, 1}, 800, {800, 1}}, {{1, 9000}, 800, {1, 800}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(thumbs::TamanoMiniatura(c.image, c.puntos), c.thumb)
            << c.image.width() << "x" << c.image.height() << " -> " << thumbs::TamanoMiniatura(c.image, c.puntos).width()
            << "x" << thumbs::TamanoMiniatura(c.image, c.puntos).height();
}

TEST_F(Thumbs, TheSizeSetting)
{
    EXPECT_EQ(thumbs::PuntosMiniatura(), 800) << "without a page";
    auto page = std::make_unique<TConfigThumbs>();
    EXPECT_EQ(page->windowTitle(), "Miniaturas Imágenes");
    // Nothing is stored yet, so the edit keeps the 800 it was built with.
    page->setPrefs(&prefs);
    EXPECT_EQ(page->Edit1->text(), "800");
    EXPECT_EQ(thumbs::PuntosMiniatura(), 800);
    page->show();
    struct Case {
        const char* typed;
        const char* shown;
    };
    // One case for each branch of Edit1Exit: below the minimum, not a number, and accepted as
    // typed.
    for (const Case& c : {Case{"20", "50"}, Case{"", "800"}, Case{"640", "640"}}) {
        page->Edit1->setFocus();
        page->Edit1->selectAll();
        // Clears the old text first; the keys that follow then pass through the validator and the
        // length limit as a user's would.
        QTest::keyClick(page->Edit1, Qt::Key_Backspace);
        QTest::keyClicks(page->Edit1, QString::fromLatin1(c.typed));
        // Called directly, so the result does not hang on a focus change reaching the edit.
        page->Edit1Exit();
        EXPECT_EQ(page->Edit1->text(), QString::fromLatin1(c.shown)) << c.typed;
    }
    // Typed and not yet accepted applies at once, within 50..9999.
    page->Edit1->setText(QStringLiteral("1200"));
    EXPECT_EQ(thumbs::PuntosMiniatura(), 1200);
    // setText does not run Edit1Exit, so the edit holds "5" while the function already answers 50.
    page->Edit1->setText(QStringLiteral("5"));
    EXPECT_EQ(thumbs::PuntosMiniatura(), 50);
    page->AAceptarExecute();
    // The text is stored as it stands; the lower bound is applied when the number is read, not
    // when it is saved.
    EXPECT_EQ(prefs.values.value("MinImagenes|ResPx"), "5");
    // One digit more than the edit takes, as a preference changed elsewhere might have.
    prefs.values["MinImagenes|ResPx"] = "99999";
    page->LoadConfig();
    EXPECT_EQ(thumbs::PuntosMiniatura(), 9999);
    // Destroying the page withdraws its function, which brings the default back instead of a call
    // into a dead object.
    page.reset();
    EXPECT_EQ(thumbs::PuntosMiniatura(), 800);
}

TEST_F(Thumbs, AnOldTableGetsTheColumnAndRowsTheirThumbnailsAsBrowsed)
{
    addImage(1, 1, "2024/03/11 10:00", "a.jpg");
    // The upper-case extension shows that the kind is found whatever the case of the name.
    addImage(2, 1, "2024/03/11 11:00", "b.PNG");
    addImage(3, 1, "2024/03/11 12:00", "c.emf");
    // At the default 800 points, 400x300 doubles to 800x600, and 300x500 grows by 1.6 to 480x800.
    const QByteArray a = Encoded("jpeg", 400, 300), b = Encoded("png", 300, 500);
    setImagen(1, a);
    setImagen(2, b);
    setImagen(3, QByteArray("metafile"));
    TEntidadPaciente* p = paciente();
    ASSERT_TRUE(p->Query->Locate(QStringLiteral("DNI"), 1));
    // Opening the entity is what upgrades the table; the count of 1 below proves the column was
    // added.
    TEntidadThumbs* t = thumbs(p);
    ASSERT_TRUE(t->Active()) << messages.join(" | ").toStdString();
    EXPECT_EQ(column("SELECT COUNT(*) FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME='IMAGENES' AND "
                     "RDB$FIELD_NAME='IMAGENCHICA'"),
              QStringList{"1"});
    // Opening made the current row's thumbnail; the others follow as they are browsed.
    EXPECT_EQ(jpegSize(stored("ImagenChica", 1)), QSize(800, 600));
    // Row 2 has not been the current one yet, so nothing may have been made for it.
    EXPECT_TRUE(stored("ImagenChica", 2).isEmpty());
    t->Query->Next();
    EXPECT_EQ(jpegSize(stored("ImagenChica", 2)), QSize(480, 800));
    t->Query->Next();
    EXPECT_TRUE(stored("ImagenChica", 3).isEmpty()) << "a metafile gets no thumbnail";
    // Browsing over the row without a thumbnail must not leave an edit open.
    EXPECT_EQ(t->Query->State(), DataSetState::Browse);
    // Making a thumbnail posts the whole row, so the full images are compared byte for byte to
    // show they were not recompressed or replaced.
    EXPECT_EQ(stored("Imagen", 1), a);
    EXPECT_EQ(stored("Imagen", 2), b);
    // The entity's Imagen is the thumbnail, ImagenReal the full image.
    ASSERT_TRUE(t->Query->Locate(QStringLiteral("NUMERO"), 1));
    // The same two pictures seen through the entity, where the names are swapped against the
    // columns.
    EXPECT_EQ(F(t, "IMAGENREAL").AsBytes(), a);
    EXPECT_EQ(jpegSize(F(t, "IMAGEN").AsBytes()), QSize(800, 600));
    broker.releaseEntity(t);
}

TEST_F(Thumbs, StoringARowMakesTheThumbnailOnlyWhenTheImageChanged)
{
    TEntidadPaciente* p = paciente();
    ASSERT_TRUE(p->Query->Locate(QStringLiteral("DNI"), 1));
    TEntidadThumbs* t = thumbs(p);
    auto page = std::make_unique<TConfigThumbs>();
    // A size other than the default shows that the page's number reaches the code that stores
    // rows.
    page->Edit1->setText(QStringLiteral("100"));

    // A capture, written through the thumbnail's field, becomes the full image.
    const QByteArray capture = Encoded("png", 400, 200, Qt::green);
    // The real images are off, so the capture lands in IMAGEN and IMAGENREAL is still null at the
    // post. QueryBeforePost moves it over and shrinks it, 400x200 to 100x50.
    t->Query->Insert();
    t->SetNombre(QStringLiteral("captura.png"));
    assign(t, capture);
    t->Query->Post();
    ASSERT_FALSE(t->LastApplyFailed()) << messages.join(" | ").toStdString();
    const int n = F(t, "NUMERO").AsInteger();
    EXPECT_EQ(stored("Imagen", n), capture);
    EXPECT_EQ(jpegSize(stored("ImagenChica", n)), QSize(100, 50));

    // The open row must show the new pictures as well, without being read again.
    EXPECT_EQ(F(t, "IMAGENREAL").AsBytes().size(), capture.size());
    EXPECT_EQ(F(t, "IMAGEN").AsBytes(), stored("ImagenChica", n));
    // An edit that leaves the image alone keeps the thumbnail as it was.
    const QByteArray thumb = stored("ImagenChica", n);
    // No stream is opened here and the full image is not null, so neither branch of
    // QueryBeforePost makes a thumbnail.
    t->Query->Edit();
    F(t, "NOTAS").SetAsString(QStringLiteral("{\\rtf1 nota}"));
    t->Query->Post();
    EXPECT_EQ(stored("ImagenChica", n), thumb);
    EXPECT_EQ(stored("Imagen", n), capture);

    // A full image assigned while the real images are on; a cancel keeps both columns.
    const QByteArray full = Encoded("jpeg", 300, 600, Qt::blue);
    // The cancel has to come first: it expects the capture still in place, and the post then
    // replaces it. The new 300x600 image shrinks to 50x100.
    for (const bool post : {false, true}) {
        t->Query->Edit();
        t->SetNombre(QStringLiteral("nueva.jpg"));
        // With the switch on, the stream opens IMAGENREAL for writing and marks the thumbnail for
        // remaking. Turning it off before the post does no harm, as QueryBeforePost closes that
        // stream whatever the switch says.
        t->SetImagenesReales(true);
        assign(t, full);
        t->SetImagenesReales(false);
        if (post)
            t->Query->Post();
        else
            t->Query->Cancel();
        EXPECT_EQ(stored("Imagen", n), post ? full : capture) << post;
        EXPECT_EQ(jpegSize(stored("ImagenChica", n)), post ? QSize(50, 100) : QSize(100, 50)) << post;
    }
    page.reset();
    broker.releaseEntity(t);
}

TEST_F(Thumbs, TheWindowsActionsUseTheFullImage)
{
    addImage(1, 1, "2024/03/11 10:00", "foto.jpg");
    const QByteArray full = Encoded("jpeg", 1600, 1200, Qt::red);
    setImagen(1, full);
    TEntidadPaciente* p = paciente();
    ASSERT_TRUE(p->Query->Locate(QStringLiteral("DNI"), 1));
    TEntidadThumbs* t = thumbs(p);
    ASSERT_TRUE(t->Query->Locate(QStringLiteral("NUMERO"), 1));
    // The row's thumbnail exists before any action runs, so an action that took the wrong picture
    // would show in the bytes compared below.
    ASSERT_EQ(jpegSize(F(t, "IMAGEN").AsBytes()), QSize(800, 600));
    QStringList opened;
    // Records the path and reports success, so that no real viewer is started.
    SetShellOpenHook([&](const QString& path) {
        opened << path;
        return true;
    });
    QTemporaryDir files;
    QString target = QDir(files.path()).filePath(QStringLiteral("copia.jpg"));
    // The lambda refers to target and does not copy it, which lets the failing case below change
    // the path without a new hook.
    imagenes::SetDialogos(nullptr, [&](QWidget*, const QString&, const QString&) { return target; });
    std::unique_ptr<TThumbsForm> form(static_cast<TThumbsForm*>(TThumbsForm::StaticClass()->CreateInstance().release()));
    EXPECT_DOUBLE_EQ(TThumbsForm::StaticClass()->Version(), 1.1);
    // The entity's version is the inherited one plus 0.1, a floating-point sum, hence the tolerant
    // comparison.
    EXPECT_DOUBLE_EQ(TEntidadThumbs::StaticClass()->Version(), 1.1);
    form->SetDataEntity(t);
    form->show();
    form->ActionList1->UpdateActions();
    ASSERT_TRUE(form->AMostrar->Execute());
    ASSERT_EQ(opened.size(), 1);
    // The viewer must be given the bytes as stored, not the JPEG copy shown in the window.
    EXPECT_EQ(ReadFile(opened[0]), full);
    EXPECT_FALSE(t->ImagenesReales());
    ASSERT_TRUE(form->AGuardarI->Execute());
    EXPECT_EQ(ReadFile(target), full);
    EXPECT_FALSE(t->ImagenesReales());
    // A failing action puts the thumbnails back too.
    target = QStringLiteral("/no/existe/copia.jpg");
    // Called directly and not through the action, so the exception comes straight to the test.
    EXPECT_THROW(form->AGuardarIExecute(), Exception);
    EXPECT_FALSE(t->ImagenesReales());

    // Assigning writes the full image; the thumbnail follows when the row is stored.
    const QString chosen = QDir(files.path()).filePath(QStringLiteral("nueva.png"));
    const QByteArray nueva = Encoded("png", 200, 100, Qt::cyan);
    WriteFile(chosen, nueva);
    imagenes::SetDialogos([&](QWidget*, const QString&) { return chosen; }, nullptr);
    // The row has to be in edit first, since a stream on a browsed row is opened for reading only.
    t->Query->Edit();
    form->ActionList1->UpdateActions();
    ASSERT_TRUE(form->AAsignarA->Execute());
    EXPECT_FALSE(t->ImagenesReales());
    t->Query->Post();
    EXPECT_EQ(stored("Imagen", 1), nueva);
    // No page is open, so 800 points apply and 200x100 grows by 4 to 800x400.
    EXPECT_EQ(jpegSize(stored("ImagenChica", 1)), QSize(800, 400));

    // The window goes before its entity. The hooks refer to locals of this test and must be
    // cleared before those go out of scope.
    form.reset();
    imagenes::SetDialogos(nullptr, nullptr);
    imagenes::LiberarTemporales();
    SetShellOpenHook(nullptr);
    broker.releaseEntity(t);
}

// Uses the plain fixture, because the classes have to come from the loaded modules and not from a
// broker filled by hand.
TEST_F(ImagenesFixture, BothModulesLoadedHandOutTheThumbnailClasses)
{
    test::HostBrokers host;
    host.install(*data, &prefs);
    host.load(QX_PRESTADORES_MODULE);
    host.load(QX_PACIENTES_MODULE);
    host.load(QX_IMAGENES_MODULE);
    // Loaded after the images module, so that its classes answer for the shared name "Imagenes".
    // The lookups by position below depend on this order: back() is this module and modules[2] the
    // images one.
    host.load(QX_THUMBS_MODULE);
    const test::LoadedModule& thumbs = *host.modules.back();
    QString name;
    thumbs.get<module::ModuleNameFn>("ModuleName")(&name);
    EXPECT_EQ(name, "Imágenes 1.1");

    // The images page set to a store folder does not reach the thumbnail entities.
    const test::LoadedModule& imagenes = *host.modules[2];
    QTabWidget tabs;
    // The order of these two calls makes the images page tab 0 and the thumbnail page tab 1.
    imagenes.get<module::ConfigFormFn>("SetConfigForm")(&tabs);
    thumbs.get<module::ConfigFormFn>("SetConfigForm")(&tabs);
    ASSERT_EQ(tabs.count(), 2);
    EXPECT_EQ(tabs.tabText(1), "Miniaturas Imágenes");
    auto* page = qobject_cast<TConfiguracionModuloForm*>(tabs.widget(0));
    ASSERT_TRUE(page);
    // Sets the images module to keep its files in an external folder, the setting that must not
    // leak into the other module.
    page->findChild<QRadioButton*>(QStringLiteral("RBExterno"))->click();
    page->findChild<QWidget*>(QStringLiteral("SelDirFrame1"))->findChild<QLineEdit*>(QStringLiteral("Edit1"))->setText(store.path());
    page->AAceptarExecute();

    TDataEntity* p = host.hostE.getEntity(QStringLiteral("Paciente"), TEntityType::etMain);
    p->Open();
    ASSERT_TRUE(p->Query->Locate(QStringLiteral("DNI"), 1));
    TDataEntity* i = host.hostE.getEntity(QStringLiteral("Imagenes"), TEntityType::etMain);
    ASSERT_TRUE(i);
    // Compared by name, as the class comes from the loaded module and not from the copy built into
    // this test.
    EXPECT_EQ(i->ClassType()->ClassName(), "TEntidadThumbs");
    qobject_cast<TRelatedDataEntity*>(i)->SetFilterParent(qobject_cast<TRelatedDataEntity*>(p));
    i->Open();
    ASSERT_TRUE(i->Active()) << messages.join(" | ").toStdString();
    std::unique_ptr<TDEBaseForm> form = host.hostF.getForm(QStringLiteral("Imagenes"), TEntityType::etMain);
    ASSERT_TRUE(form);
    EXPECT_EQ(form->FormClassType()->ClassName(), "TThumbsForm");
    i->Query->Insert();
    // Written the way the windows write it; the module's own code is behind the entity.
    Field& nombre = i->Query->FieldByName(QStringLiteral("NOMBRE"));
    nombre.SetReadOnly(false);
    nombre.SetAsString(QStringLiteral("toma.png"));
    // Only IMAGEN is written, as a capture would be; the module's QueryBeforePost has to move it
    // to the full image.
    i->Query->FieldByName(QStringLiteral("IMAGEN")).SetAsBytes(Encoded("png", 40, 20));
    i->Query->Post();
    ASSERT_FALSE(i->LastApplyFailed()) << messages.join(" | ").toStdString();
    // The stored length equals that of the PNG, so the column holds the original in the database
    // and not its thumbnail.
    EXPECT_EQ(tmp.column(QStringLiteral("SELECT OCTET_LENGTH(Imagen) FROM Imagenes")),
              QStringList{QString::number(Encoded("png", 40, 20).size())});
    // Nothing went to the folder chosen on the images page.
    EXPECT_TRUE(storeFiles().isEmpty());

    // The pages, the window and the entities run code of the modules, so they are given back
    // before the host is restored.
    imagenes.get<module::ConfigFormFn>("UnSetConfigForm")(&tabs);
    thumbs.get<module::ConfigFormFn>("UnSetConfigForm")(&tabs);
    form.reset();
    host.hostE.releaseEntity(i);
    host.hostE.releaseEntity(p);
    host.restore();
    EXPECT_FALSE(host.hostE.EntityExists(QStringLiteral("Imagenes")));
}
