#pragma once
// TEntityBroker: the registry of entity classes by registry name (Clase, compared exactly) and
// the pool of their instances. Where two classes share a name the higher Version wins. The
// broker hands out instances per use (TEntityType), remembers which instance is a child of
// which, validates every class against the database once (asking before it creates or alters
// a table), and passes change notifications on to the other instances of the changed class,
// holding them back while any instance is being edited.
//
// Shared hand-outs: a lookup or child instance may be handed to several callers; each call of
// getEntity that returns it counts once, and releaseEntity gives it back to the free pool
// only when every holder released it.
//
// Errors that the broker swallows (getEntity answering nullptr, a class dropped while
// validating, an instance that could not be freed) are logged through qx::EntityLog with the
// class name and the error.

#include "entitycore_export.h"

#include "framework/core/EntityClass.h"

#include <QList>
#include <QSet>
#include <QString>
#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace qx {
class Database;
}
class TDataEntity;
class TEntityBroker;
class TBrokerData;
class TEntityDataBase;

using TEntityNotify = std::function<void(TDataEntity*)>;

// One instance with the use it was created for.
class ENTITYCORE_EXPORT TEntityUseData {
public:
    TEntityUseData(TBrokerData* Owner, TDataEntity* Padre, std::unique_ptr<TDataEntity> Entidad, TEntityType Uso);
    ~TEntityUseData();
    TEntityUseData(const TEntityUseData&) = delete;
    TEntityUseData& operator=(const TEntityUseData&) = delete;

    bool esPadre(const TDataEntity* Padre) const { return FParents.contains(const_cast<TDataEntity*>(Padre)); }
    // It has no parent, or its first parent's Clase is Padre.
    bool esClasePadre(const QString& Padre) const;
    // Whether Lookup is a direct or indirect child of this record's instance.
    bool FormaCiclo(TDataEntity* Lookup, TEntityBroker* Broker, QList<const TEntityUseData*>& visited) const;

    TBrokerData* FOwner;
    std::unique_ptr<TDataEntity> FEntity;
    TEntityType FEntityType;
    QList<TDataEntity*> FParents;
    QList<TDataEntity*> FChilds;
    // Holders of a handed-out instance; 0 while it is free.
    int FShareCount = 0;
};

// One registered instantiable class with its free and handed-out instances per use.
class ENTITYCORE_EXPORT TBrokerData {
public:
    using RecordList = std::vector<std::unique_ptr<TEntityUseData>>;

    TBrokerData(const EntityClass* Clase, TEntityBroker* Broker);
    ~TBrokerData();
    TBrokerData(const TBrokerData&) = delete;
    TBrokerData& operator=(const TBrokerData&) = delete;

    const EntityClass* Clase() const { return FClase; }
    void SetClase(const EntityClass* c)
    {
        FClase = c;
        FOpened = false;
    }
    // The last validation opened this class's query: its tables are in place.
    bool OpenedByValidation() const { return FOpened; }

    // Takes a shared, free or new instance for the use (see the broker's getEntity).
    TDataEntity* getEntity(TEntityType Uso, TDataEntity* Padre, TDataEntity* StartFrom);
    // Moves the instance's record from handed-out to free; false when it is not handed out.
    bool releaseEntity(TDataEntity* Entity, bool force = false);
    void releaseParent(TDataEntity* Entity);
    void releaseChild(TDataEntity* Entity);
    bool addChild(TDataEntity* Parent, TDataEntity* Child);
    // Gives back every handed-out instance, then frees every free one.
    void CleanEntities();
    // Sets the database on both queries of every instance whose query has none.
    void SetDatabase(qx::Database* DB);
    // Frees every record; failures are logged and the rest are freed.
    void FreeAll();

    TEntityUseData* findUsed(const TDataEntity* Entity, TEntityType Uso, bool fromLast = true) const;
    TEntityUseData* findUsedAnyUse(const TDataEntity* Entity) const;
    // Every instance, free and handed out.
    QList<TDataEntity*> Instances() const;
    const RecordList& Libres(TEntityType Uso) const { return FLibres[static_cast<int>(Uso)]; }
    const RecordList& Usadas(TEntityType Uso) const { return FUsadas[static_cast<int>(Uso)]; }

private:
    friend class TEntityBroker;
    RecordList& libres(TEntityType Uso) { return FLibres[static_cast<int>(Uso)]; }
    RecordList& usadas(TEntityType Uso) { return FUsadas[static_cast<int>(Uso)]; }
    bool lookupTest(const TEntityUseData& rec, TDataEntity* Padre) const;

    const EntityClass* FClase;
    TEntityBroker* FBroker;
    std::array<RecordList, kEntityTypeCount> FLibres;
    std::array<RecordList, kEntityTypeCount> FUsadas;
    bool FOpened = false;
    // The answers that applied to this class's creation and alteration questions in the
    // current round of questions (0: none yet).
    int FCreateAnswer = 0;
    int FAlterAnswer = 0;
};

class ENTITYCORE_EXPORT TEntityBroker {
public:
    TEntityBroker();
    ~TEntityBroker();
    TEntityBroker(const TEntityBroker&) = delete;
    TEntityBroker& operator=(const TEntityBroker&) = delete;

    void addClass(const EntityClass* NuevaClase);
    void removeClass(const EntityClass* ClaseABorrar);

