#pragma once
// The legacy TLS listener of the fake: TLS 1.2 with a 1024-bit DHE group and the security level
// lowered, as some old servers still have. Qt's TLS server cannot load such a group, so this
// one speaks OpenSSL directly, on a thread of its own, and hands each request to the same SOAP
// work as the normal listener.

#include <QByteArray>
#include <QMap>
#include <QString>
#include <atomic>
#include <functional>
#include <thread>

namespace qx::fakeafip {

struct Respuesta;

class FakeAfipLegacy {
public:
    using Atender = std::function<Respuesta(const QString& ruta, const QMap<QString, QString>& cabeceras,
                                            const QByteArray& cuerpo)>;
    using Fallo = std::function<void(const QString& error)>;

    FakeAfipLegacy() = default;
    ~FakeAfipLegacy();
    FakeAfipLegacy(const FakeAfipLegacy&) = delete;
    FakeAfipLegacy& operator=(const FakeAfipLegacy&) = delete;

    // Listens on 127.0.0.1:puerto; cifrado is the server's cipher string. False with error set.
    bool iniciar(quint16 puerto, const QString& cert, const QString& key, const QString& dh, const QByteArray& cifrado,
                 Atender atender, Fallo fallo, QString* error);
    void detener();
    bool activo() const { return FHilo.joinable(); }

private:
    void bucle();
    void conexion(int fd);

    std::thread FHilo;
    std::atomic<bool> FFin{false};
    int FSocket = -1;
    void* FCtx = nullptr;  // SSL_CTX
    Atender FAtender;
    Fallo FFallo;
};

}  // namespace qx::fakeafip
