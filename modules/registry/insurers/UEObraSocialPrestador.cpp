/*
 * Keeps the insurers of one provider in table ROSM and shows each with its co-payment and the
 * insurer's general notes. initialize sets the query and declares its fields first, since sorting,
 * lookup and calculation later find them by name in that query. Validate then supplies the
 * statements that write a link and those that follow a change of provider or insurer. What belongs
 * to the insurer itself is not stored here: the shared helpers of the insurers namespace supply it
 * from the OSocial code.
 */
#include "modules/registry/insurers/UEObraSocialPrestador.h"

#include "modules/registry/insurers/UEObraSocial.h"

using namespace qx;

QX_DEFINE_ENTITY_CLASS(TEntidadObraSocialPrestador)

QString TEntidadObraSocialPrestador::ValidParent(int i)
{
    // Both classes can own a link, so both get cascades in Validate; an index past 1 gives a null
    // string, and ValidParentCount has to agree with this list.
    if (i == 0) return QStringLiteral("ObraSocial");
    if (i == 1) return QStringLiteral("Prestador");
    return QString();
}

void TEntidadObraSocialPrestador::getCreateSQL(QStringList& Lista)
{
    Inherited::getCreateSQL(Lista);
    // The key is the pair, so provider 200 may have insurers 10 and 30, but a second (200, 10) is
    // refused by the database.
    Lista << QStringLiteral("CREATE TABLE ROSM (") << QStringLiteral("Prestador INTEGER NOT NULL,")
          << QStringLiteral("OSocial INTEGER NOT NULL,") << QStringLiteral("Coseguro VARCHAR(40),")
          << QStringLiteral("Obs BLOB,") << QStringLiteral("PRIMARY KEY(Prestador,OSocial));");
}

void TEntidadObraSocialPrestador::initialize()
{
    TValidatedDataEntity::initialize();
    // The parameter bears the name of the provider's key field, DNI, and not of the column it is
    // compared with: it is filled from the parent's row.
    Query->SQL() = {QStringLiteral("select PRESTADOR, OSOCIAL, COSEGURO, OBS from ROSM where Prestador = :DNI")};
    qx::Query& q = *Query;
    q.SetAutoCalcFields(true);
    Field& prestador = q.CreateField(QStringLiteral("Prestador"), FieldType::Integer);
    prestador.SetDisplayLabel(QStringLiteral("Médico"));
    // Each row of the filtered set has the same provider, so the column would only repeat it.
    prestador.SetVisible(false);
    Field& osocial = q.CreateField(QStringLiteral("OSocial"), FieldType::Integer);
    osocial.SetDisplayLabel(QStringLiteral("Obra Social"));
    osocial.SetDisplayWidth(10);
    // The column is NOT NULL: asking for it here gives the usual message instead of the
    // database's refusal.
    osocial.SetRequired(true);
    insurers::DeclareInsurerLookup(q, QStringLiteral("OSocial"));
    q.CreateField(QStringLiteral("Coseguro"), FieldType::String, 40).SetDisplayWidth(20);
    q.CreateField(QStringLiteral("Obs"), FieldType::Blob).SetDisplayLabel(QStringLiteral("Observaciones"));
    // Calculated, hence absent from the select and from the write statements; the handler set
    // below fills it.
    Field& generales = q.CreateField(QStringLiteral("ObsGenerales"), FieldType::String, 256, FieldKind::Calculated);
    generales.SetDisplayLabel(QStringLiteral("Observaciones generales"));
    generales.SetReadOnly(true);
    q.OnCalcFields = [this](DataSet& ds) { QueryCalcFields(ds); };
}

void TEntidadObraSocialPrestador::AddSortGroupFields(int Index, QList<Field*>& List)
{
    if (Index == 0) List << &Query->FieldByName(QStringLiteral("OSocial"));
}

bool TEntidadObraSocialPrestador::ValidFilterParent(const EntityClass* Clazz)
{
    // The insurer is a valid parent but no filter: the select has a condition on the provider
    // alone. A null class gives false.
    return Clazz && Clazz->Clase() == QLatin1String("Prestador");
}

void TEntidadObraSocialPrestador::LookupData(int Index, Field*& KeyField, Field*& ShownField, QString& LookupClass,
                                             QString& LookupKeyName, QString& LookupShownName)
{
    // The base fills the outputs first; index 0, the one lookup declared, then replaces them with
    // the insurer's.
    TValidatedDataEntity::LookupData(Index, KeyField, ShownField, LookupClass, LookupKeyName, LookupShownName);
    if (Index == 0)
        insurers::InsurerLookupData(*Query, QStringLiteral("OSocial"), KeyField, ShownField, LookupClass, LookupKeyName,
                                    LookupShownName);
}

void TEntidadObraSocialPrestador::Validate()
{
    TValidatedDataEntity::Validate();
    // The Old_ values find the row by its key before the edit, so the insurer itself can be
    // changed: (200, 10) edited to 20 is still found under 10. Prestador is not in the SET list;
    // it changes through the cascade below.
    ABMObject->ModifySQL() = {QStringLiteral(
        "UPDATE ROSM SET Coseguro=:Coseguro, Obs=:Obs, OSocial=:OSocial  "
        "WHERE Prestador=:Old_Prestador AND OSocial=:Old_OSocial")};
    ABMObject->InsertSQL() = {
        QStringLiteral("INSERT INTO ROSM (Prestador,OSocial,Coseguro,Obs) VALUES(:Prestador,:OSocial,:Coseguro,:Obs)")};
    ABMObject->DeleteSQL() = {QStringLiteral("DELETE FROM ROSM WHERE Prestador = :Old_Prestador AND OSocial = :Old_OSocial")};
    const QString prestador = QStringLiteral("Prestador");
    const QString obraSocial = QStringLiteral("ObraSocial");
    // Here the parameters come from the provider's row: renumbering 200 to 201 turns link (200,
    // 30) into (201, 30).
    AddPrePosABM(prestador, QStringList{QStringLiteral("DELETE FROM ROSM WHERE"), QStringLiteral(" Prestador = :Old_DNI")},
                 UpdateKind::Delete, true);
    AddPrePosABM(prestador,
                 QStringList{QStringLiteral("UPDATE ROSM SET "), QStringLiteral("Prestador = :DNI WHERE Prestador=:Old_DNI")},
                 UpdateKind::Modify, false);
    // The insurer's key is called Codigo, so its cascades use that name: 10 renumbered to 11 turns
    // (100, 10) into (100, 11).
    AddPrePosABM(obraSocial, QStringList{QStringLiteral("DELETE FROM ROSM WHERE"), QStringLiteral("OSocial = :Old_Codigo")},
                 UpdateKind::Delete, true);
    AddPrePosABM(obraSocial,
                 QStringList{QStringLiteral("UPDATE ROSM SET "), QStringLiteral("OSocial = :Codigo WHERE OSocial = :Old_Codigo")},
                 UpdateKind::Modify, false);
}

void TEntidadObraSocialPrestador::QueryCalcFields(DataSet& DataSet) { insurers::CalcObsGenerales(*this, DataSet); }
