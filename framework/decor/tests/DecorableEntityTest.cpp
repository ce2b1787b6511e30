// Decorable entities on an embedded Firebird database: decorators registered under an entity
// class name see that entity's events in order, each call guarded (a failing decorator is
// logged with its name and skipped, the others go on), extend its complex filters and the
// child instances it hands out; and the registry: names without regard to letter case, the
// higher version of a decorator name, unregistering.
#include "framework/decor/UEDecorableEntity.h"

#include "framework/core/UEntityBroker.h"
#include "framework/core/Udialogo.h"
#include "framework/core/tests/TestApp.h"

#include "platform/db/SqlStatement.h"
#include "platform/db/tests/support/TempDatabase.h"

#include <gtest/gtest.h>

using namespace qx;

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

// What the decorators saw, as "name:event".
QStringList& trace()
{
    static QStringList t;
    return t;
}
int& liveDecorators()
{
    static int n = 0;
    return n;
}

}  // namespace

// A decorator that writes every event it gets into trace(); the entity's state at the moment
// is added where it shows the order against the entity's own step.
class TTraza : public TBaseDecorator {
    Q_OBJECT
public:
    TTraza() { ++liveDecorators(); }
    ~TTraza() override { --liveDecorators(); }

    TDecorableDataEntity* entity = nullptr;
    void note(const char* event, const QString& extra = {})
    {
        trace() << Clase() + QLatin1Char(':') + QString::fromLatin1(event) + (extra.isEmpty() ? QString() : QLatin1Char(' ') + extra);
    }
    QString active() const { return entity && entity->Active() ? QStringLiteral("abierta") : QStringLiteral("cerrada"); }

    void SetEntity(TDecorableDataEntity* e) override
    {
        entity = e;
        note("SetEntity", e ? e->ClaseEntidad() : QString());
    }
    void BeforeOpen() override { note("BeforeOpen", active()); }
    void AfterOpen() override { note("AfterOpen", active()); }
    void BeforeClose() override { note("BeforeClose", active()); }
    void AfterClose() override { note("AfterClose", active()); }
    void BeforeInsert(DataSet&) override { note("BeforeInsert"); }
    void AfterInsert(DataSet& ds) override { note("AfterInsert", ds.FieldByName(QStringLiteral("TEXTO")).AsString()); }
    void BeforeEdit(DataSet&) override { note("BeforeEdit"); }
    void AfterEdit(DataSet&) override { note("AfterEdit"); }
    void BeforeDelete(DataSet&) override { note("BeforeDelete"); }
    void AfterDelete(DataSet&) override { note("AfterDelete"); }
    void BeforeCancel(DataSet&) override { note("BeforeCancel"); }
    void AfterCancel(DataSet&) override { note("AfterCancel"); }
    void BeforePost(DataSet&) override { note("BeforePost"); }
    void AfterPost(DataSet& ds) override { note("AfterPost", ds.FieldByName(QStringLiteral("TEXTO")).AsString()); }
    void AfterScroll(DataSet&) override { note("AfterScroll"); }
    void getSubordinate(TRelatedDataEntity* e) override { note("getSubordinate", e->ClaseEntidad()); }
};

class TDecoradorA : public TTraza {
    Q_OBJECT
public:
    Q_INVOKABLE TDecoradorA() = default;
    QString Clase() override { return QStringLiteral("A"); }
    QString complexFilterFields() override { return QStringLiteral("TEXTO"); }
};

class TDecoradorB : public TTraza {
    Q_OBJECT
public:
    Q_INVOKABLE TDecoradorB() = default;
    QString Clase() override { return QStringLiteral("B"); }
    QString complexFilterFields() override { return QStringLiteral("FECHA;MEDICO"); }
};

// Same name as A in other letters, higher version.
class TDecoradorA2 : public TTraza {
    Q_OBJECT
public:
    Q_INVOKABLE TDecoradorA2() = default;
    QString Clase() override { return QStringLiteral("a"); }
    double Version() override { return 1.5; }
};

