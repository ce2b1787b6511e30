#include "dental/charts/ChartModel.h"
#include "dental/charts/Odontograma.h"

#include "platform/core/Exceptions.h"
#include "platform/core/TextCodecs.h"

#include <QBuffer>
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <random>

using qx::dental::ChartLoadReport;
using qx::dental::ChartModel;

namespace {

const QByteArray kHeader("EOdontograma 2.0:");

// A free-standing operation of a type on tooth numbers, as a service row would hold it.
std::unique_ptr<TOperacion> Op(TOperationType type, std::initializer_list<int> teeth, TEstadoOperacion estado = eoActiva)
{
    // The record is positional: a fixed-width start, a four-digit tooth count, then the teeth with
    // no separator. Tooth numbers must have two digits, because a one-digit number would shift
    // everything after it.
    QString rec = QStringLiteral("v3%1%2%3").arg(0, 8, 10, QLatin1Char('0')).arg(QStringLiteral("10001")).arg(int(teeth.size()), 4, 10, QLatin1Char('0'));
    for (int t : teeth) rec += QString::number(t);
    rec += QStringLiteral("%1").arg(int(type), 2, 10, QLatin1Char('0'));
    // Only otOther has this extra two-digit field between type and state. Fill replaces the empty
    // set afterwards with SetCustomType.
    if (type == otOther) rec += QStringLiteral("00");
    rec += QString::number(int(estado)) + QStringLiteral("002" "000000FF" "1FFFFFFF" "00" "0");
    auto op = std::make_unique<TOperacion>();
    op->Load(rec);
    return op;
}

QString Record(const TOperacion& op)
{
    QString s;
    op.Save(s);
    return s;
}

// One entry of the 2.0 form. The length counts characters, not bytes, and is itself UTF-16: a
// 46-character record takes 16 bytes for "00000046" and 92 for the text.
QByteArray Entry20(const QString& record)
{
    return qx::ToUtf16LE(QString::number(record.size()).rightJustified(8, u'0')) + qx::ToUtf16LE(record);
}

// One entry of the 1.0 form, with one byte per character, so here the length equals the byte
// count: 8 + 46 bytes for a 46-character record.
QByteArray Entry10(const QString& record)
{
    return qx::ToWindows1252(QString::number(record.size()).rightJustified(8, u'0')) + qx::ToWindows1252(record);
}

// An empty tooth slot shows as -1, so a comparison fails on it instead of crashing.
std::vector<int> Numbers(const TOperacion& op)
{
    std::vector<int> out;
    for (int i = 0; i < op.CantDientes(); ++i) out.push_back(op.GetDiente(i) ? op.GetDiente(i)->getNum() : -1);
    return out;
}

// A chart with one operation of each common kind, a bridge and a custom set.
void Fill(ChartModel& m)
{
    m.AddOperacion(*Op(otLleno, {36}), qx::clWhite);
    m.AddOperacion(*Op(otCirculo, {11}, eoPrevia), qx::clWhite);
    m.AddOperacion(*Op(otUnion, {35, 36, 37}), qx::clWhite);
    auto custom = Op(otOther, {21});
    custom->SetCustomType({otCirculo, otTexto});
    custom->SetTexto(QStringLiteral("Ñandú 12"));
    custom->SetOpColor(qx::clBtnFace);
    m.AddOperacion(*custom, qx::clWhite);
    m.AddOperacion(*Op(otZigzag, {85}), qx::clWhite);
}

// Least significant byte first, as the oldest form stores its integers: 3 becomes 03 00 00 00.
QByteArray I32(std::int32_t v)
{
    QByteArray b;
    for (int i = 0; i < 4; ++i) b.append(char((v >> (8 * i)) & 0xFF));
    return b;
}

// One operation of the oldest binary form on the given chart indexes.
QByteArray OldOp(std::uint8_t storedType, std::initializer_list<int> indexes, const QByteArray& text = {}, int width = 2)
{
    QByteArray b = I32(0) + I32(0) + I32(width);
    b.append(char(eoActiva));
    b += I32(qx::clRed) + I32(qx::clNone);
    b.append(char(storedType));
    b += I32(int(text.size())) + text + I32(0) + I32(0b11111) + I32(int(indexes.size()));
    for (int i : indexes) b += I32(i);
    return b;
}

}  // namespace

