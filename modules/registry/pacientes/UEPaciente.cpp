/*
 * Defines the patient records: their table, query fields, write statements and the checks made
 * while a row is edited. An accepted D.N.I. is copied to the clinical history number as long as
 * that is blank, zero or itself a copy, and FHCCopiada remembers the copied value between changes.
 * Before a post, a separate transaction looks for another patient with the same clinical history
 * and stops the post if there is one. Full name and age are calculated for each row, and the
 * doctor's name is looked up from the Prestador entity.
 */
#include "modules/registry/pacientes/UEPaciente.h"

#include "framework/core/UEntityBroker.h"
#include "framework/core/Udialogo.h"

#include "platform/core/DateTime.h"
#include "platform/core/Exceptions.h"
#include "platform/db/Database.h"
#include "platform/db/SqlStatement.h"
#include "platform/db/Transaction.h"

using namespace qx;

QX_DEFINE_ENTITY_CLASS(TEntidadPaciente)

namespace {

const char* const kMasDe90 = "El paciente tiene más de 90 años";
const char* const kHCRepetida = "La H. Clínica %1 ya corresponde a otro paciente (D.N.I. %2)";

QString u8(const char* s) { return QString::fromUtf8(s); }

// A null label leaves the field's default label in place. The reference returned is that of the
// new field, so callers can set further properties on it.
Field& addField(Query& q, const char* name, FieldType type, int size, const char* label, int width,
                FieldKind kind = FieldKind::Data)
{
    Field& f = q.CreateField(QString::fromLatin1(name), type, size, kind);
    if (label) f.SetDisplayLabel(u8(label));
    f.SetDisplayWidth(width);
    return f;
}

// The static is made on first use and shared by the whole process; it stays empty until
// SetTodayFunction() fills it.
pacientes::TodayFunction& todayFunction()
{
    static pacientes::TodayFunction f;
    return f;
}

QString counted(int n, const char* one, const char* many)
{
    return QString::number(n) + QLatin1Char(' ') + u8(n == 1 ? one : many);
}

}  // namespace

namespace qx::pacientes {

// Gives the age in the largest unit that reaches 1: years, then months, then days. An invalid
// date, or a birth on or after today, gives an empty text.
QString AgeText(const QDate& birth, const QDate& today)
{
    if (!birth.isValid() || !today.isValid() || birth >= today) return {};
    const bool birthdayReached =
        today.month() > birth.month() || (today.month() == birth.month() && today.day() >= birth.day());
    // Born 20 May 2000 and today 10 March 2024: 2024 - 2000 is 24, less 1 because the birthday is
    // still to come, so "23 Años".
    const int years = today.year() - birth.year() - (birthdayReached ? 0 : 1);
    if (years >= 1) return counted(years, "Año", "Años");
    // Under a year: whole months, across the end of the year as well.
    const int months = (today.year() - birth.year()) * 12 + today.month() - birth.month() -
                       (today.day() < birth.day() ? 1 : 0);
    // Born 15 November 2023 and today 10 February 2024: 12 + 2 - 11 is 3, less 1 because day 10
    // comes before day 15, so "2 Meses".
    if (months >= 1) return counted(months, "Mes", "Meses");
    return counted(int(birth.daysTo(today)), "Día", "Días");
}

// Passing an empty function puts the system date back in use, since Today() tests it before
// calling.
void SetTodayFunction(TodayFunction today) { todayFunction() = std::move(today); }

QDate Today()
{
    if (const TodayFunction& f = todayFunction()) return f();
    return QDate::currentDate();
}

}  // namespace qx::pacientes

// The key itself may be edited, so the row is found by :Old_DNI, its value before the edit, while
// :DNI writes the new one.
const char* const TEntidadPaciente::kModifySQL =
    "UPDATE Paciente SET DNI = :DNI, Nombre = :Nombre, Apellido = :Apellido, Domicilio = :Domicilio, "
    "Telefono=:Telefono, FNacimiento = :FNacimiento, HC = :HC, Medico = :Medico, Notas = :Notas WHERE DNI = :Old_DNI";
const char* const TEntidadPaciente::kInsertSQL =
    "INSERT INTO Paciente (DNI,Apellido,Nombre,Domicilio,Telefono,HC,Medico,FNacimiento,Notas) "
    "VALUES(:DNI,:Apellido,:Nombre,:Domicilio,:Telefono,:HC,:Medico,:FNacimiento,:Notas)";
