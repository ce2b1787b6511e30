#pragma once
// TConfigHistorialForm: the history's settings page. One check-list item per registered
// entity class but the history itself (checked: its visits are kept), each carrying the
// kind's limits; the panel below edits the selected item's limits. The settings are read and
// written through one unattached "Historial" instance, moved from kind to kind.

#include "framework/views/UModuloConfig.h"

#include <QPointer>
#include <memory>
#include <vector>

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class TDataEntity;
class TEntidadHistorial;
class TEntityBroker;

class TConfigData {
public:
    int EdadMaxima = 0;
    int CantMaxima = 0;
    bool Repetidos = false;
};

class TConfigHistorialForm : public TConfiguracionModuloForm {
    Q_OBJECT
public:
    explicit TConfigHistorialForm(QWidget* owner = nullptr);
    ~TConfigHistorialForm() override;

    void LoadConfig() override;
    void SaveConfig() override;
    // Rebuilds the list from the registered classes, then loads their settings.
    void FormShow();

    QListWidget* CheckListBox1 = nullptr;
    QFrame* PanelConfig = nullptr;
    QCheckBox* CBRepeticiones = nullptr;
    QLineEdit* EEdadMaxima = nullptr;
    QLineEdit* ECantMaxima = nullptr;

    // The settings kept for an item.
    TConfigData* Data(int Row) const;

protected:
    void showEvent(QShowEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    TEntidadHistorial* configEntity();
    void showSelected();
    void editChanged(QLineEdit* Edit);

    QPointer<TDataEntity> FConfigEntity;
    TEntityBroker* FConfigBroker = nullptr;
    std::vector<std::unique_ptr<TConfigData>> FData;
};

// The process-wide page, while the module keeps one.
extern TConfigHistorialForm* ConfigHistorialForm;
