#pragma once
// Report windows. TFRBaseReport holds a report with its embedded preview and prints one data
// entity; by itself it builds a generic listing of the entity's visible data fields. Modules
// register their report classes, by the entity class they print, with the report broker
// (ReportBroker()), which hands out a new window per request.
//
// Report classes: every report class declares its metaclass with QX_REPORT_CLASS(T, Base) in
// its body and QX_DEFINE_REPORT_CLASS(T) in its .cpp; the class-level operations ClaseEntidad,
// Version and Nombre are static members that a class inherits when it does not declare them.
// Only factories create windows: the metaclass's Create runs the virtual initialize() chain
// (each layer calls its base first) after construction, then FormCreate.

#include "entityviews_export.h"

#include "platform/report/DataSetReportData.h"
#include "platform/report/Report.h"
#include "platform/report/ReportPreview.h"

#include <QDialog>
#include <QList>
#include <QPair>
#include <QString>
#include <memory>
#include <type_traits>
#include <vector>

class QMenuBar;
class QToolButton;
class QWidget;
class TDataEntity;

namespace qx {
class Field;
class ShortcutDispatcher;
class TAction;
class TActionList;
}  // namespace qx

class TFRBaseReport;

// How getReport chooses among several reports of one entity.
enum class TReportUse { ruSelect, ruOlder, ruNewest };

// The class reference of report windows.
class ENTITYVIEWS_EXPORT ReportClass {
public:
    virtual ~ReportClass();
    virtual QString ClassName() const = 0;
    virtual const ReportClass* Parent() const = 0;  // nullptr for TFRBaseReport
    // The Clase of the entity class this report prints.
    virtual QString ClaseEntidad() const = 0;
    virtual double Version() const = 0;
    // The report's name as the user sees it.
    virtual QString Nombre() const = 0;
    // A new window, initialised; the caller owns it.
    virtual std::unique_ptr<TFRBaseReport> Create() const = 0;
};
using TDEReportClass = const ReportClass*;

// Class test that works across separately built modules: A's class name or that of one of
// its ancestors equals B's class name. Missing classes answer false.
ENTITYVIEWS_EXPORT bool es(const ReportClass* ClassA, const ReportClass* ClassB);

template <class T, class Base>
class ReportClassOf : public ReportClass {
public:
    explicit ReportClassOf(const char* className) : className_(QString::fromLatin1(className)) {}
    QString ClassName() const override { return className_; }
    const ReportClass* Parent() const override
    {
        if constexpr (std::is_void_v<Base>)
            return nullptr;
        else
            return Base::StaticClass();
    }
    QString ClaseEntidad() const override { return T::ClaseEntidad(); }
    double Version() const override { return T::Version(); }
    QString Nombre() const override { return T::Nombre(); }
    std::unique_ptr<TFRBaseReport> Create() const override;

private:
    QString className_;
};

#define QX_REPORT_CLASS(T, Base)                                               \
public:                                                                        \
    using Inherited = Base;                                                    \
    static const ReportClass* StaticClass();                                   \
    const ReportClass* ClassType() const override { return T::StaticClass(); } \
                                                                               \
private:

