/*
 * Hosts one TDBCarasCheck in an edit frame and passes the frame's data source, field name, field
 * lookup and colour through to it. The frame has a single field at index 0, so the index-taking
 * methods ignore other indexes or answer them with nothing. Key presses come back from the check
 * group through OnKeyDown, and the frame decides there which of them it handles itself.
 */
#include "dental/charts/UDEDBCarasFrame.h"

#include "dental/charts/UDBOdontograma.h"
#include "platform/db/DataSet.h"
#include "platform/db/Field.h"
#include "platform/ui/AlignLayout.h"

#include <QLabel>

TDEDBCarasFrame::TDEDBCarasFrame(QWidget* parent) : TDEFrame(parent), DBCarasCheck1(new TDBCarasCheck(this))
{
    setObjectName(QStringLiteral("DEDBCarasFrame"));
    resize(318, 93);
    Label1->resize(Label1->width(), 93);
    DBCarasCheck1->setObjectName(QStringLiteral("DBCarasCheck1"));
    DBCarasCheck1->setGeometry(60, 0, 258, 93);
    qx::AlignLayout::SetAlign(DBCarasCheck1, qx::TAlign::alClient);
    DBCarasCheck1->SetDataField(QStringLiteral("Caras"));
    DBCarasCheck1->SetNumeroDiente(34);
    DBCarasCheck1->SetChecksWidth(80);
    DBCarasCheck1->SetCaptions({QStringLiteral("Distal"), QStringLiteral("Mesial"), QStringLiteral("Vestibular"),
                                QStringLiteral("Oclusal"), QStringLiteral("Incisal"), QStringLiteral("Palatina"),
                                QStringLiteral("Lingual")});
    DBCarasCheck1->OnKeyDown = [this](QObject* sender, int& key, Qt::KeyboardModifiers shift) {
        DBCarasCheck1KeyDown(sender, key, shift);
    };
}

void TDEDBCarasFrame::SetDataSource(qx::DataSource* Source)
{
    DBCarasCheck1->SetDataSource(Source);
}

void TDEDBCarasFrame::SetDataField(int Index, const QString& Name)
{
    if (Index == 0) DBCarasCheck1->SetDataField(Name);
}

qx::Field* TDEDBCarasFrame::getField(int Index)
{
    // Needs a data source, its dataset and a field name in turn; if one of them is missing the
    // answer is null, so callers must test it.
    if (Index != 0) return nullptr;
    qx::DataSource* s = DBCarasCheck1->DataSource();
    qx::DataSet* ds = s ? s->GetDataSet() : nullptr;
    return ds && !DBCarasCheck1->DataField().isEmpty() ? ds->FindField(DBCarasCheck1->DataField()) : nullptr;
}

QString TDEDBCarasFrame::getDataField(int Index)
{
    return Index == 0 ? DBCarasCheck1->DataField() : QString();
}

qx::TColor TDEDBCarasFrame::getFieldColor()
{
    return DBCarasCheck1->Color();
}

void TDEDBCarasFrame::setFieldColor(qx::TColor c)
{
    DBCarasCheck1->SetColor(c);
}

void TDEDBCarasFrame::DBCarasCheck1KeyDown(QObject*, int& Key, Qt::KeyboardModifiers Shift)
{
    const bool plain = (Shift & ~Qt::KeypadModifier) == Qt::NoModifier;
    // Returning leaves Escape to the check group while it has unsaved clicks; otherwise the frame
    // would act on the same key. Shift+Escape is not plain and still goes on.
    if (Key == Qt::Key_Escape && plain && DBCarasCheck1->Modified()) return;
    ControlERKeyDown(Key, Shift);
}
