/*
 * Keeps the receipts: creates their table, builds the query with its stored, lookup and calculated
 * fields, and works out the total while a receipt is typed. A change of FPAGO or Monto leads to
 * QueryMontoChange, which asks DescuentoRecargo for the method's signed fraction and writes Total,
 * while QueryFPAGOValidate refuses a method that is not marked valid. Both reach the payment
 * methods through formasDePago. Validate hands over the saving statements and the cascades tied to
 * the parent entities.
 */
#include "billing/recibos/UERecibo.h"

#include "billing/facturas/NumALet.h"
#include "billing/invoicekit/UMontos.h"

#include "framework/core/EntityFields.h"
#include "framework/core/EntityClass.h"
#include "framework/core/Udialogo.h"

#include "platform/core/DateTime.h"
#include "platform/core/Exceptions.h"

using namespace qx;

QX_DEFINE_ENTITY_CLASS(TEntidadRecibo)

namespace {

// Builds one UPDATE over the receipts in four pieces: the fixed head, the assignment, WHERE and
// the condition. Parameters are named after the parent's fields, with Old_ in front for the value
// before the change, so :DNI and :Old_DNI serve a patient or a provider.
QStringList cascada(const char* set, const char* where)
{
    return {QStringLiteral("UPDATE Recibo SET"), QString::fromLatin1(set), QStringLiteral(" WHERE "), QString::fromLatin1(where)};
}

}  // namespace

// Fecha, FPago, Monto and Total are left out on purpose of keeping what was first saved.
// SourceStateChange locks the three of them that can be typed, so a column added here must also be
// unlocked there, and the other way round.
const char* const TEntidadRecibo::kModifySQL =
    "UPDATE Recibo SET Concepto=:Concepto, Emision=:Emision, OSocial=:Osocial, Paciente=:Paciente, Medico=:Medico "
    "WHERE Numero=:Old_Numero";
const char* const TEntidadRecibo::kInsertSQL =
    "INSERT INTO Recibo (Numero,Paciente,OSocial,Medico,Fecha,FPago,Monto,Total,Emision,Concepto) "
    "VALUES(:Numero,:Paciente,:OSocial,:Medico,:Fecha,:FPago,:Monto,:Total,:Emision,:Concepto)";
const char* const TEntidadRecibo::kDeleteSQL = "DELETE FROM Recibo WHERE Numero = :Old_Numero";
const char* const TEntidadRecibo::kFormaDePagoInvalida = "La forma de pago no es válida";

TEntidadRecibo::TEntidadRecibo() = default;
TEntidadRecibo::~TEntidadRecibo() = default;

QString TEntidadRecibo::ValidParent(int i)
{
    static const char* const kPadres[] = {"Paciente", "Prestador", "FormaDePago", "ObraSocial", "ObraSocialPaciente"};
    // An index outside 0 to 4 gives a null string. The limit, the array and ValidParentCount have
    // to change together.
    return i >= 0 && i < 5 ? QString::fromLatin1(kPadres[i]) : QString();
}

void TEntidadRecibo::getCreateSQL(QStringList& Lista)
{
    Inherited::getCreateSQL(Lista);
    Lista << QStringLiteral("CREATE TABLE Recibo (") << QStringLiteral("Numero INTEGER NOT NULL,")
          << QStringLiteral("Paciente INTEGER,") << QStringLiteral("OSocial INTEGER,") << QStringLiteral("Medico INTEGER,")
          << QStringLiteral("Fecha TIMESTAMP NOT NULL,") << QStringLiteral("FPago INTEGER NOT NULL,")
          << QStringLiteral("Monto DOUBLE PRECISION NOT NULL,") << QStringLiteral("Total DOUBLE PRECISION NOT NULL,")
          << QStringLiteral("Emision TIMESTAMP NOT NULL,") << QStringLiteral("Concepto BLOB,")
          << QStringLiteral("PRIMARY KEY(Numero));")
          << QStringLiteral("CREATE INDEX ixRecibo_Paciente ON Recibo(Paciente,OSocial);")
          << QStringLiteral("CREATE INDEX ixRecibo_FPago ON Recibo(FPago);")
          << QStringLiteral("CREATE INDEX ixRecibo_Medico ON Recibo(Medico);")
          << QStringLiteral("CREATE INDEX ixRecibo_Fecha ON Recibo(Fecha);") << QStringLiteral("CREATE GENERATOR scRecibo;");
}

