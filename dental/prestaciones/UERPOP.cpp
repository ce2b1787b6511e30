/*
 * Ties each service row to the catalogue that gives it a drawing, the chart it is drawn on and the
 * parent records whose keys it holds. Choosing a service copies the catalogue text into
 * REPRESENTACIONES. ArmarOperacion cuts the done or to-do drawing out of that text and builds
 * FDBOp from it, which QueryCalcFields saves as the calculated Representacion. When a row is
 * written, QueryUpdateRecord copies that operation and queues aplicarAlOdontograma to change the
 * chart afterwards. Between BeginLote and EndLote the chart is left alone and the refresh is held.
 */
#include "dental/prestaciones/UERPOP.h"

#include "dental/charts/ChartModel.h"
#include "dental/charts/Diente.h"
#include "dental/prestaciones/UEOdontogramaP.h"

#include "framework/core/EntityFields.h"
#include "framework/core/UEntityBroker.h"
#include "framework/core/Udialogo.h"

#include "platform/core/DateTime.h"
#include "platform/core/DateTimeFormat.h"
#include "platform/core/Exceptions.h"
#include "platform/db/SqlStatement.h"

using namespace qx;

QX_DEFINE_ENTITY_CLASS(TEntidadPrestacionOdontograma)

namespace {

QStringList lines(std::initializer_list<const char*> texts)
{
    QStringList out;
    for (const char* t : texts) out << QString::fromUtf8(t);
    return out;
}

// Null reads as 0, the value Validate's lists also store in a row whose provider or insurer is
// deleted.
int intOf(const Field& f) { return f.IsNull() ? 0 : f.AsInteger(); }

const char* const kSectores = "Los sectores válidos son del 1 al 8";
const char* const kDientes = "Los dientes válidos son del 1 al 8, hasta el sector 4, y del 1 al 5 para los demás sectores";

}  // namespace

// FDBOp starts with an empty operation so that Operacion(), which dereferences it, works before
// ArmarOperacion has succeeded once.
TEntidadPrestacionOdontograma::TEntidadPrestacionOdontograma() : FDBOp(std::make_unique<TOperacion>()) {}

TEntidadPrestacionOdontograma::~TEntidadPrestacionOdontograma() = default;

// The cases must cover 0 to ValidParentCount() - 1; beyond them the answer is an empty name.
// BeforeParentUpdateRecord and the lists in Validate use the same class names, so a renamed class
// has to change there too.
QString TEntidadPrestacionOdontograma::ValidParent(int i)
{
    switch (i) {
    case 0: return QStringLiteral("Paciente");
    case 1: return QStringLiteral("Prestador");
    case 2: return QStringLiteral("ObraSocialPaciente");
    case 3: return QStringLiteral("PrestacionOdontologica");
    case 4: return QStringLiteral("ObraSocial");
    case 5: return QStringLiteral("Odontograma");
    default: return QString();
    }
}

void TEntidadPrestacionOdontograma::getCreateSQL(QStringList& Lista)
{
    Inherited::getCreateSQL(Lista);
    // The key pairs the odontogram with Numero, which SequencedData ties to genNumeroPO. The
    // indexes start with Odontograma because the rows are read by odontogram. Representacion is as
    // wide as the catalogue's column, since that text is copied here whole.
    Lista << lines({"CREATE TABLE OpOdontograma (", "Odontograma INTEGER NOT NULL,", "Numero INTEGER NOT NULL,",
                    "Fecha TIMESTAMP NOT NULL,", "Medico INTEGER,", "Operacion INTEGER NOT NULL,", "Paciente INTEGER,",
                    "OSocial INTEGER,", "Diente INTEGER,", "Caras CHAR(5),", "DienteAuxiliar INTEGER,",
                    "Realizada TIMESTAMP,", "Realizador INTEGER,", "Representacion VARCHAR(120),", "Obs BLOB,",
                    "PRIMARY KEY(Odontograma,Numero));", "CREATE GENERATOR genNumeroPO;",
                    "CREATE INDEX ixOpOdontograma_Medico ON OpOdontograma(Odontograma,Medico);",
                    "CREATE INDEX ixOpOdontograma_Fecha ON OpOdontograma(Odontograma,Fecha);",
                    "CREATE INDEX ixOpOdontograma_Realizada ON OpOdontograma(Odontograma,Realizada);",
                    "CREATE INDEX ixOpOdontograma_Realizador ON OpOdontograma(Odontograma,Realizador);",
                    "CREATE INDEX ixOpOdontograma_Diente ON OpOdontograma(Odontograma,Diente);"});
}

