#pragma once
// TFormHistorial: the visited records of one kind, newest last, in a bare grid. Choosing a row
// (double click, or Enter) locates that record in its entity's window and closes this one. It
// is reached as a child window of any entity window.

#include "framework/views/UDEBaseForm.h"

class TFormHistorial : public TDEBaseForm {
    Q_OBJECT
    QX_FORM_CLASS(TFormHistorial, TDEBaseForm)

public:
    static QString ClaseEntidad() { return QStringLiteral("Historial"); }

    void SetDataEntity(TDataEntity* Value) override;
    QString GetShortCaption() const override;
    // The window has no tool bar to show.
    void SetMTBVisible(int Kind, bool Visible) override;
    // Locates the current row's record and closes the window.
    void Elegir();

protected:
    void initialize() override;
    void showEvent(QShowEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void hideAllButGrid();
};
