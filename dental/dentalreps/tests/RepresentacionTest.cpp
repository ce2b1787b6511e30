// The dental representations on embedded Firebird, offscreen: table and statements, the
// process-wide registry the rows fill (read back and seen through palettes), composing a
// representation in the window with the palette, the text panel, and the built module.
#include "dental/dentalreps/UERepresentacionO.h"
#include "dental/dentalreps/UFRepresentacionOdontologica.h"

#include "dental/charts/PanelOperaciones.h"
#include "dental/charts/UDBOdontograma.h"

#include "moduleruntime/tests/ModuleTestSupport.h"

#include "framework/core/UEntityBroker.h"
#include "framework/core/Udialogo.h"
#include "framework/core/tests/MemoryPrefs.h"
#include "framework/core/tests/TestApp.h"
#include "framework/views/UDEFormBroker.h"

#include "platform/db/tests/support/TempDatabase.h"

#include <QApplication>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace qx;

namespace {

// An otOther record with the members, a text and its position (0 centre, 1 left, 2 right).
QString Rep(std::initializer_list<int> members, const QString& text = {}, int pos = 0)
{
    // Member count and members take two digits apiece, and the text closes the record because its
    // length varies. Members 1 and 13 with text "S" at position 2 give "02", "01", "13" after the
    // type, and "02", "0", "S" at the end.
    QString r = QStringLiteral("v3" "00000000" "11111" "0001" "11" "19");
    r += QString::number(int(members.size())).rightJustified(2, u'0');
    for (int m : members) r += QString::number(m).rightJustified(2, u'0');
    return r + QStringLiteral("0002" "00FF0000" "000000FF") + QString::number(pos).rightJustified(2, u'0') + u'0' + text;
}

QString Members(TOtherType t)
{
    // Walks the types in ascending order, so the list comes out sorted however the set was built:
    // zigzag (14) plus text (13) reads "13,14".
    QStringList out;
    for (int i = 0; i < kOperationTypeCount; ++i)
        if (t.Contains(TOperationType(i))) out << QString::number(i);
    return out.join(u',');
}

// Gives a test its own database with two rows, Sellador (1) and Fractura (2), and its own brokers
// installed as the global ones. Dialogs are answered yes; their messages and the entity log are
// collected for the assertions.
class Representaciones : public ::testing::Test {
public:
    test::MemoryPrefs prefs;
    test::TempDatabase tmp{QStringLiteral("dentalreps")};
    std::unique_ptr<test::ModuleDataBase> data;
    TEntityBroker broker;
    TDEFormBroker forms;
    QStringList messages;
    QStringList logged;

