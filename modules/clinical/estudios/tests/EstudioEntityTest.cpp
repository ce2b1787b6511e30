// The study catalogue's entities on embedded Firebird: the three classes as they describe
// themselves, the table made from their script, numbering, the new-row values, the refusal to
// add elements under a study that has no elements, the filter on top-level studies, the
// delete cascades over the three levels and the upgrade of a table without imprimir.
#include "modules/clinical/estudios/tests/EstudioFixture.h"

#include "platform/core/Exceptions.h"

using namespace qx;
using namespace estudios_test;

namespace {

using Estudios = EstudioFixture;

// Static descriptions are checked first, since they need no database. The statements and fields of
// live entities follow, once the classes are registered and the table exists.
TEST_F(Estudios, ThreeClassesDescribeThemselves)
{
    struct Row {
        const EntityClass* c;
        const char* clase;
        const char* nombre;
        const char* acc;
        bool requiere;
        QStringList parents;
        int lookups;
    } classes[] = {
        {TEntidadEstudio::StaticClass(), "Estudio", "Estudio", "&Estudio", false, {}, 0},
        {TEntidadEstudioHijo::StaticClass(), "HijoEstudio", "Elementos Estudio", "E&lementos Estudio", true, {"Estudio"}, 1},
        {TEntidadEstudioNieto::StaticClass(), "NietoEstudio", "Elementos Agrupador", "E&lementos Agrupador", true,
         {"Estudio", "HijoEstudio"}, 1},
    };
    // The same script is expected from all three classes because they share one table. A row's
    // level is told by padre and not by where it is stored.
    const QStringList script{"CREATE TABLE Estudio (", "numero INTEGER NOT NULL,", "nombre VARCHAR(80) NOT NULL,",
                             "tipo INTEGER NOT NULL,", "padre INTEGER,", "imprimir INTEGER,", "notas BLOB,",
                             "PRIMARY KEY(numero));", "CREATE GENERATOR scEstudio;"};
    for (const Row& r : classes) {
        EXPECT_EQ(r.c->Clase(), r.clase);
        EXPECT_EQ(r.c->Nombre(false), QString::fromUtf8(r.nombre));
        EXPECT_EQ(r.c->Nombre(true), QString::fromUtf8(r.acc));
        EXPECT_FALSE(r.c->Abstracta());
        EXPECT_EQ(r.c->LookupCount(), r.lookups) << r.clase;
        // The rules about parents are read through the validated view of the class. A null here
        // has to stop the test, since the next lines dereference it.
        const ValidatedEntityClass* v = AsValidatedClass(r.c);
        ASSERT_TRUE(v);
        EXPECT_EQ(v->RequierePadre(), r.requiere) << r.clase;
        QStringList parents;
        for (int i = 0; i < v->ValidParentCount(); ++i) parents << v->ValidParent(i);
        EXPECT_EQ(parents, r.parents) << r.clase;
        QStringList l;
        r.c->getCreateSQL(l);
        EXPECT_EQ(l, script) << r.clase;
    }

    // The classes must be registered before createTable, which asks the broker for an entity by
    // class name. Only e is opened by its helper; h and n stay closed until their fields have been
    // checked.
    withClasses();
    createTable();
    auto* e = estudios();
    auto* h = dynamic_cast<TEntidadEstudioHijo*>(broker.getEntity(QStringLiteral("HijoEstudio"), TEntityType::etMain));
    auto* n = dynamic_cast<TEntidadEstudioNieto*>(broker.getEntity(QStringLiteral("NietoEstudio"), TEntityType::etMain));
    ASSERT_TRUE(e && h && n);
    EXPECT_EQ(e->ClaseHijo(), "HijoEstudio");
    EXPECT_EQ(h->ClaseHijo(), "NietoEstudio");
    // The third level also names a child class, but withClasses registers none by that name. That
    // is why Hijos() on a grouped element gives null in a later test.
    EXPECT_EQ(n->ClaseHijo(), "BisnietoEstudio");
    // TipoPadre is the tipo that the parent row must have before children can be added: 1 for a
    // study holding elements, 2 for an element holding grouped elements.
    EXPECT_EQ(h->TipoPadre(), 1);
    EXPECT_EQ(n->TipoPadre(), 2);
    const EntityClass* est = TEntidadEstudio::StaticClass();
    const EntityClass* hijo = TEntidadEstudioHijo::StaticClass();
    // As a filter parent only the level directly above is accepted. NietoEstudio therefore refuses
    // Estudio here, although Estudio is in its list of valid parents for the delete cascade.
    EXPECT_TRUE(h->ValidFilterParent(est));
    EXPECT_FALSE(h->ValidFilterParent(hijo));
    EXPECT_TRUE(n->ValidFilterParent(hijo));
    EXPECT_FALSE(n->ValidFilterParent(est));

    // Both 0 and null in padre mean a top-level study, so the condition has to name both. The text
    // is compared literally, spacing included.
    EXPECT_EQ(e->BaseSQL(), (QStringList{"SELECT numero,nombre,tipo,padre, imprimir, notas FROM Estudio",
                                         "WHERE padre=0 OR padre IS NULL"}));
    // Both lower levels use one statement whose :numero parameter stands for the parent's number.
    // What separates elements from grouped elements is the parent they are bound to, not the SQL.
    for (TEntidadEstudio* child : {static_cast<TEntidadEstudio*>(h), static_cast<TEntidadEstudio*>(n)})
        EXPECT_EQ(child->BaseSQL(),
                  (QStringList{"SELECT numero,nombre,tipo,padre,notas,imprimir FROM Estudio", "WHERE padre=:numero"}));
    // The table is in field order: entry i is compared with Fields(i), so adding or moving a field
    // in the entities means moving it here too.
    struct FieldRow {
        const char* name;
        FieldType type;
        int size;
        bool required;
        bool visible;
        const char* label;
    } fields[] = {
        {"numero", FieldType::Integer, 0, true, false, "Número"}, {"nombre", FieldType::String, 80, true, true, "Nombre"},
        {"imprimir", FieldType::Integer, 0, false, true, "Imprimir"}, {"tipo", FieldType::Integer, 0, true, true, "Tipo"},
        {"padre", FieldType::Integer, 0, false, false, "Estudio"},    {"notas", FieldType::Blob, 0, false, true, "Detalle"},
    };
    for (TDataEntity* x : {static_cast<TDataEntity*>(e), static_cast<TDataEntity*>(h), static_cast<TDataEntity*>(n)}) {
        // At least six and not exactly six, because the two lower levels also carry the
        // NombrePadre lookup after the stored columns.
        ASSERT_GE(x->Query->FieldCount(), 6);
        for (int i = 0; i < 6; ++i) {
            const FieldRow& r = fields[i];
            Field& f = x->Query->Fields(i);
            EXPECT_EQ(f.FieldName(), r.name) << x->ClaseEntidad().toStdString();
            EXPECT_EQ(f.DataType(), r.type) << r.name;
            EXPECT_EQ(f.Size(), r.size) << r.name;
            EXPECT_EQ(f.Required(), r.required) << r.name;
            EXPECT_EQ(f.Visible(), r.visible) << r.name;
            EXPECT_EQ(f.DisplayLabel(), QString::fromUtf8(r.label)) << r.name;
        }
    }
    // A top-level study has no parent to name, which agrees with the lookup count of 0 expected
    // from its class above.
    EXPECT_EQ(e->Query->FindField("NombrePadre"), nullptr);
    for (TDataEntity* x : {static_cast<TDataEntity*>(h), static_cast<TDataEntity*>(n)}) {
        Field& np = F(x, "NombrePadre");
        EXPECT_EQ(np.Kind(), FieldKind::Lookup);
        EXPECT_EQ(np.Size(), 80);
        // The lookup's two sides are checked in pairs: padre in the main entity is matched with
        // numero in the child, and the child's nombre fills NombrePadre. An element with padre 3
        // thus shows the name of row 3.
        TEntityLookup* l = x->getLData(0);
        ASSERT_TRUE(l);
        EXPECT_EQ(l->getClase(TLookupMember::lmChild), "Estudio");
        EXPECT_EQ(l->getField(TLookupMember::lmMain, TLookupMember::lmMain), &F(x, "padre"));
        EXPECT_EQ(l->getField(TLookupMember::lmMain, TLookupMember::lmChild), &np);
        EXPECT_EQ(l->getFieldName(TLookupMember::lmChild, TLookupMember::lmMain), "numero");
        EXPECT_EQ(l->getFieldName(TLookupMember::lmChild, TLookupMember::lmChild), "nombre");
    }

    h->Open();
    n->Open();
    for (TDataEntity* x : {static_cast<TDataEntity*>(e), static_cast<TDataEntity*>(h), static_cast<TDataEntity*>(n)}) {
        // Neither numero nor padre is in the SET list, so an edit can't renumber a row or move it
        // under another parent. The row is found by its old number.
        EXPECT_EQ(x->ABMObject->ModifySQL(),
                  QStringList{"UPDATE Estudio SET imprimir=:imprimir,nombre=:nombre, notas=:notas, tipo = :tipo WHERE numero=:Old_numero"});
        EXPECT_EQ(x->ABMObject->InsertSQL(),
                  QStringList{"INSERT INTO Estudio (numero,nombre,tipo,padre,notas,imprimir) "
                              "VALUES(:numero,:nombre,:tipo,:padre,:notas,:imprimir)"});
        EXPECT_EQ(x->ABMObject->DeleteSQL(), QStringList{"DELETE FROM Estudio WHERE numero = :Old_numero"});
        EXPECT_FALSE(x->ForceInSort());
        ASSERT_EQ(x->GetSortCount(), 2);
        // The sort lists hold pointers to the entity's own Field objects, so the comparison is by
        // identity and must use the fields of the same x.
        EXPECT_EQ(*x->GetSortFields(0), QList<Field*>{&F(x, "numero")});
        EXPECT_EQ(*x->GetSortFields(1), QList<Field*>{&F(x, "nombre")});
    }
    // Cascades on the parent's delete, before its own statement; nothing else.
    const QStringList plain{"DELETE FROM Estudio WHERE", " padre = :Old_numero"};
    // This one reaches two levels down. With study 1, element 3 (padre 1) and grouped element 4
    // (padre 3), deleting 1 finds EE = 3 and so removes 4. It depends on the middle row still
    // being there, so it must run before the elements themselves are deleted.
    const QStringList grouped{"DELETE FROM Estudio E WHERE",
                              " EXISTS(SELECT * FROM Estudio EE WHERE EE.padre = :Old_numero AND EE.numero = E.padre)"};
    struct Cascade {
        TValidatedDataEntity* e;
        const char* parent;
        // NietoEstudio appears twice because its statement depends on which ancestor is being
        // deleted: the direct parent needs the plain form, the study needs the grouped one.
        QStringList lines;
    } cascades[] = {{h, "Estudio", plain}, {n, "HijoEstudio", plain}, {n, "Estudio", grouped}};
    for (const Cascade& c : cascades) {
        for (auto kind : {UpdateKind::Insert, UpdateKind::Modify, UpdateKind::Delete}) {
            QStringList got;
            c.e->GetPreABM(QString::fromLatin1(c.parent), kind, got);
            EXPECT_EQ(got, kind == UpdateKind::Delete ? c.lines : QStringList()) << c.parent;
            // On a delete, got still holds the lines from GetPreABM at this point. The check below
            // therefore also requires GetPosABM to empty the list it is given, not just to add
            // nothing.
            c.e->GetPosABM(QString::fromLatin1(c.parent), kind, got);
            EXPECT_TRUE(got.isEmpty()) << c.parent;
        }
    }
    for (TDataEntity* x : {static_cast<TDataEntity*>(h), static_cast<TDataEntity*>(n)}) broker.releaseEntity(x);
}

// createTable is deliberately not called, so the first open made by estudios() meets a database
// without the table and has to create it.
TEST_F(Estudios, MakesItsTableOnFirstOpenAndNumbersFromItsGenerator)
{
    withClasses();
    TEntidadEstudio* e = estudios();
    ASSERT_TRUE(e && e->Active());
    // The single message is the question about creating the table. It can be counted here because
    // createTable, which clears the list, was not used.
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains("Estudio")) << messages[0].toStdString();
    // Firebird folds unquoted identifiers to upper case, so the generator written as scEstudio in
    // the script is stored as SCESTUDIO.
    EXPECT_EQ(tmp.column("SELECT COUNT(*) FROM RDB$GENERATORS WHERE RDB$GENERATOR_NAME = 'SCESTUDIO'"), QStringList{"1"});

