#include "modules/registry/customers/UECliente.h"

#include "modules/registry/customers/UCUIT.h"

#include "framework/core/EntityClass.h"

#include "platform/db/Database.h"
#include "platform/db/Transaction.h"

using namespace qx;

QX_DEFINE_ENTITY_CLASS(TEntidadCliente)

namespace {

Field& addField(Query& q, const char* name, FieldType type, int size, const char* label, int width,
                FieldKind kind = FieldKind::Data)
{
    Field& f = q.CreateField(QString::fromLatin1(name), type, size, kind);
    if (label) f.SetDisplayLabel(QString::fromUtf8(label));
    if (width > 0) f.SetDisplayWidth(width);
    return f;
}

QStringList lines(const char* sql) { return {QString::fromUtf8(sql)}; }

}  // namespace

const char* const TEntidadCliente::kSelectSQL[3] = {
    "select  numero, CUIT, nombre, domicilio, telefono, IVA, notas from Cliente",
    "UNION",
    "SELECT -DNI AS numero,DNI AS CUIT,apellido || ', ' || nombre AS nombre,domicilio,telefono,'Consumidor Final' AS "
    "IVA,notas FROM Paciente WHERE NOT EXISTS(SELECT * FROM Cliente C WHERE C.Paciente = DNI)"};
const char* const TEntidadCliente::kModifySQL =
    "UPDATE Cliente SET CUIT=:CUIT, nombre = :nombre, notas = :notas,domicilio=:domicilio,telefono=:telefono,IVA=:IVA "
    "WHERE (numero = :Old_numero AND :Old_numero > 0) OR (numero = :numero AND :Old_numero < 0)";
const char* const TEntidadCliente::kInsertSQL =
    "INSERT INTO Cliente (numero,nombre,notas,CUIT,domicilio,telefono,IVA) "
    "VALUES(:numero,:nombre,:notas,:CUIT,:domicilio,:telefono,:IVA)";
const char* const TEntidadCliente::kDeleteSQL = "DELETE FROM Cliente WHERE numero = :Old_numero";
// By the patient: the same test the listing makes, so a patient listed is never converted twice.
const char* const TEntidadCliente::kExisteSQL = "SELECT numero FROM Cliente WHERE paciente = :paciente";
// The number comes back from the insert itself: another workstation may draw the next one
// before a second statement could read the generator.
const char* const TEntidadCliente::kConvierteSQL =
    "INSERT INTO Cliente (numero,CUIT,nombre,domicilio,telefono,paciente,notas) "
    "VALUES(GEN_ID(scCliente,1),:CUIT,:nombre,:domicilio,:telefono,:paciente,:notas) RETURNING numero";
const char* const TEntidadCliente::kCUITInvalido = "Número de CUIT inválido";
// The listing's NOT EXISTS, the conversion's test and the patients' cascades all look customers
// up by patient: without it each scans the table once per patient.
const char* const TEntidadCliente::kIndicePacienteSQL = "CREATE INDEX ixCliente_Paciente ON Cliente(paciente);";
const char* const TEntidadCliente::kNombreCascadaSQL =
    "UPDATE Cliente SET nombre = COALESCE(:apellido || ', ' || :nombre, :apellido, :nombre, nombre), "
    "domicilio=:domicilio, telefono=:telefono, CUIT=:DNI, paciente=:DNI WHERE paciente=:Old_DNI";

void TEntidadCliente::getCreateSQL(QStringList& Lista)
{
    Inherited::getCreateSQL(Lista);
    Lista << QStringLiteral("CREATE TABLE Cliente (") << QStringLiteral("numero INTEGER NOT NULL,")
          << QStringLiteral("CUIT BIGINT,") << QStringLiteral("nombre VARCHAR(120) NOT NULL,")
          << QStringLiteral("domicilio VARCHAR(120),") << QStringLiteral("telefono VARCHAR(60),")
          << QStringLiteral("IVA VARCHAR(60),") << QStringLiteral("paciente INTEGER,") << QStringLiteral("notas BLOB,")
          << QStringLiteral("PRIMARY KEY (numero));")
          << QStringLiteral("CREATE INDEX ixCliente_Nombre ON Cliente(nombre);")
          << QStringLiteral("CREATE INDEX ixCliente_CUIT ON Cliente(CUIT);")
          << QString::fromLatin1(kIndicePacienteSQL)
          << QStringLiteral("CREATE GENERATOR scCliente;");
}

