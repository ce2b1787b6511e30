// Charts and service rows in step: posting an odontogram adds, deletes and changes the rows
// of its catalogued operations after the user's answers, once the odontogram row is stored;
// storing or deleting a service row while its odontogram is browsed puts the change on the
// chart when the user agrees.
#include "dental/prestaciones/tests/PrestacionFixture.h"

#include "dental/charts/ChartModel.h"
#include "dental/charts/Diente.h"

#include "platform/core/DateTime.h"

#include <QCoreApplication>

using namespace prestaciones_test;

namespace {

// Builds the chart blob the tests post and store. The header goes in as single bytes; after it
// each record is written as two-byte characters, low byte first, preceded by its length as eight
// digits. The length counts characters, not bytes: a record of 40 characters gets "00000040" and
// then takes 80 bytes.
QByteArray Chart(const QStringList& records)
{
    QByteArray b("EOdontograma 2.0:");
    for (const QString& r : records) {
        const QString n = QString::number(r.size()).rightJustified(8, u'0');
        for (const QString& t : {n, r})
            for (QChar c : t) b.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
    }
    return b;
}

// The faces a record marks on its first tooth, as the rows write them.
QString FacesOf(const QString& record)
{
    // The expected faces come from loading the record through the chart model, so the expectations
    // follow the model's own face computation instead of a fixed string. A record that yields no
    // operation gives an empty string.
    dental::ChartModel m;
    m.Load(Chart({record}));
    return m.GetOpCount() ? CarasToStr(m.GetOperacion(0)->getAfCaras()) : QString();
}

// The operations of a chart as "type:tooth[-tooth]:state".
QStringList Ops(const QByteArray& blob)
{
    dental::ChartModel m;
    m.Load(blob);
    QStringList out;
    // The list keeps the chart's own order, so comparisons with it check the order of the
    // operations too. A planned bridge of type 17 from 24 to 26 reads "17:24-26:1"; a single-tooth
    // operation has no dash part.
    for (int i = 0; i < m.GetOpCount(); ++i) {
        const TOperacion* op = m.GetOperacion(i);
        QString s = QStringLiteral("%1:%2").arg(int(op->OperationType())).arg(op->GetDiente(0)->getNum());
        if (op->CantDientes() > 1) s += QStringLiteral("-%1").arg(op->GetDiente(1)->getNum());
        out << s + QStringLiteral(":%1").arg(int(op->Estado()));
    }
    return out;
}

// The first four are asked when a chart is posted, in the order apply, delete, add, modify,
// leaving out those with nothing to do. The last one is asked after a service row was stored or
// deleted.
const char* const kAplicar = "¿Desea aplicar los cambios a los registros de prestaciones?";
const char* const kBorrar = "¿Desea borrar registros de prestaciones?";
const char* const kAgregar = "¿Desea agregar registros de prestaciones?";
const char* const kModificar = "¿Desea modificar los registros de prestaciones?";
const char* const kAlOdontograma = "¿Aplicar los cambios al odontograma?";

// Replaces the dialogs with scripted answers and reads the tables with plain SQL, so that results
// are checked in the database and not through the entities under test.
class Sync : public PrestacionFixture {
public:
    QList<int> answers;  // taken in order; mrYes when empty