    // The first row is added by hand instead of through add(), so that the new-row values can be
    // read between Append and Post.
    e->Query->Append();
    EXPECT_EQ(F(e, "imprimir").AsInteger(), 1);
    EXPECT_TRUE(F(e, "padre").IsNull());
    F(e, "nombre").SetAsString("Hemograma");
    F(e, "tipo").SetAsInteger(1);
    e->Query->Post();
    // The first Post took number 1 from the new generator, so the next two rows must get 2 and 3.
    // Their padre stays null, which still counts as top level.
    EXPECT_EQ(add(e, "Glucemia", 3), 2);
    EXPECT_EQ(add(e, "Grupo sanguíneo", 0), 3);
    EXPECT_EQ(rows(), (QStringList{"1:Hemograma:1:null:1", "2:Glucemia:3:null:1", "3:Grupo sanguíneo:0:null:1"}));

    // Modify and delete through the statements.
    ASSERT_TRUE(e->Query->Locate("numero", Variant(2)));
    e->Query->Edit();
    F(e, "nombre").SetAsString("Glucemia en ayunas");
    F(e, "imprimir").SetAsInteger(0);
    F(e, "notas").SetAsString("En ayunas de 8 horas");
    e->Query->Post();
    ASSERT_TRUE(e->Query->Locate("numero", Variant(3)));
    e->Query->Delete();
    // The outcome of the delete is read from LastApplyFailed, and the table itself is then checked
    // for the missing row 3.
    EXPECT_FALSE(e->LastApplyFailed());
    EXPECT_EQ(rows(), (QStringList{"1:Hemograma:1:null:1", "2:Glucemia en ayunas:3:null:0"}));
    // The blob is read on its own because rows() leaves notas out of its summary.
    EXPECT_EQ(tmp.column("SELECT notas FROM Estudio WHERE numero = 2"), QStringList{"En ayunas de 8 horas"});

