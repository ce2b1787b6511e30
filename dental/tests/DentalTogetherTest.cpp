// The dental modules beside the providers', patients', insurers' and clinical histories' modules,
// loaded the way the program loads them (file-name order) and in the reverse order: the newest
// odontogram classes win, one colour page, the representations reach every palette, printing
// leaves nothing behind for the colours to touch, a planned service is performed through the
// windows, and the shutdown leaves no object of an unloaded module.
#include "modules/registry/pacientes/tests/ModuleHost.h"

#include "dental/dentalreps/UFRepresentacionOdontologica.h"
#include "dental/prestaciones/UFOpcionesROdontograma.h"
#include "dental/prestaciones/UFPrestacionOdontologica.h"
#include "dental/prestaciones/UOdontogramaPForm.h"

#include "dental/charts/ChartModel.h"
#include "dental/charts/Diente.h"
#include "dental/charts/OdontogramaDinamico.h"
#include "dental/charts/PanelOperaciones.h"
#include "dental/charts/UCuspelConfig.h"
#include "dental/charts/UDBOdontograma.h"
#include "dental/charts/USelColoresFrame.h"

#include "framework/core/URelatedDataEntity.h"
#include "framework/views/UDEBaseForm.h"
#include "framework/views/UFRBaseReport.h"

#include "platform/db/DataSet.h"
#include "platform/db/SqlStatement.h"
#include "platform/report/Report.h"
#include "platform/report/tests/TestTable.h"
#include "platform/ui/Actions.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <dlfcn.h>

using namespace qx;
using namespace pacientes_test;

