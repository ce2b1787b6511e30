// The service catalogue and the services per odontogram on embedded Firebird: tables and
// statements, the cascades of the other entities' rows and their refusals, the new row, the
// service chosen, the tooth check, the performed date's text, the row's operation for the
// charts, the odontogram refreshed after a change and the over-long drawing refused.
#include "dental/prestaciones/tests/PrestacionFixture.h"

#include "dental/charts/Diente.h"

#include "platform/core/DateTime.h"
#include "platform/core/Exceptions.h"

#include <functional>

using namespace prestaciones_test;

namespace {

// Every service row as "Odontograma|Numero|Medico|Operacion|Paciente|OSocial|Realizador|first 8 of Representacion".
const char* const kRows =
    "SELECT Odontograma || '|' || Numero || '|' || COALESCE(Medico, '') || '|' || Operacion || '|' || "
    "COALESCE(Paciente, '') || '|' || COALESCE(OSocial, '') || '|' || COALESCE(Realizador, '') || '|' || "
    "COALESCE(SUBSTRING(Representacion FROM 1 FOR 8), '') FROM OpOdontograma ORDER BY Odontograma, Numero";

// Runs a change that the framework may refuse.
void refusable(const std::function<void()>& fn)
{
    // Swallows just Abort, the exception of a refused change. Another exception still fails the
    // test, and the caller checks separately whether a refusal was reported.
    try {
        fn();
    } catch (const qx::Abort&) {
    }
}

}  // namespace

TEST_F(PrestacionFixture, TablesAndTheStatementsOfBothEntities)
{
    // Counts by name prefix, so an index added or lost changes the 5.
    EXPECT_EQ(column("SELECT COUNT(*) FROM RDB$INDICES WHERE RDB$INDEX_NAME STARTING WITH 'IXOPODONTOGRAMA_'"),
              QStringList{"5"});
    EXPECT_EQ(column("SELECT COUNT(*) FROM RDB$GENERATORS WHERE RDB$GENERATOR_NAME = 'GENNUMEROPO'"), QStringList{"1"});

    // The catalogue: insert, renumber with a new drawing, delete.
    TDataEntity* c = get("PrestacionOdontologica");
    c->Open();
    EXPECT_EQ(c->NombreEntidad(true), "P. Odontoló&gicas");
    EXPECT_EQ(c->SortGroupCount(), 2);
    c->Query->Append();
    F(c, "CODIGO").SetAsInteger(30);
    F(c, "DESCRIPCION").SetAsString(QStringLiteral("Extracción"));
    F(c, "TIPOOPERACION").SetAsInteger(2);
    // Two records of 46 characters behind an eight-digit prefix give the length of 100 expected
    // below.
    F(c, "REPRESENTACION").SetAsString(Representation(OpRecord(2, {11}, 2), OpRecord(2, {11})));
    F(c, "OBS").SetAsString(QStringLiteral("Con anestesia"));
    c->Query->Post();
    EXPECT_EQ(column("SELECT Codigo || '|' || Descripcion || '|' || TipoOperacion || '|' || CHAR_LENGTH(Representacion) "
                     "|| '|' || CAST(Obs AS VARCHAR(20)) FROM PrestacionO WHERE Codigo = 30"),
              QStringList{"30|Extracción|2|100|Con anestesia"});
    // Found again by key, so the edit does not depend on where Post left the cursor.
    ASSERT_TRUE(c->Query->Locate(QStringLiteral("CODIGO"), 30));
    c->Query->Edit();
    // Changes the key itself, so the update has to find the stored row by its old code, 30.
    F(c, "CODIGO").SetAsInteger(31);
    F(c, "TIPOOPERACION").SetAsInteger(3);
    c->Query->Post();
    // The condition also catches a row left under 30: an update that inserted a second row would
    // give two lines here.
    EXPECT_EQ(column("SELECT Codigo || '|' || TipoOperacion FROM PrestacionO WHERE Codigo >= 30"), QStringList{"31|3"});
    c->Query->Delete();
    EXPECT_EQ(column("SELECT COUNT(*) FROM PrestacionO WHERE Codigo >= 30"), QStringList{"0"});

    // The services: a row numbered from the generator, changed, deleted; the drawing goes
    // into Representacion through the alias.
    TRelatedDataEntity* o = odontograma(1);
    TEntidadPrestacionOdontograma* s = servicios(o);
    EXPECT_EQ(s->NombreEntidad(true), "Pr&estaciones Odontograma");
    s->Query->Append();
    // Choosing the service is enough to fill the drawing. The test sets none, yet the stored row
    // below has the one of service 5.
    F(s, "OPERACION").SetAsInteger(5);
    F(s, "DIENTE").SetAsInteger(36);
    F(s, "CARAS").SetAsString(QStringLiteral("DO"));
    F(s, "OBS").SetAsString(QStringLiteral("Caries"));
    s->Query->Post();
    // The number is not set by the test either. It is read back from the table to compare it with
    // the generator.
    const QString numero = column("SELECT Numero FROM OpOdontograma").value(0);
    ASSERT_FALSE(numero.isEmpty());
    // An increment of 0 reads the generator without advancing it, so it must still equal the
    // number just used.
    EXPECT_EQ(column("SELECT GEN_ID(genNumeroPO, 0) FROM RDB$DATABASE"), QStringList{numero});
    EXPECT_EQ(column("SELECT Odontograma || '|' || Diente || '|' || Caras || '|' || Operacion || '|' || Representacion "
                     "|| '|' || CAST(Obs AS VARCHAR(20)) FROM OpOdontograma"),
              QStringList{QStringLiteral("1|36|DO   |5|%1|Caries").arg(Representation(Circle(11, 2), Circle(11, 1)))});
    ASSERT_TRUE(s->Query->Locate(QStringLiteral("NUMERO"), numero.toInt()));
    s->Query->Edit();
    // Moves the tooth and marks the row performed in one update, to show that the changed fields
    // are stored together.
    F(s, "DIENTE").SetAsInteger(37);
    F(s, "REALIZADA").SetAsDateTime(EncodeDate(2024, 3, 1));
    F(s, "REALIZADOR").SetAsInteger(200);
    s->Query->Post();
    EXPECT_EQ(column("SELECT Diente || '|' || Realizador || '|' || CAST(Realizada AS DATE) FROM OpOdontograma"),
              QStringList{"37|200|2024-03-01"});
    ASSERT_TRUE(s->Query->Locate(QStringLiteral("NUMERO"), numero.toInt()));
    s->Query->Delete();
    EXPECT_EQ(column("SELECT COUNT(*) FROM OpOdontograma"), QStringList{"0"});
}

