/*
 * Settings rows and classifier lists are kept in a Firebird database through one mutex and one
 * reusable transaction per store. Public calls that reach the database lock the mutex, and the
 * private helpers expect it held, since a QMutex cannot be locked twice by one thread. Work on
 * configNerb or clasificadorNerb first passes through asegurarTablasBloqueado, which opens guards
 * of its own and so must finish before the caller opens one. Setting values travel as raw bytes
 * and become text only in TextoConfigNerb, while classifier names are fitted to the connection's
 * character set before they are compared or stored.
 */
#include "billing/einvoicekit/UConfigNerb.h"

#include "framework/core/UEntityDataBase.h"
#include "platform/core/TextCodecs.h"
#include "platform/db/Database.h"
#include "platform/db/DbError.h"
#include "platform/db/SqlStatement.h"
#include "platform/db/Transaction.h"

#include <QMap>
#include <QRegularExpression>
#include <QStringDecoder>

namespace {

// Runs of lines ending with the line that holds ";".
QList<QStringList> sentencias(const QStringList& lineas)
{
    // A statement ends with a whole line, so nothing may follow the ";" on it, and lines after the
    // last ";" are dropped. The eleven lines of ScriptTablasNerb give two statements, of four and
    // seven lines.
    QList<QStringList> todas;
    QStringList actual;
    for (const QString& linea : lineas) {
        actual << linea;
        if (linea.contains(QLatin1Char(';'))) {
            todas << actual;
            actual.clear();
        }
    }
    return todas;
}

// Only the first line of the statement is looked at, so the table's name must stand on the same
// line as CREATE TABLE. An empty statement or another kind of statement gives an empty name.
QString tablaCreada(const QStringList& sentencia)
{
    static const QRegularExpression re(QStringLiteral("^\\s*CREATE\\s+TABLE\\s+(\\w+)"),
                                       QRegularExpression::CaseInsensitiveOption);
    const auto m = re.match(sentencia.value(0));
    return m.hasMatch() ? m.captured(1) : QString();
}

}  // namespace

QStringList ScriptTablasNerb()
{
    // The layout matters to sentencias and tablaCreada: each CREATE TABLE opens a line of its own
    // and ";" appears only at the end of a statement. The column widths here also bind
    // kLargoNombreClasificador.
    return {
        QStringLiteral("CREATE TABLE configNerb ("),
        QStringLiteral("nombre VARCHAR(60) NOT NULL,"),
        QStringLiteral("datos BLOB,"),
        QStringLiteral("PRIMARY KEY(nombre));"),
        QStringLiteral("CREATE TABLE clasificadorNerb ("),
        QStringLiteral("categoria VARCHAR(40) NOT NULL,"),
        QStringLiteral("identificador INTEGER NOT NULL,"),
        QStringLiteral("idstr VARCHAR(40) NOT NULL,"),
        QStringLiteral("nombre VARCHAR(60) NOT NULL,"),
        QStringLiteral("valor FLOAT,"),
        QStringLiteral("PRIMARY KEY (categoria,identificador,idstr));"),
    };
}

QList<FilaSemillaNerb> SemillasConfigNerb(const QString& tituloAplicacion)
{
    // setConfig and setDatos only update, so a setting needs its row here, or one added by
    // insertar, before it can be saved. An empty QString seeds a value without text and
    // std::nullopt seeds NULL; getConfig reads both as empty.
    return {
        {QStringLiteral("_nombre"), tituloAplicacion},
        {QStringLiteral("Empresa"), QString()},
        {QStringLiteral("CUIT"), QString()},
        {QStringLiteral("_modo"), QStringLiteral("Homologación")},
        {QStringLiteral("_puntodeventa"), QStringLiteral("1")},
        {QStringLiteral("_ultimactualizacion"), QString()},
        {QStringLiteral("_categorizacion"), QStringLiteral("0")},
        {QStringLiteral("_iva"), QStringLiteral("4")},
        {QStringLiteral("_concepto"), QStringLiteral("3")},
        {QStringLiteral("_key.pem_h"), std::nullopt},
        {QStringLiteral("_key.pem_p"), std::nullopt},
        {QStringLiteral("_exporta_h"), std::nullopt},
        {QStringLiteral("_exporta_p"), std::nullopt},
        {QStringLiteral("_clave_h"), std::nullopt},
        {QStringLiteral("_clave_p"), std::nullopt},
        {QStringLiteral("_certificado_h"), std::nullopt},
        {QStringLiteral("_certificado_p"), std::nullopt},
    };
}

