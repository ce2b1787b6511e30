/*
 * Shows, assigns, views, exports and watches for a patient's images in a window built on the
 * common entity form. SetDataEntity wraps the main dataset's AfterScroll and AfterOpen, so a
 * change of row leads to MostrarImagen, which reads the entity's image stream, decodes it by the
 * file name's extension and hands the result to the picture panel. The actions share that one
 * stream, index 0, and release it when done. While a copy is being saved, FGuardando keeps
 * MostrarImagen away from it. Function-local statics hold the replaceable dialogs, the group
 * window's hook and the folder of temporary copies.
 */
#include "modules/clinical/imagenes/UFImagenes.h"

#include "modules/clinical/imagenes/UEImagenes.h"

#include "framework/core/UDEGrid.h"
#include "framework/core/Udialogo.h"
#include "framework/frames/UDEDBEditFrame.h"
#include "framework/views/UDESearchLookupFrame.h"
#include "framework/views/DESearchEdit.h"

#include "platform/core/Exceptions.h"
#include "platform/sys/ShellOpen.h"
#include "platform/ui/AlignLayout.h"
#include "platform/ui/DBControls.h"
#include "platform/ui/Guard.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QProgressBar>
#include <QRegularExpression>
#include <QShowEvent>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QVBoxLayout>

using namespace qx;

QX_DEFINE_FORM_CLASS(TImagenesForm)

const char* const TImagenesForm::kNoPuedeMostrarse = "No puede mostrarse la imagen";
const char* const TImagenesForm::kSinImagen = "Sin imagen";
const char* const TImagenesForm::kNoSePudoAbrir = "No se pudo abrir la imagen con el visor del sistema";

namespace {

// Empty until SetDialogos fills it; AAsignarAExecute then falls back on Qt's own file dialog. The
// destination function below works the same way for AGuardarIExecute.
imagenes::ElegirArchivoFn& elegirArchivo()
{
    static imagenes::ElegirArchivoFn f;
    return f;
}

imagenes::ElegirDestinoFn& elegirDestino()
{
    static imagenes::ElegirDestinoFn f;
    return f;
}

// Filled by the group window while it exists. The action AGrupo is enabled only when a function is
// set here.
imagenes::MostrarGrupoFn& mostrarGrupo()
{
    static imagenes::MostrarGrupoFn f;
    return f;
}

// One folder for the module, made by CarpetaTemporal on first use. Destroying the QTemporaryDir
// removes the folder with its contents.
std::unique_ptr<QTemporaryDir>& temporales()
{
    static std::unique_ptr<QTemporaryDir> dir;
    return dir;
}

QString filtroImagenes()
{
    QStringList patterns;
    for (const QString& ext : imagenes::ExtensionesImagen()) patterns << QStringLiteral("*.") + ext;
    return QStringLiteral("Imágenes (%1);;Todos los archivos (*)").arg(patterns.join(QLatin1Char(' ')));
}

// The two states in which the current row can take a new image.
bool editing(DataSetState s) { return s == DataSetState::Edit || s == DataSetState::Insert; }

}  // namespace

