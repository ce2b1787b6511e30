#pragma once
// TOpcionesROdontograma: what an odontogram with services prints: all services ("Todo") or
// those of one of the patient's insurers ("Obra Social:", the insurer looked up beside the
// item; none found means the services without insurer), and whether the notes print.

#include "modules/registry/charts/UFOpcionesRHC.h"

class QCheckBox;
class QFrame;
class TDESearchLookupFrame;
class TEntityLookup;

class TOpcionesROdontograma : public TOpcionesRHC {
    Q_OBJECT
public:
    explicit TOpcionesROdontograma(QWidget* owner = nullptr);

    TDESearchLookupFrame* DESearchLookupFrame1 = nullptr;
    QFrame* Panel2 = nullptr;
    QCheckBox* CheckBox1 = nullptr;  // "Incluir Observaciones"

    TEntityLookup* ObraSocial() const { return FLookData; }
    void SetObraSocial(TEntityLookup* Value);
    // -1 for "Todo"; else the insurer found, 0 when none was.
    int Seleccionada() const;
    bool Observaciones() const;

    void DESearchLookupFrame1Enter();
    void DESearchLookupFrame1Exit();
    void DESearchLookupFrame1SearchLookupFound();

protected:
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormResize();
    TEntityLookup* FLookData = nullptr;
};
