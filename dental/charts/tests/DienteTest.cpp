/*
 * Checks the tooth model without any window: how faces turn into letters and back, how faces map
 * to the five diagram regions, and how a row of teeth divides its rectangle. Nearly all face
 * results follow from the sector and position that Tooth sets. Hit testing depends on the square
 * that Paint computes, so those tests set the cell, paint once on a scratch image and only then
 * ask for regions.
 */
#include "dental/charts/Diente.h"

#include <QImage>
#include <QPainter>
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {

// Splits the number into tens and units, so 36 becomes sector 3, position 6. It goes through
// setSector and setPos because these also work out the tooth's faces, which SetNum leaves as they
// are.
TDiente Tooth(int number)
{
    TDiente d;
    d.setSector(number / 10);
    d.setPos(number % 10);
    return d;
}

// Paints d on a scratch image so that its diagram square (Comp) is computed.
void PaintOnce(TDiente& d)
{
    QImage img(200, 200, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    qx::dental::Canvas canvas{p, 1.0};
    d.Paint(canvas);
}

}  // namespace

TEST(Caras, LettersInFaceOrder)
{
    struct Case {
        TCarasDiente caras;
        const char* text;
    } cases[] = {
        {{}, ""},
        {{cdOclusal, cdDistal}, "DO"},
        {{cdLingual, cdPalatina, cdIncisal, cdOclusal, cdVestibular, cdMesial, cdDistal}, "DMVOIPL"},
        {{cdVestibular}, "V"},
    };
    for (const Case& c : cases) EXPECT_EQ(CarasToStr(c.caras), QString::fromLatin1(c.text)) << c.text;

    EXPECT_EQ(StrToCaras(QStringLiteral("OD")), (TCarasDiente{cdDistal, cdOclusal}));
    // A repeated letter counts once, and characters that name no face are skipped; lower-case
    // letters are among those.
    EXPECT_EQ(StrToCaras(QStringLiteral("DDxO-9")), (TCarasDiente{cdDistal, cdOclusal}));
    EXPECT_TRUE(StrToCaras(QStringLiteral("dmvoipl 123 áé")).Empty());
    // Seven faces give 2^7 = 128 sets, so the loop takes every possible set to text and back.
    for (unsigned bits = 0; bits < 128; ++bits) {
        const auto set = TCarasDiente::FromBits(static_cast<std::uint8_t>(bits));
        EXPECT_EQ(StrToCaras(CarasToStr(set)), set) << bits;
    }
}

// Distal is region 2 in sectors 1, 4, 5 and 8 and region 3 in the others, with mesial opposite.
// Vestibular is region 0 in sectors 1, 2, 5 and 6 and region 1 in the rest. Region 4 is incisal up
// to position 3 and occlusal from 4 on, as 53 and 54 show.
TEST(Diente, FaceAndRegionMapping)
{
    // tooth, face, region it maps to
    struct FaceCase {
        int tooth;
        TCaraDiente face;
        int region;
    } faces[] = {
        {11, cdDistal, 2},     {11, cdMesial, 3},    {11, cdVestibular, 0}, {11, cdPalatina, 1},
        {11, cdIncisal, 4},    {36, cdDistal, 3},    {36, cdMesial, 2},     {36, cdVestibular, 1},
        {36, cdLingual, 0},    {36, cdOclusal, 4},   {21, cdDistal, 3},     {48, cdDistal, 2},
        {55, cdVestibular, 0}, {75, cdVestibular, 1}, {85, cdMesial, 3},    {63, cdMesial, 2},
    };
    for (const FaceCase& c : faces) EXPECT_EQ(Tooth(c.tooth).CaraDToCara(c.face), c.region) << c.tooth << " " << CS_CARA_DIENTE[c.face];
    EXPECT_EQ(Tooth(11).CaraDToCara(TCaraDiente(7)), -1);

    // tooth, regions 0..4 as faces
    struct RegionCase {
        int tooth;
        TCaraDiente faces[5];
    } regions[] = {
        {11, {cdVestibular, cdPalatina, cdDistal, cdMesial, cdIncisal}},
        {36, {cdLingual, cdVestibular, cdMesial, cdDistal, cdOclusal}},
        {48, {cdLingual, cdVestibular, cdDistal, cdMesial, cdOclusal}},
        {26, {cdVestibular, cdPalatina, cdMesial, cdDistal, cdOclusal}},
        {53, {cdVestibular, cdPalatina, cdDistal, cdMesial, cdIncisal}},
        {54, {cdVestibular, cdPalatina, cdDistal, cdMesial, cdOclusal}},
        {72, {cdLingual, cdVestibular, cdMesial, cdDistal, cdIncisal}},
    };
    for (const RegionCase& c : regions)
        for (int r = 0; r < 5; ++r) {
            EXPECT_EQ(Tooth(c.tooth).CaraToCaraD(r), c.faces[r]) << c.tooth << " region " << r;
            // Every face a region names leads back to that region.
            EXPECT_EQ(Tooth(c.tooth).CaraDToCara(c.faces[r]), r) << c.tooth << " region " << r;
        }
    // A region outside 0..4 falls back to the centre face, which depends on the tooth: incisal on
    // 11, occlusal on 16.
    EXPECT_EQ(Tooth(11).CaraToCaraD(9), cdIncisal);
    EXPECT_EQ(Tooth(16).CaraToCaraD(-3), cdOclusal);
}

TEST(Diente, KindFacesAndNumber)
{
    TDiente d = Tooth(36);
    EXPECT_EQ(d.getNum(), 36);
    EXPECT_EQ(d.Caras(), (TCarasDiente{cdOclusal, cdLingual}));
    d.setSector(2);
    d.setPos(1);
    EXPECT_EQ(d.Caras(), (TCarasDiente{cdIncisal, cdPalatina}));
    d.setSector(0);  // no sector: faces stay
    EXPECT_EQ(d.Caras(), (TCarasDiente{cdIncisal, cdPalatina}));
    d.SetNum(47);  // number only, faces untouched
    EXPECT_EQ(d.SectorBucal(), 4);
    EXPECT_EQ(d.NumeroDental(), 7);
    EXPECT_EQ(d.Caras(), (TCarasDiente{cdIncisal, cdPalatina}));
}

TEST(Diente, FocusRegionWraps)
{
    TDiente d = Tooth(36);
    // The five regions form a ring: 5 comes round to 0 and -1 to 4.
    d.SetCFocus(5);
    EXPECT_EQ(d.CaraConElFoco(), 0);
    EXPECT_EQ(d.FocusedCara(), cdLingual);
    d.SetCFocus(-1);
    EXPECT_EQ(d.CaraConElFoco(), 4);
    EXPECT_EQ(d.FocusedCara(), cdOclusal);
    d.SetCFocus(3);
    EXPECT_EQ(d.FocusedCara(), cdDistal);
}

TEST(Diente, HitTestOnTheDiagram)
{
    TDiente d = Tooth(11);
    d.SetTextPosition(tpCenter);
    d.SetClientRect({-1, -1, 71, 71});  // shrunk by one: the 70-pixel square at the origin
    PaintOnce(d);
    ASSERT_EQ(d.Comp(), (qx::dental::Rect{0, 0, 70, 70}));
    // The point 10,10 lies on the diagonal between regions 0 and 2 and goes to 2. An answer of -1
    // means inside the cell but on no region, -2 outside the cell: 71,71 still counts as inside,
    // 72,10 does not.
    struct Case {
        int x, y, region;
    } cases[] = {
        {35, 35, 4}, {20, 5, 0}, {5, 20, 2}, {10, 10, 2}, {60, 50, 3}, {50, 60, 1}, {65, 30, 3},
        {0, 35, -1},  // on the square's edge: the cell, not a region
        {71, 71, -1}, {-1, -1, -1}, {72, 10, -2}, {10, -2, -2},
    };
    for (const Case& c : cases) EXPECT_EQ(d.PointToCara(c.x, c.y), c.region) << c.x << "," << c.y;
}

TEST(Diente, CellsWithoutAreaDrawNothing)
{
    TDiente d = Tooth(11);
    d.SetTextPosition(tpCenter);
    d.SetClientRect({-1, -1, 71, 71});
    PaintOnce(d);
    const qx::dental::Rect before = d.Comp();
    // Zero width, zero height and a negative width: painting must leave Comp alone, so it keeps
    // the square of the last cell that had an area.
    for (const qx::dental::Rect& cell : {qx::dental::Rect{10, 10, 10, 80}, qx::dental::Rect{10, 10, 80, 10},
                                         qx::dental::Rect{10, 10, 5, 80}}) {
        d.SetClientRect(cell);
        PaintOnce(d);
        EXPECT_EQ(d.Comp(), before);
    }

    // 15 pixels for 8 teeth with 4 between them leaves each tooth -3 wide.
    TSectorBucal s(8);
    s.SetDDist(4);
    s.SetClientRect({0, 0, 15, 60});
    for (int i = 0; i < 8; ++i) {
        // 15 / 8 leaves 1 whole pixel per tooth, and the distance of 4 comes off that: 1 - 4 = -3.
        EXPECT_EQ(s.GetDiente(i)->ClientRect().Width(), -3) << i;
        PaintOnce(*s.GetDiente(i));
        EXPECT_EQ(s.GetDiente(i)->Comp(), qx::dental::Rect{}) << i;
    }
}

TEST(SectorBucal, LayoutAndNumbering)
{
    TSectorBucal left(8), right(5);
    left.SetLeftAlign(true);
    left.SetSector(1);  // positions run 8..1 from left to right
    left.SetDDist(2);
    left.SetClientRect({0, 0, 85, 40});  // cell 10, remainder 5 goes first
    EXPECT_EQ(left.GetDiente(0)->getNum(), 18);
    EXPECT_EQ(left.GetDiente(7)->getNum(), 11);
    // 85 / 8 = 10 with 5 left over, so tooth 0 starts at 5 and is 10 - 2 = 8 wide. Tooth 7 starts
    // at 5 + 7 * 10 = 75.
    EXPECT_EQ(left.GetDiente(0)->ClientRect(), (qx::dental::Rect{5, 0, 13, 40}));
    EXPECT_EQ(left.GetDiente(7)->ClientRect(), (qx::dental::Rect{75, 0, 83, 40}));

    right.SetRTLlabels(true);
    right.SetSector(6);
    right.SetClientRect({100, 0, 152, 40});  // cell 10, remainder 2 goes last
    EXPECT_EQ(right.GetDiente(0)->getNum(), 61);
    EXPECT_EQ(right.GetDiente(4)->getNum(), 65);
    EXPECT_EQ(right.GetDiente(0)->ClientRect().Left, 100);
    EXPECT_EQ(right.GetDiente(4)->ClientRect().Right, 150);
    EXPECT_EQ(right.GetDiente(5), nullptr);
    EXPECT_EQ(right.GetDiente(-1), nullptr);

    // A row without teeth must still answer its getters, here with fixed values.
    TSectorBucal empty(0);
    EXPECT_EQ(empty.LineColor(), qx::clNone);
    EXPECT_EQ(empty.PartesLateral(), -1);
    EXPECT_EQ(empty.Sector(), 0);
    EXPECT_EQ(empty.TextPosition(), tpCenter);
    empty.SetClientRect({0, 0, 50, 50});  // no teeth: nothing to divide
}
