#pragma once
// TEntidadMovimientoCuenta: each patient's current account (table MovimientoCuenta): movements
// that charge the patient (Debito), credit a payment (Credito) and record how much of a credit
// was collected (Cobrado), each possibly pointing at a provider, an insurer, a payment method,
// an appointment and a receipt.
//
// The account's situation (collected, to collect, debited, credited, balance) is summed on the
// server over the rows the entity's query selects, filters included, and kept until the rows
// or the filter change. Appointments and receipts written through their entities create
// movements when the hooks of a descendant say so (by default none). calcularDeudores lists the
// practice's debtors in CDSDeudores.

#include "framework/views/UValidatedDataEntity.h"

#include "platform/core/DateTime.h"
#include "platform/db/MemTable.h"
#include "platform/db/SqlStatement.h"

#include <array>
#include <functional>
#include <memory>

class TEntidadMovimientoCuenta : public TValidatedDataEntity {
    QX_ENTITY_CLASS(TEntidadMovimientoCuenta, TValidatedDataEntity)

public:
    // The situation amounts by index.
    enum Situacion { Cobrado = 1, ACobrar = 2, Debitado = 3, Acreditado = 4, Saldo = 5 };

    TEntidadMovimientoCuenta();
    ~TEntidadMovimientoCuenta() override;

    static QString Clase() { return QStringLiteral("MovimientoCuenta"); }
    static QString Nombre(bool IncluirAcc) { return IncluirAcc ? QStringLiteral("&Cuentas") : QStringLiteral("Cuentas"); }
    static bool Abstracta() { return false; }
    static bool RequierePadre() { return false; }
    static void getCreateSQL(QStringList& Lista);
    static int LookupCount() { return 4; }
    static int ValidParentCount() { return 7; }
    static QString ValidParent(int i);

    // Hooks for descendants.
    virtual bool TurnoCobrable(int Estado);
    virtual double PrecioTurno(int Prestador, int OSocial, int Paciente);
    virtual bool GeneraMovimiento(int FPago);
    virtual bool FormaDePagoCobrada(int FPago);

    // The amount of the situation at Index (0 for any other index), summed once and kept.
    double Acumulado(int Index);
    // Called whenever the amounts are invalidated.
    std::function<void()> FAccumChange;
    // True under a parent or while the filter fixes one patient.
    bool GetUnUnicoPaciente() const;
    // Fills CDSDeudores: patients whose balance is positive, or zero with something to collect;
    // minimo, maximo (above 0) and Desde (above 0) narrow the list.
    void calcularDeudores(qx::TDateTime Desde, double maximo, double minimo);

    std::unique_ptr<qx::SqlStatement> IBAccum;
    std::unique_ptr<qx::SqlStatement> IBConsolidado;
    std::unique_ptr<qx::MemTable> CDSDeudores;

    int SortGroupsCount() override { return 2; }
    void AddSortGroupFields(int Index, QList<qx::Field*>& List) override;
    using TValidatedDataEntity::LookupData;
    void LookupData(int Index, qx::Field*& KeyField, qx::Field*& ShownField, QString& LookupClass,
                    QString& LookupKeyName, QString& LookupShownName, int& DependsOn) override;
    bool ValidFilterParent(const EntityClass* Clazz) override;
    void SequencedData(int Index, std::unique_ptr<TSequencedData>& Data) override;
    bool ValidFieldContent(qx::Field* Field, bool InPost) override;
    void Validate() override;
    void Open() override;
    void SetFilterParent(TRelatedDataEntity* Parent) override;
    void Filter(TFieldMatchList& FieldMatch, bool Adding) override;
    using TValidatedDataEntity::ClearFilter;
    void ClearFilter() override;
    bool ComplexFilter(const QString& sqlcond) override;
    void EntityChanged() override;
    void ApplyParentPosUpdate(qx::UpdateKind UpdateKind) override;

    // Dataset handlers.
    void QueryAfterInsert(qx::DataSet& DataSet) override;
    void QueryAfterOpen(qx::DataSet& DataSet) override;
    void QueryAfterPost(qx::DataSet& DataSet) override;
    void QueryAfterDelete(qx::DataSet& DataSet) override;
    void QueryMontoValidate(qx::Field& Sender);

    // The condition of a statement: from its WHERE (kept) up to GROUP BY, else ORDER BY;
    // keywords are found with any white space around them and outside quoted literals, and
    // the text keeps its own letter case. Empty without a WHERE.
    static QString Condicion(const QString& Sql);

    static const char* const kNegativo;
    static const char* const kCobradoMayor;
    static const char* const kAvisoSupera;
    static const char* const kAvisoDebajo;

protected:
    void initialize() override;

private:
    void invalidar();
    void sumar();
    void avisos();
    // The message for an amount about to be written, empty when it is valid.
    QString montoInvalido(const qx::Field& Field, const qx::Variant& Valor) const;
    void movimiento(const QString& Concepto, const qx::Variant& Paciente, const qx::Variant& Prestador,
                    const qx::Variant& OSocial, const qx::Variant& Credito, const qx::Variant& Cobrado,
                    const qx::Variant& Debito, const qx::Variant& Turno, const qx::Variant& Recibo);

    std::array<double, 6> FAcumulado{};
    bool FAcumuladoValido = false;
};
