// Pieces of the engine on their own: barcode, JSON definitions from a resource, and the
// preview widget.
#include "TestTable.h"

#include "platform/core/DateTime.h"
#include "platform/report/Barcode.h"
#include "platform/report/Report.h"
#include "platform/report/ReportPreview.h"

#include <QAction>
#include <QScrollArea>

#include <gtest/gtest.h>

using namespace qx;

// Widths count narrow modules and the second argument is the wide-to-narrow ratio. The checks
// cover the exact pattern, padding, length, total width and the inputs refused by exception.
TEST(Barcode, Interleaved2Of5Patterns)
{
    // "12": 1 = wnnnw in the bars, 2 = nwnnw in the spaces.
    const std::vector<double> p = I2of5Pattern("12", 3);
    // Read as start 1,1,1,1, then bar and space widths taken in turn from the two digits, 3,1 1,3
    // 1,1 1,1 3,3, then stop 3,1,1: 4 + 10 + 3 = 17 elements.
    const std::vector<double> expected = {1, 1, 1, 1, 3, 1, 1, 3, 1, 1, 1, 1, 3, 3, 3, 1, 1};
    EXPECT_EQ(p, expected);
    // An odd count gets a leading zero; an AFIP code of 40 digits is 20 pairs.
    EXPECT_EQ(I2of5Pattern("5", 3), I2of5Pattern("05", 3));
    EXPECT_EQ(I2of5Pattern(QString(40, QLatin1Char('7')), 2.5).size(), size_t(4 + 20 * 10 + 3));
    // Every digit has exactly two wide elements: total width is fixed per pair.
    double total = 0;
    // The 38 digits make 19 pairs. Three narrow and two wide elements per digit give 9 modules, so
    // the sum is 4 + 19 * 18 + 5 = 351 whatever the digits are.
    for (double w : I2of5Pattern("30700000001002012345678901234520261231", 3)) total += w;
    EXPECT_DOUBLE_EQ(total, 4 + 19 * 2 * (3 * 1 + 2 * 3) + (3 + 1 + 1));
    // A stray letter or an empty string raises an exception, so a caller cannot get a partial
    // pattern back.
    EXPECT_THROW(I2of5Pattern("12a4"), EConvertError);
    EXPECT_THROW(I2of5Pattern(""), EConvertError);
}

class ReportDefinitionTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { qxtest::ensureApp(); }
};

TEST_F(ReportDefinitionTest, JsonFromAResourcePrintsAndRoundTrips)
{
    // The table's name is the prefix that field references use. The definition only names the
    // dataset, so the rows are attached in code further down.
    qxtest::TestTable turno("Turno.Query", {"Inicio", "NombrePaciente"});
    turno.add({Variant::FromDateTime(EncodeDate(2026, 6, 1) + EncodeTime(10, 30, 0)), Variant("Juan Pérez")});
    TfrReport r;
    r.loadFromFile(":/informes/turno.json");
    EXPECT_EQ(r.Title, "Turno");
    ASSERT_EQ(r.pageCount(), 1);
    EXPECT_EQ(r.page(0)->widthValue(), 1900);
    // Looked up in lower case here and as "Turno" below, so band names ignore case. The assertion
    // also guards the dereference that follows.
    ASSERT_NE(r.findBand("turno"), nullptr);
    EXPECT_EQ(r.findBand("Turno")->dataSetName, "frDBTurno");
    EXPECT_EQ(r.findObject("Memo2")->memo.size(), 2);
    r.addDataSet("frDBTurno")->setData(&turno);
    r.setVariable("Titulo", "Turno asignado");
    r.setVariable("DNI", "; DNI: 20123456");
    // Names the callback leaves alone fall through to the variables and fields, which is how
    // Titulo and DNI still get their values.
    r.OnGetValue = [](const QString& name, Variant& v) {
        if (name == "CodigoDeBarra") v = "30700000001";
    };
    ASSERT_TRUE(r.PrepareReport()) << r.LastError().toStdString();
    const QStringList t = r.prepared().pages[0].texts;
    EXPECT_EQ(t[0], "Turno asignado");
    EXPECT_EQ(t[1], QStringLiteral("Se ha asignado el turno del día 01/06/2026,"));
    EXPECT_EQ(t[2], QStringLiteral("En la fecha y hora mencionados se atenderá a\nJuan Pérez; DNI: 20123456."));
    EXPECT_EQ(t[3], "30700000001");
    EXPECT_TRUE(t.contains(QStringLiteral("Página 1")));

    // Out and back in: the same definition.
    const QByteArray json = r.toJson();
    // The second report's output is compared with the first report's output, not with the
    // resource, so the layout of the source file doesn't matter but key order and number
    // formatting must be stable.
    TfrReport again;
    again.loadFromJson(json);
    EXPECT_EQ(again.toJson(), json);
}

