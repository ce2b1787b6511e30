#pragma once
// What modules see of the host's splash status window (TEstatus, host/Estatus.h): they write
// their progress into it during Attach. Modules reach it only through this interface, so they
// never link the program.

#include <QString>

class IEstatus {
public:
    virtual ~IEstatus() = default;
    // The status text; writing it repaints the window at once.
    virtual QString Estatus() const = 0;
    virtual void SetEstatus(const QString& text) = 0;
    // The picture file last loaded; writing loads it.
    virtual QString Imagen() const = 0;
    virtual void SetImagen(const QString& fileName) = 0;
};
