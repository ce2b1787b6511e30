/*
 * Holds canned XML lists and returns the one that belongs to a FEParamGet* operation. Each list is
 * a run of sibling elements without a root, ready to be placed inside an answer. An open end date
 * is the literal text NULL, not an absent element, so a client has to recognize that word. Several
 * lists mix current entries with ones a client should filter out, so changing an entry can change
 * what a client's filter is tested against.
 */
#include "billing/fakeafip/FakeAfipListas.h"

namespace qx::fakeafip {

namespace {

// Two filters are exercised here: 2, 3 and 8 are credit or debit notes, and 51 is a Factura with
// an end date already past. A client that keeps only current Facturas is left with 1, 6 and 11.
const char kCbteTipo[] = R"(
<CbteTipo><Id>1</Id><Desc>Factura A</Desc><FchDesde>20100917</FchDesde><FchHasta>NULL</FchHasta></CbteTipo>
<CbteTipo><Id>2</Id><Desc>Nota de Débito A</Desc><FchDesde>20100917</FchDesde><FchHasta>NULL</FchHasta></CbteTipo>
<CbteTipo><Id>3</Id><Desc>Nota de Crédito A</Desc><FchDesde>20100917</FchDesde><FchHasta>NULL</FchHasta></CbteTipo>
<CbteTipo><Id>6</Id><Desc>Factura B</Desc><FchDesde>20100917</FchDesde><FchHasta>NULL</FchHasta></CbteTipo>
<CbteTipo><Id>8</Id><Desc>Nota de Crédito B</Desc><FchDesde>20100917</FchDesde><FchHasta>NULL</FchHasta></CbteTipo>
<CbteTipo><Id>11</Id><Desc>Factura C</Desc><FchDesde>20110330</FchDesde><FchHasta>NULL</FchHasta></CbteTipo>
<CbteTipo><Id>51</Id><Desc>Factura M</Desc><FchDesde>20150522</FchDesde><FchHasta>20180101</FchHasta></CbteTipo>
)";

// Nothing is expired here, so a date filter must let all three through.
const char kConceptoTipo[] = R"(
<ConceptoTipo><Id>1</Id><Desc>Producto</Desc><FchDesde>20100917</FchDesde><FchHasta>NULL</FchHasta></ConceptoTipo>
<ConceptoTipo><Id>2</Id><Desc>Servicios</Desc><FchDesde>20100917</FchDesde><FchHasta>NULL</FchHasta></ConceptoTipo>
<ConceptoTipo><Id>3</Id><Desc>Productos y Servicios</Desc><FchDesde>20100917</FchDesde><FchHasta>NULL</FchHasta></ConceptoTipo>
)";

// Only 89 has an end date; dropping it leaves 80, 86, 96 and 99.
const char kDocTipo[] = R"(
<DocTipo><Id>80</Id><Desc>CUIT</Desc><FchDesde>20080725</FchDesde><FchHasta>NULL</FchHasta></DocTipo>
<DocTipo><Id>86</Id><Desc>CUIL</Desc><FchDesde>20080725</FchDesde><FchHasta>NULL</FchHasta></DocTipo>
<DocTipo><Id>89</Id><Desc>LE</Desc><FchDesde>20080725</FchDesde><FchHasta>20121231</FchHasta></DocTipo>
<DocTipo><Id>96</Id><Desc>DNI</Desc><FchDesde>20080725</FchDesde><FchHasta>NULL</FchHasta></DocTipo>
<DocTipo><Id>99</Id><Desc>Doc. (Otro)</Desc><FchDesde>20080725</FchDesde><FchHasta>NULL</FchHasta></DocTipo>
)";

// Entry 5 is expired and sits before 99, so a filter must skip it and go on reading; 1, 2, 3 and
// 99 remain.
const char kTributoTipo[] = R"(
<TributoTipo><Id>1</Id><Desc>Impuestos nacionales</Desc><FchDesde>20100917</FchDesde><FchHasta>NULL</FchHasta></TributoTipo>
<TributoTipo><Id>2</Id><Desc>Impuestos provinciales</Desc><FchDesde>20100917</FchDesde><FchHasta>NULL</FchHasta></TributoTipo>
<TributoTipo><Id>3</Id><Desc>Impuestos municipales</Desc><FchDesde>20100917</FchDesde><FchHasta>NULL</FchHasta></TributoTipo>
<TributoTipo><Id>5</Id><Desc>Percepción anterior</Desc><FchDesde>20100917</FchDesde><FchHasta>20150101</FchHasta></TributoTipo>
<TributoTipo><Id>99</Id><Desc>Otro</Desc><FchDesde>20100917</FchDesde><FchHasta>NULL</FchHasta></TributoTipo>
)";