// Compares literal bytes instead of a round trip, so a change made to both Save and Load cannot
// slip through. An empty chart is the 17-byte header alone.
TEST(ChartBlob, EmptyAndOneOperationChartsAsExactBytes)
{
    ChartModel m;
    EXPECT_EQ(m.Save(), kHeader);
    const ChartLoadReport r = m.Load(kHeader);
    EXPECT_FALSE(r.damaged);
    EXPECT_EQ(r.form, ChartLoadReport::Form::Unicode);
    EXPECT_EQ(m.GetOpCount(), 0);

    m.AddOperacion(*Op(otLleno, {36}), qx::clWhite);
    const QString record = QStringLiteral("v3" "00000000" "10001" "0001" "36" "11" "1" "002" "000000FF" "1FFFFFFF" "00" "0");
    const QByteArray blob = m.Save();
    EXPECT_EQ(blob.size(), 17 + 16 + 92);
    EXPECT_EQ(blob, kHeader + qx::ToUtf16LE(QStringLiteral("00000046")) + qx::ToUtf16LE(record));
}

// Matching text is not enough: every tooth of a loaded operation must also be one of the chart's
// own objects, since lookup by tooth works on those. Tooth 36 then returns its two operations in
// chart order.
TEST(ChartBlob, SavedChartsLoadBackTheSame)
{
    ChartModel a;
    Fill(a);
    const QByteArray blob = a.Save();
    ChartModel b;
    const ChartLoadReport r = b.Load(blob);
    EXPECT_FALSE(r.damaged) << r.detail.toStdString();
    ASSERT_EQ(b.GetOpCount(), a.GetOpCount());
    for (int i = 0; i < a.GetOpCount(); ++i) {
        EXPECT_EQ(Record(*b.GetOperacion(i)), Record(*a.GetOperacion(i))) << i;
        EXPECT_EQ(Numbers(*b.GetOperacion(i)), Numbers(*a.GetOperacion(i))) << i;
        for (int t = 0; t < b.GetOperacion(i)->CantDientes(); ++t)
            EXPECT_GE(b.IndexOf(b.GetOperacion(i)->GetDiente(t)), 0) << "bound to the chart's own teeth";
    }
    EXPECT_EQ(b.Save(), blob);
    std::vector<TOperacion*> on36;
    b.OperacionesDiente(b.DienteByNumber(36), on36);
    ASSERT_EQ(on36.size(), 2u);
    EXPECT_EQ(on36[0]->OperationType(), otLleno);
    EXPECT_EQ(on36[1]->OperationType(), otUnion);
}

