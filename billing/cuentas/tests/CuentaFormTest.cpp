// The account movements' window offscreen: under a patient and without one, the filter strip,
// the situation after date filters (a "Hasta el" day taking in that whole day), the values
// kept right-aligned on resizing, and "SaldosV" saved and applied; the statement refused from
// the print action told once and not kept; and the debtors' options dialog typed into.
#include "billing/cuentas/tests/CuentaFixture.h"

#include "billing/cuentas/UFMovimientoCuenta.h"
#include "billing/cuentas/UOpcionesDeudoresForm.h"
#include "billing/cuentas/URDeudores.h"
#include "billing/cuentas/UREstadoDeCuenta.h"
#include "billing/cuentas/URMovimientoCuenta.h"

#include "framework/frames/UDEDBEditFrame.h"
#include "framework/views/IDESearch.h"
#include "framework/views/UDEDateTimeSearch.h"
#include "framework/views/UDEFormBroker.h"
#include "framework/views/UDESearchLookupFrame.h"
#include "framework/views/UFRBaseReport.h"

#include "platform/ui/DBControls.h"
#include "platform/ui/Guard.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDateEdit>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

using namespace qx;
using namespace cuentas_test;

namespace {

// Opens the real window over four movements. Patient 1 has a credit of 100 with 60 collected and
// debits of 150 and 30; patient 2 has a credit of 500, fully collected. The expected sums in the
// tests below all derive from these rows.
class CuentaWindow : public Cuenta {
protected:
    TDEFormBroker forms;
    TDEFormBroker* previousForms = nullptr;

    void SetUp() override
    {
        Cuenta::SetUp();
        previousForms = SetFormBroker(&forms);
        forms.SetPrefStore(&prefs);
        forms.addClass(TFMovimientoCuenta::StaticClass());
        withClasses();
        mov(1, 1, "2024/03/01", "100", "60", "NULL");
        mov(2, 1, "2024/03/05 18:30", "NULL", "NULL", "150");
        mov(3, 1, "2024/03/20", "NULL", "NULL", "30");
        mov(4, 2, "2024/03/02", "500", "500", "NULL");
        // The rows above were numbered by hand, so the generator is moved past them; the next
        // movement added gets number 5.
        exec("SET GENERATOR scMovimientoCuenta TO 4");
    }
    void TearDown() override
    {
        // If the broker found at SetUp was this same member, null is put back instead, since forms
        // is destroyed with the fixture.
        SetFormBroker(previousForms == &forms ? nullptr : previousForms);
        Cuenta::TearDown();
    }
    std::unique_ptr<TFMovimientoCuenta> window(TDataEntity* e)
    {
        std::unique_ptr<TDEBaseForm> base = forms.getForm(QStringLiteral("MovimientoCuenta"), TEntityType::etMain);
        std::unique_ptr<TFMovimientoCuenta> w(dynamic_cast<TFMovimientoCuenta*>(base.get()));
        EXPECT_TRUE(w);
        if (!w) return w;
        // Ownership moves only after the cast has succeeded. On a form of another class w is null
        // and base still deletes it.
        base.release();
        w->SetPrefSave(&prefs);
        w->SetDataEntity(e);
        w->resize(900, 600);
        w->show();
        // Visibility and geometry are checked later, and they are settled only once the window has
        // been shown and its events processed.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get()));
        QApplication::processEvents();
        return w;
    }
    // Reads the labels, in the same order as the fixture's sums, so it checks what the user sees
    // and not just what the entity holds.
    static QString situacion(TFMovimientoCuenta* w)
    {
        QStringList out;
        for (QLabel* l : {w->LCobrado, w->LACobrar, w->LDebitado, w->LAcreditado, w->LSaldo}) out << l->text();
        return out.join(QLatin1Char('|'));
    }
    // Pictures are written only when QX_TEST_TMP names a directory; otherwise nothing is saved.
    void grab(QWidget* w, const char* name)
    {
        const QString dir = qEnvironmentVariable("QX_TEST_TMP");
        if (!dir.isEmpty()) w->grab().save(QDir(dir).filePath(QString::fromLatin1(name)));
    }
    static void expectRightAligned(TFMovimientoCuenta* w)
    {
        for (QLabel* l : {w->LCobrado, w->LACobrar, w->LDebitado, w->LAcreditado, w->LSaldo}) {
            // QRect::right() is left + width - 1, hence the 1 added. The values must end 44 pixels
            // before the group's right edge at whatever width the window has.
            EXPECT_EQ(l->geometry().right() + 1, w->GBSituacion->width() - 44) << l->objectName().toStdString();
            EXPECT_TRUE(l->alignment() & Qt::AlignRight);
        }
    }
};

}  // namespace

