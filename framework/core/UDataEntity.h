#pragma once
// TDataEntity: one database table behind one cached-updates query and one update-SQL object,
// with the standard edit actions, the invalid-field list and the class-level description of
// the table (registry name, display name, version, create script).
//
// Classes: every entity class declares its metaclass with QX_ENTITY_CLASS(T, Base) in the
// class body and QX_DEFINE_ENTITY_CLASS(T) in its .cpp. Class-level operations are static
// members of the class (Clase, Nombre, Abstracta, Version, getCreateSQL, LookupCount,
// NewBrokeredInstance); a class inherits the ones it does not declare.
//
// Construction has two phases. The constructor builds nothing that calls overrides; the
// metaclass's CreateInstance runs Construct(): initialize() (each layer calls its base
// first; the base builds Query, ABMObject, Actions, Source, QLookup and LookupSource, and
// descendants then fill in SQL, fields and statements), DataModuleCreate(), the lookup
// descriptors, and AfterConstruction(). Before the object is deleted, BeforeDestruction()
// runs (it saves preferences). Only brokers create entities.
//
// Filters and sorting: the base SQL lines (BaseSQL) stay as the entity declared them; the
// query's text is rendered from them plus the filter conditions and the sort clause every
// time one of those changes. Values enter the SQL only through SqlLiteral, typed by the field.

#include "entitycore_export.h"

#include "framework/core/EntityClass.h"
#include "framework/core/IPrefStore.h"
#include "framework/core/UDEDataSource.h"

#include "platform/db/Query.h"
#include "platform/db/UpdateSql.h"
#include "platform/ui/Actions.h"

#include <QList>
#include <QObject>
#include <array>
#include <QPair>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <type_traits>
#include <vector>

namespace qx {
class Database;
class SqlStatement;
}  // namespace qx

class TEntityBroker;
class TDataEntity;
class TFieldMatchList;

namespace qx {
// The SQL literal of Value for a criterion on Field: numbers that convert to the field's type
// written with "." as the decimal point, dates and times as 'yyyy/mm/dd', 'HH:mm:ss' or
// 'yyyy/mm/dd HH:mm:ss', text quoted with doubled quotes. EEntityException naming the field
// when the value does not fit the field.
ENTITYCORE_EXPORT QString SqlLiteral(const Field& Field, const Variant& Value);
// The comparison operator in its SQL form ("OLIKE" becomes LIKE); empty when it is not one of
// =, <>, <, >, <=, >=, LIKE, IS NULL, IS NOT NULL.
ENTITYCORE_EXPORT QString SqlOperator(const QString& Operation);
// Puts Condition right after the statement's WHERE (the former condition follows after
// " AND ", in parentheses when it has a top-level OR), or adds " WHERE " + Condition before
// GROUP, else ORDER, else at the end.
ENTITYCORE_EXPORT QString InsertSqlCondition(const QString& Sql, const QString& Condition);
// The table a SELECT reads: the first word after FROM, upper case, whatever white space (line
// breaks included) surrounds the keyword; empty when there is none.
ENTITYCORE_EXPORT QString TableNameFromSql(const QString& sql);
}  // namespace qx

// The side of a lookup: the owning entity (lmMain) or the lookup entity (lmChild). The same
// values index the pair of fields of each side: lmMain the key, lmChild the shown value.
enum class TLookupMember { lmMain = 0, lmChild = 1 };

// One declared lookup: the owner's key and shown fields, the lookup entity's class and the
// names of the matching key and shown fields there. Typing a key fills the shown value,
// typing a shown value finds the key; a value the lookup entity does not hold is refused.
class ENTITYCORE_EXPORT TEntityLookup {
public:
    explicit TEntityLookup(TDataEntity* AOwner);
    virtual ~TEntityLookup();  // gives the lookup entity back
    TEntityLookup(const TEntityLookup&) = delete;
    TEntityLookup& operator=(const TEntityLookup&) = delete;