void TEntidadRecibo::initialize()
{
    TValidatedDataEntity::initialize();
    Query->SQL() = {QStringLiteral("SELECT NUMERO, PACIENTE, OSOCIAL, MEDICO, FECHA, FPAGO, MONTO, TOTAL, EMISION, CONCEPTO FROM Recibo")};
    qx::Query& q = *Query;
    Field& numero = addField(q, "NUMERO", FieldType::Integer, 0, "Número");
    // The number is not typed: SequencedData ties it to a generator.
    numero.SetReadOnly(true);
    numero.SetRequired(true);
    numero.SetDisplayFormat(QStringLiteral("#####0000000000"));
    Field& fecha = addField(q, "FECHA", FieldType::DateTime, 0, "Fecha");
    fecha.SetRequired(true);
    fecha.SetDisplayFormat(QStringLiteral("DD/MM/YYYY"));
    fecha.SetEditMask(QStringLiteral("99/99/0099"));
    Field& fpago = addField(q, "FPAGO", FieldType::Integer, 0, "Forma de Pago");
    fpago.SetRequired(true);
    // The two handlers share the work: validation can refuse the new method, and the change
    // recalculates the total with its percentage.
    fpago.OnChange = [this](Field& f) { QueryFPAGOChange(f); };
    fpago.OnValidate = [this](Field& f) { QueryFPAGOValidate(f); };
    addField(q, "PACIENTE", FieldType::Integer, 0, "Paciente").SetDisplayFormat(QStringLiteral("##,##########0"));
    addField(q, "OSOCIAL", FieldType::Integer, 0, "Obra Social");
    addField(q, "MEDICO", FieldType::Integer, 0, "Prestador").SetDisplayFormat(QStringLiteral("##,##########0"));
    Field& emision = addField(q, "EMISION", FieldType::DateTime, 0, "Fecha de Emisión");
    emision.SetRequired(true);
    emision.SetVisible(false);
    emision.SetDisplayFormat(QStringLiteral("DD/MM/YYYY"));
    Field& monto = addField(q, "Monto", FieldType::Float, 0, nullptr);
    monto.SetRequired(true);
    monto.SetCurrency(true);
    monto.SetDisplayFormat(QStringLiteral("#,0.00"));
    monto.OnChange = [this](Field& f) { QueryMontoChange(f); };
    Field& total = addField(q, "Total", FieldType::Float, 0, nullptr);
    // Read-only for the user; QueryMontoChange lifts the flag for its own write.
    total.SetReadOnly(true);
    total.SetCurrency(true);
    total.SetDisplayFormat(QStringLiteral("#,0.00"));
    addField(q, "CONCEPTO", FieldType::Blob, 0, "Concepto");

    // Adds a field that shows a value from another entity. For NombreMedico, the number in MEDICO
    // is matched with DNI there and NombreCompleto is shown. The last argument switches the cache,
    // which the patient's name alone goes without.
    const auto lookup = [&q](const char* name, int size, const char* label, const char* key, const char* lookupKey,
                             const char* result, bool cache) {
        Field& f = addField(q, name, FieldType::String, size, label, FieldKind::Lookup);
        f.SetKeyFields(QString::fromLatin1(key));
        f.SetLookupKeyFields(QString::fromLatin1(lookupKey));
        f.SetLookupResultField(QString::fromLatin1(result));
        f.SetLookupCache(cache);
    };
    lookup("NombrePaciente", 80, "Paciente", "PACIENTE", "DNI", "NombreCompleto", false);
    lookup("NombreMedico", 80, "Médico", "MEDICO", "DNI", "NombreCompleto", true);
    // Calculated, unlike the other names, and not filled by QueryCalcFields: LookupData gives it
    // as the shown field of lookup 1.
    addField(q, "ObraSocial", FieldType::String, 60, "Obra Social", FieldKind::Calculated);
    lookup("FormaDePago", 60, "Forma de Pago", "FPAGO", "Codigo", "Descripcion", true);
    // This field and TotalLetras are hidden because they are working values: QueryCalcFields fills
    // them, and the printed receipt reads the words.
    addField(q, "DRAplicable", FieldType::Float, 0, nullptr, FieldKind::Calculated).SetVisible(false);
    addField(q, "TotalLetras", FieldType::String, 120, nullptr, FieldKind::Calculated).SetVisible(false);
    q.OnCalcFields = [this](DataSet& ds) { QueryCalcFields(ds); };
}

