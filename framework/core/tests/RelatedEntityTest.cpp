// Related entities and lookups on an embedded Firebird database, with departments and their
// localities: the child follows its parent, copies the master key and draws generator
// numbers; posting a parent runs the child's statements and refuses to orphan child rows;
// complex conditions stay inside the parent's rows; lookups show, validate and depend on each
// other, and get another instance when the broker frees theirs; Locate and Lookup find rows
// by criteria.
#include "framework/core/URelatedDataEntity.h"
#include "framework/core/UEntityBroker.h"
#include "framework/core/Udialogo.h"
#include "framework/core/tests/TestApp.h"

#include "platform/db/SqlStatement.h"
#include "platform/db/tests/support/TempDatabase.h"

#include <gtest/gtest.h>

using namespace qx;

// GoogleTest finds this overload by argument-dependent lookup, so it has to sit in the namespace
// of QString; with it a failed comparison prints the text in quotes.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

class TEntidadDepartamento : public TRelatedDataEntity {
    QX_ENTITY_CLASS(TEntidadDepartamento, TRelatedDataEntity)
public:
    static QString Clase() { return QStringLiteral("Departamento"); }
    static bool Abstracta() { return false; }
    int SortGroupsCount() override { return 1; }
    // This decides the order of the rows: by name the departments come as Capital, Godoy Cruz,
    // Lavalle, Maipu, while their numbers run 1, 2, 4, 3. Tests that step with Next rely on the
    // name order.
    void AddSortGroupFields(int, QList<Field*>& List) override { List << &Query->FieldByName(QStringLiteral("NOMBRE")); }
    void SequencedData(int Index, std::unique_ptr<TSequencedData>& Data) override
    {
        // Ties the key field to the generator that numbers it. For other indexes Data is left
        // untouched, so the caller sees that there is no further sequenced field.
        if (Index == 0) Data.reset(new TSequencedData{QStringLiteral("NUMERO"), QStringLiteral("scDepartamento")});
    }

protected:
    void initialize() override
    {
        TRelatedDataEntity::initialize();
        Query->SQL() = {QStringLiteral("SELECT numero,nombre FROM departamento")};
        Query->CreateField(QStringLiteral("NUMERO"), FieldType::Integer).SetRequired(true);
        Query->CreateField(QStringLiteral("NOMBRE"), FieldType::String, 90).SetRequired(true);
        ABMObject->InsertSQL() = {QStringLiteral("INSERT INTO departamento (numero,nombre) VALUES(:numero,:nombre)")};
        // The Old_ prefix takes the value the row had before the edit, so the WHERE still finds
        // the stored row. The key itself is not written by an update.
        ABMObject->ModifySQL() = {QStringLiteral("UPDATE departamento SET nombre = :nombre WHERE numero = :Old_numero")};
        ABMObject->DeleteSQL() = {QStringLiteral("DELETE FROM departamento WHERE numero = :Old_numero")};
    }
};
QX_DEFINE_ENTITY_CLASS(TEntidadDepartamento)

class TEntidadLocalidad : public TRelatedDataEntity {
    QX_ENTITY_CLASS(TEntidadLocalidad, TRelatedDataEntity)
public:
    static QString Clase() { return QStringLiteral("Localidad"); }
    static bool Abstracta() { return false; }
    int SortGroupsCount() override { return 1; }
    void AddSortGroupFields(int, QList<Field*>& List) override { List << &Query->FieldByName(QStringLiteral("NOMBRE")); }
    void SequencedData(int Index, std::unique_ptr<TSequencedData>& Data) override
    {
        if (Index == 0) Data.reset(new TSequencedData{QStringLiteral("NUMERO"), QStringLiteral("scLocalidad")});
    }
    // The only names a complex condition may use. DEPARTAMENTO is left out, so "departamento = 1"
    // is refused and the link to the parent stays out of the condition's reach.
    QString getComplexFilterFields() override { return QStringLiteral("nombre;numero"); }

protected:
    void initialize() override
    {
        TRelatedDataEntity::initialize();
        // The parameter is the parent's NUMERO, not this entity's field of the same name. The
        // clause also defines the link between the two: master field NUMERO, child field
        // DEPARTAMENTO. With Godoy Cruz current in the parent, :numero is 2 and localities 3 and 4
        // are read.
        Query->SQL() = {QStringLiteral("SELECT numero,nombre,departamento FROM localidad WHERE departamento=:numero")};
        Query->CreateField(QStringLiteral("NUMERO"), FieldType::Integer).SetRequired(true);
        Query->CreateField(QStringLiteral("NOMBRE"), FieldType::String, 90).SetRequired(true);
        Query->CreateField(QStringLiteral("DEPARTAMENTO"), FieldType::Integer).SetRequired(true);
        ABMObject->InsertSQL() = {
            QStringLiteral("INSERT INTO localidad (numero,nombre,departamento) VALUES(:numero,:nombre,:departamento)")};
        // The department is not among the updated columns, so editing a locality can rename it but
        // not move it to another department; only the insert stores the department.
        ABMObject->ModifySQL() = {QStringLiteral("UPDATE localidad SET nombre = :nombre WHERE numero = :Old_numero")};
        ABMObject->DeleteSQL() = {QStringLiteral("DELETE FROM localidad WHERE numero = :Old_numero")};
    }
};
QX_DEFINE_ENTITY_CLASS(TEntidadLocalidad)