void TEntidadPrestacionOdontograma::initialize()
{
    TValidatedDataEntity::initialize();
    SetForceInSort(false);
    // The stored column is read under the alias REPRESENTACIONES, which leaves the name
    // Representacion free for the calculated field below. This entity's update and insert reverse
    // the alias with :Representaciones; binding :Representacion there would store one drawing
    // instead of the whole text.
    Query->SQL() = {QStringLiteral(
        "select ODONTOGRAMA, NUMERO, FECHA, MEDICO, OPERACION, REPRESENTACION AS REPRESENTACIONES, PACIENTE, OSOCIAL, "
        "DIENTE, CARAS, DIENTEAUXILIAR, REALIZADA, REALIZADOR, OBS from OPODONTOGRAMA where Odontograma = :Codigo")};
    qx::Query& q = *Query;
    Field& odontograma = addField(q, "ODONTOGRAMA", FieldType::Integer, 0, nullptr);
    odontograma.SetRequired(true);
    odontograma.SetDefaultExpression(QStringLiteral("0"));
    odontograma.SetVisible(false);
    addField(q, "PACIENTE", FieldType::Integer, 0, nullptr).SetVisible(false);
    Field& numero = addField(q, "NUMERO", FieldType::Integer, 0, nullptr);
    numero.SetRequired(true);
    numero.SetVisible(false);
    Field& fecha = addField(q, "FECHA", FieldType::DateTime, 0, "Planificada");
    fecha.SetRequired(true);
    fecha.SetDisplayWidth(12);
    fecha.SetDisplayFormat(QStringLiteral("DD/MM/YYYY"));
    fecha.SetEditMask(QStringLiteral("99/99/9999"));
    addField(q, "RealizadaBool", FieldType::Boolean, 0, "Realizada", FieldKind::Calculated);
    addField(q, "MEDICO", FieldType::Integer, 0, "Prestador");
    addField(q, "OSOCIAL", FieldType::Integer, 0, "Obra Social");
    Field& operacion = addField(q, "OPERACION", FieldType::Integer, 0, "Prestación");
    operacion.SetRequired(true);
    operacion.OnValidate = [this](Field& f) { QueryOPERACIONValidate(f); };
    Field& diente = addField(q, "DIENTE", FieldType::Integer, 0, "Diente");
    diente.SetDisplayWidth(4);
    diente.OnValidate = [this](Field& f) { QueryDIENTEValidate(f); };
    addField(q, "CARAS", FieldType::String, 5, "Caras");
    Field& auxiliar = addField(q, "DIENTEAUXILIAR", FieldType::Integer, 0, "Diente Final");
    auxiliar.SetDisplayWidth(4);
    auxiliar.OnValidate = [this](Field& f) { QueryDIENTEValidate(f); };
    Field& realizada = addField(q, "REALIZADA", FieldType::DateTime, 0, "Realizada");
    realizada.SetDisplayWidth(18);
    realizada.SetDisplayFormat(QStringLiteral("DD/MM/YYYY HH:MM"));
    realizada.SetEditMask(QStringLiteral("99/99/9999 99:99"));
    realizada.OnGetText = [this](Field& f, QString& t, bool d) { QueryRealizadaGetText(f, t, d); };
    realizada.OnSetText = [this](Field& f, const QString& t) { QueryRealizadaSetText(f, t); };
    addField(q, "REALIZADOR", FieldType::Integer, 0, "Prestador");
    addField(q, "OBS", FieldType::Blob, 0, "Observaciones");
    // This field holds the whole stored text, done and to-do drawings together; the calculated one
    // after it holds only the drawing that fits the row's state.
    addField(q, "REPRESENTACIONES", FieldType::String, 120, nullptr).SetVisible(false);
    addField(q, "Representacion", FieldType::String, 60, nullptr, FieldKind::Calculated).SetVisible(false);

    // The names of the service, patient, insurer and providers.
    Field& prestacion = addField(q, "Prestacion", FieldType::String, 60, "Prestación", FieldKind::Lookup);
    prestacion.SetDefaultExpression(QStringLiteral("''"));
    prestacion.SetKeyFields(QStringLiteral("OPERACION"));
    prestacion.SetLookupKeyFields(QStringLiteral("Codigo"));
    prestacion.SetLookupResultField(QStringLiteral("Descripcion"));
    addField(q, "ObraSocial", FieldType::String, 80, nullptr, FieldKind::Calculated);
    Field& medico = addField(q, "NombreMedico", FieldType::String, 60, nullptr, FieldKind::Lookup);
    medico.SetKeyFields(QStringLiteral("MEDICO"));
    medico.SetLookupKeyFields(QStringLiteral("DNI"));
    medico.SetLookupResultField(QStringLiteral("NombreCompleto"));
    medico.SetLookupCache(true);
    Field& paciente = addField(q, "NombrePaciente", FieldType::String, 60, nullptr, FieldKind::Lookup);
    paciente.SetKeyFields(QStringLiteral("PACIENTE"));
    paciente.SetLookupKeyFields(QStringLiteral("DNI"));
    paciente.SetLookupResultField(QStringLiteral("NombreCompleto"));
    Field& realizador = addField(q, "NombreRealizador", FieldType::String, 60, nullptr, FieldKind::Lookup);
    realizador.SetKeyFields(QStringLiteral("REALIZADOR"));
    realizador.SetLookupKeyFields(QStringLiteral("DNI"));
    realizador.SetLookupResultField(QStringLiteral("NombreCompleto"));
    realizador.SetLookupCache(true);
    q.OnCalcFields = [this](DataSet& ds) { QueryCalcFields(ds); };
}