void TEntidadRecibo::AddSortGroupFields(int Index, QList<Field*>& List)
{
    // Receipts issued at the same moment are kept in order by their number in the second group.
    if (Index == 0)
        List << &Query->FieldByName(QStringLiteral("Numero"));
    else if (Index == 1)
        List << &Query->FieldByName(QStringLiteral("Emision")) << &Query->FieldByName(QStringLiteral("Numero"));
}

void TEntidadRecibo::LookupData(int Index, Field*& KeyField, Field*& ShownField, QString& LookupClass,
                                QString& LookupKeyName, QString& LookupShownName, int& DependsOn)
{
    TValidatedDataEntity::LookupData(Index, KeyField, ShownField, LookupClass, LookupKeyName, LookupShownName, DependsOn);
    // Bundles the query and the output arguments, so each case below names just the key field, the
    // shown field, the class and that class's key and text.
    const TLookupAnswer set{*Query, KeyField, ShownField, LookupClass, LookupKeyName, LookupShownName};
    switch (Index) {
    case 0: set("Paciente", "NombrePaciente", "Paciente", "DNI", "NombreCompleto"); break;
    case 1:
        // The insurer links offered are those of the receipt's patient.
        set("OSocial", "ObraSocial", "ObraSocialPaciente", "OSocial", "Descripcion");
        // 0 is the index of the patient lookup above; moving that case means changing this number
        // too.
        DependsOn = 0;
        break;
    case 2: set("Medico", "NombreMedico", "Prestador", "DNI", "NombreCompleto"); break;
    // formasDePago asks for this lookup by its index, 3, so the case must keep its place.
    case 3: set("FPago", "FormaDePago", "FormaDePago", "Codigo", "Descripcion"); break;
    default: break;
    }
}

void TEntidadRecibo::SequencedData(int Index, std::unique_ptr<TSequencedData>& Data)
{
    TValidatedDataEntity::SequencedData(Index, Data);
    // The generator name must be the one created in getCreateSQL. For other indexes Data stays as
    // the base left it.
    if (Index == 0) Data.reset(new TSequencedData{QStringLiteral("Numero"), QStringLiteral("scRecibo")});
}

