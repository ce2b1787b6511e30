#pragma once
// The report: a definition (pages with bands and views, from JSON or built in code), its
// report datasets and variables, the events a report class hooks, and the run that turns it
// into prepared pages for preview, printing, PDF and files.
//
// Text expressions are written in square brackets and resolved in this order:
//   1. OnGetValue(text, value), given the bracket text unchanged; a value it assigns wins;
//   2. DATE, TIME, PAGE# (the page number from 1);
//   3. a report variable, then a global one (names without regard to case);
//   4. a field reference: [Component.DataSet."Field"], [DataSet."Field"] (the name of a report
//      dataset or of its data) or ["Field"] (the dataset of the band being printed); quotes
//      around the field name are optional when it has no point;
//   5. anything else prints as nothing.
// A view's display format (FormatDateTime / FormatFloat patterns) applies to every value in
// it; without one, fields print their display text, DATE and TIME the regional short date
// and long time.

#include "qxreport_export.h"

#include "platform/core/Variant.h"
#include "platform/report/PreparedReport.h"
#include "platform/report/ReportData.h"
#include "platform/report/ReportObjects.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class QPrinter;
class QWidget;

namespace qx {

class TfrPreview;
class TfrReport;

// Named values for [expressions]. Reading a name never set gives Null.
class QXREPORT_EXPORT TfrVariables {
public:
    void set(const QString& name, const Variant& value);
    Variant get(const QString& name) const;
    bool contains(const QString& name) const;
    void remove(const QString& name);
    void clear();
    QStringList names() const;

private:
    friend class ReportEngine;  // looks names up by the lower-case key it made once
    QHash<QString, std::pair<QString, Variant>> values_;  // key: lower-case name
};

// Process-wide variables shared by every report ("Titulo", "Moneda", ...).
QXREPORT_EXPORT TfrVariables& frGlobalVariables();

class QXREPORT_EXPORT TfrReport {
public:
    TfrReport();
    ~TfrReport();
    TfrReport(const TfrReport&) = delete;
    TfrReport& operator=(const TfrReport&) = delete;

    QString Title = QStringLiteral("Informe Quelvix");

    // Definition.
    TfrPage* addPage();
    int pageCount() const { return static_cast<int>(pages_.size()); }
    TfrPage* page(int index) const;  // nullptr outside the range
    void clear();                    // pages, not datasets or variables
    // Objects and bands by name (no regard to case), first page first.
    TfrView* findObject(const QString& name) const;
    TfrBandView* findBand(const QString& name) const;

    // JSON definitions: from bytes, a file or a resource path (":/..."). A bad definition
    // raises EReportError naming what is wrong and leaves the report as it was.
    void loadFromJson(const QByteArray& json);
    void loadFromFile(const QString& fileName);
    QByteArray toJson() const;

    // Report datasets, owned by the report and found by name (no regard to case).
    TfrDBDataSet* addDataSet(const QString& name);
    TfrDBDataSet* findDataSet(const QString& name) const;
    bool removeDataSet(const QString& name);
    const std::vector<std::unique_ptr<TfrDBDataSet>>& dataSets() const { return dataSets_; }

    TfrVariables& variables() { return variables_; }
    void setVariable(const QString& name, const Variant& value) { variables_.set(name, value); }
    Variant variable(const QString& name) const;  // the report's, else the global one, else Null

    // Events. OnBeginPage gets the page index from 0. OnEnterRect gets the lines about to be
    // printed (a copy it may change) and the view itself (its visibility, text or picture may be
    // set). OnBeginBand answers false to skip the band this time. OnManualBuild, when set,
    // builds the pages itself with the calls below instead of the data-driven walk.
    std::function<void(TfrReport&)> OnBeginDoc;
    std::function<void(TfrReport&, int pageIndex)> OnBeginPage;
    std::function<void(QStringList& memo, TfrView& view)> OnEnterRect;
    std::function<void(const QString& name, Variant& value)> OnGetValue;
    std::function<bool(TfrBandView& band)> OnBeginBand;
    std::function<void(TfrReport&, TfrPage&)> OnManualBuild;

    // Manual build, only while a page is being built: print a band at the current position
    // (a new page first when it does not fit), the current position and the bottom limit in
    // layout units from the printable top, and a new column (a new page after the last one).
    void ShowBand(const QString& name);
    void ShowBand(TfrBandView* band);
    void ShowBandType(int type);
    double CurY() const;
    void SetCurY(double y);
    double CurBottomY() const;
    void NewColumn(const QString& bandName = {});
    void NewPage();
    int CurrentPageNo() const;  // from 1, while preparing

    // Run. PrepareReport answers false when it failed (LastError tells why; a cancel with
    // qx::Abort leaves it empty); the datasets are back on their rows either way.
    bool PrepareReport();
    const QString& LastError() const { return lastError_; }
    PreparedReport& prepared() { return prepared_; }
    const PreparedReport& prepared() const { return prepared_; }

    // The embedded preview, or nullptr for the engine's own preview window.
    void setPreview(TfrPreview* preview) { preview_ = preview; }
    TfrPreview* preview() const { return preview_; }
    void ShowPreparedReport(QWidget* parent = nullptr);
    // Pages as "1,3-5" (blank: all) on the report's printer; false with LastError on failure.
    bool PrintPreparedReport(const QString& pages = {}, int copies = 1);
    QPrinter& printer();

private:
    friend class ReportEngine;
    std::vector<std::unique_ptr<TfrPage>> pages_;
    std::vector<std::unique_ptr<TfrDBDataSet>> dataSets_;
    TfrVariables variables_;
    PreparedReport prepared_;
    TfrPreview* preview_ = nullptr;
    std::unique_ptr<QPrinter> printer_;
    class ReportEngine* engine_ = nullptr;  // set while preparing
    QString lastError_;
};

}  // namespace qx