const char* const TEntidadPaciente::kDeleteSQL = "DELETE FROM Paciente WHERE DNI = :Old_DNI";

// The first index has the columns of sort order 1. The second covers Medico, by which the
// Prestador statements in Validate() search.
void TEntidadPaciente::getCreateSQL(QStringList& Lista)
{
    Inherited::getCreateSQL(Lista);
    Lista << QStringLiteral("CREATE TABLE Paciente (") << QStringLiteral("DNI INTEGER NOT NULL,")
          << QStringLiteral("Apellido VARCHAR(40),") << QStringLiteral("Nombre VARCHAR(40),")
          << QStringLiteral("Domicilio VARCHAR(120),") << QStringLiteral("Telefono VARCHAR(60),")
          << QStringLiteral("FNacimiento TIMESTAMP,") << QStringLiteral("HC INTEGER NOT NULL,")
          << QStringLiteral("Medico INTEGER,") << QStringLiteral("Notas BLOB,") << QStringLiteral("PRIMARY KEY (DNI));")
          << QStringLiteral("CREATE INDEX ixPaciente_Apellido ON Paciente(Apellido,Nombre);")
          << QStringLiteral("CREATE INDEX ixPaciente_Medico ON Paciente(Medico);");
}

void TEntidadPaciente::initialize()
{
    TDecorableDataEntity::initialize();
    Query->SQL() = {QStringLiteral(
        "select  DNI, APELLIDO, NOMBRE, DOMICILIO, TELEFONO, FNACIMIENTO, HC, MEDICO, NOTAS from PACIENTE")};
    qx::Query& q = *Query;
    Field& dni = addField(q, "DNI", FieldType::Integer, 0, "D.N.I.", 12);
    dni.SetRequired(true);
    dni.SetDisplayFormat(QStringLiteral(",#########0"));
    dni.SetEditFormat(QStringLiteral("#########0"));
    dni.OnChange = [this](Field& f) { QueryDNIChange(f); };
    dni.OnValidate = [this](Field& f) { QueryDNIValidate(f); };
    addField(q, "HC", FieldType::Integer, 0, "H. Clínica", 10).SetRequired(true);
    addField(q, "APELLIDO", FieldType::String, 40, "Apellido", 30);
    addField(q, "NOMBRE", FieldType::String, 40, "Nombre", 30);
    Field& nacimiento = addField(q, "FNACIMIENTO", FieldType::DateTime, 0, "Fecha de Nacimiento", 10);
    nacimiento.SetDisplayFormat(QStringLiteral("dd/mm/YYYY"));
    nacimiento.SetEditMask(QStringLiteral("99/99/0099"));
    nacimiento.OnValidate = [this](Field& f) { QueryFNACIMIENTOValidate(f); };
    addField(q, "Edad", FieldType::String, 30, nullptr, 0, FieldKind::Calculated).SetReadOnly(true);
    addField(q, "DOMICILIO", FieldType::String, 120, "Domicilio", 120);
    addField(q, "TELEFONO", FieldType::String, 60, "Teléfono", 30);
    addField(q, "MEDICO", FieldType::Integer, 0, "Médico de Cabecera", 12).SetDisplayFormat(QStringLiteral(",#########0"));
    addField(q, "NOTAS", FieldType::Blob, 0, "Notas", 0);
    // Matches MEDICO with the prestador's DNI and shows its NombreCompleto. LookupData() names the
    // same fields, so the two have to be changed together.
    Field& medico = addField(q, "NombreMedico", FieldType::String, 80, nullptr, 30, FieldKind::Lookup);
    medico.SetKeyFields(QStringLiteral("MEDICO"));
    medico.SetLookupKeyFields(QStringLiteral("DNI"));
    medico.SetLookupResultField(QStringLiteral("NombreCompleto"));
    medico.SetLookupCache(true);
    addField(q, "NombreCompleto", FieldType::String, 120, "Nombre", 60, FieldKind::Calculated);
}

// Order 1 uses the first name only to settle equal surnames. An index other than 0 or 1 leaves the
// list untouched.
void TEntidadPaciente::AddSortGroupFields(int Index, QList<Field*>& List)
{
    if (Index == 0) {
        List << &Query->FieldByName(QStringLiteral("DNI"));
    } else if (Index == 1) {
        List << &Query->FieldByName(QStringLiteral("APELLIDO")) << &Query->FieldByName(QStringLiteral("NOMBRE"));
    }
}

