// The broker's registry, hand-out records and notifications, on entities that never open.
#include "framework/core/UDataEntity.h"
#include "framework/core/UEntityBroker.h"
#include "framework/core/tests/TestApp.h"

#include <gtest/gtest.h>

namespace {

// The log handler captures nothing, so it reaches the collected lines through this function. The
// list outlives each test, which is why LogCapture clears it.
QStringList& logLines()
{
    static QStringList lines;
    return lines;
}

// Collects log lines for as long as it lives. Declare it before the broker whose messages are
// wanted, so that it is still installed when that broker is destroyed.
struct LogCapture {
    LogCapture()
    {
        logLines().clear();
        qx::SetEntityLogProc([](const QString& l) { logLines().append(l); });
    }
    ~LogCapture() { qx::SetEntityLogProc(nullptr); }
};

}  // namespace

// "Paciente" 1.0, its extension 1.01 and a same-version rival; "Estudio" as a child class; an
// abstract layer.
class TEntidadPaciente : public TDataEntity {
    QX_ENTITY_CLASS(TEntidadPaciente, TDataEntity)
public:
    // This is the name the broker registers and looks up by, not the C++ class name. Classes that
    // share it compete for one registry entry.
    static QString Clase() { return QStringLiteral("Paciente"); }
    static QString Nombre(bool acc) { return acc ? QStringLiteral("&Pacientes") : QStringLiteral("Pacientes"); }
    // TDataEntity answers true, so a class meant to be handed out has to say false itself or
    // inherit that from a parent.
    static bool Abstracta() { return false; }
    int changes = 0;
    // Counts the notification and then runs the base handling, unlike TEntidadEstudio, which only
    // counts.
    void EntityChanged() override
    {
        ++changes;
        TDataEntity::EntityChanged();
    }
};
QX_DEFINE_ENTITY_CLASS(TEntidadPaciente)

class TEntidadPacienteMail : public TEntidadPaciente {
    QX_ENTITY_CLASS(TEntidadPacienteMail, TEntidadPaciente)
public:
    // Only the version differs. Clase, Nombre and Abstracta come from TEntidadPaciente, so this
    // class competes for "Paciente" and wins with 1.01 against 1.0.
    static double Version() { return 1.01; }
};
QX_DEFINE_ENTITY_CLASS(TEntidadPacienteMail)

class TEntidadPacienteRival : public TEntidadPaciente {
    // Overrides nothing, so its Clase and version equal those of its parent and only the class
    // name tells them apart.
    QX_ENTITY_CLASS(TEntidadPacienteRival, TEntidadPaciente)
};
QX_DEFINE_ENTITY_CLASS(TEntidadPacienteRival)

class TEntidadEstudio : public TDataEntity {
    QX_ENTITY_CLASS(TEntidadEstudio, TDataEntity)
public:
    static QString Clase() { return QStringLiteral("Estudio"); }
    static bool Abstracta() { return false; }
    int changes = 0;
    void EntityChanged() override { ++changes; }
    // Static, because the announcement goes to the class and not to an instance. It carries over
    // between tests, so a test must reset it before counting.
    static int brokered;
    static void NewBrokeredInstance(const EntityClass*, TDataEntity* e, TEntityType use)
    {
        // Only main instances count, and a null entity is ignored.
        if (e && use == TEntityType::etMain) ++brokered;
    }
};
int TEntidadEstudio::brokered = 0;
QX_DEFINE_ENTITY_CLASS(TEntidadEstudio)

class TEntidadCapa : public TDataEntity {
    QX_ENTITY_CLASS(TEntidadCapa, TDataEntity)
public:
    // Abstracta is not overridden and stays true, so the broker lists this class among the
    // abstract ones and does not offer it as an entity.
    static QString Clase() { return QStringLiteral("EntidadRelacionada"); }
};
QX_DEFINE_ENTITY_CLASS(TEntidadCapa)

// An entity whose pre-destruction step fails.
class TEntidadFragil : public TDataEntity {
    QX_ENTITY_CLASS(TEntidadFragil, TDataEntity)
public:
    static QString Clase() { return QStringLiteral("Fragil"); }
    static bool Abstracta() { return false; }
    // Counts destructor runs, which shows whether an instance is really freed after
    // BeforeDestruction has thrown.
    static int freed;
    ~TEntidadFragil() override { ++freed; }
    void BeforeDestruction() override { throw qx::Exception(QStringLiteral("no se puede guardar")); }
};
int TEntidadFragil::freed = 0;
QX_DEFINE_ENTITY_CLASS(TEntidadFragil)

