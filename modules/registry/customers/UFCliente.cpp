#include "modules/registry/customers/UFCliente.h"

#include "modules/registry/customers/UDEDBCUITFrame.h"

#include "framework/core/UDEGrid.h"
#include "framework/frames/UDERadioGroupFrame.h"
#include "framework/views/DESearchEdit.h"
#include "framework/views/UDESearchEditFrame.h"

#include "platform/ui/AlignLayout.h"
#include "platform/ui/DBControls.h"

#include <QHBoxLayout>
#include <QLabel>

using namespace qx;

QX_DEFINE_FORM_CLASS(TClientesForm)

void TClientesForm::initialize()
{
    TDEBaseForm::initialize();
    setWindowTitle(QStringLiteral("Clientes"));
    setProperty("HelpFile", HelpFile());
    setProperty("HelpContext", HelpContext());

    DEGrid1->AddColumn(QStringLiteral("CUIT"));
    DEGrid1->AddColumn(QStringLiteral("nombre"));

    const QStringList posiciones{QStringLiteral("Inscripto"), QStringLiteral("Monotributista"), QStringLiteral("Exento"),
                                 QStringLiteral("Consumidor Final")};
    DERadioGroupFrame1 = new TDERadioGroupFrame(EditArea());
    DERadioGroupFrame1->setObjectName(QStringLiteral("DERadioGroupFrame1"));
    DERadioGroupFrame1->setProperty("Tag", 3);
    DERadioGroupFrame1->resize(DERadioGroupFrame1->width(), 64);
    DERadioGroupFrame1->DBRadioGroup1->SetColumns(2);
    DERadioGroupFrame1->DBRadioGroup1->SetItems(posiciones);
    DERadioGroupFrame1->DBRadioGroup1->SetValues(posiciones);
    DERadioGroupFrame1->SetDataField(0, QStringLiteral("IVA"));
    AlignLayout::SetAlign(DERadioGroupFrame1, TAlign::alTop);

    DEDBCUITFrame1 = new TDEDBCUITFrame(EditArea());
    DEDBCUITFrame1->setObjectName(QStringLiteral("DEDBCUITFrame1"));
    DEDBCUITFrame1->setProperty("Tag", 1);
    DEDBCUITFrame1->SetDataField(0, QStringLiteral("CUIT"));
    DEDBCUITFrame1->SetDataField(1, QStringLiteral("CUITvalido"));
    AlignLayout::SetAlign(DEDBCUITFrame1, TAlign::alTop);

    auto search = [this](const char* name, const char* caption, const char* field, int at) {
        auto* frame = new TDESearchEditFrame(BuscadoresPanel);
        frame->setObjectName(QString::fromLatin1(name));
        frame->SearchLabel->setText(QString::fromUtf8(caption));
        frame->SearchEdit->SetSearchField(QString::fromLatin1(field));
        frame->SearchEdit->SetSearchCriteria(QStringLiteral("LIKE"));
        static_cast<QHBoxLayout*>(BuscadoresPanel->layout())->insertWidget(at, frame);
        return frame;
    };
    BuscarIdentificador = search("BuscarIdentificador", "Identificador", "CUIT", 0);
    BuscarNombre = search("BuscarNombre", "Nombre", "Nombre", 1);
}
