// The day-group window's geometry and its grid offscreen, the patients' window with the images
// box, and the history printed "Con imágenes".
#include "modules/clinical/imagenes/tests/ImagenesFixture.h"

#include "modules/clinical/imagenes/UFGrupoImagenes.h"
#include "modules/clinical/imagenes/UFImagenes.h"
#include "modules/clinical/imagenes/UFPacienteI.h"
#include "modules/clinical/imagenes/URHCI.h"
#include "modules/registry/charts/UEHistoriaClinica.h"

#include "framework/views/UDEFormBroker.h"

#include "platform/report/Report.h"
#include "platform/report/tests/TestTable.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPrinter>
#include <QProcess>
#include <QRadioButton>
#include <QStandardPaths>
#include <QTableView>
#include <QTest>

using namespace qx;
using namespace imagenes_test;

// Checks the arithmetic behind the image grid on plain numbers, then runs the real windows,
// database and report against rows each test inserts. In both window fixtures SetUp extends
// ImagenesFixture's and TearDown undoes its own part before calling the base one. Rows go in
// before the entities that read them are opened, and a window or report is destroyed before the
// entity it shows is released. Results are read back through the widgets' pixels and text, the
// datasets' current row, or the printed PDF.
TEST(GrupoGeometria, RowsCellsAndCentring)
{
    struct Filas {
        int imagenes, columnas, filas;
    };
    // Rows are images divided by columns, rounded up: 21 in 20 columns needs 2 rows and 9 in 4
    // needs 3. No images gives no rows, and zero columns must give 0 instead of dividing by zero.
    for (const Filas& c : {Filas{21, 20, 2}, Filas{20, 20, 1}, Filas{0, 20, 0}, Filas{1, 4, 1}, Filas{8, 4, 2},
                           Filas{9, 4, 3}, Filas{5, 0, 0}})
        EXPECT_EQ(imagenes::FilasGrupo(c.imagenes, c.columnas), c.filas) << c.imagenes << "/" << c.columnas;
    // Arguments are column, row and column count, and cells fill row by row: column 1 of row 2
    // with 4 columns is 2 * 4 + 1 = 9.
    EXPECT_EQ(imagenes::IndiceCelda(0, 0, 4), 0);
    EXPECT_EQ(imagenes::IndiceCelda(3, 0, 4), 3);
    EXPECT_EQ(imagenes::IndiceCelda(1, 2, 4), 9);
    struct Centro {
        int imagen, celda;
        imagenes::Tramo tramo;
    };
    // An image longer than the cell is cropped equally at both ends: 300 in 240 starts at source
    // 30 and fills the cell from 0. A shorter one is shifted instead: 100 in 240 lands at 70 with
    // its full length. Odd remainders round down, so 101 in 240 gives 139 / 2 = 69.
    for (const Centro& c : {Centro{300, 240, {30, 0, 240}}, Centro{301, 240, {30, 0, 240}},
                            Centro{100, 240, {0, 70, 100}}, Centro{101, 240, {0, 69, 101}}, Centro{240, 240, {0, 0, 240}}}) {
        const imagenes::Tramo t = imagenes::CentrarTramo(c.imagen, c.celda);
        EXPECT_EQ(t, c.tramo) << c.imagen << " in " << c.celda << ": " << t.Origen << "," << t.Destino << "," << t.Largo;
    }
}

namespace {

// Five images of patient 1 on one day plus a sixth on the next, so a group of five also proves
// that the day limits it.
class ImagenesGrupo : public ImagenesFixture {
protected:
    // Must exist before Mostrar, a static call that the test expects to show this very instance.
    std::unique_ptr<TFormGrupoImagenes> grupo;
    TEntidadPaciente* p = nullptr;
    TEntidadImagenes* i = nullptr;

