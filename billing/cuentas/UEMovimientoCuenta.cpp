/*
 * Implements a patient's account over the MovimientoCuenta table: schema, fields, validation,
 * filters, totals and debtors' list. Opening, filtering, posting and deleting call invalidar,
 * which drops the kept totals and calls FAccumChange; the next Acumulado makes sumar run an
 * aggregate query with the WHERE of the current query. When the query opens, avisos compares that
 * balance with the thresholds in the preference store. Changes to a Turno or Recibo parent arrive
 * through ApplyParentPosUpdate, which may insert a charge or a credit. calcularDeudores works
 * apart from this, over the whole table, and leaves its result in CDSDeudores.
 */
#include "billing/cuentas/UEMovimientoCuenta.h"

#include "billing/invoicekit/UMontos.h"

#include "framework/core/EntityFields.h"
#include "framework/core/EntityClass.h"
#include "framework/core/UEntityBroker.h"
#include "framework/core/Udialogo.h"

#include "platform/core/DateTimeFormat.h"
#include "platform/core/Exceptions.h"
#include "platform/core/NumberFormat.h"
#include "platform/db/Transaction.h"
#include "platform/ui/Rtf.h"

#include <QRegularExpression>
#include <cmath>
#include <set>

using namespace qx;

QX_DEFINE_ENTITY_CLASS(TEntidadMovimientoCuenta)

namespace {

// The pieces are separate lines of one statement: the arguments "Turno = 0" and "Turno =
// :Old_Numero" give UPDATE MovimientoCuenta SET Turno = 0 WHERE Turno = :Old_Numero.
QStringList cascada(const char* set, const char* where)
{
    return {QStringLiteral("UPDATE MovimientoCuenta SET"), QString::fromLatin1(set), QStringLiteral(" WHERE "),
            QString::fromLatin1(where)};
}

QString moneda(double v) { return FloatToStrF(v, TFloatFormat::ffCurrency, 8, 2); }

// Positions of a keyword outside quoted text: the word itself, white space (any) before and
// after it, and for two-word keywords white space between them.
qsizetype findKeyword(const QString& upper, const QStringList& words, qsizetype from)
{
    // Holds the quote character that is open, or null outside a literal. Only the same character
    // closes it, so an apostrophe inside double quotes changes nothing.
    QChar quote;
    for (qsizetype i = from; i < upper.size(); ++i) {
        const QChar c = upper[i];
        if (!quote.isNull()) {
            // A doubled quote closes the literal and the next character reopens it, so 'it''s' is
            // skipped whole.
            if (c == quote) quote = QChar();
            continue;
        }
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            quote = c;
            continue;
        }
        // A match needs white space before it, which also rules out position 0 and names that
        // merely end in the keyword.
        if (i == 0 || !upper[i - 1].isSpace()) continue;
        qsizetype at = i;
        bool ok = true;
        for (int w = 0; w < words.size() && ok; ++w) {
            // At least one white space character must separate two words and further ones are
            // skipped, so GROUP, a line break and BY match while GROUPBY does not.
            if (w > 0) {
                if (at >= upper.size() || !upper[at].isSpace()) ok = false;
                while (ok && at < upper.size() && upper[at].isSpace()) ++at;
            }
            ok = ok && upper.mid(at, words[w].size()) == words[w];
            at += words[w].size();
        }
        // White space must follow too, so a keyword at the very end of the text is not found. The
        // result is the position of the first word.
        if (ok && at < upper.size() && upper[at].isSpace()) return i;
    }
    return -1;
}

}  // namespace

const char* const TEntidadMovimientoCuenta::kNegativo = "El monto no puede ser negativo.";
const char* const TEntidadMovimientoCuenta::kCobradoMayor = "Lo cobrado no puede ser mayor al monto de la operación.";
const char* const TEntidadMovimientoCuenta::kAvisoSupera = "El saldo de la cuenta es de %1 y supera el aviso de %2.";
const char* const TEntidadMovimientoCuenta::kAvisoDebajo = "El saldo de la cuenta es de %1 y está por debajo del aviso de %2.";

TEntidadMovimientoCuenta::TEntidadMovimientoCuenta() = default;
TEntidadMovimientoCuenta::~TEntidadMovimientoCuenta() = default;

// The 7 in the range test is the size of kPadres and the value of ValidParentCount in the header;
// the three must change together. An index outside 0 to 6 gives an empty string.
QString TEntidadMovimientoCuenta::ValidParent(int i)
{
    static const char* const kPadres[] = {"Paciente", "Prestador", "ObraSocial", "ObraSocialPaciente",
                                          "Turno",    "Recibo",    "FormaDePago"};
    return i >= 0 && i < 7 ? QString::fromLatin1(kPadres[i]) : QString();
}