void TEntidadRecibo::Validate()
{
    TValidatedDataEntity::Validate();
    // Runs on every open: the statements are built once and shared.
    static const QStringList modify{QString::fromLatin1(kModifySQL)};
    static const QStringList insert{QString::fromLatin1(kInsertSQL)};
    static const QStringList deleteSql{QString::fromLatin1(kDeleteSQL)};
    ABMObject->ModifySQL() = modify;
    ABMObject->InsertSQL() = insert;
    ABMObject->DeleteSQL() = deleteSql;
    // Filled by a lambda that is called on the spot, so the list is built on the first call and
    // reused by later ones.
    static const std::vector<TPrePosABM> listas = [] {
        std::vector<TPrePosABM> l;
        // Adds a pair of entries for one parent: what to run when its row is deleted and what to
        // run when it is modified. If a patient's DNI goes from 100 to 200, receipts with Paciente
        // 100 move to 200; if the patient is deleted, they get 0.
        const auto both = [&l](const char* padre, const QStringList& borrar, const QStringList& cambiar) {
            l.push_back({QString::fromLatin1(padre), borrar, UpdateKind::Delete, true});
            l.push_back({QString::fromLatin1(padre), cambiar, UpdateKind::Modify, true});
        };
        both("ObraSocial", cascada("OSocial = 0", " OSocial = :Old_Codigo"), cascada("OSocial = :Codigo", " OSocial = :Old_Codigo"));
        // FPago is NOT NULL, so a deleted method leaves 0 in its receipts, and DescuentoRecargo
        // reads 0 as having no method.
        both("FormaDePago", cascada("FPago = 0", "FPago = :Old_codigo"), cascada("FPago = :Codigo", "FPago = :Old_codigo"));
        both("Paciente", cascada("Paciente = 0", "Paciente = :Old_DNI"), cascada("Paciente = :DNI", "Paciente = :Old_DNI"));
        both("Prestador", cascada("Medico = 0", "Medico = :Old_DNI"), cascada("Medico = :DNI", "Medico = :Old_DNI"));
        // Only that patient's receipts follow a change of one of their insurer links.
        both("ObraSocialPaciente",
             {QStringLiteral("UPDATE Recibo SET OSocial = 0 WHERE Paciente = :Old_Paciente AND OSocial = :Old_OSocial")},
             {QStringLiteral("UPDATE Recibo SET OSocial = :OSocial WHERE Paciente = :Old_Paciente AND OSocial = :Old_OSocial")});
        return l;
    }();
    AddPrePosABM(listas);
}

void TEntidadRecibo::Open()
{
    // The two amount columns are handled before the base opens the query that reads them.
    AmpliarMontos(GetDatabase(), QStringLiteral("Recibo"), {QStringLiteral("Monto"), QStringLiteral("Total")});
    TValidatedDataEntity::Open();
}

void TEntidadRecibo::SourceStateChange()
{
    // Date, method and amount are typed on a new receipt only: the stored receipt keeps them,
    // so an edited one must not show (and print) others. Set first, so the focus skips them.
    const bool editando = Query->State() == DataSetState::Edit;
    // The flag is written in both directions: any state other than Edit makes the three fields
    // writable again, so a new receipt can be typed after an old one was edited.
    for (const char* campo : {"FECHA", "FPAGO", "Monto"}) Query->FieldByName(QString::fromLatin1(campo)).SetReadOnly(editando);
    TValidatedDataEntity::SourceStateChange();
}

// Depends on the payment method being lookup 3 in LookupData. The entity belongs to the lookup,
// and the callers here do not release it. Opening it can throw, so call this inside a try block,
// as both callers do.
TDataEntity* TEntidadRecibo::formasDePago()
{
    TEntityLookup* l = getLData(3);
    TDataEntity* e = l ? l->getEntity(TLookupMember::lmChild) : nullptr;
    if (e && !e->Active()) e->Open();
    return e;
}

Variant TEntidadRecibo::DescuentoRecargo()
{
    const Field& fpago = Query->FieldByName(QStringLiteral("FPAGO"));
    // 0 counts as no method, since that is what the cascade writes when a method is deleted.
    if (fpago.IsNull() || fpago.AsInteger() == 0) return Variant::Null();
    try {
        TDataEntity* formas = formasDePago();
        if (!formas) return Variant::Null();
        TFieldMatchList criterio;
        criterio.Add(QStringLiteral("Codigo"), fpago.Value());
        TFieldMatchList resultado;
        resultado.Add(QStringLiteral("DctoRcgo"));
        resultado.Add(QStringLiteral("Porcentaje"));
        if (!formas->Lookup(criterio, resultado)) return Variant::Null();
        // Results come back in the order they were added: 0 is DctoRcgo and 1 is Porcentaje.
        const Variant porcentaje = resultado.getValue(1);
        if (porcentaje.isEmptyOrNull()) return Variant(0.0);
        const Variant signo = resultado.getValue(0);
        // With DctoRcgo 1 and Porcentaje 5 the result is 1 * (5 / 100) = 0.05. A method with a
        // percentage but no sign gives 0, so it leaves the amount unchanged.
        return Variant((signo.isEmptyOrNull() ? 0 : signo.toInt()) * (porcentaje.toDouble() / 100.0));
    } catch (const std::exception&) {
        // A failed read ends as Null instead of an error, and QueryMontoChange then makes the
        // total equal to the amount.
        return Variant::Null();
    }
}

