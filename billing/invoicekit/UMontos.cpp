/*
 * Rounds amounts to cents through whole numbers, and widens the money columns of a table once per
 * process.
 */
#include "billing/invoicekit/UMontos.h"

#include "framework/core/EntityClass.h"

#include "platform/db/ColumnUpgrade.h"
#include "platform/db/Database.h"

#include <QMutex>
#include <QSet>
#include <cmath>
#include <exception>

qint64 EnCentavos(double Monto)
{
    // 1.005 * 100 comes out as 100.49999999999999: trunc gives 100, the remainder passes 0.4999999
    // and the result is 101.
    const double c = Monto * 100.0;
    double entero = std::trunc(c);
    // A half that binary floating point shows as .4999999 still counts as a half.
    if (std::abs(c - entero) >= 0.5 - 1e-7) entero += c < 0 ? -1 : 1;
    return static_cast<qint64>(entero);
}

double RedondearCentavos(double Monto) { return static_cast<double>(EnCentavos(Monto)) / 100.0; }

void AmpliarMontos(qx::Database* Base, const QString& Tabla, const QStringList& Columnas)
{
    // An unconnected base returns before it is marked, so a later call can still do the work.
    if (!Base || !Base->Connected()) return;
    static QMutex lock;
    static QSet<QString> hechas;
    const QString clave = Base->DatabaseName() + QLatin1Char('|') + Tabla.toUpper();
    {
        QMutexLocker guard(&lock);
        if (hechas.contains(clave)) return;
        // Marked before the work, and the lock let go after it, so a second thread skips the table
        // instead of waiting for the change or repeating it.
        hechas.insert(clave);
    }
    try {
        const QStringList cambiadas = qx::WidenFloatColumns(*Base, Tabla, Columnas);
        if (!cambiadas.isEmpty())
            qx::EntityLog(QStringLiteral("[%1] columnas ampliadas a DOUBLE PRECISION: %2").arg(Tabla, cambiadas.join(QStringLiteral(", "))));
    } catch (const std::exception& e) {
        qx::EntityLog(QStringLiteral("[%1] no se pudieron ampliar las columnas de montos: %2").arg(Tabla, QString::fromUtf8(e.what())));
    }
}
