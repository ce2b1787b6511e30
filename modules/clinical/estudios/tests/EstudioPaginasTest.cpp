// The study pages of the clinical-history window offscreen on embedded Firebird: the
// decorators attached to the history entity and window, the study filter's condition, a new
// entry requesting studies through the diagnosis dialog, the receta for each setting, the
// pending page receiving studies with their results, and the window let go.
#include "modules/clinical/estudios/tests/EstudioHCFixture.h"

#include "modules/clinical/estudios/UEstudioPendienteFormDecorator.h"
#include "modules/clinical/estudios/UEstudiosConfig.h"
#include "modules/clinical/estudios/UFormCargaDiagnostico.h"
#include "modules/clinical/estudios/UFormCargaResultado.h"
#include "modules/registry/charts/UFHistoriaClinica.h"

#include "framework/core/tests/MemoryPrefs.h"
#include "framework/decor/UFormDecoratorBroker.h"
#include "framework/core/UDEGrid.h"
#include "framework/views/DERadioSearch.h"
#include "framework/views/DESearchEdit.h"
#include "framework/views/UDESearchLookupFrame.h"
#include "framework/views/UFBFrame.h"
#include "framework/views/UDEFormBroker.h"
#include "framework/views/UFRBaseReport.h"

#include "platform/ui/DBControls.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

using namespace qx;
using namespace estudios_test;

namespace {

// Answers the next modal dialog of type T: Fill sets it up, then it is accepted or cancelled.
template <class T>
void respond(std::function<void(T&)> Fill, bool Accept = true)
{
    // The zero timer does not fire here but in the event loop that the coming dialog runs while it
    // is modal. So respond must be called before the step that opens the dialog: that step does
    // not return until the dialog is closed.
    QTimer::singleShot(0, [Fill, Accept] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<T*>(w); d && d->isVisible()) {
                // Fill may be null, which answers the dialog with whatever it already holds.
                if (Fill) Fill(*d);
                (Accept ? d->Button1 : d->Button2)->click();
                // One call answers one dialog; a second dialog needs its own respond.
                return;
            }
        // Polls again on each pass of the event loop until a visible T turns up, so arm it just
        // before a step that really opens one.
        respond<T>(Fill, Accept);  // not shown yet
    });
}

// Another window of the clinical history; WithControl makes its own "HijosPageControl".
class TVentanaHCT : public TDEBaseModificableForm {
    Q_OBJECT
    QX_FORM_CLASS(TVentanaHCT, TDEBaseModificableForm)
public:
    // The same class name the fixture registers its decorators under, which is how this window
    // gets the study pages too.
    static QString ClaseEntidad() { return QStringLiteral("HistoriaClinica"); }
    // Static because the window is built by CreateInstance(), which takes no arguments. It must be
    // set before that call, since initialize() reads it.
    static inline bool WithControl = false;

protected:
    void initialize() override
    {
        TDEBaseModificableForm::initialize();
        if (!WithControl) return;
        auto* own = new QTabWidget(EditArea());
        // The name is what matters: the pages are expected in the tab widget called this, whether
        // the window brought it or not.
        own->setObjectName(QStringLiteral("HijosPageControl"));
        own->addTab(new QWidget(), QStringLiteral("Propia"));
    }
};
QX_DEFINE_FORM_CLASS(TVentanaHCT)

class EstudioPaginas : public EstudioHCFixture {
protected:
    // A form broker of the fixture's own, so the window classes added for a test do not stay in a
    // shared one.
    TDEFormBroker forms;
    TDEFormBroker* previousForms = nullptr;
    TEntityBroker* previousBroker = nullptr;
    // Filled by the receta runner set in SetUp, in the order the recetas are run.
    QStringList recetas;  // "imprimir:<study>" or "mostrar:<study>"