// ---------------------------------------------------------------------------------------------
// Handlers

void TEntidadRecibo::QueryAfterInsert(DataSet& DataSet)
{
    TValidatedDataEntity::QueryAfterInsert(DataSet);
    DataSet.FieldByName(QStringLiteral("FECHA")).SetAsDateTime(qx::Date());
    // EMISION is required but hidden, so it is filled here; it keeps the time of day, while FECHA
    // takes the date alone.
    DataSet.FieldByName(QStringLiteral("EMISION")).SetAsDateTime(qx::Now());
}

void TEntidadRecibo::QueryCalcFields(DataSet& DataSet)
{
    Field& letras = DataSet.FieldByName(QStringLiteral("TotalLetras"));
    const Field& total = DataSet.FieldByName(QStringLiteral("Total"));
    // Without a total the words are emptied, so they cannot describe an earlier amount.
    if (total.IsNull()) {
        letras.Clear();
    } else {
        // Rounded to cents first, so the words say what the printed figure says.
        const qint64 centavos = EnCentavos(total.AsFloat());
        // Whole units and cents go in separately: 123450 cents are passed as 1234 and 50.
        letras.SetAsString(MontoALetras(centavos / 100, static_cast<qint16>(centavos % 100)));
    }
    // While browsing, the fraction is not needed, and this return spares a lookup of the payment
    // method for each row shown.
    if (DataSet.State() == DataSetState::Browse) return;
    DataSet.FieldByName(QStringLiteral("DRAplicable")).SetValue(DescuentoRecargo());
}

// Serves changes of both the amount and the method, so it ignores the field it is given and reads
// Monto from the query.
void TEntidadRecibo::QueryMontoChange(Field&)
{
    Field& total = Query->FieldByName(QStringLiteral("Total"));
    const Field& monto = Query->FieldByName(QStringLiteral("Monto"));
    const Variant dr = DescuentoRecargo();
    const double m = monto.AsFloat();
    // The flag is remembered, lifted for the write and put back on both ways out, since the
    // assignments below can throw.
    const bool soloLectura = total.ReadOnly();
    total.SetReadOnly(false);
    try {
        // An empty amount gives an empty total, not 0. Otherwise 200 with a fraction of -0.1 gives
        // 200 * -0.1 + 200 = 180, and a Null fraction leaves 200.
        if (monto.IsNull())
            total.Clear();
        else
            total.SetAsFloat(m * (dr.isEmptyOrNull() ? 0.0 : dr.toDouble()) + m);
    } catch (...) {
        total.SetReadOnly(soloLectura);
        throw;
    }
    total.SetReadOnly(soloLectura);
}

void TEntidadRecibo::QueryFPAGOChange(Field& Sender)
{
    // No receipt is being entered or edited in Browse, so Total must not be written.
    if (Query->State() == DataSetState::Browse) return;
    QueryMontoChange(Sender);
}

void TEntidadRecibo::QueryFPAGOValidate(Field& Sender)
{
    // An empty method passes here; the field's required flag covers that case.
    if (Sender.IsNull()) return;
    // Stays empty when the methods cannot be reached, the code is not found or the lookup throws.
    // Each of these is then refused just like an invalid method, because only "S" gets through.
    QString valida;
    try {
        if (TDataEntity* formas = formasDePago()) {
            TFieldMatchList criterio;
            criterio.Add(QStringLiteral("Codigo"), Sender.Value());
            TFieldMatchList resultado;
            resultado.Add(QStringLiteral("Valida"));
            if (formas->Lookup(criterio, resultado)) valida = resultado.getValue(0).toString().trimmed();
        }
    } catch (const std::exception&) {
        valida.clear();
    }
    if (valida == QLatin1String("S")) return;
    // Shown here, then refused silently: the lookup layer lets only a cancel through.
    ShowMessage(QString::fromUtf8(kFormaDePagoInvalida));
    // Has to come before the throw, so the user is back on the field to choose another method.
    Sender.FocusControl();
    throw Abort();
}
