// Decorable windows and the form decorator registry, on the departments of an embedded
// database: decorators registered under a window's class name add a page before the window's
// own frames, see its operations, add a complex condition beside the ordinary filter, and a
// decorator that throws is skipped and logged while the window and the others go on.
#include "framework/views/tests/GeoFixture.h"

#include "framework/decor/UDEModificableForm.h"
#include "framework/decor/UFormDecoratorBroker.h"

#include <stdexcept>

using namespace qx;
using namespace geo;

// Drives the form decorator registry first as a standalone object, then through real windows bound
// to the departments entity. The window fixture puts a throwing decorator and a recording one into
// the shared registry before a window is created, because a window takes its decorators at
// creation. What the recorder receives goes to seen(), while failures caught by the window arrive
// in the fixture's logged list through the entity log hook. The tests compare these two lists with
// the state of the window and the rows left visible. Both the registrations and the hook are
// process-wide, so teardown has to undo them.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

// One list for the whole process, since the registry creates the decorators and the tests have no
// instance to ask. It survives from one test to the next, so the fixture clears it in SetUp.
QStringList& seen()
{
    static QStringList log;
    return log;
}

}  // namespace

// Adds its page to the edit area and notes what it sees.
class TPaginaDecorator : public TBaseDEFormDecorator {
    Q_OBJECT
public:
    // QMetaObject::newInstance finds only constructors marked invokable, and the registry is given
    // nothing but a meta object. Each concrete decorator therefore declares its own.
    Q_INVOKABLE TPaginaDecorator() = default;
    QString Clase() override { return QStringLiteral("Pagina"); }
    void setForm(TDEBaseModificableForm* Form) override
    {
        // SetUpDBControls dereferences this pointer, so setForm has to run first.
        form = Form;
        seen() << QStringLiteral("setForm");
    }
    void SetUpDBControls() override
    {
        // The edit area becomes the Qt parent and so owns the page; nothing here deletes it. The
        // object name is what findChild searches for later.
        auto* page = new QWidget(form->EditArea());
        page->setObjectName(QStringLiteral("PaginaExtra"));
        // Records how many controls the window has at this moment. A 0 shows that the decorator
        // ran before the window built its own.
        seen() << QStringLiteral("SetUpDBControls %1").arg(form->DBControls().size());
    }
    void SetDataEntity(TDataEntity* Entity) override
    {
        // A null entity is a normal value here: it is how unbinding is reported, and it is written
        // as "nil".
        seen() << QStringLiteral("SetDataEntity ") + (Entity ? Entity->ClaseEntidad() : QStringLiteral("nil"));
    }
    void SetMTBVisible(int Index, bool Visible) override { seen() << QStringLiteral("SetMTBVisible %1 %2").arg(Index).arg(Visible); }
    bool ExpandCollapse(const QKeySequence& Value) override { return Value == QKeySequence(Qt::CTRL | Qt::Key_F12); }
    void filterEntity(TFieldMatchList* Criteria) override
    {
        // Clearing a window's filter is done with null criteria, so the list must be tested before
        // anything is added to it.
        if (!Criteria) return;
        // Both entries use the key "SQL" and carry a whole condition instead of a field match. The
        // repeated key must not overwrite the first entry: together they keep numero 2 and 3.
        Criteria->Add(QStringLiteral("SQL"), Variant(QStringLiteral("numero > 1")));
        Criteria->Add(QStringLiteral("SQL"), Variant(QStringLiteral("numero < 4")));
    }

    TDEBaseModificableForm* form = nullptr;
};

// Its name differs from its base's in letter case alone and its version is higher, so the registry
// has to treat the two as rivals for one entry.
class TPaginaNueva : public TPaginaDecorator {
    Q_OBJECT
public:
    Q_INVOKABLE TPaginaNueva() = default;
    QString Clase() override { return QStringLiteral("PAGINA"); }
    double Version() override { return 2.0; }
};

class TFallaDecorator : public TBaseDEFormDecorator {
    Q_OBJECT
public:
    Q_INVOKABLE TFallaDecorator() = default;
    QString Clase() override { return QStringLiteral("Falla"); }
    // Each message names the method that threw. SetMTBVisible is not overridden, so this decorator
    // does not fail there.
    void setForm(TDEBaseModificableForm*) override { throw std::runtime_error("falla en setForm"); }
    void SetUpDBControls() override { throw std::runtime_error("falla en SetUpDBControls"); }
    void SetDataEntity(TDataEntity*) override { throw std::runtime_error("falla en SetDataEntity"); }
    bool ExpandCollapse(const QKeySequence&) override { throw std::runtime_error("falla en ExpandCollapse"); }
    void filterEntity(TFieldMatchList*) override { throw std::runtime_error("falla en filterEntity"); }
};

// Not a form decorator at all.
class TNoDecorador : public QObject {
    Q_OBJECT
public:
    Q_INVOKABLE TNoDecorador() = default;
};

