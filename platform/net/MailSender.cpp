/*
 * Builds one plain-text mail in memory and hands it to libcurl, whose functions are looked up at
 * run time and kept in a table shared by the whole process. Enviar checks settings and addresses
 * first, then loads the library, composes the mail with ComposeMail, sets up a curl handle and
 * runs the transfer. During it curl calls back into readUpload for the bytes and into addCaFile
 * for an extra certificate file. The message fields stay in the object after a send, so Vaciar
 * belongs before the next message.
 */
#include "platform/net/MailSender.h"

#include <QFileInfo>
#include <QLocale>
#include <QStringList>
#include <QUuid>

#include <curl/curl.h>
#include <dlfcn.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace qx {

namespace {

// True for an empty text. DEL (0x7f) counts as outside ASCII, so a text holding it is encoded.
bool isAscii(const QString& s)
{
    for (QChar c : s)
        if (c.unicode() > 0x7e) return false;
    return true;
}

// Keeps a name or subject on one header line; a CR or LF left in it would end the header and turn
// the rest into another one.
QString oneLine(QString s)
{
    s.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return s;
}

// RFC 2047 "B" words of at most 75 characters, never cutting a UTF-8 sequence.
QByteArray encodedWords(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    QList<QByteArray> words;
    qsizetype i = 0;
    while (i < utf8.size()) {
        // 45 bytes give 60 base64 characters, and the 12 of the wrapper make 72. If the byte at
        // end is a continuation byte (10xxxxxx), the cut would fall inside a character, so end
        // moves back to its first byte: with a two-byte character at bytes 44 and 45, the word
        // ends before 44 and the character opens the next word.
        qsizetype end = std::min(utf8.size(), i + 45);
        while (end < utf8.size() && (uchar(utf8[end]) & 0xc0) == 0x80) --end;
        words << "=?UTF-8?B?" + utf8.mid(i, end - i).toBase64() + "?=";
        i = end;
    }
    // A line break followed by a blank folds the header. Mail readers drop the white space between
    // neighbouring encoded words, so the text joins again without a gap.
    return words.join("\r\n ");
}

QByteArray headerText(const QString& text)
{
    const QString line = oneLine(text);
    return isAscii(line) ? line.toLatin1() : encodedWords(line);
}

// A display name: quoted when ASCII (it may hold a comma), encoded otherwise.
QByteArray displayName(const QString& name)
{
    const QString line = oneLine(name);
    if (!isAscii(line)) return encodedWords(line);
    QString quoted = line;
    // Backslashes are doubled before quotes are escaped. The other way round, the backslash added
    // for a quote would be doubled too, and the quote would end the string.
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return '"' + quoted.toLatin1() + '"';
}

QByteArray mailbox(const QString& name, const QString& address)
{
    const QByteArray addr = '<' + address.toLatin1() + '>';
    // A name made only of blanks counts as no name and leaves the bare address in angle brackets.
    return oneLine(name).trimmed().isEmpty() ? addr : displayName(name) + ' ' + addr;
}

// Works line by line, so that real line ends stay CRLF while bytes outside printable ASCII become
// =XX: "ñ" is C3 B1 in UTF-8 and goes out as =C3=B1. A CR without LF is no line end here and
// becomes =0D.
QByteArray quotedPrintable(const QString& body)
{
    QByteArray out;
    const QStringList lines = QString(body).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).split(QLatin1Char('\n'));
    for (int l = 0; l < lines.size(); ++l) {
        const QByteArray utf8 = lines[l].toUtf8();
        QByteArray line;
        for (qsizetype i = 0; i < utf8.size(); ++i) {
            const uchar c = uchar(utf8[i]);
            // A blank or tab at the end of a line is encoded (=20, =09), since trailing white
            // space may be stripped on the way. "=" becomes =3D because it opens an escape.
            const bool last = i == utf8.size() - 1;
            QByteArray piece;
            if ((c >= 33 && c <= 126 && c != '=') || ((c == ' ' || c == '\t') && !last))
                piece = QByteArray(1, char(c));
            else
                piece = '=' + QByteArray::number(c, 16).toUpper().rightJustified(2, '0');
            // 75 leaves room for the "=" of the soft line break within the format's limit of 76.
            // The piece is measured whole, so an escape is not cut in two: after 73 characters,
            // =C3 would make 76 and moves to the next line.
            if (line.size() + piece.size() > 75) {
                out += line + "=\r\n";
                line.clear();
            }
            line += piece;
        }
        out += line;
        // The last line gets no CRLF here; ComposeMail adds it.
        if (l < lines.size() - 1) out += "\r\n";
    }
    return out;
}

