// The entity grid on an embedded Firebird database: rows read from the entity's query, columns
// bound by name (missing ones hidden), the width the visible columns need, the sort triangle
// and title clicks that change the sort, the grid following the query's cursor both ways, and
// the action on double click and Ctrl+Enter. The grid is rendered to QX_TEST_TMP/degrid.png.
#include "framework/core/UDEEdit.h"
#include "framework/core/UDEGrid.h"
#include "framework/core/UDataEntity.h"
#include "framework/core/UEntityBroker.h"
#include "framework/core/URelatedDataEntity.h"
#include "framework/core/Udialogo.h"
#include "framework/core/tests/TestApp.h"

#include "platform/core/Color.h"
#include "platform/db/tests/support/TempDatabase.h"
#include "platform/ui/Actions.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

using namespace qx;

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

// Two sort groups: by code, and by name and date; SALDO is a hidden field.
class TEntidadGrilla : public TDataEntity {
    QX_ENTITY_CLASS(TEntidadGrilla, TDataEntity)
public:
    static QString Clase() { return QStringLiteral("Grilla"); }
    static bool Abstracta() { return false; }
    int SortGroupsCount() override { return 2; }
    void AddSortGroupFields(int Index, QList<Field*>& List) override
    {
        if (Index == 0) List << &Query->FieldByName(QStringLiteral("CODIGO"));
        if (Index == 1) List << &Query->FieldByName(QStringLiteral("NOMBRE")) << &Query->FieldByName(QStringLiteral("ALTA"));
    }

protected:
    void initialize() override
    {
        TDataEntity::initialize();
        Query->SQL() = {QStringLiteral("SELECT CODIGO, NOMBRE, ALTA, SALDO"), QStringLiteral("FROM PACIENTE")};
        Query->CreateField(QStringLiteral("CODIGO"), FieldType::Integer).SetDisplayLabel(QStringLiteral("Código"));
        Query->CreateField(QStringLiteral("NOMBRE"), FieldType::String, 30).SetDisplayLabel(QStringLiteral("Nombre"));
        Query->CreateField(QStringLiteral("ALTA"), FieldType::Date).SetDisplayLabel(QStringLiteral("Alta"));
        Query->CreateField(QStringLiteral("SALDO"), FieldType::Float).SetVisible(false);
        ABMObject->ModifySQL() = {QStringLiteral("UPDATE PACIENTE SET NOMBRE = :NOMBRE WHERE CODIGO = :OLD_CODIGO")};
    }
};
QX_DEFINE_ENTITY_CLASS(TEntidadGrilla)

// A related entity whose lookup row (one per patient row) carries the insurer's name.
class TEntidadGrillaRelacionada : public TRelatedDataEntity {
    QX_ENTITY_CLASS(TEntidadGrillaRelacionada, TRelatedDataEntity)
public:
    static QString Clase() { return QStringLiteral("GrillaRelacionada"); }
    static bool Abstracta() { return false; }

protected:
    void initialize() override
    {
        TRelatedDataEntity::initialize();
        Query->SQL() = {QStringLiteral("SELECT CODIGO, NOMBRE, OSOCIAL FROM PACIENTE ORDER BY CODIGO")};
        Query->CreateField(QStringLiteral("CODIGO"), FieldType::Integer);
        Query->CreateField(QStringLiteral("NOMBRE"), FieldType::String, 30);
        Query->CreateField(QStringLiteral("OSOCIAL"), FieldType::Integer);
        QLookup->SQL() = {QStringLiteral("SELECT DESCRIPCION FROM OSOCIAL WHERE CODIGO = :OSOCIAL")};
        QLookup->CreateField(QStringLiteral("DESCRIPCION"), FieldType::String, 40).SetDisplayLabel(QStringLiteral("Obra social"));
        QLookup->SetDataSource(Source.get());
    }
};
QX_DEFINE_ENTITY_CLASS(TEntidadGrillaRelacionada)