TEST_F(CuentaWindow, WithoutAPatientTheFiltersNarrowTheSituation)
{
    TDataEntity* m = entity("MovimientoCuenta");
    auto w = window(m);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->windowTitle(), "Movimientos Cuenta");
    EXPECT_FALSE(w->NombrePaciente->isVisible());
    // isHidden asks about the widget's own hidden state, whereas isVisible also depends on its
    // parents being shown.
    EXPECT_FALSE(w->FiltrarPaciente->isHidden());
    QStringList filtros;
    for (IDESearch* s : w->GetFilterCtrlList()) filtros << s->GetDataField() + s->GetOperation();
    EXPECT_EQ(filtros, QStringList({"Paciente=", "Fecha<", "Fecha>=", "Prestador="}));
    for (TDEDateTimeSearch* d : {w->DTHasta, w->DTDesde}) {
        // The dates start on today but unchecked, so they do not filter until the user ticks them.
        EXPECT_FALSE(d->Checked());
        EXPECT_EQ(ToQDate(d->DateTime()), QDate::currentDate());
    }
    EXPECT_EQ(w->findChild<QLabel*>(QStringLiteral("DTHastaR"))->text(), "Hasta el");
    EXPECT_EQ(w->findChild<QLabel*>(QStringLiteral("DTDesdeR"))->text(), "A partir de");
    EXPECT_EQ(w->FiltrarPrestador->Label1->text(), "Prestador");
    // Both patients together: 60 + 500 collected, 600 - 560 still to collect, 150 + 30 debited,
    // 100 + 500 credited, and a balance of 180 - 600 = -420.
    EXPECT_EQ(situacion(w.get()), "$ 560,00|$ 40,00|$ 180,00|$ 600,00|$ -420,00");

    struct Caso {
        QDate hasta, desde;  // null: unchecked
        const char* situacion;
        int filas;
    };
    // The first case drops the movement of the 20th, so the balance is 150 - 600 = -450. Starting
    // on the 2nd also drops that of the 1st, and ending on the 4th leaves just patient 2's credit.
    // The last case clears both filters and must bring back the opening sums.
    const Caso casos[] = {
        // The movement at 18:30 of the 5th is within "Hasta el" the 5th.
        {QDate(2024, 3, 5), QDate(), "$ 560,00|$ 40,00|$ 150,00|$ 600,00|$ -450,00", 3},
        {QDate(2024, 3, 5), QDate(2024, 3, 2), "$ 500,00|$ 0,00|$ 150,00|$ 500,00|$ -350,00", 2},
        {QDate(2024, 3, 4), QDate(2024, 3, 2), "$ 500,00|$ 0,00|$ 0,00|$ 500,00|$ -500,00", 1},
        {QDate(), QDate(), "$ 560,00|$ 40,00|$ 180,00|$ 600,00|$ -420,00", 4},
    };
    for (const Caso& c : casos) {
        for (auto [d, fecha] : {std::pair{w->DTHasta, c.hasta}, std::pair{w->DTDesde, c.desde}}) {
            // An invalid date has nothing to set, so the control keeps its earlier one and is
            // merely unchecked.
            if (fecha.isValid()) d->SetDateTime(FromQDate(fecha));
            d->SetChecked(fecha.isValid());
        }
        QApplication::processEvents();
        EXPECT_EQ(m->Query->RecordCount(), c.filas) << c.situacion;
        EXPECT_EQ(situacion(w.get()), c.situacion);
    }
    // The second width shows that the values follow the group's edge after growing, beyond their
    // first layout.
    for (int ancho : {900, 1300}) {
        w->resize(ancho, 600);
        QApplication::processEvents();
        expectRightAligned(w.get());
    }
    grab(w.get(), "cuentas-ventana.png");
}

