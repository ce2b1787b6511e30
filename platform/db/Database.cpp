/*
 * Manages one Firebird attachment from opening or creation to closing or dropping. The lines in
 * params are split into name and value, matched to a tag in a fixed table and packed by Xpb into
 * the parameter block that Impl::attach hands to the provider. A non-null attachment is the mark
 * of being connected. Closing and dropping first end the registered transactions and release the
 * statements, since these depend on the attachment; opening, creating, closing and dropping hold
 * the recursive mutex throughout.
 */
#include "platform/db/Database.h"

#include "platform/db/Charset.h"
#include "platform/db/DbInternal.h"

#include <QFile>
#include <QRegularExpression>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace qx {

QString Database::ClientVersion()
{
    const unsigned v = fb::util()->getClientVersion();
    // The high part is the major version and the low byte the minor: 0x0300 gives 3 and 0, shown
    // as "3.0".
    return QStringLiteral("%1.%2").arg(v >> 8).arg(v & 0xFF);
}

namespace {

enum class DpbKind { String, Int };

// createOnly entries are skipped when opening, so one params list serves both Open and
// CreateDatabase; kind picks insertInt or insertBytes.
struct DpbName {
    const char* name;
    unsigned char tag;
    DpbKind kind;
    bool createOnly;
};

// Ignores case and lets several spellings share a tag. The result points into a static table, so
// it stays valid; null means an unknown name.
const DpbName* findDpb(const QString& name)
{
    static const DpbName names[] = {
        {"lc_ctype", isc_dpb_lc_ctype, DpbKind::String, false},
        {"user_name", isc_dpb_user_name, DpbKind::String, false},
        {"user", isc_dpb_user_name, DpbKind::String, false},
        {"password", isc_dpb_password, DpbKind::String, false},
        {"sql_role_name", isc_dpb_sql_role_name, DpbKind::String, false},
        {"role", isc_dpb_sql_role_name, DpbKind::String, false},
        {"sql_dialect", isc_dpb_sql_dialect, DpbKind::Int, false},
        {"num_buffers", isc_dpb_num_buffers, DpbKind::Int, false},
        {"page_size", isc_dpb_page_size, DpbKind::Int, true},
        {"set_db_charset", isc_dpb_set_db_charset, DpbKind::String, true},
        {"default_character_set", isc_dpb_set_db_charset, DpbKind::String, true},
    };
    for (const DpbName& n : names)
        if (name.compare(QLatin1String(n.name), Qt::CaseInsensitive) == 0) return &n;
    return nullptr;
}

struct ParamLine {
    QString name;
    QString value;
};

// "name=value", or the creation forms "USER 'u'", "PASSWORD 'p'", "PAGE_SIZE 8192",
// "DEFAULT CHARACTER SET X".
ParamLine splitParam(const QString& rawLine)
{
    const QString line = rawLine.trimmed();
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    // Only the first "=" splits, so "password=a=b" yields the value "a=b". A line starting with
    // "=" has no name and falls through.
    if (eq > 0) return {line.left(eq).trimmed(), line.mid(eq + 1).trimmed()};
    static const QRegularExpression sqlForm(
        QStringLiteral("^(USER|PASSWORD|PAGE_SIZE|DEFAULT\\s+CHARACTER\\s+SET)\\s+(.*)$"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = sqlForm.match(line);
    // The whole line becomes the name, so attach can quote it when it reports an unknown
    // parameter.
    if (!m.hasMatch()) return {line, {}};
    QString name = m.captured(1).toLower().simplified().replace(QLatin1Char(' '), QLatin1Char('_'));
    if (name == QLatin1String("default_character_set")) name = QStringLiteral("set_db_charset");
    QString value = m.captured(2).trimmed();
    // Undoes SQL quoting: 'it''s' becomes it's. The length test keeps a lone quote from counting
    // as both the opening and the closing one.
    if (value.size() >= 2 && value.startsWith(QLatin1Char('\'')) && value.endsWith(QLatin1Char('\'')))
        value = value.mid(1, value.size() - 2).replace(QLatin1String("''"), QLatin1String("'"));
    return {name, value};
}

// Owns a parameter block builder; copying is barred because two owners would dispose of it twice.
class Xpb {
public:
    explicit Xpb(unsigned kind)
    {
        fb::Status st;
        builder_ = fb::util()->getXpbBuilder(&st, kind, nullptr, 0);
        fb::check(st);
    }
    ~Xpb() { builder_->dispose(); }
    Xpb(const Xpb&) = delete;
    Xpb& operator=(const Xpb&) = delete;
    void str(unsigned char tag, const QByteArray& v)
    {
        fb::Status st;
        builder_->insertBytes(&st, tag, v.constData(), unsigned(v.size()));
        fb::check(st);
    }
    void num(unsigned char tag, int v)
    {
        fb::Status st;
        builder_->insertInt(&st, tag, v);
        fb::check(st);
    }
    void tag(unsigned char t)
    {
        fb::Status st;
        builder_->insertTag(&st, t);
        fb::check(st);
    }
    unsigned length()
    {
        fb::Status st;
        return builder_->getBufferLength(&st);
    }
    const unsigned char* buffer()
    {
        fb::Status st;
        return builder_->getBuffer(&st);
    }

private:
    Firebird::IXpbBuilder* builder_ = nullptr;
};

}  // namespace

Database::Database() : d_(std::make_unique<Impl>()) {}

Database::~Database()
{
    // A failing detach makes Close throw, which must not escape a destructor. Transactions and
    // statements may outlive the database, so their links back to it are cut afterwards.
    try {
        Close();
    } catch (...) {
    }
    for (SqlStatementData* s : d_->statements) stmt::forgetDatabase(s);
    for (Transaction* t : d_->transactions) t->impl()->database = nullptr;
}

const QString& Database::DatabaseName() const { return d_->name; }

void Database::SetDatabaseName(const QString& name)
{
    if (name == d_->name) return;
    if (Connected())
        throw EDatabaseError(QStringLiteral("No se puede cambiar el nombre de la base de datos mientras está conectada."));
    d_->name = name;
}

const QStringList& Database::Params() const { return d_->params; }
QStringList& Database::Params() { return d_->params; }
void Database::SetParams(const QStringList& params) { d_->params = params; }

bool Database::IsRemoteName(const QString& name)
{
    const qsizetype colon = name.indexOf(QLatin1Char(':'));
    if (colon <= 0) return false;
    const QString prefix = name.left(colon);
    if (!prefix.contains(QLatin1Char('/'))) return true;  // host:path, host:alias
    // For "/home/a:b.fdb" the prefix "/home/a" has a slash but no host before it, so the name is
    // local; "servidor/3051:/datos/e.fdb" gives "servidor/3051", which matches as host and port.
    static const QRegularExpression hostPort(QStringLiteral("^[^/\\\\]+/\\d+$"));
    return hostPort.match(prefix).hasMatch();              // host/port:path
}

void Database::Impl::requireConnected() const
{
    if (!attachment) throw EDatabaseError(QStringLiteral("La base de datos no está conectada."));
}

// Called with the mutex held and no attachment open. The members change only at the end, so a bad
// parameter or a refused connection leaves the object closed as it was.
void Database::Impl::attach(bool create)
{
    if (name.trimmed().isEmpty()) throw EDatabaseError(QStringLiteral("No se indicó el nombre de la base de datos."));
    Xpb dpb(Firebird::IXpbBuilder::DPB);
    bool haveCharset = false;
    QString cs = QStringLiteral("ISO8859_1");
    for (const QString& raw : params) {
        if (raw.trimmed().isEmpty()) continue;
        const ParamLine p = splitParam(raw);
        const DpbName* n = findDpb(p.name);
        if (!n) throw EDatabaseError(QStringLiteral("Parámetro de conexión desconocido: \"%1\".").arg(p.name));
        if (n->createOnly && !create) continue;
        if (n->kind == DpbKind::Int) {
            bool ok = false;
            const int v = p.value.toInt(&ok);
            if (!ok)
                throw EDatabaseError(QStringLiteral("El parámetro de conexión \"%1\" debe ser un número.").arg(p.name));
            dpb.num(n->tag, v);
        } else {
            dpb.str(n->tag, ToLatin1Strict(p.value, QStringLiteral("el parámetro de conexión %1").arg(p.name)));
        }
        if (n->tag == isc_dpb_lc_ctype) {
            haveCharset = true;
            cs = p.value.trimmed().toUpper();
        }
    }
    // Sent explicitly so that the connection's character set matches cs, from which the codec is
    // set below.
    if (!haveCharset) dpb.str(isc_dpb_lc_ctype, QByteArrayLiteral("ISO8859_1"));
    if (create) dpb.num(isc_dpb_sql_dialect, 3);
    // A plain path never wanders to a server and a server name never opens a file here.
    dpb.str(isc_dpb_config, Database::IsRemoteName(name) ? QByteArrayLiteral("Providers=Remote")
                                                        : QByteArrayLiteral("Providers=Engine12"));

    const QByteArray file = QFile::encodeName(name);
    fb::Status st;
    Firebird::IProvider* provider = fb::master()->getDispatcher();
    Firebird::IAttachment* att = create ? provider->createDatabase(&st, file.constData(), dpb.length(), dpb.buffer())
                                        : provider->attachDatabase(&st, file.constData(), dpb.length(), dpb.buffer());
    // Released before the check, which throws when the attach failed and would skip it.
    provider->release();
    fb::check(st);
    // The engine creates the file group-readable; it holds patients' data, so owner-only, as
    // the settings and the log are. Still empty here, so nothing was readable before.
    if (create && !Database::IsRemoteName(name) && ::chmod(file.constData(), S_IRUSR | S_IWUSR) != 0) {
        // Saved first because dropping the database may overwrite errno. A successful drop also
        // frees the attachment object, so release is called only on failure.
        const int err = errno;
        fb::Status dropSt;
        att->dropDatabase(&dropSt);
        if (dropSt.failed()) att->release();
        throw EDatabaseError(QStringLiteral("No se pudo restringir el acceso a la base de datos creada \"%1\": %2.")
                                 .arg(name, QString::fromLocal8Bit(std::strerror(err))));
    }
    attachment = att;
    // Transaction numbers from an earlier attachment may belong to another database, and the
    // higher schemaChanges marks schema data read before as stale.
    ownTransactions.clear();
    ++schemaChanges;
    charset = cs;
    codec.utf8 = cs == QLatin1String("UTF8") || cs == QLatin1String("UNICODE_FSS");
}

bool Database::IsOwnTransaction(qint64 number) const
{
    std::lock_guard lock(d_->mutex);
    return d_->ownTransactions.count(number) > 0;
}

void Database::Open()
{
    std::lock_guard lock(d_->mutex);
    if (d_->attachment) return;
    d_->attach(false);
}

void Database::CreateDatabase()
{
    std::lock_guard lock(d_->mutex);
    if (d_->attachment)
        throw EDatabaseError(QStringLiteral("No se puede crear la base de datos mientras hay una conectada."));
    d_->attach(true);
}

void Database::Close()
{
    std::lock_guard lock(d_->mutex);
    if (!d_->attachment) return;
    // Order matters: Firebird refuses to detach while transactions are active, and statement
    // handles have to be released while the attachment still exists.
    for (Transaction* t : d_->transactions) t->impl()->endQuietly();
    for (SqlStatementData* s : d_->statements) stmt::releaseServerStatement(s);
    fb::Status st;
    d_->attachment->detach(&st);
    if (st.failed()) {
        // Detach failed (lost connection or similar): the handle is unusable either way.
        d_->attachment->release();
        // Cleared before throwing, so the object counts as closed and can be opened again. After a
        // successful detach no release is needed, as detach frees the object.
        d_->attachment = nullptr;
        fb::throwError(st);
    }
    d_->attachment = nullptr;
}

void Database::DropDatabase()
{
    std::lock_guard lock(d_->mutex);
    d_->requireConnected();
    for (Transaction* t : d_->transactions) t->impl()->endQuietly();
    for (SqlStatementData* s : d_->statements) stmt::releaseServerStatement(s);
    fb::Status st;
    d_->attachment->dropDatabase(&st);
    // A refused drop throws here with the attachment still set, so the database stays connected
    // though its transactions have already ended.
    fb::check(st);
    d_->attachment = nullptr;
}

bool Database::Connected() const { return d_->attachment != nullptr; }

void Database::SetConnected(bool value)
{
    if (value)
        Open();
    else
        Close();
}

QString Database::ConnectionCharset() const { return d_->charset; }

Transaction* Database::DefaultTransaction() const { return d_->defaultTransaction; }

void Database::SetDefaultTransaction(Transaction* transaction)
{
    d_->defaultTransaction = transaction;
    // Only a transaction without a database is bound to this one; one already bound keeps its own.
    if (transaction && !transaction->GetDatabase()) transaction->SetDatabase(this);
}

void Database::SetStatementHook(StatementHook hook) { d_->hook = std::move(hook); }
const StatementHook& Database::GetStatementHook() const { return d_->hook; }

// Recursive, so a caller holding it can still call Open, Close and the others that lock it.
std::recursive_mutex& Database::Lock() const { return d_->mutex; }

Firebird::IAttachment* Database::AttachmentHandle() const { return d_->attachment; }

}  // namespace qx
