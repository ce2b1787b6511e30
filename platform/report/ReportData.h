#pragma once
// What a report needs from a dataset, and the report datasets that walk one. The report does
// not open (unless asked) or close the data it is given, and puts every dataset back on the
// row where the caller had it.

#include "qxreport_export.h"

#include "platform/core/Variant.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <utility>

namespace qx {

// Implemented by an adapter over a dataset or a data source. Field names are matched without
// regard to case by the implementation.
class QXREPORT_EXPORT IReportData {
public:
    virtual ~IReportData() = default;

    // "Component.DataSet", the prefix that field references such as
    // [Paciente1.Query."Nombre"] use to reach this data.
    virtual QString name() const = 0;
    virtual bool active() const = 0;  // an inactive dataset has no rows for the report
    // Asked only of report datasets with openDataSource set, when the data is not active.
    virtual void open() {}
    virtual void first() = 0;
    // At the last row next() sets eof() and stays on that row, as a dataset does.
    virtual void next() = 0;
    virtual bool eof() const = 0;
    virtual int recordCount() const = 0;  // 0: no rows; any other value is only compared to 0
    virtual bool hasField(const QString& field) const = 0;
    // Unassigned when there is no such field.
    virtual Variant fieldValue(const QString& field) const = 0;
    // The field's display text, as a data-aware control would show it.
    virtual QString fieldText(const QString& field) const = 0;
    // The current row, to come back to after the report; empty when there is no row.
    virtual QByteArray bookmark() const = 0;
    virtual void gotoBookmark(const QByteArray& bookmark) = 0;
};

enum class RangeBegin { rbFirst, rbCurrent };
enum class RangeEnd { reLast, reCurrent, reCount };

// A named walk over one IReportData (not owned). Range: from the first or the current row to
// the last row, the current row only, or RangeEndCount rows. OnFirst and OnNext run after the
// dataset's own first step and each next step, so a handler can move the data back (several
// passes over one row print copies); the pass count still follows the range.
class QXREPORT_EXPORT TfrDBDataSet {
public:
    explicit TfrDBDataSet(QString name) : name_(std::move(name)) {}

    const QString& Name() const { return name_; }
    void setName(const QString& name) { name_ = name; }

    IReportData* data() const { return data_; }
    void setData(IReportData* data) { data_ = data; }

    // Off: the report uses the data as it stands. On: a closed dataset is opened when the
    // report starts (and left open for its owner).
    bool openDataSource = false;
    RangeBegin rangeBegin = RangeBegin::rbFirst;
    RangeEnd rangeEnd = RangeEnd::reLast;
    int rangeEndCount = 0;
    std::function<void(TfrDBDataSet&)> OnFirst;
    std::function<void(TfrDBDataSet&)> OnNext;

    // The walk, as the report runs it.
    void First();
    void Next();
    bool Eof() const;
    int RecNo() const { return recNo_; }  // 0 for the first row of the walk
    bool IsEmpty() const;

private:
    QString name_;
    IReportData* data_ = nullptr;
    int recNo_ = 0;
};

}  // namespace qx
