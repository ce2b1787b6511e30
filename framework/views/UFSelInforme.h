#pragma once
// The small window in which the user picks one of several reports of one entity.

#include "entityviews_export.h"

#include "framework/views/UFRBaseReport.h"

#include <QDialog>

class QButtonGroup;
class QGroupBox;
class QPushButton;

class ENTITYVIEWS_EXPORT TSelReportForm : public QDialog {
    Q_OBJECT
public:
    explicit TSelReportForm(QWidget* owner = nullptr);

    QGroupBox* RadioGroup1 = nullptr;
    QWidget* Panel1 = nullptr;
    QWidget* Panel2 = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;

    // Sorts Lista in place by name (ascending, without regard to case), shows the names and
    // answers a new window of the chosen class; nullptr when the user cancels.
    std::unique_ptr<TFRBaseReport> Seleccionar(TReportList& Lista);
    // The index of the checked name; -1 when none.
    int ItemIndex() const;
    void setItemIndex(int index);

private:
    QButtonGroup* FButtons = nullptr;
};