TEST(ChartBlob, OlderFormsLoad)
{
    ChartModel twin;
    Fill(twin);
    const QByteArray blob20 = twin.Save();

    // The single-byte form of the same records, text in Windows-1252.
    QByteArray blob10("EOdontograma 1.0:");
    for (int i = 0; i < twin.GetOpCount(); ++i) blob10 += Entry10(Record(*twin.GetOperacion(i)));
    ChartModel ansi;
    const ChartLoadReport r10 = ansi.Load(blob10);
    EXPECT_FALSE(r10.damaged) << r10.detail.toStdString();
    EXPECT_EQ(r10.form, ChartLoadReport::Form::Ansi);
    // Save writes the 2.0 form whatever form was loaded, so the 1.0 twin ends up byte for byte the
    // same.
    EXPECT_EQ(ansi.Save(), blob20);

    // The oldest binary form: teeth by chart index (0 is 18, 51 is 81, 60 is none).
    const QByteArray old = I32(3) + OldOp(0, {0}) + OldOp(otLleno - 1, {51, 60}) + OldOp(otTexto - 1, {8}, "Pr\xF3tesis");
    ChartModel bin;
    const ChartLoadReport r = bin.Load(old);
    EXPECT_EQ(r.form, ChartLoadReport::Form::Binary);
    ASSERT_EQ(bin.GetOpCount(), 3);
    EXPECT_EQ(bin.GetOperacion(0)->OperationType(), otCirculo);
    EXPECT_EQ(Numbers(*bin.GetOperacion(0)), std::vector<int>{18});
    EXPECT_EQ(Numbers(*bin.GetOperacion(1)), std::vector<int>{81});
    // Index 60 is past the 52 teeth and is dropped, while the operation survives on index 51,
    // tooth 81.
    EXPECT_EQ(r.droppedTeeth, 1);
    EXPECT_EQ(bin.GetOperacion(2)->Texto(), QStringLiteral("Prótesis"));
    EXPECT_EQ(Numbers(*bin.GetOperacion(2)), std::vector<int>{21});
    ChartModel again;
    EXPECT_FALSE(again.Load(bin.Save()).damaged);
    EXPECT_EQ(again.GetOpCount(), 3);
}

// Separates two kinds of damage. When an entry's length cannot be read or runs past the end, the
// next entry cannot be found, so loading stops and keeps what came before. When the length is good
// but the record does not parse, the record stays as an opaque operation and loading goes on:
// good, bad, good gives three operations, one of them opaque. Huge and negative counts must end
// the same way, without being believed.
TEST(ChartBlob, MalformedBlobsKeepWhatReadWhole)
{
    const QString good = Record(*Op(otCirculo, {11}));
    const QString bad = QStringLiteral("v3" "0000000X" "10001");
    const QByteArray g20 = Entry20(good);
    struct Case {
        const char* why;
        QByteArray blob;
        int ops;
        bool damaged;
        int opaque;
    } cases[] = {
        {"nothing", QByteArray(), 0, false, 0},
        {"empty oldest form", I32(0), 0, false, 0},
        {"header cut", QByteArray("EOdontogr"), 0, true, 0},
        {"count cut", kHeader + g20 + qx::ToUtf16LE(QStringLiteral("0000")), 1, true, 0},
        {"odd last byte", kHeader + g20 + QByteArray("x"), 1, true, 0},
        {"record cut", kHeader + g20 + g20.left(40), 1, true, 0},
        {"count not a number", kHeader + g20 + qx::ToUtf16LE(QStringLiteral("00x00046")) + qx::ToUtf16LE(good), 1, true, 0},
        {"negative count", kHeader + qx::ToUtf16LE(QStringLiteral("-0000001")) + g20, 0, true, 0},
        {"huge count", kHeader + qx::ToUtf16LE(QStringLiteral("99999999")) + qx::ToUtf16LE(good), 0, true, 0},
        {"bad record between good ones", kHeader + g20 + Entry20(bad) + g20, 3, true, 1},
        {"empty record", kHeader + Entry20(QString()) + g20, 2, true, 1},
        {"1.0 record cut", QByteArray("EOdontograma 1.0:") + Entry10(good).left(30), 0, true, 0},
        {"1.0 huge count", QByteArray("EOdontograma 1.0:") + QByteArray("99999999") + Entry10(good), 0, true, 0},
        {"oldest huge count", I32(0x7FFFFFFF) + OldOp(0, {1}), 1, true, 0},
        {"oldest negative count", I32(-5) + OldOp(0, {1}), 0, true, 0},
        {"oldest text length huge", I32(1) + OldOp(0, {1}).left(29) + I32(0x7FFFFFF0), 0, true, 0},
        {"oldest tooth count huge", I32(2) + OldOp(0, {1}) + OldOp(0, {}).chopped(4) + I32(100000000), 1, true, 0},
        {"oldest type past the last", I32(1) + OldOp(200, {1}), 0, true, 0},
        {"random bytes", QByteArray("\x13\x37\xC0\xDE\xFF\xFF\xFF\x7F garbage that is long enough"), 0, true, 0},
    };
    for (const Case& c : cases) {
        ChartModel m;
        const ChartLoadReport r = m.Load(c.blob);
        EXPECT_EQ(m.GetOpCount(), c.ops) << c.why;
        EXPECT_EQ(r.damaged, c.damaged) << c.why << ": " << r.detail.toStdString();
        EXPECT_EQ(r.opaqueRecords, c.opaque) << c.why;
        // Whatever state a damaged load leaves must still be savable.
        EXPECT_NO_THROW(m.Save()) << c.why;
    }
}

