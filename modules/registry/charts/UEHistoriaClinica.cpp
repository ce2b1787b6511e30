/*
 * Keeps the dated entries of a patient's chart in HClinica, keyed by patient, date, provider and
 * type. The patient is the master row: Open attaches one if no parent is set, new entries copy
 * their key from it, and the date check and the calculated fields read it. Validate adds the
 * statements that carry changes of patients and providers into the entries. Decorators can name
 * the entry types, with two built-in names behind them. Provider 0 stands for "no provider"
 * throughout.
 */
#include "modules/registry/charts/UEHistoriaClinica.h"

#include "framework/core/EntityFields.h"
#include "framework/core/UEntityBroker.h"

#include "platform/core/DateTime.h"

using namespace qx;

QX_DEFINE_ENTITY_CLASS(TEntidadHistoriaClinica)

namespace {

const char* const kAnotacion = "Anotación";
const char* const kReceta = "Receta";

// The accented texts are UTF-8 bytes; read as Latin-1, each accented letter would come out as two
// characters.
QString u8(const char* s) { return QString::fromUtf8(s); }

QString counted(int n, const char* one, const char* many)
{
    // Exactly 1 takes the singular: "1 Mes", but "2 Meses".
    return QString::number(n) + QLatin1Char(' ') + u8(n == 1 ? one : many);
}

}  // namespace

namespace qx::hclinica {

// Writes an age as years and months, leaving out a part that is zero, and as days when both are.
// Born 15 March 2020, an entry of 20 May 2022 gives "2 Años y 2 Meses".
QString AgeOnDate(const QDate& birth, const QDate& entry)
{
    // Before (or on) the birth date there is no age to show, whatever the month arithmetic says.
    if (!birth.isValid() || !entry.isValid() || entry <= birth) return {};
    const int yF = entry.year(), dF = entry.day(), yB = birth.year(), mB = birth.month(), dB = birth.day();
    int mF = entry.month();
    QString text;
    // The year of the entry counts only once the birthday has come. Born 15 March 2020, on 10
    // March 2022 it is 2022 - 2020 - 1 + 0 = 1.
    const int years = yF - yB - 1 + ((mF > mB || (mF == mB && dF >= dB)) ? 1 : 0);
    if (years >= 1 && years <= 999) text = counted(years, "Año", "Años");
    // The same month before the day of birth still borrows a year: eleven months, not none.
    if (mB > mF || (mB == mF && dF < dB)) mF += 12;
    // A month counts once its day is reached. In the same example March was raised to 15, so 15 -
    // 3 - 1 + 0 = 11, and the text becomes "1 Año y 11 Meses".
    const int months = mF - mB - 1 + (dF >= dB ? 1 : 0);
    if (months >= 1 && months <= 12) {
        if (!text.isEmpty()) text += QStringLiteral(" y ");
        text += counted(months, "Mes", "Meses");
    }
    // Under a month the days are counted across the end of a month as well.
    if (text.isEmpty()) text = counted(int(birth.daysTo(entry)), "Día", "Días");
    return text;
}

}  // namespace qx::hclinica

// The old values of the whole key pick the row, so date, provider and type can be edited. The
// patient is not among the changed columns.
const char* const TEntidadHistoriaClinica::kModifySQL =
    "UPDATE HClinica SET Fecha=:Fecha,Medico=:Medico,Tipo=:Tipo,Datos=:Datos WHERE Paciente=:Old_Paciente AND "
    "Medico=:Old_Medico AND Fecha=:Old_Fecha AND Tipo = :Old_Tipo";
const char* const TEntidadHistoriaClinica::kInsertSQL =
    "INSERT INTO HClinica (Paciente,Medico,Fecha,Tipo,Datos) VALUES (:Paciente,:Medico,:Fecha,:Tipo,:Datos)";
const char* const TEntidadHistoriaClinica::kDeleteSQL =
    "DELETE FROM HClinica WHERE Paciente = :Old_Paciente AND Medico=:Old_Medico AND Fecha=:Old_Fecha AND "
    "Tipo=:Old_Tipo";

void TEntidadHistoriaClinica::getCreateSQL(QStringList& Lista)
{
    // The base's statements come first in the list, and this table is added after them.
    Inherited::getCreateSQL(Lista);
    Lista << QStringLiteral("CREATE TABLE HClinica (") << QStringLiteral("Paciente INTEGER NOT NULL,")
          << QStringLiteral("Fecha TIMESTAMP NOT NULL,") << QStringLiteral("Medico INTEGER NOT NULL,")
          << QStringLiteral("Tipo INTEGER NOT NULL,") << QStringLiteral("Datos BLOB NOT NULL,")
          << QStringLiteral("PRIMARY KEY(Paciente,Fecha,Medico,Tipo));")
          << QStringLiteral("CREATE INDEX ixHClinica_Tipo ON HClinica (Tipo);");
}