    void SetUp() override
    {
        test::app();
        SetDialogHook([this](const QString& m, TMsgDlgType, TMsgDlgButtons) {
            messages << m;
            return int(mrYes);
        });
        SetEntityLogProc([this](const QString& l) { logged << l; });
        // The registry and the loaded flag belong to the process, not to the fixture, so a
        // previous test's values would still be here.
        ClearCustomOps();
        TEntidadRepresentacionOdontologica::SetRepresentacionesCargadas(false);
        data = std::make_unique<test::ModuleDataBase>(tmp.path());
        broker.setOnCreate([this](TDataEntity* e) { data->CreateTable(e); });
        broker.SetDataBase(data->MainDatabase.get());
        broker.addClass(TEntidadRepresentacionOdontologica::StaticClass());
        forms.SetPrefStore(&prefs);
        forms.addClass(TRepresentacionOdontologicaForm::StaticClass());
        SetEntityBroker(&broker);
        SetFormBroker(&forms);
        // A short-lived entity supplies the table definition; the table has to exist before the
        // inserts below, which go straight to SQL.
        TDataEntity* e = broker.getEntity(QStringLiteral("RepresentacionOdontologica"), TEntityType::etOther);
        data->CreateTable(e);
        broker.releaseEntity(e);
        add(1, "Sellador", Rep({otCirculo, otTexto}, QStringLiteral("S"), 2));
        add(2, "Fractura", Rep({otZigzag}));
        // The next row posted through an entity gets code 3. The window tests count on that when
        // they read a stored row back by its code.
        tmp.exec("SET GENERATOR scRepresentacionO TO 2");
        // Reset a second time, after the setup has used an entity, so that a test's own first open
        // is the one that fills the registry.
        ClearCustomOps();
        TEntidadRepresentacionOdontologica::SetRepresentacionesCargadas(false);
        messages.clear();
    }
    void TearDown() override
    {
        // Entities go back while their broker is still installed; the global pointers are cleared
        // only afterwards, before the fixture's members are destroyed.
        for (TDataEntity* e : kept) broker.releaseEntity(e);
        SetFormBroker(nullptr);
        SetEntityBroker(nullptr);
        SetDialogHook(nullptr);
        SetEntityLogProc(nullptr);
        ClearCustomOps();
    }
    void add(int codigo, const char* descripcion, const QString& rep)
    {
        // Bypasses the entity, so the registry hears nothing of the new row, which is how a test
        // imitates another workstation. The values are pasted between quotes and must not contain
        // one themselves.
        tmp.exec(QStringLiteral("INSERT INTO RepresentacionO (Codigo, Descripcion, Representacion) VALUES (%1, '%2', '%3')")
                     .arg(codigo)
                     .arg(QString::fromUtf8(descripcion), rep));
    }
    TDataEntity* entity(TEntityType use = TEntityType::etMain)
    {
        TDataEntity* e = broker.getEntity(QStringLiteral("RepresentacionOdontologica"), use);
        EXPECT_TRUE(e);
        // TearDown releases what is kept here, so a test must not release an entity it got from
        // this method.
        kept << e;
        return e;
    }
    // The registry as "members/text/position" per representation.
    static QStringList Registry()
    {
        QStringList out;
        // The seeded Sellador row reads "1,13/S/2"; Fractura, with no text and position 0, reads
        // "14//0".
        for (int i = 0; i < CustomOpCount(); ++i)
            out << QStringLiteral("%1/%2/%3").arg(Members(CustomOpData(i).OType), CustomOpName(i)).arg(int(CustomOpData(i).tpos));
        return out;
    }
    static Field& F(TDataEntity* e, const char* n) { return e->Query->FieldByName(QString::fromLatin1(n)); }
    QList<TDataEntity*> kept;
};

// The same rows, read-only (a newer version of the class replaces the module's).
class TLectura : public TEntidadRepresentacionOdontologica {
    QX_ENTITY_CLASS(TLectura, TEntidadRepresentacionOdontologica)
public:
    static double Version() { return 2.0; }
    void Validate() override
    {
        // The inherited Validate runs first so that the three placeholder words below are the last
        // value the statements receive. The read-only test expects ReadOnly() to be true with
        // them.
        TEntidadRepresentacionOdontologica::Validate();
        ABMObject->InsertSQL() = {QStringLiteral("NOINSERT")};
        ABMObject->ModifySQL() = {QStringLiteral("NOUPDATE")};
        ABMObject->DeleteSQL() = {QStringLiteral("NODELETE")};
    }
};
QX_DEFINE_ENTITY_CLASS(TLectura)

}  // namespace

