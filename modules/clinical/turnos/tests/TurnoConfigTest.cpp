// The settings page "Turnos": values loaded and saved through a recording store, refreshed as
// the user types, the hours grid's error label, the length cap, the read-only anticipation,
// the colour panels, emptying the availability, and the length new appointments take.
#include "modules/clinical/turnos/UConfiguracionTurno.h"
#include "modules/clinical/turnos/UEDisponibilidad.h"
#include "modules/clinical/turnos/tests/TurnoFixture.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>

using namespace qx;
using namespace turnos_test;

namespace {

constexpr int H(int h, int m = 0) { return h * 60 + m; }

// Holds the page under test. While it exists, CurrentAjustes answers with the page's values, so
// the tests check both the controls and what the rest of the module would see.
class TurnoConfig : public TurnoFixture {
protected:
    std::unique_ptr<TConfiguracionTurnosForm> page;

    void TearDown() override
    {
        // The dialog hook is shared by the whole class and may hold a lambda that refers to a
        // finished test's local variables, so it is cleared here.
        TConfiguracionTurnosForm::ColorDialog() = nullptr;
        // The page keeps a pointer to prefs, so it goes before the base fixture is taken down.
        page.reset();
        TurnoFixture::TearDown();
    }
    // Stored values must be in prefs before this call for the page to load them. Called again, it
    // builds the new page before the previous one is destroyed, so references to the old page end
    // here. The window has to be active, or the keys sent by the tests would find no focused
    // control.
    TConfiguracionTurnosForm& made()
    {
        page = std::make_unique<TConfiguracionTurnosForm>();
        page->setPrefs(&prefs);
        page->show();
        page->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(page.get()));
        return *page;
    }
    // Returns a reference, so it serves for writing and reading. Asking for a missing key inserts
    // it empty, which matters wherever the number of stored values is counted.
    QString& pref(const QString& owner, const char* item) { return prefs.values[owner + "|" + QString::fromUtf8(item)]; }
    // F2 on the cell, the text into its editor, Enter.
    void typeInCell(QTableWidget* t, int row, int col, const QString& text)
    {
        t->setFocus();
        t->setCurrentCell(row, col);
        QTest::keyClick(t, Qt::Key_F2);
        // The cell's editor takes the focus when it opens, and that is how it is found. If F2
        // opened none, the focus is still on the table and the check below stops the helper.
        QWidget* editor = QApplication::focusWidget();
        ASSERT_TRUE(editor && editor != t);
        QTest::keyClicks(editor, text);
        QTest::keyClick(editor, Qt::Key_Return);
        QCoreApplication::processEvents();  // the delegate commits through a queued call
    }
    // Does not clear the control: typing starts at its first position. In the anticipation,
    // holding 365, the keys 0040 leave 40.
    void typeIn(QWidget* w, const QString& text)
    {
        w->setFocus();
        QTest::keyClick(w, Qt::Key_Home);
        QTest::keyClicks(w, text);
    }
};

}  // namespace

