#include "framework/views/UDESearchLookupFrame.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

using namespace qx;

TDESearchLookupFrame::TDESearchLookupFrame(QWidget* AOwner)
    : QFrame(AOwner), Label1(new QLabel(QStringLiteral("Rótulo"), this)), SearchLookup(new TDESearchLookup(this)),
      SearchEdit(new QLineEdit(this))
{
    setObjectName(QStringLiteral("DESearchLookupFrame"));
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(4, 8, 60, 16);
    Label1->setBuddy(SearchLookup);
    SearchLookup->setObjectName(QStringLiteral("SearchLookup"));
    SearchLookup->setGeometry(68, 4, 88, 22);
    SearchEdit->setObjectName(QStringLiteral("SearchEdit"));
    SearchEdit->setGeometry(160, 4, 193, 22);
    resize(357, 30);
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
        showLastFound();
        return false;
    }
    if (watched != SearchEdit) return false;
    if (event->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(event);
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
            if (k->modifiers() & Qt::ControlModifier) SearchLookup->DoLookup();
            else SearchLookup->DoLookup(SearchEdit->text());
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
