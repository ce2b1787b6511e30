#pragma once
// TValidatedDataEntity: the layer every module entity stands on. It adds
// - Validate, the one-time set-up where a module entity sets its statements and registers the
//   statements it runs when a row of one of its valid parents is written (AddPrePosABM);
// - valid parents (class-level ValidParentCount / ValidParent) and the refusal of any other;
// - the hook-up that gives every new main or lookup instance of a parent class one closed
//   child instance of each class that names it as valid parent, whose statements then run
//   whenever the parent posts;
// - divisible search fields (a "surname, name" criterion split over two fields);
// - start and end events around opening, posting, deleting and scrolling;
// - the table-existence test through the system tables.
//
// Class-level operations: a module entity declares
//     static int ValidParentCount() { return 1; }
//     static QString ValidParent(int i) { return i == 0 ? "Paciente" : QString(); }
// and the metaclass of this layer (ValidatedEntityClass) answers them for the class.

#include "entityviews_export.h"

#include "framework/views/UInMemoryDataEntity.h"

#include "platform/db/SqlStatement.h"

#include <QStringList>
#include <array>
#include <concepts>
#include <functional>
#include <memory>
#include <vector>

// The metaclass interface of validated entities.
class ENTITYVIEWS_EXPORT ValidatedEntityClass : public EntityClass {
public:
    virtual int ValidParentCount() const = 0;
    virtual QString ValidParent(int i) const = 0;
    // True when the class has valid parents, unless the class answers otherwise (a top-level
    // entity that may still hang under a parent).
    virtual bool RequierePadre() const { return ValidParentCount() > 0; }
};

template <class T, class Base>
class ValidatedEntityClassOf : public EntityClassOf<T, Base, ValidatedEntityClass> {
public:
    using EntityClassOf<T, Base, ValidatedEntityClass>::EntityClassOf;
    int ValidParentCount() const override { return T::ValidParentCount(); }
    QString ValidParent(int i) const override { return T::ValidParent(i); }
    // A class overrides the answer by declaring static bool RequierePadre().
    bool RequierePadre() const override
    {
        if constexpr (requires { { T::RequierePadre() } -> std::convertible_to<bool>; })
            return T::RequierePadre();
        else
            return ValidatedEntityClass::RequierePadre();
    }
};

// The metaclass of Clazz when it is a validated entity class; nullptr otherwise.
ENTITYVIEWS_EXPORT const ValidatedEntityClass* AsValidatedClass(const EntityClass* Clazz);

class ENTITYVIEWS_EXPORT TValidatedDataEntity : public TInMemoryDataEntity {
    QX_ENTITY_CLASS(TValidatedDataEntity, TInMemoryDataEntity)

public:
    template <class T, class Base>
    using MetaTemplate = ValidatedEntityClassOf<T, Base>;

    // The statement lists per valid parent, in this order.
    enum StatementList { PreInsert, PreModify, PreDelete, PosInsert, PosModify, PosDelete };

    TValidatedDataEntity();
    ~TValidatedDataEntity() override;

    // Class-level operations.
    static QString Clase() { return QStringLiteral("EntidadValidada"); }
    static int ValidParentCount() { return 0; }
    static QString ValidParent(int) { return QString(); }
    static bool RequierePadre(const EntityClass* Clazz);
    static void NewBrokeredInstance(const EntityClass* Self, TDataEntity* Entity, TEntityType Use);
    // Whether the package-wide broker's database has a user table (not a view) of that name.
    static bool TablaExiste(const QString& tabla);

    // The metaclass of this instance's class.
    const ValidatedEntityClass* ValidatedClass() const;

    std::unique_ptr<qx::SqlStatement> IBExists;

    // Virtual operations of this layer.
    virtual void setUpValidParents(bool Reset);
    virtual void SetUpDivisibles(QStringList& List) { Q_UNUSED(List); }
    virtual TRelatedDataEntity* getAChild(const QString& Clase);
    virtual void Validate();
    virtual TRelatedDataEntity* getChildEntity(const QString& Clase);
    // The filtering child of that class, or a new child asked from the broker and linked to
    // this entity; its lookups calculated. Nil when no module registers the class.
    TRelatedDataEntity* findOrAskChild(const QString& Clase);