    virtual void FieldValidate(qx::Field& Field);
    virtual void setEntity(TLookupMember Member, TDataEntity* Entity);
    // The lookup entity is fetched from the owner's broker on first use (nullptr on failure).
    virtual TDataEntity* getEntity(TLookupMember Member);
    // Drops Entity, which the broker is freeing, without giving it back; the next use asks
    // the broker for another.
    void ForgetEntity(const TDataEntity* Entity);
    virtual void SetLookupResult(const qx::Variant& Value, qx::Field* Field);
    virtual void PrepararValidacion();
    // Recomputes the shown value from the key; errors are ignored.
    virtual void LookupChild();

    QString getClase(TLookupMember Member) const;
    qx::Field* getField(TLookupMember Member, TLookupMember Which);
    QString getFieldName(TLookupMember Member, TLookupMember Which);
    TDataEntity* Owner() const { return FEntities[0]; }
    // What LookupData declared (SetLookupData fills it in).
    void Declare(qx::Field* KeyField, qx::Field* ShownField, const QString& LookupClass, const QString& KeyName,
                 const QString& ShownName);
    // The shown value for the owner's current key, read from the lookup entity without writing
    // any field; Null when there is none.
    virtual qx::Variant ShownValue();

protected:
    static constexpr std::size_t at(TLookupMember m) { return static_cast<std::size_t>(m); }
    // Makes the first sort group holding Field current when the entity restricts searches to
    // its sort; answers the former group (-2 when nothing changed).
    static int sortFor(TDataEntity* Entity, qx::Field* Field);
    // Looks the value of Match up in Entity; Null when not found.
    static qx::Variant lookupIn(TDataEntity* Entity, qx::Field* Match, const qx::Variant& Value, const QString& Result);

    bool FInValidate = false;
    std::array<TDataEntity*, 2> FEntities{};
    std::array<qx::Field::NotifyEvent, 2> FOldValidate;
    std::array<bool, 2> FHooked{};
    std::array<qx::Field*, 2> FFields{};
    std::array<QString, 2> FLookupEntityFields;
    QString FLookupEntityClass;
    bool FFromBroker = false;  // the lookup entity was handed out to this lookup

private:
    void copyKeyToLookupRow();
};

// Fills the out-parameters of a LookupData override from names, one call per lookup:
//   const TLookupAnswer set{*Query, KeyField, ShownField, LookupClass, LookupKeyName, LookupShownName};
//   case 0: set("Paciente", "NombrePaciente", "Paciente", "DNI", "NombreCompleto"); break;
struct TLookupAnswer {
    qx::DataSet& Data;
    qx::Field*& KeyField;
    qx::Field*& ShownField;
    QString& LookupClass;
    QString& LookupKeyName;
    QString& LookupShownName;

    // Key and Shown name fields of Data; ClassKey and ClassShown those of LookupClass.
    void operator()(const QString& Key, const QString& Shown, const QString& Class, const QString& ClassKey,
                    const QString& ClassShown) const
    {
        KeyField = &Data.FieldByName(Key);
        ShownField = &Data.FieldByName(Shown);
        LookupClass = Class;
        LookupKeyName = ClassKey;
        LookupShownName = ClassShown;
    }
};

// One criterion: a field (may be nil for lookup and locate lists) and a value.
struct TFieldMatch {
    qx::Field* Field = nullptr;
    qx::Variant Value;
};