TEST_F(PrestacionFixture, OtherEntitiesChangesReachTheServiceRows)
{
    // Each case makes one change through another entity and gives the service rows expected
    // afterwards, in the format of kRows, and whether the refusal message must appear.
    struct Case {
        const char* why;
        std::function<void(PrestacionFixture&)> change;
        QStringList rows;
        bool refused;
    };
    // The start of service 5's drawing, which is the length of its first record. Service 6 has
    // 00000048, so the prefix tells which drawing a row holds.
    const QString r5 = QStringLiteral("00000046");
    const Case cases[] = {
        {"odontogram with service rows: refused, every row kept",
         [](PrestacionFixture& t) { refusable([&] { t.odontograma(1)->Query->Delete(); }); },
         {"1|1|100|5|1|8||" + r5, "1|2|100|6|1|8|200|00000048"},
         true},
        {"odontogram without service rows: deleted",
         [](PrestacionFixture& t) {
             // Odontogram 2 has no service rows, so it goes, and the rows of odontogram 1 must not
             // be touched.
             t.odontograma(2)->Query->Delete();
             EXPECT_EQ(t.column("SELECT COUNT(*) FROM Odontograma WHERE Codigo = 2"), QStringList{"0"});
         },
         {"1|1|100|5|1|8||" + r5, "1|2|100|6|1|8|200|00000048"},
         false},
        {"catalogue service in use: refused",
         [](PrestacionFixture& t) {
             // Service 5 is on row 1, so both the catalogue entry and the row have to stay.
             TDataEntity* c = t.get("PrestacionOdontologica");
             c->Open();
             ASSERT_TRUE(c->Query->Locate(QStringLiteral("CODIGO"), 5));
             refusable([&] { c->Query->Delete(); });
         },
         {"1|1|100|5|1|8||" + r5, "1|2|100|6|1|8|200|00000048"},
         true},
        {"catalogue service whose code is an odontogram's with rows, unused: deleted",
         [](PrestacionFixture& t) {
             // Code 1 is unused as a service but is also the odontogram of both rows. A check that
             // compared it with the wrong column would refuse this deletion.
             TDataEntity* c = t.get("PrestacionOdontologica");
             c->Open();
             ASSERT_TRUE(c->Query->Locate(QStringLiteral("CODIGO"), 1));
             c->Query->Delete();
             EXPECT_EQ(t.column("SELECT COUNT(*) FROM PrestacionO WHERE Codigo = 1"), QStringList{"0"});
         },
         {"1|1|100|5|1|8||" + r5, "1|2|100|6|1|8|200|00000048"},
         false},
        {"catalogue service renumbered with a new drawing",
         [](PrestacionFixture& t) {
             TDataEntity* c = t.get("PrestacionOdontologica");
             c->Open();
             ASSERT_TRUE(c->Query->Locate(QStringLiteral("CODIGO"), 5));
             c->Query->Edit();
             F(c, "CODIGO").SetAsInteger(7);
             // The two-letter text makes the first record 48 characters instead of 46. Row 1 must
             // therefore show 7 and 00000048, which proves that both the code and the drawing
             // reached it.
             F(c, "REPRESENTACION").SetAsString(Representation(OpRecord(13, {11}, 2, QStringLiteral("ab")), Circle(11)));
             c->Query->Post();
         },
         {"1|1|100|7|1|8||00000048", "1|2|100|6|1|8|200|00000048"},
         false},
        {"provider deleted",
         [](PrestacionFixture& t) {
             // Provider 200 is on row 2 as performer and 100 is on both rows as Medico. Deleting
             // them keeps the rows and puts 0 in those columns, while the empty performer of row 1
             // stays empty.
             TDataEntity* p = t.get("Prestador");
             p->Open();
             ASSERT_TRUE(p->Query->Locate(QStringLiteral("DNI"), 200));
             p->Query->Delete();
             ASSERT_TRUE(p->Query->Locate(QStringLiteral("DNI"), 100));
             p->Query->Delete();
         },
         {"1|1|0|5|1|8||" + r5, "1|2|0|6|1|8|0|00000048"},
         false},
        {"provider renumbered",
         [](PrestacionFixture& t) {
             TDataEntity* p = t.get("Prestador");
             p->Open();
             // One pass for each column: 100 to 101 must reach Medico on both rows, and 200 to 202
             // the performer of row 2.
             for (auto [from, to] : {std::pair{100, 101}, std::pair{200, 202}}) {
                 ASSERT_TRUE(p->Query->Locate(QStringLiteral("DNI"), from));
                 p->Query->Edit();
                 F(p, "DNI").SetAsInteger(to);
                 p->Query->Post();
             }
         },
         {"1|1|101|5|1|8||" + r5, "1|2|101|6|1|8|202|00000048"},
         false},
        {"insurer named on service rows: refused",
         [](PrestacionFixture& t) {
             // Insurer 8 is on both rows, so its deletion has to be refused.
             TDataEntity* os = t.get("ObraSocial");
             os->Open();
             ASSERT_TRUE(os->Query->Locate(QStringLiteral("CODIGO"), 8));
             refusable([&] { os->Query->Delete(); });
         },
         {"1|1|100|5|1|8||" + r5, "1|2|100|6|1|8|200|00000048"},
         true},
        {"insurer whose code is an odontogram's with rows, unused: deleted",
         [](PrestacionFixture& t) {
             // As with the service of code 1: the number matches the rows' odontogram but no row's
             // insurer, so the deletion must go through.
             TDataEntity* os = t.get("ObraSocial");
             os->Open();
             ASSERT_TRUE(os->Query->Locate(QStringLiteral("CODIGO"), 1));
             os->Query->Delete();
             EXPECT_EQ(t.column("SELECT COUNT(*) FROM OSocial WHERE Codigo = 1"), QStringList{"0"});
         },
         {"1|1|100|5|1|8||" + r5, "1|2|100|6|1|8|200|00000048"},
         false},
        {"insurer renumbered",
         [](PrestacionFixture& t) {
             TDataEntity* os = t.get("ObraSocial");
             os->Open();
             ASSERT_TRUE(os->Query->Locate(QStringLiteral("CODIGO"), 8));
             os->Query->Edit();
             // Both rows must follow from 8 to 9, with their other columns as they were.
             F(os, "CODIGO").SetAsInteger(9);
             os->Query->Post();
         },
         {"1|1|100|5|1|9||" + r5, "1|2|100|6|1|9|200|00000048"},
         false},
        {"patient's insurer link deleted",
         [](PrestacionFixture& t) {
             auto* p = qobject_cast<TRelatedDataEntity*>(t.get("Paciente"));
             p->Open();
             // The patient is positioned before the links are filtered by it, so the link found is
             // that of patient 1.
             ASSERT_TRUE(p->Query->Locate(QStringLiteral("DNI"), 1));
             auto* l = qobject_cast<TRelatedDataEntity*>(t.get("ObraSocialPaciente"));
             l->SetFilterParent(p);
             l->Open();
             ASSERT_TRUE(l->Query->Locate(QStringLiteral("OSOCIAL"), 8));
             // Just the link goes, not the insurer. The rows of the patient that named it are kept
             // with 0 as their insurer.
             l->Query->Delete();
         },
         {"1|1|100|5|1|0||" + r5, "1|2|100|6|1|0|200|00000048"},
         false},
        {"patient renumbered",
         [](PrestacionFixture& t) {
             TDataEntity* p = t.get("Paciente");
             p->Open();
             ASSERT_TRUE(p->Query->Locate(QStringLiteral("DNI"), 1));
             p->Query->Edit();
             // The new number has to reach Paciente on both service rows, although the edit is
             // made on the patient.
             F(p, "DNI").SetAsInteger(11);
             p->Query->Post();
         },
         {"1|1|100|5|11|8||" + r5, "1|2|100|6|11|8|200|00000048"},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // The entities are released before the tables are emptied, so no open one carries rows of
        // the previous case into this one.
        releaseAll();
        for (const char* table : {"OpOdontograma", "Odontograma", "ROSP", "OSocial", "PrestacionO", "Paciente", "Prestador"})
            exec(QStringLiteral("DELETE FROM %1").arg(QLatin1String(table)));
        // Cases change or delete the seeded rows, so the data is built anew for each. The service
        // and the insurer of code 1 added after it are there for the cases that delete an unused
        // code.
        seed();
        addService(1, "Consulta", 13, Representation(Circle(11, 2), Circle(11, 1)));
        exec("INSERT INTO OSocial (Codigo, Descripcion) VALUES (1, 'Obra Social Uno')");
        // Row 1 is planned and row 2 performed. Between them they cover an empty and a filled
        // performer, and two different services.
        addRow(1, 1, 5, 11, "", nullptr, 8);
        addRow(1, 2, 6, 21, "", "2024-02-02 10:00:00", 8);
        // Messages from setting up or from the case before must not count as this one's refusal.
        messages.clear();
        c.change(*this);
        EXPECT_EQ(column(kRows), c.rows);
        // Compared both ways: a refusal without its message fails, and so does the message on a
        // change that should go through.
        EXPECT_EQ(texts().contains(QString::fromUtf8(kRefused)), c.refused) << texts().join(u'|').toStdString();
    }
}

TEST_F(PrestacionFixture, ANewRowAndTheServiceChosen)
{
    TRelatedDataEntity* o = odontograma(1);
    TEntidadPrestacionOdontograma* s = servicios(o);
    // Taken before the row is added, so that its date can be bounded from both sides.
    const TDateTime before = Now();
    s->Query->Append();
    // Dates count in days, so 1.0 / 86400 is one second, which allows for rounding.
    EXPECT_GE(F(s, "FECHA").AsDateTime(), before - 1.0 / 86400);
    EXPECT_LE(F(s, "FECHA").AsDateTime(), Now() + 1.0 / 86400);
    // None of these values is set by the test; they are filled in when the row is added under
    // odontogram 1.
    EXPECT_EQ(F(s, "ODONTOGRAMA").AsInteger(), 1);
    EXPECT_EQ(F(s, "PACIENTE").AsInteger(), 1);
    EXPECT_EQ(F(s, "MEDICO").AsInteger(), 100);
    EXPECT_EQ(F(s, "OSOCIAL").AsInteger(), 8);
    EXPECT_TRUE(messages.isEmpty()) << texts().join(u'|').toStdString();

    const QString circle = Representation(Circle(11, 2), Circle(11, 1));
    // The bridge spans two teeth, so its drawing differs from the circle's and shows which service
    // was last taken.
    const QString bridge = Representation(OpRecord(17, {11, 13}, 2), OpRecord(17, {11, 13}, 1));
    struct Case {
        int operacion;
        bool accepted;           // the lookup refuses a code the catalogue lacks
        QString representacion;  // afterwards
    } cases[] = {{5, true, circle}, {6, true, bridge}, {99, false, bridge}, {0, false, bridge}, {-3, false, bridge}};
    // The cases share one row and depend on their order. After 5 and then 6 the drawing is the
    // bridge, and the refused 99, 0 and -3 must leave it so.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.operacion);
        bool threw = false;
        try {
            // A refused code is reported by an exception; its type does not matter here, just that
            // it is thrown.
            F(s, "OPERACION").SetAsInteger(c.operacion);
        } catch (const std::exception&) {
            threw = true;
        }
        EXPECT_EQ(!threw, c.accepted);
        EXPECT_EQ(F(s, "REPRESENTACIONES").AsString(), c.representacion);
    }
    s->Query->Cancel();
    // Under an odontogram without provider or insurer the row has none either.
    releaseAll();
    // Starts from new entities under another odontogram, so nothing from the first row can pass
    // for a default of this one.
    s = servicios(odontograma(2));
    s->Query->Append();
    EXPECT_EQ(F(s, "PACIENTE").AsInteger(), 2);
    EXPECT_EQ(F(s, "MEDICO").AsInteger(), 200);
    EXPECT_EQ(F(s, "OSOCIAL").AsInteger(), 0);
    s->Query->Cancel();
}

