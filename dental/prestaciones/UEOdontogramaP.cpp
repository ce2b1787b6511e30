/*
 * Turns the differences between two states of a tooth chart into inserts, edits and deletes on
 * service rows. The before-edit hook snapshots the stored chart. The before-post hook compares the
 * chart being posted with that snapshot, asks the user which kinds of change to apply, and queues
 * the agreed lists to run after the row is stored. The lists hold copies, so they stay valid when
 * the two chart members are reloaded. Applying a list looks up the operation type in the
 * catalogue, then finds the service row by catalogue code and first tooth.
 */
#include "dental/prestaciones/UEOdontogramaP.h"

#include "dental/prestaciones/UERPOP.h"

#include "framework/core/UEntityBroker.h"
#include "framework/core/Udialogo.h"

#include "platform/core/DateTime.h"
#include "platform/core/Exceptions.h"

using namespace qx;
using qx::dental::ChartModel;

QX_DEFINE_ENTITY_CLASS(TEntidadOdontogramaPrestacion)

const char* const TEntidadOdontogramaPrestacion::kNoActualizadas =
    "No se pudieron actualizar todos los registros de prestaciones";

namespace {

// A copy that owns its teeth (numbers only), so it outlives the chart it came from.
std::unique_ptr<TOperacion> copyOf(const TOperacion& op)
{
    // The copy goes through the operation's own saved record, so it shares no pointers with the
    // source chart.
    QString record;
    op.Save(record);
    auto copy = std::make_unique<TOperacion>();
    copy->Load(record);
    return copy;
}

// Returns 0 when the operation has no teeth or its first one is null. The comparison treats 0 as
// "no tooth" and leaves such operations out.
int firstTooth(const TOperacion& op) { return op.CantDientes() > 0 && op.GetDiente(0) ? op.GetDiente(0)->getNum() : 0; }

// Candidates for a match are looked up through the first tooth alone, so an operation spanning
// several teeth is found under its first one. The result is empty when the chart does not know
// that number.
std::vector<TOperacion*> onTooth(const ChartModel& chart, const TOperacion& op)
{
    std::vector<TOperacion*> out;
    if (const TDiente* d = chart.DienteByNumber(firstTooth(op))) chart.OperacionesDiente(d, out);
    return out;
}

// State and faces are left out on purpose: an operation that goes from planned to done still
// matches its old self and counts as modified, not as one removed and another added.
bool sameService(const TOperacion& a, const TOperacion& b)
{
    return a.OperationType() == b.OperationType() && a.Texto() == b.Texto() && a.CustomType() == b.CustomType();
}

// Runs its function on scope exit, including during an exception. Destructors are noexcept by
// default, so an exception escaping the function would end the program.
struct Restore {
    std::function<void()> fn;
    ~Restore() { if (fn) fn(); }
};

}  // namespace

TEntidadOdontogramaPrestacion::TEntidadOdontogramaPrestacion()
    : FPrevOdonto(std::make_unique<ChartModel>()), FNewOdonto(std::make_unique<ChartModel>())
{
}

TEntidadOdontogramaPrestacion::~TEntidadOdontogramaPrestacion() = default;

void TEntidadOdontogramaPrestacion::initialize()
{
    TEntidadOdontograma::initialize();
    // The handler already installed is captured by value and called first, so behaviour set up by
    // the base class survives. Wrapping before the base initialize could let the base overwrite
    // these hooks.
    const DataSet::NotifyEvent beforeEdit = Query->BeforeEdit;
    Query->BeforeEdit = [this, beforeEdit](DataSet& d) {
        if (beforeEdit) beforeEdit(d);
        QueryBeforeEdit(d);
    };
    const DataSet::NotifyEvent beforeInsert = Query->BeforeInsert;
    Query->BeforeInsert = [this, beforeInsert](DataSet& d) {
        if (beforeInsert) beforeInsert(d);
        QueryBeforeInsert(d);
    };
}

void TEntidadOdontogramaPrestacion::BeforeDestruction()
{
    TEntityBroker* broker = MyEntityBroker();
    // The child is detached from this entity as its filter parent before release, so it does not
    // keep a pointer to an object being destroyed.
    if (FPHija) {
        FPHija->SetFilterParent(nullptr);
        if (broker) broker->releaseEntity(FPHija);
    }
    if (FPrestacion && broker) broker->releaseEntity(FPrestacion);
    FPHija = nullptr;
    FPrestacion = nullptr;
    TEntidadOdontograma::BeforeDestruction();
}