TEST_F(CuentaWindow, UnderAPatientTheNameShowsAndSaldosVIsRemembered)
{
    TEntidadMovimientoCuenta* m = cuentaDe(1);
    auto w = window(m);
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->NombrePaciente->isVisible());
    EXPECT_TRUE(w->NombrePaciente->text().contains(QStringLiteral("Acosta"))) << w->NombrePaciente->text().toStdString();
    EXPECT_TRUE(w->FiltrarPaciente->isHidden());
    // Patient 1 alone: 100 credited with 60 collected leaves 40, and 180 - 100 gives a balance of
    // 80. Patient 2's 500 must not appear.
    EXPECT_EQ(situacion(w.get()), "$ 60,00|$ 40,00|$ 180,00|$ 100,00|$ 80,00");
    expectRightAligned(w.get());

    // A movement typed into the window changes the situation.
    QTest::mouseClick(w->BAgregar, Qt::LeftButton);
    QApplication::processEvents();
    ASSERT_EQ(m->Query->State(), DataSetState::Insert);
    TDBEdit* debito = w->DEFDebito->DBEdit1;
    debito->setFocus();
    QTest::keyClicks(debito, QStringLiteral("20"));
    // Leaving the field hands the typed text to the dataset before the record is accepted.
    QTest::keyClick(debito, Qt::Key_Tab);
    grab(w.get(), "cuentas-agregando.png");
    ASSERT_TRUE(m->AAceptar->Execute()) << problems().join(" | ").toStdString();
    QApplication::processEvents();
    EXPECT_EQ(m->Query->State(), DataSetState::Browse) << problems().join(" | ").toStdString();
    // The debit of 20 raises the debited sum from 180 to 200 and the balance from 80 to 100; the
    // other three stay.
    EXPECT_EQ(situacion(w.get()), "$ 60,00|$ 40,00|$ 200,00|$ 100,00|$ 100,00");
    grab(w.get(), "cuentas-paciente.png");

    QTest::mouseClick(w->BContraer, Qt::LeftButton);
    EXPECT_FALSE(w->GBSituacion->isVisible());
    EXPECT_TRUE(w->GBSituacionC->isVisible());
    grab(w.get(), "cuentas-contraida.png");
    // The window's object name is the section its preferences are saved under, so it is copied
    // before the window is destroyed.
    const QString owner = w->objectName();
    w->close();
    w.reset();
    QString saved;
    ASSERT_TRUE(prefs.Load(owner, QStringLiteral("SaldosV"), saved));
    // Collapsed is stored as "0" and, as checked further down, expanded as "-1".
    EXPECT_EQ(saved, "0");

    // A new window over the same entity has to start collapsed from the stored value alone.
    auto again = window(m);
    ASSERT_TRUE(again);
    EXPECT_FALSE(again->GBSituacion->isVisible());
    EXPECT_TRUE(again->GBSituacionC->isVisible());
    QTest::mouseClick(again->BExpandir, Qt::LeftButton);
    EXPECT_TRUE(again->GBSituacion->isVisible());
    EXPECT_FALSE(again->GBSituacionC->isVisible());
    EXPECT_EQ(situacion(again.get()), "$ 60,00|$ 40,00|$ 200,00|$ 100,00|$ 100,00");
    again->close();
    ASSERT_TRUE(prefs.Load(owner, QStringLiteral("SaldosV"), saved));
    EXPECT_EQ(saved, "-1");
    again.reset();
    // Released after both windows that showed it are gone.
    broker.releaseEntity(m);
}

