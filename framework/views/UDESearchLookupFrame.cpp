/*
 * Ties a key criterion to an edit that shows its description. Enter in the description starts a
 * lookup on SearchLookup, whose OnFound and OnFail callbacks write the result back into the edit.
 * An event filter on both edits catches the keys, the double click and the loss of focus.
 */
#include "framework/views/UDESearchLookupFrame.h"

#include "platform/ui/DesignScale.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

#include <cmath>

using namespace qx;

TDESearchLookupFrame::TDESearchLookupFrame(QWidget* AOwner)
    : QFrame(AOwner), Label1(new QLabel(QStringLiteral("Rótulo"), this)), SearchLookup(new TDESearchLookup(this)),
      SearchEdit(new QLineEdit(this))
{
    setObjectName(QStringLiteral("DESearchLookupFrame"));
    // The design at the default font, grown with a larger one so that the caption and the key
    // stay whole.
    const double grow = DefaultFontGrowth(font());
    // Each design measure is scaled and rounded on its own: with a growth of 1.25, a height of 22
    // becomes 27.5 and then 28.
    const auto S = [grow](int designPixels) { return int(std::lround(designPixels * grow)); };
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(S(4), S(8), S(60), S(16));
    Label1->setBuddy(SearchLookup);
    SearchLookup->setObjectName(QStringLiteral("SearchLookup"));
    SearchLookup->setGeometry(S(68), S(4), S(88), S(22));
    SearchEdit->setObjectName(QStringLiteral("SearchEdit"));
    SearchEdit->setGeometry(S(160), S(4), S(193), S(22));
    resize(S(357), S(30));
    SearchLookup->OnFound = [this](QObject*, const Variant&, const Variant& Search) { found(Search); };
    SearchLookup->OnFail = [this](QObject*) { SearchEdit->clear(); };
    SearchEdit->installEventFilter(this);
    SearchLookup->installEventFilter(this);
}

// The description keeps what was typed; the completed tail is selected.
void TDESearchLookupFrame::found(const Variant& Search)
{
    const QString typed = SearchEdit->text();
    const QString full = Search.isEmptyOrNull() ? QString() : Search.toString();
    SearchEdit->setText(full);
    // If "mad" was typed and "Madrid" found, keep is 3 and "rid" is selected, so further typing
    // replaces the tail. A description that doesn't start with the typed text is selected whole.
    const int keep = full.startsWith(typed, Qt::CaseInsensitive) ? int(typed.size()) : 0;
    SearchEdit->setSelection(keep, int(full.size()) - keep);
}

void TDESearchLookupFrame::showLastFound()
{
    const Variant& v = SearchLookup->FoundSearchValue();
    SearchEdit->setText(v.isEmptyOrNull() ? QString() : v.toString());
}

bool TDESearchLookupFrame::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusOut && (watched == SearchEdit || watched == SearchLookup)) {
        // Text typed but never looked up is dropped here. The event isn't consumed, so the edit
        // still handles its own loss of focus.
        showLastFound();
        return false;
    }
    if (watched != SearchEdit) return false;
    if (event->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(event);
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
            if (k->modifiers() & Qt::ControlModifier) SearchLookup->DoLookup();
            else SearchLookup->DoLookup(SearchEdit->text());
            // Consuming the key keeps it from the edit and from a dialog around the frame, where
            // Enter could press the default button.
            return true;
        }
    } else if (event->type() == QEvent::MouseButtonDblClick) {
        SearchLookup->DoLookup();
        return true;
    }
    return false;
}

void TDESearchLookupFrame::resizeEvent(QResizeEvent* e)
{
    QFrame::resizeEvent(e);
    SearchEdit->resize(std::max(0, contentsRect().width() - SearchEdit->x() - 4), SearchEdit->height());
}
