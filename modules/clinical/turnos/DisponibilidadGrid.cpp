/*
 * Shows appointment availability as a table with one column per day and one row per distinct start
 * time. Reset reads the row times first and then the cells, because refreshDays can only place a
 * slot on a row that exists. Cells live in a list sorted by absolute minute, which the model, the
 * delegate and the selection getters read through entryAt. Changes pass through keepSelection,
 * which puts the cursor back on the same day and time. Notices of changed days are collected and
 * handled later from the event loop.
 */
#include "modules/clinical/turnos/DisponibilidadGrid.h"

#include "modules/clinical/turnos/DispSpans.h"
#include "modules/clinical/turnos/UEDisponibilidad.h"
#include "modules/clinical/turnos/UETurno.h"

#include "framework/core/UEntityBroker.h"

#include "platform/core/DateTimeFormat.h"
#include "platform/core/FormatSettings.h"
#include "platform/db/SqlStatement.h"
#include "platform/db/Transaction.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QMap>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <algorithm>
#include <cmath>

using namespace qx;

namespace {

// Days before today that the grid still loads; SetStartDate swaps an older date for today.
constexpr int kLookBack = 180;

QDate dayOf(qint64 momento) { return DateTimeOrigin().addDays(momento / 1440); }

}  // namespace

// One sortable number for day and minute: 09:30 on the second day after the origin is 2 * 1440 +
// 570 = 3450. The day count is widened to 64 bits before the multiplication.
qint64 MomentoDe(const QDate& dia, int minuto) { return qint64(DateTimeOrigin().daysTo(dia)) * 1440 + minuto; }

// ---------------------------------------------------------------------------------------------
// Cell list

void TDisponibilidadList::Add(RDisponibilidadEntry entry)
{
    // Entries arriving in ascending order are simply appended; others go to their sorted place,
    // behind entries of the same moment. Delete and Find use binary search and depend on this
    // order.
    if (FItems.empty() || FItems.back().momento <= entry.momento) {
        FItems.push_back(std::move(entry));
        return;
    }
    auto pos = std::upper_bound(FItems.begin(), FItems.end(), entry.momento,
                                [](qint64 m, const RDisponibilidadEntry& e) { return m < e.momento; });
    FItems.insert(pos, std::move(entry));
}

void TDisponibilidadList::Delete(const QDate& dia)
{
    // The range is half open, from this midnight up to the next, so an entry at 00:00 of the
    // following day survives.
    const qint64 desde = MomentoDe(dia, 0), hasta = desde + 1440;
    auto lo = std::lower_bound(FItems.begin(), FItems.end(), desde,
                               [](const RDisponibilidadEntry& e, qint64 m) { return e.momento < m; });
    auto hi = std::lower_bound(lo, FItems.end(), hasta, [](const RDisponibilidadEntry& e, qint64 m) { return e.momento < m; });
    FItems.erase(lo, hi);
}

const RDisponibilidadEntry* TDisponibilidadList::Find(qint64 momento) const
{
    auto it = std::lower_bound(FItems.begin(), FItems.end(), momento,
                               [](const RDisponibilidadEntry& e, qint64 m) { return e.momento < m; });
    // The pointer refers into the list itself, so it must not be kept across Add, Delete or Clear.
    return it != FItems.end() && it->momento == momento ? &*it : nullptr;
}

// Two or more non-empty groups give Split; a single one gives its own mode, and none gives Unused.
TModoCelda ModoCelda(bool disponibles, bool entregados, bool superpuestos)
{
    if (disponibles) return entregados || superpuestos ? TModoCelda::Split : TModoCelda::Available;
    if (entregados) return superpuestos ? TModoCelda::Split : TModoCelda::Used;
    return superpuestos ? TModoCelda::Overlap : TModoCelda::Unused;
}

