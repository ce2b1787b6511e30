#include "dental/charts/Odontograma.h"

#include "platform/core/Exceptions.h"

#include "TestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// The tests pass the result to AddOperacion and let it be destroyed at once, which works because
// the chart keeps an operation of its own. With no region list all five regions are set; {0, 4}
// leaves 1 to 3 unset.
std::unique_ptr<TOperacion> Op(TOperationType type, std::initializer_list<int> teeth, qx::TColor color = qx::clRed,
                               std::initializer_list<int> regions = {0, 1, 2, 3, 4})
{
    auto op = std::make_unique<TOperacion>();
    op->SetOperationType(type);
    op->SetOpColor(color);
    op->SetExtraColor(qx::clBlue);
    op->SetLineWidth(2);
    op->SetEstado(eoActiva);
    for (int r : regions) op->SetCara(r, true);
    // Free-standing teeth of the given numbers; the chart binds its own.
    static std::vector<std::unique_ptr<TDiente>> keep;
    for (int n : teeth) {
        // The operation receives plain pointers, so the teeth must outlive it. The static vector
        // holds them until the program ends, and the unique_ptr keeps each address fixed while the
        // vector grows.
        keep.push_back(std::make_unique<TDiente>());
        keep.back()->SetNum(n);
        op->SetDiente(op->CantDientes(), keep.back().get());
    }
    return op;
}

QImage Render(TOdontograma& chart, int dpi)
{
    QImage img(chart.width(), chart.height(), QImage::Format_RGB32);
    // Qt stores resolution per metre: 96 DPI becomes 3780 and 192 becomes 7559, which round back
    // to the same DPI. It has to be set before PaintIn, which takes its line width from it.
    const int dpm = qRound(dpi / 0.0254);
    img.setDotsPerMeterX(dpm);
    img.setDotsPerMeterY(dpm);
    // A spot that the chart's background misses stays magenta and fails the white checks, instead
    // of passing by luck.
    img.fill(Qt::magenta);
    QPainter p(&img);
    chart.PaintIn(p, {0, 0}, true, false);
    return img;
}

QString TestDir()
{
    const QString dir = qEnvironmentVariable("QX_TEST_TMP", QDir::tempPath());
    QDir().mkpath(dir);
    return dir;
}

struct ShownChart : ::testing::Test {
    TOdontograma chart;
    void SetUp() override
    {
        chart.SetColor(qx::clWhite);
        chart.show();
        chart.setFocus();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&chart));
    }
    int Current() const { return chart.CurrentDiente() ? chart.CurrentDiente()->getNum() : -1; }
};

}  // namespace

TEST_F(ShownChart, ArrowKeysWalkTheChart)
{
    int toothEvents = 0, faceEvents = 0;
    std::vector<char> order;
    chart.OnDienteChange = [&](QObject*) { ++toothEvents, order.push_back('d'); };
    chart.OnCaraChange = [&](QObject*) { ++faceEvents, order.push_back('c'); };
    EXPECT_EQ(Current(), 18);
    // Each step starts from the tooth where the previous one stopped, so their order matters. Left
    // from 48 wraps to 38 at the other end of the row, and Right comes back. Up from 15 wraps to
    // 85, while Up from 18 lands on 48, because the milk rows have no tooth in that column.
    struct Step {
        Qt::Key key;
        int to;
    } steps[] = {{Qt::Key_Up, 48}, {Qt::Key_Left, 38}, {Qt::Key_Right, 48}, {Qt::Key_Down, 18},
                 {Qt::Key_Left, 28}, {Qt::Key_Right, 18}, {Qt::Key_Right, 17}, {Qt::Key_Right, 16}, {Qt::Key_Right, 15},
                 {Qt::Key_Up, 85}, {Qt::Key_Down, 15}};
    for (const Step& s : steps) {
        QTest::keyClick(&chart, s.key);
        EXPECT_EQ(Current(), s.to) << "key " << s.key;
    }
    EXPECT_EQ(toothEvents, 11);
    EXPECT_EQ(faceEvents, 11);
    EXPECT_EQ(std::string(order.begin(), order.begin() + 2), "dc");

    // The events fire also when the tooth stays the same.
    chart.SetCurrentDiente(chart.CurrentDiente());
    EXPECT_EQ(toothEvents, 12);
}

