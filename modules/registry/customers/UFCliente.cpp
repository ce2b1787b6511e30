/*
 * Builds the customers' window on top of the base form and runs its two-box search. The set-up
 * creates the edit frames and search boxes and ties each to its field by name, so the widgets hold
 * no customer data handling of their own. The search then reads the text of those boxes, turns it
 * into one list of field matches and asks the entity to locate a row. It depends on the boxes the
 * set-up made, so the form has to be initialized before a search can run.
 */
#include "modules/registry/customers/UFCliente.h"

#include "modules/registry/customers/UDEDBCUITFrame.h"

#include "framework/core/UDEGrid.h"
#include "framework/core/UDataEntity.h"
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

    // The same list gives the captions and the stored values, so IVA holds exactly the text shown.
    // "Consumidor Final" has to stay equal to the literal in the entity's union, or listed
    // patients would match none of the choices.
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
        // The cast is unchecked: the panel's layout has to be a horizontal box.
        static_cast<QHBoxLayout*>(BuscadoresPanel->layout())->insertWidget(at, frame);
        return frame;
    };
    BuscarIdentificador = search("BuscarIdentificador", "Identificador", "CUIT", 0);
    BuscarNombre = search("BuscarNombre", "Nombre", "Nombre", 1);
}

void TClientesForm::DoBuscar(QObject*)
{
    TDataEntity* e = DataEntity();
    if (!e) return;
    // The strip's own values would end in the pattern's "%", which a position search takes
    // literally (and which no number converts from).
    TFieldMatchList list;
    if (Field* f = BuscarIdentificador->SearchEdit->GetField()) {
        QString digits;
        // "20-12345678-6" becomes 20123456786. Text without digits leaves an empty string, which
        // fails to convert, so the box adds no criterion; a number beyond 64 bits is dropped the
        // same way.
        for (QChar c : BuscarIdentificador->SearchEdit->text())
            if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) digits += c;
        bool ok = false;
        const qint64 value = digits.toLongLong(&ok);
        if (ok) list.Add(f, BuscarIdentificador->SearchEdit->GetOperation(), Variant(value));
    }
    if (Field* f = BuscarNombre->SearchEdit->GetField()) {
        const QString text = BuscarNombre->SearchEdit->text();
        if (!text.isEmpty()) list.Add(f, BuscarNombre->SearchEdit->GetOperation(), Variant(text));
    }
    // With no usable criterion the current row stays where it is.
    if (list.Count() > 0 && e->Locate(list)) DEGrid1->CurrentToFirstVisible();
}
