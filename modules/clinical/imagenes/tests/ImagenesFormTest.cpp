// The images' settings page and window offscreen: the page's settings through a recording
// store and into every image entity; the picture shown, the actions in each state, assigning
// a file, the system viewer (allowed images only, copies in a private folder) and Save as.
#include "modules/clinical/imagenes/tests/ImagenesFixture.h"

#include "modules/clinical/imagenes/UConfigImagenes.h"
#include "modules/clinical/imagenes/UFGrupoImagenes.h"
#include "modules/clinical/imagenes/UFImagenes.h"
#include "modules/clinical/imagenes/UFrameSelDir.h"

#include "framework/core/UDEGrid.h"
#include "framework/frames/UDEDBEditFrame.h"

#include "platform/sys/FolderNotifier.h"
#include "platform/sys/ShellOpen.h"
#include "platform/ui/Actions.h"
#include "platform/ui/DBControls.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QRadioButton>
#include <QTest>

using namespace qx;
using namespace imagenes_test;

namespace {

// A stream that promises more bytes than it has.
class ShortStream : public QIODevice {
public:
    // Opens itself, so it can be read as soon as it is made. promised is only what size reports;
    // data decides how much can be read.
    explicit ShortStream(QByteArray data, qint64 promised) : data_(std::move(data)), promised_(promised)
    {
        open(QIODevice::ReadOnly);
    }
    qint64 size() const override { return promised_; }
    // Sequential, so QIODevice reads straight on without seeking and readData keeps its own
    // position in pos_.
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char* out, qint64 max) override
    {
        // With 2000 bytes of data the reads add up to 2000 and further ones return 0, whatever
        // size has promised.
        const qint64 n = std::min<qint64>(max, data_.size() - pos_);
        memcpy(out, data_.constData() + pos_, n);
        pos_ += n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray data_;
    qint64 promised_;
    qint64 pos_ = 0;
};

// Images entity whose image 0 can be switched, with corta, to a stream that ends too early. With
// corta off it hands out its base class's streams.
class TEntidadImagenesCorta : public TEntidadImagenes {
    Q_OBJECT
    QX_ENTITY_CLASS(TEntidadImagenesCorta, TEntidadImagenes)
public:
    static double Version() { return 1.5; }
    bool corta = false;
    QIODevice* GetImageStream(int Index) override
    {
        if (!corta || Index != 0) return TEntidadImagenes::GetImageStream(Index);
        // Made on the first request and kept by the entity: later calls return the same stream at
        // the position already reached. It promises 5000 bytes and has 2000.
        if (!stream) stream = std::make_unique<ShortStream>(QByteArray(2000, 'c'), 5000);
        return stream.get();
    }
    void SetImageStream(int Index, QIODevice* Stream) override
    {
        // A null stream means the caller has finished, so the short one is dropped; a test can
        // tell from stream being null that it was given back.
        if (corta && Index == 0 && !Stream) stream.reset();
        TEntidadImagenes::SetImageStream(Index, Stream);
    }
    std::unique_ptr<ShortStream> stream;
};

// Puts the window on top of the image database. The hooks stand in for the system viewer and the
// file dialogs: they note what they are given in opened and proposedExt and answer with chosenFile
// and chosenTarget, which a test sets before it runs an action.
class ImagenesWindow : public ImagenesFixture {
protected:
    QTemporaryDir files;
    QStringList opened;
    QString chosenFile;
    QString chosenTarget;
    QString proposedExt;
    std::unique_ptr<TImagenesForm> form;
    TEntidadPaciente* p = nullptr;
    TEntidadImagenes* i = nullptr;

