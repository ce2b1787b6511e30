#pragma once
// The objects of a report definition: pages, bands and the views printed in them.
//
// Units. Object geometry is in layout units of 0.36 mm, measured from the top-left corner of
// the page's printable area (inside the margins). A page's width value is that printable width
// in tenths of a millimetre, so widthValue() * 5 / 18 is the printable width in layout units
// (A4 with 10 mm margins: 1900 -> 527). A 10-unit step is 3.6 mm, one line of 9-10 pt text.
// Fonts are in points.

#include "qxreport_export.h"

#include "platform/core/Color.h"

#include <QFont>
#include <QImage>
#include <QPicture>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

class QPainter;
class QTextDocument;

namespace qx {

constexpr double kMmPerUnit = 0.36;

// Band types; the numbers are the ones stored definitions and callers use.
enum TfrBandType : int {
    btReportSummary = 1,
    btPageHeader = 2,
    btPageFooter = 3,
    btMasterHeader = 4,
    btMasterData = 5,
    btMasterFooter = 6,
    btDetailHeader = 7,
    btDetailData = 8,
    btDetailFooter = 9,
    btSubDetailHeader = 10,
    btSubDetailData = 11,
    btSubDetailFooter = 12,
    btGroupHeader = 13,
    btGroupFooter = 14,
};
QXREPORT_EXPORT bool IsValidBandType(int type);

// Flag words. Text views: 11 = stretched + word wrap + auto size. Bands: 61 = stretched +
// print when the detail is empty + may break + on first page + on last page. A master always
// prints, with or without detail rows, and a band is never split across pages, so 4 and 8
// only travel with stored definitions.
enum TfrFlags : unsigned {
    flStretched = 1,  // text: height grows to the text; band: grows to its stretched views
    flWordWrap = 2,
    flAutoSize = 8,   // text: width grows to the longest line, up to the printable width
    flBandNewPageAfter = 2,
    flBandPrintIfSubsetEmpty = 4,
    flBandPageBreak = 8,
    flBandOnFirstPage = 16,  // page header and footer
    flBandOnLastPage = 32,
};

enum class TfrViewKind { Band, Text, RichText, Picture, Line, BarCode };
enum class TfrHAlign { Left, Center, Right };
enum class TfrVAlign { Top, Center, Bottom };

struct QXREPORT_EXPORT TfrFontDef {
    QString family = QStringLiteral("Arial");
    double size = 10;  // points
    bool bold = false;
    bool italic = false;
    bool underline = false;
    TColor color = clBlack;
};

class QXREPORT_EXPORT TfrView {
public:
    TfrView(TfrViewKind kind, QString name) : kind_(kind), name_(std::move(name)) {}
    virtual ~TfrView();
    TfrView(const TfrView&) = delete;
    TfrView& operator=(const TfrView&) = delete;

    TfrViewKind kind() const { return kind_; }
    const QString& Name() const { return name_; }
    void setName(const QString& n) { name_ = n; }

    double left = 0, top = 0, width = 0, height = 0;  // layout units
    unsigned flags = 0;
    bool visible = true;
    TfrFontDef font;
    TfrHAlign align = TfrHAlign::Left;
    TfrVAlign valign = TfrVAlign::Top;
    QString format;  // display format of values: FormatDateTime / FormatFloat patterns

    // The text lines ("Memo"), with [expressions]. For a barcode, the digits or an expression.
    QStringList memo;
    QString text() const { return memo.join(QLatin1Char('\n')); }
    void setText(const QString& t) { memo = t.split(QLatin1Char('\n')); }

    QRectF bounds() const { return {left, top, width, height}; }
    void setBounds(double l, double t, double w, double h) { left = l; top = t; width = w; height = h; }

private:
    TfrViewKind kind_;
    QString name_;
};

class QXREPORT_EXPORT TfrMemoView : public TfrView {
public:
    explicit TfrMemoView(QString name = {}) : TfrView(TfrViewKind::Text, std::move(name)) {}
};

// Converts RTF bytes into a document; set once at start-up by whoever links the RTF reader
// (the report layer does not depend on it). Answers false when the bytes are not RTF it reads.
using RtfToDocumentFn = bool (*)(const QByteArray& rtf, QTextDocument& out);
QXREPORT_EXPORT void SetRtfToDocument(RtfToDocumentFn fn);
QXREPORT_EXPORT RtfToDocumentFn RtfToDocumentHook();

// Rich text held as HTML; [expressions] in its text are replaced when it prints. A field whose
// value is RTF (a blob beginning "{\rtf") goes through RtfToDocument.
class QXREPORT_EXPORT TfrRichView : public TfrView {
public:
    explicit TfrRichView(QString name = {}) : TfrView(TfrViewKind::RichText, std::move(name)) {}
    QString html;
    void setDocument(const QTextDocument& doc);
    // False (and the view keeps its text) when no RTF reader is set or it refused the bytes.
    bool loadRtf(const QByteArray& rtf);
};

// Paints a picture by code at print time: the painter is in destination pixels with the
// view's rectangle at `target`; `scale` is the destination's DPI over the screen's, for
// line widths, gaps and sizes drawn in screen pixels.
using TfrPaintFn = std::function<void(QPainter& painter, const QRectF& target, double scale)>;

class QXREPORT_EXPORT TfrPictureView : public TfrView {
public:
    explicit TfrPictureView(QString name = {}) : TfrView(TfrViewKind::Picture, std::move(name)) {}
    bool keepAspect = true;
    bool stretch = true;  // fill the view (keeping aspect when asked); else centre at natural size

