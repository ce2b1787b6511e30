/*
 * Builds a date or time criterion out of a check box and a picker, and turns the pair into a
 * search value. A change in either widget goes through changed(), which runs the search, and
 * GetValue() reads both widgets back. FLoading holds the search off until the constructor's last
 * line.
 */
#include "framework/views/UDEDateTimeSearch.h"

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QHBoxLayout>
#include <cmath>

using namespace qx;

TDEDateTimeSearch::TDEDateTimeSearch(QWidget* AOwner)
    : SearchControl<QWidget>(AOwner, QStringLiteral(">=")), FCheck(new QCheckBox(this)), FPicker(new QDateTimeEdit(this))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(FCheck);
    layout->addWidget(FPicker, 1);
    FPicker->setMinimumDateTime(ToQDateTime(0));
    FPicker->setDateTime(ToQDateTime(Now()));
    SetKind(TDateTimeKind::dtkDate);
    connect(FPicker, &QDateTimeEdit::dateTimeChanged, this, [this] { changed(); });
    connect(FCheck, &QCheckBox::toggled, this, [this](bool on) {
        FPicker->setEnabled(on && isEnabled());
        changed();
    });
    FPicker->setEnabled(false);
    FDataLink.OnStateChange = [this] { setEnabled(!FDataLink.SourceEditing()); };
    FLoading = false;
}

TDEDateTimeSearch::~TDEDateTimeSearch() = default;

void TDEDateTimeSearch::SetKind(TDateTimeKind k)
{
    FKind = k;
    SetFormat(k == TDateTimeKind::dtkDate ? QStringLiteral("dd/MM/yyyy") : QStringLiteral("hh:mm"));
}

void TDEDateTimeSearch::SetFormat(const QString& format) { FPicker->setDisplayFormat(format); }

bool TDEDateTimeSearch::Checked() const { return FCheck->isChecked(); }

void TDEDateTimeSearch::SetChecked(bool v) { FCheck->setChecked(v); }

TDateTime TDEDateTimeSearch::DateTime() const { return FromQDateTime(FPicker->dateTime()); }

void TDEDateTimeSearch::SetDateTime(TDateTime v) { FPicker->setDateTime(ToQDateTime(v)); }

void TDEDateTimeSearch::changed()
{
    if (!FLoading) DoSearch();
}

Variant TDEDateTimeSearch::GetValue()
{
    const TDateTime dt = DateTime();
    // Clear() sets the date-time to 0, the picker's minimum, so a cleared control gives Null here
    // even while its box stays checked.
    if (!Checked() || !(dt > 0)) return Variant::Null();
    double days = 0;
    // The whole part counts days and the rest is the time: 45000.75 gives 45000 for a date picker
    // and 0.75, that is 18:00, for a time picker.
    const double fraction = std::modf(dt, &days);
    const Variant v = FKind == TDateTimeKind::dtkDate ? Variant(static_cast<int>(days)) : Variant(fraction);
    return SearchValue(GetField(), v);
}
