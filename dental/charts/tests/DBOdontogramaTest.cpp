/*
 * Checks the dental chart controls bound to database fields: the chart in a blob or text field,
 * its editor, the representation of a service, and the check boxes for tooth faces. Data takes one
 * path throughout: a control shows its field when the row changes, a user's change puts the row in
 * edit and marks the control's data link, and Post makes marked links write their fields. Merely
 * showing a value must not mark the link. Most tests run on the one-row memory table of Row; the
 * first goes through a real database.
 */
#include "dental/charts/UDBOdontograma.h"
#include "dental/charts/UDEDBCarasFrame.h"

#include "framework/core/Udialogo.h"
#include "platform/core/Exceptions.h"
#include "platform/db/MemTable.h"
#include "platform/db/Query.h"
#include "platform/db/UpdateSql.h"
#include "platform/db/tests/support/TempDatabase.h"

#include "TestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>

using qx::DataSetState;
using qx::FieldType;

namespace {

// A circle on tooth n (state 1 = to do, 2 = done), and the same record's form as text.
QString Circle(int n, int state = 1)
{
    // With a two-digit tooth the record is 46 characters long: 2+8+5+4 before the tooth, 2 for the
    // tooth, then 2+1+3+8+8+2+1. The length prefixes 00000046 in the tests below are this number
    // and must change with it.
    return QStringLiteral("v3" "00000000" "11111" "0001") + QString::number(n) + QStringLiteral("01") +
           QString::number(state) + QStringLiteral("002" "000000FF" "1FFFFFFF" "00" "0");
}

std::unique_ptr<TOperacion> Op(const QString& record, bool service = false)
{
    // The same text loads into either class. Only the class tells a service operation from a plain
    // one, and that decides whether the chart's blob includes it.
    std::unique_ptr<TOperacion> op = service ? TDBOperacion::Create() : TOperacion::Create();
    op->Load(record);
    return op;
}

// With all set, a bound chart is written through SaveToStream, which keeps service operations;
// Save leaves them out. For a plain chart the flag makes no difference.
QByteArray Blob(TOdontograma& chart, bool all = false)
{
    QBuffer b;
    b.open(QIODevice::ReadWrite);
    if (auto* db = dynamic_cast<TDBOdontograma*>(&chart); db && all)
        db->SaveToStream(&b);
    else
        chart.Save(&b);
    return b.data();
}

QString TestDir()
{
    const QString dir = qEnvironmentVariable("QX_TEST_TMP", QDir::tempPath());
    QDir().mkpath(dir);
    return dir;
}

// One row of a service: the chart, the representation and the faces, in memory.
struct Row : ::testing::Test {
    qx::MemTable table;
    // Declared after table because it points to it: it is built later and destroyed earlier.
    qx::DataSource source{&table};

    void SetUp() override
    {
        // The sizes matter to the tests: REP takes 120 characters and CARAS one letter for each of
        // five boxes.
        table.AddFieldDef(QStringLiteral("CHART"), FieldType::Blob);
        table.AddFieldDef(QStringLiteral("TEXTO"), FieldType::Memo);
        table.AddFieldDef(QStringLiteral("REP"), FieldType::String, 120);
        table.AddFieldDef(QStringLiteral("CARAS"), FieldType::String, 5);
        table.AddFieldDef(QStringLiteral("DIENTE"), FieldType::Integer);
        table.CreateDataSet();
        // The row is posted with only the tooth filled in, so each test starts in browse state
        // with the chart, representation and faces null.
        table.Append();
        table.FieldByName(QStringLiteral("DIENTE")).SetAsInteger(11);
        table.Post();
    }
    qx::Field& F(const char* name) { return table.FieldByName(QString::fromLatin1(name)); }
    void Set(const char* name, const QString& v)
    {
        // A whole edit cycle, so bound controls see the row enter edit, change and be posted. It
        // leaves the table in browse state.
        table.Edit();
        F(name).SetAsString(v);
        table.Post();
    }
};

}  // namespace

// ---- the chart in a BLOB column -----------------------------------------------------------