void TEntidadMovimientoCuenta::getCreateSQL(QStringList& Lista)
{
    Inherited::getCreateSQL(Lista);
    // The amounts may be NULL, which SUM passes over. The generator created last is the one used
    // by SequencedData and by the GEN_ID call in movimiento.
    Lista << QStringLiteral("CREATE TABLE MovimientoCuenta (") << QStringLiteral("Numero INTEGER NOT NULL,")
          << QStringLiteral("Fecha TIMESTAMP NOT NULL,") << QStringLiteral("Paciente INTEGER NOT NULL,")
          << QStringLiteral("Prestador INTEGER,") << QStringLiteral("OSocial INTEGER,") << QStringLiteral("FPago INTEGER,")
          << QStringLiteral("Turno INTEGER,") << QStringLiteral("Recibo INTEGER,")
          << QStringLiteral("Credito DOUBLE PRECISION,") << QStringLiteral("Debito DOUBLE PRECISION,")
          << QStringLiteral("Cobrado DOUBLE PRECISION,") << QStringLiteral("Concepto BLOB,")
          << QStringLiteral("PRIMARY KEY(Numero));")
          << QStringLiteral("CREATE INDEX ixMovimientoCuenta_Fecha ON MovimientoCuenta (Paciente,Fecha);")
          << QStringLiteral("CREATE INDEX ixMovimientoCuenta_Prestador ON MovimientoCuenta (Prestador,Paciente);")
          << QStringLiteral("CREATE INDEX ixMovimientoCuenta_OSocial ON MovimientoCuenta (Paciente,OSocial);")
          << QStringLiteral("CREATE INDEX ixMovimientoCuenta_Turno ON MovimientoCuenta (Paciente,Turno);")
          << QStringLiteral("CREATE INDEX ixMovimientoCuenta_Recibo ON MovimientoCuenta (Paciente,Recibo);")
          << QStringLiteral("CREATE INDEX ixMovimientoCuenta_FPago ON MovimientoCuenta (FPago,Paciente);")
          << QStringLiteral("CREATE GENERATOR scMovimientoCuenta;");
}

void TEntidadMovimientoCuenta::initialize()
{
    TValidatedDataEntity::initialize();
    Query->SQL() = {QStringLiteral("SELECT numero, fecha, paciente, prestador, osocial, fpago, turno, recibo, credito, "
                                   "cobrado, debito, concepto FROM MovimientoCuenta")};
    qx::Query& q = *Query;
    Field& numero = addField(q, "Numero", FieldType::Integer, 0, "Número");
    numero.SetReadOnly(true);
    numero.SetRequired(true);
    Field& fecha = addField(q, "Fecha", FieldType::DateTime, 0, "Fecha");
    fecha.SetRequired(true);
    fecha.SetDisplayFormat(QStringLiteral("dd/mm/yyyy hh:nn"));
    addField(q, "Paciente", FieldType::Integer, 0, "Paciente").SetRequired(true);
    addField(q, "Prestador", FieldType::Integer, 0, "Prestador");
    addField(q, "OSocial", FieldType::Integer, 0, "Obra Social");
    addField(q, "FPago", FieldType::Integer, 0, "Forma de Pago");
    for (const auto& [name, label] : {std::pair{"Credito", "Crédito"}, std::pair{"Cobrado", "Cobrado"}, std::pair{"Debito", "Débito"}}) {
        Field& f = addField(q, name, FieldType::Float, 0, label);
        f.SetCurrency(true);
        f.OnValidate = [this](Field& s) { QueryMontoValidate(s); };
    }
    addField(q, "Concepto", FieldType::Blob, 0, "Concepto");
    addField(q, "Turno", FieldType::Integer, 0, "Turno").SetVisible(false);
    addField(q, "Recibo", FieldType::Integer, 0, "Recibo").SetVisible(false);
    // key is the column in this table, lookupKey the column matched in the other entity and result
    // the one shown there: FPago is matched with Codigo and shows Descripcion.
    const auto lookup = [&q](const char* name, int size, const char* label, const char* key, const char* lookupKey,
                             const char* result, bool cache) {
        Field& f = addField(q, name, FieldType::String, size, label, FieldKind::Lookup);
        f.SetKeyFields(QString::fromLatin1(key));
        f.SetLookupKeyFields(QString::fromLatin1(lookupKey));
        f.SetLookupResultField(QString::fromLatin1(result));
        f.SetLookupCache(cache);
    };
    lookup("NombrePaciente", 60, "Paciente", "Paciente", "DNI", "NombreCompleto", false);
    lookup("NombrePrestador", 60, "Prestador", "Prestador", "DNI", "NombreCompleto", true);
    lookup("FormaDePago", 80, "Forma de Pago", "FPago", "Codigo", "Descripcion", true);
    addField(q, "ObraSocial", FieldType::String, 60, "Obra Social", FieldKind::Calculated);
    QLookup->SQL() = {QStringLiteral("SELECT paciente, prestador, osocial, fpago FROM MovimientoCuenta WHERE Numero=:Numero")};

    IBAccum = std::make_unique<SqlStatement>();
    // The second line is a slot that sumar overwrites with the current WHERE before each run. The
    // column order matters, because the sums are read by position.
    IBAccum->SetSQL({QStringLiteral("SELECT SUM(Credito),SUM(Cobrado),SUM(Debito) FROM MovimientoCuenta"), QString(), QString()});
    IBConsolidado = std::make_unique<SqlStatement>();
    // There is no WHERE, so the totals cover the whole table whatever the entity's filter.
    // calcularDeudores reads the columns by position: patient, credit, collected, debit, last
    // date.
    IBConsolidado->SetSQL({QStringLiteral("SELECT Paciente, SUM(Credito),SUM(Cobrado),SUM(Debito),MAX(Fecha) FROM MovimientoCuenta"),
                           QStringLiteral("GROUP BY Paciente")});
    CDSDeudores = std::make_unique<MemTable>();
    CDSDeudores->SetName(QStringLiteral("CDSDeudores"));
}

