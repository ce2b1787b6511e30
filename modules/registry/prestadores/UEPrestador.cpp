/*
 * Describes the PRESTADOR table to the entity framework: the script that creates it, the query and
 * its fields, the sort groups, the schedule lookup and the statements that write rows back.
 * initialize puts the fields on Query and hooks in the full name and the text conversion of
 * DURTURNO, while Validate supplies the write statements and those that keep HORARIO in step with
 * the schedules. Plain strings tie the parts together, so the SELECT columns, field names and
 * statement parameters must change together.
 */
#include "modules/registry/prestadores/UEPrestador.h"

#include "framework/core/UEntityBroker.h"

#include "platform/core/NumberFormat.h"

using namespace qx;

QX_DEFINE_ENTITY_CLASS(TEntidadPrestador)

namespace {

// Returning the field by reference lets the caller add formats or a default to it. The name is
// read as Latin-1, so it must stay plain, while the label may carry accents.
Field& addField(Query& q, const char* name, FieldType type, int size, const QString& label, int width,
                bool required = false, FieldKind kind = FieldKind::Data)
{
    Field& f = q.CreateField(QString::fromLatin1(name), type, size, kind);
    f.SetDisplayLabel(label);
    f.SetDisplayWidth(width);
    f.SetRequired(required);
    return f;
}

}  // namespace

// Appends to what the base class has listed. One statement may span several entries and ends at
// the entry with the semicolon; the table has to come before its indexes.
void TEntidadPrestador::getCreateSQL(QStringList& Lista)
{
    Inherited::getCreateSQL(Lista);
    Lista << QStringLiteral("CREATE TABLE Prestador (") << QStringLiteral("DNI INTEGER NOT NULL,")
          << QStringLiteral("Apellido VARCHAR(60) NOT NULL,") << QStringLiteral("Nombre VARCHAR(60) NOT NULL,")
          << QStringLiteral("Matricula VARCHAR(40) NOT NULL,") << QStringLiteral("Domicilio VARCHAR(180),")
          << QStringLiteral("Telefono VARCHAR(120),") << QStringLiteral("Horario INTEGER,")
          << QStringLiteral("DurTurno INTEGER,") << QStringLiteral("PRIMARY KEY(DNI));")
          << QStringLiteral("CREATE INDEX ixPrestador_Apellido ON Prestador (Apellido,Nombre);")
          << QStringLiteral("CREATE INDEX ixPrestador_Matricula ON Prestador (Matricula);");
}

void TEntidadPrestador::initialize()
{
    TValidatedDataEntity::initialize();
    Query->SQL() = {QStringLiteral(
        "select DNI, APELLIDO, NOMBRE, MATRICULA, DOMICILIO, TELEFONO, HORARIO, DURTURNO from PRESTADOR")};
    qx::Query& q = *Query;
    Field& dni = addField(q, "DNI", FieldType::Integer, 0, QStringLiteral("D.N.I."), 14, true);
    // The comma groups thousands for display only: 20111222 is shown as 20.111.222 but edited as
    // 20111222.
    dni.SetDisplayFormat(QStringLiteral(",#########0"));
    dni.SetEditFormat(QStringLiteral("#############0"));
    addField(q, "APELLIDO", FieldType::String, 60, QStringLiteral("Apellido"), 30, true);
    addField(q, "NOMBRE", FieldType::String, 60, QStringLiteral("Nombre"), 30, true);
    addField(q, "MATRICULA", FieldType::String, 40, QStringLiteral("Matrícula"), 15, true);
    addField(q, "DOMICILIO", FieldType::String, 180, QStringLiteral("Domicilio"), 80);
    addField(q, "TELEFONO", FieldType::String, 120, QStringLiteral("Teléfono"), 40);
    // 0 is "no schedule": new providers start with it, also while no module gives schedules
    // and the field is hidden.
    addField(q, "HORARIO", FieldType::Integer, 0, QStringLiteral("Horario"), 6).SetDefaultExpression(QStringLiteral("0"));
    Field& dur = addField(q, "DURTURNO", FieldType::Integer, 0, QStringLiteral("Duración turno"), 15);
    dur.SetDisplayFormat(QStringLiteral("##0 minutos"));
    dur.SetEditFormat(QStringLiteral("099 minutos"));
    // The edit format would read 30 as "3099 minutos" (its 9s are literals) and could not be
    // read back: the number is edited alone, and the suffix is accepted when typed or pasted.
    dur.OnGetText = [](Field& f, QString& text, bool display) {
        // A null length gives empty text in both modes; 30 gives "30 minutos" for display and "30"
        // for editing.
        if (f.IsNull()) text.clear();
        else text = display ? FormatFloat(f.DisplayFormat(), f.AsFloat()) : QString::number(f.AsInteger());
    };
    dur.OnSetText = [](Field& f, const QString& text) {
        QString t = text.trimmed();
        // Seven is the length of "minutos": "40 minutos" loses it, then the blank left over, and
        // "40" is stored. The suffix alone counts as empty and gives null.
        if (t.endsWith(QLatin1String("minutos"), Qt::CaseInsensitive)) t = t.chopped(7).trimmed();
        if (t.isEmpty()) f.Clear();
        else f.SetAsString(t);
    };
    // Shows the Descripcion whose Codigo equals HORARIO. LookupData repeats these names for the
    // framework, so both places must agree.
    Field& horario = q.CreateField(QStringLiteral("NombreHorario"), FieldType::String, 60, FieldKind::Lookup);
    horario.SetKeyFields(QStringLiteral("HORARIO"));
    horario.SetLookupKeyFields(QStringLiteral("Codigo"));
    horario.SetLookupResultField(QStringLiteral("Descripcion"));
    horario.SetLookupCache(true);
    // Not a column of the table, so the SELECT and the write statements leave it out;
    // QueryCalcFields fills it.
    addField(q, "NombreCompleto", FieldType::String, 120, QStringLiteral("Nombre"), 60, false, FieldKind::Calculated);
    q.OnCalcFields = [this](DataSet& ds) { QueryCalcFields(ds); };
}