// A layer with class-level operations of its own, as the layers above this library add them.
class ValidatedClass : public EntityClass {
public:
    virtual int ValidParentCount() const = 0;
};

// Connects the virtual call on the metaclass to the static function of the entity class.
// EntityClassOf takes ValidatedClass as its third argument, so the result can be used through that
// interface.
template <class T, class Base>
class ValidatedClassOf : public EntityClassOf<T, Base, ValidatedClass> {
public:
    using EntityClassOf<T, Base, ValidatedClass>::EntityClassOf;
    // T is the concrete entity class, so its own static function hides the inherited one:
    // TEntidadHistoria answers 1, while a descendant without its own would answer the 0 of
    // TCapaValidada.
    int ValidParentCount() const override { return T::ValidParentCount(); }
};

class TCapaValidada : public TDataEntity {
    QX_ENTITY_CLASS(TCapaValidada, TDataEntity)
public:
    // Selects the metaclass template for this layer. Descendants inherit the alias, so
    // TEntidadHistoria gets a ValidatedClass without mentioning it.
    template <class T, class B>
    using MetaTemplate = ValidatedClassOf<T, B>;
    static QString Clase() { return QStringLiteral("EntidadValidada"); }
    static int ValidParentCount() { return 0; }
};
QX_DEFINE_ENTITY_CLASS(TCapaValidada)

class TEntidadHistoria : public TCapaValidada {
    QX_ENTITY_CLASS(TEntidadHistoria, TCapaValidada)
public:
    static QString Clase() { return QStringLiteral("HistoriaClinica"); }
    static bool Abstracta() { return false; }
    static int ValidParentCount() { return 1; }
};
QX_DEFINE_ENTITY_CLASS(TEntidadHistoria)

TEST(EntityClass, LayersExtendTheMetaclassAndDescendantsInheritTheExtension)
{
    auto* historia = dynamic_cast<const ValidatedClass*>(TEntidadHistoria::StaticClass());
    ASSERT_TRUE(historia);
    EXPECT_EQ(historia->ValidParentCount(), 1);
    EXPECT_EQ(historia->Clase(), "HistoriaClinica");
    EXPECT_EQ(dynamic_cast<const ValidatedClass*>(TCapaValidada::StaticClass())->ValidParentCount(), 0);
    EXPECT_TRUE(TEntidadHistoria::StaticClass()->InheritsFrom(TCapaValidada::StaticClass()));
    // TEntidadPaciente does not descend from the layer, so its metaclass lacks the extension and
    // the cast gives null.
    EXPECT_EQ(dynamic_cast<const ValidatedClass*>(TEntidadPaciente::StaticClass()), nullptr);
}

TEST(EntityClass, MetaclassCarriesClassOperationsAndParentChain)
{
    const EntityClass* mail = TEntidadPacienteMail::StaticClass();
    EXPECT_EQ(mail->ClassName(), "TEntidadPacienteMail");
    EXPECT_EQ(mail->Clase(), "Paciente");  // inherited from its parent class
    EXPECT_EQ(mail->Nombre(true), "&Pacientes");
    EXPECT_DOUBLE_EQ(mail->Version(), 1.01);
    EXPECT_FALSE(mail->Abstracta());
    EXPECT_EQ(mail->Parent(), TEntidadPaciente::StaticClass());
    EXPECT_EQ(mail->Parent()->Parent(), TDataEntity::StaticClass());
    EXPECT_EQ(TDataEntity::StaticClass()->Parent(), nullptr);
    EXPECT_TRUE(TDataEntity::StaticClass()->Abstracta());
    EXPECT_EQ(TDataEntity::StaticClass()->Clase(), "Entidad");
    EXPECT_EQ(TDataEntity::StaticClass()->Nombre(false), "Entidad de Datos");
    // The list starts with an entry to show that getCreateSQL empties it and does not just add
    // nothing.
    QStringList script{"x"};
    TDataEntity::StaticClass()->getCreateSQL(script);
    EXPECT_TRUE(script.isEmpty());
}

