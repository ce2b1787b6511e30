/*
 * Checks TOperacion without a chart: its text records, its binary form, the rules for regions and
 * comparison, and what it paints on a small image. The text tests load or build an operation, save
 * it through Saved and compare strings, so one comparison covers the fields together. A current
 * record is the mark v3, tag (8 characters), regions (5), tooth count (4), teeth (2 each), type
 * (2), state (1), line width (3), two colours (8 each), text position (2), bold (1) and then the
 * text. Fixture teeth must outlive the operations that point at them.
 */
#include "dental/charts/Operacion.h"

#include "platform/core/Exceptions.h"

#include <QImage>
#include <QPainter>
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {

QString Saved(const TOperacion& op)
{
    QString s;
    op.Save(s);
    return s;
}

struct ToothFixture {
    TDiente d36, d11, d21;
    ToothFixture()
    {
        d36.setSector(3), d36.setPos(6);
        d11.setSector(1), d11.setPos(1);
        d21.setSector(2), d21.setPos(1);
    }
};

// A tooth laid out and painted once, so that operations have a diagram to draw on.
struct PaintFixture {
    QImage img{120, 120, QImage::Format_RGB32};
    TDiente tooth;
    // The painter is local to the constructor and ends with it, because an image accepts one
    // painter at a time and Paint opens another later.
    PaintFixture(TTextPosition label = tpTop)
    {
        img.fill(Qt::white);
        tooth.setSector(1), tooth.setPos(6);
        tooth.SetTextPosition(label);
        tooth.SetClientRect({10, 10, 90, 110});
        QPainter p(&img);
        qx::dental::Canvas c{p, 1.0};
        tooth.Paint(c);
    }
    void Paint(TOperacion& op)
    {
        QPainter p(&img);
        qx::dental::Canvas c{p, 1.0};
        op.Paint(c);
    }
};

}  // namespace

TEST(Operacion, RecordOfTheDocumentedExample)
{
    ToothFixture t;
    TOperacion op;
    op.SetOperationType(otLleno);
    op.SetDiente(0, &t.d36);
    op.SetCara(0, true);
    op.SetCara(4, true);
    op.SetEstado(eoActiva);
    op.SetLineWidth(2);
    op.SetOpColor(qx::clRed);
    op.SetExtraColor(qx::clNone);
    // Regions 0 and 4 give 10001, otLleno is 11, eoActiva is 1, and the tag, which was not set, is
    // written as zeros. Colours are hexadecimal with red in the lowest byte, so clRed is 000000FF.
    // The widths add up to 2+8+5+4+2+2+1+3+8+8+2+1 = 46.
    const QString expected = QStringLiteral("v3" "00000000" "10001" "0001" "36" "11" "1" "002" "000000FF" "1FFFFFFF" "00" "0");
    EXPECT_EQ(expected.size(), 46);
    EXPECT_EQ(Saved(op), expected);
}