class TDepartamentoForm : public TDEBaseModificableForm {
    Q_OBJECT
    QX_FORM_CLASS(TDepartamentoForm, TDEBaseModificableForm)
public:
    static QString ClaseEntidad() { return QStringLiteral("Departamento"); }
};
QX_DEFINE_FORM_CLASS(TDepartamentoForm)

TEST(FormDecoratorBroker, KeepsTheHigherVersionOfANameAndRemovesEntriesOneByOne)
{
    // A local registry keeps these registrations away from the shared one, so nothing has to be
    // undone if an assertion fails.
    TFormDecoratorBroker b;
    const QString dep = QStringLiteral("Departamento");
    using Classes = std::vector<TFormDecoratorClass>;
    // A refused class must not leave an empty entry under the form name either, hence the count of
    // 0.
    b.registerDecorator(dep, &TNoDecorador::staticMetaObject);
    EXPECT_EQ(b.FormCount(), 0);

    b.registerDecorator(dep, &TPaginaNueva::staticMetaObject);
    b.registerDecorator(QStringLiteral("DEPARTAMENTO"), &TPaginaDecorator::staticMetaObject);  // older: kept out
    EXPECT_EQ(b.getDecoratorClasses(dep), Classes{&TPaginaNueva::staticMetaObject});
    b.registerDecorator(QStringLiteral("departamento"), &TFallaDecorator::staticMetaObject);
    EXPECT_EQ(b.getDecoratorClasses(dep), (Classes{&TPaginaNueva::staticMetaObject, &TFallaDecorator::staticMetaObject}));

    TFormDecoratorList objects;
    EXPECT_EQ(b.getDecorators(QStringLiteral("DEPARTAMENTO"), objects), 2);
    EXPECT_TRUE(qobject_cast<TPaginaNueva*>(objects[0].get()));
    b.releaseDecorators(objects);
    EXPECT_TRUE(objects.empty());
    EXPECT_EQ(b.getDecorators(QStringLiteral("Localidad"), objects), 0);

    // The second goes, the first stays; the name goes with its last entry.
    b.unregisterDecorator(dep, &TFallaDecorator::staticMetaObject);
    EXPECT_EQ(b.getDecoratorClasses(dep), Classes{&TPaginaNueva::staticMetaObject});
    // Removal goes by class, not by decorator name: TPaginaDecorator has the same name as the
    // registered TPaginaNueva, yet that entry stays.
    b.unregisterDecorator(dep, &TPaginaDecorator::staticMetaObject);  // not registered
    EXPECT_EQ(b.FormCount(), 1);
    b.unregisterDecorator(dep, &TPaginaNueva::staticMetaObject);
    EXPECT_EQ(b.FormCount(), 0);

    // An older version registered first is replaced in its place by a newer one.
    b.registerDecorator(dep, &TPaginaDecorator::staticMetaObject);
    // Registered in between to make the position visible: the newer page decorator must take slot
    // 0, not go behind this one.
    b.registerDecorator(dep, &TFallaDecorator::staticMetaObject);
    b.registerDecorator(dep, &TPaginaNueva::staticMetaObject);
    EXPECT_EQ(b.getDecoratorClasses(dep), (Classes{&TPaginaNueva::staticMetaObject, &TFallaDecorator::staticMetaObject}));
}

class DecorableForm : public GeoFixture {
protected:
    QStringList logged;

    void SetUp() override
    {
        GeoFixture::SetUp();
        seen().clear();
        // The hook captures this fixture, so it must be cleared before the fixture is destroyed.
        SetEntityLogProc([this](const QString& line) { logged << line; });
        forms.addClass(TDepartamentoForm::StaticClass());
        // The failing one first: the one after it must still run.
        FormDecoratorBroker().registerDecorator(QStringLiteral("departamento"), &TFallaDecorator::staticMetaObject);
        FormDecoratorBroker().registerDecorator(QStringLiteral("Departamento"), &TPaginaDecorator::staticMetaObject);
    }
    void TearDown() override
    {
        // A test may already have removed these entries; unregistering an absent class changes
        // nothing, so repeating it is harmless.
        FormDecoratorBroker().unregisterDecorator(QStringLiteral("Departamento"), &TPaginaDecorator::staticMetaObject);
        FormDecoratorBroker().unregisterDecorator(QStringLiteral("Departamento"), &TFallaDecorator::staticMetaObject);
        SetEntityLogProc(nullptr);
        GeoFixture::TearDown();
    }
    int failures(const char* what) const
    {
        // Counts log lines, not occurrences, so a method name appearing twice in one line still
        // gives 1. The match is on the C++ class name, not on the "Falla" that Clase returns, and
        // is case-sensitive.
        return static_cast<int>(std::count_if(logged.begin(), logged.end(), [what](const QString& l) {
            return l.contains(QLatin1String("TFallaDecorator")) && l.contains(QLatin1String(what));
        }));
    }
};