void TEntidadPaciente::LookupData(int Index, Field*& KeyField, Field*& ShownField, QString& LookupClass,
                                  QString& LookupKeyName, QString& LookupShownName)
{
    TDecorableDataEntity::LookupData(Index, KeyField, ShownField, LookupClass, LookupKeyName, LookupShownName);
    if (Index != 0) return;
    KeyField = &Query->FieldByName(QStringLiteral("MEDICO"));
    ShownField = &Query->FieldByName(QStringLiteral("NombreMedico"));
    LookupClass = QStringLiteral("Prestador");
    LookupKeyName = QStringLiteral("DNI");
    LookupShownName = QStringLiteral("NombreCompleto");
}

void TEntidadPaciente::SetUpDivisibles(QStringList& List)
{
    TDecorableDataEntity::SetUpDivisibles(List);
    List << QStringLiteral("NombreCompleto") << QStringLiteral("Apellido") << QStringLiteral("Nombre");
}

void TEntidadPaciente::Validate()
{
    TDecorableDataEntity::Validate();
    ABMObject->ModifySQL() = {QString::fromLatin1(kModifySQL)};
    ABMObject->InsertSQL() = {QString::fromLatin1(kInsertSQL)};
    ABMObject->DeleteSQL() = {QString::fromLatin1(kDeleteSQL)};
    const QString prestador = QStringLiteral("Prestador");
    // Deleting a prestador keeps its patients: their Medico goes back to 0, the value a new
    // patient starts with.
    AddPrePosABM(prestador, QStringList{QStringLiteral("UPDATE Paciente SET Medico = 0 WHERE Medico = :Old_DNI")},
                 UpdateKind::Delete, true);
    // When a prestador's D.N.I. changes from 100 to 200, patients with Medico 100 get 200. Both
    // parameters are the prestador's numbers, not the patient's.
    AddPrePosABM(prestador, QStringList{QStringLiteral("UPDATE Paciente SET Medico = :DNI WHERE Medico = :Old_DNI")},
                 UpdateKind::Modify, false);
}

TRelatedDataEntity* TEntidadPaciente::GetObraSocial()
{
    // Found on first use and kept; a null result is not remembered, so the next call searches
    // again.
    if (!FEOSocial) FEOSocial = findOrAskChild(QStringLiteral("ObraSocialPaciente"));
    return FEOSocial;
}

// Returns null when there is no broker, the Prestador class is not registered, or its entity is of
// another type, so callers have to check the result.
TRelatedDataEntity* TEntidadPaciente::GetPrestador()
{
    if (FEPrestador) return FEPrestador;
    const QString clase = QStringLiteral("Prestador");
    TEntityBroker* broker = MyEntityBroker();
    if (!broker || !broker->EntityExists(clase)) return nullptr;
    TDataEntity* got = broker->getEntity(clase, TEntityType::etMain);
    auto* prestador = qobject_cast<TRelatedDataEntity*>(got);
    if (!prestador) {
        // An entity that cannot be used is handed back to the broker and not kept.
        if (got) broker->releaseEntity(got);
        return nullptr;
    }
    prestador->SetDoCalcLookups(true);
    FEPrestador = prestador;
    return prestador;
}

// Typing 123 fills an empty HC with 123; correcting the D.N.I. to 124 finds HC still equal to the
// remembered copy and replaces it. An HC entered by hand, such as 7, is left alone.
void TEntidadPaciente::QueryDNIChange(Field& Sender)
{
    Field& hc = Query->FieldByName(QStringLiteral("HC"));
    const bool copiada = !FHCCopiada.isNull() && !hc.IsNull() && hc.Value() == FHCCopiada;
    if (!(hc.IsNull() || hc.AsInteger() == 0 || copiada)) return;
    hc.SetValue(Sender.Value());
    // The value is read back from HC, so the later comparison uses it in the form that field
    // holds.
    FHCCopiada = hc.Value();
}

void TEntidadPaciente::QueryDNIValidate(Field& Sender)
{
    // The number is refused, not only reported: it would also become the clinical history.
    if (!ValidMayorCero(&Sender, true)) throw Abort();
}

void TEntidadPaciente::QueryFNACIMIENTOValidate(Field& Sender)
{
    if (Sender.IsNull()) return;
    const QDate nacimiento = ToQDate(Sender.AsDateTime());
    // Only calendar years are compared: in 2024 a birth in 1933 gives 91 and the notice, one in
    // 1934 gives 90 and none. The date is accepted either way.
    if (pacientes::Today().year() - nacimiento.year() > 90)
        MessageDlg(u8(kMasDe90), TMsgDlgType::mtInformation, mbOK);
}