TEST_F(PrestacionFixture, TeethAreCheckedBySectorAndPosition)
{
    // The tens digit is the sector and the units digit the position. So 19 is sector 1 with
    // position 9 and fails on the tooth, while 48 passes. From sector 5 on the positions stop at
    // 5: 85 passes and 86 fails.
    const QString sectores = QStringLiteral("Los sectores válidos son del 1 al 8");
    const QString dientes =
        QStringLiteral("Los dientes válidos son del 1 al 8, hasta el sector 4, y del 1 al 5 para los demás sectores");
    // Where both digits are wrong, as in 0, the sector's message is expected, so the sector is
    // checked first. A null last tooth is accepted.
    struct Case {
        const char* field;
        qx::Variant value;
        QString error;  // empty: accepted
    } cases[] = {
        {"DIENTE", 19, dientes},   {"DIENTE", 0, sectores},  {"DIENTE", 56, dientes},  {"DIENTE", 86, dientes},
        {"DIENTE", 90, sectores},  {"DIENTE", 10, dientes},  {"DIENTE", 48, {}},       {"DIENTE", 85, {}},
        {"DIENTE", 11, {}},        {"DIENTE", 18, {}},       {"DIENTE", -11, sectores}, {"DIENTEAUXILIAR", 49, dientes},
        {"DIENTEAUXILIAR", 75, {}}, {"DIENTEAUXILIAR", qx::Variant::Null(), {}},
    };
    TEntidadPrestacionOdontograma* s = servicios(odontograma(1));
    s->Query->Append();
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 %2").arg(QLatin1String(c.field), c.value.toString()).toStdString());
        Field& f = F(s, c.field);
        // A refused value first, so that an accepted one has a mark to remove.
        try {
            // 99 has sector 9 and so is refused. The exception is expected and dropped; what
            // counts is the mark it leaves, asserted next.
            f.SetAsInteger(99);
        } catch (const std::exception&) {
        }
        ASSERT_EQ(s->InvalidCount(), 1);
        QString error;
        try {
            // Set as a variant so that the null case goes through the same path as the numbers.
            f.SetValue(c.value);
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
        }
        EXPECT_EQ(error, c.error);
        if (c.error.isEmpty()) {
            EXPECT_EQ(s->InvalidCount(), 0);
        } else {
            // A second refusal replaces the first instead of adding to it. For 19, the sector
            // message left by 99 must have given way to the tooth message.
            ASSERT_EQ(s->InvalidCount(), 1);
            EXPECT_EQ(s->GetInvalidField(0), &f);
            EXPECT_EQ(s->GetInvalidMessage(0), c.error);
        }
        // Clears a refused case's mark, since the next one expects to find just one after its own
        // 99.
        s->RemoveInvalid(&f);
    }
    s->Query->Cancel();
}