TEST_F(CuentaWindow, AStatementRefusedFromThePrintActionIsToldOnceAndNotKept)
{
    // What escapes the print action is shown as the program shows it.
    SetUnhandledExceptionHandler([](const std::exception*, const QString& msg) { MessageDlg(msg, TMsgDlgType::mtError, mbOK); });
    const ReportClass* informes[] = {TRMovimientoCuenta::StaticClass(), TREstadoDeCuenta::StaticClass(),
                                     TRDeudores::StaticClass()};
    for (const ReportClass* c : informes) ReportBroker().addClass(c);
    // The print action takes the default report of the entity's class, here the statement, by its
    // displayed name.
    ReportBroker().setDefault(QStringLiteral("MovimientoCuenta"), QStringLiteral("Estado de Cuenta"));
    // The report broker and the handler are global. A destructor undoes both even when an ASSERT
    // leaves the test early.
    struct Cleanup {
        const ReportClass* const* informes;
        ~Cleanup()
        {
            for (int i = 2; i >= 0; --i) ReportBroker().removeClass(informes[i]);
            SetUnhandledExceptionHandler(nullptr);
        }
    } cleanup{informes};
    // The statements the program holds: every report window is a top-level one.
    auto estados = [] {
        int n = 0;
        for (QWidget* t : QApplication::topLevelWidgets()) n += dynamic_cast<TREstadoDeCuenta*>(t) ? 1 : 0;
        return n;
    };

    TDataEntity* m = entity("MovimientoCuenta");
    auto w = window(m);
    ASSERT_TRUE(w);
    // Action states are brought up to date explicitly, so that the print action is visible before
    // it is executed.
    ActionUpdater::instance().UpdateNow();
    m->Actions->UpdateActions();
    ASSERT_TRUE(m->AImprimir->isVisible());
    messages.clear();
    ASSERT_TRUE(m->AImprimir->Execute());
    // The movements belong to two patients, so SetEntity shows the text and then throws the same
    // text. It must reach the user once, which fails if the exception is shown as well.
    EXPECT_EQ(texts(), QStringList{QString::fromUtf8(TREstadoDeCuenta::kUnPaciente)});
    // The report created for the refused attempt must be destroyed, not left behind hidden.
    EXPECT_EQ(estados(), 0);

    // One patient's movements: the statement comes up bound to them and closes from its button.
    TFieldMatchList filtro;
    filtro.Add(&m->Query->FieldByName(QStringLiteral("Paciente")), QStringLiteral("="), Variant(1));
    m->Filter(filtro, false);
    QApplication::processEvents();
    messages.clear();
    TFRBaseReport* visto = nullptr;
    TDataEntity* ligado = nullptr;
    QTimer cierre;
    cierre.setInterval(50);
    int intentos = 0;
    // The preview is modal and Execute does not return until it closes, so a timer inside its
    // event loop has to find it, note its entity and trigger its exit action. The search gives up
    // after 100 ticks of 50 ms, about five seconds.
    QObject::connect(&cierre, &QTimer::timeout, [&] {
        auto* r = dynamic_cast<TFRBaseReport*>(QApplication::activeModalWidget());
        if (!r && ++intentos < 100) return;
        cierre.stop();
        if (!r) return;
        visto = r;
        ligado = r->DataEntity();
        r->ASalir->trigger();
    });
    // Started before Execute, which blocks.
    cierre.start();
    m->AImprimir->Execute();
    cierre.stop();
    EXPECT_TRUE(texts().isEmpty()) << texts().join(" | ").toStdString();
    ASSERT_TRUE(visto);
    // The pointer is still valid here because the window keeps the report after it closes, as the
    // count below confirms.
    EXPECT_TRUE(dynamic_cast<TREstadoDeCuenta*>(visto));
    EXPECT_EQ(ligado, m);
    EXPECT_EQ(estados(), 1);  // the window keeps the report it printed
    w.reset();
    EXPECT_EQ(estados(), 0);
    // The window goes first, and its report with it; both were bound to this entity.
    broker.releaseEntity(m);
}

TEST_F(CuentaWindow, TheDebtorsOptionsTakeDigitsOnlyAndWrapADescendingOrder)
{
    TFormOpcionesDeudores d;
    d.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
    EXPECT_EQ(d.windowTitle(), "Opciones Reporte de Deudores");
    EXPECT_EQ(d.EMinimo->text(), "0");
    // Zero means no starting date: the box is unticked, although the picker already shows a day
    // thirty days back.
    EXPECT_EQ(d.Desde(), 0.0);
    EXPECT_EQ(d.DTPDesde->date(), QDate::currentDate().addDays(-30));
    EXPECT_EQ(d.DTPDesde->minimumDate(), QDate::currentDate().addDays(-3650));
    EXPECT_EQ(d.DTPDesde->maximumDate(), QDate::currentDate());
    struct Tecleo {
        const char* teclas;
        const char* texto;
        double valor;
    };
    // Letters, commas and signs are dropped as typed, so "12a5,5-" becomes 1255. Input stops at
    // twelve digits, and an empty field counts as 0.
    for (const Tecleo& t : {Tecleo{"12a5,5-", "1255", 1255}, Tecleo{"12345678901234", "123456789012", 123456789012.0},
                            Tecleo{"", "", 0}}) {
        d.EMinimo->clear();
        d.EMinimo->setFocus();
        QTest::keyClicks(d.EMinimo, QString::fromLatin1(t.teclas));
        EXPECT_EQ(d.EMinimo->text(), t.texto) << t.teclas;
        EXPECT_EQ(d.Minimo(), t.valor) << t.teclas;
    }
    d.EMaximo->clear();
    QTest::keyClicks(d.EMaximo, QStringLiteral("900"));
    EXPECT_EQ(d.Maximo(), 900.0);
    struct Orden {
        int orden, direccion;
        const char* sorting;
    };
    // The chosen column moves to the front and the other two keep their order. Descending puts the
    // whole list in parentheses: column 2 with direction 1 gives
    // "(ACobrar;Saldo;UltimoMovimiento)".
    for (const Orden& o : {Orden{0, 0, "Saldo;ACobrar;UltimoMovimiento"}, Orden{1, 0, "UltimoMovimiento;Saldo;ACobrar"},
                           Orden{2, 1, "(ACobrar;Saldo;UltimoMovimiento)"}, Orden{0, 1, "(Saldo;ACobrar;UltimoMovimiento)"}}) {
        QTest::mouseClick(d.Ordenamiento->button(o.orden), Qt::LeftButton);
        QTest::mouseClick(d.Direccion->button(o.direccion), Qt::LeftButton);
        EXPECT_EQ(d.Sorting(), o.sorting);
    }
    QTest::mouseClick(d.CBDesde, Qt::LeftButton);
    // Ticking the box makes the picker's date count.
    EXPECT_EQ(d.Desde(), FromQDate(QDate::currentDate().addDays(-30)));
    grab(&d, "cuentas-opciones-deudores.png");
}