void TEntidadPrestacionOdontograma::BeforeDestruction()
{
    // The catalogue instance belongs to the broker; it goes back before this one is freed.
    if (FPrestacion && MyEntityBroker()) MyEntityBroker()->releaseEntity(FPrestacion);
    FPrestacion = nullptr;
    TValidatedDataEntity::BeforeDestruction();
}

// The instance found is kept for later calls. A miss is not remembered: without a broker, or
// without the class, the result is null and the next call asks again, so callers must test for
// null.
TDataEntity* TEntidadPrestacionOdontograma::Prestacion()
{
    if (FPrestacion) return FPrestacion;
    TEntityBroker* broker = MyEntityBroker();
    const QString clase = QStringLiteral("PrestacionOdontologica");
    if (broker && broker->EntityExists(clase)) FPrestacion = broker->getEntity(clase, TEntityType::etOther);
    return FPrestacion;
}

// Index 0 sorts by planned date and any other index by service; Diente follows in both, so rows of
// the same date or service are ordered by tooth.
void TEntidadPrestacionOdontograma::AddSortGroupFields(int Index, QList<Field*>& List)
{
    List << &Query->FieldByName(Index == 0 ? QStringLiteral("Fecha") : QStringLiteral("Operacion"))
         << &Query->FieldByName(QStringLiteral("Diente"));
}

void TEntidadPrestacionOdontograma::LookupData(int Index, Field*& KeyField, Field*& ShownField, QString& LookupClass,
                                               QString& LookupKeyName, QString& LookupShownName, int& DependsOn)
{
    TValidatedDataEntity::LookupData(Index, KeyField, ShownField, LookupClass, LookupKeyName, LookupShownName, DependsOn);
    struct Row {
        const char* key;
        const char* shown;
        const char* clase;
        const char* keyName;
        const char* shownName;
        int dependsOn;
    };
    // LookupCount() must equal the number of rows here. dependsOn is an index into this same
    // table: the insurer row, at 2, holds 1 and so depends on the patient row. A -1 leaves
    // DependsOn as the inherited call set it, and an Index outside the table leaves all its
    // answers alone.
    static const Row rows[] = {
        {"Operacion", "Prestacion", "PrestacionOdontologica", "Codigo", "Descripcion", -1},
        {"Paciente", "NombrePaciente", "Paciente", "DNI", "NombreCompleto", -1},
        // The insurers offered are the patient's.
        {"OSocial", "ObraSocial", "ObraSocialPaciente", "OSocial", "Descripcion", 1},
        {"Medico", "NombreMedico", "Prestador", "DNI", "NombreCompleto", -1},
        {"Realizador", "NombreRealizador", "Prestador", "DNI", "NombreCompleto", -1},
    };
    if (Index < 0 || Index >= int(std::size(rows))) return;
    const Row& r = rows[Index];
    KeyField = &Query->FieldByName(QString::fromLatin1(r.key));
    ShownField = &Query->FieldByName(QString::fromLatin1(r.shown));
    LookupClass = QString::fromLatin1(r.clase);
    LookupKeyName = QString::fromLatin1(r.keyName);
    LookupShownName = QString::fromLatin1(r.shownName);
    if (r.dependsOn >= 0) DependsOn = r.dependsOn;
}

void TEntidadPrestacionOdontograma::SequencedData(int Index, std::unique_ptr<TSequencedData>& Data)
{
    TValidatedDataEntity::SequencedData(Index, Data);
    if (Index == 0) Data.reset(new TSequencedData{QStringLiteral("Numero"), QStringLiteral("genNumeroPO")});
}