TEST_F(Representaciones, RowsFillTheRegistryOnFirstOpenAndAfterEveryChange)
{
    EXPECT_EQ(tmp.column("SELECT COUNT(*) FROM RDB$GENERATORS WHERE RDB$GENERATOR_NAME = 'SCREPRESENTACIONO'"),
              QStringList{"1"});
    // This palette exists before the entity opens, so its count shows whether a live palette is
    // refilled. The two further down are created once the registry already has its rows.
    TListaOperaciones before;
    before.SetShowKind(oskAll);
    const int builtIn = before.SampleCount();
    TDataEntity* e = entity();
    EXPECT_EQ(e->NombreEntidad(true), "&Representaciones O.");
    e->Open();
    const QStringList two{"1,13/S/2", "14//0"};
    EXPECT_EQ(Registry(), two);
    EXPECT_EQ(before.SampleCount(), builtIn + 2);
    TListaOperaciones other;
    other.SetShowKind(oskOther);
    const int others = other.SampleCount();
    TListaOperaciones basic;
    basic.SetShowKind(oskBasic);
    const int basics = basic.SampleCount();

    // A second open, after another workstation added a row: the registry stays.
    add(3, "Corona", Rep({otPerimetro}));
    // Code 3 is taken by the row just inserted, so the post further down draws 4.
    tmp.exec("SET GENERATOR scRepresentacionO TO 3");
    TDataEntity* second = entity(TEntityType::etOther);
    second->Open();
    // Row 3 is in the table by now, yet the registry keeps two entries: it was loaded by the first
    // open, and a later open does not load it again.
    EXPECT_EQ(Registry(), two);

    // A post registers every row again.
    e->Query->Append();
    F(e, "DESCRIPCION").SetAsString(QStringLiteral("Implante"));
    F(e, "Representacion").SetAsString(Rep({otLleno}));
    e->Query->Post();
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u'|').toStdString() << logged.join(u'|').toStdString();
    EXPECT_EQ(tmp.column("SELECT Codigo || '|' || Descripcion FROM RepresentacionO WHERE Codigo > 3"),
              QStringList{"4|Implante"});
    // The entity's own rows, in its order (the row another workstation added is not among them
    // until the entity reads the table again).
    EXPECT_EQ(Registry(), (QStringList{"1,13/S/2", "14//0", "11//0"}));
    EXPECT_EQ(before.SampleCount(), builtIn + 3);
    // The base count was taken with two rows registered, so one more row means one more sample,
    // whereas the first palette is measured from its built-in samples and stands at plus three.
    EXPECT_EQ(other.SampleCount(), others + 1);
    EXPECT_EQ(basic.SampleCount(), basics);  // never shows them

    // Changed and deleted: gone from every palette.
    ASSERT_TRUE(e->Query->Locate(QStringLiteral("CODIGO"), 2));
    e->Query->Edit();
    F(e, "Representacion").SetAsString(Rep({otZigzag, otTexto}, QStringLiteral("F"), 1));
    e->Query->Post();
    // The changed row keeps its place in the middle: a refill follows the order of the entity's
    // rows, not the order of the changes.
    EXPECT_EQ(Registry(), (QStringList{"1,13/S/2", "13,14/F/1", "11//0"}));
    ASSERT_TRUE(e->Query->Locate(QStringLiteral("CODIGO"), 1));
    e->Query->Delete();
    EXPECT_EQ(Registry(), (QStringList{"13,14/F/1", "11//0"}));
    EXPECT_EQ(before.SampleCount(), builtIn + 2);
    // One row added and one deleted since the base count cancel out.
    EXPECT_EQ(other.SampleCount(), others);
    // Rows 2, 3 and 4 remain. Row 3 counts here although it is not in the registry, since the
    // entity never read it.
    EXPECT_EQ(tmp.column("SELECT COUNT(*) FROM RepresentacionO"), QStringList{"3"});
}

TEST_F(Representaciones, AReadOnlyEntityOpenedFirstLeavesTheRegistryEmpty)
{
    // A leftover entry makes the test meaningful: an empty registry afterwards proves that the
    // open cleared it, not merely that nothing was added.
    AddCustomOp(TOtherType{otCirculo}, QStringLiteral("viejo"), otpCenter);
    // With the module's class out of the broker, the entity can come only from TLectura; the cast
    // below confirms it.
    broker.removeClass(TEntidadRepresentacionOdontologica::StaticClass());
    broker.addClass(TLectura::StaticClass());
    TDataEntity* e = entity(TEntityType::etOther);
    ASSERT_TRUE(dynamic_cast<TLectura*>(e));
    e->Open();
    EXPECT_TRUE(Registry().isEmpty()) << Registry().join(u' ').toStdString() << e->ReadOnly();
    TDataEntity* main = entity();
    main->Open();
    EXPECT_TRUE(main->ReadOnly());
    EXPECT_TRUE(Registry().isEmpty());
}

TEST_F(Representaciones, ABrokenRowIsSkippedAndLogged)
{
    // The text starts like a record but has no fields behind the version mark. The good row 4
    // after it shows that loading goes on past the failure.
    add(3, "Dañada", QStringLiteral("v3roto"));
    add(4, "Lleno", Rep({otLleno}));
    TDataEntity* e = entity();
    e->Open();
    EXPECT_EQ(Registry(), (QStringList{"1,13/S/2", "14//0", "11//0"}));
    EXPECT_EQ(logged.filter(QStringLiteral("representación 3")).size(), 1) << logged.join(u'\n').toStdString();
    // A skipped row still counts as a finished load, so the flag is up.
    EXPECT_TRUE(TEntidadRepresentacionOdontologica::RepresentacionesCargadas());
}

