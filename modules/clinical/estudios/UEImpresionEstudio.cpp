/*
 * Keeps the print lines of a study request, one row of EstudioHCImprime for each catalogue row to
 * print. The query is bound to one request by patient, date, doctor, type and study. Choosing
 * Imprimir fires QueryImprimirChange, which copies the name, the quantitative flag and the
 * parent's name from the catalogue into the line through catalogo(). QueryCalcFields shows the
 * copied name and asks the catalogue only when it is empty. Statements registered in Validate make
 * the lines follow changes and deletes of their parents.
 */
#include "modules/clinical/estudios/UEImpresionEstudio.h"

#include "modules/clinical/estudios/UEEstudio.h"
#include "modules/clinical/estudios/UEEstudioHC.h"

#include "framework/core/UEntityBroker.h"

using namespace qx;

QX_DEFINE_ENTITY_CLASS(TEntidadImpresionEstudio)

namespace {

// Creates a stored field; unless told otherwise it is optional and visible.
Field& addField(Query& q, const char* name, FieldType type, int size, bool required = false, bool visible = true)
{
    Field& f = q.CreateField(QString::fromLatin1(name), type, size);
    f.SetRequired(required);
    f.SetVisible(visible);
    return f;
}

QStringList lines(const char* a, const char* b) { return {QString::fromLatin1(a), QString::fromLatin1(b)}; }

}  // namespace

// The row is found by the old values of its six key columns. Neither the key nor Orden is written
// here: both are set on insert, and the entry's part of the key also changes through the update
// registered in Validate.
const char* const TEntidadImpresionEstudio::kModifySQL =
    "UPDATE EstudioHCImprime SET NivelYTipo=:NivelYTipo, Nombre=:Nombre , Padre =:Padre, Cuantitativo = :Cuantitativo "
    "WHERE Paciente=:Old_Paciente AND Estudio=:Old_Estudio AND Fecha = :Old_Fecha AND Tipo = :Old_Tipo AND "
    "Medico = :Old_Medico AND Imprimir = :Old_Imprimir";
const char* const TEntidadImpresionEstudio::kInsertSQL =
    "INSERT INTO EstudioHCImprime (Estudio,Paciente,Fecha,Tipo,Medico,Imprimir,NivelYTipo,Nombre,Orden,Padre,"
    "Cuantitativo) VALUES(:Estudio,:Paciente,:Fecha,:Tipo,:Medico,:Imprimir,:NivelYTipo,:Nombre,:Orden,:Padre,"
    ":Cuantitativo)";
const char* const TEntidadImpresionEstudio::kDeleteSQL =
    "DELETE FROM EstudioHCImprime WHERE  Estudio = :Old_Estudio AND Paciente = :Old_Paciente AND Tipo = :Old_Tipo "
    "AND Fecha = :Old_Fecha AND Medico = :Old_Medico AND Imprimir = :Old_Imprimir";

QString TEntidadImpresionEstudio::ValidParent(int i)
{
    static const char* const padres[] = {"Paciente",     "HistoriaClinica",        "Estudio",
                                         "HijoEstudio",  "NietoEstudio",           "EstudioHistoriaClinica",
                                         "EstudioPendienteHistoriaClinica"};
    // The bound 7 is the length of the array and has to change with it; an index outside it gives
    // an empty name.
    return i >= 0 && i < 7 ? QString::fromLatin1(padres[i]) : QString();
}

void TEntidadImpresionEstudio::getCreateSQL(QStringList& Lista)
{
    Inherited::getCreateSQL(Lista);
    // The key allows a catalogue row once per requested study. Nombre and Padre hold text copied
    // from the catalogue, not references to it.
    Lista << QStringLiteral("CREATE TABLE EstudioHCImprime (") << QStringLiteral("Paciente INTEGER NOT NULL,")
          << QStringLiteral("Fecha TIMESTAMP NOT NULL,") << QStringLiteral("Medico INTEGER NOT NULL,")
          << QStringLiteral("Tipo INTEGER NOT NULL,") << QStringLiteral("Estudio INTEGER NOT NULL,")
          << QStringLiteral("Imprimir INTEGER NOT NULL,") << QStringLiteral("NivelYTipo INTEGER,")
          << QStringLiteral("Padre VARCHAR(60),") << QStringLiteral("Nombre VARCHAR(60),")
          << QStringLiteral("Cuantitativo INTEGER,") << QStringLiteral("Orden INTEGER,")
          << QStringLiteral("PRIMARY KEY(Paciente,Fecha,Medico,Tipo,Estudio,Imprimir));");
}

