// The window of a requested study and the results window of a multiple study, offscreen on
// embedded Firebird: what each shows as the request changes, typing, storing, reloading and
// clearing results, and both windows letting go of the data sets they hooked.
#include "modules/clinical/estudios/tests/EstudioHCFixture.h"

#include "modules/clinical/estudios/UFEstudioHC.h"
#include "modules/clinical/estudios/UFResultadoEstudioHC.h"
#include "modules/clinical/estudios/UFrameResultado.h"
#include "modules/clinical/estudios/UModificadorBaseHCForm.h"

#include "framework/core/UDEGrid.h"
#include "framework/frames/UDEDBEditFrame.h"
#include "framework/views/UDEFormBroker.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

using namespace qx;
using namespace estudios_test;

namespace {

class EstudioVentanas : public EstudioHCFixture {
protected:
    TDEFormBroker forms;
    TDEFormBroker* previousForms = nullptr;
    // The requests of patient 1. The results entity takes them as its parent, so a test moves this
    // data set to choose whose results are seen.
    TEntidadEstudioHC* pedidos = nullptr;

    void SetUp() override
    {
        EstudioHCFixture::SetUp();
        previousForms = SetFormBroker(&forms);
        forms.SetPrefStore(&prefs);
        forms.addClass(TEstudioHCForm::StaticClass());
        forms.addClass(TResultadoEstudioForm::StaticClass());
        // The requests and results below repeat this entry's patient, date, doctor and type, which
        // is what ties them to it.
        addEntry(1, "2024-01-01 10:00:00", 100, 2, "pedido");
        request(1, "2024-01-01 10:00:00", 100, 2, 1);  // Hemograma (multiple)
        request(1, "2024-01-01 10:00:00", 100, 2, 5);  // Glucemia (quantitative)
        request(1, "2024-01-01 10:00:00", 100, 2, 6);  // Grupo sanguíneo (qualitative)
        // Element 2 has a value, 3 has an empty one and 4 has no row at all. The missing row is
        // the one that accepting the results window must add.
        for (const char* r : {"2, '45'", "3, ''"})
            exec(QStringLiteral("INSERT INTO ResultadoEstudioHC (Paciente, Fecha, Medico, Tipo, Estudio, Hijo, Resultado) "
                                "VALUES (1, '2024-01-01 10:00:00', 100, 2, 1, %1)")
                     .arg(QString::fromLatin1(r)));
        // The single print line is the one record expected in Solicitados.
        exec("INSERT INTO EstudioHCImprime (Paciente, Fecha, Medico, Tipo, Estudio, Imprimir, NivelYTipo, Orden, Nombre) "
             "VALUES (1, '2024-01-01 10:00:00', 100, 2, 1, 2, 1, 0, 'Hematocrito')");
        TEntidadPaciente* p = paciente();
        EXPECT_TRUE(p->Query->Locate(QStringLiteral("DNI"), 1));
        pedidos = requests(historia(p));
    }
    void TearDown() override
    {
        // The fixture's own broker is about to be destroyed, so it is never what gets put back.
        SetFormBroker(previousForms == &forms ? nullptr : previousForms);
        EstudioHCFixture::TearDown();
    }
    // The broker picks the form by the entity's class name, while T is the window class the test
    // expects. Returns null if they do not agree; otherwise the caller owns the window.
    template <class T>
    std::unique_ptr<T> window(const char* clase, TDataEntity* e)
    {
        std::unique_ptr<TDEBaseForm> f = forms.getForm(QString::fromLatin1(clase), TEntityType::etMain);
        auto* w = dynamic_cast<T*>(f.get());
        EXPECT_TRUE(w);
        if (!w) return nullptr;
        f.release();
        std::unique_ptr<T> out(w);
        out->SetPrefSave(&prefs);
        out->SetDataEntity(e);
        out->resize(560, 420);
        out->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(out.get()));
        QApplication::processEvents();
        return out;
    }
    // Opens the results under the current request, so pedidos has to stand on the wanted study
    // first.
    TEntidadResultadoEstudio* resultados()
    {
        auto* r = dynamic_cast<TEntidadResultadoEstudio*>(
            broker.getEntity(QStringLiteral("ResultadoEstudioHistoriaClinica"), TEntityType::etMain, pedidos, nullptr));
        EXPECT_TRUE(r);
        r->SetFilterParent(pedidos);
        r->SetDoCalcLookups(true);
        r->Open();
        return r;
    }
    QStringList stored()
    {
        // COALESCE tells a missing value from an empty one: "3:" is an empty text, "3:null" would
        // be NULL.
        return column("SELECT Hijo || ':' || COALESCE(Resultado, 'null') FROM ResultadoEstudioHC WHERE Estudio = 1 ORDER BY Hijo");
    }
};

}  // namespace

