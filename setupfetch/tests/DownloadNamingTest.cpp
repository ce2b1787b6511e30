/*
 * Checks how a download gets its file name, its temporary file and its final place. The naming
 * tests are tables of input and expected output: the Content-Disposition header is asked first,
 * then the URL, then a fixed fallback. The other two tests work on real files below TestTmp(),
 * each in a QTemporaryDir of its own that goes away with the test. Where a folder has to refuse
 * files, a plain file stands in its place, which fails whatever the user's permissions are.
 */
#include "setupfetch/DownloadNaming.h"

#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QtConcurrent/QtConcurrent>

#include <gtest/gtest.h>

using namespace qx;

namespace {

// ASSERT_TRUE leaves just this helper, which must therefore return void; the calling test carries
// on. The QFile destructor closes the file, so the data is written out by the time the caller goes
// on.
void WriteFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(data);
}

} // namespace

TEST(DownloadNaming, ContentDispositionGivesASafeBaseName)
{
    struct Case {
        const char* header;
        const char* name;
    } cases[] = {
        {"attachment; filename=\"setup.exe\"", "setup.exe"},
        {"attachment; filename=setup.exe", "setup.exe"},
        {"attachment; filename=setup.exe; size=1200", "setup.exe"},
        {"attachment; filename=\"setup.exe\"; size=1200", "setup.exe"},
        {"attachment; filename=\"mi; instalador.exe\"", "mi; instalador.exe"},
        {"attachment; filename=\"comillas \\\"dobles\\\".exe\"", "comillas \"dobles\".exe"},
        {"attachment; FileName = \"Setup.EXE\" ", "Setup.EXE"},
        {"attachment; filename*=UTF-8''instalaci%C3%B3n%20nueva.exe", "instalación nueva.exe"},
        {"attachment; filename=\"viejo.exe\"; filename*=UTF-8''nuevo.exe", "nuevo.exe"},
        {"attachment; filename*=iso-8859-1'es'a%F1o.exe", "año.exe"},
        {"attachment; filename=\"a\xc3\xb1o.exe\"", "año.exe"},
        {"attachment; filename=\"../../etc/passwd\"", "passwd"},
        {"attachment; filename=\"..\\\\..\\\\Windows\\\\setup.exe\"", "setup.exe"},
        {"attachment; filename=C:\\temp\\setup.exe", "setup.exe"},
        {"attachment; filename*=UTF-8''..%2F..%2Fsecreto.exe", "secreto.exe"},
        {"attachment; filename=\"..\"", ""},
        {"attachment; filename=\".\"", ""},
        {"attachment; filename=\"dir/\"", ""},
        {"attachment; filename=\"\"", ""},
        {"attachment; filename=\"line\rbreak.exe\"", "linebreak.exe"},
        {"attachment", ""},
        {"", ""},
    };
    // The header text is streamed into the failure message, since the loop gives every row the
    // same source line. Rows with an empty name expect an empty string, which lets
    // DownloadFileName move on to the URL. Quoted backslashes are escape pairs: the header holds
    // ..\\..\\Windows\\setup.exe, which unescapes to single separators before the last part is
    // taken. The unquoted C:\temp\setup.exe keeps its single backslashes as they are.
    for (const Case& c : cases)
        EXPECT_EQ(FileNameFromContentDisposition(c.header), QString::fromUtf8(c.name)) << c.header;
}

TEST(DownloadNaming, UrlGivesItsLastPathSegment)
{
    struct Case {
        const char* url;
        const char* name;
    } cases[] = {
        {"http://example.com/files/setup.exe", "setup.exe"},
        {"http://example.com/files/setup.exe?version=2&x=/y.exe", "setup.exe"},
        {"http://example.com/files/mi%20instalador.exe", "mi instalador.exe"},
        {"http://example.com/files/..%2F..%2Fsetup.exe", "setup.exe"},
        {"http://example.com/files/", ""},
        {"http://example.com", ""},
        {"http://example.com/files/..", ""},
    };
    // Percent decoding has to come before the path is cut: ..%2F..%2Fsetup.exe is one segment
    // until %2F becomes a slash, and then just setup.exe remains. The query is dropped first, so
    // the /y.exe inside it is not taken as a last segment.
    for (const Case& c : cases)
        EXPECT_EQ(FileNameFromUrl(QString::fromUtf8(c.url)), QString::fromUtf8(c.name)) << c.url;

    // The three steps in order: a usable header name wins over b.exe, a header that yields nothing
    // gives way to the URL, and when both are empty the constant is used.
    EXPECT_EQ(DownloadFileName("attachment; filename=\"a.exe\"", "http://h/b.exe"), "a.exe");
    EXPECT_EQ(DownloadFileName("attachment; filename=\"..\"", "http://h/b.exe"), "b.exe");
    EXPECT_EQ(DownloadFileName("", "http://h/"), kFallbackFileName.toString());
}