namespace {

class DEGrid : public ::testing::Test {
protected:
    test::TempDatabase tmp{QStringLiteral("grid")};
    TEntityBroker broker;
    TDataEntity* e = nullptr;
    std::unique_ptr<TDEGrid> grid;

    void SetUp() override
    {
        test::app();
        SetDialogHook([](const QString&, TMsgDlgType, TMsgDlgButtons) { return int(mrYes); });
        broker.SetDataBase(&tmp.db());
        broker.addClass(TEntidadGrilla::StaticClass());
        broker.addClass(TEntidadGrillaRelacionada::StaticClass());
        tmp.exec("CREATE TABLE PACIENTE (CODIGO INTEGER NOT NULL PRIMARY KEY, NOMBRE VARCHAR(30), ALTA DATE, "
                 "SALDO DOUBLE PRECISION, OSOCIAL INTEGER)");
        tmp.exec("INSERT INTO PACIENTE VALUES (1, 'Ana', '2026/03/04', 2.5, 10)");
        tmp.exec("INSERT INTO PACIENTE VALUES (2, 'Carla', '2025/12/31', 100, 20)");
        tmp.exec("INSERT INTO PACIENTE VALUES (3, 'Bruno', '2026/01/15', -3.25, 10)");
        tmp.exec("CREATE TABLE OSOCIAL (CODIGO INTEGER NOT NULL PRIMARY KEY, DESCRIPCION VARCHAR(40))");
        tmp.exec("INSERT INTO OSOCIAL VALUES (10, 'Norte')");
        tmp.exec("INSERT INTO OSOCIAL VALUES (20, 'Sur')");
        e = broker.getEntity(QStringLiteral("Grilla"), TEntityType::etMain);
        ASSERT_TRUE(e);
        e->Open();
        grid = std::make_unique<TDEGrid>();
        grid->resize(520, 160);
    }
    void TearDown() override
    {
        grid.reset();
        SetDialogHook(nullptr);
    }

    void bindColumns(std::initializer_list<const char*> names)
    {
        for (const char* n : names) grid->AddColumn(QString::fromLatin1(n));
        grid->SetDataEntity(e);
    }
    QString cell(int row, int col) const { return grid->model()->index(row, col).data().toString(); }
    QStringList column(int col) const
    {
        QStringList out;
        for (int r = 0; r < grid->model()->rowCount(); ++r) out << cell(r, col);
        return out;
    }
    void clickTitle(int col)
    {
        QHeaderView* h = grid->horizontalHeader();
        const QPoint p(h->sectionViewportPosition(col) + h->sectionSize(col) / 2, h->height() / 2);
        QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, p);
    }
};

TEST_F(DEGrid, ShowsTheRowsOfTheEntityWithBoundColumns)
{
    bindColumns({"CODIGO", "NOMBRE", "ALTA", "SALDO", "NOEXISTE"});
    ASSERT_EQ(grid->GetDataSource(), e->Source.get());
    ASSERT_EQ(grid->model()->rowCount(), 3);
    ASSERT_EQ(grid->model()->columnCount(), 5);
    EXPECT_EQ(column(0), (QStringList{"1", "2", "3"}));  // the first group sorts by code
    EXPECT_EQ(column(1), (QStringList{"Ana", "Carla", "Bruno"}));
    EXPECT_EQ(cell(0, 2), "04/03/2026");
    EXPECT_EQ(grid->model()->headerData(0, Qt::Horizontal).toString(), "Código");
    EXPECT_TRUE(grid->model()->headerData(0, Qt::Horizontal, Qt::TextAlignmentRole).isValid());
    EXPECT_EQ(grid->Columns(0).Alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);  // numbers
    EXPECT_EQ(grid->Columns(1).Alignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft);

    // The hidden field's column is hidden; the unknown one is hidden and loses its name.
    EXPECT_FALSE(grid->isColumnHidden(0));
    EXPECT_TRUE(grid->isColumnHidden(3));
    EXPECT_TRUE(grid->isColumnHidden(4));
    EXPECT_EQ(grid->Columns(4).FieldName(), "");
    EXPECT_EQ(grid->Columns(4).GetField(), nullptr);
    // Code 10 + name 30 + date 10 characters.
    EXPECT_EQ(grid->TotalWidth(), 50 * grid->AverageCharWidth());
    EXPECT_GT(grid->AverageCharWidth(), 0);
    EXPECT_EQ(grid->toolTip(), "Registros que cumplen los criterios de búsqueda");
    EXPECT_TRUE(grid->ReadOnly());

    // Unbinding drops the source and the rows.
    grid->SetDataEntity(nullptr);
    EXPECT_EQ(grid->GetDataSource(), nullptr);
    EXPECT_EQ(grid->model()->rowCount(), 0);
}

