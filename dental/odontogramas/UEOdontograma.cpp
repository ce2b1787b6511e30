/*
 * Keeps a patient's dental charts: the table, the query that reads the rows of one patient through
 * :DNI, the lookups, and the statements that store a chart or follow a change in a patient,
 * provider or insurer. initialize builds the query and puts AAgregarExecute behind the add action.
 * That handler reads the current chart, appends a row and, if the user agrees, copies the chart
 * into it. QueryAfterInsert supplies the new row's patient from the master dataset and its date
 * from the clock.
 */
#include "dental/odontogramas/UEOdontograma.h"

#include "dental/charts/ChartModel.h"

#include "framework/core/EntityFields.h"
#include "framework/core/EntityActions.h"
#include "framework/core/Udialogo.h"

#include "platform/core/DateTime.h"

using namespace qx;

QX_DEFINE_ENTITY_CLASS(TEntidadOdontograma)

namespace {

// Callers leave a space at the seam, so the words stay apart even if the two lines are joined with
// nothing between them.
QStringList lines(const char* first, const char* second)
{
    return {QString::fromUtf8(first), QString::fromUtf8(second)};
}

// Null and 0 both mean "none" to the callers, so they can test for a value above 0.
int intOf(const Field& f) { return f.IsNull() ? 0 : f.AsInteger(); }

}  // namespace

QString TEntidadOdontograma::ValidParent(int i)
{
    // These are the classes Validate registers cascades for, so a parent added here needs its
    // statements there too. An index past 2 gives an empty name.
    switch (i) {
    case 0: return QStringLiteral("Paciente");
    case 1: return QStringLiteral("Prestador");
    case 2: return QStringLiteral("ObraSocial");
    default: return QString();
    }
}

void TEntidadOdontograma::getCreateSQL(QStringList& Lista)
{
    Inherited::getCreateSQL(Lista);
    // A statement may span several strings and ends at the one with the semicolon. Both indexes
    // start with Paciente, the column the query filters by, and the generator is the one
    // SequencedData names.
    Lista << QStringLiteral("CREATE TABLE Odontograma(") << QStringLiteral("Codigo INTEGER NOT NULL,")
          << QStringLiteral("Paciente INTEGER NOT NULL,") << QStringLiteral("Fecha TIMESTAMP NOT NULL,")
          << QStringLiteral("Medico INTEGER,") << QStringLiteral("OSocial INTEGER,")
          << QStringLiteral("EstadoPrevio BLOB,") << QStringLiteral("Obs BLOB,") << QStringLiteral("PRIMARY KEY(Codigo));")
          << QStringLiteral("CREATE INDEX ixOdontograma_Medico ON Odontograma (Paciente,Medico);")
          << QStringLiteral("CREATE INDEX ixOdontograma_Fecha ON Odontograma (Paciente,Fecha);")
          << QStringLiteral("CREATE GENERATOR scOdontograma;");
}

void TEntidadOdontograma::initialize()
{
    TValidatedDataEntity::initialize();
    Query->SQL() = {QStringLiteral(
        "select OSOCIAL, CODIGO, PACIENTE, FECHA, MEDICO, ESTADOPREVIO, OBS from ODONTOGRAMA WHERE Paciente = :DNI")};
    qx::Query& q = *Query;
    q.SetAutoCalcFields(true);
    Field& osocial = addField(q, "OSOCIAL", FieldType::Integer, 0, "Obra Social");
    Q_UNUSED(osocial);
    Field& codigo = addField(q, "CODIGO", FieldType::Integer, 0, nullptr);
    codigo.SetRequired(true);
    // Required yet hidden, like PACIENTE below: the user never types them. The code comes from the
    // generator, the patient from the master row.
    codigo.SetVisible(false);
    Field& paciente = addField(q, "PACIENTE", FieldType::Integer, 0, nullptr);
    paciente.SetRequired(true);
    paciente.SetVisible(false);
    Field& fecha = addField(q, "FECHA", FieldType::DateTime, 0, "Fecha");
    fecha.SetRequired(true);
    fecha.SetDisplayWidth(12);
    // Shows the date alone, although the value stamped on a new row also carries the time.
    fecha.SetDisplayFormat(QStringLiteral("DD/MM/YYYY"));
    fecha.SetEditMask(QStringLiteral("99/99/0099"));
    addField(q, "MEDICO", FieldType::Integer, 0, "Prestador");
    addField(q, "ESTADOPREVIO", FieldType::Blob, 0, nullptr).SetVisible(false);
    addField(q, "OBS", FieldType::Blob, 0, "Observaciones");

    // Shows the name found by matching MEDICO with the provider's DNI; the key itself stays in
    // MEDICO, which is what the statements store.
    Field& medico = addField(q, "NombreMedico", FieldType::String, 80, "Prestador", FieldKind::Lookup);
    medico.SetKeyFields(QStringLiteral("MEDICO"));
    medico.SetLookupKeyFields(QStringLiteral("DNI"));
    medico.SetLookupResultField(QStringLiteral("NombreCompleto"));
    medico.SetLookupCache(true);
    addField(q, "ObraSocial", FieldType::String, 60, "Obra Social", FieldKind::Calculated);
    Field& npaciente = addField(q, "NombrePaciente", FieldType::String, 60, nullptr, FieldKind::Lookup);
    npaciente.SetKeyFields(QStringLiteral("PACIENTE"));
    npaciente.SetLookupKeyFields(QStringLiteral("DNI"));
    npaciente.SetLookupResultField(QStringLiteral("NombreCompleto"));

    if (AAgregar) AAgregar->OnExecute = [this](TAction* a) { AAgregarExecute(a); };
}