// libcurl and its two dozen libraries are loaded on the first message rather than with the
// program. The OpenSSL calls come from the libssl curl itself was linked with.
struct CurlApi {
    decltype(&curl_global_init) global_init;
    decltype(&curl_easy_init) easy_init;
    decltype(&curl_easy_setopt) easy_setopt;
    decltype(&curl_easy_perform) easy_perform;
    decltype(&curl_easy_cleanup) easy_cleanup;
    decltype(&curl_easy_strerror) easy_strerror;
    decltype(&curl_slist_append) slist_append;
    decltype(&curl_slist_free_all) slist_free_all;
    decltype(&curl_version_info) version_info;
    // Only for an extra CA file; missing when curl is built without OpenSSL.
    decltype(&SSL_CTX_get_cert_store) ssl_ctx_get_cert_store;
    decltype(&X509_STORE_load_file) x509_store_load_file;
};

// F is deduced from the field, so the compiler cannot check that the name fits it; field and
// string must be kept in step by hand.
template <typename F>
bool bindSymbol(void* handle, F& fn, const char* name)
{
    fn = reinterpret_cast<F>(dlsym(handle, name));
    return fn != nullptr;
}

// Loaded once per process and kept; a failed load is tried again at the next use.
const CurlApi* curlApi(const char* library)
{
    // The lock is held through dlopen and global_init, so two threads sending their first mail
    // cannot both set the library up. Map entries do not move when others are added, so the
    // returned pointer stays valid.
    static std::mutex lock;
    static std::map<std::string, CurlApi> loaded;
    const std::lock_guard<std::mutex> guard(lock);
    if (const auto it = loaded.find(library); it != loaded.end()) return &it->second;
    void* h = dlopen(library, RTLD_NOW | RTLD_LOCAL);
    if (!h) return nullptr;
    CurlApi api{};
    // These nine are required: if one is missing, the library is closed again and nothing is
    // stored.
    if (!bindSymbol(h, api.global_init, "curl_global_init") || !bindSymbol(h, api.easy_init, "curl_easy_init") ||
        !bindSymbol(h, api.easy_setopt, "curl_easy_setopt") || !bindSymbol(h, api.easy_perform, "curl_easy_perform") ||
        !bindSymbol(h, api.easy_cleanup, "curl_easy_cleanup") || !bindSymbol(h, api.easy_strerror, "curl_easy_strerror") ||
        !bindSymbol(h, api.slist_append, "curl_slist_append") || !bindSymbol(h, api.slist_free_all, "curl_slist_free_all") ||
        !bindSymbol(h, api.version_info, "curl_version_info")) {
        dlclose(h);
        return nullptr;
    }
    // dlsym on this handle also searches the libraries curl depends on, which is how the OpenSSL
    // functions are found. A null is accepted here, because addCaFile tests for it and only sends
    // with an extra CA file need them.
    bindSymbol(h, api.ssl_ctx_get_cert_store, "SSL_CTX_get_cert_store");
    bindSymbol(h, api.x509_store_load_file, "X509_STORE_load_file");
    api.global_init(CURL_GLOBAL_DEFAULT);
    return &loaded.emplace(library, api).first->second;
}

const char* const kCurlLibrary = "libcurl.so.4";

struct Upload {
    QByteArray data;
    qsizetype at = 0;
};

// curl asks again until it gets 0, which comes once at has reached the end. A mail of 20000 bytes
// with a 16384-byte buffer goes as 16384, then 3616, then 0.
size_t readUpload(char* buffer, size_t size, size_t count, void* user)
{
    auto* up = static_cast<Upload*>(user);
    const size_t n = std::min(size * count, size_t(up->data.size() - up->at));
    std::memcpy(buffer, up->data.constData() + up->at, n);
    up->at += qsizetype(n);
    return n;
}

struct CaFile {
    const CurlApi* api;
    QByteArray path;
};

// The extra CA file joins the system's store rather than replacing it.
CURLcode addCaFile(CURL*, void* sslCtx, void* user)
{
    const auto* ca = static_cast<const CaFile*>(user);
    // An error here stops the handshake, so a configured CA file that cannot be used makes the
    // send fail instead of being skipped silently.
    if (!ca->api->ssl_ctx_get_cert_store || !ca->api->x509_store_load_file) return CURLE_SSL_CACERT_BADFILE;
    // The store still belongs to the TLS context, so it is not freed here.
    X509_STORE* store = ca->api->ssl_ctx_get_cert_store(static_cast<SSL_CTX*>(sslCtx));
    return ca->api->x509_store_load_file(store, ca->path.constData()) == 1 ? CURLE_OK : CURLE_SSL_CACERT_BADFILE;
}

}  // namespace

