#pragma once
// THistoriaClinicaForm: the clinical-history window of the current patient. Above the entries'
// frames: the patient's clinical-history number and full name, the age on the entry's date and
// the entry type; the filter strip filters by provider and type, the search strip finds an
// entry by date. Printing asks whether every entry or the selected one goes on paper.
//
// IHijoFiltrador: a child window of the history window (the window of an entity that accepts
// the history as filter parent) may offer a page in the history window and a filter of the
// history's entries in its filter strip. No window of the suite implements it yet.

#include "framework/decor/UDEModificableForm.h"
#include "framework/views/IDESearch.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <vector>

class QFrame;
class QTabWidget;
class TDERadioSearch;
class TDESearchEditFrame;
class TDESearchLookupFrame;
namespace qx {
class TDBText;
class TDEDBRadioGroup;
}  // namespace qx

class IHijoFiltrador {
public:
    virtual ~IHijoFiltrador() = default;
    // Adds the child's page to PageControl; true when it did.
    virtual bool AgregarPagina(QTabWidget* PageControl) = 0;
    // The child's current condition on the history entries; empty when it offers no filter.
    virtual QString TextoFiltro() = 0;
    // Makes the child's filter control in Parent, calling OnChange when its value changes;
    // nullptr when the child has none.
    virtual TDESearchEditFrame* CrearFiltro(QWidget* Parent, TSearchEvent OnChange) = 0;
};

#define IHijoFiltrador_iid "org.quelvix.charts.IHijoFiltrador/{1318E395-B1DB-4649-BC4C-21ED3F75D24B}"
Q_DECLARE_INTERFACE(IHijoFiltrador, IHijoFiltrador_iid)

class THistoriaClinicaForm : public TDEBaseModificableForm {
    Q_OBJECT
    QX_FORM_CLASS(THistoriaClinicaForm, TDEBaseModificableForm)

public:
    THistoriaClinicaForm();
    ~THistoriaClinicaForm() override;

    static QString ClaseEntidad() { return QStringLiteral("HistoriaClinica"); }
    static QString HelpFile() { return QStringLiteral("charts.hlp"); }

    void SetDataEntity(TDataEntity* Value) override;
    void SetUpDBControls() override;
    void SetUpReport() override;
    void filterEntity(TFieldMatchList* Criteria) override;
    // Applies the filters of the child windows whose filter control holds a value.
    virtual void FiltrarHijos(QObject* Sender);

    QFrame* PanelPaciente = nullptr;
    qx::TDBText* DBTHC = nullptr;
    qx::TDBText* DBTNombre = nullptr;
    qx::TDBText* DBTEdad = nullptr;
    qx::TDEDBRadioGroup* RGTipo = nullptr;
    QTabWidget* PageControl1 = nullptr;
    TDESearchLookupFrame* FiltrarMedico = nullptr;
    TDERadioSearch* FiltrarTipo = nullptr;
    TDESearchEditFrame* BuscarFecha = nullptr;

    // A child window that filters the entries, and its control in the filter strip.
    struct THijoFiltrador {
        QPointer<TDEBaseForm> Pantalla;
        QPointer<TDESearchEditFrame> Control;
    };
    const std::vector<THijoFiltrador>& HijosFiltradores() const { return FHijosFiltradores; }

protected:
    void initialize() override;

private:
    // The conditions of the child filters that hold a value, in list order.
    QStringList childConditions() const;
    std::vector<THijoFiltrador> FHijosFiltradores;
};
