/*
 * Two maps sit behind one mutex: the last number per (cuit, ptoVta, cbteTipo), and the vouchers
 * keyed by those three plus the number. Each method locks for its whole body and returns copies,
 * so callers hold no reference into the maps. The mutex is not recursive, so these methods must
 * not call one another.
 */
#include "billing/fakeafip/FakeAfipStore.h"

#include <QMutexLocker>

namespace qx::fakeafip {

qint64 FakeAfipStore::ultimo(qint64 cuit, int ptoVta, int cbteTipo) const
{
    QMutexLocker lock(&FMutex);
    return FUltimos.value({cuit, ptoVta, cbteTipo}, 0);
}

void FakeAfipStore::setUltimo(qint64 cuit, int ptoVta, int cbteTipo, qint64 nro)
{
    QMutexLocker lock(&FMutex);
    FUltimos[{cuit, ptoVta, cbteTipo}] = nro;
}

void FakeAfipStore::agregar(const FakeComprobante& c)
{
    QMutexLocker lock(&FMutex);
    const qint64 desde = c.campos.value(QStringLiteral("CbteDesde")).toLongLong();
    const qint64 hasta = c.campos.value(QStringLiteral("CbteHasta")).toLongLong();
    for (qint64 n = desde; n <= hasta; ++n) FComprobantes[{c.cuit, c.ptoVta, c.cbteTipo, n}] = c;
    // operator[] inserts 0 for a new key, so a first range 5 to 7 sets 7.
    qint64& ultimo = FUltimos[{c.cuit, c.ptoVta, c.cbteTipo}];
    if (hasta > ultimo) ultimo = hasta;
}

std::optional<FakeComprobante> FakeAfipStore::comprobante(qint64 cuit, int ptoVta, int cbteTipo, qint64 nro) const
{
    QMutexLocker lock(&FMutex);
    const auto it = FComprobantes.constFind({cuit, ptoVta, cbteTipo, nro});
    if (it == FComprobantes.constEnd()) return std::nullopt;
    return *it;
}

QList<FakeComprobante> FakeAfipStore::comprobantes() const
{
    QMutexLocker lock(&FMutex);
    return FComprobantes.values();
}

void FakeAfipStore::vaciar()
{
    QMutexLocker lock(&FMutex);
    FUltimos.clear();
    FComprobantes.clear();
}

}  // namespace qx::fakeafip