// Enviar relies on this before it writes addresses into the envelope and headers: what passes is
// plain ASCII, so toLatin1 loses nothing, and it holds no CR, LF or angle bracket that would end
// them early.
bool IsMailAddress(const QString& address)
{
    const qsizetype at = address.indexOf(QLatin1Char('@'));
    // Exactly one "@" with something on both sides: "@b", "a@" and "a@b@c" fail, and so does an
    // empty text, where indexOf gives -1.
    if (at <= 0 || at == address.size() - 1 || address.indexOf(QLatin1Char('@'), at + 1) >= 0) return false;
    for (QChar c : address) {
        const ushort u = c.unicode();
        if (u <= 0x20 || u >= 0x7f) return false;
        if (QStringLiteral("\"'<>,;\\()[]").contains(c)) return false;
    }
    return true;
}

// Addresses and message id are written as given, so the caller checks them first, as Enviar does.
QByteArray ComposeMail(const MailMessage& m)
{
    QByteArray out;
    // English names whatever the regional settings say, as the format requires.
    const int offset = m.date.offsetFromUtc() / 60;
    // The sign comes from the whole offset because the hours alone can lose it: -30 minutes is 0
    // hours but must read -0030. An offset of -210 gives -0330.
    const QString zone = QStringLiteral("%1%2%3")
                             .arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
                             .arg(std::abs(offset) / 60, 2, 10, QLatin1Char('0'))
                             .arg(std::abs(offset) % 60, 2, 10, QLatin1Char('0'));
    out += "Date: " + QLocale::c().toString(m.date, QStringLiteral("ddd, dd MMM yyyy HH:mm:ss ")).toLatin1() + zone.toLatin1() + "\r\n";
    out += "From: " + mailbox(m.fromName, m.fromAddress) + "\r\n";
    out += "To: " + mailbox(m.toName, m.toAddress) + "\r\n";
    out += "Subject: " + headerText(m.subject) + "\r\n";
    out += "Message-ID: <" + m.messageId.toLatin1() + ">\r\n";
    out += "MIME-Version: 1.0\r\n";
    out += "Content-Type: text/plain; charset=UTF-8\r\n";
    out += "Content-Transfer-Encoding: quoted-printable\r\n";
    // The empty line ends the headers; without it the body would be read as more of them.
    out += "\r\n";
    out += quotedPrintable(m.body) + "\r\n";
    return out;
}

MailSender::MailSender(SettingsProvider settings) : MailSender(std::move(settings), kCurlLibrary) {}
// Only the pointer to the library name is kept, so the name must outlive the object, as the
// literal in kCurlLibrary does.
MailSender::MailSender(SettingsProvider settings, const char* library) : FSettings(std::move(settings)), FLibrary(library)
{
}
MailSender::~MailSender() = default;

void MailSender::Vaciar()
{
    FDestino.clear();
    FCorreoD.clear();
    FAsunto.clear();
    FMensaje.clear();
    FLastError.clear();
}

void MailSender::setDestino(const QString& name) { FDestino = name; }
void MailSender::setCorreoD(const QString& address) { FCorreoD = address; }
void MailSender::setAsunto(const QString& subject) { FAsunto = subject; }
void MailSender::setMensaje(const QString& text) { FMensaje = text; }

