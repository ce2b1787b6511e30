#pragma once
// TFormLookup: the link between a base window's entity lookup and the window in which the
// user browses or picks the looked-up record. The window is a child window of the owner (or
// of one of its parent windows) showing the lookup's class when there is one; otherwise the
// link makes a lookup window through the form broker and owns it. While the application is
// terminating nothing is freed.

#include "entityviews_export.h"

#include "framework/core/UDataEntity.h"

#include <QPointer>
#include <array>
#include <memory>

class QWidget;
class TDEBaseForm;

class ENTITYVIEWS_EXPORT TFormLookup {
public:
    TFormLookup(TDEBaseForm* AOwner, TEntityLookup* EntityData);
    ~TFormLookup();
    TFormLookup(const TFormLookup&) = delete;
    TFormLookup& operator=(const TFormLookup&) = delete;

    TEntityLookup* LookupData() const { return FLookupData; }
    // The window of that side: lmMain the owner; lmChild the lookup window, found or made on
    // first use (nullptr when there is none to be had).
    TDEBaseForm* getForm(TLookupMember Member);
    // A lookup frame's request: locate the current key in the lookup window, then browse it
    // (main row not being edited) or offer it for selection and write the chosen key.
    void ShowSelect(QWidget* Sender);

private:
    TDEBaseForm* findOpenForm(TDEBaseForm* Owner, const QString& Clase) const;

    std::array<QPointer<TDEBaseForm>, 2> FForms;
    std::unique_ptr<TDEBaseForm> FOwnForm;  // the lookup window this link made
    TEntityLookup* FLookupData;
};
