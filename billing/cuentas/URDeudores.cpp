/*
 * Lays out and fills the debtors' list. initialize() draws the page in code, Mostrar() collects
 * the options, and ReporteBeginDoc() has the entity work out the debtors and picks their index
 * before the rows print. ReporteGetValue() then supplies the text of each memo and adds up the
 * totals along the way, so the totals are right only after the rows have been asked for.
 */
#include "billing/cuentas/URDeudores.h"

#include "billing/cuentas/UEMovimientoCuenta.h"
#include "billing/cuentas/UOpcionesDeudoresForm.h"
#include "billing/cuentas/URMovimientoCuenta.h"

#include "platform/core/DateTimeFormat.h"
#include "platform/core/Exceptions.h"
#include "platform/core/NumberFormat.h"
#include "platform/report/DataSetReportData.h"
#include "platform/report/Report.h"
#include "platform/report/ReportObjects.h"

using namespace qx;

QX_DEFINE_REPORT_CLASS(TRDeudores)

namespace {

// The same text as the first order of the options dialog, ascending; Indice() maps it to Index1.
const QString kPorDefecto = QStringLiteral("Saldo;ACobrar;UltimoMovimiento");

QString moneda(double v) { return FloatToStrF(v, TFloatFormat::ffCurrency, 8, 2); }

}  // namespace

TRDeudores::TRDeudores() = default;
TRDeudores::~TRDeudores() = default;

void TRDeudores::initialize()
{
    TFRTemplateReport::initialize();
    FSorting = kPorDefecto;
    Reporte->Title = QStringLiteral("Listado de Deudores");
    TfrPage* page = Reporte->page(0);
    // These two objects come with the page the base set up; the bands and memos created below take
    // their place.
    page->remove(page->findObject(QStringLiteral("Campo")));
    page->remove(page->findObject(QStringLiteral("MasterData1")));
    const double ancho = page->printableWidth();
    // bindDeudores() looks the data set up by this name and does nothing if it is not there.
    Reporte->addDataSet(QStringLiteral("CDSDeudores"));

    // Positions are on the page, not relative to a band, so each top must fall inside its band: 66
    // in the band from 64 to 84, 89 in 88 to 104, 112 in 110 to 130, each with a height of 14.
    const auto memo = [&](const char* nombre, double x, double top, double w, const char* texto, bool bold = false,
                          TfrHAlign align = TfrHAlign::Left) {
        auto* m = page->create<TfrMemoView>(QString::fromLatin1(nombre));
        m->setBounds(x, top, w, 14);
        m->font.family = QStringLiteral("Arial");
        m->font.size = 9;
        m->font.bold = bold;
        m->align = align;
        m->setText(QString::fromUtf8(texto));
        return m;
    };
    auto* columnas = page->create<TfrBandView>(QStringLiteral("Columnas"), btMasterHeader);
    columnas->setBounds(0, 64, ancho, 20);
    memo("TNombre", 20, 66, 150, "Paciente", true);
    memo("TTelefono", 170, 66, 75, "Teléfono", true);
    // The mail column takes up the spare width: it starts at 245 and ends at ancho - 225, where
    // the next begins. On a page 720 wide that is 250, up to 495.
    memo("TCorreo", 245, 66, ancho - 470, "Correo", true);
    memo("TUltimo", ancho - 225, 66, 65, "Último mov.", true);
    memo("TSaldo", ancho - 160, 66, 65, "Saldo", true, TfrHAlign::Right);
    memo("TACobrar", ancho - 95, 66, 65, "A cobrar", true, TfrHAlign::Right);

    // Named after the movements so that it prints with them; its rows are the debtors'.
    auto* filas = page->create<TfrBandView>(QStringLiteral("MovimientoCuenta"), btMasterData);
    filas->setBounds(0, 88, ancho, 16);
    filas->dataSetName = QStringLiteral("CDSDeudores");
    memo("DNombre", 20, 89, 150, "[CDSDeudores.Nombre]");
    memo("DTelefono", 170, 89, 75, "[CDSDeudores.Telefono]");
    memo("DCorreo", 245, 89, ancho - 470, "[CDSDeudores.CorreoE]");
    memo("DUltimo", ancho - 225, 89, 65, "[CDSDeudores.UltimoMovimiento]");
    memo("DSaldo", ancho - 160, 89, 65, "[CDSDeudores.Saldo]", false, TfrHAlign::Right);
    memo("DACobrar", ancho - 95, 89, 65, "[CDSDeudores.ACobrar]", false, TfrHAlign::Right);

    auto* totales = page->create<TfrBandView>(QStringLiteral("Totales"), btReportSummary);
    totales->setBounds(0, 110, ancho, 20);
    memo("RTotal", ancho - 225, 112, 65, "Totales", true);
    memo("SaldoTotal", ancho - 160, 112, 65, "[SaldoTotal]", true, TfrHAlign::Right);
    memo("ACobrarTotal", ancho - 95, 112, 65, "[ACobrarTotal]", true, TfrHAlign::Right);
    Reporte->OnGetValue = [this](const QString& name, Variant& value) { ReporteGetValue(name, value); };
}

TEntidadMovimientoCuenta* TRDeudores::Movimientos() const { return dynamic_cast<TEntidadMovimientoCuenta*>(GetEntity()); }

