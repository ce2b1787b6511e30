#pragma once
// A blocking SNTP client (version 4, client mode) over UDP: how far a time server's clock is
// from ours. The wait blocks the calling thread for at most the timeout per attempt; it needs no
// event loop, so it serves worker threads too.

#include "qxnet_export.h"

#include <QByteArray>
#include <QString>
#include <functional>

namespace qx {

struct SntpResult {
    bool ok = false;
    qint64 offsetMs = 0;  // server clock minus ours
    qint64 delayMs = 0;   // round trip less the server's own time
    QString error;        // why it failed, in Spanish
};

// Our clock in milliseconds since 1970 (UTC); the system's when empty.
using SntpClock = std::function<qint64()>;

// Asks host:port; an attempt waits timeoutMs for a reply, and `retries` more attempts follow
// a silent or refused one.
QXNET_EXPORT SntpResult sntpQuery(const QString& host, quint16 port, int timeoutMs = 3000, int retries = 1,
                                  const SntpClock& clock = {});

// The 48-byte request with transmitMs as its transmit time; stamp receives the 8 bytes written.
QXNET_EXPORT QByteArray sntpRequest(qint64 transmitMs, QByteArray* stamp = nullptr);
// Checks a reply to the request that carried stamp, received at receivedMs: mode 4 or 5, stratum
// 1 to 15, the stamp echoed as originate time, a non-zero transmit time. Fills offset and delay.
QXNET_EXPORT SntpResult sntpParse(const QByteArray& reply, const QByteArray& stamp, qint64 sentMs, qint64 receivedMs);

}  // namespace qx
