#pragma once
// TEntidadOdontogramaPrestacion: the odontogram of the services module, replacing the plain
// one (Version 1.01). Posting a chart, once the user agrees, brings the service rows in step
// with the operations added, removed or changed on it: planned operations of a catalogued type
// get a row, operations made done stamp the row as performed, removed ones lose their row. The
// rows change only after the odontogram row is stored (so they carry its number); a failed or
// cancelled post leaves them as they were.

#include "dental/odontogramas/UEOdontograma.h"

#include "dental/charts/ChartModel.h"

#include <QPointer>
#include <memory>
#include <vector>

class TEntidadPrestacionOdontograma;

class TEntidadOdontogramaPrestacion : public TEntidadOdontograma {
    QX_ENTITY_CLASS(TEntidadOdontogramaPrestacion, TEntidadOdontograma)

public:
    enum Kind { kAdd = 0, kModify = 1, kDelete = 2 };
    using OpList = std::vector<std::unique_ptr<TOperacion>>;

    TEntidadOdontogramaPrestacion();
    ~TEntidadOdontogramaPrestacion() override;

    static double Version() { return 1.01; }

    // While false, posting leaves the service rows alone.
    bool AlterarPrestaciones() const { return FAlterPres; }
    void SetAlterarPrestaciones(bool v) { FAlterPres = v; }

    // Loads the current row's chart.
    virtual void CargarOdontograma(qx::dental::ChartModel& Chart);
    // The operations of New added (Kind add), changed (modify) or gone (delete) against Old,
    // as copies; Old none means an empty chart.
    virtual void CompararOdontogramas(const qx::dental::ChartModel* Old, const qx::dental::ChartModel& New,
                                      OpList& List, int Kind);
    // Applies the listed operations to the service rows of the current odontogram. Errors
    // propagate to the caller.
    virtual void ActualizarPrestaciones(const OpList& List, int Kind);

    virtual void QueryBeforeEdit(qx::DataSet& DataSet);
    virtual void QueryBeforeInsert(qx::DataSet& DataSet);
    void QueryBeforePost(qx::DataSet& DataSet) override;
    void BeforeDestruction() override;

    TDataEntity* Prestacion();
    TEntidadPrestacionOdontograma* PrestacionesHija();

    static const char* const kNoActualizadas;

protected:
    void initialize() override;

private:
    void aplicarLote(const std::vector<std::pair<int, std::shared_ptr<OpList>>>& Lote);

    QPointer<TDataEntity> FPrestacion;
    QPointer<TEntidadPrestacionOdontograma> FPHija;
    std::unique_ptr<qx::dental::ChartModel> FPrevOdonto;
    std::unique_ptr<qx::dental::ChartModel> FNewOdonto;
    bool FAlterPres = true;
    bool FPrevLoaded = false;
};
