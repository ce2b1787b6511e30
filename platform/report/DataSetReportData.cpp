/*
 * Lets a report walk the rows of a dataset given directly or through a data source. The methods
 * that touch rows or fields reach it through dataSet(), and a missing dataset gives empty answers
 * or does nothing. Taking bookmark() before a walk and passing it to gotoBookmark() afterwards
 * brings the caller's row back.
 */
#include "platform/report/DataSetReportData.h"

#include "platform/db/DataSet.h"
#include "platform/db/DataSource.h"
#include "platform/db/Field.h"

namespace qx {

DataSetReportData::DataSetReportData(QString name, DataSet* dataSet) : name_(std::move(name)), dataSet_(dataSet) {}

DataSetReportData::DataSetReportData(QString name, DataSource* source) : name_(std::move(name)), source_(source) {}

// The source is asked on each call, so a change of its dataset is followed; the result may be
// null.
DataSet* DataSetReportData::dataSet() const { return source_ ? source_->GetDataSet() : dataSet_; }

bool DataSetReportData::active() const
{
    const DataSet* ds = dataSet();
    return ds && ds->Active();
}

void DataSetReportData::open()
{
    if (DataSet* ds = dataSet(); ds && !ds->Active()) ds->Open();
}

void DataSetReportData::first()
{
    if (DataSet* ds = dataSet()) ds->First();
}

void DataSetReportData::next()
{
    if (DataSet* ds = dataSet()) ds->Next();
}

bool DataSetReportData::eof() const
{
    const DataSet* ds = dataSet();
    // A missing or closed dataset counts as ended, so a loop over the rows stops at once.
    return !ds || !ds->Active() || ds->Eof();
}

int DataSetReportData::recordCount() const
{
    const DataSet* ds = dataSet();
    return ds && ds->Active() && !ds->IsEmpty() ? 1 : 0;  // only compared with 0
}

bool DataSetReportData::hasField(const QString& field) const
{
    const DataSet* ds = dataSet();
    return ds && ds->FindField(field);
}

Variant DataSetReportData::fieldValue(const QString& field) const
{
    const DataSet* ds = dataSet();
    const Field* f = ds ? ds->FindField(field) : nullptr;
    return f ? f->Value() : Variant();
}

QString DataSetReportData::fieldText(const QString& field) const
{
    const DataSet* ds = dataSet();
    const Field* f = ds ? ds->FindField(field) : nullptr;
    return f ? f->DisplayText() : QString();
}

QByteArray DataSetReportData::bookmark() const
{
    const DataSet* ds = dataSet();
    if (!ds || !ds->Active() || ds->IsEmpty()) return {};
    // The record number as decimal text: record 12 becomes "12".
    return QByteArray::number(ds->GetBookmark().record);
}

void DataSetReportData::gotoBookmark(const QByteArray& bookmark)
{
    DataSet* ds = dataSet();
    bool ok = false;
    const int record = bookmark.toInt(&ok);
    // The empty bookmark of an empty or closed dataset fails toInt() and leaves the row alone.
    if (!ds || !ok) return;
    Bookmark b;
    b.record = record;
    if (ds->BookmarkValid(b)) ds->GotoBookmark(b);
}

}  // namespace qx
