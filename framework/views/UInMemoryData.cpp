/*
 * Loads an entity's table and hands out substitute numbers for its sequenced fields. Open derives
 * a whole-table SELECT from the owner's SQL, runs it in FullQuery and, in copy mode, moves the
 * rows into InMemoryCopy. SetUpSeqFields names the counted fields, SetUpFakeSeqs starts their
 * counters at the table's maxima, and SetSeqValues advances them for each new row. The registry
 * holds plain pointers, so an instance is found only while it lives.
 */
#include "framework/views/UInMemoryData.h"

#include "framework/core/URelatedDataEntity.h"
#include "framework/views/ViewsSupport.h"

#include "platform/db/Database.h"
#include "platform/db/DbError.h"
#include "platform/db/SqlStatement.h"
#include "platform/db/Transaction.h"

#include <QRegularExpression>

#include <algorithm>

using namespace qx;
using qx::views::errorText;

namespace {

std::vector<TInMemoryData*>& registry()
{
    static std::vector<TInMemoryData*> list;
    return list;
}


// Table and field names are joined into the SQL text, where parameters cannot stand for them, so
// only plain identifiers pass: "PACIENTES" does, "(SELECT" does not.
bool isIdentifier(const QString& name)
{
    static const QRegularExpression id(QStringLiteral(R"(^[A-Za-z_][A-Za-z0-9_$]*$)"));
    return id.match(name).hasMatch();
}

}  // namespace

TInMemoryData::TInMemoryData(TDataEntity* Owner) : FOwner(Owner)
{
    // Thrown before registration: the destructor does not run after a failed constructor and could
    // not take the entry out again.
    if (!Owner) throw Abort();
    InMemoryCopy.SetName(QStringLiteral("InMemoryCopy"));
    FullQuery.SetName(QStringLiteral("FullQuery"));
    InMemoryCopy.SetProvider(&FullQuery);
    registry().push_back(this);
}

TInMemoryData::~TInMemoryData()
{
    auto& list = registry();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    // Members are destroyed in reverse order of declaration, FullQuery before InMemoryCopy.
    // Detaching here keeps the copy from holding a provider that is already gone.
    InMemoryCopy.SetProvider(nullptr);
}

TInMemoryData* TInMemoryData::getData(const QString& Entidad)
{
    // With several instances of one class, the one registered first is found.
    for (TInMemoryData* d : registry())
        if (d->ClaseEntidad() == Entidad) return d;
    return nullptr;
}

QString TInMemoryData::ClaseEntidad() const { return FOwner->ClaseEntidad(); }

QString TInMemoryData::TableName(const QString& Sql)
{
    // Line breaks become blanks so that a FROM at the start of a line is found too. "select a", a
    // line break and "from pacientes p" give " FROM " at 8, the rest "PACIENTES P" from 14, and
    // the result "PACIENTES".
    const QString text = Sql.toUpper().replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    const qsizetype from = text.indexOf(QLatin1String(" FROM "));
    if (from < 0) return {};
    const QString rest = text.mid(from + 6).trimmed();
    qsizetype end = rest.size();
    for (QChar stop : {QLatin1Char(' '), QLatin1Char(',')}) {
        const qsizetype at = rest.indexOf(stop);
        if (at >= 0) end = std::min(end, at);
    }
    return rest.left(end);
}

QString TInMemoryData::TableSelect(const QString& Sql)
{
    QString text = Sql.toUpper().replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    // Without a WHERE the text stays whole, ORDER BY included. Otherwise "SELECT A FROM PACIENTES
    // P WHERE X=1" is cut to "SELECT A FROM PACIENTES", which drops the alias as well.
    if (!text.contains(QLatin1String(" WHERE "))) return text;
    const qsizetype from = text.indexOf(QLatin1String(" FROM "));
    if (from < 0) return text;
    return text.left(from + 6) + TableName(text);
}

