// Child windows and lookup windows on embedded Firebird, with departments, their localities
// and addresses: the department window opens its locality window with its own Alt shortcut,
// the child follows the parent's row and offers the way back, visibility is remembered, and
// lookup frames pick their values in lookup windows (the dependent one after its parent).
#include "framework/views/tests/GeoFixture.h"

#include "framework/views/UChildFormData.h"
#include "framework/views/UDEBaseForm.h"
#include "framework/views/UFormLookup.h"

#include "framework/frames/UDEDBEditFrame.h"
#include "framework/frames/UDEDBLookupEdit.h"
#include "platform/ui/Actions.h"

#include <QMenu>
#include <QTimer>
#include <functional>
#include <set>
#include <stdexcept>

using namespace qx;
using namespace geo;

// GoogleTest finds PrintTo by argument-dependent lookup, so the overloads must live in the same
// namespace as QString and QKeySequence. The macros open that namespace when Qt is built inside
// one. With the overloads, a failed comparison prints readable text.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QKeySequence& k, std::ostream* os) { *os << k.toString().toStdString(); }
QT_END_NAMESPACE

TEST(ChildFormShortCut, TriesTheClassLetterByLetterWithAltThenWithShiftAlt)
{
    const auto alt = [](Qt::Key k) { return QKeySequence(Qt::ALT | k); };
    const auto shiftAlt = [](Qt::Key k) { return QKeySequence(Qt::SHIFT | Qt::ALT | k); };
    // Taken shortcuts are passed as portable text such as "Alt+L", which does not vary with
    // platform or language as the native form does.
    const auto text = [](const QKeySequence& k) { return k.toString(QKeySequence::PortableText); };
    // With nothing taken, "Localidad" gives Alt+L. The lower-case "localidad" with Alt+L taken
    // moves on to its second letter, Alt+O. "Lo" with both Alt forms taken starts over at its
    // first letter, as Shift+Alt+L.
    struct Case {
        const char* clase;
        QStringList taken;
        QKeySequence expected;
    } cases[] = {
        {"Localidad", {}, alt(Qt::Key_L)},
        {"localidad", {text(alt(Qt::Key_L))}, alt(Qt::Key_O)},
        {"Lo", {text(alt(Qt::Key_L)), text(alt(Qt::Key_O))}, shiftAlt(Qt::Key_L)},
        // Everything taken: the last one tried.
        {"Lo",
         {text(alt(Qt::Key_L)), text(alt(Qt::Key_O)), text(shiftAlt(Qt::Key_L)), text(shiftAlt(Qt::Key_O))},
         shiftAlt(Qt::Key_O)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChildFormShortCut(QString::fromLatin1(c.clase), c.taken), c.expected) << c.clase << " " << c.taken.join(',').toStdString();
}

// The addresses of a department: a child of it, with a lookup of localities.
class TEntidadDomicilioDep : public TRelatedDataEntity {
    QX_ENTITY_CLASS(TEntidadDomicilioDep, TRelatedDataEntity)
public:
    static QString Clase() { return QStringLiteral("DomicilioDepartamento"); }
    static QString Nombre(bool) { return QStringLiteral("Domicilios del departamento"); }
    static bool Abstracta() { return false; }
    static int LookupCount() { return 1; }
    // Only a department can be the parent, because the query's :numero parameter takes its value
    // from that parent's NUMERO. A null class is refused before it is dereferenced.
    bool ValidFilterParent(const EntityClass* c) override { return c && c->Clase() == QLatin1String("Departamento"); }
    using TRelatedDataEntity::LookupData;
    // The index is ignored because LookupCount() is 1. If a second lookup is added, this method
    // must start telling them apart, as TEntidadDomicilio does.
    void LookupData(int, Field*& KeyField, Field*& ShownField, QString& LookupClass, QString& KeyName,
                    QString& ShownName, int& DependsOn) override
    {
        KeyField = &Query->FieldByName(QStringLiteral("LOCALIDAD"));
        ShownField = &Query->FieldByName(QStringLiteral("NOMBRELOCALIDAD"));
        LookupClass = QStringLiteral("Localidad");
        KeyName = QStringLiteral("NUMERO");
        ShownName = QStringLiteral("NOMBRE");
        // -1 means that this lookup waits for no other one. The department is already fixed by the
        // parent row, so the locality can be asked for directly.
        DependsOn = -1;
    }

protected:
    void initialize() override
    {
        TRelatedDataEntity::initialize();
        Query->SQL() = {QStringLiteral("SELECT codigo,calle,departamento,localidad FROM domicilio WHERE departamento=:numero")};
        Query->CreateField(QStringLiteral("CODIGO"), FieldType::Integer).SetRequired(true);
        Query->CreateField(QStringLiteral("CALLE"), FieldType::String, 40);
        Query->CreateField(QStringLiteral("DEPARTAMENTO"), FieldType::Integer);
        Query->CreateField(QStringLiteral("LOCALIDAD"), FieldType::Integer);
        // Calculated: the name is not a column of the SELECT and is filled in through the lookup
        // on LOCALIDAD.
        Query->CreateField(QStringLiteral("NOMBRELOCALIDAD"), FieldType::String, 90, FieldKind::Calculated);
        // These are markers, not SQL. The tests only bind this entity and look at its windows; a
        // test that posts or deletes through it needs real statements here.
        ABMObject->InsertSQL() = {QStringLiteral("NOINSERT")};
        ABMObject->ModifySQL() = {QStringLiteral("NOUPDATE")};
        ABMObject->DeleteSQL() = {QStringLiteral("NODELETE")};
    }
};
QX_DEFINE_ENTITY_CLASS(TEntidadDomicilioDep)

// A locality window that cannot be made.
class TFormLocalidadRota : public TDEBaseForm {
    Q_OBJECT
    QX_FORM_CLASS(TFormLocalidadRota, TDEBaseForm)
public:
    static QString ClaseEntidad() { return QStringLiteral("Localidad"); }

protected:
    // Throws without calling the base initialize(), so the failure comes while the window is being
    // made. Registering this class for Localidad lets a test check that the parent window survives
    // the failure of one child.
    void initialize() override { throw std::runtime_error("sin diseño"); }
};
QX_DEFINE_FORM_CLASS(TFormLocalidadRota)

// A department window whose designed name frame opens the localities.
class TFormDepartamento : public TDEBaseForm {
    Q_OBJECT
    QX_FORM_CLASS(TFormDepartamento, TDEBaseForm)
public:
    static QString ClaseEntidad() { return QStringLiteral("Departamento"); }
    // Null until initialize() has run; afterwards it points to the frame built on EditArea().
    TDEDBEditFrame* Nombre = nullptr;

protected:
    // The base initialize() comes first, since the frame is built on the edit area of a window
    // that is already set up.
    void initialize() override
    {
        TDEBaseForm::initialize();
        Nombre = new TDEDBEditFrame(EditArea());
        Nombre->setObjectName(QStringLiteral("Nombre"));
        Nombre->SetDataField(0, QStringLiteral("NOMBRE"));
        // Names an entity class, not a window. No child window exists yet at this point; the frame
        // receives the matching action once an entity with a Localidad child is bound.
        Nombre->SetChildEntity(QStringLiteral("Localidad"));
    }
};
QX_DEFINE_FORM_CLASS(TFormDepartamento)

class ChildForms : public GeoFixture {
protected:
    // Answers every modal window that comes up with pick (once per showing).
    void whenModal(std::function<void(TDEBaseForm*)> pick)
    {
        // Replacing the timer also drops the former callback, so a test can call whenModal() again
        // to change its answers. A modal window runs its own event loop, which is what lets these
        // 5 ms ticks arrive while the code that opened the window is still waiting.
        picker.reset(new QTimer);
        picker->setInterval(5);
        handled.clear();
        QObject::connect(picker.get(), &QTimer::timeout, [this, pick] {
            // insert().second is true only for a window not yet in the set, so several ticks
            // during one showing call pick once.
            for (TDEBaseForm* f : TDEBaseForm::OpenForms())
                if (f->IsModal() && f->isVisible() && handled.insert(f).second) pick(f);
            // A window that is no longer modal is forgotten, so its next showing is answered
            // again. The loop runs over a copy of the set because erasing from the set being
            // walked would invalidate the iterator.
            for (TDEBaseForm* f : std::set<TDEBaseForm*>(handled))
                if (!f->IsModal()) handled.erase(f);
        });
        picker->start();
    }
    // Members of the derived fixture are destroyed before those of GeoFixture, so the timer is
    // gone before the form broker is.
    std::unique_ptr<QTimer> picker;
    std::set<TDEBaseForm*> handled;
};

// Follows one parent and child pair from binding to unbinding. Binding the entity makes the child
// window and its action, moving or editing the parent row drives both, and binding null has to
// undo everything.
TEST_F(ChildForms, DepartmentWindowOpensItsLocalityWindowThatFollowsTheRowAndLeadsBack)
{
    TRelatedDataEntity* d = departamentos();
    auto win = forms.getForm(QStringLiteral("Departamento"), TEntityType::etMain);
    // Counted before binding, as the baseline for the last check: the popup must return to exactly
    // this size.
    const int popupItems = win->PMFilBus->actions().size();
    win->SetDataEntity(d);

    ASSERT_EQ(win->ChildFormCount(), 1);
    TDEBaseForm* child = win->getChildForm(QStringLiteral("Localidad"));
    ASSERT_TRUE(child);
    EXPECT_EQ(child->ParentForm(), win.get());
    EXPECT_EQ(child->FormType(), TEntityType::etMain);
    TAction* show = win->getChildFormAction(QStringLiteral("Localidad"));
    ASSERT_TRUE(show);
    // L is the first letter of the class Localidad and no other child has taken it, so the first
    // attempt succeeds.
    EXPECT_EQ(show->ShortCut(), QKeySequence(Qt::ALT | Qt::Key_L));
    // The caption is the entity's Nombre(), "Localidades", while the windows and actions are
    // looked up by its Clase(), "Localidad".
    EXPECT_EQ(show->Caption(), QStringLiteral("Localidades"));
    EXPECT_EQ(show->Hint(), QStringLiteral("Muestra la pantalla correspondiente a Localidades"));
    EXPECT_TRUE(win->PMFilBus->actions().contains(show));

    // The way back names the parent by its final caption, not its component name.
    TAction* back = child->ParentAction();
    ASSERT_TRUE(back);
    EXPECT_EQ(back->Caption(), QStringLiteral("Pantalla padre"));
    EXPECT_EQ(back->ShortCut(), QKeySequence(Qt::CTRL | Qt::Key_F3));
    EXPECT_EQ(win->windowTitle(), QStringLiteral("Departamentos"));
    EXPECT_EQ(back->Hint(), QStringLiteral("Muestra la pantalla correspondiente a Departamentos"));
    // The main window has no parent window and therefore no way back.
    EXPECT_FALSE(win->ParentAction());

    // The child window shows the localities of the parent's row.
    ASSERT_TRUE(locate(d, "NUMERO", 2));
    // Department 2 owns localities 3 (Villa Hipodromo) and 4 (Las Tortugas). They come out in the
    // opposite order because the first sort group is NOMBRE.
    EXPECT_EQ(names(child->DataEntity()), (QStringList{"Las Tortugas", "Villa Hipodromo"}));
    ASSERT_TRUE(locate(d, "NUMERO", 1));
    EXPECT_EQ(names(child->DataEntity()), (QStringList{"Centro", "Cuarta Seccion"}));

    // Enabled only while the parent row is browsed and the parent has rows.
    show->Update();
    EXPECT_TRUE(show->isEnabled());
    // An action's enabled state is computed by Update(), so every change of the parent's state
    // below is followed by a call to it before the check.
    d->Query->Edit();
    show->Update();
    EXPECT_FALSE(show->isEnabled());
    d->Query->Cancel();
    show->Update();
    EXPECT_TRUE(show->isEnabled());
    // The departments are numbered 1 to 4, so this filter leaves the parent without rows. The
    // empty filter further down brings all four back.
    ASSERT_TRUE(d->ComplexFilter(QStringLiteral("numero > 10")));
    show->Update();
    EXPECT_FALSE(show->isEnabled());
    ASSERT_TRUE(d->ComplexFilter(QString()));
    show->Update();
    EXPECT_TRUE(show->isEnabled());

    // Alt+L shows the child window; the parent action brings the parent back.
    win->show();
    // The key is handed straight to the window's shortcut handler, so the test does not depend on
    // keyboard focus. True means that the window took the key.
    EXPECT_TRUE(win->FormShortCut(QKeySequence(Qt::ALT | Qt::Key_L)));
    EXPECT_TRUE(child->isVisible());
    // The parent is hidden first; otherwise its being visible after the back action would prove
    // nothing.
    win->hide();
    back->Update();
    EXPECT_TRUE(back->isEnabled());
    EXPECT_TRUE(back->Execute());
    EXPECT_TRUE(win->isVisible());
    child->close();
    win->close();

    // Unbinding takes the child windows and their popup items away.
    win->SetDataEntity(nullptr);
    EXPECT_EQ(win->ChildFormCount(), 0);
    EXPECT_FALSE(win->getChildForm(QStringLiteral("Localidad")));
    EXPECT_EQ(win->PMFilBus->actions().size(), popupItems);
}

// The dialog hook of the fixture records every question in asked and replies with answer, so both
// are set up before each way of leaving the window.
TEST_F(ChildForms, ChildVisibilityIsRememberedAndLeavingAsksOnce)
{
    const QString question = QString::fromUtf8("¿Desea cerrar las pantallas relacionadas?");
    auto win = forms.getForm(QStringLiteral("Departamento"), TEntityType::etMain);
    // The store is set before the entity is bound, and the child window made by the binding is
    // then expected to hold the same store.
    win->SetPrefSave(&prefs);
    win->SetDataEntity(departamentos());
    TDEBaseForm* child = win->getChildForm(QStringLiteral("Localidad"));
    ASSERT_TRUE(child);
    EXPECT_EQ(child->PrefStore(), &prefs);
    // The preference key joins the parent window's object name with the child's entity class, so
    // each child has an entry of its own.
    const QString key = win->objectName() + QStringLiteral("/ChildVisible|Localidad");

    win->show();
    win->getChildFormAction(QStringLiteral("Localidad"))->Execute();
    ASSERT_TRUE(child->isVisible());

    // "No" keeps the child open and still stores its visibility.
    answer = mrNo;
    // ASalir is the way out that asks about related windows. The parent hides whatever the answer
    // is; the answer only decides about the child.
    win->ASalir->Execute();
    EXPECT_FALSE(win->isVisible());
    EXPECT_EQ(asked.count(question), 1);
    EXPECT_TRUE(child->isVisible());
    EXPECT_EQ(prefs.values.value(key), QStringLiteral("1"));

    answer = mrYes;
    // Cleared so that the count of one below belongs to this second exit and not to the first.
    asked.clear();
    win->show();
    win->ASalir->Execute();
    EXPECT_EQ(asked.count(question), 1);
    EXPECT_FALSE(child->isVisible());

    // Shown again, the window brings back the child that was visible.
    win->show();
    // The child was closed by the "Yes" and still returns, so what counts is its visibility when
    // the parent was left, before the answer closed it.
    EXPECT_TRUE(child->isVisible());

    // Closed some other way, with the child hidden: no question, stored as hidden.
    child->close();
    asked.clear();
    win->close();
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_EQ(prefs.values.value(key), QStringLiteral("0"));
    win->show();
    EXPECT_FALSE(child->isVisible());
    win->close();
}

// OnLookup is called directly, as a frame's button would, and returns only after the modal window
// has been answered by whenModal(). The results can therefore be checked on the next line.
TEST_F(ChildForms, LookupWindowsPickValuesIntoLookupFramesTheDependentOneAfterItsParent)
{
    TDataEntity* dom = get<TDataEntity>("Domicilio");
    auto win = forms.getForm(QStringLiteral("Domicilio"), TEntityType::etMain);
    win->SetDataEntity(dom);
    ASSERT_EQ(win->getLFCount(), 2);
    // Two lookups have the indexes 0 and 1; an index past the end gives null.
    EXPECT_FALSE(win->getLForm(2));
    // The frames are found by object name, which is DEFrame followed by the name of the key field.
    auto* depFrame = win->findChild<TDEDBLookupEditFrame*>(QStringLiteral("DEFrameDEPARTAMENTO"));
    auto* locFrame = win->findChild<TDEDBLookupEditFrame*>(QStringLiteral("DEFrameLOCALIDAD"));
    ASSERT_TRUE(depFrame && locFrame && depFrame->OnLookup && locFrame->OnLookup);
    TFormLookup* depLink = win->getLForm(0);
    EXPECT_EQ(depLink->getForm(TLookupMember::lmMain), win.get());

    // Browsing: the lookup window opens for looking only.
    int shown = 0;
    whenModal([&](TDEBaseForm* f) {
        ++shown;
        EXPECT_FALSE(f->ASeleccionar->isVisible());
        f->SetModalResult(mrCancel);
    });
    depFrame->OnLookup(depFrame);
    EXPECT_EQ(shown, 1);
    // The stored address has a null department, and looking without editing must leave it so.
    EXPECT_TRUE(F(dom, "DEPARTAMENTO").IsNull());

    // The locality needs its department first; cancelling that ends the request.
    dom->Query->Edit();
    QStringList offered;
    // Only one window is expected. Cancelling the department leaves it null, so there is nothing
    // to list localities for and the locality window must not open.
    whenModal([&](TDEBaseForm* f) {
        offered << f->Clase();
        f->SetModalResult(mrCancel);
    });
    locFrame->OnLookup(locFrame);
    EXPECT_EQ(offered, QStringList{"Departamento"});
    EXPECT_TRUE(F(dom, "DEPARTAMENTO").IsNull());

    // Chosen department, then a locality of it.
    offered.clear();
    // One request opens two windows in turn. Department 2 is chosen in the first, the second then
    // lists only that department's localities, and Las Tortugas is picked there. It was the fourth
    // locality inserted, which is why LOCALIDAD ends up as 4.
    whenModal([&](TDEBaseForm* f) {
        offered << f->Clase();
        EXPECT_TRUE(f->ASeleccionar->isVisible());
        if (f->Clase() == QLatin1String("Departamento"))
            EXPECT_TRUE(locate(f->DataEntity(), "NUMERO", 2));
        else
            EXPECT_TRUE(locate(f->DataEntity(), "NOMBRE", QStringLiteral("Las Tortugas")));
        f->SetModalResult(mrYes);
    });
    locFrame->OnLookup(locFrame);
    EXPECT_EQ(offered, (QStringList{"Departamento", "Localidad"}));
    EXPECT_EQ(F(dom, "DEPARTAMENTO").AsInteger(), 2);
    EXPECT_EQ(F(dom, "LOCALIDAD").AsInteger(), 4);

    // The lookup window comes up on the current key.
    offered.clear();
    // DEPARTAMENTO holds 2 by now, so the window must already stand on Godoy Cruz before the
    // callback touches it. Cancelling leaves the 2 in place.
    whenModal([&](TDEBaseForm* f) {
        offered << F(f->DataEntity(), "NOMBRE").AsString();
        f->SetModalResult(mrCancel);
    });
    depFrame->OnLookup(depFrame);
    EXPECT_EQ(offered, QStringList{"Godoy Cruz"});
    EXPECT_EQ(F(dom, "DEPARTAMENTO").AsInteger(), 2);
    dom->Query->Cancel();
    // The callback refers to local variables of this test, while the timer is a member of the
    // fixture and outlives them. It has to go before they do.
    picker.reset();
}

TEST_F(ChildForms, AFrameNamingAChildEntityGetsItsWindowsAction)
{
    // Registered before getForm() is called, so that the broker answers with the designed window;
    // the cast below confirms that it did.
    forms.addClass(TFormDepartamento::StaticClass());
    auto win = forms.getForm(QStringLiteral("Departamento"), TEntityType::etMain);
    auto* form = dynamic_cast<TFormDepartamento*>(win.get());
    ASSERT_TRUE(form);
    win->SetDataEntity(departamentos());
    ASSERT_TRUE(win->getChildFormAction(QStringLiteral("Localidad")));
    // Both sides must be the same action object, so the frame shares its enabled state with the
    // window's popup item.
    EXPECT_EQ(form->Nombre->FormAction(), win->getChildFormAction(QStringLiteral("Localidad")));
}

// The department gets two children here: the locality, whose window throws while being made, and
// the addresses, whose window is made normally. One child window must remain and the parent must
// stay bound to its entity.
TEST_F(ChildForms, AChildWindowThatCannotBeMadeIsSkippedAndTheOthersAreMade)
{
    broker.addClass(TEntidadDomicilioDep::StaticClass());
    forms.addClass(TFormLocalidadRota::StaticClass());
    TRelatedDataEntity* d = departamentos();
    // The child must exist and be tied to the department before the window is bound, because
    // binding is what makes the windows of the entity's children.
    dynamic_cast<TRelatedDataEntity*>(
        broker.getEntity(QStringLiteral("DomicilioDepartamento"), TEntityType::etChild, d, nullptr))->AddUpdateParent(d);
    auto win = forms.getForm(QStringLiteral("Departamento"), TEntityType::etMain);
    win->SetDataEntity(d);
    EXPECT_EQ(win->ChildFormCount(), 1);
    EXPECT_FALSE(win->getChildForm(QStringLiteral("Localidad")));
    EXPECT_TRUE(win->getChildForm(QStringLiteral("DomicilioDepartamento")));
    EXPECT_EQ(win->DataEntity(), d);
}

TEST_F(ChildForms, ALookupOfAClassOpenAsASiblingChildWindowUsesThatWindow)
{
    broker.addClass(TEntidadDomicilioDep::StaticClass());
    // Address 2 belongs to department 2 and locality 3, so the address child has a row with both
    // keys filled.
    tmp.exec("INSERT INTO domicilio VALUES (2, 'Belgrano 5', 2, 3)");
    TRelatedDataEntity* d = departamentos();
    auto* dd = dynamic_cast<TRelatedDataEntity*>(
        broker.getEntity(QStringLiteral("DomicilioDepartamento"), TEntityType::etChild, d, nullptr));
    ASSERT_TRUE(dd);
    dd->AddUpdateParent(d);
    auto win = forms.getForm(QStringLiteral("Departamento"), TEntityType::etMain);
    win->SetDataEntity(d);
    ASSERT_EQ(win->ChildFormCount(), 2);
    // The class begins with D, which is free, so neither child has to move to its second letter.
    EXPECT_EQ(win->getChildFormAction(QStringLiteral("DomicilioDepartamento"))->ShortCut(), QKeySequence(Qt::ALT | Qt::Key_D));

    TDEBaseForm* addresses = win->getChildForm(QStringLiteral("DomicilioDepartamento"));
    TDEBaseForm* localities = win->getChildForm(QStringLiteral("Localidad"));
    ASSERT_TRUE(addresses && localities);
    ASSERT_EQ(addresses->getLFCount(), 1);
    TFormLookup* link = addresses->getLForm(0);
    // The address window looks up localities, and its parent already has a locality window open
    // for the same department. The link must reuse that sibling window and its entity instead of
    // making a second pair.
    EXPECT_EQ(link->getForm(TLookupMember::lmChild), localities);
    EXPECT_EQ(link->LookupData()->getEntity(TLookupMember::lmChild), localities->DataEntity());
}

#include "ChildFormsTest.moc"