// The criteria that search and filter controls fill. Each entry's string is the criterion's
// operator when one was given, else the field's name.
class ENTITYCORE_EXPORT TFieldMatchList {
public:
    void Add(const QString& FieldName, const qx::Variant& Value) { Insert(Count(), FieldName, Value); }
    void Add(qx::Field* Field, const qx::Variant& Value) { Insert(Count(), Field, Value); }
    void Add(qx::Field* Field, const QString& Operation, const qx::Variant& Value) { Insert(Count(), Field, Operation, Value); }
    void Add(const QString& FieldName) { Insert(Count(), FieldName); }
    void Insert(int Index, const QString& FieldName, const qx::Variant& Value);
    void Insert(int Index, qx::Field* Field, const qx::Variant& Value);
    void Insert(int Index, qx::Field* Field, const QString& Operation, const qx::Variant& Value);
    void Insert(int Index, const QString& FieldName);
    void Clear() { entries_.clear(); }
    void Delete(int Index);
    int Count() const { return static_cast<int>(entries_.size()); }
    // The entry's string ("" outside the list); setting it keeps field and value.
    QString Strings(int Index) const;
    void SetStrings(int Index, const QString& Value);
    int IndexOf(const QString& Value) const;  // letter case ignored, -1 when absent

    qx::Field* getField(int Index) const;
    QString getFieldName(int Index) const;  // the field's name when set, else the string
    qx::Variant getValue(int Index) const;  // Null outside the list
    void setField(int Index, qx::Field* Field);
    void setValue(int Index, const qx::Variant& Value);

private:
    struct Entry {
        QString text;
        TFieldMatch match;
    };
    bool valid(int Index) const { return Index >= 0 && Index < Count(); }
    std::vector<Entry> entries_;
};

// A value the current filter fixed by equality; new rows inherit it.
struct TFilterValue {
    QString Text;       // the value's text
    QString FieldName;  // the field it fixes
    qx::Variant Value;  // the value converted to the field's type
};

// A data-set action of an entity (delete, edit, insert, post, cancel on the entity's
// Source). Without handlers it behaves as the standard data-set action.
class ENTITYCORE_EXPORT TDataSetAction : public qx::TAction {
    Q_OBJECT
public:
    enum class Kind { Delete, Edit, Insert, Post, Cancel };
    TDataSetAction(QObject* owner, const QString& name, Kind kind, qx::TActionList* list);
    Kind DataSetKind() const { return kind_; }
    qx::DataSource* Source = nullptr;

protected:
    bool ExecuteTarget() override;
    void UpdateTarget() override;

private:
    Kind kind_;
};

using TEntityNotify = std::function<void(TDataEntity*)>;

template <class T, class Base, class Meta = EntityClass>
class EntityClassOf;

class ENTITYCORE_EXPORT TDataEntity : public QObject {
    Q_OBJECT
    friend class TEntityLookup;

public:
    // The metaclass template of this layer; layers with more class-level operations redefine it.
    template <class T, class Base>
    using MetaTemplate = EntityClassOf<T, Base>;
    using Inherited = void;
    static const EntityClass* StaticClass();
    virtual const EntityClass* ClassType() const { return StaticClass(); }

    TDataEntity();
    ~TDataEntity() override;

    // The two construction steps and the pre-destruction step (see the top of this file).
    void Construct();
    virtual void BeforeDestruction();

    // Class-level operations of the base class.
    static QString Clase() { return QStringLiteral("Entidad"); }
    static QString Nombre(bool IncluirAcc);
    static bool Abstracta() { return true; }
    static double Version() { return 1.0; }
    static void getCreateSQL(QStringList& Lista) { Lista.clear(); }
    static int LookupCount() { return 0; }
    static void NewBrokeredInstance(const EntityClass* Self, TDataEntity* Entity, TEntityType Use);

    // Shortcuts to this instance's class.
    QString ClaseEntidad() const { return ClassType()->Clase(); }
    QString NombreEntidad(bool IncluirAcc = false) const { return ClassType()->Nombre(IncluirAcc); }

