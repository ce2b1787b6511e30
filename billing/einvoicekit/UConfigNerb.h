#pragma once
// TConfigNerb: the configNerb settings rows read and written through one database attachment.
// The main thread's store uses the host's connection; a worker thread makes its own store on
// its own attachment. Every call is serialised by the store's mutex, and runs in the store's
// own short transaction, so the host's transaction is never committed from here.
//
// The first call creates configNerb and clasificadorNerb when they are missing and seeds
// configNerb (see ScriptTablasNerb). Texts are stored as Windows-1252 bytes, the form the
// stored rows have; a value that is valid UTF-8 with non-ASCII bytes is read as UTF-8.

#include "einvoicekit_export.h"

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QPair>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <tuple>

namespace qx {
class Database;
class Transaction;
}  // namespace qx

// One seed row of configNerb; datos absent: the row is inserted without a value (NULL).
struct FilaSemillaNerb {
    QString nombre;
    std::optional<QString> datos;
};

// One stored row of an AFIP classifier list.
struct FilaClasificadorNerb {
    int identificador = 0;
    QString idstr;
    QString nombre;
    double valor = 0;
};

// The structure of configNerb and clasificadorNerb, one statement per run of lines ending
// in ";", and configNerb's seed rows in their order; "_nombre" takes the application title.
EINVOICEKIT_EXPORT QStringList ScriptTablasNerb();
EINVOICEKIT_EXPORT QList<FilaSemillaNerb> SemillasConfigNerb(const QString& tituloAplicacion);

// Stored bytes to text: UTF-8 when they are valid UTF-8 holding non-ASCII bytes, else
// Windows-1252.
EINVOICEKIT_EXPORT QString TextoConfigNerb(const QByteArray& datos);

class EINVOICEKIT_EXPORT TConfigNerb {
public:
    // The attachment must outlive the store. tituloAplicacion fills the "_nombre" seed row.
    TConfigNerb(qx::Database& database, QString tituloAplicacion);
    ~TConfigNerb();
    TConfigNerb(const TConfigNerb&) = delete;
    TConfigNerb& operator=(const TConfigNerb&) = delete;

    // The datos of the row, empty when the row is missing or NULL. Database errors reach
    // the caller (qx::DbError).
    QString getConfig(const QString& cual);
    // The raw bytes; nullopt when there is no row, an empty array for NULL.
    std::optional<QByteArray> datos(const QString& cual);
    // Updates an existing row; a missing row is not created. True when a row was updated.
    bool setConfig(const QString& cual, const QString& valor);
    bool setDatos(const QString& cual, const QByteArray& valor);
    // Updates several existing rows in one transaction: all or none. False (nothing changed)
    // when one of them is missing.
    bool setDatosVarios(const QList<QPair<QString, QByteArray>>& valores);
    // Sets the row's datos to NULL; true when a row was updated.
    bool borrarDatos(const QString& cual);
    // Inserts a row that is missing; nothing when it exists. True when one was inserted.
    bool insertar(const QString& cual, const std::optional<QString>& valor);

    // The rows a user edits (names without a leading "_"), by name.
    QList<QPair<QString, QString>> filasVisibles();
    // The stored rows of a classifier category ("iva", "puntodeventa", ...), by identificador,
    // or by name.
    QList<FilaClasificadorNerb> clasificador(const QString& categoria, bool porNombre = false);

    // Makes the stored rows of the category those of lista, in one transaction: rows not listed
    // are deleted, new ones inserted, those whose name or value changed updated. A name longer
    // than the column is cut and characters the connection cannot hold are replaced; each such
    // change is described in avisos.
    void conciliarClasificador(const QString& categoria, const QList<FilaClasificadorNerb>& lista, QStringList* avisos = nullptr);
    // The highest authorised number per (point of sale, voucher type) in emisionNerb; empty
    // when the table is missing.
    QList<std::tuple<int, int, qint64>> ultimosEmitidos();

    // The CUIT of the customer listed under numero (a patient listed as a final consumer, by
    // -DNI, gives the DNI); nullopt without one, or when the tables are missing.
    std::optional<qint64> cuitDeCliente(qint64 numero);

    // Creates the tables when they are missing (also done by the first call above).
    void asegurarTablas();

    qx::Database& database() const { return FDatabase; }

private:
    void asegurarTablasBloqueado();
    bool existeTabla(const QString& nombre);
    std::optional<QByteArray> leer(const QString& cual);
    bool actualizar(const QString& cual, const std::optional<QByteArray>& valor);
    // In the store's transaction, which the caller guards.
    bool actualizarEn(const QString& cual, const std::optional<QByteArray>& valor);

    qx::Database& FDatabase;
    QString FTitulo;
    std::unique_ptr<qx::Transaction> FTransaccion;
    QMutex FMutex;
    bool FTablasVistas = false;
};