void TEntidadCliente::initialize()
{
    TValidatedDataEntity::initialize();
    Query->SQL() = {QString::fromUtf8(kSelectSQL[0]), QString::fromUtf8(kSelectSQL[1]), QString::fromUtf8(kSelectSQL[2])};
    qx::Query& q = *Query;
    Field& numero = addField(q, "numero", FieldType::Integer, 0, "Número", 10);
    numero.SetRequired(true);
    numero.SetVisible(false);
    addField(q, "CUIT", FieldType::LargeInt, 0, "CUIT/DNI", 13);
    addField(q, "IVA", FieldType::String, 60, "Posición IVA", 16);
    addField(q, "nombre", FieldType::String, 120, "Nombre", 60).SetRequired(true);
    addField(q, "domicilio", FieldType::String, 120, "Domicilio", 60);
    addField(q, "telefono", FieldType::String, 60, "Teléfono", 30);
    addField(q, "notas", FieldType::Blob, 0, "Notas", 0);
    Field& valido = addField(q, "CUITvalido", FieldType::Boolean, 0, nullptr, 0, FieldKind::Calculated);
    valido.OnGetText = [this](Field& f, QString& text, bool display) { QueryCUITvalidoGetText(f, text, display); };
    q.OnCalcFields = [this](DataSet& ds) { QueryCalcFields(ds); };
    IBExisteCliente = std::make_unique<SqlStatement>();
    IBExisteCliente->SetSQL(lines(kExisteSQL));
}

void TEntidadCliente::DataModuleCreate()
{
    TValidatedDataEntity::DataModuleCreate();
    SetRelocateFields(QStringLiteral("numero"));
}

void TEntidadCliente::AddSortGroupFields(int Index, QList<Field*>& List)
{
    if (Index == 0)
        List << &Query->FieldByName(QStringLiteral("numero"));
    else if (Index == 1)
        List << &Query->FieldByName(QStringLiteral("CUIT"));
    else
        List << &Query->FieldByName(QStringLiteral("nombre"));
}

void TEntidadCliente::SequencedData(int Index, std::unique_ptr<TSequencedData>& Data)
{
    TValidatedDataEntity::SequencedData(Index, Data);
    if (Index == 0) Data.reset(new TSequencedData{QStringLiteral("numero"), QStringLiteral("scCliente")});
}

void TEntidadCliente::Validate()
{
    TValidatedDataEntity::Validate();
    ABMObject->ModifySQL() = lines(kModifySQL);
    ABMObject->InsertSQL() = lines(kInsertSQL);
    ABMObject->DeleteSQL() = lines(kDeleteSQL);
    const QString paciente = QStringLiteral("Paciente");
    AddPrePosABM(paciente, QStringList{QStringLiteral("UPDATE Cliente SET paciente = NULL WHERE paciente = :Old_DNI")},
                 UpdateKind::Delete, true);
    // The link follows a changed DNI too: otherwise the patient would be listed again, and
    // converted a second time, while the customer stopped following it.
    // A patient without surname or given name still gives the customer a name (the column is
    // NOT NULL): the part present, or the name it had.
    AddPrePosABM(paciente, lines(kNombreCascadaSQL), UpdateKind::Modify, true);
}

bool TEntidadCliente::OrdenPorPosicion(QStringList& Lineas)
{
    for (int i = Lineas.size() - 1; i >= 0; --i) {
        QString linea = Lineas[i];
        if (!linea.contains(QLatin1String("ORDER BY "))) continue;
        const auto replaceFirst = [&linea](const char* name, const char* position) {
            const QString n = QString::fromLatin1(name);
            const qsizetype at = linea.indexOf(n);
            if (at >= 0) linea.replace(at, n.size(), QString::fromLatin1(position));
        };
        replaceFirst("nombre", "3");
        replaceFirst("CUIT", "2");
        replaceFirst("numero", "1");
        Lineas[i] = linea;
        return true;
    }
    return false;
}

void TEntidadCliente::restoreRendered()
{
    // The rewritten text is only what the server gets: the entity keeps rendering its sort
    // and filters from its own lines.
    if (!FOrdenado.isEmpty() && Query->SQL() == FOrdenado) Query->SQL() = FSinOrden;
    FOrdenado.clear();
    FSinOrden.clear();
}

bool TEntidadCliente::TableDifferent()
{
    Database* db = Query->GetDatabase();
    if (!db) return false;
    Transaction tr(db);
    try {
        tr.StartTransaction();
        SqlStatement st(db, &tr);
        st.SetSQLText(QStringLiteral("SELECT COUNT(*) FROM RDB$INDICES WHERE RDB$INDEX_NAME = 'IXCLIENTE_PACIENTE'"));
        st.ExecQuery();
        return st.Eof() || st.Field(0).AsInteger() == 0;
    } catch (const std::exception&) {
        return false;  // nothing known to add
    }
}

void TEntidadCliente::AlterTable()
{
    TValidatedDataEntity::AlterTable();
    Database* db = Query->GetDatabase();
    if (!db) return;
    Transaction tr(db);
    try {
        tr.StartTransaction();
        SqlStatement st(db, &tr);
        QString sql = QString::fromLatin1(kIndicePacienteSQL);
        sql.chop(1);
        st.SetSQLText(sql);
        st.ExecQuery();
        tr.Commit();
    } catch (const std::exception& e) {
        if (tr.InTransaction()) tr.Rollback();
        // Tried again at the next start; the listing works without it, only slower.
        EntityLog(QStringLiteral("[Cliente] no se pudo crear el índice ixCliente_Paciente: %1").arg(QString::fromUtf8(e.what())));
    }
}

