#pragma once
// Children placed by alignment, as window designs describe them: top-aligned children stack
// from the top (ordered by their current y), bottom-aligned ones from the bottom, then left and
// right ones share the height left between them, and a client-aligned child fills what remains.
// Aligned children keep their own height (top, bottom) or width (left, right), also when it
// reaches past the parent's edge; children without
// an alignment keep the geometry they were given. Hidden children take no room. Moving or
// resizing an aligned child places them all again (a top-aligned child moved above another
// goes before it).

#include "qxui_export.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

namespace qx {

enum class TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };

class QXUI_EXPORT AlignLayout : public QObject {
    Q_OBJECT
public:
    // The parent's layout, made on first use; it follows the parent's resizes and its
    // children's showing, hiding and resizing.
    static AlignLayout* Of(QWidget* parent);
    // Sets the child's alignment and places the parent's aligned children again.
    static void SetAlign(QWidget* child, TAlign align);
    static TAlign Align(const QWidget* child);

    // Places the aligned children now.
    void Realign();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit AlignLayout(QWidget* parent);
    QPointer<QWidget> parent_;
    bool aligning_ = false;
};

}  // namespace qx
