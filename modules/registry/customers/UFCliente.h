#pragma once
// TClientesForm: the customers' window. The grid shows CUIT and name; the edit area has the
// VAT position as two columns of choices and the CUIT frame with its validity text; the
// search strip looks customers up by identifier (CUIT or DNI, typed with or without dashes) or
// by the beginning of the name.

#include "framework/views/UDEBaseForm.h"

class TDEDBCUITFrame;
class TDERadioGroupFrame;
class TDESearchEditFrame;

class TClientesForm : public TDEBaseForm {
    Q_OBJECT
    QX_FORM_CLASS(TClientesForm, TDEBaseForm)

public:
    static QString ClaseEntidad() { return QStringLiteral("Cliente"); }
    static QString HelpFile() { return QStringLiteral("clientes.hlp"); }
    static int HelpContext() { return 130; }

    TDERadioGroupFrame* DERadioGroupFrame1 = nullptr;
    TDEDBCUITFrame* DEDBCUITFrame1 = nullptr;
    TDESearchEditFrame* BuscarIdentificador = nullptr;
    TDESearchEditFrame* BuscarNombre = nullptr;

    // Both criteria are "LIKE": rows that begin with the text typed. The search positions on
    // a partial key, which means that already; the identifier is looked up by its digits.
    void DoBuscar(QObject* Sender) override;

protected:
    void initialize() override;
};
