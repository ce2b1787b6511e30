// The insurers and their links on embedded Firebird: what the classes answer, the tables made
// from their scripts, the statements and required fields, the cascades from insurers, patients
// and providers, and the insurer's general notes shown in the links.
#include "modules/registry/insurers/tests/ObraSocialFixture.h"

using namespace qx;
using namespace insurers_test;

namespace {

// Adds nothing to the fixture; it gives these tests their own suite name, and each test starts
// from the rows made in SetUp.
class ObraSocialEntity : public ObraSocialFixture {};

}  // namespace

// Runs one table of expectations over the three classes, first on the class objects and then on an
// open instance, since sort fields exist only once the entity has made its query fields.
TEST_F(ObraSocialEntity, ClassesAnswerTheirNamesParentsAndSorts)
{
    struct Case {
        const char* clase;
        const char* nombre;
        const char* conAcc;
        bool requierePadre;
        QStringList padres;
        int sortGroups;
        QStringList sort0;
        int lookups;
        const char* filtra;  // the one class it is filtered by
    };
    // Field names are compared with their case: the patient link declares OSOCIAL and the provider
    // link OSocial. A null filtra means that the class accepts no filter parent.
    const Case cases[] = {
        {"ObraSocial", "Obras Sociales", "&Obras Sociales", false, {}, 2, {"CODIGO", "DESCRIPCION"}, 0, nullptr},
        {"ObraSocialPaciente", "Obras Sociales Paciente", "&Obras Sociales Paciente", true, {"ObraSocial", "Paciente"}, 1,
         {"OSOCIAL"}, 1, "Paciente"},
        {"ObraSocialPrestador", "Obras Sociales Prestador", "&Obras Sociales Prestador", true, {"ObraSocial", "Prestador"},
         1, {"OSocial"}, 1, "Prestador"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clase);
        const EntityClass* k = clazz(c.clase);
        ASSERT_TRUE(k);
        EXPECT_EQ(k->Nombre(false), QString::fromUtf8(c.nombre));
        EXPECT_EQ(k->Nombre(true), QString::fromUtf8(c.conAcc));
        EXPECT_FALSE(k->Abstracta());
        EXPECT_EQ(TValidatedDataEntity::RequierePadre(k), c.requierePadre);
        const ValidatedEntityClass* v = AsValidatedClass(k);
        ASSERT_TRUE(v);
        // Walks the parents by the class's own count, so a count that disagrees with the list, or
        // another order, fails the comparison.
        QStringList padres;
        for (int i = 0; i < v->ValidParentCount(); ++i) padres << v->ValidParent(i);
        EXPECT_EQ(padres, c.padres);
        EXPECT_EQ(k->LookupCount(), c.lookups);
        TDataEntity* e = entity(c.clase, TEntityType::etOther);
        ASSERT_TRUE(e);
        EXPECT_EQ(e->GetSortCount(), c.sortGroups);
        QStringList sort0;
        for (Field* f : *e->GetSortFields(0)) sort0 << f->FieldName();
        EXPECT_EQ(sort0, c.sort0);
        auto* related = qobject_cast<TRelatedDataEntity*>(e);
        ASSERT_TRUE(related);
        // Tries all three candidates, so ObraSocial, a valid parent of both links, must still be
        // refused as their filter.
        for (const char* other : {"Paciente", "Prestador", "ObraSocial"})
            EXPECT_EQ(related->ValidFilterParent(clazz(other)),
                      c.filtra && qstrcmp(other, c.filtra) == 0)
                << other;
        broker.releaseEntity(e);
    }
    // Insurers have a second sort group, by description and then code, which the loop above does
    // not reach.
    TDataEntity* obras = entity("ObraSocial", TEntityType::etOther);
    QStringList sort1;
    for (Field* f : *obras->GetSortFields(1)) sort1 << f->FieldName();
    EXPECT_EQ(sort1, QStringList({"DESCRIPCION", "CODIGO"}));
    broker.releaseEntity(obras);
}