// An entity freed while a grid shows it: the grid lets go of its source and fields.
TEST_F(DEGrid, AnEntityFreedWhileBoundLeavesAnEmptyGrid)
{
    std::unique_ptr<TDataEntity> own = TEntidadGrilla::StaticClass()->CreateInstance();
    own->SetDatabase(&tmp.db());
    own->Open();
    grid->AddColumn(QStringLiteral("NOMBRE"));
    grid->SetDataEntity(own.get());
    grid->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(grid.get()));
    ASSERT_EQ(grid->model()->rowCount(), 3);
    own.reset();
    EXPECT_EQ(grid->DataEntity(), nullptr);
    EXPECT_EQ(grid->GetDataSource(), nullptr);
    EXPECT_EQ(grid->model()->rowCount(), 0);
    EXPECT_EQ(grid->Columns(0).GetField(), nullptr);
    EXPECT_EQ(grid->model()->headerData(0, Qt::Horizontal).toString(), "NOMBRE");
    EXPECT_FALSE(grid->grab().isNull());
}

// The lookup row belongs to the current record: its field shows there and follows the cursor.
TEST_F(DEGrid, AColumnOfTheLookupRowShowsOnTheCurrentRow)
{
    TDataEntity* r = broker.getEntity(QStringLiteral("GrillaRelacionada"), TEntityType::etMain);
    ASSERT_TRUE(r);
    r->Open();
    r->setShowLookups(true);
    ASSERT_TRUE(r->QLookup->Active());
    for (const char* n : {"CODIGO", "DESCRIPCION", "NOEXISTE"}) grid->AddColumn(QString::fromLatin1(n));
    grid->SetDataEntity(r);
    EXPECT_EQ(grid->Columns(1).GetField(), &r->QLookup->FieldByName(QStringLiteral("DESCRIPCION")));
    EXPECT_FALSE(grid->isColumnHidden(1));
    EXPECT_TRUE(grid->isColumnHidden(2));
    EXPECT_EQ(grid->model()->headerData(1, Qt::Horizontal).toString(), "Obra social");
    EXPECT_EQ(grid->TotalWidth(), 50 * grid->AverageCharWidth());  // 10 + 40
    EXPECT_EQ(column(1), (QStringList{"Norte", "", ""}));
    r->Query->Next();
    EXPECT_EQ(column(1), (QStringList{"", "Sur", ""}));
    // The plain entity has no lookup row to search.
    TDEGrid plain;
    plain.AddColumn(QStringLiteral("DESCRIPCION"));
    plain.SetDataEntity(e);
    EXPECT_EQ(plain.Columns(0).FieldName(), "");
    EXPECT_TRUE(plain.isColumnHidden(0));
    grid->SetDataEntity(nullptr);
    broker.releaseEntity(r);
}