    void SetUp() override
    {
        ImagenesFixture::SetUp();
        const QColor colors[] = {Qt::red, Qt::green, Qt::blue, Qt::yellow, Qt::magenta};
        for (int n = 1; n <= 5; ++n) {
            // Hours run from 9 to 13 in number order, so cell index n - 1 holds image n; the
            // double-click check relies on this.
            addImage(n, 1, qPrintable(QStringLiteral("2024/03/11 %1:00").arg(8 + n)), "toma.png");
            // Each image has its own solid colour so a grid pixel identifies it. The fifth is 400
            // x 100, wide enough to tell centring from fitting.
            setBytes(n, Encoded("png", n == 5 ? 400 : 120, n == 5 ? 100 : 90, colors[n - 1]));
        }
        addImage(6, 1, "2024/03/12 09:00", "otro.png");
        grupo = std::make_unique<TFormGrupoImagenes>();
        p = paciente();
        EXPECT_TRUE(p->Query->Locate(QStringLiteral("DNI"), 1));
        i = imagenes(p);
        EXPECT_TRUE(i->Query->Locate(QStringLiteral("NUMERO"), 1));
    }
    void TearDown() override
    {
        // The window goes first because it is still bound to the entity released next.
        grupo.reset();
        broker.releaseEntity(i);
        ImagenesFixture::TearDown();
    }
    void setBytes(int numero, const QByteArray& bytes)
    {
        SqlStatement st(&tmp.db(), &tmp.tr());
        // CommitRetaining below leaves the transaction open, so a later call usually finds one
        // active and must not start another.
        if (!tmp.tr().InTransaction()) tmp.tr().StartTransaction();
        st.SetSQLText(QStringLiteral("UPDATE Imagenes SET Imagen = :Imagen WHERE Numero = :Numero"));
        st.ParamByName(QStringLiteral("Imagen")).SetAsBlob(bytes);
        st.ParamByName(QStringLiteral("Numero")).SetAsInteger(numero);
        st.ExecQuery();
        tmp.tr().CommitRetaining();
    }
    void columns(const char* text)
    {
        // Selecting everything makes the typed text replace the old count, and Return submits it.
        // The tests thus take the same path as a user, including the refusal of bad input.
        grupo->Edit1->setFocus();
        grupo->Edit1->selectAll();
        QTest::keyClicks(grupo->Edit1, QString::fromLatin1(text));
        QTest::keyClick(grupo->Edit1, Qt::Key_Return);
    }
};

}  // namespace

TEST_F(ImagenesGrupo, TheDaysImagesInSquareCells)
{
    TFormGrupoImagenes::Mostrar(i);
    ASSERT_TRUE(grupo->isVisible());
    // Lets the pending layout and resize events run before the cell sizes are measured.
    QApplication::processEvents();
    EXPECT_EQ(grupo->Cantidad(), 5);
    EXPECT_EQ(grupo->Columnas(), 4);
    EXPECT_EQ(grupo->Filas(), 2);
    EXPECT_EQ(grupo->DrawGrid1->columnWidth(0), grupo->DrawGrid1->rowHeight(0));
    grupo->grab().save(QDir::temp().filePath(QStringLiteral("imagenes-grupo-ajustar.png")));

    // The column count: an integer applies; 0, negative numbers and text are refused.
    struct Case {
        const char* text;
        int columnas, filas;
    };
    // The order matters: the three refused entries must leave the 3 columns set by the first case,
    // and the edit box must show 3 again. With five images, 2 columns then give 3 rows and 5 give
    // 1.
    for (const Case& c : {Case{"3", 3, 2}, Case{"0", 3, 2}, Case{"-2", 3, 2}, Case{"tres", 3, 2}, Case{"2", 2, 3}, Case{"5", 5, 1}}) {
        columns(c.text);
        EXPECT_EQ(grupo->Columnas(), c.columnas) << c.text;
        EXPECT_EQ(grupo->Filas(), c.filas) << c.text;
        EXPECT_EQ(grupo->Edit1->text(), QString::number(grupo->Columnas())) << c.text;
    }

    // Only cells with an image can be chosen; a double click moves the images window there.
    columns("3");
    // The handler takes column then row: (2, 1) is index 1 * 3 + 2 = 5, one past the last image,
    // while (1, 1) is index 4, the fifth.
    EXPECT_FALSE(grupo->DrawGrid1SelectCell(2, 1));  // cell 5 of 5 images
    EXPECT_TRUE(grupo->DrawGrid1SelectCell(1, 1));
    columns("6");
    // The model takes row then column, the reverse of the handler above. Six columns put all five
    // images in row 0 and leave column 5 empty.
    const QModelIndex empty = grupo->DrawGrid1->model()->index(0, 5);
    EXPECT_EQ(grupo->DrawGrid1->model()->flags(empty), Qt::NoItemFlags);
    const QModelIndex third = grupo->DrawGrid1->model()->index(0, 2);
    const QRect r = grupo->DrawGrid1->visualRect(third);
    // visualRect is in viewport coordinates, so the clicks go to the viewport and not to the grid
    // itself.
    QTest::mouseClick(grupo->DrawGrid1->viewport(), Qt::LeftButton, {}, r.center());
    EXPECT_EQ(grupo->DrawGrid1->currentIndex(), third) << r.x() << "," << r.y();
    QTest::mouseDClick(grupo->DrawGrid1->viewport(), Qt::LeftButton, {}, r.center());
    // Both datasets must move: the entity's own query and the group data behind the grid.
    EXPECT_EQ(F(i, "NUMERO").AsInteger(), 3);
    EXPECT_EQ(i->GrupoData().FieldByName(QStringLiteral("NUMERO")).AsInteger(), 3);

    grupo->RBCentrada->click();
    QApplication::processEvents();
    grupo->grab().save(QDir::temp().filePath(QStringLiteral("imagenes-grupo-centrada.png")));
    const QImage centred = grupo->DrawGrid1->viewport()->grab().toImage();
    // The wide fifth image, centred in its square cell, leaves the cell's top empty.
    const QRect fifth = grupo->DrawGrid1->visualRect(grupo->DrawGrid1->model()->index(0, 4));
    EXPECT_EQ(centred.pixelColor(fifth.center()), QColor(Qt::magenta));
    // The sample sits 5 pixels below the cell's top, so it misses the image only while the margin
    // above the 100-pixel-high picture is larger than that.
    EXPECT_NE(centred.pixelColor(fifth.center().x(), fifth.top() + 5), QColor(Qt::magenta));

    // A second showing brings the window forward without rebinding it.
    auto* other = dynamic_cast<TEntidadImagenes*>(broker.getEntity(QStringLiteral("Imagenes"), TEntityType::etOther));
    TFormGrupoImagenes::Mostrar(other);
    // The window must still hold the first entity, which is also why the second can be released
    // while the window is open.
    EXPECT_EQ(grupo->Entity(), i);
    broker.releaseEntity(other);
    grupo->close();
    // Closing the window also closes the group's dataset, though the entity itself stays alive.
    EXPECT_FALSE(i->GrupoData().Active());
}