    void SetUp() override
    {
        ImagenesFixture::SetUp();
        SetShellOpenHook([this](const QString& path) {
            opened << path;
            return true;
        });
        imagenes::SetDialogos([this](QWidget*, const QString&) { return chosenFile; },
                              [this](QWidget*, const QString& ext, const QString&) {
                                  proposedExt = ext;
                                  return chosenTarget;
                              });
    }
    void TearDown() override
    {
        // The window goes first because it works on i, then the entity; the hooks and the base
        // fixture follow, since the hooks capture this object.
        form.reset();
        if (i) broker.releaseEntity(i);
        imagenes::SetDialogos(nullptr, nullptr);
        imagenes::LiberarTemporales();
        SetShellOpenHook(nullptr);
        ImagenesFixture::TearDown();
    }
    // Opens the images of patient 1 and shows the window on them. Rows added later through
    // addImage do not appear until the dataset is closed and opened.
    void open(const QString& almacen = QString())
    {
        p = paciente();
        ASSERT_TRUE(p->Query->Locate(QStringLiteral("DNI"), 1));
        i = imagenes(p, almacen);
        form.reset(static_cast<TImagenesForm*>(TImagenesForm::StaticClass()->CreateInstance().release()));
        form->SetPrefSave(&prefs);
        form->SetDataEntity(i);
        form->resize(800, 600);
        form->show();
        QApplication::processEvents();
    }
    void addBytes(int numero, const char* nombre, const QByteArray& bytes)
    {
        // The row goes in first with an empty image column, which the update then fills through a
        // blob parameter, as the bytes cannot be pasted into SQL text.
        addImage(numero, 1, "2024/03/11 10:00", nombre);
        QSqlLikeUpdate(numero, bytes);
    }
    // The image column through the test's own attachment.
    void QSqlLikeUpdate(int numero, const QByteArray& bytes)
    {
        SqlStatement st(&tmp.db(), &tmp.tr());
        if (!tmp.tr().InTransaction()) tmp.tr().StartTransaction();
        st.SetSQLText(QStringLiteral("UPDATE Imagenes SET Imagen = :Imagen WHERE Numero = :Numero"));
        st.ParamByName(QStringLiteral("Imagen")).SetAsBlob(bytes);
        st.ParamByName(QStringLiteral("Numero")).SetAsInteger(numero);
        st.ExecQuery();
        // Commits so the entity's own connection can see the bytes, and keeps the transaction open
        // for the next call.
        tmp.tr().CommitRetaining();
    }
    void update()
    {
        form->ActionList1->UpdateActions();
        QApplication::processEvents();
    }
    QString panelText() const { return form->Panel3->text(); }
    bool picture() const { return !form->Image1->pixmap().isNull(); }
};

}  // namespace

QX_DEFINE_ENTITY_CLASS(TEntidadImagenesCorta)