    // Design-time contents.
    std::unique_ptr<qx::Query> Query;
    std::unique_ptr<qx::UpdateSql> ABMObject;
    qx::TActionList* Actions = nullptr;
    TDataSetAction* ABorrar = nullptr;
    TDataSetAction* AModificar = nullptr;
    TDataSetAction* AAgregar = nullptr;
    TDataSetAction* AAceptar = nullptr;
    TDataSetAction* ACancelar = nullptr;
    qx::TAction* AOrdenar = nullptr;
    qx::TAction* AImprimir = nullptr;
    std::unique_ptr<TDEDataSource> Source;
    std::unique_ptr<qx::Query> QLookup;
    std::unique_ptr<qx::UpdateSql> ABMLookup;
    std::unique_ptr<TDEDataSource> LookupSource;

    // Virtual operations.
    virtual bool TableExists() { return true; }
    virtual bool TableDifferent() { return false; }
    virtual void ClearFilter(const QString& Filter, qx::Query& Q);
    virtual void ApplyFilter(const QString& Filter, qx::Query& Q, const QString& OldFilter);
    virtual bool GetActive() const;
    virtual void SetReadOnly(bool Value);
    virtual void CreateTable();
    virtual void AlterTable();
    virtual int SortGroupsCount();
    virtual void AddSortGroupFields(int Index, QList<qx::Field*>& List);
    virtual void SortGroupActionUpdate(qx::TAction* Sender);
    virtual void SortGroupActionExecute(qx::TAction* Sender);
    virtual void SetUpSortGroupAction(int Index, qx::TAction* Action);
    virtual bool DoLocate(TFieldMatchList& Criteria);
    virtual bool DoLookup(TFieldMatchList& Criteria, TFieldMatchList& Results);
    // Locate and Lookup on one of the entity's datasets (its query, or a copy in memory),
    // with the lookup bookkeeping around them.
    bool LocateIn(qx::DataSet& Data, TFieldMatchList& Criteria);
    bool LookupIn(qx::DataSet& Data, TFieldMatchList& Criteria, TFieldMatchList& Results);
    virtual void DoFilter(TFieldMatchList& Criteria, bool Adding);
    virtual void EntityChanged();
    virtual void DoEntityChanged();
    virtual std::unique_ptr<TEntityLookup> NewLookupData();
    virtual void LookupData(int Index, qx::Field*& KeyField, qx::Field*& ShownField, QString& LookupClass,
                            QString& LookupKeyName, QString& LookupShownName);
    virtual void SetLookupData();
    virtual bool IsSuitableLookup(TDataEntity* Entity);
    virtual void BeforePrint() {}
    virtual void AfterPrint() {}
    virtual void CleanCalculatedFields();
    virtual int Count();
    virtual bool ActionUpdate(qx::TAction* Accion);
    virtual void SavePrefs();
    virtual void LoadPrefs();
    virtual void CleanUp() {}
    virtual bool ValidFieldContent(qx::Field* Field, bool InPost);
    virtual void Open();
    virtual void Close();
    virtual void UpdateSort();
    virtual int FieldInSort(qx::Field* Field);
    virtual bool ChangeFieldSort(qx::Field* Field);
    virtual bool SortWithField(qx::Field* Field);
    virtual bool Locate(TFieldMatchList& FieldMatch);
    virtual bool Lookup(TFieldMatchList& FieldMatch, TFieldMatchList& ResultMatch);
    virtual void Filter(TFieldMatchList& FieldMatch, bool Adding);
    virtual void ClearFilter();

    // Filters. MakeFilter builds the condition text (each criterion ends with a blank) and the
    // values fixed by equality; it raises EEntityException, before anything changes, for an
    // operator outside the list or a value that does not fit its field.
    QString MakeFilter(TFieldMatchList& Criteria, QList<TFilterValue>& Equalities);
    const QList<TFilterValue>& CurrentFilterValues() const { return FCurrentFilters; }
    // The entity's own SQL lines, without filters and sort. Module code that changes its query
    // after construction edits these; the query's text follows on the next change or Open.
    QStringList& BaseSQL() { return FBaseSQL; }
    // Renders the query's text from the base lines and the overlays; an open query is
    // reopened on the same row number when the text changed. Answers whether it changed.
    bool RenderSQL();

