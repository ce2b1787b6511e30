/*
 * Keeps the links between patients and insurers in table ROSP and lists those of one patient,
 * chosen by the :DNI parameter. Its query combines stored columns with an insurer description
 * looked up by OSOCIAL and a calculated notes field, which QueryCalcFields passes to the
 * calculation shared with other links. Validate sets the statements for ROSP's own edits and
 * registers further ones against both parents, so links follow a patient or insurer whose key
 * changes and disappear when either is deleted.
 */
#include "modules/registry/insurers/UEObraSocialPaciente.h"

#include "modules/registry/insurers/UEObraSocial.h"

using namespace qx;

QX_DEFINE_ENTITY_CLASS(TEntidadObraSocialPaciente)

QString TEntidadObraSocialPaciente::ValidParent(int i)
{
    // A link has two possible parents, at indexes 0 and 1; any other index gives a null string.
    if (i == 0) return QStringLiteral("ObraSocial");
    if (i == 1) return QStringLiteral("Paciente");
    return QString();
}

void TEntidadObraSocialPaciente::getCreateSQL(QStringList& Lista)
{
    Inherited::getCreateSQL(Lista);
    // The two-column key allows a patient several insurers but each only once: (40,3) and (40,7)
    // can coexist, while a second (40,3) is rejected.
    Lista << QStringLiteral("CREATE TABLE ROSP (") << QStringLiteral("Paciente INTEGER NOT NULL,")
          << QStringLiteral("OSocial INTEGER NOT NULL,") << QStringLiteral("Socio VARCHAR(40),")
          << QStringLiteral("Prestacion VARCHAR(120),") << QStringLiteral("Obs BLOB,")
          << QStringLiteral("PRIMARY KEY(Paciente,OSocial));");
}

void TEntidadObraSocialPaciente::initialize()
{
    TValidatedDataEntity::initialize();
    Query->SQL() = {QStringLiteral("select PACIENTE, OSOCIAL, SOCIO, PRESTACION, OBS from ROSP where Paciente = :DNI")};
    qx::Query& q = *Query;
    q.SetAutoCalcFields(true);
    Field& paciente = q.CreateField(QStringLiteral("PACIENTE"), FieldType::Integer);
    paciente.SetDisplayLabel(QStringLiteral("Paciente"));
    paciente.SetRequired(true);
    // Every selected row carries the same patient, so the column is hidden, yet it must stay in
    // the query because the insert and the key conditions use it.
    paciente.SetVisible(false);
    Field& osocial = q.CreateField(QStringLiteral("OSOCIAL"), FieldType::Integer);
    osocial.SetDisplayLabel(QStringLiteral("Obra Social"));
    osocial.SetDisplayWidth(10);
    osocial.SetRequired(true);
    insurers::DeclareInsurerLookup(q, QStringLiteral("OSOCIAL"));
    Field& socio = q.CreateField(QStringLiteral("SOCIO"), FieldType::String, 40);
    socio.SetDisplayLabel(QStringLiteral("N° de Socio"));
    socio.SetDisplayWidth(20);
    Field& prestacion = q.CreateField(QStringLiteral("PRESTACION"), FieldType::String, 120);
    prestacion.SetDisplayLabel(QStringLiteral("Plan Prestacional"));
    prestacion.SetDisplayWidth(40);
    q.CreateField(QStringLiteral("OBS"), FieldType::Blob).SetDisplayLabel(QStringLiteral("Observaciones"));
    // Absent from the select and from the write statements: its text belongs to the insurer's
    // record, hence read-only here. OBS above holds the notes of this particular link.
    Field& generales = q.CreateField(QStringLiteral("ObsGenerales"), FieldType::String, 260, FieldKind::Calculated);
    generales.SetDisplayLabel(QStringLiteral("Observaciones generales"));
    generales.SetReadOnly(true);
    // The handler captures this, so it must not run after the entity is destroyed.
    q.OnCalcFields = [this](DataSet& ds) { QueryCalcFields(ds); };
}

void TEntidadObraSocialPaciente::AddSortGroupFields(int Index, QList<Field*>& List)
{
    if (Index == 0) List << &Query->FieldByName(QStringLiteral("OSocial"));
}

bool TEntidadObraSocialPaciente::ValidFilterParent(const EntityClass* Clazz)
{
    // Narrower than ValidParent: an insurer can be a parent but not a filter, since the select has
    // only a patient parameter. A null class gives false.
    return Clazz && Clazz->Clase() == QLatin1String("Paciente");
}

void TEntidadObraSocialPaciente::LookupData(int Index, Field*& KeyField, Field*& ShownField, QString& LookupClass,
                                            QString& LookupKeyName, QString& LookupShownName)
{
    // The base call runs first, so for index 0 the insurer values replace all five outputs; other
    // indexes keep what the base set.
    TValidatedDataEntity::LookupData(Index, KeyField, ShownField, LookupClass, LookupKeyName, LookupShownName);
    if (Index == 0)
        insurers::InsurerLookupData(*Query, QStringLiteral("OSOCIAL"), KeyField, ShownField, LookupClass, LookupKeyName,
                                    LookupShownName);
}

void TEntidadObraSocialPaciente::Validate()
{
    TValidatedDataEntity::Validate();
    // The insurer of a link can change but its patient cannot. Moving patient 40 from insurer 3 to
    // 7 finds the row by Old_OSocial=3 and writes OSocial=7.
    ABMObject->ModifySQL() = {QStringLiteral(
        "UPDATE ROSP SET Socio=:Socio, Obs=:Obs, Prestacion=:Prestacion, OSocial=:OSocial  "
        "WHERE Paciente=:Old_Paciente AND OSocial=:Old_OSocial")};
    ABMObject->InsertSQL() = {QStringLiteral(
        "INSERT INTO ROSP (Paciente,OSocial,Socio,Prestacion,Obs) VALUES(:Paciente,:OSocial,:Socio,:Prestacion,:Obs)")};
    ABMObject->DeleteSQL() = {QStringLiteral("DELETE FROM ROSP WHERE Paciente = :Old_Paciente AND OSocial = :Old_OSocial")};
    const QString paciente = QStringLiteral("Paciente");
    const QString obraSocial = QStringLiteral("ObraSocial");
    // These four statements run for edits of the parents, so their parameters are named after the
    // parent's fields, DNI or Codigo, and not after ROSP's columns.
    AddPrePosABM(paciente, QStringList{QStringLiteral("DELETE FROM ROSP WHERE"), QStringLiteral(" Paciente = :Old_DNI")},
                 UpdateKind::Delete, true);
    AddPrePosABM(paciente,
                 QStringList{QStringLiteral("UPDATE ROSP SET "), QStringLiteral("Paciente = :DNI WHERE Paciente=:Old_DNI")},
                 UpdateKind::Modify, false);
    AddPrePosABM(obraSocial, QStringList{QStringLiteral("DELETE FROM ROSP WHERE"), QStringLiteral("OSocial = :Old_Codigo")},
                 UpdateKind::Delete, true);
    // Renumbering insurer 12 to 15 rewrites OSocial from 12 to 15 in the links of all patients.
    AddPrePosABM(obraSocial,
                 QStringList{QStringLiteral("UPDATE ROSP SET "), QStringLiteral("OSocial = :Codigo WHERE OSocial = :Old_Codigo")},
                 UpdateKind::Modify, false);
}

void TEntidadObraSocialPaciente::QueryCalcFields(DataSet& DataSet) { insurers::CalcObsGenerales(*this, DataSet); }