namespace {

// Installs a form broker that knows the images window, which the patients' window needs to open it
// as a child.
class PacienteImagenes : public ImagenesFixture {
protected:
    TDEFormBroker forms;
    TDEFormBroker* previous = nullptr;
    void SetUp() override
    {
        ImagenesFixture::SetUp();
        forms.SetPrefStore(&prefs);
        forms.addClass(TImagenesForm::StaticClass());
        previous = SetFormBroker(&forms);
    }
    void TearDown() override
    {
        // The global broker must not keep pointing at the member destroyed with this fixture, so
        // null is installed if the previous one was that same object.
        SetFormBroker(previous == &forms ? nullptr : previous);
        ImagenesFixture::TearDown();
    }
};

}  // namespace

TEST_F(PacienteImagenes, TheBoxReportsTheImagesAndOpensTheirWindow)
{
    for (int n : {1, 2, 3}) addImage(n, 1, "2024/03/11 10:00", "a.png");
    TEntidadPaciente* p = paciente();
    // CreateInstance returns the base type, so ownership is released and taken up again under the
    // concrete type, whose box and action list the test reads.
    std::unique_ptr<TPacienteIForm> form(static_cast<TPacienteIForm*>(TPacienteIForm::StaticClass()->CreateInstance().release()));
    EXPECT_DOUBLE_EQ(TPacienteIForm::StaticClass()->Version(), 1.001);
    form->SetPrefSave(&prefs);
    form->SetFormType(TEntityType::etMain);
    form->SetDataEntity(p);
    form->resize(900, 600);
    form->show();
    ASSERT_TRUE(form->Imagenes());
    struct Case {
        int dni;
        const char* caption;
        bool checked;
    };
    // Both states are covered: patient 1 has the three rows added above, patient 2 none.
    for (const Case& c : {Case{1, "Tiene 3 imágenes", true}, Case{2, "Sin imágenes", false}}) {
        ASSERT_TRUE(p->Query->Locate(QStringLiteral("DNI"), c.dni));
        // Runs the action updates at once, since the caption and check follow the current patient
        // only when the actions are refreshed.
        form->ActionList1->UpdateActions();
        QApplication::processEvents();
        EXPECT_EQ(form->Img_cb->text(), QString::fromUtf8(c.caption)) << c.dni;
        EXPECT_EQ(form->Img_cb->isChecked(), c.checked) << c.dni;
    }
    // The loop ended on patient 2, so the patient with images is made current again before the
    // click.
    ASSERT_TRUE(p->Query->Locate(QStringLiteral("DNI"), 1));
    form->ActionList1->UpdateActions();
    form->grab().save(QDir::temp().filePath(QStringLiteral("imagenes-paciente.png")));
    // On the box itself: a stretched check box answers only over its box and text.
    QTest::mouseClick(form->Img_cb, Qt::LeftButton, {}, QPoint(6, form->Img_cb->height() / 2));
    QApplication::processEvents();
    TDEBaseForm* child = form->getChildForm(QStringLiteral("Imagenes"));
    ASSERT_TRUE(child);
    EXPECT_TRUE(child->isVisible());
    // A click normally toggles a check box, so it must be set back to what the data says.
    EXPECT_TRUE(form->Img_cb->isChecked()) << "the box only reports";
    child->close();
    form.reset();
    broker.releaseEntity(p);
}