TEST_F(PrestacionFixture, ThePerformedDateAsText)
{
    TEntidadPrestacionOdontograma* s = servicios(odontograma(1));
    s->Query->Append();
    Field& f = F(s, "REALIZADA");
    // A new row has no performed date, and both the shown and the edited text are empty.
    EXPECT_EQ(f.DisplayText(), "");
    EXPECT_EQ(f.Text(), "");
    // A stored zero counts as no date, so it must not appear as the day on which the calendar
    // starts.
    f.SetAsDateTime(0);
    EXPECT_EQ(f.DisplayText(), "");
    EXPECT_EQ(f.Text(), "");
    f.SetText(QStringLiteral("05/03/2024 14:30"));
    // The text is read day first: 05/03 is 5 March, not 3 May. The half past two is kept as the
    // fraction of the day.
    EXPECT_DOUBLE_EQ(f.AsDateTime(), EncodeDate(2024, 3, 5) + EncodeTime(14, 30, 0));
    EXPECT_EQ(f.DisplayText(), "05/03/2024 14:30");
    EXPECT_EQ(f.Text(), f.AsString());
    // A text that is no date changes nothing and says nothing.
    f.SetText(QStringLiteral("mañana"));
    EXPECT_DOUBLE_EQ(f.AsDateTime(), EncodeDate(2024, 3, 5) + EncodeTime(14, 30, 0));
    EXPECT_TRUE(messages.isEmpty());
    s->Query->Cancel();
}

