#pragma once
// The program's own status window: its caption and picture.

#include "host/Estatus.h"

class TQuelvixEstatus : public TEstatus {
    Q_OBJECT
public:
    explicit TQuelvixEstatus(QWidget* owner = nullptr);
};
