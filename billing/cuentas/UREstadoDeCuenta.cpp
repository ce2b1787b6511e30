/*
 * Narrows the movements report to one patient's statement, reusing the base report's bands and
 * sums under another title. SetEntity checks the type, then the single patient, and only then
 * passes the entity to the base, so a refused one is never bound. A null entity is ignored without
 * an error.
 */
#include "billing/cuentas/UREstadoDeCuenta.h"

#include "billing/cuentas/UEMovimientoCuenta.h"

#include "framework/core/IPrefStore.h"
#include "framework/core/Udialogo.h"
#include "framework/views/UDEFormBroker.h"

#include "platform/core/Exceptions.h"
#include "platform/report/Report.h"

using namespace qx;

QX_DEFINE_REPORT_CLASS(TREstadoDeCuenta)

const char* const TREstadoDeCuenta::kUnPaciente =
    "El informe puede generarse únicamente para un paciente. Seleccione un paciente antes de imprimir.";

TREstadoDeCuenta::TREstadoDeCuenta() = default;
TREstadoDeCuenta::~TREstadoDeCuenta() = default;

void TREstadoDeCuenta::initialize()
{
    TRMovimientoCuenta::initialize();
    Reporte->Title = QStringLiteral("Estado de Cuenta");
}

void TREstadoDeCuenta::SetEntity(TDataEntity* Value)
{
    if (!Value) return;
    auto* m = dynamic_cast<TEntidadMovimientoCuenta*>(Value);
    if (!m) throw Exception(QString::fromUtf8(kClaseEquivocada));
    if (!m->GetUnUnicoPaciente()) {
        ShowMessage(QString::fromUtf8(kUnPaciente));
        throw Exception(QString::fromUtf8(kUnPaciente));
    }
    TRMovimientoCuenta::SetEntity(Value);
}

QString TREstadoDeCuenta::CabeceraPersonalizada()
{
    QString header;
    // Without a form broker, a store or a saved value the header stays empty; a failed Load also
    // clears whatever it left in the string.
    if (TDEFormBroker* forms = FormBroker())
        if (IPrefStore* store = forms->PrefStore())
            if (!store->Load(QStringLiteral("General/Informes"), QStringLiteral("Personalizada"), header)) header.clear();
    return header;
}