TEST_F(PrestacionFixture, EveryRowOffersTheOperationItDraws)
{
    TEntidadPrestacionOdontograma* s = servicios(odontograma(1));
    s->Query->Append();
    // The number comes back as the operation's tag, checked further down, and so links a drawn
    // operation to its row.
    F(s, "NUMERO").SetAsInteger(7);
    // The done and planned records have different types, 1 and 3, so the type of the result shows
    // which half of the drawing was read.
    const QString done = OpRecord(1, {11}, 2);
    const QString todo = OpRecord(3, {11}, 1);
    const QString bridge = OpRecord(17, {11, 13});
    // The prefix gives the length of the first record. With 46, a done row reads the 46 characters
    // after the prefix and a planned one starts at 8 + 46 = 54. Letters count as 46. A negative
    // number counts as 0, so the planned record follows the prefix directly and the done one is
    // empty. With 9999 nothing is left for the planned record.
    struct Case {
        const char* why;
        QString representacion;
        bool done;
        int diente;
        // The last tooth of a bridge. When it is null the bridge ends where it starts, so 24 gives
        // 24 and 24.
        qx::Variant auxiliar;
        const char* caras;
        bool built;
        int type, estado;
        QList<int> teeth;
        // The faces come back in a fixed order: OD is read as DO.
        const char* carasAfterwards;
    } cases[] = {
        {"to do", Representation(done, todo), false, 36, {}, "DO", true, 3, eoActiva, {36}, "DO"},
        {"done", Representation(done, todo), true, 36, {}, "OD", true, 1, eoPrevia, {36}, "DO"},
        {"bridge with its last tooth", Representation(bridge, bridge), false, 24, 26, "", true, 17, eoActiva, {24, 26}, ""},
        {"bridge without it", Representation(bridge, bridge), true, 24, {}, "M", true, 17, eoPrevia, {24, 24}, "M"},
        {"prefix of letters: 46", QStringLiteral("abcdefgh") + done + todo, false, 12, {}, "", true, 3, eoActiva, {12}, ""},
        {"negative prefix: 0", QStringLiteral("-0000010") + todo, false, 12, {}, "", true, 3, eoActiva, {12}, ""},
        {"negative prefix, done: nothing", QStringLiteral("-0000010") + todo, true, 12, {}, "", false, 0, 0, {}, ""},
        {"length beyond the text, to do: nothing", QStringLiteral("00009999") + done, false, 12, {}, "", false, 0, 0, {}, ""},
        {"length beyond the text, done", QStringLiteral("00009999") + done, true, 12, {}, "", true, 1, eoPrevia, {12}, ""},
        {"empty", QString(), false, 12, {}, "", false, 0, 0, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        F(s, "REPRESENTACIONES").SetAsString(c.representacion);
        F(s, "DIENTE").SetAsInteger(c.diente);
        // A case that leaves the value out stands for null, which clears the last tooth left by
        // the case before.
        F(s, "DIENTEAUXILIAR").SetValue(c.auxiliar.isUnassigned() ? qx::Variant::Null() : c.auxiliar);
        F(s, "CARAS").SetAsString(QString::fromLatin1(c.caras));
        ASSERT_EQ(s->ArmarOperacion(c.done), c.built);
        // When nothing was built there is no new operation to look at, so the checks on it are
        // skipped.
        if (!c.built) continue;
        const TOperacion& op = s->Operacion();
        EXPECT_EQ(int(op.OperationType()), c.type);
        EXPECT_EQ(int(op.Estado()), c.estado);
        EXPECT_EQ(op.Tag(), 7);
        QList<int> teeth;
        for (int i = 0; i < op.CantDientes(); ++i) teeth << op.GetDiente(i)->getNum();
        // The record names tooth 11, but the operation must be on the teeth of the row, such as
        // 36.
        EXPECT_EQ(teeth, c.teeth);
        EXPECT_EQ(CarasToStr(op.getAfCaras()), QString::fromLatin1(c.carasAfterwards));
    }
    // A malformed record is an error for the caller and nothing for the charts.
    F(s, "REPRESENTACIONES").SetAsString(Representation(done, QStringLiteral("v3garbled")));
    // Built directly, the error reaches the caller. The next test covers the calculated field,
    // which turns it into an empty record.
    EXPECT_THROW(s->ArmarOperacion(false), qx::EConvertError);
    s->Query->Cancel();
}

TEST_F(PrestacionFixture, TheCalculatedRecordDrawsStoredRowsAndSkipsUnreadableOnes)
{
    addRow(1, 1, 5, 36, "D");
    addRow(1, 2, 5, 37, "", "2024-02-02 10:00:00");
    addRow(1, 3, 5, 38);
    // A zero prefix puts the planned record right after it. As row 3 is not performed, the
    // unreadable text is what gets read.
    exec("UPDATE OpOdontograma SET Representacion = '00000000v3garbled' WHERE Numero = 3");
    QStringList logged;
    SetEntityLogProc([&](const QString& l) { logged << l; });
    TEntidadPrestacionOdontograma* s = servicios(odontograma(1));
    QStringList records, done;
    // Going through the rows twice calculates their fields again, which would repeat the log line
    // if it were not held back.
    for (int pass = 0; pass < 2; ++pass)
        for (s->Query->First(); !s->Query->Eof(); s->Query->Next()) {
            records << F(s, "Representacion").AsString();
            done << F(s, "RealizadaBool").AsString();
        }
    // The callback refers to the local list, so it must be removed before that list goes out of
    // scope.
    SetEntityLogProc(nullptr);
    // Three rows in two passes. Asserted first because the checks below index into the list.
    ASSERT_EQ(records.size(), 6);
    TOperacion op;
    // The record is loaded back to check what a chart would draw: the row's own tooth, its state
    // and its number as tag.
    op.Load(records[0]);
    EXPECT_EQ(op.GetDiente(0)->getNum(), 36);
    EXPECT_EQ(op.Estado(), eoActiva);
    EXPECT_EQ(op.Tag(), 1);
    op.Load(records[1]);
    EXPECT_EQ(op.GetDiente(0)->getNum(), 37);
    EXPECT_EQ(op.Estado(), eoPrevia);
    // The unreadable row gives an empty record and does not stop the rows around it from being
    // read.
    EXPECT_EQ(records[2], "");
    EXPECT_EQ(done.mid(0, 3), (QStringList{"False", "True", "False"}));
    // One line for the unreadable text, however often the row is shown.
    EXPECT_EQ(logged.filter(QStringLiteral("ilegible")).size(), 1) << logged.join(u'\n').toStdString();
}

TEST_F(PrestacionFixture, StoringOrDeletingARowRefreshesTheOdontogramInPlace)
{
    // More odontograms for the same patient, so that a refresh which lost its place could end on a
    // different one.
    exec("INSERT INTO Odontograma (Codigo, Paciente, Fecha, Medico) VALUES (3, 1, '2024-01-07', 100)");
    exec("INSERT INTO Odontograma (Codigo, Paciente, Fecha, Medico) VALUES (4, 1, '2024-01-08', 100)");
    addRow(3, 1, 5, 11);
    addRow(3, 2, 5, 12);
    addRow(3, 3, 5, 13);
    TRelatedDataEntity* o = odontograma(3);
    TEntidadPrestacionOdontograma* s = servicios(o);
    const int odontoRow = o->Query->RecNo();
    // The row in the middle is edited, so a cursor that fell back to the first or last row would
    // be noticed.
    ASSERT_TRUE(s->Query->Locate(QStringLiteral("NUMERO"), 2));
    // Another workstation changes the odontogram meanwhile: the refresh brings it.
    exec("UPDATE Odontograma SET Medico = 200 WHERE Codigo = 3");
    s->Query->Edit();
    F(s, "CARAS").SetAsString(QStringLiteral("V"));
    s->Query->Post();
    EXPECT_EQ(o->Query->RecNo(), odontoRow);
    EXPECT_EQ(F(o, "CODIGO").AsInteger(), 3);
    // The provider was changed by plain SQL, so seeing 200 proves that the odontogram was read
    // again from the database.
    EXPECT_EQ(F(o, "MEDICO").AsInteger(), 200);
    EXPECT_EQ(F(s, "NUMERO").AsInteger(), 2);
    // Trimmed because the column pads its text with blanks.
    EXPECT_EQ(F(s, "CARAS").AsString().trimmed(), "V");

    // Set back to 100 so that the refresh after the deletion can be told from the one after the
    // edit.
    exec("UPDATE Odontograma SET Medico = 100 WHERE Codigo = 3");
    ASSERT_TRUE(s->Query->Locate(QStringLiteral("NUMERO"), 1));
    s->Query->Delete();
    // The odontogram must keep its place after a deletion too, and the two remaining services are
    // still listed.
    EXPECT_EQ(o->Query->RecNo(), odontoRow);
    EXPECT_EQ(F(o, "MEDICO").AsInteger(), 100);
    EXPECT_EQ(s->Query->RecordCount(), 2);
    EXPECT_EQ(column("SELECT COUNT(*) FROM OpOdontograma WHERE Odontograma = 3"), QStringList{"2"});
}

TEST_F(PrestacionFixture, AnOverLongDrawingIsRefusedAndTheRowStaysInEdit)
{
    TDataEntity* c = get("PrestacionOdontologica");
    c->Open();
    ASSERT_TRUE(c->Query->Locate(QStringLiteral("CODIGO"), 5));
    c->Query->Edit();
    // Each text adds 40 characters to a 46-character record: 8 + 86 + 86 = 180, well over the 120
    // that fit.
    const QString longer = Representation(OpRecord(13, {11}, 2, QString(40, u'x')), OpRecord(13, {11}, 1, QString(40, u'y')));
    ASSERT_GT(longer.size(), 120);
    F(c, "REPRESENTACION").SetAsString(longer);
    EXPECT_EQ(F(c, "REPRESENTACION").AsString(), longer);  // never cut
    EXPECT_THROW(c->Query->Post(), qx::Abort);
    // One message and no more: the refusal comes before the statement is sent, without a database
    // error on top.
    EXPECT_EQ(texts(), QStringList{"La representación es demasiado larga (máximo 120 caracteres)"});
    // Staying in edit keeps what was typed, so the drawing can be shortened and posted again, as
    // done below.
    EXPECT_EQ(c->Query->State(), DataSetState::Edit);
    EXPECT_EQ(column("SELECT CHAR_LENGTH(Representacion) FROM PrestacionO WHERE Codigo = 5"), QStringList{"100"});
    // Exactly 120 is stored.
    const QString exact = longer.left(120);
    F(c, "REPRESENTACION").SetAsString(exact);
    c->Query->Post();
    EXPECT_EQ(column("SELECT CHAR_LENGTH(Representacion) FROM PrestacionO WHERE Codigo = 5"), QStringList{"120"});
}