    // A second start finds the table and asks nothing.
    messages.clear();
    e->Close();
    e->Open();
    EXPECT_TRUE(messages.isEmpty()) << messages.join(" | ").toStdString();
    EXPECT_EQ(e->Query->RecordCount(), 2);
}

TEST_F(Estudios, RefusesEmptyNameOrKind)
{
    withClasses();
    createTable();
    TEntidadEstudio* e = estudios();
    const std::pair<const char*, const char*> required[] = {{"nombre", "Nombre"}, {"tipo", "Tipo"}};
    // Each round fills both required fields and then clears one, so the field named in the round
    // is the only possible reason for the refusal.
    for (const auto& [field, label] : required) {
        e->Query->Append();
        F(e, "nombre").SetAsString("Uremia");
        F(e, "tipo").SetAsInteger(3);
        F(e, field).Clear();
        messages.clear();
        EXPECT_THROW(e->Query->Post(), Abort) << field;
        // The message names the field by its display label, so the second round expects "Debe
        // especificar un contenido para Tipo" and not the column name.
        EXPECT_EQ(messages, QStringList{QStringLiteral("Debe especificar un contenido para %1").arg(QString::fromUtf8(label))});
        // The refused row is still pending after the exception. Cancel drops it so that the next
        // round starts from a new Append and nothing is left to be written.
        e->Query->Cancel();
    }
    EXPECT_TRUE(rows().isEmpty());
}

