/*
 * Exercises the operation palette: the sample list, the group of state colours, and the panel that
 * joins them to fill a TOperacion. Custom representations live in a registry shared by the
 * process, and lists that already exist must follow its changes, so several tests build their
 * lists first and touch the registry afterwards. Built-in samples are addressed by their
 * TOperationType value, which equals their row up to otTexto; in a full list later types sit three
 * rows further down. Drawing is checked by rendering into images and counting pixels, and the last
 * test also saves pictures for viewing.
 */
#include "dental/charts/PanelOperaciones.h"

#include "TestSupport.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// The representation registry is process-wide: every test starts and ends with it empty.
struct Palette : ::testing::Test {
    void SetUp() override { ClearCustomOps(); }
    void TearDown() override { ClearCustomOps(); }
};

QImage RenderItem(TListaOperaciones& list, int i)
{
    QImage img(120, TListaOperaciones::kItemHeight, QImage::Format_RGB32);
    // Magenta has full blue, so a pixel that DrawItem leaves unpainted is not counted by
    // CountReddish.
    img.fill(Qt::magenta);
    QPainter p(&img);
    list.DrawItem(p, img.rect(), i, false);
    return img;
}

int CountColour(const QImage& img, qx::TColor c)
{
    // The comparison below masks off the alpha byte, so only red, green and blue have to match,
    // and they must match exactly.
    const QRgb want = qx::ToQColor(c).rgb();
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) n += (img.pixel(x, y) & 0xFFFFFF) == (want & 0xFFFFFF);
    return n;
}

// Text is smoothed, so its pixels only lean towards the colour.
int CountReddish(const QImage& img)
{
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            // On a white ground, half-covered red (255,128,128) still counts, while a faint
            // quarter-covered edge (255,191,191) does not.
            n += c.red() > 150 && c.green() < 150 && c.blue() < 150;
        }
    return n;
}

QString TestDir()
{
    // QX_TEST_TMP decides where the pictures go; without it they land in the system's temporary
    // directory. mkpath also succeeds when the directory already exists.
    const QString dir = qEnvironmentVariable("QX_TEST_TMP", QDir::tempPath());
    QDir().mkpath(dir);
    return dir;
}

TEST_F(Palette, SampleCountsPerKindWithAndWithoutRepresentations)
{
    struct Case {
        TOpShowKind kind;
        int empty, withTwo;
    };
    // 26 is one sample for each of the 23 types other than otOther, plus three more texts. The
    // basic kind leaves out those three, giving 23. Two registrations add 2 to oskAll and oskOther
    // and nothing to the other kinds.
    const Case cases[] = {{oskAll, 26, 28}, {oskStandard, 26, 26}, {oskBasic, 23, 23}, {oskOther, 0, 2}};
    for (const Case& c : cases) {
        // The previous round left two representations behind; without this the empty counts of
        // oskAll and oskOther would come out 2 too high.
        ClearCustomOps();
        TListaOperaciones list;
        list.SetShowKind(c.kind);
        EXPECT_EQ(list.SampleCount(), c.empty) << "kind " << c.kind;
        // SampleCount counts the operations and count() the widget's rows. Both have to agree,
        // because a selected row is used as the index of its sample.
        EXPECT_EQ(list.count(), c.empty) << "items of kind " << c.kind;
        AddCustomOp(TOtherType{otCirculo}, QStringLiteral("Uno"), otpCenter);
        AddCustomOp(TOtherType{otLineaH}, QStringLiteral("Dos"), otpCenter);
        EXPECT_EQ(list.SampleCount(), c.withTwo) << "kind " << c.kind << " after two representations";
        EXPECT_EQ(list.count(), c.withTwo) << "items of kind " << c.kind;
        // A list made after the registrations shows them as well.
        TListaOperaciones later;
        later.SetShowKind(c.kind);
        EXPECT_EQ(later.SampleCount(), c.withTwo) << "new list of kind " << c.kind;
    }
}