TEST_F(ReportDefinitionTest, BadDefinitionsAreRefusedAndChangeNothing)
{
    const char* base = R"({"pages":[{"objects":[%1]}]})";
    // Each case pairs a bad definition with a fragment its error message must contain; the
    // fragment names the problem, so a definition refused for a different reason still fails the
    // test.
    struct Case {
        QByteArray json;
        const char* message;
    } cases[] = {
        {"{\"pages\": [", "JSON mal formado"},
        {"[]", "se esperaba un objeto"},
        {"{\"title\": \"x\"}", "falta la lista de páginas"},
        {QString(base).arg(R"({"kind":"circle"})").toUtf8(), "tipo de objeto desconocido"},
        {QString(base).arg(R"({"kind":"band","type":99})").toUtf8(), "tipo de banda 99"},
        {QString(base).arg(R"({"kind":"text","left":"diez"})").toUtf8(), "debe ser un número"},
        {QString(base).arg(R"({"kind":"text","align":"middle"})").toUtf8(), "alineación"},
        {QString(base).arg(R"({"kind":"text","font":{"color":"clNoExiste"}})").toUtf8(), "clNoExiste"},
        {QString(base).arg(R"({"kind":"picture","picture":"/no/existe.png"})").toUtf8(), "no se pudo leer la imagen"},
        {R"({"pages":[{"paper":"Carta"}]})", "Tamaño de papel desconocido"},
        {R"({"pages":[{"margins":[150,0,70,0]}]})", "márgenes"},
        // Damaged numbers are refused before any conversion.
        {R"({"pages":[{"columns":3e77}]})", "cantidad de columnas imposible"},
        {R"({"pages":[{"columns":2.5}]})", "cantidad de columnas imposible"},
        {QString(base).arg(R"({"kind":"band","type":4.4e103})").toUtf8(), "\"type\" fuera de rango"},
        {QString(base).arg(R"({"kind":"band","type":-4.4e103})").toUtf8(), "\"type\" fuera de rango"},
        {QString(base).arg(R"({"kind":"band","type":2.5})").toUtf8(), "\"type\" debe ser un número entero"},
        {QString(base).arg(R"({"kind":"text","flags":-1})").toUtf8(), "\"flags\" fuera de rango"},
        {QString(base).arg(R"({"kind":"text","flags":1e40})").toUtf8(), "\"flags\" fuera de rango"},
        {QString(base).arg(R"({"kind":"text","left":1e300})").toUtf8(), "\"left\" fuera de rango"},
        {QString(base).arg(R"({"kind":"line","penWidth":-1e300})").toUtf8(), "\"penWidth\" fuera de rango"},
        {QString(base).arg(R"({"kind":"barcode","ratio":1e308})").toUtf8(), "\"ratio\" fuera de rango"},
        {R"({"pages":[{"columnGap":-5e200}]})", "\"columnGap\" fuera de rango"},
        {R"({"pages":[{"margins":[10,"x",10,10]}]})", "\"margins\" lleva cuatro números"},
        {R"({"pages":[{"margins":[10,1e300,10,10]}]})", "\"margins\" lleva cuatro números"},
    };
    // A good definition is loaded first so that there is something to lose. The bad one must then
    // throw and leave the band "Turno" findable, which means that a failed load may not clear the
    // report beforehand.
    for (const Case& c : cases) {
        TfrReport r;
        r.loadFromFile(":/informes/turno.json");
        try {
            r.loadFromJson(c.json);
            // Reached only when the load did not throw; the loop then goes on, so one run reports
            // each definition that was wrongly accepted.
            ADD_FAILURE() << "accepted " << c.json.toStdString();
        } catch (const EReportError& e) {
            EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Definición de informe inválida")));
            EXPECT_TRUE(e.Message().contains(QString::fromUtf8(c.message))) << e.Message().toStdString();
        }
        EXPECT_NE(r.findBand("Turno"), nullptr) << c.json.toStdString();
    }
    TfrReport r;
    EXPECT_THROW(r.loadFromFile(":/informes/no-existe.json"), EReportError);
    // Loading a missing resource throws, whereas preparing a report without pages returns false
    // and leaves the reason in LastError.
    EXPECT_FALSE(r.PrepareReport());
    EXPECT_EQ(r.LastError(), QStringLiteral("El informe no tiene páginas."));
}

