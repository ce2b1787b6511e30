#pragma once
// IDecorator: what a module's decorator of another module's entity receives. The decorated
// entity creates one decorator object per class registered under its Clase and passes it its
// dataset events; decorators are found on their objects with qobject_cast<IDecorator*>, so the
// test holds across separately built modules. Further interfaces a decorator may offer
// (INombreTipoHC and the like) are queried the same way.

#include <QObject>
#include <QString>

class TDecorableDataEntity;
class TRelatedDataEntity;

namespace qx {
class DataSet;
}  // namespace qx

class IDecorator {
public:
    virtual ~IDecorator() = default;

    virtual void BeforeOpen() = 0;
    virtual void AfterOpen() = 0;
    virtual void BeforeClose() = 0;
    virtual void AfterClose() = 0;
    virtual void BeforeInsert(qx::DataSet& DataSet) = 0;
    virtual void AfterInsert(qx::DataSet& DataSet) = 0;
    virtual void BeforeEdit(qx::DataSet& DataSet) = 0;
    virtual void AfterEdit(qx::DataSet& DataSet) = 0;
    virtual void BeforeDelete(qx::DataSet& DataSet) = 0;
    virtual void AfterDelete(qx::DataSet& DataSet) = 0;
    virtual void BeforeCancel(qx::DataSet& DataSet) = 0;
    virtual void AfterCancel(qx::DataSet& DataSet) = 0;
    virtual void BeforePost(qx::DataSet& DataSet) = 0;
    virtual void AfterPost(qx::DataSet& DataSet) = 0;
    virtual void AfterScroll(qx::DataSet& DataSet) = 0;
    virtual void OnCalcFields(qx::DataSet& DataSet) = 0;
    // The decorated instance introduces itself right after the decorator was made.
    virtual void SetEntity(TDecorableDataEntity* Entity) = 0;
    // The decorated instance handed out a child instance (getSubordinateEntity).
    virtual void getSubordinate(TRelatedDataEntity* Entity) = 0;
    // The decorator's own name; of two decorators of one name under one entity class the
    // higher Version stays registered.
    virtual QString Clase() = 0;
    virtual double Version() = 0;
    // Further field names allowed in the entity's complex filters, separated by ";".
    virtual QString complexFilterFields() = 0;
};

#define IDecorator_iid "org.quelvix.entitydecor.IDecorator/{C4802162-6614-47A8-B7A4-3ABCF958C341}"
Q_DECLARE_INTERFACE(IDecorator, IDecorator_iid)
