/*
 * Shows one page of a prepared report inside a scroll area and offers actions to move through it,
 * zoom, open, save, print and export it. TfrPreview holds the report, a zero-based current page
 * and a zoom mode; PreviewPage only paints, reading the report back through its owner. Navigation
 * and zoom methods change that state first, then call relayout() to size the page widget and
 * updateState() to bring actions, label and listeners into line. The file and print commands run
 * through guarded(), which turns the exceptions it catches into message boxes. TfrPreviewDialog
 * wraps the widget in a window with a close button.
 */
#include "platform/report/ReportPreview.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace qx {

class PreviewPage : public QWidget {
public:
    // Qt does not erase the background of an opaque widget, so paintEvent() has to cover the whole
    // rectangle itself, which its first fill does.
    explicit PreviewPage(TfrPreview* owner) : QWidget(nullptr), owner_(owner) { setAttribute(Qt::WA_OpaquePaintEvent); }
    int index = -1;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), palette().color(QPalette::Dark));
        // A negative index means no page; the dark background is then all that is shown.
        if (index < 0) return;
        const QRect paper = rect().adjusted(kGap, kGap, -kGap, -kGap);
        p.fillRect(paper.translated(3, 3), Qt::gray);
        // The page is drawn once per page and size; scrolling then only copies it.
        const qreal dpr = devicePixelRatioF();
        // Sized in device pixels so the page stays sharp on dense screens: at a ratio of 2, a 400
        // x 600 paper gets an 800 x 1200 image.
        const QSize pixels = (QSizeF(paper.size()) * dpr).toSize();
        if (cacheIndex_ != index || cache_.size() != pixels) {
            cache_ = QImage(pixels, QImage::Format_RGB32);
            cache_.fill(Qt::white);
            QPainter ip(&cache_);
            ip.setRenderHint(QPainter::Antialiasing);
            ip.setRenderHint(QPainter::TextAntialiasing);
            ip.setRenderHint(QPainter::SmoothPixmapTransform);
            owner_->prepared().paintPage(ip, index, QRectF(QPointF(0, 0), QSizeF(pixels)));
            ip.end();
            // Set only after painting. Until here the image is addressed in raw pixels, matching
            // the target rectangle given to paintPage(); from here on drawImage() shows it at the
            // paper's logical size.
            cache_.setDevicePixelRatio(dpr);
            cacheIndex_ = index;
        }
        p.drawImage(paper.topLeft(), cache_);
    }

public:
    // Needed when the report changes, because the new one may have the same page index and size
    // and the cache test would then keep the old picture. The value -1 matches no page, since
    // paintEvent() returns before the test for negative indexes.
    void invalidate()
    {
        cacheIndex_ = -1;
        update();
    }

public:
    // Margin around the paper on each side. relayout() adds it twice to the widget size and zoom()
    // takes it off again, so the three uses must agree.
    static constexpr int kGap = 10;

private:
    TfrPreview* owner_;
    QImage cache_;
    int cacheIndex_ = -1;
};

namespace {
// Strips the mnemonic marks that menus need but tooltips would show: "A&ncho de página" becomes
// "Ancho de página".
QString plain(const QString& caption)
{
    QString t = caption;
    return t.remove(QLatin1Char('&'));
}
}  // namespace

