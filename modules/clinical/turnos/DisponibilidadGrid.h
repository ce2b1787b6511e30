#pragma once
// TDisponibilidadGrid: the availability of a run of days at a glance. Column c (1 to NumDays)
// is day StartDate + c - 1, each row one distinct slot time of those days; a cell lists the
// providers whose slot at that moment is free, taken, or overlapped and not yet counted, in
// five modes (unused, used, split, overlap, available). Days that the workers generate or
// count repaint on their own, and the selected day and time survive every refresh.
//
// TDisponibilidadList: the cells' entries, in ascending order of their moment (whole minutes
// since the epoch, so finding one is exact).

#include "modules/clinical/turnos/UDispWorkers.h"

#include "platform/core/Color.h"
#include "platform/core/DateTime.h"

#include <QAbstractTableModel>
#include <QPointer>
#include <QMap>
#include <QStringList>
#include <QTableView>
#include <functional>
#include <set>
#include <vector>

class TDataEntity;
class TEntidadDisponibilidadTurno;
class TEntityBroker;
class TDisponibilidadGrid;

// One cell: the providers free, taken and overlapped at that moment (names, "-" for slots
// that carry no provider) and the numbers beside the names.
struct RDisponibilidadEntry {
    qint64 momento = 0;  // minutes since 30/12/1899
    QStringList disponibles, entregados, superpuestos;
    QList<int> dniDisponibles, dniEntregados, dniSuperpuestos;
};

class TDisponibilidadList {
public:
    // Kept in order: appended when not earlier than the last, else after the last entry not
    // later than it.
    void Add(RDisponibilidadEntry entry);
    // Removes every entry of that day.
    void Delete(const QDate& dia);
    // The entry of exactly that moment; nullptr when there is none.
    const RDisponibilidadEntry* Find(qint64 momento) const;
    void Clear() { FItems.clear(); }
    int Count() const { return int(FItems.size()); }
    const RDisponibilidadEntry& at(int i) const { return FItems[std::size_t(i)]; }

private:
    std::vector<RDisponibilidadEntry> FItems;
};

// Minutes since the epoch of a day and a minute of that day.
qint64 MomentoDe(const QDate& dia, int minuto);

// The five ways a cell is painted, by which of its three lists hold names.
enum class TModoCelda { Unused, Used, Split, Overlap, Available };
TModoCelda ModoCelda(bool disponibles, bool entregados, bool superpuestos);

// A 32-bit colour as this widget's palette shows it (system colours through the palette).
QColor ColorEnPaleta(qx::TColor color, const QPalette& palette);

class TDisponibilidadModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TDisponibilidadModel(TDisponibilidadGrid* grid);
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    void changed() { beginResetModel(), endResetModel(); }
    void cellsChanged(int column) { emit dataChanged(index(0, column), index(rowCount() - 1, column)); }

private:
    TDisponibilidadGrid* FGrid;
};

class TDisponibilidadGrid : public QTableView {
    Q_OBJECT
public:
    explicit TDisponibilidadGrid(QWidget* parent = nullptr);
    ~TDisponibilidadGrid() override;

    int NumDays() const { return FNumDays; }
    void SetNumDays(int n);
    QDate StartDate() const { return FStDate; }
    void SetStartDate(const QDate& d);

    qx::TColor UnusedColor = qx::clGrayText;
    qx::TColor AvailableColor = qx::clWindow;
    qx::TColor UsedColor = qx::clHighlight;
    qx::TColor OverlappedColor = qx::clBlack;
    qx::TColor FixedColor = qx::clBtnFace;
    void SetColors(qx::TColor unused, qx::TColor available, qx::TColor used, qx::TColor overlapped, qx::TColor fixed);
    QString DayLabel() const { return FEjeDia; }
    QString HourLabel() const { return FEjeHora; }
    bool SplitLabel() const { return FDivision; }
    void SetDayLabel(const QString& v);
    void SetHourLabel(const QString& v);
    void SetSplitLabel(bool v);

    // The availability entity (package-wide broker, ordinary use) and the providers' (main
    // use); nullptr while no module registers them.
    TEntidadDisponibilidadTurno* Disponibilidad();
    TDataEntity* Prestador();

    QDate SelectedDate() const;
    int SelectedTime() const;  // minutes of the day; -1 without a selection
    QString SelectedPrestador() const;
    int SelectedPrestadorDNI() const;
    QString SelectedPrestadores() const;
    // Selects the cell of that day and time; false when the grid has none.
    bool SelectMoment(const QDate& dia, int minuto);

    // The hours of the days shown are loaded again and every day refreshed.
    virtual void Reset();
    void RefreshAll();
    void RefreshData(const QDate& dia);

    const TDisponibilidadList& Cells() const { return FCellData; }
    const QList<int>& Horas() const { return FHoras; }
    bool HasHoras() const { return FHasHoras; }
    // How many times each day was refreshed, for tests of what a notification touches.
    const QMap<QDate, int>& Refreshes() const { return FRefreshes; }

    // "Today" for the 180-day rules; tests put a fixed day in.
    static std::function<QDate()>& Today();

    // Runs after every refresh (the window reworks its labels from the kept selection).
    std::function<void()> OnRefreshed;

protected:
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    friend class TDisponibilidadModel;
    friend class TDisponibilidadDelegate;
    void loadHoras();
    void refreshDays(const QList<QDate>& dias, bool verificar);
    void placeCorner();
    void sectionResized(Qt::Orientation o, int index, int newSize);
    void daysChanged(const QList<QDate>& dias);
    void keepSelection(const std::function<void()>& change);
    const RDisponibilidadEntry* entryAt(int row, int column) const;
    QDate today() const;

    TDisponibilidadModel* FModel = nullptr;
    QWidget* FCorner = nullptr;
    QPointer<TDataEntity> FDisponibilidad;
    QPointer<TDataEntity> FPrestador;
    bool FTriedEntities = false;
    TDisponibilidadList FCellData;
    int FNumDays = 15;
    QDate FStDate;
    QList<int> FHoras;
    QString FEjeDia = QString::fromUtf8("Día");
    QString FEjeHora = QStringLiteral("Hora");
    bool FDivision = true;
    bool FInRefresh = false;
    bool FHasHoras = false;
    bool FInSizing = false;
    int FHandler = 0;
    QPointer<qx::turnos::GenerationNotifier> FNotifier;
    TEntityBroker* FBroker = nullptr;
    std::set<QDate> FPendientes;
    QMap<QDate, int> FRefreshes;
};
