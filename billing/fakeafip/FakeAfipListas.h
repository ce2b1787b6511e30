#pragma once
// The parameter lists the fake WSFEv1 answers, in AFIP's answer shapes ("NULL" dates included),
// with at least one entry of each kind a client must drop: expired, blocked, deregistered,
// CAEA-only point of sale, a voucher type that is not a "Factura".

#include <QByteArray>
#include <QString>

namespace qx::fakeafip {

// The content of ResultGet for a FEParamGet* operation (elements in AFIP's namespace, without
// prefix); empty for an operation that is not a list.
QByteArray listaParametros(const QString& operacion);

}  // namespace qx::fakeafip
