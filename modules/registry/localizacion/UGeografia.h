#pragma once
// What departments and localities share: the number and name fields, and the rows a new
// database gets (the province's departments and their localities, in the order the generators
// number them).

#include "platform/db/Query.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <utility>

namespace localizacion {

// The hidden "numero" and the required "nombre" of both tables.
void AddNumeroNombre(qx::Query& Query);

// The 18 department names; the first gets number 1.
const QStringList& Departamentos();
// The 305 locality names, grouped by the number of the department they belong to.
const QList<std::pair<int, QStringList>>& Localidades();

// A text as an SQL string literal, quotes doubled.
QString SqlString(const QString& Texto);

}  // namespace localizacion
