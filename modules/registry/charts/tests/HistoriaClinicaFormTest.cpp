// The clinical-history window offscreen on embedded Firebird: its design bound to the entries
// and to the patient above them, the provider and type filters and the date search on the
// server, a child window that adds a page and a filter of its own, the print options and the
// report printed to PDF and read back with pdftotext.
#include "modules/registry/charts/tests/HistoriaClinicaFixture.h"

#include "modules/registry/charts/UFHistoriaClinica.h"
#include "modules/registry/charts/UFOpcionesRHC.h"
#include "modules/registry/charts/URHistoriaClinica.h"

#include "framework/core/UDEGrid.h"
#include "framework/decor/UEDecorableEntity.h"
#include "framework/frames/UDEFrame.h"
#include "framework/views/DERadioSearch.h"
#include "framework/views/DESearchEdit.h"
#include "framework/views/IDESearch.h"
#include "framework/views/UDEFormBroker.h"
#include "framework/views/UDESearchEditFrame.h"
#include "framework/views/UDESearchLookupFrame.h"
#include "framework/views/UFBFrame.h"
#include "framework/views/UFRBaseReport.h"

#include "platform/report/Report.h"
#include "platform/report/ReportData.h"
#include "platform/report/tests/TestTable.h"
#include "platform/ui/DBControls.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

using namespace qx;
using namespace hclinica_test;

// Studies of an entry, as a studies module would give them: a child of the history.
class TEntidadEstudioHCT : public TValidatedDataEntity {
    QX_ENTITY_CLASS(TEntidadEstudioHCT, TValidatedDataEntity)
public:
    static QString Clase() { return QStringLiteral("EstudioHC"); }
    static QString Nombre(bool) { return QStringLiteral("Estudios"); }
    static bool Abstracta() { return false; }
    static int ValidParentCount() { return 1; }
    // The valid parents are read by index, from 0 to ValidParentCount() - 1. An index past the
    // single parent gives an empty name.
    static QString ValidParent(int i) { return i == 0 ? QStringLiteral("HistoriaClinica") : QString(); }
    static void getCreateSQL(QStringList& Lista)
    {
        // The inherited script goes first and this table is appended to it, so the list may
        // already hold statements when the CREATE TABLE is added.
        Inherited::getCreateSQL(Lista);
        Lista << QStringLiteral("CREATE TABLE EstudioHCT (PACIENTE INTEGER NOT NULL, FECHA TIMESTAMP NOT NULL, "
                                "ESTUDIO VARCHAR(40));");
    }
    // A null class is refused before Clase() is called on it. The name compared is the one
    // ValidParent(0) gives, so the two must change together.
    bool ValidFilterParent(const EntityClass* c) override { return c && c->Clase() == QLatin1String("HistoriaClinica"); }

protected:
    void initialize() override
    {
        TValidatedDataEntity::initialize();
        // A study has no key of its own here: it hangs from its entry by patient and date, so both
        // parameters are needed to single out the studies of one entry.
        Query->SQL() = {QStringLiteral("SELECT PACIENTE, FECHA, ESTUDIO FROM EstudioHCT WHERE PACIENTE = :PACIENTE AND FECHA = :FECHA")};
        Query->CreateField(QStringLiteral("PACIENTE"), FieldType::Integer);
        Query->CreateField(QStringLiteral("FECHA"), FieldType::DateTime);
        Query->CreateField(QStringLiteral("ESTUDIO"), FieldType::String, 40);
    }
};
QX_DEFINE_ENTITY_CLASS(TEntidadEstudioHCT)