TEST_F(Estudios, ElementsOnlyUnderTheRightKindOfParent)
{
    withClasses();
    createTable();
    row(1, "Glucemia", 3, 0);
    row(2, "Grupo sanguíneo", 0, 0);
    row(3, "Hemograma", 1, 0);
    // The rows above were written with fixed numbers. Moving the generator to 3 makes the first
    // number drawn through an entity 4, clear of the existing keys.
    tmp.exec("SET GENERATOR scEstudio TO 3");
    TEntidadEstudio* e = estudios();
    TRelatedDataEntity* hijos = e->Hijos();
    ASSERT_TRUE(hijos);
    EXPECT_EQ(hijos->ClaseEntidad(), "HijoEstudio");
    EXPECT_EQ(e->Hijos(), hijos);  // bound for the entity's life
    EXPECT_EQ(hijos->ParentEntity(), e);
    EXPECT_TRUE(hijos->GetDoCalcLookups());
    hijos->Open();

    // Under a study of a single value: the message, and nothing added.
    for (int numero : {1, 2}) {
        // Moving the study changes the parent row that hijos judges. Study 1 has kind 3 and study
        // 2 kind 0, and neither equals the 1 that elements require.
        ASSERT_TRUE(e->Query->Locate("numero", Variant(numero)));
        messages.clear();
        EXPECT_THROW(hijos->Query->Append(), Abort);
        EXPECT_EQ(messages, QStringList{kNoMultiple}) << numero;
        // A refusal must leave the data set browsing, with no half-made row that a later move or
        // post could pick up.
        EXPECT_EQ(hijos->Query->State(), DataSetState::Browse);
    }
    // Under a multiple study: kind 0, printed, the study as parent.
    ASSERT_TRUE(e->Query->Locate("numero", Variant(3)));
    messages.clear();
    hijos->Query->Append();
    EXPECT_TRUE(messages.isEmpty()) << messages.join(" | ").toStdString();
    EXPECT_EQ(F(hijos, "tipo").AsInteger(), 0);
    EXPECT_EQ(F(hijos, "imprimir").AsInteger(), 1);
    // The parent's number is filled in by the entity from the current study; the test never sets
    // padre itself.
    EXPECT_EQ(F(hijos, "padre").AsInteger(), 3);
    F(hijos, "nombre").SetAsString("Leucocitos");
    hijos->Query->Post();
    // The generator stood at 3, so Leucocitos took 4 and this row takes 5. Its kind is changed
    // from the initial 0 to 2, which lets it hold grouped elements below.
    EXPECT_EQ(add(hijos, "Fórmula leucocitaria", 2), 5);
    EXPECT_EQ(hijos->Query->RecordCount(), 2);

    // Grouped elements: only under an element of kind 2.
    auto* h = dynamic_cast<TEntidadEstudio*>(hijos);
    ASSERT_TRUE(h);
    TRelatedDataEntity* nietos = h->Hijos();
    ASSERT_TRUE(nietos);
    EXPECT_EQ(nietos->ClaseEntidad(), "NietoEstudio");
    EXPECT_EQ(nietos->ParentEntity(), hijos);
    nietos->Open();
    // Element 4 kept kind 0, so it can't hold grouped elements; element 5 has kind 2 and can. The
    // same message serves both levels.
    ASSERT_TRUE(hijos->Query->Locate("numero", Variant(4)));
    messages.clear();
    EXPECT_THROW(nietos->Query->Append(), Abort);
    EXPECT_EQ(messages, QStringList{kNoMultiple});
    ASSERT_TRUE(hijos->Query->Locate("numero", Variant(5)));
    nietos->Query->Append();
    EXPECT_EQ(F(nietos, "tipo").AsInteger(), 0);
    EXPECT_EQ(F(nietos, "imprimir").AsInteger(), 1);
    EXPECT_EQ(F(nietos, "padre").AsInteger(), 5);
    F(nietos, "nombre").SetAsString("Neutrófilos");
    F(nietos, "tipo").SetAsInteger(3);
    nietos->Query->Post();
    // Grouped elements group nothing: no class of the next level is registered.
    EXPECT_EQ(dynamic_cast<TEntidadEstudio*>(nietos)->Hijos(), nullptr);

    // All levels are read from the one table. The padre column gives the chain: 6 is under 5, and
    // 5 is under study 3.
    EXPECT_EQ(rows(), (QStringList{"1:Glucemia:3:0:1", "2:Grupo sanguíneo:0:0:1", "3:Hemograma:1:0:1", "4:Leucocitos:0:3:1",
                                   "5:Fórmula leucocitaria:2:3:1", "6:Neutrófilos:3:5:1"}));
    // Each level shows its own rows; the top level shows only studies.
    EXPECT_EQ(e->Query->RecordCount(), 3);
    EXPECT_EQ(hijos->Query->RecordCount(), 2);
    EXPECT_EQ(nietos->Query->RecordCount(), 1);

    // The elements' own window works on a main instance under the study, which names it.
    auto* w = dynamic_cast<TRelatedDataEntity*>(broker.getEntity(QStringLiteral("HijoEstudio"), TEntityType::etMain, e, nullptr));
    ASSERT_TRUE(w);
    // The filter parent is set before opening, so the rows read are those of the current study.
    // With study 3 these are elements 4 and 5, the same two that the bound child shows.
    w->SetFilterParent(e);
    w->Open();
    ASSERT_TRUE(e->Query->Locate("numero", Variant(3)));
    EXPECT_EQ(w->Query->RecordCount(), 2);
    EXPECT_EQ(F(w, "NombrePadre").DisplayText(), "Hemograma");
    broker.releaseEntity(w);
}