TfrPreview::TfrPreview(QWidget* parent, bool withToolBar) : QWidget(parent)
{
    setObjectName(QStringLiteral("frPreview1"));
    // The actions are made whether or not there is a tool bar, so a host window can bind them to
    // its own controls. The preview is their parent and deletes them.
    const auto make = [&](const char* name, const QString& caption, QStyle::StandardPixmap icon) {
        auto* a = new QAction(style()->standardIcon(icon), caption, this);
        a->setObjectName(QLatin1String(name));
        a->setToolTip(plain(caption));
        return a;
    };
    aZoom100_ = make("AAjustar", QStringLiteral("&Tamaño real"), QStyle::SP_FileDialogDetailedView);
    aWhole_ = make("APagina", QStringLiteral("&Página completa"), QStyle::SP_FileDialogContentsView);
    aWidth_ = make("AAncho", QStringLiteral("A&ncho de página"), QStyle::SP_FileDialogListView);
    aFirst_ = make("APrimera", QStringLiteral("Pri&mera página"), QStyle::SP_MediaSkipBackward);
    aPrior_ = make("AAnterior", QStringLiteral("&Página anterior"), QStyle::SP_MediaSeekBackward);
    aNext_ = make("ASiguiente", QStringLiteral("&Siguiente página"), QStyle::SP_MediaSeekForward);
    aLast_ = make("AUltima", QStringLiteral("&Última página"), QStyle::SP_MediaSkipForward);
    aOpen_ = make("AAbrir", QStringLiteral("&Abrir"), QStyle::SP_DialogOpenButton);
    aSave_ = make("AGuardar", QStringLiteral("&Guardar"), QStyle::SP_DialogSaveButton);
    aPrint_ = make("AImprimir", QStringLiteral("&Imprimir"), QStyle::SP_FileIcon);
    aPdf_ = make("APDF", QStringLiteral("PDF"), QStyle::SP_DriveFDIcon);
    aSetup_ = make("ASetPrinter", QStringLiteral("&Configurar impresora"), QStyle::SP_ComputerIcon);
    // No action group ties these three together; updateState() keeps exactly one checked, from the
    // zoom mode.
    for (QAction* a : {aZoom100_, aWhole_, aWidth_}) a->setCheckable(true);
    aZoom100_->setChecked(true);
    connect(aZoom100_, &QAction::triggered, this, [this] { setZoom(100); });
    connect(aWhole_, &QAction::triggered, this, &TfrPreview::zoomWholePage);
    connect(aWidth_, &QAction::triggered, this, &TfrPreview::zoomPageWidth);
    connect(aFirst_, &QAction::triggered, this, &TfrPreview::first);
    connect(aPrior_, &QAction::triggered, this, &TfrPreview::prior);
    connect(aNext_, &QAction::triggered, this, &TfrPreview::next);
    connect(aLast_, &QAction::triggered, this, &TfrPreview::last);
    connect(aOpen_, &QAction::triggered, this, &TfrPreview::openFile);
    connect(aSave_, &QAction::triggered, this, &TfrPreview::saveFile);
    connect(aPrint_, &QAction::triggered, this, &TfrPreview::print);
    connect(aPdf_, &QAction::triggered, this, &TfrPreview::exportPdf);
    connect(aSetup_, &QAction::triggered, this, [this] { printerSetup(); });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (withToolBar) {
        auto* bar = new QWidget(this);
        bar->setObjectName(QStringLiteral("Panel1"));
        auto* h = new QHBoxLayout(bar);
        h->setContentsMargins(4, 4, 4, 4);
        h->setSpacing(0);
        const auto button = [&](QAction* a) {
            auto* b = new QToolButton(bar);
            b->setDefaultAction(a);
            b->setAutoRaise(true);
            h->addWidget(b);
        };
        for (QAction* a : {aZoom100_, aWhole_, aWidth_}) button(a);
        h->addSpacing(12);
        for (QAction* a : {aFirst_, aPrior_, aNext_, aLast_}) button(a);
        h->addSpacing(12);
        for (QAction* a : {aOpen_, aSave_, aPrint_, aPdf_, aSetup_}) button(a);
        h->addSpacing(12);
        pageLabel_ = new QLabel(bar);
        // Room for four-digit page numbers is reserved up front, so the label need not grow while
        // paging.
        pageLabel_->setMinimumWidth(pageLabel_->fontMetrics().horizontalAdvance(QStringLiteral("Página 0000 de 0000")));
        h->addWidget(pageLabel_);
        h->addStretch();
        layout->addWidget(bar);
    }
    scroll_ = new QScrollArea(this);
    scroll_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    scroll_->setBackgroundRole(QPalette::Dark);
    page_ = new PreviewPage(this);
    // The scroll area takes ownership of the page. It does not resize it, so relayout() has to.
    scroll_->setWidget(page_);
    layout->addWidget(scroll_);
    updateState();
}

// Defined here, where QPrinter is a complete type; the header only declares it, and the unique_ptr
// needs the full type to delete it.
TfrPreview::~TfrPreview() = default;

// A printer given through setPrinter() comes first and stays owned by the caller. Otherwise one is
// created on first use and kept, so choices made in printerSetup() still hold for a later print().
QPrinter& TfrPreview::printer()
{
    if (printer_) return *printer_;
    if (!ownPrinter_) ownPrinter_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
    return *ownPrinter_;
}