// An address: a department and a locality of it, both shown by name.
class TEntidadDomicilio : public TRelatedDataEntity {
    QX_ENTITY_CLASS(TEntidadDomicilio, TRelatedDataEntity)
public:
    static QString Clase() { return QStringLiteral("Domicilio"); }
    static bool Abstracta() { return false; }
    // LookupData answers for indexes 0 and 1; the count has to match its branches.
    static int LookupCount() { return 2; }
    using TRelatedDataEntity::LookupData;
    void LookupData(int Index, Field*& KeyField, Field*& ShownField, QString& LookupClass, QString& KeyName,
                    QString& ShownName, int& DependsOn) override
    {
        KeyName = QStringLiteral("NUMERO");
        ShownName = QStringLiteral("NOMBRE");
        // -1 means that the lookup stands on its own. Another value is the index of the lookup
        // whose current row limits this one.
        DependsOn = -1;
        if (Index == 0) {
            KeyField = &Query->FieldByName(QStringLiteral("DEPARTAMENTO"));
            ShownField = &Query->FieldByName(QStringLiteral("NOMBREDEPARTAMENTO"));
            LookupClass = QStringLiteral("Departamento");
        } else {
            KeyField = &Query->FieldByName(QStringLiteral("LOCALIDAD"));
            ShownField = &Query->FieldByName(QStringLiteral("NOMBRELOCALIDAD"));
            LookupClass = QStringLiteral("Localidad");
            // The locality is searched within the department of lookup 0, which supplies :numero
            // to the Localidad query. Changing the department therefore also puts the chosen
            // locality in question.
            DependsOn = 0;
        }
    }

protected:
    void initialize() override
    {
        TRelatedDataEntity::initialize();
        Query->SQL() = {QStringLiteral("SELECT codigo,calle,departamento,localidad FROM domicilio")};
        Query->CreateField(QStringLiteral("CODIGO"), FieldType::Integer).SetRequired(true);
        Query->CreateField(QStringLiteral("CALLE"), FieldType::String, 40);
        Query->CreateField(QStringLiteral("DEPARTAMENTO"), FieldType::Integer);
        Query->CreateField(QStringLiteral("LOCALIDAD"), FieldType::Integer);
        // The two names are not columns of the SELECT. They are filled from the lookup entities,
        // using the pairs of fields that LookupData returns.
        Query->CreateField(QStringLiteral("NOMBREDEPARTAMENTO"), FieldType::String, 90, FieldKind::Calculated);
        Query->CreateField(QStringLiteral("NOMBRELOCALIDAD"), FieldType::String, 90, FieldKind::Calculated);
        ABMObject->InsertSQL() = {QStringLiteral(
            "INSERT INTO domicilio (codigo,calle,departamento,localidad) VALUES(:codigo,:calle,:departamento,:localidad)")};
        ABMObject->ModifySQL() = {QStringLiteral(
            "UPDATE domicilio SET calle = :calle, departamento = :departamento, localidad = :localidad WHERE codigo = :Old_codigo")};
        ABMObject->DeleteSQL() = {QStringLiteral("DELETE FROM domicilio WHERE codigo = :Old_codigo")};
    }
};
QX_DEFINE_ENTITY_CLASS(TEntidadDomicilio)

// A neighbourhood shows its department's name through a lookup field.
class TEntidadBarrio : public TRelatedDataEntity {
    QX_ENTITY_CLASS(TEntidadBarrio, TRelatedDataEntity)
public:
    static QString Clase() { return QStringLiteral("Barrio"); }
    static bool Abstracta() { return false; }
    static int LookupCount() { return 1; }
    using TRelatedDataEntity::LookupData;
    // The index is ignored because LookupCount allows only one lookup.
    void LookupData(int, Field*& KeyField, Field*& ShownField, QString& LookupClass, QString& KeyName,
                    QString& ShownName, int& DependsOn) override
    {
        KeyField = &Query->FieldByName(QStringLiteral("DEPARTAMENTO"));
        ShownField = &Query->FieldByName(QStringLiteral("NOMBREDEPARTAMENTO"));
        LookupClass = QStringLiteral("Departamento");
        KeyName = QStringLiteral("NUMERO");
        ShownName = QStringLiteral("NOMBRE");
        DependsOn = -1;
    }

protected:
    void initialize() override
    {
        TRelatedDataEntity::initialize();
        Query->SQL() = {QStringLiteral("SELECT codigo,departamento FROM barrio")};
        Query->CreateField(QStringLiteral("CODIGO"), FieldType::Integer).SetRequired(true);
        Query->CreateField(QStringLiteral("DEPARTAMENTO"), FieldType::Integer);
        // Unlike the calculated names of TEntidadDomicilio, this is a lookup field: DEPARTAMENTO
        // is matched with NUMERO of the other entity and NOMBRE is the result. The names have to
        // agree with those in LookupData.
        Field& shown =
            Query->CreateField(QStringLiteral("NOMBREDEPARTAMENTO"), FieldType::String, 90, FieldKind::Lookup);
        shown.SetKeyFields(QStringLiteral("DEPARTAMENTO"));
        shown.SetLookupKeyFields(QStringLiteral("NUMERO"));
        shown.SetLookupResultField(QStringLiteral("NOMBRE"));
    }
};
QX_DEFINE_ENTITY_CLASS(TEntidadBarrio)