TEST_F(Estudios, FiltradoChoosesBetweenTopLevelAndEveryRow)
{
    withClasses();
    createTable();
    row(1, "Hemograma", 1, 0);
    row(2, "Leucocitos", 0, 1);
    // This row is inserted directly because row() takes padre as an int and has no way to write
    // null.
    tmp.exec("INSERT INTO Estudio (numero, nombre, tipo, padre, imprimir) VALUES (3, 'Uremia', 3, NULL, 1)");
    TEntidadEstudio* e = estudios();
    EXPECT_TRUE(e->Filtrado());
    // A new entity starts filtered. Rows 1 (padre 0) and 3 (padre null) pass, and row 2 is left
    // out because its padre is 1.
    EXPECT_EQ(e->Query->RecordCount(), 2);

    // Changing the filter on an open entity takes effect at once: it stays active and its record
    // count changes with no Close or Open by the caller.
    e->SetFiltrado(false);
    EXPECT_FALSE(e->Filtrado());
    EXPECT_TRUE(e->Active());
    EXPECT_EQ(e->BaseSQL().value(1), "");
    EXPECT_EQ(e->Query->RecordCount(), 3);

    e->SetFiltrado(true);
    EXPECT_TRUE(e->Filtrado());
    // The restored condition has spaces around the equals sign, unlike the one a new entity starts
    // with, so a comparison of the text depends on whether SetFiltrado has been called.
    EXPECT_EQ(e->BaseSQL().value(1), "WHERE padre = 0 OR padre IS NULL");
    EXPECT_EQ(e->Query->RecordCount(), 2);

    // A closed entity stays closed; a filter of the user's still keeps to the top level.
    e->Close();
    e->SetFiltrado(false);
    EXPECT_FALSE(e->Active());
    e->SetFiltrado(true);
    e->Open();
    TFieldMatchList criteria;
    // Rows 1 and 3 have kinds 1 and 3 and both are top level, so two rows are expected under the
    // criterion.
    criteria.Add(&F(e, "tipo"), QStringLiteral(">"), Variant(0));
    e->Filter(criteria, false);
    EXPECT_EQ(e->Query->RecordCount(), 2);
}

