/*
 * Prints the current receipt. initialize lays out memos whose bracketed names are either fields of
 * the receipt's query or report variables. ReporteBeginDoc sets the currency text, and
 * ReporteEnterRect sets the other variables when the memo that uses them is reached. SetEntity
 * finds the provider entity beforehand, which later gives the Matricula, and nombreObraSocial is
 * the second way to an insurer's name.
 */
#include "billing/recibos/URRecibo.h"

#include "billing/facturas/NumALet.h"
#include "billing/invoicekit/UMontos.h"

#include "framework/core/EntityClass.h"
#include "framework/core/UEntityBroker.h"

#include "platform/core/NumberFormat.h"
#include "platform/report/Report.h"
#include "platform/report/ReportObjects.h"

using namespace qx;

QX_DEFINE_REPORT_CLASS(TReporteRecibo)

TReporteRecibo::TReporteRecibo() = default;
TReporteRecibo::~TReporteRecibo() = default;

void TReporteRecibo::initialize()
{
    TFRTemplateReport::initialize();
    Reporte->Title = QStringLiteral("Recibo");
    TfrPage* page = Reporte->page(0);
    // The two objects of the base page are taken out, as the receipt brings its own band and
    // memos.
    page->remove(page->findObject(QStringLiteral("Campo")));
    page->remove(page->findObject(QStringLiteral("MasterData1")));
    const double ancho = page->printableWidth();

    TfrDBDataSet* recibos = Reporte->addDataSet(QStringLiteral("frDBRecibos"));
    // Starting and ending at the current record prints the one receipt the query stands on, not
    // the whole list.
    recibos->rangeBegin = RangeBegin::rbCurrent;
    recibos->rangeEnd = RangeEnd::reCurrent;

    auto* banda = page->create<TfrBandView>(QStringLiteral("Recibo"), btMasterData);
    banda->setBounds(0, 70, ancho, 220);
    banda->dataSetName = QStringLiteral("frDBRecibos");
    double top = 76;
    // Places a memo at top and moves top down by its height plus 6, so the order of the calls is
    // the order on paper. Numero starts at 76 and is 18 high, so Fecha starts at 100. The width
    // leaves 20 free on either side.
    const auto memo = [&](const char* nombre, const char* texto, double alto, double size = 11, bool bold = false,
                          TfrHAlign align = TfrHAlign::Left) {
        auto* m = page->createMemo(QString::fromLatin1(nombre), {20, top, ancho - 40, alto}, QString::fromUtf8(texto), size, bold,
                                   align);
        top += alto + 6;
        return m;
    };
    memo("Numero", "Recibo N° [Recibo.Query.\"NUMERO\"]", 18, 12, true);
    memo("Fecha", "Fecha: [Recibo.Query.\"FECHA\"]", 16)->format = QStringLiteral("dd/mm/yyyy");
    // The bracketed parts touch each other because the DNI and insurer texts bring their own
    // leading comma, and are empty when there is nothing to add.
    memo("Recibi",
         "Recibí de [Recibo.Query.\"NombrePaciente\"][DNI][ObraSocialPaciente] la suma de "
         "[Recibo.Query.\"TotalLetras\"].",
         36);
    memo("Concepto", "En concepto de: [Recibo.Query.\"CONCEPTO\"]", 36);
    memo("TotalNumero", "Son [Moneda] [MONTOTOTAL]", 18, 13, true, TfrHAlign::Right);
    memo("MedMat", "[Recibo.Query.\"NombreMedico\"] [Matricula]", 18);
}

void TReporteRecibo::SetEntity(TDataEntity* Value)
{
    TFRTemplateReport::SetEntity(Value);
    // Cleared first, so no pointer into the previous entity's lookups is kept, even when Value is
    // null.
    FMedicoDE = nullptr;
    if (!Value) return;
    // Stops at the first provider lookup that yields an entity. It is not opened here but when the
    // Matricula is first needed.
    for (int i = 0; i < Value->EntityLookupCount() && !FMedicoDE; ++i)
        if (TEntityLookup* l = Value->getLData(i); l && l->getClase(TLookupMember::lmChild) == QLatin1String("Prestador"))
            FMedicoDE = l->getEntity(TLookupMember::lmChild);
}

void TReporteRecibo::ReporteBeginDoc()
{
    TFRTemplateReport::ReporteBeginDoc();
    // A currency text that was already set is kept.
    if (Reporte->variable(QStringLiteral("Moneda")).isEmptyOrNull()) {
        const QString moneda = QString::fromLatin1(TextoMoneda);
        // Keeps what follows the first dot. Without a dot indexOf gives -1, so mid starts at 0 and
        // the whole text stays.
        Reporte->setVariable(QStringLiteral("Moneda"), moneda.mid(moneda.indexOf(QLatin1Char('.')) + 1));
    }
}