    void SetUp() override
    {
        EstudioHCFixture::SetUp();
        const QString historia = QStringLiteral("HistoriaClinica");
        // Decorators are registered before a test creates an entity or a window. The two form
        // decorators go in the order in which the tests expect their tabs: "Estudios", then
        // "Estudios Pendientes".
        DecoratorBroker().registerDecorator(historia, &TEstudioHC::staticMetaObject);
        DecoratorBroker().registerDecorator(historia, &TEstudioPendienteHC::staticMetaObject);
        FormDecoratorBroker().registerDecorator(historia, &TEstudioFormHC::staticMetaObject);
        FormDecoratorBroker().registerDecorator(historia, &TEstudioPendienteFormHC::staticMetaObject);
        // The previous brokers are kept so that TearDown can put them back.
        previousForms = SetFormBroker(&forms);
        previousBroker = SetEntityBroker(&broker);
        forms.SetPrefStore(&prefs);
        forms.addClass(THistoriaClinicaForm::StaticClass());
        // Takes the place of the real report run: it notes whether the receta would be printed or
        // shown, and for which study, reading the name from the report's entity. The lambda holds
        // this, so it must be removed before the fixture goes.
        estudios::SetRecetaRunner([this](TFRBaseReport& r, bool imprimir) {
            recetas << QStringLiteral("%1:%2").arg(imprimir ? "imprimir" : "mostrar",
                                                   r.GetEntity()->Query->FieldByName(QStringLiteral("Nombre")).AsString());
        });
    }
    void TearDown() override
    {
        estudios::SetRecetaRunner(nullptr);
        // Restores the earlier broker, but never the fixture's own, which is destroyed with it; in
        // that case null is set.
        SetFormBroker(previousForms == &forms ? nullptr : previousForms);
        SetEntityBroker(previousBroker == &broker ? nullptr : previousBroker);
        const QString historia = QStringLiteral("HistoriaClinica");
        // The registries are reached through global functions and outlive the fixture, so each of
        // the four registrations made in SetUp is undone here.
        FormDecoratorBroker().unregisterDecorator(historia, &TEstudioPendienteFormHC::staticMetaObject);
        FormDecoratorBroker().unregisterDecorator(historia, &TEstudioFormHC::staticMetaObject);
        DecoratorBroker().unregisterDecorator(historia, &TEstudioHC::staticMetaObject);
        DecoratorBroker().unregisterDecorator(historia, &TEstudioPendienteHC::staticMetaObject);
        EstudioHCFixture::TearDown();
    }
    // Gives the caller a shown window bound to h, or null if the broker made a form of another
    // class. The caller owns the window, while h stays with whoever had it.
    std::unique_ptr<THistoriaClinicaForm> window(TDataEntity* h)
    {
        std::unique_ptr<TDEBaseForm> f = forms.getForm(QStringLiteral("HistoriaClinica"), TEntityType::etMain);
        auto* w = dynamic_cast<THistoriaClinicaForm*>(f.get());
        EXPECT_TRUE(w);
        if (!w) return nullptr;
        // Released after the cast has succeeded. On the early return above, f still owns the form
        // and deletes it.
        f.release();
        std::unique_ptr<THistoriaClinicaForm> out(w);
        out->SetPrefSave(&prefs);
        out->SetDataEntity(h);
        out->resize(640, 560);
        out->show();
        // A child widget counts as visible only when its window is shown, so the visibility checks
        // in the tests depend on this wait.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(out.get()));
        QApplication::processEvents();
        return out;
    }
    // Finds the page by its exact class. The dynamic_cast alone would also accept a class derived
    // from T, and the typeid comparison rules that out. Returns null if the window has no such
    // page.
    template <class T>
    static T* page(THistoriaClinicaForm& w)
    {
        for (int i = 0; i < w.getDCount(); ++i)
            if (auto* d = dynamic_cast<T*>(w.getDecorator(i)); d && typeid(*d) == typeid(T)) return d;
        return nullptr;
    }
    TEntidadHistoriaClinica* historiaDe(int dni)
    {
        TEntidadPaciente* p = paciente();
        // The patient data set must stand on the wanted row before historia() is asked for that
        // patient's history.
        EXPECT_TRUE(p->Query->Locate(QStringLiteral("DNI"), dni));
        return historia(p);
    }
    static QListWidgetItem* item(QListWidget* list, const char* text)
    {
        // The source text is UTF-8, so names with accents need fromUtf8 to match. Callers use the
        // result unchecked, so the name must be in the list.
        const QList<QListWidgetItem*> found = list->findItems(QString::fromUtf8(text), Qt::MatchExactly);
        return found.isEmpty() ? nullptr : found.first();
    }
    // A new study entry: Tick runs while the entry is being written; then it is posted.
    void newEntry(TEntidadHistoriaClinica* h, const std::function<void()>& Tick)
    {
        h->Query->Append();
        // Type 2 is the study entry, the value that the study decorator adds to the history.
        F(h, "TIPO").SetAsInteger(2);
        F(h, "DATOS").SetAsString(QStringLiteral("{\\rtf1\\ansi pedido\\par}"));
        // Between Append and Post, when the page shows its check list. Studies ticked here belong
        // to the entry being written, and their rows are looked for after the Post.
        Tick();
        h->Query->Post();
        QApplication::processEvents();
    }
};

}  // namespace