bool TEntidadPrestacionOdontograma::ValidFilterParent(const EntityClass* Clazz)
{
    // Several classes may be parents, but only the odontogram may filter, because the query's one
    // condition is Odontograma = :Codigo. A null class answers false.
    return Clazz && Clazz->Clase() == QLatin1String("Odontograma");
}

void TEntidadPrestacionOdontograma::Validate()
{
    TValidatedDataEntity::Validate();
    // Runs on every open: the statements are built once and shared.
    static const QStringList modify{QStringLiteral(
        "UPDATE OpOdontograma SET Operacion=:Operacion, Obs=:Obs, Diente=:Diente,Caras=:Caras,"
        "DienteAuxiliar=:DienteAuxiliar,OSocial=:OSocial,Paciente=:Paciente,Realizada=:Realizada,"
        "Realizador=:Realizador,Fecha=:Fecha, Medico=:Medico, Representacion=:Representaciones "
        "WHERE Odontograma=:Old_Odontograma AND Numero=:Old_Numero")};
    static const QStringList insert{QStringLiteral(
        "INSERT INTO OpOdontograma (Odontograma,Numero,Fecha,Medico,Operacion,Diente,Caras,DienteAuxiliar,Obs,OSocial,"
        "Paciente,Realizada,Realizador,Representacion) VALUES (:Odontograma,:Numero,:Fecha,:Medico,:Operacion,:Diente,"
        ":Caras,:DienteAuxiliar,:Obs,:OSocial,:Paciente,:Realizada,:Realizador,:Representaciones)")};
    static const QStringList deleteSql{
        QStringLiteral("DELETE FROM OpOdontograma WHERE Odontograma = :Old_Odontograma AND Numero = :Old_Numero")};
    // The update does not write Odontograma or Numero, so a stored row keeps its key through an
    // edit.
    ABMObject->ModifySQL() = modify;
    ABMObject->InsertSQL() = insert;
    ABMObject->DeleteSQL() = deleteSql;

    // These statements carry a parent's change into the rows. Deleting a provider or insurer sets
    // its column to 0. A changed key replaces the old one: when a provider's DNI goes from 10 to
    // 20, rows with Medico 10 get 20. Modifying a service also rewrites Representacion, so
    // existing rows take the catalogue's new drawing. The ObraSocialPaciente entries match the
    // patient too, which leaves other patients' rows with the same insurer unchanged.
    static const std::vector<TPrePosABM> listas = [] {
        const QString odontograma = QStringLiteral("Odontograma");
        const QString prestacion = QStringLiteral("PrestacionOdontologica");
        const QString prestador = QStringLiteral("Prestador");
        const QString obraSocial = QStringLiteral("ObraSocial");
        const QString osPaciente = QStringLiteral("ObraSocialPaciente");
        return std::vector<TPrePosABM>{
            {odontograma, lines({"DELETE FROM OpOdontograma WHERE", " Odontograma = :Old_Codigo"}), UpdateKind::Delete, true},
            {prestacion, lines({"DELETE FROM OpOdontograma WHERE", "Operacion = :Old_Codigo"}), UpdateKind::Delete, true},
            {prestador,
             lines({"UPDATE OpOdontograma SET ", "Medico = 0 WHERE Medico = :Old_DNI", ";",
                    "UPDATE OpOdontograma SET Realizador = 0 WHERE Realizador = :Old_DNI"}),
             UpdateKind::Delete, true},
            {obraSocial, lines({"UPDATE OpOdontograma SET ", "OSocial = 0 WHERE OSocial = :Old_Codigo"}), UpdateKind::Delete,
             true},
            {osPaciente,
             lines({"UPDATE OpOdontograma SET ", "OSocial = 0 WHERE Paciente = :Old_Paciente AND OSocial = :Old_OSocial"}),
             UpdateKind::Delete, true},
            {QStringLiteral("Paciente"), lines({"UPDATE OpOdontograma SET ", "Paciente = :DNI WHERE Paciente=:Old_DNI"}),
             UpdateKind::Modify, false},
            {prestador,
             lines({"UPDATE OpOdontograma SET ", "Medico = :DNI WHERE Medico = :Old_DNI", ";",
                    "UPDATE OpOdontograma SET Realizador = :DNI WHERE Realizador = :Old_DNI"}),
             UpdateKind::Modify, false},
            {prestacion,
             lines({"UPDATE OpOdontograma SET ",
                    "Operacion = :Codigo, Representacion = :Representacion WHERE Operacion=:Old_Codigo"}),
             UpdateKind::Modify, false},
            {obraSocial, lines({"UPDATE OpOdontograma SET ", "OSocial = :Codigo WHERE OSocial=:Old_Codigo"}),
             UpdateKind::Modify, false},
            {osPaciente,
             lines({"UPDATE OpOdontograma SET ", "OSocial = :OSocial WHERE OSocial=:Old_OSocial AND Paciente=:Old_Paciente"}),
             UpdateKind::Modify, false},
        };
    }();
    AddPrePosABM(listas);
}

