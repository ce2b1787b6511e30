#pragma once
// A key criterion with its description: Label1, SearchLookup (the key, 88 wide) and SearchEdit
// (the description, to its right, stretched to the frame). Enter in the description resolves
// it; Ctrl+Enter or a double click opens the lookup window; leaving either edit shows the last
// description found again.

#include "entityviews_export.h"

#include "framework/views/DESearchEdit.h"

#include <QFrame>

class QLabel;
class QLineEdit;

class ENTITYVIEWS_EXPORT TDESearchLookupFrame : public QFrame {
    Q_OBJECT
public:
    explicit TDESearchLookupFrame(QWidget* AOwner = nullptr);
    QLabel* Label1;
    TDESearchLookup* SearchLookup;
    QLineEdit* SearchEdit;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void found(const qx::Variant& Search);
    void showLastFound();
};
