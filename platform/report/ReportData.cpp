#include "platform/report/ReportData.h"

namespace qx {

void TfrDBDataSet::First()
{
    recNo_ = 0;
    if (!data_ || !data_->active()) return;
    if (rangeBegin == RangeBegin::rbFirst) data_->first();
    if (OnFirst) OnFirst(*this);
}

void TfrDBDataSet::Next()
{
    ++recNo_;
    if (!data_ || !data_->active()) return;
    data_->next();
    if (OnNext) OnNext(*this);
}

bool TfrDBDataSet::IsEmpty() const
{
    return !data_ || !data_->active() || data_->recordCount() == 0;
}

bool TfrDBDataSet::Eof() const
{
    if (!data_ || !data_->active() || data_->recordCount() == 0) return true;
    switch (rangeEnd) {
    case RangeEnd::reLast: return data_->eof();
    case RangeEnd::reCurrent: return recNo_ >= 1;
    // An OnFirst hook may leave the data at its end while it still stands on the row to print;
    // only a step that ran off the end stops the passes early.
    case RangeEnd::reCount: return recNo_ >= rangeEndCount || (recNo_ > 0 && data_->eof());
    }
    return true;
}

}  // namespace qx
