#pragma once
// TBaseHCFormDecorator: the base of the studies' pages of the clinical-history window. Each
// page is a tab of the window's page control (PageControl1 of the history window, else a
// "HijosPageControl" found or made at the bottom of the edit area) showing the subordinate
// entity of its class; the control's height is kept as the page's "Alto".
//
// Handlers chained into a data set are links that know their owner: unchaining one takes out
// that owner's link wherever it stands, so pages may let go in any order, and a link whose
// owner is gone only calls on.

#include "framework/decor/UDEModificableForm.h"
#include "framework/decor/UFormDecoratorBroker.h"

#include "platform/db/DataSet.h"

#include <QPointer>
#include <QTabWidget>
class TRelatedDataEntity;

namespace qx::estudios {

using THandler = std::function<void(qx::DataSet&)>;
// Puts Own after what Slot holds, as Owner's link.
void Encadenar(THandler& Slot, QObject* Owner, THandler Own);
// Takes Owner's link out of Slot's chain; nothing when it has none.
void Desencadenar(THandler& Slot, QObject* Owner);
// Whether Owner has a link in Slot's chain.
bool Encadenado(const THandler& Slot, const QObject* Owner);

}  // namespace qx::estudios

class TBaseHCFormDecorator : public TBaseDEFormDecorator {
    Q_OBJECT
public:
    void setForm(TDEBaseModificableForm* Form) override;
    void SavePrefs() override;
    void LoadPrefs() override;
    void SetDataEntity(TDataEntity* Entity) override;
    void SetUpDBControls() override;
    void setFontColor(qx::TColor Color) override;
    QString Clase() override { return QStringLiteral("HijoHistoriaClinica"); }

    virtual QString ClaseSubordinada() { return QString(); }
    virtual void CrearFiltro() {}
    virtual void AfterSetForm() {}

    TRelatedDataEntity* MyDataEntity() const { return FMyDataEntity; }
    QTabWidget* PageControl() const { return FPageControl; }
    QWidget* Tab() const { return FTab; }

protected:
    QString tabCaption() const;

    QPointer<TRelatedDataEntity> FMyDataEntity;
    QPointer<QTabWidget> FPageControl;
    QPointer<QWidget> FTab;
    QPointer<TDEBaseModificableForm> FForm;
};