TEST_F(TurnoConfig, LoadsEverySettingAndSavesItBack)
{
    pref("Turnos", "Duracion") = "20";
    pref("Turnos", "AntiguedadMax") = "030";
    pref("Turnos", "DisponibilidadMax") = "0030";
    pref("Turnos", "DisponibilidadGen") = "1";
    pref("Turnos/lun", "me") = "08:00";
    pref("Turnos/lun", "ms") = "12:30";
    pref("Turnos/sáb", "te") = "15:00";
    pref("Turnos/sáb", "ts") = "19:00";
    pref("Turnos", "DispUsedColor") = QString::number(clRed);
    pref("Turnos", "DispOverlapColor") = "verde";  // not a number: the panel keeps its colour
    pref("Turnos", "Telefono") = "  4444-5555 ";
    pref("Turnos", "Direccion") = "San Martín 10";
    TConfiguracionTurnosForm& p = made();
    const turnos::Ajustes a = turnos::CurrentAjustes();
    EXPECT_EQ(a.DurTurno, 20);
    EXPECT_EQ(a.MaxDispAge, 30);
    EXPECT_EQ(a.MaxFutureGen, 30);
    EXPECT_TRUE(a.DoFutureGen);
    // The first argument picks the afternoon, the second is the day counted from Sunday as 1.
    // Monday's "me" is thus Entrada(false, 2), and Saturday's "ts" is Salida(true, 7).
    EXPECT_EQ(a.Entrada(false, 2), H(8));
    EXPECT_EQ(a.Salida(false, 2), H(12, 30));
    EXPECT_EQ(a.Entrada(true, 7), H(15));
    EXPECT_EQ(a.Salida(true, 7), H(19));
    // Sunday has nothing stored, and day 8 lies outside the week. Both read as 0, the value for no
    // hour.
    EXPECT_EQ(a.Entrada(false, 1), 0);
    EXPECT_EQ(a.Entrada(false, 8), 0);
    EXPECT_EQ(a.UsedColor, clRed);
    EXPECT_EQ(a.OverlapColor, clHighlight);
    EXPECT_EQ(a.AvailColor, clWindow);
    EXPECT_EQ(a.Telephone, "4444-5555");
    EXPECT_EQ(a.Address, "San Martín 10");
    EXPECT_EQ(a.Email, "");
    // Row 0 holds the headings, and a day's column is its number plus one: Monday, day 2, is in
    // column 3 and Saturday, day 7, in column 8.
    EXPECT_EQ(p.SGHorario->item(0, 3)->text(), "Lunes");
    EXPECT_EQ(p.SGHorario->item(0, 8)->text(), "Sábado");
    EXPECT_EQ(p.EAnticipacion->displayText(), "0030 días");

    // With the store emptied, the values read below can only come from the save.
    prefs.values.clear();
    p.AAceptarExecute();
    EXPECT_EQ(pref("Turnos", "Duracion"), "20");
    EXPECT_EQ(pref("Turnos", "AntiguedadMax"), "030");
    EXPECT_EQ(pref("Turnos", "DisponibilidadMax"), "0030");
    EXPECT_EQ(pref("Turnos", "DisponibilidadGen"), "1");
    EXPECT_EQ(pref("Turnos/lun", "ms"), "12:30");
    EXPECT_EQ(pref("Turnos/dom", "me"), "") << "empty cells are written too";
    EXPECT_EQ(pref("Turnos", "DispUsedColor"), QString::number(clRed));
    EXPECT_EQ(pref("Turnos", "DispFixedColor"), QString::number(clBtnFace)) << "system colours as signed decimals";
    // System colours have the top bit set, so as signed 32-bit numbers they are negative.
    EXPECT_TRUE(pref("Turnos", "DispFixedColor").startsWith('-'));
    EXPECT_EQ(pref("Turnos", "Telefono"), "4444-5555");
    // Four general values, seven days of four hours, five colours and three contact texts make 40.
    // As pref inserts what it does not find, a key read above that the save had not written would
    // raise the count.
    EXPECT_EQ(prefs.values.size(), 4 + 7 * 4 + 5 + 3);
}

// The defaults of an empty store, first through a page and then without one.
TEST_F(TurnoConfig, DefaultsWhenNothingIsStored)
{
    made();
    const turnos::Ajustes a = turnos::CurrentAjustes();
    EXPECT_EQ(a.DurTurno, 15);
    EXPECT_EQ(a.MaxDispAge, 10);
    EXPECT_EQ(a.MaxFutureGen, 365);
    EXPECT_FALSE(a.DoFutureGen);
    EXPECT_EQ(a.FixedColor, clBtnFace);
    EXPECT_EQ(a.UnusedColor, clAppWorkSpace);
    page.reset();
    // The page gone, the module's fallback answers again.
    EXPECT_EQ(turnos::CurrentAjustes().DurTurno, 15);
    EXPECT_EQ(turnos::CurrentAjustes().Address, "");
}

