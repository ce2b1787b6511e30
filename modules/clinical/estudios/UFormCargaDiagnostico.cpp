/*
 * Asks for the date, the diagnosis and the elements of a study request. SetEstudio finds the study
 * in the catalogue and fills the list, storing in each line its number and level; itemChanged then
 * keeps a group's tick in step with its lines. After the dialog closes, the caller reads the
 * choices through CantSolicitados and Solicitado, which go by the ticks alone. FLlenando mutes
 * itemChanged while code, not the user, changes the list.
 */
#include "modules/clinical/estudios/UFormCargaDiagnostico.h"

#include "modules/clinical/estudios/UEEstudio.h"

#include "framework/core/UEntityBroker.h"

#include <QDateEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

using namespace qx;

namespace {

// A null line gives level 0, which matches none of the levels 1 to 3, so callers need no check of
// their own.
TInfoSolicitado info(const QListWidgetItem* item)
{
    return item ? item->data(Qt::UserRole).value<TInfoSolicitado>() : TInfoSolicitado{};
}

// Appends the line by giving it the list as its parent. Setting the data and the tick makes the
// list emit itemChanged, so this runs with FLlenando set.
QListWidgetItem* addLine(QListWidget* list, const QString& text, int numero, int nivel)
{
    auto* item = new QListWidgetItem(text, list);
    item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    item->setData(Qt::UserRole, QVariant::fromValue(TInfoSolicitado{numero, nivel}));
    item->setCheckState(Qt::Checked);
    return item;
}

}  // namespace

