#pragma once
// The "Estudios Pendientes" page of the clinical-history window. TEstudioPendienteHC adds the
// field its filter reads; TEstudioPendienteFormHC lists the patient's pending studies and,
// while a new entry is written, lets the user tick the ones that arrived and type their
// results (a multiple study element by element); posting the entry marks them received on its
// date.

#include "modules/clinical/estudios/UEstudioFormDecorator.h"

struct TInfoPendiente {
    int Numero = 0;
    QString Nombre;
    bool Cuantitativo = false;
    bool Multiple = false;
    QString Resultado;
};
Q_DECLARE_METATYPE(TInfoPendiente)

class TEstudioPendienteHC : public TBaseHCDecorator {
    Q_OBJECT
public:
    Q_INVOKABLE TEstudioPendienteHC() = default;
    QString Clase() override { return QStringLiteral("EstudioPendienteHistoriaClinica"); }
    QString ClaseSubordinada() override { return QStringLiteral("EstudioPendienteHistoriaClinica"); }
    QString complexFilterFields() override { return QStringLiteral("MHC.Recibido"); }
    void SetUp() override;
};

class TEstudioPendienteFormHC : public TEstudioFormHC {
    Q_OBJECT
public:
    Q_INVOKABLE TEstudioPendienteFormHC() = default;
    QString Clase() override { return QStringLiteral("EstudioPendienteHistoriaClinica"); }
    QString ClaseSubordinada() override { return QStringLiteral("EstudioPendienteHistoriaClinica"); }
    TInfoPendiente Pendiente(int Row) const;

protected:
    bool pendientes() const override { return true; }
    void HCAfterInsert(qx::DataSet& DataSet) override;
    void HCAfterPost(qx::DataSet& DataSet) override;
    void marcar(QListWidgetItem* Item) override;

private:
    TRelatedDataEntity* instancia(const QString& Clase, TRelatedDataEntity* Padre);
    void liberar(TDataEntity* Entity);
    void resultadosMultiples(const TInfoPendiente& Info);
};