// The middle record has a correct length but unreadable contents. It must come back byte for byte
// between its neighbours, so that opening and saving a chart loses nothing.
TEST(ChartBlob, UnreadableRecordsGoBackUnchanged)
{
    const QString good = Record(*Op(otCirculo, {11}));
    const QString bad = QStringLiteral("v3" "00000001" "10001" "0001" "11" "77" "garbled");
    const QByteArray blob = kHeader + Entry20(good) + Entry20(bad) + Entry20(good);
    ChartModel m;
    const ChartLoadReport r = m.Load(blob);
    EXPECT_TRUE(r.damaged);
    ASSERT_EQ(m.GetOpCount(), 3);
    EXPECT_TRUE(m.GetOperacion(1)->IsOpaque());
    // An opaque record has no teeth, so clearing tooth 11 below takes the two good operations and
    // cannot reach it.
    EXPECT_EQ(m.GetOperacion(1)->CantDientes(), 0);
    EXPECT_EQ(m.Save(), blob);

    // Clearing the tooth of its neighbours leaves the opaque record in place.
    m.ClearDiente(m.DienteByNumber(11));
    EXPECT_EQ(m.GetOpCount(), 1);
    EXPECT_EQ(m.Save(), kHeader + Entry20(bad));
}

// Teeth 19 and 56 do not exist on the chart, so the bridge keeps 11 and 21. The record on 90 alone
// would have no tooth left; it is kept opaque instead, and its tooth is not counted as dropped,
// hence two and not three.
TEST(ChartBlob, TeethNotOnTheChartAreDropped)
{
    auto op = Op(otUnion, {19, 11, 56, 21});
    const QByteArray blob = kHeader + Entry20(Record(*op)) + Entry20(Record(*Op(otCirculo, {90})));
    ChartModel m;
    QString logged;
    qx::dental::SetDentalLogProc([&](const QString& msg) { logged = msg; });
    const ChartLoadReport r = m.Load(blob);
    // The log handler holds a reference to a local string, so it is removed before the test ends.
    qx::dental::SetDentalLogProc(nullptr);
    EXPECT_TRUE(r.damaged);
    EXPECT_EQ(r.droppedTeeth, 2);
    EXPECT_TRUE(logged.startsWith(QStringLiteral("Odontograma dañado"))) << logged.toStdString();
    ASSERT_EQ(m.GetOpCount(), 2);
    EXPECT_EQ(Numbers(*m.GetOperacion(0)), (std::vector<int>{11, 21}));
    EXPECT_TRUE(m.GetOperacion(1)->IsOpaque()) << "no tooth of it on the chart";
    EXPECT_NO_THROW(m.Save());
}