    void SetUp() override
    {
        PrestacionFixture::SetUp();
        SetDialogHook([this](const QString& msg, TMsgDlgType type, TMsgDlgButtons buttons) {
            messages.append({msg, type, buttons});
            // With the script used up, further questions get Yes. An unexpected question therefore
            // does not stop a test; it shows only in the recorded messages.
            return answers.isEmpty() ? int(mrYes) : answers.takeFirst();
        });
        // A catalogued service for text operations, needed by the case where only the text of an
        // operation changes. Its rows carry 9 as Operacion.
        addService(9, "Nota", otTexto, Representation(OpRecord(otTexto, {11}, 2), OpRecord(otTexto, {11}, 1)));
    }
    // Service rows of the odontogram as "Diente|DienteAuxiliar|Operacion|Caras|performed|Realizador".
    QStringList rowsOf(int odontograma)
    {
        // In SQL a NULL operand makes the whole concatenation NULL, hence the COALESCE around the
        // nullable columns. A planned bridge row reads "13|15|6|faces|0|", with nothing after the
        // last bar while nobody has performed it.
        return column(QStringLiteral(
                          "SELECT Diente || '|' || COALESCE(DienteAuxiliar, '') || '|' || Operacion || '|' || "
                          "TRIM(COALESCE(Caras, '')) || '|' || IIF(Realizada IS NULL, 0, 1) || '|' || "
                          "COALESCE(Realizador, '') FROM OpOdontograma WHERE Odontograma = %1 ORDER BY Diente, Numero")
                          .arg(odontograma));
    }
    // Reads the stored blob, not the entity's field, so it shows what reached the table. An
    // odontogram that does not exist gives an empty array, the same as an empty blob.
    QByteArray chartOf(int codigo)
    {
        SqlStatement st(&tmp.db(), &tmp.tr());
        st.SetSQLText(QStringLiteral("SELECT EstadoPrevio FROM Odontograma WHERE Codigo = %1").arg(codigo));
        if (!tmp.tr().InTransaction()) tmp.tr().StartTransaction();
        st.ExecQuery();
        const QByteArray b = st.Eof() ? QByteArray() : st.Field(0).AsBytes();
        st.Close();
        return b;
    }
    // Writes the chart straight into the table, past the entity, so preparing a test raises no
    // questions and touches no service rows. The row must exist already: an unknown code updates
    // nothing and reports no error.
    void storeChart(int codigo, const QStringList& records)
    {
        SqlStatement st(&tmp.db(), &tmp.tr());
        st.SetSQLText(QStringLiteral("UPDATE Odontograma SET EstadoPrevio = :E WHERE Codigo = %1").arg(codigo));
        if (!tmp.tr().InTransaction()) tmp.tr().StartTransaction();
        st.ParamByName(QStringLiteral("E")).SetAsBlob(Chart(records));
        st.ExecQuery();
        tmp.tr().CommitRetaining();
    }
    // Runs the work left in the event queue. The chart question after a service row change comes
    // only here, so checks on its effects must follow this call.
    void settle() { QCoreApplication::processEvents(); }
};

}  // namespace