// Same name, same version as A2.
class TDecoradorA3 : public TTraza {
    Q_OBJECT
public:
    Q_INVOKABLE TDecoradorA3() = default;
    QString Clase() override { return QStringLiteral("A"); }
    double Version() override { return 1.5; }
};

// Fails in a few calls: a server-like error, a plain standard exception, a silent abort.
class TDecoradorFalla : public TTraza {
    Q_OBJECT
public:
    Q_INVOKABLE TDecoradorFalla() = default;
    QString Clase() override { return QStringLiteral("Falla"); }
    void BeforeOpen() override { throw qx::Exception(QStringLiteral("no abre")); }
    void AfterPost(DataSet&) override { throw std::runtime_error("no sigue"); }
    void BeforePost(DataSet&) override { throw qx::Abort(); }
    QString complexFilterFields() override { throw qx::Exception(QStringLiteral("sin campos")); }
};

// A QObject that is not a decorator.
class TNoDecorador : public QObject {
    Q_OBJECT
public:
    Q_INVOKABLE TNoDecorador() = default;
};

// A decorator without an invokable constructor cannot be made by the registry.
class TSinConstructor : public TTraza {
    Q_OBJECT
public:
    TSinConstructor() = default;
    QString Clase() override { return QStringLiteral("SinConstructor"); }
};

class TEntidadHC : public TDecorableDataEntity {
    QX_ENTITY_CLASS(TEntidadHC, TDecorableDataEntity)
public:
    static QString Clase() { return QStringLiteral("HistoriaClinica"); }
    static bool Abstracta() { return false; }
    QString ownComplex = QStringLiteral("PACIENTE");
    QString getComplexFilterFields() override
    {
        // The entity's own list first, then the decorators' (TDecorableDataEntity's step).
        const QString decorated = TDecorableDataEntity::getComplexFilterFields();
        if (ownComplex.isEmpty()) return decorated;
        return decorated.isEmpty() ? ownComplex : ownComplex + QLatin1Char(';') + decorated;
    }

protected:
    void initialize() override
    {
        TDecorableDataEntity::initialize();
        Query->SQL() = {QStringLiteral("SELECT PACIENTE, TEXTO, FECHA, MEDICO, OTRO FROM HC")};
        Query->CreateField(QStringLiteral("PACIENTE"), FieldType::Integer);
        Query->CreateField(QStringLiteral("TEXTO"), FieldType::String, 40);
        Query->CreateField(QStringLiteral("FECHA"), FieldType::Integer);
        Query->CreateField(QStringLiteral("MEDICO"), FieldType::Integer);
        Query->CreateField(QStringLiteral("OTRO"), FieldType::Integer);
        ABMObject->InsertSQL() = {QStringLiteral("INSERT INTO HC (PACIENTE, TEXTO) VALUES (:PACIENTE, :TEXTO)")};
        ABMObject->ModifySQL() = {QStringLiteral("UPDATE HC SET TEXTO = :TEXTO WHERE PACIENTE = :OLD_PACIENTE")};
        ABMObject->DeleteSQL() = {QStringLiteral("DELETE FROM HC WHERE PACIENTE = :OLD_PACIENTE")};
    }
};
QX_DEFINE_ENTITY_CLASS(TEntidadHC)

// A child of the clinical history, as a studies module would give it.
class TEntidadEstudioHC : public TDecorableDataEntity {
    QX_ENTITY_CLASS(TEntidadEstudioHC, TDecorableDataEntity)
public:
    static QString Clase() { return QStringLiteral("EstudioHC"); }
    static bool Abstracta() { return false; }
    static int ValidParentCount() { return 1; }
    static QString ValidParent(int i) { return i == 0 ? QStringLiteral("HistoriaClinica") : QString(); }

protected:
    void initialize() override
    {
        TDecorableDataEntity::initialize();
        Query->SQL() = {QStringLiteral("SELECT PACIENTE, ESTUDIO FROM ESTUDIOHC"), QStringLiteral("WHERE PACIENTE = :PACIENTE")};
        Query->CreateField(QStringLiteral("PACIENTE"), FieldType::Integer);
        Query->CreateField(QStringLiteral("ESTUDIO"), FieldType::Integer);
    }
};
QX_DEFINE_ENTITY_CLASS(TEntidadEstudioHC)