TEST_F(EstudioPaginas, TheDecoratorsAddTypeFieldsPagesAndRadioValues)
{
    TEntidadHistoriaClinica* h = historiaDe(1);
    EXPECT_TRUE(h->Query->FindField(QStringLiteral("Estudio")));
    EXPECT_TRUE(h->Query->FindField(QStringLiteral("EstudioPendiente")));
    // Types 0 and 1 exist without the decorator; the study type raises the upper limit to 2.
    EXPECT_EQ(F(h, "TIPO").MaxValue(), 2);
    EXPECT_EQ(h->NombreDeTipo(2), "Estudio");
    EXPECT_EQ(h->NombreDeTipo(0), "Receta");
    auto w = window(h);
    ASSERT_TRUE(w);
    ASSERT_TRUE(w->PageControl1->isVisible());
    ASSERT_EQ(w->PageControl1->count(), 2);
    EXPECT_EQ(w->PageControl1->tabText(0), "Estudios");
    EXPECT_EQ(w->PageControl1->tabText(1), "Estudios Pendientes");
    // Bound again, the radio values stay once.
    w->SetDataEntity(nullptr);
    w->SetDataEntity(h);
    // Values and items run in parallel: "1" is Anotación, "0" is Receta and "2" is Estudio. Had
    // the second binding added the study type again, "2" would stand here twice.
    EXPECT_EQ(w->RGTipo->Values(), QStringList({"1", "0", "2"}));
    EXPECT_EQ(w->RGTipo->Items(), QStringList({"Anotación", "Receta", "Estudio"}));
    // The filter has one value more than the entry's own radio group, the empty one at the front,
    // and the study type again comes last.
    EXPECT_EQ(w->FiltrarTipo->Values(), QStringList({"", "1", "0", "2"}));
    EXPECT_EQ(w->FiltrarTipo->Items().last(), "Estudios");
    auto* estudios = page<TEstudioFormHC>(*w);
    ASSERT_TRUE(estudios && estudios->FFiltroHC);
    EXPECT_EQ(estudios->FFiltroHC->objectName(), "SearchLookupEstudio");
    ASSERT_TRUE(page<TEstudioPendienteFormHC>(*w));
    EXPECT_EQ(page<TEstudioPendienteFormHC>(*w)->FFiltroHC->objectName(), "SearchLookupEstudioPendiente");

    // The page control's height is kept per page.
    w->PageControl1->resize(w->PageControl1->width(), 210);
    // The height goes to the store as text, under the page's class name and the key "Alto".
    w->SavePrefs();
    QString alto;
    ASSERT_TRUE(prefs.Load(QStringLiteral("EstudioHistoriaClinica"), QStringLiteral("Alto"), alto));
    EXPECT_EQ(alto, "210");
    // Moved away from 210 first, so that the height checked below can come only from LoadPrefs.
    w->PageControl1->resize(w->PageControl1->width(), 90);
    w->LoadPrefs();
    EXPECT_EQ(w->PageControl1->height(), 210);
    // A picture to look at; nothing in it is checked.
    w->grab().save(QDir(qEnvironmentVariable("QX_TEST_TMP")).filePath("historia-estudios.png"));
}