void TEntidadOdontograma::AddSortGroupFields(int Index, QList<Field*>& List)
{
    Q_UNUSED(Index);
    List << &Query->FieldByName(QStringLiteral("Fecha"));
}

void TEntidadOdontograma::LookupData(int Index, Field*& KeyField, Field*& ShownField, QString& LookupClass,
                                     QString& LookupKeyName, QString& LookupShownName, int& DependsOn)
{
    TValidatedDataEntity::LookupData(Index, KeyField, ShownField, LookupClass, LookupKeyName, LookupShownName, DependsOn);
    // Bound to the output parameters, so one call in a case fills them all.
    const TLookupAnswer set{*Query, KeyField, ShownField, LookupClass, LookupKeyName, LookupShownName};
    switch (Index) {
    case 0: set("Medico", "NombreMedico", "Prestador", "DNI", "NombreCompleto"); break;
    case 1: set("Paciente", "NombrePaciente", "Paciente", "DNI", "NombreCompleto"); break;
    case 2:
        // The insurers offered are the patient's.
        set("OSocial", "ObraSocial", "ObraSocialPaciente", "OSocial", "Descripcion");
        // Ties the insurer to lookup 1, the patient.
        DependsOn = 1;
        break;
    default: break;
    }
}

void TEntidadOdontograma::SequencedData(int Index, std::unique_ptr<TSequencedData>& Data)
{
    // A single column is sequenced; another index clears whatever the caller had in Data.
    if (Index == 0)
        Data.reset(new TSequencedData{QStringLiteral("Codigo"), QStringLiteral("scOdontograma")});
    else
        Data.reset();
}

bool TEntidadOdontograma::ValidFilterParent(const EntityClass* Clazz)
{
    // Narrower than ValidParent: providers and insurers are parents too, but a chart list is
    // filtered by patient alone. A null class is refused.
    return Clazz && Clazz->Clase() == QLatin1String("Paciente");
}

void TEntidadOdontograma::Validate()
{
    TValidatedDataEntity::Validate();
    // Paciente is left out, so editing a chart cannot move it to another patient; only the cascade
    // for a changed patient DNI rewrites that column.
    ABMObject->ModifySQL() = {QStringLiteral("UPDATE Odontograma SET EstadoPrevio=:EstadoPrevio, Obs=:Obs, "
                                             "Medico=:Medico, Fecha=:Fecha, OSocial=:OSocial WHERE Codigo=:Old_Codigo")};
    ABMObject->InsertSQL() = {QStringLiteral("INSERT INTO Odontograma (Codigo,Paciente,Fecha,Medico,OSocial,EstadoPrevio,Obs) "
                                             "VALUES (:Codigo,:Paciente,:Fecha,:Medico,:OSocial,:EstadoPrevio,:Obs)")};
    ABMObject->DeleteSQL() = {QStringLiteral("DELETE FROM Odontograma WHERE Codigo = :Old_Codigo")};
    const QString paciente = QStringLiteral("Paciente");
    const QString prestador = QStringLiteral("Prestador");
    const QString obraSocial = QStringLiteral("ObraSocial");
    // Deleting a patient deletes the charts, while deleting a provider or an insurer keeps them
    // and writes 0 in the reference. A change of key carries over: a DNI going from 10 to 12 turns
    // Paciente 10 into 12.
    AddPrePosABM(paciente, lines("DELETE FROM Odontograma WHERE", " Paciente = :Old_DNI"), UpdateKind::Delete, true);
    AddPrePosABM(prestador, lines("UPDATE Odontograma SET ", "Medico = 0 WHERE Medico = :Old_DNI"), UpdateKind::Delete, true);
    AddPrePosABM(paciente, lines("UPDATE Odontograma SET ", "Paciente = :DNI WHERE Paciente=:Old_DNI"), UpdateKind::Modify, false);
    AddPrePosABM(prestador, lines("UPDATE Odontograma SET ", "Medico = :DNI WHERE Medico = :Old_DNI"), UpdateKind::Modify, false);
    AddPrePosABM(obraSocial, lines("UPDATE Odontograma SET ", "OSocial = 0 WHERE OSocial = :Old_Codigo"), UpdateKind::Delete, true);
    AddPrePosABM(obraSocial, lines("UPDATE Odontograma SET ", "OSocial = :Codigo WHERE OSocial = :Old_Codigo"),
                 UpdateKind::Modify, false);
}

