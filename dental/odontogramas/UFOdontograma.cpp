/*
 * Builds the window where one patient's charts are browsed and edited: the patient's name, a chart
 * editor with its palette, and a provider filter. Controls are made without data; binding an
 * entity later gives the name label the parent patient's rows and the editor the chart's own blob
 * field. As the editor loads an operation it calls back here for the state colours, which live in
 * the colour group that FormCreate registers. The editor's size is carried between sessions, and a
 * layout pass keeps the splitter on its lower edge.
 */
#include "dental/odontogramas/UFOdontograma.h"

#include "platform/ui/DesignScale.h"

#include "dental/charts/PanelOperaciones.h"
#include "dental/charts/UCuspelConfig.h"
#include "dental/charts/UDBOdontograma.h"

#include "framework/core/IPrefStore.h"
#include "framework/core/UDEGrid.h"
#include "framework/core/URelatedDataEntity.h"
#include "framework/views/UDESearchLookupFrame.h"

#include "platform/ui/AlignLayout.h"
#include "platform/ui/DBControls.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>

using namespace qx;

QX_DEFINE_FORM_CLASS(TOdontogramaForm)

TOdontogramaForm::TOdontogramaForm() = default;
TOdontogramaForm::~TOdontogramaForm() = default;

void TOdontogramaForm::initialize()
{
    // The base goes first: the grid, ControlBox, FiltrosPanel and the edit area used below are
    // inherited, not made here.
    TDEBaseForm::initialize();
    setWindowTitle(QStringLiteral("Odontograma"));
    DEGrid1->AddColumn(QStringLiteral("FECHA"));
    DEGrid1->AddColumn(QStringLiteral("NombreMedico"));

    // Room for a chart of its designed size beside the palette; the user's width is a preference.
    ControlBox->resize(DX(this, 520), ControlBox->height());
    QWidget* area = EditArea();
    DBText1 = new TDBText(area);
    DBText1->setObjectName(QStringLiteral("DBText1"));
    DBText1->SetDataField(QStringLiteral("NombreCompleto"));
    DBText1->AutoSize = false;
    DBText1->setAlignment(Qt::AlignCenter);
    QFont bold = DBText1->font();
    bold.setBold(true);
    DBText1->setFont(bold);
    DBText1->resize(DBText1->width(), 22);
    AlignLayout::SetAlign(DBText1, TAlign::alTop);

    DBOdontogramaDinamico1 = new TDBOdontogramaDinamico(area);
    DBOdontogramaDinamico1->setObjectName(QStringLiteral("DBOdontogramaDinamico1"));
    DBOdontogramaDinamico1->resize(DBOdontogramaDinamico1->width(), 198);
    DBOdontogramaDinamico1->SetAplicarConClick(true);
    DBOdontogramaDinamico1->SetColorOperaciones(clBtnFace);
    DBOdontogramaDinamico1->SetLineWidth(2);
    DBOdontogramaDinamico1->SetDataField(QStringLiteral("EstadoPrevio"));
    DBOdontogramaDinamico1->SetAfterOperationLoad([this](TOperacion& op) { DBOdontogramaDinamico1AfterOperationLoad(op); });
    DBOdontogramaDinamico1->SetOnSavePrestacion(
        [this](TOperacion& op, bool& doSkip) { DBOdontogramaDinamico1SavePrestacion(op, doSkip); });
    AlignLayout::SetAlign(DBOdontogramaDinamico1, TAlign::alTop);

    Splitter5 = new QWidget(area);
    Splitter5->setObjectName(QStringLiteral("Splitter5"));
    Splitter5->setCursor(Qt::SplitVCursor);
    Splitter5->resize(Splitter5->width(), 3);
    AlignLayout::SetAlign(Splitter5, TAlign::alTop);

    DESearchLookupFrame1 = new TDESearchLookupFrame(FiltrosPanel);
    DESearchLookupFrame1->setObjectName(QStringLiteral("DESearchLookupFrame1"));
    DESearchLookupFrame1->Label1->setText(QStringLiteral("Prestador"));
    DESearchLookupFrame1->SearchLookup->SetSearchField(QStringLiteral("Medico"));
    DESearchLookupFrame1->SearchLookup->SetLookupKeyField(QStringLiteral("DNI"));
    DESearchLookupFrame1->SearchLookup->SetLookupSearchField(QStringLiteral("NombreCompleto"));
    // Index 0 puts the provider filter ahead of what the strip already holds; the cast relies on
    // the strip having a horizontal box layout.
    static_cast<QHBoxLayout*>(FiltrosPanel->layout())->insertWidget(0, DESearchLookupFrame1);
}

