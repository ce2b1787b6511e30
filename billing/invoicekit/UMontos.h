#pragma once
// Amounts of the billing tables. They are stored as computed and rounded to cents only where
// they leave the program (in words, printed, sent to AFIP). Tables made as FLOAT by older
// create scripts are widened to DOUBLE PRECISION the first time an entity opens them.

#include "invoicekit_export.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace qx {
class Database;
}

// The amount rounded to cents, halves away from zero (1.005 gives 1.01, -0.125 gives -0.13).
INVOICEKIT_EXPORT double RedondearCentavos(double Monto);
// The same amount as a whole number of cents.
INVOICEKIT_EXPORT qint64 EnCentavos(double Monto);

// Widens the listed columns of Tabla that are still FLOAT, once per database and table in this
// process. What it changes is logged; a failure (no right to alter, the table in use on a
// server) is logged and the table stays as it is until the next start.
INVOICEKIT_EXPORT void AmpliarMontos(qx::Database* Base, const QString& Tabla, const QStringList& Columnas);