// Finds the parent by comparing the address of its query with the data set. Without a match it
// answers the class of ParentEntity(), or an empty name if there is none, for which
// BeforeParentUpdateRecord picks no column and returns.
QString TEntidadPrestacionOdontograma::parentClassOf(const DataSet& DataSet) const
{
    for (TRelatedDataEntity* p : FUpdParents)
        if (p && p->Query.get() == &DataSet) return p->ClaseEntidad();
    return ParentEntity() ? ParentEntity()->ClaseEntidad() : QString();
}

// A parameter can stand for a value but not for a column, so the name goes into the SQL text and
// must be a fixed one: Odontograma, Operacion or OSocial. The statement runs in Query's own
// transaction and therefore sees changes not yet committed there. A null or empty value answers
// false without a query.
bool TEntidadPrestacionOdontograma::rowsWith(const char* column, const Variant& value)
{
    if (value.isEmptyOrNull()) return false;
    SqlStatement st(Query->GetDatabase(), Query->GetTransaction());
    // The column is one of two names of this file.
    st.SetSQLText(QStringLiteral("SELECT FIRST 1 1 FROM OpOdontograma WHERE %1 = :V").arg(QLatin1String(column)));
    st.ParamByName(QStringLiteral("V")).SetAsInteger(value.toInt());
    st.ExecQuery();
    const bool found = !st.Eof();
    st.Close();
    return found;
}

void TEntidadPrestacionOdontograma::BeforeParentUpdateRecord(DataSet& DataSet, UpdateKind UpdateKind,
                                                             UpdateAction& UpdateAction)
{
    // The framework pairs this query's :Codigo with Odontograma under every parent that has a
    // Codigo; only the odontogram means it. Odontograms, services and insurers named on rows
    // are refused on their own column; the other parents have nothing to refuse.
    const QString parent = parentClassOf(DataSet);
    const char* column = parent == QLatin1String("Odontograma")              ? "Odontograma"
                         : parent == QLatin1String("PrestacionOdontologica") ? "Operacion"
                         : parent == QLatin1String("ObraSocial")             ? "OSocial"
                                                                             : nullptr;
    if (!column) return;
    // The parameter hides the enum of the same name, but a name before :: is looked up among types
    // and namespaces only, so UpdateKind::Delete still means the enumerator. UpdateAction::Abort
    // below works the same way.
    if (UpdateKind != UpdateKind::Delete) {
        if (parent == QLatin1String("Odontograma"))
            TValidatedDataEntity::BeforeParentUpdateRecord(DataSet, UpdateKind, UpdateAction);
        return;
    }
    // Counted in the table: the rows shown for the parent follow its current row, which a
    // delete has already moved.
    Field* codigo = DataSet.FindField(QStringLiteral("Codigo"));
    if (codigo && rowsWith(column, codigo->OldValue())) {
        ShowMessage(NoParentUpdateMsg());
        UpdateAction = UpdateAction::Abort;
    }
}

// Null when the rows hang from another kind of parent, such as a patient, or from none; callers
// take that as no chart to refresh or change.
TRelatedDataEntity* TEntidadPrestacionOdontograma::odontograma() const
{
    TRelatedDataEntity* p = ParentEntity();
    return p && p->ClaseEntidad() == QLatin1String("Odontograma") ? p : nullptr;
}

void TEntidadPrestacionOdontograma::QueryAfterInsert(DataSet& DataSet)
{
    TValidatedDataEntity::QueryAfterInsert(DataSet);
    // Set before the master is looked at, so a row added without an active odontogram still gets
    // the FECHA the table requires.
    DataSet.FieldByName(QStringLiteral("FECHA")).SetAsDateTime(Now());
    qx::DataSource* source = Query->GetDataSource();
    qx::DataSet* master = source ? source->GetDataSet() : nullptr;
    if (!master || !master->Active()) return;
    // Values of the stored odontogram: copied as they are, not looked up again.
    const bool was = FInLookup;
    // The flag goes back to its former value, not to false, so an outer caller that had raised it
    // keeps it; the destructor does this even when an assignment below throws.
    FInLookup = true;
    struct Restore {
        bool& flag;
        bool was;
        ~Restore() { flag = was; }
    } restore{FInLookup, was};
    // A field the master lacks is skipped, and a null one is stored as 0.
    for (const char* name : {"PACIENTE", "MEDICO", "OSOCIAL"})
        if (Field* f = master->FindField(QString::fromLatin1(name)))
            DataSet.FieldByName(QString::fromLatin1(name)).SetAsInteger(intOf(*f));
}