    // Sort groups.
    int GetSortCount();
    const QList<qx::Field*>* GetSortFields(int Index) const;  // nullptr outside the range
    bool GetSortAscending(int Index) const;
    void SetSortAscending(int Index, bool Ascending);
    void SetSortGroup(int Index);
    int GetSortFieldCount() const;
    qx::TAction* GetSortAction(int Index) const;  // nullptr outside the range
    int SortGroupCount() { return GetSortCount(); }
    int SortGroup() const { return FCurrentSort; }
    int SortFieldCount() const { return GetSortFieldCount(); }
    bool ForceInSort() const { return FForceInSort; }
    // Whether Field is in the current sort group.
    bool InCurrentSort(const qx::Field* Field) const;

    // Lookups and locating.
    // True when some criterion's field (or the query's field named by a criterion without
    // one) is calculated.
    bool CheckLookup(TFieldMatchList& Criteria);
    // The text handler of calculated shown fields.
    void GetLookupText(qx::Field& Field, QString& Text, bool DisplayText, int Index);
    void SetForceInSort(bool v) { FForceInSort = v; }

    // Validation helpers for descendants; each answers whether the content is valid.
    bool ValidMayorCero(qx::Field* Field, bool InPost);
    bool ValidFecha(qx::Field* Field, bool InPost, qx::TDateTime Upper, qx::TDateTime Lower);

    // Invalid-field list.
    void AddInvalid(qx::Field* Field, const QString& Message);
    void RemoveInvalid(qx::Field* Field);
    int GetInvalidCount() const { return FInvalids.size(); }
    int InvalidCount() const { return GetInvalidCount(); }
    qx::Field* GetInvalidField(int Index) const;
    QString GetInvalidMessage(int Index) const;
    // Required fields without content, counting what their controls hold unsaved.
    QList<qx::Field*> RequiredEmpty() const;
    // Why Aceptar is refused now: the invalid fields, then (while editing) the required ones
    // left empty, each with its message.
    QList<QPair<qx::Field*, QString>> AcceptProblems() const;

    // Properties.
    bool segundoPlano() const { return FSegundoPlano; }
    void setSegundoPlano(bool v) { FSegundoPlano = v; }
    IPrefStore* PrefStore() const { return FPrefStore; }
    void SetPrefSave(IPrefStore* Store);
    bool ReadOnly() const { return FReadOnly; }
    bool Active() const { return GetActive(); }
    bool Buscando() const { return FInLookup; }
    bool YaAbierto() const { return FYaAbierto; }
    TEntityType EntityType() const { return FType; }
    void SetEntityType(TEntityType t) { FType = t; }
    bool CommitUpdates() const { return FCommUpd; }
    void SetCommitUpdates(bool v) { FCommUpd = v; }
    bool PreservarCambios() const { return FPreservarCambios; }
    void SetPreservarCambios(bool v) { FPreservarCambios = v; }
    const QString& CurrentFilter() const { return FCurrentFilter; }
    TEntityBroker* MyEntityBroker() const { return FBroker; }
    void SetMyEntityBroker(TEntityBroker* b) { FBroker = b; }
    int CurrentSort() const { return FCurrentSort; }
    bool CalcCleaned() const { return FCalcCleaned; }
    // The lookup row is shown only when the lookup query follows a master source.
    bool getShowLookups() const;
    void setShowLookups(bool v);
    bool ShowLookups() const { return getShowLookups(); }
    // A counter: writing true raises it, false lowers it; reads true while above 0.
    bool GetDoCalcLookups() const { return FDoCalcLookups > 0; }
    void SetDoCalcLookups(bool v) { FDoCalcLookups += v ? 1 : (FDoCalcLookups > 0 ? -1 : 0); }
    bool CalcularLookups() const { return GetDoCalcLookups(); }
    int getLCount() const { return static_cast<int>(FLookups.size()); }
    int EntityLookupCount() const { return getLCount(); }
    TEntityLookup* getLData(int Index) const;
    // Whether the last post or delete failed to reach the database.
    bool LastApplyFailed() const { return FApplyFailed; }
    // Work for after the post or delete under way (queued from a before-post or before-delete
    // handler or the update hook): it runs once that post or delete has returned and only when
    // its apply and commit succeeded, from the event loop of the main thread, outside every
    // dataset handler, in the order queued. A failed apply or a cancel drops it (logged); a
    // new post or delete starts with nothing queued.
    void QueueAfterApply(std::function<void()> Work);
    // Whether work is waiting for the current post or delete.
    bool AfterApplyPending() const { return !FAfterApply.empty(); }