TEST_F(ShownChart, CtrlTabWalksTheRegions)
{
    int faceEvents = 0;
    chart.OnCaraChange = [&](QObject*) { ++faceEvents; };
    TDiente* d = chart.CurrentDiente();
    // Setting the focus directly on the tooth raises no event: the count below is 5, one for each
    // key press.
    d->SetCFocus(0);
    for (int i = 1; i <= 5; ++i) {
        QTest::keyClick(&chart, Qt::Key_Tab, Qt::ControlModifier);
        EXPECT_EQ(d->CaraConElFoco(), i % 5);
    }
    EXPECT_EQ(faceEvents, 5);
    // Backwards from region 0 the walk wraps to 4. With Alt added the region stays put, and none
    // of these Tab presses may carry the keyboard focus off the chart.
    QTest::keyClick(&chart, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(d->CaraConElFoco(), 4);
    QTest::keyClick(&chart, Qt::Key_Tab, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(d->CaraConElFoco(), 4);
    EXPECT_TRUE(chart.hasFocus());
}

TEST_F(ShownChart, ClicksPickToothAndRegion)
{
    chart.repaint();  // the diagrams are placed by painting
    TDiente* t21 = chart.DienteByNumber(21);
    const qx::dental::Rect cell = t21->ClientRect(), comp = t21->Comp();
    ASSERT_GT(comp.Width(), 8);
    // The label above the diagram: the tooth with the centre region.
    QTest::mouseClick(&chart, Qt::LeftButton, {}, QPoint(cell.Left + cell.Width() / 2, cell.Top + 1));
    EXPECT_EQ(Current(), 21);
    EXPECT_EQ(t21->CaraConElFoco(), 4);

    TDiente* t36 = chart.DienteByNumber(36);
    const qx::dental::Rect d = t36->Comp();
    // Two pixels below the top edge lies in region 0. Tooth 36 is a lower tooth, so its upper
    // region is the lingual face.
    QTest::mouseClick(&chart, Qt::LeftButton, {}, QPoint(d.Left + d.Width() / 2, d.Top + 2));
    EXPECT_EQ(Current(), 36);
    EXPECT_EQ(t36->CaraConElFoco(), 0);
    EXPECT_EQ(t36->FocusedCara(), cdLingual);

    // With a modifier or off the teeth nothing moves.
    QTest::mouseClick(&chart, Qt::LeftButton, Qt::ShiftModifier, QPoint(cell.Left + 2, cell.Top + 1));
    EXPECT_EQ(Current(), 36);
    QTest::mouseClick(&chart, Qt::LeftButton, {}, QPoint(chart.width() / 2, chart.height() / 2));
    EXPECT_EQ(Current(), 36);
}

TEST(Odontograma, LoadEventsAssignAndRefusal)
{
    TOdontograma a, b;
    int loads = 0;
    b.AfterLoad = [&](QObject*) { ++loads; };
    QBuffer header;
    header.setData("EOdontograma 2.0:");
    header.open(QIODevice::ReadOnly);
    b.Load(&header);
    EXPECT_EQ(loads, 1);
    b.Load(nullptr);
    EXPECT_EQ(loads, 1);
    QBuffer damaged;
    damaged.setData("EOdontograma 2.0:0\0");
    damaged.open(QIODevice::ReadOnly);
    // Damage shows in the returned report and in LastLoadReport, and AfterLoad still fires, so a
    // handler can meet a chart read from a damaged file.
    EXPECT_TRUE(b.Load(&damaged).damaged);
    EXPECT_EQ(loads, 2);
    EXPECT_TRUE(b.LastLoadReport().damaged);

    a.AddOperacion(*Op(otCirculo, {11}));
    a.AddOperacion(*Op(otUnion, {13, 23}));
    int opLoads = 0;
    // Assign calls this once for each operation and passes b's own object by reference, so the
    // green set here is still there afterwards.
    b.AfterOperationLoad = [&](TOperacion& op) {
        ++opLoads;
        op.SetOpColor(qx::clGreen);
    };
    b.Assign(&a);
    EXPECT_EQ(opLoads, 2);
    ASSERT_EQ(b.GetOpCount(), 2);
    // The second tooth must be b's own 23; a pointer to a tooth of a would tie b to the lifetime
    // of a.
    EXPECT_EQ(b.GetOperacion(1)->GetDiente(1), b.DienteByNumber(23));
    EXPECT_EQ(b.GetOperacion(0)->OpColor(), qx::clGreen);

    QObject other;
    EXPECT_THROW(b.Assign(&other), qx::EAssignError);
    EXPECT_THROW(b.Assign(nullptr), qx::EAssignError);
    EXPECT_EQ(b.GetOpCount(), 2);
}

TEST(Odontograma, RenderedChartScalesLinesNotLayout)
{
    // Big enough that the doubled labels leave room for the diagrams at 192 DPI.
    TOdontograma chart;
    chart.SetColor(qx::clWhite);
    chart.SetBounds(0, 0, 760, 400);
    chart.AddOperacion(*Op(otLleno, {16}, qx::clRed, {4}));
    for (int dpi : {96, 192}) {
        const QImage img = Render(chart, dpi);
        const int lw = dpi == 96 ? 2 : 4, gap = dpi == 96 ? 4 : 8;
        // At 96 DPI hx = (760 + 2) / 2 = 381 and hy = (200 - 4 + 2) / 2 = 99; at 192 DPI they are
        // 382 and 98. The lines then cover columns 380 to 381 or 380 to 383, and rows 98 to 99 or
        // 96 to 99.
        const int hx = (760 + lw) / 2, hy = (200 - gap + lw) / 2;
        const QColor black(Qt::black), white(Qt::white), red(Qt::red);
        SCOPED_TRACE(dpi);
        // Vertical midline: lw pixels wide around hx, at the top where no tooth reaches.
        for (int x = hx - lw / 2; x < hx + lw / 2; ++x) EXPECT_EQ(img.pixelColor(x, 2), black) << x;
        EXPECT_EQ(img.pixelColor(hx - lw / 2 - 1, 2), white);
        EXPECT_EQ(img.pixelColor(hx + lw / 2, 2), white);
        // Midline between the permanent rows, at the left edge before the first tooth.
        for (int y = hy - lw / 2; y < hy + lw / 2; ++y) EXPECT_EQ(img.pixelColor(1, y), black) << y;
        EXPECT_EQ(img.pixelColor(1, hy - lw / 2 - 1), white);
        EXPECT_EQ(img.pixelColor(1, hy + lw / 2), white);
        // The background reaches every corner; the layout keeps the chart's own size.
        EXPECT_EQ(img.size(), QSize(760, 400));
        EXPECT_EQ(img.pixelColor(759, 399), white);

        // Tooth 16: its outline is one pixel wide on screen, two at 192 DPI; the filled centre.
        const qx::dental::Rect d = chart.DienteByNumber(16)->Comp();
        const int midY = d.Top + d.Height() / 2;
        EXPECT_EQ(img.pixelColor(d.Left, midY + 1), black);
        // The wider outline grows outwards: at 192 DPI it covers d.Left - 1 and d.Left, while
        // d.Left + 1 stays white at both resolutions.
        EXPECT_EQ(img.pixelColor(d.Left - 1, midY + 1), dpi == 96 ? white : black);
        EXPECT_EQ(img.pixelColor(d.Left + 1, midY + 1), white);
        EXPECT_EQ(img.pixelColor(d.Left + d.Width() / 2, midY), red);
        EXPECT_EQ(img.pixelColor(d.Left + 3, midY + 1), white);  // the left band stays empty
    }
}

TEST(Odontograma, WidgetPaintsTheSameAsPaintIn)
{
    TOdontograma chart;
    chart.SetColor(qx::clWhite);
    chart.AddOperacion(*Op(otDiagonales, {26}));
    chart.AddOperacion(*Op(otLleno, {46}, qx::clBlue, {0, 4}));
    // The conversion gives both images the same pixel format for the comparison. Their sizes agree
    // only at a device pixel ratio of 1, because grab scales its pixmap by that ratio.
    const QImage onScreen = chart.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage drawn = Render(chart, 96);
    ASSERT_EQ(onScreen.size(), drawn.size());
    EXPECT_TRUE(onScreen == drawn);
}

TEST(Odontograma, FocusMarkInvertsAndUndoes)
{
    TOdontograma chart;
    chart.SetColor(qx::clWhite);
    chart.SetAllwaysShowFocus(true);
    chart.CurrentDiente()->SetCFocus(4);
    const QImage plain = Render(chart, 96);
    QImage focused(plain.size(), QImage::Format_RGB32);
    focused.fill(Qt::white);
    {
        QPainter p(&focused);
        chart.PaintIn(p, {0, 0}, true, true);
    }
    EXPECT_FALSE(focused == plain);
    // The mark lies inside the centre region of the current tooth, nowhere else.
    const qx::dental::Rect d = chart.CurrentDiente()->Comp();
    for (int y = 0; y < plain.height(); ++y)
        for (int x = 0; x < plain.width(); ++x)
            if (focused.pixel(x, y) != plain.pixel(x, y)) {
                ASSERT_TRUE(x > d.Left && x < d.Right && y > d.Top && y < d.Bottom) << x << "," << y;
            }
    {
        // Painting the mark again in the same region inverts the same pixels back, so the image
        // equals the plain one. The block ends the painter before the pixels are compared.
        QPainter p(&focused);
        chart.CurrentDiente()->SetCFocus(4);
        qx::dental::Canvas c{p, 1.0};
        chart.CurrentDiente()->PaintFocus(c);
    }
    EXPECT_TRUE(focused == plain);
}

TEST(Odontograma, ChartPictureForTheEye)
{
    // A chart with every kind of symbol, written where a person can look at it.
    TOdontograma chart;
    chart.SetColor(qx::clWhite);
    chart.resize(760, 400);
    chart.SetBounds(0, 0, 760, 400);
    chart.AddOperacion(*Op(otCirculo, {18}));
    chart.AddOperacion(*Op(otLineaH, {17}));
    chart.AddOperacion(*Op(otDobleLineaV, {16}, qx::clBlue));
    chart.AddOperacion(*Op(otLleno, {15}, qx::clRed, {0, 4}));
    chart.AddOperacion(*Op(otLlenoDoble, {14}, qx::clRed, {1, 2, 3, 4}));
    chart.AddOperacion(*Op(otPerimetro, {12}, qx::clBlue, {2, 3}));
    chart.AddOperacion(*Op(otDiagonales, {11}));
    chart.AddOperacion(*Op(otUnion, {21, 23}, qx::clBlue));
    auto text = Op(otTexto, {25});
    text->SetTexto(QStringLiteral("Rx"));
    chart.AddOperacion(*text);
    chart.AddOperacion(*Op(otZigzag, {26}));
    chart.AddOperacion(*Op(otTrianguloArriba, {27}, qx::clBlue));
    chart.AddOperacion(*Op(otUnionDoble, {34, 36}));
    chart.AddOperacion(*Op(otVZigzag, {38}, qx::clBlue));
    chart.AddOperacion(*Op(otLineaD, {46}));
    chart.AddOperacion(*Op(otDobleLineaDI, {44}, qx::clBlue));
    auto custom = Op(otOther, {55});
    custom->SetCustomType({otCirculo, otLineaV});
    chart.AddOperacion(*custom);
    chart.AddOperacion(*Op(otTrianguloAbajo, {63}));
    chart.AddOperacion(*Op(otLleno, {74}, qx::clRed, {1}));
    chart.AddOperacion(*Op(otDobleLineaH, {84}, qx::clBlue));
    chart.SetAllwaysShowFocus(true);
    chart.SetCurrentDiente(chart.DienteByNumber(36));
    chart.CurrentDiente()->SetCFocus(0);
    for (int dpi : {96, 192}) {
        // Render sets the resolution and paints without the focus mark; the second pass repaints
        // the chart with it. The painter ends before saving so that the file holds the finished
        // drawing. No pixels are checked here, only that the file could be written.
        QImage img = Render(chart, dpi);
        QPainter p(&img);
        chart.PaintIn(p, {0, 0}, true, true);
        p.end();
        const QString path = TestDir() + QStringLiteral("/odontograma-%1dpi.png").arg(dpi);
        ASSERT_TRUE(img.save(path)) << path.toStdString();
    }
}
