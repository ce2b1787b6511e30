// The built prestaciones.qx loaded beside the providers', patients', insurers' and
// odontograms' modules the way the host loads them: the module object, the catalogue window,
// the services window driven with the mouse and keys, and the odontogram printed with its
// services to PDF.
#include "modules/registry/pacientes/tests/ModuleHost.h"

#include "dental/prestaciones/UFOpcionesROdontograma.h"
#include "dental/prestaciones/UFPrestacionOdontologica.h"
#include "dental/prestaciones/UFPrestacionOdontologicaPaciente.h"
#include "dental/prestaciones/UOdontogramaPForm.h"

#include "dental/charts/Diente.h"
#include "dental/charts/OdontogramaDinamico.h"
#include "dental/charts/PanelOperaciones.h"
#include "dental/charts/UCuspelConfig.h"
#include "dental/charts/UDBOdontograma.h"
#include "dental/charts/UDEDBCarasFrame.h"

#include "framework/core/URelatedDataEntity.h"
#include "framework/views/UDEBaseForm.h"
#include "framework/views/UDESearchLookupFrame.h"
#include "framework/views/UFRBaseReport.h"
#include "moduleruntime/IEstatus.h"

#include "platform/db/DataSet.h"
#include "platform/db/SqlStatement.h"
#include "platform/report/Report.h"
#include "platform/report/ReportObjects.h"
#include "platform/report/tests/TestTable.h"
#include "platform/ui/Actions.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

using namespace qx;
using namespace pacientes_test;

namespace {

// A "v3" record of one operation on the teeth (state 1 to do, 2 done).
QString OpRecord(int type, std::initializer_list<int> teeth, int state = 1)
{
    // The parts are joined without separators, so the padding is what keeps them readable.
    // OpRecord(17, {11, 13}, 2) gives "v3", "00000000", "11111", count "0002", teeth "1113", type
    // "17", state "2" and the constant tail, 48 characters in all.
    QString r = QStringLiteral("v3" "00000000" "11111");
    r += QString::number(int(teeth.size())).rightJustified(4, u'0');
    for (int t : teeth) r += QString::number(t).rightJustified(2, u'0');
    return r + QString::number(type).rightJustified(2, u'0') + QString::number(state) +
           QStringLiteral("002" "000000FF" "1FFFFFFF" "00" "0");
}
QString Representation(const QString& done, const QString& todo)
{
    // The prefix counts the characters of the done record alone, which tells a reader where the
    // to-do record begins. For the bridge on 11 and 13 it is "00000048".
    return QString::number(done.size()).rightJustified(8, u'0') + done + todo;
}

// Window pictures and PDFs go to the directory named by QX_TEST_TMP, or to the system's temporary
// one when that variable is not set.
QString tmpPath(const QString& name) { return QDir(qEnvironmentVariable("QX_TEST_TMP", QDir::tempPath())).filePath(name); }

// Classes of another module's copy of a static library: by name, never by metaobject.
template <class T>
T* as(QObject* o, const char* className)
{
    // qobject_cast compares metaobject addresses, and a module that links its own copy of the
    // class has a different one, so it would return null here. The name must match exactly, so a
    // derived class is not accepted, and a null object gives null.
    return o && QLatin1String(o->metaObject()->className()) == QLatin1String(className) ? static_cast<T*>(o) : nullptr;
}

// Keeps the status texts in the order they arrive, so a test can look for one that a later text
// has replaced. With nothing recorded the index is -1, for which QStringList::value returns an
// empty string.
struct Status : IEstatus {
    QStringList texts;
    QString Estatus() const override { return texts.value(texts.size() - 1); }
    void SetEstatus(const QString& t) override { texts << t; }
    QString Imagen() const override { return {}; }
    void SetImagen(const QString&) override {}
};

// Loads the built modules into the host's brokers hostE, hostF and hostR and seeds one patient
// with one chart. Derived fixtures choose through setUpWith whether the insurers module is present
// and which dental module is loaded first.
class PrestacionModule : public ModuleHost<PacienteFixture> {
public:
    bool withInsurers = true;
    int dialogs = 0;