void TEntidadMovimientoCuenta::AddSortGroupFields(int Index, QList<Field*>& List)
{
    TValidatedDataEntity::AddSortGroupFields(Index, List);
    if (Index == 0)
        List << &Query->FieldByName(QStringLiteral("Numero"));
    else if (Index == 1)
        List << &Query->FieldByName(QStringLiteral("Fecha"));
}

void TEntidadMovimientoCuenta::LookupData(int Index, Field*& KeyField, Field*& ShownField, QString& LookupClass,
                                          QString& LookupKeyName, QString& LookupShownName, int& DependsOn)
{
    TValidatedDataEntity::LookupData(Index, KeyField, ShownField, LookupClass, LookupKeyName, LookupShownName, DependsOn);
    const TLookupAnswer set{*Query, KeyField, ShownField, LookupClass, LookupKeyName, LookupShownName};
    switch (Index) {
    case 0: set("Paciente", "NombrePaciente", "Paciente", "DNI", "NombreCompleto"); break;
    case 1: set("Prestador", "NombrePrestador", "Prestador", "DNI", "NombreCompleto"); break;
    case 2:
        set("OSocial", "ObraSocial", "ObraSocialPaciente", "OSocial", "Descripcion");
        // The insurer is chosen among the patient's own links, so this lookup depends on lookup 0,
        // the patient.
        DependsOn = 0;
        break;
    case 3: set("FPago", "FormaDePago", "FormaDePago", "Codigo", "Descripcion"); break;
    default: break;
    }
}

// Narrower than ValidParent: only Paciente can filter, because the condition that SetFilterParent
// adds compares the Paciente column with the parent's DNI.
bool TEntidadMovimientoCuenta::ValidFilterParent(const EntityClass* Clazz)
{
    return Clazz && Clazz->Clase() == QLatin1String("Paciente");
}

void TEntidadMovimientoCuenta::SequencedData(int Index, std::unique_ptr<TSequencedData>& Data)
{
    TValidatedDataEntity::SequencedData(Index, Data);
    // Numero draws on the same generator as movimiento, so rows entered through the entity and
    // rows inserted directly share one numbering.
    if (Index == 0) Data.reset(new TSequencedData{QStringLiteral("Numero"), QStringLiteral("scMovimientoCuenta")});
}

void TEntidadMovimientoCuenta::Validate()
{
    TValidatedDataEntity::Validate();
    // Runs on every open: the statements are built once and shared.
    static const QStringList modify{QStringLiteral(
        "UPDATE MovimientoCuenta SET Concepto=:Concepto, Fecha=:Fecha, OSocial=:Osocial, Paciente=:Paciente, "
        "Prestador=:Prestador, Credito=:Credito,Debito=:Debito,Cobrado=:Cobrado, Turno=:Turno, Recibo=:Recibo WHERE "
        "Numero=:Old_Numero")};
    static const QStringList insert{QStringLiteral(
        "INSERT INTO MovimientoCuenta (Numero,Paciente,OSocial,Prestador,Fecha,Credito,Cobrado,Debito,Concepto,Turno,Recibo) "
        "VALUES(:Numero,:Paciente,:OSocial,:Prestador,:Fecha,:Credito,:Cobrado,:Debito,:Concepto,:Turno,:Recibo)")};
    static const QStringList deleteSql{QStringLiteral("DELETE FROM MovimientoCuenta WHERE Numero = :Old_Numero")};
    ABMObject->ModifySQL() = modify;
    ABMObject->InsertSQL() = insert;
    ABMObject->DeleteSQL() = deleteSql;
    // What happens to movements when a parent row is deleted or its key changes. The lambda builds
    // the list on the first call; later calls pass the same list to AddPrePosABM.
    static const std::vector<TPrePosABM> listas = [] {
        std::vector<TPrePosABM> l;
        // borrar serves a deletion of the parent and cambiar a change of its key. A null cambiar,
        // as for Turno and Recibo, adds the deletion entry only.
        const auto add = [&l](const char* padre, const QStringList& borrar, const QStringList* cambiar) {
            l.push_back({QString::fromLatin1(padre), borrar, UpdateKind::Delete, true});
            if (cambiar) l.push_back({QString::fromLatin1(padre), *cambiar, UpdateKind::Modify, true});
        };
        const QStringList os = cascada("OSocial = :Codigo", " OSocial = :Old_Codigo");
        const QStringList pa = cascada("Paciente = :DNI", "Paciente = :Old_DNI");
        const QStringList pr = cascada("Prestador = :DNI", "Prestador = :Old_DNI");
        const QStringList fp = cascada("FPago = :Codigo", "FPago = :Old_Codigo");
        add("ObraSocial", cascada("OSocial = NULL", " OSocial = :Old_Codigo"), &os);
        // Paciente is declared NOT NULL, so a deleted patient's movements are kept under number 0,
        // which calcularDeudores leaves out when it looks patients up.
        add("Paciente", cascada("Paciente = 0", "Paciente = :Old_DNI"), &pa);
        add("Prestador", cascada("Prestador = NULL", "Prestador = :Old_DNI"), &pr);
        add("FormaDePago", cascada("FPago = 0", "FPago = :Old_Codigo"), &fp);
        add("Turno", cascada("Turno = 0", "Turno = :Old_Numero"), nullptr);
        add("Recibo", cascada("Recibo = 0", "Recibo = :Old_Numero"), nullptr);
        // Only that patient's movements follow a change of one of their insurer links.
        const QStringList link{QStringLiteral(
            "UPDATE MovimientoCuenta SET OSocial = :OSocial WHERE Paciente = :Old_Paciente AND OSocial = :Old_OSocial")};
        add("ObraSocialPaciente",
            {QStringLiteral("UPDATE MovimientoCuenta SET OSocial = NULL WHERE Paciente = :Old_Paciente AND OSocial = :Old_OSocial")},
            &link);
        return l;
    }();
    AddPrePosABM(listas);
}

