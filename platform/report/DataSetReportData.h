#pragma once
// Report data over a dataset, or over whatever dataset a data source shows at the time the
// report runs. The report walks the rows; it never opens or closes the dataset (unless the
// report dataset asks for it) and the caller's row is restored through bookmarks.

#include "qxreport_export.h"

#include "platform/report/ReportData.h"

namespace qx {

class DataSet;
class DataSource;

class QXREPORT_EXPORT DataSetReportData : public IReportData {
public:
    // name: the "Component.DataSet" prefix of field references, e.g. "Paciente1.Query".
    DataSetReportData(QString name, DataSet* dataSet);
    DataSetReportData(QString name, DataSource* source);

    DataSet* dataSet() const;

    QString name() const override { return name_; }
    bool active() const override;
    void open() override;
    void first() override;
    void next() override;
    bool eof() const override;
    int recordCount() const override;
    bool hasField(const QString& field) const override;
    Variant fieldValue(const QString& field) const override;
    QString fieldText(const QString& field) const override;
    QByteArray bookmark() const override;
    void gotoBookmark(const QByteArray& bookmark) override;

private:
    QString name_;
    DataSet* dataSet_ = nullptr;
    DataSource* source_ = nullptr;
};

}  // namespace qx
