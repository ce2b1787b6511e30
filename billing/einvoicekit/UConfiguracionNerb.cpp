/*
 * Builds the settings page for AFIP electronic invoicing and moves its values between the controls
 * and the settings store. Showing the page fills the rows, mode and combos from the store, and
 * grabarDatos writes them back once that fill is done. The key and certificate buttons work on the
 * mode chosen by the radio buttons, whose suffix selects the stored certificate and export
 * password. After credentials change they ask FEstado to refresh, and FEstado calls ReflejarEstado
 * back to enable buttons and show warnings. A certificate depends on the key it was issued for, so
 * replacing the key drops the certificate first.
 */
#include "billing/einvoicekit/UConfiguracionNerb.h"

#include "billing/einvoicekit/EInvoiceServices.h"
#include "billing/einvoicekit/UArchivosNerb.h"
#include "billing/einvoicekit/UCSR.h"
#include "billing/einvoicekit/UDMClasificadores.h"
#include "billing/einvoicekit/UConfigNerb.h"
#include "billing/einvoicekit/UFContraClaveRSA.h"
#include "billing/einvoicekit/UFPegarCertificado.h"
#include "billing/einvoicekit/UOpenSSL.h"
#include "billing/einvoicekit/UWsaa.h"
#include "framework/core/UEntityBroker.h"
#include "framework/core/Udialogo.h"
#include "framework/views/UNombreValorConfigFrame.h"
#include "platform/core/Exceptions.h"
#include "platform/core/TextCodecs.h"
#include "platform/ui/AlignLayout.h"

#include <QApplication>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QTabWidget>
#include <QVBoxLayout>

#include <openssl/crypto.h>

using qx::TMsgDlgType;

namespace {

const QString kComportamiento = QStringLiteral("Nerb/Comportamiento");
// These texts are the radio captions and also the value stored under "_modo", which FormShow reads
// back through EsModoProduccion. Rewording one changes stored data as well as the screen.
const QString kHomologacion = QStringLiteral("Homologación");
const QString kProduccion = QStringLiteral("Producción");

// The hourglass while an operation runs; nested waits restore in order.
struct Espera {
    Espera() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~Espera() { QApplication::restoreOverrideCursor(); }
};

int mensaje(const QString& texto, TMsgDlgType tipo, qx::TMsgDlgButtons botones = qx::mbOK)
{
    return MessageDlg(texto, tipo, botones);
}

// "Nombre|*.a;*.b|Otro|*.*" as a Qt filter.
QString filtroQt(const QString& filtro)
{
    const QStringList partes = filtro.split(u'|');
    QStringList salida;
    for (int i = 0; i + 1 < partes.size(); i += 2) {
        QString patrones = partes[i + 1];
        patrones.replace(u';', u' ');
        // In a Qt filter "*.*" asks for a dot in the name, so files without an extension would be
        // left out; "*" takes them too.
        if (patrones == QLatin1String("*.*")) patrones = QStringLiteral("*");
        salida << partes[i] + QStringLiteral(" (") + patrones + u')';
    }
    return salida.join(QStringLiteral(";;"));
}

// Returns the SHA-256 of the Windows-1252 bytes as 64 upper-case hex digits, and leaves the
// caller's password empty. Registering and checking the export password both come through here, so
// the encoding must stay the same or digests already stored stop matching. An empty password still
// gives a 64-digit digest, so a caller for whom empty means "no password" must test for that
// first.
QString digestoClave(QString& clave)
{
    QByteArray bytes = qx::ToWindows1252(clave);
    const QString digesto = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toUpper());
    // OPENSSL_cleanse is used because a plain fill of a buffer about to be released may be
    // optimised away. The byte copy and the QString are separate buffers, so each is wiped.
    if (!bytes.isEmpty()) OPENSSL_cleanse(bytes.data(), size_t(bytes.size()));
    if (!clave.isEmpty()) OPENSSL_cleanse(clave.data(), size_t(clave.size()) * sizeof(QChar));
    clave.clear();
    return digesto;
}

// CRYPTO_memcmp takes the same time wherever the first difference lies, so the time spent tells
// nothing about how many leading digits were right. The size test comes first because the
// comparison reads a.size() bytes from both buffers.
bool igualesEnTiempoConstante(const QByteArray& a, const QByteArray& b)
{
    return a.size() == b.size() && CRYPTO_memcmp(a.constData(), b.constData(), size_t(a.size())) == 0;
}

// qx::Exception carries its text as a QString, so it is taken as it is; other exceptions only
// offer what(), which is decoded with the local 8-bit encoding.
QString mensajeDe(const std::exception& e)
{
    if (const auto* q = dynamic_cast<const qx::Exception*>(&e)) return q->Message();
    return QString::fromLocal8Bit(e.what());
}

// With no broker the answer is false, the same as for an unregistered class, and the page then
// shows its own IVA row.
bool claseRegistrada(const QString& clase)
{
    TEntityBroker* broker = EntityBroker();
    return broker && broker->EntityExists(clase);
}

}  // namespace