bool TInMemoryData::Open(bool localcopy)
{
    try {
        // Both are closed first, so Open can be called again to reload; the copy goes before the
        // query that feeds it.
        if (InMemoryCopy.Active()) InMemoryCopy.Close();
        if (FullQuery.Active()) FullQuery.Close();
        FullQuery.SetDatabase(FOwner->Query->GetDatabase());
        FullQuery.SetTransaction(FOwner->Query->GetTransaction());
        FOwner->RenderSQL();  // text set on the owner's query from outside becomes its base
        FullQuery.SetSQL({TableSelect(FOwner->BaseSQL().join(QLatin1Char('\n')))});
        if (Transaction* tr = FullQuery.GetTransaction(); tr && !tr->InTransaction()) tr->StartTransaction();
        FullQuery.Open();
        if (localcopy) {
            InMemoryCopy.Open();  // copies every row of the provider
            FullQuery.Close();
            // The counters are read again with each fresh copy, since the table's maxima may have
            // moved.
            SetUpFakeSeqs();
        }
        return true;
    } catch (const std::exception& e) {
        EntityLog(QStringLiteral("[%1] no se pudo cargar la copia en memoria: %2").arg(ClaseEntidad(), errorText(e)));
    } catch (...) {
        EntityLog(QStringLiteral("[%1] no se pudo cargar la copia en memoria").arg(ClaseEntidad()));
    }
    return false;
}

void TInMemoryData::SetUpSeqFields(const std::vector<std::unique_ptr<TSequencedData>>& SeqFields)
{
    std::vector<Seq> seqs;
    for (const auto& s : SeqFields)
        if (s) seqs.push_back(Seq{s->FieldName, s->SequenceName});
    const bool same = seqs.size() == FSequencedFields.size() &&
                      std::equal(seqs.begin(), seqs.end(), FSequencedFields.begin(), [](const Seq& a, const Seq& b) {
                          return a.FieldName.compare(b.FieldName, Qt::CaseInsensitive) == 0;
                      });
    // The same fields in the same order keep their counters. Starting again from the maxima would
    // repeat numbers already given to rows that exist only in memory.
    if (same && FSeqsReady) return;
    FSequencedFields = std::move(seqs);
    FSeqsReady = false;
    SetUpFakeSeqs();
}

void TInMemoryData::SetUpFakeSeqs()
{
    // Sized before anything can fail, so each field has a counter, at zero until its maximum is
    // read.
    FFakeSeqs.assign(FSequencedFields.size(), 0);
    if (FSequencedFields.empty()) {
        FSeqsReady = true;
        return;
    }
    // A statement of our own: the entity's generator statement is shared with its database
    // path and stays as it is.
    try {
        const QString table = TableName(FOwner->BaseSQL().join(QLatin1Char('\n')));
        if (!isIdentifier(table)) throw EEntityException(QStringLiteral("Nombre de tabla no válido: %1").arg(table));
        SqlStatement max(FOwner->Query->GetDatabase(), FOwner->Query->GetTransaction());
        if (Transaction* tr = max.GetTransaction(); tr && !tr->InTransaction()) tr->StartTransaction();
        for (std::size_t i = 0; i < FSequencedFields.size(); ++i) {
            const QString& field = FSequencedFields[i].FieldName;
            if (!isIdentifier(field)) throw EEntityException(QStringLiteral("Nombre de campo no válido: %1").arg(field));
            max.SetSQL({QStringLiteral("SELECT MAX(") + field + QStringLiteral(") FROM ") + table});
            max.ExecQuery();
            FFakeSeqs[i] = max.Eof() ? 0 : max.Field(0).AsInt64();
            max.Close();
        }
        // Reached only when every maximum has been read. While the flag is false, the next
        // SetUpSeqFields tries again.
        FSeqsReady = true;
    } catch (const std::exception& e) {
        EntityLog(QStringLiteral("[%1] no se pudieron leer los máximos de las secuencias: %2").arg(ClaseEntidad(), errorText(e)));
    }
}

void TInMemoryData::SetSeqValues(DataSet& DataSet)
{
    for (std::size_t i = 0; i < FSequencedFields.size() && i < FFakeSeqs.size(); ++i) {
        // The counter holds the last number used: a maximum of 41 gives the new row 42. It
        // advances even when the dataset lacks the field.
        ++FFakeSeqs[i];
        Field* f = DataSet.FindField(FSequencedFields[i].FieldName);
        if (!f) continue;
        const bool readOnly = f->ReadOnly();
        // The field may be read-only to users, so the mark is lifted for this one write and put
        // back on both paths, also when SetValue throws.
        f->SetReadOnly(false);
        try {
            f->SetValue(Variant(FFakeSeqs[i]));
        } catch (...) {
            f->SetReadOnly(readOnly);
            throw;
        }
        f->SetReadOnly(readOnly);
    }
}