// A null is ignored, so the entity set before stays. The type is checked before the base is
// called, so a refused entity changes nothing.
void TRDeudores::SetEntity(TDataEntity* Value)
{
    if (!Value) return;
    if (!dynamic_cast<TEntidadMovimientoCuenta*>(Value))
        throw Exception(QString::fromUtf8(TRMovimientoCuenta::kClaseEquivocada));
    TFRTemplateReport::SetEntity(Value);
    bindDeudores();
}

void TRDeudores::Mostrar()
{
    // Reset on each call, so a cancel does not print with the options of the time before.
    FSorting = kPorDefecto;
    FMinimo = 0;
    FMaximo = 0;
    FUMov = 0;
    {
        // The inner block destroys the dialog before the report is shown.
        TFormOpcionesDeudores opciones(this);
        if (opciones.exec() == QDialog::Accepted) {
            FMinimo = opciones.Minimo();
            FMaximo = opciones.Maximo();
            FSorting = opciones.Sorting();
            FUMov = opciones.Desde();
        }
    }
    TFRTemplateReport::Mostrar();
}

// Only the first field decides, and the descending index is the ascending one plus 3: "Saldo;..."
// gives Index1, "(ACobrar;..." gives Index6. Text that starts with neither Saldo nor ACobrar, even
// an empty one, is taken as the last movement.
QString TRDeudores::Indice(const QString& Sorting)
{
    const QString s = Sorting.trimmed();
    const bool desc = s.startsWith(QLatin1Char('('));
    const QString campos = desc ? s.mid(1) : s;
    if (campos.startsWith(QLatin1String("Saldo"), Qt::CaseInsensitive)) return desc ? QStringLiteral("Index4") : QStringLiteral("Index1");
    if (campos.startsWith(QLatin1String("ACobrar"), Qt::CaseInsensitive)) return desc ? QStringLiteral("Index6") : QStringLiteral("Index3");
    return desc ? QStringLiteral("Index5") : QStringLiteral("Index2");
}

void TRDeudores::ReporteBeginDoc()
{
    TEntidadMovimientoCuenta* m = Movimientos();
    // The maximum goes before the minimum; both are double, so swapping them would compile
    // unnoticed.
    if (m) m->calcularDeudores(FUMov, FMaximo, FMinimo);
    TFRTemplateReport::ReporteBeginDoc();
    frGlobalVariables().set(QStringLiteral("Titulo"), QStringLiteral("Deudores"));
    // Zeroed at the start of each run, or a second run would add to the totals of the first.
    FSaldoTotal = 0;
    FACobrarTotal = 0;
    if (m) m->CDSDeudores->SetIndexName(Indice(FSorting));
    bindDeudores();
}

void TRDeudores::bindDeudores()
{
    TEntidadMovimientoCuenta* m = Movimientos();
    TfrDBDataSet* ds = Reporte->findDataSet(QStringLiteral("CDSDeudores"));
    if (!m || !ds) return;
    // Made once per entity: a run under way keeps the one it started with.
    if (!FDeudores || FDeudoresDe != m)
        FDeudores = std::make_unique<DataSetReportData>(QStringLiteral("CDSDeudores"), m->CDSDeudores.get());
    FDeudoresDe = m;
    // The data set gets a bare pointer while FDeudores owns the object, so any replacement must be
    // followed by this call. FDeudoresDe is only compared, never followed.
    ds->setData(FDeudores.get());
}

void TRDeudores::ReporteGetValue(const QString& Name, Variant& Value)
{
    TEntidadMovimientoCuenta* m = Movimientos();
    if (!m) return;
    // Gives the sum of the rows asked for so far, which is complete in the summary band after the
    // last row.
    if (Name.compare(QLatin1String("SaldoTotal"), Qt::CaseInsensitive) == 0) {
        Value = Variant(moneda(FSaldoTotal));
        return;
    }
    if (Name.compare(QLatin1String("ACobrarTotal"), Qt::CaseInsensitive) == 0) {
        Value = Variant(moneda(FACobrarTotal));
        return;
    }
    if (!Name.startsWith(QLatin1String("CDSDeudores"), Qt::CaseInsensitive)) return;
    // Skips "CDSDeudores" and the dot, 11 + 1 characters: "CDSDeudores.Saldo" leaves "Saldo".
    const QString campo = Name.mid(12);
    MemTable& t = *m->CDSDeudores;
    const Field* f = t.Active() ? t.FindField(campo) : nullptr;
    if (!f) return;
    const bool saldo = campo.compare(QLatin1String("Saldo"), Qt::CaseInsensitive) == 0;
    const bool acobrar = campo.compare(QLatin1String("ACobrar"), Qt::CaseInsensitive) == 0;
    if (saldo || acobrar) {
        // Asking for the value is what adds it to the total, so a second memo with the same field
        // would count each row twice. A null amount counts and prints as zero.
        const double v = f->IsNull() ? 0.0 : f->AsFloat();
        (saldo ? FSaldoTotal : FACobrarTotal) += v;
        Value = Variant(moneda(v));
    } else if (campo.compare(QLatin1String("UltimoMovimiento"), Qt::CaseInsensitive) == 0) {
        // A debtor without a last movement gets a blank, not the date that a zero stands for.
        Value = Variant(f->IsNull() ? QString() : FormatDateTime(QStringLiteral("dd/mm/yyyy"), f->AsDateTime()));
    } else {
        Value = Variant(f->IsNull() ? QString() : f->AsString());
    }
}
