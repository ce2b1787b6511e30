#pragma once
// The program's main window: the framework's main window that records itself as the
// program-wide main window, which module records and the news thread reach.

#include "host/UMainForm.h"

class TQuelvixMainForm : public TMainForm {
    Q_OBJECT
public:
    explicit TQuelvixMainForm(QWidget* owner = nullptr);
    ~TQuelvixMainForm() override;

protected:
    void FormCreate() override;
};

// The program's main window; nullptr before it is created and after it is gone.
TMainForm* QuelvixMainForm();