void TfrPreview::setPrepared(const PreparedReport& report)
{
    report_ = report;
    // Starts at the first page, or at -1 for a report without pages; currentPage() then gives 0.
    current_ = report_.count() > 0 ? 0 : -1;
    page_->invalidate();
    relayout();
    updateState();
}

// Works back from the widget's real width, so it also answers for the fitted modes. Rounding to
// whole pixels shows: 210 mm at 96 dpi is 793.7 pixels, drawn as 794, which gives about 100.04.
double TfrPreview::zoom() const
{
    if (current_ < 0) return percent_;
    const double natural = report_.pages[current_].sizeMm.width() / 25.4 * logicalDpiX();
    return (page_->width() - 2 * PreviewPage::kGap) / natural * 100.0;
}

void TfrPreview::setZoom(double percent)
{
    // The mode and percentage must be stored before relayout(), which reads both. Values outside
    // 10 to 800 are pulled to the nearer limit.
    mode_ = ZoomMode::Percent;
    percent_ = std::clamp(percent, 10.0, 800.0);
    relayout();
    updateState();
}

void TfrPreview::zoomWholePage()
{
    mode_ = ZoomMode::WholePage;
    relayout();
    updateState();
}

void TfrPreview::zoomPageWidth()
{
    mode_ = ZoomMode::PageWidth;
    relayout();
    updateState();
}

void TfrPreview::relayout()
{
    // Passed on before the early return, so that an empty report also clears the page shown
    // before.
    page_->index = current_;
    if (current_ < 0) {
        page_->resize(scroll_->viewport()->size());
        page_->update();
        return;
    }
    const QSizeF mm = report_.pages[current_].sizeMm;
    const QSizeF natural(mm.width() / 25.4 * logicalDpiX(), mm.height() / 25.4 * logicalDpiY());
    // What is left for paper once the gaps on both sides are taken off; it can be negative in a
    // very small viewport.
    const QSize view = scroll_->viewport()->size() - QSize(2 * PreviewPage::kGap, 2 * PreviewPage::kGap);
    // WholePage takes the smaller ratio so both sides fit. PageWidth leaves room for the vertical
    // scroll bar, which would otherwise cover part of the width and call up a horizontal one. With
    // a 760 pixel viewport, a 16 pixel bar and a natural width of 793.7, the scale is (740 - 16) /
    // 793.7, about 0.91.
    double scale = percent_ / 100.0;
    if (mode_ == ZoomMode::WholePage)
        scale = std::min(view.width() / natural.width(), view.height() / natural.height());
    else if (mode_ == ZoomMode::PageWidth)
        scale = (view.width() - scroll_->verticalScrollBar()->sizeHint().width()) / natural.width();
    // Keeps the size positive when the viewport is smaller than the gaps.
    scale = std::max(scale, 0.05);
    page_->resize(qRound(natural.width() * scale) + 2 * PreviewPage::kGap,
                  qRound(natural.height() * scale) + 2 * PreviewPage::kGap);
    page_->update();
}

void TfrPreview::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    // A fixed percentage does not depend on the window size; only the fitted modes need a new
    // scale.
    if (mode_ != ZoomMode::Percent) relayout();
}

// Derives every control from the current state, so it must run after each change. Setting the
// checks again also matters when the user clicks the active zoom action, since the click alone
// would uncheck it. The signal goes out after zoom changes too, so receivers must accept the same
// page twice.
void TfrPreview::updateState()
{
    const int n = pageCount();
    aZoom100_->setChecked(mode_ == ZoomMode::Percent);
    aWhole_->setChecked(mode_ == ZoomMode::WholePage);
    aWidth_->setChecked(mode_ == ZoomMode::PageWidth);
    aFirst_->setEnabled(currentPage() > 1);
    aPrior_->setEnabled(currentPage() > 1);
    // With an empty report both sides are 0, which leaves forward navigation disabled as well.
    aNext_->setEnabled(currentPage() < n);
    aLast_->setEnabled(currentPage() < n);
    for (QAction* a : {aSave_, aPrint_, aPdf_}) a->setEnabled(n > 0);
    if (pageLabel_) pageLabel_->setText(n ? QStringLiteral("Página %1 de %2").arg(currentPage()).arg(n) : QString());
    emit pageChanged(currentPage(), n);
}