// Runs twice over the same history entity. Without a control of its own the window must be given
// one; with one, the pages must join it after the tab already there.
TEST_F(EstudioPaginas, AnotherWindowGetsItsPagesInHijosPageControl)
{
    TEntidadHistoriaClinica* h = historiaDe(1);
    for (bool withControl : {false, true}) {
        SCOPED_TRACE(withControl);
        TVentanaHCT::WithControl = withControl;
        // Built straight from its class, because the form broker of the fixture holds
        // THistoriaClinicaForm for this entity.
        std::unique_ptr<TDEBaseForm> w = TVentanaHCT::StaticClass()->CreateInstance();
        ASSERT_TRUE(w);
        w->SetPrefSave(&prefs);
        w->SetDataEntity(h);
        w->show();
        QApplication::processEvents();
        const QList<QTabWidget*> controls = w->EditArea()->findChildren<QTabWidget*>(QStringLiteral("HijosPageControl"));
        // Exactly one control: a second one of the same name would mean that the window's own was
        // passed over.
        ASSERT_EQ(controls.size(), 1);
        QStringList tabs;
        for (int i = 0; i < controls[0]->count(); ++i) tabs << controls[0]->tabText(i);
        EXPECT_EQ(tabs, withControl ? QStringList({"Propia", "Estudios", "Estudios Pendientes"})
                                    : QStringList({"Estudios", "Estudios Pendientes"}));
        // The entity serves the next round's window as well, so this window is unbound before it
        // is destroyed.
        w->SetDataEntity(nullptr);
    }
    // The flag is static and would otherwise carry over into later tests in the same run.
    TVentanaHCT::WithControl = false;
}