TEST(Operacion, HandMadeRecordsOfEveryKindRoundTrip)
{
    // One record per operation type, written by hand field by field.
    const char* records[] = {
        "v3" "00000001" "00000" "0001" "11" "00" "0" "001" "00000000" "00000000" "00" "0",
        "v3" "00000002" "11111" "0001" "18" "01" "1" "002" "00FF0000" "000000FF" "00" "0",
        "v3" "00000003" "11111" "0001" "28" "02" "2" "003" "000000FF" "00FF0000" "00" "0",
        "v3" "00000004" "11111" "0001" "38" "03" "0" "001" "00808080" "00C0C0C0" "00" "0",
        "v3" "00000005" "11111" "0001" "48" "04" "1" "002" "00FF0000" "000000FF" "00" "0",
        "v3" "00000006" "11111" "0001" "55" "05" "1" "002" "00FF0000" "000000FF" "00" "0",
        "v3" "00000007" "11111" "0001" "65" "06" "1" "002" "00FF0000" "000000FF" "00" "0",
        "v3" "00000008" "11111" "0001" "75" "07" "1" "002" "00FF0000" "000000FF" "00" "0",
        "v3" "00000009" "11111" "0001" "85" "08" "1" "002" "00FF0000" "000000FF" "00" "0",
        "v3" "00000010" "11111" "0001" "14" "09" "2" "002" "000000FF" "00FF0000" "00" "0",
        "v3" "00000011" "11111" "0001" "24" "10" "2" "002" "000000FF" "00FF0000" "00" "0",
        "v3" "00000012" "10001" "0001" "36" "11" "1" "002" "000000FF" "1FFFFFFF" "00" "0",
        "v3" "00000013" "01110" "0001" "46" "12" "1" "001" "00FF0000" "000000FF" "00" "0",
        "v3" "00000014" "11111" "0001" "21" "13" "1" "001" "00FF0000" "000000FF" "02" "1" "Rx 2024",
        "v3" "00000015" "11111" "0001" "22" "14" "0" "002" "00808080" "00C0C0C0" "00" "0",
        "v3" "00000016" "11111" "0001" "23" "15" "0" "002" "00808080" "00C0C0C0" "00" "0",
        "v3" "00000017" "00101" "0001" "25" "16" "2" "003" "000000FF" "00FF0000" "00" "0",
        "v3" "00000018" "11111" "0003" "131211" "17" "1" "002" "00FF0000" "000000FF" "00" "0",
        "v3" "00000019" "11111" "0002" "3335" "18" "2" "002" "000000FF" "00FF0000" "00" "0",
        "v3" "00000123" "11111" "0001" "21" "19" "03" "01" "13" "20" "1" "002" "FF00000F" "1FFFFFFF" "01" "1" "Caries 2a",
        "v3" "00000020" "11111" "0001" "31" "20" "1" "002" "00FF0000" "000000FF" "00" "0",
        "v3" "00000021" "11111" "0001" "32" "21" "1" "002" "00FF0000" "000000FF" "00" "0",
        "v3" "00000022" "11111" "0001" "41" "22" "1" "002" "00FF0000" "000000FF" "00" "0",
        "v3" "99999999" "11111" "0001" "42" "23" "1" "999" "FFFFFFFF" "80000000" "00" "0",
    };
    int type = 0;
    for (const char* r : records) {
        const QString record = QString::fromLatin1(r);
        TOperacion op;
        op.Load(record);
        EXPECT_EQ(int(op.OperationType()), type) << r;
        EXPECT_EQ(Saved(op), record);
        ++type;
    }

    TOperacion custom;
    custom.Load(QString::fromLatin1(records[19]));
    EXPECT_EQ(custom.CustomType(), (TOtherType{otCirculo, otTexto, otTrianguloArriba}));
    // FF00000F is a system colour number and is kept as such; resolved to a real shade, the record
    // would no longer be saved unchanged.
    EXPECT_EQ(custom.OpColor(), qx::clBtnFace);
    EXPECT_EQ(custom.ExtraColor(), qx::clNone);
    EXPECT_EQ(custom.Texto(), QStringLiteral("Caries 2a"));
    EXPECT_EQ(custom.TextPosition(), otpLeftBottom);
    EXPECT_TRUE(custom.Bold());
    EXPECT_EQ(custom.Tag(), 123);
    ASSERT_EQ(custom.CantDientes(), 1);
    EXPECT_EQ(custom.GetDiente(0)->getNum(), 21);

    TOperacion bridge;
    bridge.Load(QString::fromLatin1(records[17]));
    ASSERT_EQ(bridge.CantDientes(), 3);
    EXPECT_EQ(bridge.GetDiente(2)->getNum(), 11);
    EXPECT_EQ(bridge.GetDiente(0)->Caras(), (TCarasDiente{cdIncisal, cdPalatina}));
}

TEST(Operacion, EarlierTextFormReadsDecimalColours)
{
    TOperacion op;
    // Without the leading v3 the colours are decimal: 00000255 is 255, or FF, and so clRed; read
    // as hexadecimal it would be 597.
    op.Load(QStringLiteral("00000012" "10000" "0001" "18" "02" "0" "001" "00000255" "00000000" "00" "0"));
    EXPECT_EQ(op.Tag(), 12);
    EXPECT_TRUE(op.GetCara(0));
    EXPECT_FALSE(op.GetCara(1));
    ASSERT_EQ(op.CantDientes(), 1);
    EXPECT_EQ(op.GetDiente(0)->getNum(), 18);
    EXPECT_EQ(op.OperationType(), otLineaH);
    EXPECT_EQ(op.Estado(), eoOtra);
    EXPECT_EQ(op.LineWidth(), 1);
    EXPECT_EQ(op.OpColor(), qx::clRed);
    EXPECT_EQ(op.ExtraColor(), qx::clBlack);
    // Written back in the current form.
    EXPECT_EQ(Saved(op), QStringLiteral("v3" "00000012" "10000" "0001" "18" "02" "0" "001" "000000FF" "00000000" "00" "0"));
}