namespace qx::imagenes {

// Passing empty functions brings Qt's own dialogs back.
void SetDialogos(ElegirArchivoFn Abrir, ElegirDestinoFn Guardar)
{
    elegirArchivo() = std::move(Abrir);
    elegirDestino() = std::move(Guardar);
}

QString CarpetaTemporal()
{
    std::unique_ptr<QTemporaryDir>& dir = temporales();
    if (!dir) {
        // QTemporaryDir makes the folder for this user alone (0700) under a unique name.
        dir = std::make_unique<QTemporaryDir>(QDir(QDir::tempPath()).filePath(QStringLiteral("quelvix-imagenes-XXXXXX")));
        if (!dir->isValid()) {
            // Dropping the failed folder lets the next call try again instead of returning an
            // unusable path.
            dir.reset();
            throw Exception(QStringLiteral("No se pudo crear la carpeta temporal de las imágenes."));
        }
    }
    return dir->path();
}

// This is what removes the copies made for the viewer, since they are created without automatic
// removal. A later CarpetaTemporal makes a new folder.
void LiberarTemporales() { temporales().reset(); }

// The extension for a viewer copy, in lower case, or empty when the image is not to be handed
// over: "Foto.PNG" gives "png", while a name without an extension gives nothing.
QString ExtensionVisor(const QString& Nombre)
{
    const QString ext = QFileInfo(Nombre).suffix().toLower();
    static const QRegularExpression plain(QStringLiteral("^[a-z0-9]{1,5}$"));
    // Both tests must pass: the extension becomes part of a file name, so it is limited to one to
    // five plain letters or digits, and it must be one the module can decode.
    if (!plain.match(ext).hasMatch() || ImagenPorExtension(Nombre).isEmpty()) return {};
    return ext;
}

// Keeps at most three characters and their letter case: "foto.jpeg" gives "jpe", "scan.PNG" gives
// "PNG".
QString ExtensionGuardar(const QString& Nombre) { return QFileInfo(Nombre).suffix().left(3); }

// Puts the image's extension on the chosen name: "/a.b/foto.old.png" with "jpg" becomes
// "/a.b/foto.old.jpg". With an empty extension the chosen one is removed and nothing takes its
// place.
QString DestinoGuardar(const QString& Elegido, const QString& Extension)
{
    // Only the file name's extension changes; dots in the folders stay.
    const QFileInfo info(Elegido);
    QString base = info.fileName();
    const int dot = base.lastIndexOf(QLatin1Char('.'));
    // A dot in first place belongs to the name, so ".foto" is not cut down to nothing.
    if (dot > 0) base.truncate(dot);
    if (!Extension.isEmpty()) base += QLatin1Char('.') + Extension;
    // Cutting the chosen text itself keeps the folder part exactly as it was given.
    const QString folder = Elegido.left(Elegido.size() - info.fileName().size());
    return folder + base;
}

void SetMostrarGrupo(MostrarGrupoFn Fn) { mostrarGrupo() = std::move(Fn); }

}  // namespace qx::imagenes

// ---------------------------------------------------------------------------------------------

TImagenesForm::TImagenesForm() = default;

TImagenesForm::~TImagenesForm()
{
    // The base's unbinding cannot reach this window's part any more.
    unhook();
}

// Null when nothing is bound or the bound entity is of another kind; callers test for it.
TEntidadImagenes* TImagenesForm::Imagenes() const { return dynamic_cast<TEntidadImagenes*>(DataEntity()); }