TEST_F(Sync, PostingAChartBringsItsServiceRowsInStep)
{
    const QString bridgeTodo = OpRecord(17, {13, 15}, 1);
    const QString text = OpRecord(otTexto, {11}, 1, QStringLiteral("ab"));
    // One posting: the state before it, the chart posted, the scripted answers, and the rows and
    // questions expected afterwards.
    struct Case {
        const char* why;
        QStringList stored;       // chart of odontogram 1 before; empty with newOdontogram
        QStringList rowsBefore;   // "diente:operacion:done"
        QStringList chart;        // posted
        QList<int> answers;
        QStringList rows;
        QStringList questions;
        bool newOdontogram = false;
    };
    // Rows written from the chart carry the faces, while the rows inserted beforehand have none.
    // So "11||5||0|" in the expectations means a row left untouched, and a filled Caras column one
    // that the posting wrote.
    const QString f11 = FacesOf(Circle(11));
    const QString f13 = FacesOf(bridgeTodo);
    const QString f23 = FacesOf(Circle(23));
    // In the first case four operations give two rows: type 3 on 12 has no catalogued service and
    // 21 is already done, which leaves 11 and the bridge 13-15. The larger cases go from 11, 21,
    // 22 to a done 11 and a new 23, so one posting needs two deletions, one addition and one
    // change. Yes to all answers the question it is given to and those after it.
    const Case cases[] = {
        {"new odontogram: planned operations of catalogued types get rows",
         {}, {},
         {Circle(11), OpRecord(3, {12}), Circle(21, 2), bridgeTodo},
         {mrYes},
         {"11||5|" + f11 + "|0|", "13|15|6|" + f13 + "|0|"},
         {kAplicar},
         true},
        {"new odontogram, No", {}, {}, {Circle(11)}, {mrNo}, {}, {kAplicar}, true},
        {"an operation removed",
         {Circle(11), Circle(21)}, {"11:5:0", "21:5:0"},
         {Circle(11)},
         {mrYes, mrYes},
         {"11||5||0|"},
         {kAplicar, kBorrar}},
        {"made done",
         {Circle(11)}, {"11:5:0"},
         {Circle(11, 2)},
         {mrYes, mrYes},
         {"11||5|" + f11 + "|1|100"},
         {kAplicar, kModificar}},
        {"planned again",
         {Circle(11, 2)}, {"11:5:1"},
         {Circle(11, 1)},
         {mrYes, mrYes},
         {"11||5|" + f11 + "|0|"},
         {kAplicar, kModificar}},
        {"only the text changed: the old row goes, a new one comes",
         {text}, {"11:9:0"},
         {OpRecord(otTexto, {11}, 1, QStringLiteral("cd"))},
         {mrYes, mrYes, mrYes},
         {"11||9|" + FacesOf(text) + "|0|"},
         {kAplicar, kBorrar, kAgregar}},
        {"Yes to all at the first question",
         {Circle(11), Circle(21), Circle(22)}, {"11:5:0", "21:5:0", "22:5:0"},
         {Circle(11, 2), Circle(23)},
         {mrYesToAll},
         {"11||5|" + f11 + "|1|100", "23||5|" + f23 + "|0|"},
         {kAplicar}},
        {"No at the first question",
         {Circle(11), Circle(21), Circle(22)}, {"11:5:0", "21:5:0", "22:5:0"},
         {Circle(11, 2), Circle(23)},
         {mrNo},
         {"11||5||0|", "21||5||0|", "22||5||0|"},
         {kAplicar}},
        {"No to the deletions only",
         {Circle(11), Circle(21), Circle(22)}, {"11:5:0", "21:5:0", "22:5:0"},
         {Circle(11, 2), Circle(23)},
         {mrYes, mrNo, mrYes, mrYes},
         {"11||5|" + f11 + "|1|100", "21||5||0|", "22||5||0|", "23||5|" + f23 + "|0|"},
         {kAplicar, kBorrar, kAgregar, kModificar}},
        {"Yes to all at the deletions",
         {Circle(11), Circle(21), Circle(22)}, {"11:5:0", "21:5:0", "22:5:0"},
         {Circle(11, 2), Circle(23)},
         {mrYes, mrYesToAll},
         {"11||5|" + f11 + "|1|100", "23||5|" + f23 + "|0|"},
         {kAplicar, kBorrar}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        releaseAll();
        exec("DELETE FROM OpOdontograma");
        // Odontograms 1 and 2 belong to the fixture; higher codes were added by earlier cases with
        // a new odontogram.
        exec("DELETE FROM Odontograma WHERE Codigo > 2");
        storeChart(1, c.stored);
        int numero = 1;
        for (const QString& r : c.rowsBefore) {
            const QStringList p = r.split(u':');
            // The text has the tooth first but addRow takes the operation first: "21:5:0" becomes
            // operation 5 on tooth 21. A null date leaves the row planned.
            addRow(1, numero++, p[1].toInt(), p[0].toInt(), "", p[2] == "1" ? "2024-02-02 10:00:00" : nullptr);
        }
        // Moves the generator past the numbers used above, so rows added by the posting do not
        // collide with them. After three rows it is set to 4.
        exec(QStringLiteral("SET GENERATOR genNumeroPO TO %1").arg(numero));
        TRelatedDataEntity* o = odontograma(1);
        if (c.newOdontogram) {
            o->Query->Append();
            F(o, "MEDICO").SetAsInteger(100);
        } else {
            o->Query->Edit();
        }
        F(o, "ESTADOPREVIO").SetAsBytes(Chart(c.chart));
        // Cleared right before the post, so the comparison below sees only the questions of this
        // posting.
        messages.clear();
        answers = c.answers;
        o->Query->Post();
        EXPECT_FALSE(o->LastApplyFailed());
        settle();
        // Read after the post because a new odontogram has its own code, above the fixture's two.
        const int codigo = F(o, "CODIGO").AsInteger();
        if (c.newOdontogram) EXPECT_GT(codigo, 2);
        EXPECT_EQ(rowsOf(codigo), c.rows);
        // Compares the whole list, so a missing question, an extra one or a different order fails
        // the case.
        EXPECT_EQ(texts(), [&] {
            QStringList q;
            for (const QString& s : c.questions) q << s;
            return q;
        }());
        // Holds for the No cases as well: the answers decide about the service rows, not about the
        // chart.
        EXPECT_EQ(Ops(chartOf(codigo)).size(), c.chart.size());  // the chart stored as posted
        // A leftover answer means that fewer questions were asked than the case scripted.
        EXPECT_TRUE(answers.isEmpty());
    }
}

TEST_F(Sync, AFailedOdontogramPostLeavesNoServiceRows)
{
    // The date 1999-01-01 set below breaks this check, so the database refuses the insert.
    exec("ALTER TABLE Odontograma ADD CONSTRAINT ckPrueba CHECK (Fecha > '2000-01-01')");
    QStringList logged;
    SetEntityLogProc([&](const QString& l) { logged << l; });
    TRelatedDataEntity* o = odontograma(1);
    o->Query->Append();
    F(o, "FECHA").SetAsDateTime(EncodeDate(1999, 1, 1));
    F(o, "ESTADOPREVIO").SetAsBytes(Chart({Circle(11)}));
    o->Query->Post();
    settle();
    // The log procedure holds a reference to the local list, so it is removed before the list goes
    // out of scope.
    SetEntityLogProc(nullptr);
    // The refusal does not come out of Post as an exception; it is read from this flag.
    EXPECT_TRUE(o->LastApplyFailed());
    EXPECT_EQ(column("SELECT COUNT(*) FROM OpOdontograma"), QStringList{"0"});
    EXPECT_EQ(column("SELECT COUNT(*) FROM Odontograma"), QStringList{"2"});
    EXPECT_EQ(logged.filter(QStringLiteral("descartadas")).size(), 1) << logged.join(u'\n').toStdString();
}

TEST_F(Sync, AFailingServiceUpdateWarnsAndKeepsTheDeleteQuestion)
{
    exec("CREATE EXCEPTION exPrueba 'no se borra'");
    // Only the deletion of tooth 21 fails. The posting also has to delete 22, change 11 and add
    // 23, which shows what becomes of the rest of the batch.
    exec("CREATE TRIGGER trPrueba FOR OpOdontograma BEFORE DELETE AS BEGIN IF (OLD.Diente = 21) THEN EXCEPTION exPrueba; END");
    storeChart(1, {Circle(11), Circle(21), Circle(22)});
    addRow(1, 1, 5, 11);
    addRow(1, 2, 5, 21);
    addRow(1, 3, 5, 22);
    exec("SET GENERATOR genNumeroPO TO 3");
    TRelatedDataEntity* o = odontograma(1);
    o->Query->Edit();
    F(o, "ESTADOPREVIO").SetAsBytes(Chart({Circle(11, 2), Circle(23)}));
    answers = {mrYesToAll};
    QStringList logged;
    SetEntityLogProc([&](const QString& l) { logged << l; });
    o->Query->Post();
    settle();
    SetEntityLogProc(nullptr);
    // The chart is stored; the batch stopped at the failing row.
    EXPECT_EQ(Ops(chartOf(1)), (QStringList{"1:11:2", "1:23:1"}));
    // All three rows are as before: 11 is still planned, 22 is still there and 23 has no row.
    EXPECT_EQ(rowsOf(1), (QStringList{"11||5||0|", "21||5||0|", "22||5||0|"}));
    EXPECT_EQ(texts().filter(QStringLiteral("No se pudieron actualizar todos los registros de prestaciones")).size(), 1)
        << texts().join(u'|').toStdString();
    EXPECT_FALSE(logged.filter(QStringLiteral("No se pudieron actualizar")).isEmpty());
    // The services keep their own delete question.
    auto* hija = dynamic_cast<TEntidadOdontogramaPrestacion*>(o)->PrestacionesHija();
    ASSERT_TRUE(hija);
    // The handler that asks before a deletion must be in place after the failed batch; otherwise
    // the user's next deletion would go through unasked.
    EXPECT_TRUE(bool(hija->Query->BeforeDelete));
    ASSERT_TRUE(hija->Query->Locate(QStringLiteral("DIENTE"), 22));
    messages.clear();
    answers = {mrNo};
    // Answering No ends the deletion with an Abort exception, which the caller has to expect.
    EXPECT_THROW(hija->Query->Delete(), qx::Abort);
    EXPECT_EQ(texts(), QStringList{"¿Desea eliminar permanentemente el elemento?"});
}

TEST_F(Sync, StoringAServiceRowPutsItOnTheChartWhenAsked)
{
    // An operation of type 3, for which the steps store no service row. It must survive each step
    // unchanged.
    storeChart(1, {OpRecord(3, {12})});
    struct Step {
        const char* why;
        std::function<void(TEntidadPrestacionOdontograma*)> change;
        int answer;
        QStringList ops;  // of the stored chart afterwards
    };
    // The steps share one chart and one set of rows, so their order matters. After a No the two
    // sides differ on purpose: 36 has a row but is not on the chart, and 46 stays on the chart
    // after its row is deleted.
    const Step steps[] = {
        {"a new row, No",
         [](TEntidadPrestacionOdontograma* s) {
             s->Query->Append();
             F(s, "OPERACION").SetAsInteger(5);
             F(s, "DIENTE").SetAsInteger(36);
             s->Query->Post();
         },
         mrNo, {"3:12:1"}},
        {"a new row, Yes",
         [](TEntidadPrestacionOdontograma* s) {
             s->Query->Append();
             F(s, "OPERACION").SetAsInteger(5);
             F(s, "DIENTE").SetAsInteger(46);
             s->Query->Post();
         },
         mrYes, {"3:12:1", "1:46:1"}},
        {"performed",
         [](TEntidadPrestacionOdontograma* s) {
             ASSERT_TRUE(s->Query->Locate(QStringLiteral("DIENTE"), 46));
             s->Query->Edit();
             F(s, "REALIZADA").SetAsDateTime(qx::Now());
             s->Query->Post();
         },
         mrYes, {"3:12:1", "1:46:2"}},
        {"deleted, No",
         [](TEntidadPrestacionOdontograma* s) {
             ASSERT_TRUE(s->Query->Locate(QStringLiteral("DIENTE"), 46));
             s->Query->Delete();
         },
         mrNo, {"3:12:1", "1:46:2"}},
        {"a bridge, Yes",
         [](TEntidadPrestacionOdontograma* s) {
             s->Query->Append();
             F(s, "OPERACION").SetAsInteger(6);
             F(s, "DIENTE").SetAsInteger(24);
             F(s, "DIENTEAUXILIAR").SetAsInteger(26);
             s->Query->Post();
         },
         mrYes, {"3:12:1", "1:46:2", "17:24-26:1"}},
        {"the bridge deleted, Yes",
         [](TEntidadPrestacionOdontograma* s) {
             ASSERT_TRUE(s->Query->Locate(QStringLiteral("DIENTE"), 24));
             s->Query->Delete();
         },
         mrYes, {"3:12:1", "1:46:2"}},
    };
    TRelatedDataEntity* o = odontograma(1);
    TEntidadPrestacionOdontograma* s = servicios(o);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.why);
        messages.clear();
        // The row's own delete question, then the chart's.
        answers = {mrYes, step.answer};
        // The wording of a step selects its answers. Texts starting with "a " or "perf" store a
        // row and meet only the chart's question; the others delete one and first need a Yes for
        // the row itself. A new step must follow this wording.
        if (QString::fromLatin1(step.why).startsWith(QLatin1String("a ")) ||
            QString::fromLatin1(step.why).startsWith(QLatin1String("perf")))
            answers = {step.answer};
        // A failed ASSERT inside the change leaves only that lambda, so the checks below still
        // run.
        step.change(s);
        EXPECT_TRUE(texts().filter(QString::fromUtf8(kAlOdontograma)).isEmpty());  // not inside the post
        settle();
        EXPECT_EQ(texts().filter(QString::fromUtf8(kAlOdontograma)).size(), 1) << texts().join(u'|').toStdString();
        // The chart is stored without the chart-to-services questions.
        EXPECT_TRUE(texts().filter(QString::fromUtf8(kAplicar)).isEmpty());
        EXPECT_EQ(Ops(chartOf(1)), step.ops);
        EXPECT_EQ(o->Query->State(), DataSetState::Browse);
        // The flag must be true after the step, or later chart postings could leave the service
        // rows behind.
        EXPECT_TRUE(dynamic_cast<TEntidadOdontogramaPrestacion*>(o)->AlterarPrestaciones());
        EXPECT_EQ(Ops(F(o, "ESTADOPREVIO").AsBytes()), step.ops);  // the window shows it
    }
}

