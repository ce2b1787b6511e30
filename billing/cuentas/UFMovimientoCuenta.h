#pragma once
// TFMovimientoCuenta: the account movements' window. Under a patient it shows the patient's
// name and no patient filter; the filter strip has patient, provider and the two dates. The
// group "Situación" shows the sums of the movements as filtered, or collapses to a thin twin;
// which of the two is shown is remembered as "SaldosV".

#include "framework/views/UDEBaseForm.h"

class QGroupBox;
class QLabel;
class QToolButton;
class TDEDBEditFrame;
class TDEDateTimeSearch;
class TDESearchLookupFrame;
namespace qx {
class TDBText;
}

class TFMovimientoCuenta : public TDEBaseForm {
    Q_OBJECT
    QX_FORM_CLASS(TFMovimientoCuenta, TDEBaseForm)

public:
    TFMovimientoCuenta();
    ~TFMovimientoCuenta() override;

    static QString ClaseEntidad() { return QStringLiteral("MovimientoCuenta"); }

    void SetDataEntity(TDataEntity* Value) override;
    void SavePrefs() override;
    void LoadPrefs() override;

    // Shows the full group (true) or its collapsed twin.
    void SetSaldosVisible(bool Visible);
    bool SaldosVisible() const;
    void RefrescarSituacion();

    qx::TDBText* NombrePaciente = nullptr;
    QWidget* PanelMontos = nullptr;
    TDEDBEditFrame *DEFCredito = nullptr, *DEFDebito = nullptr, *DEFCobrado = nullptr;
    QGroupBox* GBSituacion = nullptr;
    QGroupBox* GBSituacionC = nullptr;
    QToolButton* BContraer = nullptr;
    QToolButton* BExpandir = nullptr;
    QLabel *LDebitado = nullptr, *LAcreditado = nullptr, *LCobrado = nullptr, *LACobrar = nullptr, *LSaldo = nullptr;
    TDESearchLookupFrame* FiltrarPaciente = nullptr;
    TDESearchLookupFrame* FiltrarPrestador = nullptr;
    TDEDateTimeSearch* DTHasta = nullptr;
    TDEDateTimeSearch* DTDesde = nullptr;

protected:
    void initialize() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void desligar();
    QPointer<TDataEntity> FLigada;
};