// A plain TEST, since FiltroEstudio turns text into a condition without needing the database.
TEST(EstudioFiltro, OnlyACatalogueNumberMakesTheStudyCondition)
{
    // An entry matches when patient, doctor and type agree and its date is either the date of the
    // request or the date of reception. So a study finds both the entry that asked for it and the
    // one that received it.
    const QString exists =
        QStringLiteral("EXISTS (SELECT * FROM EstudioHC MHC WHERE MHC.Paciente = HC.Paciente AND MHC.Medico = HC.Medico "
                       "AND MHC.Tipo = HC.Tipo AND (MHC.Fecha = HC.Fecha OR MHC.Recibido = HC.Fecha) AND MHC.estudio = 5)");
    // The text becomes part of an SQL condition, so it has to be a whole number and nothing else.
    // Blanks around it are dropped, so " 5 " gives the same condition as "5". The last case is all
    // digits but above 2147483647, the largest 32-bit integer. Refused text gives an empty string,
    // that is, no condition.
    struct Case {
        const char* text;
        bool gives;
    } cases[] = {{"5", true}, {" 5 ", true}, {"5'", false}, {"5 OR 1=1", false}, {"5); DELETE FROM HClinica", false},
                 {"", false}, {"Hemograma", false}, {"99999999999", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(estudios::FiltroEstudio(QString::fromLatin1(c.text), false), c.gives ? exists : QString());
    }
    // The second argument asks for the pending form, which is limited to requests without a
    // reception date.
    EXPECT_TRUE(estudios::FiltroEstudio(QStringLiteral("5"), true).contains(QStringLiteral("MHC.Recibido IS NULL")));
}

TEST_F(EstudioPaginas, TheFilterFindsTheEntriesOfAStudy)
{
    // Two study entries, one requesting study 5 and the other study 6, and a note that requests
    // nothing.
    addEntry(1, "2024-01-01 10:00:00", 100, 2, "pedido");
    addEntry(1, "2024-02-01 10:00:00", 100, 2, "otro");
    addEntry(1, "2024-03-01 10:00:00", 100, 1, "anotación");
    request(1, "2024-01-01 10:00:00", 100, 2, 5);
    request(1, "2024-02-01 10:00:00", 100, 2, 6);
    TEntidadHistoriaClinica* h = historiaDe(1);
    auto w = window(h);
    auto* estudios = page<TEstudioFormHC>(*w);
    ASSERT_TRUE(estudios);
    w->AFiltrar->Execute();
    QApplication::processEvents();
    // Each study finds its single entry. Study 1 was not requested and finds none. The empty text
    // comes last to show that the filter is lifted again and all three entries return.
    struct Case {
        const char* text;
        int rows;
    } cases[] = {{"5", 1}, {"6", 1}, {"1", 0}, {"", 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        QLineEdit* edit = estudios->FFiltroHC->SearchLookup;
        edit->setFocus();
        edit->setText(QString::fromLatin1(c.text));
        // Called directly with the edit as its sender, so the test does not depend on when the
        // window reacts to typing.
        w->DoFiltrar(edit);
        QApplication::processEvents();
        EXPECT_EQ(h->Query->RecordCount(), c.rows) << h->Query->SQL().join(' ').toStdString();
    }
}

TEST_F(EstudioPaginas, ANewEntryStoresItsRequestsAndPrintLines)
{
    // These two rows bring the elements of Hemograma to five, enough to leave some out and still
    // keep a grouping with a child.
    catalogRow(tmp, 12, "Linfocitos", 3, 3);
    catalogRow(tmp, 13, "Plaquetas", 0, 1);
    TEntidadHistoriaClinica* h = historiaDe(1);
    auto w = window(h);
    auto* estudios = page<TEstudioFormHC>(*w);
    ASSERT_TRUE(estudios && estudios->FCheck);
    EXPECT_FALSE(estudios->FCheck->isVisible());
    newEntry(h, [&] {
        // While the entry is being written, the list to choose from takes the place of the grid.
        EXPECT_TRUE(estudios->FCheck->isVisible());
        EXPECT_FALSE(estudios->FGrilla->isVisible());
        // Sorted by name.
        QStringList names;
        for (int i = 0; i < estudios->FCheck->count(); ++i) names << estudios->FCheck->item(i)->text();
        EXPECT_EQ(names, QStringList({"Glucemia", "Grupo sanguíneo", "Hemograma"}));
        // Hemograma: Hematocrito, Fórmula (grouping), Neutrófilos, Linfocitos, Plaquetas;
        // Linfocitos and Plaquetas are left out.
        respond<TFormCargaDiagnostico>([](TFormCargaDiagnostico& d) {
            d.EDiagnostico->setText(QStringLiteral("Anemia"));
            // Items count from 0 in the order given above: 3 is Linfocitos and 4 is Plaquetas.
            d.CLBSolicitar->item(3)->setCheckState(Qt::Unchecked);
            d.CLBSolicitar->item(4)->setCheckState(Qt::Unchecked);
        });
        // Ticking the study opens the diagnosis dialog and returns once it is answered. That is
        // why each responder is armed right before its own tick, and not both at the start.
        item(estudios->FCheck, "Hemograma")->setCheckState(Qt::Checked);
        respond<TFormCargaDiagnostico>([](TFormCargaDiagnostico& d) { d.EDiagnostico->setText(QStringLiteral("Diabetes")); });
        item(estudios->FCheck, "Glucemia")->setCheckState(Qt::Checked);
        w->grab().save(QDir(qEnvironmentVariable("QX_TEST_TMP")).filePath("historia-nueva.png"));
    });
    // After the Post the page is back to its resting state, with the list hidden again.
    EXPECT_FALSE(estudios->Insertando());
    EXPECT_FALSE(estudios->FCheck->isVisible());
    EXPECT_EQ(column("SELECT Estudio || '|' || Diagnostico FROM EstudioHC ORDER BY Estudio"),
              QStringList({"1|Anemia", "5|Diabetes"}));
    // One print line for each element left ticked, numbered from 0. "2:4:3:Neutrófilos" is the
    // third line, for element 4 at NivelYTipo 3. Linfocitos and Plaquetas have no line, and
    // neither does Glucemia, a single study.
    EXPECT_EQ(column("SELECT Orden || ':' || Imprimir || ':' || NivelYTipo || ':' || Nombre FROM EstudioHCImprime ORDER BY Orden"),
              QStringList({"0:2:1:Hematocrito", "1:3:2:Fórmula", "2:4:3:Neutrófilos"}));
    // The result rows cover all five elements, 12 and 13 included: unticking an element takes it
    // off the print lines but not out of the results.
    EXPECT_EQ(column("SELECT LIST(Hijo, ',') FROM (SELECT Hijo FROM ResultadoEstudioHC ORDER BY Hijo)"),
              QStringList{"2,3,4,12,13"});
    EXPECT_TRUE(recetas.isEmpty()) << "nothing asked by the settings";
}

TEST_F(EstudioPaginas, TheRecetaFollowsTheSettings)
{
    // ConfigEstudiosForm() gives a reference to the global pointer, so the page is put in place by
    // assigning to the call.
    ConfigEstudiosForm() = new TConfigEstudiosForm();
    // Deletes whichever page is current when the test ends, a failed ASSERT included, and leaves
    // the pointer null. Declared before the window, it runs after the window has gone.
    struct Free {
        ~Free()
        {
            delete ConfigEstudiosForm();
            ConfigEstudiosForm() = nullptr;
        }
    } freePage;
    // Solicitar 0 does nothing, 1 prints, 2 shows, 3 asks before printing and 4 asks before
    // showing. Settings 0 to 2 are paired with the answer that would give the opposite outcome if
    // a question were asked after all.
    struct Case {
        int solicitar;
        int answer;  // to every question
        QStringList recetas;
        // Each round requests two studies, so asking for each makes 2 questions. With mrYesToAll
        // the first answer also covers the second study: 1 question, but still two recetas.
        int questions;
    } cases[] = {
        {0, mrYes, {}, 0},
        {1, mrNo, {"imprimir:Glucemia", "imprimir:Grupo sanguíneo"}, 0},
        {2, mrNo, {"mostrar:Glucemia", "mostrar:Grupo sanguíneo"}, 0},
        {3, mrYes, {"imprimir:Glucemia", "imprimir:Grupo sanguíneo"}, 2},
        {3, mrNo, {}, 2},
        {3, mrYesToAll, {"imprimir:Glucemia", "imprimir:Grupo sanguíneo"}, 1},
        {4, mrYes, {"mostrar:Glucemia", "mostrar:Grupo sanguíneo"}, 2},
    };
    TEntidadHistoriaClinica* h = historiaDe(1);
    auto w = window(h);
    auto* estudios = page<TEstudioFormHC>(*w);
    ASSERT_TRUE(estudios);
    // Grows with each round to give every entry a date of its own.
    int minute = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.solicitar) + "/" + std::to_string(c.answer));
        // A new store for each round, holding nothing but the setting under test.
        test::MemoryPrefs settings;
        settings.Save(QStringLiteral("Estudios"), QStringLiteral("Solicitar"), QString::number(c.solicitar));
        // The page is made anew so that no value read in the round before remains.
        delete ConfigEstudiosForm();
        ConfigEstudiosForm() = new TConfigEstudiosForm();
        ConfigEstudiosForm()->setPrefs(&settings);
        // Emptied here so that the checks below count this round alone.
        recetas.clear();
        messages.clear();
        answer = c.answer;
        newEntry(h, [&] {
            // Dates are counted in days, so 0.5 is twelve hours and 1/1440 is one minute. The
            // first round's entry lies 11 h 59 min back and the seventh's 11 h 53 min, all in the
            // past and no two alike.
            F(h, "FECHA").SetAsDateTime(Now() - 0.5 + (++minute) / 1440.0);
            for (const char* name : {"Glucemia", "Grupo sanguíneo"}) {
                // The dialog is accepted as it opens, since the diagnosis does not matter here.
                respond<TFormCargaDiagnostico>(nullptr);
                item(estudios->FCheck, name)->setCheckState(Qt::Checked);
            }
        });
        EXPECT_EQ(recetas, c.recetas);
        QStringList questions;
        // Other messages may be collected too, so the receta questions are picked out by how they
        // begin.
        for (const QString& m : messages)
            if (m.startsWith(QStringLiteral("¿Imprimir la receta")) || m.startsWith(QStringLiteral("¿Mostrar la receta"))) questions << m;
        EXPECT_EQ(questions.size(), c.questions) << messages.join(" | ").toStdString();
        if (c.questions > 0) {
            EXPECT_EQ(questions[0], QString::fromUtf8(c.solicitar == 3 ? "¿Imprimir la receta para el estudio \"Glucemia\"?"
                                                                       : "¿Mostrar la receta para el estudio \"Glucemia\"?"));
        }
        // The store dies at the end of this round while the page lives on, so the page must not
        // keep pointing to it.
        ConfigEstudiosForm()->setPrefs(nullptr);
    }
}