TEST_F(DEGrid, DefaultColumnsFollowTheVisibleFieldsAndAnEditedRowShowsItsPendingValue)
{
    grid->SetDataEntity(e);
    ASSERT_TRUE(grid->DefaultColumns());
    ASSERT_EQ(grid->ColumnCount(), 3);  // SALDO is not visible
    EXPECT_EQ(grid->TotalWidth(), 50 * grid->AverageCharWidth());
    e->Query->Edit();
    e->Query->FieldByName(QStringLiteral("NOMBRE")).SetAsString(QStringLiteral("Anabel"));
    EXPECT_EQ(cell(0, 1), "Anabel");
    EXPECT_EQ(grid->model()->headerData(0, Qt::Vertical).toString(), "I");
    e->Query->Cancel();
    EXPECT_EQ(cell(0, 1), "Ana");
    EXPECT_EQ(grid->model()->headerData(0, Qt::Vertical).toString(), "▶");
    EXPECT_EQ(grid->model()->headerData(1, Qt::Vertical).toString(), "");
    // Closing drops the rows; reopening brings them back.
    e->Close();
    EXPECT_EQ(grid->model()->rowCount(), 0);
    e->Open();
    EXPECT_EQ(grid->model()->rowCount(), 3);
}

TEST_F(DEGrid, TitleClickSwitchesTheDirectionOfAFieldInTheCurrentSortAndMarksIt)
{
    bindColumns({"CODIGO", "NOMBRE", "ALTA"});
    grid->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(grid.get()));
    Field* codigo = &e->Query->FieldByName(QStringLiteral("CODIGO"));
    Field* nombre = &e->Query->FieldByName(QStringLiteral("NOMBRE"));
    int sortChanges = 0;
    e->OnSortChange = [&](TDataEntity*) { ++sortChanges; };
    QStringList clicked;
    grid->OnTitleClick = [&](TColumn& c) { clicked << c.FieldName(); };

    // Not in the current group: nothing changes.
    clickTitle(1);
    EXPECT_EQ(clicked, QStringList{"NOMBRE"});
    EXPECT_EQ(sortChanges, 0);
    EXPECT_EQ(e->FieldInSort(nombre), 0);
    EXPECT_EQ(column(0), (QStringList{"1", "2", "3"}));

    clickTitle(0);
    EXPECT_EQ(sortChanges, 1);
    EXPECT_EQ(e->FieldInSort(codigo), -1);
    EXPECT_EQ(e->Query->SQL().last(), " ORDER BY CODIGO DESC");
    EXPECT_EQ(column(0), (QStringList{"3", "2", "1"}));
    EXPECT_EQ(column(1), (QStringList{"Bruno", "Carla", "Ana"}));

    // The other group: its two fields carry the triangle, code does not.
    e->SetSortGroup(1);
    EXPECT_EQ(column(0), (QStringList{"1", "3", "2"}));
    EXPECT_EQ(e->FieldInSort(nombre), 1);
    EXPECT_EQ(e->FieldInSort(codigo), 0);
    clickTitle(1);
    EXPECT_EQ(e->FieldInSort(nombre), -1);
    EXPECT_EQ(column(1), (QStringList{"Carla", "Bruno", "Ana"}));
}

