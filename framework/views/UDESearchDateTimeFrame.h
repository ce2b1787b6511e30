#pragma once
// A labelled date and time criterion: SearchLabel ("Rótulo"), DEDateTimeSearch1 (the date,
// "dd/MM/yyyy") and DEDateTimeSearch2 (the time, "hh:mm"), both ">=" and with a check box.

#include "entityviews_export.h"

#include "framework/views/UDEDateTimeSearch.h"

#include <QFrame>

class QLabel;

class ENTITYVIEWS_EXPORT TDESearchDateTimeFrame : public QFrame {
    Q_OBJECT
public:
    explicit TDESearchDateTimeFrame(QWidget* AOwner = nullptr);
    QLabel* SearchLabel;
    TDEDateTimeSearch* DEDateTimeSearch1;
    TDEDateTimeSearch* DEDateTimeSearch2;
};
