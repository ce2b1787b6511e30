// Rich text is converted per row where lists show notes as plain text, and per record where
// an edit window loads a clinical-history entry: both must stay cheap for long notes.
#include "platform/ui/Rtf.h"

#include <QGuiApplication>
#include <QTextDocument>

#include <benchmark/benchmark.h>

namespace {

// A note as the Windows control writes it, with the given number of paragraphs.
QByteArray Note(int paragraphs)
{
    QByteArray rtf =
        "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang11274{\\fonttbl{\\f0\\fswiss\\fcharset0 Tahoma;}"
        "{\\f1\\froman\\fcharset0 Times New Roman;}}\r\n{\\colortbl ;\\red255\\green0\\blue0;}\r\n"
        "\\viewkind4\\uc1\\pard\\f0\\fs16 ";
    for (int i = 0; i < paragraphs; ++i)
        rtf += "Control de \\b pieza " + QByteArray::number(i) +
               "\\b0 : se observa caries en cara oclusal, indicaci\\'f3n de \\cf1 obturaci\\'f3n\\cf0  "
               "con resina, pr\\'f3ximo turno en 15 d\\'edas, honorarios \\u8364? 500.\\par\r\n";
    return rtf + "}\r\n";
}

void BM_PlainText(benchmark::State& state)
{
    const QByteArray rtf = Note(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(qx::RtfToPlainText(rtf));
    state.SetBytesProcessed(state.iterations() * rtf.size());
}
BENCHMARK(BM_PlainText)->Arg(5)->Arg(200);

void BM_ReadAndWrite(benchmark::State& state)
{
    const QByteArray rtf = Note(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        QTextDocument doc;
        qx::RtfToDocument(rtf, doc);
        benchmark::DoNotOptimize(qx::DocumentToRtf(doc));
    }
    state.SetBytesProcessed(state.iterations() * rtf.size());
}
BENCHMARK(BM_ReadAndWrite)->Arg(5)->Arg(200);

}  // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