// What the studies window offers the history: a page and a filter by provider number.
class TEstudioHCForm : public TDEBaseForm, public IHijoFiltrador {
    Q_OBJECT
    Q_INTERFACES(IHijoFiltrador)
    QX_FORM_CLASS(TEstudioHCForm, TDEBaseForm)
public:
    // This name must equal Clase() of the entity. The tests also use it to ask the window for this
    // child through getChildForm().
    static QString ClaseEntidad() { return QStringLiteral("EstudioHC"); }
    QPointer<TDESearchEditFrame> Filtro;
    bool AgregarPagina(QTabWidget* PageControl) override
    {
        // The tab widget takes ownership of the label, so nothing here has to delete it.
        PageControl->addTab(new QLabel(QStringLiteral("Estudios pedidos")), QStringLiteral("Estudios"));
        return true;
    }
    // Gives the condition as plain SQL without parentheses; the caller has to bracket it before
    // joining it to others. An empty box, or a filter not created yet, gives "MEDICO = 0", which
    // matches no entry of the fixture and keeps the text valid SQL.
    QString TextoFiltro() override
    {
        const QString value = Filtro ? Filtro->SearchEdit->text() : QString();
        return QStringLiteral("MEDICO = ") + (value.isEmpty() ? QStringLiteral("0") : value);
    }
    TDESearchEditFrame* CrearFiltro(QWidget* Parent, TSearchEvent OnChange) override
    {
        // The frame belongs to Parent, and Filtro is a QPointer, so it turns null by itself if the
        // panel is destroyed before this form. TextoFiltro() relies on that when it tests Filtro.
        Filtro = new TDESearchEditFrame(Parent);
        Filtro->setObjectName(QStringLiteral("FiltrarEstudio"));
        Filtro->SearchLabel->setText(QStringLiteral("Médico del estudio"));
        // The window's callback is moved into the edit, so a search there tells the window to
        // filter again. Without it the typed text would stay in the box with no effect on the
        // entries.
        Filtro->SearchEdit->SetOnSearch(std::move(OnChange));
        return Filtro;
    }
};
QX_DEFINE_FORM_CLASS(TEstudioHCForm)

// A second child whose condition holds an OR: the entry's type, or any entry of provider 200.
class TEntidadPendienteHCT : public TEntidadEstudioHCT {
    QX_ENTITY_CLASS(TEntidadPendienteHCT, TEntidadEstudioHCT)
public:
    static QString Clase() { return QStringLiteral("PendienteHC"); }
    // Calls the grandparent's script and skips TEntidadEstudioHCT's. Both classes read the
    // EstudioHCT table through the inherited query, and creating it a second time would fail in
    // the database.
    static void getCreateSQL(QStringList& Lista) { TValidatedDataEntity::getCreateSQL(Lista); }
};
QX_DEFINE_ENTITY_CLASS(TEntidadPendienteHCT)

class TPendienteHCForm : public TEstudioHCForm {
    Q_OBJECT
    QX_FORM_CLASS(TPendienteHCForm, TEstudioHCForm)
public:
    static QString ClaseEntidad() { return QStringLiteral("PendienteHC"); }
    // False stands for no page added. The form still inherits CrearFiltro(), so it takes part in
    // filtering without showing a tab.
    bool AgregarPagina(QTabWidget*) override { return false; }
    // The OR is left unbracketed on purpose for the test of two children: typing 0 gives "TIPO = 0
    // OR MEDICO = 200". Joined bare to "MEDICO = 100 AND", it would let in the entries of provider
    // 200, because AND binds tighter than OR. An empty box gives type 9, which no entry of the
    // fixture has.
    QString TextoFiltro() override
    {
        const QString value = Filtro ? Filtro->SearchEdit->text() : QString();
        return QStringLiteral("TIPO = ") + (value.isEmpty() ? QStringLiteral("9") : value) +
               QStringLiteral(" OR MEDICO = 200");
    }
};
QX_DEFINE_FORM_CLASS(TPendienteHCForm)

// Lets the history's complex filters name the provider, as the studies' decorator does.
class TFiltroEstudios : public TBaseDecorator {
    Q_OBJECT
public:
    // Registration passes only the staticMetaObject, and Qt can construct an object from a
    // meta-object only through a constructor marked Q_INVOKABLE.
    Q_INVOKABLE TFiltroEstudios() = default;
    QString Clase() override { return QStringLiteral("FiltroEstudios"); }
    // The list is separated by semicolons and covers the columns that both children's conditions
    // name: MEDICO for the studies, MEDICO and TIPO for the pending ones.
    QString complexFilterFields() override { return QStringLiteral("MEDICO;TIPO"); }
};