TEST(Operacion, MalformedRecordsChangeNothing)
{
    const QString good = QStringLiteral("v3" "00000077" "11111" "0001" "16" "01" "2" "004" "000000FF" "00FF0000" "00" "1" "x");
    // Near misses are chosen so that one rule decides. Type 24 is one past the last, 23; -0000001
    // fills the tag's 8 characters exactly, so only the sign gets it refused; and 9999 teeth are
    // announced where one follows.
    struct Case {
        const char* why;
        const char* record;
    } cases[] = {
        {"only the mark", "v3"},
        {"cut inside the tooth list", "v3" "00000001" "00000" "0002" "13"},
        {"tag with a letter", "v3" "0000000A" "00000" "0001" "11" "00" "0" "001" "00000000" "00000000" "00" "0"},
        {"region flag not a digit", "v3" "00000001" "0x000" "0001" "11" "00" "0" "001" "00000000" "00000000" "00" "0"},
        {"tooth digit not a digit", "v3" "00000001" "00000" "0001" "1a" "00" "0" "001" "00000000" "00000000" "00" "0"},
        {"type past the last", "v3" "00000001" "00000" "0001" "11" "24" "0" "001" "00000000" "00000000" "00" "0"},
        {"state past the last", "v3" "00000001" "00000" "0001" "11" "01" "3" "001" "00000000" "00000000" "00" "0"},
        {"member outside the set", "v3" "00000001" "00000" "0001" "11" "19" "01" "32" "0" "001" "00000000" "00000000" "00" "0"},
        {"members cut short", "v3" "00000001" "00000" "0001" "11" "19" "05" "01"},
        {"text position past the last", "v3" "00000001" "00000" "0001" "11" "13" "0" "001" "00000000" "00000000" "03" "0"},
        {"colours missing", "v3" "00000001" "00000" "0001" "11" "01" "0" "001" "000000FF"},
        {"huge tooth count", "v3" "00000001" "00000" "9999" "11" "01" "0" "001" "00000000" "00000000" "00" "0"},
        {"negative tag", "v3" "-0000001" "00000" "0001" "11" "01" "0" "001" "00000000" "00000000" "00" "0"},
    };
    // Each case starts from an operation that already holds good, so a field changed before the
    // error was found would show when the operation is saved again.
    for (const Case& c : cases) {
        TOperacion op;
        op.Load(good);
        EXPECT_THROW(op.Load(QString::fromLatin1(c.record)), qx::EConvertError) << c.why;
        EXPECT_EQ(Saved(op), good) << c.why;
    }

    TOperacion op;
    op.Load(good);
    op.Load(QString());
    EXPECT_EQ(Saved(op), good);

    // Line width and colours that are not numbers keep the values the operation had.
    op.Load(QStringLiteral("v3" "00000001" "00000" "0001" "11" "02" "0" "abc" "zzzzzzzz" "0000FF00" "00" "0"));
    EXPECT_EQ(op.LineWidth(), 4);
    EXPECT_EQ(op.OpColor(), qx::clRed);
    EXPECT_EQ(op.ExtraColor(), qx::clLime);
    EXPECT_EQ(op.OperationType(), otLineaH);
}

