#pragma once
// What the fake WSFEv1 keeps: per issuer CUIT, point of sale and voucher type, the last
// authorised number and every authorised voucher in full. Safe to use from any thread.

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QString>
#include <optional>
#include <tuple>

namespace qx::fakeafip {

// One authorised voucher: the request's detail fields by AFIP's names (Concepto, DocTipo,
// DocNro, CbteDesde, CbteHasta, CbteFch, ImpTotal, ..., MonId, MonCotiz, the Iva and Tributos
// lists) and what the fake assigned.
struct FakeComprobante {
    qint64 cuit = 0;
    int ptoVta = 0;
    int cbteTipo = 0;
    QMap<QString, QString> campos;
    QList<QMap<QString, QString>> iva;       // Id, BaseImp, Importe
    QList<QMap<QString, QString>> tributos;  // Id, Desc, BaseImp, Alic, Importe
    QString resultado = QStringLiteral("A");
    QString cae;
    QString caeFchVto;   // yyyymmdd
    QString fchProceso;  // yyyymmddHHmmss
};

class FakeAfipStore {
public:
    qint64 ultimo(qint64 cuit, int ptoVta, int cbteTipo) const;
    void setUltimo(qint64 cuit, int ptoVta, int cbteTipo, qint64 nro);
    // Keeps a voucher under each number of its range and moves the last number up to its end.
    void agregar(const FakeComprobante& c);
    std::optional<FakeComprobante> comprobante(qint64 cuit, int ptoVta, int cbteTipo, qint64 nro) const;
    QList<FakeComprobante> comprobantes() const;
    void vaciar();

private:
    using Clave = std::tuple<qint64, int, int>;
    mutable QMutex FMutex;
    QMap<Clave, qint64> FUltimos;
    QMap<std::tuple<qint64, int, int, qint64>, FakeComprobante> FComprobantes;
};

}  // namespace qx::fakeafip