namespace {

// Adds the window to the fixture, with helpers that work the palette and read stored records back
// as short strings.
class Ventana : public Representaciones {
public:
    std::unique_ptr<TRepresentacionOdontologicaForm> open(TDataEntity* e)
    {
        auto f = forms.getForm(QStringLiteral("RepresentacionOdontologica"), TEntityType::etMain);
        auto* w = dynamic_cast<TRepresentacionOdontologicaForm*>(f.get());
        EXPECT_TRUE(w);
        // Ownership passes from the broker's base-typed pointer to the derived one returned here,
        // so a single owner is left to destroy the window.
        f.release();
        std::unique_ptr<TRepresentacionOdontologicaForm> out(w);
        out->SetDataEntity(e);
        out->resize(520, 480);
        out->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(out.get()));
        QApplication::processEvents();
        return out;
    }
    // Chooses the palette's sample of the type (otNinguna: the first) and runs the list's
    // double-click handler.
    static void dbl(TRepresentacionOdontologicaForm* w, int type)
    {
        TListaOperaciones* l = w->Operaciones;
        for (int i = 0; i < l->SampleCount(); ++i)
            if (int(l->Sample(i)->OperationType()) == type) {
                // The handler is called without a mouse event and works on the list's current row,
                // so the row has to be chosen first. Only the first sample of the type is used.
                l->setCurrentRow(i);
                w->OperacionesDblClick();
                return;
            }
        ADD_FAILURE() << "no sample of type " << type;
    }
    QString stored(int codigo)
    {
        // A code with no row yields an empty string, because value(0) on an empty list returns a
        // default instead of failing.
        return tmp.column(QStringLiteral("SELECT Representacion FROM RepresentacionO WHERE Codigo = %1").arg(codigo)).value(0);
    }
    static QString readBack(const QString& record)
    {
        // Parses the record with the chart's own operation class, so the expectations do not
        // depend on its digits. A circle with an empty text reads "19|1,13||0".
        TOperacion op;
        op.Load(record);
        return QStringLiteral("%1|%2|%3|%4").arg(int(op.OperationType())).arg(Members(op.CustomType()), op.Texto()).arg(int(op.TextPosition()));
    }
};

}  // namespace

TEST_F(Ventana, ComposingWithThePalette)
{
    struct Case {
        // In the last case circle (1), full (11) and zigzag (14) are added; the two undos take 14
        // and then 11, which leaves "19|1||0". The text controls are enabled only where the text
        // symbol is still a member.
        const char* why;
        QList<int> clicks;   // sample types double-clicked on a new row
        QString stored;      // "type|members|text|position"; empty: no representation
        bool textEnabled;
    } cases[] = {
        {"circle then text", {otCirculo, otTexto}, "19|1,13||0", true},
        {"circle, line, undo", {otCirculo, otLineaH, otNinguna}, "19|1||0", false},
        {"undo with nothing to undo clears", {otNinguna}, "19|||0", false},
        {"three, two undone", {otCirculo, otLleno, otZigzag, otNinguna, otNinguna}, "19|1||0", false},
    };
    TDataEntity* e = entity();
    e->Open();
    auto w = open(e);
    // Follows the generator, which the setup left at 2: the four cases are stored as rows 3 to 6.
    int codigo = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // From a row without text: a new row's preview keeps the text of the row shown before.
        ASSERT_TRUE(e->Query->Locate(QStringLiteral("CODIGO"), 2));
        ASSERT_TRUE(e->AAgregar->Execute());
        // Lets the window react to the new edit state before its panels are checked.
        QApplication::processEvents();
        ASSERT_TRUE(w->PanelEdit->isVisible());
        ASSERT_TRUE(w->Operaciones->isEnabled());
        F(e, "DESCRIPCION").SetAsString(QString::fromUtf8(c.why));
        for (int t : c.clicks) dbl(w.get(), t);
        EXPECT_EQ(w->Edit1->isEnabled(), c.textEnabled);
        EXPECT_EQ(w->RGPosicion->isEnabled(), c.textEnabled);
        e->Query->Post();
        ++codigo;
        const QString s = stored(codigo);
        EXPECT_EQ(s.isEmpty() ? QString() : readBack(s), c.stored) << s.toStdString();
    }
    // The last post has ended the edit, so the panel and the palette must be closed to input
    // again.
    EXPECT_FALSE(w->PanelEdit->isVisible());
    EXPECT_FALSE(w->Operaciones->isEnabled());
    // The picture goes to QX_TEST_TMP, or to /tmp when that is unset or empty; whether it could be
    // saved is not checked.
    w->grab().save(QStringLiteral("%1/representaciones.png").arg(QString::fromLocal8Bit(qgetenv("QX_TEST_TMP").isEmpty() ? "/tmp" : qgetenv("QX_TEST_TMP"))));
}