namespace {

// Answers the next print-options dialog: the item to choose, or -1 to cancel.
void answerOptions(int item)
{
    // Must be called before the code that opens the dialog, since that call does not return until
    // the dialog is answered. The zero timer fires once an event loop runs, which by then is the
    // dialog's own.
    QTimer::singleShot(0, [item] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<TOpcionesRHC*>(w); d && d->isVisible()) {
                if (item < 0) {
                    d->Button2->click();
                } else {
                    d->SetItemIndex(item);
                    d->Button1->click();
                }
                return;
            }
        // The function arms itself again until a visible dialog turns up. Each call therefore has
        // to be paired with code that opens one, or the pending answer would go to a later dialog.
        answerOptions(item);  // not shown yet
    });
}

// The history report the window made, if one is alive.
TRHistoriaClinica* liveReport()
{
    // Looks among the top-level widgets because the window hands out no pointer to its report. The
    // pointer is borrowed: the caller must not delete it.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* r = qobject_cast<TRHistoriaClinica*>(w)) return r;
    return nullptr;
}

// Adds a form broker and four entries to the base fixture. As a derived member, the form broker is
// destroyed before the base's preferences store, which it keeps a pointer to.
class HistoriaWindow : public HistoriaFixture {
protected:
    TDEFormBroker forms;
    TDEFormBroker* previousForms = nullptr;

    void SetUp() override
    {
        // The base goes first: it creates the tables and the patients and providers that the
        // entries below refer to.
        HistoriaFixture::SetUp();
        // Type 1 is an annotation and type 0 a prescription. Patient 1 gets three entries, in date
        // order 100:1, 200:0 and 100:0 as provider:type; the expected rows of the tests come from
        // these. The fourth entry belongs to patient 2 and shows whether another patient's data
        // leaks in.
        addEntry(1, "2024-01-05 09:30:00", 100, 1, "Control anual");
        addEntry(1, "2024-02-10 11:00:00", 200, 0, "Amoxicilina 500");
        addEntry(1, "2024-03-01 08:15:00", 100, 0, "Ibuprofeno 400");
        addEntry(2, "2024-03-15 10:00:00", 100, 1, "Vacunas al día");
        // The form broker is global state, so the earlier one is kept for TearDown() to put back.
        previousForms = SetFormBroker(&forms);
        forms.SetPrefStore(&prefs);
        forms.addClass(THistoriaClinicaForm::StaticClass());
    }
    void TearDown() override
    {
        // The global pointer must not be left on a member of a fixture that is about to be
        // destroyed, hence null when the earlier broker was this same one.
        SetFormBroker(previousForms == &forms ? nullptr : previousForms);
        HistoriaFixture::TearDown();
    }
    // Returns a shown window bound to the given history, or null when the broker makes no form of
    // the expected class. The caller owns the window but not the entity.
    std::unique_ptr<THistoriaClinicaForm> window(TDataEntity* h)
    {
        std::unique_ptr<TDEBaseForm> f = forms.getForm(QStringLiteral("HistoriaClinica"), TEntityType::etMain);
        auto* w = dynamic_cast<THistoriaClinicaForm*>(f.get());
        EXPECT_TRUE(w);
        if (!w) return nullptr;
        // Ownership is released only after the cast has succeeded; on the early return above, f
        // still holds the form and deletes it.
        f.release();
        std::unique_ptr<THistoriaClinicaForm> out(w);
        out->SetPrefSave(&prefs);
        out->SetDataEntity(h);
        out->show();
        // The tests check visibility and positions, which mean little until the window is exposed
        // and its pending layout events have run.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(out.get()));
        QApplication::processEvents();
        return out;
    }
    // Enters a value as a user would: setText() alone sends no Return key. Events are then
    // processed, so the caller can check the entity's rows straight away.
    static void press(QLineEdit* w, const QString& text)
    {
        w->setFocus();
        w->setText(text);
        QTest::keyClick(w, Qt::Key_Return);
        QApplication::processEvents();
    }
    // The label's colour is the visible sign of an active filter: the tests expect clHighlightText
    // while a condition is in force and clWindowText once it is gone.
    static QColor labelColor(THistoriaClinicaForm& w) { return w.PanelFiltrar->StaticText1->palette().color(QPalette::WindowText); }
};

}  // namespace