class DecorableEntity : public ::testing::Test {
protected:
    test::TempDatabase tmp{QStringLiteral("decor")};
    std::unique_ptr<TEntityBroker> broker = std::make_unique<TEntityBroker>();
    QStringList logged;
    std::vector<std::pair<QString, TDecoratorClass>> registered;

    void SetUp() override
    {
        test::app();
        trace().clear();
        SetDialogHook([](const QString&, TMsgDlgType, TMsgDlgButtons) { return int(mrYes); });
        SetEntityLogProc([this](const QString& line) { logged << line; });
        tmp.exec("CREATE TABLE HC (PACIENTE INTEGER NOT NULL PRIMARY KEY, TEXTO VARCHAR(40), FECHA INTEGER, MEDICO INTEGER, OTRO INTEGER)");
        tmp.exec("CREATE TABLE ESTUDIOHC (PACIENTE INTEGER, ESTUDIO INTEGER)");
        tmp.exec("INSERT INTO HC (PACIENTE, TEXTO) VALUES (1, 'primera')");
        broker->addClass(TEntidadHC::StaticClass());
        broker->addClass(TEntidadEstudioHC::StaticClass());
        broker->SetDataBase(&tmp.db());
    }
    void TearDown() override
    {
        broker.reset();
        for (auto it = registered.rbegin(); it != registered.rend(); ++it) DecoratorBroker().unregisterDecorator(it->first, it->second);
        EXPECT_EQ(DecoratorBroker().EntityCount(), 0);
        EXPECT_EQ(liveDecorators(), 0) << "decorators outlived their entities";
        SetEntityLogProc(nullptr);
        SetDialogHook(nullptr);
    }

    void reg(const char* entidad, TDecoratorClass c)
    {
        DecoratorBroker().registerDecorator(QString::fromLatin1(entidad), c);
        registered.emplace_back(QString::fromLatin1(entidad), c);
    }
    TEntidadHC* hc(TEntityType use = TEntityType::etMain)
    {
        return dynamic_cast<TEntidadHC*>(broker->getEntity(QStringLiteral("HistoriaClinica"), use));
    }
    int rowsInDatabase()
    {
        SqlStatement st(&tmp.db());
        st.SetSQL({QStringLiteral("SELECT COUNT(*) FROM HC")});
        st.ExecQuery();
        const int n = st.Field(0).AsInteger();
        st.Close();
        return n;
    }
    // The trace without scroll events, whose number depends on the dataset's moves.
    static QStringList withoutScrolls()
    {
        QStringList out;
        for (const QString& s : trace())
            if (!s.contains(QLatin1String("AfterScroll"))) out << s;
        return out;
    }
};

