/*
 * Turns a filter text such as "A = 1 AND B IS NOT NULL" into a tree once, so that rows can be
 * tested against it. Parse() runs the Parser, which looks one token ahead and builds nodes by
 * recursive descent, resolving names to fields and preparing literals for the field's type on the
 * way. Evaluate() walks the tree with evalNode(), getting values from the reader it is given.
 * Nodes keep plain Field pointers, so the fields have to outlive the expression. Malformed text
 * raises EDataSetError while parsing; a value that can't be compared only fails to match.
 */
#include "platform/db/FilterExpression.h"

#include "platform/db/DataSet.h"
#include "platform/db/Field.h"

#include <vector>

namespace qx {

enum class CompareOp { Eq, Ne, Lt, Gt, Le, Ge, Like };

// And and Or use left and right; Compare uses field, op and literal; IsNull uses field and negate,
// where negate stands for IS NOT NULL.
struct FilterExpression::Node {
    enum class Kind { And, Or, Compare, IsNull } kind;
    std::unique_ptr<Node> left, right;
    const Field* field = nullptr;
    CompareOp op = CompareOp::Eq;
    Variant literal;
    bool negate = false;
};

namespace {

enum class Tok { End, Ident, String, Number, LParen, RParen, Op };

struct Token {
    Tok kind = Tok::End;
    QString text;
    int pos = 0;
};

// Only blanks are cut, not tabs, so that a CHAR value padded with blanks to its size still equals
// 'AB'.
QString trimRight(const QString& s)
{
    int n = static_cast<int>(s.size());
    while (n > 0 && s[n - 1] == QLatin1Char(' ')) --n;
    return s.left(n);
}

class Parser {
public:
    Parser(const QString& text, const FilterExpression::FieldResolver& resolve) : text_(text), resolve_(resolve)
    {
        advance();
    }

    std::unique_ptr<FilterExpression::Node> parse()
    {
        auto e = expr();
        // Leftover tokens mean a broken filter: "A = 1 B = 2" is refused at B rather than cut down
        // to its first condition.
        if (tok_.kind != Tok::End) fail(QStringLiteral("se esperaba el fin de la expresión"));
        return e;
    }

private:
    using NodeP = std::unique_ptr<FilterExpression::Node>;

    [[noreturn]] void fail(const QString& what) const
    {
        const QString near = tok_.kind == Tok::End ? QStringLiteral("el final") : QStringLiteral("«%1»").arg(tok_.text);
        throw EDataSetError(QStringLiteral("Filtro no válido: %1 cerca de %2 (posición %3) en «%4»")
                                .arg(what, near)
                                .arg(tok_.pos + 1)
                                .arg(text_));
    }

    bool isKeyword(const char* kw) const
    {
        return tok_.kind == Tok::Ident && tok_.text.compare(QLatin1String(kw), Qt::CaseInsensitive) == 0;
    }

    // Leaves the next token in tok_, or Tok::End once the text is used up. Keywords come out as
    // plain identifiers and are told apart by isKeyword().
    void advance()
    {
        while (at_ < text_.size() && text_[at_].isSpace()) ++at_;
        tok_ = Token{};
        tok_.pos = at_;
        if (at_ >= text_.size()) return;
        const QChar c = text_[at_];
        if (c == QLatin1Char('(') || c == QLatin1Char(')')) {
            tok_.kind = c == QLatin1Char('(') ? Tok::LParen : Tok::RParen;
            tok_.text = c;
            ++at_;
            return;
        }
        if (c == QLatin1Char('\'')) {
            QString v;
            ++at_;
            for (;;) {
                if (at_ >= text_.size()) {
                    tok_.text = QStringLiteral("'");
                    fail(QStringLiteral("falta cerrar el texto entre comillas"));
                }
                if (text_[at_] == QLatin1Char('\'')) {
                    if (at_ + 1 < text_.size() && text_[at_ + 1] == QLatin1Char('\'')) {
                        v += QLatin1Char('\'');
                        at_ += 2;
                        continue;
                    }
                    ++at_;
                    break;
                }
                v += text_[at_++];
            }
            tok_.kind = Tok::String;
            tok_.text = v;
            return;
        }
        if (c == QLatin1Char('=') || c == QLatin1Char('<') || c == QLatin1Char('>')) {
            QString op(c);
            ++at_;
            if (at_ < text_.size()) {
                const QChar d = text_[at_];
                // Takes the longest operator: "<=" is one token, but "==" becomes two and the
                // second is refused where a value is expected.
                if ((c == QLatin1Char('<') && (d == QLatin1Char('>') || d == QLatin1Char('='))) ||
                    (c == QLatin1Char('>') && d == QLatin1Char('='))) {
                    op += d;
                    ++at_;
                }
            }
            tok_.kind = Tok::Op;
            tok_.text = op;
            return;
        }
        // There is no arithmetic, so a sign belongs to the number, and only with a digit right
        // behind it: "-5" is one token, "- 5" is refused.
        const bool signedNumber = (c == QLatin1Char('-') || c == QLatin1Char('+')) && at_ + 1 < text_.size() &&
                                  text_[at_ + 1].isDigit();
        if (c.isDigit() || signedNumber) {
            const int start = at_++;
            while (at_ < text_.size() && (text_[at_].isDigit() || text_[at_] == QLatin1Char('.'))) ++at_;
            tok_.kind = Tok::Number;
            tok_.text = text_.mid(start, at_ - start);
            return;
        }
        if (c.isLetter() || c == QLatin1Char('_')) {
            const int start = at_++;
            while (at_ < text_.size() && (text_[at_].isLetterOrNumber() || text_[at_] == QLatin1Char('_') ||
                                          text_[at_] == QLatin1Char('$') || text_[at_] == QLatin1Char('.')))
                ++at_;
            tok_.kind = Tok::Ident;
            tok_.text = text_.mid(start, at_ - start);
            return;
        }
        tok_.text = c;
        fail(QStringLiteral("carácter inesperado"));
    }

