/*
 * Drives the chart widgets through direct calls and simulated clicks and keys: a small preview, an
 * editor that joins two previews with a palette, and the full chart editor. In both editors a
 * sample and a state are picked in the palette, a preview or a tooth and region is made current,
 * and an apply call puts the sample there; on the chart, applying the same symbol again takes it
 * away. Tests that click on a diagram show the widget and grab it first, since painting computes
 * the square that clicks are measured against.
 */
#include "dental/charts/OdontogramaDinamico.h"

#include "TestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QKeyEvent>
#include <QListWidget>
#include <QPainter>
#include <QPixmap>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Builds an operation with only region 4 set. Two samples made with the same arguments are equal,
// which the removal tests rely on; a bridge needs teeth = 2.
std::unique_ptr<TOperacion> Sample(TOperationType type, TEstadoOperacion state = eoActiva, int teeth = 1)
{
    auto op = std::make_unique<TOperacion>();
    op->SetOperationType(type);
    op->SetEstado(state);
    op->SetCara(4, true);
    op->SetCantDientes(teeth);
    return op;
}

// QX_TEST_TMP overrides the system's temporary directory. The directory is created with its
// parents, so a picture can be saved there at once.
QString TestDir()
{
    const QString dir = qEnvironmentVariable("QX_TEST_TMP", QDir::tempPath());
    QDir().mkpath(dir);
    return dir;
}

// Picks the palette's sample of the type and the state row.
void Choose(TPanelOperaciones& palette, TOperationType type, TEstadoOperacion state)
{
    TListaOperaciones* list = palette.OpsList();
    int row = -1;
    // Stops at the first sample of the type. Where several samples share a type and differ in
    // text, a test has to search by text itself.
    for (int i = 0; i < list->SampleCount() && row < 0; ++i)
        if (list->Sample(i)->OperationType() == type) row = i;
    // ASSERT_GE needs a function that returns void, and a failure leaves only Choose, not the test
    // that called it.
    ASSERT_GE(row, 0) << "no sample of type " << int(type);
    list->setCurrentRow(row);
    palette.Colors()->Row(state)->setChecked(true);
}

std::vector<int> Regions(const TOperacion& op)
{
    std::vector<int> out;
    for (int i = 0; i < 5; ++i)
        if (op.GetCara(i)) out.push_back(i);
    return out;
}

std::vector<int> Teeth(const TOperacion& op)
{
    std::vector<int> out;
    // An empty tooth slot is listed as -1, so the list is as long as CantDientes and a missing
    // tooth shows up in the comparison.
    for (int i = 0; i < op.CantDientes(); ++i) out.push_back(op.GetDiente(i) ? op.GetDiente(i)->getNum() : -1);
    return out;
}

}  // namespace

TEST(ModeloPrestacion, AFullListReplacesTheLastOnlyWhenAllowed)
{
    struct Case {
        bool replace;
        int answer;
        TOperationType left;
    } cases[] = {{true, 0, otLineaH}, {false, -1, otCirculo}};
    for (const Case& c : cases) {
        TModeloPrestacion preview;
        preview.SetColor(qx::clYellow);
        preview.SetOpLimit(1);
        preview.SetOpReplace(c.replace);
        // The answer is the index of the stored operation, or -1 if it was refused. The sample
        // dies at the end of the statement, so what the preview holds is its own copy.
        EXPECT_EQ(preview.AddOperation(*Sample(otCirculo)), 0);
        EXPECT_EQ(preview.AddOperation(*Sample(otLineaH)), c.answer) << c.replace;
        ASSERT_EQ(preview.OpCount(), 1);
        EXPECT_EQ(preview.Operacion(0)->OperationType(), c.left);
        // The stored operation takes its background colour and its tooth from the preview, not
        // from the sample.
        EXPECT_EQ(preview.Operacion(0)->BackgroundColor(), qx::clYellow);
        EXPECT_EQ(preview.Operacion(0)->GetDiente(0), preview.Diente());
    }

    TModeloPrestacion preview;
    for (TOperationType t : {otCirculo, otLineaH, otLineaV}) preview.AddOperation(*Sample(t));
    // A negative limit is stored as 0, and 0 means no limit, so all three operations stay.
    preview.SetOpLimit(-3);
    EXPECT_EQ(preview.OpLimit(), 0);
    EXPECT_EQ(preview.OpCount(), 3);
    // Lowering the limit drops operations from the end at once: the circle and otLineaH stay,
    // otLineaV goes.
    preview.SetOpLimit(2);
    ASSERT_EQ(preview.OpCount(), 2);
    EXPECT_EQ(preview.Operacion(1)->OperationType(), otLineaH);

    // GetOperacion hands out the stored fields with the preview's tooth.
    TOperacion copy;
    // Index 2 is past the two that are left, and a null target is refused too; both answer false.
    EXPECT_FALSE(preview.GetOperacion(2, &copy));
    EXPECT_FALSE(preview.GetOperacion(0, nullptr));
    ASSERT_TRUE(preview.GetOperacion(1, &copy));
    EXPECT_EQ(copy.OperationType(), otLineaH);
    EXPECT_EQ(copy.GetDiente(0), preview.Diente());
}

