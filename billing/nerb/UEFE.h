#pragma once
// TEntidadFacturaE: the electronic voucher AFIP authorises for an invoice (table emisionNerb),
// one row per invoice, born pending (cae "Pendiente") and authorised when the CAE, its due date
// and AFIP's number are stored. Authorised rows are never edited nor deleted; deleting a
// pending row or its invoice negates factura, so the row stays as a record of no invoice.
//
// It is the invoice generator "Nerb" of the invoicing package. The AFIP answers it needs come
// from the e-invoicing context the module installs (setServicios).

#include "billing/invoicekit/UGeneradoresFacturas.h"
#include "framework/decor/UEDecorableEntity.h"
#include "platform/db/SqlStatement.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>

class EInvoiceServices;
class ServiceSoap;
namespace wsfe {
struct FEAuthRequest;
struct FECAECabRequest;
struct FECAEDetRequest;
struct FECompConsResponse;
struct FECAEResponse;
struct AlicIva;
struct Tributo;
}
class TDMClasificadoresNerb;
struct GrupoNerb;

class TEntidadFacturaE : public TDecorableDataEntity, public IGeneradorFactura {
    QX_ENTITY_CLASS(TEntidadFacturaE, TDecorableDataEntity)

public:
    TEntidadFacturaE();
    ~TEntidadFacturaE() override;

    static QString Clase() { return QStringLiteral("Nerb"); }
    static QString Nombre(bool IncluirAcc)
    {
        return IncluirAcc ? QStringLiteral("&Factura Electrónica") : QStringLiteral("Factura Electrónica");
    }
    static bool Abstracta() { return false; }
    static bool RequierePadre() { return true; }
    static void getCreateSQL(QStringList& Lista);
    static int LookupCount() { return 1; }
    static int ValidParentCount() { return 1; }
    static QString ValidParent(int i) { return i == 0 ? QStringLiteral("Factura") : QString(); }

    // The e-invoicing context; without one, issuing raises a Spanish error.
    static void setServicios(EInvoiceServices* Servicios);
    static EInvoiceServices* servicios();
    // 1 valid, 2 expired (or not testable), 3 expires within 24 hours, 4 within 7 days.
    static int estadoCertificado();
    // The entity's window, shown modally when a voucher could not be posted; true when the
    // user completed and posted it there. Without one, such an issue answers false.
    using CompletarEnVentana = std::function<bool(TEntidadFacturaE*)>;
    static void setCompletarEnVentana(CompletarEnVentana f);
    // The start-up check (certificate notice, then the pending batch) runs from the event loop
    // when it is idle, from the first voucher entity made on the main thread until an entity
    // with a parent has served. The module enables it when it registers, before any entity is
    // made, with its name and the host's information pane (title, text; without one the
    // notices go to wsaa.log), and stops it when it unloads. True while the check waits.
    using MostrarInfo = std::function<void(const QString& Modulo, const QString& Info)>;
    static void habilitarInicio(const QString& Modulo, MostrarInfo f);
    static void detenerInicio();
    static bool inicioPendiente();

    // IGeneradorFactura
    bool Facturar(TDataEntity* Factura) override;
    bool Facturar(TDataEntity* Factura, TDatoFaltante DatoFaltante) override;
    bool Facturada(TDataEntity* Factura) override;
    QString Descripcion() override { return Nombre(false); }
    QString ClaseEntidad() override { return Clase(); }

    virtual void guardarRespuesta(const QString& Metodo, const QByteArray& Respuesta);
    virtual void pedirFaltantes();
    // The request detail of the current row. While the row is being edited, the iva, tributos
    // and total the detail settles are written back to it.
    virtual void llenarDetalle(wsfe::FECAEDetRequest& Detalle, int CbteTipo);
    // The IVA rates of the detail: the invoice's "IVA" rows (factor in percent) grouped by
    // codigo, or one rate of the configured class. Iva and Tributos come in as the row's and
    // leave as the detail settles them.
    virtual QList<wsfe::AlicIva> llenarIva(const wsfe::FECAEDetRequest& Detalle, double& Iva, double& Tributos);
    // The other taxes: the row's, or the sum of the invoice's "Impuestos" rows.
    virtual QList<wsfe::Tributo> llenarTributos(double& Tributos);
    // One idle step of the start-up check.
    virtual void verificarInicio();
    // The voucher AFIP holds under the number sent, adopted when it is this sale.
    bool adoptarConsultado(ServiceSoap& Servicio, const wsfe::FEAuthRequest& Auth, const wsfe::FECAECabRequest& Cab,
                           const wsfe::FECAEDetRequest& Det);
    void adoptar(const wsfe::FECompConsResponse& Afip, const wsfe::FECAECabRequest& Cab);
    static bool tiene10016(const wsfe::FECAEResponse& Respuesta);
    // The numbers of that range some voucher row already holds.
    QSet<qint64> numerosTomados(int PtoVta, int Tipo, qint64 Desde, qint64 Hasta);
    static bool coincide(const wsfe::FECompConsResponse& Afip, const wsfe::FECAEDetRequest& Enviado);
    // AFIP's receiver IVA condition from the customer's IVA position.
    int condicionIVAReceptor(int CbteTipo, int DocTipo);
    // Stores the voucher AFIP authorised under that type, point of sale and number, with its
    // own invoice or a new "Automática" one; true when stored. A connectivity failure raises
    // ERecuperacionInterrumpida.
    virtual bool recuperarComprobante(int Tipo, int PtoVta, qint64 Numero);
    virtual void comprobanteNuevo() {}
    // The pending batch; it runs before every issue. Raises ECAEPendientes (conexion() when
    // AFIP could not be reached or attend; the rows stay pending) or EInconsistenciaNerb.
    virtual void validarLote();
    // Fetches the vouchers AFIP authorised that the database lacks; the count stored. A run
    // the network stops keeps what it stored and sets recuperacionInterrumpida().
    virtual int recuperarAnteriores();
    // The last recovery stopped early because AFIP could not be reached; the caller says so
    // after the count, with this text.
    bool recuperacionInterrumpida() const { return FRecuperacionInterrumpida; }
    static const char* const kRecuperacionInterrumpida;