// Opening and saving a chart must not change what nobody edited, and whatever loads must save.
TEST(ChartBlob, StoredRecordsThatAreKeptOrRepaired)
{
    const QString on19 = Record(*Op(otCirculo, {19}));
    const QString on19and11 = Record(*Op(otLleno, {19, 11}));
    const QString on11 = Record(*Op(otLleno, {11}));
    // A v3 record with the width field replaced.
    auto widthField = [](const QString& w) {
        // The width takes exactly three characters. "-12" fits and can be repaired to "000";
        // "1000" pushes every later field one place along, so the record no longer parses and is
        // kept opaque.
        return QStringLiteral("v3" "00000000" "10001" "0001" "36" "11" "1") + w + QStringLiteral("000000FF" "1FFFFFFF" "00" "0");
    };
    QString oldAlone;  // what the oldest-form operation on index 60 keeps: all but the index
    {
        // Loaded directly with OldLoad, without a chart, to get the expected v3 text; the reader
        // starts at the operation itself because OldOp leaves out the count.
        auto op = std::make_unique<TOperacion>();
        const QByteArray bytes = OldOp(0, {});
        qx::dental::ByteReader in(bytes);
        ASSERT_TRUE(op->OldLoad(in));
        oldAlone = Record(*op);
    }
    const QByteArray h10("EOdontograma 1.0:");
    // An empty saved field means the exact bytes are not compared; the width after reloading is
    // checked instead. A stored width of 1500 becomes 999, the largest that three digits can hold,
    // and -3 becomes 0.
    struct Case {
        const char* why;
        QByteArray blob;
        QByteArray saved;  // what the first save writes
        int opaque;
        int repaired;
        int width;  // of the first operation after saving and loading again; -1: opaque
    } cases[] = {
        {"2.0 record on 19 alone", kHeader + Entry20(on19), kHeader + Entry20(on19), 1, 0, -1},
        {"1.0 record on 19 alone", h10 + Entry10(on19), kHeader + Entry20(on19), 1, 0, -1},
        {"1.0 record on 19 and 11", h10 + Entry10(on19and11), kHeader + Entry20(on11), 0, 0, 2},
        {"oldest form, index 60", I32(1) + OldOp(0, {60}), kHeader + Entry20(oldAlone), 1, 0, -1},
        {"oldest form, width 1500", I32(1) + OldOp(0, {7}, {}, 1500), {}, 0, 1, 999},
        {"oldest form, width -3", I32(1) + OldOp(0, {7}, {}, -3), {}, 0, 1, 0},
        {"v3 width -12", kHeader + Entry20(widthField("-12")), kHeader + Entry20(widthField("000")), 0, 1, 0},
        {"v3 width 1000", kHeader + Entry20(widthField("1000")), kHeader + Entry20(widthField("1000")), 1, 0, -1},
    };
    for (const Case& c : cases) {
        QStringList logged;
        qx::dental::SetDentalLogProc([&](const QString& msg) { logged << msg; });
        ChartModel m;
        const ChartLoadReport r = m.Load(c.blob);
        qx::dental::SetDentalLogProc(nullptr);
        EXPECT_EQ(r.opaqueRecords, c.opaque) << c.why;
        EXPECT_EQ(r.repaired, c.repaired) << c.why;
        // Each repair is logged once with the record's number, counted from 1.
        EXPECT_EQ(logged.filter(QStringLiteral("Odontograma reparado: registro 1,")).size(), c.repaired)
            << c.why << ": " << logged.join(u'|').toStdString();
        std::vector<TOperacion*> on;
        // OperacionesDiente adds to the vector without emptying it, so one vector gathers the hits
        // of all four teeth. Tooth 19 is not on the chart and passes null, which must find
        // nothing.
        for (int n : {19, 11, 36, 21}) m.OperacionesDiente(m.DienteByNumber(n), on);
        EXPECT_EQ(on.size(), c.opaque ? 0u : 1u) << c.why << ": a kept record is nobody's to pick";

        QByteArray saved;
        ASSERT_NO_THROW(saved = m.Save()) << c.why;
        if (!c.saved.isEmpty()) {
            EXPECT_EQ(saved, c.saved) << c.why;
        }
        ChartModel again;
        const ChartLoadReport r2 = again.Load(saved);
        // A repair has to be final: the saved bytes load again with nothing to repair and save to
        // the same bytes.
        EXPECT_EQ(r2.repaired, 0) << c.why;
        ASSERT_EQ(again.GetOpCount(), 1) << c.why;
        const TOperacion* op = again.GetOperacion(0);
        EXPECT_EQ(op->IsOpaque(), c.width < 0) << c.why;
        if (c.width >= 0) {
            EXPECT_EQ(op->LineWidth(), c.width) << c.why;
        }
        EXPECT_EQ(again.Save(), saved) << c.why;
    }

    // The setter clamps to 0..999 in the same way, so an edited width also fits its three digits.
    TOperacion op;
    for (auto [set, kept] : {std::pair{-1, 0}, {0, 0}, {999, 999}, {1000, 999}, {1500, 999}}) {
        op.SetLineWidth(set);
        EXPECT_EQ(op.LineWidth(), kept) << set;
    }
}

