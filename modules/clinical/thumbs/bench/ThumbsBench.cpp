// Scrolling through 20 camera-sized JPEGs (about 12 megapixels each) showing each image in the
// images window, once with the images module's entity and window and once with the thumbnail
// module's (after the thumbnails exist), and the one-time cost of a row's thumbnail on its
// first browse. Reported: "imagenes_ms", "thumbs_ms", their ratio (must stay under 0.25) and
// "primer_paso_ms" per row.
#include "modules/clinical/imagenes/UEImagenes.h"
#include "modules/clinical/imagenes/UFImagenes.h"
#include "modules/clinical/thumbs/UEThumbs.h"
#include "modules/clinical/thumbs/UFThumbs.h"
#include "modules/registry/pacientes/UEPaciente.h"
#include "modules/registry/prestadores/UEPrestador.h"

#include "moduleruntime/tests/ModuleTestSupport.h"

#include "framework/core/UEntityBroker.h"
#include "framework/core/Udialogo.h"

#include "platform/db/SqlStatement.h"
#include "platform/db/tests/support/TempDatabase.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

using namespace qx;

namespace {

// Also the divisor that turns the extra time of the first pass into a cost per row.
constexpr int Rows = 20;
using Clock = std::chrono::steady_clock;
double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// One database with two brokers over it. Members are destroyed in reverse order, so the brokers go
// before the data and the file they work on.
struct Setup {
    test::TempDatabase tmp{QStringLiteral("thumbs_bench")};
    std::unique_ptr<test::ModuleDataBase> data;
    TEntityBroker broker;
    TEntityBroker thumbsBroker;  // the same classes with the thumbnail entity over them

    Setup()
    {
        // Answers yes to dialogs, as nobody is there to close one during a run.
        SetDialogHook([](const QString&, TMsgDlgType, TMsgDlgButtons) { return int(mrYes); });
        data = std::make_unique<test::ModuleDataBase>(tmp.path());
        broker.setOnCreate([this](TDataEntity* e) { data->CreateTable(e); });
        broker.SetDataBase(data->MainDatabase.get());
        broker.addClass(TEntidadPrestador::StaticClass());
        broker.addClass(TEntidadPaciente::StaticClass());
        broker.addClass(TEntidadImagenes::StaticClass());
        thumbsBroker.setOnCreate([this](TDataEntity* e) { data->CreateTable(e); });
        thumbsBroker.SetDataBase(data->MainDatabase.get());
        thumbsBroker.addClass(TEntidadPrestador::StaticClass());
        thumbsBroker.addClass(TEntidadPaciente::StaticClass());
        // The one difference from the first broker. Asking it for "Imagenes" has to yield the
        // thumbnail entity, which scroll checks.
        thumbsBroker.addClass(TEntidadThumbs::StaticClass());
        // These tables have to exist before the patient is inserted below.
        for (const char* clase : {"Prestador", "Paciente"}) {
            TDataEntity* e = broker.getEntity(QString::fromLatin1(clase), TEntityType::etOther);
            e->Open();
            e->Close();
            broker.releaseEntity(e);
        }
        // Made by the plain entity, so the table starts without ImagenChica and the first
        // thumbnail pass has to upgrade it.
        TDataEntity* i = broker.getEntity(QStringLiteral("Imagenes"), TEntityType::etOther);
        data->CreateTable(i);
        broker.releaseEntity(i);
        tmp.exec(QStringLiteral("INSERT INTO Paciente (DNI, Apellido, Nombre, HC, Medico) VALUES (1, 'Acosta', 'Eva', 1, 0)"));
        // 4000 x 3000 is 12 million pixels. The masks wrap each channel to one byte: at x=40, y=0
        // red is 280 & 255 = 24. The changing pattern gives the JPEG detail to decode, which a
        // flat colour would not.
        QImage photo(4000, 3000, QImage::Format_RGB32);
        for (int y = 0; y < photo.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(photo.scanLine(y));
            for (int x = 0; x < photo.width(); ++x) line[x] = qRgb((x * 7 + y) & 255, (y * 3) & 255, (x ^ y) & 255);
        }
        QByteArray jpeg;
        QBuffer b(&jpeg);
        b.open(QIODevice::WriteOnly);
        photo.save(&b, "jpeg");
        SqlStatement st(&tmp.db(), &tmp.tr());
        if (!tmp.tr().InTransaction()) tmp.tr().StartTransaction();
        st.SetSQLText(QStringLiteral("INSERT INTO Imagenes (Paciente, Numero, Fecha, Nombre, Imagen) VALUES "
                                     "(1, :Numero, CURRENT_TIMESTAMP, 'foto.jpg', :Imagen)"));
        // Every row gets the same JPEG, so the rows differ in number only and cost about the same
        // to show. The statement is set once and run with new parameters.
        for (int n = 1; n <= Rows; ++n) {
            st.ParamByName(QStringLiteral("Numero")).SetAsInteger(n);
            st.ParamByName(QStringLiteral("Imagen")).SetAsBlob(jpeg);
            st.ExecQuery();
        }
        // The commit makes the rows visible to the transactions of the entities.
        tmp.tr().CommitRetaining();
    }
    // The hook is global and would otherwise outlive this setup.
    ~Setup() { SetDialogHook(nullptr); }