TDataEntity* TEntidadOdontogramaPrestacion::Prestacion()
{
    if (FPrestacion) return FPrestacion;
    TEntityBroker* broker = MyEntityBroker();
    const QString clase = QStringLiteral("PrestacionOdontologica");
    // A failed lookup is not remembered: the pointer stays null and the next call tries again.
    // Callers must handle null.
    if (broker && broker->EntityExists(clase)) FPrestacion = broker->getEntity(clase, TEntityType::etOther);
    return FPrestacion;
}

TEntidadPrestacionOdontograma* TEntidadOdontogramaPrestacion::PrestacionesHija()
{
    if (FPHija) return FPHija;
    TEntityBroker* broker = MyEntityBroker();
    const QString clase = QStringLiteral("PrestacionOdontograma");
    if (!broker || !broker->EntityExists(clase)) return nullptr;
    TDataEntity* e = broker->getEntity(clase, TEntityType::etOther, nullptr, this);
    FPHija = dynamic_cast<TEntidadPrestacionOdontograma*>(e);
    // An entity of another class is handed back to the broker here, since no member would hold it
    // for a later release.
    if (!FPHija) {
        if (e) broker->releaseEntity(e);
        return nullptr;
    }
    FPHija->SetFilterParent(this);
    return FPHija;
}

void TEntidadOdontogramaPrestacion::CargarOdontograma(ChartModel& Chart)
{
    const Field& f = Query->FieldByName(QStringLiteral("ESTADOPREVIO"));
    // The chart column may be binary or text depending on the database field; text is converted to
    // bytes so that both reach the same loader.
    Chart.Load(f.DataType() == FieldType::Blob ? f.AsBytes() : dental::ChartTextToBytes(f.AsString()));
}

void TEntidadOdontogramaPrestacion::CompararOdontogramas(const ChartModel* Old, const ChartModel& New, OpList& List,
                                                         int Kind)
{
    List.clear();
    // An operation that cannot be copied is logged and left out, and the comparison goes on with
    // the rest.
    const auto add = [&](const TOperacion& op) {
        try {
            List.push_back(copyOf(op));
        } catch (const std::exception& e) {
            EntityLog(QStringLiteral("[Odontograma] operación sin copiar: %1").arg(QString::fromUtf8(e.what())));
        }
    };
    const auto real = [](const TOperacion* op) { return op && !op->IsOpaque() && firstTooth(*op) > 0; };
    // With no old chart there is nothing to modify or delete, so those kinds give an empty list.
    if (!Old) {
        if (Kind == kAdd)
            for (int i = 0; i < New.GetOpCount(); ++i)
                if (real(New.GetOperacion(i))) add(*New.GetOperacion(i));
        return;
    }
    if (Kind == kDelete) {
        for (int i = 0; i < Old->GetOpCount(); ++i) {
            const TOperacion* o = Old->GetOperacion(i);
            if (!real(o)) continue;
            bool found = false;
            for (const TOperacion* t : onTooth(New, *o)) {
                if (t->OperationType() != o->OperationType() || t->CustomType() != o->CustomType()) continue;
                // Deletion matches more loosely than sameService. If the text of a non-text
                // operation changes from "a" to "b", it still counts as present and its row is
                // kept. For a text operation the text is its identity, so the same change lists
                // the old one as deleted.
                if (t->Texto() == o->Texto() || (!o->CustomType().Contains(otTexto) && t->OperationType() != otTexto)) {
                    found = true;
                    break;
                }
            }
            if (!found) add(*o);
        }
        return;
    }
    for (int i = 0; i < New.GetOpCount(); ++i) {
        const TOperacion* o = New.GetOperacion(i);
        if (!real(o)) continue;
        const TOperacion* match = nullptr;
        for (const TOperacion* t : onTooth(*Old, *o))
            if (sameService(*t, *o)) {
                match = t;
                break;
            }
        // An addition has no counterpart in the old chart; a modification has one that differs
        // under isEqual.
        if (Kind == kAdd ? !match : (match && !match->isEqual(*o))) add(*o);
    }
}