TEST_F(DecorableForm, DecoratorsAddAPageAndSeeTheWindowWhileAFailingOneIsSkipped)
{
    TRelatedDataEntity* d = departamentos();
    {
        // The window lives in this inner scope so that its destruction can be observed after the
        // closing brace.
        auto win = forms.getForm(QStringLiteral("Departamento"), TEntityType::etMain);
        auto* form = qobject_cast<TDEBaseModificableForm*>(win.get());
        ASSERT_TRUE(form);
        // Throwing in setForm does not remove a decorator: both stay in the list, and the failing
        // one is called again in later steps.
        ASSERT_EQ(form->getDCount(), 2);
        EXPECT_FALSE(form->getDecorator(2));
        EXPECT_EQ(failures("setForm"), 1);
        EXPECT_TRUE(seen().contains(QStringLiteral("setForm")));

        seen().clear();
        win->SetDataEntity(d);
        EXPECT_EQ(win->DataEntity(), d);
        EXPECT_EQ(names(d).size(), 4);
        // The page went into the edit area before the window generated its frames.
        EXPECT_TRUE(win->EditArea()->findChild<QWidget*>(QStringLiteral("PaginaExtra")));
        EXPECT_TRUE(seen().contains(QStringLiteral("SetUpDBControls 0")));
        // Controls exist by now, so the 0 recorded above reflects the order of the steps and not
        // an empty window.
        EXPECT_FALSE(win->DBControls().isEmpty());
        EXPECT_TRUE(seen().contains(QStringLiteral("SetDataEntity Departamento")));
        EXPECT_EQ(failures("SetUpDBControls"), 1);
        EXPECT_EQ(failures("SetDataEntity"), 1);
        // The decorable window still opens its child windows.
        EXPECT_TRUE(win->getChildForm(QStringLiteral("Localidad")));

        win->SetMTBVisible(2, false);
        EXPECT_TRUE(seen().contains(QStringLiteral("SetMTBVisible 2 0")));
        EXPECT_FALSE(win->GetMTBVisible(2));
        // The failing decorator throws first, yet the answer of the next one still reaches the
        // caller. Ctrl+F11 is claimed by nobody and gives false.
        EXPECT_TRUE(win->ExpandCollapse(QKeySequence(Qt::CTRL | Qt::Key_F12)));
        EXPECT_FALSE(win->ExpandCollapse(QKeySequence(Qt::CTRL | Qt::Key_F11)));
        // Emptied so that the "nil" entry checked below can come only from the destruction.
        seen().clear();
    }
    // Unbinding at destruction reaches the decorators too.
    EXPECT_TRUE(seen().contains(QStringLiteral("SetDataEntity nil")));
}

TEST_F(DecorableForm, TheDecoratorsConditionsAndTheOrdinaryFilterBothHold)
{
    TRelatedDataEntity* d = departamentos();
    auto win = forms.getForm(QStringLiteral("Departamento"), TEntityType::etMain);
    win->SetDataEntity(d);

    TFieldMatchList criteria;
    criteria.Add(&F(d, "NOMBRE"), QStringLiteral("<>"), Variant(QStringLiteral("Maipu")));
    win->filterEntity(&criteria);
    // The decorator leaves numero 2 and 3, and the caller's condition drops Maipu, so one name
    // remains.
    EXPECT_EQ(names(d), QStringList{"Godoy Cruz"});
    // The list starts with 1 entry, grows to 3 when the decorator adds its two, and must be back
    // at 1, so the caller can use it again.
    EXPECT_EQ(criteria.Count(), 1);  // the conditions were taken out
    EXPECT_EQ(failures("filterEntity"), 1);

    // Without criteria both the filter and the complex condition go.
    win->filterEntity(nullptr);
    EXPECT_EQ(names(d).size(), 4);
}

TEST_F(DecorableForm, AWindowWithoutDecoratorsIsThePlainWindow)
{
    // Must come before getForm, since removing a registration does not affect a window already
    // made.
    FormDecoratorBroker().unregisterDecorator(QStringLiteral("Departamento"), &TPaginaDecorator::staticMetaObject);
    FormDecoratorBroker().unregisterDecorator(QStringLiteral("Departamento"), &TFallaDecorator::staticMetaObject);
    TRelatedDataEntity* d = departamentos();
    auto win = forms.getForm(QStringLiteral("Departamento"), TEntityType::etMain);
    auto* form = qobject_cast<TDEBaseModificableForm*>(win.get());
    ASSERT_TRUE(form);
    EXPECT_EQ(form->getDCount(), 0);
    win->SetDataEntity(d);
    EXPECT_EQ(names(d).size(), 4);
    EXPECT_FALSE(win->EditArea()->findChild<QWidget*>(QStringLiteral("PaginaExtra")));

    // ShowChildForm shows the child window of that class.
    form->ShowChildForm(QStringLiteral("Localidad"), false);
    // The child is still open when ShowChildForm returns, and getChildForm hands back that same
    // window, which is then closed.
    EXPECT_TRUE(win->getChildForm(QStringLiteral("Localidad"))->isVisible());
    win->getChildForm(QStringLiteral("Localidad"))->close();
    EXPECT_TRUE(logged.isEmpty()) << logged.join('\n').toStdString();
}

#include "FormDecoratorTest.moc"
