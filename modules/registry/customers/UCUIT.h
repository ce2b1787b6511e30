#pragma once
// tCUIT: an Argentine tax number (CUIT), eleven digits: two of kind, eight of identity and a
// check digit that makes the weighted sum (weights 5 4 3 2 7 6 5 4 3 2 1) a multiple of 11.
// Built from any text; only its decimal digits count, so "20-12345678-6" and "20123456786"
// are the same number. Valido is false for a text with other than eleven digits or a failing
// check digit; a text shorter than eleven characters is never valid.

#include <QChar>
#include <QString>

class tCUIT {
public:
    explicit tCUIT(const QString& Texto);

    bool Valido() const { return !FNumeros.isEmpty(); }
    // The separator of the formatted number; the null character while none was set.
    QChar separador() const;
    // Formats the number as 2 digits, the separator, 8 digits, the separator, the check digit
    // ("20-12345678-6" with "-"); an invalid number formats as empty.
    void setSeparador(QChar Separador);

    const QString& Original() const { return FOriginal; }
    // The eleven digits of a valid number, empty otherwise.
    const QString& Numeros() const { return FNumeros; }
    const QString& Formato() const { return FFormato; }

private:
    QString FOriginal;
    QString FNumeros;
    QString FFormato;
};