TEST(DownloadNaming, TemporaryFilesAreTakenExclusively)
{
    QTemporaryDir dir(TestTmp() + "/temps-XXXXXX");
    ASSERT_TRUE(dir.isValid());
    // Both results stay alive here, so number 0 is taken when the second call looks for a free
    // one.
    auto first = CreateDownloadTemp(dir.path());
    auto second = CreateDownloadTemp(dir.path());
    ASSERT_TRUE(first && second);
    EXPECT_EQ(QFileInfo(first->fileName()).fileName(), "dwntmp0.tmp");
    EXPECT_EQ(QFileInfo(second->fileName()).fileName(), "dwntmp1.tmp");

    // A gap left by a finished instance is used again.
    first->close();
    QFile::remove(first->fileName());
    auto third = CreateDownloadTemp(dir.path());
    ASSERT_TRUE(third);
    EXPECT_EQ(QFileInfo(third->fileName()).fileName(), "dwntmp0.tmp");

    // Racing creators never share a file.
    QList<int> starts(16);
    const QList<QString> names = QtConcurrent::blockingMapped(starts, [&](int) {
        auto file = CreateDownloadTemp(dir.path());
        return file ? QFileInfo(file->fileName()).fileName() : QString();
    });
    QSet<QString> distinct(names.begin(), names.end());
    EXPECT_EQ(distinct.size(), names.size());
    EXPECT_FALSE(distinct.contains(QString()));
    EXPECT_FALSE(distinct.contains("dwntmp0.tmp"));
    EXPECT_FALSE(distinct.contains("dwntmp1.tmp"));

    // A folder that takes no file gives none, at once.
    WriteFile(dir.filePath("plain"), "x");
    EXPECT_EQ(CreateDownloadTemp(dir.filePath("plain")), nullptr);
}

TEST(DownloadNaming, SavingOverwritesOrFallsBackToDescargas)
{
    QTemporaryDir dir(TestTmp() + "/save-XXXXXX");
    ASSERT_TRUE(dir.isValid());
    const QString program = dir.filePath("programa");
    const QString target = dir.filePath("destino");
    QDir().mkpath(program);
    QDir().mkpath(target);
    WriteFile(dir.filePath("blocker"), "a file where a folder should be");

    // The dialogs are replaced by lambdas that record what they were given. Folder choices are
    // taken from the front of the list, and an empty list answers with a null string, which stands
    // for a cancelled dialog.
    QStringList notices;
    QStringList titles;
    QStringList choices;
    SaveDialogs dialogs;
    dialogs.notify = [&](const QString& m) { notices << m; };
    dialogs.chooseFolder = [&](const QString& t) {
        titles << t;
        return choices.isEmpty() ? QString() : choices.takeFirst();
    };
    // Every step reuses this path, so the file is written anew before each save.
    auto temp = [&](const QByteArray& data) {
        const QString path = dir.filePath("dwntmp0.tmp");
        WriteFile(path, data);
        return path;
    };

    // A writable folder, with an older file of that name to replace.
    WriteFile(target + "/setup.exe", "old and longer content");
    QString saved = SaveDownloaded(temp("nuevo"), target, "setup.exe", program, dialogs);
    EXPECT_EQ(saved, QDir(target).absoluteFilePath("setup.exe"));
    EXPECT_EQ(ReadAll(saved), "nuevo");
    EXPECT_FALSE(QFile::exists(dir.filePath("dwntmp0.tmp")));
    EXPECT_TRUE(notices.isEmpty());

    // An unwritable folder, then another unwritable choice, then a good one.
    choices = {dir.filePath("blocker"), target + "/"};
    saved = SaveDownloaded(temp("elegido"), dir.filePath("blocker"), "setup.exe", program, dialogs);
    EXPECT_EQ(saved, QDir(target).absoluteFilePath("setup.exe"));
    EXPECT_EQ(ReadAll(saved), "elegido");
    EXPECT_EQ(notices, QStringList(2, kTextCannotCopy.toString()));
    EXPECT_EQ(titles, QStringList(2, kTitleChooseFolder.toString()));

    // Cancelled choice: "descargas" beside the program, created when missing.
    notices.clear();
    saved = SaveDownloaded(temp("respaldo"), dir.filePath("blocker"), "setup.exe", program, dialogs);
    EXPECT_EQ(saved, QDir(program).absoluteFilePath("descargas/setup.exe"));
    EXPECT_EQ(ReadAll(saved), "respaldo");
    EXPECT_EQ(notices.size(), 1);

    // Even the fallback cannot be written: nothing claimed, the temporary file kept.
    const QString blockedProgram = dir.filePath("blocker");
    saved = SaveDownloaded(temp("perdido?"), dir.filePath("blocker"), "setup.exe", blockedProgram, dialogs);
    EXPECT_EQ(saved, QString());
    EXPECT_TRUE(QFile::exists(dir.filePath("dwntmp0.tmp")));
}