TEST_F(Ventana, TheTextItsAlignmentAndTheKeys)
{
    TDataEntity* e = entity();
    e->Open();
    auto w = open(e);
    ASSERT_TRUE(e->Query->Locate(QStringLiteral("CODIGO"), 2));
    ASSERT_TRUE(e->AAgregar->Execute());
    F(e, "DESCRIPCION").SetAsString(QStringLiteral("Con texto"));
    dbl(w.get(), otCirculo);
    EXPECT_FALSE(w->Edit1->isEnabled());
    // Enter on the selected sample is a double-click.
    TListaOperaciones* l = w->Operaciones;
    for (int i = 0; i < l->SampleCount(); ++i)
        if (l->Sample(i)->OperationType() == otTexto) l->setCurrentRow(i);
    l->setFocus();
    QTest::keyClick(l, Qt::Key_Return);
    ASSERT_TRUE(w->Edit1->isEnabled());
    // Sixteen letters are typed and twelve stay, "a" to "l".
    QTest::keyClicks(w->Edit1, QStringLiteral("abcdefghijklmnop"));
    EXPECT_EQ(w->Edit1->text(), "abcdefghijkl");
    // The button numbered 2 has to come back as position 2 in the stored record.
    QTest::mouseClick(w->RGPosicion->findChild<QRadioButton*>(QStringLiteral("RGPosicion2")), Qt::LeftButton);
    e->Query->Post();
    EXPECT_EQ(readBack(stored(3)), "19|1,13|abcdefghijkl|2");

    // Browsing: a double-click changes nothing, the panel is hidden.
    ASSERT_TRUE(e->Query->Locate(QStringLiteral("CODIGO"), 2));
    QApplication::processEvents();
    EXPECT_FALSE(w->PanelEdit->isVisible());
    w->OperacionesDblClick();
    EXPECT_EQ(readBack(stored(2)), "19|14||0");

    // Undo belongs to the window: on another row it removes what was added before (a type the
    // row lacks changes nothing).
    e->Query->Edit();
    QApplication::processEvents();
    // The undo list still holds the circle and the text added to row 3. Row 2 has only member 14,
    // so taking out 13 and then 1 leaves it as it was, while the list runs empty.
    dbl(w.get(), otNinguna);  // the text added by Enter
    dbl(w.get(), otNinguna);  // the circle
    e->Query->Post();
    EXPECT_EQ(readBack(stored(2)), "19|14||0");
    EXPECT_TRUE(w->UndoList().isEmpty());

    // Escape in the palette cancels.
    e->Query->Edit();
    QApplication::processEvents();
    // The addition exists only in the edit buffer; after Escape the query is browsing and the
    // stored row still has member 14 alone.
    dbl(w.get(), otLleno);
    l->setFocus();
    QTest::keyClick(l, Qt::Key_Escape);
    EXPECT_EQ(e->Query->State(), DataSetState::Browse);
    EXPECT_EQ(readBack(stored(2)), "19|14||0");
}

TEST_F(Ventana, ASecondWindowAfterTheFirstClosed)
{
    TDataEntity* e = entity();
    e->Open();
    {
        auto w = open(e);
        // Unbinds the window before it is destroyed at the end of the block, because the entity
        // lives on and is given to the second window.
        w->SetDataEntity(nullptr);
    }
    auto w = open(e);
    e->Query->Edit();
    QApplication::processEvents();
    EXPECT_TRUE(w->PanelEdit->isVisible());
    dbl(w.get(), otLleno);
    e->Query->Post();
    // Row 1 already had a circle and the text "S" at the right. Adding 11 extends the members and
    // leaves text and position untouched.
    EXPECT_EQ(readBack(stored(1)), "19|1,11,13|S|2");
}

TEST_F(Representaciones, TheModule)
{
    // Uses the host's own brokers, so the classes found below come from the loaded module and not
    // from the fixture's registrations.
    test::HostBrokers host;
    host.install(*data, &prefs);
    host.load(QX_DENTALREPS_MODULE);
    EXPECT_TRUE(host.hostE.EntityExists(QStringLiteral("RepresentacionOdontologica")));
    auto f = host.hostF.getForm(QStringLiteral("RepresentacionOdontologica"), TEntityType::etMain);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->windowTitle(), "Representaciones Odontológicas Adicionales");
    EXPECT_EQ(f->property("HelpFile").toString(), "dentalreps.hlp");
    // The window goes first, while the brokers it came from are still in place.
    f.reset();
    host.restore();
}
