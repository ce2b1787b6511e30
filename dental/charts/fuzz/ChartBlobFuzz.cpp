// Chart blobs as stored: loaded (never throws), and saved again.
#include "dental/charts/ChartModel.h"

#include <QApplication>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static int argc = 1;
    static char name[] = "chart_fuzz";
    static char* argv[] = {name, nullptr};
    // Built once per process, at the first input, since Qt allows one application object. argc and
    // argv are static because QApplication keeps referring to them. The offscreen platform needs
    // no display.
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    (void)app;
    qx::dental::ChartModel chart;
    chart.Load(QByteArrayView(data, static_cast<qsizetype>(size)), false);
    chart.Save();
    return 0;
}
