/*
 * Holds the working parts of the report's object model: page geometry, ownership and lookup of
 * objects, the contents of picture views, and the conversion of RTF to the HTML that rich views
 * keep. A page owns its views through unique_ptr and hands out plain pointers, valid until the
 * view is removed or the page dies. Lookups walk the objects in definition order and return the
 * first match. The RTF converter is one function pointer shared by the whole process.
 */
#include "platform/report/ReportObjects.h"

#include "platform/ui/Rtf.h"

#include "platform/core/Exceptions.h"

#include <QTextDocument>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace qx {

namespace {

// The suite's own RTF reader, unless a caller installs another.
bool readRtf(const QByteArray& rtf, QTextDocument& out)
{
    if (!IsRtf(rtf)) return false;
    RtfToDocument(rtf, out);
    return true;
}

// A static inside a function is set up on first use, so installing a reader works even from
// another file's static initialiser. The atomic lets one thread replace the pointer while another
// reads it.
std::atomic<RtfToDocumentFn>& rtfReader()
{
    static std::atomic<RtfToDocumentFn> fn{&readRtf};
    return fn;
}

}  // namespace

// Relies on the band types being consecutive, 1 to 14; a gap in the enum would need a test of its
// own.
bool IsValidBandType(int type) { return type >= btReportSummary && type <= btGroupFooter; }

TfrView::~TfrView() = default;

void SetRtfToDocument(RtfToDocumentFn fn) { rtfReader().store(fn); }
RtfToDocumentFn RtfToDocumentHook() { return rtfReader().load(); }

void TfrRichView::setDocument(const QTextDocument& doc) { html = doc.toHtml(); }

// Converts into a temporary document and replaces the HTML only after the reader accepted the
// bytes.
bool TfrRichView::loadRtf(const QByteArray& rtf)
{
    RtfToDocumentFn fn = RtfToDocumentHook();
    if (!fn) return false;
    QTextDocument doc;
    if (!fn(rtf, doc)) return false;
    setDocument(doc);
    return true;
}

bool TfrPictureView::loadFromFile(const QString& path)
{
    // Loaded into a local first, so a file that cannot be read leaves the present picture and its
    // source in place.
    QImage img;
    if (!img.load(path)) return false;
    clear();
    image_ = std::move(img);
    source = path;
    return true;
}

void TfrPictureView::setImage(const QImage& img)
{
    clear();
    image_ = img;
}

void TfrPictureView::setPicture(const QPicture& pic)
{
    clear();
    picture_ = pic;
    hasPicture_ = true;
}

void TfrPictureView::setPainter(TfrPaintFn fn)
{
    clear();
    paint_ = std::move(fn);
}

// Image, vector picture and paint function exclude one another, so the setters call this before
// storing theirs.
void TfrPictureView::clear()
{
    image_ = QImage();
    picture_ = QPicture();
    hasPicture_ = false;
    paint_ = nullptr;
    source.clear();
}

// A null QPicture counts as empty even after setPicture.
bool TfrPictureView::isEmpty() const
{
    return image_.isNull() && !(hasPicture_ && !picture_.isNull()) && !paint_;
}

bool TfrBandView::hasDataSet() const
{
    return !dataSetName.isEmpty() && dataSetName.compare(QLatin1String("[None]"), Qt::CaseInsensitive) != 0;
}

TfrPage::TfrPage() = default;
TfrPage::~TfrPage() = default;

void TfrPage::setPaper(const QString& name)
{
    if (name.compare(QLatin1String("A4"), Qt::CaseInsensitive) == 0) {
        paperWidthMm = 210;
        paperHeightMm = 297;
        paperName = QStringLiteral("A4");
    } else if (name.compare(QLatin1String("A5"), Qt::CaseInsensitive) == 0) {
        paperWidthMm = 148;
        paperHeightMm = 210;
        paperName = QStringLiteral("A5");
    } else {
        throw EConvertError(QStringLiteral("Tamaño de papel desconocido: %1").arg(name));
    }
}

QSizeF TfrPage::paperSizeMm() const
{
    return landscape ? QSizeF(paperHeightMm, paperWidthMm) : QSizeF(paperWidthMm, paperHeightMm);
}

// Rounds to the nearest tenth of a millimetre, so a fraction such as 1279.9999 becomes 1280 and
// not 1279.
int TfrPage::widthValue() const
{
    return static_cast<int>(std::lround((paperSizeMm().width() - marginLeftMm - marginRightMm) * 10));
}

// Integer arithmetic on purpose of the unit rule: A5 with 10 mm margins gives 1280 * 5 / 18 = 355,
// the fraction dropped. The height below keeps its fraction.
double TfrPage::printableWidth() const { return widthValue() * 5 / 18; }

double TfrPage::printableHeight() const
{
    return (paperSizeMm().height() - marginTopMm - marginBottomMm) / kMmPerUnit;
}

// Gaps lie only between columns: 527 units in two columns with a gap of 10 give (527 - 10) / 2 =
// 258.5 each. A count below 1 is taken as 1, which avoids dividing by zero.
double TfrPage::columnWidth() const
{
    const int n = std::max(1, columns);
    return (printableWidth() - columnGap * (n - 1)) / n;
}

// The returned pointer stays good when the vector grows, since only the unique_ptrs move.
TfrView* TfrPage::add(std::unique_ptr<TfrView> view)
{
    objects_.push_back(std::move(view));
    return objects_.back().get();
}

bool TfrPage::remove(TfrView* view)
{
    auto it = std::find_if(objects_.begin(), objects_.end(), [&](const auto& p) { return p.get() == view; });
    if (it == objects_.end()) return false;
    objects_.erase(it);
    return true;
}

TfrMemoView* TfrPage::createMemo(const QString& name, const QRectF& bounds, const QString& text, double size, bool bold,
                                 TfrHAlign align)
{
    auto* m = create<TfrMemoView>(name);
    m->setBounds(bounds.left(), bounds.top(), bounds.width(), bounds.height());
    m->font.size = size;
    m->font.bold = bold;
    m->align = align;
    m->flags |= flWordWrap;
    m->setText(text);
    return m;
}

TfrView* TfrPage::findObject(const QString& name) const
{
    for (const auto& o : objects_)
        if (o->Name().compare(name, Qt::CaseInsensitive) == 0) return o.get();
    return nullptr;
}

TfrBandView* TfrPage::findBand(const QString& name) const
{
    for (const auto& o : objects_)
        if (o->kind() == TfrViewKind::Band && o->Name().compare(name, Qt::CaseInsensitive) == 0)
            return static_cast<TfrBandView*>(o.get());
    return nullptr;
}

TfrBandView* TfrPage::findBandType(int type) const
{
    for (const auto& o : objects_)
        if (o->kind() == TfrViewKind::Band && static_cast<TfrBandView*>(o.get())->bandType == type)
            return static_cast<TfrBandView*>(o.get());
    return nullptr;
}

std::vector<TfrBandView*> TfrPage::bands() const
{
    std::vector<TfrBandView*> out;
    for (const auto& o : objects_)
        if (o->kind() == TfrViewKind::Band) out.push_back(static_cast<TfrBandView*>(o.get()));
    return out;
}

}  // namespace qx