void TEntidadImpresionEstudio::initialize()
{
    TValidatedDataEntity::initialize();
    // The five parameters are the parent request's key, so both classes accepted by
    // ValidFilterParent must supply all of them.
    Query->SQL() = {QStringLiteral("SELECT Paciente, Fecha, Medico, Tipo, Estudio, Imprimir, NivelYTipo, Nombre, Orden, "
                                   "Padre, Cuantitativo"),
                    QStringLiteral("FROM EstudioHCImprime"),
                    QStringLiteral("WHERE Paciente = :Paciente AND Fecha = :Fecha AND Medico = :Medico"),
                    QStringLiteral("AND Estudio = :Estudio AND Tipo = :Tipo"), QStringLiteral("ORDER BY Orden")};
    qx::Query& q = *Query;
    addField(q, "Paciente", FieldType::Integer, 0, true, false);
    addField(q, "Fecha", FieldType::DateTime, 0, true, false);
    addField(q, "Medico", FieldType::Integer, 0, true, false);
    addField(q, "Tipo", FieldType::Integer, 0, true, false);
    addField(q, "Estudio", FieldType::Integer, 0, true, false);
    Field& imprimir = addField(q, "Imprimir", FieldType::Integer, 0, true);
    imprimir.SetDisplayLabel(QStringLiteral("Imprimible"));
    // Filling the line hangs on this handler: without it a chosen Imprimir would leave Nombre,
    // Padre and Cuantitativo unset.
    imprimir.OnChange = [this](Field& f) { QueryImprimirChange(f); };
    addField(q, "NivelYTipo", FieldType::Integer, 0, false, false);
    addField(q, "Padre", FieldType::String, 60, false, false);
    addField(q, "Orden", FieldType::Integer, 0, false, false);
    addField(q, "Cuantitativo", FieldType::Integer, 0, false, false);
    addField(q, "Nombre", FieldType::String, 60).SetDisplayLabel(QStringLiteral("Descripción"));
    q.CreateField(QStringLiteral("NombreImprimible"), FieldType::String, 60, FieldKind::Calculated);
    q.OnCalcFields = [this](DataSet& ds) { QueryCalcFields(ds); };
}

void TEntidadImpresionEstudio::AddSortGroupFields(int Index, QList<Field*>& List)
{
    TValidatedDataEntity::AddSortGroupFields(Index, List);
    List << &Query->FieldByName(QStringLiteral("orden"));
}

bool TEntidadImpresionEstudio::ValidFilterParent(const EntityClass* Clazz)
{
    return Clazz && (Clazz->Clase() == QLatin1String("EstudioHistoriaClinica") ||
                     Clazz->Clase() == QLatin1String("EstudioPendienteHistoriaClinica"));
}

void TEntidadImpresionEstudio::Validate()
{
    TValidatedDataEntity::Validate();
    ABMObject->ModifySQL() = {QString::fromLatin1(kModifySQL)};
    ABMObject->InsertSQL() = {QString::fromLatin1(kInsertSQL)};
    ABMObject->DeleteSQL() = {QString::fromLatin1(kDeleteSQL)};
    const char* const borrar = "DELETE FROM EstudioHCImprime WHERE";
    // An entry is identified by four columns, so this removes the lines of all its studies; the
    // statement for EstudioHistoriaClinica adds Estudio and removes those of one request.
    AddPrePosABM(QStringLiteral("HistoriaClinica"),
                 lines(borrar, " Paciente = :Old_Paciente AND Tipo = :Old_Tipo AND Medico = :Old_Medico AND Fecha = :Old_Fecha"),
                 UpdateKind::Delete, true);
    AddPrePosABM(QStringLiteral("Estudio"), lines(borrar, "Estudio = :Old_numero"), UpdateKind::Delete, true);
    AddPrePosABM(QStringLiteral("Paciente"), lines(borrar, " Paciente = :Old_DNI"), UpdateKind::Delete, true);
    AddPrePosABM(QStringLiteral("EstudioHistoriaClinica"),
                 lines(borrar, " Paciente = :Old_Paciente AND Tipo = :Old_Tipo AND Medico = :Old_Medico AND Fecha = "
                               ":Old_Fecha AND Estudio = :Old_Estudio"),
                 UpdateKind::Delete, true);
    // Elements are named by Imprimir and the requested study by Estudio. A line for element 11 of
    // study 10 has Estudio 10 and Imprimir 11, so deleting 10 matches the first column and
    // deleting 11 the second.
    AddPrePosABM(QStringLiteral("HijoEstudio"), lines(borrar, "Imprimir = :Old_numero"), UpdateKind::Delete, true);
    // The lines follow their entry when its key changes, as the request and its results do.
    AddPrePosABM(QStringLiteral("HistoriaClinica"),
                 lines("UPDATE EstudioHCImprime SET ", "Paciente = :Paciente, Tipo = :Tipo, Medico =:Medico, Fecha=:Fecha "
                                                       "WHERE Paciente=:Old_Paciente AND Medico=:Old_Medico AND "
                                                       "Tipo=:Old_Tipo AND Fecha=:Old_Fecha"),
                 UpdateKind::Modify, false);
    AddPrePosABM(QStringLiteral("NietoEstudio"), lines(borrar, "Imprimir = :Old_numero"), UpdateKind::Delete, true);
}