TEST(DBOdontogramaDb, ChartPostedAndReadBackByteForByte)
{
    qx::test::TempDatabase tmp(QStringLiteral("dbchart"));
    tmp.exec(QStringLiteral("CREATE TABLE SERVICIO (ID INTEGER NOT NULL PRIMARY KEY, ESTADO BLOB, "
                            "REPRESENTACION VARCHAR(120), CARAS VARCHAR(5))"));
    tmp.exec(QStringLiteral("INSERT INTO SERVICIO (ID) VALUES (1)"));
    // Used for writing and again for reading. With cached updates Post only keeps the row in
    // memory; ApplyUpdates then calls OnUpdateRecord, which runs the UPDATE and reports the row as
    // applied. OLD_ID is the key as it was when read.
    auto open = [&](qx::Query& q, qx::UpdateSql& abm) {
        q.SQL() = QStringList{QStringLiteral("SELECT ID, ESTADO, REPRESENTACION, CARAS FROM SERVICIO")};
        q.SetCachedUpdates(true);
        abm.ModifySQL() = QStringList{QStringLiteral("UPDATE SERVICIO SET ESTADO = :ESTADO, REPRESENTACION = "
                                                     ":REPRESENTACION, CARAS = :CARAS WHERE ID = :OLD_ID")};
        q.SetUpdateObject(&abm);
        q.OnUpdateRecord = [&](qx::DataSet&, qx::UpdateKind k, qx::UpdateAction& a) {
            abm.Apply(k);
            a = qx::UpdateAction::Applied;
        };
        q.Open();
    };
    QByteArray expected, everything;
    {
        qx::Query q(&tmp.db(), &tmp.tr());
        qx::UpdateSql abm;
        open(q, abm);
        qx::DataSource source(&q);
        TDBOdontograma chart;
        chart.SetDataSource(&source);
        chart.SetDataField(QStringLiteral("ESTADO"));
        TDBCarasCheck caras;
        caras.SetDataSource(&source);
        caras.SetDataField(QStringLiteral("CARAS"));
        TDBPrestacion rep;
        rep.SetDataSource(&source);
        rep.SetDataField(QStringLiteral("REPRESENTACION"));

        // Opened by hand so that all the changes below fall into one edit.
        q.Edit();
        chart.AddOperacion(*Op(Circle(11)));
        chart.AddOperacion(*Op(Circle(12), true));  // a service row's: not in the blob
        // The text holds letters outside ASCII, to show that they survive the way through the
        // blob.
        chart.AddOperacion(*Op(QStringLiteral("v3" "00000001" "00100" "0002" "3534" "17" "2" "003" "00FF00FF" "1FFFFFFF" "02" "1Ñandú")));
        caras.SetCaras(cdMesial, true);
        // Both previews are blank, but applying marks the link, so Post writes a representation
        // where the column was null.
        rep.ApplyOperacion(nullptr);
        // Taken before Post, so the stored bytes are compared with what the chart held while it
        // was being edited.
        expected = Blob(chart);
        everything = Blob(chart, true);
        q.Post();
        // Order matters: Post fills the cache, ApplyUpdates sends it to the database and Commit
        // makes it lasting. The block then ends, so nothing of this query or its controls is left
        // when the row is read again.
        q.ApplyUpdates();
        tmp.tr().Commit();
    }
    EXPECT_GT(everything.size(), expected.size());
    {
        QBuffer b;
        b.setData(everything);
        b.open(QIODevice::ReadOnly);
        TOdontograma all;
        all.Load(&b);
        EXPECT_EQ(all.GetOpCount(), 3) << "SaveToStream keeps the service operation";
    }

    tmp.tr().StartTransaction();
    qx::Query q(&tmp.db(), &tmp.tr());
    qx::UpdateSql abm;
    open(q, abm);
    EXPECT_EQ(q.FieldByName(QStringLiteral("ESTADO")).AsBytes(), expected);
    EXPECT_FALSE(q.FieldByName(QStringLiteral("CARAS")).AsString().isEmpty());
    // The representation begins with an eight-digit length, and a record shorter than 100
    // characters gives six leading zeros.
    EXPECT_TRUE(q.FieldByName(QStringLiteral("REPRESENTACION")).AsString().startsWith(QStringLiteral("000000")));
    qx::DataSource source(&q);
    TDBOdontograma chart;
    chart.SetDataSource(&source);
    chart.SetDataField(QStringLiteral("ESTADO"));
    // Three operations were added and two come back. The service one is gone, so the text
    // operation has moved up to index 1.
    ASSERT_EQ(chart.GetOpCount(), 2);
    EXPECT_EQ(chart.GetOperacion(1)->Texto(), QStringLiteral("Ñandú"));
    EXPECT_FALSE(chart.DataLink().Modified()) << "showing is no change";
    EXPECT_EQ(Blob(chart), expected);
}

