#pragma once
// The preview of a prepared report: one page at a time at 100 %, whole page or page width,
// page navigation, and the actions a report window binds to its own buttons and menu (open,
// save, print, PDF, printer set-up). TfrPreviewDialog is the engine's own preview window.

#include "qxreport_export.h"

#include "platform/report/PreparedReport.h"

#include <QDialog>
#include <QWidget>
#include <memory>

class QAction;
class QLabel;
class QPrinter;
class QScrollArea;

namespace qx {

class PreviewPage;

class QXREPORT_EXPORT TfrPreview : public QWidget {
    Q_OBJECT
public:
    enum class ZoomMode { Percent, WholePage, PageWidth };

    explicit TfrPreview(QWidget* parent = nullptr, bool withToolBar = true);
    ~TfrPreview() override;

    void setPrepared(const PreparedReport& report);
    const PreparedReport& prepared() const { return report_; }

    // The printer used by print() and printerSetup(); the preview's own one when not set.
    void setPrinter(QPrinter* printer) { printer_ = printer; }
    QPrinter& printer();

    int currentPage() const { return current_ + 1; }  // from 1; 0 when empty
    int pageCount() const { return report_.count(); }
    ZoomMode zoomMode() const { return mode_; }
    double zoom() const;  // percent as shown

    QAction* actionZoom100() const { return aZoom100_; }
    QAction* actionWholePage() const { return aWhole_; }
    QAction* actionPageWidth() const { return aWidth_; }
    QAction* actionFirst() const { return aFirst_; }
    QAction* actionPrior() const { return aPrior_; }
    QAction* actionNext() const { return aNext_; }
    QAction* actionLast() const { return aLast_; }
    QAction* actionOpen() const { return aOpen_; }
    QAction* actionSave() const { return aSave_; }
    QAction* actionPrint() const { return aPrint_; }
    QAction* actionPdf() const { return aPdf_; }
    QAction* actionPrinterSetup() const { return aSetup_; }

public slots:
    void setZoom(double percent);
    void zoomWholePage();
    void zoomPageWidth();
    void first();
    void prior();
    void next();
    void last();
    void goToPage(int page);  // from 1
    // With dialogs; errors are shown to the user, never thrown out of the event loop.
    void openFile();
    void saveFile();
    void print();
    void exportPdf();
    bool printerSetup();

signals:
    void pageChanged(int page, int count);

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void relayout();
    void updateState();
    template <class F> void guarded(F&& f);

    PreparedReport report_;
    int current_ = -1;
    ZoomMode mode_ = ZoomMode::Percent;
    double percent_ = 100;
    QPrinter* printer_ = nullptr;
    std::unique_ptr<QPrinter> ownPrinter_;
    QScrollArea* scroll_ = nullptr;
    PreviewPage* page_ = nullptr;
    QLabel* pageLabel_ = nullptr;
    QAction *aZoom100_, *aWhole_, *aWidth_, *aFirst_, *aPrior_, *aNext_, *aLast_, *aOpen_, *aSave_, *aPrint_,
        *aPdf_, *aSetup_;
};

class QXREPORT_EXPORT TfrPreviewDialog : public QDialog {
    Q_OBJECT
public:
    explicit TfrPreviewDialog(QWidget* parent = nullptr);
    TfrPreview* preview() const { return preview_; }

private:
    TfrPreview* preview_;
};

}  // namespace qx