// The triangle is drawn where the rule puts it, in the button colours, only on sorted titles.
TEST_F(DEGrid, SortTriangleIsPaintedInButtonColoursAndTheGridRendersToAPicture)
{
    bindColumns({"CODIGO", "NOMBRE", "ALTA"});
    Field* codigo = &e->Query->FieldByName(QStringLiteral("CODIGO"));
    ASSERT_EQ(e->FieldInSort(codigo), 1);
    grid->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(grid.get()));
    QCoreApplication::processEvents();  // a narrow column is widened after painting

    QHeaderView* h = grid->horizontalHeader();
    const QImage img = h->grab().toImage();
    const QColor shadow = ToQColor(clBtnShadow);
    const int q = h->height() / 4;
    // The needed width: caption, a third of an inch, four quarters of the height; the
    // triangle ends there.
    auto needed = [&](int col) {
        return QFontMetrics(grid->Columns(col).TitleFont()).horizontalAdvance(grid->Columns(col).TitleCaption()) +
               grid->logicalDpiX() / 3 + 4 * q;
    };
    auto shadowPixels = [&](int col) {
        int n = 0;
        const int right = h->sectionViewportPosition(col) + needed(col);
        for (int x = right - 2 * q; x <= right && x < img.width(); ++x)
            for (int y = q; y < img.height() - q; ++y)
                if (img.pixelColor(x, y) == shadow) ++n;
        return n;
    };
    EXPECT_GE(h->sectionSize(0), needed(0));
    EXPECT_GE(shadowPixels(0), q) << "sorted title without its triangle";
    EXPECT_EQ(shadowPixels(1), 0);
    EXPECT_EQ(shadowPixels(2), 0);

    const QString path = QDir(qEnvironmentVariable("QX_TEST_TMP")).filePath(QStringLiteral("degrid.png"));
    ASSERT_TRUE(grid->grab().save(path));
}

TEST_F(DEGrid, CurrentRowFollowsTheCursorBothWays)
{
    bindColumns({"CODIGO", "NOMBRE"});
    grid->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(grid.get()));
    EXPECT_EQ(grid->currentIndex().row(), 0);
    e->Query->Last();
    EXPECT_EQ(grid->currentIndex().row(), 2);
    EXPECT_EQ(grid->CurrentRow(), 2);
    grid->setCurrentIndex(grid->model()->index(1, 1));
    EXPECT_EQ(e->Query->RecNo(), 2);
    EXPECT_EQ(e->Query->FieldByName(QStringLiteral("CODIGO")).AsInteger(), 2);
    QTest::keyClick(grid.get(), Qt::Key_Up);
    EXPECT_EQ(e->Query->RecNo(), 1);
    EXPECT_GE(grid->VisibleRowCount(), 3);

    // Room for one row and a half: the current row becomes the first one shown.
    grid->resize(520, grid->horizontalHeader()->height() + 3 * grid->DefaultRowHeight() / 2 + 2 * grid->frameWidth());
    QCoreApplication::processEvents();
    EXPECT_EQ(grid->VisibleRowCount(), 1);
    e->Query->SetRecNo(2);
    grid->scrollToTop();  // the current row half shown under the first one
    EXPECT_EQ(grid->rowAt(grid->DefaultRowHeight() / 2), 0);
    grid->CurrentToFirstVisible();
    EXPECT_EQ(grid->rowAt(grid->DefaultRowHeight() / 2), 1);
    EXPECT_EQ(e->Query->RecNo(), 2);  // the cursor stays
}

TEST_F(DEGrid, RowsReadAgainRepaintTheIndicatorWhereTheCurrentRowNowIs)
{
    // The same number of rows read again with the cursor elsewhere (a filter, a sort): the
    // indicator leaves the first row for the last one on screen, and a new title shows.
    bindColumns({"CODIGO", "NOMBRE"});
    grid->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(grid.get()));
    QCoreApplication::processEvents();
    QHeaderView* v = grid->verticalHeader();
    // What the window shows (its backing store), not a fresh rendering: a repaint the grid
    // forgot to ask for leaves the old indicator there.
    auto shown = [&] {
        const QPoint at = v->viewport()->mapTo(grid.get(), QPoint(0, 0));
        const QSize size = v->viewport()->size();
        return QGuiApplication::primaryScreen()
            ->grabWindow(grid->winId(), at.x(), at.y(), size.width(), size.height())
            .toImage();
    };
    auto marked = [&](const QImage& img, int row) {
        int dark = 0;
        const int top = v->sectionViewportPosition(row);
        for (int y = top + 1; y < top + v->sectionSize(row) - 1 && y < img.height(); ++y)
            for (int x = 1; x < img.width() - 1; ++x)
                if (img.pixelColor(x, y).lightness() < 96) ++dark;
        return dark > 0;
    };
    const QImage before = shown();
    ASSERT_TRUE(marked(before, 0));
    EXPECT_FALSE(marked(before, 2));

    e->Query->DisableControls();
    e->Query->Close();
    e->Query->Open();
    e->Query->Last();
    e->Query->FieldByName(QStringLiteral("NOMBRE")).SetDisplayLabel(QStringLiteral("Apellido y nombre"));
    e->Query->EnableControls();
    QCoreApplication::processEvents();
    const QImage after = shown();
    EXPECT_FALSE(marked(after, 0));
    EXPECT_TRUE(marked(after, 2));
    EXPECT_EQ(grid->model()->headerData(1, Qt::Horizontal).toString(), "Apellido y nombre");
    EXPECT_EQ(grid->currentIndex().row(), 2);
}