// The steps build on each other: the provider filter set halfway is still active in the date
// search, so their order matters.
TEST_F(HistoriaWindow, ShowsTheEntriesUnderThePatientWithTypeAgeAndFilters)
{
    TEntidadPaciente* p = paciente();
    // The patient is placed before the history is opened, because the history takes its entries
    // from the parent's current row.
    ASSERT_TRUE(p->Query->Locate(QStringLiteral("DNI"), 1));
    TEntidadHistoriaClinica* h = historia(p);
    auto w = window(h);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->windowTitle(), "Historia Clínica");
    EXPECT_EQ(w->Clase(), "HistoriaClinica");
    EXPECT_EQ(w->property("HelpFile").toString(), "charts.hlp");
    ASSERT_EQ(w->DEGrid1->ColumnCount(), 2);
    EXPECT_EQ(w->DEGrid1->Columns(0).FieldName(), "FECHA");
    EXPECT_EQ(w->DEGrid1->Columns(1).FieldName(), "NombreMedico");

    // The patient above the entry: clinical-history number and full name, from the parent row.
    EXPECT_EQ(w->DBTHC->GetDataSource(), p->Source.get());
    EXPECT_EQ(w->DBTNombre->GetDataSource(), p->Source.get());
    ASSERT_TRUE(w->DBTHC->GetField()) << "the text looks its field up in the patient's row";
    // The fixture numbers each clinical history as DNI + 1000, so patient 1 gives 1001.
    EXPECT_EQ(w->DBTHC->text(), "1001");
    EXPECT_EQ(w->DBTNombre->text(), "Acosta, Eva");
    // The mask leaves out the vertical flags, so just the horizontal centring is checked.
    EXPECT_EQ(w->DBTNombre->alignment() & Qt::AlignHCenter, Qt::AlignHCenter);
    EXPECT_EQ(w->RGTipo->GetDataSource(), h->Source.get());
    EXPECT_EQ(w->DBTEdad->GetDataSource(), h->Source.get());
    EXPECT_EQ(w->RGTipo->Items(), QStringList({"Anotación", "Receta"}));
    // Values run parallel to Items, which makes the index the reverse of the stored number: type 1
    // is item 0 and type 0 is item 1.
    EXPECT_EQ(w->RGTipo->Values(), QStringList({"1", "0"}));
    EXPECT_EQ(w->RGTipo->Columns(), 2);
    EXPECT_EQ(w->RGTipo->DataField(), "TIPO");
    // Top to bottom: the patient, the age, the type; the page control waits for a child's page.
    EXPECT_LT(w->PanelPaciente->y(), w->DBTEdad->y());
    EXPECT_LT(w->DBTEdad->y(), w->RGTipo->y());
    EXPECT_FALSE(w->PageControl1->isVisible());
    EXPECT_TRUE(w->HijosFiltradores().empty());
    // The rest of the entry in generated frames: date, provider with its lookup, the body.
    QStringList framed;
    // Controls that are not frames, and any already destroyed, give null in the cast and are
    // passed over. TIPO must not appear in the list, as it has its own radio group.
    for (const QPointer<QWidget>& c : w->DBControls())
        if (auto* frame = qobject_cast<TDEFrame*>(c.data())) framed << frame->getDataField(0).toUpper();
    EXPECT_EQ(framed, QStringList({"MEDICO", "FECHA", "DATOS"}));

    // Entries in date order; the type and the age follow the current one.
    ASSERT_TRUE(h->Query->Locate(QStringLiteral("MEDICO"), 200));
    QApplication::processEvents();
    EXPECT_EQ(w->RGTipo->ItemIndex(), 1);
    EXPECT_EQ(w->DBTEdad->text(), "33 Años y 11 Meses");
    // Moving the parent alone has to bring the other patient's entry along. Born on 15/01/2023 and
    // seen on 15/03/2024, the child is 1 year and 2 months old, with the year in the singular.
    ASSERT_TRUE(p->Query->Locate(QStringLiteral("DNI"), 2));
    QApplication::processEvents();
    EXPECT_EQ(w->DBTNombre->text(), "Benítez, Juan");
    EXPECT_EQ(w->DBTEdad->text(), "1 Año y 2 Meses");
    EXPECT_EQ(w->RGTipo->ItemIndex(), 0);
    // Back to patient 1, whose three entries the filters below need.
    ASSERT_TRUE(p->Query->Locate(QStringLiteral("DNI"), 1));
    QApplication::processEvents();

    // Filters: the provider looked up among providers, the type in three columns, on the server.
    EXPECT_EQ(w->FiltrarMedico->Label1->text(), "Médico");
    ASSERT_TRUE(w->FiltrarMedico->SearchLookup->LookupEntity());
    EXPECT_EQ(w->FiltrarMedico->SearchLookup->LookupEntity()->ClaseEntidad(), "Prestador");
    EXPECT_EQ(w->FiltrarTipo->title(), "Tipo");
    EXPECT_EQ(w->FiltrarTipo->Items(), QStringList({"Todo", "Anotaciones", "Recetas"}));
    // The empty value of the first item means no condition on the type.
    EXPECT_EQ(w->FiltrarTipo->Values(), QStringList({"", "1", "0"}));
    EXPECT_EQ(w->FiltrarTipo->GetOperation(), "=");
    const QList<QRadioButton*> tipos = w->FiltrarTipo->findChildren<QRadioButton*>();
    ASSERT_EQ(tipos.size(), 3);
    EXPECT_EQ(tipos[0]->y(), tipos[2]->y()) << "side by side";
    w->AFiltrar->Execute();
    QApplication::processEvents();
    // Prescriptions leave the entries of 10/02 (provider 200) and 01/03 (provider 100), in that
    // order.
    tipos[2]->click();
    QApplication::processEvents();
    EXPECT_TRUE(h->CurrentFilter().contains(QStringLiteral("TIPO"), Qt::CaseInsensitive)) << h->CurrentFilter().toStdString();
    EXPECT_EQ(rows(h, "MEDICO"), QStringList({"200", "100"}));
    // The provider is typed by number and shown by name. It adds to the type filter instead of
    // replacing it, so one entry is left, the prescription of 01/03.
    press(w->FiltrarMedico->SearchLookup, QStringLiteral("100"));
    EXPECT_EQ(w->FiltrarMedico->SearchEdit->text(), "Ibáñez, Laura");
    EXPECT_EQ(rows(h, "FECHA").size(), 1);
    // Lifting the type filter must leave the provider's in place: provider 100 has an annotation
    // and then a prescription.
    tipos[0]->click();
    QApplication::processEvents();
    EXPECT_EQ(rows(h, "TIPO"), QStringList({"1", "0"}));

    // The date search: at most 16 characters, "dd/mm/yyyy hh:nn".
    EXPECT_EQ(w->BuscarFecha->SearchLabel->text(), "Fecha");
    EXPECT_EQ(w->BuscarFecha->SearchEdit->maxLength(), 16);
    QStringList searched;
    // The filters are not search controls, so the date is the one field listed.
    for (IDESearch* s : w->GetSearchCtrlList()) searched << s->GetDataField();
    EXPECT_EQ(searched, QStringList{"Fecha"});
    w->ABuscar->Execute();
    QApplication::processEvents();
    ASSERT_TRUE(w->BuscarFecha->isVisible()) << "the date is in the sort";
    // Starts from the last row, a prescription, so that reaching the annotation proves that the
    // search moved the cursor.
    h->Query->Last();
    press(w->BuscarFecha->SearchEdit, QStringLiteral("05/01/2024 09:30"));  // among Ibáñez's entries
    EXPECT_EQ(F(h, "TIPO").AsInteger(), 1);
    EXPECT_EQ(F(h, "FECHA").DisplayText(), "05/01/2024 09:30");

    // Leaves a picture of the window in the test folder; the result of saving is not checked.
    w->grab().save(QDir(qEnvironmentVariable("QX_TEST_TMP")).filePath("historia.png"));
    // Detaching the history must also clear the texts bound to the patient's source, although that
    // source belongs to another entity.
    w->SetDataEntity(nullptr);
    EXPECT_EQ(w->RGTipo->GetDataSource(), nullptr);
    EXPECT_EQ(w->DBTHC->GetDataSource(), nullptr);
    EXPECT_EQ(w->DBTEdad->GetDataSource(), nullptr);
}