    // One pass over every row with the window showing each image; answers the milliseconds.
    double scroll(TEntityBroker& broker, const FormClass* formClass, bool expectThumbs)
    {
        auto* p = broker.getEntity(QStringLiteral("Paciente"), TEntityType::etMain);
        p->Open();
        p->Query->Locate(QStringLiteral("DNI"), 1);
        auto* i = dynamic_cast<TEntidadImagenes*>(broker.getEntity(QStringLiteral("Imagenes"), TEntityType::etMain));
        // With the wrong entity behind the name, the figures would compare a module with itself,
        // so the run ends here.
        if (expectThumbs != (dynamic_cast<TEntidadThumbs*>(i) != nullptr)) std::abort();
        // The parent is located on its patient and set as the filter before opening, so that the
        // query selects that patient's images.
        i->SetFilterParent(qobject_cast<TRelatedDataEntity*>(p));
        i->Open();
        std::unique_ptr<TDEBaseForm> made = formClass->CreateInstance();
        auto* form = static_cast<TImagenesForm*>(made.get());
        form->SetDataEntity(i);
        form->resize(1000, 700);
        form->show();
        // Handles the pending show and paint events now, to keep them out of the measured time.
        QApplication::processEvents();
        const auto start = Clock::now();
        // MostrarImagen is called for each row, so that decoding and showing are measured and not
        // just the cursor's movement.
        for (i->Query->First(); !i->Query->Eof(); i->Query->Next()) form->MostrarImagen();
        const double took = ms(Clock::now() - start);
        // The window goes before the entity it shows, and the images before their parent.
        made.reset();
        broker.releaseEntity(i);
        broker.releaseEntity(p);
        return took;
    }
};

void BM_ScrollCameraImages(benchmark::State& state)
{
    Setup s;
    double plain = 0, first = 0, thumbs = 0;
    // The order matters: the second pass creates what the third one measures.
    for (auto _ : state) {
        plain = s.scroll(s.broker, TImagenesForm::StaticClass(), false);
        first = s.scroll(s.thumbsBroker, TThumbsForm::StaticClass(), true);  // adds the column, makes each thumbnail
        thumbs = s.scroll(s.thumbsBroker, TThumbsForm::StaticClass(), true);
    }
    state.counters["imagenes_ms"] = plain;
    state.counters["thumbs_ms"] = thumbs;
    state.counters["ratio"] = thumbs / plain;
    // The two passes differ in making the thumbnails, so the difference is their cost: 2100 ms
    // against 100 ms would give 2000 / 20 = 100 ms per row.
    state.counters["primer_paso_ms"] = (first - thumbs) / Rows;
    std::fprintf(stderr, "imagenes_ms=%.1f thumbs_ms=%.1f ratio=%.3f primer_paso_ms=%.1f\n", plain, thumbs, thumbs / plain,
                 (first - thumbs) / Rows);
    // With 2000 ms for the plain pass, 400 ms gives 0.2 and passes, while 600 ms gives 0.3 and
    // marks the run as failed.
    if (thumbs / plain >= 0.25) state.SkipWithError("las miniaturas no llegan a cuatro veces más rápido");
}
// A single iteration, because in a second one the thumbnails would already exist and the
// first-browse figure would mean nothing.
BENCHMARK(BM_ScrollCameraImages)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    // Qt picks its platform when the application object is built, so this has to come first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