TEST(ModeloPrestacion, ABridgeAddsTheSecondToothAndNarrowsTheCell)
{
    TModeloPrestacion preview;
    preview.resize(60, 100);
    preview.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&preview));
    EXPECT_EQ(preview.SizeDiente(), 40);
    // The 40-pixel cell is centred: (60 - 40) / 2 = 10 from the left and (100 - 40) / 2 = 30 from
    // the top.
    EXPECT_EQ(preview.Diente()->ClientRect(), (qx::dental::Rect{10, 30, 50, 70}));
    EXPECT_EQ(preview.Diente()->TextPosition(), tpNone);
    EXPECT_EQ(preview.Diente()->getNum(), 11);

    preview.AddOperation(*Sample(otUnion, eoActiva, 2));
    ASSERT_NE(preview.AuxDiente(), nullptr);
    EXPECT_EQ(preview.AuxDiente()->getNum(), 12);
    // 7/3 of 40 does not fit 60: the main cell is 3/7 of the width, the second 4/3 of it to the right.
    EXPECT_EQ(preview.Diente()->ClientRect(), (qx::dental::Rect{0, 30, 25, 55}));
    EXPECT_EQ(preview.AuxDiente()->ClientRect(), (qx::dental::Rect{33, 30, 58, 55}));
    EXPECT_EQ(preview.Operacion(0)->GetDiente(1), preview.AuxDiente());

    // A wide preview keeps the full size and centres both cells.
    preview.resize(200, 100);
    // Both cells with their gap take 40 * 7 / 3 = 93, so the first starts at (200 - 93) / 2 = 53.
    // The second starts 40 * 4 / 3 = 53 further on, at 106.
    EXPECT_EQ(preview.Diente()->ClientRect(), (qx::dental::Rect{53, 30, 93, 70}));
    EXPECT_EQ(preview.AuxDiente()->ClientRect(), (qx::dental::Rect{106, 30, 146, 70}));

    // A one-tooth operation beside the bridge keeps the second tooth the bridge is drawn on.
    preview.AddOperation(*Sample(otCirculo));
    ASSERT_NE(preview.AuxDiente(), nullptr);
    EXPECT_FALSE(preview.grab().isNull());
    // The argument is a new object, so the operation to remove is found by comparing fields, not
    // by address.
    preview.RemoveOperation(*Sample(otCirculo));
    EXPECT_EQ(preview.OpCount(), 1);
    ASSERT_NE(preview.AuxDiente(), nullptr);
    preview.RemoveOperation(*Sample(otLineaV));  // no equal operation: nothing happens
    EXPECT_EQ(preview.OpCount(), 1);

    // Once no operation needs two teeth, the second tooth goes and the main cell is centred alone
    // again: (200 - 40) / 2 = 80. A pointer taken from AuxDiente earlier must not be used after
    // this.
    preview.RemoveOperation(*Sample(otUnion, eoActiva, 2));
    EXPECT_EQ(preview.OpCount(), 0);
    EXPECT_EQ(preview.AuxDiente(), nullptr);
    EXPECT_EQ(preview.Diente()->ClientRect(), (qx::dental::Rect{80, 30, 120, 70}));

    // With a limit of one the bridge replaced by a filling takes the second tooth with it.
    preview.SetOpLimit(1);
    preview.SetOpReplace(true);
    preview.AddOperation(*Sample(otUnion, eoActiva, 2));
    preview.AddOperation(*Sample(otLleno));
    EXPECT_EQ(preview.AuxDiente(), nullptr);
    EXPECT_EQ(preview.Operacion(0)->CantDientes(), 1);
    preview.Clear();
    EXPECT_EQ(preview.OpCount(), 0);
}