QColor ColorEnPaleta(TColor color, const QPalette& p)
{
    if (!IsSystemColor(color)) return ToQColor(color);
    // The low byte of a system colour selects the palette role, so the grid follows the palette it
    // is given. Indexes without a role here fall back to ToQColor.
    switch (color & 0xFF) {
    case 5: return p.color(QPalette::Base);                              // clWindow
    case 8: return p.color(QPalette::Text);                              // clWindowText
    case 13: return p.color(QPalette::Highlight);                        // clHighlight
    case 14: return p.color(QPalette::HighlightedText);                  // clHighlightText
    case 15: return p.color(QPalette::Button);                           // clBtnFace
    case 16: return p.color(QPalette::Dark);                             // clBtnShadow
    case 17: return p.color(QPalette::Disabled, QPalette::Text);         // clGrayText
    case 18: return p.color(QPalette::ButtonText);                       // clBtnText
    case 20: return p.color(QPalette::Light);                            // clBtnHighlight
    case 12: return p.color(QPalette::Mid);                              // clAppWorkSpace
    default: return ToQColor(color);
    }
}

// ---------------------------------------------------------------------------------------------
// Model and painting

TDisponibilidadModel::TDisponibilidadModel(TDisponibilidadGrid* grid) : QAbstractTableModel(grid), FGrid(grid) {}

// A table has no child rows, so a valid parent yields 0, as Qt's model contract asks of flat
// models.
int TDisponibilidadModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(FGrid->FHoras.size()); }

int TDisponibilidadModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : FGrid->FNumDays; }

QVariant TDisponibilidadModel::data(const QModelIndex& index, int role) const
{
    // The model serves only the tooltip, with the names of the three groups one per line; the
    // cell's visible text is drawn by the delegate.
    if (role != Qt::ToolTipRole) return {};
    const RDisponibilidadEntry* e = FGrid->entryAt(index.row(), index.column());
    if (!e) return {};
    return (e->disponibles + e->entregados + e->superpuestos).join(QLatin1Char('\n'));
}

QVariant TDisponibilidadModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role == Qt::BackgroundRole) return ColorEnPaleta(FGrid->FixedColor, FGrid->palette());
    if (role != Qt::DisplayRole) return {};
    if (orientation == Qt::Horizontal)
        return FormatDateTime(GlobalFormatSettings()->ShortDateFormat, FromQDate(FGrid->FStDate.addDays(section)));
    // Qt may ask for a section beyond the present rows, so the index is checked before FHoras is
    // read. Minute 545 becomes "09:05".
    if (section < 0 || section >= FGrid->FHoras.size()) return {};
    const int m = FGrid->FHoras[section];
    return QStringLiteral("%1:%2").arg(m / 60, 2, 10, QLatin1Char('0')).arg(m % 60, 2, 10, QLatin1Char('0'));
}