class RelatedEntity : public ::testing::Test {
protected:
    // Declared before the broker and so destroyed after it, because the broker is given a pointer
    // to this database.
    test::TempDatabase tmp{QStringLiteral("related")};
    TEntityBroker broker;
    // Dialog texts in the order they came up; some tests check them by position.
    QStringList shown;

    void SetUp() override
    {
        test::app();
        // Every dialog is answered with Yes, so a delete gets past its confirmation without a
        // user. The hook captures the fixture, which is why TearDown has to remove it before the
        // fixture goes.
        SetDialogHook([this](const QString& msg, TMsgDlgType, TMsgDlgButtons) {
            shown << msg;
            return int(mrYes);
        });
        broker.SetDataBase(&tmp.db());
        // TEntidadBarrio is not registered here, as its table does not exist yet; the tests that
        // need it create the table and add the class themselves.
        for (const EntityClass* c :
             {TEntidadDepartamento::StaticClass(), TEntidadLocalidad::StaticClass(), TEntidadDomicilio::StaticClass()})
            broker.addClass(c);
        tmp.exec("CREATE TABLE departamento (numero INTEGER NOT NULL, nombre VARCHAR(90) NOT NULL, PRIMARY KEY(numero))");
        tmp.exec("CREATE SEQUENCE scDepartamento");
        // There is no foreign key to departamento. When a delete is refused because of child rows,
        // the refusal comes from the entities and not from the database.
        tmp.exec("CREATE TABLE localidad (numero INTEGER NOT NULL, nombre VARCHAR(90) NOT NULL, "
                 "departamento INTEGER NOT NULL, PRIMARY KEY(numero))");
        tmp.exec("CREATE SEQUENCE scLocalidad");
        tmp.exec("CREATE TABLE domicilio (codigo INTEGER NOT NULL PRIMARY KEY, calle VARCHAR(40), departamento INTEGER, "
                 "localidad INTEGER)");
        // A log that the child's parent statements write to, so that a test can read back which of
        // them ran and with which values.
        tmp.exec("CREATE TABLE bitacora (orden INTEGER, texto VARCHAR(90))");
        // The numbers follow this order: Capital 1, Godoy Cruz 2, Maipu 3, Lavalle 4. The tests
        // use them as literals.
        for (const char* name : {"Capital", "Godoy Cruz", "Maipu", "Lavalle"})
            tmp.exec(QStringLiteral("INSERT INTO departamento VALUES (GEN_ID(scDepartamento, 1), '%1')").arg(name));
        // These get numbers 1 to 5 in this order, so the generator stands at 5 when a test starts.
        // Lavalle is left without localities on purpose: it is the department that can be deleted.
        const std::pair<const char*, int> localidades[] = {
            {"Centro", 1}, {"Cuarta Seccion", 1}, {"Villa Hipodromo", 2}, {"Las Tortugas", 2}, {"Coquimbito", 3}};
        for (const auto& [name, dep] : localidades)
            tmp.exec(QStringLiteral("INSERT INTO localidad VALUES (GEN_ID(scLocalidad, 1), '%1', %2)").arg(name).arg(dep));
        // The address points to Godoy Cruz (2) and to Villa Hipodromo (3), a locality of that
        // department, so both lookups agree at the start.
        tmp.exec("INSERT INTO domicilio VALUES (1, 'San Martin 100', 2, 3)");
    }
    void TearDown() override { SetDialogHook(nullptr); }

    template <class T = TRelatedDataEntity>
    T* get(const char* clase, TEntityType use = TEntityType::etMain)
    {
        // Gives null when the entity is not a T. The tests use the pointer without deleting it.
        return dynamic_cast<T*>(broker.getEntity(QString::fromLatin1(clase), use));
    }
    static Field& F(TDataEntity* e, const char* name) { return e->Query->FieldByName(QString::fromLatin1(name)); }
    static QStringList names(TDataEntity* e)
    {
        QStringList out;
        // Walks the whole list and leaves the cursor at its end; a test that needs a certain row
        // afterwards has to go to it again.
        for (e->Query->First(); !e->Query->Eof(); e->Query->Next()) out << F(e, "NOMBRE").AsString();
        return out;
    }
    QVariant scalar(const QString& sql)
    {
        SqlStatement st(&tmp.db(), &tmp.tr());
        st.SetSQLText(sql);
        // The transaction may already be open from an earlier call, and starting it twice has to
        // be avoided. It is not ended here. The result is the first column of the first row, or an
        // invalid QVariant when there is no row.
        if (!tmp.tr().InTransaction()) tmp.tr().StartTransaction();
        st.ExecQuery();
        const QVariant v = st.Eof() ? QVariant() : st.Field(0).AsVariant().toQVariant();
        st.Close();
        return v;
    }
    // Departments and a child of them, filtered by the department row.
    std::pair<TRelatedDataEntity*, TRelatedDataEntity*> parentAndChild(bool updateChild = false)
    {
        auto* d = get("Departamento");
        auto* l = get("Localidad", TEntityType::etChild);
        // Both calls make the child follow the parent's row. An update parent also runs the
        // child's ABMPreParent and ABMPosParent statements when it is posted.
        if (updateChild)
            l->AddUpdateParent(d);
        else
            l->SetFilterParent(d);
        // The parent opens first, since the child's query takes :numero from the parent's current
        // row.
        d->Open();
        l->Open();
        return {d, l};
    }
};

