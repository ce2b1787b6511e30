// Rich text as stored in memo columns: read into a document, its plain text, and written back.
#include "platform/ui/Rtf.h"

#include <QGuiApplication>
#include <QTextDocument>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static int argc = 1;
    static char name[] = "rtf_fuzz";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QGuiApplication(argc, argv);
    }();
    (void)app;
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    qx::IsRtf(bytes);
    qx::RtfToPlainText(bytes);
    QTextDocument doc;
    qx::RtfToDocument(bytes, doc);
    qx::DocumentToRtf(doc);
    qx::UnpackBytesFromString(QString::fromLatin1(bytes));
    return 0;
}