// When OPERACION gets a value above 0, opens the catalogue if it is closed, searches it by Codigo
// and puts the drawing found in REPRESENTACIONES. Without a catalogue or a match, REPRESENTACIONES
// is not touched. FPLD holds the key searched for and FPLR the field wanted; both are made once,
// so they must be cleared before each use.
void TEntidadPrestacionOdontograma::QueryOPERACIONValidate(Field& Sender)
{
    if (Sender.IsNull() || Sender.AsInteger() <= 0) return;
    TDataEntity* catalogo = Prestacion();
    if (!catalogo) return;
    if (!catalogo->Active()) catalogo->Open();
    if (!FPLD) FPLD = std::make_unique<TFieldMatchList>();
    if (!FPLR) FPLR = std::make_unique<TFieldMatchList>();
    FPLD->Clear();
    FPLD->Add(QStringLiteral("Codigo"), Variant(Sender.AsInteger()));
    FPLR->Clear();
    FPLR->Add(QStringLiteral("Representacion"));
    if (catalogo->Lookup(*FPLD, *FPLR))
        Query->FieldByName(QStringLiteral("REPRESENTACIONES")).SetValue(FPLR->getValue(0));
}

void TEntidadPrestacionOdontograma::QueryDIENTEValidate(Field& Sender)
{
    // A null tooth is allowed: the last tooth means something when it is empty.
    if (Sender.IsNull()) {
        RemoveInvalid(&Sender);
        return;
    }
    // The tens are the sector and the units the position. 48 is sector 4, position 8, and passes;
    // 56 is sector 5, position 6, and fails because sectors above 4 end at 5; 7 gives sector 0 and
    // fails on the sector.
    const int v = Sender.AsInteger();
    const int sector = v / 10;
    const int posicion = v - 10 * sector;
    const char* error = nullptr;
    if (sector < 1 || sector > 8)
        error = kSectores;
    else if (posicion < 1 || posicion > 8 || (sector > 4 && posicion > 5))
        error = kDientes;
    if (!error) {
        RemoveInvalid(&Sender);
        return;
    }
    // The field is marked before the throw, so the mark stays after the value is rejected; the
    // next valid or null value removes it.
    AddInvalid(&Sender, QString::fromUtf8(error));
    throw EEntityException(QString::fromUtf8(error));
}

void TEntidadPrestacionOdontograma::QueryRealizadaGetText(Field& Sender, QString& Text, bool DisplayText)
{
    // A zero date counts as not done, the same rule QueryCalcFields applies, so it shows as empty
    // text instead of a date.
    if (Sender.IsNull() || Sender.AsDateTime() == 0) {
        Text.clear();
        return;
    }
    Text = DisplayText ? FormatDateTime(Sender.DisplayFormat(), Sender.AsDateTime()) : Sender.AsString();
}

void TEntidadPrestacionOdontograma::QueryRealizadaSetText(Field& Sender, const QString& Text)
{
    TDateTime value = 0;
    // Text that does not parse as a date is dropped and the field keeps its value.
    if (TryStrToDateTime(Text, value)) Sender.SetAsDateTime(value);
}

bool TEntidadPrestacionOdontograma::ArmarOperacion(bool Done)
{
    // The text is an 8-character length, the done drawing of that length and then the to-do
    // drawing. With 00000004ABCDEF, n is 4, the done drawing is ABCD and the to-do drawing is EF.
    const QString s = Query->FieldByName(QStringLiteral("REPRESENTACIONES")).AsString();
    if (s.isEmpty()) return false;
    bool number = false;
    qint64 n = s.left(8).toLongLong(&number);
    // A prefix that is no number gives a length of 46, and its 8 characters are still skipped. The
    // clamp brings a negative or oversized length within the text size; mid() then returns what is
    // left, possibly nothing.
    if (!number) n = 46;
    n = std::clamp<qint64>(n, 0, s.size());
    const QString record = Done ? s.mid(8, int(n)) : s.mid(8 + int(n));
    // The operation is built apart and moved into FDBOp only at the end. If Load throws or there
    // is no tooth to draw on, FDBOp keeps the operation of an earlier call, so callers must check
    // the result before using it.
    auto op = std::make_unique<TOperacion>();
    op->Load(record);
    if (op->CantDientes() == 0 || !op->GetDiente(0)) return false;  // nothing to draw on a tooth
    const Field& diente = Query->FieldByName(QStringLiteral("DIENTE"));
    const Field& auxiliar = Query->FieldByName(QStringLiteral("DIENTEAUXILIAR"));
    op->GetDiente(0)->SetNum(intOf(diente));
    op->setAfCaras(StrToCaras(Query->FieldByName(QStringLiteral("CARAS")).AsString()));
    // An empty DIENTEAUXILIAR puts the second tooth on the first: DIENTE 14 alone gives 14 and 14,
    // and with a final tooth of 17 it gives 14 and 17.
    if (op->CantDientes() > 1 && op->GetDiente(1))
        op->GetDiente(1)->SetNum(auxiliar.IsNull() ? intOf(diente) : auxiliar.AsInteger());
    op->SetTag(intOf(Query->FieldByName(QStringLiteral("NUMERO"))));
    op->SetEstado(Done ? eoPrevia : eoActiva);
    FDBOp = std::move(op);
    return true;
}