namespace {

QString tmpPath(const QString& name) { return QDir(qEnvironmentVariable("QX_TEST_TMP", QDir::tempPath())).filePath(name); }

// A "v3" record of one operation on the teeth (state 1 to do, 2 done).
QString OpRecord(int type, std::initializer_list<int> teeth, int state = 1)
{
    QString r = QStringLiteral("v3" "00000000" "11111");
    r += QString::number(int(teeth.size())).rightJustified(4, u'0');
    for (int t : teeth) r += QString::number(t).rightJustified(2, u'0');
    return r + QString::number(type).rightJustified(2, u'0') + QString::number(state) +
           QStringLiteral("002" "000000FF" "1FFFFFFF" "00" "0");
}
QString Representation(const QString& done, const QString& todo)
{
    return QString::number(done.size()).rightJustified(8, u'0') + done + todo;
}
QByteArray Chart(const QStringList& records)
{
    QByteArray b("EOdontograma 2.0:");
    for (const QString& r : records) {
        const QString n = QString::number(r.size()).rightJustified(8, u'0');
        for (const QString& t : {n, r})
            for (QChar c : t) b.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
    }
    return b;
}
// The operations of a chart as "type:tooth:state".
QStringList Ops(const QByteArray& blob)
{
    dental::ChartModel m;
    m.Load(blob);
    QStringList out;
    for (int i = 0; i < m.GetOpCount(); ++i) {
        const TOperacion* op = m.GetOperacion(i);
        out << QStringLiteral("%1:%2:%3").arg(int(op->OperationType())).arg(op->GetDiente(0)->getNum()).arg(int(op->Estado()));
    }
    return out;
}

// Classes of another module's copy of a static library: by name, never by metaobject.
template <class T>
T* as(QObject* o, const char* className)
{
    return o && QLatin1String(o->metaObject()->className()) == QLatin1String(className) ? static_cast<T*>(o) : nullptr;
}

// The custom representations a window's palettes offer, per palette.
QList<QStringList> Offered(QWidget* w)
{
    QList<QStringList> out;
    for (TListaOperaciones* l : w->findChildren<TListaOperaciones*>()) {
        QStringList names;
        for (int i = 0; i < l->SampleCount(); ++i)
            if (l->Sample(i)->OperationType() == otOther) names << l->Sample(i)->Texto();
        out << names;
    }
    return out;
}

// The file of the shared object whose code made the object.
QString CodeOf(const QObject* o)
{
    Dl_info info{};
    return dladdr(o->metaObject(), &info) && info.dli_fname ? QString::fromLocal8Bit(info.dli_fname) : QString();
}

struct Modulo {
    QString file, path;
};

class Dental : public ModuleHost<PacienteFixture> {
public:
    void SetUp() override { setUpIn(true); }
    // hostOrder: by file name, as the program loads its folder; otherwise the reverse.
    void setUpIn(bool hostOrder)
    {
        ModuleHost<PacienteFixture>::SetUp();
        ClearCustomOps();
        std::vector<Modulo> files;
        for (const QString& path : QString::fromUtf8(QX_DENTAL_MODULES).split(QLatin1Char('|')))
            files.push_back({QFileInfo(path).fileName(), path});
        std::sort(files.begin(), files.end(), [](const Modulo& a, const Modulo& b) { return a.file < b.file; });
        if (!hostOrder) std::reverse(files.begin(), files.end());
        for (const Modulo& m : files) {
            load(m.path.toUtf8().constData());
            loaded << m.file;
        }
        for (const char* clase : {"Prestador", "Paciente", "ObraSocial", "ObraSocialPaciente", "HistoriaClinica", "Odontograma",
                                  "PrestacionOdontologica", "PrestacionOdontograma", "RepresentacionOdontologica"}) {
            TDataEntity* e = hostE.getEntity(QString::fromLatin1(clase), TEntityType::etOther);
            ASSERT_TRUE(e) << clase;
            data->CreateTable(e);
            hostE.releaseEntity(e);
        }
        exec("INSERT INTO Prestador (DNI, Apellido, Nombre, Matricula) VALUES (100, 'Ibáñez', 'Laura', 'M-1')");
        addRow(1, QStringLiteral("Acosta"), QStringLiteral("Eva"));
        exec("INSERT INTO OSocial (Codigo, Descripcion) VALUES (8, 'Obra Social Norte')");
        exec("INSERT INTO ROSP (Paciente, OSocial) VALUES (1, 8)");
        exec(QStringLiteral("INSERT INTO PrestacionO (Codigo, Descripcion, TipoOperacion, Representacion) VALUES "
                            "(5, 'Obturación', 1, '%1')")
                 .arg(Representation(OpRecord(1, {11}, 2), OpRecord(1, {11}))));
        messages.clear();
    }
    void TearDown() override
    {
        for (TDataEntity* e : kept) hostE.releaseEntity(e);
        kept.clear();
        ModuleHost<PacienteFixture>::TearDown();
        delete ConfigCuspelForm();
        ClearCustomOps();
    }
    void exec(const char* sql) { PacienteFixture::exec(QString::fromUtf8(sql)); }
    void exec(const QString& sql) { PacienteFixture::exec(sql); }
    void addChart(int codigo, const QStringList& records)
    {
        SqlStatement st(&tmp.db(), &tmp.tr());
        st.SetSQLText(QStringLiteral("INSERT INTO Odontograma (Codigo, Paciente, Fecha, Medico, EstadoPrevio, Obs) "
                                     "VALUES (:C, 1, '2024-01-05', 100, :E, 'Notas')"));
        st.ParamByName(QStringLiteral("C")).SetAsInteger(codigo);
        st.ParamByName(QStringLiteral("E")).SetAsBlob(Chart(records));
        st.ExecQuery();
        tmp.tr().CommitRetaining();
        exec(QStringLiteral("SET GENERATOR scOdontograma TO %1").arg(codigo));
    }
    QByteArray chartOf(int codigo)
    {
        SqlStatement st(&tmp.db(), &tmp.tr());
        if (!tmp.tr().InTransaction()) tmp.tr().StartTransaction();
        st.SetSQLText(QStringLiteral("SELECT EstadoPrevio FROM Odontograma WHERE Codigo = %1").arg(codigo));
        st.ExecQuery();
        const QByteArray b = st.Eof() ? QByteArray() : st.Field(0).AsBytes();
        st.Close();
        return b;
    }
    TDataEntity* get(const char* clase, TEntityType use = TEntityType::etMain)
    {
        TDataEntity* e = hostE.getEntity(QString::fromLatin1(clase), use);
        EXPECT_TRUE(e) << clase;
        if (e) kept << e;
        return e;
    }
    TRelatedDataEntity* odontogramas()
    {
        auto* p = qobject_cast<TRelatedDataEntity*>(get("Paciente"));
        if (!p->Active()) p->Open();
        EXPECT_TRUE(p->Query->Locate(QStringLiteral("DNI"), 1));
        auto* o = qobject_cast<TRelatedDataEntity*>(get("Odontograma"));
        o->SetFilterParent(p);
        if (!o->Active()) o->Open();
        return o;
    }
    std::unique_ptr<TDEBaseForm> window(const char* clase, TDataEntity* e)
    {
        std::unique_ptr<TDEBaseForm> w = hostF.getForm(QString::fromLatin1(clase), TEntityType::etOther);
        EXPECT_TRUE(w) << clase;
        if (!w) return w;
        if (e && !e->Active()) e->Open();
        w->SetDataEntity(e);
        w->resize(900, 700);
        w->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get()));
        QApplication::processEvents();
        return w;
    }
    // Prints the odontogram window's current chart with all its services to a PDF: the
    // options dialog answered "Todo", the preview saved and closed. The PDF's text.
    QString print(TDEBaseForm* form, TDataEntity* o, const QString& pdf)
    {
        QFile::remove(pdf);
        bool previewed = false;
        QTimer timer;
        timer.setInterval(20);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (!w->isVisible()) continue;
                if (auto* d = as<TOpcionesROdontograma>(w, "TOpcionesROdontograma")) {
                    d->SetItemIndex(0);
                    QTest::mouseClick(d->Button1, Qt::LeftButton);
                    return;
                }
                if (auto* r = qobject_cast<TFRBaseReport*>(w)) {
                    previewed = true;
                    r->Reporte->prepared().exportPdf(pdf);
                    r->reject();
                    return;
                }
            }
        });
        timer.start();
        form->Imprimir(o);
        timer.stop();
        return previewed ? qxtest::pdfPages(pdf).join(QLatin1Char('\n')) : QString();
    }
    // Every state group of the windows shows the colours (main, extra) for the state.
    void expectColours(const QList<QWidget*>& windows, TEstadoOperacion state, TColor main, TColor extra)
    {
        for (QWidget* w : windows)
            for (TColoresOperacion* g : w->findChildren<TColoresOperacion*>()) {
                EXPECT_EQ(g->GetColor(state, 0), main) << w->metaObject()->className();
                EXPECT_EQ(g->GetColor(state, 1), extra) << w->metaObject()->className();
            }
    }
    QStringList loaded;
    QList<TDataEntity*> kept;
};