// Keeps references to the services and to the state object they own, so both must outlive the
// page. The controls are only built here; their stored values arrive when the page is shown.
TConfiguracionNerb::TConfiguracionNerb(EInvoiceServices& servicios, QWidget* owner)
    : TConfiguracionModuloForm(owner), FServicios(servicios), FEstado(servicios.ConfiguracionNerb())
{
    setObjectName(QStringLiteral("ConfiguracionNerb"));
    setWindowTitle(QStringLiteral("Factura Electrónica"));
    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    qx::AlignLayout::SetAlign(PageControl1, qx::TAlign::alClient);

    // Each page joins its tab before it is filled: the first page is shown on joining, which lays
    // out whatever it holds, and an empty page costs nothing to lay out.
    // Datos Generales
    auto* datos = new QWidget;
    PageControl1->addTab(datos, QStringLiteral("Datos Generales"));
    auto* columna = new QVBoxLayout(datos);
    FilasVisibles = new QVBoxLayout;
    columna->addLayout(FilasVisibles);
    auto* form = new QFormLayout;
    CBPuntoDeVenta = new QComboBox(datos);
    CBPuntoDeVenta->setObjectName(QStringLiteral("CBPuntoDeVenta"));
    form->addRow(QStringLiteral("Punto de venta"), CBPuntoDeVenta);
    CBCategorizacion = new QComboBox(datos);
    CBCategorizacion->setObjectName(QStringLiteral("CBCategorizacion"));
    form->addRow(QStringLiteral("Categorización"), CBCategorizacion);
    // CBIVA sits in a panel so that the form row has one widget to name it by:
    // actualizarClasificadores hides or shows the row through PanelIVA.
    PanelIVA = new QWidget(datos);
    auto* filaIva = new QHBoxLayout(PanelIVA);
    filaIva->setContentsMargins(0, 0, 0, 0);
    CBIVA = new QComboBox(PanelIVA);
    CBIVA->setObjectName(QStringLiteral("CBIVA"));
    filaIva->addWidget(CBIVA, 1);
    form->addRow(QStringLiteral("IVA"), PanelIVA);
    FForm = form;
    CBConcepto = new QComboBox(datos);
    CBConcepto->setObjectName(QStringLiteral("CBConcepto"));
    form->addRow(QStringLiteral("Concepto"), CBConcepto);
    EMontoLimite = new QLineEdit(datos);
    EMontoLimite->setObjectName(QStringLiteral("EMontoLimite"));
    EMontoLimite->setMaxLength(13);
    // Both are read back as whole numbers: anything else would fall back to the default unseen.
    auto* digitos = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d*")), this);
    EMontoLimite->setValidator(digitos);
    form->addRow(QStringLiteral("Monto límite para facturas B sin cliente"), EMontoLimite);
    EMaxBoP = new QLineEdit(datos);
    EMaxBoP->setObjectName(QStringLiteral("EMaxBoP"));
    EMaxBoP->setMaxLength(13);
    EMaxBoP->setValidator(digitos);
    form->addRow(QStringLiteral("Cantidad máxima de facturas B por operación"), EMaxBoP);
    columna->addLayout(form);
    columna->addStretch();

    // Certificados
    auto* certificados = new QWidget;
    PageControl1->addTab(certificados, QStringLiteral("Certificados"));
    auto* cc = new QVBoxLayout(certificados);
    auto* modalidad = new QGroupBox(QStringLiteral("Modalidad"), certificados);
    auto* ml = new QHBoxLayout(modalidad);
    RBHomologacion = new QRadioButton(kHomologacion, modalidad);
    RBHomologacion->setObjectName(QStringLiteral("RBHomologacion"));
    RBProduccion = new QRadioButton(kProduccion, modalidad);
    RBProduccion->setObjectName(QStringLiteral("RBProduccion"));
    RBHomologacion->setChecked(true);
    ml->addWidget(RBHomologacion);
    ml->addWidget(RBProduccion);
    cc->addWidget(modalidad);
    const auto boton = [](const QString& texto, const char* nombre, QWidget* padre) {
        auto* b = new QPushButton(texto, padre);
        b->setObjectName(QLatin1String(nombre));
        return b;
    };
    auto* llaves = new QGroupBox(QStringLiteral("Llaves RSA y Solicitud de Certificado"), certificados);
    auto* ll = new QVBoxLayout(llaves);
    LEstadoLlave = new QLabel(llaves);
    LEstadoLlave->setObjectName(QStringLiteral("LEstadoLlave"));
    ll->addWidget(LEstadoLlave);
    // Two to a row: four in one row do not fit a larger font.
    auto* lb = new QGridLayout;
    BGenerarLlave = boton(QStringLiteral("Generar llave"), "BGenerarLlave", llaves);
    BCargarLlave = boton(QStringLiteral("Cargar llave existente"), "BCargarLlave", llaves);
    BExportarLlave = boton(QStringLiteral("Exportar llave"), "BExportarLlave", llaves);
    BGenerarSolicitud = boton(QStringLiteral("Generar Solicitud de Certificado"), "BGenerarSolicitud", llaves);
    lb->addWidget(BGenerarLlave, 0, 0);
    lb->addWidget(BCargarLlave, 0, 1);
    lb->addWidget(BExportarLlave, 1, 0);
    lb->addWidget(BGenerarSolicitud, 1, 1);
    ll->addLayout(lb);
    cc->addWidget(llaves);
    GBCertificado = new QGroupBox(QStringLiteral("Certificado"), certificados);
    GBCertificado->setObjectName(QStringLiteral("GBCertificado"));
    auto* cl = new QVBoxLayout(GBCertificado);
    LEstadoCertificado = new QLabel(GBCertificado);
    LEstadoCertificado->setObjectName(QStringLiteral("LEstadoCertificado"));
    cl->addWidget(LEstadoCertificado);
    auto* cb = new QHBoxLayout;
    BCargarCertificado = boton(QStringLiteral("Cargar desde archivo"), "BCargarCertificado", GBCertificado);
    BPegarCertificado = boton(QStringLiteral("Pegar certificado"), "BPegarCertificado", GBCertificado);
    BExportarCertificado = boton(QStringLiteral("Exportar certificado"), "BExportarCertificado", GBCertificado);
    for (QPushButton* b : {BCargarCertificado, BPegarCertificado, BExportarCertificado}) cb->addWidget(b);
    cl->addLayout(cb);
    // Stays disabled until ReflejarEstado finds a key, since a certificate is checked against the
    // registered key.
    GBCertificado->setEnabled(false);
    cc->addWidget(GBCertificado);
    LAviso = new QLabel(QStringLiteral("No han podido obtenerse los datos de AFIP"), certificados);
    LAviso->setObjectName(QStringLiteral("LAviso"));
    QFont negrita = LAviso->font();
    negrita.setBold(true);
    LAviso->setFont(negrita);
    LAviso->setWordWrap(true);
    LAviso->hide();
    cc->addWidget(LAviso);
    cc->addStretch();

    // Comportamiento
    auto* comportamiento = new QWidget;
    PageControl1->addTab(comportamiento, QStringLiteral("Comportamiento"));
    auto* bl = new QFormLayout(comportamiento);
    CBSinConexion = new QComboBox(comportamiento);
    CBSinConexion->setObjectName(QStringLiteral("CBSinConexion"));
    // SaveConfig stores the index of the choice, so the order of these items is part of the saved
    // format. A new choice belongs at the end.
    CBSinConexion->addItems({QStringLiteral("Preguntar"), QStringLiteral("Conservar para obtención de CAE en lote"),
                             QStringLiteral("Abortar emisión")});
    bl->addRow(QStringLiteral("Sin conexión"), CBSinConexion);
    BActualizarAfip = boton(QStringLiteral("Actualizar datos AFIP"), "BActualizarAfip", comportamiento);
    bl->addRow(BActualizarAfip);

    // The index is stored under "_categorizacion", so reordering these items would change the
    // meaning of values already saved.
    CBCategorizacion->addItems(
        {QStringLiteral("Responsable Inscripto"), QStringLiteral("Monotributista"), QStringLiteral("Venta de Bienes Usados")});

    // clicked fires for the user's clicks and not for setChecked, so FormShow can set the radio
    // buttons without starting a state refresh from here.
    connect(RBHomologacion, &QRadioButton::clicked, this, [this] {
        Espera espera;
        ActualizarEstado(nerbHomologacion);
    });
    connect(RBProduccion, &QRadioButton::clicked, this, [this] {
        Espera espera;
        ActualizarEstado(nerbProduccion);
    });
    // Wraps a button's method so that no standard exception leaves the slot, as Qt's event loop is
    // not made to carry them. qx::Abort ends the operation quietly; anything else derived from
    // std::exception is shown as an error.
    const auto accion = [this](QPushButton* b, void (TConfiguracionNerb::*f)()) {
        connect(b, &QPushButton::clicked, this, [this, f] {
            try {
                (this->*f)();
            } catch (const qx::Abort&) {
            } catch (const std::exception& e) {
                mensaje(mensajeDe(e), TMsgDlgType::mtError);
            }
        });
    };
    accion(BGenerarLlave, &TConfiguracionNerb::GenerarLlave);
    accion(BCargarLlave, &TConfiguracionNerb::CargarLlave);
    accion(BExportarLlave, &TConfiguracionNerb::ExportarLlave);
    accion(BGenerarSolicitud, &TConfiguracionNerb::GenerarSolicitud);
    accion(BCargarCertificado, &TConfiguracionNerb::CargarCertificado);
    accion(BPegarCertificado, &TConfiguracionNerb::PegarCertificado);
    accion(BExportarCertificado, &TConfiguracionNerb::ExportarCertificado);
    accion(BActualizarAfip, &TConfiguracionNerb::ActualizarDatosAfip);

    // Registered at the end because ReflejarEstado touches labels and buttons on the Certificados
    // tab, which must exist by the time FEstado calls it.
    FEstado.setReflejarEstado([this] { ReflejarEstado(); });
    FServicios.setPaginaConfiguracion(this);
}