TEST(EntityClass, SafeIsWalksTheChainByClassName)
{
    // Tests that create entities call this first; those that only use metaclasses or the registry
    // do without it.
    qx::test::app();
    auto e = TEntidadPacienteMail::StaticClass()->CreateInstance();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->ClassType(), TEntidadPacienteMail::StaticClass());
    EXPECT_TRUE(safeIs(e.get(), TEntidadPaciente::StaticClass()));
    EXPECT_TRUE(safeIs(e.get(), TDataEntity::StaticClass()));
    EXPECT_FALSE(safeIs(e.get(), TEntidadEstudio::StaticClass()));
    // The rival shares Clase and the parent with e, but it is a sibling and not in e's own parent
    // chain.
    EXPECT_FALSE(safeIs(e.get(), TEntidadPacienteRival::StaticClass()));
    // A null entity passes for any class, so a true answer does not prove that there is an
    // instance.
    EXPECT_TRUE(safeIs(nullptr, TEntidadEstudio::StaticClass()));
    // The design-time contents exist with their component names.
    EXPECT_EQ(e->objectName(), "EntidadPacienteMail");
    EXPECT_EQ(e->Query->Name(), "Query");
    EXPECT_EQ(e->Source->Name(), "Source");
    EXPECT_EQ(e->QLookup->Name(), "QLookup");
    EXPECT_EQ(e->LookupSource->Name(), "LookupSource");
    EXPECT_EQ(e->Actions->Actions().size(), 7);
    EXPECT_TRUE(e->ReadOnly());  // the placeholders are the design-time statements
    EXPECT_EQ(e->Query->UpdateObject(), nullptr);
    // No broker owns this instance, so the step that precedes destruction is run by hand before e
    // goes out of scope.
    e->BeforeDestruction();
}

TEST(EntityBroker, HigherVersionReplacesLowerAndEqualDoNot)
{
    struct Case {
        std::vector<const EntityClass*> order;
        const EntityClass* kept;
    } cases[] = {
        {{TEntidadPaciente::StaticClass(), TEntidadPacienteMail::StaticClass()}, TEntidadPacienteMail::StaticClass()},
        {{TEntidadPacienteMail::StaticClass(), TEntidadPaciente::StaticClass()}, TEntidadPacienteMail::StaticClass()},
        {{TEntidadPaciente::StaticClass(), TEntidadPacienteRival::StaticClass()}, TEntidadPaciente::StaticClass()},
    };
    // A newcomer needs a strictly higher version: 1.01 replaces 1.0 in the first case, 1.0 does
    // not displace 1.01 in the second, and in the third the equal version leaves the first
    // registration in place.
    for (const Case& c : cases) {
        TEntityBroker broker;
        for (const EntityClass* k : c.order) broker.addClass(k);
        ASSERT_EQ(broker.ClassCount(), 1);
        EXPECT_EQ(broker.GetClass(0), c.kept) << c.kept->ClassName().toStdString();
        // An index past the last class answers null.
        EXPECT_EQ(broker.GetClass(1), nullptr);
    }
}

TEST(EntityBroker, RemoveClassNeedsTheRegisteredVersion)
{
    qx::test::app();
    TEntityBroker broker;
    broker.addClass(TEntidadPacienteMail::StaticClass());
    broker.addClass(TEntidadCapa::StaticClass());
    broker.addClass(TEntidadCapa::StaticClass());  // same name and version: kept once
    EXPECT_EQ(broker.AbstractCount(), 1);
    // Abstract classes are counted apart and do not exist as entities for callers.
    EXPECT_FALSE(broker.EntityExists("EntidadRelacionada"));

    broker.removeClass(TEntidadPaciente::StaticClass());  // 1.0 against 1.01: nothing
    EXPECT_TRUE(broker.EntityExists("Paciente"));
    // Leaves an instance handed out, so the next removal happens while the class is in use.
    ASSERT_TRUE(broker.getEntity("Paciente", TEntityType::etMain));
    broker.removeClass(TEntidadPacienteMail::StaticClass());
    EXPECT_FALSE(broker.EntityExists("Paciente"));
    broker.removeClass(TEntidadCapa::StaticClass());
    EXPECT_EQ(broker.AbstractCount(), 0);
}