void TEntidadOdontogramaPrestacion::ActualizarPrestaciones(const OpList& List, int Kind)
{
    TDataEntity* catalogo = Prestacion();
    TEntidadPrestacionOdontograma* servicios = PrestacionesHija();
    if (!catalogo || !servicios || List.empty()) return;
    TFieldMatchList C;
    TFieldMatchList P;
    if (!catalogo->Active()) catalogo->Open();
    if (!servicios->Active()) servicios->Open();
    C.Add(&catalogo->Query->FieldByName(QStringLiteral("TIPOOPERACION")), Variant(-1));
    P.Add(&servicios->Query->FieldByName(QStringLiteral("OPERACION")), Variant(0));
    qx::Query& s = *servicios->Query;
    const int odontoCodigo = Query->FieldByName(QStringLiteral("CODIGO")).AsInteger();
    Q_UNUSED(odontoCodigo);
    for (const auto& opPtr : List) {
        const TOperacion& op = *opPtr;
        // Only operations in the active state create a row; work charted as already done does not.
        if (Kind == kAdd && op.Estado() != eoActiva) continue;
        if (!catalogo->Active()) catalogo->Open();
        // The catalogue is filtered again only when the type changes: types 3, 3, 5 in a row cause
        // two filter calls. The initial -1 stands for no type filtered yet.
        if (C.getValue(0).toInt() != int(op.OperationType())) {
            C.setValue(0, Variant(int(op.OperationType())));
            catalogo->Filter(C, false);
        }
        // A type without a catalogue entry has no service rows to keep in step, so the operation
        // is skipped.
        if (catalogo->Query->IsEmpty()) continue;
        const int codigo = catalogo->Query->FieldByName(QStringLiteral("CODIGO")).AsInteger();
        if (!servicios->Active()) servicios->Open();
        P.setValue(0, Variant(codigo));
        servicios->Filter(P, false);
        const int tooth = firstTooth(op);
        bool found = false;
        // The filter narrows rows by catalogue code only, so the tooth is checked here. The loop
        // stops with the cursor on the matching row, which the edit and delete branches below rely
        // on.
        for (s.First(); !s.Eof(); s.Next())
            if (!s.FieldByName(QStringLiteral("DIENTE")).IsNull() && s.FieldByName(QStringLiteral("DIENTE")).AsInteger() == tooth) {
                found = true;
                break;
            }
        // An addition needs the row to be absent, the other kinds need it present. Adding for
        // tooth 16 when that code already has a row for 16 does nothing, which avoids a duplicate.
        if (Kind == kAdd ? found : !found) continue;
        const auto teeth = [&] {
            s.FieldByName(QStringLiteral("CARAS")).SetAsString(CarasToStr(op.getAfCaras()));
            if (op.CantDientes() > 1 && op.GetDiente(1))
                s.FieldByName(QStringLiteral("DIENTEAUXILIAR")).SetAsInteger(op.GetDiente(1)->getNum());
        };
        const auto post = [&] {
            s.Post();
            // A refused post can show as a failed apply or as a dataset still in edit or insert
            // state. The pending edit is cancelled before throwing, so the dataset is not left
            // half edited; the throw also ends the remaining operations.
            if (servicios->LastApplyFailed() || s.State() != DataSetState::Browse) {
                if (s.State() != DataSetState::Browse) s.Cancel();
                throw EEntityException(QString::fromUtf8(kNoActualizadas));
            }
        };
        if (Kind == kAdd) {
            s.Append();
            s.FieldByName(QStringLiteral("MEDICO")).SetAsInteger(Query->FieldByName(QStringLiteral("MEDICO")).AsInteger());
            s.FieldByName(QStringLiteral("PACIENTE")).SetAsInteger(Query->FieldByName(QStringLiteral("PACIENTE")).AsInteger());
            s.FieldByName(QStringLiteral("FECHA")).SetAsDateTime(Now());
            s.FieldByName(QStringLiteral("OPERACION")).SetAsInteger(codigo);
            s.FieldByName(QStringLiteral("DIENTE")).SetAsInteger(tooth);
            teeth();
            post();
        } else if (Kind == kDelete) {
            // The user agreed to these deletions already: no second question per row.
            const DataSet::NotifyEvent beforeDelete = s.BeforeDelete;
            s.BeforeDelete = nullptr;
            // The handler comes back on scope exit, even if the delete throws or the check below
            // does.
            Restore restore{[&] { s.BeforeDelete = beforeDelete; }};
            s.Delete();
            if (servicios->LastApplyFailed()) throw EEntityException(QString::fromUtf8(kNoActualizadas));
        } else {
            s.Edit();
            teeth();
            Field& realizada = s.FieldByName(QStringLiteral("REALIZADA"));
            // The date and performer are written only while the date is null, so later edits of a
            // finished operation keep the original ones. Returning it to active clears both
            // together.
            if (op.Estado() == eoPrevia && realizada.IsNull()) {
                realizada.SetAsDateTime(Now());
                s.FieldByName(QStringLiteral("REALIZADOR")).SetAsInteger(Query->FieldByName(QStringLiteral("MEDICO")).AsInteger());
            } else if (op.Estado() == eoActiva && !realizada.IsNull()) {
                realizada.Clear();
                s.FieldByName(QStringLiteral("REALIZADOR")).Clear();
            }
            post();
        }
    }
}

