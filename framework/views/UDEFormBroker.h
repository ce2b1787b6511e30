#pragma once
// TDEFormBroker: the registry of window classes by the entity class they serve (ClaseEntidad,
// compared exactly; the higher Version wins) and the look every base window shares: colours,
// highlight colour, menu, toolbar and button visibility, toolbar images and preference store.
// Changing the look reaches every open base window at once.

#include "entityviews_export.h"

#include "framework/views/UDEBaseForm.h"

#include <memory>
#include <vector>

class ENTITYVIEWS_EXPORT TDEFormBroker {
public:
    TDEFormBroker();
    ~TDEFormBroker();
    TDEFormBroker(const TDEFormBroker&) = delete;
    TDEFormBroker& operator=(const TDEFormBroker&) = delete;

    void addClass(TDEFormClass NuevaClase);
    void removeClass(TDEFormClass ClaseABorrar);
    int ClassCount() const { return static_cast<int>(FClases.size()); }
    TDEFormClass GetClass(int i) const;

    // A new window for the entity class (a plain TDEBaseForm when none is registered), with
    // the broker's look; the caller owns it.
    std::unique_ptr<TDEBaseForm> getForm(const QString& Entidad, TEntityType Uso);

    const TImageList* Images() const { return FImgs; }
    void SetImages(const TImageList* Images) { FImgs = Images; }
    qx::TColor HighlightEditFields() const { return FHighlights; }
    void SetHighlights(qx::TColor Value);
    bool ButtonsVisible() const { return FBVisible; }
    void SetBVisible(bool Value);
    bool MenuVisible() const { return FMVisible; }
    void SetMVisible(bool Value);
    bool ToolbarVisible() const { return FTVisible; }
    void SetTVisible(bool Value);
    IPrefStore* PrefStore() const { return FPrefStore; }
    void SetPrefStore(IPrefStore* Store);
    qx::TColor TextColor() const { return FTxtColor; }
    void SetTxtColor(qx::TColor Value);
    qx::TColor BackgroundColor() const { return FBkColor; }
    void SetBkColor(qx::TColor Value);
    qx::TColor GridColor() const { return FGridColor; }
    void SetGridColor(qx::TColor Value);
    // Pushes the three visibilities to a window.
    void SetMTBVisible(TDEBaseForm* Form) const;

private:
    void pushVisibility();

    const TImageList* FImgs = nullptr;
    std::vector<TDEFormClass> FClases;
    // No highlighting unless the host asks for it.
    qx::TColor FHighlights = qx::clNone;
    bool FBVisible = false;
    bool FMVisible = false;
    bool FTVisible = false;
    IPrefStore* FPrefStore = nullptr;
    qx::TColor FTxtColor = qx::clBtnText;
    qx::TColor FBkColor = qx::clBtnFace;
    qx::TColor FGridColor = qx::clWindow;
};

// The package-wide broker: a default one made on first use, or the one the host installs.
ENTITYVIEWS_EXPORT TDEFormBroker* FormBroker();
// Installs a broker (nullptr: back to the default); answers the previous one. The caller keeps
// ownership of what it installs.
ENTITYVIEWS_EXPORT TDEFormBroker* SetFormBroker(TDEFormBroker* Broker);