// Starts from a valid blob of each of the three forms and applies one to four random edits. One
// model is reused for all rounds, so every load must also replace whatever the previous one left
// behind.
TEST(ChartBlob, FuzzedBlobsLoadWithoutHarm)
{
    ChartModel base;
    Fill(base);
    std::vector<QByteArray> seeds = {base.Save(), QByteArray("EOdontograma 1.0:")};
    for (int i = 0; i < base.GetOpCount(); ++i) seeds[1] += Entry10(Record(*base.GetOperacion(i)));
    seeds.push_back(I32(3) + OldOp(0, {0}) + OldOp(10, {51, 60}) + OldOp(12, {8}, "abc"));

    // A fixed seed, so that a failing round number can be reproduced with the same standard
    // library.
    std::mt19937 rng(20241221);
    // Guards against n = 0, which would give the distribution an invalid range of 0 to -1.
    auto pick = [&](int n) { return n > 0 ? std::uniform_int_distribution<int>(0, n - 1)(rng) : 0; };
    ChartModel m;
    int damaged = 0;
    for (int round = 0; round < 20000; ++round) {
        QByteArray b = seeds[pick(int(seeds.size()))];
        const int edits = 1 + pick(4);
        for (int e = 0; e < edits && !b.isEmpty(); ++e) {
            const int at = pick(int(b.size()));
            switch (pick(6)) {
            case 0: b[at] = char(pick(256)); break;
            // Writing a digit keeps length fields numeric but wrong, which gets further into the
            // loader than a random byte does.
            case 1: b[at] = char('0' + pick(10)); break;
            case 2: b.truncate(at); break;
            case 3: b.insert(at, QByteArray(1 + pick(8), char(pick(256)))); break;
            case 4: b.remove(at, 1 + pick(20)); break;
            case 5: b.insert(at, b.mid(pick(int(b.size())), 1 + pick(40))); break;
            }
        }
        const ChartLoadReport r = m.Load(b);
        damaged += r.damaged;
        // An operation needs at least one byte of input, so a count above the blob size would mean
        // that a forged count had been believed.
        ASSERT_LE(m.GetOpCount(), b.size()) << round;
        // Whatever loaded saves, damaged or not, and the saved form is stable.
        QByteArray saved;
        ASSERT_NO_THROW(saved = m.Save()) << round << (r.damaged ? " damaged" : " clean");
        ChartModel again;
        again.Load(saved);
        ASSERT_EQ(again.GetOpCount(), m.GetOpCount()) << round;
        ASSERT_EQ(again.Save(), saved) << round;
    }
    // Makes sure the edits really produce damage; with mostly intact blobs the checks above would
    // prove little.
    EXPECT_GT(damaged, 1000);
}