// A movement typed from the keyboard at one and a half times the default font, under a
// patient: Agregar, the date typed as digits and separators,
// a debit typed, Ctrl+F4 to accept. The whole date shows and the situation's title is not
// under the frames above it.
TEST_F(CuentaWindow, AMovementIsTypedFromTheKeyboardAtALargerFont)
{
    const QFont normal = QApplication::font();
    QFont grande = normal;
    grande.setPointSizeF(normal.pointSizeF() * 1.5);
    // Applied before the window is created, so that its layout is computed with the larger font
    // from the start.
    QApplication::setFont(grande);
    TEntidadMovimientoCuenta* m = cuentaDe(1);
    auto w = window(m);
    ASSERT_TRUE(w);
    w->resize(900, 600);
    // Shortcuts and QApplication::focusWidget need an active window, not merely an exposed one.
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    QTest::keyClick(w.get(), Qt::Key_A, Qt::ControlModifier);
    QApplication::processEvents();
    ASSERT_EQ(m->Query->State(), DataSetState::Insert);
    auto* fecha = w->findChild<TDEDBEditFrame*>(QStringLiteral("DEFrameFecha"));
    ASSERT_TRUE(fecha);
    QWidget* foco = QApplication::focusWidget();
    ASSERT_TRUE(foco);
    // The number is the database's: the keys go to the date at once.
    EXPECT_EQ(foco, fecha->DBEdit1);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("05/03/2024 10:15"));
    // Read before Tab, to compare the text as it stands while typing, before leaving the field can
    // reformat it.
    const QString tecleado = fecha->DBEdit1->displayText();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    TDBEdit* debito = w->DEFDebito->DBEdit1;
    QTest::mouseClick(debito, Qt::LeftButton);
    QTest::keyClicks(debito, QStringLiteral("20"));
    QTest::keyClick(debito, Qt::Key_Tab);
    grab(w.get(), "cuentas-tecleado-grande.png");

    EXPECT_EQ(tecleado, "05/03/2024 10:15");
    const QFontMetrics fm(fecha->DBEdit1->font());
    // The text must fit in the inner width of the edit with 4 pixels to spare, or part of the date
    // would be scrolled out of sight.
    EXPECT_LE(fm.horizontalAdvance(tecleado), fecha->DBEdit1->contentsRect().width() - 4) << fecha->DBEdit1->width();
    QStringList debajo;
    // Mapped into the edit area's coordinates, which are those of the sibling frames it is
    // compared with.
    const QRect situacion(w->GBSituacion->mapTo(w->EditArea(), QPoint(0, 0)), w->GBSituacion->size());
    // Only the title strip counts: the rectangle is cut to one line of text, so a group 90 high
    // with a 20 pixel font is tested over its top 20. Any visible sibling that reaches into the
    // strip is listed by name.
    for (QWidget* f : w->EditArea()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (f != w->GBSituacion && f->isVisible() && f->geometry().intersects(situacion.adjusted(0, 0, 0, -situacion.height() + fm.height())))
            debajo << f->objectName();
    EXPECT_TRUE(debajo.isEmpty()) << debajo.join(' ').toStdString();

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F4, Qt::ControlModifier);
    QApplication::processEvents();
    EXPECT_EQ(m->Query->State(), DataSetState::Browse) << problems().join(" | ").toStdString();
    // Read back from the table itself. The date was typed day first, so 05/03/2024 is stored as
    // the 5th of March, and number 5 is the one the generator gives after SetUp.
    EXPECT_EQ(column("SELECT CAST(Fecha AS VARCHAR(24)) || '|' || CAST(Debito AS INTEGER) FROM MovimientoCuenta WHERE Numero = 5"),
              QStringList{"2024-03-05 10:15:00.0000|20"});
    QApplication::setFont(normal);
    w->close();
    w.reset();
    broker.releaseEntity(m);
}