void TEntidadImpresionEstudio::BeforeParentUpdateRecord(DataSet& DataSet, UpdateKind UpdateKind, UpdateAction& UpdateAction)
{
    const QString padre = ParentEntity() ? ParentEntity()->ClaseEntidad() : QString();
    // Catalogue rows that requests name stay; the request itself takes its lines along, and
    // the entry's and the patient's own refusals stand elsewhere.
    if (padre == QLatin1String("Estudio") || padre == QLatin1String("HijoEstudio") || padre == QLatin1String("NietoEstudio"))
        TEntidadEstudioHC::RehusarBorradoCatalogo(this, DataSet, UpdateKind, UpdateAction);
}

bool TEntidadImpresionEstudio::TableDifferent()
{
    // These names must match the list in AlterTable; a column given only here would be reported
    // missing and never added.
    return estudios::ColumnasFaltantes(Query->GetDatabase(), "ESTUDIOHCIMPRIME", {"PADRE", "CUANTITATIVO"});
}

void TEntidadImpresionEstudio::AlterTable()
{
    TValidatedDataEntity::AlterTable();
    estudios::AgregarColumnas(Query->GetDatabase(), ClaseEntidad(), "ESTUDIOHCIMPRIME",
                              {{"PADRE", "VARCHAR(60)"}, {"CUANTITATIVO", "INTEGER"}});
}

TDataEntity* TEntidadImpresionEstudio::Estudios()
{
    // The pointer is a QPointer-style guard only in effect: the cached instance is reused while
    // set, and otherwise the broker is asked again.
    if (FEstudios) return FEstudios;
    TEntityBroker* broker = MyEntityBroker();
    if (!broker || !broker->EntityExists(QStringLiteral("Estudio"))) return nullptr;
    // An instance of its own: the catalogue window's keeps its view of top-level studies.
    FEstudios = broker->getEntity(QStringLiteral("Estudio"), TEntityType::etOther);
    // Elements and grouped elements must be found as well as top-level studies, because Imprimir
    // can name any of them.
    if (auto* estudio = dynamic_cast<TEntidadEstudio*>(FEstudios.data())) estudio->SetFiltrado(false);
    return FEstudios;
}

// Looks up one catalogue row by number, opening the catalogue on first use. On false, for an empty
// number, no catalogue or no match, the three outputs keep the values the caller gave them.
bool TEntidadImpresionEstudio::catalogo(const Variant& Numero, QString& Nombre, int& Tipo, Variant& Padre)
{
    TDataEntity* e = Estudios();
    if (!e || Numero.isEmptyOrNull()) return false;
    if (!e->Active()) e->Open();
    TFieldMatchList criterio;
    criterio.Add(QStringLiteral("numero"), Numero);
    TFieldMatchList valores;
    valores.Add(QStringLiteral("nombre"));
    valores.Add(QStringLiteral("tipo"));
    valores.Add(QStringLiteral("padre"));
    if (!e->Lookup(criterio, valores)) return false;
    // The indexes follow the order in which the names were added above, so the two must change
    // together. A null tipo counts as 0.
    Nombre = valores.getValue(0).toString();
    Tipo = valores.getValue(1).isEmptyOrNull() ? 0 : valores.getValue(1).toInt();
    Padre = valores.getValue(2);
    return true;
}

void TEntidadImpresionEstudio::QueryImprimirChange(Field& Sender)
{
    QString nombre;
    int tipo = 0;
    Variant padre;
    // An unknown number leaves the line as it was.
    if (!catalogo(Sender.Value(), nombre, tipo, padre)) return;
    DataSet& ds = *Query;
    ds.FieldByName(QStringLiteral("Nombre")).SetAsString(nombre);
    ds.FieldByName(QStringLiteral("Cuantitativo")).SetAsInteger(tipo == 3 ? 1 : 0);
    // A second lookup turns the parent's number into its name. For Imprimir 11 with tipo 3 and
    // padre 10, Cuantitativo becomes 1 and Padre the name of row 10; with a null or zero padre,
    // Padre is not touched.
    if (!padre.isEmptyOrNull() && padre.toInt() > 0) {
        QString nombrePadre;
        int tipoPadre = 0;
        Variant abuelo;
        if (catalogo(padre, nombrePadre, tipoPadre, abuelo)) ds.FieldByName(QStringLiteral("Padre")).SetAsString(nombrePadre);
    }
}

void TEntidadImpresionEstudio::QueryCalcFields(DataSet& DataSet)
{
    const Field& nombre = DataSet.FieldByName(QStringLiteral("Nombre"));
    QString text = nombre.IsNull() ? QString() : nombre.AsString();
    if (text.isEmpty()) {
        int tipo = 0;
        Variant padre;
        // The result can be ignored because a failed lookup leaves text empty, and the line then
        // shows a blank name.
        catalogo(DataSet.FieldByName(QStringLiteral("Imprimir")).Value(), text, tipo, padre);
    }
    DataSet.FieldByName(QStringLiteral("NombreImprimible")).SetAsString(text);
}