// A top-level study 1 of kind 1 with element 2 (kind 0) and element 3 (kind 2) grouping 4
// and 5; study 6 of kind 1 with element 7 grouping 8 stays.
class EstudiosCascade : public EstudioFixture {
protected:
    void SetUp() override
    {
        // The base must run first: it sets up the database, the dialog hook and the broker that
        // the following steps use.
        EstudioFixture::SetUp();
        withClasses();
        createTable();
        hemograma();
        row(5, "Linfocitos", 3, 3);
        row(6, "Orina", 1, 0);
        row(7, "Sedimento", 2, 6);
        row(8, "Cristales", 0, 7);
        tmp.exec("SET GENERATOR scEstudio TO 8");
    }
    // Reads the whole table through the test's own connection, so rows of all three levels are
    // seen whatever an entity is currently filtered on.
    QStringList numbers() { return tmp.column("SELECT numero FROM Estudio ORDER BY numero"); }
};

TEST_F(EstudiosCascade, DeletingAStudyDeletesItsElementsAndTheirGroupedElements)
{
    // Whether a window asked for the elements first or not.
    for (bool asked : {false, true}) {
        SCOPED_TRACE(asked);
        TEntidadEstudio* e = estudios();
        if (asked) {
            // Asking for the child binds it to the study. The cascade has to work with and without
            // that, because the rows below must go even if nobody has looked at them.
            ASSERT_TRUE(e->Hijos());
        }
        ASSERT_TRUE(e->Query->Locate("numero", Variant(asked ? 6 : 1)));
        messages.clear();
        e->Query->Delete();
        EXPECT_FALSE(e->LastApplyFailed()) << messages.join(" | ").toStdString();
        // One question covers the whole tree. The rows removed by the cascade must not prompt for
        // themselves.
        EXPECT_EQ(messages, QStringList{"¿Desea eliminar permanentemente el elemento?"});
        EXPECT_EQ(numbers(), asked ? QStringList() : (QStringList{"6", "7", "8"}));
        broker.releaseEntity(e);
    }
}