TEST_F(ImagenesFixture, SettingsPageLoadsSavesAndReachesEveryEntity)
{
    QTemporaryDir a, b;
    // One entity exists before the settings are saved and the other is created afterwards; both
    // have to end up with them.
    TEntidadImagenes* before = dynamic_cast<TEntidadImagenes*>(broker.getEntity(QStringLiteral("Imagenes"), TEntityType::etOther));
    auto page = std::make_unique<TConfigImagenesForm>();
    page->setPrefs(&prefs);
    EXPECT_TRUE(page->RBInterno->isChecked());
    EXPECT_FALSE(page->SelDirFrame1->isEnabled());

    // External store, a folder added twice and another one.
    page->RBExterno->click();
    EXPECT_TRUE(page->SelDirFrame1->isEnabled());
    page->SelDirFrame1->SetText(store.path());
    for (const QString& f : {a.path(), a.path(), b.path()}) {
        page->SelDirFrame2->SetText(f);
        page->ActionList1->UpdateActions();
        ASSERT_TRUE(page->AAgregarDir->Execute());
    }
    // The list shows all three entries, the repeated folder included; saving drops the repeat, so
    // Monitor1 is a and Monitor2 is b.
    EXPECT_EQ(page->ListBox1->count(), 3);
    page->AAceptarExecute();
    EXPECT_EQ(prefs.values.value("Imagenes|Almacen"), store.path());
    EXPECT_EQ(prefs.values.value("Imagenes/Monitorear|Monitor1"), a.path());
    EXPECT_EQ(prefs.values.value("Imagenes/Monitorear|Monitor2"), b.path());

    TEntidadImagenes* after = dynamic_cast<TEntidadImagenes*>(broker.getEntity(QStringLiteral("Imagenes"), TEntityType::etOther));
    for (TEntidadImagenes* e : {before, after}) {
        ASSERT_TRUE(e);
        EXPECT_EQ(e->AlmacenExterno(), store.path());
        EXPECT_EQ(e->Vigilados(), QStringList({CanonicalFolder(a.path()), CanonicalFolder(b.path())}));
    }

    // A shortened list stays short after a reload; the database store gives an empty folder.
    page->ListBox1->setCurrentRow(0);
    page->ActionList1->UpdateActions();
    ASSERT_TRUE(page->AQuitar->Execute());
    ASSERT_TRUE(page->AQuitar->Execute());
    page->RBInterno->click();
    page->AAceptarExecute();
    auto again = std::make_unique<TConfigImagenesForm>();
    page.reset();
    again->setPrefs(&prefs);
    // One entry: the Monitor2 of the earlier save must not come back.
    ASSERT_EQ(again->ListBox1->count(), 1);
    EXPECT_EQ(again->ListBox1->item(0)->text(), b.path());
    EXPECT_TRUE(again->RBInterno->isChecked());
    again->SetUpEntities();
    for (TEntidadImagenes* e : {before, after}) {
        EXPECT_EQ(e->AlmacenExterno(), QString());
        EXPECT_EQ(e->Vigilados(), QStringList{CanonicalFolder(b.path())});
    }
    broker.releaseEntity(before);
    broker.releaseEntity(after);
}

// Shown are images that decode; dibujo.emf has no decoder and rota.png has a known extension but
// bytes that are no PNG. Then the actions are checked by state, and a file is assigned to a new
// row.
TEST_F(ImagenesWindow, PictureAndActionsFollowTheRow)
{
    addBytes(1, "foto.jpg", Encoded("jpeg", 40, 30));
    addBytes(2, "rx.TIF", Encoded("tiff", 30, 40));
    addBytes(3, "dibujo.emf", QByteArray("metafile"));
    addBytes(4, "rota.png", QByteArray("no es un png"));
    open();
    struct Case {
        int numero;
        bool shown;
    };
    for (const Case& c : {Case{1, true}, Case{2, true}, Case{3, false}, Case{4, false}}) {
        ASSERT_TRUE(i->Query->Locate(QStringLiteral("NUMERO"), c.numero));
        QApplication::processEvents();
        EXPECT_EQ(picture(), c.shown) << c.numero;
        EXPECT_EQ(panelText(), c.shown ? QString() : QString::fromUtf8(TImagenesForm::kNoPuedeMostrarse)) << c.numero;
    }
    ASSERT_TRUE(i->Query->Locate(QStringLiteral("NUMERO"), 1));
    QApplication::processEvents();
    form->grab().save(QDir::temp().filePath(QStringLiteral("imagenes-ventana.png")));

    struct State {
        const char* name;
        std::function<void()> enter;
        bool asignar, mostrar, guardar, monitorear;
    };
    // The states build on one another: insert first cancels the edit of the state before it. The
    // loop ends in insert mode, and the part after it assigns a file to that new row.
    const State states[] = {
        {"browse", [] {}, false, true, true, false},
        {"edit", [this] { i->Query->Edit(); }, true, false, false, true},
        {"insert", [this] { i->Query->Cancel(); i->Query->Insert(); }, true, false, false, true},
    };
    for (const State& s : states) {
        s.enter();
        update();
        EXPECT_EQ(form->AAsignarA->isEnabled(), s.asignar) << s.name;
        EXPECT_EQ(form->AAsignarA->isVisible(), s.asignar) << s.name;
        EXPECT_EQ(form->AMostrar->isEnabled(), s.mostrar) << s.name;
        EXPECT_EQ(form->AMostrar->isVisible(), s.mostrar) << s.name;
        EXPECT_EQ(form->AGuardarI->isEnabled(), s.guardar) << s.name;
        EXPECT_EQ(form->AMonitorear->isEnabled(), s.monitorear) << s.name;
    }

    // Assigning a file in the new row: named after it, shown at once, stored with the row.
    chosenFile = QDir(files.path()).filePath(QStringLiteral("Nueva Toma.png"));
    const QByteArray png = Encoded("png", 20, 10, Qt::blue);
    WriteFile(chosenFile, png);
    // A double click on the name runs the assign action, which gets chosenFile from the hook
    // instead of a dialog.
    QTest::mouseDClick(form->DEDBEditFrame1->DBEdit1, Qt::LeftButton);
    EXPECT_EQ(F(i, "NOMBRE").AsString(), QStringLiteral("Nueva Toma.png"));
    EXPECT_TRUE(picture());
    form->grab().save(QDir::temp().filePath(QStringLiteral("imagenes-asignada.png")));
    i->Query->Post();
    ASSERT_FALSE(i->LastApplyFailed()) << messages.join(" | ").toStdString();
    // No folder was given to open, so the bytes are in the column, with the length of the file.
    EXPECT_EQ(tmp.column(QStringLiteral("SELECT OCTET_LENGTH(Imagen) FROM Imagenes WHERE Nombre = 'Nueva Toma.png'")),
              QStringList{QString::number(png.size())});
}