    void SetUp() override { setUpWith(true); }
    void setUpWith(bool insurers, bool servicesFirst = false)
    {
        withInsurers = insurers;
        // The base set-up comes first because the loads and the table creation below use its
        // brokers and database.
        ModuleHost<PacienteFixture>::SetUp();
        load(QX_PRESTADORES_MODULE);
        load(QX_PACIENTES_MODULE);
        if (insurers) load(QX_INSURERS_MODULE);
        // The services module is loaded on one side or the other of the odontograms module, never
        // both. The two orders let a test check that the winning classes do not depend on which
        // came last.
        if (servicesFirst) load(QX_PRESTACIONES_MODULE);
        load(QX_ODONTOGRAMAS_MODULE);
        if (!servicesFirst) load(QX_PRESTACIONES_MODULE);
        QStringList clases{"Prestador", "Paciente", "Odontograma", "PrestacionOdontologica", "PrestacionOdontograma"};
        // Without the insurers module nobody registers these two classes, so they are neither
        // requested nor given tables, and the insurer rows further down are skipped as well.
        if (insurers) clases << "ObraSocial" << "ObraSocialPaciente";
        for (const QString& clase : clases) {
            TDataEntity* e = hostE.getEntity(clase, TEntityType::etOther);
            ASSERT_TRUE(e) << clase.toStdString();
            data->CreateTable(e);
            hostE.releaseEntity(e);
        }
        exec("INSERT INTO Prestador (DNI, Apellido, Nombre, Matricula) VALUES (100, 'Ibáñez', 'Laura', 'M-1')");
        exec("INSERT INTO Prestador (DNI, Apellido, Nombre, Matricula) VALUES (200, 'Sosa', 'Raúl', 'M-2')");
        addRow(1, QStringLiteral("Acosta"), QStringLiteral("Eva"));
        if (insurers) {
            exec("INSERT INTO OSocial (Codigo, Descripcion) VALUES (8, 'Obra Social Norte')");
            exec("INSERT INTO OSocial (Codigo, Descripcion) VALUES (9, 'Obra Social Sur')");
            // Patient 1 is linked to two insurers, so that printing for one of them can be seen to
            // leave the other's services out.
            exec("INSERT INTO ROSP (Paciente, OSocial) VALUES (1, 8)");
            exec("INSERT INTO ROSP (Paciente, OSocial) VALUES (1, 9)");
        }
        exec("INSERT INTO Odontograma (Codigo, Paciente, Fecha, Medico, Obs) VALUES (1, 1, '2024-01-05', 100, 'Notas 1')");
        // Chart 1 was inserted with an explicit code, so the sequence is moved past it to keep a
        // generated code from colliding.
        exec("SET GENERATOR scOdontograma TO 1");
        exec(QStringLiteral("INSERT INTO PrestacionO (Codigo, Descripcion, TipoOperacion, Representacion) VALUES "
                            "(5, 'Obturación', 1, '%1')")
                 .arg(Representation(OpRecord(1, {11}, 2), OpRecord(1, {11}))));
        exec(QStringLiteral("INSERT INTO PrestacionO (Codigo, Descripcion, TipoOperacion, Representacion) VALUES "
                            "(6, 'Puente', 17, '%1')")
                 .arg(Representation(OpRecord(17, {11, 13}, 2), OpRecord(17, {11, 13}))));
        // Drops whatever set-up reported, so that a test sees just the messages of its own steps.
        messages.clear();
    }
    void TearDown() override
    {
        // Entities go back before the base teardown, while hostE and the module code behind them
        // are still in place.
        for (TDataEntity* e : kept) hostE.releaseEntity(e);
        kept.clear();
        ModuleHost<PacienteFixture>::TearDown();
        // The colour page is shared by the whole process, and a module makes it only when there is
        // none. Left alive, it would change what HasConfigForm answers in the next test. Deleting
        // a null pointer does nothing.
        delete ConfigCuspelForm();
    }
    // A member declared here hides the base's overloads of the same name, so both forms are
    // declared again and forwarded. The literal form decodes UTF-8, which names such as 'Ibáñez'
    // need.
    void exec(const char* sql) { PacienteFixture::exec(QString::fromUtf8(sql)); }
    void exec(const QString& sql) { PacienteFixture::exec(sql); }
    // A committed service row of odontogram 1.
    void addService(int numero, int operacion, int diente, int osocial, const char* obs = "")
    {
        // The drawing is copied from the catalogue row, so an unknown operacion inserts nothing.
        // Insurer 0 is stored as NULL, while tooth 0 is stored as it is and stands for the whole
        // mouth. The patient is fixed at 1, the owner of chart 1.
        exec(QStringLiteral("INSERT INTO OpOdontograma (Odontograma, Numero, Fecha, Medico, Operacion, Paciente, OSocial, "
                            "Diente, Caras, Representacion, Obs) SELECT 1, %1, '2024-02-01', 100, %2, 1, %3, %4, '', "
                            "Representacion, '%5' FROM PrestacionO WHERE Codigo = %2")
                 .arg(numero)
                 .arg(operacion)
                 .arg(osocial ? QString::number(osocial) : QStringLiteral("NULL"))
                 .arg(diente)
                 .arg(QString::fromUtf8(obs)));
        // Leaves the sequence at the number just used, so a service added through the window gets
        // a later one. Calls should therefore pass rising numbers.
        exec(QStringLiteral("SET GENERATOR genNumeroPO TO %1").arg(numero));
    }
    TDataEntity* get(const char* clase, TEntityType use = TEntityType::etMain)
    {
        // A missing entity is recorded as a failure but the test goes on, so null can be returned.
        // Whatever is returned stays in kept until TearDown releases it.
        TDataEntity* e = hostE.getEntity(QString::fromLatin1(clase), use);
        EXPECT_TRUE(e) << clase;
        if (e) kept << e;
        return e;
    }
    TRelatedDataEntity* odontograma()
    {
        auto* p = qobject_cast<TRelatedDataEntity*>(get("Paciente"));
        if (!p->Active()) p->Open();
        // The chart is filtered by the patient's current row, so the patient has to be located
        // before the chart is opened and searched.
        EXPECT_TRUE(p->Query->Locate(QStringLiteral("DNI"), 1));
        auto* o = qobject_cast<TRelatedDataEntity*>(get("Odontograma"));
        o->SetFilterParent(p);
        if (!o->Active()) o->Open();
        EXPECT_TRUE(o->Query->Locate(QStringLiteral("CODIGO"), 1));
        return o;
    }
    TRelatedDataEntity* servicios(TRelatedDataEntity* o)
    {
        auto* s = qobject_cast<TRelatedDataEntity*>(get("PrestacionOdontograma"));
        // The parent filter and the lookups are set before opening, so the first rows read already
        // come under this chart and with their looked-up names.
        s->SetFilterParent(o);
        s->SetDoCalcLookups(true);
        if (!s->Active()) s->Open();
        return s;
    }
    // Answers the next options dialog: -1 cancels, 0 "Todo", 1 "Obra Social:" with the insurer
    // code typed (empty: none found).
    void answerOptions(int item, const QString& osocial = {}, bool notes = false)
    {
        QTimer::singleShot(0, [this, item, osocial, notes] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = as<TOpcionesROdontograma>(w, "TOpcionesROdontograma"); d && d->isVisible()) {
                    ++dialogs;
                    if (dialogs == 1) d->grab().save(tmpPath(QStringLiteral("prestaciones-opciones.png")));
                    if (item < 0) {
                        d->Button2->click();
                        return;
                    }
                    d->SetItemIndex(item);
                    if (!osocial.isEmpty()) {
                        d->DESearchLookupFrame1->SearchLookup->setFocus();
                        QTest::keyClicks(d->DESearchLookupFrame1->SearchLookup, osocial);
                        QTest::keyClick(d->DESearchLookupFrame1->SearchLookup, Qt::Key_Return);
                    }
                    d->CheckBox1->setChecked(notes);
                    d->Button1->click();
                    return;
                }
        });
    }
    QList<TDataEntity*> kept;
};

QStringList lines(const QString& pdf)
{
    // simplified trims a line and folds runs of blanks into one, so the gaps that text extraction
    // leaves between columns do not matter: "Paciente:   Acosta, Eva" is compared as "Paciente:
    // Acosta, Eva".
    QStringList out;
    for (const QString& page : qxtest::pdfPages(pdf))
        for (const QString& l : page.split(QLatin1Char('\n')))
            if (!l.trimmed().isEmpty()) out << l.simplified();
    return out;
}

}  // namespace

// ---- The module object ----------------------------------------------------------------------

// Loaded after or before the odontograms module, the services' classes win, and only the
// module whose caption the colour page got offers it.
class PrestacionModuleOrder : public PrestacionModule, public ::testing::WithParamInterface<bool> {
public:
    // The parameter is servicesFirst: true loads the services module before the odontograms
    // module, false after it.
    void SetUp() override { setUpWith(true, GetParam()); }
};

