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

#include <functional>
#include <type_traits>
class TRelatedDataEntity;

namespace qx::estudios {

// One link of a chained handler: what the slot held before, and its owner's own step, run
// only while the owner is alive.
template <class... A>
struct TEslabon {
    const QObject* Id = nullptr;
    QPointer<QObject> Owner;
    std::function<void(A...)> Previo;
    std::function<void(A...)> Propio;
    void operator()(A... args) const
    {
        if (Previo) Previo(args...);
        if (Owner && Propio) Propio(args...);
    }
};

// Puts Own after what Slot holds, as Owner's link.
template <class... A>
void Encadenar(std::function<void(A...)>& Slot, QObject* Owner, std::type_identity_t<std::function<void(A...)>> Own)
{
    Slot = TEslabon<A...>{Owner, Owner, Slot, std::move(Own)};
}

// Takes Owner's link out of Slot's chain; nothing when it has none.
template <class... A>
void Desencadenar(std::function<void(A...)>& Slot, const QObject* Owner)
{
    for (std::function<void(A...)>* cur = &Slot; cur && *cur;) {
        auto* link = cur->template target<TEslabon<A...>>();
        if (!link) return;
        if (link->Id == Owner) {
            std::function<void(A...)> previo = std::move(link->Previo);
            *cur = std::move(previo);
            return;
        }
        cur = &link->Previo;
    }
}

// Whether Owner has a link in Slot's chain.
template <class... A>
bool Encadenado(const std::function<void(A...)>& Slot, const QObject* Owner)
{
    for (const std::function<void(A...)>* cur = &Slot; cur && *cur;) {
        const auto* link = cur->template target<TEslabon<A...>>();
        if (!link) return false;
        if (link->Id == Owner) return true;
        cur = &link->Previo;
    }
    return false;
}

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
