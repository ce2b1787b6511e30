#pragma once
// TAboutForm: the about box "Acerca del Programa". The page "Programa" shows the program's
// title and version (from the program file's version record; hidden without one), "Módulos"
// every loaded module with a version record, in load order, and "Programas Libres" the outside
// components the suite uses with their versions. Both lists are read-only text views written
// through a cursor with character formats, never HTML made from data. Only http and https
// links are opened, through the desktop.
//
// The maker's name line and web address are build options (QX_MAKER_NAME, QX_MAKER_URL),
// empty unless given; the link label is hidden while the address is empty.

#include "platform/sys/VersionRecord.h"

#include <QDialog>
#include <QList>
#include <QPair>
#include <QString>

class QLabel;
class QPushButton;
class QTabWidget;
class QTextBrowser;
class QUrl;

class TAboutForm : public QDialog {
    Q_OBJECT
public:
    explicit TAboutForm(QWidget* owner = nullptr);
    ~TAboutForm() override;

    // The loaded modules: file names with their library handles, in load order.
    void SetModuleVersions(const QList<QPair<QString, void*>>& modules);

    // "Versión: 1.0/0.0" for 1.0.0.0: major.minor/release.build.
    static QString VersionText(const qx::TVersionRecord& record);

    struct TComponente {
        QString nombre;
        QString descripcion;
        QString tercera;
    };
    // The outside components the suite uses, with their versions filled in.
    static QList<TComponente> Componentes();

    // Opens a web address through the desktop; anything but http and https is ignored.
    static bool OpenLink(const QUrl& url);

    QLabel* Image1 = nullptr;
    QTabWidget* PageControl1 = nullptr;
    QLabel* LTitulo = nullptr;
    QLabel* LVersion = nullptr;
    QLabel* LNotaModulos = nullptr;
    QLabel* LNotaLibres = nullptr;
    QTextBrowser* RichEdit1 = nullptr;
    QTextBrowser* RichEdit2 = nullptr;
    QLabel* LFabricante = nullptr;
    QLabel* LWeb = nullptr;
    QPushButton* BCerrar = nullptr;

protected:
    void FormCreate();
    void FormShow();
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fillComponents();
    bool FShown = false;
};