TEST_P(PrestacionModuleOrder, NewerClassesAndOneColourPage)
{
    // A plain request by entity name must resolve to the services module's class in both load
    // orders. The window and the report below are checked the same way, the report by asking for
    // the newest registered one.
    TDataEntity* o = get("Odontograma", TEntityType::etOther);
    ASSERT_TRUE(o);
    EXPECT_EQ(o->ClassType()->ClassName(), "TEntidadOdontogramaPrestacion");
    std::unique_ptr<TDEBaseForm> form = hostF.getForm(QStringLiteral("Odontograma"), TEntityType::etOther);
    ASSERT_TRUE(form);
    EXPECT_EQ(form->FormClassType()->ClassName(), "TOdontogramaPrestacionForm");
    std::unique_ptr<TFRBaseReport> report = hostR.getReport(QStringLiteral("Odontograma"), TReportUse::ruNewest);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->ClassType()->ClassName(), "TROdontogramaPrestacion");
    EXPECT_DOUBLE_EQ(report->ClassType()->Version(), 1.01);
    for (const char* clase : {"PrestacionOdontologica", "PrestacionOdontograma"}) {
        std::unique_ptr<TDEBaseForm> w = hostF.getForm(QString::fromLatin1(clase), TEntityType::etOther);
        EXPECT_TRUE(w) << clase;
    }
    // The two dental modules are the last two loaded.
    ASSERT_GE(modules.size(), 2u);
    // Each module says whether it made the shared page. The first one loaded finds none and makes
    // it; the second finds it there and answers false, so a host asking both would offer a single
    // page.
    const bool last = modules.back()->get<module::BoolFn>("HasConfigForm")();
    const bool before = modules[modules.size() - 2]->get<module::BoolFn>("HasConfigForm")();
    EXPECT_TRUE(before) << "the first dental module made the page";
    EXPECT_FALSE(last);
    ASSERT_TRUE(ConfigCuspelForm());
    EXPECT_EQ(ConfigCuspelForm()->windowTitle(), "Odontogramas") << "the odontograms module names it in any order";
}

// The generator turns the parameter into a readable suffix, so a failure names the load order
// instead of a number.
INSTANTIATE_TEST_SUITE_P(Orden, PrestacionModuleOrder, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "PrestacionesPrimero" : "OdontogramasPrimero"; });

// Alone: the status text, the name, the seven classes registered and all gone after Detach.
TEST(PrestacionModuleObject, StatusNameAndClasses)
{
    test::app();
    // A page left by an earlier test would stop this module from making its own, and both
    // HasConfigForm and the title below depend on that.
    delete ConfigCuspelForm();
    TEntityBroker e;
    TDEFormBroker f;
    TDEReportBroker r;
    // The setters return the previous global brokers, which are kept so they can be put back at
    // the end of the test.
    TEntityBroker* pe = SetEntityBroker(&e);
    TDEFormBroker* pf = SetFormBroker(&f);
    TDEReportBroker* pr = SetReportBroker(&r);
    {
        // The inner scope ends the module's life before the final counts, which can then show that
        // its classes were taken out of e, f and r.
        LoadedModule m;
        QString error;
        ASSERT_TRUE(m.lib.Load(QString::fromUtf8(QX_PRESTACIONES_MODULE), error)) << error.toStdString();
        // During Attach the globals point at the probe brokers while e, f and r are passed as
        // arguments. The counts below therefore show what was registered through the arguments.
        SetEntityBroker(m.probeE.get());
        SetFormBroker(m.probeF.get());
        SetReportBroker(m.probeR.get());
        Status status;
        m.get<module::AttachFn>("Attach")(&e, &f, &r, &status, nullptr);
        SetEntityBroker(&e);
        SetFormBroker(&f);
        SetReportBroker(&r);
        EXPECT_TRUE(status.texts.contains(QStringLiteral("Creando pantallas: TConfigCuspelForm")));
        EXPECT_TRUE(m.get<module::BoolFn>("HasConfigForm")());
        ASSERT_TRUE(ConfigCuspelForm());
        // With no odontograms module around, the page carries this module's own title. When both
        // are loaded the title is "Odontogramas".
        EXPECT_EQ(ConfigCuspelForm()->windowTitle(), "Prestaciones");
        QString name;
        m.get<module::ModuleNameFn>("ModuleName")(&name);
        EXPECT_EQ(name, "PrestacionesO 1.0");
        QStringList entities;
        for (int i = 0; i < e.ClassCount(); ++i) entities << e.GetClass(i)->ClassName();
        // The lists are compared element by element, so the order of registration counts as well
        // as the names.
        EXPECT_EQ(entities, (QStringList{"TEntidadOdontogramaPrestacion", "TEntidadPrestacionOdontologica",
                                         "TEntidadPrestacionOdontograma"}));
        EXPECT_EQ(f.ClassCount(), 3);
        std::unique_ptr<TDEBaseForm> w = f.getForm(QStringLiteral("PrestacionOdontograma"), TEntityType::etOther);
        ASSERT_TRUE(w);
        EXPECT_EQ(w->FormClassType()->ClassName(), "TPrestacionOdontologicaPacienteForm");
        // The window's code lives in the module, so the window is destroyed here, before the
        // entities are cleaned and the module goes.
        w.reset();
        EXPECT_EQ(r.reportCount(QStringLiteral("Odontograma")), 1);
        // Entities still held by the broker were created by the module's classes, so they are
        // destroyed while that code is loaded. A class without broker data is passed over.
        for (int i = 0; i < e.ClassCount(); ++i)
            if (TBrokerData* d = e.findData(e.GetClass(i)->Clase())) d->CleanEntities();
    }
    SetEntityBroker(&e);
    SetFormBroker(&f);
    SetReportBroker(&r);
    EXPECT_EQ(e.ClassCount(), 0);
    EXPECT_EQ(f.ClassCount(), 0);
    EXPECT_EQ(r.reportCount(QStringLiteral("Odontograma")), 0);
    // e, f and r are locals of this test. The previous brokers are restored before they go out of
    // scope, otherwise the globals would point at destroyed objects.
    SetEntityBroker(pe);
    SetFormBroker(pf);
    SetReportBroker(pr);
    delete ConfigCuspelForm();
}

// ---- The catalogue window -------------------------------------------------------------------