    // Events.
    TEntityNotify OnSortChange;
    TEntityNotify OnDataSetChange;
    TEntityNotify OnCreateTable;
    TEntityNotify OnAlterTable;
    TEntityNotify OnEntityChanged;
    const TEntityNotify& OnPrint() const { return FOnPrint; }
    void setOnPrint(TEntityNotify Value);

    // The database of both queries (the broker sets it before first use).
    void SetDatabase(qx::Database* db);
    qx::Database* GetDatabase() const;

    // Query handlers; descendants override them and call the inherited one.
    virtual void QueryUpdateRecord(qx::DataSet& DataSet, qx::UpdateKind UpdateKind, qx::UpdateAction& UpdateAction);
    virtual void QueryAfterPost(qx::DataSet& DataSet);
    virtual void QueryAfterCancel(qx::DataSet& DataSet);
    virtual void QueryBeforePost(qx::DataSet& DataSet);
    virtual void QueryBeforeDelete(qx::DataSet& DataSet);
    virtual void QueryAfterDelete(qx::DataSet& DataSet);
    virtual void QueryUpdateError(qx::DataSet& DataSet, const qx::Exception& E, qx::UpdateKind UpdateKind,
                                  qx::UpdateAction& UpdateAction);
    virtual void QueryBeforeOpen(qx::DataSet& DataSet);
    virtual void QueryAfterEdit(qx::DataSet& DataSet);
    virtual void QueryAfterInsert(qx::DataSet& DataSet);
    virtual void QueryAfterOpen(qx::DataSet& DataSet);
    virtual void QueryBeforeClose(qx::DataSet& DataSet);
    virtual void QLookupUpdateRecord(qx::DataSet& DataSet, qx::UpdateKind UpdateKind, qx::UpdateAction& UpdateAction);
    virtual void DataModuleCreate();
    // Runs first in BeforeDestruction(); descendants call the base last.
    virtual void DataModuleDestroy() {}
    virtual void SourceStateChange();
    virtual void ActionsUpdate(qx::TAction* Action, bool& Handled);
    void AModificarUpdate(qx::TAction* Sender);
    void AAgregarUpdate(qx::TAction* Sender);
    void ABorrarUpdate(qx::TAction* Sender);
    void AAceptarUpdate(qx::TAction* Sender);
    void AOrdenarUpdate(qx::TAction* Sender);
    void AImprimirUpdate(qx::TAction* Sender);
    void AImprimirExecute(qx::TAction* Sender);

protected:
    // Builds the design-time contents; descendants call the base first, then set their SQL,
    // fields and statements.
    virtual void initialize();
    // Runs last in Construct(); descendants call the base first.
    virtual void AfterConstruction() {}

    // The read-only decision of DataModuleCreate and Open.
    bool StatementsAreReadOnly() const;
    // Applies the cached updates and commits; on failure rolls back, reports once and answers
    // false.
    bool ApplyAndCommit();
    void ReportApplyFailure(const std::exception* e);

