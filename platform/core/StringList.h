#pragma once
// A list of strings, each with an attached object pointer, as the system's code keeps lookups,
// registries and settings texts. Strings compare with the Spanish collation, without regard to
// letter case unless CaseSensitive is set. A sorted list keeps its order on every Add and
// answers the index where the string went; Duplicates decides what happens to an equal string.
//
// Attached objects are observed, not owned, unless OwnsObjects is set: then a typed object
// given to AddObject, InsertObject or setObjects is deleted when its entry is deleted, its
// object replaced, or the list cleared or destroyed. An object given as void* (an integer
// code cast to a pointer, say) is never deleted. With dupIgnore an object whose string was
// already there is not taken: the caller keeps it.

#include "qxcore_export.h"

#include <QChar>
#include <QString>
#include <QStringList>
#include <functional>
#include <type_traits>
#include <vector>

namespace qx {

enum class TDuplicates { dupIgnore, dupAccept, dupError };

class QXCORE_EXPORT TStringList {
public:
    using ObjectDeleter = void (*)(void*);

    TStringList();
    explicit TStringList(bool ownsObjects);
    ~TStringList();
    TStringList(const TStringList&) = delete;
    TStringList& operator=(const TStringList&) = delete;
    TStringList(TStringList&& other) noexcept;
    TStringList& operator=(TStringList&& other) noexcept;

    // Copies strings and object pointers; this list never owns the copied objects.
    void Assign(const TStringList& source);

    bool OwnsObjects() const { return ownsObjects_; }
    void setOwnsObjects(bool owns) { ownsObjects_ = owns; }
    bool Sorted() const { return sorted_; }
    void setSorted(bool sorted);  // sorts when turned on
    TDuplicates Duplicates() const { return duplicates_; }
    void setDuplicates(TDuplicates d) { duplicates_ = d; }
    bool CaseSensitive() const { return caseSensitive_; }
    void setCaseSensitive(bool cs);  // re-sorts a sorted list
    QChar Delimiter() const { return delimiter_; }
    void setDelimiter(QChar c) { delimiter_ = c; }
    QChar QuoteChar() const { return quoteChar_; }
    void setQuoteChar(QChar c) { quoteChar_ = c; }
    QChar NameValueSeparator() const { return nameValueSeparator_; }
    void setNameValueSeparator(QChar c) { nameValueSeparator_ = c; }
    // What Text puts after every line.
    QString LineBreak() const { return lineBreak_; }
    void setLineBreak(const QString& lb) { lineBreak_ = lb; }

    int Count() const { return static_cast<int>(items_.size()); }
    bool isEmpty() const { return items_.empty(); }

    // Index access raises EListError outside 0..Count-1.
    const QString& Strings(int index) const;
    const QString& operator[](int index) const { return Strings(index); }
    void setStrings(int index, const QString& s);  // EListError on a sorted list
    void* Objects(int index) const;
    template <class T>
    T* ObjectAs(int index) const
    {
        return static_cast<T*>(Objects(index));
    }
    template <class T>
    void setObjects(int index, T* object)
    {
        putObject(index, erase(object), deleterFor<T>());
    }

    int Add(const QString& s);
    template <class T>
    int AddObject(const QString& s, T* object)
    {
        return addObject(s, erase(object), deleterFor<T>());
    }
    void Append(const QString& s) { Add(s); }
    void AddStrings(const TStringList& other);  // strings and object pointers, not owned
    void AddStrings(const QStringList& strings);
    // Insert raises EListError on a sorted list; index may be Count.
    void Insert(int index, const QString& s);
    template <class T>
    void InsertObject(int index, const QString& s, T* object)
    {
        insertObject(index, s, erase(object), deleterFor<T>());
    }
    void Delete(int index);
    void Clear();
    void Exchange(int index1, int index2);
    void Move(int curIndex, int newIndex);  // EListError on a sorted list

    // Sorted lists search by halves, others from the start; -1 when absent.
    int IndexOf(const QString& s) const;
    int IndexOfObject(const void* object) const;
    // Binary search on a sorted list: true when found; index is the string's position, or
    // the place it would be inserted.
    bool Find(const QString& s, int& index) const;
    void Sort();
    // Orders by a comparison of two entries (<0, 0, >0); the list stays unsorted for Add.
    void CustomSort(const std::function<int(const TStringList&, int, int)>& compare);
    // <0, 0, >0 by the list's collation and case rule.
    int CompareStrings(const QString& a, const QString& b) const;

    // "name=value" lines (NameValueSeparator). Names(i) is empty for a line without one.
    QString Names(int index) const;
    QString ValueFromIndex(int index) const;
    int IndexOfName(const QString& name) const;
    QString Values(const QString& name) const;
    // Replaces or adds the line; an empty value deletes it.
    void setValues(const QString& name, const QString& value);

    // Entries joined by the delimiter; an entry holding a blank, a control character, the
    // quote or the delimiter is quoted with its quotes doubled. Reading splits at the
    // delimiter and, outside quotes, at blanks; a trailing delimiter adds an empty entry.
    QString DelimitedText() const;
    void setDelimitedText(const QString& text);
    // DelimitedText with "," and '"' whatever Delimiter and QuoteChar are.
    QString CommaText() const;
    void setCommaText(const QString& text);
    // Every line followed by LineBreak; reading splits at CR, LF or CR LF.
    QString Text() const;
    void setText(const QString& text);

    QStringList toQStringList() const;

private:
    struct Item {
        QString string;
        void* object = nullptr;
        ObjectDeleter deleter = nullptr;
    };

    template <class T>
    static void* erase(T* object)
    {
        return const_cast<void*>(static_cast<const void*>(object));
    }
    template <class T>
    static ObjectDeleter deleterFor()
    {
        if constexpr (std::is_void_v<std::remove_cv_t<T>>)
            return nullptr;
        else
            return [](void* p) { delete static_cast<T*>(p); };
    }

    int addObject(const QString& s, void* object, ObjectDeleter deleter);
    void insertObject(int index, const QString& s, void* object, ObjectDeleter deleter);
    void putObject(int index, void* object, ObjectDeleter deleter);
    void insertItem(int index, const QString& s, void* object, ObjectDeleter deleter);
    void release(Item& item);
    void checkIndex(int index) const;
    void checkUnsorted() const;
    QString delimitedText(QChar delimiter, QChar quote) const;
    void setDelimitedText(const QString& text, QChar delimiter, QChar quote);

    std::vector<Item> items_;
    bool ownsObjects_ = false;
    bool sorted_ = false;
    bool caseSensitive_ = false;
    TDuplicates duplicates_ = TDuplicates::dupIgnore;
    QChar delimiter_ = QLatin1Char(',');
    QChar quoteChar_ = QLatin1Char('"');
    QChar nameValueSeparator_ = QLatin1Char('=');
    QString lineBreak_ = QStringLiteral("\n");
};

}  // namespace qx