void TImagenesForm::initialize()
{
    // The base part comes first: the grid, edit area, filter panel, action list and menu used
    // below are not made in this method.
    TDEBaseForm::initialize();
    setWindowTitle(QStringLiteral("Imágenes"));
    for (const char* column : {"Fecha", "Numero", "Nombre"}) DEGrid1->AddColumn(QString::fromLatin1(column));

    QWidget* area = EditArea();
    DBText1 = new TDBText(area);
    DBText1->setObjectName(QStringLiteral("DBText1"));
    DBText1->AutoSize = false;
    DBText1->setAlignment(Qt::AlignCenter);
    QFont bold = DBText1->font();
    bold.setBold(true);
    DBText1->setFont(bold);
    DBText1->setFixedHeight(22);
    DBText1->SetDataField(QStringLiteral("NombreCompleto"));
    DBText1->move(0, 0);
    AlignLayout::SetAlign(DBText1, TAlign::alTop);

    DEDBEditFrame1 = new TDEDBEditFrame(area);
    DEDBEditFrame1->setObjectName(QStringLiteral("DEDBEditFrame1"));
    DEDBEditFrame1->setProperty("Tag", 3);
    DEDBEditFrame1->Label1->setText(QStringLiteral("Imagen"));
    DEDBEditFrame1->SetDataField(0, QStringLiteral("Nombre"));
    // 22 is the fixed height of DBText1, so the edit starts right below it.
    DEDBEditFrame1->move(0, 22);
    AlignLayout::SetAlign(DEDBEditFrame1, TAlign::alTop);
    DEDBEditFrame1->DBEdit1->installEventFilter(this);

    // The label's own text is the caption shown when there is no picture. Image1 lies over it with
    // a translucent background, so an empty Image1 lets the caption through.
    Panel3 = new QLabel(QString::fromUtf8(kNoPuedeMostrarse), area);
    Panel3->setObjectName(QStringLiteral("Panel3"));
    Panel3->setAlignment(Qt::AlignCenter);
    Panel3->setFrameShape(QFrame::StyledPanel);
    Panel3->resize(Panel3->width(), 123);
    AlignLayout::SetAlign(Panel3, TAlign::alBottom);
    Panel3->installEventFilter(this);
    Image1 = new QLabel(Panel3);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setAlignment(Qt::AlignCenter);
    Image1->setAttribute(Qt::WA_TranslucentBackground);
    AlignLayout::SetAlign(Image1, TAlign::alClient);
    Image1->installEventFilter(this);

    // Covers the picture area during AGuardarIExecute and stays hidden otherwise.
    ProgressPanel = new QWidget(Panel3);
    ProgressPanel->setObjectName(QStringLiteral("ProgressPanel"));
    auto* progress = new QVBoxLayout(ProgressPanel);
    StaticText1 = new QLabel(QStringLiteral("Guardando Imagen"), ProgressPanel);
    StaticText1->setObjectName(QStringLiteral("StaticText1"));
    StaticText1->setAlignment(Qt::AlignCenter);
    ProgressBar1 = new QProgressBar(ProgressPanel);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setTextVisible(false);
    progress->addStretch();
    progress->addWidget(StaticText1);
    progress->addWidget(ProgressBar1);
    progress->addStretch();
    AlignLayout::SetAlign(ProgressPanel, TAlign::alClient);
    ProgressPanel->hide();

    // Dragging the bar above the picture changes its height.
    Splitter4 = new QWidget(area);
    Splitter4->setObjectName(QStringLiteral("Splitter4"));
    Splitter4->setFixedHeight(4);
    Splitter4->setCursor(Qt::SplitVCursor);
    AlignLayout::SetAlign(Splitter4, TAlign::alBottom);
    Splitter4->installEventFilter(this);

    // The cast relies on the filter panel having a horizontal layout; index 0 puts the provider
    // filter in front of what is already there.
    auto* filtros = static_cast<QHBoxLayout*>(FiltrosPanel->layout());
    FiltrarPrestador = new TDESearchLookupFrame(FiltrosPanel);
    FiltrarPrestador->setObjectName(QStringLiteral("FiltrarPrestador"));
    FiltrarPrestador->Label1->setText(QStringLiteral("Prestador"));
    FiltrarPrestador->SearchLookup->SetSearchField(QStringLiteral("Medico"));
    FiltrarPrestador->SearchLookup->SetLookupKeyField(QStringLiteral("DNI"));
    FiltrarPrestador->SearchLookup->SetLookupSearchField(QStringLiteral("NombreCompleto"));
    FiltrarPrestador->setFixedWidth(240);
    filtros->insertWidget(0, FiltrarPrestador);

    // Makes one action: exec is the member function to run, update sets the enabled, visible or
    // checked state, and an empty key leaves the action without a shortcut.
    auto action = [this](const char* name, const char* caption, QKeySequence key, auto exec, auto update) {
        auto* a = new TAction(this, QString::fromLatin1(name), ActionList1);
        a->setCaption(QString::fromUtf8(caption));
        if (!key.isEmpty()) a->setShortCut(key);
        a->OnExecute = [this, exec](TAction*) { (this->*exec)(); };
        a->OnUpdate = update;
        return a;
    };
    // Tells whether the entity currently offers cancelling. AMonitorear needs that to be so,
    // AGrupo needs the opposite.
    auto cancelEnabled = [this] {
        TDataEntity* e = DataEntity();
        return e && e->ACancelar && e->ActionUpdate(e->ACancelar);
    };
    // Reports Inactive without an entity or dataset, so the updates below need no null tests of
    // their own.
    auto state = [this] {
        TDataEntity* e = DataEntity();
        return e && e->Source->GetDataSet() ? e->Source->GetDataSet()->State() : DataSetState::Inactive;
    };
    AGrupo = action("AGrupo", "Mostrar &Grupo", QKeySequence(Qt::CTRL | Qt::Key_G), &TImagenesForm::AGrupoExecute,
                    [cancelEnabled](TAction* a) { a->setEnabled(!cancelEnabled() && bool(mostrarGrupo())); });
    AMonitorear = action("AMonitorear", "&Monitorear..", QKeySequence(Qt::CTRL | Qt::Key_M),
                         &TImagenesForm::AMonitorearExecute, [this, cancelEnabled](TAction* a) {
                             a->setEnabled(cancelEnabled());
                             // Read from the entity at each update, because watching can also end
                             // there without this action being used.
                             a->setChecked(Imagenes() && Imagenes()->Monitorear());
                         });
    AMonitorear->setCheckable(true);
    // Assigning appears while a row is edited and viewing while it is browsed, so the menu shows
    // at most one of the two.
    AAsignarA = action("AAsignarA", "&Asignar Imagen", QKeySequence(), &TImagenesForm::AAsignarAExecute,
                       [state](TAction* a) {
                           const bool on = editing(state());
                           a->setEnabled(on);
                           a->setVisible(on);
                       });
    AAsignarA->setVisible(false);
    AMostrar = action("AMostrar", "&Ver Imagen", QKeySequence(Qt::CTRL | Qt::Key_V), &TImagenesForm::AMostrarExecute,
                      [state](TAction* a) {
                          const bool on = state() == DataSetState::Browse;
                          a->setEnabled(on);
                          a->setVisible(on);
                      });
    AGuardarI = action("AGuardarI", "Guardar &Como..", QKeySequence(), &TImagenesForm::AGuardarIExecute,
                       [state](TAction* a) { a->setEnabled(state() == DataSetState::Browse); });
    for (TAction* a : {AGrupo, AMonitorear, AAsignarA, AMostrar, AGuardarI}) PMFilBus->addAction(a);
}