TEST_F(DEGrid, ActionRunsOnDoubleClickAndCtrlEnterOnlyWhenEnabled)
{
    bindColumns({"CODIGO", "NOMBRE"});
    TAction action(nullptr, QStringLiteral("AVer"));
    int runs = 0;
    action.OnExecute = [&](TAction*) { ++runs; };
    int clicks = 0;
    grid->OnClick = [&](TDBGrid&) { ++clicks; };
    grid->SetAction(&action);
    EXPECT_EQ(grid->Action(), &action);
    grid->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(grid.get()));
    const QRect r = grid->visualRect(grid->model()->index(1, 1));
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, r.center());
    EXPECT_EQ(runs, 1);
    QTest::keyClick(grid.get(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(runs, 2);
    QTest::keyClick(grid.get(), Qt::Key_Return);  // plain Enter is the grid's own
    EXPECT_EQ(runs, 2);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, r.center());
    EXPECT_GE(clicks, 1);  // the click event stays the grid's
    action.OnUpdate = [](TAction* a) { a->setEnabled(false); };
    QTest::keyClick(grid.get(), Qt::Key_Return, Qt::ControlModifier);
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, r.center());
    EXPECT_EQ(runs, 2);
}

// The entity edit: the invalid list follows the typing; the focus shows in the colour.
TEST_F(DEGrid, EntityEditChecksItsFieldOnEveryChange)
{
    Field& nombre = e->Query->FieldByName(QStringLiteral("NOMBRE"));
    nombre.SetRequired(true);
    QWidget host;
    auto* edit = new TDEEdit(&host);
    auto* other = new QLineEdit(&host);
    other->move(0, 40);
    edit->SetDataField(QStringLiteral("NOMBRE"));
    edit->SetDataEntity(e);
    EXPECT_EQ(edit->GetDataSource(), e->Source.get());
    EXPECT_EQ(qobject_cast<IDEControl*>(edit)->GetDataEntity(), e);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    edit->setFocus();
    QCoreApplication::processEvents();
    EXPECT_EQ(edit->Color(), clInfoBk);
    EXPECT_EQ(edit->text(), "Ana");

    ASSERT_TRUE(e->AModificar->Execute());  // as the window's "Modificar" does
    ASSERT_EQ(e->Query->State(), DataSetState::Edit);
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    ASSERT_EQ(e->InvalidCount(), 1);
    EXPECT_EQ(e->GetInvalidField(0), &nombre);
    EXPECT_EQ(e->GetInvalidMessage(0), "Debe especificar un contenido para Nombre");
    QTest::keyClicks(edit, QStringLiteral("Ada"));
    EXPECT_EQ(e->InvalidCount(), 0);
    EXPECT_EQ(nombre.AsString(), "Ada");
    EXPECT_EQ(edit->text(), "Ada");
    other->setFocus();
    QCoreApplication::processEvents();
    EXPECT_NE(edit->Color(), clInfoBk);
    e->Query->Cancel();
}

}  // namespace
