/*
 * Runs one SQL statement on a Firebird connection, from text with parameter markers to typed reads
 * of the current row. Named markers are rewritten to "?", the result is compiled on the server and
 * kept while the lines and the parameter setting stay equal, the values are packed into an input
 * message, and rows arrive one at a time in a single output buffer that the column list describes.
 * SqlParam and SqlField are handles made of an index and a pointer to the shared SqlStatementData,
 * so they see whatever state the statement has when they are used. Executing needs an active
 * transaction and prepares on demand; reading a field's value needs a current row.
 */
#include "platform/db/SqlStatement.h"

#include "platform/core/Exceptions.h"
#include "platform/db/Charset.h"
#include "platform/db/DbInternal.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qx {

// ---------------------------------------------------------------------------------------------
// Parameter parsing

namespace {

// A digit cannot begin a name, so ":1" is copied through as plain text.
bool isNameStart(QChar c) { return c.isLetter() || c == QLatin1Char('_'); }
// "$" is accepted after the first character, so ":RDB$ID" is one name.
bool isNamePart(QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$'); }
// Must list every character that a branch of ParseSqlParams looks for. One left out here would be
// swallowed by the fast copy of plain runs and its quote, comment or marker missed.
bool mayStartToken(QChar c)
{
    switch (c.unicode()) {
    case '\'': case '"': case '-': case '/': case ':': case '?': return true;
    default: return false;
    }
}

}  // namespace

// Gives the text with one "?" per marker, the distinct names, and for each "?" the index of its
// name. "select :a, :B, :A" becomes "select ?, ?, ?" with Names {a, B} and Positions {0, 1, 0}, so
// one value serves both uses of "a". Markers inside quotes and comments are left alone.
ParsedSql ParseSqlParams(const QString& sql)
{
    ParsedSql out;
    out.Text.reserve(sql.size());
    const qsizetype n = sql.size();
    qsizetype i = 0;
    // Copies from the opening quote through the closing one. In 'it''s' the inner pair is kept as
    // two characters and the scan goes on; a quote that is not closed takes the rest of the text.
    auto copyQuoted = [&](QChar quote) {
        out.Text += sql[i++];
        while (i < n) {
            const QChar c = sql[i++];
            out.Text += c;
            if (c == quote) {
                if (i < n && sql[i] == quote) {  // doubled quote stays inside
                    out.Text += sql[i++];
                    continue;
                }
                return;
            }
        }
    };
    while (i < n) {
        const QChar c = sql[i];
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            copyQuoted(c);
        } else if (c == QLatin1Char('-') && i + 1 < n && sql[i + 1] == QLatin1Char('-')) {
            // The newline itself is left for the next pass of the loop. A comment on the last line
            // has none and runs to the end.
            const qsizetype end = sql.indexOf(QLatin1Char('\n'), i);
            const qsizetype stop = end < 0 ? n : end;
            out.Text += QStringView(sql).mid(i, stop - i);
            i = stop;
        } else if (c == QLatin1Char('/') && i + 1 < n && sql[i + 1] == QLatin1Char('*')) {
            const qsizetype end = sql.indexOf(QLatin1String("*/"), i + 2);
            const qsizetype stop = end < 0 ? n : end + 2;
            out.Text += QStringView(sql).mid(i, stop - i);
            i = stop;
        } else if (c == QLatin1Char(':') && i + 1 < n && isNameStart(sql[i + 1])) {
            qsizetype j = i + 1;
            while (j < n && isNamePart(sql[j])) ++j;
            const QString name = sql.mid(i + 1, j - i - 1);
            qsizetype k = 0;
            // The first spelling met is the one kept in Names; later ones that differ only in case
            // share its index.
            for (; k < out.Names.size(); ++k)
                if (out.Names[k].compare(name, Qt::CaseInsensitive) == 0) break;
            if (k == out.Names.size()) out.Names.append(name);
            out.Positions.push_back(int(k));
            out.Text += QLatin1Char('?');
            i = j;
        } else if (c == QLatin1Char('?')) {
            // Each "?" in the source is a parameter of its own with an empty name. A named marker
            // has at least one character, so it cannot match one of these.
            out.Names.append(QString());
            out.Positions.push_back(int(out.Names.size() - 1));
            out.Text += c;
            ++i;
        } else {
            // Copy the run of characters that cannot start a quote, comment or marker at once.
            qsizetype j = i + 1;
            while (j < n && !mayStartToken(sql[j])) ++j;
            // The character at i is copied untested, which is what moves the loop past a lone ":",
            // "-" or "/" that began no token.
            out.Text += QStringView(sql).mid(i, j - i);
            i = j;
        }
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// State

struct Column {
    QString name, alias, relation;
    unsigned type = 0;  // SQL_xxx without the nullable bit
    SqlFieldType fieldType = SqlFieldType::Unknown;
    int subType = 0;
    unsigned length = 0;
    int scale = 0;
    unsigned charset = 0;
    bool nullable = false;
    // Where the value starts in outBuffer; nullOffset is the place of its two-byte null flag,
    // nonzero for null.
    unsigned offset = 0;
    unsigned nullOffset = 0;
    double divisor = 1.0;      // 10^-scale: a scaled integer divided by it is the value
    // The same power of ten as divisor, kept as an integer so that AsInt64 divides without passing
    // through a double.
    qint64 intDivisor = 1;
};

// The shape of one parameter in the input message. Comparing the shapes of two executions tells
// whether the message metadata can be used again.
struct InputSlot {
    unsigned type, length, charset;
    int subType, scale;
    bool operator==(const InputSlot&) const = default;
};

// State shared by the statement and its field and parameter handles. It is listed in its database
// and in its explicitly set transaction, which is how those can reach it to close or forget
// things.
struct SqlStatementData {
    SqlStatement* owner = nullptr;
    Database* database = nullptr;
    Transaction* transaction = nullptr;
    // SQL() hands this list out for editing, so a change is not announced. That is why parsing and
    // preparing keep a copy of the lines they used and compare.
    QStringList sql;
    bool paramCheck = true;
    bool gotoFirst = true;

    // Parsed text: valid while sql/paramCheck equal what it was parsed from.
    QStringList parsedLines;
    bool parsedParamCheck = true;
    bool parsedValid = false;
    ParsedSql parsed;
    // Runs parallel to parsed.Names, not to the "?" marks: a name used twice has one value here.
    std::vector<Variant> values;  // per distinct parameter

    // Prepared statement.
    Firebird::IStatement* statement = nullptr;
    QStringList preparedLines;
    bool preparedParamCheck = true;
    // Compared when another statement wants to take over this one's compiled handle.
    quint64 preparedSchema = 0;  // the connection's schemaChanges when it was compiled
    unsigned statementType = 0;
    // Chooses between openCursor and a plain execute in ExecQuery.
    bool hasCursor = false;
    std::vector<Column> columns;
    Firebird::IMessageMetadata* outMeta = nullptr;
    // Holds one row and is overwritten by the next fetch, so pointers and views into it last only
    // until then.
    std::vector<unsigned char> outBuffer;
    Firebird::IMessageMetadata* inPrepared = nullptr;  // as the server described the inputs
    std::vector<InputSlot> inPreparedSlots;
    Firebird::IMessageMetadata* inMeta = nullptr;      // as we send them now
    std::vector<InputSlot> inLayout;
    std::vector<unsigned char> inBuffer;
    // Copied from inMeta when it is built, so repeated executions with the same layout need not
    // ask for them again.
    std::vector<unsigned> inOffsets, inNullOffsets;

    // Cursor.
    Firebird::IResultSet* cursor = nullptr;
    // The transaction that produced the current row. It is also set for a single row returned
    // without a cursor, so that blobs of that row are read in the right transaction.
    Transaction* cursorTransaction = nullptr;
    bool eof = true;
    bool rowValid = false;
    // Rows fetched so far, not the size of the result.
    int recordCount = 0;
    // -1 means that no count is known, as for a statement that opened a cursor.
    qint64 rowsAffected = -1;
    fb::Status status;  // reused on the fetch path

    // Leaves the old list before joining the new one, so the statement is not listed twice. A null
    // database only unregisters.
    void registerWith(Database* db)
    {
        if (database) {
            auto& list = database->impl()->statements;
            list.erase(std::remove(list.begin(), list.end(), this), list.end());
        }
        database = db;
        if (db) db->impl()->statements.push_back(this);
    }
    // Only a transaction set explicitly gets this statement in its list of users; falling back to
    // the database's default one adds nothing.
    void useTransaction(Transaction* tr)
    {
        if (transaction) {
            auto& list = transaction->impl()->users;
            list.erase(std::remove(list.begin(), list.end(), this), list.end());
        }
        transaction = tr;
        if (tr) tr->impl()->users.push_back(this);
    }

    Database::Impl& db() const
    {
        if (!database) throw EDatabaseError(QStringLiteral("La sentencia SQL no tiene base de datos."));
        return *database->impl();
    }
    // An explicitly set transaction wins over the database's default one. The result is null when
    // there is neither.
    Transaction* currentTransaction() const { return transaction ? transaction : (database ? database->DefaultTransaction() : nullptr); }
    QString text() const { return sql.join(QLatin1Char('\n')); }

    void ensureParsed();
    void prepare();
    // Keeps the compiled handle while the text and the parameter setting equal those it was
    // compiled from; otherwise everything is rebuilt, which also closes an open cursor.
    void ensurePrepared()
    {
        if (!statement || preparedParamCheck != paramCheck || preparedLines != sql) prepare();
    }
    void freeStatement() noexcept;
    void closeCursor() noexcept;
    Firebird::IStatement* takeIdleTwin();
    void buildInput();
    void fetch();
    const Column& column(int index) const
    {
        if (size_t(index) >= columns.size()) throwFieldIndex(index);  // negative wraps to huge
        return columns[size_t(index)];
    }
    [[noreturn]] static void throwFieldIndex(int index);
    [[noreturn]] void fail(const fb::Status& st) const { fb::throwError(st, text()); }
};

namespace {

// Clears the pointer as well, so a second call does nothing.
template <class T>
void releaseIf(T*& p) noexcept
{
    if (p) {
        p->release();
        p = nullptr;
    }
}

// Expects the type without its nullable bit. SQL_LONG is 496, and its nullable form 497 would end
// up as Unknown.
SqlFieldType fieldTypeOf(unsigned type)
{
    switch (type) {
    case SQL_TEXT: return SqlFieldType::Text;
    case SQL_VARYING: return SqlFieldType::VarText;
    case SQL_SHORT: return SqlFieldType::SmallInt;
    case SQL_LONG: return SqlFieldType::Integer;
    case SQL_INT64: return SqlFieldType::BigInt;
    case SQL_FLOAT: return SqlFieldType::Float;
    case SQL_DOUBLE:
    case SQL_D_FLOAT: return SqlFieldType::Double;
    case SQL_TIMESTAMP: return SqlFieldType::Timestamp;
    case SQL_TYPE_DATE: return SqlFieldType::Date;
    case SQL_TYPE_TIME: return SqlFieldType::Time;
    case SQL_BLOB: return SqlFieldType::Blob;
    case SQL_ARRAY: return SqlFieldType::Array;
    case SQL_BOOLEAN: return SqlFieldType::Boolean;
    case SQL_NULL: return SqlFieldType::Null;
    default: return SqlFieldType::Unknown;
    }
}

bool isTextType(unsigned type) { return type == SQL_TEXT || type == SQL_VARYING; }

// Columns in this character set hold raw bytes: they bypass the codec and are read as Latin-1, one
// character per byte.
constexpr unsigned CharsetOctets = 1;

}  // namespace

// Parses again only when the lines or the parameter setting differ from the last parse, so callers
// can invoke it freely before touching names or values.
void SqlStatementData::ensureParsed()
{
    if (parsedValid && parsedParamCheck == paramCheck && parsedLines == sql) return;
    // Copies are needed because both members are overwritten before the old values are matched to
    // the new names.
    const QStringList oldNames = parsed.Names;
    const std::vector<Variant> oldValues = values;
    if (paramCheck) {
        parsed = ParseSqlParams(text());
    } else {
        parsed = ParsedSql{text(), {}, {}};
    }
    // Values survive a change of the text for the names that remain.
    values.assign(size_t(parsed.Names.size()), Variant());
    // Values follow their name, not their position: when "a = :id" becomes "b = :x and a = :id",
    // the value of "id" moves from index 0 to 1 and "x" starts out unassigned. Unnamed parameters
    // have nothing to match by and lose their value.
    for (qsizetype i = 0; i < parsed.Names.size(); ++i) {
        if (parsed.Names[i].isEmpty()) continue;
        for (qsizetype j = 0; j < oldNames.size(); ++j)
            if (oldNames[j].compare(parsed.Names[i], Qt::CaseInsensitive) == 0) {
                values[size_t(i)] = oldValues[size_t(j)];
                break;
            }
    }
    parsedLines = sql;
    parsedParamCheck = paramCheck;
    parsedValid = true;
}

// Drops the cursor, the metadata and the server handle, in that order, and returns to the
// unprepared state. The parsed text and the parameter values are kept, so a later prepare can go
// on with them.
void SqlStatementData::freeStatement() noexcept
{
    closeCursor();
    releaseIf(outMeta);
    releaseIf(inPrepared);
    releaseIf(inMeta);
    if (statement) {
        fb::Status st;
        // A successful free also gives up the interface. Only after a failure is the reference
        // still held and in need of a release.
        statement->free(&st);
        if (st.failed()) statement->release();
        statement = nullptr;
    }
    columns.clear();
    outBuffer.clear();
    inLayout.clear();
    inPreparedSlots.clear();
    rowValid = false;
    eof = true;
}

// Under a StatementReuse: the server statement of an idle statement with this text, taken from it.
Firebird::IStatement* SqlStatementData::takeIdleTwin()
{
    Database::Impl& d = *database->impl();
    // Outside a StatementReuse scope each statement compiles its own handle.
    if (d.reuseScopes <= 0) return nullptr;
    for (SqlStatementData* other : d.statements) {
        // An open cursor or a current row means the other statement is still being read. The row
        // is tested separately because a single row returned without a cursor leaves the cursor
        // null.
        if (other == this || !other->statement || other->cursor || other->rowValid) continue;
        // The handle must come from the same text and parameter setting, and no DDL may have been
        // counted on the connection since it was compiled.
        if (other->preparedSchema != d.schemaChanges || other->preparedParamCheck != paramCheck ||
            other->preparedLines != sql)
            continue;
        Firebird::IStatement* s = other->statement;
        // Detached before the cleanup, so that freeStatement clears the rest of the other
        // statement but does not free the handle being taken. The other one compiles again at its
        // next use.
        other->statement = nullptr;
        other->freeStatement();
        return s;
    }
    return nullptr;
}

// Also ends a row that came without a cursor. The record count and the compiled statement stay as
// they are.
void SqlStatementData::closeCursor() noexcept
{
    if (cursor) {
        fb::Status st;
        // As with a statement, a successful close releases the interface, so the explicit release
        // belongs to the failure path only.
        cursor->close(&st);
        if (st.failed()) cursor->release();
        cursor = nullptr;
    }
    cursorTransaction = nullptr;
    rowValid = false;
    eof = true;
}

// Compiles the text, reads the description of columns and inputs, and checks that the number of
// markers agrees with the server. The old handle is given up first, so a text that is empty or
// does not compile leaves the statement unprepared.
void SqlStatementData::prepare()
{
    Database::Impl& d = db();
    std::lock_guard lock(d.mutex);
    d.requireConnected();
    freeStatement();
    ensureParsed();
    const QString full = text();
    if (full.trimmed().isEmpty()) throw EDatabaseError(QStringLiteral("La sentencia SQL está vacía."));
    // The server gets the text with "?" marks; error messages and the hook use the text as it was
    // written.
    const QByteArray bytes = d.codec.encode(parsed.Text, QStringLiteral("la sentencia SQL"));
    Transaction* tr = currentTransaction();
    Firebird::ITransaction* trh = tr ? tr->TransactionHandle() : nullptr;

    fb::Status st;
    Firebird::IStatement* s = takeIdleTwin();
    if (!s) {
        // Preparing needs a transaction; without an active one a short read-only one serves.
        Firebird::ITransaction* own = nullptr;
        if (!trh) {
            static const unsigned char tpb[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_read_committed,
                                                isc_tpb_rec_version, isc_tpb_nowait};
            // This transaction serves the compilation alone and ends right after it, as a compiled
            // statement is not bound to the transaction it was prepared in.
            own = d.attachment->startTransaction(&st, sizeof tpb, tpb);
            if (st.failed()) fail(st);
            trh = own;
        }
        // Prefetching brings the metadata along with the compiled statement, which spares round
        // trips for the type, flags and column queries that follow.
        s = d.attachment->prepare(&st, trh, unsigned(bytes.size()), bytes.constData(), 3,
                                  Firebird::IStatement::PREPARE_PREFETCH_METADATA);
        if (own) {
            // A status of its own keeps the result of prepare intact in st, which is examined only
            // after the short transaction has ended, whether compiling worked or not.
            fb::Status end;
            own->commit(&end);
            if (end.failed()) own->release();
        }
        if (st.failed()) fail(st);
    }
    statement = s;
    preparedSchema = d.schemaChanges;
    statementType = s->getType(&st);
    hasCursor = (s->getFlags(&st) & Firebird::IStatement::FLAG_HAS_CURSOR) != 0;
    outMeta = s->getOutputMetadata(&st);
    inPrepared = s->getInputMetadata(&st);
    if (st.failed()) {
        Firebird::IStatement* keep = statement;
        statement = nullptr;
        keep->release();
        fail(st);
    }

    const unsigned outCount = outMeta->getCount(&st);
    columns.resize(outCount);
    for (unsigned i = 0; i < outCount; ++i) {
        Column& c = columns[i];
        c.name = d.codec.decode(outMeta->getField(&st, i), -1);
        c.alias = d.codec.decode(outMeta->getAlias(&st, i), -1);
        c.relation = d.codec.decode(outMeta->getRelation(&st, i), -1);
        // The lowest bit only says that nulls are possible. Clearing it lets the type be compared
        // with the SQL_xxx constants: 497 becomes 496, SQL_LONG.
        c.type = outMeta->getType(&st, i) & ~1u;
        c.fieldType = fieldTypeOf(c.type);
        c.subType = outMeta->getSubType(&st, i);
        c.length = outMeta->getLength(&st, i);
        c.scale = outMeta->getScale(&st, i);
        c.charset = outMeta->getCharSet(&st, i);
        c.nullable = outMeta->isNullable(&st, i);
        c.offset = outMeta->getOffset(&st, i);
        c.nullOffset = outMeta->getNullOffset(&st, i);
        c.divisor = 1.0;
        c.intDivisor = 1;
        // A scale of -2 makes two passes and gives 100, so a stored 12345 reads as 123.45. The
        // bound allows up to 18 passes, and 10^18 still fits in a qint64.
        for (int k = c.scale; k < 0 && k > -19; ++k) {
            c.divisor *= 10.0;
            c.intDivisor *= 10;
        }
    }
    outBuffer.assign(outMeta->getMessageLength(&st), 0);

    const unsigned inCount = inPrepared->getCount(&st);
    inPreparedSlots.resize(inCount);
    for (unsigned i = 0; i < inCount; ++i)
        inPreparedSlots[i] = InputSlot{inPrepared->getType(&st, i) & ~1u, inPrepared->getLength(&st, i),
                                       inPrepared->getCharSet(&st, i), inPrepared->getSubType(&st, i),
                                       inPrepared->getScale(&st, i)};
    if (st.failed()) {
        freeStatement();
        fail(st);
    }
    // With parsing off, "values (?, ?)" has no known parameters until the server reports two; they
    // are then created unnamed and unassigned. Preparing the same text again finds the counts
    // equal and skips this, so values set in between survive.
    if (!paramCheck && parsed.Positions.size() != inCount) {
        // Without parameter parsing the "?" marks are the parameters, unnamed.
        parsed.Names.clear();
        parsed.Positions.clear();
        for (unsigned i = 0; i < inCount; ++i) {
            parsed.Names.append(QString());
            parsed.Positions.push_back(int(i));
        }
        values.assign(inCount, Variant());
    }
    // buildInput indexes Positions by the server's parameter number, so the two counts must agree
    // before anything is executed.
    if (parsed.Positions.size() != inCount) {
        freeStatement();
        throw EDatabaseError(QStringLiteral("La sentencia SQL tiene %1 parámetros pero el servidor espera %2.")
                                 .arg(parsed.Positions.size())
                                 .arg(inCount));
    }
    // Recorded at the end, as the key that ensurePrepared compares with the current text.
    preparedLines = sql;
    preparedParamCheck = paramCheck;
}

// While at least one scope exists, prepare may take the compiled handle of an idle statement with
// the same text. It is a counter so that scopes can nest; a null database makes the scope do
// nothing.
StatementReuse::StatementReuse(Database* database) : database_(database)
{
    if (!database_) return;
    std::lock_guard lock(database_->impl()->mutex);
    ++database_->impl()->reuseScopes;
}

StatementReuse::~StatementReuse()
{
    if (!database_) return;
    std::lock_guard lock(database_->impl()->mutex);
    --database_->impl()->reuseScopes;
}

void SqlStatementData::throwFieldIndex(int index)
{
    throw EListError(QStringLiteral("Índice de campo fuera de rango: %1.").arg(index));
}

// ---------------------------------------------------------------------------------------------
// Input message

namespace {

// Creates a blob in the given transaction, writes the bytes and leaves the new id in *id, which
// for buildInput is the parameter's place in the message. Empty bytes give an empty blob, not a
// null.
void writeBlob(Database::Impl& d, Firebird::ITransaction* tr, const QByteArray& bytes, int subType, ISC_QUAD* id,
               const QString& sqlText)
{
    fb::Status st;
    unsigned char bpb[] = {isc_bpb_version1, isc_bpb_target_type, 1, (unsigned char)(subType)};
    Firebird::IBlob* blob = d.attachment->createBlob(&st, tr, id, sizeof bpb, bpb);
    fb::check(st, sqlText);
    constexpr qsizetype chunk = 32768;
    // 70000 bytes go out as 32768, 32768 and 4464.
    for (qsizetype pos = 0; pos < bytes.size(); pos += chunk) {
        const unsigned len = unsigned(std::min(chunk, bytes.size() - pos));
        blob->putSegment(&st, len, bytes.constData() + pos);
        if (st.failed()) {
            blob->cancel(&st);
            blob->release();
            fb::throwError(st, sqlText);
        }
    }
    // Success releases the blob interface, so only a failed close is followed by a release.
    blob->close(&st);
    if (st.failed()) {
        blob->release();
        fb::throwError(st, sqlText);
    }
}

// The next power of two, starting at 32: 0 gives 32, 33 gives 64, 100 gives 128. Values of similar
// length then share one layout, and the message metadata is not rebuilt for every execution.
unsigned roundLength(qsizetype n)
{
    unsigned v = 32;
    while (v < unsigned(n)) v *= 2;
    return v;
}

}  // namespace

// Works in two passes: the first encodes the values and picks a slot shape for each, the second
// writes them into the buffer. It must run after prepare, which lines up Positions with the
// server's inputs. With no inputs, inMeta stays null and the buffer empty.
void SqlStatementData::buildInput()
{
    const size_t count = inPreparedSlots.size();
    if (count == 0) return;
    Database::Impl& d = db();

    // Encode text first: what the value needs decides the layout.
    std::vector<QByteArray> bytes(count);
    std::vector<InputSlot> layout(count);
    for (size_t p = 0; p < count; ++p) {
        const InputSlot& target = inPreparedSlots[p];
        // p counts the "?" marks, and Positions leads to the value. A name used twice is therefore
        // packed twice.
        const Variant& v = values[size_t(parsed.Positions[p])];
        InputSlot s = target;
        // The parameter's name is only spelt out when a message needs it.
        auto what = [&] {
            const QString& name = parsed.Names[parsed.Positions[p]];
            return QStringLiteral("el parámetro %1").arg(name.isEmpty() ? QString::number(p + 1) : name);
        };
        // The first attempt carries no description; only if the text cannot be encoded is it tried
        // again with the parameter's name, so that the exception says which one failed.
        auto encode = [&](const QString& text) {
            try {
                return d.codec.encode(text, {});
            } catch (const EEncodingError&) {
                return d.codec.encode(text, what());
            }
        };
        switch (v.type()) {
        // A null needs no shape of its own and keeps the one the server described.
        case VarType::Unassigned:
        case VarType::Null: break;
        case VarType::Array:
            throw EDatabaseError(QStringLiteral("No se puede asignar un arreglo a %1.").arg(what()));
        default:
            // Raw bytes go into the blob as they are. Other values are written as encoded text, so
            // the number 5 is stored as the character "5".
            if (target.type == SQL_BLOB) {
                s = InputSlot{SQL_BLOB, unsigned(sizeof(ISC_QUAD)), target.charset, target.subType, 0};
                bytes[p] = v.type() == VarType::Bytes ? v.toBytes() : encode(v.toString());
                break;
            }
            switch (v.type()) {
            // A target that is not boolean receives 1 or 0 as a 64-bit integer.
            case VarType::Boolean:
                if (target.type == SQL_BOOLEAN)
                    s = InputSlot{SQL_BOOLEAN, 1, 0, 0, 0};
                else
                    s = InputSlot{SQL_INT64, 8, 0, 0, 0};
                break;
            case VarType::Integer:
            // The slot follows the type of the value, not that of the column; converting it to the
            // column's type is left to the server.
            case VarType::Int64: s = InputSlot{SQL_INT64, 8, 0, 0, 0}; break;
            case VarType::Double:
            case VarType::Currency: s = InputSlot{SQL_DOUBLE, 8, 0, 0, 0}; break;
            case VarType::DateTime: s = InputSlot{SQL_TIMESTAMP, unsigned(sizeof(ISC_TIMESTAMP)), 0, 0, 0}; break;
            case VarType::Bytes:
                bytes[p] = v.toBytes();
                s = InputSlot{SQL_VARYING, roundLength(bytes[p].size()),
                              isTextType(target.type) ? target.charset : CharsetOctets, 0, 0};
                break;
            default:  // text
                bytes[p] = encode(v.toString());
                // The column's own length is the minimum, which keeps the layout steady for texts
                // that fit: with a target of 40 bytes, a text of 10 gets 40 and one of 50 gets 64.
                // For a target that is not text, the minimum is 32.
                s = InputSlot{SQL_VARYING,
                              std::max(roundLength(bytes[p].size()), isTextType(target.type) ? target.length : 0u),
                              isTextType(target.type) ? target.charset : 0u, 0, 0};
                break;
            }
        }
        layout[p] = s;
    }

    fb::Status st;
    // Metadata, buffer and offsets depend only on the layout, so executions with the same shapes
    // reuse them and just rewrite the values.
    if (!inMeta || layout != inLayout) {
        releaseIf(inMeta);
        Firebird::IMetadataBuilder* b = inPrepared->getBuilder(&st);
        if (st.failed()) fail(st);
        for (unsigned i = 0; i < count; ++i) {
            const InputSlot& s = layout[i];
            // The nullable bit goes back on for every slot, so that a null can be sent later
            // without a new layout.
            b->setType(&st, i, s.type | 1u);
            b->setSubType(&st, i, s.subType);
            b->setLength(&st, i, s.length);
            b->setCharSet(&st, i, s.charset);
            b->setScale(&st, i, s.scale);
        }
        Firebird::IMessageMetadata* m = b->getMetadata(&st);
        // Released before the status is examined, so a failure does not leave the builder behind.
        b->release();
        if (st.failed()) fail(st);
        inMeta = m;
        inLayout = layout;
        inBuffer.assign(m->getMessageLength(&st), 0);
        inOffsets.resize(count);
        inNullOffsets.resize(count);
        for (unsigned i = 0; i < count; ++i) {
            inOffsets[i] = m->getOffset(&st, i);
            inNullOffsets[i] = m->getNullOffset(&st, i);
        }
        if (st.failed()) fail(st);
    }

    // ExecQuery has already checked that this transaction exists and is active, so the blob branch
    // uses it directly.
    Transaction* tr = currentTransaction();
    unsigned char* buf = inBuffer.data();
    for (size_t p = 0; p < count; ++p) {
        const Variant& v = values[size_t(parsed.Positions[p])];
        auto* nullFlag = reinterpret_cast<short*>(buf + inNullOffsets[p]);
        unsigned char* at = buf + inOffsets[p];
        // Only the flag is written; the value bytes may still be those of an earlier execution and
        // are ignored by the server.
        if (v.isEmptyOrNull()) {
            *nullFlag = -1;
            continue;
        }
        *nullFlag = 0;
        const InputSlot& s = layout[p];
        switch (s.type) {
        case SQL_BLOB:
            // A new blob is written at each execution, and once for each "?" that uses the value.
            writeBlob(d, tr->TransactionHandle(), bytes[p], s.subType, reinterpret_cast<ISC_QUAD*>(at), text());
            break;
        case SQL_BOOLEAN: *at = v.toBool() ? FB_TRUE : FB_FALSE; break;
        case SQL_INT64: {
            const qint64 x = v.type() == VarType::Boolean ? (v.toBool() ? 1 : 0) : v.toInt64();
            std::memcpy(at, &x, 8);
            break;
        }
        case SQL_DOUBLE: {
            const double x = v.toDouble();
            std::memcpy(at, &x, 8);
            break;
        }
        case SQL_TIMESTAMP: {
            ISC_TIMESTAMP ts;
            fb::toIsc(v.toDateTime(), ts.timestamp_date, ts.timestamp_time);
            std::memcpy(at, &ts, sizeof ts);
            break;
        }
        case SQL_VARYING: {
            const QByteArray& b = bytes[p];
            const unsigned short len = (unsigned short)(b.size());
            std::memcpy(at, &len, 2);
            std::memcpy(at + 2, b.constData(), size_t(b.size()));
            break;
        }
        default: break;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Execution and fetch

void SqlStatementData::fetch()
{
    if (!cursor) {
        // A singleton result (EXECUTE PROCEDURE, RETURNING) is consumed by one Next().
        rowValid = false;
        eof = true;
        return;
    }
    std::lock_guard lock(database->impl()->mutex);
    // Overwrites the row in outBuffer, so a value still needed from the previous row must have
    // been copied before.
    const int r = cursor->fetchNext(&status, outBuffer.data());
    if (r == Firebird::IStatus::RESULT_OK) {
        rowValid = true;
        eof = false;
        ++recordCount;
        return;
    }
    // The end of the data and an error both leave no current row, but only an error throws. The
    // cursor stays open at the end until it is closed.
    rowValid = false;
    eof = true;
    if (r != Firebird::IStatus::RESULT_NO_DATA) fail(status);
}

SqlStatement::SqlStatement(Database* database, Transaction* transaction) : d_(std::make_unique<SqlStatementData>())
{
    d_->owner = this;
    d_->registerWith(database);
    d_->useTransaction(transaction);
}

// The server handle is freed while the database is still known. Leaving both lists afterwards
// ensures that neither keeps a pointer to the destroyed state.
SqlStatement::~SqlStatement()
{
    if (d_->database) {
        std::lock_guard lock(d_->database->impl()->mutex);
        d_->freeStatement();
    }
    d_->registerWith(nullptr);
    d_->useTransaction(nullptr);
}

Database* SqlStatement::GetDatabase() const { return d_->database; }

// The compiled handle belongs to the old connection and cannot move to another. The text and the
// parameter values do carry over.
void SqlStatement::SetDatabase(Database* database)
{
    if (database == d_->database) return;
    if (d_->database) {
        std::lock_guard lock(d_->database->impl()->mutex);
        d_->freeStatement();
    }
    d_->registerWith(database);
}

Transaction* SqlStatement::GetTransaction() const { return d_->currentTransaction(); }

// Closes the cursor, which lives in the old transaction, but keeps the compiled statement. Passing
// null goes back to the database's default transaction.
void SqlStatement::SetTransaction(Transaction* transaction)
{
    if (transaction == d_->transaction) return;
    Close();
    d_->useTransaction(transaction);
}

// Edits made through this reference close nothing by themselves; they are noticed at the next
// check of the parsed or prepared text.
QStringList& SqlStatement::SQL() { return d_->sql; }
const QStringList& SqlStatement::SQL() const { return d_->sql; }

// Closes the cursor but keeps the compiled handle, so setting the same lines again costs no new
// compilation.
void SqlStatement::SetSQL(const QStringList& lines)
{
    Close();
    d_->sql = lines;
}

// Both line endings are accepted: "a\r\nb" gives the lines "a" and "b", which SQLText joins with a
// plain newline.
void SqlStatement::SetSQLText(const QString& text)
{
    Close();
    d_->sql = text.split(QLatin1Char('\n'));
    for (QString& line : d_->sql)
        if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
}

QString SqlStatement::SQLText() const { return d_->text(); }

bool SqlStatement::ParamCheck() const { return d_->paramCheck; }
void SqlStatement::SetParamCheck(bool value) { d_->paramCheck = value; }
bool SqlStatement::GoToFirstRecordOnExecute() const { return d_->gotoFirst; }
void SqlStatement::SetGoToFirstRecordOnExecute(bool value) { d_->gotoFirst = value; }

void SqlStatement::Prepare() { d_->ensurePrepared(); }

// False as soon as the lines or the parameter setting have been changed, even though the old
// handle still exists.
bool SqlStatement::Prepared() const
{
    return d_->statement && d_->preparedParamCheck == d_->paramCheck && d_->preparedLines == d_->sql;
}

void SqlStatement::Unprepare()
{
    if (!d_->database) return;
    std::lock_guard lock(d_->database->impl()->mutex);
    d_->freeStatement();
}

// Prepares when needed, so despite being const it may contact the server, close a cursor and
// throw.
SqlStatementType SqlStatement::StatementType() const
{
    d_->ensurePrepared();
    switch (d_->statementType) {
    case isc_info_sql_stmt_select: return SqlStatementType::Select;
    case isc_info_sql_stmt_insert: return SqlStatementType::Insert;
    case isc_info_sql_stmt_update: return SqlStatementType::Update;
    case isc_info_sql_stmt_delete: return SqlStatementType::Delete;
    case isc_info_sql_stmt_ddl: return SqlStatementType::DDL;
    case isc_info_sql_stmt_get_segment: return SqlStatementType::GetSegment;
    case isc_info_sql_stmt_put_segment: return SqlStatementType::PutSegment;
    case isc_info_sql_stmt_exec_procedure: return SqlStatementType::ExecProcedure;
    case isc_info_sql_stmt_start_trans: return SqlStatementType::StartTrans;
    case isc_info_sql_stmt_commit: return SqlStatementType::Commit;
    case isc_info_sql_stmt_rollback: return SqlStatementType::Rollback;
    case isc_info_sql_stmt_select_for_upd: return SqlStatementType::SelectForUpdate;
    case isc_info_sql_stmt_set_generator: return SqlStatementType::SetGenerator;
    case isc_info_sql_stmt_savepoint: return SqlStatementType::SavePoint;
    default: return SqlStatementType::Unknown;
    }
}

// The connection's mutex is held throughout, and prepare and fetch lock it again on the same
// thread, so it has to be a recursive one. The transaction is checked before preparing because
// buildInput may have to create blobs in it.
void SqlStatement::ExecQuery()
{
    SqlStatementData& d = *d_;
    Database::Impl& db = d.db();
    std::lock_guard lock(db.mutex);
    d.closeCursor();
    Transaction* tr = d.currentTransaction();
    if (!tr) throw EDatabaseError(QStringLiteral("La sentencia SQL no tiene transacción."));
    if (!tr->Active()) throw EDatabaseError(QStringLiteral("La transacción no está activa."));
    d.ensurePrepared();
    d.buildInput();
    // Called with the text as written, names included, and before the server runs it, so
    // statements that then fail are reported too.
    if (db.hook) db.hook(d.text());

    fb::Status& st = d.status;
    d.rowsAffected = -1;
    d.recordCount = 0;
    Firebird::ITransaction* trh = tr->TransactionHandle();
    if (d.hasCursor) {
        Firebird::IResultSet* rs = d.statement->openCursor(&st, trh, d.inMeta, d.inBuffer.data(), d.outMeta, 0);
        if (st.failed()) d.fail(st);
        d.cursor = rs;
        d.cursorTransaction = tr;
        // Whether there is a row is not known yet. With gotoFirst the first one is fetched here,
        // and the loop tests Eof and calls Next at its end; without it, the first Next fetches the
        // first row.
        d.eof = false;
        d.rowValid = false;
        if (d.gotoFirst) d.fetch();
        return;
    }
    const bool hasOutput = !d.columns.empty();
    if (d.statementType == isc_info_sql_stmt_ddl) {
        // Counted before running, so it also counts when the DDL fails. Handles compiled earlier
        // then no longer qualify for takeIdleTwin.
        ++db.schemaChanges;
        tr->impl()->ranDdl = true;
    }
    // A statement without a cursor that returns values writes its single row straight into
    // outBuffer, in the layout of the prepared columns.
    d.statement->execute(&st, trh, d.inMeta, d.inBuffer.data(), hasOutput ? d.outMeta : nullptr,
                         hasOutput ? d.outBuffer.data() : nullptr);
    if (st.failed()) d.fail(st);
    if (d.statementType == isc_info_sql_stmt_insert || d.statementType == isc_info_sql_stmt_update ||
        d.statementType == isc_info_sql_stmt_delete || d.statementType == isc_info_sql_stmt_exec_procedure) {
        const ISC_UINT64 n = d.statement->getAffectedRecords(&st);
        // Failing to get the count does not make the execution fail; it is reported as unknown.
        // The status is cleared because fetches use the same object.
        d.rowsAffected = st.failed() ? -1 : qint64(n);
        st.clear();
    }
    if (hasOutput) {
        // This row is current at once, whatever gotoFirst says, and the next call to Next ends it.
        d.rowValid = true;
        d.eof = false;
        d.recordCount = 1;
        d.cursorTransaction = tr;
    } else {
        d.rowValid = false;
        d.eof = true;
    }
}

// False for a single row returned without a cursor, even while its fields can be read.
bool SqlStatement::Open() const { return d_->cursor != nullptr; }
bool SqlStatement::Eof() const { return d_->eof; }
// True until a second row has been fetched, and so also before the first one or for an empty
// result.
bool SqlStatement::Bof() const { return d_->recordCount <= 1; }

// After the end it returns false without asking the server, so extra calls do no harm.
bool SqlStatement::Next()
{
    if (d_->eof) return false;
    d_->fetch();
    return d_->rowValid;
}

void SqlStatement::Close()
{
    if (!d_->database) return;
    std::lock_guard lock(d_->database->impl()->mutex);
    d_->closeCursor();
}

int SqlStatement::RecordCount() const { return d_->recordCount; }

qint64 SqlStatement::RowsAffected() const { return d_->rowsAffected; }

int SqlStatement::FieldCount() const
{
    d_->ensurePrepared();
    return int(d_->columns.size());
}

// Meant to be read with the offsets of ColumnLayout. Null without a current row; otherwise good
// until the next fetch or prepare.
const unsigned char* SqlStatement::RowBuffer() const { return d_->rowValid ? d_->outBuffer.data() : nullptr; }

SqlColumnLayout SqlStatement::ColumnLayout(int index) const
{
    // Only a missing handle leads to a prepare here. Edited text is not looked at, since preparing
    // it would close the cursor whose row is being read.
    if (!d_->statement) d_->ensurePrepared();
    const Column& c = d_->column(index);
    return SqlColumnLayout{c.type, c.offset, c.nullOffset, c.length, c.scale, c.divisor};
}

SqlField SqlStatement::Field(int index) const
{
    if (!d_->statement) d_->ensurePrepared();
    // Called only for its range check, so a bad index throws here and not at the first read.
    d_->column(index);
    return SqlField(d_.get(), index);
}

// Matches the alias, not the column's own name, ignoring case. With duplicate aliases the first
// column wins; -1 means not found.
int SqlStatement::FieldIndex(const QString& name) const
{
    if (!d_->statement) d_->ensurePrepared();
    const auto& cols = d_->columns;
    for (size_t i = 0; i < cols.size(); ++i)
        if (cols[i].alias.compare(name, Qt::CaseInsensitive) == 0) return int(i);
    return -1;
}

SqlField SqlStatement::FieldByName(const QString& name) const
{
    const int i = FieldIndex(name);
    if (i < 0) throw EDatabaseError(QStringLiteral("No se encuentra el campo \"%1\".").arg(name));
    return SqlField(d_.get(), i);
}

// Counts distinct parameters, not marks: ":a + :a" counts as one. With parameter parsing off it is
// 0 until the statement is prepared.
int SqlStatement::ParamCount() const
{
    d_->ensureParsed();
    return int(d_->parsed.Names.size());
}

SqlParam SqlStatement::Param(int index)
{
    d_->ensureParsed();
    if (index < 0 || index >= d_->parsed.Names.size())
        throw EListError(QStringLiteral("Índice de parámetro fuera de rango: %1.").arg(index));
    return SqlParam(d_.get(), index);
}

int SqlStatement::ParamIndex(const QString& name) const
{
    d_->ensureParsed();
    const QStringList& names = d_->parsed.Names;
    // Unnamed parameters are skipped, so an empty name finds nothing rather than the first "?".
    for (qsizetype i = 0; i < names.size(); ++i)
        if (!names[i].isEmpty() && names[i].compare(name, Qt::CaseInsensitive) == 0) return int(i);
    return -1;
}

SqlParam SqlStatement::ParamByName(const QString& name)
{
    const int i = ParamIndex(name);
    if (i < 0) throw EDatabaseError(QStringLiteral("No se encuentra el parámetro \"%1\".").arg(name));
    return SqlParam(d_.get(), i);
}

QStringList SqlStatement::ParamNames() const
{
    d_->ensureParsed();
    return d_->parsed.Names;
}

QString SqlStatement::ProcessedSQL() const
{
    d_->ensureParsed();
    return d_->parsed.Text;
}

// ---------------------------------------------------------------------------------------------
// Parameters

namespace {

// Checks the index against the present values at each use. A handle stores nothing but its index,
// so once a changed text has been parsed again it refers to whichever parameter now has that
// place.
Variant& slot(SqlStatementData* d, int index)
{
    if (index < 0 || size_t(index) >= d->values.size())
        throw EListError(QStringLiteral("Índice de parámetro fuera de rango: %1.").arg(index));
    return d->values[size_t(index)];
}

}  // namespace

QString SqlParam::Name() const
{
    // Called for its range check; names and values have the same count, so the index then holds
    // for Names too.
    slot(data_, index_);
    return data_->parsed.Names[index_];
}
bool SqlParam::IsNull() const { return slot(data_, index_).isEmptyOrNull(); }
Variant SqlParam::Value() const { return slot(data_, index_); }
void SqlParam::SetAsInteger(std::int32_t value) { slot(data_, index_) = Variant(int(value)); }
void SqlParam::SetAsInt64(qint64 value) { slot(data_, index_) = Variant(value); }
void SqlParam::SetAsDouble(double value) { slot(data_, index_) = Variant(value); }
void SqlParam::SetAsBoolean(bool value) { slot(data_, index_) = Variant(value); }
void SqlParam::SetAsString(const QString& value) { slot(data_, index_) = Variant(value); }
// Tags the value as a date, which makes buildInput send a timestamp and not a number.
void SqlParam::SetAsDateTime(TDateTime value) { slot(data_, index_) = Variant::FromDateTime(value); }
// Bytes reach a blob unchanged, while a string set by SetAsString is first encoded in the
// connection's character set.
void SqlParam::SetAsBlob(const QByteArray& bytes) { slot(data_, index_) = Variant(bytes); }
void SqlParam::SetNull() { slot(data_, index_) = Variant::Null(); }
void SqlParam::SetValue(const Variant& value) { slot(data_, index_) = value; }

// ---------------------------------------------------------------------------------------------
// Fields

namespace {

// Copies instead of casting the pointer, because a byte buffer promises no alignment for T.
template <class T>
T load(const unsigned char* p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

}  // namespace

// A handle outlives a re-prepare that may have fewer columns: check, never read past.
#define QX_COL (data_->column(index_))

QString SqlField::Name() const { return QX_COL.name; }
QString SqlField::AliasName() const { return QX_COL.alias; }
QString SqlField::RelationName() const { return QX_COL.relation; }
SqlFieldType SqlField::Type() const { return QX_COL.fieldType; }
int SqlField::SubType() const { return QX_COL.subType; }
int SqlField::Size() const { return int(QX_COL.length); }
int SqlField::Scale() const { return QX_COL.scale; }
int SqlField::CharSet() const { return int(QX_COL.charset); }
bool SqlField::Nullable() const { return QX_COL.nullable; }
bool SqlField::IsTextBlob() const { return QX_COL.type == SQL_BLOB && QX_COL.subType == 1; }


namespace {

// The common entry for reading values: throws without a current row and returns null for a null
// column. The As... readers turn that null into 0, false or empty, so only IsNull and AsVariant
// tell a null from a real zero.
const unsigned char* valueOf(const SqlStatementData* d, const Column& c)
{
    if (!d->rowValid) throw EDatabaseError(QStringLiteral("No hay una fila actual."));
    const unsigned char* buf = d->outBuffer.data();
    if (c.type == SQL_NULL || load<short>(buf + c.nullOffset) != 0) return nullptr;
    return buf + c.offset;
}

QByteArray readBlobId(const SqlStatementData* d, ISC_QUAD id)
{
    Database::Impl& db = d->db();
    std::lock_guard lock(db.mutex);
    // The transaction that produced the row is preferred. The current one serves when no row is
    // held, as when ReadBlob gets an id saved before the cursor was closed.
    Transaction* tr = d->cursorTransaction ? d->cursorTransaction : d->currentTransaction();
    if (!tr || !tr->Active()) throw EDatabaseError(QStringLiteral("La transacción no está activa."));
    fb::Status st;
    Firebird::IBlob* blob = db.attachment->openBlob(&st, tr->TransactionHandle(), &id, 0, nullptr);
    fb::check(st, d->text());
    QByteArray out;
    const unsigned char items[] = {isc_info_blob_total_length};
    unsigned char info[32] = {};
    blob->getInfo(&st, sizeof items, items, sizeof info, info);
    // The length is used only to reserve memory, so a failure here is dropped by the clear below.
    // The reply is a tag byte, a two-byte length and the number, low byte first: after the tag, 4
    // 0 16 39 0 0 means a length of 4 and the value 10000.
    if (!st.failed() && info[0] == isc_info_blob_total_length) {
        const int len = isc_vax_integer(reinterpret_cast<const char*>(info + 1), 2);
        out.reserve(isc_vax_integer(reinterpret_cast<const char*>(info + 3), short(len)));
    }
    st.clear();
    char chunk[65535];
    for (;;) {
        unsigned got = 0;
        const int r = blob->getSegment(&st, sizeof chunk, chunk, &got);
        // RESULT_SEGMENT means the segment was longer than the buffer and its rest follows; the
        // bytes received count in both cases.
        if (r == Firebird::IStatus::RESULT_OK || r == Firebird::IStatus::RESULT_SEGMENT) {
            out.append(chunk, got);
            continue;
        }
        if (r == Firebird::IStatus::RESULT_NO_DATA) break;
        blob->release();
        fb::throwError(st, d->text());
    }
    // All the data has been read by now, so a failed close is not reported; the interface is just
    // released.
    blob->close(&st);
    if (st.failed()) blob->release();
    return out;
}

QByteArray readBlob(const SqlStatementData* d, const unsigned char* at) { return readBlobId(d, load<ISC_QUAD>(at)); }

}  // namespace

// Looks at the flag alone, so asking about a blob does not load it.
bool SqlField::IsNull() const { return valueOf(data_, QX_COL) == nullptr; }

qint64 SqlField::AsInt64() const
{
    const Column& c = QX_COL;
    const unsigned char* p = valueOf(data_, c);
    if (!p) return 0;
    switch (c.type) {
    // Integer division cuts towards zero: with a scale of -2, 199 gives 1 and -199 gives -1.
    case SQL_SHORT: return load<short>(p) / c.intDivisor;
    case SQL_LONG: return load<ISC_LONG>(p) / c.intDivisor;
    case SQL_INT64: return load<qint64>(p) / c.intDivisor;
    case SQL_BOOLEAN: return *p ? 1 : 0;
    // AsVariant comes back to the typed readers only for types those handle themselves, so this
    // fallback cannot loop.
    default: return AsVariant().toInt64();
    }
}

std::int32_t SqlField::AsInteger() const
{
    const Column& c = QX_COL;
    // The stored value already has 32 bits, so the common case needs no range check.
    if (c.type == SQL_LONG && c.scale == 0) {
        const unsigned char* p = valueOf(data_, c);
        return p ? load<ISC_LONG>(p) : 0;
    }
    const qint64 v = AsInt64();
    // A value that does not fit throws instead of wrapping round.
    if (v < INT32_MIN || v > INT32_MAX)
        throw EConvertError(QStringLiteral("El valor %1 del campo %2 no cabe en un entero.").arg(v).arg(c.alias));
    return std::int32_t(v);
}

double SqlField::AsFloat() const
{
    const Column& c = QX_COL;
    const unsigned char* p = valueOf(data_, c);
    if (!p) return 0;
    switch (c.type) {
    case SQL_DOUBLE:
    case SQL_D_FLOAT: return load<double>(p);
    case SQL_FLOAT: return load<float>(p);
    case SQL_SHORT: return load<short>(p) / c.divisor;
    case SQL_LONG: return load<ISC_LONG>(p) / c.divisor;
    // A double holds about 15 to 17 significant digits, so large 64-bit values may be rounded
    // here, unlike in AsInt64.
    case SQL_INT64: return double(load<qint64>(p)) / c.divisor;
    case SQL_BOOLEAN: return *p ? 1 : 0;
    default: return AsVariant().toDouble();
    }
}

bool SqlField::AsBoolean() const
{
    const Column& c = QX_COL;
    const unsigned char* p = valueOf(data_, c);
    if (!p) return false;
    if (c.type == SQL_BOOLEAN) return *p != 0;
    return AsVariant().toBool();
}

TDateTime SqlField::AsDateTime() const
{
    const Column& c = QX_COL;
    const unsigned char* p = valueOf(data_, c);
    if (!p) return 0;
    switch (c.type) {
    case SQL_TIMESTAMP: {
        const auto ts = load<ISC_TIMESTAMP>(p);
        return fb::fromIsc(ts.timestamp_date, ts.timestamp_time);
    }
    case SQL_TYPE_DATE: return fb::fromIsc(load<ISC_DATE>(p), 0);
    // A time carries no date, so a fixed one is supplied; a plain date above gets time zero.
    case SQL_TYPE_TIME: return fb::fromIsc(fb::IscDateOfOrigin, load<ISC_TIME>(p));
    default: return AsVariant().toDateTime();
    }
}

QByteArray SqlField::AsBytes() const
{
    const Column& c = QX_COL;
    const unsigned char* p = valueOf(data_, c);
    if (!p) return {};
    switch (c.type) {
    // Fixed-length text comes with its full length, padding included, and undecoded.
    case SQL_TEXT: return QByteArray(reinterpret_cast<const char*>(p), c.length);
    case SQL_VARYING: return QByteArray(reinterpret_cast<const char*>(p + 2), load<unsigned short>(p));
    case SQL_BLOB: return readBlob(data_, p);
    default: return AsVariant().toBytes();
    }
}

// Avoids a copy: the view points into the row buffer and is stale after the next fetch. Nulls and
// columns that are not text both give an empty view.
std::string_view SqlField::RawChars() const
{
    const Column& c = QX_COL;
    const unsigned char* p = valueOf(data_, c);
    if (!p) return {};
    if (c.type == SQL_TEXT) return {reinterpret_cast<const char*>(p), c.length};
    if (c.type == SQL_VARYING) return {reinterpret_cast<const char*>(p + 2), load<unsigned short>(p)};
    return {};
}

QString SqlField::AsString() const
{
    const Column& c = QX_COL;
    const unsigned char* p = valueOf(data_, c);
    if (!p) return {};
    const fb::Codec& codec = data_->db().codec;
    switch (c.type) {
    case SQL_TEXT:
        if (c.charset == CharsetOctets) return QString::fromLatin1(reinterpret_cast<const char*>(p), c.length);
        return codec.decode(reinterpret_cast<const char*>(p), int(c.length));
    case SQL_VARYING:
        if (c.charset == CharsetOctets)
            return QString::fromLatin1(reinterpret_cast<const char*>(p + 2), load<unsigned short>(p));
        return codec.decode(reinterpret_cast<const char*>(p + 2), load<unsigned short>(p));
    case SQL_BLOB: {
        const QByteArray b = readBlob(data_, p);
        // Text blobs go through the codec. Other blobs become Latin-1, which keeps each byte as
        // the character with the same code.
        return c.subType == 1 ? codec.decode(b.constData(), int(b.size())) : QString::fromLatin1(b);
    }
    default: return AsVariant().toString();
    }
}

Variant SqlField::AsVariant() const
{
    const Column& c = QX_COL;
    const unsigned char* p = valueOf(data_, c);
    if (!p) return Variant::Null();
    switch (c.type) {
    case SQL_TEXT:
    case SQL_VARYING: return Variant(AsString());
    case SQL_SHORT:
    case SQL_LONG:
        // Unscaled values stay integers, while scaled ones become doubles: 12345 with a scale of
        // -2 gives 123.45.
        if (c.scale == 0) return Variant(int(c.type == SQL_SHORT ? load<short>(p) : load<ISC_LONG>(p)));
        return Variant(AsFloat());
    case SQL_INT64:
        if (c.scale == 0) return Variant(qint64(load<qint64>(p)));
        return Variant(AsFloat());
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_D_FLOAT: return Variant(AsFloat());
    case SQL_TIMESTAMP:
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIME: return Variant::FromDateTime(AsDateTime());
    case SQL_BOOLEAN: return Variant(*p != 0);
    // Reads the whole blob from the server, so this needs an active transaction. BlobId gives the
    // reference without loading it.
    case SQL_BLOB: return c.subType == 1 ? Variant(AsString()) : Variant(AsBytes());
    // Reached by arrays, for example, and therefore also by the other readers that fall back on
    // AsVariant. A null in such a column has already been returned above.
    default:
        throw EDatabaseError(QStringLiteral("El campo %1 es de un tipo que no se puede leer.").arg(c.alias));
    }
}

#undef QX_COL

// ---------------------------------------------------------------------------------------------
// Called by Database and Transaction

namespace stmt {

// Drops the pointers without calling or releasing anything, since they ended with the attachment.
// With database null, the destructor neither frees a handle nor touches the database's list.
void forgetDatabase(SqlStatementData* data)
{
    data->statement = nullptr;  // already gone with the attachment
    data->cursor = nullptr;
    data->outMeta = nullptr;
    data->inMeta = nullptr;
    data->inPrepared = nullptr;
    data->database = nullptr;
    data->rowValid = false;
    data->eof = true;
}

void forgetTransaction(SqlStatementData* data, Transaction* tr)
{
    // The cursor may run in the default transaction without that being set explicitly, so the two
    // pointers are compared separately.
    if (data->cursorTransaction == tr) data->closeCursor();
    if (data->transaction == tr) data->transaction = nullptr;
}

void releaseServerStatement(SqlStatementData* data) noexcept { data->freeStatement(); }

void closeCursorIf(SqlStatementData* data, Transaction* tr) noexcept
{
    if (data->cursorTransaction == tr) data->closeCursor();
}

}  // namespace stmt

// Returns the eight bytes of the blob's id as an opaque number for ReadBlob, without loading the
// content; 0 stands for null.
quint64 SqlField::BlobId() const
{
    const Column& c = data_->column(index_);
    if (c.type != SQL_BLOB) throw EDatabaseError(QStringLiteral("La columna %1 no es un blob.").arg(AliasName()));
    const unsigned char* p = valueOf(data_, c);
    if (!p) return 0;
    quint64 id = 0;
    // The copies here and in ReadBlob are exact inverses only while both types have the same size.
    static_assert(sizeof(ISC_QUAD) == sizeof(quint64));
    std::memcpy(&id, p, sizeof id);
    return id;
}

QByteArray SqlStatement::ReadBlob(quint64 blobId) const
{
    // The 0 that BlobId gives for a null yields empty bytes without contacting the server.
    if (blobId == 0) return {};
    ISC_QUAD id;
    std::memcpy(&id, &blobId, sizeof id);
    return readBlobId(d_.get(), id);
}

// Decodes whatever the blob holds as text in the connection's character set; the subtype is not
// known from the id, so choosing text blobs is up to the caller.
QString SqlStatement::ReadTextBlob(quint64 blobId) const
{
    const QByteArray b = ReadBlob(blobId);
    return d_->db().codec.decode(b.constData(), int(b.size()));
}

}  // namespace qx