QString TextoConfigNerb(const QByteArray& datos)
{
    // ASCII bytes mean the same in UTF-8 and Windows-1252, so the encoding has to be decided only
    // when a byte of 0x80 or more turns up.
    bool ascii = true;
    for (char c : datos) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii) return QString::fromLatin1(datos);
    // Stateless makes a sequence cut off at the end count as an error instead of being held for a
    // next call. "Homologación" stored as Windows-1252 has 0xF3 before "n", which is not valid
    // UTF-8, so it falls through to the last line; stored as 0xC3 0xB3 it is decoded here.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString texto = utf8.decode(datos);
    if (!utf8.hasError()) return texto;
    return qx::FromWindows1252(datos);
}

TConfigNerb::TConfigNerb(qx::Database& database, QString tituloAplicacion)
    : FDatabase(database), FTitulo(std::move(tituloAplicacion)), FTransaccion(std::make_unique<qx::Transaction>(&database))
{
    // With nowait, a lock conflict with another connection raises an error at once instead of
    // blocking the calling thread while the mutex is held. With read_committed, each statement
    // sees what others have committed by then.
    FTransaccion->SetParams({QStringLiteral("read_committed"), QStringLiteral("rec_version"), QStringLiteral("nowait")});
}

// Defined here because the header only forward-declares qx::Transaction, and the unique_ptr needs
// the complete type to delete it.
TConfigNerb::~TConfigNerb() = default;

bool TConfigNerb::existeTabla(const QString& nombre)
{
    // Needs a transaction already started by the caller's guard, since it opens none itself.
    qx::SqlStatement st(&FDatabase, FTransaccion.get());
    st.SetSQL({QStringLiteral("SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = :nombre")});
    // Firebird keeps unquoted identifiers in upper case, so "configNerb" has to be looked up as
    // "CONFIGNERB".
    st.ParamByName(QStringLiteral("nombre")).SetAsString(nombre.toUpper());
    st.ExecQuery();
    return st.Field(0).AsInteger() > 0;
}

void TConfigNerb::asegurarTablas()
{
    QMutexLocker lock(&FMutex);
    asegurarTablasBloqueado();
}

void TConfigNerb::asegurarTablasBloqueado()
{
    // The flag is set only on the last line, so a call that ends in an exception leaves the check
    // to be made again by the next one.
    if (FTablasVistas) return;
    bool configCreada = false;
    try {
        qx::TransactionGuard guard(*FTransaccion);
        for (const QStringList& sentencia : sentencias(ScriptTablasNerb())) {
            const QString tabla = tablaCreada(sentencia);
            if (existeTabla(tabla)) continue;
            qx::SqlStatement st(&FDatabase, FTransaccion.get());
            qx::RunScriptLines(st, sentencia);
            // Seeds are due only when this call made configNerb. If just clasificadorNerb was
            // missing, the existing settings are left alone.
            if (tabla.compare(QLatin1String("configNerb"), Qt::CaseInsensitive) == 0) configCreada = true;
        }
        guard.commit();
    } catch (const qx::DbError&) {
        // Another workstation made them at the same moment: theirs, seeds included, serve.
        qx::TransactionGuard guard(*FTransaccion);
        // The failed guard was already unwound when the handler began, so the tables are looked
        // for in a new transaction. If either is still absent, the failure had another cause and
        // the original exception goes on to the caller.
        const bool hechas = existeTabla(QStringLiteral("configNerb")) && existeTabla(QStringLiteral("clasificadorNerb"));
        guard.commit();
        if (!hechas) throw;
        // The flag may have been set before the commit failed; left true, it would insert the seed
        // names a second time and break the primary key.
        configCreada = false;
    }
    if (configCreada) {
        // Firebird lets a new table be used only after the transaction that created it has
        // committed, hence a second transaction for the rows.
        qx::TransactionGuard guard(*FTransaccion);
        qx::SqlStatement st(&FDatabase, FTransaccion.get());
        st.SetSQL({QStringLiteral("INSERT INTO configNerb (nombre,datos) VALUES(:nombre,:datos)")});
        // One statement serves all the rows, so both parameters are set on each pass; otherwise a
        // row would take over the value or NULL of the row before it.
        for (const FilaSemillaNerb& fila : SemillasConfigNerb(FTitulo)) {
            st.ParamByName(QStringLiteral("nombre")).SetAsString(fila.nombre);
            if (fila.datos) st.ParamByName(QStringLiteral("datos")).SetAsBlob(qx::ToWindows1252(*fila.datos));
            else st.ParamByName(QStringLiteral("datos")).SetNull();
            st.ExecQuery();
        }
        guard.commit();
    }
    FTablasVistas = true;
}

