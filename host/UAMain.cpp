/*
 * Keeps a weak pointer to the main window, set once the base FormCreate has succeeded and null
 * again after the window's destruction.
 */
#include "host/UAMain.h"

#include <QPointer>

namespace {

QPointer<TMainForm>& mainForm()
{
    static QPointer<TMainForm> form;
    return form;
}

}  // namespace

TMainForm* QuelvixMainForm() { return mainForm().data(); }

TQuelvixMainForm::TQuelvixMainForm(QWidget* owner) : TMainForm(owner) {}

TQuelvixMainForm::~TQuelvixMainForm() = default;

void TQuelvixMainForm::FormCreate()
{
    TMainForm::FormCreate();
    mainForm() = this;
}