// The callback holds this page's pointer, and FEstado belongs to the services and can outlive the
// page, so the callback is removed here.
TConfiguracionNerb::~TConfiguracionNerb() { FEstado.setReflejarEstado({}); }

// ---------------------------------------------------------------------------------------------

bool TConfiguracionNerb::CUITvalido(const QString& cuit)
{
    QString digitos;
    if (cuit.size() == 11) {
        digitos = cuit;
    } else if (cuit.size() == 13) {
        // The long form has a separator in the 3rd and 12th positions. Any character that is not a
        // digit will do, so "20-12345678-6" and "20/12345678/6" read the same.
        if (cuit[2].isDigit() || cuit[11].isDigit()) return false;
        digitos = cuit.left(2) + cuit.mid(3, 8) + cuit.right(1);
    } else {
        return false;
    }
    // isDigit also accepts digits of other scripts, so the range is tested by hand: the sum below
    // relies on subtracting '0' to get 0 to 9.
    for (QChar c : digitos)
        if (c < u'0' || c > u'9') return false;
    // Each digit is multiplied by its weight, the last one being the check digit with weight 1,
    // and the total must divide by 11. For 20123456786 the first ten digits give
    // 10+0+3+4+21+24+25+24+21+16 = 148, and the 6 makes 154 = 14 × 11, so it is valid. Ending in 5
    // it would give 153 and be refused.
    static const int pesos[] = {5, 4, 3, 2, 7, 6, 5, 4, 3, 2, 1};
    int suma = 0;
    for (int i = 0; i < 11; ++i) suma += (digitos[i].unicode() - u'0') * pesos[i];
    return suma % 11 == 0;
}

// Asks for the absence of production, so homologación is the answer whenever production is not
// explicitly chosen.
bool TConfiguracionNerb::homologacion() const { return !RBProduccion->isChecked(); }

// The suffix follows the radio buttons, not the stored mode. It is appended to names such as
// "_certificado" and "_exporta", which keeps the credentials of the two modes apart.
QString TConfiguracionNerb::sufijo() const { return TDMCSR::sufijo(homologacion()); }

// Reads the store, not the controls: text typed but not yet written by grabarDatos is not seen
// here.
QString TConfiguracionNerb::fila(const QString& nombre) { return FServicios.configNerb().getConfig(nombre); }

void TConfiguracionNerb::LoadConfig()
{
    int indice = 0;
    QString valor;
    // A missing preference or one that is not a number gives 0, and the range check below sends
    // unknown indexes to 0 as well, so the fallback is "Preguntar".
    if (FPrefS && FPrefS->Load(kComportamiento, QStringLiteral("SinConexion"), valor)) indice = valor.trimmed().toInt();
    CBSinConexion->setCurrentIndex(indice >= 0 && indice < CBSinConexion->count() ? indice : 0);
}

void TConfiguracionNerb::SaveConfig()
{
    // The CUIT is checked only when the page has been filled, as before that the rows hold nothing
    // worth judging. An empty CUIT is accepted. The check comes before the first write, so the
    // Abort leaves both the preferences and the store as they were.
    if (FEstado.Actualizado() && FDBLoaded) {
        TNombreValorFrame* cuit = NVF.value(QStringLiteral("CUIT"));
        if (cuit && !cuit->Valor().isEmpty() && !CUITvalido(cuit->Valor())) {
            mensaje(QStringLiteral("El número de CUIT ingresado no es válido.\rDebe tener 11 dígitos numéricos y, opcionalmente, "
                                   "dos separadores, en la 3° y 12° posición"),
                    TMsgDlgType::mtError);
            throw qx::Abort();
        }
    }
    // No selection is index -1, which is saved as 0, the same choice LoadConfig would fall back
    // to.
    if (FPrefS) FPrefS->Save(kComportamiento, QStringLiteral("SinConexion"), QString::number(qMax(0, CBSinConexion->currentIndex())));
    // Called after the preference is saved, so that FEstado can pick up the new value rather than
    // the previous one.
    FEstado.LoadConfig();
    if (FEstado.Actualizado()) grabarDatos();
}