// ---------------------------------------------------------------------------------------------
// Binding

void TImagenesForm::unhook()
{
    if (FHooked && FHookedSet) {
        FHookedSet->AfterScroll = FOldAScroll;
        FHookedSet->AfterOpen = FOldAOpen;
    }
    FHooked = nullptr;
    FHookedSet = nullptr;
    FOldAScroll = nullptr;
    FOldAOpen = nullptr;
}

void TImagenesForm::SetDataEntity(TDataEntity* Value)
{
    // Must come before the new handlers are saved: binding the same entity again would otherwise
    // wrap this window's own wrapper and load the picture twice per scroll.
    unhook();
    TDEBaseForm::SetDataEntity(Value);
    DBText1->SetDataSource(nullptr);
    auto* img = dynamic_cast<TEntidadImagenes*>(Value);
    // Nothing is hooked when the value is of another kind or the base did not take it as its
    // entity.
    if (!img || DataEntity() != Value) return;
    DataSet* ds = img->Source->GetDataSet();
    FHooked = img;
    FHookedSet = ds;
    FOldAScroll = ds->AfterScroll;
    FOldAOpen = ds->AfterOpen;
    const QPointer<TImagenesForm> self(this);
    // The closure sits in the dataset and may outlive the window, so it checks a guarded pointer
    // and carries its own copy of the old handler, which runs first. A hidden window reads no
    // image unless the entity's ShowLookups says so; showEvent catches up later.
    ds->AfterScroll = [self, old = FOldAScroll](DataSet& d) {
        if (old) old(d);
        if (self && self->FHooked && (self->FHooked->ShowLookups() || self->isVisible()))
            Guarded([&] { self->MostrarImagen(); });
    };
    ds->AfterOpen = [self, old = FOldAOpen](DataSet& d) {
        if (old) old(d);
        // Only removes the picture left from before the opening; no image is read here.
        if (self) self->clearPicture(kSinImagen);
    };
    // The caption above the image name reads NombreCompleto from the parent; without a parent it
    // stays unbound.
    if (TRelatedDataEntity* parent = img->ParentEntity()) DBText1->SetDataSource(parent->Source.get());
}

