#pragma once
// The data source joins a dataset to what shows or follows it: data-aware controls (through
// field links), detail queries and in-memory tables. It forwards the dataset's notifications
// unless disabled.

#include "qxdb_export.h"

#include "platform/db/DataSet.h"

#include <QString>
#include <functional>
#include <vector>

namespace qx {

// Something that follows a data source. Hooks have harmless defaults.
class QXDB_EXPORT DataLink {
public:
    DataLink();
    virtual ~DataLink();
    DataLink(const DataLink&) = delete;
    DataLink& operator=(const DataLink&) = delete;

    DataSource* GetDataSource() const { return source_; }
    void SetDataSource(DataSource* s);
    DataSet* GetDataSet() const;
    bool Active() const;  // the source's dataset is open and the source enabled

protected:
    friend class DataSource;
    virtual void ActiveChanged() {}
    virtual void DataSetChanged() { RecordChanged(nullptr); }
    virtual void DataSetScrolled() { DataSetChanged(); }
    virtual void RecordChanged(Field*) {}
    virtual void EditingChanged() {}
    virtual void UpdateData() {}
    virtual void LayoutChanged() { DataSetChanged(); }
    virtual void FocusControl(Field&) {}
    virtual void ControlsEnabledChanged(bool) {}

private:
    void dataEvent(DataEvent e, Field* f);
    DataSource* source_ = nullptr;
    bool editing_ = false;
    bool active_ = false;
};

class QXDB_EXPORT DataSource {
public:
    using NotifyEvent = std::function<void(DataSource&)>;
    using DataChangeEvent = std::function<void(DataSource&, Field*)>;

    explicit DataSource(DataSet* dataSet = nullptr);
    ~DataSource();
    DataSource(const DataSource&) = delete;
    DataSource& operator=(const DataSource&) = delete;

    const QString& Name() const { return name_; }
    void SetName(const QString& v) { name_ = v; }
    DataSet* GetDataSet() const { return dataSet_; }
    void SetDataSet(DataSet* ds);
    // Inactive when disabled or without an open dataset.
    DataSetState State() const;
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool v);
    bool AutoEdit() const { return autoEdit_; }
    void SetAutoEdit(bool v) { autoEdit_ = v; }
    // Puts the dataset in edit state when AutoEdit allows it and it is browsing.
    void Edit();

    // Edit controls bound here accept input only while this is on.
    void SetControlsEnabled(bool v);
    bool ControlsEnabled() const { return controlsEnabled_; }

    NotifyEvent OnStateChange;
    DataChangeEvent OnDataChange;
    NotifyEvent OnUpdateData;

    const std::vector<DataLink*>& Links() const { return links_; }

private:
    friend class DataSet;
    friend class DataLink;
    void dataEvent(DataEvent e, Field* f);
    void dataSetGone();
    void notifyActive();

    QString name_;
    DataSet* dataSet_ = nullptr;
    bool enabled_ = true;
    bool autoEdit_ = true;
    bool controlsEnabled_ = true;
    DataSetState lastState_ = DataSetState::Inactive;
    std::vector<DataLink*> links_;
};

// A control's link to one field of a data source, without the control: the control sets
// its handlers and calls Edit/SetModified/UpdateRecord as the user types.
class QXDB_EXPORT FieldLink : public DataLink {
public:
    using NotifyEvent = std::function<void(FieldLink&)>;

    FieldLink() = default;
    ~FieldLink() override;

    const QString& FieldName() const { return fieldName_; }
    void SetFieldName(const QString& v);
    Field* GetField() const { return field_; }

    bool Editing() const { return editing_; }
    bool CanModify() const;
    // Enters edit state through the source (AutoEdit); answers whether editing now.
    bool Edit();
    bool Modified() const { return modified_; }
    void SetModified() { modified_ = true; }
    // Shows the field's data again, dropping the control's pending change.
    void Reset();
    // Writes the control's pending change through OnUpdateData.
    void UpdateRecord();

    NotifyEvent OnDataChange;
    NotifyEvent OnEditingChange;
    NotifyEvent OnUpdateData;
    NotifyEvent OnActiveChange;
    NotifyEvent OnFocusRequest;
    std::function<void(FieldLink&, bool enabled)> OnControlsEnabled;
    // The text a control holds while its change has not reached the field yet; answers false
    // when it holds none. Rules that judge what the user typed (a required field filled) use it.
    std::function<bool(QString& text)> PendingText;

protected:
    void ActiveChanged() override;
    void RecordChanged(Field* f) override;
    void EditingChanged() override;
    void UpdateData() override;
    void LayoutChanged() override;
    void FocusControl(Field& f) override;
    void ControlsEnabledChanged(bool v) override;

private:
    void updateField();
    void updateEditing();
    QString fieldName_;
    Field* field_ = nullptr;
    bool editing_ = false;
    bool modified_ = false;
};

}  // namespace qx