TEST_F(ObraSocialEntity, TablesAreMadeFromTheScripts)
{
    // Reads Firebird's own catalogue in column order. Unquoted names are stored in upper case,
    // hence the spelling expected below, and TRIM removes the padding of the name column.
    const auto columns = [this](const char* table) {
        return column(QStringLiteral("SELECT TRIM(RDB$FIELD_NAME) FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME = '%1' "
                                     "ORDER BY RDB$FIELD_POSITION")
                          .arg(QString::fromLatin1(table)));
    };
    EXPECT_EQ(columns("OSOCIAL"), QStringList({"CODIGO", "DESCRIPCION", "OBS"}));
    EXPECT_EQ(columns("ROSP"), QStringList({"PACIENTE", "OSOCIAL", "SOCIO", "PRESTACION", "OBS"}));
    EXPECT_EQ(columns("ROSM"), QStringList({"PRESTADOR", "OSOCIAL", "COSEGURO", "OBS"}));
    // Indexes that Firebird makes itself for keys have names starting with RDB$; leaving them out
    // keeps just the one the script creates.
    EXPECT_EQ(column("SELECT TRIM(RDB$INDEX_NAME) FROM RDB$INDICES WHERE RDB$RELATION_NAME = 'OSOCIAL' "
                     "AND RDB$INDEX_NAME NOT STARTING WITH 'RDB$'"),
              QStringList{"IXOSOCIAL_DESCRIPCION"});
    // The keys refuse a second link of a patient to the same insurer.
    link(1, 10);
    // The row is written by plain SQL, past the entity, so the refusal is the primary key's.
    EXPECT_ANY_THROW(link(1, 10));
}

TEST_F(ObraSocialEntity, InsurersAreWrittenThroughTheirStatementsAndAskForRequiredFields)
{
    TDataEntity* e = entity("ObraSocial");
    e->Query->Append();
    F(e, "CODIGO").SetAsInteger(40);
    // The missing description stops the post with a message and an Abort before anything reaches
    // the table, as the count of 0 confirms.
    EXPECT_THROW(e->Query->Post(), Abort);
    EXPECT_EQ(problems(), QStringList{"Debe especificar un contenido para Descripción"});
    EXPECT_EQ(column("SELECT COUNT(*) FROM OSocial WHERE Codigo = 40"), QStringList{"0"});
    messages.clear();
    // The refused row is still being inserted, so filling the gap and posting again is enough; no
    // second Append is needed.
    F(e, "DESCRIPCION").SetAsString(QStringLiteral("Galeno"));
    e->Query->Post();
    ASSERT_TRUE(problems().isEmpty()) << problems().join(" | ").toStdString();
    EXPECT_EQ(column("SELECT Descripcion FROM OSocial WHERE Codigo = 40"), QStringList{"Galeno"});

    ASSERT_TRUE(e->Query->Locate(QStringLiteral("CODIGO"), 40));
    e->Query->Edit();
    // Changes the key along with the description: the update has to find the row under 40 while it
    // writes 41. The condition Codigo > 35 keeps the fixture's insurers 10, 20 and 30 out of the
    // result.
    F(e, "CODIGO").SetAsInteger(41);
    F(e, "DESCRIPCION").SetAsString(QStringLiteral("Galeno Argentina"));
    e->Query->Post();
    EXPECT_EQ(column("SELECT Codigo || ':' || Descripcion FROM OSocial WHERE Codigo > 35"),
              QStringList{"41:Galeno Argentina"});
    ASSERT_TRUE(e->Query->Locate(QStringLiteral("CODIGO"), 41));
    e->Query->Delete();
    EXPECT_EQ(column("SELECT COUNT(*) FROM OSocial WHERE Codigo > 35"), QStringList{"0"});
    EXPECT_TRUE(problems().isEmpty()) << problems().join(" | ").toStdString();
}

TEST_F(ObraSocialEntity, DeletingOrRenumberingAnInsurerReachesEveryLink)
{
    // Insurer 10 has three links across both tables and insurer 20 has two, which must come
    // through both steps unchanged.
    link(1, 10);
    link(1, 20);
    link(2, 10);
    linkProvider(100, 10);
    linkProvider(200, 20);
    TDataEntity* e = entity("ObraSocial");
    ASSERT_TRUE(e->Query->Locate(QStringLiteral("CODIGO"), 10));
    e->Query->Edit();
    F(e, "CODIGO").SetAsInteger(11);
    e->Query->Post();
    // Only the code 10 becomes 11, in ROSP and ROSM alike; patient 1 keeps the link to 20.
    EXPECT_EQ(links(), QStringList({"1:11", "1:20", "2:11"}));
    EXPECT_EQ(providerLinks(), QStringList({"100:11", "200:20"}));

    ASSERT_TRUE(e->Query->Locate(QStringLiteral("CODIGO"), 11));
    e->Query->Delete();
    // Deleting 11 removes 1:11, 2:11 and 100:11 and leaves one link in each table.
    EXPECT_EQ(links(), QStringList{"1:20"});
    EXPECT_EQ(providerLinks(), QStringList{"200:20"});
    EXPECT_EQ(column("SELECT Codigo FROM OSocial ORDER BY Codigo"), QStringList({"20", "30"}));
    EXPECT_TRUE(problems().isEmpty()) << problems().join(" | ").toStdString();
}