TEST_F(EstudioVentanas, TheRequestedStudyWindow)
{
    ASSERT_TRUE(pedidos->Query->Locate(QStringLiteral("Estudio"), 1));
    auto w = window<TEstudioHCForm>("EstudioHistoriaClinica", pedidos);
    ASSERT_TRUE(w);
    ASSERT_EQ(w->DEGrid1->ColumnCount(), 1);
    EXPECT_EQ(w->DEGrid1->Columns(0).TitleCaption(), "Estudio");
    EXPECT_TRUE(w->PanelSolicitados->isVisible());
    // The grid must show the very entity that belongs to the request, not another one over the
    // same table.
    EXPECT_EQ(w->GrillaSolicitados->DataEntity(), pedidos->Solicitados());
    EXPECT_EQ(pedidos->Solicitados()->Query->RecordCount(), 1);
    EXPECT_EQ(w->GrillaSolicitados->Columns(0).TitleCaption(), "Solicitado");

    // The result only for single studies, as the rows go by.
    struct Case {
        int estudio;
        bool resultado;
    } cases[] = {{1, false}, {5, true}, {6, true}, {1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.estudio);
        ASSERT_TRUE(pedidos->Query->Locate(QStringLiteral("Estudio"), c.estudio));
        QApplication::processEvents();
        EXPECT_EQ(w->FrameResultado->isVisible(), c.resultado);
    }
    // On showing again, the current row decides.
    ASSERT_TRUE(pedidos->Query->Locate(QStringLiteral("Estudio"), 5));
    w->hide();
    // Hidden by hand, so that it can be visible below only if showing the window works it out
    // again from row 5.
    w->FrameResultado->hide();
    w->show();
    QApplication::processEvents();
    EXPECT_TRUE(w->FrameResultado->isVisible());

    // No received date while the request is being written.
    EXPECT_TRUE(w->FrameRecibido->isVisible());
    // Append puts the data set in insert state, and Cancel brings it back to browsing; the frame
    // has to follow both changes.
    pedidos->Query->Append();
    QApplication::processEvents();
    EXPECT_FALSE(w->FrameRecibido->isVisible());
    pedidos->Query->Cancel();
    QApplication::processEvents();
    EXPECT_TRUE(w->FrameRecibido->isVisible());
    w->grab().save(QDir(qEnvironmentVariable("QX_TEST_TMP")).filePath("estudio-hc.png"));

    // Gone, the window leaves no handler behind.
    const QObject* id = w.get();
    w.reset();
    // The data set outlives the window, so a handler still chained here would run on a destroyed
    // object at the next change of state or row.
    EXPECT_FALSE(estudios::Encadenado(pedidos->Source->OnStateChange, id));
    EXPECT_FALSE(estudios::Encadenado(pedidos->Query->AfterScroll, id));
}

