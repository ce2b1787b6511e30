/*
 * Chooses a name for a downloaded file, opens a temporary file to receive it, and copies the
 * finished file into its folder. Names from the header and from the URL both pass through
 * SafeBaseName, and an empty result means that the next source is tried. SaveDownloaded opens the
 * temporary file again by its path, so its data must be flushed or the file closed before that
 * call. The functions share no state and report failure through their return values.
 */
#include "setupfetch/DownloadNaming.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <QUrl>

namespace qx {

namespace {

// Header bytes are meant to be ISO-8859-1, yet servers often send UTF-8 as it is.
QString DecodeHeaderText(const QByteArray& bytes)
{
    // UTF-8 goes first because it can fail: the bytes "Ni\xf1o" are invalid in it and fall back to
    // Latin-1. Latin-1 accepts any bytes, so trying it first would never reach UTF-8.
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8(bytes);
    if (!utf8.hasError()) return text;
    return QString::fromLatin1(bytes);
}

// Splits "type; a=b; c="d;e"" into its parameters, honouring quotes.
QList<QByteArray> SplitParameters(const QByteArray& header)
{
    QList<QByteArray> parts;
    QByteArray current;
    bool quoted = false;
    for (qsizetype i = 0; i < header.size(); ++i) {
        const char c = header[i];
        // Inside quotes a backslash and the next character are copied together, so \" does not end
        // the quoted part. The backslash stays for Unquote to remove.
        if (quoted && c == '\\' && i + 1 < header.size()) {
            current += c;
            current += header[++i];
            continue;
        }
        if (c == '"') quoted = !quoted;
        if (c == ';' && !quoted) {
            parts << current.trimmed();
            current.clear();
        } else {
            current += c;
        }
    }
    // No ";" follows the last parameter, so it is added here. An empty header gives one empty
    // part, which the caller skips for lack of "=".
    parts << current.trimmed();
    return parts;
}

QByteArray Unquote(const QByteArray& value)
{
    if (!value.startsWith('"')) return value.trimmed();
    QByteArray out;
    for (qsizetype i = 1; i < value.size(); ++i) {
        const char c = value[i];
        if (c == '\\' && i + 1 < value.size()) {
            // An escaped character is taken literally, so "a\"b" gives a"b. Text after the closing
            // quote is dropped.
            out += value[++i];
        } else if (c == '"') {
            break;
        } else {
            out += c;
        }
    }
    return out;
}

// RFC 5987 value: charset'language'percent-encoded bytes.
QString DecodeExtendedValue(const QByteArray& value)
{
    const qsizetype first = value.indexOf('\'');
    const qsizetype second = first < 0 ? -1 : value.indexOf('\'', first + 1);
    // With fewer than two apostrophes the value is malformed, and the empty result lets a plain
    // filename= win.
    if (second < 0) return QString();
    const QByteArray charset = value.left(first).trimmed().toLower();
    // For UTF-8''%C3%B1.exe the apostrophes are at 5 and 6, so the encoded bytes start at 7.
    const QByteArray bytes = QByteArray::fromPercentEncoding(value.mid(second + 1));
    if (charset == "iso-8859-1") return QString::fromLatin1(bytes);
    return DecodeHeaderText(bytes);
}

} // namespace

QString SafeBaseName(const QString& name)
{
    QString base = name;
    // Servers may send a Windows path, so both separators are made one before the cut. Without any
    // separator lastIndexOf gives -1, and mid(0) keeps the whole name.
    base.replace(QLatin1Char('\\'), QLatin1Char('/'));
    base = base.mid(base.lastIndexOf(QLatin1Char('/')) + 1);
    base.removeIf([](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; });
    base = base.trimmed();
    // Tested after control characters and outer spaces are gone, otherwise " .. " would pass here
    // and become ".." afterwards.
    if (base == QLatin1String(".") || base == QLatin1String("..")) return QString();
    return base;
}

QString FileNameFromContentDisposition(const QByteArray& header)
{
    QString plain;
    QString extended;
    for (const QByteArray& part : SplitParameters(header)) {
        const qsizetype eq = part.indexOf('=');
        // Skips the disposition type itself, such as "attachment".
        if (eq < 0) continue;
        const QByteArray key = part.left(eq).trimmed().toLower();
        const QByteArray value = part.mid(eq + 1).trimmed();
        // The first usable value of each kind wins. One that reduces to nothing leaves room for a
        // later one.
        if (key == "filename*" && extended.isEmpty())
            extended = SafeBaseName(DecodeExtendedValue(value));
        else if (key == "filename" && plain.isEmpty())
            plain = SafeBaseName(DecodeHeaderText(Unquote(value)));
    }
    return extended.isEmpty() ? plain : extended;
}

QString FileNameFromUrl(const QString& url)
{
    // Decoding comes before the cut, so an encoded slash counts as a separator too: "a%2Fb.exe"
    // gives "b.exe".
    return SafeBaseName(QUrl(url).path(QUrl::FullyDecoded));
}

QString DownloadFileName(const QByteArray& contentDisposition, const QString& url)
{
    QString name = FileNameFromContentDisposition(contentDisposition);
    if (name.isEmpty()) name = FileNameFromUrl(url);
    if (name.isEmpty()) name = kFallbackFileName.toString();
    return name;
}

std::unique_ptr<QFile> CreateDownloadTemp(const QString& folder)
{
    const QDir dir(folder);
    // A bound keeps a folder full of stale files from looping for ever.
    for (int n = 0; n < 100000; ++n) {
        auto file = std::make_unique<QFile>(
            dir.filePath(QStringLiteral("dwntmp%1.tmp").arg(n)));
        // NewOnly makes the check and the creation one step, so a name taken meanwhile by another
        // program fails here and the next number is tried.
        if (file->open(QIODevice::WriteOnly | QIODevice::NewOnly)) return file;
        // The open failed though the name is free, so the folder is the obstacle and other numbers
        // would not help.
        if (!file->exists()) return nullptr;
    }
    return nullptr;
}

QString WithSlash(const QString& folder)
{
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

bool CopyOver(const QString& source, const QString& target)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) return false;
    // Written beside the target and renamed over it, so a failed copy leaves no half file.
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly)) return false;
    QByteArray chunk;
    // Copies up to 1 MiB at a time, so memory use does not grow with the file.
    while (!(chunk = in.read(1 << 20)).isEmpty()) {
        if (out.write(chunk) != chunk.size()) {
            out.cancelWriting();
            return false;
        }
    }
    // read returns nothing both at the end and on an error. Without this check a truncated copy
    // would replace the target.
    if (in.error() != QFileDevice::NoError) {
        out.cancelWriting();
        return false;
    }
    return out.commit();
}