TEST_F(Row, ChartEditsMarkTheLinkOrNot)
{
    // Only changes to what the blob will contain count. Service operations are not in it, and
    // clearing an empty tooth alters nothing, so these leave the link unmarked. Their rows are put
    // in edit first, so that the mark is tested apart from the state.
    struct Case {
        const char* why;
        bool editing;  // the row is in edit before the change
        std::function<void(TDBOdontograma&)> change;
        bool modified;
    } cases[] = {
        {"add a plain operation", false, [](TDBOdontograma& c) { c.AddOperacion(*Op(Circle(21))); }, true},
        {"add a service operation", true, [](TDBOdontograma& c) { c.AddOperacion(*Op(Circle(21), true)); }, false},
        {"set a plain operation", false, [](TDBOdontograma& c) { c.SetOperacion(0, Op(Circle(22))); }, true},
        {"set a service operation", true, [](TDBOdontograma& c) { c.SetOperacion(0, Op(Circle(22), true)); }, false},
        {"clear a tooth with something", false, [](TDBOdontograma& c) { c.ClearDiente(c.DienteByNumber(11)); }, true},
        {"clear a tooth with nothing", true, [](TDBOdontograma& c) { c.ClearDiente(c.DienteByNumber(48)); }, false},
        {"clear the chart in browse", false, [](TDBOdontograma& c) { c.Clear(); }, false},
        {"clear the chart in edit", true, [](TDBOdontograma& c) { c.Clear(); }, true},
    };
    {
        // Every case starts from this stored chart: one circle on tooth 11, nothing on tooth 48.
        TOdontograma seed;
        seed.AddOperacion(*Op(Circle(11)));
        table.Edit();
        F("CHART").SetAsBytes(Blob(seed));
        table.Post();
    }
    for (const Case& c : cases) {
        TDBOdontograma chart;
        chart.SetDataSource(&source);
        chart.SetDataField(QStringLiteral("CHART"));
        ASSERT_EQ(chart.GetOpCount(), 1) << c.why;
        if (c.editing) table.Edit();
        c.change(chart);
        EXPECT_EQ(chart.DataLink().Modified(), c.modified) << c.why;
        // A change that counts has to open the edit itself; one that does not must leave a
        // browsing row in browse.
        EXPECT_EQ(table.State() == DataSetState::Edit, c.editing || c.modified) << c.why;
        // Drops the change, so the next case finds the seeded chart again.
        table.Cancel();
    }

    // Entering insert mode clears the chart.
    TDBOdontograma chart;
    chart.SetDataSource(&source);
    chart.SetDataField(QStringLiteral("CHART"));
    ASSERT_EQ(chart.GetOpCount(), 1);
    table.Append();
    EXPECT_EQ(chart.GetOpCount(), 0);
    // The new row is given up and the control has to load the stored chart of the old one again.
    table.Cancel();
    EXPECT_EQ(chart.GetOpCount(), 1);
}

TEST_F(Row, ChartInATextFieldKeepsEveryByte)
{
    // A chart whose text holds every Latin-1 character, and the blob's odd length.
    TOdontograma seed;
    QString all;
    // Starts at 1, so the text has no null character; the byte round trip further down covers zero
    // as well.
    for (int c = 1; c < 256; ++c) all += QChar(c);
    auto op = Op(Circle(11));
    op->SetOperationType(otTexto);
    op->SetTexto(all);
    seed.AddOperacion(*op);
    const QByteArray blob = Blob(seed);
    // Guards the test's own data: with an odd size, a conversion that worked in pairs of bytes
    // would show up as a lost or added last byte.
    ASSERT_EQ(blob.size() % 2, 1);

    QByteArray bytes;
    for (int b = 0; b < 256; ++b) bytes.append(char(b));
    EXPECT_EQ(qx::dental::ChartTextToBytes(qx::dental::ChartBytesToText(bytes)), bytes);

    TDBOdontograma chart;
    chart.SetDataSource(&source);
    chart.SetDataField(QStringLiteral("TEXTO"));
    table.Edit();
    chart.AddOperacion(*op);
    table.Post();
    // The text field holds the converted form, and converting it back must give the very bytes a
    // blob field would have had.
    EXPECT_EQ(qx::dental::ChartTextToBytes(F("TEXTO").AsString()), blob);
    TDBOdontograma again;
    again.SetDataSource(&source);
    again.SetDataField(QStringLiteral("TEXTO"));
    ASSERT_EQ(again.GetOpCount(), 1);
    EXPECT_EQ(again.GetOperacion(0)->Texto(), all);
}