TEST_F(PrestacionModule, CatalogueWindowDrawsTheServiceAndRefusesAnOverlongDrawing)
{
    // Custom operations are shared by the process, so the list is emptied before and after the
    // test. The long one is added before the window is built, so that the palette offers it to
    // pick(otOther).
    ClearCustomOps();
    // A representation of many members and a text: its record does not fit the column twice.
    AddCustomOp(TOtherType{otCirculo, otLineaH, otLineaV, otDobleLineaH, otDobleLineaV, otLineaD, otLineaDI, otDiagonales,
                           otLleno, otZigzag, otVZigzag, otPerimetro, otTrianguloArriba, otTrianguloAbajo},
                QStringLiteral("Representación de muchos miembros con un texto largo"), otpCenter);
    TDataEntity* catalogo = get("PrestacionOdontologica");
    catalogo->Open();
    std::unique_ptr<TDEBaseForm> form = hostF.getForm(QStringLiteral("PrestacionOdontologica"), TEntityType::etOther);
    ASSERT_TRUE(form);
    EXPECT_EQ(form->windowTitle(), "Prestaciones Odontológicas");
    form->SetDataEntity(catalogo);
    form->resize(760, 560);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    auto* editor = form->findChild<TDBPrestacion*>(QStringLiteral("DBPrestacion1"));
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->DataSource(), catalogo->Source.get());

    // At the default font the palette shows its list and its three state rows whole.
    const int designed = editor->height();
    const QList<QRadioButton*> rows = editor->OpManager()->findChildren<QRadioButton*>();
    ASSERT_EQ(rows.size(), 3);
    for (QRadioButton* b : rows) EXPECT_GE(b->height(), b->sizeHint().height()) << b->text().toStdString();

    // The previews follow the control's width.
    for (int w : {300, 451, 720}) {
        editor->resize(w, editor->height());
        QApplication::processEvents();
        // Both sizes use integer division. A contents width of 300 gives previews of 300 / 3 = 100
        // and a tooth size of 66, because 100 / 3 is cut to 33 before it is doubled. With 451 the
        // previews are 150 wide and the tooth size is 100.
        const int models = editor->contentsRect().width() / 3;
        EXPECT_EQ(editor->ModelsWidth(), models) << w;
        EXPECT_EQ(editor->SizeDiente(), (models / 3) * 2) << w;
    }
    editor->resize(720, designed);

    // Drawing a bridge in the to-do preview makes it the service's operation type.
    ASSERT_TRUE(catalogo->Query->Locate(QStringLiteral("CODIGO"), 5));
    catalogo->Query->Edit();
    TListaOperaciones* list = editor->OpManager()->OpsList();
    // Selects the palette row by the operation type of its sample, so the test does not depend on
    // the order of the list. It returns false when the type is not offered, which the ASSERT
    // around the call turns into a failure.
    auto pick = [&](TOperationType type) {
        for (int i = 0; i < list->SampleCount(); ++i)
            if (list->Sample(i)->OperationType() == type) {
                list->setCurrentRow(i);
                return true;
            }
        return false;
    };
    ASSERT_TRUE(pick(otUnion));
    // The click applies the operation selected in the palette. The field must change at once,
    // while the row is still being edited, and the table only after Post.
    QTest::mouseClick(editor->ActModel(), Qt::LeftButton, {}, editor->ActModel()->rect().center());
    EXPECT_EQ(catalogo->Query->FieldByName(QStringLiteral("TipoOperacion")).AsInteger(), int(otUnion));
    catalogo->Query->Post();
    EXPECT_EQ(column("SELECT TipoOperacion FROM PrestacionO WHERE Codigo = 5"), QStringList{QString::number(int(otUnion))});

    // The long representation in both previews: refused whole, the row still in edit.
    catalogo->Query->Edit();
    ASSERT_TRUE(pick(otOther));
    // The column holds both drawings behind one length prefix, so the long operation is put in
    // both previews to make the combined text exceed it.
    for (TModeloPrestacion* model : {editor->ActModel(), editor->PrevModel()}) {
        model->setFocus();
        QTest::mouseClick(model, Qt::LeftButton, {}, model->rect().center());
    }
    // Makes sure the click really left a drawing in the second preview; without it the refusal
    // below could be tested with too short a text.
    ASSERT_EQ(editor->PrevModel()->OpCount(), 1);
    form->grab().save(tmpPath(QStringLiteral("prestaciones-catalogo.png")));
    // The stored text is read before Post, so the check afterwards can show that nothing was
    // written, not even a shortened drawing.
    const QString before = column("SELECT Representacion FROM PrestacionO WHERE Codigo = 5").value(0);
    messages.clear();
    EXPECT_ANY_THROW(catalogo->Query->Post());
    EXPECT_TRUE(texts().join("|").contains(QStringLiteral("demasiado larga"))) << texts().join("|").toStdString();
    EXPECT_EQ(catalogo->Source->State(), DataSetState::Edit);
    EXPECT_EQ(column("SELECT Representacion FROM PrestacionO WHERE Codigo = 5").value(0), before);
    // A refused Post leaves the row in edit, so the change is dropped here before the preference
    // checks go on.
    catalogo->Query->Cancel();

    // The drawing's height is a preference; a stored value that is no number keeps it, one
    // below what the palette needs gives that.
    editor->resize(editor->width(), designed + 30);
    form->SavePrefs();
    QString v;
    ASSERT_TRUE(prefs.Load(form->objectName(), QStringLiteral("RepHeight"), v));
    EXPECT_EQ(v, QString::number(designed + 30));
    // Stores "alto" and then "40" in turn. The first cannot be read as a number, so the height
    // stays at designed + 30; the second is below the minimum, so the height becomes designed.
    prefs.Save(form->objectName(), QStringLiteral("RepHeight"), QStringLiteral("alto"));
    form->LoadPrefs();
    EXPECT_EQ(editor->height(), designed + 30);
    prefs.Save(form->objectName(), QStringLiteral("RepHeight"), QStringLiteral("40"));
    form->LoadPrefs();
    EXPECT_EQ(editor->height(), designed);
    // The window goes first, because its palette lists the custom operations that are cleared
    // next.
    form.reset();
    ClearCustomOps();
}

// ---- The services window --------------------------------------------------------------------

namespace {

// The point is worked out from the tooth's drawn area at the moment of the click, so it stays
// right after the chart is resized. The tooth must exist on the chart, since the result is used
// without a check.
QPoint toothAt(TOdontograma& chart, int tooth) { return chart.DienteByNumber(tooth)->Comp().ToQRect().center(); }

}  // namespace


