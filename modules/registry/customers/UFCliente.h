#pragma once
// TClientesForm: the customers' window. The grid shows CUIT and name; the edit area has the
// VAT position as two columns of choices and the CUIT frame with its validity text; the
// search strip looks customers up by identifier (CUIT or DNI) or by name.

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

protected:
    void initialize() override;
};
