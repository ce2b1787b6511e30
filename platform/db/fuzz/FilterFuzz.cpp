// Filter expressions as typed, through an in-memory table's filter, and LIKE patterns.
#include "platform/db/FilterExpression.h"
#include "platform/db/MemTable.h"

#include <cstddef>
#include <cstdint>

using namespace qx;

namespace {

// Feeds each input, read as UTF-8 text, to a table filter and to the LIKE matcher. The table is
// built once with three rows and kept for the whole run, so only its filter changes between
// inputs.
MemTable& table()
{
    static MemTable* t = [] {
        auto* m = new MemTable;
        m->AddFieldDef(QStringLiteral("CODIGO"), FieldType::Integer);
        m->AddFieldDef(QStringLiteral("SALDO"), FieldType::Float);
        m->AddFieldDef(QStringLiteral("FECHA"), FieldType::DateTime);
        m->AddFieldDef(QStringLiteral("NOMBRE"), FieldType::String, 60);
        m->CreateDataSet();
        for (int i = 1; i <= 3; ++i) {
            m->Append();
            m->FieldByName(QStringLiteral("CODIGO")).SetAsInteger(i);
            m->FieldByName(QStringLiteral("SALDO")).SetAsFloat(i * 10.5);
            m->FieldByName(QStringLiteral("FECHA")).SetAsDateTime(46000 + i);
            m->FieldByName(QStringLiteral("NOMBRE")).SetAsString(QString(40, QLatin1Char('a' + i)));
            m->Post();
        }
        return m;
    }();
    return *t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    MemTable& t = table();
    try {
        // The previous input's filter is switched off before its text is replaced; the scan then
        // makes the new one judge the rows.
        t.SetFiltered(false);
        t.SetFilter(text);
        t.SetFiltered(true);
        for (t.First(); !t.Eof(); t.Next()) {
        }
    } catch (const Exception&) {
    }
    // Outside the try block, so an exception here would end the run. Inputs of even byte length
    // pass true, odd ones false.
    LikeMatch(QString(300, QLatin1Char('a')), text, size % 2 == 0);
    return 0;
}