TEST_F(RelatedEntity, ChildFollowsItsParentAndCopiesTheMasterKey)
{
    auto [d, l] = parentAndChild();
    // A child linked by SetFilterParent is listed under etMain; one linked by AddUpdateParent is
    // counted under etChild.
    EXPECT_EQ(d->GetChild(TEntityType::etMain, 0), l);
    EXPECT_EQ(l->getMasterFieldName(0), "NUMERO");
    EXPECT_EQ(l->getChildFieldName(0), "DEPARTAMENTO");
    EXPECT_TRUE(l->isMasterField(QStringLiteral("numero")));
    EXPECT_EQ(F(d, "NOMBRE").AsString(), "Capital");  // sorted by name
    EXPECT_EQ(names(l), (QStringList{"Centro", "Cuarta Seccion"}));
    // Moving the parent is enough: the child is not reopened here, yet its rows are now those of
    // department 2. They are sorted by name, so number 4 comes before number 3.
    d->Query->Next();
    EXPECT_EQ(F(d, "NOMBRE").AsString(), "Godoy Cruz");
    EXPECT_EQ(names(l), (QStringList{"Las Tortugas", "Villa Hipodromo"}));

    // The new row takes the department; its number is a preview of the generator's next one.
    l->Query->Insert();
    EXPECT_EQ(F(l, "DEPARTAMENTO").AsInteger(), 2);
    // Five localities were inserted, so the next number is 6. Showing it does not draw it: if it
    // did, the post below would store 7.
    EXPECT_EQ(F(l, "NUMERO").AsInteger(), 6);
    F(l, "NOMBRE").SetAsString("Villa Nueva");
    l->Query->Post();
    EXPECT_EQ(F(l, "NUMERO").AsInteger(), 6);
    EXPECT_EQ(scalar("SELECT departamento FROM localidad WHERE numero = 6"), QVariant(2));

    // Another workstation draws a number meanwhile: the row gets the one drawn at post.
    l->Query->Insert();
    EXPECT_EQ(F(l, "NUMERO").AsInteger(), 7);
    // This draws 7 behind the entity's back. The preview said 7, but the post draws again and gets
    // 8, and 7 stays unused.
    scalar("SELECT GEN_ID(scLocalidad, 1) FROM RDB$DATABASE");
    F(l, "NOMBRE").SetAsString("Dorrego");
    l->Query->Post();
    EXPECT_EQ(F(l, "NUMERO").AsInteger(), 8);
    EXPECT_EQ(scalar("SELECT nombre FROM localidad WHERE numero = 8"), QVariant(QStringLiteral("Dorrego")));
    QStringList all = names(l);
    // Sorted here so that the check does not depend on where the list places newly posted rows.
    all.sort();
    EXPECT_EQ(all, (QStringList{"Dorrego", "Las Tortugas", "Villa Hipodromo", "Villa Nueva"}));

    // While the parent is edited the child's edit actions are off.
    d->Query->Edit();
    for (TAction* a : {static_cast<TAction*>(l->AAgregar), static_cast<TAction*>(l->AModificar), static_cast<TAction*>(l->ABorrar)}) {
        // The enabled state is worked out in Update, so it has to be called before the state is
        // read, both here and after the Cancel below.
        a->Update();
        EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();
    }
    d->Query->Cancel();
    l->AAgregar->Update();
    EXPECT_TRUE(l->AAgregar->isEnabled());

    // A child gone from the parent's lists leaves the parent usable.
    l->RemoveParent(d);
    EXPECT_EQ(d->GetChildCount(TEntityType::etMain), 0);
    EXPECT_FALSE(l->Active());
    // Moving the parent must not reach for the child that was just detached; the step passes if it
    // simply returns.
    d->Query->Next();
}

