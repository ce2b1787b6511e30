#pragma once
// TConfiguracionNerb: the electronic-invoicing settings page ("Factura Electrónica"), docked into
// the configuration window like every module page. It edits the issuer data and parameters kept
// in configNerb, the keys and certificates of each environment, and the behaviour without
// connection. It is a view on the context's settings answers (TEstadoNerb): the state it shows
// is theirs, and choosing an environment re-reads it for that environment.
//
// File choosers, the password window and the paste window are members that tests replace.

#include "einvoicekit_export.h"

#include "billing/einvoicekit/UEstadoNerb.h"
#include "framework/views/UModuloConfig.h"

#include <QMap>
#include <QStringList>
#include <functional>
#include <optional>

class EInvoiceServices;
class QComboBox;
class QFormLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QVBoxLayout;
class TNombreValorFrame;

class EINVOICEKIT_EXPORT TConfiguracionNerb : public TConfiguracionModuloForm {
    Q_OBJECT
public:
    explicit TConfiguracionNerb(EInvoiceServices& servicios, QWidget* owner = nullptr);
    ~TConfiguracionNerb() override;

    void LoadConfig() override;
    // Refuses an invalid CUIT (silent abort after the message), stores "SinConexion" and the
    // configNerb rows.
    void SaveConfig() override;

    // 11 digits, or 13 characters with non-digit separators at the 3rd and 12th place and
    // digits elsewhere; the check digit by AFIP's weights.
    static bool CUITvalido(const QString& cuit);

    virtual void grabarDatos();
    virtual void ReflejarEstado();
    virtual void ActualizarEstado(std::optional<TConfiguradoNerb> modo = std::nullopt);
    virtual void eliminarCertificado();
    virtual void registrarClaveExportacion();
    void registrarCertificado(bool homologacion, const QStringList& lineas);
    // Fills the lists from clasificadorNerb, refreshing them from AFIP first when asked.
    void actualizarClasificadores(bool refrescar);
    // What the page does each time it is shown.
    void FormShow();

    bool homologacion() const;  // "Homologación" is selected

    // The buttons' actions.
    void GenerarLlave();
    void CargarLlave();
    void GenerarSolicitud();
    void CargarCertificado();
    void PegarCertificado();
    void ExportarLlave();
    void ExportarCertificado();
    void ActualizarDatosAfip();

    // Seams for tests. guardar: a save chooser; filtro in the "Nombre|*.a;*.b|..." form.
    std::function<QString(bool guardar, const QString& titulo, const QString& filtro, const QString& extension,
                          const QString& nombre)>
        ElegirArchivo;
    std::function<bool(QString& clave)> PedirClave;
    // titulo empty: the paste window as it is; otherwise it shows mostrar under that title.
    std::function<bool(QStringList& lineas, const QString& titulo, const QStringList& mostrar)> VentanaCertificado;

    QTabWidget* PageControl1 = nullptr;
    QVBoxLayout* FilasVisibles = nullptr;
    QMap<QString, TNombreValorFrame*> NVF;
    QComboBox* CBPuntoDeVenta = nullptr;
    QComboBox* CBCategorizacion = nullptr;
    QWidget* PanelIVA = nullptr;
    QComboBox* CBIVA = nullptr;
    QComboBox* CBConcepto = nullptr;
    QLineEdit* EMontoLimite = nullptr;
    QLineEdit* EMaxBoP = nullptr;
    QRadioButton* RBHomologacion = nullptr;
    QRadioButton* RBProduccion = nullptr;
    QLabel* LEstadoLlave = nullptr;
    QPushButton* BGenerarLlave = nullptr;
    QPushButton* BCargarLlave = nullptr;
    QPushButton* BExportarLlave = nullptr;
    QPushButton* BGenerarSolicitud = nullptr;
    QGroupBox* GBCertificado = nullptr;
    QLabel* LEstadoCertificado = nullptr;
    QPushButton* BCargarCertificado = nullptr;
    QPushButton* BPegarCertificado = nullptr;
    QPushButton* BExportarCertificado = nullptr;
    QLabel* LAviso = nullptr;
    QComboBox* CBSinConexion = nullptr;
    QPushButton* BActualizarAfip = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool preguntarReemplazo(const QString& pregunta);
    void llaveNueva();
    QString elegir(bool guardar, const QString& titulo, const QString& filtro, const QString& extension,
                   const QString& nombre = {});
    bool pedirClave(QString& clave);
    void llenarFilas();
    QString fila(const QString& nombre);
    QString sufijo() const;

    EInvoiceServices& FServicios;
    TEstadoNerb& FEstado;
    QFormLayout* FForm = nullptr;
    bool FIvaVisible = true;
    bool FDBLoaded = false;
    bool FLlenando = false;
    QMap<QString, QString> FValores;  // visible rows as read
    QStringList FIvaIds;              // idstr of each IVA list entry
};
