#pragma once
// Decorable entities: a module extends another module's entity without either linking the
// other. It registers a decorator class under that entity's Clase with the package-wide
// DecoratorBroker(); every instance of an entity of that name created afterwards makes one
// decorator object per registered class, in registration order, owns it for its whole life
// and lets it see its dataset events, extend its complex-filter fields and prepare the child
// instances it hands out.
//
// A decorator class is a QObject class implementing IDecorator (usually through
// TBaseDecorator) with Q_OBJECT, Q_INTERFACES(IDecorator) and an invokable default
// constructor, and is registered by its meta-object:
//
//     class TEstudioHC : public TBaseDecorator {
//         Q_OBJECT
//     public:
//         Q_INVOKABLE TEstudioHC() = default;
//         QString Clase() override { return QStringLiteral("HijoHistoriaClinica"); }
//     };
//     DecoratorBroker().registerDecorator(QStringLiteral("HistoriaClinica"), &TEstudioHC::staticMetaObject);
//
// Entity class names and decorator names are compared without regard to letter case. Every
// call from an entity into a decorator runs in its own guard: a decorator that fails is
// skipped for that call, its error logged (qx::EntityLog) with its name, and the entity and the
// other decorators go on. qx::Abort inside a decorator is swallowed silently.

#include "entitydecor_export.h"

#include "framework/decor/IDecorator.h"
#include "framework/views/UValidatedDataEntity.h"

#include <QMetaObject>
#include <QMutex>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

// The class reference of a decorator class.
using TDecoratorClass = const QMetaObject*;
// Decorator objects; the list owns them.
using TDecoratorList = std::vector<std::unique_ptr<QObject>>;

// The do-nothing decorator: every event is empty, Version 0.0, no complex-filter fields.
class ENTITYDECOR_EXPORT TBaseDecorator : public QObject, public IDecorator {
    Q_OBJECT
    Q_INTERFACES(IDecorator)

public:
    TBaseDecorator();
    ~TBaseDecorator() override;

    void BeforeOpen() override {}
    void AfterOpen() override {}
    void BeforeClose() override {}
    void AfterClose() override {}
    void BeforeInsert(qx::DataSet&) override {}
    void AfterInsert(qx::DataSet&) override {}
    void BeforeEdit(qx::DataSet&) override {}
    void AfterEdit(qx::DataSet&) override {}
    void BeforeDelete(qx::DataSet&) override {}
    void AfterDelete(qx::DataSet&) override {}
    void BeforeCancel(qx::DataSet&) override {}
    void AfterCancel(qx::DataSet&) override {}
    void BeforePost(qx::DataSet&) override {}
    void AfterPost(qx::DataSet&) override {}
    void AfterScroll(qx::DataSet&) override {}
    void OnCalcFields(qx::DataSet&) override {}
    void SetEntity(TDecorableDataEntity*) override {}
    void getSubordinate(TRelatedDataEntity*) override {}
    QString Clase() override = 0;
    double Version() override { return 0.0; }
    QString complexFilterFields() override { return QString(); }
};

// One registered decorator class of one entity class name. Clase and Version are the
// decorator's, read once when it was registered.
class ENTITYDECOR_EXPORT TDecoratorData {
public:
    TDecoratorData(TDecoratorClass Decorator, const QString& Entidad, const QString& Clase, double Version);

    TDecoratorClass FDecorator;
    QString FClase;  // the decorated entity's class name
    QString FNombre;
    double FVersion;

    // A new decorator object; nullptr when the class cannot be made (no invokable default
    // constructor).
    std::unique_ptr<QObject> NewDecorator() const;
};

// The registry of decorator classes by decorated entity class name. One package-wide
// instance, DecoratorBroker(); the entity layer reads it from any thread.
class ENTITYDECOR_EXPORT TDecoratorBroker {
public:
    TDecoratorBroker();
    ~TDecoratorBroker();
    TDecoratorBroker(const TDecoratorBroker&) = delete;
    TDecoratorBroker& operator=(const TDecoratorBroker&) = delete;