// The Id is a code and not the rate: 5 means 21%, while the 5% rate is 8. The expired 7 stands
// last, out of numeric order, so a client cannot rely on sorted ids. Dropping it leaves 3, 4, 5,
// 6, 8 and 9.
const char kIvaTipo[] = R"(
<IvaTipo><Id>3</Id><Desc>0%</Desc><FchDesde>20090220</FchDesde><FchHasta>NULL</FchHasta></IvaTipo>
<IvaTipo><Id>4</Id><Desc>10.5%</Desc><FchDesde>20090220</FchDesde><FchHasta>NULL</FchHasta></IvaTipo>
<IvaTipo><Id>5</Id><Desc>21%</Desc><FchDesde>20090220</FchDesde><FchHasta>NULL</FchHasta></IvaTipo>
<IvaTipo><Id>6</Id><Desc>27%</Desc><FchDesde>20090220</FchDesde><FchHasta>NULL</FchHasta></IvaTipo>
<IvaTipo><Id>8</Id><Desc>5%</Desc><FchDesde>20141020</FchDesde><FchHasta>NULL</FchHasta></IvaTipo>
<IvaTipo><Id>9</Id><Desc>2.5%</Desc><FchDesde>20141020</FchDesde><FchHasta>NULL</FchHasta></IvaTipo>
<IvaTipo><Id>7</Id><Desc>19%</Desc><FchDesde>20090220</FchDesde><FchHasta>20091231</FchHasta></IvaTipo>
)";

// Ids are text: 060 and 005 would lose their leading zeros if read as numbers. The expired 005
// drops out, leaving PES, DOL and 060.
const char kMoneda[] = R"(
<Moneda><Id>PES</Id><Desc>Pesos Argentinos</Desc><FchDesde>20090403</FchDesde><FchHasta>NULL</FchHasta></Moneda>
<Moneda><Id>DOL</Id><Desc>Dólar Estadounidense</Desc><FchDesde>20090403</FchDesde><FchHasta>NULL</FchHasta></Moneda>
<Moneda><Id>060</Id><Desc>Euro</Desc><FchDesde>20090403</FchDesde><FchHasta>NULL</FchHasta></Moneda>
<Moneda><Id>005</Id><Desc>Francos Franceses</Desc><FchDesde>20090403</FchDesde><FchHasta>20020101</FchHasta></Moneda>
)";

// These entries have their own shape, with Nro in place of Id and no Desc. 3 is blocked, 4 has a
// deregistration date and 5 issues by CAEA only, so a client that needs usable CAE points of sale
// keeps 1 and 2.
const char kPtoVenta[] = R"(
<PtoVenta><Nro>1</Nro><EmisionTipo>CAE</EmisionTipo><Bloqueado>N</Bloqueado><FchBaja>NULL</FchBaja></PtoVenta>
<PtoVenta><Nro>2</Nro><EmisionTipo>CAE</EmisionTipo><Bloqueado>N</Bloqueado><FchBaja>NULL</FchBaja></PtoVenta>
<PtoVenta><Nro>3</Nro><EmisionTipo>CAE</EmisionTipo><Bloqueado>S</Bloqueado><FchBaja>NULL</FchBaja></PtoVenta>
<PtoVenta><Nro>4</Nro><EmisionTipo>CAE</EmisionTipo><Bloqueado>N</Bloqueado><FchBaja>20200630</FchBaja></PtoVenta>
<PtoVenta><Nro>5</Nro><EmisionTipo>CAEA</EmisionTipo><Bloqueado>N</Bloqueado><FchBaja>NULL</FchBaja></PtoVenta>
)";

// There are no dates to filter by. Cmp_Clase is a slash-separated set of voucher classes: class A
// matches 1 and 6, class B matches 4 and 5, and class C matches all four.
const char kCondicionIvaReceptor[] = R"(
<CondicionIvaReceptor><Id>1</Id><Desc>IVA Responsable Inscripto</Desc><Cmp_Clase>A/M/C</Cmp_Clase></CondicionIvaReceptor>
<CondicionIvaReceptor><Id>4</Id><Desc>IVA Sujeto Exento</Desc><Cmp_Clase>B/C</Cmp_Clase></CondicionIvaReceptor>
<CondicionIvaReceptor><Id>5</Id><Desc>Consumidor Final</Desc><Cmp_Clase>B/C</Cmp_Clase></CondicionIvaReceptor>
<CondicionIvaReceptor><Id>6</Id><Desc>Responsable Monotributo</Desc><Cmp_Clase>A/M/C</Cmp_Clase></CondicionIvaReceptor>
)";

}  // namespace

// Compares the full name, case included, against a small table. Trimming removes the line breaks
// that the raw literals have at both ends. An unknown operation yields an empty array, by which a
// caller can tell that it is not a list.
QByteArray listaParametros(const QString& operacion)
{
    struct Lista {
        const char* operacion;
        const char* xml;
    };
    static const Lista listas[] = {
        {"FEParamGetTiposCbte", kCbteTipo},          {"FEParamGetTiposConcepto", kConceptoTipo},
        {"FEParamGetTiposDoc", kDocTipo},            {"FEParamGetTiposTributos", kTributoTipo},
        {"FEParamGetTiposIva", kIvaTipo},            {"FEParamGetTiposMonedas", kMoneda},
        {"FEParamGetPtosVenta", kPtoVenta},          {"FEParamGetCondicionIvaReceptor", kCondicionIvaReceptor},
    };
    for (const Lista& l : listas)
        if (operacion == QLatin1String(l.operacion)) return QByteArray(l.xml).trimmed();
    return {};
}

}  // namespace qx::fakeafip
