#pragma once
// Class references of entities. Each entity class has one metaclass object, made by
// EntityClassOf (UDataEntity.h) from the static members of the class; brokers hold these
// objects, and class-level operations go through them so that a descendant's answer is the
// one that counts, whichever module registered it.

#include "entitycore_export.h"

#include "platform/core/Exceptions.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class TDataEntity;

// The use an instance is handed out for.
enum class TEntityType { etOther, etMain, etLookup, etChild };
constexpr int kEntityTypeCount = 4;

// The framework's own exception (an invalid parent and the like).
class ENTITYCORE_EXPORT EEntityException : public qx::Exception {
public:
    using qx::Exception::Exception;
};

class ENTITYCORE_EXPORT EntityClass {
public:
    virtual ~EntityClass();

    // The C++ class name ("TEntidadPaciente"); the class test compares these.
    virtual QString ClassName() const = 0;
    // The metaclass of the class this one derives from; nullptr for the root.
    virtual const EntityClass* Parent() const = 0;

    // Registry name under which brokers keep the class.
    virtual QString Clase() const = 0;
    // Display name; with IncluirAcc it carries the "&" accelerator.
    virtual QString Nombre(bool IncluirAcc) const = 0;
    virtual bool Abstracta() const = 0;
    virtual double Version() const = 0;
    // The create script: statements are runs of lines ending with the line that holds ";";
    // the first empty line separates structure from seed rows.
    virtual void getCreateSQL(QStringList& Lista) const = 0;
    virtual int LookupCount() const = 0;
    // Run by the broker on every other registered class when it makes a new instance.
    virtual void NewBrokeredInstance(TDataEntity* Entity, TEntityType Use) const = 0;

    // A new, initialised instance; nullptr for a class that cannot be instantiated.
    virtual std::unique_ptr<TDataEntity> CreateInstance() const = 0;

    // True when this class is aClass or derives from it (by class name).
    bool InheritsFrom(const EntityClass* aClass) const;
};

// The class reference that brokers take.
using TDataEntityClass = const EntityClass*;

// Class test that works across separately built modules: the object's class and its
// ancestors are compared by class name. A missing object answers true.
ENTITYCORE_EXPORT bool safeIs(const TDataEntity* Obj, const EntityClass* AClass);

namespace qx {

// Where entitycore writes what it swallows (failed hand-outs, classes dropped during
// validation, instances that could not be freed). The host sets its logger; by default the
// lines go to qWarning.
using TEntityLogProc = std::function<void(const QString& line)>;
ENTITYCORE_EXPORT void SetEntityLogProc(TEntityLogProc proc);
ENTITYCORE_EXPORT void EntityLog(const QString& line);

}  // namespace qx