// The page is refilled on being shown and not only once, so it picks up settings changed elsewhere
// in between.
void TConfiguracionNerb::showEvent(QShowEvent* event)
{
    TConfiguracionModuloForm::showEvent(event);
    FormShow();
}

// Fills one frame per visible setting and keeps the values read in FValores, which grabarDatos
// compares with the frames to write only what the user changed. Frames are kept in NVF by name and
// reused, so showing the page again adds no duplicate rows.
void TConfiguracionNerb::llenarFilas()
{
    const QList<QPair<QString, QString>> filas = FServicios.configNerb().filasVisibles();
    FValores.clear();
    for (const auto& [nombre, datos] : filas) {
        FValores.insert(nombre, datos);
        TNombreValorFrame* f = NVF.value(nombre);
        if (!f) {
            f = new TNombreValorFrame(FilasVisibles->parentWidget());
            f->setObjectName(QStringLiteral("NVF") + nombre);
            f->setRotulo(nombre);
            if (nombre == QLatin1String("Empresa")) f->setMaxLength(120);
            // 11 digits plus the two optional separators that CUITvalido accepts.
            if (nombre == QLatin1String("CUIT")) f->setMaxLength(13);
            f->setMinimumHeight(f->Edit1->y() + f->Edit1->height() + 3);
            FilasVisibles->addWidget(f);
            NVF.insert(nombre, f);
        }
        f->setValor(datos);
    }
    // The rows are made after the fields below them: Tab goes down the page as it is seen.
    QList<QWidget*> orden;
    for (int i = 0; i < FilasVisibles->count(); ++i)
        if (auto* f = qobject_cast<TNombreValorFrame*>(FilasVisibles->itemAt(i)->widget())) orden << f->Edit1;
    orden << CBPuntoDeVenta << CBCategorizacion << CBIVA << CBConcepto << EMontoLimite << EMaxBoP;
    // setTabOrder links two widgets at a time, so the chain is built from neighbouring pairs; the
    // pairs must be set from first to last for the order to hold.
    for (int i = 0; i + 1 < orden.size(); ++i) QWidget::setTabOrder(orden[i], orden[i + 1]);
}

// Fills the page in a fixed order: rows, stored mode, state, then combos. The state comes before
// the combos because refreshing them from AFIP depends on the certificate flag. A failure while
// reading the rows is logged and the rest of the page still opens.
void TConfiguracionNerb::FormShow()
{
    try {
        llenarFilas();
    } catch (const std::exception& e) {
        FEstado.LogEvent(QStringLiteral("No se pudieron leer los datos de la configuración: ") + mensajeDe(e));
    }
    const bool produccion = EsModoProduccion(fila(QStringLiteral("_modo")));
    FLlenando = true;
    (produccion ? RBProduccion : RBHomologacion)->setChecked(true);
    FLlenando = false;
    ActualizarEstado();
    // Starts as true so that a stamp that cannot be read leads to a refresh rather than to old
    // data being kept.
    bool viejo = true;
    try {
        const QString marca = fila(QStringLiteral("_ultimactualizacion")).trimmed();
        QDateTime t = QDateTime::fromString(marca, QStringLiteral("dd/MM/yyyy hh:mm:ss"));
        // A stamp with only a date counts from its midnight: read at 9:00 the next day it is 33
        // hours old and therefore stale. An empty stamp fits neither format, and
        // registrarCertificado relies on that to force a refresh.
        if (!t.isValid()) t = QDateTime(QDate::fromString(marca, QStringLiteral("dd/MM/yyyy")), QTime(0, 0));
        // The limit is 24 hours, not included: 86400 seconds is still fresh, 86401 is stale.
        viejo = !t.isValid() || t.secsTo(QDateTime::currentDateTime()) > 86400;
    } catch (const std::exception&) {
    }
    actualizarClasificadores(viejo);
    FLlenando = true;
    (FEstado.getEnProd() ? RBProduccion : RBHomologacion)->setChecked(true);
    FLlenando = false;
    // Set last, because it lets grabarDatos write. Set any earlier, a save could overwrite stored
    // values with controls still empty.
    FDBLoaded = true;
}