void TEntidadMovimientoCuenta::Open()
{
    AmpliarMontos(GetDatabase(), QStringLiteral("MovimientoCuenta"),
                  {QStringLiteral("Credito"), QStringLiteral("Debito"), QStringLiteral("Cobrado")});
    invalidar();
    TValidatedDataEntity::Open();
}

void TEntidadMovimientoCuenta::SetFilterParent(TRelatedDataEntity* Parent)
{
    TValidatedDataEntity::SetFilterParent(Parent);
    // Only the first line is kept, so a second call replaces the previous parent's condition
    // instead of adding another WHERE.
    QStringList& base = BaseSQL();
    while (base.size() > 1) base.removeLast();
    if (Parent) base << QStringLiteral(" WHERE Paciente=:DNI");
    // Under a parent the rows all have the same patient, so the column is hidden; it comes back
    // when the parent is cleared.
    Query->FieldByName(QStringLiteral("Paciente")).SetVisible(!Parent);
    RenderSQL();
    // Comes after RenderSQL, because a listener on FAccumChange may ask for Acumulado at once and
    // sumar reads the query's current text.
    invalidar();
}

// The filter changes first and the totals are dropped afterwards. In the opposite order a listener
// could sum with the old filter, and that sum would be kept as valid. ClearFilter, ComplexFilter
// and EntityChanged follow the same order.
void TEntidadMovimientoCuenta::Filter(TFieldMatchList& FieldMatch, bool Adding)
{
    TValidatedDataEntity::Filter(FieldMatch, Adding);
    invalidar();
}

void TEntidadMovimientoCuenta::ClearFilter()
{
    TValidatedDataEntity::ClearFilter();
    invalidar();
}

bool TEntidadMovimientoCuenta::ComplexFilter(const QString& sqlcond)
{
    const bool hecho = TValidatedDataEntity::ComplexFilter(sqlcond);
    invalidar();
    return hecho;
}

void TEntidadMovimientoCuenta::EntityChanged()
{
    TValidatedDataEntity::EntityChanged();
    invalidar();
}

// ---------------------------------------------------------------------------------------------
// Amounts

QString TEntidadMovimientoCuenta::montoInvalido(const Field& Field, const Variant& Valor) const
{
    // An empty amount passes, since the three columns are nullable.
    if (Valor.isEmptyOrNull()) return {};
    const double v = Valor.toDouble();
    if (v < 0) return QString::fromUtf8(kNegativo);
    // What was collected is also checked against the credit of the current row: with Credito 100,
    // a Cobrado of 80 passes and 120 gives kCobradoMayor.
    if (Field.FieldName().compare(QLatin1String("Cobrado"), Qt::CaseInsensitive) == 0) {
        const qx::Field& credito = Query->FieldByName(QStringLiteral("Credito"));
        if (v > std::abs(credito.AsFloat())) return QString::fromUtf8(kCobradoMayor);
    }
    return {};
}

void TEntidadMovimientoCuenta::QueryMontoValidate(Field& Sender)
{
    // Applies the same rule as ValidFieldContent, but from the field's own validation event. The
    // message is registered before Abort leaves the handler, and only a valid value reaches
    // RemoveInvalid.
    const QString mensaje = montoInvalido(Sender, Sender.Value());
    if (!mensaje.isEmpty()) {
        AddInvalid(&Sender, mensaje);
        throw Abort();
    }
    RemoveInvalid(&Sender);
    // A credit collected as it is unless told otherwise.
    if (Sender.FieldName().compare(QLatin1String("Credito"), Qt::CaseInsensitive) == 0 && !Sender.IsNull()) {
        Field& cobrado = Query->FieldByName(QStringLiteral("Cobrado"));
        // Only an empty Cobrado is filled: entering Credito 500 makes it 500, while a Cobrado of
        // 200 already entered stays when Credito changes later.
        if (cobrado.IsNull()) {
            const Variant v = Sender.Value();
            cobrado.SetValue(v);
        }
    }
}

bool TEntidadMovimientoCuenta::ValidFieldContent(Field* Field, bool InPost)
{
    if (Field) {
        const QString n = Field->FieldName();
        if (n.compare(QLatin1String("Credito"), Qt::CaseInsensitive) == 0 ||
            n.compare(QLatin1String("Debito"), Qt::CaseInsensitive) == 0 ||
            n.compare(QLatin1String("Cobrado"), Qt::CaseInsensitive) == 0) {
            // Reports by returning false where QueryMontoValidate throws. A valid amount, a
            // different field or a null Field goes on to the base check.
            const QString mensaje = montoInvalido(*Field, Field->Value());
            if (!mensaje.isEmpty()) {
                AddInvalid(Field, mensaje);
                return false;
            }
        }
    }
    return TValidatedDataEntity::ValidFieldContent(Field, InPost);
}

// ---------------------------------------------------------------------------------------------
// Situation

