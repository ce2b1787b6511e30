/*
 * Carries a dataset's notifications to whatever follows it. An event enters DataSource::dataEvent,
 * which passes it to the registered links and then to the source's own handlers;
 * DataLink::dataEvent turns it into a virtual hook, and FieldLink turns hooks into handler calls
 * for one field. Links and sources hold plain pointers to each other, so SetDataSource and both
 * destructors keep the two sides in step. Loops run over a copy of links_, because a hook may
 * attach or detach links and invalidate the iteration.
 */
#include "platform/db/DataSource.h"

#include <algorithm>

namespace qx {

// ---- DataLink ---------------------------------------------------------------------------

DataLink::DataLink() = default;

DataLink::~DataLink()
{
    if (source_) source_->links_.erase(std::remove(source_->links_.begin(), source_->links_.end(), this),
                                       source_->links_.end());
}

void DataLink::SetDataSource(DataSource* s)
{
    if (s == source_) return;
    if (source_)
        source_->links_.erase(std::remove(source_->links_.begin(), source_->links_.end(), this), source_->links_.end());
    source_ = s;
    if (source_) source_->links_.push_back(this);
    // active_ still holds the answer for the former source, so the comparison tells an opening or
    // closing from a plain move: closed to open gives ActiveChanged, open to open LayoutChanged,
    // closed to closed DataSetChanged.
    const bool now = Active();
    if (now != active_) {
        active_ = now;
        ActiveChanged();
    } else if (now) {
        // Another open dataset: fields found in the former one must be found again here.
        LayoutChanged();
    } else {
        DataSetChanged();
    }
    editing_ = now && (source_->State() == DataSetState::Edit || source_->State() == DataSetState::Insert);
}

DataSet* DataLink::GetDataSet() const { return source_ ? source_->GetDataSet() : nullptr; }

bool DataLink::Active() const { return source_ && source_->State() != DataSetState::Inactive; }

void DataLink::dataEvent(DataEvent e, Field* f)
{
    switch (e) {
    // Activity is settled before editing, so a FieldLink has looked up its field by the time
    // EditingChanged asks whether it can be modified.
    case DataEvent::UpdateState: {
        const bool now = Active();
        if (now != active_) {
            active_ = now;
            ActiveChanged();
        }
        const bool ed = now && (source_->State() == DataSetState::Edit || source_->State() == DataSetState::Insert);
        if (ed != editing_) {
            editing_ = ed;
            EditingChanged();
        }
        break;
    }
    case DataEvent::FieldChange:
    case DataEvent::RecordChange: RecordChanged(f); break;
    case DataEvent::DataSetChange: DataSetChanged(); break;
    case DataEvent::DataSetScroll: DataSetScrolled(); break;
    case DataEvent::LayoutChange: LayoutChanged(); break;
    case DataEvent::UpdateRecord: UpdateData(); break;
    case DataEvent::CheckBrowseMode: break;
    case DataEvent::FocusControl:
        if (f) FocusControl(*f);
        break;
    }
}

// ---- DataSource -------------------------------------------------------------------------

DataSource::DataSource(DataSet* dataSet) { SetDataSet(dataSet); }

DataSource::~DataSource()
{
    if (dataSet_) dataSet_->DetachDataSource(this);
    // Clearing source_ keeps a surviving link's destructor from reaching into the destroyed
    // links_; no hook runs here.
    for (DataLink* l : std::vector<DataLink*>(links_)) l->source_ = nullptr;
}

void DataSource::SetDataSet(DataSet* ds)
{
    if (ds == dataSet_) return;
    if (dataSet_) dataSet_->DetachDataSource(this);
    dataSet_ = ds;
    if (dataSet_) dataSet_->AttachDataSource(this);
    notifyActive();
}

void DataSource::dataSetGone()
{
    dataSet_ = nullptr;
    notifyActive();
}

DataSetState DataSource::State() const
{
    if (!enabled_ || !dataSet_) return DataSetState::Inactive;
    return dataSet_->State();
}

void DataSource::SetEnabled(bool v)
{
    if (v == enabled_) return;
    enabled_ = v;
    notifyActive();
}

// Calls the links directly instead of going through dataEvent, which drops everything while
// disabled: switching enabled_ off must still tell them that they are now inactive. lastState_
// keeps OnStateChange from firing when the state came out the same.
void DataSource::notifyActive()
{
    const DataSetState s = State();
    for (DataLink* l : std::vector<DataLink*>(links_)) l->dataEvent(DataEvent::UpdateState, nullptr);
    if (s != DataSetState::Inactive)
        for (DataLink* l : std::vector<DataLink*>(links_)) l->dataEvent(DataEvent::DataSetChange, nullptr);
    if (s != lastState_) {
        lastState_ = s;
        if (OnStateChange) OnStateChange(*this);
    }
}

void DataSource::Edit()
{
    if (autoEdit_ && dataSet_ && enabled_ && dataSet_->State() == DataSetState::Browse) dataSet_->Edit();
}

void DataSource::SetControlsEnabled(bool v)
{
    controlsEnabled_ = v;
    for (DataLink* l : std::vector<DataLink*>(links_)) l->ControlsEnabledChanged(v);
}

void DataSource::dataEvent(DataEvent e, Field* f)
{
    // Events missed while disabled are not queued; enabling again sends UpdateState, and
    // DataSetChange if the dataset is open, from notifyActive.
    if (!enabled_) return;
    for (DataLink* l : std::vector<DataLink*>(links_)) l->dataEvent(e, f);
    switch (e) {
    case DataEvent::UpdateState: {
        const DataSetState s = State();
        if (s != lastState_) {
            lastState_ = s;
            if (OnStateChange) OnStateChange(*this);
        }
        break;
    }
    case DataEvent::FieldChange:
    case DataEvent::RecordChange:
    case DataEvent::DataSetChange:
    case DataEvent::DataSetScroll:
    case DataEvent::LayoutChange:
        if (OnDataChange) OnDataChange(*this, e == DataEvent::FieldChange || e == DataEvent::RecordChange ? f : nullptr);
        break;
    case DataEvent::UpdateRecord:
        if (OnUpdateData) OnUpdateData(*this);
        break;
    default: break;
    }
}

// ---- FieldLink --------------------------------------------------------------------------

FieldLink::~FieldLink() = default;

void FieldLink::SetFieldName(const QString& v)
{
    if (v == fieldName_) return;
    fieldName_ = v;
    updateField();
}

// field_ must be set before updateEditing, which reads it through CanModify. OnDataChange fires
// even when no field was found, so a control can clear what it showed.
void FieldLink::updateField()
{
    Field* f = nullptr;
    if (Active() && !fieldName_.isEmpty()) f = GetDataSet()->FindField(fieldName_);
    field_ = f;
    updateEditing();
    modified_ = false;
    if (OnDataChange) OnDataChange(*this);
}

void FieldLink::updateEditing()
{
    const DataSetState s = GetDataSource() ? GetDataSource()->State() : DataSetState::Inactive;
    const bool ed = field_ && (s == DataSetState::Edit || s == DataSetState::Insert) && CanModify();
    if (ed != editing_) {
        editing_ = ed;
        modified_ = false;
        if (OnEditingChange) OnEditingChange(*this);
    }
}

bool FieldLink::CanModify() const
{
    DataSet* ds = GetDataSet();
    // In Browse only a field of kind Data qualifies; other kinds count as modifiable once the
    // dataset is in Edit or Insert, so they cannot start editing themselves.
    return field_ && ds && !field_->ReadOnly() && ds->CanModify() &&
           (field_->Kind() == FieldKind::Data || ds->State() == DataSetState::Edit ||
            ds->State() == DataSetState::Insert);
}

bool FieldLink::Edit()
{
    if (GetDataSource() && CanModify()) GetDataSource()->Edit();
    return editing_;
}

void FieldLink::Reset()
{
    modified_ = false;
    if (OnDataChange) OnDataChange(*this);
}

void FieldLink::UpdateRecord()
{
    if (!modified_) return;
    if (OnUpdateData) OnUpdateData(*this);
    // Cleared only after the handler returns, so a change whose handler throws stays pending.
    modified_ = false;
}

void FieldLink::ActiveChanged()
{
    // Dropped before the lookup, so an exception there leaves no pointer into the former dataset.
    field_ = nullptr;
    updateField();
    if (OnActiveChange) OnActiveChange(*this);
}

void FieldLink::LayoutChanged() { updateField(); }

void FieldLink::RecordChanged(Field* f)
{
    // Null stands for the whole record. A change to another field is ignored, which keeps text
    // pending in this one.
    if (f && f != field_) return;
    modified_ = false;
    if (OnDataChange) OnDataChange(*this);
}

void FieldLink::EditingChanged() { updateEditing(); }

void FieldLink::UpdateData() { UpdateRecord(); }

void FieldLink::FocusControl(Field& f)
{
    if (&f == field_ && OnFocusRequest) OnFocusRequest(*this);
}

void FieldLink::ControlsEnabledChanged(bool v)
{
    if (OnControlsEnabled) OnControlsEnabled(*this, v);
}

}  // namespace qx