std::optional<QByteArray> TConfigNerb::leer(const QString& cual)
{
    asegurarTablasBloqueado();
    qx::TransactionGuard guard(*FTransaccion);
    qx::SqlStatement st(&FDatabase, FTransaccion.get());
    st.SetSQL({QStringLiteral("SELECT datos FROM configNerb WHERE nombre = :nombre")});
    st.ParamByName(QStringLiteral("nombre")).SetAsString(cual);
    st.ExecQuery();
    std::optional<QByteArray> valor;
    // Keeps two cases apart: the optional stays empty only when no row was found, while a NULL
    // gives an empty array. insertar relies on this to tell a missing row from one without a
    // value.
    if (!st.Eof()) valor = st.Field(0).IsNull() ? QByteArray() : st.Field(0).AsBytes();
    st.Close();
    guard.commit();
    return valor;
}

bool TConfigNerb::actualizarEn(const QString& cual, const std::optional<QByteArray>& valor)
{
    qx::SqlStatement st(&FDatabase, FTransaccion.get());
    st.SetSQL({QStringLiteral("UPDATE configNerb SET datos=:datos WHERE nombre = :nombre")});
    st.ParamByName(QStringLiteral("nombre")).SetAsString(cual);
    if (valor) st.ParamByName(QStringLiteral("datos")).SetAsBlob(*valor);
    else st.ParamByName(QStringLiteral("datos")).SetNull();
    st.ExecQuery();
    // nombre is the primary key, so this is one row or none. Callers learn of a missing row only
    // from this result.
    return st.RowsAffected() > 0;
}

bool TConfigNerb::actualizar(const QString& cual, const std::optional<QByteArray>& valor)
{
    asegurarTablasBloqueado();
    qx::TransactionGuard guard(*FTransaccion);
    const bool hubo = actualizarEn(cual, valor);
    guard.commit();
    return hubo;
}

bool TConfigNerb::setDatosVarios(const QList<QPair<QString, QByteArray>>& valores)
{
    QMutexLocker lock(&FMutex);
    asegurarTablasBloqueado();
    qx::TransactionGuard guard(*FTransaccion);
    // Rows are written in list order, so a name listed twice keeps its last value. If the first
    // name exists and the second does not, the first update is undone as well. An empty list
    // changes nothing and answers true.
    for (const auto& [cual, valor] : valores)
        if (!actualizarEn(cual, valor)) return false;  // the guard rolls back
    guard.commit();
    return true;
}

std::optional<QByteArray> TConfigNerb::datos(const QString& cual)
{
    QMutexLocker lock(&FMutex);
    return leer(cual);
}

QString TConfigNerb::getConfig(const QString& cual)
{
    QMutexLocker lock(&FMutex);
    const auto valor = leer(cual);
    return valor ? TextoConfigNerb(*valor) : QString();
}

bool TConfigNerb::setConfig(const QString& cual, const QString& valor)
{
    // An empty valor still gives a byte array, so it is stored as an empty value; only borrarDatos
    // writes NULL through actualizar.
    const QByteArray bytes = qx::ToWindows1252Strict(valor);
    QMutexLocker lock(&FMutex);
    return actualizar(cual, bytes);
}

bool TConfigNerb::setDatos(const QString& cual, const QByteArray& valor)
{
    QMutexLocker lock(&FMutex);
    return actualizar(cual, valor);
}

bool TConfigNerb::borrarDatos(const QString& cual)
{
    QMutexLocker lock(&FMutex);
    // The row itself stays, so a later setConfig or setDatos still finds it to update.
    return actualizar(cual, std::nullopt);
}