class TDisponibilidadDelegate : public QStyledItemDelegate {
public:
    explicit TDisponibilidadDelegate(TDisponibilidadGrid* grid) : QStyledItemDelegate(grid), FGrid(grid) {}

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QPalette& pal = FGrid->palette();
        const RDisponibilidadEntry* e = FGrid->entryAt(index.row(), index.column());
        // A null entry makes all three flags false, so the Unused case is chosen and the other
        // cases can use e without a check.
        const bool d = e && !e->disponibles.isEmpty(), u = e && !e->entregados.isEmpty(), s = e && !e->superpuestos.isEmpty();
        const QRect r = option.rect;
        auto fill = [&](const QRect& area, TColor c) { p->fillRect(area, ColorEnPaleta(c, pal)); };
        auto write = [&](const QRect& area, const QStringList& names, TColor fondo) {
            const QColor bg = ColorEnPaleta(fondo, pal);
            // Lightness runs from 0 to 255; a background in the darker half gets white text, a
            // lighter one the palette's text colour.
            p->setPen(bg.lightness() < 128 ? QColor(Qt::white) : pal.color(QPalette::Text));
            p->drawText(area.adjusted(2, 2, -2, -2), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, names.join(QLatin1Char('\n')));
        };
        p->save();
        switch (ModoCelda(d, u, s)) {
        case TModoCelda::Unused: fill(r, FGrid->UnusedColor); break;
        case TModoCelda::Used:
            fill(r, FGrid->UsedColor);
            write(r, e->entregados, FGrid->UsedColor);
            break;
        case TModoCelda::Split: {
            const QRect top(r.left(), r.top(), r.width(), r.height() / 2);
            // The lower half takes the remainder, so an odd height leaves no unpainted line: 37
            // splits into 18 and 19.
            const QRect bottom(r.left(), r.top() + r.height() / 2, r.width(), r.height() - r.height() / 2);
            fill(top, clWindow);
            write(top, e->disponibles, clWindow);
            fill(bottom, FGrid->UsedColor);
            write(bottom, e->entregados, FGrid->UsedColor);
            break;
        }
        case TModoCelda::Overlap:
            fill(r, FGrid->OverlappedColor);
            write(r, e->superpuestos, FGrid->OverlappedColor);
            break;
        case TModoCelda::Available:
            fill(r, FGrid->AvailableColor);
            write(r, e->disponibles, FGrid->AvailableColor);
            break;
        }
        if (option.state & QStyle::State_HasFocus) {
            p->setPen(QPen(pal.color(QPalette::Text), 1, Qt::DotLine));
            // drawRect with a one-pixel pen reaches one pixel past the rectangle's width and
            // height, so both are reduced to keep the frame inside the cell.
            p->drawRect(r.adjusted(0, 0, -1, -1));
        }
        p->restore();
    }

private:
    TDisponibilidadGrid* FGrid;
};

// The top-left cell: the day caption at the top right, the hour caption at the bottom left,
// and three diagonal lines between them.
class TDisponibilidadCorner : public QWidget {
public:
    explicit TDisponibilidadCorner(TDisponibilidadGrid* grid) : QWidget(grid), FGrid(grid) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        const QPalette& pal = FGrid->palette();
        const QRect r = rect();
        p.fillRect(r, ColorEnPaleta(FGrid->FixedColor, pal));
        if (FGrid->SplitLabel()) {
            p.setPen(pal.color(QPalette::ButtonText));
            p.drawLine(r.left() + 2, r.top(), r.right() - 2, r.bottom());
            p.setPen(pal.color(QPalette::Light));
            p.drawLine(r.left(), r.top(), r.right() - 4, r.bottom());
            p.setPen(pal.color(QPalette::Dark));
            p.drawLine(r.left() + 4, r.top(), r.right(), r.bottom());
        }
        p.setPen(pal.color(QPalette::ButtonText));
        p.drawText(r.adjusted(2, 2, -2, -2), Qt::AlignRight | Qt::AlignTop, FGrid->DayLabel());
        p.drawText(r.adjusted(2, 2, -2, -2), Qt::AlignLeft | Qt::AlignBottom, FGrid->HourLabel());
    }

private:
    TDisponibilidadGrid* FGrid;
};

// ---------------------------------------------------------------------------------------------
// Grid

std::function<QDate()>& TDisponibilidadGrid::Today()
{
    // One function shared by all grids, returned by reference so that a caller can set its own
    // source for the current date. While it is empty, today() uses turnos::Now().
    static std::function<QDate()> f;
    return f;
}

QDate TDisponibilidadGrid::today() const
{
    if (const auto& f = Today()) return f();
    return ToQDate(turnos::Now());
}