TEST_F(Palette, BuiltInSamplesInTypeOrderWithTheirTexts)
{
    TListaOperaciones list;
    std::vector<TOperationType> types;
    for (int i = 0; i < list.SampleCount(); ++i) types.push_back(list.Sample(i)->OperationType());
    std::vector<TOperationType> want;
    for (int t = 0; t < kOperationTypeCount; ++t) {
        // otOther has no built-in sample: it is the type that the registered representations
        // carry.
        if (t == otOther) continue;
        want.push_back(static_cast<TOperationType>(t));
        // otTexto is listed four times, the plain "Pd" and then three "I", which is what shifts
        // the index of every later type by 3.
        if (t == otTexto) want.insert(want.end(), 3, otTexto);
    }
    EXPECT_EQ(types, want);

    const int texto = otTexto;  // every type before it has one sample
    EXPECT_EQ(list.Sample(texto)->Texto(), QStringLiteral("Pd"));
    EXPECT_FALSE(list.Sample(texto)->Bold());
    const TOpTextPos pos[] = {otpCenter, otpLeftBottom, otpRightTop};
    for (int k = 0; k < 3; ++k) {
        const TOperacion* s = list.Sample(texto + 1 + k);
        EXPECT_EQ(s->Texto(), QStringLiteral("I")) << k;
        EXPECT_TRUE(s->Bold()) << k;
        EXPECT_EQ(s->TextPosition(), pos[k]) << k;
    }
    // Fills show left, right and centre; every other symbol marks all five regions.
    const TOperacion* lleno = list.Sample(otLleno);
    EXPECT_EQ(lleno->OperationType(), otLleno);
    for (int r = 0; r < 5; ++r) EXPECT_EQ(lleno->GetCara(r), r >= 2) << "region " << r;
    for (int r = 0; r < 5; ++r) EXPECT_TRUE(list.Sample(otCirculo)->GetCara(r)) << "region " << r;
    // Bridges span two teeth of sector 2 side by side; the others sit on one molar.
    const TOperacion* union_ = list.Sample(otUnion + 3);
    ASSERT_EQ(union_->OperationType(), otUnion);
    // Fatal on a mismatch, because the next lines dereference the second tooth.
    ASSERT_EQ(union_->CantDientes(), 2);
    EXPECT_EQ(union_->GetDiente(0)->SectorBucal(), 2);
    EXPECT_EQ(union_->GetDiente(1)->NumeroDental(), union_->GetDiente(0)->NumeroDental() + 1);
    const TDiente* molar = list.Sample(otCirculo)->GetDiente(0);
    EXPECT_EQ(molar->TextPosition(), tpNone);
    // Back teeth have an occlusal face where front teeth have an incisal edge, so region 4 mapping
    // to cdOclusal shows that the sample sits on a back tooth.
    EXPECT_EQ(molar->CaraToCaraD(4), cdOclusal);
    // Colours and width follow the list's settings.
    list.SetLineWidth(3);
    list.SetPrimaryColor(qx::clRed);
    list.SetSecondaryColor(qx::clBlue);
    for (int i = 0; i < list.SampleCount(); ++i) {
        EXPECT_EQ(list.Sample(i)->LineWidth(), 3) << i;
        EXPECT_EQ(list.Sample(i)->OpColor(), qx::clRed) << i;
        EXPECT_EQ(list.Sample(i)->ExtraColor(), qx::clBlue) << i;
    }
    TListaOperaciones basic;
    basic.SetShowKind(oskBasic);
    EXPECT_EQ(basic.Sample(otTexto)->OperationType(), otTexto);
    // With a single text in the basic list, the type after otTexto follows at once and no offset
    // of 3 applies.
    EXPECT_EQ(basic.Sample(otTexto + 1)->OperationType(), otZigzag);
}

