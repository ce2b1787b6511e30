#pragma once
// TEntidadHistorial: the records the user visited recently, per kind of record (table
// Historial), and the kinds that are recorded with their limits (table Historiable). Every
// entity class is its valid parent: attached as the filter child of an entity, it hooks the
// parent's before-scroll event and stores the record being left, provided the kind has a
// Historiable row. GoToEntity locates the current history row's record in the parent again.
//
// TConfiguracionHistorial: the settings of the entity's current kind; every setter stores the
// settings when its value changed.

#include "framework/views/UValidatedDataEntity.h"

#include <QList>
#include <QPointer>
#include <memory>

class TEntidadHistorial;

class TConfiguracionHistorial {
public:
    explicit TConfiguracionHistorial(TEntidadHistorial* Owner) : FOwner(Owner) {}

    bool Registrando() const { return FRegistrando; }
    int EdadMaxima() const { return FEdadMaxima; }
    int CantidadMaxima() const { return FCantMaxima; }
    bool Repetidos() const { return FRepetidos; }
    void SetRegistrando(bool Value);
    // Negative values are stored as 0 (no limit).
    void SetEdadMaxima(int Value);
    void SetCantidadMaxima(int Value);
    void SetRepetidos(bool Value);

    // Reads the kind's Historiable row; without one the kind is not recorded.
    void Load(const QString& Entidad);

private:
    friend class TEntidadHistorial;
    void Save();

    TEntidadHistorial* FOwner;
    int FEdadMaxima = 0;
    int FCantMaxima = 0;
    bool FRegistrando = false;
    bool FRepetidos = false;
};

class TEntidadHistorial : public TValidatedDataEntity {
    QX_ENTITY_CLASS(TEntidadHistorial, TValidatedDataEntity)

public:
    TEntidadHistorial();
    ~TEntidadHistorial() override;

    static QString Clase() { return QStringLiteral("Historial"); }
    static QString Nombre(bool IncluirAcc) { return IncluirAcc ? QStringLiteral("H&istorial") : QStringLiteral("Historial"); }
    static bool Abstracta() { return false; }
    static void getCreateSQL(QStringList& Lista);
    // Every class of the package-wide broker is a valid parent.
    static int ValidParentCount();
    static QString ValidParent(int i);
    static bool RequierePadre() { return true; }

    int SortGroupsCount() override { return 1; }
    void AddSortGroupFields(int Index, QList<qx::Field*>& List) override;
    bool ValidFilterParent(const EntityClass* Clazz) override;
    void CleanUp() override;
    void SetFilterParent(TRelatedDataEntity* Parent) override;
    void SetUpParentDataSource(TRelatedDataEntity* Parent) override;
    void Validate() override;
    void ActionsUpdate(qx::TAction* Action, bool& Handled) override;
    void QueryAfterInsert(qx::DataSet& DataSet) override;
    void QueryAfterEdit(qx::DataSet& DataSet) override;

    // Added operations, in this order.
    virtual void SetUpKeyFields();
    virtual void Purgar();
    virtual void CheckConfig();

    // Whether attaching to Parent records visits: only the entity a window shows does, through
    // the history instance handed out for that window's child window. A lookup's locate, an
    // update child and an unattached instance are no visits.
    bool RecordsVisitsOf(const TRelatedDataEntity* Parent) const;

    // Locates the current history row's record in the parent entity.
    void GoToEntity();
    // The text stored for the parent's current record: its display name and its key values.
    QString NombreActual() const;
    QString LlavesActuales() const;

    TConfiguracionHistorial* Configuracion() const { return FConfig.get(); }
    // For an instance without parent: works on that kind's settings.
    void SetConfigEntity(const QString& Entidad);
    const QString& Entidad() const { return FEntidad; }

    std::unique_ptr<qx::SqlStatement> IBNextNum;
    std::unique_ptr<qx::SqlStatement> IBPEPKey;
    std::unique_ptr<qx::SqlStatement> IBDelete;
    std::unique_ptr<qx::SqlStatement> IBHConf;

    // The text of an unnamed record.
    static const char* const kSinIdentificar;

protected:
    void initialize() override;

private:
    friend class TConfiguracionHistorial;
    // The recording step hooked into the parent's before-scroll event.
    void ParentBeforeScroll(qx::DataSet& DataSet);
    void recordVisit();
    void unhook();
    qx::DataSet* parentData() const;
    // The statement on this entity's database and transaction.
    qx::SqlStatement& prepared(qx::SqlStatement& St, const QStringList& Sql);

    QString FEntidad;
    qx::DataSet::NotifyEvent FOldBS;
    // Whether the parent's handler is ours now, and on which dataset.
    bool FHooked = false;
    QPointer<TDataEntity> FHookedEntity;
    qx::DataSet* FHookedData = nullptr;
    QList<int> FParentIdFields;
    QList<int> FParentKeyFields;
    TFieldMatchList FLocater;
    std::unique_ptr<TConfiguracionHistorial> FConfig;
};