    NodeP binary(FilterExpression::Node::Kind k, NodeP l, NodeP r)
    {
        auto n = std::make_unique<FilterExpression::Node>();
        n->kind = k;
        n->left = std::move(l);
        n->right = std::move(r);
        return n;
    }

    // OR binds loosest: "a OR b AND c" becomes Or(a, And(b, c)), since term() takes in the whole
    // AND chain first. Chains grow to the left.
    NodeP expr()
    {
        NodeP l = term();
        while (isKeyword("OR")) {
            advance();
            l = binary(FilterExpression::Node::Kind::Or, std::move(l), term());
        }
        return l;
    }

    NodeP term()
    {
        NodeP l = factor();
        while (isKeyword("AND")) {
            advance();
            l = binary(FilterExpression::Node::Kind::And, std::move(l), factor());
        }
        return l;
    }

    NodeP factor()
    {
        // Parentheses leave no node; they only shape the tree by starting again at the lowest
        // precedence.
        if (tok_.kind == Tok::LParen) {
            advance();
            NodeP e = expr();
            if (tok_.kind != Tok::RParen) fail(QStringLiteral("se esperaba «)»"));
            advance();
            return e;
        }
        // Reserved words can't serve as field names here, whatever their case. This also means
        // that NOT is accepted only after IS.
        if (tok_.kind != Tok::Ident || isKeyword("AND") || isKeyword("OR") || isKeyword("IS") ||
            isKeyword("NOT") || isKeyword("NULL") || isKeyword("LIKE"))
            fail(QStringLiteral("se esperaba un nombre de campo"));
        const Field* f = resolve_(tok_.text);
        if (!f) throw EDataSetError(QStringLiteral("Filtro no válido: el campo «%1» no existe").arg(tok_.text));
        advance();
        auto n = std::make_unique<FilterExpression::Node>();
        n->field = f;
        if (isKeyword("IS")) {
            advance();
            n->kind = FilterExpression::Node::Kind::IsNull;
            if (isKeyword("NOT")) {
                n->negate = true;
                advance();
            }
            if (!isKeyword("NULL")) fail(QStringLiteral("se esperaba NULL"));
            advance();
            return n;
        }
        // The right side must be a literal; NULL isn't one, so "A = NULL" is refused and IS NULL
        // has to be used.
        n->kind = FilterExpression::Node::Kind::Compare;
        if (isKeyword("LIKE")) {
            n->op = CompareOp::Like;
        } else if (tok_.kind == Tok::Op) {
            static const struct {
                const char* text;
                CompareOp op;
            } ops[] = {{"=", CompareOp::Eq}, {"<>", CompareOp::Ne}, {"<", CompareOp::Lt},
                       {">", CompareOp::Gt}, {"<=", CompareOp::Le}, {">=", CompareOp::Ge}};
            for (const auto& o : ops)
                if (tok_.text == QLatin1String(o.text)) n->op = o.op;
        } else {
            fail(QStringLiteral("se esperaba un operador de comparación"));
        }
        advance();
        Variant lit;
        if (tok_.kind == Tok::String) {
            lit = Variant(tok_.text);
        } else if (tok_.kind == Tok::Number) {
            bool ok = false;
            // 12 becomes an integer; 1.5, or a whole number too large for 64 bits, fails that
            // conversion and is kept as a double.
            const qint64 i = tok_.text.toLongLong(&ok);
            lit = ok ? Variant(i) : Variant(tok_.text.toDouble());
        } else if (isKeyword("TRUE") || isKeyword("FALSE")) {
            lit = Variant(isKeyword("TRUE"));
        } else {
            fail(QStringLiteral("se esperaba un valor"));
        }
        if (n->op == CompareOp::Like) {
            n->literal = Variant(lit.toString());
        } else if (IsStringType(f->DataType()) || IsBlobType(f->DataType())) {
            // String fields compare as text even with a number: CODE < 10 compares with "10", and
            // "9" isn't less than that.
            n->literal = Variant(trimRight(lit.toString()));
        } else {
            try {
                // Converting now spares doing it for each row and reports an unsuitable value
                // while its token is still current, which is why advance() waits until after.
                n->literal = f->Convert(lit);
            } catch (const EConvertError&) {
                fail(QStringLiteral("el valor no corresponde al tipo del campo «%1»").arg(f->FieldName()));
            }
        }
        advance();
        return n;
    }