bool TConfigNerb::insertar(const QString& cual, const std::optional<QString>& valor)
{
    const std::optional<QByteArray> bytes = valor ? std::optional(qx::ToWindows1252Strict(*valor)) : std::nullopt;
    QMutexLocker lock(&FMutex);
    // A row whose datos is NULL counts as existing and is not filled. leer has committed its own
    // transaction by now, so the INSERT runs in a new one; should another connection add the same
    // name in between, the primary key makes it fail.
    if (leer(cual)) return false;
    qx::TransactionGuard guard(*FTransaccion);
    qx::SqlStatement st(&FDatabase, FTransaccion.get());
    st.SetSQL({QStringLiteral("INSERT INTO configNerb (nombre,datos) VALUES(:nombre,:datos)")});
    st.ParamByName(QStringLiteral("nombre")).SetAsString(cual);
    if (bytes) st.ParamByName(QStringLiteral("datos")).SetAsBlob(*bytes);
    else st.ParamByName(QStringLiteral("datos")).SetNull();
    st.ExecQuery();
    guard.commit();
    return true;
}

QList<QPair<QString, QString>> TConfigNerb::filasVisibles()
{
    QMutexLocker lock(&FMutex);
    asegurarTablasBloqueado();
    qx::TransactionGuard guard(*FTransaccion);
    qx::SqlStatement st(&FDatabase, FTransaccion.get());
    // In LIKE a bare "_" matches any one character, so without the escape the pattern would
    // exclude every non-empty name. Of the seeded rows, "Empresa" and "CUIT" pass this filter.
    st.SetSQL({QStringLiteral("SELECT nombre,datos FROM configNerb WHERE nombre NOT LIKE '\\_%' ESCAPE '\\'"),
               QStringLiteral("ORDER BY nombre")});
    st.ExecQuery();
    QList<QPair<QString, QString>> filas;
    for (; !st.Eof(); st.Next())
        filas.append({st.Field(0).AsString().trimmed(), st.Field(1).IsNull() ? QString() : TextoConfigNerb(st.Field(1).AsBytes())});
    st.Close();
    guard.commit();
    return filas;
}

QList<FilaClasificadorNerb> TConfigNerb::clasificador(const QString& categoria, bool porNombre)
{
    QMutexLocker lock(&FMutex);
    asegurarTablasBloqueado();
    qx::TransactionGuard guard(*FTransaccion);
    qx::SqlStatement st(&FDatabase, FTransaccion.get());
    // The extra sort columns complete the primary key within a category, so rows with equal names
    // still come in a fixed order.
    st.SetSQL({QStringLiteral("SELECT identificador,idstr,nombre,valor FROM clasificadorNerb WHERE categoria = :categoria"),
               porNombre ? QStringLiteral("ORDER BY nombre,identificador,idstr") : QStringLiteral("ORDER BY identificador,idstr")});
    st.ParamByName(QStringLiteral("categoria")).SetAsString(categoria);
    st.ExecQuery();
    QList<FilaClasificadorNerb> filas;
    for (; !st.Eof(); st.Next())
        filas.append({st.Field(0).AsInteger(), st.Field(1).AsString().trimmed(), st.Field(2).AsString().trimmed(),
                      st.Field(3).IsNull() ? 0.0 : st.Field(3).AsDouble()});
    st.Close();
    guard.commit();
    return filas;
}