// The state is not compared, so an operation that differs only in being done still matches and
// aplicarAlOdontograma can update it. The first tooth is not compared either: the caller has to
// narrow the candidates by tooth beforehand. A missing second tooth counts as -1, so two missing
// ones match.
bool TEntidadPrestacionOdontograma::MismaOperacion(const TOperacion& A, const TOperacion& B)
{
    if (A.OperationType() != B.OperationType() || A.CustomType() != B.CustomType() ||
        A.CantDientes() != B.CantDientes() || A.getAfCaras() != B.getAfCaras())
        return false;
    if (A.CantDientes() > 1) {
        const TDiente* a = A.GetDiente(1);
        const TDiente* b = B.GetDiente(1);
        if ((a ? a->getNum() : -1) != (b ? b->getNum() : -1)) return false;
    }
    return A.OperationType() != otTexto || A.Texto() == B.Texto();
}

void TEntidadPrestacionOdontograma::QueryCalcFields(DataSet& DataSet)
{
    const Field& realizada = DataSet.FieldByName(QStringLiteral("REALIZADA"));
    // This one test sets RealizadaBool and also chooses which of the two drawings the row shows.
    const bool hecha = !realizada.IsNull() && realizada.AsDateTime() > 0;
    DataSet.FieldByName(QStringLiteral("RealizadaBool")).SetAsBoolean(hecha);
    QString record;
    // A row that cannot be drawn still scrolls: it shows nothing, logged once per text.
    try {
        // When ArmarOperacion returns false, record stays empty and the row shows no drawing.
        // Otherwise Save turns the operation, now with the row's own teeth and faces, back into
        // text.
        if (ArmarOperacion(hecha)) FDBOp->Save(record);
    } catch (const std::exception& e) {
        record.clear();
        const QString s = DataSet.FieldByName(QStringLiteral("REPRESENTACIONES")).AsString();
        // Calculated fields are worked out again and again; keying the set by the stored text logs
        // a bad drawing once, even when several rows share it.
        if (!FLoggedBad.contains(s)) {
            FLoggedBad.insert(s);
            EntityLog(QStringLiteral("[PrestacionOdontograma] representación ilegible en la prestación %1: %2")
                          .arg(DataSet.FieldByName(QStringLiteral("NUMERO")).AsString(), QString::fromUtf8(e.what())));
        }
    }
    DataSet.FieldByName(QStringLiteral("Representacion")).SetAsString(record);
}

void TEntidadPrestacionOdontograma::refreshOdontograma()
{
    // In a batch the refresh is only noted, and EndLote makes it once however many rows were
    // posted or deleted.
    if (FEnLote) {
        FRefreshHeld = true;
        return;
    }
    if (TRelatedDataEntity* o = odontograma()) {
        o->SetPreserveChildPos(true);
        o->Refresh();
    }
}

void TEntidadPrestacionOdontograma::QueryAfterPost(DataSet& DataSet)
{
    TValidatedDataEntity::QueryAfterPost(DataSet);
    refreshOdontograma();
}

void TEntidadPrestacionOdontograma::QueryAfterDelete(DataSet& DataSet)
{
    TValidatedDataEntity::QueryAfterDelete(DataSet);
    refreshOdontograma();
}

void TEntidadPrestacionOdontograma::EndLote()
{
    // Cleared first, because refreshOdontograma would otherwise hold the refresh again. A batch
    // that posted and deleted nothing ends without one.
    FEnLote = false;
    if (FRefreshHeld) {
        FRefreshHeld = false;
        refreshOdontograma();
    }
}