TEST_F(EstudioPaginas, ALaterEntryReceivesPendingStudiesWithTheirResults)
{
    // The January entry leaves three pending studies: a multiple one, a quantitative one and a
    // text one.
    addEntry(1, "2024-01-01 10:00:00", 100, 2, "pedido");
    request(1, "2024-01-01 10:00:00", 100, 2, 1);  // Hemograma
    request(1, "2024-01-01 10:00:00", 100, 2, 5);  // Glucemia, quantitative
    request(1, "2024-01-01 10:00:00", 100, 2, 6);  // Grupo sanguíneo
    for (int hijo : {2, 3, 4})
        exec(QStringLiteral("INSERT INTO ResultadoEstudioHC (Paciente, Fecha, Medico, Tipo, Estudio, Hijo, Resultado) "
                            "VALUES (1, '2024-01-01 10:00:00', 100, 2, 1, %1, '')")
                 .arg(hijo));
    // Only elements 2 and 4 get a print line. Fórmula (3) has a result row but no line, so no
    // result is asked for it.
    exec("INSERT INTO EstudioHCImprime (Paciente, Fecha, Medico, Tipo, Estudio, Imprimir, NivelYTipo, Orden, Nombre, Padre, "
         "Cuantitativo) VALUES (1, '2024-01-01 10:00:00', 100, 2, 1, 2, 1, 0, 'Hematocrito', 'Hemograma', 0)");
    // The last value makes this element quantitative, which the dialog is expected to report as
    // "n".
    exec("INSERT INTO EstudioHCImprime (Paciente, Fecha, Medico, Tipo, Estudio, Imprimir, NivelYTipo, Orden, Nombre, Padre, "
         "Cuantitativo) VALUES (1, '2024-01-01 10:00:00', 100, 2, 1, 4, 3, 1, 'Neutrófilos', 'Fórmula', 1)");
    TEntidadHistoriaClinica* h = historiaDe(1);
    auto w = window(h);
    auto* pendientes = page<TEstudioPendienteFormHC>(*w);
    ASSERT_TRUE(pendientes && pendientes->FCheck);
    QStringList labels;
    bool numericSingle = false;
    newEntry(h, [&] {
        // The date of the receiving entry, later than the request; it is the one found in Recibido
        // afterwards.
        F(h, "FECHA").SetAsDateTime(FromQDateTime(QDateTime(QDate(2024, 2, 1), QTime(9, 0))));
        ASSERT_EQ(pendientes->FCheck->count(), 3);
        // A single quantitative result: numbers only.
        respond<TCargaResultadoForm>([&](TCargaResultadoForm& d) {
            // Noted here and checked after the entry is posted.
            numericSingle = d.GetCuantitativo();
            // Typed key by key so that the edit can refuse each character; setText would go past a
            // validator. The x is dropped and "110" is stored.
            QTest::keyClicks(d.Edit1, QStringLiteral("1x10"));
        });
        item(pendientes->FCheck, "Glucemia")->setCheckState(Qt::Checked);
        // A text result.
        respond<TCargaResultadoForm>([](TCargaResultadoForm& d) { QTest::keyClicks(d.Edit1, QStringLiteral("A Rh+")); });
        item(pendientes->FCheck, "Grupo sanguíneo")->setCheckState(Qt::Checked);
        // The multiple study element by element; cancelling the second ends the loop.
        respond<TCargaResultadoForm>([&](TCargaResultadoForm& d) {
            // The next responder is armed while this dialog is still open. The click that follows
            // Fill closes this one within the same timer call, so the new responder meets the
            // second dialog and not this one again.
            labels << d.Label1->text() + '|' + (d.GetCuantitativo() ? "n" : "t");
            QTest::keyClicks(d.Edit1, QStringLiteral("42"));
            respond<TCargaResultadoForm>([&](TCargaResultadoForm& d2) { labels << d2.Label1->text() + '|' + (d2.GetCuantitativo() ? "n" : "t"); },
                                        false);
        });
        item(pendientes->FCheck, "Hemograma")->setCheckState(Qt::Checked);
    });
    EXPECT_TRUE(numericSingle);
    EXPECT_EQ(labels, QStringList({"Hematocrito|t", "(Fórmula) Neutrófilos|n"}));
    // Hemograma counts as received although its loop was cancelled. Its own Resultado stays empty
    // because the results of a multiple study are kept in its element rows.
    EXPECT_EQ(column("SELECT Estudio || '|' || COALESCE(CAST(CAST(Recibido AS DATE) AS VARCHAR(10)), '-') || '|' || "
                     "COALESCE(Resultado, '') FROM EstudioHC ORDER BY Estudio"),
              QStringList({"1|2024-02-01|", "5|2024-02-01|110", "6|2024-02-01|A Rh+"}));
    // Element 2 has the value typed before the cancel, 3 was not asked for and 4 was cancelled.
    EXPECT_EQ(column("SELECT Hijo || ':' || Resultado FROM ResultadoEstudioHC ORDER BY Hijo"),
              QStringList({"2:42", "3:", "4:"}));
}