TEST(EntityBroker, HandOutReusePerUse)
{
    qx::test::app();
    TEntityBroker broker;
    broker.addClass(TEntidadPaciente::StaticClass());
    broker.addClass(TEntidadEstudio::StaticClass());

    TDataEntity* main1 = broker.getEntity("Paciente", TEntityType::etMain);
    ASSERT_TRUE(main1);
    EXPECT_EQ(main1->MyEntityBroker(), &broker);
    EXPECT_EQ(main1->EntityType(), TEntityType::etMain);
    EXPECT_TRUE(broker.isEntity(main1, "Paciente"));
    EXPECT_FALSE(broker.isEntity(main1, "Estudio"));
    EXPECT_FALSE(broker.isEntity(main1, "NoExiste"));
    TDataEntity* main2 = broker.getEntity("Paciente", TEntityType::etMain);
    EXPECT_NE(main1, main2);  // main instances are never shared

    // main2 stays in use, so main1 is the only free main instance and the next request has to
    // return it.
    broker.releaseEntity(main1);
    EXPECT_EQ(broker.getEntity("Paciente", TEntityType::etMain), main1);  // a free one is reused
    EXPECT_NE(broker.getEntity("Paciente", TEntityType::etOther), main1);  // only for the same use

    // A free child is reused; with StartFrom a new one is made.
    TDataEntity* child = broker.getEntity("Estudio", TEntityType::etChild, main1, nullptr);
    ASSERT_TRUE(child);
    broker.releaseEntity(child);
    EXPECT_EQ(broker.getEntity("Estudio", TEntityType::etChild, main1, nullptr), child);
    TDataEntity* other = broker.getEntity("Estudio", TEntityType::etChild, main2, child);
    EXPECT_NE(other, child);

    EXPECT_EQ(broker.getEntity("NoExiste", TEntityType::etMain), nullptr);
}

TEST(EntityBroker, LookupsAreSharedAcrossParentsAndCounted)
{
    qx::test::app();
    TEntityBroker broker;
    broker.addClass(TEntidadPaciente::StaticClass());
    broker.addClass(TEntidadEstudio::StaticClass());
    TDataEntity* parentA = broker.getEntity("Paciente", TEntityType::etMain);
    TDataEntity* parentB = broker.getEntity("Paciente", TEntityType::etMain);

    // The fourth argument is the StartFrom entity; null leaves the broker free to share or reuse
    // an instance.
    TDataEntity* l1 = broker.getEntity("Estudio", TEntityType::etLookup, parentA, nullptr);
    TDataEntity* l2 = broker.getEntity("Estudio", TEntityType::etLookup, parentA, nullptr);
    TDataEntity* l3 = broker.getEntity("Estudio", TEntityType::etLookup, parentB, nullptr);
    ASSERT_TRUE(l1 && l2 && l3);
    EXPECT_NE(l1, l2);  // the second skips the record that already has that parent
    EXPECT_EQ(l3, l1);  // under another main parent the first one is shared

    TBrokerData* bd = broker.findData("Estudio");
    // Three requests made two records: l1 serves parentA and parentB, l2 serves parentA alone.
    ASSERT_EQ(bd->Usadas(TEntityType::etLookup).size(), 2u);
    // l1 is held twice: the first release keeps it handed out.
    broker.releaseEntity(l1);
    EXPECT_EQ(bd->Libres(TEntityType::etLookup).size(), 0u);
    // The use count of l1 goes from 2 to 1 with the first release and to 0 with this one, and only
    // then does it move to the free list.
    broker.releaseEntity(l1);
    EXPECT_EQ(bd->Libres(TEntityType::etLookup).size(), 1u);

    // A lookup under a non-main parent needs cleaned calculated fields: the free one is not it.
    TDataEntity* child = broker.getEntity("Paciente", TEntityType::etChild, parentA, nullptr);
    TDataEntity* l4 = broker.getEntity("Estudio", TEntityType::etLookup, child, nullptr);
    ASSERT_TRUE(l4);
    EXPECT_NE(l4, l1);
    EXPECT_TRUE(l4->CalcCleaned());
    EXPECT_FALSE(l1->CalcCleaned());
}

TEST(EntityBroker, ChildReuseRefusesLoops)
{
    qx::test::app();
    TEntityBroker broker;
    broker.addClass(TEntidadPaciente::StaticClass());
    broker.addClass(TEntidadEstudio::StaticClass());
    TDataEntity* p = broker.getEntity("Paciente", TEntityType::etChild);
    TDataEntity* e = broker.getEntity("Estudio", TEntityType::etChild, p, nullptr);
    ASSERT_TRUE(e);
    // e already lies under p, so that direction is fine, while putting p under e would close the
    // circle p, e, p. The order of the arguments therefore decides the answer.
    EXPECT_TRUE(broker.verifyLoop(e, p, TEntityType::etChild));
    EXPECT_FALSE(broker.verifyLoop(p, e, TEntityType::etChild));
}