    QList<QPair<qx::Field*, QString>> FInvalids;
    // Filter and sort state (the filter and sort layer owns its meaning).
    QList<QList<qx::Field*>> FSortGroups;
    QList<qx::TAction*> FSortActions;
    QList<TFilterValue> FCurrentFilters;
    QString FCurrentFilter;
    int FCurrentSort = -1;
    IPrefStore* FPrefStore = nullptr;
    bool FReadOnly = false;
    bool FCommUpd = true;
    bool FPreservarCambios = true;
    std::vector<std::unique_ptr<TEntityLookup>> FLookups;
    bool FInLookup = false;
    bool FCalcLookups = false;
    bool FInCalc = false;
    bool FForceInSort = true;
    bool FCalcCleaned = false;
    bool FShowingLookups = false;
    bool FSegundoPlano = false;
    bool FYaAbierto = false;
    int FDoCalcLookups = 0;
    TEntityNotify FOnPrint;
    std::unique_ptr<qx::SqlStatement> FCnt;
    TEntityBroker* FBroker = nullptr;
    TEntityType FType = TEntityType::etOther;

    // Runs once per instance, from the query's before-open handler or the first count.
    void BuildSortGroups();

private:
    void buildComponents();
    QString sortClause() const;
    void reopenKeepingRow(const std::function<void()>& change);
    void bindQueryEvents();
    qx::DataSetState sourceState() const;
    void focusFirstField();
    // Opens the closed lookup entities that lookup fields read.
    void openLookupEntities();
    bool anyRequiredNull() const;
    void showOrStore(qx::Field* field, const QString& message, bool inPost, bool focus);

    QStringList FBaseSQL;
    QStringList FRendered;        // the text last rendered into the query
    QStringList FFilterOverlays;  // conditions applied, oldest first
    QString FSortOverlay;         // the ORDER BY field list; empty while none
    bool FApplyFailed = false;
    std::vector<std::function<void()>> FAfterApply;
    void finishAfterApply(bool Run);
    bool FUpdateErrorShown = false;
    bool FApplying = false;
};

// The metaclass made from the static members of T. Base is the class T derives from (void for
// the root). Meta is the metaclass interface of T's layer.
template <class T, class Base, class Meta>
class EntityClassOf : public Meta {
public:
    explicit EntityClassOf(const char* className) : className_(QString::fromLatin1(className)) {}
    QString ClassName() const override { return className_; }
    const EntityClass* Parent() const override
    {
        if constexpr (std::is_void_v<Base>)
            return nullptr;
        else
            return Base::StaticClass();
    }
    QString Clase() const override { return T::Clase(); }
    QString Nombre(bool IncluirAcc) const override { return T::Nombre(IncluirAcc); }
    bool Abstracta() const override { return T::Abstracta(); }
    double Version() const override { return T::Version(); }
    void getCreateSQL(QStringList& Lista) const override { T::getCreateSQL(Lista); }
    int LookupCount() const override { return T::LookupCount(); }
    void NewBrokeredInstance(TDataEntity* Entity, TEntityType Use) const override
    {
        T::NewBrokeredInstance(this, Entity, Use);
    }
    std::unique_ptr<TDataEntity> CreateInstance() const override
    {
        if constexpr (std::is_abstract_v<T> || !std::is_default_constructible_v<T>) {
            return nullptr;
        } else {
            std::unique_ptr<TDataEntity> e(new T());
            e->Construct();
            return e;
        }
    }

private:
    QString className_;
};

// In the class body of every entity class.
#define QX_ENTITY_CLASS(T, Base)                                                   \
public:                                                                            \
    using Inherited = Base;                                                        \
    static const EntityClass* StaticClass();                                       \
    const EntityClass* ClassType() const override { return T::StaticClass(); }     \
                                                                                   \
private:

// In the .cpp of every entity class.
#define QX_DEFINE_ENTITY_CLASS(T)                                                  \
    const EntityClass* T::StaticClass()                                            \
    {                                                                              \
        static const T::MetaTemplate<T, T::Inherited> meta(#T);                   \
        return &meta;                                                              \
    }