TEST_F(Sync, AFailureWhileTheChartIsStoredLeavesItAsItWas)
{
    storeChart(1, {OpRecord(3, {12})});
    // Rows stored before the check stay; the next change of odontogram 1 fails.
    exec("ALTER TABLE Odontograma ADD CONSTRAINT ckPrueba CHECK (Fecha > '2025-01-01')");
    TRelatedDataEntity* o = odontograma(1);
    TEntidadPrestacionOdontograma* s = servicios(o);
    // The service row goes to another table, which the check does not cover, so this post succeeds
    // and only the chart update that follows is refused.
    s->Query->Append();
    F(s, "OPERACION").SetAsInteger(5);
    F(s, "DIENTE").SetAsInteger(46);
    s->Query->Post();
    // No answers are scripted, so the chart question gets Yes and the update is really attempted.
    settle();
    EXPECT_EQ(column("SELECT COUNT(*) FROM OpOdontograma"), QStringList{"1"});  // the row is stored
    EXPECT_EQ(Ops(chartOf(1)), QStringList{"3:12:1"});
    // After the failure the odontogram must not be left as a new record, and the flag checked next
    // must be true as after a successful update.
    EXPECT_NE(o->Query->State(), DataSetState::Insert);
    EXPECT_TRUE(dynamic_cast<TEntidadOdontogramaPrestacion*>(o)->AlterarPrestaciones());
}