TDisponibilidadGrid::TDisponibilidadGrid(QWidget* parent) : QTableView(parent)
{
    setObjectName(QStringLiteral("DisponibilidadGrid"));
    // Set before the model is attached, since the model computes its headers and cells from this
    // date.
    FStDate = today();
    FModel = new TDisponibilidadModel(this);
    setModel(FModel);
    setItemDelegate(new TDisponibilidadDelegate(this));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The arrows move between cells; Tab goes on to the window's next control.
    setTabKeyNavigation(false);
    setCornerButtonEnabled(false);
    horizontalHeader()->setDefaultSectionSize(110);
    verticalHeader()->setDefaultSectionSize(36);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    verticalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    // Room in the corner for both captions on either side of the split lines.
    const QFontMetrics fm(font());
    horizontalHeader()->setMinimumHeight(2 * fm.height() + 8);
    verticalHeader()->setMinimumWidth(fm.horizontalAdvance(FEjeHora + FEjeDia) + 16);
    // Created before the header signals are connected, because their handlers call placeCorner,
    // which uses FCorner unchecked.
    FCorner = new TDisponibilidadCorner(this);
    connect(horizontalHeader(), &QHeaderView::sectionResized, this,
            [this](int i, int, int n) { sectionResized(Qt::Horizontal, i, n); });
    connect(verticalHeader(), &QHeaderView::sectionResized, this,
            [this](int i, int, int n) { sectionResized(Qt::Vertical, i, n); });
    connect(horizontalHeader(), &QHeaderView::geometriesChanged, this, [this] { placeCorner(); });
    connect(verticalHeader(), &QHeaderView::geometriesChanged, this, [this] { placeCorner(); });
    FHoras = {12 * 60};
    if (turnos::GenerationNotifier* n = turnos::Notifier()) {
        FNotifier = n;
        // The handler captures this, so the destructor has to remove it; FHandler is kept for that
        // purpose.
        FHandler = n->addHandler([this](const QList<QDate>& dias) { daysChanged(dias); });
    }
    // Starts on today, loaded.
    Reset();
}

TDisponibilidadGrid::~TDisponibilidadGrid()
{
    if (FNotifier) FNotifier->removeHandler(FHandler);
    // Entities go back only if the broker they came from is still the current one. Otherwise
    // FBroker is not touched, as it may no longer exist.
    if (FBroker && FBroker == EntityBroker()) {
        if (FDisponibilidad) FBroker->releaseEntity(FDisponibilidad);
        if (FPrestador) FBroker->releaseEntity(FPrestador);
    }
}

TEntidadDisponibilidadTurno* TDisponibilidadGrid::Disponibilidad()
{
    if (!FTriedEntities) {
        // Set before the lookup, so a failed attempt is not repeated either. The constructor
        // already gets here through Reset, so the broker must be in place before a grid is
        // created.
        FTriedEntities = true;
        FBroker = EntityBroker();
        if (FBroker && FBroker->EntityExists(TEntidadDisponibilidadTurno::Clase()))
            FDisponibilidad = FBroker->getEntity(TEntidadDisponibilidadTurno::Clase(), TEntityType::etOther);
        if (FBroker && FBroker->EntityExists(QStringLiteral("Prestador")))
            FPrestador = FBroker->getEntity(QStringLiteral("Prestador"), TEntityType::etMain);
    }
    // Gives null when there is no entity or when it is of another class; callers have to check for
    // that.
    return dynamic_cast<TEntidadDisponibilidadTurno*>(FDisponibilidad.data());
}

TDataEntity* TDisponibilidadGrid::Prestador()
{
    // Called for its side effect: the shared one-time lookup also fills FPrestador.
    Disponibilidad();
    return FPrestador;
}

void TDisponibilidadGrid::SetColors(TColor unused, TColor available, TColor used, TColor overlapped, TColor fixed)
{
    UnusedColor = unused;
    AvailableColor = available;
    UsedColor = used;
    OverlappedColor = overlapped;
    FixedColor = fixed;
    // Item views and headers paint on their viewports, so those need the update rather than the
    // widgets themselves.
    viewport()->update();
    FCorner->update();
    horizontalHeader()->viewport()->update();
    verticalHeader()->viewport()->update();
}

void TDisponibilidadGrid::SetDayLabel(const QString& v)
{
    if (v == FEjeDia) return;
    FEjeDia = v;
    FCorner->update();
}