QString TReporteRecibo::nombreObraSocial(int Codigo)
{
    // The receipt's own broker is preferred; the general one serves when there is no entity or it
    // has no broker.
    TEntityBroker* broker = GetEntity() && GetEntity()->MyEntityBroker() ? GetEntity()->MyEntityBroker() : EntityBroker();
    if (!broker || !broker->EntityExists(QStringLiteral("ObraSocial"))) return {};
    TDataEntity* obras = broker->getEntity(QStringLiteral("ObraSocial"), TEntityType::etLookup);
    if (!obras) return {};
    QString nombre;
    try {
        if (!obras->Active()) obras->Open();
        TFieldMatchList criterio;
        criterio.Add(QStringLiteral("Codigo"), Variant(Codigo));
        TFieldMatchList resultado;
        resultado.Add(QStringLiteral("Descripcion"));
        if (obras->Lookup(criterio, resultado)) nombre = resultado.getValue(0).toString();
    } catch (const std::exception& e) {
        // A failed read costs the receipt just the insurer's name: it is logged, and control still
        // reaches the release below.
        EntityLog(QStringLiteral("[Recibo] obra social %1: %2").arg(Codigo).arg(QString::fromUtf8(e.what())));
    }
    // Pairs with getEntity above; the earlier returns happen before an entity is held.
    broker->releaseEntity(obras);
    return nombre;
}

void TReporteRecibo::ReporteEnterRect(QStringList& memo, TfrView& view)
{
    TFRTemplateReport::ReporteEnterRect(memo, view);
    TDataEntity* recibo = GetEntity();
    if (!recibo) return;
    const auto campo = [recibo](const char* n) -> Field& { return recibo->Query->FieldByName(QString::fromLatin1(n)); };
    // The views are told apart by the names given in initialize, so renaming a memo there leaves
    // its variables unset.
    if (view.Name() == QLatin1String("TotalNumero")) {
        // Rounded to cents like the total in words, so both state the same amount.
        Reporte->setVariable(QStringLiteral("MONTOTOTAL"),
                             FormatFloat(QStringLiteral("$ ######0.00-"), RedondearCentavos(campo("Total").AsFloat())));
    } else if (view.Name() == QLatin1String("Recibi")) {
        // Emptied first, or a patient without these data would be printed with values left from
        // before.
        Reporte->setVariable(QStringLiteral("DNI"), QString());
        Reporte->setVariable(QStringLiteral("ObraSocialPaciente"), QString());
        // The limit below is strict: 1000000 prints no DNI, 1000001 does.
        const Field& paciente = campo("PACIENTE");
        // Small numbers are the practice's own, not a D.N.I.
        if (!paciente.IsNull() && paciente.AsInteger() > 1000000)
            Reporte->setVariable(QStringLiteral("DNI"), QStringLiteral(", DNI: %1").arg(paciente.AsInteger()));
        // Lookup calculation is on just while the insurer's name is read, and is switched off
        // again even if that read throws.
        recibo->SetDoCalcLookups(true);
        QString obra;
        try {
            obra = campo("ObraSocial").DisplayText();
        } catch (...) {
            recibo->SetDoCalcLookups(false);
            throw;
        }
        recibo->SetDoCalcLookups(false);
        // The link's insurer name is itself looked up, which a link used as a lookup does not
        // do: the insurer's own entity gives it then.
        const Field& osocial = campo("OSOCIAL");
        // An OSOCIAL of 0, which the cascade writes when an insurer is deleted, is not searched
        // for.
        if (obra.isEmpty() && !osocial.IsNull() && osocial.AsInteger() > 0) obra = nombreObraSocial(osocial.AsInteger());
        if (!obra.isEmpty())
            Reporte->setVariable(QStringLiteral("ObraSocialPaciente"), QStringLiteral(", afiliado de \"%1\"").arg(obra));
    } else if (view.Name() == QLatin1String("MedMat")) {
        Reporte->setVariable(QStringLiteral("Matricula"), QString());
        const Field& medico = campo("MEDICO");
        // Without a provider lookup or a provider on the receipt, Matricula stays empty.
        if (FMedicoDE && !medico.IsNull()) {
            if (!FMedicoDE->Active()) FMedicoDE->Open();
            TFieldMatchList criterio;
            criterio.Add(QStringLiteral("DNI"), medico.Value());
            TFieldMatchList resultado;
            resultado.Add(QStringLiteral("MATRICULA"));
            // The label is part of the value, so a provider that is not found or has no Matricula
            // does not leave the label standing alone.
            if (FMedicoDE->Lookup(criterio, resultado) && !resultado.getValue(0).isEmptyOrNull())
                Reporte->setVariable(QStringLiteral("Matricula"), QStringLiteral("Matrícula: ") + resultado.getValue(0).toString());
        }
    }
}
