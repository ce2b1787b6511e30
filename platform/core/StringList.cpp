/*
 * Keeps a list of strings, each with an optional object pointer and the function that deletes it.
 * Additions pass through one method, which appends, or on a sorted list finds the place by binary
 * search and applies the duplicates rule. Searching, sorting and name lookup share one comparison,
 * so the case setting affects them alike. Owned objects are released when their entry is deleted
 * or the list is cleared, replaced or destroyed. The delimited and line-based forms are written
 * from the entries and read back through the same additions.
 */
#include "platform/core/StringList.h"

#include "platform/core/Exceptions.h"

#include <QCollator>
#include <QLocale>
#include <algorithm>

namespace qx {

namespace {

// One collator per thread and case rule: QCollator is not safe to share between threads.
const QCollator& collator(bool caseSensitive)
{
    // The locale is fixed, so the order does not change with the machine's regional settings.
    // Numeric mode is off: "10" sorts before "9".
    auto make = [](Qt::CaseSensitivity cs) {
        QCollator c(QLocale(QLocale::Spanish, QLocale::Argentina));
        c.setCaseSensitivity(cs);
        c.setNumericMode(false);
        return c;
    };
    thread_local const QCollator sensitive = make(Qt::CaseSensitive);
    thread_local const QCollator insensitive = make(Qt::CaseInsensitive);
    return caseSensitive ? sensitive : insensitive;
}

// Lists what would end or alter an unquoted entry when setDelimitedText reads it back: blanks and
// control characters, the delimiter and the quote itself.
bool needsQuotes(const QString& s, QChar delimiter, QChar quote)
{
    for (const QChar c : s)
        if (c.unicode() <= ' ' || c == quote || c == delimiter) return true;
    return false;
}

QString quoted(const QString& s, QChar quote)
{
    QString out(quote);
    for (const QChar c : s) {
        out += c;
        if (c == quote) out += quote;
    }
    out += quote;
    return out;
}

bool isBlank(QChar c) { return c.unicode() >= 1 && c.unicode() <= ' '; }

}  // namespace

TStringList::TStringList() = default;

TStringList::TStringList(bool ownsObjects) : ownsObjects_(ownsObjects) {}

TStringList::~TStringList() { Clear(); }

// Takes over the entries with their objects and deleters. The source keeps its flags but no
// entries, so its destructor releases nothing that now belongs here.
TStringList::TStringList(TStringList&& other) noexcept
    : items_(std::move(other.items_)), ownsObjects_(other.ownsObjects_), sorted_(other.sorted_),
      caseSensitive_(other.caseSensitive_), duplicates_(other.duplicates_), delimiter_(other.delimiter_),
      quoteChar_(other.quoteChar_), nameValueSeparator_(other.nameValueSeparator_),
      lineBreak_(std::move(other.lineBreak_))
{
    other.items_.clear();
}

TStringList& TStringList::operator=(TStringList&& other) noexcept
{
    if (this == &other) return *this;
    // Must come before ownsObjects_ is overwritten: the old entries are released under the
    // ownership rule they were stored with.
    Clear();
    items_ = std::move(other.items_);
    other.items_.clear();
    ownsObjects_ = other.ownsObjects_;
    sorted_ = other.sorted_;
    caseSensitive_ = other.caseSensitive_;
    duplicates_ = other.duplicates_;
    delimiter_ = other.delimiter_;
    quoteChar_ = other.quoteChar_;
    nameValueSeparator_ = other.nameValueSeparator_;
    lineBreak_ = other.lineBreak_;
    return *this;
}

// Copies entries only; this list keeps its own order, case and duplicates settings, and they apply
// to what comes in. The self check matters because Clear would empty the source.
void TStringList::Assign(const TStringList& source)
{
    if (this == &source) return;
    Clear();
    AddStrings(source);
}

void TStringList::setSorted(bool sorted)
{
    // Sorts only on the change from unsorted to sorted. Switching sorting off leaves the entries
    // where they are.
    if (sorted && !sorted_) {
        sorted_ = true;
        Sort();
    }
    sorted_ = sorted;
}

void TStringList::setCaseSensitive(bool cs)
{
    if (cs == caseSensitive_) return;
    caseSensitive_ = cs;
    // The other case rule can order the same strings differently, and the binary search in Find
    // relies on the current one.
    if (sorted_) Sort();
}

void TStringList::checkIndex(int index) const
{
    if (index < 0 || index >= Count())
        throw EListError(QStringLiteral("Índice de lista fuera de límites (%1)").arg(index));
}

void TStringList::checkUnsorted() const
{
    if (sorted_) throw EListError(QStringLiteral("Operación no permitida en una lista ordenada"));
}

const QString& TStringList::Strings(int index) const
{
    checkIndex(index);
    return items_[static_cast<size_t>(index)].string;
}

void TStringList::setStrings(int index, const QString& s)
{
    checkUnsorted();
    checkIndex(index);
    items_[static_cast<size_t>(index)].string = s;
}

void* TStringList::Objects(int index) const
{
    checkIndex(index);
    return items_[static_cast<size_t>(index)].object;
}

// The deleter runs only if the list owns its objects and both pointers are set. Clearing them
// afterwards keeps a second call from deleting again.
void TStringList::release(Item& item)
{
    if (ownsObjects_ && item.object && item.deleter) item.deleter(item.object);
    item.object = nullptr;
    item.deleter = nullptr;
}

void TStringList::putObject(int index, void* object, ObjectDeleter deleter)
{
    checkIndex(index);
    Item& item = items_[static_cast<size_t>(index)];
    // Storing the same pointer again must not delete it; then only the deleter is replaced.
    if (item.object != object) release(item);
    item.object = object;
    item.deleter = deleter;
}

void TStringList::insertItem(int index, const QString& s, void* object, ObjectDeleter deleter)
{
    items_.insert(items_.begin() + index, Item{s, object, deleter});
}

int TStringList::Add(const QString& s) { return addObject(s, nullptr, nullptr); }

// Returns the index of the entry. With dupIgnore that is the entry already present, and the object
// passed in is neither stored nor deleted.
int TStringList::addObject(const QString& s, void* object, ObjectDeleter deleter)
{
    int index = Count();
    // On a sorted list Find sets index even when it returns false, and that is the insertion
    // point. Accepted duplicates go ahead of their equals.
    if (sorted_ && Find(s, index)) {
        switch (duplicates_) {
        case TDuplicates::dupIgnore: return index;
        case TDuplicates::dupError: throw EListError(QStringLiteral("La lista no admite cadenas repetidas"));
        case TDuplicates::dupAccept: break;
        }
    }
    insertItem(index, s, object, deleter);
    return index;
}

// Loops over a copy of the entries, since other may be this same list and adding would invalidate
// the iteration.
void TStringList::AddStrings(const TStringList& other)
{
    // Copied entries never carry the deleter: the source keeps what it owns.
    for (const Item& item : std::vector<Item>(other.items_)) addObject(item.string, item.object, nullptr);
}

void TStringList::AddStrings(const QStringList& strings)
{
    for (const QString& s : strings) Add(s);
}

void TStringList::Insert(int index, const QString& s) { insertObject(index, s, nullptr, nullptr); }

void TStringList::insertObject(int index, const QString& s, void* object, ObjectDeleter deleter)
{
    checkUnsorted();
    // Unlike checkIndex, this allows index == Count(), which appends.
    if (index < 0 || index > Count())
        throw EListError(QStringLiteral("Índice de lista fuera de límites (%1)").arg(index));
    insertItem(index, s, object, deleter);
}

void TStringList::Delete(int index)
{
    checkIndex(index);
    // The entry leaves the list before its deleter runs, so code called from the deleter finds the
    // list already consistent.
    Item item = std::move(items_[static_cast<size_t>(index)]);
    items_.erase(items_.begin() + index);
    release(item);
}

void TStringList::Clear()
{
    std::vector<Item> old;
    // Empties the list first and releases afterwards, for the same reason as in Delete.
    old.swap(items_);
    for (Item& item : old) release(item);
}

void TStringList::Exchange(int index1, int index2)
{
    checkIndex(index1);
    checkIndex(index2);
    std::swap(items_[static_cast<size_t>(index1)], items_[static_cast<size_t>(index2)]);
}

void TStringList::Move(int curIndex, int newIndex)
{
    if (curIndex == newIndex) return;
    checkUnsorted();
    checkIndex(curIndex);
    checkIndex(newIndex);
    Item item = std::move(items_[static_cast<size_t>(curIndex)]);
    items_.erase(items_.begin() + curIndex);
    // newIndex is the position after the removal: moving 0 to 2 in a, b, c gives b, c, a.
    items_.insert(items_.begin() + newIndex, std::move(item));
}

// Negative, zero or positive, as the sorts and Find expect. Without case sensitivity, strings that
// differ only in case count as equal.
int TStringList::CompareStrings(const QString& a, const QString& b) const
{
    if (a == b) return 0;
    const int c = collator(caseSensitive_).compare(a, b);
    if (c != 0 || !caseSensitive_) return c;
    // Texts the collation counts as equal but that differ: a case-sensitive list keeps them apart.
    return a < b ? -1 : 1;
}

// Binary search for the first entry not less than s; the list must be in CompareStrings order. For
// "b" in "a", "c" it checks "c", then "a", and ends with index 1 and false, the place to insert.
bool TStringList::Find(const QString& s, int& index) const
{
    int lo = 0, hi = Count();
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (CompareStrings(items_[static_cast<size_t>(mid)].string, s) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    index = lo;
    return lo < Count() && CompareStrings(items_[static_cast<size_t>(lo)].string, s) == 0;
}

int TStringList::IndexOf(const QString& s) const
{
    // With duplicates both paths give the first match; only an unsorted list is scanned in full.
    if (sorted_) {
        int index = 0;
        return Find(s, index) ? index : -1;
    }
    for (int i = 0; i < Count(); ++i)
        if (CompareStrings(items_[static_cast<size_t>(i)].string, s) == 0) return i;
    return -1;
}

int TStringList::IndexOfObject(const void* object) const
{
    for (int i = 0; i < Count(); ++i)
        if (items_[static_cast<size_t>(i)].object == object) return i;
    return -1;
}

// Stable, so entries that compare equal keep their relative order. It does not switch the sorted
// state on.
void TStringList::Sort()
{
    std::stable_sort(items_.begin(), items_.end(),
                     [this](const Item& a, const Item& b) { return CompareStrings(a.string, b.string) < 0; });
}

void TStringList::CustomSort(const std::function<int(const TStringList&, int, int)>& compare)
{
    // The comparison reads entries by index, so sort an index permutation and apply it.
    std::vector<int> order(items_.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
    // The entries stay in place while compare runs, so its indexes remain valid; compare must not
    // change the list. Only a negative result means "before".
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return compare(*this, a, b) < 0; });
    std::vector<Item> sortedItems;
    sortedItems.reserve(items_.size());
    for (int i : order) sortedItems.push_back(std::move(items_[static_cast<size_t>(i)]));
    items_ = std::move(sortedItems);
    // The new order need not match CompareStrings, so binary search can no longer be used.
    sorted_ = false;
}

QString TStringList::Names(int index) const
{
    const QString& s = Strings(index);
    const qsizetype p = s.indexOf(nameValueSeparator_);
    return p < 0 ? QString() : s.left(p);
}

// Splits at the first separator, so with "=" the line "a=b=c" has the name "a" and the value
// "b=c". A line without one gives an empty string.
QString TStringList::ValueFromIndex(int index) const
{
    const QString& s = Strings(index);
    const qsizetype p = s.indexOf(nameValueSeparator_);
    return p < 0 ? QString() : s.mid(p + 1);
}

// Scans from the start even when sorted, because the order is that of whole lines and not of
// names. Lines without a separator never match.
int TStringList::IndexOfName(const QString& name) const
{
    for (int i = 0; i < Count(); ++i) {
        const QString& s = items_[static_cast<size_t>(i)].string;
        const qsizetype p = s.indexOf(nameValueSeparator_);
        if (p >= 0 && CompareStrings(s.left(p), name) == 0) return i;
    }
    return -1;
}

// An unknown name and an empty value both give an empty string; IndexOfName tells them apart.
QString TStringList::Values(const QString& name) const
{
    const int i = IndexOfName(name);
    return i < 0 ? QString() : ValueFromIndex(i);
}

void TStringList::setValues(const QString& name, const QString& value)
{
    const int i = IndexOfName(name);
    // Setting an empty value removes the line, and its object with it if owned.
    if (value.isEmpty()) {
        if (i >= 0) Delete(i);
        return;
    }
    const QString line = name + nameValueSeparator_ + value;
    if (i < 0) {
        Add(line);
    } else if (sorted_) {
        // The new line may belong elsewhere in the order: take it out and add it again.
        Item item = std::move(items_[static_cast<size_t>(i)]);
        items_.erase(items_.begin() + i);
        addObject(line, item.object, item.deleter);
    } else {
        items_[static_cast<size_t>(i)].string = line;
    }
}

QString TStringList::delimitedText(QChar delimiter, QChar quote) const
{
    // A single empty string is written as two quotes; otherwise it would look the same as an empty
    // list, whose text is empty.
    if (Count() == 1 && items_[0].string.isEmpty()) return QString(2, quote);
    QString out;
    for (int i = 0; i < Count(); ++i) {
        if (i > 0) out += delimiter;
        const QString& s = items_[static_cast<size_t>(i)].string;
        out += needsQuotes(s, delimiter, quote) ? quoted(s, quote) : s;
    }
    return out;
}

// Replaces the entries. Blanks separate unquoted entries as the delimiter does, so with a comma "a
// b,c" gives three, while two delimiters in a row give an empty one between them.
void TStringList::setDelimitedText(const QString& text, QChar delimiter, QChar quote)
{
    Clear();
    const qsizetype n = text.size();
    qsizetype i = 0;
    auto skipBlanks = [&] {
        while (i < n && isBlank(text[i])) ++i;
    };
    skipBlanks();
    while (i < n) {
        QString s;
        if (text[i] == quote) {
            // Quoted: doubled quotes stand for one; an unclosed quote runs to the end.
            ++i;
            while (i < n) {
                if (text[i] == quote) {
                    // With a double quote as the quote character, "a""b" in the text yields a"b:
                    // the pair adds one quote and reading goes on, whereas a single quote ends the
                    // entry.
                    if (i + 1 < n && text[i + 1] == quote) {
                        s += quote;
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                s += text[i++];
            }
        } else {
            const qsizetype start = i;
            while (i < n && text[i].unicode() > ' ' && text[i] != delimiter) ++i;
            s = text.mid(start, i - start);
        }
        Add(s);
        skipBlanks();
        if (i < n && text[i] == delimiter) {
            // A delimiter as the last character announces one more, empty entry: "a," reads as "a"
            // and "". The loop would end without adding it.
            if (i + 1 == n) Add(QString());
            ++i;
            skipBlanks();
        }
    }
}

QString TStringList::DelimitedText() const { return delimitedText(delimiter_, quoteChar_); }

void TStringList::setDelimitedText(const QString& text) { setDelimitedText(text, delimiter_, quoteChar_); }

QString TStringList::CommaText() const { return delimitedText(QLatin1Char(','), QLatin1Char('"')); }

void TStringList::setCommaText(const QString& text) { setDelimitedText(text, QLatin1Char(','), QLatin1Char('"')); }

// A line break follows every entry, the last one included; setText takes that final break as an
// end and adds no empty entry for it.
QString TStringList::Text() const
{
    QString out;
    for (const Item& item : items_) {
        out += item.string;
        out += lineBreak_;
    }
    return out;
}

void TStringList::setText(const QString& text)
{
    Clear();
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        const qsizetype start = i;
        while (i < n && text[i] != QLatin1Char('\r') && text[i] != QLatin1Char('\n')) ++i;
        Add(text.mid(start, i - start));
        // Taking an optional CR and then an optional LF treats CR LF, a lone CR and a lone LF each
        // as one break. Two breaks in a row give an empty entry.
        if (i < n && text[i] == QLatin1Char('\r')) ++i;
        if (i < n && text[i] == QLatin1Char('\n')) ++i;
    }
}

QStringList TStringList::toQStringList() const
{
    QStringList out;
    out.reserve(Count());
    for (const Item& item : items_) out.append(item.string);
    return out;
}

}  // namespace qx