    // Overrides.
    bool TableExists() override;
    bool IsSuitableLookup(TDataEntity* Entity) override;
    void Open() override;
    bool Locate(TFieldMatchList& FieldMatch) override;
    bool Lookup(TFieldMatchList& FieldMatch, TFieldMatchList& ResultMatch) override;
    void ApplyParentPreUpdate(qx::UpdateKind UpdateKind) override;
    void ApplyParentPosUpdate(qx::UpdateKind UpdateKind) override;
    void SetFilterParent(TRelatedDataEntity* Parent) override;
    void AddChild(TRelatedDataEntity* Child, TEntityType Kind) override;
    void SetUpPrePosABM() override;
    void RefreshDataSet() override;
    void AddUpdateParent(TRelatedDataEntity* Parent) override;
    void DataModuleCreate() override;
    void QueryBeforeOpen(qx::DataSet& DataSet) override;
    void QueryBeforePost(qx::DataSet& DataSet) override;
    void QueryBeforeDelete(qx::DataSet& DataSet) override;
    void QueryAfterOpen(qx::DataSet& DataSet) override;
    void QueryAfterPost(qx::DataSet& DataSet) override;
    void QueryAfterDelete(qx::DataSet& DataSet) override;

    // The table test on this entity's own database.
    bool TableExists(const QString& tabla);

    // Statements run on this entity's table when a row of ParentClass is written: replaces the
    // list for (parent, kind, before or after); nullptr empties it. EEntityException naming the
    // class when ParentClass is not a valid parent.
    void AddPrePosABM(const QString& ParentClass, const QStringList* SQL, qx::UpdateKind UpdateKind, bool Before);
    void AddPrePosABM(const QString& ParentClass, const QStringList& SQL, qx::UpdateKind UpdateKind, bool Before)
    {
        AddPrePosABM(ParentClass, &SQL, UpdateKind, Before);
    }
    // One list for AddPrePosABM. A class whose lists never change keeps them in one static
    // table, since Validate runs at every open.
    struct TPrePosABM {
        QString ParentClass;
        QStringList SQL;
        qx::UpdateKind UpdateKind;
        bool Before;
    };
    void AddPrePosABM(const std::vector<TPrePosABM>& Lists)
    {
        for (const TPrePosABM& l : Lists) AddPrePosABM(l.ParentClass, &l.SQL, l.UpdateKind, l.Before);
    }
    void GetPreABM(const QString& ParentClass, qx::UpdateKind UpdateKind, QStringList& Strings) const;
    void GetPosABM(const QString& ParentClass, qx::UpdateKind UpdateKind, QStringList& Strings) const;
    int getVPCount() const { return static_cast<int>(FValidParents.size()); }
    QString getVPClass(int i) const;
    int ParentClassCount() const { return getVPCount(); }
    bool Validated() const { return FValidated; }

    // Divisible fields.
    bool FieldComponentsInSort(const QString& FieldName);
    void DividirCampos(TFieldMatchList& List);
    const QStringList* Divisibles() const { return FDivisibles.get(); }

    // Events: index 0 start, 1 end (other indexes are ignored).
    void setOnAction(int Index, TEntityNotify Handler);
    TEntityNotify getOnAction(int Index) const;
    void setScrollAction(int Index, TEntityNotify Handler);
    TEntityNotify getScrollAction(int Index) const;
    void ChildAfterScroll(TDataEntity* Sender);
    void DoBeforeScroll(qx::DataSet& DataSet);
    void DoAfterScroll(qx::DataSet& DataSet);

    TEntityNotify OnValidate;
    TEntityNotify OnPosParentUpdate;
    TEntityNotify OnPreParentUpdate;
    const TEntityNotify& OnActionStart() const { return FActions[0]; }
    const TEntityNotify& OnActionEnd() const { return FActions[1]; }
    const TEntityNotify& OnScrollStart() const { return FActions[2]; }
    const TEntityNotify& OnScrollEnd() const { return FActions[3]; }

    static const char* const kNoEsPadreValido;

protected:
    void initialize() override;
    void AfterConstruction() override;

    struct TValidParent {
        QString Clase;
        std::array<QStringList, 6> Lists;
    };
    const TValidParent* findParent(const QString& Clase) const;
    void checkValidParent(TRelatedDataEntity* Parent) const;

    bool FValidated = false;
    std::vector<TValidParent> FValidParents;
    std::unique_ptr<QStringList> FDivisibles;
    std::array<TEntityNotify, 4> FActions;
    int FChildAfterScrollCount = 0;
    qx::DataSet::NotifyEvent FOldScrollEvent;
    qx::DataSet::NotifyEvent FOldAfterScrollEvent;

private:
    bool alive(const qx::DataSet* DataSet) const;
    void fire(int Index) { if (FActions[std::size_t(Index)]) FActions[std::size_t(Index)](this); }
    bool FScrollHooked = false;
    bool FAfterScrollHooked = false;
    qx::DataSet* FScrollData = nullptr;
    qx::DataSet* FAfterScrollData = nullptr;
};