QString TEntidadMovimientoCuenta::Condicion(const QString& Sql)
{
    const QString upper = Sql.toUpper();
    const qsizetype where = findKeyword(upper, {QStringLiteral("WHERE")}, 0);
    if (where < 0) return {};
    // GROUP BY is sought first because it precedes ORDER BY in a statement; ORDER BY ends the
    // condition only when there is no grouping. SELECT a FROM t WHERE b = 1 ORDER BY a gives WHERE
    // b = 1. The + 5 steps over the word WHERE.
    qsizetype fin = findKeyword(upper, {QStringLiteral("GROUP"), QStringLiteral("BY")}, where + 5);
    if (fin < 0) fin = findKeyword(upper, {QStringLiteral("ORDER"), QStringLiteral("BY")}, where + 5);
    return (fin < 0 ? Sql.mid(where) : Sql.mid(where, fin - where)).trimmed();
}

void TEntidadMovimientoCuenta::invalidar()
{
    // Nothing is summed here. The work waits for the next Acumulado, so several invalidations in a
    // row cost no query unless a listener asks for an amount in between.
    FAcumuladoValido = false;
    if (FAccumChange) FAccumChange();
}

void TEntidadMovimientoCuenta::sumar()
{
    // The zeros are set and marked valid first, so without a database Acumulado answers 0 and does
    // not come back here until the next invalidation.
    FAcumulado.fill(0);
    FAcumuladoValido = true;
    if (!Query->GetDatabase()) return;
    SqlStatement& st = *IBAccum;
    st.SetDatabase(Query->GetDatabase());
    st.SetTransaction(Query->GetTransaction());
    QStringList sql = st.SQL();
    // Index 1 is the slot left in initialize. Taking the WHERE from the query makes the sums cover
    // the rows it selects; its ORDER BY is left behind, as the result is a single row of totals.
    sql[1] = Condicion(Query->SQLText());
    st.SetSQL(sql);
    const std::vector<Field*> maestros = Query->MasterLinkFields();
    for (int i = 0; i < st.ParamCount(); ++i) {
        SqlParam p = st.Params(i);
        Variant v = Variant::Null();
        // The copied condition brings its parameters along. A value bound on the query wins;
        // otherwise the master field of the same name is used, so :DNI can take the parent's DNI.
        // With neither, the parameter is null.
        if (QueryParam* qp = Query->FindParam(p.Name()); qp && qp->Bound()) {
            v = qp->Value();
        } else {
            for (Field* f : maestros)
                if (f && f->FieldName().compare(p.Name(), Qt::CaseInsensitive) == 0) v = f->Value();
        }
        p.SetValue(v);
    }
    Transaction* tr = Query->GetTransaction();
    // A transaction is started only when none is running, and it is left open because the query
    // shares it.
    if (tr && !tr->InTransaction()) tr->StartTransaction();
    try {
        st.ExecQuery();
        if (!st.Eof()) {
            const double c = st.Field(0).AsFloat(), k = st.Field(1).AsFloat(), d = st.Field(2).AsFloat();
            FAcumulado[Cobrado] = k;
            // A difference below one cent counts as zero, which hides floating-point residue, and
            // so does a negative one. With credit 300, collected 200 and debit 450, ACobrar is 100
            // and Saldo is 450 - 300 = 150, the amount the patient owes.
            FAcumulado[ACobrar] = c - k < 0.01 ? 0 : c - k;
            FAcumulado[Debitado] = d;
            FAcumulado[Acreditado] = c;
            // The balance may be negative, when credits exceed debits, so here the cent is
            // measured on the absolute value.
            FAcumulado[Saldo] = std::abs(d - c) < 0.01 ? 0 : d - c;
        }
        st.Close();
    } catch (...) {
        // The statement object is reused by later calls, so it is closed before the error goes on
        // to the caller.
        if (st.Open()) st.Close();
        throw;
    }
}

double TEntidadMovimientoCuenta::Acumulado(int Index)
{
    // The valid range is 1 to 5, so slot 0 of the array is never handed out.
    if (Index < Cobrado || Index > Saldo) return 0;
    if (!FAcumuladoValido) sumar();
    return FAcumulado[static_cast<std::size_t>(Index)];
}

void TEntidadMovimientoCuenta::avisos()
{
    // Without a parent the balance could mix several patients, so no warning is given.
    if (!ParentEntity() || !PrefStore()) return;
    IPrefStore* p = PrefStore();
    QString activo, cuantos;
    if (!p->Load(QStringLiteral("MovimientoCuenta/Avisos"), QStringLiteral("activo"), activo)) return;
    activo = activo.trimmed().toLower();
    if (activo != QLatin1String("true") && activo != QLatin1String("-1") && activo != QLatin1String("1")) return;
    if (!p->Load(QStringLiteral("MovimientoCuenta/Avisos"), QStringLiteral("saldo"), cuantos)) return;
    // Text that is not a number gives 0, and the loop then does not run.
    const int n = cuantos.trimmed().toInt();
    const double saldo = Acumulado(Saldo);
    for (int i = 1; i <= n; ++i) {
        QString texto;
        // Thresholds are stored under the keys 1 to n. A missing or unreadable one is skipped and
        // the search goes on.
        if (!p->Load(QStringLiteral("MovimientoCuenta/Avisos/Saldo"), QString::number(i), texto)) continue;
        bool ok = false;
        const double t = texto.trimmed().replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
        if (!ok) continue;
        // One message per opening: the first threshold crossed.
        if (t > 0 && saldo > t) {
            MessageDlg(QString::fromUtf8(kAvisoSupera).arg(moneda(saldo), moneda(t)), TMsgDlgType::mtInformation, mbOK);
            return;
        }
        if (t < 0 && saldo < t) {
            MessageDlg(QString::fromUtf8(kAvisoDebajo).arg(moneda(saldo), moneda(t)), TMsgDlgType::mtInformation, mbOK);
            return;
        }
    }
}