// Group 1 uses the same column order as the index ixPrestador_Apellido. An index past 1 adds
// nothing, so SortGroupsCount has to match the branches here.
void TEntidadPrestador::AddSortGroupFields(int Index, QList<Field*>& List)
{
    if (Index == 0) {
        List << &Query->FieldByName(QStringLiteral("DNI"));
    } else if (Index == 1) {
        List << &Query->FieldByName(QStringLiteral("APELLIDO")) << &Query->FieldByName(QStringLiteral("NOMBRE"));
    }
}

void TEntidadPrestador::LookupData(int Index, Field*& KeyField, Field*& ShownField, QString& LookupClass,
                                   QString& LookupKeyName, QString& LookupShownName)
{
    TValidatedDataEntity::LookupData(Index, KeyField, ShownField, LookupClass, LookupKeyName, LookupShownName);
    if (Index != 0) return;
    KeyField = &Query->FieldByName(QStringLiteral("HORARIO"));
    ShownField = &Query->FieldByName(QStringLiteral("NombreHorario"));
    LookupClass = QStringLiteral("Horario");
    LookupKeyName = QStringLiteral("Codigo");
    LookupShownName = QStringLiteral("Descripcion");
}

void TEntidadPrestador::SetUpDivisibles(QStringList& List)
{
    TValidatedDataEntity::SetUpDivisibles(List);
    List << QStringLiteral("NombreCompleto") << QStringLiteral("Apellido") << QStringLiteral("Nombre");
}

void TEntidadPrestador::Validate()
{
    TValidatedDataEntity::Validate();
    // Old_DNI is the key before the edit, which lets the D.N.I. itself change: the row is found by
    // the old number and receives the new one.
    ABMObject->ModifySQL() = {QStringLiteral(
        "UPDATE Prestador SET  Apellido = :Apellido,Nombre = :Nombre, Domicilio = :Domicilio, DNI = :DNI, "
        "Matricula = :Matricula, Telefono =:Telefono, Horario=:Horario,DurTurno=:DurTurno WHERE DNI=:Old_DNI")};
    ABMObject->InsertSQL() = {QStringLiteral(
        "INSERT INTO Prestador (DNI,Apellido,Nombre,Matricula,Domicilio,Telefono,DurTurno,Horario) "
        "VALUES(:DNI,:Apellido,:Nombre,:Matricula,:Domicilio,:Telefono,:DurTurno,:Horario)")};
    ABMObject->DeleteSQL() = {QStringLiteral("DELETE FROM Prestador WHERE DNI = :Old_DNI")};
    const QString horario = QStringLiteral("Horario");
    // Runs before a schedule is deleted (the last argument is true), so its providers fall back to
    // 0, no schedule.
    AddPrePosABM(horario,
                 QStringList{QStringLiteral("UPDATE Prestador SET"), QStringLiteral(" Horario = 0 WHERE Horario = :Old_Codigo")},
                 UpdateKind::Delete, true);
    // Runs after a schedule's code changes: when 2 becomes 5, providers with 2 get 5.
    AddPrePosABM(horario,
                 QStringList{QStringLiteral("UPDATE Prestador SET"), QStringLiteral("Horario = :Codigo WHERE Horario = :Old_Codigo")},
                 UpdateKind::Modify, false);
}

TRelatedDataEntity* TEntidadPrestador::GetObraSocial()
{
    // Only a found entity is remembered: while the result is null each call asks again, and the
    // QPointer turns null by itself if the entity is destroyed.
    if (!FEOSocial) FEOSocial = findOrAskChild(QStringLiteral("ObraSocialPrestador"));
    return FEOSocial;
}

void TEntidadPrestador::QueryCalcFields(DataSet& DataSet)
{
    DataSet.FieldByName(QStringLiteral("NombreCompleto"))
        .SetAsString(DataSet.FieldByName(QStringLiteral("APELLIDO")).AsString() + QStringLiteral(", ") +
                     DataSet.FieldByName(QStringLiteral("NOMBRE")).AsString());
}