TEST_F(ImagenesFixture, TheHistoryWithImages)
{
    broker.addClass(TEntidadHistoriaClinica::StaticClass());
    TDataEntity* hc = broker.getEntity(QStringLiteral("HistoriaClinica"), TEntityType::etOther);
    data->CreateTable(hc);
    broker.releaseEntity(hc);
    exec("INSERT INTO HClinica (Paciente, Fecha, Medico, Tipo, Datos) VALUES (1, '2024/03/11 09:00', 100, 1, "
         "'{\\rtf1\\ansi Control con radiografía\\par}')");
    addImage(1, 1, "2024/03/11 10:00", "radiografia.png");
    {
        SqlStatement st(&tmp.db(), &tmp.tr());
        if (!tmp.tr().InTransaction()) tmp.tr().StartTransaction();
        st.SetSQLText(QStringLiteral("UPDATE Imagenes SET Imagen = :Imagen WHERE Numero = 1"));
        st.ParamByName(QStringLiteral("Imagen")).SetAsBlob(Encoded("png", 200, 100, Qt::darkCyan));
        st.ExecQuery();
        tmp.tr().CommitRetaining();
    }
    addImage(2, 1, "2024/03/11 10:05", "dibujo.emf");
    TEntidadPaciente* p = paciente();
    ASSERT_TRUE(p->Query->Locate(QStringLiteral("DNI"), 1));
    auto* h = dynamic_cast<TEntidadHistoriaClinica*>(broker.getEntity(QStringLiteral("HistoriaClinica"), TEntityType::etMain));
    ASSERT_TRUE(h);
    // The parent is set before opening so that the history is limited to the current patient.
    h->SetFilterParent(p);
    h->Open();
    ASSERT_FALSE(h->Query->IsEmpty());

    ReportBroker().addClass(TRHistoriaClinica::StaticClass());
    ReportBroker().addClass(TRHistoriaClinicaImagenes::StaticClass());
    QStringList names;
    ReportBroker().reportNames(QStringLiteral("HistoriaClinica"), &names);
    // The report broker is shared by the whole process, so both classes are removed before the
    // names are compared.
    ReportBroker().removeClass(TRHistoriaClinicaImagenes::StaticClass());
    ReportBroker().removeClass(TRHistoriaClinica::StaticClass());
    EXPECT_EQ(names, QStringList({"Básico", "Con imágenes"}));

    std::unique_ptr<TFRBaseReport> made = TRHistoriaClinicaImagenes::StaticClass()->Create();
    auto* report = dynamic_cast<TRHistoriaClinicaImagenes*>(made.get());
    ASSERT_TRUE(report);
    report->SetEntity(h);
    EXPECT_TRUE(report->frDBImagenes());
    // The checks above need no external tool; only the printed text does.
    if (!qxtest::hasPdfToText()) GTEST_SKIP() << "pdftotext no está instalado";
    const QString pdf = QDir(qEnvironmentVariable("QX_TEST_TMP")).filePath(QStringLiteral("historia-imagenes.pdf"));
    // Removes the output of an earlier run, which could otherwise satisfy the checks below.
    QFile::remove(pdf);
    report->Reporte->printer().setOutputFormat(QPrinter::PdfFormat);
    report->Reporte->printer().setOutputFileName(pdf);
    ASSERT_TRUE(report->Imprimir()) << report->Reporte->LastError().toStdString();
    // Joining the pages and collapsing white space keeps line breaks in the layout from splitting
    // an expected phrase.
    const QString text = qxtest::pdfPages(pdf).join(QLatin1Char('\n')).simplified();
    for (const char* expected : {"Paciente: Acosta, Eva", "Control con radiografía", "Imagen 1: 11/03/2024 10:00",
                                 "Imagen 2: 11/03/2024 10:05 dibujo.emf"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected << "\n" << text.toStdString();
    // A missing first phrase would give -1 and pass here; the loop above is what catches that.
    EXPECT_LT(text.indexOf(QStringLiteral("Control con")), text.indexOf(QStringLiteral("Imagen 1:")));
    // One image in the document: the PNG; the metafile leaves its place empty.
    const QString pdfimages = QStandardPaths::findExecutable(QStringLiteral("pdfimages"));
    if (!pdfimages.isEmpty()) {
        QProcess list;
        list.start(pdfimages, {QStringLiteral("-list"), pdf});
        ASSERT_TRUE(list.waitForFinished(10000));
        const QStringList lines = QString::fromLatin1(list.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        int images = 0;
        // The first two lines are the table's heading and rule. Matching the type column leaves
        // out soft masks, which are listed as rows of their own.
        for (const QString& l : lines.mid(2))
            if (l.contains(QLatin1String(" image "))) ++images;
        EXPECT_EQ(images, 1) << lines.join("\n").toStdString();
    }
    made.reset();
    broker.releaseEntity(h);
    broker.releaseEntity(p);
}