class DentalOrder : public Dental, public ::testing::WithParamInterface<bool> {
public:
    void SetUp() override { setUpIn(GetParam()); }
};

}  // namespace

// In either order the services module's odontogram classes win, exactly one module offers the
// colour page, and it carries the odontograms' caption.
TEST_P(DentalOrder, NewestClassesAndOneColourPage)
{
    TDataEntity* o = get("Odontograma", TEntityType::etOther);
    ASSERT_TRUE(o);
    EXPECT_EQ(o->ClassType()->ClassName(), "TEntidadOdontogramaPrestacion");
    std::unique_ptr<TDEBaseForm> form = hostF.getForm(QStringLiteral("Odontograma"), TEntityType::etOther);
    ASSERT_TRUE(form);
    EXPECT_EQ(form->FormClassType()->ClassName(), "TOdontogramaPrestacionForm");
    std::unique_ptr<TFRBaseReport> report = hostR.getReport(QStringLiteral("Odontograma"), TReportUse::ruNewest);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->ClassType()->ClassName(), "TROdontogramaPrestacion");
    // The patients' module has a page of its own; among the dental modules only one offers the
    // colour page.
    const QStringList dental{"dentalreps.qx", "odontogramas.qx", "prestaciones.qx"};
    QStringList offering;
    for (std::size_t i = 0; i < modules.size(); ++i)
        if (dental.contains(loaded.value(int(i))) && modules[i]->get<module::BoolFn>("HasConfigForm")())
            offering << loaded.value(int(i));
    EXPECT_EQ(offering.size(), 1) << offering.join(u',').toStdString();
    EXPECT_EQ(offering.value(0), GetParam() ? "odontogramas.qx" : "prestaciones.qx") << "the first to ask makes it";
    ASSERT_TRUE(ConfigCuspelForm());
    EXPECT_EQ(ConfigCuspelForm()->windowTitle(), "Odontogramas");
}

INSTANTIATE_TEST_SUITE_P(Orden, DentalOrder, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "ComoElPrograma" : "AlReves"; });