// ---------------------------------------------------------------------------------------------
// The picture

void TImagenesForm::placePicture()
{
    if (FImage.isNull()) {
        Image1->clear();
        return;
    }
    // Stretched into the panel, proportions kept, centred.
    const QSize room = Image1->size().isEmpty() ? Panel3->size() : Image1->size();
    // Scaled from the full-size FImage each time, so repeated resizing does not wear the picture
    // down. An image of 800 x 600 in a room of 400 x 123 becomes 164 x 123.
    Image1->setPixmap(QPixmap::fromImage(FImage.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

void TImagenesForm::showPicture(const QImage& img)
{
    FImage = img;
    // Without this the caption would show around and through the picture.
    Panel3->setText(QString());
    placePicture();
}

// The counterpart of showPicture: dropping FImage as well keeps a later resize from bringing the
// old picture back.
void TImagenesForm::clearPicture(const char* Caption)
{
    FImage = QImage();
    Image1->clear();
    Panel3->setText(QString::fromUtf8(Caption));
}

// Brings the panel in line with the current row. It ends with either a picture or a caption, and a
// failure to read becomes the caption, not an exception.
void TImagenesForm::MostrarImagen()
{
    TEntidadImagenes* e = Imagenes();
    // While Save as copies, the image stream is its own (events run between its blocks).
    if (!e || FGuardando) return;
    DataSet* ds = e->Source->GetDataSet();
    // An empty dataset still counts when a row is being inserted, since that row may already have
    // an image.
    if (!ds || !ds->Active() || (ds->IsEmpty() && !editing(ds->State()))) {
        clearPicture(kSinImagen);
        return;
    }
    const QString nombre = ds->FieldByName(QStringLiteral("NOMBRE")).AsString();
    // Decided by the name alone, before any stream is opened.
    if (imagenes::ImagenPorExtension(nombre).isEmpty()) {
        clearPicture(kNoPuedeMostrarse);
        return;
    }
    QImage img;
    try {
        img = imagenes::LeerImagen(e->GetImageStream(0), nombre);
    } catch (...) {
        img = QImage();
    }
    // Released whether or not decoding worked, because the entity keeps the stream until told
    // otherwise. The separate try block keeps a failing release from losing an image already
    // decoded.
    try {
        e->SetImageStream(0, nullptr);
    } catch (...) {
    }
    if (img.isNull())
        clearPicture(kNoPuedeMostrarse);
    else
        showPicture(img);
}

// ---------------------------------------------------------------------------------------------
// Actions

void TImagenesForm::AGrupoExecute()
{
    if (const imagenes::MostrarGrupoFn& show = mostrarGrupo()) show(DataEntity());
}

void TImagenesForm::AMonitorearExecute()
{
    TEntidadImagenes* e = Imagenes();
    if (!e) return;
    const bool on = !e->Monitorear();
    e->SetMonitorear(on);
    // The check mark takes the state the entity reports back, not the one that was asked for.
    AMonitorear->setChecked(e->Monitorear());
}

void TImagenesForm::AAsignarAExecute()
{
    TEntidadImagenes* e = Imagenes();
    // Repeated here because the event filter also starts this action from the name field, without
    // looking at its enabled state.
    if (!e || !editing(e->Source->GetDataSet()->State())) return;
    const QString filtro = filtroImagenes();
    const QString path = elegirArchivo() ? elegirArchivo()(this, filtro)
                                         : QFileDialog::getOpenFileName(this, QStringLiteral("Asignar Imagen"), QString(), filtro);
    // An empty path means the dialog was cancelled; the row stays as it was.
    if (path.isEmpty()) return;
    QFile file(path);
    // Opened before anything is set, so an unreadable file leaves both name and image untouched.
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("No se pudo abrir \"%1\": %2").arg(path, file.errorString()));
    // The name goes with the bytes: its extension decides how MostrarImagen decodes them below.
    e->SetNombre(QFileInfo(path).fileName());
    // The bytes are taken from the file's position, here its start, to its end. The file remains
    // this method's own and is closed right after.
    e->SetImageStream(0, &file);
    file.close();
    MostrarImagen();
}

// Hands the system viewer a temporary copy, so it works the same whether the image lives in the
// database or in the store folder.
void TImagenesForm::AMostrarExecute()
{
    TEntidadImagenes* e = Imagenes();
    if (!e) return;
    DataSet& ds = *e->Source->GetDataSet();
    const QString nombre = ds.FieldByName(QStringLiteral("NOMBRE")).AsString();
    // Only what this build shows as an image goes to the viewer: the desktop would run or
    // handle any other kind of file as it pleases.
    const QString ext = imagenes::ExtensionVisor(nombre);
    if (ext.isEmpty()) {
        clearPicture(kNoPuedeMostrarse);
        ShowMessage(QString::fromUtf8(kNoPuedeMostrarse));
        return;
    }
    QString path;
    {
        // QTemporaryFile replaces the XXXXXX and keeps what follows, so the viewer still sees the
        // extension, as in "imagen-XXXXXX.png".
        QTemporaryFile copy(QDir(imagenes::CarpetaTemporal()).filePath(QStringLiteral("imagen-XXXXXX.") + ext));
        // The viewer needs the file after this object is gone; LiberarTemporales removes it later
        // with its folder.
        copy.setAutoRemove(false);
        // Releases the stream on the normal way out and on every throw below. Its own errors are
        // swallowed, as a destructor running during another exception must not throw.
        struct Release {
            TEntidadImagenes* e;
            ~Release()
            {
                try {
                    e->SetImageStream(0, nullptr);
                } catch (...) {
                }
            }
        } release{e};
        if (!copy.open()) throw Exception(QStringLiteral("No se pudo crear la copia de la imagen: %1").arg(copy.errorString()));
        // The final name exists only once open() has made the file.
        path = copy.fileName();
        QIODevice* image = e->GetImageStream(0);
        if (!image) throw Exception(QString::fromUtf8(kSinImagen));
        const QByteArray bytes = image->readAll();
        // A short write and a failing flush both count as errors, so the viewer is never given a
        // copy known to be incomplete.
        if (copy.write(bytes) != bytes.size() || !copy.flush())
            throw Exception(QStringLiteral("No se pudo copiar la imagen: %1").arg(copy.errorString()));
    }
    if (!ShellOpenFile(path)) {
        EntityLog(QStringLiteral("[Imagenes] el visor del sistema no abrió \"%1\"").arg(path));
        ShowMessage(QString::fromUtf8(kNoSePudoAbrir));
    }
}

// Copies the image bytes unchanged to a chosen file, block by block with a progress bar. Nothing
// is decoded, so images that cannot be shown can still be saved.
void TImagenesForm::AGuardarIExecute()
{
    TEntidadImagenes* e = Imagenes();
    if (!e) return;
    DataSet& ds = *e->Source->GetDataSet();
    const QString nombre = ds.FieldByName(QStringLiteral("NOMBRE")).AsString();
    const QString ext = imagenes::ExtensionGuardar(nombre);
    const QString filtro = ext.isEmpty() ? QStringLiteral("Todos los archivos (*)")
                                         : QStringLiteral("*.%1;;Todos los archivos (*)").arg(ext);
    QString chosen;
    if (elegirDestino()) {
        chosen = elegirDestino()(this, ext, filtro);
    } else {
        QFileDialog dialog(this, QStringLiteral("Guardar Como.."));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDefaultSuffix(ext);
        dialog.setNameFilter(filtro);
        dialog.selectFile(nombre);
        dialog.setSizeGripEnabled(true);
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) chosen = dialog.selectedFiles().first();
    }
    if (chosen.isEmpty()) return;
    // Whatever extension was typed gives way to that of the image, because the bytes are not
    // converted.
    const QString target = imagenes::DestinoGuardar(chosen, ext);

    // Set before the first event can run: processEvents in the loop may lead to MostrarImagen,
    // which would release the very stream being copied.
    FGuardando = true;
    ProgressBar1->setValue(0);
    ProgressPanel->show();
    ProgressPanel->raise();
    ds.DisableControls();
    QFile out(target);
    // Ends the saving state on success and on every throw below. The stream and file are closed
    // first, and FGuardando is cleared before the controls are enabled, so a MostrarImagen call
    // from then on works again.
    struct Restore {
        TImagenesForm* form;
        TEntidadImagenes* e;
        DataSet& ds;
        QFile& out;
        ~Restore()
        {
            try {
                e->SetImageStream(0, nullptr);
            } catch (...) {
            }
            out.close();
            form->FGuardando = false;
            form->ProgressPanel->hide();
            ds.EnableControls();
        }
    } restore{this, e, ds, out};
    QIODevice* image = e->GetImageStream(0);
    // Tested before the target is opened, so a row without an image neither creates nor truncates
    // a file.
    if (!image) throw Exception(QString::fromUtf8(kSinImagen));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw Exception(QStringLiteral("No se pudo crear \"%1\": %2").arg(target, out.errorString()));
    const qint64 size = image->size();
    // The progress bar counts in int, so larger sizes are capped here and in the loop.
    ProgressBar1->setMaximum(static_cast<int>(std::min<qint64>(size, INT_MAX)));
    qint64 copied = 0;
    char block[1024];
    // Up to the end of the data; a read or write error ends the copy with that error.
    for (;;) {
        // An image of 2500 bytes arrives as 1024, 1024 and 452 bytes; the next read returns 0 and
        // ends the loop.
        const qint64 n = image->read(block, sizeof block);
        if (n < 0) throw Exception(QStringLiteral("No se pudo leer la imagen: %1").arg(image->errorString()));
        if (n == 0) break;
        if (out.write(block, n) != n)
            throw Exception(QStringLiteral("No se pudo escribir \"%1\": %2").arg(target, out.errorString()));
        copied += n;
        ProgressBar1->setValue(static_cast<int>(std::min<qint64>(copied, INT_MAX)));
        // Lets the window repaint and the bar move during a long copy.
        QApplication::processEvents();
    }
    // A stream can end without an error and still fall short of the size it announced; 2048 of
    // 2500 bytes must not pass for a complete copy.
    if (copied < size)
        throw Exception(QStringLiteral("La imagen terminó antes de lo esperado: se copiaron %1 de %2 bytes.")
                            .arg(copied)
                            .arg(size));
    // QFile buffers its writes, so a full disk may show only at this point.
    if (!out.flush()) throw Exception(QStringLiteral("No se pudo escribir \"%1\": %2").arg(target, out.errorString()));
}

// ---------------------------------------------------------------------------------------------
// Preferences and events

void TImagenesForm::LoadPrefs()
{
    TDEBaseForm::LoadPrefs();
    IPrefStore* store = PrefStore();
    if (!store) return;
    QString text;
    bool ok = false;
    if (store->Load(objectName(), QStringLiteral("AImagen"), text)) {
        const int h = text.toInt(&ok);
        if (ok && h > 0) Panel3->resize(Panel3->width(), h);
    }
    if (store->Load(objectName(), QStringLiteral("NImagen"), text)) {
        const int w = text.toInt(&ok);
        if (ok && w > 0) Panel3->resize(w, Panel3->height());
    }
}

void TImagenesForm::SavePrefs()
{
    TDEBaseForm::SavePrefs();
    if (IPrefStore* store = PrefStore()) {
        store->Save(objectName(), QStringLiteral("AImagen"), QString::number(Panel3->height()));
        store->Save(objectName(), QStringLiteral("NImagen"), QString::number(Panel3->width()));
    }
}

void TImagenesForm::showEvent(QShowEvent* e)
{
    TDEBaseForm::showEvent(e);
    // Needed because the scroll hook may have skipped rows while the window was hidden.
    // Spontaneous shows come from the window system and change no row.
    if (!e->spontaneous()) Guarded([this] { MostrarImagen(); });
}

bool TImagenesForm::event(QEvent* e)
{
    const bool r = TDEBaseForm::event(e);
    // Coming back to the window reads the image again, after the base has dealt with the
    // activation.
    if (e->type() == QEvent::WindowActivate) Guarded([this] { MostrarImagen(); });
    return r;
}

void TImagenesForm::resizeEvent(QResizeEvent* e)
{
    TDEBaseForm::resizeEvent(e);
    placePicture();
}

bool TImagenesForm::eventFilter(QObject* watched, QEvent* event)
{
    // Runs an action started from a mouse or key event inside Guarded, like the other event
    // handlers here.
    const auto run = [](TAction* a) { Guarded([a] { a->Execute(); }); };
    if (watched == DEDBEditFrame1->DBEdit1) {
        if (event->type() == QEvent::MouseButtonDblClick) {
            run(AAsignarA);
            return true;
        }
        if (event->type() == QEvent::KeyPress) {
            auto* k = static_cast<QKeyEvent*>(event);
            // Ctrl is required; a plain Enter passes on to the base filter.
            if ((k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) && (k->modifiers() & Qt::ControlModifier)) {
                run(AAsignarA);
                return true;
            }
        }
    } else if (watched == Panel3 || watched == Image1) {
        if (event->type() == QEvent::MouseButtonDblClick) {
            // The enabled state is only as fresh as the last update, so both actions are brought
            // up to date before choosing: assign while editing, view otherwise.
            AAsignarA->Update();
            AMostrar->Update();
            run(AAsignarA->isEnabled() ? AAsignarA : AMostrar);
            return true;
        }
        // Image1 already has its new size when this event arrives, so the picture can be fitted at
        // once; the event itself goes on.
        if (event->type() == QEvent::Resize && watched == Image1) placePicture();
    } else if (watched == Splitter4) {
        if (event->type() == QEvent::MouseButtonPress) {
            // Measured in screen coordinates, because the bar moves with the panel during the drag
            // and positions relative to it would shift.
            FPressY = static_cast<QMouseEvent*>(event)->globalPosition().toPoint().y();
            FStartH = Panel3->height();
            return true;
        }
        if (event->type() == QEvent::MouseMove && (static_cast<QMouseEvent*>(event)->buttons() & Qt::LeftButton)) {
            const int dy = static_cast<QMouseEvent*>(event)->globalPosition().toPoint().y() - FPressY;
            // Dragging up enlarges the panel: from a height of 123, moving from y 500 to 470 gives
            // 123 + 30 = 153. Dragging down stops at 40, so the panel cannot vanish.
            Panel3->resize(Panel3->width(), std::max(40, FStartH - dy));
            return true;
        }
    }
    return TDEBaseForm::eventFilter(watched, event);
}