TEST(ModeloPrestacion, ClicksAndKeysSetTheRegionAndCommand)
{
    TModeloPrestacion preview;
    preview.resize(80, 80);
    preview.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&preview));
    preview.grab();  // the diagram square clicks are measured against
    int commands = 0, clicks = 0;
    preview.OnCommand = [&](QObject*) { ++commands; };
    preview.OnClick = [&](QObject*) { ++clicks; };

    const QRect comp = preview.Diente()->Comp().ToQRect();
    QTest::mouseClick(&preview, Qt::LeftButton, {}, comp.center());
    EXPECT_TRUE(preview.hasFocus());
    EXPECT_EQ(preview.Cara(), 4);
    EXPECT_EQ(commands, 1);
    // Two pixels below the top edge is still inside the square, in region 0.
    QTest::mouseClick(&preview, Qt::LeftButton, {}, QPoint(comp.center().x(), comp.top() + 2));
    EXPECT_EQ(preview.Cara(), 0);
    EXPECT_EQ(commands, 2);
    // Off the tooth's cell: a click, no command.
    QTest::mouseClick(&preview, Qt::LeftButton, {}, QPoint(1, 1));
    // OnClick counts all three clicks, while OnCommand came only with the two that hit a region.
    EXPECT_EQ(clicks, 3);
    EXPECT_EQ(commands, 2);

    QTest::keyClick(&preview, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(commands, 3);
    // The click off the cell left region 0 in place, so one step forward gives 1. The two steps
    // back then go 1, 0 and round to 4.
    QTest::keyClick(&preview, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(preview.Cara(), 1);
    QTest::keyClick(&preview, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClick(&preview, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(preview.Cara(), 4);
    // With Alt held as well the key is not taken as a step, so the region stays.
    QTest::keyClick(&preview, Qt::Key_Tab, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(preview.Cara(), 4);
}

TEST(DinamicaPrestacion, AppliesThePaletteToTheCurrentPreview)
{
    TDinamicaPrestacion editor;
    EXPECT_EQ(editor.size(), QSize(180, 120));
    EXPECT_EQ(editor.ActualCaption(), QString::fromUtf8("Prestación a realizar"));
    EXPECT_EQ(editor.PreviousCaption(), QString::fromUtf8("Prestación realizada"));
    EXPECT_TRUE(editor.OpReplaceActivo());
    EXPECT_TRUE(editor.OpReplacePrevio());
    EXPECT_EQ(editor.OpLimitActivo(), 1);
    EXPECT_EQ(editor.OpLimitPrevio(), 1);
    EXPECT_EQ(editor.ModelsWidth(), 60);
    EXPECT_EQ(editor.MainColorActivo(), 0xFF0000u);
    EXPECT_EQ(editor.Color(), qx::clWindow);
    EXPECT_EQ(editor.CurrentPanel(), eoActiva);

    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    // The previews take ModelsWidth at each side and the palette gets what is left between them:
    // 180 - 2 * 60 = 60.
    EXPECT_EQ(editor.ActModel()->geometry(), QRect(0, 0, 60, 120));
    EXPECT_EQ(editor.PrevModel()->geometry(), QRect(120, 0, 60, 120));
    EXPECT_EQ(editor.OpManager()->geometry(), QRect(60, 0, 60, 120));

    Choose(*editor.OpManager(), otCirculo, eoActiva);
    // The operation goes to the preview that CurrentPanel names, here the active one, and takes
    // that preview's main colour.
    editor.ApplyOperacion(nullptr);
    ASSERT_EQ(editor.ActModel()->OpCount(), 1);
    EXPECT_EQ(editor.ActModel()->Operacion(0)->OperationType(), otCirculo);
    EXPECT_EQ(editor.ActModel()->Operacion(0)->OpColor(), 0xFF0000u);

    // The done preview becomes current when it takes the focus; its command applies too.
    editor.PrevModel()->setFocus();
    EXPECT_EQ(editor.CurrentPanel(), eoPrevia);
    Choose(*editor.OpManager(), otLineaH, eoPrevia);
    // Ctrl+Enter in a preview runs the same apply as the direct call. It must reach only the
    // current preview, so the active one still holds its single circle.
    QTest::keyClick(editor.PrevModel(), Qt::Key_Return, Qt::ControlModifier);
    ASSERT_EQ(editor.PrevModel()->OpCount(), 1);
    EXPECT_EQ(editor.PrevModel()->Operacion(0)->Estado(), eoPrevia);
    EXPECT_EQ(editor.ActModel()->OpCount(), 1);

    editor.SetModelsWidth(50);
    editor.SetSizeDiente(30);
    EXPECT_EQ(editor.PrevModel()->width(), 50);
    EXPECT_EQ(editor.PrevModel()->SizeDiente(), 30);

    // Painting into an image puts both previews into their thirds.
    QImage img(300, 120, QImage::Format_RGB32);
    // The magenta must be gone from the middle third afterwards, which shows that PaintIn fills
    // its background itself.
    img.fill(Qt::magenta);
    {
        // The inner block ends the painter before the pixels are read.
        QPainter p(&img);
        editor.PaintIn(p, {0, 0, 300, 120}, true);
    }
    EXPECT_EQ(img.pixelColor(150, 100), qx::ToQColor(qx::clWindow));
    const QColor todo = qx::ToQColor(editor.MainColorActivo()), done = qx::ToQColor(editor.MainColorPrevio());
    bool drawnLeft = false, drawnRight = false, elsewhere = false;
    for (int x = 0; x < 300; ++x)
        for (int y = 0; y < 120; ++y) {
            const QColor c = img.pixelColor(x, y);
            // The conditional picks which flag to set. In a 300-pixel image the thirds are 0..99,
            // 100..199 and 200..299, so the active colour may appear only below 100 and the done
            // colour only from 200 on.
            if (c == todo) (x < 100 ? drawnLeft : elsewhere) = true;
            if (c == done) (x >= 200 ? drawnRight : elsewhere) = true;
        }
    EXPECT_FALSE(elsewhere);
    EXPECT_TRUE(drawnLeft);
    EXPECT_TRUE(drawnRight);
}

namespace {

// Each test gets a new fixture, and with it a new editor and an empty chart.
struct Editor : ::testing::Test {
    TOdontogramaDinamico editor;
    TOdontograma& chart() { return *editor.Odontograma(); }
    TPanelOperaciones& palette() { return *editor.Operaciones(); }
    // The region is set before the tooth becomes current, so the chart sees both together. While a
    // bridge waits for its last tooth, this call also moves the end of that bridge.
    void At(int tooth, int region)
    {
        TDiente* d = chart().DienteByNumber(tooth);
        d->SetCFocus(region);
        chart().SetCurrentDiente(d);
    }
    // The order matters: OperApply reads the palette's choice and the current tooth with its
    // region, so both must be in place before it runs.
    void Apply(TOperationType type, TEstadoOperacion state, int tooth, int region)
    {
        Choose(palette(), type, state);
        At(tooth, region);
        editor.OperApply(nullptr);
    }
    // The list holds the chart's own operations, so it has to be fetched again after anything that
    // may remove one. A bridge is found under its last tooth too.
    std::vector<TOperacion*> On(int tooth)
    {
        std::vector<TOperacion*> out;
        chart().OperacionesDiente(chart().DienteByNumber(tooth), out);
        return out;
    }
};

}  // namespace

TEST_F(Editor, AFillingTogglesItsRegionsAndGoesWithTheLast)
{
    Apply(otLleno, eoActiva, 16, 0);
    // The same symbol on the same tooth adds its region to the existing filling instead of making
    // a second operation.
    Apply(otLleno, eoActiva, 16, 4);
    ASSERT_EQ(chart().GetOpCount(), 1);
    TOperacion* op = chart().GetOperacion(0);
    EXPECT_EQ(Regions(*op), (std::vector<int>{0, 4}));
    EXPECT_EQ(Teeth(*op), (std::vector<int>{16}));
    EXPECT_EQ(op->LineWidth(), 0);  // no line width of its own until LineWidth is set
    EXPECT_EQ(op->OpColor(), 0xFF0000u);
    Apply(otLleno, eoActiva, 16, 4);
    EXPECT_EQ(Regions(*chart().GetOperacion(0)), (std::vector<int>{0}));
    // Region 0 was the last one left, and a filling without regions is removed from the chart and
    // from the tooth.
    Apply(otLleno, eoActiva, 16, 0);
    EXPECT_EQ(chart().GetOpCount(), 0);
    EXPECT_TRUE(On(16).empty());

    // The width goes on to the chart, and operations applied from now on carry it.
    editor.SetLineWidth(3);
    EXPECT_EQ(chart().LineWidth(), 3);
    Apply(otLleno, eoActiva, 16, 2);
    EXPECT_EQ(chart().GetOperacion(0)->LineWidth(), 3);
}

// What one apply on a tooth already holding symbols does: the same symbol toggles its region,
// a different one is drawn beside it.
TEST_F(Editor, ApplyingBesideOrOverWhatTheToothHolds)
{
    // The custom representations are shared by the whole program, not held by the editor. They are
    // cleared before and after, so that no other test finds them in its palette.
    ClearCustomOps();
    AddCustomOp(TOtherType{otCirculo, otLineaH}, QStringLiteral("Corona"), otpCenter);
    AddCustomOp(TOtherType{otCirculo, otLineaV}, QStringLiteral("Perno"), otpCenter);
    struct Step {
        TOperationType type;
        const char* text;  // the sample's text: a text sample's, or a representation's name
        TEstadoOperacion state;
        int region;
    };
    struct Case {
        const char* why;
        std::vector<Step> steps;
        std::vector<std::vector<int>> regions;  // of the operations left on tooth 26, in order
    } cases[] = {
        {"a filling on two regions", {{otLleno, "", eoActiva, 0}, {otLleno, "", eoActiva, 4}}, {{0, 4}}},
        {"a circle twice", {{otCirculo, "", eoActiva, 1}, {otCirculo, "", eoActiva, 3}}, {}},
        {"a circle in two states", {{otCirculo, "", eoActiva, 1}, {otCirculo, "", eoPrevia, 1}}, {{0, 1, 2, 3, 4}, {0, 1, 2, 3, 4}}},
        {"two representations in one state", {{otOther, "Corona", eoActiva, 2}, {otOther, "Perno", eoActiva, 2}}, {{0, 1, 2, 3, 4}, {0, 1, 2, 3, 4}}},
        {"one representation twice", {{otOther, "Corona", eoActiva, 2}, {otOther, "Corona", eoActiva, 2}}, {}},
        {"a representation in two states", {{otOther, "Corona", eoActiva, 2}, {otOther, "Corona", eoPrevia, 2}}, {{0, 1, 2, 3, 4}, {0, 1, 2, 3, 4}}},
        {"one text twice", {{otTexto, "I", eoActiva, 0}, {otTexto, "I", eoActiva, 4}}, {}},
        {"two texts in one state", {{otTexto, "Pd", eoActiva, 0}, {otTexto, "I", eoActiva, 0}}, {{0, 1, 2, 3, 4}, {0, 1, 2, 3, 4}}},
    };
    for (const Case& c : cases) {
        // Clearing comes before each case and not after it, because the checks below the loop
        // still need what the last case drew.
        chart().Clear();
        for (const Step& st : c.steps) {
            TListaOperaciones* list = palette().OpsList();
            int row = -1;
            // A step that gives a text must match it as well, since Corona and Perno, or two text
            // samples, have the same type.
            for (int i = 0; i < list->SampleCount() && row < 0; ++i)
                if (list->Sample(i)->OperationType() == st.type && (!*st.text || list->Sample(i)->Texto() == QString::fromUtf8(st.text)))
                    row = i;
            ASSERT_GE(row, 0) << c.why;
            list->setCurrentRow(row);
            palette().Colors()->Row(st.state)->setChecked(true);
            At(26, st.region);
            editor.OperApply(nullptr);
        }
        std::vector<std::vector<int>> regions;
        for (const TOperacion* op : On(26)) regions.push_back(Regions(*op));
        // Only the filling keeps single regions. The other symbols here cover all five wherever
        // they are applied, so a circle applied at region 1 is taken away by one at region 3.
        EXPECT_EQ(regions, c.regions) << c.why;
        // Counts the whole chart, so an operation left on another tooth would show up here.
        EXPECT_EQ(chart().GetOpCount(), int(c.regions.size())) << c.why;
    }
    const std::vector<TOperacion*> both = On(26);  // the last case's two texts
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(both[0]->Texto(), QStringLiteral("Pd"));
    EXPECT_EQ(both[1]->Texto(), QStringLiteral("I"));
    ClearCustomOps();
}

TEST_F(Editor, ACircleTogglesPerStateAndNingunaClearsTheTooth)
{
    Apply(otCirculo, eoActiva, 21, 2);
    EXPECT_EQ(Regions(*chart().GetOperacion(0)), (std::vector<int>{0, 1, 2, 3, 4}));
    Apply(otCirculo, eoActiva, 21, 3);
    EXPECT_EQ(chart().GetOpCount(), 0);

    Apply(otCirculo, eoActiva, 21, 2);
    Apply(otCirculo, eoPrevia, 21, 2);
    Apply(otLineaH, eoActiva, 21, 0);
    Apply(otCirculo, eoActiva, 22, 0);
    ASSERT_EQ(On(21).size(), 3u);
    // Operations on a tooth are listed in the order they were applied, so the circle in the done
    // state comes second.
    EXPECT_EQ(On(21)[1]->Estado(), eoPrevia);

    int removals = 0;
    editor.OnQuitarOperacion = [&](QObject* sender) {
        ++removals;
        EXPECT_EQ(sender, &editor);
    };
    // Clears the tooth whatever the chosen state: the eoPrevia circle goes along with the two
    // active symbols. The handler is called once for the tooth, not once for each of the three
    // operations.
    Apply(otNinguna, eoActiva, 21, 0);
    EXPECT_EQ(removals, 1);
    EXPECT_TRUE(On(21).empty());
    EXPECT_EQ(chart().GetOpCount(), 1);
    EXPECT_EQ(On(22).size(), 1u);
}

TEST_F(Editor, ABridgeSpansFromItsFirstToItsLastTooth)
{
    Apply(otUnion, eoActiva, 13, 0);
    ASSERT_EQ(chart().GetOpCount(), 1);
    TOperacion* bridge = chart().GetOperacion(0);
    EXPECT_EQ(editor.MissingDienteOp(), bridge);
    // Until a last tooth is chosen, both ends are the first tooth.
    EXPECT_EQ(Teeth(*bridge), (std::vector<int>{13, 13}));
    // While the bridge waits, its end follows the current tooth: first 12, then 23.
    At(12, 0);
    At(23, 0);
    EXPECT_EQ(Teeth(*bridge), (std::vector<int>{13, 23}));
    At(13, 0);  // back on its first tooth: the last one stays
    EXPECT_EQ(Teeth(*bridge), (std::vector<int>{13, 23}));
    At(23, 0);
    editor.OperApply(nullptr);  // ends the wait, nothing else
    EXPECT_EQ(editor.MissingDienteOp(), nullptr);
    EXPECT_EQ(chart().GetOpCount(), 1);
    EXPECT_EQ(Teeth(*bridge), (std::vector<int>{13, 23}));
    // Entered under its last tooth at once, so clearing that tooth finds it.
    EXPECT_EQ(On(23).size(), 1u);

    QBuffer blob;
    blob.open(QIODevice::ReadWrite);
    chart().Save(&blob);
    // Saving leaves the buffer's position at the end, so it has to go back to the start before
    // loading.
    blob.seek(0);
    TOdontograma loaded;
    loaded.Load(&blob);
    ASSERT_EQ(loaded.GetOpCount(), 1);
    // Teeth compares numbers and not pointers, so the result can be checked across two charts.
    EXPECT_EQ(Teeth(*loaded.GetOperacion(0)), (std::vector<int>{13, 23}));

    // A chart cleared while a bridge waits leaves nothing waiting: the next apply draws.
    Apply(otUnion, eoPrevia, 14, 0);
    ASSERT_NE(editor.MissingDienteOp(), nullptr);
    // Clear destroys the waiting bridge, so the editor has to forget it too. If it still waited,
    // the next apply would only end the wait and the circle on 25 would not be drawn.
    chart().Clear();
    EXPECT_EQ(editor.MissingDienteOp(), nullptr);
    Apply(otCirculo, eoActiva, 25, 0);
    ASSERT_EQ(chart().GetOpCount(), 1);
    EXPECT_EQ(Teeth(*chart().GetOperacion(0)), (std::vector<int>{25}));
}

TEST_F(Editor, TheChartAppliesOnDoubleClickOrClickAndCtrlEnter)
{
    editor.resize(600, 260);
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    // The designed 100 pixels, or what the state rows need at the font.
    EXPECT_EQ(palette().width(), std::max(100, palette().minimumSizeHint().width()));
    // QRect::right() is left + width - 1, so a palette flush with the right edge ends at width -
    // 1.
    EXPECT_EQ(palette().geometry().right(), editor.width() - 1);
    EXPECT_EQ(chart().width(), editor.width() - palette().width());
    EXPECT_EQ(chart().Color(), qx::clWindow);
    EXPECT_TRUE(chart().AllwaysShowFocus());
    EXPECT_EQ(editor.OperacionesAlign(), qx::TAlign::alRight);
    EXPECT_EQ(editor.ColoresOperacion(), palette().Colors());

    Choose(palette(), otCirculo, eoActiva);
    // Painting computes Comp, which the next line reads to find where to click.
    chart().grab();
    const QPoint at = chart().DienteByNumber(11)->Comp().ToQRect().center();
    QTest::mouseClick(&chart(), Qt::LeftButton, {}, at);
    EXPECT_EQ(chart().CurrentDiente()->getNum(), 11);
    EXPECT_EQ(chart().GetOpCount(), 0);
    QTest::mouseDClick(&chart(), Qt::LeftButton, {}, at);
    EXPECT_EQ(chart().GetOpCount(), 1);

    editor.SetAplicarConClick(true);
    // The click now applies by itself. Tooth 11 already holds an active circle from the double
    // click, so the same symbol removes it and the count falls to 0.
    QTest::mouseClick(&chart(), Qt::LeftButton, {}, at);
    EXPECT_EQ(chart().GetOpCount(), 0);

    int reachedHandler = 0;
    chart().OnKeyDown = [&](QObject*, QKeyEvent* k) { reachedHandler += k->key() == Qt::Key_Return; };
    // The editor takes Ctrl+Enter before the chart's own key handler sees it: the circle is drawn
    // again, and the handler's count stays at 0.
    QTest::keyClick(&chart(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(chart().GetOpCount(), 1);
    EXPECT_EQ(reachedHandler, 0);
}

TEST_F(Editor, RendersTheChartWithThePalette)
{
    editor.resize(620, 280);
    editor.SetLineWidth(2);
    Apply(otLleno, eoActiva, 16, 0);
    Apply(otLleno, eoActiva, 16, 4);
    Apply(otCirculo, eoPrevia, 26, 0);
    Apply(otUnion, eoActiva, 33, 0);
    // This sets the bridge's end and the next line ends the wait. Without both, the apply on 46
    // would move the end to 46 and finish the bridge instead of drawing the line.
    At(43, 0);
    editor.OperApply(nullptr);
    Apply(otLineaV, eoOtra, 46, 0);
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    const QPixmap shot = editor.grab();
    // The test checks only that the picture was written, not what it shows.
    EXPECT_TRUE(shot.save(TestDir() + "/chart-editor.png"));

    TDinamicaPrestacion service;
    service.resize(320, 160);
    Choose(*service.OpManager(), otUnion, eoActiva);
    service.ApplyOperacion(nullptr);
    service.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&service));
    EXPECT_TRUE(service.grab().save(TestDir() + "/service-editor.png"));
}