TEST_F(DecorableEntity, TwoDecoratorsSeeTheEventsInOrder)
{
    reg("historiaclinica", &TDecoradorA::staticMetaObject);  // registered in other letters
    reg("HISTORIACLINICA", &TDecoradorB::staticMetaObject);
    TEntidadHC* e = hc();
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(e->getDCount(), 2);
    EXPECT_NE(qobject_cast<TDecoradorA*>(e->getDecorator(0)), nullptr);
    EXPECT_NE(qobject_cast<TDecoradorB*>(e->getDecorator(1)), nullptr);
    EXPECT_EQ(e->getDecorator(2), nullptr);
    EXPECT_EQ(e->getDecorator(-1), nullptr);

    e->Open();
    DataSet& q = *e->Query;
    q.Insert();
    q.FieldByName(QStringLiteral("PACIENTE")).SetAsInteger(2);
    q.FieldByName(QStringLiteral("TEXTO")).SetAsString(QStringLiteral("segunda"));
    trace() << QStringLiteral("-- post");
    q.Post();
    const int afterPost = rowsInDatabase();
    q.Edit();
    q.Cancel();
    trace() << QStringLiteral("-- delete");
    q.Delete();
    e->Close();

    const QStringList expected{
        "A:SetEntity HistoriaClinica", "B:SetEntity HistoriaClinica",
        "A:BeforeOpen cerrada", "B:BeforeOpen cerrada", "A:AfterOpen abierta", "B:AfterOpen abierta",
        "A:BeforeInsert", "B:BeforeInsert", "A:AfterInsert", "B:AfterInsert",
        "-- post", "A:BeforePost", "B:BeforePost", "A:AfterPost segunda", "B:AfterPost segunda",
        "A:BeforeEdit", "B:BeforeEdit", "A:AfterEdit", "B:AfterEdit",
        "A:BeforeCancel", "B:BeforeCancel", "A:AfterCancel", "B:AfterCancel",
        "-- delete", "A:BeforeDelete", "B:BeforeDelete", "A:AfterDelete", "B:AfterDelete",
        "A:BeforeClose abierta", "B:BeforeClose abierta", "A:AfterClose cerrada", "B:AfterClose cerrada",
    };
    EXPECT_EQ(withoutScrolls(), expected);
    // The entity's own post ran (and committed) before the decorators heard of it.
    EXPECT_EQ(afterPost, 2);
    EXPECT_EQ(rowsInDatabase(), 1);
    EXPECT_TRUE(trace().contains(QStringLiteral("A:AfterScroll")));
    EXPECT_TRUE(trace().contains(QStringLiteral("B:AfterScroll")));
    EXPECT_TRUE(logged.isEmpty()) << logged.join(QLatin1Char('\n')).toStdString();
}

TEST_F(DecorableEntity, InMemoryEntitiesTellTheirDecoratorsToo)
{
    reg("HistoriaClinica", &TDecoradorA::staticMetaObject);
    const bool wasInMemory = TInMemoryDataEntity::CanUseInMemory(true);
    TEntidadHC* e = hc();
    TInMemoryDataEntity::CanUseInMemory(wasInMemory);
    ASSERT_NE(e, nullptr);
    ASSERT_TRUE(e->UseInMemoryData());
    e->Open();
    ASSERT_NE(e->MyData(), nullptr);
    DataSet& t = *e->MyData();
    t.Insert();
    t.FieldByName(QStringLiteral("PACIENTE")).SetAsInteger(7);
    t.FieldByName(QStringLiteral("TEXTO")).SetAsString(QStringLiteral("en memoria"));
    t.Post();
    const QStringList seen = withoutScrolls();
    for (const char* event : {"A:AfterOpen abierta", "A:AfterInsert", "A:BeforePost", "A:AfterPost en memoria"})
        EXPECT_TRUE(seen.contains(QString::fromLatin1(event))) << event;
    EXPECT_EQ(rowsInDatabase(), 1);  // nothing reached the database
}

