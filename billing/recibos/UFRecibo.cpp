/*
 * Builds the receipts' window: a total box in the edit area and three search lookups in the filter
 * strip. initialize creates and binds them; SetDataEntity sets the total's focus policy again once
 * the base has taken the entity.
 */
#include "billing/recibos/UFRecibo.h"

#include "framework/frames/UDEDBEditFrame.h"
#include "framework/views/DESearchEdit.h"
#include "framework/views/UDESearchLookupFrame.h"

#include "platform/ui/AlignLayout.h"
#include "platform/ui/DBControls.h"

#include <QHBoxLayout>
#include <QLabel>

using namespace qx;

QX_DEFINE_FORM_CLASS(TReciboForm)

TReciboForm::TReciboForm() = default;
TReciboForm::~TReciboForm() = default;

void TReciboForm::initialize()
{
    TDEBaseForm::initialize();
    setWindowTitle(QStringLiteral("Recibos"));
    DEFTotal = new TDEDBEditFrame(EditArea());
    DEFTotal->setObjectName(QStringLiteral("DEFTotal"));
    DEFTotal->Label1->setText(QStringLiteral("Total"));
    DEFTotal->SetDataField(0, QStringLiteral("Total"));
    // The frame and the edit inside it are separate widgets, each with its own focus policy, so
    // both have to refuse focus.
    DEFTotal->setFocusPolicy(Qt::NoFocus);
    DEFTotal->DBEdit1->setFocusPolicy(Qt::NoFocus);
    AlignLayout::SetAlign(DEFTotal, TAlign::alTop);

    auto* filtros = static_cast<QHBoxLayout*>(FiltrosPanel->layout());
    // Makes one filter. campo is the receipt's column, while clave and texto belong to the entity
    // searched: for the provider, Medico is matched with DNI and the search goes by
    // NombreCompleto. Call it with at rising from 0, so the filters keep that order at the start
    // of the strip.
    const auto lookup = [&](const char* nombre, const char* rotulo, const char* campo, const char* clave,
                            const char* texto, int at) {
        auto* f = new TDESearchLookupFrame(FiltrosPanel);
        f->setObjectName(QString::fromLatin1(nombre));
        f->Label1->setText(QString::fromUtf8(rotulo));
        f->SearchLookup->SetSearchField(QString::fromLatin1(campo));
        f->SearchLookup->SetLookupKeyField(QString::fromLatin1(clave));
        f->SearchLookup->SetLookupSearchField(QString::fromLatin1(texto));
        f->setFixedWidth(240);
        filtros->insertWidget(at, f);
        return f;
    };
    FiltrarFormaDePago = lookup("FiltrarFormaDePago", "Forma de Pago", "FPago", "Codigo", "Descripcion", 0);
    FiltrarPaciente = lookup("FiltrarPaciente", "Paciente", "Paciente", "DNI", "NombreCompleto", 1);
    FiltrarPrestador = lookup("FiltrarPrestador", "Prestador", "Medico", "DNI", "NombreCompleto", 2);
}

void TReciboForm::SetDataEntity(TDataEntity* Value)
{
    TDEBaseForm::SetDataEntity(Value);
    // Shown, never typed into: Tab goes past it.
    DEFTotal->DBEdit1->setFocusPolicy(Qt::NoFocus);
}