TEST_F(Row, DamagedChartShowsWhatReadAndLogsOncePerRow)
{
    table.Edit();
    // The header is 17 bytes long and is all an empty chart has, so mid(17) adds nothing. The
    // field ends up as a valid header followed by three bytes that make no operation.
    F("CHART").SetAsBytes(QByteArray("EOdontograma 2.0:") + Blob(*std::make_unique<TOdontograma>()).mid(17) +
                          QByteArray("\x30\x00\x30", 3));
    table.Post();
    QStringList logged;
    // Set before the chart is bound, because binding it already loads and logs the damaged row.
    qx::dental::SetDentalLogProc([&](const QString& m) { logged << m; });
    TDBOdontograma chart;
    chart.SetDataSource(&source);
    chart.SetDataField(QStringLiteral("CHART"));
    // Entering and leaving edit shows the same row again, which must not log the same damage a
    // second time.
    table.Edit();
    table.Cancel();
    qx::dental::SetDentalLogProc(nullptr);
    EXPECT_EQ(logged.size(), 1) << logged.join(u'|').toStdString();
    EXPECT_EQ(chart.GetOpCount(), 0);
}

// ---- the chart editor -------------------------------------------------------------------

TEST_F(Row, EditorDrawsOnlyWhileTheRowEdits)
{
    TDBOdontogramaDinamico editor;
    editor.SetDataSource(&source);
    editor.SetDataField(QStringLiteral("CHART"));
    TPanelOperaciones& palette = *editor.Operaciones();
    // The palette follows the state of the row: enabled in edit and insert, disabled in browse.
    EXPECT_FALSE(palette.isEnabled());
    table.Edit();
    EXPECT_TRUE(palette.isEnabled());
    table.Cancel();
    EXPECT_FALSE(palette.isEnabled());
    table.Append();
    EXPECT_TRUE(palette.isEnabled());
    table.Cancel();

    // Does what a user would do in the palette: picks the sample of the wanted type and then the
    // state. OperApply draws this choice on the current tooth.
    auto choose = [&](TOperationType type, TEstadoOperacion state) {
        TListaOperaciones* list = palette.OpsList();
        for (int i = 0; i < list->SampleCount(); ++i)
            if (list->Sample(i)->OperationType() == type) list->setCurrentRow(i);
        palette.Colors()->Row(state)->setChecked(true);
    };
    TDBOdontograma& chart = *editor.Odontograma();
    chart.SetCurrentDiente(chart.DienteByNumber(16));
    for (auto [state, service] : {std::pair{eoActiva, true}, {eoPrevia, false}, {eoOtra, false}}) {
        // Drops the previous drawing, so each pass begins in browse and must end with exactly one
        // operation.
        table.Cancel();
        choose(otCirculo, state);
        editor.OperApply(nullptr);
        EXPECT_EQ(table.State(), DataSetState::Edit) << int(state);
        // Drawing through the editor marks the link even for eoActiva, which makes a service
        // operation. Added straight to the chart, as in the test before, such an operation leaves
        // the link unmarked.
        EXPECT_TRUE(chart.DataLink().Modified()) << int(state);
        ASSERT_EQ(chart.GetOpCount(), 1) << int(state);
        EXPECT_EQ(dynamic_cast<TDBOperacion*>(chart.GetOperacion(0)) != nullptr, service) << int(state);
    }
    // The service operation stays out of the blob unless the handler keeps it.
    table.Cancel();
    choose(otCirculo, eoActiva);
    editor.OperApply(nullptr);
    table.Post();
    // Only the header is stored, the blob of an empty chart, although the circle was on screen.
    EXPECT_EQ(F("CHART").AsBytes(), QByteArray("EOdontograma 2.0:"));
    int asked = 0;
    // Setting skip to false is what keeps a service operation in the blob.
    editor.SetOnSavePrestacion([&](TOperacion&, bool& skip) {
        ++asked;
        skip = false;
    });
    chart.SetCurrentDiente(chart.DienteByNumber(17));
    editor.OperApply(nullptr);
    table.Post();
    EXPECT_EQ(asked, 1);
    TOdontograma back;
    QBuffer b;
    b.setData(F("CHART").AsBytes());
    b.open(QIODevice::ReadOnly);
    back.Load(&b);
    // Just the circle on tooth 17: the one on tooth 16 was left out by the earlier Post and does
    // not come back.
    EXPECT_EQ(back.GetOpCount(), 1);

    // A row that cannot be edited takes no drawing.
    table.SetReadOnly(true);
    const int before = chart.GetOpCount();
    editor.OperApply(nullptr);
    EXPECT_EQ(chart.GetOpCount(), before);
    table.SetReadOnly(false);
}

// ---- a service's representation ------------------------------------------------------------