// An absent length and an unusable one differ: with no stored value the page gives 15, while an
// empty text, zero, a negative number or a word gives 30.
TEST_F(TurnoConfig, TheLengthIsAPositiveWholeNumberOrThirty)
{
    struct Case {
        const char* stored;  // nullptr: absent
        int minutos;
    } const cases[] = {{nullptr, 15}, {"15", 15}, {"0", 30}, {"00", 30}, {"-5", 30}, {"abc", 30}, {"", 30}, {"45", 45}};
    for (const Case& c : cases) {
        // An absent length needs a store without the key, not one with an empty text, so the
        // previous case's entry must go.
        prefs.values.clear();
        if (c.stored) pref("Turnos", "Duracion") = QString::fromLatin1(c.stored);
        made();
        EXPECT_EQ(page->DurTurno(), c.minutos) << (c.stored ? c.stored : "(none)");
    }
    // A new appointment ends the page's length after its start.
    pref("Turnos", "Duracion") = "25";
    made();
    withRegistry();
    TEntidadTurno* t = turno();
    t->Query->Insert();
    // Times are fractions of a day, and 25 / 1440 has no exact double. Both sides go through
    // Minute before they are compared.
    EXPECT_EQ(Minute(F(t, "FIN").AsDateTime()), Minute(now + 25 / 1440.0));
    t->Query->Cancel();
    broker.releaseEntity(t);
}

TEST_F(TurnoConfig, TypingRefreshesTheValuesAtOnce)
{
    TConfiguracionTurnosForm& p = made();
    // The length: typed 75 becomes 60; emptied means 30.
    typeIn(p.EDuracion, "75");
    EXPECT_EQ(p.EDuracion->stored(), "60");
    EXPECT_EQ(turnos::CurrentAjustes().DurTurno, 60);
    // Emptied, the edit gives 30, the answer for an unusable length, and not the 15 of a length
    // that was never stored.
    p.EDuracion->selectAll();
    QTest::keyClick(p.EDuracion, Qt::Key_Delete);
    EXPECT_EQ(turnos::CurrentAjustes().DurTurno, 30);
    typeIn(p.ETelefono, "4321");
    EXPECT_EQ(turnos::CurrentAjustes().Telephone, "4321");

    // The anticipation can be edited only while background generation is ticked.
    p.PageControl1->setCurrentIndex(1);
    EXPECT_TRUE(p.EAnticipacion->isReadOnly());
    // The same keys are typed twice: here the edit is read-only and 365 stays, and after the tick
    // they go in and give 40.
    typeIn(p.EAnticipacion, "0040");
    EXPECT_EQ(turnos::CurrentAjustes().MaxFutureGen, 365);
    // The click lands six pixels from the left edge, on the box itself. The middle of a wide check
    // box can be blank space that does not react.
    QTest::mouseClick(p.CBGenerar, Qt::LeftButton, {}, QPoint(6, p.CBGenerar->height() / 2));
    EXPECT_TRUE(turnos::CurrentAjustes().DoFutureGen);
    EXPECT_FALSE(p.EAnticipacion->isReadOnly());
    typeIn(p.EAnticipacion, "0040");
    EXPECT_EQ(turnos::CurrentAjustes().MaxFutureGen, 40);
    QTest::mouseClick(p.CBGenerar, Qt::LeftButton, {}, QPoint(6, p.CBGenerar->height() / 2));
    EXPECT_TRUE(p.EAnticipacion->isReadOnly());

    // An hour beyond 23 shows the label, stays in the cell and counts as no entry.
    p.PageControl1->setCurrentIndex(0);
    // Row 3 is the afternoon entry and column 3 is Monday, so the value read back is Entrada(true,
    // 2). The rejected text gives 0 there, as an empty cell would.
    typeInCell(p.SGHorario, 3, 3, "25:00");
    EXPECT_EQ(p.SGHorario->item(3, 3)->text(), "25:00");
    EXPECT_FALSE(p.LError->isHidden());
    EXPECT_EQ(p.LError->text(), "El valor no corresponde a un horario válido");
    EXPECT_EQ(turnos::CurrentAjustes().Entrada(true, 2), 0);
    typeInCell(p.SGHorario, 3, 3, "14:30");
    EXPECT_TRUE(p.LError->isHidden());
    EXPECT_EQ(turnos::CurrentAjustes().Entrada(true, 2), H(14, 30));
    EXPECT_EQ(p.SGHorario->item(3, 3)->text(), "14:30");
    p.grab().save(QDir(qEnvironmentVariable("QX_TEST_TMP")).filePath("configturnos.png"));
}

