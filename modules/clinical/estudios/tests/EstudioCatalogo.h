#pragma once
// Catalogue rows for the studies' tests, written through the test's own attachment.
#include "platform/db/tests/support/TempDatabase.h"

#include <QString>

namespace estudios_test {

// A committed catalogue row written through the test's own attachment.
inline void catalogRow(qx::test::TempDatabase& tmp, int numero, const char* nombre, int tipo, int padre)
{
    tmp.exec(QStringLiteral("INSERT INTO Estudio (numero, nombre, tipo, padre, imprimir) VALUES (%1, '%2', %3, %4, 1)")
                 .arg(numero)
                 .arg(QString::fromUtf8(nombre))
                 .arg(tipo)
                 .arg(padre));
}

// Study 1 "Hemograma" of kind 1 with element 2 (kind 0) and element 3 (kind 2) grouping 4.
inline void hemograma(qx::test::TempDatabase& tmp)
{
    catalogRow(tmp, 1, "Hemograma", 1, 0);
    catalogRow(tmp, 2, "Hematocrito", 0, 1);
    catalogRow(tmp, 3, "Fórmula", 2, 1);
    catalogRow(tmp, 4, "Neutrófilos", 3, 3);
}

}  // namespace estudios_test