void TEntidadMovimientoCuenta::QueryAfterOpen(DataSet& DataSet)
{
    invalidar();
    TValidatedDataEntity::QueryAfterOpen(DataSet);
    // The query is already open here, so a failure while reading the preferences or summing is
    // logged and does not turn into a failed opening.
    try {
        avisos();
    } catch (const Abort&) {
    } catch (const std::exception& e) {
        EntityLog(QStringLiteral("[%1] avisos de saldo: %2").arg(ClaseEntidad(), QString::fromUtf8(e.what())));
    }
}

void TEntidadMovimientoCuenta::QueryAfterPost(DataSet& DataSet)
{
    TValidatedDataEntity::QueryAfterPost(DataSet);
    invalidar();
}

void TEntidadMovimientoCuenta::QueryAfterDelete(DataSet& DataSet)
{
    TValidatedDataEntity::QueryAfterDelete(DataSet);
    invalidar();
}

void TEntidadMovimientoCuenta::QueryAfterInsert(DataSet& DataSet)
{
    TValidatedDataEntity::QueryAfterInsert(DataSet);
    DataSet.FieldByName(QStringLiteral("Fecha")).SetAsDateTime(qx::Now());
    // Under a parent with a DNI field the new movement belongs to that patient at once. Otherwise
    // Paciente stays as the base left it and, being required, must still be given.
    if (TRelatedDataEntity* padre = ParentEntity())
        if (Field* dni = padre->Query->FindField(QStringLiteral("DNI")))
            DataSet.FieldByName(QStringLiteral("Paciente")).SetValue(dni->Value());
}

bool TEntidadMovimientoCuenta::GetUnUnicoPaciente() const
{
    if (ParentEntity()) return true;
    // The word boundary keeps NombrePaciente = 'x' from matching. A condition such as Paciente IN
    // (1, 2) does not match either.
    static const QRegularExpression igual(QStringLiteral("\\bPaciente\\s*="), QRegularExpression::CaseInsensitiveOption);
    return igual.match(CurrentFilter()).hasMatch();
}

// ---------------------------------------------------------------------------------------------
// Hooks and movements from other entities

bool TEntidadMovimientoCuenta::TurnoCobrable(int) { return false; }
double TEntidadMovimientoCuenta::PrecioTurno(int, int, int) { return 0; }
bool TEntidadMovimientoCuenta::GeneraMovimiento(int) { return false; }
// Matters only where a descendant overrides GeneraMovimiento: by default the receipts it lets
// through count as collected in full.
bool TEntidadMovimientoCuenta::FormaDePagoCobrada(int) { return true; }

void TEntidadMovimientoCuenta::movimiento(const QString& Concepto, const Variant& Paciente, const Variant& Prestador,
                                          const Variant& OSocial, const Variant& Credito, const Variant& Cobrado,
                                          const Variant& Debito, const Variant& Turno, const Variant& Recibo)
{
    // Inserts straight into the table, without passing through the entity's fields or their
    // validation, and inside the query's own transaction. The server assigns Numero.
    SqlStatement st(Query->GetDatabase(), Query->GetTransaction());
    try {
        st.SetSQL({QStringLiteral("INSERT INTO MovimientoCuenta (Numero,Paciente,OSocial,Prestador,Fecha,Credito,Cobrado,Debito,"
                                  "Concepto,Turno,Recibo) VALUES(GEN_ID(scMovimientoCuenta,1),:Paciente,:OSocial,:Prestador,"
                                  ":Fecha,:Credito,:Cobrado,:Debito,:Concepto,:Turno,:Recibo)")});
        st.ParamByName(QStringLiteral("Paciente")).SetValue(Paciente);
        st.ParamByName(QStringLiteral("OSocial")).SetValue(OSocial);
        st.ParamByName(QStringLiteral("Prestador")).SetValue(Prestador);
        st.ParamByName(QStringLiteral("Fecha")).SetAsDateTime(qx::Now());
        st.ParamByName(QStringLiteral("Credito")).SetValue(Credito);
        st.ParamByName(QStringLiteral("Cobrado")).SetValue(Cobrado);
        st.ParamByName(QStringLiteral("Debito")).SetValue(Debito);
        st.ParamByName(QStringLiteral("Concepto")).SetAsBlob(Concepto.toLatin1());
        st.ParamByName(QStringLiteral("Turno")).SetValue(Turno);
        st.ParamByName(QStringLiteral("Recibo")).SetValue(Recibo);
        st.ExecQuery();
    } catch (const std::exception& e) {
        // Nothing is shown: the appointment or receipt itself was written.
        EntityLog(QStringLiteral("[%1] no se pudo registrar el movimiento: %2").arg(ClaseEntidad(), QString::fromUtf8(e.what())));
    }
    // Reached after a logged failure as well. The sums are read from the database, so the new row
    // can count in them before the open query has fetched it.
    invalidar();
}

