/*
 * Builds the edit area of the service catalogue: a drawing editor bound to the field
 * Representacion, with a splitter strip, both docked at the bottom. Controls are made in
 * initialize, which must run before FormCreate reads the palette's colours and before
 * SetDataEntity binds the editor to the entity's source. An operation drawn in the editor comes
 * back through a callback that writes its type into the current row. The editor's height passes
 * through the preference store and never goes below MinimoEditor.
 */
#include "dental/prestaciones/UFPrestacionOdontologica.h"

#include "platform/ui/DesignScale.h"

#include "dental/charts/OdontogramaDinamico.h"
#include "dental/charts/Operacion.h"
#include "dental/charts/PanelOperaciones.h"
#include "dental/charts/UCuspelConfig.h"
#include "dental/charts/UDBOdontograma.h"

#include "framework/core/IPrefStore.h"
#include "framework/core/UDEGrid.h"

#include "platform/db/DataSet.h"
#include "platform/ui/AlignLayout.h"

#include <QEvent>
#include <algorithm>
#include <QScrollArea>

using namespace qx;

QX_DEFINE_FORM_CLASS(TPrestacionOdontologicaForm)

TPrestacionOdontologicaForm::TPrestacionOdontologicaForm() = default;
TPrestacionOdontologicaForm::~TPrestacionOdontologicaForm() = default;

void TPrestacionOdontologicaForm::initialize()
{
    TDEBaseForm::initialize();
    setWindowTitle(QStringLiteral("Prestaciones Odontológicas"));
    DEGrid1->AddColumn(QStringLiteral("Codigo"));
    DEGrid1->AddColumn(QStringLiteral("Descripcion"));

    // Room for both previews beside the palette, at the window's font.
    ControlBox->resize(DX(this, 420), ControlBox->height());
    QWidget* area = EditArea();
    DBPrestacion1 = new TDBPrestacion(area);
    DBPrestacion1->setObjectName(QStringLiteral("DBPrestacion1"));
    DBPrestacion1->SetLineWidth(2);
    DBPrestacion1->SetListColor(clWindow);
    DBPrestacion1->SetGroupColor(clBtnFace);
    DBPrestacion1->SetModelsWidth(60);
    DBPrestacion1->SetSizeDiente(40);
    DBPrestacion1->SetActualCaption(QStringLiteral("A realizar"));
    DBPrestacion1->SetPreviousCaption(QStringLiteral("Realizada"));
    DBPrestacion1->SetAlignment(taCenter);
    DBPrestacion1->SetShowKind(oskAll);
    DBPrestacion1->SetDataField(QStringLiteral("Representacion"));
    DBPrestacion1->OnOperacionActiva = [this](QObject* sender) { DBPrestacion1OperacionActiva(sender); };
    DBPrestacion1->installEventFilter(this);
    AlignLayout::SetAlign(DBPrestacion1, TAlign::alBottom);
    // MinimoEditor asks the editor for its palette, so this has to follow the creation of
    // DBPrestacion1.
    DBPrestacion1->resize(DBPrestacion1->width(), MinimoEditor());

    Splitter4 = new QWidget(area);
    Splitter4->setObjectName(QStringLiteral("Splitter4"));
    Splitter4->setCursor(Qt::SplitVCursor);
    Splitter4->resize(Splitter4->width(), 3);
    AlignLayout::SetAlign(Splitter4, TAlign::alBottom);
}

void TPrestacionOdontologicaForm::FormCreate()
{
    TDEBaseForm::FormCreate();
    if (TPanelOperaciones* ops = DBPrestacion1->OpManager()) RegisterColoresOperacion(ops->Colors());
}

bool TPrestacionOdontologicaForm::eventFilter(QObject* watched, QEvent* event)
{
    // The result is not used to stop the event: after the models are refitted it still goes to the
    // base.
    if (watched == DBPrestacion1 && event->type() == QEvent::Resize) DBPrestacion1Resize();
    return TDEBaseForm::eventFilter(watched, event);
}

void TPrestacionOdontologicaForm::SetDataEntity(TDataEntity* Value)
{
    TDEBaseForm::SetDataEntity(Value);
    TDataEntity* e = DataEntity();
    DataSource* s = e ? e->Source.get() : nullptr;
    // Rebinds only when the source really changes, and passes through null so the editor lets go
    // of the old source before taking the new one.
    if (DBPrestacion1->DataSource() != s) {
        DBPrestacion1->SetDataSource(nullptr);
        DBPrestacion1->SetDataSource(s);
    }
}

void TPrestacionOdontologicaForm::LoadPrefs()
{
    if (!PrefStore()) return;
    TDEBaseForm::LoadPrefs();
    QString v;
    // The current height stands when nothing is saved or the saved text is not a positive number.
    // The floor applies last: with a minimum of 120, a saved 90 gives 120 and a saved 200 stays
    // 200.
    int h = DBPrestacion1->height();
    if (PrefStore()->Load(objectName(), QStringLiteral("RepHeight"), v)) {
        bool ok = false;
        const int n = v.trimmed().toInt(&ok);
        if (ok && n > 0) h = n;
    }
    DBPrestacion1->resize(DBPrestacion1->width(), std::max(h, MinimoEditor()));
}

void TPrestacionOdontologicaForm::SavePrefs()
{
    if (!PrefStore()) return;
    TDEBaseForm::SavePrefs();
    PrefStore()->Save(objectName(), QStringLiteral("RepHeight"), QString::number(DBPrestacion1->height()));
}

// The designed 120 pixels at the window's font, and never less than the palette needs for its
// list and its three state rows.
int TPrestacionOdontologicaForm::MinimoEditor() const
{
    TPanelOperaciones* palette = DBPrestacion1->OpManager();
    return std::max(DY(this, 120), palette ? palette->minimumSizeHint().height() : 0);
}

void TPrestacionOdontologicaForm::DBPrestacion1Resize()
{
    // Integer thirds: an inner width of 400 gives models of 133 and a tooth size of (133 / 3) * 2
    // = 88.
    const int models = DBPrestacion1->contentsRect().width() / 3;
    DBPrestacion1->SetModelsWidth(models);
    DBPrestacion1->SetSizeDiente((models / 3) * 2);
}

void TPrestacionOdontologicaForm::DBPrestacion1OperacionActiva(QObject* Sender)
{
    auto* model = qobject_cast<TModeloPrestacion*>(Sender);
    TDataEntity* e = DataEntity();
    // Only the first operation of the drawing decides the type. An empty drawing returns here, so
    // the row keeps the type it had.
    if (!model || !e || !e->Query || model->OpCount() == 0) return;
    TOperacion op;
    if (!model->GetOperacion(0, &op)) return;
    e->Query->FieldByName(QStringLiteral("TipoOperacion")).SetAsInteger(int(op.OperationType()));
}
