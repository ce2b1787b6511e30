/*
 * Defines the report class; its layout and data come from TREmisionFactura.
 */
#include "billing/facturas/URFacturaPaciente.h"

QX_DEFINE_REPORT_CLASS(TREmisionFacturaPaciente)