TEST_F(RelatedEntity, ParentPostRunsTheChildStatementsAndRefusesToOrphanRows)
{
    auto [d, l] = parentAndChild(true);
    EXPECT_EQ(d->GetChildCount(TEntityType::etChild), 1);
    EXPECT_EQ(l->ParentEntity(), d);
    // The pre-statement sees the parent's values from before the edit through Old_, so the log
    // gets "antes Capital" although the new name is already set in the row.
    l->ABMPreParent->ModifySQL() = {QStringLiteral("INSERT INTO bitacora VALUES (1, 'antes ' || :Old_nombre)")};
    // A line with a lone ";" separates statements, so these lines are three statements and the
    // first one spans two lines. The middle one matches no row, and the third has to run all the
    // same. Here :nombre is the new name and :Old_numero is 1.
    l->ABMPosParent->ModifySQL() = {
        QStringLiteral("UPDATE localidad SET nombre = nombre || ' (' || :nombre || ')'"),
        QStringLiteral("WHERE departamento = :Old_numero"),
        QStringLiteral(";"),
        QStringLiteral("UPDATE localidad SET nombre = 'nadie' WHERE 1 = 0"),
        QStringLiteral(";"),
        QStringLiteral("INSERT INTO bitacora VALUES (2, 'despues ' || :nombre)"),
    };
    // Kept to check that splitting and running the statements leaves the property as it was set.
    const QStringList posLines = l->ABMPosParent->ModifySQL();

    d->Query->Edit();
    F(d, "NOMBRE").SetAsString("Ciudad");
    d->Query->Post();
    EXPECT_FALSE(d->LastApplyFailed());
    EXPECT_EQ(scalar("SELECT nombre FROM departamento WHERE numero = 1"), QVariant(QStringLiteral("Ciudad")));
    EXPECT_EQ(scalar("SELECT LIST(texto, '|') FROM (SELECT texto FROM bitacora ORDER BY orden)"),
              QVariant(QStringLiteral("antes Capital|despues Ciudad")));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM localidad WHERE nombre = 'Centro (Ciudad)' OR nombre = 'Cuarta Seccion (Ciudad)'"),
              QVariant(2));
    EXPECT_EQ(l->ABMPosParent->ModifySQL(), posLines);
    EXPECT_TRUE(l->Active());
    // The names were changed by SQL and not through the child's dataset, so seeing them here means
    // that the child read its rows again after the post.
    EXPECT_EQ(names(l), (QStringList{"Centro (Ciudad)", "Cuarta Seccion (Ciudad)"}));
    EXPECT_TRUE(shown.isEmpty());

    // A department with localities stays.
    ASSERT_EQ(F(d, "NUMERO").AsInteger(), 1);
    d->Query->Delete();
    EXPECT_TRUE(d->LastApplyFailed());
    // Text 0 is the delete confirmation, 1 the reason for the refusal and 2 the general failure
    // message. value() gives an empty string for a missing position, so a missing dialog fails the
    // check instead of stopping the run.
    EXPECT_EQ(shown.value(1), QString::fromUtf8(TRelatedDataEntity::kNoPuedeCambiarPadre));
    EXPECT_EQ(shown.value(2), "No se pudo realizar el cambio");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM departamento WHERE numero = 1"), QVariant(1));

    // One without localities goes.
    shown.clear();
    ASSERT_TRUE(d->Query->Locate(QStringLiteral("NUMERO"), 4));
    d->Query->Delete();
    EXPECT_FALSE(d->LastApplyFailed());
    // The confirmation is the only dialog when nothing stands in the way.
    EXPECT_EQ(shown, QStringList{"¿Desea eliminar permanentemente el elemento?"});
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM departamento WHERE numero = 4"), QVariant(0));

    // An update parent of another class than the filter parent.
    auto* other = get("Domicilio");
    try {
        // The child already has a Departamento as parent, and its :numero is filled from that
        // class, so an entity of another class is turned down with an exception.
        l->AddUpdateParent(other);
        ADD_FAILURE() << "accepted";
    } catch (const EEntityException& e) {
        EXPECT_EQ(e.Message(), "Entidad padre no válida. Se esperaba \"Departamento\" y se recibió \"Domicilio\"");
    }
}

// The refusal asks about the deleted row's own key: the list may show it alone (the delete
// leaves nothing current) or move on to a neighbour with rows of its own.
TEST_F(RelatedEntity, DeleteRefusalCountsTheDeletedRowsOwnChildRows)
{
    struct Case {
        const char* shown;  // the parent's filter on NOMBRE; empty: every department
        int numero;
        bool refused;
    } cases[] = {
        {"Capital", 1, true},    // alone in the list, with two localities
        {"Maipu", 3, true},      // alone, with one
        {"Tupungato", 5, false}, // alone, without localities
        {"", 4, false},          // Lavalle has none; Maipu, after it in the list, has one
    };
    // Draws number 5, which the third case relies on.
    tmp.exec("INSERT INTO departamento VALUES (GEN_ID(scDepartamento, 1), 'Tupungato')");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.numero);
        // Fresh instances each time (a child instance would be shared).
        auto* d = get("Departamento");
        auto* l = get("Localidad", TEntityType::etOther);
        l->AddUpdateParent(d);
        d->Open();
        l->Open();
        // Without a filter the list keeps its neighbours. Deleting Lavalle (4) then makes Maipu
        // (3) current, and a count by the current row would find Coquimbito and wrongly refuse.
        if (*c.shown) {
            TFieldMatchList criteria;
            criteria.Add(&F(d, "NOMBRE"), QString::fromLatin1(c.shown));
            d->Filter(criteria, false);
        }
        ASSERT_TRUE(d->Query->Locate(QStringLiteral("NUMERO"), c.numero));
        const auto count = [&](const char* table, const char* column) {
            return scalar(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2 = %3")
                              .arg(QLatin1String(table), QLatin1String(column))
                              .arg(c.numero));
        };
        // Taken before the delete, so that the later count shows that the localities were left
        // alone whether or not the department went.
        const QVariant localities = count("localidad", "departamento");
        shown.clear();
        d->Query->Delete();
        EXPECT_EQ(d->LastApplyFailed(), c.refused);
        EXPECT_EQ(shown.contains(QString::fromUtf8(TRelatedDataEntity::kNoPuedeCambiarPadre)), c.refused)
            << shown.join(" | ").toStdString();
        EXPECT_EQ(count("departamento", "numero"), QVariant(c.refused ? 1 : 0));
        EXPECT_EQ(count("localidad", "departamento"), localities);
        if (c.refused) {
            // The refused row is back in the list, and the child follows it again.
            EXPECT_EQ(F(d, "NUMERO").AsInteger(), c.numero);
            // For Capital two rows are expected and for Maipu one: the child must use the restored
            // row's key again and not an empty one.
            l->Open();
            EXPECT_EQ(l->Query->RecordCount(), localities.toInt());
        }
    }
}

