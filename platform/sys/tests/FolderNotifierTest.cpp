// The product's folder notifier on a temporary folder: complete files only, once each; files
// renamed in count; what was there at start and subfolders do not; a file that keeps changing
// is skipped; one subscriber at a time.
#include "platform/sys/FolderNotifier.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

using namespace qx;

namespace {

QCoreApplication& app()
{
    // QCoreApplication keeps references to argc and argv, so they must live as long as it does. An
    // application that already exists is used instead, since there may be only one.
    static int argc = 1;
    static char arg0[] = "qxsys_tests";
    static char* argv[] = {arg0, nullptr};
    static QCoreApplication* a = QCoreApplication::instance() ? QCoreApplication::instance()
                                                               : new QCoreApplication(argc, argv);
    return *a;
}

// Handles this thread's events for the whole given time, since the tests have no running event
// loop. The short sleep keeps the loop from spinning when nothing is pending.
void pump(int ms)
{
    QDeadlineTimer until(ms);
    while (!until.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
}

void append(const QString& path, const QByteArray& data)
{
    QFile f(path);
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Append));
    f.write(data);
}

class FolderNotifierTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QTemporaryDir outside;
    QObject subscriber;
    FileSystemFolderNotifier notifier;
    QStringList created, skipped;
    QList<QByteArray> contents;

    void SetUp() override
    {
        app();
        notifier.setTimings(300, 1500);
        QObject::connect(&notifier, &FolderNotifier::fileCreated, [this](const QString& p) {
            created << p;
            QFile f(p);
            // Read inside the signal handler, so it holds what a receiver would find at that
            // moment. contents and created grow together and share their indexes.
            contents << (f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<no se pudo abrir>"));
        });
        QObject::connect(&notifier, &FolderNotifier::fileSkipped, [this](const QString& p) { skipped << p; });
    }
    QString in(const char* name) const { return QDir(dir.path()).filePath(QString::fromUtf8(name)); }
    QString folder() const { return CanonicalFolder(dir.path()); }
};

}  // namespace

TEST_F(FolderNotifierTest, CompleteNewFilesArriveOnceWithTheirWholeContent)
{
    // This file is there before the start, and its change further down must not make it count as
    // new.
    append(in("previa.jpg"), "ya estaba");
    QDir(dir.path()).mkdir(QStringLiteral("sub"));
    notifier.start(&subscriber, {dir.path()});
    EXPECT_EQ(notifier.folders(), QStringList{folder()});

    // Written in two parts with a pause shorter than the checks.
    append(in("Captura Mixta.JPG"), "primera parte;");
    pump(40);
    append(in("Captura Mixta.JPG"), "segunda parte");
    // Renamed in from elsewhere, and a file in a subfolder.
    append(QDir(outside.path()).filePath(QStringLiteral("movida.png")), "movida");
    ASSERT_TRUE(QFile::rename(QDir(outside.path()).filePath(QStringLiteral("movida.png")), in("movida.png")));
    append(in("sub/adentro.png"), "no");
    append(in("previa.jpg"), " y cambió");
    pump(1500);

    // The order of arrival is not fixed, so a copy is sorted; created itself must keep its order
    // to match contents.
    QStringList got = created;
    got.sort();
    EXPECT_EQ(got, QStringList({folder() + "Captura Mixta.JPG", folder() + "movida.png"}));
    const int i = created.indexOf(folder() + "Captura Mixta.JPG");
    ASSERT_GE(i, 0);
    EXPECT_EQ(contents[i], QByteArray("primera parte;segunda parte"));
    EXPECT_TRUE(skipped.isEmpty());

    // Nothing arrives twice, and nothing after stop.
    append(in("movida.png"), " otra vez");
    pump(900);
    EXPECT_EQ(created.size(), 2);
    EXPECT_TRUE(notifier.stop(&subscriber));
    append(in("tarde.png"), "tarde");
    pump(900);
    EXPECT_EQ(created.size(), 2);
}

TEST_F(FolderNotifierTest, AFileThatKeepsChangingIsSkipped)
{
    notifier.start(&subscriber, {dir.path()});
    // Adds 100 bytes about every 30 ms, for at most 100 rounds, and ends as soon as the file is
    // reported as skipped.
    for (int i = 0; i < 100 && skipped.isEmpty(); ++i) {
        append(in("creciendo.bmp"), QByteArray(100, 'x'));
        pump(30);
    }
    // The writing has stopped by now. Waiting on shows that the file is neither reported as
    // created once it is quiet nor skipped a second time.
    pump(700);
    EXPECT_EQ(skipped, QStringList{folder() + "creciendo.bmp"});
    EXPECT_TRUE(created.isEmpty());
}

TEST_F(FolderNotifierTest, OnlyTheCurrentSubscriberStopsIt)
{
    QObject other;
    notifier.start(&subscriber, {dir.path()});
    EXPECT_FALSE(notifier.stop(&other));
    EXPECT_EQ(notifier.subscriber(), &subscriber);
    {
        QObject second;
        // Starting with another subscriber replaces the first one, whose stop is refused below.
        // The same folder with and without the final slash counts once.
        notifier.start(&second, {dir.path(), dir.path() + "/"});
        EXPECT_EQ(notifier.folders().size(), 1);
        EXPECT_FALSE(notifier.stop(&subscriber));
        EXPECT_TRUE(notifier.active());
    }
    // The subscriber's destruction ends its watching.
    EXPECT_FALSE(notifier.active());

    struct Case {
        QString given;
        QString canonical;
    };
    // Canonical folders end in exactly one "/". The "sub/.." step is resolved although this test
    // creates no "sub", and folders that do not exist keep their upper and lower case.
    const Case cases[] = {{dir.path(), folder()},
                          {dir.path() + "/sub/../", folder()},
                          {QStringLiteral("/no/existe/Capturas"), QStringLiteral("/no/existe/Capturas/")},
                          {QStringLiteral("/no/existe/capturas/"), QStringLiteral("/no/existe/capturas/")}};
    for (const Case& c : cases) EXPECT_EQ(CanonicalFolder(c.given), c.canonical) << c.given.toStdString();
}