TEST_F(HistoriaWindow, AChildWindowAddsItsPageAndFilter)
{
    // Registered before the history is created, so that the entity can be given the decorator and
    // accept a condition on these fields.
    DecoratorBroker().registerDecorator(QStringLiteral("HistoriaClinica"), &TFiltroEstudios::staticMetaObject);
    struct Unregister {
        // The decorator registry is shared by the whole process. A destructor removes the entry
        // even when a failed ASSERT leaves the test early, and it runs after the window, declared
        // later, is gone.
        ~Unregister() { DecoratorBroker().unregisterDecorator(QStringLiteral("HistoriaClinica"), &TFiltroEstudios::staticMetaObject); }
    } unregister;
    // Entity and form classes are both registered before the window is made. The first test
    // registers no child and finds no page or filter.
    broker.addClass(TEntidadEstudioHCT::StaticClass());
    forms.addClass(TEstudioHCForm::StaticClass());
    TEntidadPaciente* p = paciente();
    ASSERT_TRUE(p->Query->Locate(QStringLiteral("DNI"), 1));
    TEntidadHistoriaClinica* h = historia(p);
    auto w = window(h);
    ASSERT_TRUE(w);

    auto* estudios = qobject_cast<TEstudioHCForm*>(w->getChildForm(QStringLiteral("EstudioHC")));
    ASSERT_TRUE(estudios);
    EXPECT_TRUE(w->PageControl1->isVisible());
    ASSERT_EQ(w->PageControl1->count(), 1);
    EXPECT_EQ(w->PageControl1->tabText(0), "Estudios");
    ASSERT_EQ(w->HijosFiltradores().size(), 1u);
    EXPECT_EQ(w->HijosFiltradores()[0].Pantalla, estudios);
    // Filtro is set in CrearFiltro() alone, so a non-null value shows that the window asked the
    // child for its control.
    ASSERT_TRUE(estudios->Filtro);
    EXPECT_EQ(w->HijosFiltradores()[0].Control, estudios->Filtro.data());
    EXPECT_EQ(estudios->Filtro->parentWidget(), w->FiltrosPanel);
    // Three controls: the window's provider and type filters plus the child's.
    EXPECT_EQ(w->PanelFiltrar->GetSCount(), 3) << "the strip knows the child's control";

    // A value in the child's filter becomes the entity's complex condition.
    w->AFiltrar->Execute();
    QApplication::processEvents();
    press(estudios->Filtro->SearchEdit, QStringLiteral("200"));
    // The child's text "MEDICO = 200" arrives wrapped in parentheses, which is what keeps a
    // condition with an OR in one piece.
    EXPECT_EQ(h->CurrentComplex(), "((MEDICO = 200))");
    EXPECT_EQ(rows(h, "MEDICO"), QStringList{"200"});
    EXPECT_EQ(labelColor(*w), ToQColor(clHighlightText));

    // The strip's own filter keeps it, and the child's control gives no field criterion.
    const QList<QRadioButton*> tipos = w->FiltrarTipo->findChildren<QRadioButton*>();
    ASSERT_EQ(tipos.size(), 3);
    // Provider 200 has a single entry, a prescription, so adding this type filter changes no row.
    tipos[2]->click();
    QApplication::processEvents();
    EXPECT_EQ(h->CurrentComplex(), "((MEDICO = 200))");
    EXPECT_EQ(rows(h, "TIPO"), QStringList{"0"});
    // Provider 200 has no annotation; zero rows prove that the strip's filter and the child's are
    // applied together.
    tipos[1]->click();
    QApplication::processEvents();
    EXPECT_EQ(h->Query->RecordCount(), 0);

    // Emptied, the child's filter goes.
    tipos[0]->click();
    press(estudios->Filtro->SearchEdit, QString());
    // An empty condition, not "((MEDICO = 0))": the fallback text of TextoFiltro() must not reach
    // the entity when the box is empty, or no entry would be shown.
    EXPECT_EQ(h->CurrentComplex(), "");
    // The three entries of patient 1; the fourth in the table is under patient 2.
    EXPECT_EQ(h->Query->RecordCount(), 3);
    EXPECT_EQ(labelColor(*w), ToQColor(clWindowText));
}

