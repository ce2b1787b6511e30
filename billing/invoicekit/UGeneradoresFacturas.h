#pragma once
// The invoicing package's registries, where the invoices module and the electronic-invoicing
// module meet: the invoice generators (entity class names whose entities issue vouchers for an
// invoice) and the invoiceable entity classes. Each exists once per process, in this shared
// library.

#include "invoicekit_export.h"

#include "platform/core/StringList.h"

#include <QString>
#include <functional>

class TDataEntity;
class TEntityBroker;
namespace qx {
class Field;
}

// Called by a generator with each voucher field that is still empty.
using TDatoFaltante = std::function<void(qx::Field* Campo)>;

// What an invoice generator offers; its entity class implements it beside TDataEntity.
class INVOICEKIT_EXPORT IGeneradorFactura {
public:
    static constexpr const char* IID = "{21BF5F85-81C3-42C6-95F8-1109E9269088}";

    virtual ~IGeneradorFactura();
    // True when the electronic voucher was issued and stored.
    virtual bool Facturar(TDataEntity* Factura) = 0;
    virtual bool Facturar(TDataEntity* Factura, TDatoFaltante DatoFaltante) = 0;
    // True when the invoice already has a voucher.
    virtual bool Facturada(TDataEntity* Factura) = 0;
    // The text the generator is offered by.
    virtual QString Descripcion() = 0;
    virtual QString ClaseEntidad() = 0;
};

// A generator taken from the entity broker; going out of scope gives the entity back to the
// broker it came from.
class INVOICEKIT_EXPORT TGeneradorFacturaRef {
public:
    TGeneradorFacturaRef() = default;
    ~TGeneradorFacturaRef();
    TGeneradorFacturaRef(TGeneradorFacturaRef&& other) noexcept;
    TGeneradorFacturaRef& operator=(TGeneradorFacturaRef&& other) noexcept;
    TGeneradorFacturaRef(const TGeneradorFacturaRef&) = delete;
    TGeneradorFacturaRef& operator=(const TGeneradorFacturaRef&) = delete;

    IGeneradorFactura* get() const { return FGenerador; }
    IGeneradorFactura* operator->() const { return FGenerador; }
    explicit operator bool() const { return FGenerador != nullptr; }
    void release();

private:
    friend class TGeneradoresFacturas;
    TEntityBroker* FBroker = nullptr;
    TDataEntity* FEntidad = nullptr;
    IGeneradorFactura* FGenerador = nullptr;
};

// The ordered list of generator entity class names (Clase).
class INVOICEKIT_EXPORT TGeneradoresFacturas {
public:
    TGeneradoresFacturas();
    ~TGeneradoresFacturas();
    TGeneradoresFacturas(const TGeneradoresFacturas&) = delete;
    TGeneradoresFacturas& operator=(const TGeneradoresFacturas&) = delete;

    int AgregarGenerador(const QString& Clase);
    int Count() const { return FClases.Count(); }
    const QString& Clase(int Index) const { return FClases[Index]; }
    int IndexOf(const QString& Clase) const { return FClases.IndexOf(Clase); }
    void Delete(int Index) { FClases.Delete(Index); }
    // An instance of the entry's class from the package-wide entity broker. False, with
    // Generador empty, for an index out of range or a class that is not registered or does
    // not implement IGeneradorFactura.
    bool GetGenerador(int Index, TGeneradorFacturaRef& Generador) const;

private:
    qx::TStringList FClases;
};

INVOICEKIT_EXPORT TGeneradoresFacturas& GeneradoresFacturas();
// Invoiceable entity class names.
INVOICEKIT_EXPORT qx::TStringList& Facturables();

// Whether any generator, asked in index order, says the invoice has its voucher. Callers keep
// the answer per invoice instance.
INVOICEKIT_EXPORT bool FacturaEmitida(TDataEntity* Factura);
// Issues the invoice: with fewer than two generators through generator 0 (false without any);
// with more, through the one the user picks in TSeleccionarEmision (false on cancel).
INVOICEKIT_EXPORT bool EmitirFactura(TDataEntity* Factura);