// Blocks the calling thread until the transfer is over. The checks come before the library is
// loaded, so wrong settings are reported without touching curl or the network. Calling it twice
// sends the same fields again under a new date and Message-ID.
bool MailSender::Enviar()
{
    FLastError.clear();
    // An empty provider gives empty settings, which the host check then refuses.
    SmtpSettings s = FSettings ? FSettings() : SmtpSettings{};
    auto fail = [this](const QString& why) {
        FLastError = why;
        return false;
    };
    if (s.host.trimmed().isEmpty()) return fail(QStringLiteral("no hay un servidor SMTP configurado"));
    if (!IsMailAddress(s.senderAddress)) return fail(QStringLiteral("la dirección del remitente no es válida"));
    if (!IsMailAddress(FCorreoD)) return fail(QStringLiteral("la dirección del destinatario no es válida"));
    bool portOk = true;
    // portOk stays true for an empty port. "abc" fails in toInt, while "0" and "70000" fail the
    // range check.
    const int port = s.port.trimmed().isEmpty() ? 587 : s.port.trimmed().toInt(&portOk);
    if (!portOk || port <= 0 || port > 65535) return fail(QStringLiteral("el puerto SMTP no es válido"));

    const CurlApi* api = curlApi(FLibrary);
    if (!api)
        return fail(QStringLiteral("no se pudo cargar la librería de envío de correo (%1)")
                        .arg(QString::fromLatin1(FLibrary)));
    // Handle and recipient list are freed through the same table that made them, on each way out
    // of the method.
    const auto cleanup = [api](CURL* c) { api->easy_cleanup(c); };
    std::unique_ptr<CURL, decltype(cleanup)> curl(api->easy_init(), cleanup);
    if (!curl) return fail(QStringLiteral("no se pudo iniciar el cliente SMTP"));
    CURL* c = curl.get();
    const QString host = s.host.trimmed();
    const QByteArray url = QStringLiteral("%1://%2:%3")
                               .arg(port == 465 ? QStringLiteral("smtps") : QStringLiteral("smtp"),
                                    host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host)
                               .arg(port)
                               .toUtf8();
    const QByteArray from = '<' + s.senderAddress.toLatin1() + '>';
    const QByteArray to = '<' + FCorreoD.toLatin1() + '>';
    const auto freeList = [api](curl_slist* l) { api->slist_free_all(l); };
    std::unique_ptr<curl_slist, decltype(freeList)> rcpt(api->slist_append(nullptr, to.constData()), freeList);
    QByteArray user = s.user.toUtf8();
    QByteArray password = s.password.toUtf8();
    const CaFile caFile{api, QFileInfo(s.caFile).absoluteFilePath().toLocal8Bit()};
    Upload upload;
    // The values follow the field order of MailMessage, so fields moved there must move here too.
    // A random UUID before the sender's domain keeps each id unique.
    upload.data = ComposeMail({s.senderName, s.senderAddress, FDestino, FCorreoD, FAsunto, FMensaje,
                               QDateTime::currentDateTime(),
                               QUuid::createUuid().toString(QUuid::WithoutBraces) + QLatin1Char('@') +
                                   s.senderAddress.section(QLatin1Char('@'), 1)});
    char errors[CURL_ERROR_SIZE] = {};

    // easy_setopt is variadic and reads numbers as long or curl_off_t, so they must be passed with
    // exactly those types. It copies strings, but keeps bare pointers to rcpt, upload, caFile and
    // errors, which must live through easy_perform.
    api->easy_setopt(c, CURLOPT_URL, url.constData());
    api->easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    api->easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "smtp,smtps");
    api->easy_setopt(c, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
    api->easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    api->easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!s.caFile.trimmed().isEmpty()) {
        api->easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, &addCaFile);
        api->easy_setopt(c, CURLOPT_SSL_CTX_DATA, &caFile);
    }
    api->easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 15L);
    api->easy_setopt(c, CURLOPT_TIMEOUT, 60L);
    // Keeps curl from using signals for its timeouts, which would disturb a program with several
    // threads.
    api->easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    api->easy_setopt(c, CURLOPT_VERBOSE, 0L);
    api->easy_setopt(c, CURLOPT_ERRORBUFFER, errors);
    if (!user.isEmpty()) {
        api->easy_setopt(c, CURLOPT_USERNAME, user.constData());
        api->easy_setopt(c, CURLOPT_PASSWORD, password.constData());
    }
    api->easy_setopt(c, CURLOPT_MAIL_FROM, from.constData());
    api->easy_setopt(c, CURLOPT_MAIL_RCPT, rcpt.get());
    api->easy_setopt(c, CURLOPT_UPLOAD, 1L);
    api->easy_setopt(c, CURLOPT_READFUNCTION, &readUpload);
    api->easy_setopt(c, CURLOPT_READDATA, &upload);
    api->easy_setopt(c, CURLOPT_INFILESIZE_LARGE, curl_off_t(upload.data.size()));

    const CURLcode rc = api->easy_perform(c);
    // The password's copies go as soon as the session is over.
    api->easy_setopt(c, CURLOPT_PASSWORD, "");
    std::fill(password.begin(), password.end(), '\0');
    s.password.fill(QLatin1Char('\0'));
    if (rc == CURLE_OK) return true;
    // errors starts zeroed, so an empty first byte means curl left no detail, and the general text
    // for the code is used.
    return fail(QString::fromUtf8(errors[0] ? errors : api->easy_strerror(rc)));
}

// Loads the library if that has not happened yet; the result is empty when it cannot be loaded.
QString MailSender::LibraryVersion()
{
    const CurlApi* api = curlApi(kCurlLibrary);
    const curl_version_info_data* info = api ? api->version_info(CURLVERSION_NOW) : nullptr;
    return info && info->version ? QString::fromLatin1(info->version) : QString();
}

QString MailSender::LibraryFile()
{
    const CurlApi* api = curlApi(kCurlLibrary);
    Dl_info info{};
    // dladdr tells which file holds the loaded curl_easy_init, and canonicalFilePath follows links
    // from the short library name to the real file.
    if (api && dladdr(reinterpret_cast<void*>(api->easy_init), &info) && info.dli_fname)
        return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).canonicalFilePath();
    return {};
}

}  // namespace qx