// Only names with an image extension reach the viewer, as a copy in a folder of the program's own;
// for the others the window shows its message and opened does not grow.
TEST_F(ImagenesWindow, TheViewerGetsOnlyImagesFromAPrivateFolder)
{
    const QByteArray jpeg = Encoded("jpeg", 10, 10);
    addBytes(1, "foto.JPG", jpeg);
    addBytes(2, "x.exe", QByteArray("MZ"));
    addBytes(3, "a.desktop", QByteArray("[Desktop Entry]"));
    addBytes(4, "sin extension", QByteArray("?"));
    open();
    ASSERT_TRUE(i->Query->Locate(QStringLiteral("NUMERO"), 1));
    update();
    ASSERT_TRUE(form->AMostrar->Execute());
    ASSERT_EQ(opened.size(), 1);
    const QFileInfo copy(opened[0]);
    EXPECT_TRUE(copy.fileName().endsWith(QLatin1String(".jpg"))) << opened[0].toStdString();
    EXPECT_EQ(copy.absolutePath(), QFileInfo(imagenes::CarpetaTemporal()).absoluteFilePath());
    // The mask picks out reading by group and others and writing by others; none of the three may
    // be set.
    EXPECT_EQ(QFileInfo(copy.absolutePath()).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther),
              QFile::Permissions());
    EXPECT_EQ(ReadFile(opened[0]), jpeg);

    for (int n : {2, 3, 4}) {
        ASSERT_TRUE(i->Query->Locate(QStringLiteral("NUMERO"), n));
        update();
        messages.clear();
        form->AMostrar->Execute();
        EXPECT_EQ(opened.size(), 1) << n;
        EXPECT_EQ(messages, QStringList{QString::fromUtf8(TImagenesForm::kNoPuedeMostrarse)}) << n;
        EXPECT_TRUE(form->AGuardarI->isEnabled()) << n;
    }
    // The viewer refusing is said.
    SetShellOpenHook([](const QString&) { return false; });
    ASSERT_TRUE(i->Query->Locate(QStringLiteral("NUMERO"), 1));
    messages.clear();
    update();
    form->AMostrar->Execute();
    EXPECT_EQ(messages, QStringList{QString::fromUtf8(TImagenesForm::kNoSePudoAbrir)});

    const QString folder = imagenes::CarpetaTemporal();
    imagenes::LiberarTemporales();
    EXPECT_FALSE(QFileInfo::exists(folder));
}

