#pragma once
// TRepresentacionOdontologicaForm: "Representaciones Odontológicas Adicionales". While a row is
// edited, double-clicking a palette sample (or Enter on it) adds its symbol to the row's
// representation, the first sample undoes the last addition, Escape cancels; a representation
// with the text symbol takes a text of up to 12 characters and its alignment.

#include "framework/views/UDEBaseForm.h"

#include "platform/core/Color.h"

#include <QList>

class QButtonGroup;
class QGroupBox;
class QLabel;
class QLineEdit;
class TDBModeloPrestacion;
class TListaOperaciones;

class TRepresentacionOdontologicaForm : public TDEBaseForm {
    Q_OBJECT
    QX_FORM_CLASS(TRepresentacionOdontologicaForm, TDEBaseForm)

public:
    TRepresentacionOdontologicaForm();
    ~TRepresentacionOdontologicaForm() override;

    static QString ClaseEntidad() { return QStringLiteral("RepresentacionOdontologica"); }
    static QString HelpFile() { return QStringLiteral("dentalreps.hlp"); }

    void SetDataEntity(TDataEntity* Value) override;

    void CambioEstado(TDataEntity* Sender);
    void OperacionesDblClick();
    void ActualizarTexto();
    void Edit1Change();
    // The alignment item: 0 "Izquierda", 1 "Centro", 2 "Derecha".
    int Posicion() const;
    void SetPosicion(int i);
    const QList<int>& UndoList() const { return FLastOp; }

    QWidget* Panel3 = nullptr;
    TDBModeloPrestacion* ModeloPrestacion = nullptr;
    TListaOperaciones* Operaciones = nullptr;
    QWidget* Splitter1 = nullptr;
    QWidget* PanelEdit = nullptr;
    QWidget* Panel6 = nullptr;
    QLabel* Label1 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QGroupBox* RGPosicion = nullptr;

protected:
    void initialize() override;
    void FormCreate() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void unbind();

    QList<int> FLastOp;
    QButtonGroup* FPosiciones = nullptr;
    TDataEntity* FBound = nullptr;
    TEntityNotify FOldDataSetChange;
    bool FSyncing = false;
};