TFormCargaDiagnostico::TFormCargaDiagnostico(QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("FormCargaDiagnostico"));
    setWindowTitle(QStringLiteral("Carga de Diagnóstico"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout();
    DateTimePicker1 = new QDateEdit(QDate::currentDate(), this);
    DateTimePicker1->setObjectName(QStringLiteral("DateTimePicker1"));
    DateTimePicker1->setCalendarPopup(true);
    DateTimePicker1->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    EDiagnostico = new QLineEdit(this);
    EDiagnostico->setObjectName(QStringLiteral("EDiagnostico"));
    EDiagnostico->setMaxLength(120);
    form->addRow(QStringLiteral("Fecha de &Pedido"), DateTimePicker1);
    form->addRow(QStringLiteral("&Diagnóstico"), EDiagnostico);
    layout->addLayout(form);
    auto* solicitar = new QLabel(QStringLiteral("&Solicitar"), this);
    CLBSolicitar = new QListWidget(this);
    CLBSolicitar->setObjectName(QStringLiteral("CLBSolicitar"));
    solicitar->setBuddy(CLBSolicitar);
    layout->addWidget(solicitar);
    layout->addWidget(CLBSolicitar, 1);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch();
    Button1 = new QPushButton(QStringLiteral("&Aceptar"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setDefault(true);
    Button2 = new QPushButton(QStringLiteral("&Cancelar"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    layout->addLayout(buttons);
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
    connect(CLBSolicitar, &QListWidget::itemChanged, this, &TFormCargaDiagnostico::itemChanged);
    resize(380, 360);
}

// The catalogue entity came from the broker and goes back to it, not to delete.
TFormCargaDiagnostico::~TFormCargaDiagnostico()
{
    if (FEstudios)
        if (TEntityBroker* broker = FEstudios->MyEntityBroker()) broker->releaseEntity(FEstudios);
}

void TFormCargaDiagnostico::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // Centres on the owner's window: around a centre of (500, 400), a 380 by 360 dialog has its
    // own centre at (189, 179) and moves to (311, 221).
    if (QWidget* owner = parentWidget()) move(owner->window()->geometry().center() - rect().center());
    EDiagnostico->setFocus();
}

// Gets the entity on first use and keeps it until destruction. The result is null when there is no
// broker or it does not know "Estudio".
TDataEntity* TFormCargaDiagnostico::Estudios()
{
    if (!FEstudios) {
        TEntityBroker* broker = EntityBroker();
        // An instance of its own: the catalogue window keeps its current study.
        if (broker && broker->EntityExists(QStringLiteral("Estudio")))
            FEstudios = broker->getEntity(QStringLiteral("Estudio"), TEntityType::etOther);
    }
    if (FEstudios && !FEstudios->Active()) FEstudios->Open();
    return FEstudios;
}

// Only a study of kind 1 fills the list; with other kinds it stays empty and disabled. An unknown
// number also leaves the previous caption, though FEstudio already holds the new number.
void TFormCargaDiagnostico::SetEstudio(int Numero)
{
    FEstudio = Numero;
    FLlenando = true;
    // Clears the flag on each of the early returns below; left set, it would stop groups from
    // following their lines.
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{FLlenando};
    CLBSolicitar->clear();  // the list owns its lines
    CLBSolicitar->setEnabled(false);
    auto* estudio = dynamic_cast<TEntidadEstudio*>(Estudios());
    if (!estudio || !estudio->Query->Locate(QStringLiteral("numero"), Numero)) return;
    setWindowTitle(estudio->Query->FieldByName(QStringLiteral("nombre")).AsString());
    if (estudio->Query->FieldByName(QStringLiteral("tipo")).AsInteger() != 1) return;
    CLBSolicitar->setEnabled(true);
    auto* hijos = dynamic_cast<TEntidadEstudio*>(estudio->Hijos());
    if (!hijos) return;
    if (!hijos->Active()) hijos->Open();
    // A null field counts as not printable.
    const auto imprime = [](TDataEntity* e) {
        const Field& f = e->Query->FieldByName(QStringLiteral("imprimir"));
        return !f.IsNull() && f.AsInteger() > 0;
    };
    for (hijos->Query->First(); !hijos->Query->Eof(); hijos->Query->Next()) {
        if (!imprime(hijos)) continue;
        const QString nombre = hijos->Query->FieldByName(QStringLiteral("nombre")).AsString();
        const int numero = hijos->Query->FieldByName(QStringLiteral("numero")).AsInteger();
        if (hijos->Query->FieldByName(QStringLiteral("tipo")).AsInteger() != 2) {
            addLine(CLBSolicitar, nombre, numero, 1);
            continue;
        }
        // Entered as a group before its elements are known, because the group line has to stand
        // above them.
        QListWidgetItem* grupo = addLine(CLBSolicitar, nombre, numero, 2);
        int agregados = 0;
        if (auto* nietos = hijos->Hijos()) {
            if (!nietos->Active()) nietos->Open();
            for (nietos->Query->First(); !nietos->Query->Eof(); nietos->Query->Next()) {
                if (!imprime(nietos)) continue;
                addLine(CLBSolicitar, QStringLiteral("    ") + nietos->Query->FieldByName(QStringLiteral("nombre")).AsString(),
                        nietos->Query->FieldByName(QStringLiteral("numero")).AsInteger(), 3);
                ++agregados;
            }
        }
        // A group with no printable elements becomes a plain line of level 1, which the user can
        // tick; there would be no lines for it to follow.
        if (agregados > 0) {
            // Follows its group: grey, and not ticked by hand.
            grupo->setFlags(grupo->flags() & ~Qt::ItemIsEnabled);
        } else {
            grupo->setData(Qt::UserRole, QVariant::fromValue(TInfoSolicitado{numero, 1}));
        }
    }
}

// Only lines of level 3 matter here. The walk goes up to the nearest group, then down over its
// lines to see whether one is still ticked. With a group in row 0 and lines in rows 1 and 2,
// unticking row 2 keeps the group ticked while row 1 is; unticking row 1 too clears it.
void TFormCargaDiagnostico::itemChanged(QListWidgetItem* Item)
{
    if (FLlenando || info(Item).FTipo != 3) return;
    const int row = CLBSolicitar->row(Item);
    int grupo = row - 1;
    while (grupo >= 0 && info(CLBSolicitar->item(grupo)).FTipo != 2) --grupo;
    if (grupo < 0) return;
    bool alguno = false;
    for (int i = grupo + 1; i < CLBSolicitar->count() && info(CLBSolicitar->item(i)).FTipo == 3; ++i)
        alguno = alguno || CLBSolicitar->item(i)->checkState() == Qt::Checked;
    // Ticking the group emits itemChanged again, and the flag makes that call return at once.
    FLlenando = true;
    CLBSolicitar->item(grupo)->setCheckState(alguno ? Qt::Checked : Qt::Unchecked);
    FLlenando = false;
    CLBSolicitar->setCurrentItem(Item);
}

QString TFormCargaDiagnostico::Diagnostico() const { return EDiagnostico->text(); }

TDateTime TFormCargaDiagnostico::Solicitud() const { return FromQDate(DateTimePicker1->date()); }

// Group lines count too when ticked, even though they are greyed out.
int TFormCargaDiagnostico::CantSolicitados() const
{
    int n = 0;
    for (int i = 0; i < CLBSolicitar->count(); ++i) n += CLBSolicitar->item(i)->checkState() == Qt::Checked ? 1 : 0;
    return n;
}

// Skips unticked lines without counting them: with rows 0, 2 and 3 ticked, index 1 gives row 2 and
// index 3 gives zeros. Valid indexes run from 0 to CantSolicitados() - 1.
TInfoSolicitado TFormCargaDiagnostico::Solicitado(int i) const
{
    int n = 0;
    for (int r = 0; r < CLBSolicitar->count(); ++r) {
        if (CLBSolicitar->item(r)->checkState() != Qt::Checked) continue;
        if (n++ == i) return info(CLBSolicitar->item(r));
    }
    return {};
}