    // A class whose objects do not implement IDecorator is not registered. Of two decorators
    // of one name under one entity name the higher Version stays; an equal one keeps the first.
    // Affects only instances created afterwards.
    void registerDecorator(const QString& Entidad, TDecoratorClass Modificador);
    // Removes the first entry of exactly that class; the entity name goes with its last entry.
    void unregisterDecorator(const QString& Entidad, TDecoratorClass Modificador);
    // Clears Lista and fills it with one new decorator object per entry of Entidad, in
    // registration order; answers their number.
    int getDecorators(const QString& Entidad, TDecoratorList& Lista);
    // Frees every object in Lista and clears it.
    void releaseDecorators(TDecoratorList& Lista);

    // What is registered: the classes of Entidad in order (empty when the name is unknown).
    std::vector<TDecoratorClass> getDecoratorClasses(const QString& Entidad) const;
    // The number of entity names with decorators.
    int EntityCount() const;

private:
    struct TEntry {
        QString Entidad;
        std::vector<TDecoratorData> Decorators;
    };
    std::vector<TEntry>::iterator find(const QString& Entidad);
    std::vector<TEntry>::const_iterator find(const QString& Entidad) const;

    mutable QMutex FLock;
    std::vector<TEntry> FDecoratorClasses;
};

// The package-wide decorator broker.
ENTITYDECOR_EXPORT TDecoratorBroker& DecoratorBroker();

// The entity layer that module entities derive from: it passes its events to its
// decorators. Open and Close: each decorator's Before step, the layer's own step, each
// decorator's After step. After cancel, delete, edit, insert and post, before delete and
// before post: the layers' own handler first, then the decorators (after post and after delete
// only when the row reached the database). Before cancel, edit and insert, after scroll and the
// calculation of fields go to the decorators alone.
class ENTITYDECOR_EXPORT TDecorableDataEntity : public TValidatedDataEntity {
    QX_ENTITY_CLASS(TDecorableDataEntity, TValidatedDataEntity)

public:
    TDecorableDataEntity();
    ~TDecorableDataEntity() override;

    // The number of decorators; the Index-th decorator object (nullptr outside the range).
    int getDCount() const { return static_cast<int>(FModificadores.size()); }
    QObject* getDecorator(int Index) const;

    // A child instance of clase for this instance: the filter child of that class when there
    // is one, else a new etChild instance from the broker with this instance as update and
    // filter parent. Its lookups are shown and every decorator's getSubordinate sees it.
    // nullptr when the broker has no such class.
    TDataEntity* getSubordinateEntity(const QString& clase);

    void Open() override;
    void Close() override;
    QString getComplexFilterFields() override;

    // Handlers of the query's events.
    void QueryAfterCancel(qx::DataSet& DataSet) override;
    void QueryAfterDelete(qx::DataSet& DataSet) override;
    void QueryAfterEdit(qx::DataSet& DataSet) override;
    void QueryAfterInsert(qx::DataSet& DataSet) override;
    void QueryAfterPost(qx::DataSet& DataSet) override;
    void QueryBeforeDelete(qx::DataSet& DataSet) override;
    void QueryBeforePost(qx::DataSet& DataSet) override;
    virtual void QueryBeforeCancel(qx::DataSet& DataSet);
    virtual void QueryBeforeEdit(qx::DataSet& DataSet);
    virtual void QueryBeforeInsert(qx::DataSet& DataSet);
    virtual void QueryAfterScroll(qx::DataSet& DataSet);
    virtual void QueryCalcFields(qx::DataSet& DataSet);
    void DataModuleCreate() override;
    void DataModuleDestroy() override;

protected:
    void initialize() override;

    // Runs Call on every decorator, each in its own guard; What names the step in the log.
    template <class Call>
    void forEachDecorator(const char* What, Call&& call);
    bool isUpdateChild(const TRelatedDataEntity* Child) const;
    // One guarded call into a decorator; false when it failed.
    bool guardedCall(QObject* Decorator, const char* What, const std::function<void(IDecorator&)>& call);

    // Destroyed with the instance, before the layers below take their datasets down.
    TDecoratorList FModificadores;
};

template <class Call>
void TDecorableDataEntity::forEachDecorator(const char* What, Call&& call)
{
    // By index: a decorator may not change the list, but a stale iterator must not crash.
    for (std::size_t i = 0; i < FModificadores.size(); ++i)
        guardedCall(FModificadores[i].get(), What, call);
}