TEST_F(ReportDefinitionTest, PreviewZoomsAndPages)
{
    qxtest::TestTable t("T.Q", {"n"});
    for (int i = 1; i <= 3; ++i) t.add({Variant(i)});
    TfrReport r;
    TfrPage* page = r.addPage();
    page->setPaper("A5");
    auto* b = page->create<TfrBandView>("B", btMasterData);
    b->setBounds(0, 0, 0, 20);
    // Three rows with a page break after each give the three pages that the navigation checks rely
    // on. The flag is or-ed in to keep those the band already has.
    b->flags |= flBandNewPageAfter;
    b->dataSetName = "T";
    auto* m = page->create<TfrMemoView>("N");
    m->setBounds(0, 0, 300, 20);
    m->font.size = 16;
    m->setText("Hoja [T.Q.n]");
    r.addDataSet("T")->setData(&t);
    ASSERT_TRUE(r.PrepareReport());

    TfrPreview preview;
    preview.resize(800, 600);
    preview.show();
    // ShowPreparedReport hands its pages to this widget, so the preview must be set before that
    // call and the report must already be prepared.
    r.setPreview(&preview);
    r.ShowPreparedReport();
    // Page numbers in the preview start at 1, unlike the zero-based indexes of prepared().pages.
    EXPECT_EQ(preview.pageCount(), 3);
    EXPECT_EQ(preview.currentPage(), 1);
    EXPECT_FALSE(preview.actionFirst()->isEnabled());
    EXPECT_TRUE(preview.actionNext()->isEnabled());
    EXPECT_EQ(preview.actionNext()->toolTip(), QStringLiteral("Siguiente página"));
    EXPECT_EQ(preview.actionZoom100()->text(), QStringLiteral("&Tamaño real"));
    // Navigation is driven both through the actions and through the methods, and the enabled
    // states must follow the current page in either case.
    preview.actionLast()->trigger();
    EXPECT_EQ(preview.currentPage(), 3);
    EXPECT_FALSE(preview.actionNext()->isEnabled());
    preview.prior();
    EXPECT_EQ(preview.currentPage(), 2);
    preview.next();
    preview.next();  // past the end stays on the last page
    EXPECT_EQ(preview.currentPage(), 3);
    preview.first();
    EXPECT_EQ(preview.currentPage(), 1);

    EXPECT_NEAR(preview.zoom(), 100, 1);
    // Choosing a fit mode has to move the check mark from one zoom action to the other, not merely
    // change the scale.
    preview.actionWholePage()->trigger();
    EXPECT_EQ(preview.zoomMode(), TfrPreview::ZoomMode::WholePage);
    EXPECT_TRUE(preview.actionWholePage()->isChecked());
    EXPECT_FALSE(preview.actionZoom100()->isChecked());
    auto* area = preview.findChild<QScrollArea*>();
    ASSERT_NE(area, nullptr);
    EXPECT_LE(area->widget()->height(), area->viewport()->height());
    // Fitting the width of a portrait page in an 800 x 600 window makes it taller than the
    // viewport, so the height check tells this mode from whole page.
    preview.zoomPageWidth();
    EXPECT_LE(area->widget()->width(), area->viewport()->width());
    EXPECT_GT(area->widget()->height(), area->viewport()->height());  // A5 is taller than wide
    preview.setZoom(100);
    EXPECT_NEAR(preview.zoom(), 100, 1);
    preview.zoomWholePage();
    // Whole page mode is set first so that the sheet's text lies inside the grabbed image.
    // Counting starts 40 rows down, which keeps the window's top strip out of the dark pixel
    // total.
    const QImage shot = preview.grab().toImage();
    int dark = 0;
    for (int y = 40; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) dark += qGray(shot.pixel(x, y)) < 60;
    EXPECT_GT(dark, 20);  // the page's text is on screen, not just white paper
    EXPECT_TRUE(shot.save(qxtest::tempDir() + "/vista-previa.png"));
}