void TEntidadPrestacionOdontograma::QueryUpdateRecord(DataSet& DataSet, UpdateKind UpdateKind, UpdateAction& UpdateAction)
{
    TValidatedDataEntity::QueryUpdateRecord(DataSet, UpdateKind, UpdateAction);
    // The inherited handler has to run first, since its UpdateAction tells whether the row was
    // written; a change that was not applied must not reach the chart.
    if (UpdateAction != UpdateAction::Applied || FEnLote) return;
    auto* parent = dynamic_cast<TEntidadOdontogramaPrestacion*>(odontograma());
    if (!parent || parent->Query->State() != DataSetState::Browse) return;
    // The row's values are those being written now, also for a delete.
    const Field& realizada = Query->FieldByName(QStringLiteral("REALIZADA"));
    std::unique_ptr<TOperacion> op;
    try {
        if (!ArmarOperacion(!realizada.IsNull() && realizada.AsDateTime() > 0)) return;
        QString record;
        // Saving and loading again makes an independent copy. FDBOp cannot be handed over, because
        // QueryCalcFields may rebuild it for another row before the queued call runs.
        FDBOp->Save(record);
        op = std::make_unique<TOperacion>();
        op->Load(record);
    } catch (const std::exception& e) {
        EntityLog(QStringLiteral("[PrestacionOdontograma] la prestación no se puede dibujar: %1").arg(QString::fromUtf8(e.what())));
        return;
    }
    const int diente = intOf(Query->FieldByName(QStringLiteral("DIENTE")));
    std::shared_ptr<TOperacion> shared(std::move(op));
    // When this runs, the current row may be another one or, after a delete, gone, so the
    // operation, the kind of change and the tooth travel with the lambda. The shared_ptr keeps the
    // lambda copyable, which a captured unique_ptr would not.
    QueueAfterApply([this, shared, UpdateKind, diente] { aplicarAlOdontograma(*shared, UpdateKind, diente); });
}

void TEntidadPrestacionOdontograma::aplicarAlOdontograma(const TOperacion& Op, UpdateKind Kind, int Diente)
{
    // Tested again because the call was queued: meanwhile the odontogram may have been closed, put
    // into edit or left empty.
    auto* parent = dynamic_cast<TEntidadOdontogramaPrestacion*>(odontograma());
    if (!parent || parent->Query->State() != DataSetState::Browse || parent->Query->IsEmpty()) return;
    if (MessageDlg(QStringLiteral("¿Aplicar los cambios al odontograma?"), TMsgDlgType::mtConfirmation, mbYes | mbNo) != mrYes)
        return;
    struct Restore {
        TEntidadOdontogramaPrestacion* p;
        ~Restore() { p->SetAlterarPrestaciones(true); }
    } restore{parent};
    // The guard exists before the flag is lowered, so every way out from here, exceptions
    // included, sets it to true again.
    parent->SetAlterarPrestaciones(false);
    qx::Query& q = *parent->Query;
    bool changed = Kind == UpdateKind::Insert;
    q.Edit();
    try {
        Field& estado = q.FieldByName(QStringLiteral("ESTADOPREVIO"));
        // The same test decides how the chart is decoded here and encoded after the change, so the
        // two always use one format.
        const bool blob = estado.DataType() == FieldType::Blob;
        qx::dental::ChartModel chart;
        chart.Load(blob ? estado.AsBytes() : qx::dental::ChartTextToBytes(estado.AsString()));
        if (Kind == UpdateKind::Insert) {
            chart.AddOperacion(Op, Op.BackgroundColor());
        } else {
            std::vector<TOperacion*> ops;
            if (const TDiente* d = chart.DienteByNumber(Diente)) chart.OperacionesDiente(d, ops);
            for (TOperacion* t : ops) {
                if (!MismaOperacion(Op, *t)) continue;
                changed = true;
                // Only the first match is handled. A delete removes it, and the loop must end
                // there because ops still holds the plain pointer. A modify only copies the state;
                // if the chart already has it, changed returns to false and the edit is cancelled
                // instead of posted.
                if (Kind == UpdateKind::Delete)
                    chart.RemoveOperacion(t);
                else if (t->Estado() != Op.Estado())
                    t->SetEstado(Op.Estado());
                else
                    changed = false;
                break;
            }
        }
        if (changed) {
            const QByteArray bytes = chart.Save();
            if (blob)
                estado.SetAsBytes(bytes);
            else
                estado.SetAsString(qx::dental::ChartBytesToText(bytes));
        }
    } catch (...) {
        // Never a partly written chart.
        q.Cancel();
        throw;
    }
    if (changed)
        q.Post();
    else
        q.Cancel();
}