// Tab goes down the edit area as it is drawn: after the service, the tooth, the last tooth
// and the faces, then who performed it, and the notes last; a tooth typed there is stored.
TEST_F(PrestacionModule, TabFollowsTheServicesEditAreaTopToBottom)
{
    TRelatedDataEntity* o = odontograma();
    TRelatedDataEntity* s = servicios(o);
    std::unique_ptr<TDEBaseForm> form = hostF.getForm(QStringLiteral("PrestacionOdontograma"), TEntityType::etOther);
    ASSERT_TRUE(form);
    form->SetDataEntity(s);
    form->resize(900, 720);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    form->activateWindow();
    // The test follows the keyboard focus, which is dependable only once the window is active, so
    // it waits for that and not just for the window to be shown.
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    QTest::keyClick(form.get(), Qt::Key_A, Qt::ControlModifier);
    QApplication::processEvents();
    ASSERT_EQ(s->Query->State(), DataSetState::Insert);
    // The frame (or group) each control reached with Tab belongs to.
    const auto place = [&]() -> QString {
        for (QWidget* w = QApplication::focusWidget(); w && w != form.get(); w = w->parentWidget())
            if (w->objectName().startsWith(QLatin1String("DEFrame")) || w->objectName() == QLatin1String("DienteFrame") ||
                w->objectName() == QLatin1String("DEDBEditFrame2") || w->objectName() == QLatin1String("DEDBCarasFrame1") ||
                w->objectName() == QLatin1String("GroupBox1"))
                return w->objectName();
        return {};
    };
    QStringList visited;
    // The limit of 30 keeps a broken tab order from looping for ever. A place is noted only when
    // it differs from the last one, so leaving a frame and coming back to it would appear twice
    // and fail the comparison.
    for (int k = 0; k < 30 && place() != QLatin1String("DEFrameOBS"); ++k) {
        if (visited.isEmpty() || visited.last() != place()) visited << place();
        QWidget* f = QApplication::focusWidget();
        // The code is typed only in the frame's DBEdit1, not in the other controls Tab may reach
        // there.
        if (place() == QLatin1String("DEFrameOPERACION") && f->objectName() == QLatin1String("DBEdit1")) QTest::keyClicks(f, "5");
        if (place() == QLatin1String("DienteFrame")) QTest::keyClicks(f, "11");
        QTest::keyClick(f, Qt::Key_Tab);
        QApplication::processEvents();
    }
    // The loop stops on reaching the notes and before recording them, so the last place is added
    // here.
    visited << place();
    EXPECT_EQ(visited, QStringList({"DEFrameFECHA", "DEFrameMEDICO", "DEFrameOSOCIAL", "DEFrameOPERACION", "DienteFrame",
                                    "DEDBEditFrame2", "DEDBCarasFrame1", "GroupBox1", "DEFrameOBS"}));
    EXPECT_EQ(s->Query->FieldByName(QStringLiteral("DIENTE")).AsInteger(), 11);
    // A question raised while the window closes the edit is answered No, and the new row must be
    // stored all the same, with service 5 on tooth 11.
    answer = mrNo;
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F4, Qt::ControlModifier);
    QApplication::processEvents();
    EXPECT_EQ(column("SELECT Operacion || ' ' || Diente FROM OpOdontograma"), QStringList{"5 11"});
}

