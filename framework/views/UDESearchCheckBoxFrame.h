#pragma once
// A check-box criterion in a frame: SearchCheckBox.

#include "entityviews_export.h"

#include "framework/views/DECheckBoxSearch.h"

#include <QFrame>

class ENTITYVIEWS_EXPORT TDESearchCheckBoxFrame : public QFrame {
    Q_OBJECT
public:
    explicit TDESearchCheckBoxFrame(QWidget* AOwner = nullptr);
    TDECheckBoxSearch* SearchCheckBox;
};