TEST_F(Row, RepresentationTextRoundTripAndPrefixes)
{
    TDBPrestacion rep;
    rep.SetDataSource(&source);
    rep.SetDataField(QStringLiteral("REP"));
    // A null field: both previews show nothing.
    ASSERT_EQ(rep.PrevModel()->OpCount(), 1);
    EXPECT_EQ(rep.PrevModel()->Operacion(0)->OperationType(), otNinguna);

    const QString done = Circle(11, 2), todo = Circle(11, 1);
    // The format is eight digits for the length of the done record, that record, then the record
    // still to do. Here 46 characters after the prefix go to PrevModel and the remaining 46 to
    // ActModel.
    Set("REP", QStringLiteral("00000046") + done + todo);
    EXPECT_EQ(rep.PrevModel()->Operacion(0)->Estado(), eoPrevia);
    EXPECT_EQ(rep.ActModel()->Operacion(0)->Estado(), eoActiva);
    EXPECT_EQ(rep.ActModel()->Operacion(0)->GetDiente(0), rep.ActModel()->Diente()) << "the preview's own tooth";
    table.Edit();
    // Marked by hand, since nothing was changed: Post then builds the text anew from the two
    // previews, and it must match what was read.
    rep.DataLink().SetModified();
    table.Post();
    EXPECT_EQ(F("REP").AsString(), QStringLiteral("00000046") + done + todo);

    // A prefix that is no valid length counts as 0, which makes everything after it the record to
    // do. One that is too large takes all there is and leaves nothing to do. With 00000003 the
    // three characters v3x are the done record; they fail to parse, yet the to-do record after
    // them is still found.
    struct Case {
        const char* why;
        QString text;
        TOperationType done, todo;
    } cases[] = {
        {"eight zeros: no done record", QStringLiteral("00000000") + todo, otNinguna, otCirculo},
        {"letters read as 0", QStringLiteral("0000004x") + todo, otNinguna, otCirculo},
        {"negative read as 0", QStringLiteral("-0000046") + todo, otNinguna, otCirculo},
        {"longer than the text: all of it done", QStringLiteral("99999999") + done, otCirculo, otNinguna},
        {"a record that does not parse draws nothing", QStringLiteral("00000003") + QStringLiteral("v3x") + todo, otNinguna, otCirculo},
        {"too short for a prefix", QStringLiteral("0004"), otNinguna, otNinguna},
    };
    // Every case follows a row that showed both records: nothing of it may stay.
    for (const Case& c : cases) {
        Set("REP", QString());
        Set("REP", done + todo);  // a row shown before
        Set("REP", QStringLiteral("00000046") + done + todo);
        EXPECT_NO_THROW(Set("REP", c.text)) << c.why;
        // A preview with no operations and one holding a blank operation both count as showing
        // nothing.
        auto type = [](TModeloPrestacion* m) { return m->OpCount() ? m->Operacion(0)->OperationType() : otNinguna; };
        EXPECT_EQ(int(type(rep.PrevModel())), int(c.done)) << c.why;
        EXPECT_EQ(int(type(rep.ActModel())), int(c.todo)) << c.why;
    }

    // A representation that does not fit the column is refused whole, the row still editing.
    QStringList shown;
    qx::SetDialogHook([&](const QString& msg, qx::TMsgDlgType, qx::TMsgDlgButtons) {
        shown << msg;
        return 1;
    });
    Set("REP", QStringLiteral("00000046") + done + todo);
    table.Edit();
    // The stored text takes 8 + 46 + 46 = 100 of the 120 characters, so an operation with 60
    // characters of text cannot fit.
    auto wide = Op(todo);
    wide->SetOperationType(otTexto);
    wide->SetTexto(QString(60, u'x'));
    rep.ActModel()->AddOperation(*wide);
    rep.DataLink().SetModified();
    // The message is shown before the post is given up, and Abort carries no second one.
    EXPECT_THROW(table.Post(), qx::Abort);
    qx::SetDialogHook(nullptr);
    EXPECT_EQ(shown, QStringList{QStringLiteral("La representación es demasiado larga (máximo 120 caracteres)")});
    EXPECT_EQ(table.State(), DataSetState::Edit);
    EXPECT_EQ(F("REP").AsString(), QStringLiteral("00000046") + done + todo);
    // The field keeps its old text while the preview keeps the oversized operation, so the user
    // can shorten it instead of drawing it again.
    EXPECT_EQ(rep.ActModel()->Operacion(0)->Texto(), QString(60, u'x'));
    table.Cancel();
}