TEST_F(ObraSocialEntity, RenumberingAPatientOrProviderCarriesTheirLinks)
{
    // One link per parent, so that renumbering one patient or provider shows whether the other's
    // link stays put.
    link(1, 10);
    link(2, 20);
    linkProvider(100, 10);
    linkProvider(200, 30);
    TEntidadPaciente* p = paciente();
    ASSERT_TRUE(p->Query->Locate(QStringLiteral("DNI"), 1));
    p->Query->Edit();
    F(p, "DNI").SetAsInteger(5);
    p->Query->Post();
    // The list is ordered by patient, so the link moved from 1 to 5 now comes after that of
    // patient 2.
    EXPECT_EQ(links(), QStringList({"2:20", "5:10"}));

    TEntidadPrestador* pr = prestador();
    ASSERT_TRUE(pr->Query->Locate(QStringLiteral("DNI"), 200));
    pr->Query->Edit();
    F(pr, "DNI").SetAsInteger(201);
    pr->Query->Post();
    EXPECT_EQ(providerLinks(), QStringList({"100:10", "201:30"}));
    EXPECT_TRUE(problems().isEmpty()) << problems().join(" | ").toStdString();
}

TEST_F(ObraSocialEntity, APatientOrProviderWithLinksIsKeptOneWithoutIsDeleted)
{
    // The framework refuses to delete a parent row whose required key still has child rows;
    // the registered delete runs first and finds nothing left once the links are gone.
    link(1, 10);
    linkProvider(100, 10);
    TEntidadPaciente* p = paciente();
    QStringList pre;
    // Reads the statement registered for deleting a patient, still in its two pieces; the second
    // one's leading space is part of the expected value.
    dynamic_cast<TValidatedDataEntity*>(p->GetObraSocial())
        ->GetPreABM(QStringLiteral("Paciente"), UpdateKind::Delete, pre);
    EXPECT_EQ(pre, QStringList({"DELETE FROM ROSP WHERE", " Paciente = :Old_DNI"}));
    ASSERT_TRUE(p->Query->Locate(QStringLiteral("DNI"), 1));
    p->Query->Delete();
    // The refusal arrives as two messages, the reason and then the general failure, and Delete
    // returns without throwing. The queries after it confirm that both the patient and the link
    // are still there.
    EXPECT_EQ(problems(), QStringList({"No se puede realizar la modificación, el elemento está asociado a otros que debe borrar "
                                       "primero",
                                       "No se pudo realizar el cambio"}));
    EXPECT_EQ(column("SELECT DNI FROM Paciente ORDER BY DNI"), QStringList({"1", "2"}));
    EXPECT_EQ(links(), QStringList{"1:10"});

    messages.clear();
    // Reopening loads the patients afresh after the refused delete, before the second case begins.
    p->Close();
    p->Open();
    // Patient 2 has no links, so the same call now goes through without a message.
    ASSERT_TRUE(p->Query->Locate(QStringLiteral("DNI"), 2));
    p->Query->Delete();
    EXPECT_TRUE(problems().isEmpty()) << problems().join(" | ").toStdString();
    EXPECT_EQ(column("SELECT DNI FROM Paciente ORDER BY DNI"), QStringList{"1"});

    TEntidadPrestador* pr = prestador();
    ASSERT_TRUE(pr->Query->Locate(QStringLiteral("DNI"), 100));
    pr->Query->Delete();
    // Two messages again, as for the patient; the texts were compared above, so the count is
    // enough here.
    EXPECT_EQ(problems().size(), 2);
    EXPECT_EQ(providerLinks(), QStringList{"100:10"});
}

TEST_F(ObraSocialEntity, LinksShowTheInsurersNameAndNotesAsPlainText)
{
    // Gives patient 1 all three insurers to cover the three kinds of notes: rich text for 10, NULL
    // for 20 and plain text for 30.
    link(1, 10, "1234-5");
    link(1, 20, "77");
    link(1, 30);
    linkProvider(100, 10, "10%");
    struct Case {
        int osocial;
        const char* descripcion;
        const char* generales;
    };
    const Case cases[] = {
        {10, "OSEP", "Cubre ortodoncia"},
        {20, "PAMI", ""},  // no notes
        {30, "OSDE", "Autorizar por fax"},
    };
    TEntidadPaciente* p = paciente();
    // The links are obtained before GetObraSocial is asked, because the parent finds them only
    // once this instance exists.
    TRelatedDataEntity* obras = linksOf(p, "ObraSocialPaciente");
    ASSERT_TRUE(obras);
    EXPECT_EQ(p->GetObraSocial(), obras);
    EXPECT_TRUE(obras->GetDoCalcLookups());
    ASSERT_TRUE(p->Query->Locate(QStringLiteral("DNI"), 1));
    obras->Open();
    ASSERT_EQ(obras->Query->RecordCount(), 3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.osocial);
        ASSERT_TRUE(obras->Query->Locate(QStringLiteral("OSOCIAL"), c.osocial));
        EXPECT_EQ(F(obras, "Descripcion").AsString(), QString::fromUtf8(c.descripcion));
        // Insurer 10's notes lose their rich-text marks, so bold "ortodoncia" reads as plain
        // "Cubre ortodoncia". Trimming ignores a line break left at the end by the paragraph mark,
        // and NULL notes read as empty.
        EXPECT_EQ(F(obras, "ObsGenerales").AsString().trimmed(), QString::fromUtf8(c.generales));
    }

    TEntidadPrestador* pr = prestador();
    TRelatedDataEntity* deMedico = linksOf(pr, "ObraSocialPrestador");
    ASSERT_TRUE(deMedico);
    EXPECT_EQ(pr->GetObraSocial(), deMedico);
    deMedico->Open();
    // Here the links are opened first and the provider is located afterwards, so the single record
    // also shows that the open set follows its parent.
    ASSERT_TRUE(pr->Query->Locate(QStringLiteral("DNI"), 100));
    ASSERT_EQ(deMedico->Query->RecordCount(), 1);
    EXPECT_EQ(F(deMedico, "Descripcion").AsString(), "OSEP");
    EXPECT_EQ(F(deMedico, "Coseguro").AsString(), "10%");
    EXPECT_EQ(F(deMedico, "ObsGenerales").AsString().trimmed(), "Cubre ortodoncia");
}