    QString text_;
    const FilterExpression::FieldResolver& resolve_;
    int at_ = 0;
    Token tok_;
};

bool evalNode(const FilterExpression::Node& n, const FilterExpression::ValueReader& read)
{
    using K = FilterExpression::Node::Kind;
    switch (n.kind) {
    case K::And: return evalNode(*n.left, read) && evalNode(*n.right, read);
    case K::Or: return evalNode(*n.left, read) || evalNode(*n.right, read);
    // The inequality flips the result when negate is set: a filled field gives false != true, so
    // IS NOT NULL holds.
    case K::IsNull: return read(*n.field).isEmptyOrNull() != n.negate;
    case K::Compare: break;
    }
    const Variant v = read(*n.field);
    // A Null satisfies no comparison, not even <>: "A <> 5" leaves out rows where A is Null, as
    // SQL does.
    if (v.isEmptyOrNull()) return false;
    if (n.op == CompareOp::Like) return LikeMatch(trimRight(v.toString()), n.literal.toString());
    int c;
    const FieldType t = n.field->DataType();
    if (IsStringType(t) || IsBlobType(t)) {
        c = trimRight(v.toString()).compare(n.literal.toString());
    } else {
        try {
            c = CompareVariants(v, n.literal);
        } catch (const EConvertError&) {
            // A row whose value can't be compared fails this condition instead of stopping the
            // whole filtering.
            return false;
        }
    }
    switch (n.op) {
    case CompareOp::Eq: return c == 0;
    case CompareOp::Ne: return c != 0;
    case CompareOp::Lt: return c < 0;
    case CompareOp::Gt: return c > 0;
    case CompareOp::Le: return c <= 0;
    case CompareOp::Ge: return c >= 0;
    case CompareOp::Like: break;
    }
    return false;
}

bool likeCharEq(QChar a, QChar b, Qt::CaseSensitivity cs)
{
    return a == b || (cs == Qt::CaseInsensitive && a.toCaseFolded() == b.toCaseFolded());
}

// Greedy wildcard match: on a mismatch only the last '%' seen is retried one character further,
// so the time stays linear in the text for any number of '%' (each earlier '%' is already
// satisfied by the shortest span that let the later part start).
bool likeAt(const QString& t, const QString& p, Qt::CaseSensitivity cs)
{
    qsizetype ti = 0, pi = 0;
    // starP is the pattern position just after the last '%', or -1 before one is seen; starT is
    // where the text matched after it currently starts.
    qsizetype starP = -1, starT = 0;
    while (ti < t.size()) {
        if (pi < p.size() && p[pi] == QLatin1Char('%')) {
            starP = ++pi;
            starT = ti;
        } else if (pi < p.size() && (p[pi] == QLatin1Char('_') || likeCharEq(p[pi], t[ti], cs))) {
            ++pi;
            ++ti;
        } else if (starP >= 0) {
            // For "ABCBD" against "%BD" the B at index 1 matches, C then fails, and the start
            // moves on to 2 and then 3, where BD fits.
            pi = starP;
            ti = ++starT;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi] == QLatin1Char('%')) ++pi;
    // Pattern left over here would need more text; a trailing '%' needs none, so "AB%" matches
    // "AB".
    return pi == p.size();
}

}  // namespace

// Defaulted here, where Node is complete, because the owning pointer needs the full type to delete
// the tree.
FilterExpression::FilterExpression() = default;
FilterExpression::~FilterExpression() = default;
FilterExpression::FilterExpression(FilterExpression&&) noexcept = default;
FilterExpression& FilterExpression::operator=(FilterExpression&&) noexcept = default;

FilterExpression FilterExpression::Parse(const QString& text, const FieldResolver& resolve)
{
    FilterExpression e;
    // A blank filter leaves no tree, and Evaluate() then accepts each row.
    if (text.trimmed().isEmpty()) return e;
    Parser p(text, resolve);
    e.root_ = p.parse();
    return e;
}

bool FilterExpression::Evaluate(const ValueReader& value) const { return !root_ || evalNode(*root_, value); }

bool LikeMatch(const QString& text, const QString& pattern, bool caseInsensitive)
{
    return likeAt(text, pattern, caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive);
}

}  // namespace qx