TEST_F(Palette, CustomRepresentationEndsEveryFullListAndDrawsItsMembers)
{
    // All three lists exist before the registration, so they can only show it if the registry
    // updates them.
    TListaOperaciones all, other, standard;
    other.SetShowKind(oskOther);
    standard.SetShowKind(oskStandard);
    TOtherType members{otCirculo, otTexto};
    AddCustomOp(members, QStringLiteral("Corona"), otpCenter);
    ASSERT_EQ(CustomOpCount(), 1);
    EXPECT_EQ(CustomOpName(0), QStringLiteral("Corona"));
    EXPECT_EQ(CustomOpData(0).OType, members);

    for (TListaOperaciones* l : {&all, &other}) {
        const TOperacion* last = l->Sample(l->SampleCount() - 1);
        EXPECT_EQ(last->OperationType(), otOther);
        EXPECT_EQ(last->CustomType(), members);
        EXPECT_EQ(last->Texto(), QStringLiteral("Corona"));
        EXPECT_EQ(last->TextPosition(), otpCenter);
    }
    // The standard kind ignores the registry and still ends with the last built-in type.
    EXPECT_EQ(standard.Sample(standard.SampleCount() - 1)->OperationType(), otTrianguloIzquierda);

    // The drawing: the circle alone looks like the built-in circle; with the name it has more ink.
    all.SetPrimaryColor(qx::clRed);
    // This one lacks otTexto among its members, so its name is not drawn and its picture must
    // equal the built-in circle pixel by pixel.
    AddCustomOp(TOtherType{otCirculo}, QStringLiteral("Solo"), otpCenter);
    const int n = all.SampleCount();
    const QImage circle = RenderItem(all, otCirculo);
    // "Corona" was registered first and "Solo" second, so they take the last two rows in that
    // order.
    const QImage named = RenderItem(all, n - 2);
    const QImage plain = RenderItem(all, n - 1);
    // Guards the equality below, which two blank pictures would also pass.
    EXPECT_GT(CountColour(circle, qx::clRed), 20);
    EXPECT_EQ(plain, circle);
    // The name is smoothed, so an exact colour count would miss most of its ink; the margin of 20
    // keeps a few stray pixels from passing as text.
    EXPECT_GT(CountReddish(named), CountReddish(circle) + 20);
}

TEST_F(Palette, ClearingRepresentationsLeavesTheBuiltInSamples)
{
    TListaOperaciones all, other;
    other.SetShowKind(oskOther);
    // Clearing a registry that is already empty must be harmless.
    ClearCustomOps();
    EXPECT_EQ(other.SampleCount(), 0);
    EXPECT_EQ(other.count(), 0);

    AddCustomOp(TOtherType{otCirculo}, QStringLiteral("A"), otpCenter);
    AddCustomOp(TOtherType{otLineaV, otTexto}, QStringLiteral("B"), otpRightTop);
    ClearCustomOps();
    EXPECT_EQ(CustomOpCount(), 0);
    // Both lists saw two additions before the clearing, so the full one goes from 28 back to 26
    // and the other from 2 to 0.
    EXPECT_EQ(all.SampleCount(), 26);
    EXPECT_EQ(all.count(), 26);
    EXPECT_EQ(all.Sample(25)->OperationType(), otTrianguloIzquierda);
    EXPECT_EQ(other.SampleCount(), 0);

    // Re-registering, as the representations module does after every change, does not pile up.
    AddCustomOp(TOtherType{otCirculo}, QStringLiteral("A"), otpCenter);
    EXPECT_EQ(all.SampleCount(), 27);
    EXPECT_EQ(other.SampleCount(), 1);
    // The built-in samples take rows 0 to 25, so the first representation is row 26.
    EXPECT_EQ(all.Sample(26)->Texto(), QStringLiteral("A"));
}

TEST_F(Palette, DestroyedListLeavesTheRegistry)
{
    auto gone = std::make_unique<TListaOperaciones>();
    // A list that stayed registered after its destruction would be reached by the AddCustomOp
    // below through a dangling pointer.
    gone.reset();
    TListaOperaciones kept;
    AddCustomOp(TOtherType{otCirculo}, QStringLiteral("A"), otpCenter);
    ClearCustomOps();
    EXPECT_EQ(kept.SampleCount(), 26);
}