void TEntidadOdontogramaPrestacion::QueryBeforeEdit(DataSet&)
{
    // Runs before any field changes, while the row still holds the stored chart.
    CargarOdontograma(*FPrevOdonto);
    FPrevLoaded = true;
}

void TEntidadOdontogramaPrestacion::QueryBeforeInsert(DataSet&)
{
    FPrevOdonto->Clear();
    // Tells the post hook that there is no earlier chart, so every operation it compares is
    // treated as new.
    FPrevLoaded = false;
}

void TEntidadOdontogramaPrestacion::QueryBeforePost(DataSet& DataSet)
{
    TEntidadOdontograma::QueryBeforePost(DataSet);
    if (!FAlterPres || !PrestacionesHija() || !Prestacion()) return;
    const TMsgDlgButtons todas = mbYes | mbNo | mbYesToAll;
    int r = MessageDlg(QStringLiteral("¿Desea aplicar los cambios a los registros de prestaciones?"),
                       TMsgDlgType::mtConfirmation, todas);
    // Declining leaves the service rows alone but does not stop the chart itself from being
    // posted.
    if (r == mrNo || r == mrCancel || r == mrNone) return;
    bool yesToAll = r == mrYesToAll;
    CargarOdontograma(*FNewOdonto);
    // The queued lambda copies this vector. An OpList holds unique_ptr elements and cannot be
    // copied, hence the shared_ptr around each list.
    std::vector<std::pair<int, std::shared_ptr<OpList>>> lote;
    const auto list = [&](const ChartModel* old, int kind) {
        auto l = std::make_shared<OpList>();
        CompararOdontogramas(old, *FNewOdonto, *l, kind);
        return l;
    };
    // Only additions are possible here, so the general question above is enough and no further one
    // is asked.
    if (DataSet.State() == DataSetState::Insert || !FPrevLoaded) {
        lote.emplace_back(kAdd, list(nullptr, kAdd));
    } else {
        const struct {
            int kind;
            const char* question;
            TMsgDlgButtons buttons;
        } steps[] = {{kDelete, "¿Desea borrar registros de prestaciones?", todas},
                     {kAdd, "¿Desea agregar registros de prestaciones?", todas},
                     {kModify, "¿Desea modificar los registros de prestaciones?", mbYes | mbNo}};
        // Deletions must come before additions. When a text operation changes, the old and new
        // versions share code and tooth: adding first would find the old row and skip, and the
        // deletion would then remove it.
        for (const auto& step : steps) {
            auto l = list(FPrevOdonto.get(), step.kind);
            if (l->empty()) continue;
            if (!yesToAll) {
                r = MessageDlg(QString::fromUtf8(step.question), TMsgDlgType::mtConfirmation, step.buttons);
                if (r == mrYesToAll) yesToAll = true;
                else if (r != mrYes) continue;
            }
            lote.emplace_back(step.kind, l);
        }
    }
    if (lote.empty()) return;
    // The rows change once this row is stored: a new odontogram has its number only then.
    QueueAfterApply([this, lote] { aplicarLote(lote); });
}

void TEntidadOdontogramaPrestacion::aplicarLote(const std::vector<std::pair<int, std::shared_ptr<OpList>>>& Lote)
{
    TEntidadPrestacionOdontograma* servicios = PrestacionesHija();
    TDataEntity* catalogo = Prestacion();
    if (!servicios || !catalogo) return;
    servicios->BeginLote();
    // Both filters are cleared before the batch ends, on success and on failure alike. The inner
    // catch keeps a filter error from leaving the destructor and lets EndLote still run.
    Restore restore{[&] {
        try {
            catalogo->ClearFilter();
            servicios->ClearFilter();
        } catch (const std::exception& e) {
            EntityLog(QStringLiteral("[Odontograma] %1").arg(QString::fromUtf8(e.what())));
        }
        servicios->EndLote();
    }};
    // An exception in one list also skips the lists after it. It is not rethrown: the log gets the
    // detail and the user a general warning.
    try {
        for (const auto& [kind, list] : Lote) ActualizarPrestaciones(*list, kind);
    } catch (const Abort&) {
        // A step the user cancelled: what was done stays.
    } catch (const std::exception& e) {
        EntityLog(QStringLiteral("[Odontograma] %1: %2").arg(QString::fromUtf8(kNoActualizadas), QString::fromUtf8(e.what())));
        MessageDlg(QString::fromUtf8(kNoActualizadas), TMsgDlgType::mtWarning, mbOK);
    }
}