#define QX_DEFINE_REPORT_CLASS(T)                       \
    const ReportClass* T::StaticClass()                 \
    {                                                   \
        static const ReportClassOf<T, T::Inherited> c(#T); \
        return &c;                                      \
    }

// One line of SetUpElements: a field name, or a nested entity (object) that gets bands of
// its own. Lines whose object is anything else are skipped.
struct TReportElement {
    QString name;
    QObject* object = nullptr;
};
using TReportElements = QList<TReportElement>;

// A generated band that prints one entity through a report dataset made for it.
class ENTITYVIEWS_EXPORT TDEBandView : public qx::TfrBandView {
public:
    explicit TDEBandView(TFRBaseReport* AOwner);
    ~TDEBandView() override;

    TDataEntity* Entity() const { return FEntity; }
    // Binds the band to the entity's data source as it stands (the report neither opens nor
    // closes it); nullptr detaches it and frees its report dataset.
    void SetEntity(TDataEntity* Value);
    qx::TfrDBDataSet* DataSet() const { return FDataSet; }
    // The last text or rich-text view placed in this band.
    qx::TfrView* FCurrentView = nullptr;

private:
    friend class TFRBaseReport;  // continuation bands share their parent's entity
    TFRBaseReport* FOwner;
    TDataEntity* FEntity = nullptr;
    qx::TfrDBDataSet* FDataSet = nullptr;  // owned by the owner's report
    std::unique_ptr<qx::DataSetReportData> FData;
};

class ENTITYVIEWS_EXPORT TFRBaseReport : public QDialog {
    Q_OBJECT
public:
    using Inherited = void;
    static const ReportClass* StaticClass();
    virtual const ReportClass* ClassType() const { return StaticClass(); }

    TFRBaseReport();
    ~TFRBaseReport() override;

    // Class-level operations.
    static QString ClaseEntidad() { return QStringLiteral("DataEntity"); }
    static double Version() { return 1.0; }
    static QString Nombre() { return QStringLiteral("Informe genérico"); }

    // Components (component names as object names).
    QWidget* Panel1 = nullptr;
    QToolButton *frSpeedButton1 = nullptr, *frSpeedButton2 = nullptr, *frSpeedButton3 = nullptr,
                *frSpeedButton4 = nullptr, *frSpeedButton5 = nullptr, *frSpeedButton6 = nullptr,
                *frSpeedButton7 = nullptr, *frSpeedButton8 = nullptr, *frSpeedButton9 = nullptr,
                *frSpeedButton10 = nullptr, *frSpeedButton11 = nullptr, *frSpeedButton12 = nullptr;
    qx::TfrPreview* frPreview1 = nullptr;
    std::unique_ptr<qx::TfrReport> Reporte;
    qx::TActionList* ActionList1 = nullptr;
    QMenuBar* MainMenu1 = nullptr;
    qx::TAction *AAjustar = nullptr, *APagina = nullptr, *AAncho = nullptr, *APrimera = nullptr,
                *AAnterior = nullptr, *ASiguiente = nullptr, *AUltima = nullptr, *AAbrir = nullptr,
                *AGuardar = nullptr, *AImprimir = nullptr, *APDF = nullptr, *ASalir = nullptr,
                *ASetPrinter = nullptr;

    // Properties.
    TDataEntity* DataEntity() const { return GetEntity(); }
    void setDataEntity(TDataEntity* Value) { SetEntity(Value); }
    int Cuantos() const { return FCount; }
    void setCuantos(int N) { SetCount(N); }

    // Virtual operations.
    virtual TDEBandView* NewDEBand(double Top);
    virtual void SetEntity(TDataEntity* Value);
    virtual TDataEntity* GetEntity() const;
    virtual void SetUpElements(TDataEntity* Entity, TReportElements& List);
    virtual void SetUpBand(TDEBandView* Band);
    virtual TDEBandView* SetUpElement(TDEBandView* Band, qx::Field* Field);
    // Prepares the report and shows it; modal with the embedded preview.
    virtual void Mostrar();
    // Prepares the report and prints it without preview; false when either step failed.
    virtual bool Imprimir(const QString& Paginas = {}, int Copias = 1);

    const std::vector<TDEBandView*>& DEBands() const { return FDEBands; }

    // Runs initialize() and FormCreate; the metaclass calls it after construction.
    void Construct();

protected:
    // Builds the stored report definition; descendants replace or extend it.
    virtual void initialize();
    virtual void FormCreate() {}
    void changeEvent(QEvent* e) override;
    virtual void FormActivate();
    virtual void SetCount(int N);
    // The range Cuantos stands for: 0 all rows, 1 the current row, N the |N| rows from it.
    static void SetRange(qx::TfrDBDataSet* DataSet, int N);
    void ASetPrinterExecute();

    int FCount = 0;

private:
    friend class TDEBandView;
    void buildComponents();
    void buildDefinition();
    void place(TDEBandView* Band, qx::TfrView* View);
    void removeGeneratedBands();

    std::vector<TDEBandView*> FDEBands;  // the bands live on the report's first page
    qx::ShortcutDispatcher* FShortcuts = nullptr;
    int FBandSerial = 0;
};

template <class T, class Base>
std::unique_ptr<TFRBaseReport> ReportClassOf<T, Base>::Create() const
{
    std::unique_ptr<TFRBaseReport> r(new T());
    r->Construct();
    return r;
}

// A report class name with its class, as the broker lists them.
using TReportList = QList<QPair<QString, TDEReportClass>>;

class ENTITYVIEWS_EXPORT TDEReportBroker {
public:
    struct TReportData {
        QString Entidad;
        TDEReportClass Ultimo = nullptr;
        TDEReportClass PreSel = nullptr;
        std::unique_ptr<TReportList> Reportes;  // nullptr while the entity has one report name
    };

    TDEReportBroker() = default;

    void addClass(TDEReportClass NuevaClase);
    void removeClass(TDEReportClass ClaseABorrar);
    // A new window for the entity class, or nullptr (the user cancelled, or the entity has no
    // report and AllwaysPrint is off).
    std::unique_ptr<TFRBaseReport> getReport(const QString& ClEntidad, TReportUse Usar);
    int reportCount(const QString& ClEntidad) const;
    void reportNames(const QString& ClEntidad, QStringList* Names) const;
    void setDefault(const QString& ClEntidad, const QString& Informe);

    int ClassCount() const { return GetCCount(); }
    int EntityCount() const { return GetECount(); }
    TDEReportClass GetClass(int Index) const;
    QString GetREntity(int Index) const;
    int GetCCount() const;
    int GetECount() const { return static_cast<int>(FClases.size()); }

    bool AllwaysPrint() const { return FPrintAllways; }
    void setAllwaysPrint(bool v) { FPrintAllways = v; }

    // The entry of an entity class, for inspection; nullptr when it has none.
    const TReportData* entry(const QString& ClEntidad) const;

    // Asks the user to pick one of the list (sorted in place); nullptr on cancel.
    virtual std::unique_ptr<TFRBaseReport> ElegirInforme(TReportList& Lista);
    virtual ~TDEReportBroker() = default;

private:
    TReportData* find(const QString& ClEntidad) const;
    std::vector<std::unique_ptr<TReportData>> FClases;
    bool FPrintAllways = true;
};

// The process-wide report broker: a default one made on first use, or the one the host
// installs.
ENTITYVIEWS_EXPORT TDEReportBroker& ReportBroker();
// Installs a broker (nullptr: back to the default); answers the previous one. The caller keeps
// ownership of what it installs.
ENTITYVIEWS_EXPORT TDEReportBroker* SetReportBroker(TDEReportBroker* Broker);