// Covers the rules for the target name and then a whole save. The stored name's extension wins:
// picking copia.png for toma.JPG writes copia.JPG.
TEST_F(ImagenesWindow, SaveAsProposesTheExtensionAndReportsAShortImage)
{
    struct Case {
        const char* nombre;
        const char* ext;
    };
    // The extension keeps its case, tiff is shortened to tif and a name without one gives an empty
    // string.
    for (const Case& c : {Case{"x.JPG", "JPG"}, Case{"a.tiff", "tif"}, Case{"sin", ""}})
        EXPECT_EQ(imagenes::ExtensionGuardar(QString::fromLatin1(c.nombre)), QString::fromLatin1(c.ext)) << c.nombre;
    // The extension is replaced, or added when there is none. Only the last part of the path
    // counts, so the dot in b.c is left alone.
    EXPECT_EQ(imagenes::DestinoGuardar(QStringLiteral("/a/b.c/foto.png"), QStringLiteral("JPG")), "/a/b.c/foto.JPG");
    EXPECT_EQ(imagenes::DestinoGuardar(QStringLiteral("/a/b.c/foto"), QStringLiteral("JPG")), "/a/b.c/foto.JPG");

    // Not a real image: saving copies the bytes without decoding them.
    const QByteArray big(5000, 'b');
    addBytes(1, "toma.JPG", big);
    open();
    ASSERT_TRUE(i->Query->Locate(QStringLiteral("NUMERO"), 1));
    QDir(files.path()).mkdir(QStringLiteral("carpeta.con.puntos"));
    chosenTarget = QDir(files.path()).filePath(QStringLiteral("carpeta.con.puntos/copia.png"));
    update();
    ASSERT_TRUE(form->AGuardarI->Execute());
    EXPECT_EQ(proposedExt, "JPG");
    const QString saved = QDir(files.path()).filePath(QStringLiteral("carpeta.con.puntos/copia.JPG"));
    EXPECT_EQ(ReadFile(saved), big);
    EXPECT_EQ(form->ProgressBar1->value(), 5000);
    EXPECT_FALSE(form->ProgressPanel->isVisible());
    EXPECT_FALSE(i->Query->ControlsDisabled());
}

// A stream that promises 5000 bytes and ends at 2000 has to raise an exception, and the window
// must still hide its progress, enable the controls again and give the stream back.
TEST_F(ImagenesFixture, SaveAsOfAStreamThatEndsEarlyIsAnError)
{
    broker.addClass(TEntidadImagenesCorta::StaticClass());
    addImage(1, 1, "2024/03/11 10:00", "toma.JPG");
    TEntidadPaciente* p = paciente();
    ASSERT_TRUE(p->Query->Locate(QStringLiteral("DNI"), 1));
    // Registering the subclass makes the broker create it for the name Imagenes; the cast confirms
    // it.
    auto* i = dynamic_cast<TEntidadImagenesCorta*>(imagenes(p));
    ASSERT_TRUE(i);
    i->corta = true;
    QTemporaryDir files;
    const QString target = QDir(files.path()).filePath(QStringLiteral("copia.JPG"));
    imagenes::SetDialogos(nullptr, [&](QWidget*, const QString&, const QString&) { return target; });
    std::unique_ptr<TImagenesForm> form(static_cast<TImagenesForm*>(TImagenesForm::StaticClass()->CreateInstance().release()));
    form->SetDataEntity(i);
    form->show();
    form->ActionList1->UpdateActions();
    // Called directly instead of through the action, so the exception arrives here.
    EXPECT_THROW(form->AGuardarIExecute(), Exception);
    EXPECT_FALSE(form->ProgressPanel->isVisible());
    EXPECT_FALSE(i->Query->ControlsDisabled());
    EXPECT_EQ(i->stream, nullptr) << "the image stream was not released";
    // The part that was read stays in the target file.
    EXPECT_EQ(ReadFile(target).size(), 2000);
    form.reset();
    imagenes::SetDialogos(nullptr, nullptr);
    broker.releaseEntity(i);
}