void TEntidadPaciente::QueryAfterInsert(DataSet& DataSet)
{
    TDecorableDataEntity::QueryAfterInsert(DataSet);
    DataSet.FieldByName(QStringLiteral("MEDICO")).SetAsInteger(0);
    // Forgets the copy made in an earlier row, which might happen to equal a number typed in this
    // one.
    FHCCopiada = Variant::Null();
}

void TEntidadPaciente::QueryAfterEdit(DataSet& DataSet)
{
    TDecorableDataEntity::QueryAfterEdit(DataSet);
    // No HC counts as a copy when an edit begins, so changing the D.N.I. of a stored patient keeps
    // a nonzero clinical history.
    FHCCopiada = Variant::Null();
}

void TEntidadPaciente::QueryBeforePost(DataSet& DataSet)
{
    TDecorableDataEntity::QueryBeforePost(DataSet);
    // Two patients must never share a clinical history; the table itself does not refuse it.
    Field& hc = DataSet.FieldByName(QStringLiteral("HC"));
    Database* db = Query->GetDatabase();
    // A null HC has nothing to compare, and the column's NOT NULL keeps such a row out of the
    // table.
    if (hc.IsNull() || !db) return;
    const bool editing = DataSet.State() == DataSetState::Edit;
    // A short read-committed transaction sees what other users have committed so far, and ending
    // it does not end the one the query works in.
    Transaction tr(db);
    tr.SetIsolation(TransactionIsolation::ReadCommitted);
    int otro = 0;
    try {
        tr.StartTransaction();
        SqlStatement st(db, &tr);
        // A row with this very D.N.I. is the key's duplicate, which the server reports.
        st.SetSQLText(editing ? QStringLiteral("SELECT FIRST 1 DNI FROM Paciente WHERE HC = :HC AND DNI <> :DNI "
                                               "AND DNI <> :OLD_DNI")
                              : QStringLiteral("SELECT FIRST 1 DNI FROM Paciente WHERE HC = :HC AND DNI <> :DNI"));
        st.ParamByName(QStringLiteral("HC")).SetAsInteger(hc.AsInteger());
        st.ParamByName(QStringLiteral("DNI")).SetValue(DataSet.FieldByName(QStringLiteral("DNI")).Value());
        // While editing, the stored row still has the old D.N.I. Without this exclusion a patient
        // changed from 100 to 200 would be found as another owner of its own HC.
        if (editing) st.ParamByName(QStringLiteral("OLD_DNI")).SetValue(DataSet.FieldByName(QStringLiteral("DNI")).OldValue());
        st.ExecQuery();
        // With no match otro stays 0, which cannot be mistaken for a patient because
        // QueryDNIValidate() refuses a D.N.I. that is not above zero.
        if (!st.Eof()) otro = st.Field(0).AsInteger();
        st.Close();
        tr.Commit();
    } catch (const std::exception&) {
        // The exception goes on to the caller after the rollback, so a row whose check failed to
        // run is not posted.
        if (tr.InTransaction()) tr.Rollback();
        throw;
    }
    if (otro == 0) return;
    ShowMessage(u8(kHCRepetida).arg(hc.AsInteger()).arg(otro));
    throw Abort();
}

void TEntidadPaciente::QueryCalcFields(DataSet& DataSet)
{
    TDecorableDataEntity::QueryCalcFields(DataSet);
    const QString apellido = DataSet.FieldByName(QStringLiteral("APELLIDO")).AsString();
    const QString nombre = DataSet.FieldByName(QStringLiteral("NOMBRE")).AsString();
    QString completo = apellido;
    // The comma appears only between two parts: "García, Ana", but "García" or "Ana" alone.
    if (!apellido.isEmpty() && !nombre.isEmpty()) completo += QStringLiteral(", ");
    completo += nombre;
    DataSet.FieldByName(QStringLiteral("NombreCompleto")).SetAsString(completo);

    Field& edad = DataSet.FieldByName(QStringLiteral("Edad"));
    // Cleared first, so a row without a birth date has no age text.
    edad.Clear();
    const Field& nacimiento = DataSet.FieldByName(QStringLiteral("FNACIMIENTO"));
    if (!nacimiento.IsNull()) edad.SetAsString(pacientes::AgeText(ToQDate(nacimiento.AsDateTime()), pacientes::Today()));
}