TEST_F(HistoriaWindow, TheFiltersOfTwoChildrenMustBothHold)
{
    DecoratorBroker().registerDecorator(QStringLiteral("HistoriaClinica"), &TFiltroEstudios::staticMetaObject);
    struct Unregister {
        ~Unregister() { DecoratorBroker().unregisterDecorator(QStringLiteral("HistoriaClinica"), &TFiltroEstudios::staticMetaObject); }
    } unregister;
    // The first class's script creates the table that the second class also reads.
    broker.addClass(TEntidadEstudioHCT::StaticClass());
    broker.addClass(TEntidadPendienteHCT::StaticClass());
    forms.addClass(TEstudioHCForm::StaticClass());
    forms.addClass(TPendienteHCForm::StaticClass());
    TEntidadPaciente* p = paciente();
    ASSERT_TRUE(p->Query->Locate(QStringLiteral("DNI"), 1));
    TEntidadHistoriaClinica* h = historia(p);
    auto w = window(h);
    ASSERT_TRUE(w);
    auto* estudios = qobject_cast<TEstudioHCForm*>(w->getChildForm(QStringLiteral("EstudioHC")));
    auto* pendientes = qobject_cast<TPendienteHCForm*>(w->getChildForm(QStringLiteral("PendienteHC")));
    ASSERT_TRUE(estudios && pendientes);
    // Two filters although the pending child adds no page: the filter does not depend on the tab.
    ASSERT_EQ(w->HijosFiltradores().size(), 2u);
    ASSERT_TRUE(estudios->Filtro && pendientes->Filtro);
    w->AFiltrar->Execute();
    QApplication::processEvents();

    // Patient 1: (provider 100, annotation), (200, prescription), (100, prescription).
    const auto shown = [&] {
        QStringList out;
        // Walks the entity's own query, so the order is checked along with the rows; the cursor
        // ends past the last one.
        for (h->Query->First(); !h->Query->Eof(); h->Query->Next())
            out << F(h, "MEDICO").AsString() + QLatin1Char(':') + F(h, "TIPO").AsString();
        return out;
    };
    // With 100 and 0 the condition has to read (MEDICO = 100) AND (TIPO = 0 OR MEDICO = 200),
    // which leaves 100:0. Without the inner brackets 200:0 would come in too. With 100 and 1 the
    // same rule leaves 100:1 alone.
    struct Case {
        const char* estudio;
        const char* pendiente;
        QStringList rows;
    } cases[] = {
        {"100", "", {"100:1", "100:0"}},           // one child alone, as before
        {"", "0", {"200:0", "100:0"}},             // the OR alone
        {"100", "0", {"100:0"}},                   // both: the OR stays inside its own condition
        {"100", "1", {"100:1"}},
        {"", "", {"100:1", "200:0", "100:0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.estudio) + " / " + c.pendiente);
        // Both boxes are written in every round, even with an empty text, so nothing typed for the
        // previous case survives. The rows are checked after the second one, when both values are
        // in place.
        press(estudios->Filtro->SearchEdit, QString::fromLatin1(c.estudio));
        press(pendientes->Filtro->SearchEdit, QString::fromLatin1(c.pendiente));
        EXPECT_EQ(shown(), c.rows) << h->CurrentComplex().toStdString();
    }
}

TEST_F(HistoriaWindow, PrintOptionsDialog)
{
    TOpcionesRHC d;
    EXPECT_EQ(d.RadioGroup1->title(), "Imprimir");
    const QList<QRadioButton*> items = d.RadioGroup1->findChildren<QRadioButton*>();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0]->text(), "Todo");
    EXPECT_EQ(items[1]->text(), "Elemento seleccionado");
    EXPECT_EQ(d.ItemIndex(), 0);
    EXPECT_EQ(d.Button1->text(), "&Aceptar");
    EXPECT_TRUE(d.Button1->isDefault());
    EXPECT_EQ(d.Button2->text(), "&Cancelar");
    // The same dialog is used for the three answers. Cancelling comes after item 1 was accepted,
    // so -1 has to come from the cancel itself and not from the item left selected.
    struct Case {
        int answer;
        int expected;
    } cases[] = {{0, 0}, {1, 1}, {-1, -1}};
    for (const Case& c : cases) {
        answerOptions(c.answer);
        EXPECT_EQ(d.Seleccionar(), c.expected) << c.answer;
        EXPECT_EQ(d.windowTitle(), "Opciones de Impresión");
    }
}