TEST(EntityBroker, FreeingAParentFreesChildrenThatHadNoOther)
{
    qx::test::app();
    TEntityBroker broker;
    broker.addClass(TEntidadPaciente::StaticClass());
    broker.addClass(TEntidadEstudio::StaticClass());
    TDataEntity* p1 = broker.getEntity("Paciente", TEntityType::etMain);
    TDataEntity* only = broker.getEntity("Estudio", TEntityType::etChild, p1, nullptr);
    // A child whose record has two parents survives the first one.
    TDataEntity* p2 = broker.getEntity("Paciente", TEntityType::etOther);
    TDataEntity* both = broker.getEntity("Estudio", TEntityType::etOther, p1, nullptr);
    TBrokerData* est = broker.findData("Estudio");
    // A second parent is wired by hand and needs both directions: the child's record lists its
    // parents, and the data of the parent's class lists its children. With only one of them,
    // freeing p2 could not be matched to this child.
    est->findUsed(both, TEntityType::etOther)->FParents.append(p2);
    broker.findData("Paciente")->addChild(p2, both);
    ASSERT_TRUE(only && both);

    // Instances still handed out are freed as well. "only" loses its single parent p1, and its
    // record in the other class disappears with it.
    broker.findData("Paciente")->CleanEntities();  // frees p1 and p2 records
    EXPECT_EQ(est->Usadas(TEntityType::etChild).size(), 0u);
    // p2 was freed too, so "both" lost both parents and went with them.
    EXPECT_EQ(est->Usadas(TEntityType::etOther).size(), 0u);

    // A child that has a parent of another class as well keeps living with that one.
    TDataEntity* q1 = broker.getEntity("Paciente", TEntityType::etMain);
    // x is an "Estudio", so it survives the cleaning of "Paciente" below.
    TDataEntity* x = broker.getEntity("Estudio", TEntityType::etMain);
    TDataEntity* kept = broker.getEntity("Estudio", TEntityType::etOther, q1, nullptr);
    est->findUsed(kept, TEntityType::etOther)->FParents.append(x);
    // The child is entered in est and not in the "Paciente" data, because the parent x belongs to
    // "Estudio".
    est->addChild(x, kept);
    broker.findData("Paciente")->CleanEntities();
    ASSERT_EQ(est->Usadas(TEntityType::etOther).size(), 1u);
    // Freeing q1 takes it out of the parent list, so no pointer to a freed entity stays behind.
    EXPECT_EQ(est->Usadas(TEntityType::etOther)[0]->FParents, QList<TDataEntity*>{x});
}

TEST(EntityBroker, ChangesAreHeldBackWhileEditingAndCoalescedPerClass)
{
    qx::test::app();
    TEntityBroker broker;
    broker.addClass(TEntidadPaciente::StaticClass());
    broker.addClass(TEntidadEstudio::StaticClass());
    // The cast holds because TEntidadPaciente is the only class registered as "Paciente" in this
    // broker.
    auto* a = static_cast<TEntidadPaciente*>(broker.getEntity("Paciente", TEntityType::etMain));
    auto* b = static_cast<TEntidadPaciente*>(broker.getEntity("Paciente", TEntityType::etMain));
    auto* c = static_cast<TEntidadPaciente*>(broker.getEntity("Paciente", TEntityType::etMain));
    auto* est = static_cast<TEntidadEstudio*>(broker.getEntity("Estudio", TEntityType::etMain));
    int fired = 0;
    c->OnEntityChanged = [&](TDataEntity*) { ++fired; };

    broker.EntityChanged(a);  // nothing in edit: at once, to every other instance
    EXPECT_EQ(a->changes, 0);
    EXPECT_EQ(b->changes, 1);
    EXPECT_EQ(c->changes, 1);
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(est->changes, 0);

    // An edit in any class holds changes back: est is an "Estudio", yet the changes of "Paciente"
    // wait.
    broker.EditStart(est);
    broker.EntityChanged(a);
    broker.EntityChanged(b);
    EXPECT_EQ(c->changes, 1);  // held back
    broker.EditEnd(est);
    // Sending both queued changes would have brought c to 3 and a to 1. Only the one from a goes
    // out, so b and c go from 1 to 2 and a stays at 0.
    EXPECT_EQ(c->changes, 2);  // one notification for the class, from a
    EXPECT_EQ(a->changes, 0 + 0);
    EXPECT_EQ(b->changes, 2);
    broker.EditEnd(est);  // empty queue: nothing more
    EXPECT_EQ(c->changes, 2);
}