TEST_F(Palette, SetOpCopiesTheSelectedSampleAndSetToOpFindsTypes)
{
    TListaOperaciones list;
    TOperacion op;
    // A known type set beforehand shows that a SetOp without a selection leaves its target
    // untouched.
    op.SetOperationType(otCirculo);
    EXPECT_FALSE(list.SetOp(&op)) << "no selection";
    EXPECT_EQ(op.OperationType(), otCirculo);

    list.setCurrentRow(otLleno);
    // A row is selected now, so the null target alone makes this call fail.
    EXPECT_FALSE(list.SetOp(nullptr));
    ASSERT_TRUE(list.SetOp(&op));
    EXPECT_EQ(op.OperationType(), otLleno);
    for (int r = 0; r < 5; ++r) EXPECT_EQ(op.GetCara(r), r >= 2) << "region " << r;
    // No width was set on this list, so 2 is what a copy carries by default.
    EXPECT_EQ(op.LineWidth(), 2);
    // The copy keeps the number of teeth but not the teeth: one slot, holding null.
    EXPECT_EQ(op.CantDientes(), 1);
    EXPECT_EQ(op.GetDiente(0), nullptr) << "the caller binds its own teeth";

    TOperacion probe;
    struct Case {
        TOperationType type;
        const char* text;
        bool found;
    };
    // Texts are told apart by their content, so "X" matches no sample. otOther is not found while
    // the registry is empty.
    const Case cases[] = {{otLleno, "", true},    {otTexto, "I", true},  {otTexto, "Pd", true},
                          {otTexto, "X", false},  {otOther, "", false},  {otTrianguloAbajo, "", true}};
    for (const Case& c : cases) {
        probe.SetOperationType(c.type);
        probe.SetTexto(QString::fromUtf8(c.text));
        EXPECT_EQ(list.SetToOp(&probe), c.found) << "type " << int(c.type) << " text " << c.text;
    }
    AddCustomOp(TOtherType{otCirculo}, QStringLiteral("A"), otpCenter);
    probe.SetOperationType(otOther);
    // The probe still has the empty text of the last case while the sample is named "A", so for
    // otOther the type alone is enough.
    EXPECT_TRUE(list.SetToOp(&probe));
    EXPECT_EQ(list.currentRow(), otLleno) << "SetToOp leaves the selection";
}

TEST_F(Palette, SelectionChangeFiresOncePerNewItem)
{
    TListaOperaciones list;
    int fired = 0;
    list.OnSelectionChange = [&](QObject* s) {
        EXPECT_EQ(s, &list);
        ++fired;
    };
    list.setCurrentRow(3);
    // Choosing the current row again is no change, so three calls fire the event twice.
    list.setCurrentRow(3);
    list.setCurrentRow(5);
    EXPECT_EQ(fired, 2);
}

TEST_F(Palette, StateRowsWithTheirDefaultColours)
{
    TColoresOperacion group;
    struct Row {
        TEstadoOperacion state;
        const char* caption;
        qx::TColor main, extra;
    };
    const Row rows[] = {{eoActiva, "A realizar", 0xFF0000, 0x0000FF},
                        {eoPrevia, "Realizada", 0x0000FF, 0xFF0000},
                        {eoOtra, "Otro", 0x808080, 0xC0C0C0}};
    int tag = 0;
    for (const Row& r : rows) {
        EXPECT_EQ(group.Row(r.state)->text(), QString::fromUtf8(r.caption));
        // Tags number the rows 0, 1, 2 in the order of the table above.
        EXPECT_EQ(group.Row(r.state)->property("tag").toInt(), tag++);
        EXPECT_EQ(group.GetColor(r.state, 0), r.main) << r.caption;
        EXPECT_EQ(group.GetColor(r.state, 1), r.extra) << r.caption;
        EXPECT_EQ(group.GetColor(r.state, 7), r.extra) << "any index but 0 is the extra colour";
    }
    // "Otro", the last row made, starts selected.
    EXPECT_EQ(group.SelectedState(), eoOtra);
    EXPECT_EQ(group.SelectedColor(), 0x808080);
    EXPECT_EQ(group.SelectedExtraColor(), 0xC0C0C0);

    int changes = 0;
    group.OnSelectionChange = [&](QObject*) { ++changes; };
    // "Otro" is selected at the start and clicked last, so each of the three clicks moves the
    // selection and fires once.
    for (const Row& r : rows) {
        group.Row(r.state)->click();
        EXPECT_EQ(group.SelectedState(), r.state) << r.caption;
        EXPECT_EQ(group.SelectedColor(), r.main) << r.caption;
    }
    EXPECT_EQ(changes, 3);
    group.SetColor(eoPrevia, 0, qx::clLime);
    // Writing follows the same index rule as reading: 2 is not 0, so this sets the extra colour,
    // read back below through index 1.
    group.SetColor(eoPrevia, 2, qx::clYellow);
    EXPECT_EQ(group.GetColor(eoPrevia, 0), qx::clLime);
    EXPECT_EQ(group.GetColor(eoPrevia, 1), qx::clYellow);
    // The row's panel shows the main colour and must follow SetColor at once.
    EXPECT_EQ(group.Panel(eoPrevia)->Color(), qx::clLime);
}