TEST_F(PrestacionModule, ServicesWindowChartClicksFacesAndPerformed)
{
    // Service 1 is a planned circle on tooth 11 for insurer 8, and service 2 a planned bridge on
    // tooth 21 without insurer. The clicks, the insurer check and the performed check below rely
    // on these values.
    addService(1, 5, 11, 8);
    addService(2, 6, 21, 0);
    TRelatedDataEntity* o = odontograma();
    TRelatedDataEntity* s = servicios(o);
    std::unique_ptr<TDEBaseForm> form = hostF.getForm(QStringLiteral("PrestacionOdontograma"), TEntityType::etOther);
    ASSERT_TRUE(form);
    EXPECT_EQ(form->windowTitle(), "Prestaciones Odontológicas Paciente");
    form->SetDataEntity(s);
    form->resize(900, 720);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    auto* chart = form->findChild<TDBViewOdontograma*>(QStringLiteral("DBOdontograma1"));
    auto* name = form->findChild<QLabel*>(QStringLiteral("DBText1"));
    auto* caras = form->findChild<TDEDBCarasFrame*>(QStringLiteral("DEDBCarasFrame1"));
    auto* box = form->findChild<QGroupBox*>(QStringLiteral("GroupBox1"));
    auto* check = box ? box->findChild<QCheckBox*>(QStringLiteral("CheckBox1")) : nullptr;
    ASSERT_TRUE(chart && name && caras && box && check);
    EXPECT_EQ(name->text(), "Acosta, Eva") << "the odontogram's patient";
    // Reads the field of the current row at each call, so the same expression follows the row when
    // Locate or a click moves it.
    auto F = [&](const char* n) -> Field& { return s->Query->FieldByName(QString::fromLatin1(n)); };

    // Browsing, a click on a tooth finds its first service.
    ASSERT_TRUE(s->Query->Locate(QStringLiteral("NUMERO"), 1));
    QTest::mouseClick(chart, Qt::LeftButton, {}, toothAt(*chart, 21));
    EXPECT_EQ(F("NUMERO").AsInteger(), 2);
    QTest::mouseClick(chart, Qt::LeftButton, {}, toothAt(*chart, 11));
    EXPECT_EQ(F("NUMERO").AsInteger(), 1);

    // Editing the bridge: the first click its tooth, the next its last tooth, a third again its
    // tooth.
    ASSERT_TRUE(s->Query->Locate(QStringLiteral("NUMERO"), 2));
    s->Query->Edit();
    // The row starts on tooth 21, and -1 stands for a last tooth that must be NULL. Clicking 22
    // gives 22 and NULL, clicking 24 keeps 22 and sets the last tooth to 24, and clicking 25
    // replaces the first tooth while 24 stays.
    struct Click {
        int tooth, diente, auxiliar;
    } clicks[] = {{22, 22, -1}, {24, 22, 24}, {25, 25, 24}};
    for (const Click& c : clicks) {
        QTest::mouseClick(chart, Qt::LeftButton, {}, toothAt(*chart, c.tooth));
        EXPECT_EQ(F("DIENTE").AsInteger(), c.diente) << c.tooth;
        if (c.auxiliar > 0) EXPECT_EQ(F("DIENTEAUXILIAR").AsInteger(), c.auxiliar) << c.tooth;
        else EXPECT_TRUE(F("DIENTEAUXILIAR").IsNull()) << c.tooth;
    }
    EXPECT_EQ(caras->DBCarasCheck1->NumeroDiente(), 25) << "the faces follow the tooth";
    // Nothing of the clicks is stored, so the bridge is back on tooth 21 for the steps that
    // follow.
    s->Query->Cancel();

    // A double click while editing toggles the focused face of the tooth, twice back.
    ASSERT_TRUE(s->Query->Locate(QStringLiteral("NUMERO"), 1));
    s->Query->Edit();
    // The values are trimmed so that blanks around the stored faces do not count as a change. The
    // tooth double-clicked is the row's own, so the test looks at its faces and not at a move to
    // another tooth.
    const QString before = F("CARAS").AsString().trimmed();
    QTest::mouseDClick(chart, Qt::LeftButton, {}, toothAt(*chart, 11));
    const QString once = F("CARAS").AsString().trimmed();
    EXPECT_NE(once, before);
    QTest::mouseDClick(chart, Qt::LeftButton, {}, toothAt(*chart, 11));
    EXPECT_EQ(F("CARAS").AsString().trimmed(), before);

    // Marked performed in the edit: now, by the planning provider; again: planned.
    auto* realizar = form->findChild<TAction*>(QStringLiteral("ARealizar"));
    ASSERT_TRUE(realizar);
    realizar->Update();  // what the idle update does
    ASSERT_TRUE(check->isEnabled());
    // A check box reacts on its indicator and its label, not over its full width, so a click in
    // the middle of a wide one could miss. Eight pixels from the left edge hits the indicator.
    const QPoint box1(8, check->height() / 2);  // on the box itself
    QTest::mouseClick(check, Qt::LeftButton, {}, box1);
    // The date and the performer are set and cleared together. The performer is 100 because
    // addService plans its rows for that provider.
    EXPECT_FALSE(F("REALIZADA").IsNull());
    EXPECT_EQ(F("REALIZADOR").AsInteger(), 100);
    EXPECT_TRUE(check->isChecked());
    QTest::mouseClick(check, Qt::LeftButton, {}, box1);
    EXPECT_TRUE(F("REALIZADA").IsNull());
    EXPECT_TRUE(F("REALIZADOR").IsNull());
    s->Query->Cancel();

    // Passing through the insurer's code while editing keeps the insurer, whose name is only
    // worked out by the lookups.
    ASSERT_TRUE(s->Query->Locate(QStringLiteral("NUMERO"), 1));
    s->Query->Edit();
    QWidget* osocial = form->findChild<QWidget*>(QStringLiteral("DEFrameOSOCIAL"));
    ASSERT_TRUE(osocial);
    auto* code = osocial->findChild<QLineEdit*>(QStringLiteral("DBEdit1"));
    ASSERT_TRUE(code);
    code->setFocus();
    QApplication::processEvents();
    QTest::keyClick(code, Qt::Key_Tab);
    QApplication::processEvents();
    EXPECT_EQ(F("OSOCIAL").AsInteger(), 8);
    s->Query->Post();
    EXPECT_EQ(column("SELECT OSocial FROM OpOdontograma WHERE Numero = 1"), QStringList{"8"});

    // Ctrl+R while browsing: performed and stored; the action then offers the reverse.
    auto* realizacion = form->findChild<TAction*>(QStringLiteral("ARealizacion"));
    ASSERT_TRUE(realizacion);
    realizacion->Update();
    // The caption names the state the action would set, not the one the row is in: "Realizada" on
    // a planned row, "No Realizada" once it is performed.
    EXPECT_EQ(realizacion->Caption(), "Realizada");
    QTest::keyClick(form.get(), Qt::Key_R, Qt::ControlModifier);
    // Being back in Browse shows that the shortcut opened the edit and posted it by itself; the
    // table is then read to confirm the performer.
    EXPECT_EQ(s->Source->State(), DataSetState::Browse);
    EXPECT_EQ(column("SELECT Realizador FROM OpOdontograma WHERE Numero = 1"), QStringList{"100"});
    realizacion->Update();
    EXPECT_EQ(realizacion->Caption(), "No Realizada");
    form->grab().save(tmpPath(QStringLiteral("prestaciones-paciente.png")));

    // A row whose provider was deleted (Medico 0) is performed too, by nobody yet.
    exec("UPDATE OpOdontograma SET Medico = 0 WHERE Numero = 2");
    // The provider was changed by SQL behind the open data set, so it is reopened to read the new
    // value. Reopening loses the position, hence the second Locate.
    s->Close();
    s->Open();
    ASSERT_TRUE(s->Query->Locate(QStringLiteral("NUMERO"), 2));
    realizacion->Update();
    QTest::keyClick(form.get(), Qt::Key_R, Qt::ControlModifier);
    EXPECT_EQ(s->Source->State(), DataSetState::Browse);
    // The query joins a performed flag and the performer. "1|" means the date is set and the
    // performer is NULL; a provider 0 copied as it stands would give "1|0".
    EXPECT_EQ(column("SELECT IIF(Realizada IS NULL, 0, 1) || '|' || COALESCE(Realizador, '') FROM OpOdontograma WHERE Numero = 2"),
              QStringList{"1|"});

    // Ctrl+F9 shrinks the performer's box; the state and the chart's height survive a reopen.
    QTest::keyClick(form.get(), Qt::Key_F9, Qt::ControlModifier);
    EXPECT_EQ(box->height(), 26);
    chart->resize(chart->width(), 200);
    form->SavePrefs();
    // Destroying the window also destroys its controls, so box and chart are looked up again in
    // the new one. The entity may have been closed with the window and is reopened if needed.
    form.reset();
    form = hostF.getForm(QStringLiteral("PrestacionOdontograma"), TEntityType::etOther);
    if (!s->Active()) s->Open();
    form->SetDataEntity(s);
    form->LoadPrefs();
    box = form->findChild<QGroupBox*>(QStringLiteral("GroupBox1"));
    chart = form->findChild<TDBViewOdontograma*>(QStringLiteral("DBOdontograma1"));
    EXPECT_EQ(box->height(), 26);
    EXPECT_EQ(chart->height(), 200);
    QTest::keyClick(form.get(), Qt::Key_F9, Qt::ControlModifier);
    EXPECT_EQ(box->height(), 90);
    form.reset();

    // The entity outlives the windows: validating a tooth after they closed reaches no window.
    if (!s->Active()) s->Open();
    // Setting the tooth runs the entity's validation, which a window listens to in order to update
    // its faces. With both windows gone the value must still be accepted, and a window opened
    // later must be notified again, as tooth 13 shows.
    s->Query->Edit();
    EXPECT_NO_THROW(F("DIENTE").SetAsInteger(12));
    EXPECT_EQ(F("DIENTE").AsInteger(), 12);
    s->Query->Cancel();
    std::unique_ptr<TDEBaseForm> second = hostF.getForm(QStringLiteral("PrestacionOdontograma"), TEntityType::etOther);
    if (!s->Active()) s->Open();
    second->SetDataEntity(s);
    s->Query->Edit();
    F("DIENTE").SetAsInteger(13);
    EXPECT_EQ(second->findChild<TDEDBCarasFrame*>(QStringLiteral("DEDBCarasFrame1"))->DBCarasCheck1->NumeroDiente(), 13);
    s->Query->Cancel();
    second.reset();
}