TEST_F(DecorableEntity, AFailingDecoratorIsLoggedAndSkipped)
{
    reg("HistoriaClinica", &TDecoradorFalla::staticMetaObject);
    reg("HistoriaClinica", &TDecoradorA::staticMetaObject);
    TEntidadHC* e = hc();
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(e->getDCount(), 2);
    // A failure while the complex-filter fields were gathered loses only that decorator's part.
    EXPECT_EQ(e->getComplexFilterFields(), "PACIENTE;TEXTO");

    e->Open();
    EXPECT_TRUE(e->Active());
    DataSet& q = *e->Query;
    q.Edit();
    q.FieldByName(QStringLiteral("TEXTO")).SetAsString(QStringLiteral("cambiada"));
    q.Post();

    // The row reached the database although one decorator failed after it and one aborted
    // before it.
    SqlStatement st(&tmp.db());
    st.SetSQL({QStringLiteral("SELECT TEXTO FROM HC WHERE PACIENTE = 1")});
    st.ExecQuery();
    EXPECT_EQ(st.Field(0).AsString().trimmed(), "cambiada");
    st.Close();

    const QStringList seen = withoutScrolls();
    for (const char* event : {"A:BeforeOpen cerrada", "A:AfterOpen abierta", "A:BeforePost", "A:AfterPost cambiada"})
        EXPECT_TRUE(seen.contains(QString::fromLatin1(event))) << event;
    EXPECT_TRUE(seen.contains(QStringLiteral("Falla:AfterOpen abierta")));  // skipped only where it failed

    // Each failure where it happened (the fields were gathered at construction and above),
    // with the entity, the decorator's name, the step and the error; the abort is silent.
    const QStringList expectedLog{
        "[HistoriaClinica] decorador Falla, complexFilterFields: sin campos",
        "[HistoriaClinica] decorador Falla, complexFilterFields: sin campos",
        "[HistoriaClinica] decorador Falla, BeforeOpen: no abre",
        "[HistoriaClinica] decorador Falla, AfterPost: no sigue",
    };
    EXPECT_EQ(logged, expectedLog);
}

TEST_F(DecorableEntity, ComplexFiltersTakeTheDecoratorsFields)
{
    reg("HistoriaClinica", &TDecoradorA::staticMetaObject);
    reg("HistoriaClinica", &TDecoradorB::staticMetaObject);
    TEntidadHC* e = hc();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->getComplexFilterFields(), "PACIENTE;TEXTO;FECHA;MEDICO");
    e->ownComplex.clear();
    EXPECT_EQ(e->getComplexFilterFields(), "TEXTO;FECHA;MEDICO");  // no separator ahead

    e->Open();
    const struct {
        const char* condition;
        bool accepted;
    } cases[] = {
        {"PACIENTE = 1", true},           // the entity's own field
        {"TEXTO = 'primera'", true},      // the first decorator's
        {"FECHA IS NULL AND MEDICO IS NULL", true},  // the second decorator's two
        {"OTRO = 1", false},              // nobody's
    };
    for (const auto& c : cases) EXPECT_EQ(e->ComplexFilter(QString::fromLatin1(c.condition)), c.accepted) << c.condition;
    ASSERT_TRUE(e->ComplexFilter(QStringLiteral("TEXTO = 'ninguna'")));
    EXPECT_TRUE(e->Query->IsEmpty());
}

TEST_F(DecorableEntity, SubordinateEntitiesArePreparedByTheDecorators)
{
    reg("HistoriaClinica", &TDecoradorA::staticMetaObject);
    TEntidadHC* e = hc();
    ASSERT_NE(e, nullptr);
    trace().clear();
    TDataEntity* child = e->getSubordinateEntity(QStringLiteral("EstudioHC"));
    auto* estudio = dynamic_cast<TEntidadEstudioHC*>(child);
    ASSERT_NE(estudio, nullptr);
    EXPECT_EQ(estudio->ParentEntity(), e);
    EXPECT_EQ(estudio->UpdateParentCount(), 1);
    EXPECT_EQ(trace(), QStringList{"A:getSubordinate EstudioHC"});
    // The second request finds the same filter child.
    EXPECT_EQ(e->getSubordinateEntity(QStringLiteral("EstudioHC")), child);
    EXPECT_EQ(e->getSubordinateEntity(QStringLiteral("NoExiste")), nullptr);
    EXPECT_EQ(trace().size(), 2);
}