// Optionally asks AFIP for new classifier tables, then refills the combos from the store. The
// request is made only when a certificate is registered. If it fails, the error is shown and
// logged, and the combos are still filled with what the store already holds.
void TConfiguracionNerb::actualizarClasificadores(bool refrescar)
{
    TConfigNerb& store = FServicios.configNerb();
    if (refrescar && FEstado.configurado().testFlag(nerbCertificado)) {
        Espera espera;
        QString error;
        if (!FServicios.actualizarClasificadores(error)) {
            mensaje(error, TMsgDlgType::mtError);
            FEstado.LogEvent(QStringLiteral("Problema en actualización de clasificadores:") + error);
        }
    }
    try {
        // Points of sale
        const QString pv = fila(QStringLiteral("_puntodeventa")).trimmed();
        CBPuntoDeVenta->clear();
        for (const FilaClasificadorNerb& f : store.clasificador(QStringLiteral("puntodeventa")))
            CBPuntoDeVenta->addItem(QString::number(f.identificador));
        // A single point of sale is chosen without asking. With two or more the stored number is
        // looked up by its text, and one no longer listed leaves nothing selected, since findText
        // gives -1.
        if (CBPuntoDeVenta->count() < 2) CBPuntoDeVenta->setCurrentIndex(CBPuntoDeVenta->count() ? 0 : -1);
        else CBPuntoDeVenta->setCurrentIndex(CBPuntoDeVenta->findText(pv));

        // IVA classes, by AFIP's id
        FIvaVisible = !claseRegistrada(QStringLiteral("IVA"));
        FForm->setRowVisible(PanelIVA, FIvaVisible);
        CBIVA->clear();
        FIvaIds.clear();
        for (const FilaClasificadorNerb& f : store.clasificador(QStringLiteral("iva"), true)) {
            CBIVA->addItem(f.nombre);
            // FIvaIds runs parallel to CBIVA: position n holds the id of item n. The two must be
            // cleared and filled together, as grabarDatos turns the selected index into an id
            // through this list.
            FIvaIds << (f.idstr.isEmpty() ? QString::number(f.identificador) : f.idstr);
        }
        // The stored id is tried first, then id "5", then the old position under "_iva", and
        // failing those nothing is selected. With ids 3, 4 and 5 listed and "4" stored, index 1 is
        // chosen; with no id stored, index 2. The id is preferred because a position changes
        // meaning when the table changes.
        int iva = FIvaIds.indexOf(fila(QStringLiteral("_ivaid")).trimmed());
        if (iva < 0) iva = FIvaIds.indexOf(QStringLiteral("5"));
        if (iva < 0) {
            const int indice = fila(QStringLiteral("_iva")).trimmed().toInt();
            iva = indice >= 0 && indice < CBIVA->count() ? indice : -1;
        }
        CBIVA->setCurrentIndex(iva);

        // Concepts
        CBConcepto->clear();
        for (const FilaClasificadorNerb& f : store.clasificador(QStringLiteral("concepto"))) CBConcepto->addItem(f.nombre);
        // With no concepts in the store, these three names let the user choose before the first
        // download. Their order matters, because the position is what gets stored.
        if (CBConcepto->count() == 0)
            CBConcepto->addItems({QStringLiteral("Productos"), QStringLiteral("Servicios"), QStringLiteral("Productos y Servicios")});
        // After the fallback above, fewer than two means exactly one stored concept: it is
        // selected and locked, as there is nothing to choose.
        if (CBConcepto->count() < 2) {
            CBConcepto->setCurrentIndex(0);
            CBConcepto->setEnabled(false);
        } else {
            // Stored from 1 while the combo counts from 0: "2" selects index 1. An empty value or
            // "0" gives -1, no selection, which grabarDatos writes back as "0".
            const int c = fila(QStringLiteral("_concepto")).trimmed().toInt() - 1;
            CBConcepto->setCurrentIndex(c >= 0 && c < CBConcepto->count() ? c : -1);
            CBConcepto->setEnabled(true);
        }

        // Unlike the concept this index is stored from 0, so an empty value reads as 0 and selects
        // the first category.
        const int cat = fila(QStringLiteral("_categorizacion")).trimmed().toInt();
        CBCategorizacion->setCurrentIndex(cat >= 0 && cat < CBCategorizacion->count() ? cat : -1);

        // Puts the defaults in place before they are read. This relies on insertar leaving an
        // existing value alone, or opening the page would reset the user's limits.
        store.insertar(QStringLiteral("_montolimite"), QStringLiteral("1000"));
        store.insertar(QStringLiteral("_maxbop"), QStringLiteral("10"));
        EMontoLimite->setText(fila(QStringLiteral("_montolimite")));
        EMaxBoP->setText(fila(QStringLiteral("_maxbop")));
    } catch (const std::exception& e) {
        FEstado.LogEvent(QStringLiteral("No se pudieron leer los clasificadores: ") + mensajeDe(e));
    }
}

void TConfiguracionNerb::ActualizarEstado(std::optional<TConfiguradoNerb> modo)
{
    // The settings answers read the state and call ReflejarEstado back.
    FEstado.ActualizarEstado(modo);
}

// Shows the flags FEstado holds and is called back by it after a refresh. The early part only sets
// labels and buttons. The later part, reached with a certificate on a visible page, tests its
// expiry and asks AFIP for access, and leaves a warning in LAviso when something is wrong.
void TConfiguracionNerb::ReflejarEstado()
{
    const TConfigurado c = FEstado.configurado();
    LAviso->hide();
    const bool llave = c.testFlag(nerbLlave);
    LEstadoLlave->setText(llave ? QStringLiteral("Ya existe una llave RSA registrada") : QString());
    BGenerarSolicitud->setEnabled(llave);
    GBCertificado->setEnabled(llave);
    BExportarLlave->setEnabled(llave);
    BCargarCertificado->setEnabled(llave);
    BPegarCertificado->setEnabled(llave);
    if (!llave) LEstadoCertificado->clear();
    const bool certificado = c.testFlag(nerbCertificado);
    // Needs both flags, whereas loading or pasting a certificate needs just the key.
    BExportarCertificado->setEnabled(llave && certificado);
    if (!certificado) {
        LEstadoCertificado->clear();
        return;
    }
    if (llave) LEstadoCertificado->setText(QStringLiteral("Ya existe un certificado registrado"));
    // The checks below may take time, and their result goes only to LAviso, so a hidden page skips
    // them.
    if (!isVisible()) return;
    // The mode comes from the flags and not from the radio buttons, so the certificate tested is
    // the one the rest of this state describes.
    const bool homo = !c.testFlag(nerbProduccion);
    TDMCSR& csr = FServicios.DMCSR();
    const ExpiracionCertificado e = csr.verificarExpiracionCertificado(homo);
    if (e == ExpiracionCertificado::ecExpirado) {
        // A test that could not be made keeps its cause: show it, not an expiry.
        LAviso->setText(csr.ultimoError().isEmpty() ? QStringLiteral("El certificado ha expirado, debe obtener uno nuevo")
                                                    : csr.ultimoError());
        LAviso->show();
        // With an expired certificate there is no point in asking for a ticket, and the later
        // message would cover this one.
        return;
    }
    if (e == ExpiracionCertificado::ecExpiraEn1) {
        LAviso->setText(QStringLiteral("El certificado expirará en menos de 24 horas"));
        LAviso->show();
    } else if (e == ExpiracionCertificado::ecExpiraEn7) {
        LAviso->setText(QStringLiteral("El certificado expirará en menos de 7 días"));
        LAviso->show();
    }
    // A certificate close to expiry still works, so access is tried in that case too. LAviso holds
    // one text, and a failed request replaces the expiry warning.
    TDMwsaa& wsaa = FServicios.DMwsaa();
    // "wsfe" is AFIP's electronic invoicing service; access is granted per service, so it is named
    // before the request.
    wsaa.setServicio(QStringLiteral("wsfe"));
    if (!wsaa.obtenerTRA()) {
        LAviso->setText(QStringLiteral("No han podido obtenerse los datos de AFIP"));
        LAviso->show();
    }
}

