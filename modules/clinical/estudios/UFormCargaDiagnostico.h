#pragma once
// TFormCargaDiagnostico: "Carga de Diagnóstico", asked when a study is ticked for request: the
// request date, the presumptive diagnosis and, for a multiple study, the elements to print on
// the request (every printable element, a grouping element with its printable elements
// indented under it). A grouping line is ticked while any line of its group is.

#include "platform/core/DateTime.h"

#include <QDialog>
#include <QPointer>

class QDateEdit;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class TDataEntity;

// One line of the list: the element's catalogue number and its level (1 element, 2 grouping
// element, 3 element of a grouping element).
struct TInfoSolicitado {
    int FNumero = 0;
    int FTipo = 0;
};
Q_DECLARE_METATYPE(TInfoSolicitado)

class TFormCargaDiagnostico : public QDialog {
    Q_OBJECT
public:
    explicit TFormCargaDiagnostico(QWidget* owner = nullptr);
    ~TFormCargaDiagnostico() override;

    // Lists the study's printable elements, every line ticked; the caption is its name.
    void SetEstudio(int Numero);
    int Estudio() const { return FEstudio; }
    QString Diagnostico() const;
    qx::TDateTime Solicitud() const;
    int CantSolicitados() const;
    // The i-th ticked line, counted from 0 in list order; zeros when there is none.
    TInfoSolicitado Solicitado(int i) const;
    int NumeroSolicitado(int i) const { return Solicitado(i).FNumero; }
    int NivelSolicitado(int i) const { return Solicitado(i).FTipo; }

    QDateEdit* DateTimePicker1 = nullptr;
    QLineEdit* EDiagnostico = nullptr;
    QListWidget* CLBSolicitar = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;

protected:
    void showEvent(QShowEvent* e) override;

private:
    TDataEntity* Estudios();
    void itemChanged(QListWidgetItem* Item);
    int FEstudio = 0;
    QPointer<TDataEntity> FEstudios;
    bool FLlenando = false;
};