// Sizes are read and written under the window's object name: AImagen is the height of Panel3,
// NImagen its width. The second half frees the window while its dataset lives on.
TEST_F(ImagenesWindow, ImageSizePreferencesAndTeardown)
{
    open();
    const QString owner = form->objectName();
    prefs.values[owner + "|AImagen"] = "210";
    // Not a number, so loading has to leave the width as it is while the height becomes 210.
    prefs.values[owner + "|NImagen"] = "ancho";
    const int width = form->Panel3->width();
    form->LoadPrefs();
    EXPECT_EQ(form->Panel3->height(), 210);
    EXPECT_EQ(form->Panel3->width(), width);
    form->Panel3->resize(form->Panel3->width(), 150);
    form->SavePrefs();
    EXPECT_EQ(prefs.values.value(owner + "|AImagen"), "150");
    EXPECT_EQ(prefs.values.value(owner + "|NImagen"), QString::number(form->Panel3->width()));

    // A freed window leaves the data set's handlers as they were.
    addImage(1, 1, "2024/03/11 10:00", "a.png");
    addImage(2, 1, "2024/03/11 11:00", "b.png");
    form.reset();
    // Reopening and moving through the rows runs the dataset's handlers; one still pointing at the
    // freed window would be called here.
    i->Query->Close();
    i->Query->Open();
    i->Query->Last();
    i->Query->First();
    EXPECT_EQ(i->Query->RecordCount(), 2);
}

namespace {

class QuietNotifier : public FolderNotifier {};

}  // namespace

// Sends key presses instead of running actions, so the shortcuts and the states in which they work
// are checked together.
TEST_F(ImagenesWindow, KeysDriveTheActions)
{
    // Set before anything is watched, and released at the end once the group window is gone.
    imagenes::SetNotificador(std::make_unique<QuietNotifier>());
    // Created before the window, because Ctrl+G is expected to show a group form that exists
    // already.
    auto grupo = std::make_unique<TFormGrupoImagenes>();
    addBytes(1, "foto.png", Encoded("png", 30, 20));
    open();
    QTemporaryDir capturas;
    i->Monitoreado(capturas.path());
    form->activateWindow();
    form->DEGrid1->setFocus();
    update();

    // Ctrl+G while browsing: the day's images.
    QTest::keyClick(form->DEGrid1, Qt::Key_G, Qt::ControlModifier);
    EXPECT_TRUE(grupo->isVisible());
    EXPECT_EQ(grupo->Entity(), i);
    EXPECT_EQ(grupo->Cantidad(), 1);
    grupo->close();

    // Ctrl+V while browsing: the viewer.
    QTest::keyClick(form->DEGrid1, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(opened.size(), 1);

    // Ctrl+M while editing switches watching on and off.
    i->Query->Edit();
    update();
    QTest::keyClick(form->DEGrid1, Qt::Key_M, Qt::ControlModifier);
    EXPECT_TRUE(i->Monitorear());
    // Refreshed so that the action's check mark is compared with the entity's new state.
    update();
    EXPECT_TRUE(form->AMonitorear->isChecked());
    QTest::keyClick(form->DEGrid1, Qt::Key_M, Qt::ControlModifier);
    EXPECT_FALSE(i->Monitorear());

    // Ctrl+Enter on the name assigns a file.
    chosenFile = QDir(files.path()).filePath(QStringLiteral("otra.png"));
    WriteFile(chosenFile, Encoded("png", 8, 8, Qt::green));
    form->DEDBEditFrame1->DBEdit1->setFocus();
    QTest::keyClick(form->DEDBEditFrame1->DBEdit1, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(F(i, "NOMBRE").AsString(), "otra.png");
    i->Query->Cancel();
    grupo.reset();
    imagenes::LiberarNotificador();
}

#include "ImagenesFormTest.moc"