TEST_F(EstudioVentanas, TheResultsWindowOfAMultipleStudy)
{
    ASSERT_TRUE(pedidos->Query->Locate(QStringLiteral("Estudio"), 1));
    TEntidadResultadoEstudio* r = resultados();
    auto w = window<TResultadoEstudioForm>("ResultadoEstudioHistoriaClinica", r);
    ASSERT_TRUE(w);
    // The frames, one for each element, take the place of the grid.
    EXPECT_FALSE(w->DEGrid1->isVisible());
    // Hematocrito (2), Fórmula (3, grouping) and Neutrófilos (4) under it.
    QStringList frames;
    // Each frame adds two strings, its description and its text, so three frames make six.
    // "FR_4|4|Neutrófilos|40|-|n|off" reads: element 4, label indented by 40 as it lies under
    // Fórmula, not bold, numbers only, and not editable yet. The bold label is that of the
    // grouping.
    for (const auto& f : w->Frames())
        frames << QStringLiteral("%1|%2|%3|%4|%5|%6|%7")
                      .arg(f->objectName())
                      .arg(f->property("Tag").toInt())
                      .arg(f->Rotulo->text())
                      .arg(f->Rotulo->contentsMargins().left())
                      .arg(f->Rotulo->font().bold() ? "b" : "-")
                      .arg(f->GetCuantitativo() ? "n" : "t")
                      .arg(f->Edit1->isEnabled() ? "on" : "off")
               << f->Edit1->text();
    EXPECT_EQ(frames, QStringList({"FR_2|2|Hematocrito|3|-|t|off", "45", "FR_3|3|Fórmula|3|b|t|off", "",
                                   "FR_4|4|Neutrófilos|40|-|n|off", ""}));
    // One under the other, in that order.
    for (std::size_t i = 1; i < w->Frames().size(); ++i) EXPECT_GT(w->Frames()[i]->y(), w->Frames()[i - 1]->y()) << i;
    // An action's state is worked out in Update(), so it is refreshed before being read.
    const auto enabled = [&](TAction* a) {
        a->Update();
        return a->isEnabled();
    };
    // Adding is closed while the window is attached, both before and during editing. The end of
    // the test shows that the entity by itself would allow it.
    EXPECT_FALSE(enabled(r->AAgregar));
    EXPECT_TRUE(enabled(r->AModificar));
    EXPECT_FALSE(enabled(r->ACancelar));

    // Modify, type, accept: the missing row is added, the others updated.
    r->AModificar->Execute();
    EXPECT_TRUE(w->Editando());
    EXPECT_FALSE(enabled(r->AAgregar));
    EXPECT_TRUE(enabled(r->AAceptar));
    for (const auto& f : w->Frames()) EXPECT_TRUE(f->Edit1->isEnabled());
    QLineEdit* neutrofilos = w->findChild<TFrameResultado*>(QStringLiteral("FR_4"))->Edit1;
    // Neutrófilos takes numbers only, so typing "6x5" leaves 65.
    QTest::keyClicks(neutrofilos, QStringLiteral("6x5"));
    QLineEdit* hematocrito = w->findChild<TFrameResultado*>(QStringLiteral("FR_2"))->Edit1;
    hematocrito->setText(QStringLiteral("41"));
    w->grab().save(QDir(qEnvironmentVariable("QX_TEST_TMP")).filePath("resultados.png"));
    r->AAceptar->Execute();
    EXPECT_FALSE(w->Editando());
    // Element 2 is updated, 3 stays empty and 4, which had no row, now has one.
    EXPECT_EQ(stored(), QStringList({"2:41", "3:", "4:65"}));
    for (const auto& f : w->Frames()) EXPECT_FALSE(f->Edit1->isEnabled());

    // Modify, type, cancel: the stored results come back.
    r->AModificar->Execute();
    // Changed in the edit but not accepted, so cancelling must bring 41 back from what is stored.
    hematocrito->setText(QStringLiteral("99"));
    r->ACancelar->Execute();
    EXPECT_EQ(hematocrito->text(), "41");
    EXPECT_FALSE(hematocrito->isEnabled());
    EXPECT_EQ(stored(), QStringList({"2:41", "3:", "4:65"}));

    // Clearing asks; "No" keeps everything, "Sí" empties every result.
    answer = mrNo;
    messages.clear();
    r->ABorrar->Execute();
    // The whole list is compared, so exactly one question may be asked.
    EXPECT_EQ(messages, QStringList{"¿Desea borrar todos los resultados para el estudio?"});
    EXPECT_EQ(stored(), QStringList({"2:41", "3:", "4:65"}));
    answer = mrYes;
    r->ABorrar->Execute();
    // The rows themselves stay; their results become empty texts, neither deleted nor NULL.
    EXPECT_EQ(stored(), QStringList({"2:", "3:", "4:"}));
    EXPECT_EQ(hematocrito->text(), "");

    // Another request of the parent: the frames are built again (a single study has none).
    ASSERT_TRUE(pedidos->Query->Locate(QStringLiteral("Estudio"), 5));
    // The frames follow the parent's row. The line edits fetched above belong to the old frames
    // and must not be used from here on.
    QApplication::processEvents();
    EXPECT_TRUE(w->Frames().empty());
    ASSERT_TRUE(pedidos->Query->Locate(QStringLiteral("Estudio"), 1));
    QApplication::processEvents();
    EXPECT_EQ(w->Frames().size(), 3u);

    // Gone, the window gives the actions and the parent's data set back.
    const QObject* id = w.get();
    w.reset();
    EXPECT_FALSE(estudios::Encadenado(pedidos->Query->AfterScroll, id));
    // The data sets may have been closed along with the window, and the action is to be judged
    // with both open.
    if (!pedidos->Active()) pedidos->Open();
    if (!r->Active()) r->Open();
    // The same action was disabled at the start of the test; with the window gone it is enabled
    // again.
    r->AAgregar->Update();
    EXPECT_TRUE(r->AAgregar->isEnabled()) << "the entity's own rule again";
}

TEST_F(EstudioVentanas, AResultLongerThanItsColumnCannotBeTyped)
{
    ASSERT_TRUE(pedidos->Query->Locate(QStringLiteral("Estudio"), 1));
    TEntidadResultadoEstudio* r = resultados();
    auto w = window<TResultadoEstudioForm>("ResultadoEstudioHistoriaClinica", r);
    ASSERT_TRUE(w);
    r->AModificar->Execute();
    QLineEdit* formula = w->findChild<TFrameResultado*>(QStringLiteral("FR_3"))->Edit1;
    QLineEdit* neutrofilos = w->findChild<TFrameResultado*>(QStringLiteral("FR_4"))->Edit1;
    formula->setFocus();
    // Twenty characters more than the 80 that are kept. The edit itself has to stop the excess,
    // because typed text that did not fit would be refused on storing.
    QTest::keyClicks(formula, QString(100, QLatin1Char('x')));
    QTest::keyClicks(neutrofilos, QStringLiteral("65"));
    r->AAceptar->Execute();
    // Lets a message that was put off until after the typing appear before the list is checked.
    QApplication::processEvents();
    // What the window shows is what is stored, and no refusal is told after the typing.
    EXPECT_TRUE(messages.isEmpty()) << messages.join(" | ").toStdString();
    // Element 2 keeps its 45 from SetUp, 3 holds the 80 characters that fitted, and 4 is stored as
    // well, so the long text did not hold up the rows after it.
    EXPECT_EQ(stored(), QStringList({"2:45", "3:" + QString(80, QLatin1Char('x')), "4:65"}));
    EXPECT_EQ(formula->text(), QString(80, QLatin1Char('x')));
}