void TEntidadHistoriaClinica::initialize()
{
    TDecorableDataEntity::initialize();
    // :DNI comes from the patient's row, the field of that name in the master.
    Query->SQL() = {QStringLiteral("SELECT PACIENTE, FECHA, MEDICO, TIPO, DATOS from HCLINICA HC"),
                    QStringLiteral(" WHERE PACIENTE=:DNI ")};
    qx::Query& q = *Query;
    Field& paciente = addField(q, "PACIENTE", FieldType::Integer, 0, nullptr);
    paciente.SetRequired(true);
    paciente.SetVisible(false);
    // Shown once the providers' entity is known (SetFilterParent).
    addField(q, "MEDICO", FieldType::Integer, 0, "Médico").SetVisible(false);
    Field& fecha = addField(q, "FECHA", FieldType::DateTime, 0, "Fecha");
    fecha.SetRequired(true);
    fecha.SetDisplayFormat(QStringLiteral("dd/mm/YYYY HH:nn"));
    fecha.SetEditMask(QStringLiteral("99/99/0099 99:99"));
    fecha.OnValidate = [this](Field& f) { QueryFECHAValidate(f); };
    Field& tipo = addField(q, "TIPO", FieldType::Integer, 0, "Tipo");
    tipo.SetRequired(true);
    tipo.SetDefaultExpression(QStringLiteral("1"));
    tipo.SetMaxValue(1);
    addField(q, "DATOS", FieldType::Blob, 0, "Datos").SetRequired(true);
    // Not columns of the table: QueryCalcFields fills this and the other calculated fields.
    addField(q, "NombreTipo", FieldType::String, 40, nullptr, FieldKind::Calculated);
    addField(q, "NombrePaciente", FieldType::String, 60, nullptr, FieldKind::Calculated);
    // Finds the provider whose DNI equals Medico and shows its full name. LookupData names the
    // class it is taken from.
    Field& medico = addField(q, "NombreMedico", FieldType::String, 60, nullptr, FieldKind::Lookup);
    medico.SetKeyFields(QStringLiteral("Medico"));
    medico.SetLookupKeyFields(QStringLiteral("DNI"));
    medico.SetLookupResultField(QStringLiteral("NombreCompleto"));
    medico.SetLookupCache(true);
    addField(q, "EdadPaciente", FieldType::String, 40, nullptr, FieldKind::Calculated);

    // Stored defaults; the validated layer puts the statements of the actual parent over them.
    ABMPosParent->ModifySQL() = {QStringLiteral("UPDATE HClinica SET Paciente = :DNI WHERE Paciente =:Old_DNI")};
    ABMPreParent->DeleteSQL() = {QStringLiteral("DELETE FROM HClinica WHERE Paciente = :Old_DNI")};
}

// Asks the decorators in order and takes the first name that is not empty, so an earlier decorator
// wins over a later one.
QString TEntidadHistoriaClinica::NombreDeTipo(int Tipo)
{
    QString result;
    for (int i = 0; i < getDCount() && result.isEmpty(); ++i) {
        auto* nombra = qobject_cast<INombreTipoHC*>(getDecorator(i));
        // A decorator without this interface has no say in type names.
        if (!nombra) continue;
        guardedCall(getDecorator(i), "NombreTipo", [&](IDecorator&) { result = nombra->NombreTipo(Tipo); });
    }
    // Nobody named the type: 1 is an annotation, and any other number, 0 included, reads as a
    // prescription.
    if (result.isEmpty()) result = u8(Tipo == 1 ? kAnotacion : kReceta);
    return result;
}

// Order 0 sorts by date first and order 1 by type first. For other indexes the list stays as the
// base left it.
void TEntidadHistoriaClinica::AddSortGroupFields(int Index, QList<Field*>& List)
{
    TDecorableDataEntity::AddSortGroupFields(Index, List);
    const auto add = [&](const char* name) { List << &Query->FieldByName(QString::fromLatin1(name)); };
    if (Index == 0) {
        add("Fecha");
        add("Medico");
        add("Tipo");
    } else if (Index == 1) {
        add("Tipo");
        add("Medico");
        add("Fecha");
    }
}

