#pragma once
// Record filters of in-memory tables, over exactly the grammar the framework writes:
//   expr    := term { OR term }
//   term    := factor { AND factor }
//   factor  := "(" expr ")" | field IS [NOT] NULL | field op literal
//   op      := = | <> | < | > | <= | >= | LIKE
//   literal := 'text with '' doubled' | number | TRUE | FALSE
// Keywords in any letter case. Literals take the type of their field when parsed (dates as
// 'yyyy/mm/dd', 'yyyy/mm/dd HH:mm:ss' or 'dd/mm/yyyy'); LIKE takes % and _ as wildcards.
// Text compares ignore trailing blanks, as CHAR columns are padded. A comparison with a Null
// value is false. Unknown fields and bad syntax raise EDataSetError with a Spanish message.

#include "qxdb_export.h"

#include "platform/core/Variant.h"

#include <QString>
#include <functional>
#include <memory>

namespace qx {

class Field;

class QXDB_EXPORT FilterExpression {
public:
    using FieldResolver = std::function<const Field*(const QString& name)>;
    using ValueReader = std::function<Variant(const Field& field)>;

    FilterExpression();
    ~FilterExpression();
    FilterExpression(FilterExpression&&) noexcept;
    FilterExpression& operator=(FilterExpression&&) noexcept;

    static FilterExpression Parse(const QString& text, const FieldResolver& resolve);

    bool IsEmpty() const { return !root_; }
    bool Evaluate(const ValueReader& value) const;  // an empty expression accepts everything

    struct Node;

private:
    std::unique_ptr<Node> root_;
};

// True when text matches a LIKE pattern (% any run, _ one character).
QXDB_EXPORT bool LikeMatch(const QString& text, const QString& pattern, bool caseInsensitive = false);

}  // namespace qx