TEST_F(RelatedEntity, ComplexConditionsStayInsideTheParentsRows)
{
    auto [d, l] = parentAndChild();
    ASSERT_TRUE(d->Query->Locate(QStringLiteral("NUMERO"), 2));
    // The parentheses put around the condition matter because AND binds tighter than OR. Without
    // them every locality starting with C would pass, from whatever department. With them only
    // department 2 is searched: Las Tortugas (4) passes numero > 3, Villa Hipodromo (3) passes
    // neither half.
    ASSERT_TRUE(l->ComplexFilter(QStringLiteral("nombre LIKE 'C%' OR numero > 3")));
    EXPECT_EQ(l->Query->SQLText(), "SELECT numero,nombre,departamento FROM localidad WHERE (nombre LIKE 'C%' OR numero > 3)"
                                   " AND departamento=:numero\n ORDER BY NOMBRE");
    EXPECT_EQ(names(l), QStringList{"Las Tortugas"});

    // The ordinary filter and the complex condition live side by side.
    TFieldMatchList criteria;
    criteria.Add(&F(l, "NOMBRE"), QStringLiteral("L%"));
    l->Filter(criteria, false);
    EXPECT_EQ(l->CurrentFilter(), "NOMBRE LIKE 'L%' ");
    // A quoted name is accepted when it is spelled exactly like the field, in capitals, and a
    // doubled quote inside a literal does not end it. Both 3 and 4 meet this condition; the
    // ordinary filter L% then leaves just Las Tortugas.
    ASSERT_TRUE(l->ComplexFilter(QStringLiteral("\"NUMERO\" IN (3, 4) AND nombre <> 'x''y'")));
    EXPECT_EQ(l->CurrentFilter(), "NOMBRE LIKE 'L%' ");
    EXPECT_EQ(names(l), QStringList{"Las Tortugas"});
    // An empty condition removes the complex part and leaves the ordinary filter in force;
    // ClearFilter below then removes that one.
    ASSERT_TRUE(l->ComplexFilter(QString()));
    EXPECT_TRUE(l->CurrentComplex().isEmpty());
    EXPECT_EQ(l->Query->SQLText(), "SELECT numero,nombre,departamento FROM localidad WHERE NOMBRE LIKE 'L%'  AND "
                                   "departamento=:numero\n ORDER BY NOMBRE");
    l->ClearFilter();
    EXPECT_EQ(l->Query->SQLText(), "SELECT numero,nombre,departamento FROM localidad WHERE departamento=:numero\n ORDER BY NOMBRE");

    // A negative decimal is accepted. The condition stays in force during the loop, so a refused
    // one can be seen to change nothing.
    ASSERT_TRUE(l->ComplexFilter(QStringLiteral("numero >= -1.5")));
    const QString before = l->Query->SQLText();
    // Each text breaks one rule: a second statement, comments, a field not declared, brackets that
    // close too early or not at all, a quoted name in lower case, an open literal, a subquery, a
    // UNION, the != operator, a number running into a word. "numero = 1) OR (1 = 1" has as many
    // opening as closing brackets, so counting them is not enough; the order matters too.
    const char* refused[] = {
        "nombre = 'x'; DELETE FROM localidad",
        "nombre = 'x' -- comentario",
        "nombre /* c */ = 'x'",
        "departamento = 1",
        "numero = 1) OR (1 = 1",
        "(numero = 1",
        "\"nombre\" = 'x'",
        "nombre = 'x",
        "numero IN (SELECT numero FROM departamento)",
        "numero = 1 UNION SELECT rdb$relation_name FROM rdb$relations",
        "numero != 1",
        "numero = 1OR 1=1",
    };
    for (const char* cond : refused) {
        EXPECT_FALSE(l->ComplexFilter(QString::fromUtf8(cond))) << cond;
        EXPECT_EQ(l->Query->SQLText(), before) << cond;
    }
    EXPECT_EQ(l->CurrentComplex(), "(numero >= -1.5)");

    // An entity that declares no fields takes no complex condition.
    EXPECT_FALSE(d->ComplexFilter(QStringLiteral("nombre = 'x'")));
}