TEST_F(EstudiosCascade, DeletingAnElementDeletesItsGroupedElements)
{
    TEntidadEstudio* e = estudios();
    ASSERT_TRUE(e->Query->Locate("numero", Variant(1)));
    auto* hijos = dynamic_cast<TEntidadEstudio*>(e->Hijos());
    ASSERT_TRUE(hijos);
    // Hijos() returns the bound child without the test relying on it being open, so it is opened
    // before a row is located in it.
    hijos->Open();
    ASSERT_TRUE(hijos->Query->Locate("numero", Variant(3)));
    hijos->Query->Delete();
    EXPECT_FALSE(hijos->LastApplyFailed()) << messages.join(" | ").toStdString();
    // Deleting element 3 takes 4 and 5 with it, since their padre is 3. Study 1, its other element
    // 2 and the tree under 6 are untouched.
    EXPECT_EQ(numbers(), (QStringList{"1", "2", "6", "7", "8"}));
    // An element without grouped elements goes alone.
    ASSERT_TRUE(hijos->Query->Locate("numero", Variant(2)));
    hijos->Query->Delete();
    EXPECT_EQ(numbers(), (QStringList{"1", "6", "7", "8"}));
    EXPECT_EQ(hijos->Query->RecordCount(), 0);
}

TEST_F(Estudios, ATableWithoutImprimirGetsItFilledWithOne)
{
    withClasses();
    tmp.exec("CREATE TABLE Estudio (numero INTEGER NOT NULL, nombre VARCHAR(80) NOT NULL, tipo INTEGER NOT NULL, "
             "padre INTEGER, notas BLOB, PRIMARY KEY(numero))");
    tmp.exec("CREATE GENERATOR scEstudio");
    tmp.exec("INSERT INTO Estudio (numero, nombre, tipo, padre) VALUES (1, 'Hemograma', 1, 0)");
    tmp.exec("INSERT INTO Estudio (numero, nombre, tipo, padre) VALUES (2, 'Hematocrito', 0, 1)");
    tmp.exec("SET GENERATOR scEstudio TO 2");
    // The entity is taken straight from the broker because estudios() would open it, and with that
    // upgrade the table before TableDifferent could be checked.
    auto* e = dynamic_cast<TEntidadEstudio*>(broker.getEntity(QStringLiteral("Estudio"), TEntityType::etMain));
    ASSERT_TRUE(e);
    EXPECT_TRUE(e->TableDifferent());
    e->Open();
    ASSERT_TRUE(e->Active());
    ASSERT_EQ(messages.size(), 1);  // the broker's question
    EXPECT_FALSE(e->TableDifferent());
    // The new column is filled in every existing row, including element 2, which the top-level
    // filter hides from this entity.
    EXPECT_EQ(rows(), (QStringList{"1:Hemograma:1:0:1", "2:Hematocrito:0:1:1"}));
    EXPECT_EQ(e->Query->RecordCount(), 1);
    EXPECT_EQ(F(e, "imprimir").AsInteger(), 1);
    // The upgrade runs once.
    messages.clear();
    e->Close();
    e->Open();
    EXPECT_TRUE(messages.isEmpty());
    // The upgrade must leave the generator alone: it was set to 2, so the next study gets 3.
    EXPECT_EQ(add(e, "Orina", 3), 3);
}

TEST_F(Estudios, AnUpgradeThatCannotRunLeavesTheTableAsItWas)
{
    withClasses();
    tmp.exec("CREATE TABLE Estudio (numero INTEGER NOT NULL, nombre VARCHAR(80) NOT NULL, tipo INTEGER NOT NULL, "
             "padre INTEGER, notas BLOB, PRIMARY KEY(numero))");
    tmp.exec("INSERT INTO Estudio (numero, nombre, tipo, padre) VALUES (1, 'Hemograma', 1, 0)");
    // The user declines: the open fails and nothing changes.
    answer = mrNo;
    auto* e = dynamic_cast<TEntidadEstudio*>(broker.getEntity(QStringLiteral("Estudio"), TEntityType::etMain));
    ASSERT_TRUE(e);
    // A declined upgrade does not raise here; the caller learns of it from Active() being false.
    e->Open();
    EXPECT_FALSE(e->Active());
    // The structure still differs, so the column was not added, and the count below shows that the
    // existing row survived.
    EXPECT_TRUE(e->TableDifferent());
    EXPECT_EQ(tmp.column("SELECT COUNT(*) FROM Estudio"), QStringList{"1"});
}

}  // namespace