namespace {

// Must match the width of clasificadorNerb.nombre in ScriptTablasNerb.
constexpr int kLargoNombreClasificador = 60;

QString nombreAdmitido(const QString& nombre, const QString& charset, QStringList* avisos)
{
    QString n = nombre;
    // True for any character set other than the two Unicode ones. WIN1252 admits what its own
    // table can hold, such as "€"; the others admit codes up to 0xFF, so there "€" becomes "?".
    const bool latin1 = charset.compare(QLatin1String("UTF8"), Qt::CaseInsensitive) != 0
        && charset.compare(QLatin1String("UNICODE_FSS"), Qt::CaseInsensitive) != 0;
    bool cambiado = false;
    if (latin1) {
        for (QChar& c : n) {
            const bool admitido = charset.compare(QLatin1String("WIN1252"), Qt::CaseInsensitive) == 0
                ? qx::CharToWindows1252(c.unicode()) >= 0
                : c.unicode() <= 0xFF;
            if (!admitido) {
                c = u'?';
                cambiado = true;
            }
        }
    }
    // One notice per name, however many characters were replaced, and it quotes the name as it was
    // received.
    if (cambiado && avisos) *avisos << QStringLiteral("«%1»: caracteres reemplazados").arg(nombre);
    // Replacement is one for one and leaves the length alone, so a 65-character name is cut to 60
    // whether or not it was altered, and can give two notices.
    if (n.size() > kLargoNombreClasificador) {
        if (avisos) *avisos << QStringLiteral("«%1»: nombre recortado a %2 caracteres").arg(nombre).arg(kLargoNombreClasificador);
        n.truncate(kLargoNombreClasificador);
    }
    return n;
}

}  // namespace

void TConfigNerb::conciliarClasificador(const QString& categoria, const QList<FilaClasificadorNerb>& lista, QStringList* avisos)
{
    QMutexLocker lock(&FMutex);
    asegurarTablasBloqueado();
    const QString charset = FDatabase.ConnectionCharset();
    qx::TransactionGuard guard(*FTransaccion);
    QMap<QPair<int, QString>, FilaClasificadorNerb> guardadas;
    {
        qx::SqlStatement st(&FDatabase, FTransaccion.get());
        st.SetSQL({QStringLiteral("SELECT identificador,idstr,nombre,valor FROM clasificadorNerb WHERE categoria = :categoria")});
        st.ParamByName(QStringLiteral("categoria")).SetAsString(categoria);
        st.ExecQuery();
        for (; !st.Eof(); st.Next()) {
            // A NULL valor is read as 0.0, so a listed value of 0 does not count as a change and
            // the column stays NULL.
            const FilaClasificadorNerb f{st.Field(0).AsInteger(), st.Field(1).AsString().trimmed(), st.Field(2).AsString().trimmed(),
                                         st.Field(3).IsNull() ? 0.0 : st.Field(3).AsDouble()};
            guardadas.insert({f.identificador, f.idstr}, f);
        }
        st.Close();
    }
    QMap<QPair<int, QString>, FilaClasificadorNerb> nuevas;
    for (FilaClasificadorNerb f : lista) {
        // The name is fitted before the comparison below. Compared in its raw form, a name that
        // had been cut or altered would differ from its stored form and be updated on every call.
        f.nombre = nombreAdmitido(f.nombre, charset, avisos);
        // Inserting into a QMap replaces an equal key, so when lista repeats an identificador and
        // idstr pair, the last entry wins.
        nuevas.insert({f.identificador, f.idstr}, f);
    }
    qx::SqlStatement borrar(&FDatabase, FTransaccion.get());
    borrar.SetSQL({QStringLiteral("DELETE FROM clasificadorNerb WHERE categoria = :categoria AND identificador = :identificador AND idstr = :idstr")});
    // An empty lista therefore deletes all the rows of the category.
    for (auto it = guardadas.constBegin(); it != guardadas.constEnd(); ++it) {
        if (nuevas.contains(it.key())) continue;
        borrar.ParamByName(QStringLiteral("categoria")).SetAsString(categoria);
        borrar.ParamByName(QStringLiteral("identificador")).SetAsInteger(it.key().first);
        borrar.ParamByName(QStringLiteral("idstr")).SetAsString(it.key().second);
        borrar.ExecQuery();
    }
    qx::SqlStatement agregar(&FDatabase, FTransaccion.get());
    agregar.SetSQL({QStringLiteral("INSERT INTO clasificadorNerb (categoria,nombre,identificador,idstr,valor) "
                                   "VALUES(:categoria,:nombre,:identificador,:idstr,:valor)")});
    qx::SqlStatement cambiar(&FDatabase, FTransaccion.get());
    cambiar.SetSQL({QStringLiteral("UPDATE clasificadorNerb SET nombre = :nombre,valor = :valor "
                                   "WHERE categoria = :categoria AND identificador = :identificador AND idstr = :idstr")});
    for (auto it = nuevas.constBegin(); it != nuevas.constEnd(); ++it) {
        const FilaClasificadorNerb& f = it.value();
        const auto previa = guardadas.constFind(it.key());
        // Stays null for an unchanged row, which is then skipped. Adding 1.0 to both values lets
        // qFuzzyCompare work near zero, where its relative tolerance would vanish: 0 against 1e-13
        // counts as equal, while 21 against 10.5 compares 22 with 11.5 and leads to an update.
        qx::SqlStatement* st = nullptr;
        if (previa == guardadas.constEnd()) st = &agregar;
        else if (previa->nombre != f.nombre || !qFuzzyCompare(1.0 + previa->valor, 1.0 + f.valor)) st = &cambiar;
        if (!st) continue;
        // Both statements use the same five parameter names, so this block fills whichever was
        // chosen.
        st->ParamByName(QStringLiteral("categoria")).SetAsString(categoria);
        st->ParamByName(QStringLiteral("nombre")).SetAsString(f.nombre);
        st->ParamByName(QStringLiteral("identificador")).SetAsInteger(f.identificador);
        st->ParamByName(QStringLiteral("idstr")).SetAsString(f.idstr);
        st->ParamByName(QStringLiteral("valor")).SetAsDouble(f.valor);
        st->ExecQuery();
    }
    // Deletions, insertions and updates take effect together here; an exception before this point
    // leaves the stored list as it was, although avisos may already hold notices.
    guard.commit();
}