// A representation added in its window reaches the odontogram editor's and the catalogue
// editor's palettes, open before or after, and leaves them when deleted; the representations
// window's own palette never offers representations.
TEST_F(Dental, RepresentationsReachEveryPalette)
{
    addChart(1, {OpRecord(1, {11})});
    TRelatedDataEntity* o = odontogramas();
    auto chartBefore = window("Odontograma", o);
    auto catalogueBefore = window("PrestacionOdontologica", get("PrestacionOdontologica"));
    TDataEntity* reps = get("RepresentacionOdontologica");
    auto repsWindow = window("RepresentacionOdontologica", reps);
    auto* w = as<TRepresentacionOdontologicaForm>(repsWindow.get(), "TRepresentacionOdontologicaForm");
    ASSERT_TRUE(w);
    const int before = CustomOpCount();

    ASSERT_TRUE(reps->AAgregar->Execute());
    QApplication::processEvents();
    reps->Query->FieldByName(QStringLiteral("DESCRIPCION")).SetAsString(QStringLiteral("Sellador"));
    TListaOperaciones* own = w->Operaciones;
    for (int i = 0; i < own->SampleCount(); ++i)
        if (own->Sample(i)->OperationType() == otCirculo) own->setCurrentRow(i);
    w->OperacionesDblClick();
    reps->Query->Post();
    QApplication::processEvents();
    ASSERT_EQ(CustomOpCount(), before + 1);

    auto chartAfter = window("Odontograma", o);
    auto catalogueAfter = window("PrestacionOdontologica", get("PrestacionOdontologica"));
    for (TDEBaseForm* f : {chartBefore.get(), catalogueBefore.get(), chartAfter.get(), catalogueAfter.get()}) {
        const QList<QStringList> offered = Offered(f);
        ASSERT_FALSE(offered.isEmpty()) << f->metaObject()->className();
        for (const QStringList& names : offered) EXPECT_EQ(names.size(), before + 1) << f->metaObject()->className();
    }
    for (const QStringList& names : Offered(w)) EXPECT_TRUE(names.isEmpty()) << names.join(u',').toStdString();
    repsWindow->grab().save(tmpPath(QStringLiteral("dental-representaciones.png")));
    catalogueAfter->grab().save(tmpPath(QStringLiteral("dental-catalogo.png")));

    // Deleted (answered Yes): gone from every palette.
    ASSERT_TRUE(reps->Query->Locate(QStringLiteral("DESCRIPCION"), QStringLiteral("Sellador")));
    reps->Query->Delete();
    QApplication::processEvents();
    EXPECT_EQ(CustomOpCount(), before);
    for (TDEBaseForm* f : {chartBefore.get(), catalogueBefore.get(), chartAfter.get(), catalogueAfter.get()})
        for (const QStringList& names : Offered(f)) EXPECT_EQ(names.size(), before) << f->metaObject()->className();
}

// Printing makes and frees a report with its own colour group; colours changed afterwards reach
// the open windows and the charts loaded later, and never the freed group.
TEST_F(Dental, PrintingThenColours)
{
    if (!qxtest::hasPdfToText()) GTEST_SKIP() << "pdftotext no está instalado";
    addChart(1, {OpRecord(1, {11}), OpRecord(1, {21}, 2)});
    exec("INSERT INTO OpOdontograma (Odontograma, Numero, Fecha, Medico, Operacion, Paciente, OSocial, Diente, Caras, "
         "Representacion, Obs) SELECT 1, 1, '2024-02-01', 100, 5, 1, 8, 11, '', Representacion, 'Nota' FROM PrestacionO "
         "WHERE Codigo = 5");
    exec("SET GENERATOR genNumeroPO TO 1");
    TRelatedDataEntity* o = odontogramas();
    o->SetDoCalcLookups(true);
    ASSERT_TRUE(o->Query->Locate(QStringLiteral("CODIGO"), 1));
    auto servicios = qobject_cast<TRelatedDataEntity*>(get("PrestacionOdontograma"));
    servicios->SetFilterParent(o);
    auto services = window("PrestacionOdontograma", servicios);
    auto catalogue = window("PrestacionOdontologica", get("PrestacionOdontologica"));
    auto chart = window("Odontograma", o);

    const QString text = print(chart.get(), o, tmpPath(QStringLiteral("dental-odontograma.pdf")));
    EXPECT_TRUE(text.contains(QStringLiteral("Obturación"))) << text.toStdString();
    auto* printed = as<TOdontogramaPrestacionForm>(chart.get(), "TOdontogramaPrestacionForm");
    ASSERT_TRUE(printed);
    QPointer<TFRBaseReport> report = printed->Reporte();
    ASSERT_TRUE(report);
    chart.reset();  // the window goes, and its report with it
    EXPECT_TRUE(report.isNull());

    TConfigCuspelForm* page = ConfigCuspelForm();
    ASSERT_TRUE(page);
    page->SetItemIndex(TConfigCuspelForm::StateItem(eoPrevia));
    page->SelColorFrame1->SetColor(true, clFuchsia);
    page->SelColorFrame1->SetColor(false, clAqua);
    page->AceptarExecute();
    expectColours({services.get(), catalogue.get()}, eoPrevia, clFuchsia, clAqua);

    // A chart loaded afterwards draws its done operation in the new colours.
    auto again = window("Odontograma", o);
    expectColours({again.get()}, eoPrevia, clFuchsia, clAqua);
    auto* editor = again->findChild<TDBOdontogramaDinamico*>(QStringLiteral("DBOdontogramaDinamico1"));
    ASSERT_TRUE(editor);
    TDBOdontograma& drawn = *editor->Odontograma();
    ASSERT_EQ(drawn.GetOpCount(), 2);
    EXPECT_EQ(drawn.GetOperacion(1)->OpColor(), clFuchsia);
    EXPECT_EQ(drawn.GetOperacion(1)->ExtraColor(), clAqua);
    auto* view = services->findChild<TDBViewOdontograma*>(QStringLiteral("DBOdontograma1"));
    ASSERT_TRUE(view);
    servicios->Close();
    servicios->Open();
    QApplication::processEvents();
    for (int i = 0; i < view->GetOpCount(); ++i)
        if (view->GetOperacion(i)->Estado() == eoPrevia) EXPECT_EQ(view->GetOperacion(i)->OpColor(), clFuchsia);
}