// Takes one link of each kind through a refused post, a completed one and a look at the stored
// row; the patient's link is then also changed and deleted.
TEST_F(ObraSocialEntity, NewLinksTakeTheirParentAndAskForTheInsurer)
{
    TEntidadPaciente* p = paciente();
    TRelatedDataEntity* obras = linksOf(p, "ObraSocialPaciente");
    ASSERT_TRUE(obras);
    ASSERT_TRUE(p->Query->Locate(QStringLiteral("DNI"), 2));
    obras->Open();
    // The patient is never set by hand: the 2 in the stored row comes from the parent located
    // above.
    obras->Query->Append();
    F(obras, "SOCIO").SetAsString(QStringLiteral("A-1"));
    EXPECT_THROW(obras->Query->Post(), Abort);
    // The message uses the field's display label, "Obra Social", and not the column name.
    EXPECT_EQ(problems(), QStringList{"Debe especificar un contenido para Obra Social"});
    messages.clear();
    F(obras, "OSOCIAL").SetAsInteger(30);
    F(obras, "PRESTACION").SetAsString(QStringLiteral("Plan 310"));
    obras->Query->Post();
    EXPECT_TRUE(problems().isEmpty()) << problems().join(" | ").toStdString();
    // In SQL, joining with a NULL gives NULL, so this text can match only if all four columns were
    // stored.
    EXPECT_EQ(column("SELECT Paciente || ':' || OSocial || ':' || Socio || ':' || Prestacion FROM ROSP"),
              QStringList{"2:30:A-1:Plan 310"});
    // The name was empty while no insurer was chosen; after the post the lookup gives that of 30.
    EXPECT_EQ(F(obras, "Descripcion").AsString(), "OSDE");

    // Changing the insurer of a link goes through the modify statement's old key.
    obras->Query->Edit();
    // The link is stored as (2, 30), so the update must look for 30 while it writes 20; looking
    // for the new value would find no row.
    F(obras, "OSOCIAL").SetAsInteger(20);
    obras->Query->Post();
    EXPECT_EQ(links(), QStringList{"2:20"});
    // Deletes under the key as just changed, so the entity must by now hold 20 as the old value.
    obras->Query->Delete();
    EXPECT_TRUE(links().isEmpty());

    TEntidadPrestador* pr = prestador();
    TRelatedDataEntity* deMedico = linksOf(pr, "ObraSocialPrestador");
    ASSERT_TRUE(deMedico);
    ASSERT_TRUE(pr->Query->Locate(QStringLiteral("DNI"), 200));
    deMedico->Open();
    // The same path on ROSM: a co-payment alone is refused for want of the insurer, and nothing
    // sets the provider by hand.
    deMedico->Query->Append();
    F(deMedico, "Coseguro").SetAsString(QStringLiteral("$ 500"));
    EXPECT_THROW(deMedico->Query->Post(), Abort);
    EXPECT_EQ(problems(), QStringList{"Debe especificar un contenido para Obra Social"});
    messages.clear();
    F(deMedico, "OSocial").SetAsInteger(10);
    deMedico->Query->Post();
    EXPECT_TRUE(problems().isEmpty()) << problems().join(" | ").toStdString();
    // The 200 comes from the located provider, the 10 from the second attempt, and the co-payment
    // was kept from the refused one.
    EXPECT_EQ(column("SELECT Prestador || ':' || OSocial || ':' || Coseguro FROM ROSM"), QStringList{"200:10:$ 500"});
}