void TOdontogramaForm::FormCreate()
{
    TDEBaseForm::FormCreate();
    // Needs the editor that initialize makes. Registered, its group follows the colours accepted
    // on the colour page.
    RegisterColoresOperacion(DBOdontogramaDinamico1->ColoresOperacion());
}

// The entity is read back after the base call. The label then follows the parent's source and the
// editor the chart entity's. Without a related entity, null included, both are unbound; without a
// parent, just the label.
void TOdontogramaForm::SetDataEntity(TDataEntity* Value)
{
    TDEBaseForm::SetDataEntity(Value);
    TDataEntity* e = DataEntity();
    auto* related = qobject_cast<TRelatedDataEntity*>(e);
    TRelatedDataEntity* parent = related ? related->ParentEntity() : nullptr;
    DataSource* patient = parent ? parent->Source.get() : nullptr;
    if (DBText1->GetDataSource() != patient) {
        DBText1->SetDataSource(nullptr);
        DBText1->SetDataSource(patient);
    }
    DBOdontogramaDinamico1->SetDataSource(related ? e->Source.get() : nullptr);
}

namespace {

// Leaves out untouched when the text is no whole number, so the caller's default survives: with
// out at 240, "198" gives 198 and "alto" keeps 240.
bool number(const QString& s, int& out)
{
    bool ok = false;
    const int v = s.trimmed().toInt(&ok);
    if (ok) out = v;
    return ok;
}

}  // namespace

// Starts from the present size, so a missing or unreadable entry keeps that dimension. Stored
// values below 1 are raised to 1, and the splitter then moves under the new height.
void TOdontogramaForm::LoadPrefs()
{
    if (!PrefStore()) return;
    TDEBaseForm::LoadPrefs();
    int h = DBOdontogramaDinamico1->height(), w = DBOdontogramaDinamico1->width();
    QString v;
    if (PrefStore()->Load(objectName(), QStringLiteral("OdontogramaHeight"), v)) number(v, h);
    v.clear();
    if (PrefStore()->Load(objectName(), QStringLiteral("OdontogramaWidth"), v)) number(v, w);
    DBOdontogramaDinamico1->resize(std::max(1, w), std::max(1, h));
    ArrangeControls();
}

void TOdontogramaForm::SavePrefs()
{
    if (!PrefStore()) return;
    TDEBaseForm::SavePrefs();
    PrefStore()->Save(objectName(), QStringLiteral("OdontogramaHeight"), QString::number(DBOdontogramaDinamico1->height()));
    PrefStore()->Save(objectName(), QStringLiteral("OdontogramaWidth"), QString::number(DBOdontogramaDinamico1->width()));
}

// Bound controls are held still while the report uses the dataset; the local guard enables them
// again at the end of the scope, also when printing throws.
void TOdontogramaForm::Imprimir(TDataEntity* Sender)
{
    DataSet* ds = DataEntity() && DataEntity()->Source ? DataEntity()->Source->GetDataSet() : nullptr;
    if (ds) ds->DisableControls();
    struct Enable {
        DataSet* ds;
        ~Enable()
        {
            if (ds) ds->EnableControls();
        }
    } enable{ds};
    TDEBaseForm::Imprimir(Sender);
}

// Both pointers are null until initialize has made the controls, hence the check. An editor at y
// 22 and 198 high puts the splitter at 220.
void TOdontogramaForm::ArrangeControls()
{
    TDEBaseForm::ArrangeControls();
    if (Splitter5 && DBOdontogramaDinamico1)
        Splitter5->move(Splitter5->x(), DBOdontogramaDinamico1->y() + DBOdontogramaDinamico1->height());
}

// Planned and done operations take the main colour from index 0 and the extra one from index 1;
// other states keep the colours of their record.
void TOdontogramaForm::DBOdontogramaDinamico1AfterOperationLoad(TOperacion& Sender)
{
    const TColoresOperacion* colores = DBOdontogramaDinamico1 ? DBOdontogramaDinamico1->ColoresOperacion() : nullptr;
    if (!colores || (Sender.Estado() != eoActiva && Sender.Estado() != eoPrevia)) return;
    Sender.SetOpColor(colores->GetColor(Sender.Estado(), 0));
    Sender.SetExtraColor(colores->GetColor(Sender.Estado(), 1));
}

// False keeps the operation in the saved chart whatever its state, so planned ones are stored too.
void TOdontogramaForm::DBOdontogramaDinamico1SavePrestacion(TOperacion&, bool& doSkip)
{
    doSkip = false;
}