    TDataEntity* getEntity(const QString& Entidad, TEntityType Uso);
    TDataEntity* getEntity(const QString& Entidad, TEntityType Uso, TDataEntity* Padre, TDataEntity* StartFrom);
    void releaseEntity(TDataEntity* Entity);
    bool isEntity(const TDataEntity* Entity, const QString& Entidad) const;
    bool EntityExists(const QString& Entidad) const;
    const EntityClass* GetClass(int Index) const;
    int ClassCount() const { return static_cast<int>(FInstanciables.size()); }
    int AbstractCount() const { return FAbstractas.size(); }
    const EntityClass* GetAbstractClass(int Index) const;
    void resetAnswers();
    // While a round lasts (start-up: the broker's validation and the host's passes), each
    // class's creation and alteration questions are asked at most once: a class met again
    // takes the answer that applied to it before, even after resetAnswers. Rounds nest; when
    // the outermost ends, those answers are forgotten.
    class ENTITYCORE_EXPORT QuestionRound {
    public:
        explicit QuestionRound(TEntityBroker* Broker);
        ~QuestionRound();
        QuestionRound(const QuestionRound&) = delete;
        QuestionRound& operator=(const QuestionRound&) = delete;

    private:
        TEntityBroker* FBroker;
    };
    // Makes every missing table first (asking as an open would), so that no class's query
    // reads a table whose class comes later; then opens and closes every class once. A class
    // whose table the user declined is not asked about again in the same validation.
    void ValidateClasses();
    bool ClassesValidated() const { return FValidated; }
    // Whether the last validation opened the class's query (false for an unknown class).
    bool OpenedByValidation(const QString& Clase) const;
    // While validating: whether the table (name upper-case) was in the database when the
    // validation began. Only a yes is sure; a no must be asked of the database.
    bool KnownTable(const QString& Tabla) const { return FKnownTables.contains(Tabla); }

    void EditStart(TDataEntity* Entity);
    void EditEnd(TDataEntity* Entity);
    void EntityChanged(TDataEntity* Entity);

    void CreateTable(TDataEntity* Entity);
    void AlterTable(TDataEntity* Entity);

    void NewBrokeredInstance(TDataEntity* Entity, TEntityType Uso);

    void releaseChild(TDataEntity* Entity);
    void releaseParent(TDataEntity* Entity);
    bool verifyLoop(TDataEntity* Entity, TDataEntity* Parent, TEntityType Uso);

    qx::Database* DataBase() const { return FDataBase; }
    void SetDataBase(qx::Database* Value);
    TEntityDataBase* EntityDataBase() const { return FEntityDatabase; }
    void SetEntityDataBase(TEntityDataBase* v) { FEntityDatabase = v; }
    const TEntityNotify& OnCreateTable() const { return FOnCreate; }
    void setOnCreate(TEntityNotify Value);
    const TEntityNotify& OnAlterTable() const { return FOnAlter; }
    void setOnAlter(TEntityNotify Value);
    int LastCreateTableAnswer() const { return FLastCreateTableAnswer; }
    int LastAlterTableAnswer() const { return FLastAlterTableAnswer; }
    bool NoCreateAlter() const { return FNoCreateAlter; }

    // Instances being edited and changes held back (for windows and tests).
    const QList<TDataEntity*>& InEdit() const { return FInEdit; }
    const QList<TDataEntity*>& HasChanged() const { return FHasChanged; }

    TBrokerData* findData(const QString& Clase) const;

private:
    friend class TBrokerData;
    friend class TEntityUseData;
    void notifyChanged(TDataEntity* Entity);
    // Frees a record taken out of its list: unlinks it from parents and children, drops it
    // from the edit and change lists, and frees the instance (failures are logged).
    void freeRecord(std::unique_ptr<TEntityUseData> rec);
    void forgetInstance(TDataEntity* Entity);
    // Makes the lookups of every other instance let go of an instance about to be freed.
    void forgetLookupEntity(const TDataEntity* Entity);
    bool askTable(int& answer, const QString& text);
    // askTable, taking and keeping the class's own answer while a round lasts.
    bool askClassTable(TDataEntity* Entity, int& answer, int TBrokerData::*classAnswer, const QString& text);
    // Opens and closes one instance; true when its query did open.
    bool validateOne(TBrokerData& bd);
    // Creates the class's table when it is missing; false when it is still missing after.
    bool createMissingTable(TBrokerData& bd);
    void prepareInstance(TDataEntity* e, bool forceDatabase);

    bool FNoCreateAlter = false;
    std::vector<std::unique_ptr<TBrokerData>> FInstanciables;
    QList<const EntityClass*> FAbstractas;
    QList<TDataEntity*> FInEdit;
    QList<TDataEntity*> FHasChanged;
    qx::Database* FDataBase = nullptr;
    TEntityNotify FOnCreate;
    int FLastCreateTableAnswer = 0;
    int FLastAlterTableAnswer = 0;
    TEntityDataBase* FEntityDatabase = nullptr;
    TEntityNotify FOnAlter;
    bool FValidated = false;
    bool FDestroying = false;
    QSet<QString> FKnownTables;
    int FQuestionRounds = 0;
};

// The package-wide broker: a default one made on first use, or the one the host installs.
ENTITYCORE_EXPORT TEntityBroker* EntityBroker();
// Installs a broker as the package-wide one (nullptr goes back to the default); answers the
// previous one. The caller keeps ownership of what it installs.
ENTITYCORE_EXPORT TEntityBroker* SetEntityBroker(TEntityBroker* broker);