// A user's whole errand: a planned operation of a catalogued service drawn on a new odontogram
// and posted with Yes; the services window shows its row; marked performed there with Ctrl+R
// and Yes, the chart's operation is done and drawn in the done colours.
TEST_F(Dental, APlannedServicePerformedThroughTheWindows)
{
    auto* p = qobject_cast<TRelatedDataEntity*>(get("Paciente"));
    p->Open();
    ASSERT_TRUE(p->Query->Locate(QStringLiteral("DNI"), 1));
    std::unique_ptr<TDEBaseForm> pacientes = hostF.getForm(QStringLiteral("Paciente"), TEntityType::etMain);
    ASSERT_TRUE(pacientes);
    pacientes->SetDataEntity(p);
    TDEBaseForm* chartForm = pacientes->getChildForm(QStringLiteral("Odontograma"));
    ASSERT_TRUE(chartForm);
    EXPECT_EQ(chartForm->FormClassType()->ClassName(), "TOdontogramaPrestacionForm");
    TDataEntity* o = chartForm->DataEntity();
    ASSERT_TRUE(o);
    chartForm->resize(1000, 650);
    chartForm->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(chartForm));

    // A new odontogram: a planned filling drawn with the mouse on 11.
    ASSERT_TRUE(o->AAgregar->Execute());
    QApplication::processEvents();
    o->Query->FieldByName(QStringLiteral("MEDICO")).SetAsInteger(100);
    auto* editor = chartForm->findChild<TDBOdontogramaDinamico*>(QStringLiteral("DBOdontogramaDinamico1"));
    ASSERT_TRUE(editor);
    // The palette's state rows show their captions whole at the default font.
    for (QRadioButton* b : editor->Operaciones()->findChildren<QRadioButton*>())
        EXPECT_GE(b->width(), b->sizeHint().width()) << b->text().toStdString();
    TListaOperaciones* list = editor->Operaciones()->OpsList();
    for (int i = 0; i < list->SampleCount(); ++i)
        if (list->Sample(i)->OperationType() == otCirculo) list->setCurrentRow(i);
    editor->Operaciones()->Colors()->Row(eoActiva)->click();
    TDBOdontograma& chart = *editor->Odontograma();
    QTest::mouseClick(&chart, Qt::LeftButton, {}, chart.DienteByNumber(11)->Comp().ToQRect().center());
    ASSERT_EQ(chart.GetOpCount(), 1);
    answer = mrYes;
    o->Query->Post();
    QApplication::processEvents();
    EXPECT_TRUE(texts().contains(QStringLiteral("¿Desea aplicar los cambios a los registros de prestaciones?")))
        << texts().join(u'|').toStdString();
    const int codigo = o->Query->FieldByName(QStringLiteral("CODIGO")).AsInteger();
    EXPECT_EQ(column(QStringLiteral("SELECT Diente || '|' || Operacion || '|' || IIF(Realizada IS NULL, 0, 1) FROM "
                                    "OpOdontograma WHERE Odontograma = %1")
                         .arg(codigo)),
              QStringList{"11|5|0"});

    // The services window of that odontogram shows the row; Ctrl+R and Yes.
    qx::TAction* open = chartForm->getChildFormAction(QStringLiteral("PrestacionOdontograma"));
    ASSERT_TRUE(open);
    open->Execute();
    TDEBaseForm* servicesForm = chartForm->getChildForm(QStringLiteral("PrestacionOdontograma"));
    ASSERT_TRUE(servicesForm);
    servicesForm->resize(900, 700);
    servicesForm->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(servicesForm));
    TDataEntity* s = servicesForm->DataEntity();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->Query->RecordCount(), 1);
    EXPECT_EQ(s->Query->FieldByName(QStringLiteral("Prestacion")).DisplayText(), "Obturación");
    messages.clear();
    servicesForm->activateWindow();
    QTest::keyClick(servicesForm, Qt::Key_R, Qt::ControlModifier);
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_TRUE(texts().contains(QStringLiteral("¿Aplicar los cambios al odontograma?"))) << texts().join(u'|').toStdString();
    EXPECT_EQ(column(QStringLiteral("SELECT IIF(Realizada IS NULL, 0, 1) || '|' || Realizador FROM OpOdontograma WHERE "
                                    "Odontograma = %1")
                         .arg(codigo)),
              QStringList{"1|100"});
    EXPECT_EQ(Ops(chartOf(codigo)), QStringList{"1:11:2"});
    servicesForm->grab().save(tmpPath(QStringLiteral("dental-prestaciones-paciente.png")));

    // The odontogram window draws it done, in the page's done colours.
    TConfigCuspelForm* page = ConfigCuspelForm();
    ASSERT_TRUE(page);
    ASSERT_EQ(chart.GetOpCount(), 1);
    EXPECT_EQ(chart.GetOperacion(0)->Estado(), eoPrevia);
    EXPECT_EQ(chart.GetOperacion(0)->OpColor(), page->Principal(eoPrevia));
    EXPECT_EQ(chart.GetOperacion(0)->ExtraColor(), page->Secundario(eoPrevia));
    chartForm->grab().save(tmpPath(QStringLiteral("dental-odontograma.png")));
    pacientes.reset();
}