TEST_F(RelatedEntity, LookupsShowAndValidateValuesOfOtherEntities)
{
    auto* dom = get("Domicilio");
    // Has to be on for the calculated names to be filled from the lookup entities.
    dom->SetDoCalcLookups(true);
    dom->Open();
    Field& dep = F(dom, "DEPARTAMENTO");
    Field& depName = F(dom, "NOMBREDEPARTAMENTO");
    Field& loc = F(dom, "LOCALIDAD");
    Field& locName = F(dom, "NOMBRELOCALIDAD");
    EXPECT_EQ(depName.DisplayText(), "Godoy Cruz");
    EXPECT_EQ(locName.DisplayText(), "Villa Hipodromo");

    dom->Query->Edit();
    // One assignment sets off a chain: the key is looked up, the name is filled in, and the
    // dependent locality is checked against the new department and cleared.
    dep.SetAsInteger(3);
    EXPECT_EQ(depName.AsString(), "Maipu");
    EXPECT_TRUE(loc.IsNull());  // Villa Hipodromo is not in Maipu
    EXPECT_TRUE(locName.IsNull());
    // A refused key leaves the earlier key in place but empties the shown name.
    EXPECT_THROW(dep.SetAsInteger(99), Abort);  // no such department
    EXPECT_EQ(dep.AsInteger(), 3);
    EXPECT_TRUE(depName.IsNull());

    depName.SetAsString("Capital");  // a name finds its key
    EXPECT_EQ(depName.AsString(), "Capital");
    EXPECT_EQ(dep.AsInteger(), 1);
    // The reverse of a refused key: here the name keeps its earlier text and the key is cleared.
    // The key is then set again, as the locality checks below need a department.
    EXPECT_THROW(depName.SetAsString("Capi"), Abort);  // only whole names; the key goes
    EXPECT_EQ(depName.AsString(), "Capital");
    EXPECT_TRUE(dep.IsNull());
    dep.SetAsInteger(1);

    // The locality depends on the department: only its localities are accepted.
    loc.SetAsInteger(2);
    EXPECT_EQ(locName.AsString(), "Cuarta Seccion");
    EXPECT_THROW(loc.SetAsInteger(3), Abort);  // Villa Hipodromo is in Godoy Cruz
    EXPECT_EQ(loc.AsInteger(), 2);
    dep.SetAsInteger(2);  // the locality of Capital goes with the change
    EXPECT_EQ(dep.AsInteger(), 2);
    EXPECT_TRUE(loc.IsNull());
    EXPECT_TRUE(locName.IsNull());
    // The name is searched among the localities of Godoy Cruz only, since that is the department
    // now chosen.
    locName.SetAsString("Las Tortugas");
    EXPECT_EQ(loc.AsInteger(), 4);
    dep.Clear();  // clearing the key clears the shown value
    EXPECT_TRUE(depName.IsNull());
    EXPECT_TRUE(loc.IsNull());
    EXPECT_THROW(loc.SetAsInteger(1), Abort);  // no department: no locality
    dom->Query->Cancel();
}

TEST_F(RelatedEntity, LocateAndLookupByCriteria)
{
    auto* d = get("Departamento");
    d->Open();
    TFieldMatchList partial;
    // Locate accepts the beginning of a text in any case, so "godoy" finds "Godoy Cruz".
    partial.Add(QStringLiteral("NOMBRE"), QStringLiteral("godoy"));
    EXPECT_TRUE(d->Locate(partial));
    EXPECT_EQ(F(d, "NUMERO").AsInteger(), 2);
    // A search strip's "LIKE" criterion carries the pattern's "%": it finds the beginning.
    TFieldMatchList like;
    like.Add(&F(d, "NOMBRE"), QStringLiteral("LIKE"), Variant(QStringLiteral("mai%")));
    EXPECT_TRUE(d->Locate(like));
    EXPECT_EQ(F(d, "NUMERO").AsInteger(), 3);
    TFieldMatchList outsideSort;
    outsideSort.Add(QStringLiteral("NUMERO"), 3);
    EXPECT_FALSE(d->Locate(outsideSort));  // the criterion is not on the current sort
    // The refused call emptied the list, so the criterion has to be added again before the next
    // try.
    EXPECT_EQ(outsideSort.Count(), 0);
    d->SetForceInSort(false);
    outsideSort.Add(QStringLiteral("NUMERO"), 3);
    EXPECT_TRUE(d->Locate(outsideSort));
    EXPECT_EQ(F(d, "NOMBRE").AsString(), "Maipu");

    TFieldMatchList byName;
    byName.Add(QStringLiteral("NOMBRE"), QStringLiteral("Lavalle"));
    TFieldMatchList number;
    // A field without a value is a place for the result: Lookup fills it from the row that it
    // finds.
    number.Add(QStringLiteral("NUMERO"));
    ASSERT_TRUE(d->Lookup(byName, number));
    EXPECT_EQ(number.getValue(0).toInt(), 4);
    EXPECT_EQ(F(d, "NOMBRE").AsString(), "Maipu");  // the cursor stays
    TFieldMatchList unknown;
    // On the entity's own field Lookup wants the exact text, unlike Locate: "lavalle" does not
    // find "Lavalle".
    unknown.Add(QStringLiteral("NOMBRE"), QStringLiteral("lavalle"));
    EXPECT_FALSE(d->Lookup(unknown, number));

    // A criterion on a shown name goes to its key: exact first, then partial and any case.
    auto* dom = get("Domicilio");
    dom->Open();
    for (const char* name : {"Godoy Cruz", "godoy"}) {
        // Built anew in each round because Lookup rewrites the criterion in place:
        // NOMBREDEPARTAMENTO with a name becomes DEPARTAMENTO with 2.
        TFieldMatchList shownName;
        shownName.Add(&F(dom, "NOMBREDEPARTAMENTO"), QString::fromLatin1(name));
        TFieldMatchList street;
        street.Add(QStringLiteral("CALLE"));
        ASSERT_TRUE(dom->Lookup(shownName, street)) << name;
        EXPECT_EQ(street.getValue(0).toString(), "San Martin 100");
        EXPECT_EQ(shownName.getFieldName(0), "DEPARTAMENTO");
        EXPECT_EQ(shownName.getValue(0).toInt(), 2);
    }

    // A child locates within its parent's rows.
    auto [parent, child] = parentAndChild();
    TFieldMatchList c;
    c.Add(QStringLiteral("NOMBRE"), QStringLiteral("cuarta"));
    EXPECT_TRUE(child->Locate(c));
    EXPECT_EQ(c.Count(), 2);  // the parent's key joined the criteria
    EXPECT_EQ(F(child, "NUMERO").AsInteger(), 2);
    TFieldMatchList other;
    // Coquimbito exists, but in department 3, while the parent stands on Capital.
    other.Add(QStringLiteral("NOMBRE"), QStringLiteral("coquimbito"));
    EXPECT_FALSE(child->Locate(other));
}

