#pragma once
// TCargaResultadoForm: "Resultado Estudio", the dialog that takes one result of a study,
// numbers only when the study is quantitative.

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

class TCargaResultadoForm : public QDialog {
    Q_OBJECT
public:
    explicit TCargaResultadoForm(QWidget* owner = nullptr);

    // The caption becomes "Resultados " and the text.
    void SetEstudioSuperior(const QString& Value);
    // The edit's label: "(group) study" with a group, else the study.
    void SetEstudio(const QString& Value);
    void SetAgrupador(const QString& Value);
    QString Resultado() const;
    void SetCuantitativo(bool Value);
    bool GetCuantitativo() const;

    QLabel* Label1 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;

protected:
    void showEvent(QShowEvent* e) override;

private:
    void relabel();
    QString FAgrupador;
    QString FEstudio;
    QString FTitulo;
};
