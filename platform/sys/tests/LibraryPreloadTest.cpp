// Libraries loaded ahead: the later load finds the same library, a failure stays the same
// failure, and nothing loaded ahead stays in memory after Release unless the program holds it.
#include "platform/sys/LibraryPreload.h"

#include <QFile>
#include <QTemporaryDir>
#include <dlfcn.h>
#include <gtest/gtest.h>

using namespace qx;

namespace {

const QString kProbe = QStringLiteral(QX_PROBE);
const QString kMissing = QStringLiteral(QX_PROBE_MISSING);

bool inMemory(const QString& path)
{
    void* h = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_NOLOAD);
    if (h) dlclose(h);
    return h != nullptr;
}

// The error the program's own load meets for each file.
QStringList loadErrors(const QStringList& paths)
{
    QStringList errors;
    for (const QString& path : paths) {
        TLibrary library;
        QString error;
        errors << (library.Load(path, error) ? QStringLiteral("cargada") : error);
    }
    return errors;
}

}  // namespace

TEST(LibraryPreload, LoadsAheadKeepsFailuresAndLeavesOnlyWhatTheProgramHolds)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString text = dir.filePath(QStringLiteral("texto.so"));
    QFile f(text);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("no es una biblioteca\n");
    f.close();
    const QStringList paths = {kMissing, text, dir.filePath(QStringLiteral("no-existe.so")), kProbe};
    const QStringList before = loadErrors(paths);
    ASSERT_EQ(before.last(), QStringLiteral("cargada"));
    ASSERT_TRUE(before[0].contains(QStringLiteral("QxProbeAusente"))) << before[0].toStdString();
    ASSERT_FALSE(inMemory(kProbe));

    TLibrary held;
    {
        TLibraryPreload preload([paths] { return paths; });
        preload.Wait();
        EXPECT_EQ(preload.Loaded(), QStringList{kProbe});
        EXPECT_TRUE(inMemory(kProbe));
        // A library refused for a missing function left nothing behind, and is refused again.
        EXPECT_FALSE(inMemory(kMissing));
        EXPECT_EQ(loadErrors(paths), before);

        QString error;
        ASSERT_TRUE(held.Load(kProbe, error)) << error.toStdString();
        TLibrary again;
        ASSERT_TRUE(again.Load(kProbe, error));
        EXPECT_EQ(held.Handle(), again.Handle());
        auto probe = reinterpret_cast<int (*)()>(held.Symbol("QxProbe"));
        ASSERT_NE(probe, nullptr);
        EXPECT_EQ(probe(), 7);
    }
    // Released: what the program holds stays, and goes when the program lets it go.
    EXPECT_TRUE(inMemory(kProbe));
    held.Unload();
    EXPECT_FALSE(inMemory(kProbe));

    // Released without anyone else holding it: gone. Released before waiting: same.
    for (bool wait : {true, false}) {
        TLibraryPreload preload([] { return QStringList{kProbe}; });
        if (wait) preload.Wait();
        preload.Release();
        EXPECT_FALSE(inMemory(kProbe)) << wait;
        EXPECT_TRUE(preload.Loaded().isEmpty()) << wait;
    }
}