    bool ValidFilterParent(const EntityClass* Clazz) override;
    bool ValidFieldContent(qx::Field* Field, bool InPost) override;
    int SortGroupsCount() override { return 2; }
    void AddSortGroupFields(int Index, QList<qx::Field*>& List) override;
    using TDecorableDataEntity::LookupData;
    void LookupData(int Index, qx::Field*& KeyField, qx::Field*& ShownField, QString& LookupClass,
                    QString& LookupKeyName, QString& LookupShownName) override;
    void Validate() override;
    void Open() override;
    void DataModuleCreate() override;

    void QueryAfterInsert(qx::DataSet& DataSet) override;
    void QueryBeforePost(qx::DataSet& DataSet) override;
    void QueryAfterPost(qx::DataSet& DataSet) override;
    void QueryAfterCancel(qx::DataSet& DataSet) override;
    void QueryAfterScroll(qx::DataSet& DataSet) override;
    void QueryBeforeEdit(qx::DataSet& DataSet) override;
    // Deleting an invoice whose voucher holds a CAE is refused.
    void BeforeParentUpdateRecord(qx::DataSet& DataSet, qx::UpdateKind UpdateKind, qx::UpdateAction& UpdateAction) override;
    void QueryBeforeDelete(qx::DataSet& DataSet) override;
    void QueryUpdateError(qx::DataSet& DataSet, const qx::Exception& E, qx::UpdateKind UpdateKind,
                          qx::UpdateAction& UpdateAction) override;
    void QuerytipoChange(qx::Field& Sender);
    void QuerymontoChange(qx::Field& Sender);
    void QueryivaChange(qx::Field& Sender);
    void QueryvtocaeGetText(qx::Field& Sender, QString& Text, bool DisplayText);

    // The net and IVA parts of a gross amount at rate f, to the cent; they add up to the gross
    // amount rounded to cents.
    static void separarIVA(double Bruto, double f, double& Neto, double& Iva);

    std::unique_ptr<qx::SqlStatement> Emitida;
    std::unique_ptr<qx::SqlStatement> Pendientes;
    std::unique_ptr<qx::SqlStatement> ExisteNumero;
    std::unique_ptr<qx::SqlStatement> ConCAE;

    static const char* const kInsertSQL;
    static const char* const kModifySQL;
    static const char* const kDeleteSQL;
    static const char* const kPendiente;

protected:
    void initialize() override;

    TDMClasificadoresNerb& clasificadores();
    TDataEntity* factura();
    qint64 contar(qx::SqlStatement& St, int Factura);
    // The next number of the type at the row's point of sale (1 while it is 0).
    qint64 siguienteNumero(int Tipo);
    bool claseRegistrada(const QString& Clase);
    double sumaHijos(const QString& Clase, bool (*Cuales)(double factor));

    QByteArray FResponse;
    bool FRecuperacionInterrumpida = false;
    qint64 FUltimoRecuperado = 0;  // the end of the range recuperarComprobante stored last
    int FPrevTipo = 0;
    bool FInternalEdit = false;
    bool FPostCompleto = false;
    bool FPostAbortado = false;
    bool FCAEValido = false;
    bool FNuevoComprobante = false;
    bool FReintento = false;  // the one retry of storing a voucher AFIP authorised
    TDatoFaltante FDatoFaltante;

private:
    // One request of the pending batch; false when the pending rows must be read again.
    bool enviarLote(ServiceSoap& Servicio, const GrupoNerb& Grupo);
    // "yyyymmdd" as a date; the zero date when the text gives none.
    static double fechaAFIP(const QString& Texto);
    // Moves to the voucher row of that invoice through the invoice's dataset.
    bool ubicar(int Factura);
    // Edits the current row with what Asignar sets and posts it; false when it was not stored.
    bool guardarFila(const std::function<void(qx::DataSet&)>& Asignar);
    int facturaRecuperada(const wsfe::FECompConsResponse& Afip, int Tipo, qint64 Numero);
};