// ---- Printing an odontogram with its services -----------------------------------------------

namespace {

// What a user clicks is what it shows: each button where it is drawn, the insurer search on the
// second item's row inside the group, the notes check box below.
void expectLaidOut(TOpcionesROdontograma& d)
{
    EXPECT_EQ(d.windowTitle(), "Opciones de Impresión");
    for (QPushButton* b : {d.Button1, d.Button2})
        EXPECT_EQ(d.childAt(b->mapTo(&d, b->rect().center())), b) << b->text().toStdString();
    EXPECT_FALSE(d.Button1->geometry().intersects(d.Button2->geometry()));
    QRadioButton* second = nullptr;
    for (QRadioButton* r : d.RadioGroup1->findChildren<QRadioButton*>())
        if (r->text() == QLatin1String("Obra Social:")) second = r;
    // This ends the helper alone, not the test that called it; the remaining layout checks are
    // skipped and the print goes on.
    ASSERT_TRUE(second);
    QWidget* search = d.DESearchLookupFrame1;
    EXPECT_TRUE(search->isVisible());
    // The search frame and the radio button share the group's coordinates, so their positions
    // compare directly: the frame starts after the button's text and ends on the same bottom line.
    // The check box is mapped to the dialog before it is compared with the group.
    EXPECT_GE(search->x(), second->x() + second->sizeHint().width());
    EXPECT_EQ(search->geometry().bottom(), second->geometry().bottom());
    EXPECT_TRUE(d.RadioGroup1->rect().contains(search->geometry()));
    for (QWidget* edit : {static_cast<QWidget*>(d.DESearchLookupFrame1->SearchLookup),
                          static_cast<QWidget*>(d.DESearchLookupFrame1->SearchEdit)}) {
        EXPECT_TRUE(edit->isVisible());
        EXPECT_GE(edit->height(), edit->sizeHint().height());
        EXPECT_TRUE(search->rect().contains(edit->geometry())) << edit->objectName().toStdString();
    }
    EXPECT_GE(d.CheckBox1->mapTo(&d, QPoint(0, 0)).y(), d.RadioGroup1->geometry().bottom());
}

// Plays the user through a print: answers the options dialog (unless item is -2: none is
// expected), then saves the preview's pages to a PDF and closes it. The PDF's lines, empty
// when nothing was shown.
struct PrintRun {
    // One object serves one print. The caller sets the first fields, with a negative item meaning
    // Cancel, and reads previewed, dialogs and nombre after run.
    PrestacionModule* t;
    int item;
    QString osocial;
    bool notes;
    QString pdf;
    bool previewed = false;
    int dialogs = 0;
    QString nombre;  // the insurer's name the dialog showed beside the typed code
    QStringList run(TDEBaseForm* form, TDataEntity* o)
    {
        // An earlier print may have left a file at the same path; removing it keeps its text from
        // being read as the result of this one.
        QFile::remove(pdf);
        QTimer timer;
        timer.setInterval(20);
        int ticks = 0;
        QObject::connect(&timer, &QTimer::timeout, [this, &ticks] {
            // Never hang: an unexpected window is closed after a while.
            if (++ticks > 250)
                if (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                    ADD_FAILURE() << "unexpected window " << modal->metaObject()->className();
                    modal->reject();
                    return;
                }
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (!w->isVisible()) continue;
                // The dialog is created inside the module, hence the match by name. One window is
                // handled per tick, and the early returns matter because closing a window changes
                // the list being walked.
                if (auto* d = as<TOpcionesROdontograma>(w, "TOpcionesROdontograma")) {
                    ++dialogs;
                    d->grab().save(tmpPath(QStringLiteral("prestaciones-opciones.png")));
                    expectLaidOut(*d);
                    if (item < 0) {
                        d->Button2->click();
                        return;
                    }
                    d->SetItemIndex(item);
                    if (!osocial.isEmpty()) {
                        d->DESearchLookupFrame1->SearchLookup->setFocus();
                        QTest::keyClicks(d->DESearchLookupFrame1->SearchLookup, osocial);
                        // Return makes the frame look up the typed code. The name is read
                        // afterwards and before Button1 closes the dialog; a code that is not
                        // found leaves it empty.
                        QTest::keyClick(d->DESearchLookupFrame1->SearchLookup, Qt::Key_Return);
                        nombre = d->DESearchLookupFrame1->SearchEdit->text();
                    }
                    d->CheckBox1->setChecked(notes);
                    d->Button1->click();
                    return;
                }
                // The report's own preview window.
                if (auto* r = qobject_cast<TFRBaseReport*>(w)) {
                    previewed = true;
                    // The prepared pages are exported directly, so no printer is involved, and
                    // reject then closes the preview.
                    r->Reporte->prepared().exportPdf(pdf);
                    r->reject();
                    return;
                }
            }
        });
        timer.start();
        // The call returns only when its windows are closed. Their modal loops keep delivering
        // timer events, which is how the handler above can act while this line is still running.
        form->Imprimir(o);
        timer.stop();
        return previewed && QFile::exists(pdf) ? lines(pdf) : QStringList{};
    }
};

}  // namespace

