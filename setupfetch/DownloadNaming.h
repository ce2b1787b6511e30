#pragma once
// Naming and placing the downloaded file: the name from the answer or the URL, the
// exclusive temporary file, and the copy into the target folder with its fallbacks.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringView>

#include <functional>
#include <memory>

namespace qx {

// Name used when neither the answer nor the URL gives one.
inline constexpr QStringView kFallbackFileName = u"instalador";

// A bare file name or "" when the text cannot be one: only the part after the last "/"
// or "\", without control characters, never "." or "..".
QString SafeBaseName(const QString& name);

// The file name of a Content-Disposition header (filename*= preferred to filename=,
// quoted or not), reduced to a base name; "" when it has none.
QString FileNameFromContentDisposition(const QByteArray& header);

// The last segment of the URL's path, percent-decoded, without the query; "" when none.
QString FileNameFromUrl(const QString& url);

// The name to save under: Content-Disposition, else the URL, else kFallbackFileName.
QString DownloadFileName(const QByteArray& contentDisposition, const QString& url);

// Creates the first free "dwntmp<n>.tmp" in folder, exclusively (two programs never get
// the same file), open for writing. nullptr when the folder takes no new file.
std::unique_ptr<QFile> CreateDownloadTemp(const QString& folder);

// The folder with a trailing "/".
QString WithSlash(const QString& folder);

// Copies source over target (replacing it). False when the target cannot be written.
bool CopyOver(const QString& source, const QString& target);

struct SaveDialogs {
    // Tells the user that the folder takes no file.
    std::function<void(const QString& message)> notify;
    // Lets the user pick another folder; "" when cancelled.
    std::function<QString(const QString& title)> chooseFolder;
};

inline constexpr QStringView kTextCannotCopy = u"No se puede copiar el archivo al directorio seleccionado. Seleccione otra ubicación";
inline constexpr QStringView kTitleChooseFolder = u"Seleccione el directorio donde almacenar el archivo descargado";

// Copies the temporary file into folder under name; when that fails, asks for another
// folder until one takes it, and after a cancelled choice uses "descargas" in programDir.
// Returns the saved file's full path, "" when even that failed. The temporary file
// is removed once the file is saved.
QString SaveDownloaded(const QString& tempPath, const QString& folder, const QString& name,
                       const QString& programDir, const SaveDialogs& dialogs);

} // namespace qx