TEST_F(RelatedEntity, ALookupOfAnUnregisteredClassHidesItsFields)
{
    // A second broker that knows only the address class, so neither of its two lookups can get an
    // entity. The key fields are hidden together with the names.
    TEntityBroker alone;
    alone.SetDataBase(&tmp.db());
    alone.addClass(TEntidadDomicilio::StaticClass());
    TDataEntity* dom = alone.getEntity(QStringLiteral("Domicilio"), TEntityType::etMain);
    ASSERT_TRUE(dom);
    for (const char* name : {"DEPARTAMENTO", "NOMBREDEPARTAMENTO", "LOCALIDAD", "NOMBRELOCALIDAD"})
        EXPECT_FALSE(F(dom, name).Visible()) << name;
    dom->Open();
    dom->Query->Edit();
    F(dom, "DEPARTAMENTO").SetAsInteger(99);  // nothing to check against
    EXPECT_EQ(F(dom, "DEPARTAMENTO").AsInteger(), 99);
    dom->Query->Cancel();
}

// A class whose table cannot be opened is cleaned while the classes are validated; a later
// class that shows it through a lookup field opens an instance made before that.
TEST_F(RelatedEntity, ValidationCleansAClassThatAnotherLooksUp)
{
    tmp.exec("DROP TABLE departamento");
    tmp.exec("CREATE TABLE barrio (codigo INTEGER NOT NULL PRIMARY KEY, departamento INTEGER)");
    tmp.exec("INSERT INTO barrio VALUES (1, 2)");
    TEntityBroker other;
    // The order matters: the department class fails first, as its table is gone, and the class
    // that looks it up is validated after that.
    other.addClass(TEntidadDepartamento::StaticClass());
    other.addClass(TEntidadBarrio::StaticClass());
    other.SetDataBase(&tmp.db());
    EXPECT_FALSE(other.EntityExists(QStringLiteral("Departamento")));
    EXPECT_TRUE(other.OpenedByValidation(QStringLiteral("Barrio")));
}

// Cleaning a class frees the instances other entities hold as lookup entities; those lookups
// ask the broker again.
TEST_F(RelatedEntity, LookupsAskAgainForInstancesTheBrokerFreed)
{
    tmp.exec("CREATE TABLE barrio (codigo INTEGER NOT NULL PRIMARY KEY, departamento INTEGER)");
    tmp.exec("INSERT INTO barrio VALUES (1, 2)");
    broker.addClass(TEntidadBarrio::StaticClass());
    auto* dom = get("Domicilio");
    dom->SetDoCalcLookups(true);
    auto* barrio = get("Barrio");
    // The first round creates the lookup instances and frees them at its end; the second shows
    // that the same two entities get new ones when they are opened again.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        dom->Open();
        barrio->Open();
        EXPECT_EQ(F(dom, "NOMBREDEPARTAMENTO").DisplayText(), "Godoy Cruz");
        EXPECT_EQ(F(dom, "NOMBRELOCALIDAD").DisplayText(), "Villa Hipodromo");  // depends on the department
        EXPECT_EQ(F(barrio, "NOMBREDEPARTAMENTO").AsString(), "Godoy Cruz");
        // Both entities are closed before the clean, so no open dataset is reading from the
        // instances that go. The entities themselves stay and are used again in the next round.
        dom->Close();
        barrio->Close();
        // The departments' lookup instance goes, and the localities' one made under it.
        broker.findData("Departamento")->CleanEntities();
        EXPECT_TRUE(broker.findData("Localidad")->Usadas(TEntityType::etLookup).empty());
    }
}
