#pragma once
// TNerbForm: the window of the electronic voucher ("Factura Electrónica"). Its combos offer
// AFIP's lists (concept, voucher type, point of sale, document), the billed period shows only
// for services, and the amount fields show and stand in the order the voucher type asks for.
// "Recuperar E&mitidos" stores the vouchers AFIP authorised that the database lacks.
//
// Made for etMain or etOther, the window closes after the voucher is posted or cancelled: it
// is the window the voucher entity opens for a voucher that could not be issued.

#include "framework/views/UDEBaseForm.h"

#include "platform/db/DataSet.h"

#include <QPointer>

class QGroupBox;
class TEntidadFacturaE;
class TDEDBComboValueFrame;
class TDEDBEditFrame;
class TDEDateTimeFrame;

class TNerbForm : public TDEBaseForm {
    Q_OBJECT
    QX_FORM_CLASS(TNerbForm, TDEBaseForm)

public:
    TNerbForm();
    ~TNerbForm() override;

    static QString ClaseEntidad() { return QStringLiteral("Nerb"); }
    static int HelpContext() { return 130; }

    void SetDataEntity(TDataEntity* Value) override;
    void ArrangeControls() override;

    // The voucher AFIP did not accept, in the window the form broker gives for etMain, modal
    // until the user posts or cancels it; true when it was posted.
    static bool Completar(TEntidadFacturaE* Entidad);
    // The three texts of the recovery's count.
    static QString MensajeRecuperados(int n);

    TDEDBComboValueFrame* DEDBComboValueFrame2 = nullptr;  // tipo
    TDEDBComboValueFrame* DEDBComboValueFrame1 = nullptr;  // tipovendido
    QWidget* Panel3 = nullptr;
    TDEDBComboValueFrame* DEDBComboValueFrame3 = nullptr;  // puntodeventa
    TDEDBEditFrame* DEDBEditFrame3 = nullptr;              // numero
    QGroupBox* GroupBox1 = nullptr;
    TDEDateTimeFrame* DEDateTimeFrame1 = nullptr;  // fechadesde
    TDEDateTimeFrame* DEDateTimeFrame3 = nullptr;  // fechahasta
    TDEDateTimeFrame* DEDateTimeFrame2 = nullptr;  // vencimientopago
    QGroupBox* GroupBox2 = nullptr;
    TDEDBComboValueFrame* DEDBComboValueFrame4 = nullptr;  // tipodocumento
    TDEDBEditFrame* DEDBEditFrame4 = nullptr;              // numerodocumento
    TDEDBEditFrame* DEDBEditFrame1 = nullptr;              // cae
    TDEDBEditFrame* DEDBEditFrame2 = nullptr;              // vtocae
    TDEDBEditFrame* DEDBEditFrame7 = nullptr;              // opexentas
    TDEDBEditFrame* DEDBEditFrame6 = nullptr;              // tributos
    TDEDBEditFrame* DEDBEditFrame9 = nullptr;              // subtotal
    TDEDBEditFrame* DEDBEditFrame8 = nullptr;              // total
    TDEDBEditFrame* DEDBEditFrame5 = nullptr;              // iva
    qx::TAction* AEmitidos = nullptr;
    QAction* N1 = nullptr;
    QAction* RecuperarEmitidos1 = nullptr;

    void FormShow();
    void DEDBComboValueFrame1DBIndirectComboBox1Change();
    void DEDBComboValueFrame2DBIndirectComboBox1Change();
    void AEmitidosExecute();

protected:
    void initialize() override;
    void showEvent(QShowEvent* e) override;

private:
    void llenarCombos();
    void seleccionar(TDEDBComboValueFrame* Frame, void (TNerbForm::*Cambio)());
    // Puts back the handlers the window chained into the bound entity's dataset.
    void unhook();
    void cerrarDespues();
    void ajustarGrupos();

    QPointer<TDataEntity> FEntidad;
    qx::DataSet::NotifyEvent FPrevInsert;
    qx::DataSet::NotifyEvent FPrevCancel;
    qx::DataSet::NotifyEvent FPrevPost;
    bool FInsertHooked = false;
    bool FRowHooked = false;
};