void TEntidadHistoriaClinica::LookupData(int Index, Field*& KeyField, Field*& ShownField, QString& LookupClass,
                                         QString& LookupKeyName, QString& LookupShownName)
{
    TDecorableDataEntity::LookupData(Index, KeyField, ShownField, LookupClass, LookupKeyName, LookupShownName);
    // The provider is the one lookup here, so the answer is the same for any index and replaces
    // what the base put in.
    KeyField = &Query->FieldByName(QStringLiteral("Medico"));
    ShownField = &Query->FieldByName(QStringLiteral("NombreMedico"));
    LookupClass = QStringLiteral("Prestador");
    LookupKeyName = QStringLiteral("DNI");
    LookupShownName = QStringLiteral("NombreCompleto");
}

bool TEntidadHistoriaClinica::ValidFilterParent(const EntityClass* Clazz)
{
    return Clazz && Clazz->Clase() == QLatin1String("Paciente");
}

void TEntidadHistoriaClinica::Open()
{
    // A parent set by the caller is kept. Otherwise the main patient entity is attached, if its
    // class is registered, and this must come before the base opens the query, which needs :DNI.
    if (!ParentEntity()) {
        const QString clase = QStringLiteral("Paciente");
        TEntityBroker* broker = MyEntityBroker();
        if (broker && broker->EntityExists(clase)) {
            TDataEntity* got = broker->getEntity(clase, TEntityType::etMain);
            if (auto* paciente = qobject_cast<TRelatedDataEntity*>(got))
                SetFilterParent(paciente);
            else if (got)
                broker->releaseEntity(got);
        }
    }
    TDecorableDataEntity::Open();
}

void TEntidadHistoriaClinica::SetFilterParent(TRelatedDataEntity* Parent)
{
    TDecorableDataEntity::SetFilterParent(Parent);
    TEntityBroker* broker = MyEntityBroker();
    // Without a broker, or without providers registered, the column stays hidden, since there
    // would be no names to show.
    Query->FieldByName(QStringLiteral("MEDICO")).SetVisible(broker && broker->EntityExists(QStringLiteral("Prestador")));
}

void TEntidadHistoriaClinica::Validate()
{
    TDecorableDataEntity::Validate();
    ABMObject->ModifySQL() = {QString::fromLatin1(kModifySQL)};
    ABMObject->InsertSQL() = {QString::fromLatin1(kInsertSQL)};
    ABMObject->DeleteSQL() = {QString::fromLatin1(kDeleteSQL)};
    const QString paciente = QStringLiteral("Paciente");
    const QString prestador = QStringLiteral("Prestador");
    // Deleting a patient deletes the entries, and a changed D.N.I. is carried into them by the
    // next statement.
    AddPrePosABM(paciente, QStringList{QStringLiteral("DELETE FROM HClinica WHERE"), QStringLiteral("Paciente = :Old_DNI")},
                 UpdateKind::Delete, true);
    AddPrePosABM(paciente,
                 QStringList{QStringLiteral("UPDATE HClinica SET "), QStringLiteral("Paciente = :DNI WHERE Paciente =:Old_DNI")},
                 UpdateKind::Modify, true);
    // Entries outlive their provider. Medico is NOT NULL and part of the key, so it becomes 0 and
    // not null.
    AddPrePosABM(prestador,
                 QStringList{QStringLiteral("UPDATE HClinica SET "), QStringLiteral("Medico = 0 WHERE Medico = :Old_DNI")},
                 UpdateKind::Delete, true);
    AddPrePosABM(prestador,
                 QStringList{QStringLiteral("UPDATE HClinica SET "), QStringLiteral("Medico = :DNI WHERE Medico = :Old_DNI")},
                 UpdateKind::Modify, true);
}

void TEntidadHistoriaClinica::BeforeParentUpdateRecord(DataSet& DataSet, UpdateKind UpdateKind,
                                                       UpdateAction& UpdateAction)
{
    // The query pairs :DNI with PACIENTE under any parent: under a provider it would find the
    // entries of the patient who shares the provider's D.N.I., rows unrelated to the provider.
    const TRelatedDataEntity* parent = ParentEntity();
    // With no parent, or one that is not a patient, the base is not called at all.
    if (!parent || parent->ClaseEntidad() != QLatin1String("Paciente")) return;
    TDecorableDataEntity::BeforeParentUpdateRecord(DataSet, UpdateKind, UpdateAction);
}

DataSet* TEntidadHistoriaClinica::masterDataSet() const
{
    // Null when there is no source or the source has no data set, so callers check the result.
    DataSource* source = Query->GetDataSource();
    return source ? source->GetDataSet() : nullptr;
}

