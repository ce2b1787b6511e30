/*
 * Builds the patients' window around the controls of the base form. initialize creates the grids,
 * splitter, search frames and a hidden age label once; SetUpDBControls later moves that label into
 * the birth date frame, which exists only after the base has set up the edit controls.
 * SetDataEntity binds the label and the insurers grid to the entity it is given, and showInsurers
 * follows whether insurers are available. Mouse events on the splitter reach eventFilter, which
 * resizes the insurers grid.
 */
#include "modules/registry/pacientes/UFPaciente.h"

#include "modules/registry/pacientes/UEPaciente.h"

#include "framework/core/UDEGrid.h"
#include "framework/frames/UDEFrame.h"
#include "framework/views/DESearchEdit.h"
#include "framework/views/UDESearchEditFrame.h"
#include "framework/views/UDESearchLookupFrame.h"

#include "platform/ui/AlignLayout.h"
#include "platform/ui/DBControls.h"
#include "platform/ui/DesignScale.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <algorithm>

using namespace qx;

QX_DEFINE_FORM_CLASS(TPacienteForm)

TPacienteForm::TPacienteForm() = default;
TPacienteForm::~TPacienteForm() = default;

void TPacienteForm::initialize()
{
    TDEBaseModificableForm::initialize();
    setWindowTitle(QStringLiteral("Pacientes"));
    setProperty("HelpFile", HelpFile());
    setProperty("HelpContext", HelpContext());

    DEGrid1->AddColumn(QStringLiteral("DNI"));
    DEGrid1->AddColumn(QStringLiteral("NombreCompleto")).SetTitleCaption(QStringLiteral("Nombre"));

    // The age label waits on the window until the edit area has its birth date frame.
    DBTEdad = new TDBText(this);
    DBTEdad->setObjectName(QStringLiteral("DBTEdad"));
    DBTEdad->SetDataField(QStringLiteral("Edad"));
    DBTEdad->hide();

    DEGrid2 = new TDEGrid(Panel2);
    DEGrid2->setObjectName(QStringLiteral("DEGrid2"));
    DEGrid2->resize(DEGrid2->width(), 120);
    DEGrid2->AddColumn(QStringLiteral("Descripcion"));
    DEGrid2->AddColumn(QStringLiteral("Socio"));
    DEGrid2->AddColumn(QStringLiteral("Prestacion"));
    AlignLayout::SetAlign(DEGrid2, TAlign::alBottom);
    Splitter1 = new QWidget(Panel2);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    Splitter1->resize(Splitter1->width(), 3);
    Splitter1->setCursor(Qt::SplitVCursor);
    // Splitter1 is a plain QWidget with no dragging of its own; eventFilter supplies it.
    Splitter1->installEventFilter(this);
    // Its top goes 3 pixels, its own height, above the grid before it is aligned to the same
    // bottom edge, so that it lies over the grid and not under it.
    Splitter1->move(0, DEGrid2->y() - 3);
    AlignLayout::SetAlign(Splitter1, TAlign::alBottom);

    // Makes one search frame and puts it at the given place in the strip. Captions are read as
    // UTF-8 because of accents such as the one in "Teléfono"; object and field names are plain
    // ASCII.
    auto search = [this](const char* name, const char* caption, const char* field, int at) {
        auto* frame = new TDESearchEditFrame(BuscadoresPanel);
        frame->setObjectName(QString::fromLatin1(name));
        frame->SearchLabel->setText(QString::fromUtf8(caption));
        frame->SearchEdit->SetSearchField(QString::fromLatin1(field));
        frame->SearchEdit->SetSearchCriteria(QStringLiteral("="));
        // BuscadoresPanel must already have a QHBoxLayout here, as insertWidget belongs to box
        // layouts. Places 0, 1 and 2 put the frames ahead of whatever the strip already holds.
        static_cast<QHBoxLayout*>(BuscadoresPanel->layout())->insertWidget(at, frame);
        return frame;
    };
    BuscarDNI = search("BuscarDNI", "DNI", "DNI", 0);
    BuscarNombre = search("BuscarNombre", "Nombre", "NombreCompleto", 1);
    BuscarTelefono = search("BuscarTelefono", "Teléfono", "Telefono", 2);

    FiltrarMedico = new TDESearchLookupFrame(FiltrosPanel);
    FiltrarMedico->setObjectName(QStringLiteral("FiltrarMedico"));
    FiltrarMedico->Label1->setText(QStringLiteral("Médico"));
    // The patient's Medico is compared with the DNI of the looked-up row, while the user searches
    // that row by NombreCompleto.
    FiltrarMedico->SearchLookup->SetSearchField(QStringLiteral("Medico"));
    FiltrarMedico->SearchLookup->SetLookupKeyField(QStringLiteral("DNI"));
    FiltrarMedico->SearchLookup->SetLookupSearchField(QStringLiteral("NombreCompleto"));
    static_cast<QHBoxLayout*>(FiltrosPanel->layout())->insertWidget(0, FiltrarMedico);
}

