#pragma once
// Inside the fake AFIP: the state shared between the test's thread and the services' thread,
// and the object on the services' thread that owns the listeners and answers requests.

#include "billing/fakeafip/FakeAfip.h"
#include "billing/fakeafip/FakeAfipLegacy.h"
#include "billing/fakeafip/FakeAfipPki.h"

#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>

class QSslServer;
class QSslSocket;
class QTcpSocket;
class QUdpSocket;

namespace qx::fakeafip {

class Servicios;

struct FakeAfip::Estado {
    mutable QMutex mutex;
    QString ultimoError;
    std::unique_ptr<QTemporaryDir> carpeta;
    FakeAfipPki pki;
    QThread hilo;
    Servicios* servicios = nullptr;
    quint16 puertos[3] = {0, 0, 0};
    std::atomic<qint64> desfase{0};
    std::atomic<bool> rechazarLoginRepetido{true};
    std::atomic<bool> exigirCondicionIva{true};
    std::atomic<bool> ticketEnCdata{false};
    std::atomic<int> firmantes{0};
    QMap<QString, QList<FakeRespuesta>> guiones;
    QList<FakeAsiento> journal;
    QList<FakeTicket> tickets;
    QSet<QString> solicitudesUsadas;  // uniqueId + generationTime
    FakeAfipStore store;

    QDateTime ahora() const { return QDateTime::currentDateTimeUtc().addSecs(desfase.load()); }
    std::optional<FakeRespuesta> sacarGuion(const QString& operacion);
    void anotar(const FakeAsiento& a);
};

// What a request gets back.
struct Respuesta {
    enum class Accion { Responder, Cortar, ResponderYCortar } accion = Accion::Responder;
    int estado = 200;
    QByteArray tipo;  // Content-Type
    QByteArray cuerpo;
    bool fragmentada = false;  // chunked transfer encoding
};

class Servicios : public QObject {
    Q_OBJECT
public:
    explicit Servicios(FakeAfip::Estado& estado);
    ~Servicios() override;

    // On the services' thread.
    bool iniciar(const QSslConfiguration& tls);
    void aplicarTls(FakeServicio s, const QSslConfiguration& tls);
    // Moves the service's port to the legacy listener.
    bool aplicarLegacy(FakeServicio s, const QString& cert, const QString& key, const QString& dh,
                       const QByteArray& cifrado, QString* error);
    void cerrar(FakeServicio s);

private:
    void conectar(FakeServicio s, QSslServer* servidor);
    void leerHttp(FakeServicio s, QTcpSocket* socket);
    void atender(FakeServicio s, QTcpSocket* socket, const QString& ruta, const QMap<QString, QString>& cabeceras,
                 const QByteArray& cuerpo);
    void enviar(QTcpSocket* socket, const Respuesta& r);
    void leerNtp();

    FakeAfip::Estado& E;
    QSslServer* FWsaa = nullptr;
    QSslServer* FWsfe = nullptr;
    QUdpSocket* FNtp = nullptr;
    FakeAfipLegacy FLegacy[2];
};

// One request start to end, on the calling thread (a scripted delay sleeps): what the legacy
// listener uses.
Respuesta atenderSincronico(FakeAfip::Estado& e, FakeServicio s, const QString& ruta,
                            const QMap<QString, QString>& cabeceras, const QByteArray& cuerpo);

// The SOAP work, independent of sockets: decodes a request into the journal entry and answers.
Respuesta atenderWsaa(FakeAfip::Estado& e, FakeAsiento& a, const std::optional<FakeRespuesta>& guion);
Respuesta atenderWsfe(FakeAfip::Estado& e, FakeAsiento& a, const std::optional<FakeRespuesta>& guion);
// The local name of the first element inside the SOAP Body, empty when there is none.
QString operacionSoap(const QByteArray& cuerpo);

}  // namespace qx::fakeafip
