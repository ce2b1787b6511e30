/*
 * Serves HTTP over TLS 1.2 on a loopback port with plain sockets and OpenSSL. iniciar prepares the
 * context and the listening socket, then starts a thread in bucle, which accepts one client at a
 * time and passes it to conexion for the handshake, one request and its answer. The request goes
 * out through FAtender and a failed handshake through FFallo, and both callbacks run on that
 * thread, not on the caller's. detener raises FFin, joins the thread and only then releases the
 * socket and the context.
 */
#include "billing/fakeafip/FakeAfipLegacy.h"

#include "billing/fakeafip/FakeAfipServicios.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qx::fakeafip {

namespace {

// Empties OpenSSL's error queue of the calling thread, oldest entry first, joined with "; ". The
// queue can be empty after a failure, for example when the peer just hangs up, hence the fixed
// text.
QString errorSsl()
{
    QString t;
    while (unsigned long e = ERR_get_error()) {
        char b[256];
        ERR_error_string_n(e, b, sizeof b);
        if (!t.isEmpty()) t += QStringLiteral("; ");
        t += QString::fromLatin1(b);
    }
    return t.isEmpty() ? QStringLiteral("TLS handshake failed") : t;
}

}  // namespace

FakeAfipLegacy::~FakeAfipLegacy() { detener(); }

bool FakeAfipLegacy::iniciar(quint16 puerto, const QString& cert, const QString& key, const QString& dh,
                             const QByteArray& cifrado, Atender atender, Fallo fallo, QString* error)
{
    detener();
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    // Until the fields are set near the end, ctx belongs to this call alone, so each failure frees
    // it here and leaves the object stopped.
    const auto fallar = [&](const QString& m) {
        if (error) *error = m;
        SSL_CTX_free(ctx);
        return false;
    };
    if (!ctx) return fallar(errorSsl());
    // The level drops first, or the small group is refused when it is loaded.
    SSL_CTX_set_security_level(ctx, 0);
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    SSL_CTX_set_max_proto_version(ctx, TLS1_2_VERSION);
    SSL_CTX_set_options(ctx, SSL_OP_CIPHER_SERVER_PREFERENCE);
    if (SSL_CTX_set_cipher_list(ctx, cifrado.constData()) != 1
        || SSL_CTX_use_certificate_chain_file(ctx, cert.toLocal8Bit().constData()) != 1
        || SSL_CTX_use_PrivateKey_file(ctx, key.toLocal8Bit().constData(), SSL_FILETYPE_PEM) != 1)
        return fallar(errorSsl());
    BIO* bio = BIO_new_file(dh.toLocal8Bit().constData(), "r");
    EVP_PKEY* grupo = bio ? PEM_read_bio_Parameters(bio, nullptr) : nullptr;
    BIO_free(bio);
    // On success the context takes ownership of grupo; on failure it stays with the caller and
    // must be freed here.
    if (!grupo || SSL_CTX_set0_tmp_dh_pkey(ctx, grupo) != 1) {
        EVP_PKEY_free(grupo);
        return fallar(errorSsl());
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int uno = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &uno, sizeof uno);
    sockaddr_in dir{};
    dir.sin_family = AF_INET;
    dir.sin_port = htons(puerto);
    dir.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&dir), sizeof dir) != 0 || ::listen(fd, 16) != 0) {
        if (fd >= 0) ::close(fd);
        return fallar(QStringLiteral("No se pudo escuchar en 127.0.0.1:%1").arg(puerto));
    }
    // From here detener() releases both handles. The callbacks and FFin have to be set before the
    // thread starts, since bucle uses them without a lock.
    FSocket = fd;
    FCtx = ctx;
    FAtender = std::move(atender);
    FFallo = std::move(fallo);
    FFin = false;
    FHilo = std::thread([this] { bucle(); });
    return true;
}

void FakeAfipLegacy::detener()
{
    // Joining comes first because the thread still uses FSocket and FCtx. The fields are reset
    // afterwards, so a second call, or the destructor after it, finds nothing left to release.
    if (FHilo.joinable()) {
        FFin = true;
        FHilo.join();
    }
    if (FSocket >= 0) ::close(FSocket);
    FSocket = -1;
    SSL_CTX_free(static_cast<SSL_CTX*>(FCtx));
    FCtx = nullptr;
}

void FakeAfipLegacy::bucle()
{
    while (!FFin) {
        pollfd p{FSocket, POLLIN, 0};
        // Waiting at most 50 ms at a time lets an idle thread notice FFin soon; a blocking accept
        // would hold up the join in detener().
        if (::poll(&p, 1, 50) <= 0) continue;
        const int c = ::accept4(FSocket, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) continue;
        // Clients are served one after another, so a silent one would block the rest; after 5
        // seconds without data the pending read fails.
        timeval espera{5, 0};
        ::setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &espera, sizeof espera);
        conexion(c);
        ::close(c);
    }
}

void FakeAfipLegacy::conexion(int fd)
{
    SSL* ssl = SSL_new(static_cast<SSL_CTX*>(FCtx));
    SSL_set_fd(ssl, fd);
    // Old entries in the queue would otherwise be reported as the cause of this handshake's
    // failure.
    ERR_clear_error();
    if (SSL_accept(ssl) != 1) {
        FFallo(errorSsl());
        SSL_free(ssl);
        return;
    }
    QByteArray datos;
    qsizetype fin = -1, largo = -1;
    QMap<QString, QString> cabeceras;
    QString ruta;
    char b[16384];
    while (!FFin) {
        const int n = SSL_read(ssl, b, sizeof b);
        if (n <= 0) break;
        datos.append(b, n);
        if (fin < 0 && (fin = datos.indexOf("\r\n\r\n")) >= 0) {
            const QList<QByteArray> lineas = datos.left(fin).split('\n');
            ruta = QString::fromLatin1(lineas.value(0).trimmed().split(' ').value(1));
            for (qsizetype i = 1; i < lineas.size(); ++i) {
                const qsizetype dos = lineas[i].indexOf(':');
                if (dos > 0)
                    cabeceras.insert(QString::fromLatin1(lineas[i].left(dos).trimmed()).toLower(),
                                     QString::fromLatin1(lineas[i].mid(dos + 1).trimmed()));
            }
            // A missing or unreadable Content-Length gives 0, so the request counts as complete as
            // soon as its headers are.
            largo = cabeceras.value(QStringLiteral("content-length")).toLongLong();
        }
        // The 4 is the blank line's CR LF CR LF. With fin at 200 and largo at 50, reading stops
        // once 254 bytes are in.
        if (fin >= 0 && datos.size() - fin - 4 >= largo) break;
    }
    if (fin >= 0 && datos.size() - fin - 4 >= largo) {
        const Respuesta r = FAtender(ruta, cabeceras, datos.mid(fin + 4, largo));
        if (r.accion == Respuesta::Accion::Responder) {
            const QByteArray http = "HTTP/1.1 " + QByteArray::number(r.estado) + " OK\r\nContent-Type: " + r.tipo
                + "\r\nContent-Length: " + QByteArray::number(r.cuerpo.size()) + "\r\nConnection: close\r\n\r\n" + r.cuerpo;
            SSL_write(ssl, http.constData(), int(http.size()));
            SSL_shutdown(ssl);
        }
    }
    SSL_free(ssl);
}

}  // namespace qx::fakeafip