// Takes a page from 1 and clamps it, which is why prior() and next() can step past either end: on
// page 1, prior() asks for 0, gets index 0 and returns unchanged.
void TfrPreview::goToPage(int page)
{
    if (pageCount() == 0) return;
    const int idx = std::clamp(page - 1, 0, pageCount() - 1);
    if (idx == current_) return;
    current_ = idx;
    relayout();
    // A new page starts at its top, even if the last one was scrolled down.
    scroll_->verticalScrollBar()->setValue(0);
    updateState();
}

void TfrPreview::first() { goToPage(1); }
void TfrPreview::prior() { goToPage(currentPage() - 1); }
void TfrPreview::next() { goToPage(currentPage() + 1); }
void TfrPreview::last() { goToPage(pageCount()); }

// Runs a command and stops its errors at the slot boundary. Abort ends the command without a
// message; the other two handlers show the text of the exception.
template <class F> void TfrPreview::guarded(F&& f)
{
    try {
        f();
    } catch (const Abort&) {
    } catch (const Exception& e) {
        QMessageBox::warning(this, windowTitle().isEmpty() ? QStringLiteral("Informe") : windowTitle(), e.Message());
    } catch (const std::exception& e) {
        QMessageBox::warning(this, QStringLiteral("Informe"), QString::fromLocal8Bit(e.what()));
    }
}

void TfrPreview::openFile()
{
    guarded([this] {
        const QString name = QFileDialog::getOpenFileName(this, QStringLiteral("Abrir informe"), {},
                                                          QStringLiteral("Informes preparados (*.qxi);;Todos los archivos (*)"));
        if (name.isEmpty()) return;
        // Loaded into a local report first, so if loading throws, the one on screen stays as it
        // was.
        PreparedReport r;
        r.loadFromFile(name);
        setPrepared(r);
    });
}

void TfrPreview::saveFile()
{
    guarded([this] {
        QString name = QFileDialog::getSaveFileName(this, QStringLiteral("Guardar informe"), {},
                                                    QStringLiteral("Informes preparados (*.qxi)"));
        // An empty name means the dialog was cancelled.
        if (name.isEmpty()) return;
        if (!name.contains(QLatin1Char('.'))) name += QStringLiteral(".qxi");
        report_.saveToFile(name);
    });
}

void TfrPreview::print()
{
    guarded([this] {
        QPrinter& pr = printer();
        QPrintDialog dialog(&pr, this);
        dialog.setWindowTitle(QStringLiteral("Imprimir"));
        // The dialog needs a valid range even without pages, hence at least 1.
        dialog.setMinMax(1, std::max(1, pageCount()));
        dialog.setOption(QAbstractPrintDialog::PrintPageRange);
        if (dialog.exec() != QDialog::Accepted) return;
        // Stays empty unless the user limits the job: pages 2 to 5 give "2-5", and the current
        // page gives its number counted from 1.
        QString range;
        if (pr.printRange() == QPrinter::PageRange) range = QStringLiteral("%1-%2").arg(pr.fromPage()).arg(pr.toPage());
        else if (pr.printRange() == QPrinter::CurrentPage) range = QString::number(currentPage());
        report_.print(pr, range, pr.copyCount());
    });
}

void TfrPreview::exportPdf()
{
    guarded([this] {
        QString name = QFileDialog::getSaveFileName(this, QStringLiteral("Exportar a PDF"), {},
                                                    QStringLiteral("Documentos PDF (*.pdf)"));
        if (name.isEmpty()) return;
        // "informe.PDF" is kept, while "informe.v2" becomes "informe.v2.pdf".
        if (!name.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive)) name += QStringLiteral(".pdf");
        report_.exportPdf(name);
    });
}

// Changes the shared printer in place and prints nothing; the result tells whether the user
// accepted.
bool TfrPreview::printerSetup()
{
    // Prepared pages are kept in millimetres, so a new printer needs no new layout.
    QPrintDialog dialog(&printer(), this);
    dialog.setWindowTitle(QStringLiteral("Configurar impresora"));
    dialog.setOptions(QAbstractPrintDialog::PrintToFile | QAbstractPrintDialog::PrintShowPageSize);
    return dialog.exec() == QDialog::Accepted;
}

TfrPreviewDialog::TfrPreviewDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Presentación preliminar"));
    resize(760, 560);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 4);
    // Built with its own tool bar, the default, and owned by the dialog.
    preview_ = new TfrPreview(this);
    layout->addWidget(preview_);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("Sa&lir"), QDialogButtonBox::AcceptRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
}

}  // namespace qx