TEST(ChartEdit, ClearingAToothRemovesBridgesFromAllTheirTeeth)
{
    ChartModel m;
    Fill(m);
    TOdontograma chart;
    QBuffer buf;
    buf.open(QIODevice::ReadWrite);
    buf.write(m.Save());
    // Writing left the position at the end, where Load would find nothing to read.
    buf.seek(0);
    chart.Load(&buf);
    ASSERT_EQ(chart.GetOpCount(), 5);

    auto nothing = Op(otNinguna, {36});
    // Adding otNinguna clears the tooth and returns null instead of an operation. On 36 that
    // removes the otLleno and the whole bridge, so five become three and teeth 35 and 37 lose the
    // bridge as well.
    EXPECT_EQ(chart.AddOperacion(*nothing), nullptr);
    EXPECT_EQ(chart.GetOpCount(), 3);
    for (int n : {35, 36, 37}) {
        std::vector<TOperacion*> on;
        chart.OperacionesDiente(chart.DienteByNumber(n), on);
        EXPECT_TRUE(on.empty()) << n;
    }
    std::vector<TOperacion*> on11;
    chart.OperacionesDiente(chart.DienteByNumber(11), on11);
    EXPECT_EQ(on11.size(), 1u);
}

TEST(ChartEdit, ReplacingAndRemovingKeepTheIndexInStep)
{
    ChartModel m;
    TOperacion* first = m.AddOperacion(*Op(otCirculo, {16}), qx::clWhite);
    m.AddOperacion(*Op(otLleno, {26}), qx::clWhite);
    // Replacing must drop the old operation from tooth 16's lookup and enter the new one under 46,
    // bound to the chart's own tooth object.
    m.SetOperacion(0, Op(otDiagonales, {46}));
    std::vector<TOperacion*> on16, on46;
    m.OperacionesDiente(m.DienteByNumber(16), on16);
    m.OperacionesDiente(m.DienteByNumber(46), on46);
    EXPECT_TRUE(on16.empty());
    ASSERT_EQ(on46.size(), 1u);
    EXPECT_EQ(on46[0], m.GetOperacion(0));
    EXPECT_EQ(m.IndexOf(first), -1);
    EXPECT_EQ(m.GetOperacion(0)->GetDiente(0), m.DienteByNumber(46));

    m.SetOperacion(7, Op(otLineaH, {11}));  // beyond the end appends
    EXPECT_EQ(m.GetOpCount(), 3);
    // A negative index is ignored, unlike one past the end, so the count stays at 3.
    m.SetOperacion(-1, Op(otLineaH, {11}));
    EXPECT_EQ(m.GetOpCount(), 3);

    TOperacion stranger;
    EXPECT_FALSE(m.RemoveOperacion(&stranger));
    EXPECT_TRUE(m.RemoveOperacion(m.GetOperacion(0)));
    // Emptied first because OperacionesDiente only appends; the old hit would otherwise remain.
    on46.clear();
    m.OperacionesDiente(m.DienteByNumber(46), on46);
    EXPECT_TRUE(on46.empty());

    // A tooth added to an operation after it entered the chart is found once reindexed.
    TOperacion* line = m.GetOperacion(1);
    line->SetDiente(1, m.DienteByNumber(12));
    // Changing an operation's teeth directly does not tell the chart, so Reindex must follow
    // before tooth 12 can find it.
    m.Reindex(line);
    std::vector<TOperacion*> on12;
    m.OperacionesDiente(m.DienteByNumber(12), on12);
    EXPECT_EQ(on12.size(), 1u);
    EXPECT_TRUE(m.Clear());
    // Clear reports whether there was anything to remove, so the second call returns false.
    EXPECT_FALSE(m.Clear());
}