QList<std::tuple<int, int, qint64>> TConfigNerb::ultimosEmitidos()
{
    QMutexLocker lock(&FMutex);
    asegurarTablasBloqueado();
    QList<std::tuple<int, int, qint64>> r;
    qx::TransactionGuard guard(*FTransaccion);
    // emisionNerb is not among the tables created here, so its absence is a normal case and gives
    // an empty list.
    if (!existeTabla(QStringLiteral("emisionNerb"))) {
        guard.commit();
        return r;
    }
    qx::SqlStatement st(&FDatabase, FTransaccion.get());
    // With 10 and 11 authorised and 12 still "Pendiente", the result is 11. A NULL cae is left out
    // too, because comparing NULL with <> is not true in SQL. A pair with no authorised voucher
    // has no entry.
    st.SetSQL({QStringLiteral("SELECT puntodeventa,tipo,MAX(numero) FROM emisionNerb WHERE cae <> 'Pendiente' GROUP BY puntodeventa,tipo")});
    st.ExecQuery();
    for (; !st.Eof(); st.Next()) r.append({st.Field(0).AsInteger(), st.Field(1).AsInteger(), st.Field(2).AsInt64()});
    st.Close();
    guard.commit();
    return r;
}

std::optional<qint64> TConfigNerb::cuitDeCliente(qint64 numero)
{
    QMutexLocker lock(&FMutex);
    // Only Cliente and Paciente are read, so the settings tables are not created or checked first.
    qx::TransactionGuard guard(*FTransaccion);
    if (!existeTabla(QStringLiteral("Cliente"))) {
        guard.commit();
        return std::nullopt;
    }
    qx::SqlStatement st(&FDatabase, FTransaccion.get());
    // A negative numero means a patient only if Paciente exists; otherwise it is looked up in
    // Cliente like any other number. For -30111222 the query below searches for DNI 30111222 and
    // returns it positive, or finds nothing if that patient has a customer row.
    if (numero >= 0 || !existeTabla(QStringLiteral("Paciente"))) {
        st.SetSQL({QStringLiteral("SELECT CUIT FROM Cliente WHERE numero = :numero")});
        st.ParamByName(QStringLiteral("numero")).SetAsInt64(numero);
    } else {
        // The customers' listing shows a patient without a customer row as -DNI.
        st.SetSQL({QStringLiteral("SELECT DNI FROM Paciente P WHERE DNI = :dni AND NOT EXISTS(SELECT * FROM Cliente C WHERE C.Paciente = P.DNI)")});
        st.ParamByName(QStringLiteral("dni")).SetAsInt64(-numero);
    }
    st.ExecQuery();
    std::optional<qint64> cuit;
    // A customer whose CUIT is NULL gives the same nullopt as a customer that does not exist.
    if (!st.Eof() && !st.Field(0).IsNull()) cuit = st.Field(0).AsInt64();
    st.Close();
    guard.commit();
    return cuit;
}