TEST_F(Row, RepresentationApplyMarksAndInsertClears)
{
    TDBPrestacion rep;
    rep.SetDataSource(&source);
    rep.SetDataField(QStringLiteral("REP"));
    Set("REP", QStringLiteral("00000046") + Circle(11, 2) + Circle(11, 1));
    QObject* sentBy = nullptr;
    rep.OnOperacionActiva = [&](QObject* s) { sentBy = s; };
    // Called in browse state, so it has to open the edit itself. The event names the preview of
    // the record to do as its sender, whatever was passed in.
    rep.ApplyOperacion(nullptr);
    EXPECT_EQ(table.State(), DataSetState::Edit);
    EXPECT_TRUE(rep.DataLink().Modified());
    EXPECT_EQ(sentBy, rep.ActModel());
    table.Cancel();
    // A new row must not go on showing the representation of the one before it.
    table.Append();
    EXPECT_EQ(rep.ActModel()->Operacion(0)->OperationType(), otNinguna);
    EXPECT_EQ(rep.PrevModel()->Operacion(0)->OperationType(), otNinguna);
    table.Cancel();
}

TEST_F(Row, OneRecordPreview)
{
    TDBModeloPrestacion model;
    // One operation at most, and a new one replaces it. The field then holds the bare record,
    // without a count or a length.
    model.SetOpLimit(1);
    model.SetOpReplace(true);
    model.SetDataSource(&source);
    model.SetDataField(QStringLiteral("REP"));
    // Null: the record operation with no custom type.
    EXPECT_TRUE(model.RecordOperacion().CustomType().Empty());
    Set("REP", Circle(11, 1));
    ASSERT_EQ(model.OpCount(), 1);
    EXPECT_EQ(model.Operacion(0)->OperationType(), otCirculo);
    EXPECT_EQ(model.Operacion(0)->GetDiente(0), model.Diente());
    EXPECT_FALSE(model.DataLink().Modified()) << "showing is no change";
    EXPECT_EQ(table.State(), DataSetState::Browse);

    // The circle with state 2 takes the place of the one with state 1, so the posted text is a
    // single record.
    model.AddOperation(*Op(Circle(11, 2)));
    EXPECT_TRUE(model.DataLink().Modified());
    EXPECT_EQ(table.State(), DataSetState::Edit);
    table.Post();
    EXPECT_EQ(F("REP").AsString(), Circle(11, 2));

    // RemoveOperation receives a fresh object with the same content, so the match is made by value
    // and not by address. Each change starts in browse, and Cancel brings the stored operation
    // back for the next one.
    for (auto change : std::initializer_list<std::function<void()>>{
             [&] { model.RemoveOperation(*Op(Circle(11, 2))); }, [&] { model.Clear(); }}) {
        change();
        EXPECT_TRUE(model.DataLink().Modified());
        table.Cancel();
    }

    // Several records in one text, read back strictly.
    model.SetOpLimit(0);
    table.Edit();
    model.AddOperation(*Op(Circle(11, 1)));
    table.Post();
    const QString many = F("REP").AsString();
    // A count of two digits comes first, then a ++ mark, a length and the record for each
    // operation. That makes 4 + 2 * (2 + 8 + 46) = 116 characters, which just fits into the 120 of
    // REP.
    EXPECT_EQ(many, QStringLiteral("--02++00000046") + Circle(11, 2) + QStringLiteral("++00000046") + Circle(11, 1));
    TDBModeloPrestacion other;
    other.SetDataSource(&source);
    other.SetDataField(QStringLiteral("REP"));
    EXPECT_EQ(other.OpCount(), 2);
    QStringList logged;
    qx::dental::SetDentalLogProc([&](const QString& m) { logged << m; });
    // One character missing, one too many, a count of 3 with two records behind it, and a count
    // that is no number. Reading is all or nothing: even where two good records come first, none
    // is shown.
    for (const QString& bad : {many.chopped(1), many + u'x', QStringLiteral("--03") + many.mid(4), QStringLiteral("--0x")}) {
        Set("REP", bad);
        EXPECT_EQ(other.OpCount(), 0) << bad.toStdString();
    }
    qx::dental::SetDentalLogProc(nullptr);
    // Not an exact count, because model is bound to the same field and reads the same texts.
    EXPECT_GE(logged.size(), 4);
}

