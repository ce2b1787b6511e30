#pragma once
// TDESearchEdit: a text criterion ("=" unless SearchCriteria says otherwise; "LIKE" appends
// "%", "OLIKE" wraps the text in "%"). Enter fires OnSearch. Characters the field refuses are
// refused with a beep while typing; whatever reaches the text otherwise (pasting) is checked
// when the value is asked for.
//
// TDESearchLookup: a key criterion that finds its row in a lookup entity. Enter looks the typed
// key up; a description is resolved by DoLookup(SearchData); DoLookup() (double click,
// Ctrl+Enter) lets the user pick the row in the lookup entity's window.

#include "entityviews_export.h"

#include "framework/views/SearchSupport.h"

#include "framework/core/UDataEntity.h"

#include <QLineEdit>
#include <QPointer>
#include <functional>

class ENTITYVIEWS_EXPORT TDESearchEdit : public qx::SearchControl<QLineEdit> {
    Q_OBJECT
    Q_INTERFACES(IDESearch)
public:
    explicit TDESearchEdit(QWidget* AOwner = nullptr);
    ~TDESearchEdit() override;

    qx::Variant GetValue() override;
    void Clear() override { clear(); }

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void releaseMaxLength();
};

class ENTITYVIEWS_EXPORT TDESearchLookup : public TDESearchEdit {
    Q_OBJECT
public:
    using TFoundEvent = std::function<void(QObject* Sender, const qx::Variant& Key, const qx::Variant& Search)>;
    // Offers the rows of a lookup entity for selection (the form broker's lookup window);
    // true with the chosen row's key and search values.
    using TSelectHook = std::function<bool(TDataEntity* Entity, qx::Variant& Key, qx::Variant& Search)>;

    explicit TDESearchLookup(QWidget* AOwner = nullptr);
    ~TDESearchLookup() override;

    TDataEntity* LookupEntity() const { return FLookupEntity; }
    void SetLookupEntity(TDataEntity* Entity);
    const QString& LookupKeyField() const { return FKeyField; }
    void SetLookupKeyField(const QString& Name);
    const QString& LookupSearchField() const { return FSearchField; }
    void SetLookupSearchField(const QString& Name);
    const qx::Variant& KeyValue() const { return FKeyValue; }
    const qx::Variant& FoundSearchValue() const { return FSearchValue; }
    qx::Field* KeyFieldOfLookup() const { return FFieldKey; }
    qx::Field* SearchFieldOfLookup() const { return FFieldSearch; }

    TSearchEvent OnLookup;
    TFoundEvent OnFound;
    TSearchEvent OnFail;

    // The lookup window: fires OnLookup, then lets the user pick a row of the lookup entity.
    void DoLookup();
    // Resolves a description: exact lookup first, then a partial locate.
    void DoLookup(const QString& SearchData);

    // Set by the form broker's unit; without it DoLookup() only fires OnLookup.
    static void SetSelectHook(TSelectHook hook);

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void DoFound(const qx::Variant& Key, const qx::Variant& Search);
    void DoFail();

private:
    bool lookupBy(qx::Field* field, const QString& text, bool locateToo);
    void resolveFields();

    QPointer<TDataEntity> FLookupEntity;
    bool FFound = false;
    QString FKeyField;
    QString FSearchField;
    qx::Variant FKeyValue;
    qx::Variant FSearchValue;
    qx::Field* FFieldKey = nullptr;
    qx::Field* FFieldSearch = nullptr;
    TFieldMatchList FCriteria;
    TFieldMatchList FResults;
};