void TEntidadMovimientoCuenta::ApplyParentPosUpdate(UpdateKind UpdateKind)
{
    TValidatedDataEntity::ApplyParentPosUpdate(UpdateKind);
    if (UpdateKind == qx::UpdateKind::Delete) return;
    DataSet* ds = GetParentDataSet();
    if (!ds) return;
    QString clase;
    // Finds which parent the dataset belongs to by comparing pointers. When none matches, clase
    // stays empty and neither branch below runs.
    for (TRelatedDataEntity* p : FUpdParents)
        if (p && p->Query.get() == ds) clase = p->ClaseEntidad();
    // A column that the parent lacks is read as null instead of raising an error.
    const auto v = [ds](const char* n) {
        Field* f = ds->FindField(QString::fromLatin1(n));
        return f ? f->Value() : Variant::Null();
    };
    const auto entero = [&v](const char* n) {
        const Variant x = v(n);
        return x.isEmptyOrNull() ? 0 : x.toInt();
    };
    if (clase == QLatin1String("Turno")) {
        // Without a patient there is no account to charge: a Paciente that is null, 0 or negative
        // ends here, as entero turns null into 0.
        if (entero("Paciente") <= 0 || !TurnoCobrable(entero("Estado"))) return;
        const TDateTime inicio = v("Inicio").toDateTime(), fin = v("Fin").toDateTime();
        const QString concepto = QStringLiteral("Turno del %1, de %2 a %3.")
                                     .arg(FormatDateTime(QStringLiteral("dd/mm/yyyy"), inicio),
                                          FormatDateTime(QStringLiteral("hh:nn"), inicio),
                                          FormatDateTime(QStringLiteral("hh:nn"), fin));
        // An appointment becomes a debit: Credito and Cobrado stay null, and its Numero goes into
        // the Turno column so that the movement points back at it.
        movimiento(concepto, v("Paciente"), v("Prestador"), v("OSocial"), Variant::Null(), Variant::Null(),
                   Variant(PrecioTurno(entero("Prestador"), entero("OSocial"), entero("Paciente"))), v("Numero"),
                   Variant::Null());
    } else if (clase == QLatin1String("Recibo")) {
        if (entero("Paciente") <= 0 || !GeneraMovimiento(entero("FPago"))) return;
        const Variant c = v("Concepto");
        QString texto;
        // Concepto holds RTF, so its raw bytes are converted to plain text before they join the
        // description.
        if (!c.isEmptyOrNull()) texto = RtfToPlainText(ds->FieldByName(QStringLiteral("Concepto")).AsBytes()).trimmed();
        const QString concepto = QStringLiteral("Recibo N° %1: %2").arg(entero("Numero")).arg(texto);
        // A receipt becomes a credit, with Medico as the provider. For a Monto of 200, a payment
        // method that counts as collected fills Credito and Cobrado with 200; otherwise Cobrado is
        // null and the 200 remains to be collected.
        movimiento(concepto, v("Paciente"), v("Medico"), v("OSocial"), v("Monto"),
                   FormaDePagoCobrada(entero("FPago")) ? v("Monto") : Variant::Null(), Variant::Null(), Variant::Null(),
                   v("Numero"));
    }
}

// ---------------------------------------------------------------------------------------------
// Debtors