TEST_F(Row, ServiceRowView)
{
    TDBViewOdontograma view;
    int loads = 0;
    // Set before the source and the field, so the very first display is counted too.
    view.AfterOperationLoad = [&](TOperacion&) { ++loads; };
    view.SetPrestacionesSource(&source);
    view.SetPrestacionesField(QStringLiteral("REP"));
    ASSERT_NE(view.Operacion(), nullptr);
    EXPECT_EQ(view.Operacion()->OperationType(), otNinguna);
    // The view holds one operation from the start, a blank one while the field is null.
    EXPECT_EQ(view.GetOpCount(), 1);
    const int first = loads;
    EXPECT_GE(first, 1);
    Set("REP", QString());
    EXPECT_EQ(view.Operacion()->OperationType(), otNinguna);
    Set("REP", Circle(36));
    EXPECT_EQ(view.Operacion()->OperationType(), otCirculo);
    // Unlike the previews, which use their own tooth, this view puts the operation on the tooth
    // named in the record.
    EXPECT_EQ(view.Operacion()->GetDiente(0), view.DienteByNumber(36));
    std::vector<TOperacion*> on36;
    view.OperacionesDiente(view.DienteByNumber(36), on36);
    EXPECT_EQ(on36.size(), 1u);
    EXPECT_EQ(view.GetOpCount(), 1);
    EXPECT_GT(loads, first + 1) << "on every display";
}

// ---- the faces ---------------------------------------------------------------------------

TEST_F(Row, FacesCheckGroup)
{
    TDBCarasCheck caras;
    struct Labels {
        int tooth;
        const char* top;
        const char* bottom;
        const char* left;
        const char* right;
        const char* centre;
        // The boxes are numbered top 0, bottom 1, left 2, right 3 and centre 4. Their names depend
        // on the tooth: the first digit decides which side is mesial and whether the top face is
        // vestibular or lingual, and front teeth have an incisal edge where back teeth have an
        // occlusal face. Tooth 11 thus gives DI for the same two clicks that give MO on tooth 26.
        QString leftAndCentre;  // the letters written for the left and centre boxes
    } labels[] = {
        {11, "Vestibular", "Palatina", "Distal", "Mesial", "Incisal", "DI"},
        {26, "Vestibular", "Palatina", "Mesial", "Distal", "Oclusal", "MO"},
        {36, "Lingual", "Vestibular", "Mesial", "Distal", "Oclusal", "MO"},
        {45, "Lingual", "Vestibular", "Distal", "Mesial", "Oclusal", "DO"},
    };
    caras.SetDataSource(&source);
    caras.SetDataField(QStringLiteral("CARAS"));
    for (const Labels& l : labels) {
        caras.SetNumeroDiente(l.tooth);
        const char* want[5] = {l.top, l.bottom, l.left, l.right, l.centre};
        for (int i = 0; i < 5; ++i) EXPECT_EQ(caras.Check(i)->text(), QString::fromUtf8(want[i])) << l.tooth << " " << i;
        table.Edit();
        caras.Check(2)->click();
        caras.Check(4)->click();
        // Writes the ticks to the field at once, without waiting for the focus to leave the group.
        caras.DataLink().UpdateRecord();
        EXPECT_EQ(F("CARAS").AsString(), l.leftAndCentre) << l.tooth;
        EXPECT_EQ(StrToCaras(F("CARAS").AsString()), (TCarasDiente{caras.Check(2)->text() == QStringLiteral("Distal") ? cdDistal : cdMesial,
                                                                    caras.Check(4)->text() == QStringLiteral("Incisal") ? cdIncisal : cdOclusal}))
            << l.tooth;
        // Takes the ticks back, so that the next tooth starts with empty boxes.
        table.Cancel();
    }

    // The field to the boxes, the tooth from its own field.
    caras.DienteField = QStringLiteral("DIENTE");
    table.Edit();
    F("DIENTE").SetAsInteger(36);
    // On tooth 36 mesial is the left box, 2, and vestibular the bottom one, 1. Read with the names
    // of tooth 45, still set from the loop, M would have ticked box 3.
    F("CARAS").SetAsString(QStringLiteral("MV"));
    table.Post();
    EXPECT_EQ(caras.NumeroDiente(), 36);
    std::vector<int> checked;
    for (int i = 0; i < 5; ++i)
        if (caras.Check(i)->isChecked()) checked.push_back(i);
    EXPECT_EQ(checked, (std::vector<int>{1, 2}));
    EXPECT_TRUE(caras.Caras(cdMesial));
    EXPECT_FALSE(caras.Caras(cdDistal));

    // Tab order: top, left, centre, right, bottom.
    EXPECT_EQ(caras.Check(0)->nextInFocusChain(), caras.Check(2));
    EXPECT_EQ(caras.Check(2)->nextInFocusChain(), caras.Check(4));
    EXPECT_EQ(caras.Check(4)->nextInFocusChain(), caras.Check(3));
    EXPECT_EQ(caras.Check(3)->nextInFocusChain(), caras.Check(1));
}