TEST_F(TurnoConfig, ColourButtonsOpenTheDialogOnTheirPanelsColour)
{
    TConfiguracionTurnosForm& p = made();
    p.PageControl1->setCurrentIndex(1);
    QList<QColor> iniciales;
    std::optional<QColor> respuesta = QColor(0, 128, 255);
    TConfiguracionTurnosForm::ColorDialog() = [&](const QColor& c) {
        iniciales << c;
        return respuesta;
    };
    // Button and panel share an index: 2 is the colour of used slots, 4 that of unused ones.
    QTest::mouseClick(p.Botones[2], Qt::LeftButton);
    EXPECT_EQ(p.PanelColor(2), RGBColor(0, 128, 255));
    EXPECT_EQ(turnos::CurrentAjustes().UsedColor, RGBColor(0, 128, 255));
    EXPECT_EQ(p.Paneles[2]->palette().color(QPalette::Window), QColor(0, 128, 255));
    respuesta.reset();
    QTest::mouseClick(p.Botones[2], Qt::LeftButton);
    EXPECT_EQ(p.PanelColor(2), RGBColor(0, 128, 255)) << "cancelled";
    // The answer is still empty, so this opening is cancelled too. The dialog receives the system
    // colour resolved to a real one, while the panel keeps clAppWorkSpace itself and can go on
    // following the system.
    QTest::mouseClick(p.Botones[4], Qt::LeftButton);
    // Three clicks, three openings. The indexes read below rely on this, hence the assertion that
    // stops the test.
    ASSERT_EQ(iniciales.size(), 3);
    EXPECT_EQ(iniciales[1], QColor(0, 128, 255));
    EXPECT_EQ(iniciales[2], ToQColor(clAppWorkSpace));
    EXPECT_EQ(p.PanelColor(4), clAppWorkSpace);
    p.grab().save(QDir(qEnvironmentVariable("QX_TEST_TMP")).filePath("configturnos-disp.png"));
}

TEST_F(TurnoConfig, EmptyingTheAvailabilityNeedsAnExplicitYes)
{
    broker.addClass(TEntidadDisponibilidadTurno::StaticClass());
    withRegistry();
    // The statements in the loop go straight to the tables, so the entity is opened once
    // beforehand to have them in place.
    TDataEntity* e = broker.getEntity(QStringLiteral("DisponibilidadTurno"), TEntityType::etOther);
    e->Open();
    broker.releaseEntity(e);
    // Puts the fixture's broker in the global place for the page's button, and keeps the previous
    // one to restore at the end.
    TEntityBroker* former = SetEntityBroker(&broker);
    TConfiguracionTurnosForm& p = made();
    p.PageControl1->setCurrentIndex(1);
    // The question can end in three ways, and closing it counts as no. The number left is the
    // count of rows expected in both tables.
    struct Case {
        const char* caso;
        int answer;
        const char* left;
    } const cases[] = {{"no", mrNo, "1"}, {"closed", mrCancel, "1"}, {"yes", mrYes, "0"}};
    for (const Case& c : cases) {
        // Both tables go back to a single row before each answer, so a case does not depend on
        // what the one before it deleted.
        exec("DELETE FROM DisponibilidadT");
        exec("DELETE FROM DispTGen");
        exec("INSERT INTO DisponibilidadT VALUES ('2024/03/11 10:00', 100, '2024/03/11', '2024/03/11 10:30', 0)");
        exec("INSERT INTO DispTGen VALUES ('2024/03/11', 100, 0, 2)");
        messages.clear();
        // The fixture's message hook replies with this value. It must be set before the click,
        // which does not return until the question is answered.
        answer = c.answer;
        QTest::mouseClick(p.BEliminar, Qt::LeftButton);
        ASSERT_EQ(texts(), QStringList({"¿Desea eliminar toda la información existente de disponibilidad de turnos?"}))
            << c.caso;
        EXPECT_EQ(column("SELECT COUNT(*) FROM DisponibilidadT"), QStringList({c.left})) << c.caso;
        EXPECT_EQ(column("SELECT COUNT(*) FROM DispTGen"), QStringList({c.left})) << c.caso;
    }
    SetEntityBroker(former);
}