void TDisponibilidadGrid::SetHourLabel(const QString& v)
{
    if (v == FEjeHora) return;
    FEjeHora = v;
    FCorner->update();
}

void TDisponibilidadGrid::SetSplitLabel(bool v)
{
    if (v == FDivision) return;
    FDivision = v;
    FCorner->update();
}

const RDisponibilidadEntry* TDisponibilidadGrid::entryAt(int row, int column) const
{
    // An invalid index has row and column -1 and ends here, so the selection getters can pass
    // currentIndex() on without a check.
    if (row < 0 || row >= FHoras.size() || column < 0 || column >= FNumDays) return nullptr;
    return FCellData.Find(MomentoDe(FStDate.addDays(column), FHoras[row]));
}

QDate TDisponibilidadGrid::SelectedDate() const
{
    const QModelIndex i = currentIndex();
    return i.isValid() ? FStDate.addDays(i.column()) : QDate();
}

int TDisponibilidadGrid::SelectedTime() const
{
    const QModelIndex i = currentIndex();
    // -1 stands for no selection, since 0 is a real time, midnight. The row is also checked
    // against FHoras, which can shrink on a reload.
    return i.isValid() && i.row() < FHoras.size() ? FHoras[i.row()] : -1;
}

namespace {
// The first name of the first list that has one; "-" (no provider) counts as none.
void firstOf(const RDisponibilidadEntry* e, QString& name, int& dni)
{
    name.clear();
    dni = 0;
    if (!e) return;
    for (const auto& [names, dnis] : {std::pair{&e->disponibles, &e->dniDisponibles}, std::pair{&e->entregados, &e->dniEntregados},
                                      std::pair{&e->superpuestos, &e->dniSuperpuestos}}) {
        // Only empty lists are skipped. The first filled one decides, even if it starts with "-":
        // the name then stays empty and the later lists are not consulted.
        if (names->isEmpty()) continue;
        if (names->first() != QLatin1String("-")) {
            name = names->first().trimmed();
            // The two lists run in parallel, so index 0 belongs to the first name; value() gives 0
            // if the number list is empty.
            dni = dnis->value(0);
        }
        return;
    }
}
}  // namespace

QString TDisponibilidadGrid::SelectedPrestador() const
{
    QString name;
    int dni = 0;
    firstOf(entryAt(currentIndex().row(), currentIndex().column()), name, dni);
    return name;
}

int TDisponibilidadGrid::SelectedPrestadorDNI() const
{
    QString name;
    int dni = 0;
    firstOf(entryAt(currentIndex().row(), currentIndex().column()), name, dni);
    return dni;
}

// Returns every available provider, one per line. A cell without available ones gives just the
// single name that firstOf finds among the delivered or overlapped.
QString TDisponibilidadGrid::SelectedPrestadores() const
{
    const RDisponibilidadEntry* e = entryAt(currentIndex().row(), currentIndex().column());
    if (!e) return {};
    if (!e->disponibles.isEmpty()) {
        const QString all = e->disponibles.join(QLatin1Char('\n')).trimmed();
        return all == QLatin1String("-") ? QString() : all;
    }
    return SelectedPrestador();
}

bool TDisponibilidadGrid::SelectMoment(const QDate& dia, int minuto)
{
    const int col = int(FStDate.daysTo(dia));
    // The minute must equal a row's time exactly. With rows at 540 and 570, asking for 555 finds
    // nothing, clears the selection and returns false.
    const int row = int(FHoras.indexOf(minuto));
    if (col < 0 || col >= FNumDays || row < 0) {
        selectionModel()->clear();
        setCurrentIndex(QModelIndex());
        return false;
    }
    setCurrentIndex(FModel->index(row, col));
    return true;
}