TEST(Operacion, SavingRefusesValuesWiderThanTheirSlot)
{
    ToothFixture t;
    auto make = [&] {
        auto op = std::make_unique<TOperacion>();
        op->SetOperationType(otCirculo);
        op->SetDiente(0, &t.d11);
        return op;
    };
    auto tagHigh = make();
    // The tag has 8 digits and a tooth number 2, so 100000000, -1 and tooth 123 do not fit. Save
    // throws and leaves the caller's string as it was. A tag of 99999999 and a width of 999 are
    // the largest that fit.
    tagHigh->SetTag(100000000);
    auto tagNegative = make();
    tagNegative->SetTag(-1);
    TDiente far;
    far.SetNum(123);
    auto farTooth = make();
    farTooth->SetDiente(1, &far);
    for (TOperacion* op : {tagHigh.get(), tagNegative.get(), farTooth.get()}) {
        QString s = QStringLiteral("untouched");
        EXPECT_THROW(op->Save(s), qx::EConvertError);
        EXPECT_EQ(s, QStringLiteral("untouched"));
    }
    auto edge = make();
    edge->SetTag(99999999);
    edge->SetLineWidth(999);
    EXPECT_NO_THROW(Saved(*edge));

    // Missing teeth are left out of the record instead of failing.
    auto gap = make();
    // Slot 1 stays null between teeth 11 and 21. The count is written as 0002, the teeth present,
    // so that it matches the digits after it.
    gap->SetCantDientes(3);
    gap->SetDiente(2, &t.d21);
    EXPECT_TRUE(Saved(*gap).startsWith(QStringLiteral("v3" "00000000" "00000" "0002" "1121")));
}

TEST(Operacion, RegionsFacesAndComparison)
{
    ToothFixture t;
    TOperacion circle, fill;
    circle.SetOperationType(otCirculo);
    // On otCirculo one region set reads back as all five, whereas otLleno keeps them apart.
    // Numbers above 4 have no effect: 5 reads as false, and setting 7 changes none of the five.
    circle.SetCara(2, true);
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(circle.GetCara(i)) << i;
    EXPECT_FALSE(circle.GetCara(5));
    fill.SetOperationType(otLleno);
    fill.SetCara(2, true);
    fill.SetCara(7, true);
    EXPECT_TRUE(fill.GetCara(2));
    EXPECT_FALSE(fill.GetCara(0) || fill.GetCara(1) || fill.GetCara(3) || fill.GetCara(4));

    fill.SetDiente(0, &t.d36);
    fill.setAfCaras({cdMesial, cdVestibular});
    EXPECT_TRUE(fill.GetCara(2) && fill.GetCara(1));
    EXPECT_FALSE(fill.GetCara(0) || fill.GetCara(3) || fill.GetCara(4));
    EXPECT_EQ(fill.getAfCaras(), (TCarasDiente{cdMesial, cdVestibular}));

    TOperacion on11, on21;
    on11.SetOperationType(otCirculo), on21.SetOperationType(otCirculo);
    on11.SetDiente(0, &t.d11), on21.SetDiente(0, &t.d21);
    // The tooth plays no part in isEqual: circles on 11 and 21 are equal until their states
    // differ.
    EXPECT_TRUE(on11.isEqual(on21));
    EXPECT_TRUE(on11.onDiente(&t.d11));
    EXPECT_FALSE(on11.onDiente(&t.d21));
    on21.SetEstado(eoPrevia);
    EXPECT_FALSE(on11.isEqual(on21));

    TOperacion copy;
    fill.SetTag(5);
    fill.SetTexto(QStringLiteral("t"));
    // Assign leaves the tag and the tooth pointers behind: the copy has one slot, but it is null
    // until a tooth is bound to it. isEqual holds all the same, so it ignores both.
    copy.Assign(fill);
    EXPECT_EQ(copy.Tag(), 0);
    EXPECT_EQ(copy.CantDientes(), 1);
    EXPECT_EQ(copy.GetDiente(0), nullptr);
    EXPECT_TRUE(copy.isEqual(fill));
}

