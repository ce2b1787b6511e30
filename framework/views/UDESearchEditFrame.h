#pragma once
// A labelled text criterion: SearchLabel ("Rótulo") and SearchEdit.

#include "entityviews_export.h"

#include "framework/views/DESearchEdit.h"

#include <QFrame>

class QLabel;

class ENTITYVIEWS_EXPORT TDESearchEditFrame : public QFrame {
    Q_OBJECT
public:
    explicit TDESearchEditFrame(QWidget* AOwner = nullptr);
    QLabel* SearchLabel;
    TDESearchEdit* SearchEdit;
};
