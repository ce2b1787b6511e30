/*
 * Gives the database layer its shared access to the Firebird object API, turns a failed status
 * into a DbError, and converts dates and text between the engine's form and the program's. The API
 * pointers are fetched once and kept; util() depends on master().
 */
#include "platform/db/FbCommon.h"

#include "platform/db/Charset.h"

#include <QStringList>
#include <cmath>

namespace qx {
namespace fb {

Firebird::IMaster* master()
{
    static Firebird::IMaster* const m = Firebird::fb_get_master_interface();
    return m;
}

Firebird::IUtil* util()
{
    static Firebird::IUtil* const u = master()->getUtilInterface();
    return u;
}

// Expects a vector that ends in isc_arg_end. The loop gathers each isc_arg_gds code, and the first
// one becomes the error's main code.
void throwError(const Status& status, const QString& statement)
{
    const intptr_t* vector = status.errors();
    QList<long> codes;
    for (const intptr_t* p = vector; *p != isc_arg_end;) {
        const intptr_t tag = *p++;
        if (tag == isc_arg_gds) codes.append(long(*p));
        if (tag == isc_arg_cstring) ++p;  // length, then pointer
        ++p;
    }
    const long sqlCode = isc_sqlcode(vector);
    QStringList lines;
    char buffer[1024];
    const ISC_STATUS* walk = vector;
    while (fb_interpret(buffer, sizeof buffer, &walk) > 0) lines.append(QString::fromLatin1(buffer));
    throw DbError(codes.isEmpty() ? 0 : codes.first(), sqlCode, lines.join(QLatin1Char('\n')), statement, codes);
}

// For 1.5 this gives date 15019 and 432000000 ticks; -1.25 gives 15017 and 216000000, since the
// fraction counts away from zero.
void toIsc(double value, ISC_DATE& date, ISC_TIME& time)
{
    double day = std::trunc(value);
    long long ticks = std::llround(std::fabs(value - day) * 86400.0 * 10000.0);
    if (ticks >= 864000000LL) {  // rounding reached midnight: the next day
        ticks -= 864000000LL;
        day += value < 0 ? -1 : 1;
    }
    date = ISC_DATE(day) + IscDateOfOrigin;
    time = ISC_TIME(ticks);
}

QByteArray Codec::encode(const QString& text, const QString& what) const
{
    return utf8 ? text.toUtf8() : ToLatin1Strict(text, what);
}

QString Codec::decode(const char* data, int size) const
{
    return utf8 ? QString::fromUtf8(data, size) : QString::fromLatin1(data, size);
}

}  // namespace fb
}  // namespace qx