void TEntidadHistoriaClinica::setProvider(Field& Medico, const Variant& Value)
{
    // 0 (or nothing) is "no provider", which the providers' lookup would refuse as unknown.
    const bool was = FInLookup;
    // Raised for null, empty or 0, the flag keeps the lookup from checking the value. For a real
    // provider it is lowered, so the check does take place.
    FInLookup = Value.isEmptyOrNull() || Value.toInt() == 0;
    // The destructor puts the former value back even if SetValue throws, so a refused value does
    // not leave the flag changed. Restoring the old value, not false, also suits a call made while
    // the flag was already up.
    struct Restore {
        bool& flag;
        bool was;
        ~Restore() { flag = was; }
    } restore{FInLookup, was};
    Medico.SetValue(Value);
}

void TEntidadHistoriaClinica::QueryAfterInsert(DataSet& DataSet)
{
    TDecorableDataEntity::QueryAfterInsert(DataSet);
    if (qx::DataSet* master = masterDataSet()) {
        // FindField gives null for a master without the field, and the new entry then keeps its
        // own value.
        if (Field* dni = master->FindField(QStringLiteral("DNI"))) DataSet.FieldByName(QStringLiteral("PACIENTE")).SetValue(dni->Value());
        if (Field* medico = master->FindField(QStringLiteral("MEDICO")))
            setProvider(DataSet.FieldByName(QStringLiteral("MEDICO")), medico->Value());
    }
    // The date is part of the key, so the current time, not just the day, lets one patient have
    // several entries on a day.
    DataSet.FieldByName(QStringLiteral("FECHA")).SetAsDateTime(Now());
    DataSet.FieldByName(QStringLiteral("TIPO")).SetAsInteger(1);
    // Runs after the values are set, so that the type name and the age match the new entry.
    DataSet.CalculateFields();
}

void TEntidadHistoriaClinica::QueryBeforePost(DataSet& DataSet)
{
    TDecorableDataEntity::QueryBeforePost(DataSet);
    Field& medico = DataSet.FieldByName(QStringLiteral("MEDICO"));
    // The column refuses null, so an entry left without a provider is stored with 0. A provider
    // already chosen is untouched.
    if (medico.IsNull()) setProvider(medico, Variant(0));
}

void TEntidadHistoriaClinica::QueryFECHAValidate(Field& Sender)
{
    // Without a birth date field in the master, the limit is 32850 days back, which is 90 times
    // 365. With the field, the birth date is the limit, or day zero of TDateTime when it is null.
    TDateTime lower = Now() - 32850;
    if (qx::DataSet* master = masterDataSet())
        if (Field* nacimiento = master->FindField(QStringLiteral("FNACIMIENTO")))
            lower = nacimiento->IsNull() ? 0 : nacimiento->AsDateTime();
    // The upper limit is one day from now, so an entry may be dated slightly ahead.
    ValidFecha(&Sender, false, Now() + 1, lower);
}

void TEntidadHistoriaClinica::QueryCalcFields(DataSet& DataSet)
{
    TDecorableDataEntity::QueryCalcFields(DataSet);
    const Field& tipo = DataSet.FieldByName(QStringLiteral("TIPO"));
    // A null type is passed on as 0, which gets the fallback name unless a decorator names it.
    DataSet.FieldByName(QStringLiteral("NombreTipo")).SetAsString(NombreDeTipo(tipo.IsNull() ? 0 : tipo.AsInteger()));
    Field& edad = DataSet.FieldByName(QStringLiteral("EdadPaciente"));
    // Cleared before the early returns below, so a row without a birth date or entry date does not
    // keep an earlier age.
    edad.Clear();
    qx::DataSet* master = masterDataSet();
    if (!master) return;
    if (Field* nombre = master->FindField(QStringLiteral("NombreCompleto")))
        DataSet.FieldByName(QStringLiteral("NombrePaciente")).SetAsString(nombre->AsString());
    const Field* nacimiento = master->FindField(QStringLiteral("FNACIMIENTO"));
    const Field& fecha = DataSet.FieldByName(QStringLiteral("FECHA"));
    if (!nacimiento || nacimiento->IsNull() || fecha.IsNull()) return;
    // Both values lose their time of day, so an entry made on the day of birth counts as the same
    // date and gets no age.
    edad.SetAsString(hclinica::AgeOnDate(ToQDate(nacimiento->AsDateTime()), ToQDate(fecha.AsDateTime())));
}
