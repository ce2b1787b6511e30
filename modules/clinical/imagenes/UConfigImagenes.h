#pragma once
// TConfigImagenesForm: the images' settings page "ImágeneS": where the images are kept (the
// database, or a store folder) and the capture folders to watch. Accepting hands both to every
// image entity of this module; a new entity gets them when it is made.

#include "framework/views/UModuloConfig.h"

#include <QStringList>

class QListWidget;
class QGroupBox;
class QRadioButton;
class QButtonGroup;
class TEntidadImagenes;
class TSelDirFrame;
namespace qx {
class TAction;
}

// What the page gives the entities.
struct TAjustesImagenes {
    QString Almacen;  // empty: the database
    QStringList Monitorear;
};

class TConfigImagenesForm : public TConfiguracionModuloForm {
    Q_OBJECT
public:
    explicit TConfigImagenesForm(QWidget* owner = nullptr);
    ~TConfigImagenesForm() override;

    void LoadConfig() override;
    void SaveConfig() override;
    // Every entity of this module's list gets the settings as last loaded or accepted.
    void SetUpEntities();
    void SetUpEntity(int Index);
    void SetUpEntity(TEntidadImagenes* Entity);
    const TAjustesImagenes& Ajustes() const { return FAjustes; }

    void RadioGroup1Click();
    void FormShow();

    QGroupBox* RadioGroup1 = nullptr;
    QRadioButton* RBInterno = nullptr;
    QRadioButton* RBExterno = nullptr;
    QButtonGroup* Items = nullptr;
    TSelDirFrame* SelDirFrame1 = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    QListWidget* ListBox1 = nullptr;
    TSelDirFrame* SelDirFrame2 = nullptr;
    qx::TAction* AAgregarDir = nullptr;
    qx::TAction* AQuitar = nullptr;

    static const char* const kOwner;
    static const char* const kOwnerMonitorear;

protected:
    void showEvent(QShowEvent* e) override;

private:
    TAjustesImagenes FAjustes;
};

// The module's page while it exists (nullptr otherwise).
extern TConfigImagenesForm* ConfigImagenesForm;