void TDisponibilidadGrid::keepSelection(const std::function<void()>& change)
{
    // The cursor is remembered as day and minute, not as row and column, because the change may
    // move both. If 10:00 was row 4 and is row 2 after a reload, it is found there; if that time
    // or day has gone, nothing stays selected.
    const QDate dia = SelectedDate();
    const int minuto = SelectedTime();
    change();
    if (dia.isValid() && minuto >= 0)
        SelectMoment(dia, minuto);
    else
        setCurrentIndex(QModelIndex());
    // Called after each pass, whether or not the selection could be restored.
    if (OnRefreshed) OnRefreshed();
}

void TDisponibilidadGrid::SetStartDate(const QDate& d)
{
    if (!d.isValid() || d == FStDate) return;
    const QDate hoy = today();
    // A date beyond the look-back limit is not refused but replaced by today, so SelectedDate may
    // then refer to other days than the caller asked for.
    FStDate = d < hoy.addDays(-kLookBack) ? hoy : d;
    Reset();
}

void TDisponibilidadGrid::SetNumDays(int n)
{
    if (n < 1 || n == FNumDays) return;
    keepSelection([&] {
        // While this is set, a RefreshData call arriving in between skips VerificarActuales.
        FInRefresh = true;
        const int old = FNumDays;
        FModel->changed();  // the model reads the new count
        // Must be set before refreshDays, which drops days outside the visible range and would
        // otherwise discard the added ones.
        FNumDays = n;
        FModel->changed();
        if (FStDate >= today().addDays(-kLookBack)) {
            // Only the difference is handled. Going from 10 days to 7 removes the cells of offsets
            // 7 to 9; going from 7 to 10 loads those three and leaves the rest alone.
            for (int i = n; i < old; ++i) FCellData.Delete(FStDate.addDays(i));
            QList<QDate> added;
            for (int i = old; i < n; ++i) added << FStDate.addDays(i);
            refreshDays(added, true);
        }
        FInRefresh = false;
    });
    viewport()->update();
}

void TDisponibilidadGrid::Reset()
{
    // With a start this far back nothing is reloaded, and OnRefreshed is not called.
    if (FStDate <= today().addDays(-kLookBack)) return;
    keepSelection([this] {
        // Has to come before refreshDays, which matches each slot against the row times loaded
        // here.
        loadHoras();
        FInRefresh = true;
        FCellData.Clear();
        QList<QDate> all;
        for (int i = 0; i < FNumDays; ++i) all << FStDate.addDays(i);
        refreshDays(all, true);
        FInRefresh = false;
    });
    viewport()->update();
}

// Reloads the cells of all visible days but keeps the present rows; Reset is the one that also
// rereads the times.
void TDisponibilidadGrid::RefreshAll()
{
    keepSelection([this] {
        FInRefresh = true;
        FCellData.Clear();
        QList<QDate> all;
        for (int i = 0; i < FNumDays; ++i) all << FStDate.addDays(i);
        refreshDays(all, true);
        FInRefresh = false;
    });
}

void TDisponibilidadGrid::RefreshData(const QDate& dia)
{
    // A day outside the visible range returns before keepSelection, so OnRefreshed is not called
    // for it.
    if (dia < FStDate || dia > FStDate.addDays(FNumDays - 1)) return;
    keepSelection([&] { refreshDays({dia}, !FInRefresh); });
}

void TDisponibilidadGrid::loadHoras()
{
    // The set removes duplicates and sorts; refreshDays searches FHoras by bisection and needs
    // that order.
    std::set<int> horas;
    if (TEntidadDisponibilidadTurno* d = Disponibilidad()) {
        d->Close();
        d->SetSortGroup(0);
        d->FilterRange(FromQDate(FStDate), FromQDate(FStDate) + FNumDays);
        if (!d->Active()) d->Open();
        const Field& ini = d->Query->FieldByName(QStringLiteral("INICIO"));
        for (d->Query->First(); !d->Query->Eof(); d->Query->Next()) horas.insert(turnos::MinuteOfDay(ini.AsDateTime()));
    }
    FModel->changed();
    // Tells real rows from the 12:00 filler row that keeps the table from being empty. daysChanged
    // uses it to decide whether the times must be read again.
    FHasHoras = !horas.empty();
    FHoras = FHasHoras ? QList<int>(horas.begin(), horas.end()) : QList<int>{12 * 60};
    FModel->changed();
}