TEST_F(HistoriaWindow, PrintsEveryEntryOrTheSelectedOneAndNothingWhenCancelled)
{
    TEntidadPaciente* p = paciente();
    ASSERT_TRUE(p->Query->Locate(QStringLiteral("DNI"), 1));
    TEntidadHistoriaClinica* h = historia(p);
    ReportBroker().addClass(TRHistoriaClinica::StaticClass());
    struct Remove {
        // The report registry outlives the test as well, so the class is taken out on every way of
        // leaving it.
        ~Remove() { ReportBroker().removeClass(TRHistoriaClinica::StaticClass()); }
    } remove;
    QStringList names;
    ReportBroker().reportNames(QStringLiteral("HistoriaClinica"), &names);
    EXPECT_EQ(names, QStringList{"Básico"});
    auto w = window(h);
    ASSERT_TRUE(w);
    // The selected entry is the middle one of three, so a report that printed from the first row
    // or on to the last would be noticed.
    ASSERT_TRUE(h->Query->Locate(QStringLiteral("MEDICO"), 200));

    // Cancelled: no report is left and nothing is printed.
    answerOptions(-1);
    w->Imprimir(h);
    QApplication::processEvents();
    EXPECT_EQ(liveReport(), nullptr);
    // Cancelling must leave the user on the same entry.
    EXPECT_EQ(F(h, "MEDICO").AsInteger(), 200);

    answerOptions(1);
    // Prepares the report without printing it, which lets the test reach its printer and send the
    // output to a file first.
    w->SetUpReport();
    TRHistoriaClinica* report = liveReport();
    ASSERT_TRUE(report);
    EXPECT_TRUE(report->SoloActual());
    EXPECT_EQ(report->Entradas()->rangeEnd, RangeEnd::reCurrent);

    // The checks above need no external program and have already run; everything below reads the
    // PDF back as text.
    if (!qxtest::hasPdfToText()) GTEST_SKIP() << "pdftotext no está instalado";
    const auto print = [&](const char* name) {
        const QString pdf = QDir(qEnvironmentVariable("QX_TEST_TMP")).filePath(QString::fromLatin1(name));
        // A file left by an earlier run could pass for this one's output if printing failed.
        QFile::remove(pdf);
        report->Reporte->printer().setOutputFormat(QPrinter::PdfFormat);
        report->Reporte->printer().setOutputFileName(pdf);
        EXPECT_TRUE(report->Imprimir()) << report->Reporte->LastError().toStdString();
        const QStringList pages = qxtest::pdfPages(pdf);
        // Line breaks and runs of spaces depend on the page layout; collapsing them to single
        // spaces lets the expected phrases match.
        return pages.join(QLatin1Char('\n')).simplified();
    };
    QString text = print("historia-actual.pdf");
    for (const char* expected : {"Paciente: Acosta, Eva", "H. Clínica: 1001", "10/02/2024 11:00", "Receta", "Médico: Sosa, Raúl",
                                 "Amoxicilina 500"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected << "\n" << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("Control anual"))) << "only the selected entry";
    EXPECT_FALSE(text.contains(QStringLiteral("Vacunas"))) << "only this patient";
    // Printing one entry must not move the window's current row.
    EXPECT_EQ(F(h, "MEDICO").AsInteger(), 200);

    answerOptions(0);
    w->SetUpReport();
    // As the same object serves again, the selected-entry setting of the first print has to be
    // undone when everything is chosen.
    ASSERT_EQ(liveReport(), report) << "the one report of the class is kept";
    EXPECT_FALSE(report->SoloActual());
    text = print("historia-todo.pdf");
    for (const char* expected : {"05/01/2024 09:30", "Anotación", "Médico: Ibáñez, Laura", "Control anual", "Amoxicilina 500",
                                 "01/03/2024 08:15", "Ibuprofeno 400"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected << "\n" << text.toStdString();
    // The entry of 5 January must be printed before that of 1 March.
    EXPECT_LT(text.indexOf(QStringLiteral("Control anual")), text.indexOf(QStringLiteral("Ibuprofeno 400")));
    EXPECT_FALSE(text.contains(QStringLiteral("Vacunas")));
}

#include "HistoriaClinicaFormTest.moc"