TEST_F(Row, FacesFrameRoutesEscape)
{
    QWidget window;
    // Declared after its parent, so it is destroyed first and takes itself out of the window. In
    // the other order the window would try to delete an object on the stack.
    TDEDBCarasFrame frame;
    frame.setParent(&window);
    frame.SetDataSource(&source);
    // The name the frame starts with, before anyone sets one.
    EXPECT_EQ(frame.getDataField(0), QStringLiteral("Caras"));
    frame.SetDataField(0, QStringLiteral("CARAS"));
    frame.SetDataField(1, QStringLiteral("DIENTE"));
    EXPECT_EQ(frame.getDataField(0), QStringLiteral("CARAS"));
    EXPECT_EQ(frame.getField(0), &F("CARAS"));
    // Index 1 was given a name above, yet it hands out neither a field nor a name; only index 0
    // can be read back.
    EXPECT_EQ(frame.getField(1), nullptr);
    EXPECT_EQ(frame.getDataField(1), QString());
    EXPECT_EQ(frame.size(), QSize(318, 93));
    frame.setFieldColor(qx::clYellow);
    EXPECT_EQ(frame.getFieldColor(), qx::clYellow);
    int escapes = 0;
    frame.OnEscape = [&](TDEFrame*) { ++escapes; };
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    TDBCarasCheck& caras = *frame.DBCarasCheck1;
    // Beside the label, filling the rest of the frame.
    EXPECT_EQ(caras.geometry(), QRect(frame.Label1->width(), 0, frame.width() - frame.Label1->width(), frame.height()));

    // The centre box stays clear with D, so ticking it is a real change.
    Set("CARAS", QStringLiteral("D"));
    QCheckBox* box = caras.Check(4);
    box->setFocus();
    // Nothing changed: Escape is the frame's.
    QTest::keyClick(box, Qt::Key_Escape);
    EXPECT_EQ(escapes, 1);
    // After a tick: the stored faces come back and the frame does not see the key.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(5, box->height() / 2));
    EXPECT_TRUE(box->isChecked());
    EXPECT_EQ(table.State(), DataSetState::Edit);
    QTest::keyClick(box, Qt::Key_Escape);
    // Still 1: the first Escape after a change is used up by the check group to undo it.
    EXPECT_EQ(escapes, 1);
    EXPECT_FALSE(box->isChecked());
    EXPECT_EQ(F("CARAS").AsString(), QStringLiteral("D"));
    // Leaving the check group writes the record.
    QTest::keyClick(box, Qt::Key_Space);
    EXPECT_TRUE(box->isChecked());
    QLineEdit outside(&window);
    outside.show();
    // Moving the focus to a widget outside the group triggers the write; the field then has D and
    // the letter of the centre box.
    outside.setFocus();
    EXPECT_EQ(F("CARAS").AsString().size(), 2);
    table.Cancel();

    int keys = 0;
    // Counts a key only when the group itself is named as the sender, although the key goes to one
    // of its boxes.
    caras.OnKeyUp = [&](QObject* sender, int&, Qt::KeyboardModifiers) { keys += sender == &caras; };
    QTest::keyClick(box, Qt::Key_A);
    EXPECT_EQ(keys, 1);

    window.resize(330, 100);
    // Back to the design size checked above, so the picture does not depend on the window's
    // layout.
    frame.resize(318, 93);
    const QString png = TestDir() + QStringLiteral("/faces-frame.png");
    ASSERT_TRUE(frame.grab().save(png));
}

TEST_F(Row, RendersABoundChart)
{
    TDBOdontogramaDinamico editor;
    editor.SetDataSource(&source);
    editor.SetDataField(QStringLiteral("CHART"));
    TOdontograma seed;
    seed.AddOperacion(*Op(Circle(16)));
    seed.AddOperacion(*Op(Circle(46, 2)));
    Set("REP", QString());
    table.Edit();
    F("CHART").SetAsBytes(Blob(seed));
    table.Post();
    // In edit again after the post, so that the picture shows the editor with its palette enabled.
    table.Edit();
    editor.resize(600, 280);
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    // Checked before the picture is taken, so an image of an empty chart cannot pass.
    EXPECT_EQ(editor.Odontograma()->GetOpCount(), 2);
    const QImage img = editor.grab().toImage();
    ASSERT_TRUE(img.save(TestDir() + QStringLiteral("/bound-chart.png")));
    table.Cancel();
}
