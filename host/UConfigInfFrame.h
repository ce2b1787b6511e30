#pragma once
// TConfigInformeFrame: the default report of one entity on the configuration window's page
// "&Informes": "Utilizar siempre" and the entity's report names. Its component name is "cif"
// followed by the entity's class name.

#include <QGroupBox>
#include <QString>
#include <QStringList>

class IConfigManager;
class QCheckBox;
class QComboBox;

class TConfigInformeFrame : public QGroupBox {
    Q_OBJECT
public:
    explicit TConfigInformeFrame(QWidget* parent = nullptr);

    // The entity's class name and its report names (shown sorted).
    void SetUp(const QString& Nombre, const QStringList& Opciones);
    // Path + "/" + class name := the selected report when checked, else empty.
    void SaveConfig(IConfigManager* CMan, const QString& Path) const;

    QString Nombre() const { return FNombre; }
    // Also names the frame and looks its caption up (the entity's display name).
    void SetNombre(const QString& Nombre);
    bool Checked() const;
    void SetChecked(bool Value);
    // The selected report; setting a name that is not listed selects nothing.
    QString Seleccion() const;
    void SetSeleccion(const QString& Value);

    QCheckBox* CheckBox1 = nullptr;
    QComboBox* ComboBox1 = nullptr;

private:
    QString FNombre;
};