// The host's shutdown: windows first, then the modules; no object whose code lives in a
// module survives it, and the colour page goes while the application still runs.
TEST_F(Dental, ShutdownLeavesNothingOfTheModules)
{
    if (!qxtest::hasPdfToText()) GTEST_SKIP() << "pdftotext no está instalado";
    addChart(1, {OpRecord(1, {11})});
    TRelatedDataEntity* o = odontogramas();
    ASSERT_TRUE(o->Query->Locate(QStringLiteral("CODIGO"), 1));
    std::vector<std::unique_ptr<TDEBaseForm>> windows;
    windows.push_back(window("Odontograma", o));
    windows.push_back(window("PrestacionOdontologica", get("PrestacionOdontologica")));
    windows.push_back(window("RepresentacionOdontologica", get("RepresentacionOdontologica")));
    print(windows.front().get(), o, tmpPath(QStringLiteral("dental-cierre.pdf")));

    QList<QPointer<QObject>> ofModules;
    auto collect = [&] {
        for (QWidget* w : QApplication::allWidgets())
            if (CodeOf(w).endsWith(QLatin1String(".qx"))) ofModules << w;
        for (TDataEntity* e : kept)
            if (CodeOf(e).endsWith(QLatin1String(".qx"))) ofModules << e;
    };
    collect();
    EXPECT_GE(ofModules.size(), 3);
    windows.clear();
    for (TDataEntity* e : kept) hostE.releaseEntity(e);
    kept.clear();
    QPointer<TConfigCuspelForm> page = ConfigCuspelForm();
    ASSERT_TRUE(page);
    unload();
    EXPECT_EQ(hostE.ClassCount(), 0);
    EXPECT_EQ(hostF.ClassCount(), 0);
    for (const QPointer<QObject>& left : ofModules) EXPECT_TRUE(left.isNull());

    // The application ends: the page goes with its event loop.
    ASSERT_TRUE(page);
    QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(page.isNull());
    EXPECT_FALSE(ConfigCuspelForm());
}