TEST(Operacion, OldestBinaryForm)
{
    QByteArray bytes;
    auto i32 = [&](std::int32_t v) {
        for (int i = 0; i < 4; ++i) bytes.append(char((v >> (8 * i)) & 0xFF));
    };
    i32(7), i32(9), i32(3);
    bytes.append(char(eoPrevia));
    i32(qx::clRed), i32(qx::clLime);
    // This form numbers the types one lower than the enum, so otLleno, 11, is stored as 10.
    bytes.append(char(otLleno - 1));
    i32(3);
    // The byte count comes before the text, and F1 is ñ in Latin-1. The z also ends the hex
    // escape, which would swallow a following hex digit.
    bytes.append("a\xF1z");
    // Bold comes first, then the region mask with bits 0 and 4 set, the tooth count and the teeth.
    // Tooth numbers are taken as stored, so 5 is accepted although it has no sector.
    i32(1), i32(0b10001), i32(2), i32(5), i32(40);

    TOperacion op;
    qx::dental::ByteReader in(bytes);
    ASSERT_TRUE(op.OldLoad(in));
    EXPECT_TRUE(in.AtEnd());
    EXPECT_EQ(op.LineWidth(), 3);
    EXPECT_EQ(op.Estado(), eoPrevia);
    EXPECT_EQ(op.OpColor(), qx::clRed);
    EXPECT_EQ(op.ExtraColor(), qx::clLime);
    EXPECT_EQ(op.OperationType(), otLleno);
    EXPECT_EQ(op.Texto(), QStringLiteral("añz"));
    EXPECT_TRUE(op.Bold());
    EXPECT_TRUE(op.GetCara(0) && op.GetCara(4) && !op.GetCara(1));
    ASSERT_EQ(op.CantDientes(), 2);
    EXPECT_EQ(op.GetDiente(0)->getNum(), 5);
    EXPECT_EQ(op.GetDiente(1)->getNum(), 40);

    // Every shorter prefix fails and leaves the operation alone.
    for (qsizetype n = 0; n < bytes.size(); ++n) {
        TOperacion fresh;
        qx::dental::ByteReader cut(QByteArrayView(bytes).first(n));
        EXPECT_FALSE(fresh.OldLoad(cut)) << n;
        EXPECT_EQ(fresh.OperationType(), otNinguna) << n;
    }
}

TEST(Operacion, DrawingSideEffectsAndLimits)
{
    {
        PaintFixture f;
        TOperacion fill;
        fill.SetOperationType(otLleno);
        fill.SetExtraColor(qx::clLime);
        fill.SetCara(4, true);
        fill.SetDiente(0, &f.tooth);
        // Painting changes the operation: for otLleno it resets the extra colour to clNone, so
        // code that still needs that colour must read it before.
        f.Paint(fill);
        EXPECT_EQ(fill.ExtraColor(), qx::clNone);
    }
    {
        // A bridge on teeth labelled at the side draws nothing.
        PaintFixture f(tpLeft);
        TDiente second;
        second.SetTextPosition(tpLeft);
        second.SetClientRect({90, 10, 110, 110});
        TOperacion bridge;
        bridge.SetOperationType(otUnion);
        bridge.SetLineWidth(2);
        bridge.SetDiente(0, &f.tooth);
        bridge.SetDiente(1, &second);
        const QImage before = f.img.copy();
        f.Paint(bridge);
        EXPECT_EQ(f.img, before);
    }
    {
        // A custom set naming otOther itself draws its other members once, without recursion.
        PaintFixture f;
        TOperacion custom;
        custom.SetOperationType(otOther);
        custom.SetCustomType({otOther, otDiagonales});
        custom.SetOpColor(qx::clRed);
        custom.SetLineWidth(1);
        custom.SetDiente(0, &f.tooth);
        f.Paint(custom);
        const qx::dental::Rect d = f.tooth.Comp();
        const int cx = d.Left + d.Width() / 2, cy = d.Top + d.Height() / 2;
        // The diagonals cross at the centre of the diagram, so a red pixel there shows that the
        // other member was drawn. The type must still be otOther after painting.
        EXPECT_EQ(f.img.pixelColor(cx, cy), QColor(Qt::red));
        EXPECT_EQ(custom.OperationType(), otOther);
    }
    {
        // Opaque records are never drawn.
        PaintFixture f;
        TOperacion op;
        op.SetOperationType(otDiagonales);
        op.SetLineWidth(3);
        op.SetDiente(0, &f.tooth);
        // Type, width and tooth would be enough to draw here, so the unchanged image is due to the
        // opaque record alone.
        op.SetOpaqueRecord(QStringLiteral("v3garbage"));
        const QImage before = f.img.copy();
        f.Paint(op);
        EXPECT_EQ(f.img, before);
    }
}