void TEntidadMovimientoCuenta::calcularDeudores(TDateTime Desde, double maximo, double minimo)
{
    MemTable& t = *CDSDeudores;
    // The table is rebuilt from nothing on each call. Old definitions and indexes go first,
    // because the same names are added again below.
    t.Close();
    t.ClearFieldDefs();
    for (const char* i : {"Index1", "Index2", "Index3", "Index4", "Index5", "Index6"})
        if (t.HasIndex(QString::fromLatin1(i))) t.DeleteIndex(QString::fromLatin1(i));
    t.AddFieldDef(QStringLiteral("Paciente"), FieldType::Integer);
    t.AddFieldDef(QStringLiteral("Saldo"), FieldType::Float);
    t.AddFieldDef(QStringLiteral("ACobrar"), FieldType::Float);
    t.AddFieldDef(QStringLiteral("UltimoMovimiento"), FieldType::DateTime);
    t.AddFieldDef(QStringLiteral("Nombre"), FieldType::String, 60);
    t.AddFieldDef(QStringLiteral("Telefono"), FieldType::String, 60);
    t.AddFieldDef(QStringLiteral("CorreoE"), FieldType::String, 60);
    const QString ordenes[] = {QStringLiteral("Saldo;ACobrar;UltimoMovimiento"), QStringLiteral("UltimoMovimiento;Saldo;ACobrar"),
                               QStringLiteral("ACobrar;Saldo;UltimoMovimiento")};
    // Index1 to Index3 and Index4 to Index6 pair up over the same fields: Index2 and Index5 both
    // use UltimoMovimiento, Saldo and ACobrar.
    for (int i = 0; i < 3; ++i) {
        t.AddIndex(QStringLiteral("Index%1").arg(i + 1), ordenes[i]);
        t.AddIndex(QStringLiteral("Index%1").arg(i + 4), ordenes[i], ordenes[i]);
    }
    t.CreateDataSet();
    // Filled in arrival order and sorted once at the end: an index in use re-sorts on every post.
    t.SetIndexName(QString());

    struct Deudor {
        int paciente;
        double saldo, acobrar;
        TDateTime ultimo;
    };
    std::vector<Deudor> deudores;
    SqlStatement& st = *IBConsolidado;
    st.SetDatabase(Query->GetDatabase());
    st.SetTransaction(Query->GetTransaction());
    Transaction* tr = Query->GetTransaction();
    if (tr && !tr->InTransaction()) tr->StartTransaction();
    try {
        for (st.ExecQuery(); !st.Eof(); st.Next()) {
            const double c = st.Field(1).AsFloat(), k = st.Field(2).AsFloat(), d = st.Field(3).AsFloat();
            const double a = c - k < 0.01 ? 0 : c - k;
            const double s = std::abs(d - c) < 0.01 ? 0 : d - c;
            // A debtor has a positive balance, or a settled one with credit still uncollected.
            // Debit 100, credit 100 and collected 60 give balance 0 and 40 to collect, so the
            // patient is listed; one with a negative balance is not.
            if (!(s > 0 || (s == 0 && a > 0))) continue;
            // For the minimum one of the two amounts is enough; for the maximum neither may exceed
            // it. With minimo 50 and maximo 200, a balance of 30 with 80 to collect is kept, and
            // 80 with 250 is left out.
            if (minimo > 0 && !(s >= minimo || a >= minimo)) continue;
            if (maximo > 0 && (s > maximo || a > maximo)) continue;
            const TDateTime ultimo = st.Field(4).AsDateTime();
            // Drops patients whose latest movement is older than Desde; it does not restrict which
            // movements are summed.
            if (Desde > 0 && ultimo < Desde) continue;
            deudores.push_back({st.Field(0).AsInteger(), s, a, ultimo});
        }
        st.Close();
    } catch (...) {
        if (st.Open()) st.Close();
        throw;
    }

    // The patients by exact D.N.I., in a few keyed queries; a debtor whose patient is gone
    // keeps its number and no one else's data.
    struct Datos {
        QString nombre, telefono, correo;
    };
    QHash<int, Datos> pacientes;
    TEntityBroker* broker = MyEntityBroker() ? MyEntityBroker() : EntityBroker();
    // Without a Paciente entity the debtors are still listed, with their names and contact data
    // left unset.
    if (!deudores.empty() && broker && broker->EntityExists(QStringLiteral("Paciente"))) {
        bool conCorreo = false;
        {
            SqlStatement col(Query->GetDatabase(), Query->GetTransaction());
            // Naming CorreoE in the SELECT would fail on a table without that column, so the
            // database's catalogue is asked first.
            col.SetSQL({QStringLiteral("SELECT COUNT(*) FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME = 'PACIENTE' "
                                       "AND TRIM(RDB$FIELD_NAME) = 'CORREOE'")});
            col.ExecQuery();
            conCorreo = !col.Eof() && col.Field(0).AsInteger() > 0;
            col.Close();
        }
        // The set removes repeats and sorts, and the BETWEEN ranges below depend on that order.
        std::set<int> dnis;
        for (const Deudor& d : deudores)
            if (d.paciente != 0) dnis.insert(d.paciente);
        std::vector<int> lista(dnis.begin(), dnis.end());
        // One statement prepared once, run over ranges of the sorted numbers: the rows of the
        // range that are no debtor are passed over.
        SqlStatement q(Query->GetDatabase(), Query->GetTransaction());
        q.SetSQL({QStringLiteral("SELECT DNI, Apellido, Nombre, Telefono%1 FROM Paciente WHERE DNI BETWEEN :Desde AND :Hasta")
                      .arg(conCorreo ? QStringLiteral(", CorreoE") : QString())});
        for (std::size_t from = 0; from < lista.size(); from += 500) {
            // The last index of the block, inclusive as BETWEEN is. For 1200 numbers the blocks
            // are 0 to 499, 500 to 999 and 1000 to 1199.
            const std::size_t hasta = std::min(lista.size(), from + 500) - 1;
            q.ParamByName(QStringLiteral("Desde")).SetAsInteger(lista[from]);
            q.ParamByName(QStringLiteral("Hasta")).SetAsInteger(lista[hasta]);
            for (q.ExecQuery(); !q.Eof(); q.Next()) {
                const int dni = q.Field(0).AsInteger();
                if (!dnis.count(dni)) continue;
                QString nombre = q.Field(1).AsString().trimmed();
                const QString dado = q.Field(2).AsString().trimmed();
                if (!dado.isEmpty()) nombre += QStringLiteral(", ") + dado;
                // Column 4 exists only when CorreoE was selected, so it must not be read
                // otherwise.
                pacientes.insert(dni, {nombre, q.Field(3).AsString(), conCorreo ? q.Field(4).AsString() : QString()});
            }
            q.Close();
        }
    }
    for (const Deudor& d : deudores) {
        t.Append();
        t.FieldByName(QStringLiteral("Paciente")).SetAsInteger(d.paciente);
        t.FieldByName(QStringLiteral("Saldo")).SetAsFloat(d.saldo);
        t.FieldByName(QStringLiteral("ACobrar")).SetAsFloat(d.acobrar);
        t.FieldByName(QStringLiteral("UltimoMovimiento")).SetAsDateTime(d.ultimo);
        if (const auto it = pacientes.constFind(d.paciente); it != pacientes.constEnd()) {
            // Cut to the 60 characters declared for these columns above.
            t.FieldByName(QStringLiteral("Nombre")).SetAsString(it->nombre.left(60));
            t.FieldByName(QStringLiteral("Telefono")).SetAsString(it->telefono.left(60));
            t.FieldByName(QStringLiteral("CorreoE")).SetAsString(it->correo.left(60));
        }
        t.Post();
    }
    // Choosing the index sorts the finished list by Saldo, then ACobrar, then UltimoMovimiento;
    // First then puts the cursor at the start of that order.
    t.SetIndexName(QStringLiteral("Index1"));
    t.First();
}
