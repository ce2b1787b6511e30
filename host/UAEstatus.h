#pragma once
// The program's own status window: its caption and picture.

#include "host/Estatus.h"

class TQuelvixEstatus : public TEstatus {
    Q_OBJECT
public:
    explicit TQuelvixEstatus(QWidget* owner = nullptr);
};

// The program's picture: the splash shows it, the about box too.
QPixmap QuelvixPicture();