TEST_F(DecorableEntity, RegistrationByNameAndVersion)
{
    TEntidadHC* before = hc(TEntityType::etOther);
    ASSERT_NE(before, nullptr);

    struct Step {
        const char* entidad;
        TDecoratorClass clazz;
        std::vector<TDecoratorClass> expected;  // the classes of "HistoriaClinica" afterwards
    };
    const Step steps[] = {
        {"HistoriaClinica", &TDecoradorA::staticMetaObject, {&TDecoradorA::staticMetaObject}},
        {"HistoriaClinica", &TNoDecorador::staticMetaObject, {&TDecoradorA::staticMetaObject}},
        {"HistoriaClinica", &TSinConstructor::staticMetaObject, {&TDecoradorA::staticMetaObject}},
        {"historiaCLINICA", &TDecoradorB::staticMetaObject, {&TDecoradorA::staticMetaObject, &TDecoradorB::staticMetaObject}},
        // "a" 1.5 replaces "A" 0.0 in place; "A" 1.5 does not replace "a" 1.5.
        {"HistoriaClinica", &TDecoradorA2::staticMetaObject, {&TDecoradorA2::staticMetaObject, &TDecoradorB::staticMetaObject}},
        {"HistoriaClinica", &TDecoradorA3::staticMetaObject, {&TDecoradorA2::staticMetaObject, &TDecoradorB::staticMetaObject}},
        {"HistoriaClinica", &TDecoradorA::staticMetaObject, {&TDecoradorA2::staticMetaObject, &TDecoradorB::staticMetaObject}},
    };
    for (const Step& s : steps) {
        reg(s.entidad, s.clazz);
        EXPECT_EQ(DecoratorBroker().getDecoratorClasses(QStringLiteral("HistoriaClinica")), s.expected)
            << "after " << s.clazz->className();
    }
    EXPECT_EQ(DecoratorBroker().EntityCount(), 1);
    EXPECT_EQ(logged.size(), 2) << logged.join(QLatin1Char('\n')).toStdString();  // the two classes refused

    // Instances made before the registrations keep none; new ones get the registered ones.
    EXPECT_EQ(before->getDCount(), 0);
    TEntidadHC* after = hc(TEntityType::etOther);
    ASSERT_NE(after, nullptr);
    ASSERT_EQ(after->getDCount(), 2);
    EXPECT_NE(qobject_cast<TDecoradorA2*>(after->getDecorator(0)), nullptr);
    TDecoratorList list;
    EXPECT_EQ(DecoratorBroker().getDecorators(QStringLiteral("Paciente"), list), 0);
    EXPECT_EQ(DecoratorBroker().getDecorators(QStringLiteral("HISTORIACLINICA"), list), 2);
    DecoratorBroker().releaseDecorators(list);
    EXPECT_TRUE(list.empty());

    // Unregistering: a class that is not there changes nothing; the first of two leaves the
    // second; the last removes the name.
    DecoratorBroker().unregisterDecorator(QStringLiteral("HistoriaClinica"), &TDecoradorA::staticMetaObject);
    DecoratorBroker().unregisterDecorator(QStringLiteral("Paciente"), &TDecoradorB::staticMetaObject);
    EXPECT_EQ(DecoratorBroker().getDecoratorClasses(QStringLiteral("HistoriaClinica")).size(), 2u);
    DecoratorBroker().unregisterDecorator(QStringLiteral("historiaclinica"), &TDecoradorA2::staticMetaObject);
    EXPECT_EQ(DecoratorBroker().getDecoratorClasses(QStringLiteral("HistoriaClinica")),
              std::vector<TDecoratorClass>{&TDecoradorB::staticMetaObject});
    DecoratorBroker().unregisterDecorator(QStringLiteral("HistoriaClinica"), &TDecoradorB::staticMetaObject);
    EXPECT_EQ(DecoratorBroker().EntityCount(), 0);
    EXPECT_EQ(after->getDCount(), 2);  // an instance keeps what it was made with
}

#include "DecorableEntityTest.moc"
