#pragma once
// The whole chart without a window: 52 teeth in eight sectors, the operations in drawing
// order with a per-tooth index, the focus cursor, the layout and the chart blob. The chart
// control owns one; code that only reads or rewrites charts can use it alone.

#include "dentalcharts_export.h"
#include "dental/charts/Operacion.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QPoint>
#include <QString>
#include <array>
#include <memory>
#include <vector>

namespace qx::dental {

// What loading a chart blob found. A damaged blob keeps the operations read whole; the caller
// decides whether to offer saving it back.
struct DENTALCHARTS_EXPORT ChartLoadReport {
    enum class Form { Empty, Unicode, Ansi, Binary };
    Form form = Form::Empty;
    bool damaged = false;
    int operations = 0;     // operations in the chart after loading, opaque ones included
    // Records kept as text and written back unchanged: those that did not read and those none
    // of whose teeth is on the chart.
    int opaqueRecords = 0;
    int droppedTeeth = 0;   // tooth numbers or indexes that are not on the chart
    int repaired = 0;       // records whose stored values were brought into range (each logged)
    QString detail;         // what was wrong, for the log
};

// A chart blob kept in a text column: one Latin-1 character per byte, both ways, so that every
// byte comes back. Code that reads or writes such a column directly uses the same two.
DENTALCHARTS_EXPORT QString ChartBytesToText(QByteArrayView blob);
DENTALCHARTS_EXPORT QByteArray ChartTextToBytes(const QString& text);

class DENTALCHARTS_EXPORT ChartModel {
public:
    // What the owner of a model decides; the defaults are those of a plain chart.
    class DENTALCHARTS_EXPORT Hooks {
    public:
        virtual ~Hooks();
        virtual TOperacionClass OperacionClass() { return &TOperacion::Create; }
        // True to leave the operation out of the blob.
        virtual bool LeaveOut(TOperacion&) { return false; }
        // A record has just been read into the operation, before its teeth are bound.
        virtual void OperationLoaded(TOperacion&) {}
    };

    enum class Direction { Up, Down, Left, Right };

    static constexpr int kDientes = 52;
    static constexpr int kSectores = 8;
    static constexpr char kHeader20[] = "EOdontograma 2.0:";
    static constexpr char kHeader10[] = "EOdontograma 1.0:";
    static constexpr int kHeaderSize = 17;

    explicit ChartModel(Hooks* hooks = nullptr);
    ~ChartModel();
    ChartModel(const ChartModel&) = delete;
    ChartModel& operator=(const ChartModel&) = delete;

    void SetHooks(Hooks* hooks) { hooks_ = hooks; }

    // Teeth in chart order: 18..11 21..28 31..38 48..41 55..51 61..65 71..75 85..81.
    TDiente* GetDiente(int i) const;
    TSectorBucal* GetSector(int k) const;  // index k holds FDI sector k + 1
    int IndexOf(const TDiente* d) const;
    TDiente* DienteByNumber(int n) const;
    TDiente* PointToDiente(int x, int y) const;

    int GetOpCount() const { return static_cast<int>(ops_.size()); }
    TOperacion* GetOperacion(int i) const;
    int IndexOf(const TOperacion* op) const;

    // A copy of op of op's class on the chart's teeth of op's numbers, with the background
    // colour given; otNinguna clears op's teeth instead. Teeth not on the chart are left out.
    TOperacion* AddOperacion(const TOperacion& op, qx::TColor background);
    // Takes op over: its teeth that are not the chart's are replaced by the chart's of the same
    // number (dropped when there is none) and it enters the per-tooth index.
    TOperacion* Adopt(std::unique_ptr<TOperacion> op);
    // i at or beyond the end appends; otherwise the old entry i is freed and unindexed. Either
    // way op is bound and indexed as by Adopt. A negative i does nothing.
    void SetOperacion(int i, std::unique_ptr<TOperacion> op);
    // False when op is not in the chart.
    bool RemoveOperacion(const TOperacion* op);
    // Removes every operation touching the tooth of d's number, bridges from all their teeth.
    bool ClearDiente(const TDiente* d);
    bool Clear();  // false when there was nothing to remove
    void OperacionesDiente(const TDiente* d, std::vector<TOperacion*>& out) const;
    // Enters op anew under its present teeth (after a tooth was added to it).
    void Reindex(TOperacion* op);

    // The focus cursor. SetCurrent moves the Focused flag.
    TDiente* CurrentDiente() const { return current_; }
    void SetCurrent(TDiente* d);
    // The tooth the arrow key leads to from d (the same tooth when the table leads nowhere).
    TDiente* Neighbour(const TDiente* d, Direction dir) const;

    // Layout for a width and height; scale only widens the midlines and the gap.
    int Width() const { return width_; }
    int Height() const { return height_; }
    void SetSize(int w, int h);
    int LineWidth() const { return lineWidth_; }
    void SetLineWidth(int w) { lineWidth_ = w; }
    int SectDist() const { return sectDist_; }
    void SetSectDist(int d) { sectDist_ = d; }
    int PartesLateral() const;
    void SetPartesLateral(int v);
    int PartesCentro() const;
    void SetPartesCentro(int v);
    void PositionSectors(QPoint offset, double scale);

    // The chart blob. Load starts from an empty chart and never throws; Save writes
    // "EOdontograma 2.0:" records and raises qx::EConvertError when a record cannot be written
    // (then nothing is returned).
    // A damaged blob is logged unless logDamage is off (then the caller logs it).
    ChartLoadReport Load(QByteArrayView blob, bool logDamage = true);
    QByteArray Save();

private:
    void UnicodeLoad(ByteReader& in, ChartLoadReport& report);
    void AnsiLoad(ByteReader& in, ChartLoadReport& report);
    // Length-prefixed records: an 8-character decimal length, then that many characters, each
    // of unit bytes.
    void LoadRecords(ByteReader& in, ChartLoadReport& report, int unit, QString (*decode)(QByteArrayView));
    void OldLoad(ByteReader& in, ChartLoadReport& report);
    void AddRecord(const QString& record, ChartLoadReport& report);
    // True when at least one of op's teeth is, or has the number of, one of the chart's.
    bool OnChart(const TOperacion& op) const;
    void Repaired(const TOperacion& op, int n, ChartLoadReport& report);
    int BindByNumber(TOperacion& op, const std::vector<int>& numbers);
    int BindByNumber(TOperacion& op);
    std::vector<TOperacion*>* ListFor(const TDiente* d);
    const std::vector<TOperacion*>* ListFor(const TDiente* d) const;
    void Index(TOperacion* op);
    void Unindex(const TOperacion* op);
    TOperacionClass Class() const;

    Hooks* hooks_ = nullptr;
    std::array<std::unique_ptr<TSectorBucal>, kSectores> sectores_;
    std::vector<TDiente*> dientes_;
    std::vector<std::unique_ptr<TOperacion>> ops_;
    std::array<std::vector<TOperacion*>, 100> byDiente_;
    TDiente* current_ = nullptr;
    int lineWidth_ = 2;
    int sectDist_ = 4;
    int width_ = 380;
    int height_ = 200;
};

}  // namespace qx::dental
