#pragma once
// TImagenesForm: a patient's images. The grid lists date, number and file name; the edit area
// shows the patient's name, the image's file name and the image itself below. While a row is
// edited a file can be assigned to it (double click or Ctrl+Enter on the name, double click on
// the picture) and capture folders watched (Ctrl+M); while browsing the image opens in the
// system viewer (Ctrl+V, or a double click on the picture) and can be saved as a file. Ctrl+G
// shows the day's images side by side.

#include "framework/views/UDEBaseForm.h"

#include "platform/db/DataSet.h"

#include <QPointer>
#include <functional>

class QLabel;
class QProgressBar;
class TDEDBEditFrame;
class TDESearchLookupFrame;
class TEntidadImagenes;
namespace qx {
class TDBText;
}

namespace qx::imagenes {

// The picture dialogs, replaceable for tests: the file to assign (empty: cancelled) and the
// target to save as, given the proposed extension (empty: cancelled).
using ElegirArchivoFn = std::function<QString(QWidget* Parent, const QString& Filtro)>;
using ElegirDestinoFn = std::function<QString(QWidget* Parent, const QString& Extension, const QString& Filtro)>;
void SetDialogos(ElegirArchivoFn Abrir, ElegirDestinoFn Guardar);
// The folder of this user's viewer copies (mode 0700, made on first use, removed with its
// copies by LiberarTemporales, which the module runs when it unloads).
QString CarpetaTemporal();
void LiberarTemporales();
// The extension written for the viewer: the name's own in lower case when this build can show
// it and it is plain letters and digits; empty otherwise.
QString ExtensionVisor(const QString& Nombre);
// The proposed extension of Save as (at most 3 characters) and the target with its extension
// replaced by it.
QString ExtensionGuardar(const QString& Nombre);
QString DestinoGuardar(const QString& Elegido, const QString& Extension);
// Shows the module's group window for the images window's entity (set by the unit that has
// it; nullptr while none does).
using MostrarGrupoFn = std::function<void(TDataEntity* Entity)>;
void SetMostrarGrupo(MostrarGrupoFn Fn);

}  // namespace qx::imagenes

class TImagenesForm : public TDEBaseForm {
    Q_OBJECT
    QX_FORM_CLASS(TImagenesForm, TDEBaseForm)

public:
    TImagenesForm();
    ~TImagenesForm() override;

    static QString ClaseEntidad() { return QStringLiteral("Imagenes"); }
    static QString HelpFile() { return QStringLiteral("imagenes.hlp"); }

    void SetDataEntity(TDataEntity* Value) override;
    void LoadPrefs() override;
    void SavePrefs() override;
    // Shows the current row's image, or why it cannot.
    virtual void MostrarImagen();
    TEntidadImagenes* Imagenes() const;

    qx::TDBText* DBText1 = nullptr;
    TDEDBEditFrame* DEDBEditFrame1 = nullptr;
    QWidget* Splitter4 = nullptr;
    QLabel* Panel3 = nullptr;
    QLabel* Image1 = nullptr;
    QWidget* ProgressPanel = nullptr;
    QLabel* StaticText1 = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    TDESearchLookupFrame* FiltrarPrestador = nullptr;
    qx::TAction* AGrupo = nullptr;
    qx::TAction* AMonitorear = nullptr;
    qx::TAction* AAsignarA = nullptr;
    qx::TAction* AMostrar = nullptr;
    qx::TAction* AGuardarI = nullptr;

    virtual void AGrupoExecute();
    virtual void AMonitorearExecute();
    virtual void AAsignarAExecute();
    virtual void AMostrarExecute();
    virtual void AGuardarIExecute();

    static const char* const kNoPuedeMostrarse;
    static const char* const kSinImagen;
    static const char* const kNoSePudoAbrir;

protected:
    void initialize() override;
    void showEvent(QShowEvent* e) override;
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void unhook();
    void showPicture(const QImage& img);
    void clearPicture(const char* Caption);
    void placePicture();

    QPointer<TDataEntity> FHooked;
    qx::DataSet* FHookedSet = nullptr;
    qx::DataSet::NotifyEvent FOldAScroll;
    qx::DataSet::NotifyEvent FOldAOpen;
    QImage FImage;
    bool FGuardando = false;
    int FPressY = 0;
    int FStartH = 0;
};