// Writes the controls to the store, and does nothing until FormShow has filled them. The key and
// request buttons call it as well as SaveConfig, so pressing them also stores what is typed on the
// page.
void TConfiguracionNerb::grabarDatos()
{
    if (!FDBLoaded) return;
    TConfigNerb& store = FServicios.configNerb();
    for (auto it = NVF.constBegin(); it != NVF.constEnd(); ++it) {
        const QString valor = it.value()->Valor();
        if (valor != FValores.value(it.key())) {
            store.setConfig(it.key(), valor);
            // Updating the copy makes this value the new reference, so a second call without
            // further edits does not write the row again.
            FValores[it.key()] = valor;
        }
    }
    store.setConfig(QStringLiteral("_modo"), homologacion() ? kHomologacion : kProduccion);
    // Without a selection the stored category is kept, since -1 would be out of range when read
    // back.
    if (CBCategorizacion->currentIndex() >= 0)
        store.setConfig(QStringLiteral("_categorizacion"), QString::number(CBCategorizacion->currentIndex()));
    if (FIvaVisible && CBIVA->currentIndex() >= 0) {
        store.setConfig(QStringLiteral("_iva"), QString::number(CBIVA->currentIndex()));
        const QString id = FIvaIds.value(CBIVA->currentIndex());
        // insertar creates the setting and answers false when it did not, in which case setConfig
        // writes the new value. The two limits below are stored the same way.
        if (!store.insertar(QStringLiteral("_ivaid"), id)) store.setConfig(QStringLiteral("_ivaid"), id);
    }
    store.setConfig(QStringLiteral("_concepto"), QString::number(CBConcepto->currentIndex() + 1));
    // An empty list leaves the stored point of sale untouched. A list with nothing selected stores
    // its first entry, so with 2 and 5 listed and neither chosen, "2" is written.
    if (CBPuntoDeVenta->count() > 0)
        store.setConfig(QStringLiteral("_puntodeventa"),
                        CBPuntoDeVenta->currentIndex() >= 0 ? CBPuntoDeVenta->currentText() : CBPuntoDeVenta->itemText(0));
    if (!store.insertar(QStringLiteral("_montolimite"), EMontoLimite->text()))
        store.setConfig(QStringLiteral("_montolimite"), EMontoLimite->text());
    if (!store.insertar(QStringLiteral("_maxbop"), EMaxBoP->text())) store.setConfig(QStringLiteral("_maxbop"), EMaxBoP->text());
}

// ---------------------------------------------------------------------------------------------