void TEntidadOdontograma::BeforeParentUpdateRecord(DataSet& DataSet, UpdateKind UpdateKind, UpdateAction& UpdateAction)
{
    // The refusal pairs this query's :DNI with the parent's DNI, which a provider has too: a
    // provider's delete keeps the charts through its own cascade instead.
    TRelatedDataEntity* parent = ParentEntity();
    // Other updates, and a delete with no parent or a different one, still go through the
    // inherited check.
    if (UpdateKind == UpdateKind::Delete && parent && parent->ClaseEntidad() == QLatin1String("Prestador")) return;
    TValidatedDataEntity::BeforeParentUpdateRecord(DataSet, UpdateKind, UpdateAction);
}

DataSet* TEntidadOdontograma::masterDataSet() const
{
    // Null when the query hangs from no data source; the caller has to check.
    DataSource* source = Query->GetDataSource();
    return source ? source->GetDataSet() : nullptr;
}

void TEntidadOdontograma::QueryAfterInsert(DataSet& DataSet)
{
    TValidatedDataEntity::QueryAfterInsert(DataSet);
    // Without a master, or with one that has no DNI field, PACIENTE stays as the inherited handler
    // left it.
    if (qx::DataSet* master = masterDataSet())
        if (Field* dni = master->FindField(QStringLiteral("DNI")))
            DataSet.FieldByName(QStringLiteral("PACIENTE")).SetAsInteger(intOf(*dni));
    DataSet.FieldByName(QStringLiteral("FECHA")).SetAsDateTime(Now());
}

void TEntidadOdontograma::AAgregarExecute(TAction*)
{
    // The current chart as the chart control would write it back, planned operations done.
    // The current row is only read; a damaged chart gives what could be read (logged).
    bool based = false;
    QByteArray chart;
    int medico = 0, osocial = 0;
    // Read before Append, which moves the query off this row. With no rows there is nothing to
    // copy and the question is never asked.
    if (!Query->IsEmpty()) {
        based = true;
        medico = intOf(Query->FieldByName(QStringLiteral("MEDICO")));
        osocial = intOf(Query->FieldByName(QStringLiteral("OSOCIAL")));
        qx::dental::ChartModel model;
        model.Load(Query->FieldByName(QStringLiteral("ESTADOPREVIO")).AsBytes());
        for (int i = 0; i < model.GetOpCount(); ++i) {
            TOperacion* op = model.GetOperacion(i);
            // Changes the model in memory, not the stored row. Opaque operations keep their state.
            if (!op->IsOpaque() && op->Estado() == eoActiva) op->SetEstado(eoPrevia);
        }
        chart = model.Save();
    }
    // The row is appended before the question, so answering no still leaves a new row, with an
    // empty chart.
    Query->Append();
    if (!based) return;
    if (MessageDlg(QStringLiteral("¿Basado en el actual?"), TMsgDlgType::mtConfirmation, mbYes | mbNo) != mrYes) return;
    Query->FieldByName(QStringLiteral("ESTADOPREVIO")).SetAsBytes(chart);
    // Values of a stored row of the same patient: copied as they are, not looked up again.
    const bool was = FInLookup;
    FInLookup = true;
    struct Restore {
        bool& flag;
        bool was;
        // Puts the flag back on leaving the function, even if an assignment throws, and to its
        // former value rather than plain false.
        ~Restore() { flag = was; }
    } restore{FInLookup, was};
    // A 0 here is a null or a reference cleared by a cascade; the new row's field is then left
    // alone instead of receiving 0.
    if (medico > 0) Query->FieldByName(QStringLiteral("MEDICO")).SetAsInteger(medico);
    if (osocial > 0) Query->FieldByName(QStringLiteral("OSOCIAL")).SetAsInteger(osocial);
}