QString SaveDownloaded(const QString& tempPath, const QString& folder, const QString& name,
                       const QString& programDir, const SaveDialogs& dialogs)
{
    QString target = WithSlash(folder);
    QString saved;
    for (;;) {
        if (CopyOver(tempPath, target + name)) {
            saved = target + name;
            break;
        }
        if (dialogs.notify) dialogs.notify(kTextCannotCopy.toString());
        // A missing chooseFolder callback counts as a cancelled choice and leads to the fallback
        // folder, so the loop cannot repeat without a new answer.
        const QString chosen =
            dialogs.chooseFolder ? dialogs.chooseFolder(kTitleChooseFolder.toString()) : QString();
        if (!chosen.isEmpty()) {
            target = WithSlash(chosen);
            continue;
        }
        const QString fallback = QDir(programDir).filePath(QStringLiteral("descargas"));
        // The result is not needed: if the folder could not be made, the copy below fails and
        // saved stays empty.
        QDir().mkpath(fallback);
        const QString path = WithSlash(fallback) + name;
        if (CopyOver(tempPath, path)) saved = path;
        break;
    }
    // Returns before the removal, so the download survives in its temporary file when no folder
    // took it.
    if (saved.isEmpty()) return QString();
    QFile::remove(tempPath);
    return QFileInfo(saved).absoluteFilePath();
}

} // namespace qx
