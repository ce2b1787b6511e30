#pragma once
// TBaseHCDecorator: the base of the studies' decorators of the clinical-history entity. It
// keeps the decorated entity and the subordinate entity it serves, names the entry types it
// adds, and lets the history's complex filters name the entry's key.

#include "modules/registry/charts/UEHistoriaClinica.h"

#include "framework/decor/UEDecorableEntity.h"

#include <QPointer>

class TBaseHCDecorator : public TBaseDecorator, public INombreTipoHC {
    Q_OBJECT
    Q_INTERFACES(IDecorator INombreTipoHC)
public:
    void SetEntity(TDecorableDataEntity* Entity) override;
    void getSubordinate(TRelatedDataEntity* Entity) override;
    QString Clase() override { return QStringLiteral("HijoHistoriaClinica"); }
    QString complexFilterFields() override { return QStringLiteral("HC.Paciente;HC.Medico;HC.Tipo;HC.Fecha"); }

    // The class of the subordinate entity this decorator serves.
    virtual QString ClaseSubordinada() { return QString(); }
    // Run when an entity is set.
    virtual void SetUp() {}
    QString NombreTipo(int) override { return QString(); }

    TDecorableDataEntity* HCEntity() const { return FHCEntity; }
    TRelatedDataEntity* MyDataEntity() const { return FMyDataEntity; }

protected:
    QPointer<TDecorableDataEntity> FHCEntity;
    QPointer<TRelatedDataEntity> FMyDataEntity;
};