// Numbers are a quadrant digit and a position digit: quadrants 1 to 4 have eight teeth, 5 to 8
// have five, 52 in all. So 19 and 56 are one past the end of their quadrants and give null, as do
// numbers outside the scheme. Index order is not number order: 18 is first, 11 is 7, 21 is 8.
TEST(ChartTeeth, LookupByNumber)
{
    ChartModel m;
    EXPECT_EQ(m.IndexOf(m.DienteByNumber(18)), 0);
    EXPECT_EQ(m.IndexOf(m.DienteByNumber(11)), 7);
    EXPECT_EQ(m.IndexOf(m.DienteByNumber(21)), 8);
    EXPECT_EQ(m.IndexOf(m.DienteByNumber(41)), 31);
    EXPECT_EQ(m.IndexOf(m.DienteByNumber(85)), 47);
    EXPECT_EQ(m.IndexOf(m.DienteByNumber(81)), 51);
    for (int n : {19, 10, 56, 0, -5, 9, 90, 100, 66, 86})
        EXPECT_EQ(m.DienteByNumber(n), nullptr) << n;
    for (int i = 0; i < ChartModel::kDientes; ++i) EXPECT_EQ(m.DienteByNumber(m.GetDiente(i)->getNum()), m.GetDiente(i)) << i;
    EXPECT_EQ(m.GetDiente(52), nullptr);
    EXPECT_EQ(m.GetSector(8), nullptr);
    EXPECT_EQ(m.CurrentDiente(), m.DienteByNumber(18));
}

// Moves wrap round at the edges: Left from 18 goes to 28, and Down from 46 returns to 16. Where
// there are five-tooth quadrants the column is longer, so Down leads from 45 through 55 and 85 to
// 15.
TEST(ChartTeeth, ArrowKeyTable)
{
    using D = ChartModel::Direction;
    ChartModel m;
    struct Case {
        int from;
        D dir;
        int to;
    } cases[] = {
        {15, D::Up, 85},   {85, D::Down, 15}, {18, D::Up, 48},   {18, D::Left, 28}, {28, D::Right, 18},
        {48, D::Left, 38}, {38, D::Right, 48}, {85, D::Left, 75}, {75, D::Right, 85}, {16, D::Down, 46},
        {46, D::Down, 16}, {45, D::Down, 55}, {55, D::Down, 85}, {25, D::Up, 75},    {71, D::Down, 21},
        {11, D::Right, 21}, {21, D::Left, 11}, {61, D::Left, 51},
    };
    for (const Case& c : cases)
        EXPECT_EQ(m.Neighbour(m.DienteByNumber(c.from), c.dir)->getNum(), c.to) << c.from << " dir " << int(c.dir);
    // Each key has its opposite on every tooth.
    for (int i = 0; i < ChartModel::kDientes; ++i) {
        TDiente* d = m.GetDiente(i);
        // Up must undo Down on all 52 teeth. That also proves the reverse order, because a move
        // that can be undone everywhere never sends two teeth to the same place.
        EXPECT_EQ(m.Neighbour(m.Neighbour(d, D::Down), D::Up), d) << d->getNum();
        EXPECT_EQ(m.Neighbour(m.Neighbour(d, D::Right), D::Left), d) << d->getNum();
    }
}

namespace {

// A chart that keeps planned operations out of its blob, as the data-aware chart does.
class PlannedOutChart : public TOdontograma {
public:
    bool SkipOperacion(TOperacion& op) override { return op.Estado() == eoActiva; }
};

}  // namespace

// SkipOperacion gives the default and OnSaveSkipOperacion can overrule it. Both eoActiva
// operations would be left out, but the handler clears the flag for the otCirculo, so it is saved
// along with the eoPrevia one and only the otDiagonales is missing from the blob.
TEST(ChartBlob, SkippedOperationsAndTheirHandler)
{
    PlannedOutChart chart;
    chart.AddOperacion(*Op(otCirculo, {11}, eoActiva));
    chart.AddOperacion(*Op(otLleno, {12}, eoPrevia));
    chart.AddOperacion(*Op(otDiagonales, {13}, eoActiva));
    chart.OnSaveSkipOperacion = [](TOperacion& op, bool& doSkip) {
        if (op.OperationType() == otCirculo) doSkip = false;
    };
    QBuffer buf;
    buf.open(QIODevice::ReadWrite);
    chart.Save(&buf);
    ChartModel m;
    m.Load(buf.data());
    ASSERT_EQ(m.GetOpCount(), 2);
    EXPECT_EQ(m.GetOperacion(0)->OperationType(), otCirculo);
    EXPECT_EQ(m.GetOperacion(1)->OperationType(), otLleno);
}