TEST_F(PrestacionModule, PrintingAsksWhichServicesAndGivesTheRowsBack)
{
    if (!qxtest::hasPdfToText()) GTEST_SKIP() << "pdftotext no está instalado";
    addService(1, 5, 11, 8, "Nota uno");
    addService(2, 6, 21, 9, "Nota dos");
    addService(3, 5, 0, 0, "Nota tres");  // the whole mouth, no insurer
    TRelatedDataEntity* o = odontograma();
    o->SetDoCalcLookups(true);
    // This is the set of rows the print filters, so holding on to it lets rowsBack check
    // afterwards that it is whole again.
    TRelatedDataEntity* s = servicios(o);
    std::unique_ptr<TDEBaseForm> form = hostF.getForm(QStringLiteral("Odontograma"), TEntityType::etOther);
    ASSERT_TRUE(form);
    form->SetDataEntity(o);
    const QString pdf = tmpPath(QStringLiteral("odontograma-prestaciones.pdf"));
    auto joined = [](const QStringList& l) { return l.join(QLatin1Char('\n')); };
    auto has = [&](const QStringList& l, const char* t) { return joined(l).contains(QString::fromUtf8(t)); };
    auto rowsBack = [&](const char* why) {
        // Printing suspends the controls and filters the rows while it works. Both must be undone
        // however the print ends: controls enabled again and the three services visible.
        EXPECT_FALSE(s->Query->ControlsDisabled()) << why;
        EXPECT_EQ(s->Query->RecordCount(), 3) << why << ": the filter is cleared";
    };

    // Cancelled: nothing is shown.
    PrintRun cancel{this, -1, {}, false, pdf};
    EXPECT_TRUE(cancel.run(form.get(), o).isEmpty());
    EXPECT_EQ(cancel.dialogs, 1);
    EXPECT_FALSE(cancel.previewed);
    rowsBack("cancelled");

    // The texts in shown must appear in the PDF and those in hidden must not. Service 1 belongs to
    // insurer 8, service 2 to insurer 9 and service 3 to none, so code "9" leaves just the bridge
    // on tooth 21, and the unknown code "77" leaves just the whole-mouth service.
    struct Case {
        const char* why;
        int item;
        const char* osocial;
        bool notes;
        std::vector<const char*> shown, hidden;
        const char* nombre = "";  // shown beside the typed insurer code
    } cases[] = {
        {"all, with notes", 0, "", true, {"Obturación", "Puente", "Nota uno", "Nota tres", "Diente 11", "Diente 21", "Prestaciones"},
         {"Obra Social Norte", "Obra Social Sur", "Diente 0"}},
        {"all, without notes", 0, "", false, {"Obturación", "Puente"}, {"Nota uno", "Nota dos", "Obra Social Sur"}},
        {"one insurer", 1, "9", true, {"Puente", "Nota dos", "Diente 21", "Obra Social Sur"}, {"Obturación", "Nota uno", "Nota tres"}, "Obra Social Sur"},
        {"an insurer not found: the rows without one", 1, "77", false, {"Obturación"}, {"Puente", "Diente 11", "Nota tres"}},
    };
    for (const Case& c : cases) {
        PrintRun run{this, c.item, QString::fromLatin1(c.osocial), c.notes, pdf};
        const QStringList text = run.run(form.get(), o);
        EXPECT_EQ(run.dialogs, 1) << c.why;
        EXPECT_EQ(run.nombre, QString::fromUtf8(c.nombre)) << c.why;
        ASSERT_FALSE(text.isEmpty()) << c.why;
        EXPECT_TRUE(has(text, "Paciente: Acosta, Eva")) << c.why;
        // The next case writes to the same path, so this PDF is copied under another name to be
        // looked at later.
        if (c.item == 1 && c.notes) QFile::copy(pdf, tmpPath(QStringLiteral("odontograma-prestaciones-os.pdf")));
        for (const char* t : c.shown) EXPECT_TRUE(has(text, t)) << c.why << ": " << t << "\n" << joined(text).toStdString();
        for (const char* t : c.hidden) EXPECT_FALSE(has(text, t)) << c.why << ": " << t << "\n" << joined(text).toStdString();
        rowsBack(c.why);
    }

    // A report that fails still gives the rows back.
    auto* pform = static_cast<TOdontogramaPrestacionForm*>(form.get());
    PrintRun first{this, 1, QStringLiteral("8"), false, pdf};
    // A complete print comes first so that Reporte has a report object to hang the failing
    // callback on.
    first.run(form.get(), o);
    TFRBaseReport* report = pform->Reporte();
    ASSERT_TRUE(report);
    // The exception is thrown while the pages are being prepared, after the options were answered,
    // so one dialog is counted but no preview appears. Nothing here catches it, so Imprimir has to
    // handle it and still clear the filter.
    report->Reporte->OnBeginBand = [](TfrBandView&) -> bool { throw std::runtime_error("falla"); };
    PrintRun failing{this, 1, QStringLiteral("8"), false, pdf};
    EXPECT_TRUE(failing.run(form.get(), o).isEmpty());
    EXPECT_EQ(failing.dialogs, 1);
    rowsBack("failed report");
    form.reset();
}

class PrestacionSinObrasSociales : public PrestacionModule {
public:
    // Leaves the insurers module out, so its two classes and their tables do not exist. The
    // services added by the test therefore pass insurer 0, which is stored as NULL.
    void SetUp() override { setUpWith(false); }
};

// Without the insurers module nothing is asked and every service prints.
TEST_F(PrestacionSinObrasSociales, PrintingAsksNothing)
{
    if (!qxtest::hasPdfToText()) GTEST_SKIP() << "pdftotext no está instalado";
    addService(1, 5, 11, 0, "Nota uno");
    addService(2, 6, 21, 0, "Nota dos");
    TRelatedDataEntity* o = odontograma();
    TRelatedDataEntity* s = servicios(o);
    std::unique_ptr<TDEBaseForm> form = hostF.getForm(QStringLiteral("Odontograma"), TEntityType::etOther);
    form->SetDataEntity(o);
    PrintRun run{this, 0, {}, false, tmpPath(QStringLiteral("odontograma-sin-os.pdf"))};
    const QString text = run.run(form.get(), o).join(QLatin1Char('\n'));
    // With no dialog expected, the item given to PrintRun is not used. Both services must be in
    // the PDF, which shows that skipping the question also skips the filter.
    EXPECT_EQ(run.dialogs, 0);
    EXPECT_TRUE(text.contains(QStringLiteral("Obturación"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Puente"))) << text.toStdString();
    EXPECT_FALSE(s->Query->ControlsDisabled());
    form.reset();
}