TEST(EntityBroker, FreeingAnEditedInstanceForgetsItAndFlushesTheQueue)
{
    qx::test::app();
    TEntityBroker broker;
    broker.addClass(TEntidadPaciente::StaticClass());
    broker.addClass(TEntidadEstudio::StaticClass());
    auto* a = static_cast<TEntidadPaciente*>(broker.getEntity("Paciente", TEntityType::etMain));
    auto* b = static_cast<TEntidadPaciente*>(broker.getEntity("Paciente", TEntityType::etMain));
    TDataEntity* est = broker.getEntity("Estudio", TEntityType::etMain);
    TDataEntity* queued = broker.getEntity("Estudio", TEntityType::etOther);

    broker.EditStart(est);
    broker.EntityChanged(queued);
    broker.EntityChanged(a);
    // A released instance stays in the change queue, so freeing it later has to remove it there
    // too, or the flush would use a dead entity.
    broker.releaseEntity(queued);
    broker.findData("Estudio")->CleanEntities();  // frees est (in edit) and queued (in the queue)
    EXPECT_TRUE(broker.InEdit().isEmpty());
    EXPECT_TRUE(broker.HasChanged().isEmpty());
    // Cleaning drops the queued "Estudio" and takes est out of the edit list. That list is then
    // empty, which sends the change of a without an EditEnd call.
    EXPECT_EQ(b->changes, 1);  // the held-back change of a went out when the edit list emptied
}

TEST(EntityBroker, FailedHandOutAnswersNilAndLogsTheClass)
{
    qx::test::app();
    LogCapture log;
    TEntityBroker broker;
    broker.addClass(TEntidadPaciente::StaticClass());
    // "Estudio" is not registered here. The caller gets null and no exception, and the log line is
    // the only trace of the reason.
    EXPECT_EQ(broker.getEntity("Estudio", TEntityType::etMain), nullptr);
    ASSERT_EQ(logLines().size(), 1);
    EXPECT_TRUE(logLines()[0].contains("Estudio")) << logLines()[0].toStdString();
}

TEST(EntityBroker, DestructionGoesOnPastAnInstanceThatFailsToFree)
{
    qx::test::app();
    LogCapture log;
    TEntidadFragil::freed = 0;
    {
        // The inner block destroys the broker while the log capture is still installed, so the
        // results can be checked afterwards.
        TEntityBroker broker;
        broker.addClass(TEntidadFragil::StaticClass());
        broker.addClass(TEntidadPaciente::StaticClass());
        broker.getEntity("Fragil", TEntityType::etMain);
        broker.getEntity("Fragil", TEntityType::etOther);
        broker.getEntity("Paciente", TEntityType::etMain);
    }
    // Both destructors ran although BeforeDestruction threw each time, so the exception neither
    // leaks an instance nor ends the loop.
    EXPECT_EQ(TEntidadFragil::freed, 2);
    // One line for each failing instance; the "Paciente" one is freed without a message.
    ASSERT_EQ(logLines().size(), 2);
    EXPECT_TRUE(logLines()[0].contains("Fragil") && logLines()[0].contains("no se puede guardar"))
        << logLines()[0].toStdString();
}

TEST(EntityBroker, NewInstancesAreAnnouncedToTheOtherClasses)
{
    qx::test::app();
    TEntityBroker broker;
    broker.addClass(TEntidadPaciente::StaticClass());
    broker.addClass(TEntidadEstudio::StaticClass());
    TEntidadEstudio::brokered = 0;
    TDataEntity* p = broker.getEntity("Paciente", TEntityType::etMain);
    // A first request creates the instance, and the metaclass of "Estudio" hears of it although no
    // "Estudio" exists yet.
    EXPECT_EQ(TEntidadEstudio::brokered, 1);
    broker.releaseEntity(p);
    broker.getEntity("Paciente", TEntityType::etMain);  // reused: no new instance
    broker.getEntity("Estudio", TEntityType::etMain);   // its own class is not told
    EXPECT_EQ(TEntidadEstudio::brokered, 1);
}

TEST(EntityBroker, PackageWideBrokerCanBeInstalled)
{
    // A default broker exists without any being installed.
    TEntityBroker* def = EntityBroker();
    ASSERT_TRUE(def);
    TEntityBroker mine;
    EXPECT_EQ(SetEntityBroker(&mine), def);
    EXPECT_EQ(EntityBroker(), &mine);
    // Null brings the default back. This has to happen before mine goes out of scope, or the
    // package-wide pointer would refer to a destroyed broker.
    EXPECT_EQ(SetEntityBroker(nullptr), &mine);
    EXPECT_EQ(EntityBroker(), def);
}
