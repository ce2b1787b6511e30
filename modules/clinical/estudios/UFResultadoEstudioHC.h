#pragma once
// TResultadoEstudioForm: the results of a requested multiple study, one result frame per
// element of the catalogue ("FR_" and the element's number), the elements of a grouping element
// indented under its bold name. The frames follow the request shown by the parent; modifying
// lets the results be typed, accepting stores them (adding the rows missing), cancelling
// reloads them, deleting empties them all after asking. No row is added by hand.

#include "framework/views/UDEBaseForm.h"

#include "platform/db/DataSet.h"

#include <QPointer>
#include <functional>
#include <vector>

class TFrameResultado;

namespace qx {
class TAction;
}

class TResultadoEstudioForm : public TDEBaseForm {
    Q_OBJECT
    QX_FORM_CLASS(TResultadoEstudioForm, TDEBaseForm)
public:
    TResultadoEstudioForm();
    ~TResultadoEstudioForm() override;

    static QString ClaseEntidad() { return QStringLiteral("ResultadoEstudioHistoriaClinica"); }

    void SetDataEntity(TDataEntity* Value) override;
    // Frees the frames and builds one per element of the parent's study (only while shown).
    void ArmarFrames();
    const std::vector<QPointer<TFrameResultado>>& Frames() const { return FFrames; }
    bool Editando() const { return FInEdit; }

    void Limpiar();
    void Modificar();
    void Guardar();
    void Recargar();

    static const char* const kBorrarTodos;

protected:
    void initialize() override;
    void showEvent(QShowEvent* e) override;

private:
    struct TAccionPrevia {
        QPointer<qx::TAction> Accion;
        std::function<void(qx::TAction*)> Execute;
        std::function<void(qx::TAction*)> Update;
    };
    void unbind();
    void rewire(qx::TAction* Action, std::function<void(qx::TAction*)> Execute, std::function<bool()> Enabled);
    TDataEntity* parentEntity() const;
    QString resultadoDe(int Hijo) const;
    void release(QPointer<TDataEntity>& Entity);

    bool FInEdit = false;
    QPointer<TDataEntity> FBound;
    QPointer<TDataEntity> FParentBound;
    QPointer<TDataEntity> FEstudio;
    QPointer<TDataEntity> FHijos;
    QPointer<TDataEntity> FNietos;
    std::vector<TAccionPrevia> FPrevias;
    std::vector<QPointer<TFrameResultado>> FFrames;
};
