#pragma once
// The "Estudios" page of the clinical-history window. TEstudioHC, the entity decorator, adds
// the entry type 2 "Estudio" and the field the study filter reads; TEstudioFormHC lists the
// entry's requested and received studies and, while a new entry is written, the catalogue's
// studies to tick (each asking its diagnosis); posting the entry stores the requests with their
// print lines and prints or shows their receta as the settings say.

#include "modules/clinical/estudios/UModificadorBaseHC.h"
#include "modules/clinical/estudios/UModificadorBaseHCForm.h"

#include "platform/core/DateTime.h"

#include <QList>
#include <QMetaType>
#include <functional>
#include <memory>

class QListWidget;
class QListWidgetItem;
class TDEGrid;
class TDESearchLookupFrame;
class TFRBaseReport;

// A study offered for request, with what its diagnosis dialog gave.
struct TInfoEstudio {
    int Numero = 0;
    QString Nombre;
    QString Diagnostico;
    qx::TDateTime Solicitado = 0;
    QList<int> Solicitados;  // the elements to print, in list order
    QList<int> Tipos;        // their levels
};
Q_DECLARE_METATYPE(TInfoEstudio)

namespace qx::estudios {
// Prints (true) or shows (false) a receta; the report's own Imprimir or Mostrar unless a test
// sets another.
using TRecetaRunner = std::function<void(TFRBaseReport& Report, bool Imprimir)>;
void SetRecetaRunner(TRecetaRunner Runner);
// The EXISTS condition of the study filter for a search text: only a whole catalogue number
// gives one; empty otherwise. Pendientes: the entries that still wait for the study.
QString FiltroEstudio(const QString& Texto, bool Pendientes);
}  // namespace qx::estudios

class TEstudioHC : public TBaseHCDecorator {
    Q_OBJECT
public:
    Q_INVOKABLE TEstudioHC() = default;
    QString Clase() override { return QStringLiteral("EstudioHistoriaClinica"); }
    QString ClaseSubordinada() override { return QStringLiteral("EstudioHistoriaClinica"); }
    QString complexFilterFields() override;
    void SetUp() override;
    QString NombreTipo(int Tipo) override;
};

class TEstudioFormHC : public TBaseHCFormDecorator {
    Q_OBJECT
public:
    Q_INVOKABLE TEstudioFormHC() = default;
    ~TEstudioFormHC() override;
    QString Clase() override { return QStringLiteral("EstudioHistoriaClinica"); }
    QString ClaseSubordinada() override { return QStringLiteral("EstudioHistoriaClinica"); }
    void SetDataEntity(TDataEntity* Entity) override;
    void SetUpDBControls() override;
    void setGridColor(qx::TColor Color) override;
    void filterEntity(TFieldMatchList* Criteria) override;
    void CrearFiltro() override;

    TDESearchLookupFrame* FFiltroHC = nullptr;
    TDEGrid* FGrilla = nullptr;
    QListWidget* FCheck = nullptr;
    bool Insertando() const { return FInsertando; }
    TInfoEstudio Info(int Row) const;

protected:
    // The dataset handlers of the history entity.
    virtual void HCAfterInsert(qx::DataSet& DataSet);
    virtual void HCAfterPost(qx::DataSet& DataSet);
    virtual void HCAfterCancel(qx::DataSet& DataSet);
    // Whether the search text of FFiltroHC filters pending studies.
    virtual bool pendientes() const { return false; }
    void fillFromCatalogue();
    void itemChanged(QListWidgetItem* Item);
    // An item the user ticked: the diagnosis dialog here, the result on the pending page.
    virtual void marcar(QListWidgetItem* Item);
    void unbind();
    void bindFilter();
    void showList(bool Lista);

    QPointer<TDecorableDataEntity> FHCEntity;
    bool FInsertando = false;
    bool FLlenando = false;
    std::unique_ptr<TFRBaseReport> FReceta;

private:
    void storeRequests();
    void recetas();
};