TEST_F(EstudioPaginas, TheWindowLetsGoOfTheHistoryHandlers)
{
    TEntidadHistoriaClinica* h = historiaDe(1);
    auto w = window(h);
    auto* estudios = page<TEstudioFormHC>(*w);
    auto* pendientes = page<TEstudioPendienteFormHC>(*w);
    ASSERT_TRUE(estudios && pendientes);
    for (auto* d : {static_cast<QObject*>(estudios), static_cast<QObject*>(pendientes)}) {
        // The local variable estudios does not get in the way: before :: the compiler looks for
        // namespaces and types, not variables.
        EXPECT_TRUE(estudios::Encadenado(h->Query->AfterInsert, d));
        EXPECT_TRUE(estudios::Encadenado(h->Query->AfterPost, d));
        EXPECT_TRUE(estudios::Encadenado(h->Query->AfterCancel, d));
    }
    // Taken before the window goes, to serve afterwards as the identities to look for.
    const QObject* a = estudios;
    const QObject* b = pendientes;
    w.reset();
    // A handler left in one of these events would call a destroyed page at the next insert, post
    // or cancel.
    for (const QObject* d : {a, b}) {
        EXPECT_FALSE(estudios::Encadenado(h->Query->AfterInsert, d));
        EXPECT_FALSE(estudios::Encadenado(h->Query->AfterPost, d));
        EXPECT_FALSE(estudios::Encadenado(h->Query->AfterCancel, d));
    }
    // The entity still works on its own.
    if (!h->Active()) h->Open();
    // Goes through insert and post with no window, where a leftover handler would be called.
    h->Query->Append();
    F(h, "DATOS").SetAsString(QStringLiteral("{\\rtf1\\ansi sola\\par}"));
    h->Query->Post();
    EXPECT_FALSE(h->LastApplyFailed()) << messages.join(" | ").toStdString();
}

#include "EstudioPaginasTest.moc"