// Rebuilds the cells of the given days: clips them to the visible range, removes their old
// entries, groups the slot rows by cell and adds one entry per cell. Without the availability
// entity or a visible day it returns and leaves the cells as they are.
void TDisponibilidadGrid::refreshDays(const QList<QDate>& dias, bool verificar)
{
    TEntidadDisponibilidadTurno* d = Disponibilidad();
    if (!d) return;
    const QDate last = FStDate.addDays(FNumDays - 1);
    std::set<QDate> wanted;
    for (const QDate& dia : dias)
        if (dia >= FStDate && dia <= last) wanted.insert(dia);
    if (wanted.empty()) return;
    if (verificar) d->VerificarActuales();
    // Names by DNI, read afresh on each pass. If either field is missing the map stays empty, and
    // the lookups below give empty names.
    QMap<int, QString> nombres;
    TDataEntity* p = Prestador();
    if (p) {
        p->Close();
        p->Open();
        const Field* dni = p->Query->FindField(QStringLiteral("DNI"));
        const Field* nombre = p->Query->FindField(QStringLiteral("NombreCompleto"));
        for (p->Query->First(); dni && nombre && !p->Query->Eof(); p->Query->Next()) nombres.insert(dni->AsInteger(), nombre->AsString());
    }
    // Old entries go first, because Add does not replace an entry of the same moment. A day that
    // no longer has slots thus ends up empty.
    for (const QDate& dia : wanted) FCellData.Delete(dia);
    struct Fila {
        int prestador, entregado;
    };
    // The counts as they stand now, of those days only (and of the provider filtered, if any).
    const int filtro = d->FiltroPrestador();
    SqlStatement st(d->Query->GetDatabase(), d->Query->GetTransaction());
    st.SetSQL({QStringLiteral("SELECT Dia, Inicio, Prestador, Entregado FROM DisponibilidadT WHERE Dia >= :Desde AND Dia <= :Hasta"),
               filtro > 0 ? QStringLiteral("AND Prestador = :Prestador") : QString(), QStringLiteral("ORDER BY Dia, Inicio")});
    // The set is ordered, so its first and last elements bound the query. Days between them that
    // were not asked for are read too and skipped in the loop: for the 3rd and the 7th, rows of
    // the 4th to 6th are dropped.
    st.ParamByName(QStringLiteral("Desde")).SetAsDateTime(FromQDate(*wanted.begin()));
    st.ParamByName(QStringLiteral("Hasta")).SetAsDateTime(FromQDate(*wanted.rbegin()));
    if (filtro > 0) st.ParamByName(QStringLiteral("Prestador")).SetAsInteger(filtro);
    Transaction* tr = d->Query->GetTransaction();
    // A transaction that is already running is used as it is; a new one starts only when there is
    // none.
    if (tr && !tr->InTransaction()) tr->StartTransaction();
    std::map<qint64, std::vector<Fila>> celdas;
    for (st.ExecQuery(); !st.Eof(); st.Next()) {
        const QDate dia = ToQDate(st.Field(0).AsDateTime());
        if (!wanted.count(dia)) continue;
        // The row time at or just before the slot's start (within one minute).
        const int m = turnos::MinuteOfDay(st.Field(1).AsDateTime());
        // With rows at 540 and 570, a slot at 571 searches from 570 and takes that row. A slot at
        // 569 also lands on 570, but that lies after its start, so the slot is left out.
        auto it = std::lower_bound(FHoras.begin(), FHoras.end(), m - 1);
        if (it == FHoras.end() || *it > m) continue;
        celdas[MomentoDe(dia, *it)].push_back({st.Field(2).AsInteger(), st.Field(3).AsInteger()});
    }
    st.Close();
    for (auto& [momento, filas] : celdas) {
        RDisponibilidadEntry e;
        e.momento = momento;
        for (const Fila& f : filas) {
            // The sign of Entregado picks the group: 0 is available, negative is overlapped,
            // positive is delivered. The number list is chosen by the same test, so both lists
            // stay parallel.
            QStringList& names = f.entregado == 0 ? e.disponibles : f.entregado < 0 ? e.superpuestos : e.entregados;
            QList<int>& dnis = f.entregado == 0 ? e.dniDisponibles : f.entregado < 0 ? e.dniSuperpuestos : e.dniEntregados;
            if (!p || f.prestador == 0) {
                // Without a provider to name, a single "-" replaces what this group had collected,
                // and the remaining rows of the cell are not read. firstOf and SelectedPrestadores
                // treat that mark as no provider.
                names = {QStringLiteral("-")};
                dnis = {0};
                break;
            }
            names << nombres.value(f.prestador);
            dnis << f.prestador;
        }
        FCellData.Add(std::move(e));
    }
    // Runs over the requested days rather than the cells found, so a day that has just become
    // empty is announced to the model too.
    for (const QDate& dia : wanted) {
        FRefreshes[dia]++;
        FModel->cellsChanged(int(FStDate.daysTo(dia)));
    }
}

