#pragma once
// The database connection dialog: user, password (never shown), a check box that asks to
// store the credentials, and the database name. GetBaseDatos shows it with the database
// entry; showing it modally without it (exec()) asks for the credentials alone, and the
// caller takes result 1 (accepted) as confirmed. After reading the entries the caller calls
// Clear, which also wipes the password from the dialog. Accepting without a user is refused
// in the dialog itself ("Debe especificar un usuario"), which stays open.

#include "entitycore_export.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

class ENTITYCORE_EXPORT TBDDataForm : public QDialog {
    Q_OBJECT
public:
    explicit TBDDataForm(QWidget* owner = nullptr);
    ~TBDDataForm() override;

    // Shows the dialog with the database entry; true when the user accepted.
    bool GetBaseDatos();
    // Empties every entry and unchecks the remember box.
    void Clear();

    QString Usuario() const;
    QString Password() const;
    bool Recordar() const;
    QString BaseDatos() const;

    void SetUsuario(const QString& v);
    void SetBaseDatos(const QString& v);

    // The entries as the caller reads them after an accept.
    QLineEdit* EUsuario = nullptr;
    QLineEdit* EPassword = nullptr;
    QCheckBox* CBRecordar = nullptr;
    QLineEdit* EBaseDatos = nullptr;

    int exec() override;
    void accept() override;

private:
    void showDatabase(bool visible);
    QLabel* LBaseDatos = nullptr;
    QPushButton* BAceptar = nullptr;
    QPushButton* BCancelar = nullptr;
};

// The process-wide dialog: the first one created, until it is freed; nullptr when none.
ENTITYCORE_EXPORT TBDDataForm* BDDataForm();