QString TConfiguracionNerb::elegir(bool guardar, const QString& titulo, const QString& filtro, const QString& extension,
                                   const QString& nombre)
{
    // ElegirArchivo, when set, answers in place of the dialog and gets the filter in its original
    // "Nombre|patrones" form.
    if (ElegirArchivo) return ElegirArchivo(guardar, titulo, filtro, extension, nombre);
    QFileDialog d(this, titulo, QString(), filtroQt(filtro));
    d.setAcceptMode(guardar ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    d.setFileMode(guardar ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (!extension.isEmpty()) d.setDefaultSuffix(extension);
    if (!nombre.isEmpty()) d.selectFile(nombre);
    // An empty path means the user cancelled; the callers stop there without a message.
    if (d.exec() != QDialog::Accepted || d.selectedFiles().isEmpty()) return {};
    return d.selectedFiles().first();
}

// False means the user cancelled. True with an empty text means going on without a password, and
// callers must keep the two apart.
bool TConfiguracionNerb::pedirClave(QString& clave)
{
    if (PedirClave) return PedirClave(clave);
    TFContraClaveRSA d(this);
    return d.obtenerClave(clave);
}

bool TConfiguracionNerb::preguntarReemplazo(const QString& pregunta)
{
    // Only an explicit Yes goes ahead, so closing the question keeps the existing key or
    // certificate.
    return mensaje(pregunta, TMsgDlgType::mtConfirmation, qx::mbYes | qx::mbNo) == qx::mrYes;
}

// Shared last part of generating and loading a key. The old certificate belongs to the replaced
// key, so it goes first. Then a new export password is asked for, since the previous one protected
// another key, and the refresh at the end shows the final state.
void TConfiguracionNerb::llaveNueva()
{
    eliminarCertificado();
    // Needed even though eliminarCertificado makes the same call, because that method returns
    // early when no certificate was registered.
    FServicios.credencialesCambiadas();
    registrarClaveExportacion();
    ActualizarEstado(homologacion() ? nerbHomologacion : nerbProduccion);
}

void TConfiguracionNerb::GenerarLlave()
{
    // The flags may describe another moment or mode, so they are refreshed before deciding whether
    // a key would be lost. llaveNueva depends on this too: eliminarCertificado looks at the
    // certificate flag.
    ActualizarEstado(homologacion() ? nerbHomologacion : nerbProduccion);
    if (FEstado.configurado().testFlag(nerbLlave)
        && !preguntarReemplazo(
            QStringLiteral("Ya existe una llave registrada, si continúa, la existente se perderá.\r¿Desea reemplazar la llave existente?")))
        return;
    bool hecho;
    {
        Espera espera;
        grabarDatos();
        hecho = FServicios.DMCSR().generarLlave(homologacion());
    }
    if (!hecho) {
        mensaje(QStringLiteral("No se pudo generar la llave RSA: ") + FServicios.DMCSR().ultimoError(), TMsgDlgType::mtError);
        return;
    }
    llaveNueva();
}

void TConfiguracionNerb::CargarLlave()
{
    ActualizarEstado(homologacion() ? nerbHomologacion : nerbProduccion);
    if (FEstado.configurado().testFlag(nerbLlave)
        && !preguntarReemplazo(
            QStringLiteral("Ya existe una llave registrada, si continúa, la existente se perderá.\r¿Desea reemplazar la llave existente?")))
        return;
    const QString archivo = elegir(false, QStringLiteral("Seleccionar Llave"), QStringLiteral("Llave privada|*.PEM;*.pem|Todos los Archivos|*.*"), {});
    if (archivo.isEmpty()) return;
    QString clave;
    if (!pedirClave(clave)) return;
    // The password goes to the key file as UTF-8, while the export digest uses Windows-1252; the
    // two are not interchangeable. The QString is wiped as soon as it is converted, and the bytes
    // once the key has been read.
    QByteArray bytes = clave.toUtf8();
    if (!clave.isEmpty()) OPENSSL_cleanse(clave.data(), size_t(clave.size()) * sizeof(QChar));
    bool hecho;
    {
        Espera espera;
        hecho = FServicios.DMCSR().cargarLlave(homologacion(), bytes, archivo);
    }
    if (!bytes.isEmpty()) OPENSSL_cleanse(bytes.data(), size_t(bytes.size()));
    if (!hecho) {
        mensaje(QStringLiteral("La llave seleccionada y la contraseña indicada no son coincidentes"), TMsgDlgType::mtError);
        return;
    }
    llaveNueva();
}

void TConfiguracionNerb::GenerarSolicitud()
{
    {
        Espera espera;
        // Written first because the checks on Empresa and CUIT below read the store: a name just
        // typed would otherwise count as missing.
        grabarDatos();
        ActualizarEstado(homologacion() ? nerbHomologacion : nerbProduccion);
    }
    if (!FEstado.configurado().testFlag(nerbLlave)) {
        mensaje(QStringLiteral("Debe generar una llave de encriptación, antes de poder generar el pedido de certificado."),
                TMsgDlgType::mtError);
        return;
    }
    if (fila(QStringLiteral("Empresa")).trimmed().isEmpty() || fila(QStringLiteral("CUIT")).trimmed().isEmpty()) {
        mensaje(QStringLiteral("Debe especificar la razón social y el CUIT antes de poder generar el pedido de certificado."),
                TMsgDlgType::mtError);
        return;
    }
    const QString destino = elegir(true, QStringLiteral("Seleccione directorio y nombre de archivo"),
                                   QStringLiteral("Solicitud de Certificado|*.csr;*.CSR|Todos los Archivos|*.*"), QStringLiteral("csr"),
                                   QStringLiteral("SolicitudDeCertificado.csr"));
    if (destino.isEmpty()) return;
    bool hecho;
    {
        Espera espera;
        hecho = FServicios.DMCSR().generarCSR(homologacion(), destino);
    }
    if (!hecho) {
        mensaje(QStringLiteral("Falló la generación de la solicitud de certificado"), TMsgDlgType::mtError);
        return;
    }
    mensaje(QStringLiteral("Se generó la solicitud de certificado.\rSiga los pasos indicados por AFIP para obtener un certificado "
                           "válido, y para asociarlo al servicio de facturación"),
            TMsgDlgType::mtInformation);
    if (mensaje(QStringLiteral("¿Desea ver la solicitud de certificado generada?"), TMsgDlgType::mtConfirmation, qx::mbYes | qx::mbNo)
        == qx::mrYes) {
        QFile f(destino);
        QStringList lineas;
        if (f.open(QIODevice::ReadOnly)) lineas = QString::fromUtf8(f.readAll()).split(u'\n');
        // The window can return edited lines, but here it only displays the request, so whatever
        // it puts in this list is ignored.
        QStringList nada;
        if (VentanaCertificado) {
            VentanaCertificado(nada, QStringLiteral("Solicitud de certificado"), lineas);
        } else {
            TFPegarCertificado d(this);
            d.setWindowTitle(QStringLiteral("Solicitud de certificado"));
            d.Memo->setPlainText(lineas.join(u'\n'));
            d.exec();
        }
    }
}

void TConfiguracionNerb::CargarCertificado()
{
    if (FEstado.configurado().testFlag(nerbCertificado)
        && !preguntarReemplazo(QStringLiteral("Ya existe un certificado registrado, para la llave actual.\r¿Desea reemplazarlo?")))
        return;
    const QString archivo =
        elegir(false, QStringLiteral("Seleccionar Certificado"), QStringLiteral("Certificados|*.CRT;*.crt|Todos los Archivos|*.*"), {});
    if (archivo.isEmpty()) return;
    QFile f(archivo);
    if (!f.open(QIODevice::ReadOnly)) {
        mensaje(QStringLiteral("No se puede leer el archivo «%1»").arg(archivo), TMsgDlgType::mtError);
        return;
    }
    QStringList lineas = QString::fromUtf8(f.readAll()).split(u'\n');
    // Splitting at the line feed leaves a carriage return on each line of a Windows file; trimming
    // removes it before the certificate is checked.
    for (QString& l : lineas) l = l.trimmed();
    registrarCertificado(homologacion(), lineas);
}

void TConfiguracionNerb::PegarCertificado()
{
    if (FEstado.configurado().testFlag(nerbCertificado)
        && !preguntarReemplazo(QStringLiteral("Ya existe un certificado registrado, para la llave actual.\r¿Desea reemplazarlo?")))
        return;
    QStringList lineas;
    bool aceptado;
    if (VentanaCertificado) {
        // The empty title and text ask for a new certificate, whereas GenerarSolicitud passes both
        // to display one. The lines count only if the window was accepted.
        aceptado = VentanaCertificado(lineas, {}, {});
    } else {
        TFPegarCertificado d(this);
        aceptado = d.obtenerCertificado(lineas);
    }
    if (aceptado) registrarCertificado(homologacion(), lineas);
}

// Checks the certificate against the registered key, stores it and refreshes the page. Nothing is
// written until the check passes, so a wrong file leaves the previous certificate in place.
// Loading and pasting both end here.
void TConfiguracionNerb::registrarCertificado(bool homo, const QStringList& lineas)
{
    Espera espera;
    TDMCSR& csr = FServicios.DMCSR();
    if (!csr.verificarCertificado(homo, lineas)) {
        mensaje(QStringLiteral("El certificado no se corresponde a la llave RSA registrada"), TMsgDlgType::mtError);
        return;
    }
    QStringList limpias;
    // Blank lines are dropped and the rest trimmed, then joined with line feeds and closed with
    // one more: "A", "" and " B " are stored as two lines, "A" and "B". ExportarCertificado writes
    // this text out as it stands.
    for (const QString& l : lineas)
        if (!l.trimmed().isEmpty()) limpias << l.trimmed();
    bool guardado = false;
    try {
        guardado = FServicios.configNerb().setConfig(QStringLiteral("_certificado") + TDMCSR::sufijo(homo),
                                                      limpias.join(u'\n') + u'\n');
    } catch (const std::exception& e) {
        FEstado.LogEvent(QStringLiteral("No se pudo almacenar el certificado: ") + mensajeDe(e));
    }
    // A false answer and an exception both end here: the user gets the same message, and the log
    // has the cause when there was an exception.
    if (!guardado) {
        mensaje(QStringLiteral("No se pudo almacenar el certificado"), TMsgDlgType::mtError);
        return;
    }
    // The certificate is already stored, so a failure in these steps is logged and the method goes
    // on to refresh the state.
    try {
        grabarDatos();
        FServicios.credencialesCambiadas();
        // An empty stamp reads as stale, so the next FormShow asks AFIP again even if the refresh
        // below fails.
        FServicios.configNerb().setConfig(QStringLiteral("_ultimactualizacion"), QString());
    } catch (const std::exception& e) {
        FEstado.LogEvent(QStringLiteral("No se pudieron grabar los datos: ") + mensajeDe(e));
    }
    // Must come before the classifiers: they are requested only if FEstado already has the
    // certificate flag, which this call brings up to date.
    ActualizarEstado(homo ? nerbHomologacion : nerbProduccion);
    actualizarClasificadores(true);
}

// Removes the certificate of the selected mode. It trusts the flag as it stands, so callers
// refresh the state beforehand; with no certificate it does nothing.
void TConfiguracionNerb::eliminarCertificado()
{
    if (!FEstado.configurado().testFlag(nerbCertificado)) return;
    FServicios.configNerb().borrarDatos(QStringLiteral("_certificado") + sufijo());
    FServicios.credencialesCambiadas();
    ActualizarEstado(homologacion() ? nerbHomologacion : nerbProduccion);
}

void TConfiguracionNerb::registrarClaveExportacion()
{
    mensaje(QStringLiteral("A continuación deberá ingresar una clave de seguridad, que se le solicitará cada vez que quiera "
                           "exportar la clave RSA.\rSi no ingresa una clave, cualquiera podrá exportar la llave privada RSA, lo "
                           "cual no se aconseja"),
            TMsgDlgType::mtInformation);
    QString clave;
    QString digesto;
    // Cancelling or leaving it blank keeps the digest empty. It is stored all the same, which
    // clears the password of the previous key, and ExportarLlave then asks for none. The blank is
    // tested here because digestoClave would give it a digest like any other.
    if (pedirClave(clave) && !clave.isEmpty()) digesto = digestoClave(clave);
    FServicios.configNerb().setConfig(QStringLiteral("_exporta") + sufijo(), digesto);
}

// Up to two passwords are involved: the one registered with the key, checked only if a digest is
// stored, and a new one that encrypts the exported file. Cancelling either, or the file choice,
// ends the export with nothing written.
void TConfiguracionNerb::ExportarLlave()
{
    const QString registrado = fila(QStringLiteral("_exporta") + sufijo()).trimmed();
    if (!registrado.isEmpty()) {
        mensaje(QStringLiteral("Para poder exportar la llave, es necesario que ingrese la contraseña de exportación, la cual "
                               "ingresó cuando registró la llave RSA"),
                TMsgDlgType::mtInformation);
        QString clave;
        if (!pedirClave(clave)) return;
        const QByteArray digesto = digestoClave(clave).toLatin1();
        // The digest is the last 64 characters of the stored value, the length of a SHA-256 in
        // hex, so anything stored before it is ignored. Upper case matches what digestoClave
        // produces.
        if (!igualesEnTiempoConstante(digesto, registrado.right(64).toUpper().toLatin1())) {
            mensaje(QStringLiteral("La clave ingresada no coincide con la clave de exportación registrada"), TMsgDlgType::mtError);
            return;
        }
    }
    const QString destino = elegir(true, QStringLiteral("Seleccione el archivo a generar"),
                                   QStringLiteral("Llave privada|*.PEM;*.pem|Todos los Archivos|*.*"), QStringLiteral("pem"));
    if (destino.isEmpty()) return;
    mensaje(QStringLiteral("A continuación se le solicitará una contraseña, la cual se utilizará para encriptar la llave exportada.\r"
                           "Si no ingresa una contraseña, la llave se exportará sin encriptar."),
            TMsgDlgType::mtInformation);
    QString nueva;
    // Cancelling stops the export, but an accepted blank goes on and gives an unencrypted file, as
    // the message above tells the user.
    if (!pedirClave(nueva)) return;
    QByteArray bytes = nueva.toUtf8();
    if (!nueva.isEmpty()) OPENSSL_cleanse(nueva.data(), size_t(nueva.size()) * sizeof(QChar));
    bool hecho;
    {
        Espera espera;
        hecho = FServicios.DMCSR().exportarLlave(homologacion(), destino, bytes);
    }
    if (!bytes.isEmpty()) OPENSSL_cleanse(bytes.data(), size_t(bytes.size()));
    if (!hecho) mensaje(QStringLiteral("No ha podido exportarse la llave RSA"), TMsgDlgType::mtError);
}

void TConfiguracionNerb::ExportarCertificado()
{
    const QString destino = elegir(true, QStringLiteral("Seleccione el archivo a generar"),
                                   QStringLiteral("Certificados|*.CRT;*.crt|Todos los Archivos|*.*"), QStringLiteral("crt"));
    if (destino.isEmpty()) return;
    const auto crt = FServicios.configNerb().datos(QStringLiteral("_certificado") + sufijo());
    QFile f(destino);
    // The order of the tests matters: opening truncates the file, so a missing or empty
    // certificate is caught before an existing file is emptied. A short write also counts as a
    // failure.
    if (!crt || crt->isEmpty() || !f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(*crt) != crt->size())
        mensaje(QStringLiteral("No se pudo exportar el certificado a «%1»").arg(destino), TMsgDlgType::mtError);
}

// Refreshes whatever the age of the last update, unlike FormShow. Without a certificate no request
// is made and the combos are just refilled from the store.
void TConfiguracionNerb::ActualizarDatosAfip()
{
    Espera espera;
    FServicios.DMClasificadoresNerb().reset();
    actualizarClasificadores(true);
}