void TDisponibilidadGrid::daysChanged(const QList<QDate>& dias)
{
    // Called under the changed-days lock: only mark; the refresh (which takes the module
    // lock) runs after the handler returned.
    const bool scheduled = !FPendientes.empty();
    // If the set already held days, a call is queued and will take these along, so a burst of
    // notices leads to one refresh.
    for (const QDate& d : dias) FPendientes.insert(d);
    if (scheduled) return;
    // Passing this as context makes Qt drop the queued call if the grid is destroyed before it
    // runs.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Copied and cleared before the refresh, so that days reported while it runs schedule
            // a new call instead of being lost.
            const QList<QDate> dias(FPendientes.begin(), FPendientes.end());
            FPendientes.clear();
            // With only the filler row the changed slots would have no rows of their own, so the
            // times are loaded as well.
            if (!FHasHoras) {
                Reset();
                return;
            }
            keepSelection([&] { refreshDays(dias, false); });
        },
        Qt::QueuedConnection);
}

void TDisponibilidadGrid::sectionResized(Qt::Orientation o, int, int newSize)
{
    if (FInSizing || !(QGuiApplication::keyboardModifiers() & Qt::ControlModifier)) return;
    // resizeSection emits sectionResized again, which leads back here; the flag stops that
    // recursion. Only a resize with Ctrl held is carried over to all sections.
    FInSizing = true;
    QHeaderView* h = o == Qt::Horizontal ? horizontalHeader() : verticalHeader();
    // The default size is set as well, so that sections added later, for instance by SetNumDays,
    // match the others.
    h->setDefaultSectionSize(newSize);
    for (int i = 0; i < h->count(); ++i) h->resizeSection(i, newSize);
    FInSizing = false;
}

void TDisponibilidadGrid::placeCorner()
{
    const int f = frameWidth();
    // The corner is a child of the grid, not of its viewport, so it is placed in the grid's own
    // coordinates, just inside the frame. raise() keeps it above the sibling widgets.
    FCorner->setGeometry(f, f, verticalHeader()->width(), horizontalHeader()->height());
    FCorner->raise();
}

void TDisponibilidadGrid::resizeEvent(QResizeEvent* e)
{
    // The base class goes first, so that the corner is measured against headers already laid out
    // for the new size.
    QTableView::resizeEvent(e);
    placeCorner();
}

void TDisponibilidadGrid::showEvent(QShowEvent* e)
{
    QTableView::showEvent(e);
    placeCorner();
}