    // Files and resources (":/..."): false when the image cannot be read.
    bool loadFromFile(const QString& path);
    void setImage(const QImage& img);
    void setPicture(const QPicture& pic);  // a vector picture, scaled into the view
    void setPainter(TfrPaintFn fn);
    void clear();
    bool isEmpty() const;

    const QImage& image() const { return image_; }
    const QPicture& picture() const { return picture_; }
    const TfrPaintFn& painter() const { return paint_; }
    // Where the file came from, so a stored definition can name it again.
    QString source;

private:
    QImage image_;
    QPicture picture_;
    bool hasPicture_ = false;
    TfrPaintFn paint_;
};

class QXREPORT_EXPORT TfrLineView : public TfrView {
public:
    explicit TfrLineView(QString name = {}) : TfrView(TfrViewKind::Line, std::move(name)) {}
    double penWidth = 0.5;  // points
    TColor color = clBlack;
};

// Interleaved 2 of 5 over the digits of its (expanded) text; the caller supplies any check
// digit. Narrow/wide ratio and whether the digits are printed below.
class QXREPORT_EXPORT TfrBarCodeView : public TfrView {
public:
    explicit TfrBarCodeView(QString name = {}) : TfrView(TfrViewKind::BarCode, std::move(name)) {}
    double ratio = 3.0;
    bool showText = true;
};

class QXREPORT_EXPORT TfrBandView : public TfrView {
public:
    explicit TfrBandView(QString name = {}, int type = btMasterData)
        : TfrView(TfrViewKind::Band, std::move(name)), bandType(type)
    {
        flags = flBandOnFirstPage | flBandOnLastPage;
    }
    int bandType;
    QString dataSetName;  // "" or "[None]": no dataset
    QString condition;    // group header: the expression whose change starts a group
    bool hasDataSet() const;
};

class QXREPORT_EXPORT TfrPage {
public:
    TfrPage();
    ~TfrPage();
    TfrPage(const TfrPage&) = delete;
    TfrPage& operator=(const TfrPage&) = delete;

    // Paper in millimetres; "A4", "A5" or "" (custom). Landscape swaps the sides.
    QString paperName = QStringLiteral("A4");
    double paperWidthMm = 210, paperHeightMm = 297;
    bool landscape = false;
    double marginLeftMm = 10, marginTopMm = 10, marginRightMm = 10, marginBottomMm = 10;
    int columns = 1;
    double columnGap = 0;  // layout units

    void setPaper(const QString& name);  // "A4", "A5"; EConvertError otherwise
    QSizeF paperSizeMm() const;          // after orientation
    int widthValue() const;              // printable width in tenths of a millimetre
    double printableWidth() const;       // layout units
    double printableHeight() const;
    double columnWidth() const;

    // Bands and views together, in definition order; the page owns them.
    const std::vector<std::unique_ptr<TfrView>>& objects() const { return objects_; }
    TfrView* add(std::unique_ptr<TfrView> view);
    template <class T, class... A> T* create(A&&... args)
    {
        return static_cast<T*>(add(std::make_unique<T>(std::forward<A>(args)...)));
    }
    // A word-wrapped memo at those bounds in the default family: the text block printed
    // documents are built from.
    TfrMemoView* createMemo(const QString& name, const QRectF& bounds, const QString& text, double size = 10,
                            bool bold = false, TfrHAlign align = TfrHAlign::Left);
    bool remove(TfrView* view);  // frees it
    TfrView* findObject(const QString& name) const;
    TfrBandView* findBand(const QString& name) const;
    TfrBandView* findBandType(int type) const;  // the first band of that type
    std::vector<TfrBandView*> bands() const;

private:
    std::vector<std::unique_ptr<TfrView>> objects_;
};

}  // namespace qx
