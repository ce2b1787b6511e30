/*
 * Keeps the teeth, the operations drawn on them and the stored blob in step. The constructor lines
 * up the sectors' teeth in one fixed order. An operation entering the chart is first bound to
 * those teeth by number, then owned by ops_, then filed in the per-tooth lists, which hold bare
 * pointers; removal therefore unfiles before it frees. Load empties the chart and picks a reader
 * by the header: both length-prefixed forms pass through LoadRecords and AddRecord, while OldLoad
 * does its own binding by index. What cannot be placed stays in ops_ as opaque text, outside the
 * lists, and Save writes it back verbatim in the newest form.
 */
#include "dental/charts/ChartModel.h"

#include "platform/core/Exceptions.h"
#include "platform/core/TextCodecs.h"

#include <algorithm>
#include <cstring>

namespace qx::dental {

namespace {

// An 8-digit length field; -1 when it is anything but decimal digits.
qint64 CountOf(QStringView t)
{
    // No overflow check is needed for the eight characters LoadRecords passes: the largest value,
    // 99999999, fits easily. A sign or a space gives -1 as well, so a length padded with blanks is
    // refused.
    qint64 v = 0;
    for (QChar c : t) {
        if (c < u'0' || c > u'9') return -1;
        v = v * 10 + (c.unicode() - u'0');
    }
    return t.isEmpty() ? -1 : v;
}

// Findings are gathered rather than ending the load: one blob may add several, joined by
// semicolons.
void Damage(ChartLoadReport& r, const QString& what)
{
    r.damaged = true;
    if (!r.detail.isEmpty()) r.detail += QStringLiteral("; ");
    r.detail += what;
}

}  // namespace

ChartModel::Hooks::~Hooks() = default;

// Builds four sectors of eight teeth and four of five, 32 + 20 = 52. The sectors are created only
// here, which is why dientes_ can hold bare pointers. The model does not own hooks, so they must
// outlive its use of them.
ChartModel::ChartModel(Hooks* hooks) : hooks_(hooks)
{
    for (int k = 0; k < kSectores; ++k) {
        auto s = std::make_unique<TSectorBucal>(k < 4 ? 8 : 5);
        const bool rightSide = k == 0 || k == 3 || k == 4 || k == 7;  // FDI 1, 4, 5, 8
        s->SetLeftAlign(rightSide);
        s->SetRTLlabels(!rightSide);
        const bool upper = k == 0 || k == 1 || k == 4 || k == 5;
        s->SetTextPosition(upper ? tpTop : tpBottom);
        s->SetSector(k + 1);
        // Appending sector by sector fixes the chart order that Neighbour and OldLoad count in:
        // sector 1 takes indexes 0 to 7, sector 2 takes 8 to 15 and sector 5 starts at 32.
        for (int i = 0; i < s->CantidadDeDientes(); ++i) dientes_.push_back(s->GetDiente(i));
        sectores_[k] = std::move(s);
    }
    SetCurrent(dientes_.front());
    PositionSectors({0, 0}, 1.0);
}

// Members go in reverse order of declaration, so the operations are destroyed before the sectors
// whose teeth they point to. Keep sectores_ declared ahead of ops_.
ChartModel::~ChartModel() = default;

TDiente* ChartModel::GetDiente(int i) const
{
    return i >= 0 && i < static_cast<int>(dientes_.size()) ? dientes_[i] : nullptr;
}

TSectorBucal* ChartModel::GetSector(int k) const
{
    return k >= 0 && k < kSectores ? sectores_[k].get() : nullptr;
}

// Compares addresses, not numbers: a tooth numbered 18 that is a separate object gives -1.
// BindByNumber relies on this to tell foreign teeth from the chart's own.
int ChartModel::IndexOf(const TDiente* d) const
{
    const auto it = std::find(dientes_.begin(), dientes_.end(), d);
    return d && it != dientes_.end() ? static_cast<int>(it - dientes_.begin()) : -1;
}

TDiente* ChartModel::DienteByNumber(int n) const
{
    if (n < 0) return nullptr;
    // The tens digit less one is the sector index: 48 gives 3. Numbers below 10 give -1 and those
    // from 90 up give 8 or more, and GetSector refuses both.
    const int k = n / 10 - 1;
    const TSectorBucal* s = GetSector(k);
    if (!s) return nullptr;
    int p = n % 10 - 1;
    // These sectors are stored from the highest number down, so the position is mirrored: 18 gives
    // 8 - 7 - 1 = 0 and 11 gives 8 - 0 - 1 = 7. In the other sectors 21 gives 0 directly.
    if (k == 0 || k == 3 || k == 4 || k == 7) p = s->CantidadDeDientes() - (n % 10 - 1) - 1;
    return s->GetDiente(p);
}

TDiente* ChartModel::PointToDiente(int x, int y) const
{
    // A result of -1 still counts as a hit; only lower values are a miss. The first match in chart
    // order wins.
    for (TDiente* d : dientes_)
        if (d->PointToCara(x, y) >= -1) return d;
    return nullptr;
}

TOperacion* ChartModel::GetOperacion(int i) const
{
    return i >= 0 && i < GetOpCount() ? ops_[i].get() : nullptr;
}

int ChartModel::IndexOf(const TOperacion* op) const
{
    for (int i = 0; i < GetOpCount(); ++i)
        if (ops_[i].get() == op) return i;
    return -1;
}

TOperacionClass ChartModel::Class() const
{
    return hooks_ ? hooks_->OperacionClass() : &TOperacion::Create;
}

// Returns how many numbers had no tooth. Each tooth goes in at index CantDientes(), which appends
// it, so dropped numbers leave no holes.
int ChartModel::BindByNumber(TOperacion& op, const std::vector<int>& numbers)
{
    op.SetCantDientes(0);
    int dropped = 0;
    for (int n : numbers) {
        if (TDiente* d = DienteByNumber(n))
            op.SetDiente(op.CantDientes(), d);
        else
            ++dropped;
    }
    return dropped;
}

int ChartModel::BindByNumber(TOperacion& op)
{
    // The new list is settled before op is touched, because emptying op can free teeth whose
    // numbers are still to be read. A null entry counts as dropped.
    std::vector<TDiente*> teeth;
    int dropped = 0;
    for (int i = 0; i < op.CantDientes(); ++i) {
        TDiente* d = op.GetDiente(i);
        TDiente* mine = !d ? nullptr : IndexOf(d) >= 0 ? d : DienteByNumber(d->getNum());
        if (mine)
            teeth.push_back(mine);
        else
            ++dropped;
    }
    op.SetCantDientes(0);  // releases the free-standing teeth
    for (TDiente* d : teeth) op.SetDiente(op.CantDientes(), d);
    return dropped;
}

std::vector<TOperacion*>* ChartModel::ListFor(const TDiente* d)
{
    // The tooth number itself is the index, so tooth 85 uses list 85 of the 100. A null tooth or a
    // number outside the range has no list, which callers take as nothing to do.
    const int n = d ? d->getNum() : -1;
    return n >= 0 && n < static_cast<int>(byDiente_.size()) ? &byDiente_[n] : nullptr;
}

const std::vector<TOperacion*>* ChartModel::ListFor(const TDiente* d) const
{
    return const_cast<ChartModel*>(this)->ListFor(d);
}

void ChartModel::Index(TOperacion* op)
{
    for (int i = 0; i < op->CantDientes(); ++i) {
        const TDiente* d = op->GetDiente(i);
        if (!d) continue;
        auto* list = ListFor(d);
        // The search keeps an operation that holds the same tooth twice from being listed twice
        // under it.
        if (list && std::find(list->begin(), list->end(), op) == list->end()) list->push_back(op);
    }
}

void ChartModel::Unindex(const TOperacion* op)
{
    // Every list, not just those of op's present teeth: a tooth may have been added since.
    for (auto& list : byDiente_) std::erase(list, op);
}

void ChartModel::Reindex(TOperacion* op)
{
    // An operation the chart does not own must not enter the lists, since nothing here would take
    // its pointer out when it dies. For an owned one the entries move to the end, so a tooth's
    // list can differ from the drawing order of ops_.
    if (IndexOf(op) < 0) return;
    Unindex(op);
    Index(op);
}

TOperacion* ChartModel::AddOperacion(const TOperacion& op, qx::TColor background)
{
    // The numbers are copied out first, so the clearing loop below no longer needs op and still
    // works when op is in this chart and is freed on the way.
    std::vector<int> numbers;
    for (int i = 0; i < op.CantDientes(); ++i)
        if (const TDiente* d = op.GetDiente(i)) numbers.push_back(d->getNum());
    if (op.OperationType() == otNinguna) {
        for (int n : numbers) ClearDiente(DienteByNumber(n));
        return nullptr;
    }
    std::unique_ptr<TOperacion> copy = op.ClassType()();
    copy->Assign(op);
    copy->SetBackgroundColor(background);
    // Comes after Assign, so any teeth that brought along are replaced by this chart's own.
    BindByNumber(*copy, numbers);
    TOperacion* raw = copy.get();
    ops_.push_back(std::move(copy));
    Index(raw);
    return raw;
}

TOperacion* ChartModel::Adopt(std::unique_ptr<TOperacion> op)
{
    if (!op) return nullptr;
    // Must precede Index, which files op under the teeth it holds at that moment. The dropped
    // count is ignored here, and op is added even when no tooth is left.
    BindByNumber(*op);
    TOperacion* raw = op.get();
    ops_.push_back(std::move(op));
    Index(raw);
    return raw;
}

void ChartModel::SetOperacion(int i, std::unique_ptr<TOperacion> op)
{
    if (i < 0 || !op) return;
    if (i >= GetOpCount()) {
        Adopt(std::move(op));
        return;
    }
    // The entry is being replaced by itself: ops_ already owns the object, so the argument gives
    // up its claim, or it would delete the object on return.
    if (ops_[i].get() == op.get()) {
        (void)op.release();
        return;
    }
    // The assignment below frees the old operation, so its pointers have to leave the lists first.
    Unindex(ops_[i].get());
    BindByNumber(*op);
    ops_[i] = std::move(op);
    Index(ops_[i].get());
}

bool ChartModel::RemoveOperacion(const TOperacion* op)
{
    const int i = IndexOf(op);
    if (i < 0) return false;
    Unindex(op);
    ops_.erase(ops_.begin() + i);
    return true;
}

bool ChartModel::ClearDiente(const TDiente* d)
{
    const auto* list = ListFor(d);
    if (!list) return false;
    // A copy, because RemoveOperacion erases from the very list that would otherwise be walked.
    const std::vector<TOperacion*> touching = *list;
    for (const TOperacion* op : touching) RemoveOperacion(op);
    return !touching.empty();
}

bool ChartModel::Clear()
{
    const bool had = !ops_.empty();
    // The lists point into ops_, so both are emptied together. This also discards the opaque
    // records, which ClearDiente does not find because loading leaves them unindexed.
    for (auto& list : byDiente_) list.clear();
    ops_.clear();
    return had;
}

void ChartModel::OperacionesDiente(const TDiente* d, std::vector<TOperacion*>& out) const
{
    // Appends to what out already holds. A caller gathering several teeth meets a bridge once for
    // each of its teeth.
    if (const auto* list = ListFor(d)) out.insert(out.end(), list->begin(), list->end());
}

void ChartModel::SetCurrent(TDiente* d)
{
    // The old flag goes off before the new one goes on, so choosing the current tooth again leaves
    // it focused. Null leaves no tooth focused.
    if (current_) current_->SetFocused(false);
    current_ = d;
    if (current_) current_->SetFocused(true);
}

TDiente* ChartModel::Neighbour(const TDiente* d, Direction dir) const
{
    // A null tooth or one from outside the chart has no neighbour, and the result is null.
    const int i = IndexOf(d);
    if (i < 0) return nullptr;
    const int p = d->NumeroDental();
    int j = i;
    using D = Direction;
    // The offsets work on chart indexes and form closed rings. Downwards from 15 (index 3) the
    // path is 45 (27), 55 (32), 85 (47) and back to 15. Positions 6 to 8 have no counterpart in
    // the five-tooth sectors, so they move only between the two eight-tooth rows: up from 18 (0)
    // leads to 48 (24).
    switch (d->SectorBucal()) {
    case 1:
        j = dir == D::Up ? (p > 5 ? i + 24 : i + 44) : dir == D::Down ? i + 24 : dir == D::Left ? (p == 8 ? i + 15 : i - 1) : i + 1;
        break;
    case 2:
        j = dir == D::Up ? (p > 5 ? i + 8 : i + 34) : dir == D::Down ? i + 8 : dir == D::Left ? i - 1 : (p == 8 ? i - 15 : i + 1);
        break;
    case 3:
        j = dir == D::Up ? i - 8 : dir == D::Down ? (p > 5 ? i - 8 : i + 21) : dir == D::Left ? (p == 1 ? i + 15 : i - 1) : i + 1;
        break;
    case 4:
        j = dir == D::Up ? i - 24 : dir == D::Down ? (p > 5 ? i - 24 : i + 5) : dir == D::Left ? i - 1 : (p == 1 ? i - 15 : i + 1);
        break;
    // Sideways, the row ends wrap: left from 55 (index 32) adds 9 and reaches 65 (41), and sector
    // 6 subtracts 9 to return. Crossing the midline needs no special case here, as 51 (36) and 61
    // (37) are adjacent.
    case 5: j = dir == D::Up ? i - 5 : dir == D::Down ? i + 15 : dir == D::Left ? (p == 5 ? i + 9 : i - 1) : i + 1; break;
    case 6: j = dir == D::Up ? i - 21 : dir == D::Down ? i + 5 : dir == D::Left ? i - 1 : (p == 5 ? i - 9 : i + 1); break;
    case 7: j = dir == D::Up ? i - 5 : dir == D::Down ? i - 34 : dir == D::Left ? (p == 1 ? i + 9 : i - 1) : i + 1; break;
    case 8: j = dir == D::Up ? i - 15 : dir == D::Down ? i - 44 : dir == D::Left ? i - 1 : (p == 1 ? i - 9 : i + 1); break;
    default: break;
    }
    TDiente* next = GetDiente(j);
    return next ? next : const_cast<TDiente*>(d);
}

void ChartModel::SetSize(int w, int h)
{
    width_ = w;
    height_ = h;
}

int ChartModel::PartesLateral() const
{
    return sectores_[0]->PartesLateral();
}

void ChartModel::SetPartesLateral(int v)
{
    for (auto& s : sectores_) s->SetPartesLateral(v);
}

int ChartModel::PartesCentro() const
{
    return sectores_[0]->PartesCentro();
}

void ChartModel::SetPartesCentro(int v)
{
    for (auto& s : sectores_) s->SetPartesCentro(v);
}

void ChartModel::PositionSectors(QPoint offset, double scale)
{
    int lw = lineWidth_, gap = sectDist_;
    if (scale != 1.0) {
        lw = Round(lw * scale);
        // A small scale must not make the midline vanish: 2 * 0.2 rounds to 0 and becomes 1.
        if (lw == 0) lw = 1;
        gap = Round(gap * scale);
    }
    // Negative halves would wrap around as unsigned shifts; a chart that small has no room.
    const int sh = std::max(0, (std::max(0, height_ / 2 - gap)) / 2 - lw);
    const int sw = std::max(0, width_ / 2 - lw);
    const int ox = offset.x(), oy = offset.y();
    auto place = [&](int first, int y0, bool deciduous) {
        Rect r{ox, y0, ox + sw, y0 + sh};
        // Five-tooth sectors give up the width of three of eight teeth on their outer side, which
        // keeps them against the midline. For sw = 188 the cut is 3 * 23 = 69.
        const int cut = deciduous ? 3 * (sw / 8) : 0;
        // The cells run clockwise from the top left: right, down, then back to the left edge. This
        // matches the order of the sectors in each group of four.
        for (int k = first; k < first + 4; ++k) {
            Rect cell = r;
            if (r.Left == ox)
                cell.Left += cut;
            else
                cell.Right -= cut;
            sectores_[k]->SetClientRect(cell);
            if (r.Left == ox)
                r = r.Offset(sw + 2 * lw, 0);
            else if (r.Top == y0)
                r = r.Offset(0, sh + 2 * lw);
            else
                r = r.Offset(ox - r.Left, 0);
        }
    };
    place(0, oy, false);
    // Anchored to the bottom edge: with the defaults it starts at 200 - 2 * 48 = 104, while the
    // upper group ends at 96, leaving twice the gap between them.
    place(4, oy + height_ - 2 * (sh + lw), true);
}

// ---- the chart blob --------------------------------------------------------------------

QString ChartBytesToText(QByteArrayView blob)
{
    return QString::fromLatin1(blob);
}

QByteArray ChartTextToBytes(const QString& text)
{
    return text.toLatin1();
}

ChartLoadReport ChartModel::Load(QByteArrayView blob, bool logDamage)
{
    Clear();
    ChartLoadReport report;
    if (blob.size() < kHeaderSize) {
        // An empty oldest-form chart is a zero count; anything else this short is cut.
        const bool emptyOld = blob.size() == 4 && blob == QByteArrayView("\0\0\0\0", 4);
        if (!blob.isEmpty() && !emptyOld) Damage(report, QStringLiteral("faltan bytes en la cabecera"));
    } else {
        const QByteArrayView head = blob.first(kHeaderSize);
        if (head == QByteArrayView(kHeader20)) {
            report.form = ChartLoadReport::Form::Unicode;
            ByteReader in(blob.sliced(kHeaderSize));
            UnicodeLoad(in, report);
        } else if (head == QByteArrayView(kHeader10)) {
            report.form = ChartLoadReport::Form::Ansi;
            ByteReader in(blob.sliced(kHeaderSize));
            AnsiLoad(in, report);
        } else {
            // The oldest form has no header, so anything unrecognised is read from byte 0, where
            // its operation count stands.
            report.form = ChartLoadReport::Form::Binary;
            ByteReader in(blob);
            OldLoad(in, report);
        }
    }
    report.operations = GetOpCount();
    // One message for the whole blob, after every finding has been joined. Repairs are logged
    // separately as they are met, whatever logDamage says.
    if (report.damaged && logDamage)
        DentalLog(QStringLiteral("Odontograma dañado (%1 operaciones leídas): %2").arg(report.operations).arg(report.detail));
    return report;
}

void ChartModel::AddRecord(const QString& record, ChartLoadReport& report)
{
    std::unique_ptr<TOperacion> op = Class()();
    bool ok = !record.isEmpty();
    if (ok) {
        try {
            op->Load(record);
        } catch (const qx::EConvertError&) {
            ok = false;
        }
    }
    // Opaque records enter ops_ too, so this is the record's one-based position in the blob.
    const int n = GetOpCount() + 1;
    if (!ok) {
        // Not indexed, so no tooth leads to it, yet it keeps its place in the order for the next
        // Save.
        op->SetOpaqueRecord(record);
        ++report.opaqueRecords;
        Damage(report, QStringLiteral("registro %1 ilegible, se conserva sin dibujar").arg(n));
        ops_.push_back(std::move(op));
        return;
    }
    // A record none of whose teeth is on the chart would lose them at the next save: it is
    // kept as it was stored, out of the user's reach.
    if (!OnChart(*op)) {
        // Read before the teeth are removed. A record that named no teeth at all is also kept as
        // text, but does not mark the blob as damaged.
        const bool named = op->CantDientes() > 0;
        op->SetCantDientes(0);
        op->SetOpaqueRecord(record);
        ++report.opaqueRecords;
        if (named) Damage(report, QStringLiteral("registro %1 sin dientes del odontograma, se conserva sin dibujar").arg(n));
        ops_.push_back(std::move(op));
        return;
    }
    Repaired(*op, n, report);
    if (hooks_) hooks_->OperationLoaded(*op);
    if (const int dropped = BindByNumber(*op); dropped > 0) {
        report.droppedTeeth += dropped;
        Damage(report, QStringLiteral("registro %1 con dientes fuera del odontograma").arg(n));
    }
    TOperacion* raw = op.get();
    ops_.push_back(std::move(op));
    Index(raw);
}

bool ChartModel::OnChart(const TOperacion& op) const
{
    for (int i = 0; i < op.CantDientes(); ++i)
        if (const TDiente* d = op.GetDiente(i); d && (IndexOf(d) >= 0 || DienteByNumber(d->getNum()))) return true;
    return false;
}

// A repair is counted and logged but does not set damaged: the operation was read whole.
void ChartModel::Repaired(const TOperacion& op, int n, ChartLoadReport& report)
{
    if (op.Repair().isEmpty()) return;
    ++report.repaired;
    DentalLog(QStringLiteral("Odontograma reparado: registro %1, %2").arg(n).arg(op.Repair()));
}

void ChartModel::LoadRecords(ByteReader& in, ChartLoadReport& report, int unit, QString (*decode)(QByteArrayView))
{
    // Lengths count characters, so unit turns them into bytes: at two bytes each, "00000120" takes
    // 16 bytes and announces 240 more.
    const int countBytes = 8 * unit;
    while (!in.AtEnd()) {
        QByteArrayView bytes;
        if (!in.Read(countBytes, bytes)) {
            Damage(report, QStringLiteral("longitud cortada al final"));
            return;
        }
        const qint64 n = CountOf(decode(bytes));
        if (n < 0) {
            // The reader starts after the header and has already passed the length, hence the
            // correction: for the first record of two-byte text, 17 + 16 - 16 = 17.
            Damage(report, QStringLiteral("longitud no numérica en el byte %1").arg(kHeaderSize + in.Pos() - countBytes));
            return;
        }
        // Once a length is wrong, the start of the next record is unknown, so reading stops here
        // and the records already added stay.
        if (n * unit > in.Left()) {
            Damage(report, QStringLiteral("registro de %1 caracteres cortado").arg(n));
            return;
        }
        in.Read(n * unit, bytes);
        AddRecord(decode(bytes), report);
    }
}

void ChartModel::UnicodeLoad(ByteReader& in, ChartLoadReport& report)
{
    LoadRecords(in, report, 2, &FromUtf16LE);
}

void ChartModel::AnsiLoad(ByteReader& in, ChartLoadReport& report)
{
    LoadRecords(in, report, 1, &FromWindows1252);
}

void ChartModel::OldLoad(ByteReader& in, ChartLoadReport& report)
{
    std::int32_t count = 0;
    if (!in.ReadInt32(count) || count < 0) {
        Damage(report, QStringLiteral("cantidad de operaciones no válida"));
        return;
    }
    // No reservation from the stored count: each operation must be read whole first.
    for (std::int32_t i = 0; i < count; ++i) {
        auto op = std::make_unique<TOperacion>();
        if (!op->OldLoad(in)) {
            Damage(report, QStringLiteral("operación %1 de %2 cortada o no válida").arg(i + 1).arg(count));
            return;
        }
        std::vector<TDiente*> teeth;
        int dropped = 0;
        for (int t = 0; t < op->CantDientes(); ++t) {
            // In this form getNum() holds a chart index, not a tooth number: 8 means tooth 21.
            // BindByNumber would misread it, so the lookup goes through GetDiente.
            if (TDiente* mine = GetDiente(op->GetDiente(t)->getNum()))
                teeth.push_back(mine);
            else
                ++dropped;
        }
        Repaired(*op, i + 1, report);
        report.droppedTeeth += dropped;
        if (teeth.empty()) {
            // A stored index is no tooth number, so the index itself has no place in the
            // newer record; everything else of the operation is kept, out of the user's reach.
            const bool named = op->CantDientes() > 0;
            op->SetCantDientes(0);
            QString record;
            op->Save(record);
            op->SetOpaqueRecord(record);
            ++report.opaqueRecords;
            if (named) Damage(report, QStringLiteral("operación %1 sin dientes del odontograma, se conserva sin dibujar").arg(i + 1));
            ops_.push_back(std::move(op));
            continue;
        }
        if (hooks_) hooks_->OperationLoaded(*op);
        if (dropped > 0) Damage(report, QStringLiteral("operación %1 con dientes fuera del odontograma").arg(i + 1));
        // The chart's teeth were collected above, so the placeholders that carried the indexes can
        // go now.
        op->SetCantDientes(0);
        for (TDiente* d : teeth) op->SetDiente(op->CantDientes(), d);
        TOperacion* raw = op.get();
        ops_.push_back(std::move(op));
        Index(raw);
    }
}

QByteArray ChartModel::Save()
{
    QByteArray out(kHeader20, kHeaderSize);
    for (const auto& op : ops_) {
        if (hooks_ && hooks_->LeaveOut(*op)) continue;
        QString record;
        if (op->IsOpaque())
            record = op->OpaqueRecord();
        else
            op->Save(record);
        // The length field has eight digits; a longer number would not be cut by the padding and
        // would shift everything after it.
        if (record.size() > 99999999)
            throw qx::EConvertError(QStringLiteral("Un registro de %1 caracteres no cabe en el odontograma").arg(record.size()));
        // QString::size() counts UTF-16 units, two bytes each, which is what LoadRecords
        // multiplies by. A record of 120 gets "00000120".
        out += ToUtf16LE(QString::number(record.size()).rightJustified(8, u'0'));
        out += ToUtf16LE(record);
    }
    return out;
}

}  // namespace qx::dental