void TPacienteForm::SetUpDBControls()
{
    TDEBaseModificableForm::SetUpDBControls();
    // Hidden first, so the label stays out of sight when no birth date frame turns up in this
    // set-up.
    DBTEdad->hide();
    for (const QPointer<QWidget>& control : DBControls()) {
        auto* frame = qobject_cast<TDEFrame*>(control.data());
        // Case is ignored because the same field is also written FNACIMIENTO.
        if (!frame || frame->getDataField(0).compare(QLatin1String("FNacimiento"), Qt::CaseInsensitive) != 0) continue;
        // Direct children come in child order, and the second one is taken as the editor to stand
        // beside. A frame with fewer than two leaves the label hidden.
        const QList<QWidget*> controls = frame->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        if (controls.size() < 2) break;
        QWidget* second = controls.at(1);
        DBTEdad->setParent(frame);
        // Past the editor whatever its width, and the frame wide enough for the longest age.
        DBTEdad->move(std::max(second->x() + DX(frame, 84), second->geometry().right() + DX(frame, 6)), second->y());
        const int longest = DBTEdad->fontMetrics().horizontalAdvance(QStringLiteral("100 Meses")) + 4;
        DBTEdad->resize(std::max(DBTEdad->width(), longest), second->height());
        frame->setMinimumWidth(std::max(frame->minimumWidth(), DBTEdad->x() + DBTEdad->width()));
        // Needed even for a label that was visible before, since setParent hides a widget.
        DBTEdad->show();
        break;
    }
}

void TPacienteForm::SetDataEntity(TDataEntity* Value)
{
    TDEBaseModificableForm::SetDataEntity(Value);
    if (!Value) {
        DBTEdad->SetDataSource(nullptr);
        return;
    }
    // An entity of another class leaves the label and the insurers grid as they were.
    if (Value->ClaseEntidad() != TEntidadPaciente::Clase()) return;
    DBTEdad->SetDataSource(Value->Source.get());
    auto* paciente = dynamic_cast<TEntidadPaciente*>(Value);
    // Null both when the entity is not a TEntidadPaciente and when no insurers entity is
    // registered; either way the second grid is hidden and detached.
    TRelatedDataEntity* obras = paciente ? paciente->GetObraSocial() : nullptr;
    if (obras) {
        DEGrid2->SetDataEntity(obras);
        DEGrid2->SetAction(getChildFormAction(obras->ClaseEntidad()));
        obras->Open();
        showInsurers(true);
    } else {
        showInsurers(false);
        DEGrid2->SetDataEntity(nullptr);
        DEGrid2->SetAction(nullptr);
    }
}

// The splitter goes with the grid, as it has nothing to resize alone.
void TPacienteForm::showInsurers(bool visible)
{
    DEGrid2->setVisible(visible);
    Splitter1->setVisible(visible);
}

// Only direct children are widened; their heights and positions stay. contentsRect leaves out the
// margins, so a 300 wide panel with margins of 2 gives 296.
void TPacienteForm::Panel3Resize(QWidget* Sender)
{
    if (!Sender) return;
    const int width = Sender->contentsRect().width();
    for (QWidget* w : Sender->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) w->resize(width, w->height());
}

bool TPacienteForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Splitter1) {
        // Dragging the splitter gives the insurers grid the height above it.
        if (event->type() == QEvent::MouseButtonPress) {
            // Global coordinates are used because the splitter itself moves during the drag, which
            // would shift positions measured within it.
            FSplitPressY = static_cast<QMouseEvent*>(event)->globalPosition().toPoint().y();
            FSplitStartHeight = DEGrid2->height();
            return true;
        }
        if (event->type() == QEvent::MouseMove && (static_cast<QMouseEvent*>(event)->buttons() & Qt::LeftButton)) {
            const int dy = static_cast<QMouseEvent*>(event)->globalPosition().toPoint().y() - FSplitPressY;
            const int room = Panel2->height() - Splitter1->height() - 40;
            // Dragging up enlarges the grid: pressed at 500 with height 120, a move to 470 gives
            // dy -30 and height 150. In a panel 400 high the limit is 400 - 3 - 40 = 357. The
            // inner max keeps the upper bound at 20 or more, since std::clamp is undefined when
            // the bounds cross.
            DEGrid2->resize(DEGrid2->width(), std::clamp(FSplitStartHeight - dy, 20, std::max(20, room)));
            return true;
        }
    }
    return TDEBaseModificableForm::eventFilter(watched, event);
}