TEST_F(Palette, DoubleClickOrCtrlEnterAsksForColours)
{
    TColoresOperacion group;
    group.show();
    QObject* asked = nullptr;
    int calls = 0;
    // The handler belongs to one row; the checks below show that the row of eoActiva still has
    // none.
    group.SetNeedColor(eoPrevia, [&](QObject* s) {
        asked = s;
        ++calls;
    });
    EXPECT_TRUE(group.GetNeedColor(eoPrevia));
    EXPECT_FALSE(group.GetNeedColor(eoActiva));

    QTest::mouseDClick(group.Panel(eoPrevia), Qt::LeftButton);
    EXPECT_EQ(calls, 1);
    // The sender is the row's colour panel, not the group, which lets a shared handler tell which
    // colour to ask for.
    EXPECT_EQ(asked, group.Panel(eoPrevia));
    QTest::keyClick(group.Panel(eoPrevia), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(calls, 2);
    QTest::keyClick(group.Panel(eoPrevia), Qt::Key_Return);
    EXPECT_EQ(calls, 2) << "a plain Enter does nothing";

    // On the radio button it also selects the row.
    QTest::keyClick(group.Row(eoPrevia), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(group.SelectedState(), eoPrevia);
    // Moves the selection away first, so the check after the double click proves that it came back
    // to this row.
    group.Row(eoOtra)->click();
    // A radio button reacts only on its indicator and label, so the click aims near the left edge
    // instead of the default centre.
    QTest::mouseDClick(group.Row(eoPrevia), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(calls, 4);
    EXPECT_EQ(group.SelectedState(), eoPrevia);
}

TEST_F(Palette, PanelFillsOperationsFromListAndState)
{
    TPanelOperaciones panel;
    EXPECT_EQ(panel.width(), 100);
    EXPECT_EQ(panel.height(), 200);
    EXPECT_EQ(panel.Colors()->title(), QStringLiteral("Tipo"));
    EXPECT_EQ(panel.LineWidth(), 0);

    // Selecting a row repaints the samples in that state's colours.
    panel.Colors()->Row(eoActiva)->click();
    EXPECT_EQ(panel.OpsList()->PrimaryColor(), 0xFF0000);
    EXPECT_EQ(panel.OpsList()->SecondaryColor(), 0x0000FF);
    EXPECT_EQ(panel.OpsList()->Sample(otCirculo)->OpColor(), 0xFF0000);

    // The panel's own width starts at 0, as checked above; the operation filled below must carry
    // the 3 set here.
    panel.SetLineWidth(3);
    panel.OpsList()->setCurrentRow(otLlenoDoble);
    TOperacion op;
    panel.FillOperacion(&op);
    EXPECT_EQ(op.OperationType(), otLlenoDoble);
    EXPECT_EQ(op.Estado(), eoActiva);
    EXPECT_EQ(op.OpColor(), 0xFF0000);
    EXPECT_EQ(op.ExtraColor(), 0x0000FF);
    EXPECT_EQ(op.LineWidth(), 3);

    panel.SetExtraColorPrevio(qx::clLime);
    panel.Colors()->Row(eoPrevia)->click();
    // The same operation is filled again, so the state and colours of the previous fill must be
    // overwritten.
    panel.FillOperacion(&op);
    EXPECT_EQ(op.Estado(), eoPrevia);
    EXPECT_EQ(op.ExtraColor(), qx::clLime);
}

TEST_F(Palette, WithNoRowSelectedTheStateIsOtro)
{
    TPanelOperaciones panel;
    panel.Colors()->Row(eoActiva)->click();
    // Deleting the selected button leaves the group with nothing checked. The state then falls
    // back to eoOtra, but the group has no selected row to take a colour from and answers clNone.
    delete panel.Colors()->Row(eoActiva);
    EXPECT_EQ(panel.Colors()->SelectedState(), eoOtra);
    EXPECT_EQ(panel.Colors()->SelectedColor(), qx::clNone);
    EXPECT_EQ(panel.Colors()->GetColor(eoActiva, 0), qx::clNone) << "the row is gone";
    panel.OpsList()->setCurrentRow(otCirculo);
    TOperacion op;
    panel.FillOperacion(&op);
    EXPECT_EQ(op.Estado(), eoOtra);
    // FillOperacion does not pass clNone on: it takes the colours of the "Otro" row, matching the
    // state it stores.
    EXPECT_EQ(op.OpColor(), 0x808080);
    EXPECT_EQ(op.ExtraColor(), 0xC0C0C0);
}

TEST_F(Palette, DoubleClickOrCtrlEnterInTheListApplies)
{
    TPanelOperaciones panel;
    panel.show();
    int applied = 0;
    panel.OnOperacionApply = [&](QObject* s) {
        EXPECT_EQ(s, &panel);
        ++applied;
    };
    TListaOperaciones* list = panel.OpsList();
    list->setCurrentRow(0);
    // Item views take mouse events on their viewport, while key events go to the list itself.
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, QPoint(20, 10));
    EXPECT_EQ(applied, 1);
    QTest::keyClick(list, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(applied, 2);
    // Moving the selection with the arrow keys must not apply anything.
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(applied, 2);
}

TEST_F(Palette, RendersAsAPalette)
{
    AddCustomOp(TOtherType{otCirculo, otTexto}, QStringLiteral("Corona"), otpCenter);
    TPanelOperaciones panel;
    panel.resize(180, 420);
    panel.SetListColor(qx::clWhite);
    panel.Colors()->Row(eoPrevia)->click();
    panel.OpsList()->setCurrentRow(1);
    panel.show();
    const QImage img = panel.grab().toImage();
    const QString path = QDir(TestDir()).filePath(QStringLiteral("paleta.png"));
    ASSERT_TRUE(img.save(path)) << path.toStdString();
    // The samples are drawn in the "Realizada" main colour.
    EXPECT_GT(CountColour(img, 0x0000FF), 50);
    // Further down, the bridges reach across two cells and the representation ends the list.
    panel.OpsList()->setCurrentRow(panel.OpsList()->SampleCount() - 1);
    ASSERT_TRUE(panel.grab().save(QDir(TestDir()).filePath(QStringLiteral("paleta-final.png"))));

    // The whole list as one strip, every sample at once.
    TListaOperaciones* list = panel.OpsList();
    QImage all(160, list->SampleCount() * TListaOperaciones::kItemHeight, QImage::Format_RGB32);
    all.fill(Qt::white);
    QPainter p(&all);
    for (int i = 0; i < list->SampleCount(); ++i)
        list->DrawItem(p, QRect(0, i * TListaOperaciones::kItemHeight, 160, TListaOperaciones::kItemHeight), i,
                       i == 1);
    // The painter must let go of the image before it is saved.
    p.end();
    ASSERT_TRUE(all.save(QDir(TestDir()).filePath(QStringLiteral("paleta-muestras.png"))));
}

}  // namespace