void TEntidadCliente::verificarIndice()
{
    if (FIndiceVerificado || !Query->GetDatabase()) return;
    FIndiceVerificado = true;
    if (TableExists() && TableDifferent()) AlterTable();
}

void TEntidadCliente::Open()
{
    // Under a patient the instance only carries the cascades: its query names nothing of the
    // patient, so opening it (the whole union, before and after every patient's save) would
    // show every customer and check nothing.
    if (ParentEntity()) {
        SetUpParentDataSource(ParentEntity());
        if (MasterChildPairCount() == 0) return;
    }
    verificarIndice();
    TValidatedDataEntity::Open();
    restoreRendered();
}

void TEntidadCliente::QueryBeforeOpen(DataSet& DataSet)
{
    TValidatedDataEntity::QueryBeforeOpen(DataSet);
    QStringList text = Query->SQL();
    if (!OrdenPorPosicion(text) || text == Query->SQL()) return;
    FSinOrden = Query->SQL();
    FOrdenado = text;
    Query->SQL() = text;
}

void TEntidadCliente::QueryAfterOpen(DataSet& DataSet)
{
    restoreRendered();
    TValidatedDataEntity::QueryAfterOpen(DataSet);
}

void TEntidadCliente::QueryAfterEdit(DataSet& DataSet)
{
    TValidatedDataEntity::QueryAfterEdit(DataSet);
    Field& numero = DataSet.FieldByName(QStringLiteral("numero"));
    if (numero.IsNull() || numero.AsInteger() >= 0) return;
    const Field& cuit = DataSet.FieldByName(QStringLiteral("CUIT"));
    SqlStatement& st = *IBExisteCliente;
    st.SetDatabase(Query->GetDatabase());
    st.SetTransaction(Query->GetTransaction());
    Transaction* tr = Query->GetTransaction();
    if (tr && !tr->InTransaction()) tr->StartTransaction();
    const QStringList existe = lines(kExisteSQL);
    try {
        st.SetSQL(existe);
        st.ParamByName(QStringLiteral("paciente")).SetValue(cuit.Value());
        st.ExecQuery();
        const bool found = !st.Eof();
        st.Close();
        if (found) return;

        st.SetSQL(lines(kConvierteSQL));
        st.ParamByName(QStringLiteral("CUIT")).SetValue(cuit.Value());
        st.ParamByName(QStringLiteral("paciente")).SetValue(cuit.Value());
        // The listing shows no name when the patient lacks surname or given names; the
        // customer row needs one, and the user types it before posting.
        const Field& nombre = DataSet.FieldByName(QStringLiteral("nombre"));
        st.ParamByName(QStringLiteral("nombre")).SetAsString(nombre.IsNull() ? QString() : nombre.AsString());
        st.ParamByName(QStringLiteral("domicilio")).SetValue(DataSet.FieldByName(QStringLiteral("domicilio")).Value());
        st.ParamByName(QStringLiteral("telefono")).SetValue(DataSet.FieldByName(QStringLiteral("telefono")).Value());
        const Field& notas = DataSet.FieldByName(QStringLiteral("notas"));
        if (notas.IsNull())
            st.ParamByName(QStringLiteral("notas")).SetNull();
        else
            st.ParamByName(QStringLiteral("notas")).SetAsBlob(notas.AsBytes());
        st.ExecQuery();
        const int nuevo = st.Field(0).AsInteger();
        if (st.Open()) st.Close();
        // The customer row stays whatever happens to the edit: a cancelled edit keeps it, and
        // the post finds it by its new number.
        if (CommitUpdates() && tr) tr->CommitRetaining();
        numero.SetAsInteger(nuevo);
    } catch (...) {
        if (st.Open()) st.Close();
        st.SetSQL(existe);
        throw;
    }
    st.SetSQL(existe);
}

void TEntidadCliente::QueryCalcFields(DataSet& DataSet)
{
    const Field& cuit = DataSet.FieldByName(QStringLiteral("CUIT"));
    const QString text = cuit.IsNull() ? QString() : cuit.AsString();
    DataSet.FieldByName(QStringLiteral("CUITvalido")).SetAsBoolean(text.isEmpty() || tCUIT(text).Valido());
}

void TEntidadCliente::QueryCUITvalidoGetText(Field& Sender, QString& Text, bool)
{
    // Not calculated yet counts as valid, as an empty CUIT does.
    Text = Sender.IsNull() || Sender.AsBoolean() ? QString() : QString::fromUtf8(kCUITInvalido);
}
