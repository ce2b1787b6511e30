/*
 * Binds dental drawings, single treatments and tooth-face check boxes to a field of the current
 * dataset row. A field link's callbacks carry the data: a data or active change parses the field
 * into the drawing, and a record update serialises the drawing back into it, except in the view
 * chart, which only reads. A user change must put the dataset into edit first, since that shows
 * the row again, then alter the drawing, then mark the link modified. Flags such as FLoading,
 * FShowing, FWriting and FInternal tell the control's own updates from the user's, so that showing
 * a row does not count as editing it.
 */
#include "dental/charts/UDBOdontograma.h"

#include "framework/core/Udialogo.h"
#include "platform/core/Exceptions.h"
#include "platform/db/DataSet.h"
#include "platform/db/Field.h"

#include <QApplication>
#include <QBuffer>
#include <QKeyEvent>

using qx::DataSetState;
using qx::Field;
using qx::FieldLink;

namespace {

// A link without a source counts as Inactive, so callers can compare the result with Edit or
// Insert without a null test.
DataSetState StateOf(const FieldLink& link)
{
    const qx::DataSource* s = link.GetDataSource();
    return s ? s->State() : DataSetState::Inactive;
}

// False for a null field or one without a dataset. The dataset must already be in Edit or Insert,
// because nothing here tries to enter edit.
bool CanWrite(const Field* f)
{
    const qx::DataSet* ds = f ? f->GetDataSet() : nullptr;
    return ds && !f->ReadOnly() && ds->CanModify() &&
           (ds->State() == DataSetState::Edit || ds->State() == DataSetState::Insert);
}

// Puts the link into edit and marks it; false when the field cannot be edited now.
bool EditAndMark(FieldLink& link)
{
    // The mark is set only once Edit has succeeded, so a refused edit leaves the link unmodified.
    if (!link.GetField() || !link.Edit()) return false;
    link.SetModified();
    return true;
}

// The part of a data-change handler that must not reach the dataset layer.
template <typename F>
void Guarded(const char* what, F&& f)
{
    // Abort ends the handler silently, while other standard exceptions are logged under the given
    // name. Callers rely on returning normally from here to reset their loading flags afterwards.
    try {
        f();
    } catch (const qx::Abort&) {
    } catch (const std::exception& e) {
        qx::dental::DentalLog(QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromUtf8(e.what())));
    }
}

// Fixed-width length prefix for the stored records: 42 becomes "00000042". The readers cut exactly
// eight characters, so the width is part of the stored format.
QString Padded8(qsizetype n)
{
    return QString::number(n).rightJustified(8, u'0');
}

// A decimal number clamped to 0..max; 0 when it is anything else.
qsizetype ClampedCount(QStringView t, qsizetype max)
{
    qint64 v = 0;
    if (t.isEmpty()) return 0;
    for (QChar c : t) {
        if (c < u'0' || c > u'9') return 0;
        // Clamping at each digit keeps v from overflowing however long the text is. With max 5,
        // "00000012" goes through 1 and then 12, which is cut to 5.
        v = std::min<qint64>(v * 10 + (c.unicode() - u'0'), max);
    }
    return std::min<qsizetype>(v, max);
}

}  // namespace

// ---- TDBOperacion --------------------------------------------------------------------------

std::unique_ptr<TOperacion> TDBOperacion::Create()
{
    return std::make_unique<TDBOperacion>();
}

// Parses the record, then replaces each parsed tooth with the one the OnNeedDiente handler
// supplies, so that the operation refers to the owner's teeth. A missing tooth is asked for as
// number 0, and a handler that sets nothing leaves that place null. Without a handler the parsed
// teeth stay.
void TDBOperacion::Load(const QString& s)
{
    TOperacion::Load(s);
    if (!OnNeedDiente) return;
    for (int i = 0; i < CantDientes(); ++i) {
        const TDiente* d = GetDiente(i);
        TDiente* mine = nullptr;
        OnNeedDiente(*this, d ? d->getNum() : 0, mine);
        SetDiente(i, mine);
    }
}

// A missing, null or non-string field leaves the operation as it was instead of emptying it. A
// caller that wants a blank operation has to clear it itself.
void TDBOperacion::Load(const Field* field)
{
    if (!field || field->IsNull() || !qx::IsStringType(field->DataType())) return;
    Load(field->AsString());
}

// Does nothing unless the dataset is already in Edit or Insert and the field is writable, so the
// caller must enter edit beforehand.
void TDBOperacion::Save(Field* field) const
{
    if (!field || !CanWrite(field)) return;
    const qx::FieldType t = field->DataType();
    if (!qx::IsStringType(t) && t != qx::FieldType::Memo) return;
    QString record;
    Save(record);
    field->SetAsString(record);
}

// Resets the teeth, type, five faces and text. The background colour and the OnNeedDiente handler
// are not touched here, so the object can be loaded again as it is.
void TDBOperacion::Clear()
{
    SetCantDientes(0);
    SetOperationType(otNinguna);
    for (int i = 0; i < 5; ++i) SetCara(i, false);
    SetTexto(QString());
}

// ---- TDBOdontograma ------------------------------------------------------------------------

TDBOdontograma::TDBOdontograma(QWidget* parent) : TOdontograma(parent)
{
    // DataChange reports damaged charts itself, with the field name and the number of operations
    // read.
    FLogDamage = false;
    FDataLink.OnDataChange = [this](FieldLink&) { DataChange(); };
    FDataLink.OnActiveChange = [this](FieldLink&) { DataChange(); };
    FDataLink.OnUpdateData = [this](FieldLink&) { UpdateData(); };
    FDataLink.OnEditingChange = [this](FieldLink&) { EditingChange(); };
}

TDBOdontograma::~TDBOdontograma()
{
    // The callbacks capture this. They are dropped before the link member is destroyed, so that a
    // notification raised while it goes away has no handler to run on a half-destroyed control.
    FDataLink.OnDataChange = nullptr;
    FDataLink.OnActiveChange = nullptr;
    FDataLink.OnUpdateData = nullptr;
    FDataLink.OnEditingChange = nullptr;
}

void TDBOdontograma::SetDataSource(qx::DataSource* s)
{
    FDataLink.SetDataSource(s);
    // Called directly so that the chart matches the new source at once, whether or not the link
    // has sent a notification.
    DataChange();
}

void TDBOdontograma::SetDataField(const QString& name)
{
    FDataLink.SetFieldName(name);
    DataChange();
}

void TDBOdontograma::DataChange()
{
    if (FWriting) return;  // the field now holds what the chart shows
    // While this is set, BeginChange and MarkModified do nothing, so filling the chart from the
    // row neither enters edit nor marks the row changed.
    FLoading = true;
    Guarded("Odontograma", [&] {
        // Clearing first makes a missing, null or empty field show an empty chart instead of the
        // previous row's. The base version is called so that the override's modified mark is not
        // involved.
        TOdontograma::Clear();
        const Field* f = FDataLink.GetField();
        if (!f || f->IsNull()) return;
        // Blob fields hold the chart's bytes as they are and other fields hold a text form of
        // them. UpdateData makes the same choice in the other direction, so both must change
        // together.
        const QByteArray blob = qx::IsBlobType(f->DataType()) ? f->AsBytes() : qx::dental::ChartTextToBytes(f->AsString());
        if (blob.isEmpty()) return;
        QBuffer buffer;
        buffer.setData(blob);
        buffer.open(QIODevice::ReadOnly);
        const qx::dental::ChartLoadReport r = Load(&buffer);
        // The last reported blob is remembered, so repeated notifications for the same damaged
        // value log it once. Another damaged value replaces it, and coming back to the first one
        // logs it again.
        if (r.damaged && blob != FLoggedDamage) {
            FLoggedDamage = blob;
            qx::dental::DentalLog(QStringLiteral("Odontograma dañado en %1 (%2 operaciones leídas): %3")
                                      .arg(f->FieldName())
                                      .arg(r.operations)
                                      .arg(r.detail));
        }
    });
    FLoading = false;
}

void TDBOdontograma::UpdateData()
{
    Field* f = FDataLink.GetField();
    if (!f) return;
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    // The whole chart is serialised before the field is touched, so an exception in Save leaves
    // the field's value alone. This is the class's own Save, so AfterSave also runs on each record
    // update.
    Save(&buffer);
    // Setting the field can notify the link again. With this flag DataChange returns at once
    // instead of clearing and reloading the chart that is being written, and it is reset on the
    // exception path too, or later rows would no longer be shown.
    FWriting = true;
    try {
        if (qx::IsBlobType(f->DataType()))
            f->SetAsBytes(buffer.data());
        else
            f->SetAsString(qx::dental::ChartBytesToText(buffer.data()));
    } catch (...) {
        FWriting = false;
        throw;
    }
    FWriting = false;
}

void TDBOdontograma::EditingChange()
{
    // A new row starts with an empty chart. FLoading keeps that clearing from marking the fresh
    // row as modified by the user.
    if (StateOf(FDataLink) == DataSetState::Insert) {
        FLoading = true;
        TOdontograma::Clear();
        FLoading = false;
    }
    if (OnEditingChange) OnEditingChange(this);
}

void TDBOdontograma::BeginChange()
{
    // Entering edit shows the row again, so it comes before the change, not after.
    if (!FLoading && FDataLink.GetField()) FDataLink.Edit();
}

void TDBOdontograma::MarkModified()
{
    // The Editing test matters when BeginChange could not enter edit: the row then gets no
    // modified mark.
    if (!FLoading && FDataLink.Editing()) FDataLink.SetModified();
}

void TDBOdontograma::SetOperacion(int i, std::unique_ptr<TOperacion> op)
{
    // Determined before op is moved from, as the pointer is null afterwards. A TDBOperacion is
    // placed in the chart without entering edit or marking the row; other kinds count as a user
    // change. A negative index counts as no change either.
    const bool service = dynamic_cast<const TDBOperacion*>(op.get()) != nullptr;
    if (!service && i >= 0) BeginChange();
    TOdontograma::SetOperacion(i, std::move(op));
    if (!service && i >= 0) MarkModified();
}

// Answers true for a TDBOperacion, except while Assign, SaveToStream or LoadFromStream has set
// FAssigning; those transfers carry such operations along with the rest.
bool TDBOdontograma::SkipOperacion(TOperacion& op)
{
    return !FAssigning && dynamic_cast<const TDBOperacion*>(&op) != nullptr;
}

bool TDBOdontograma::ClearDiente(const TDiente* d)
{
    std::vector<TOperacion*> on;
    // Looks up beforehand whether the tooth has operations, so that clearing an empty tooth does
    // not put the dataset into edit. The pointers serve only this test: BeginChange may reload the
    // chart, after which they must not be used.
    OperacionesDiente(DienteByNumber(d ? d->getNum() : -1), on);
    if (!on.empty()) BeginChange();
    const bool removed = TOdontograma::ClearDiente(d);
    if (removed) MarkModified();
    return removed;
}

bool TDBOdontograma::Clear()
{
    const bool removed = TOdontograma::Clear();
    if (removed) MarkModified();
    return removed;
}

TOperacion* TDBOdontograma::AddOperacion(const TOperacion& op)
{
    const bool service = dynamic_cast<const TDBOperacion*>(&op) != nullptr;
    if (!service) BeginChange();
    TOperacion* added = TOdontograma::AddOperacion(op);
    if (!service) MarkModified();
    return added;
}

void TDBOdontograma::Save(QIODevice* stream)
{
    TOdontograma::Save(stream);
    if (AfterSave) AfterSave(this);
}

void TDBOdontograma::Assign(const QObject* source)
{
    // The previous value is restored instead of false, so a nested transfer does not end the outer
    // one's setting.
    const bool was = FAssigning;
    FAssigning = true;
    try {
        TOdontograma::Assign(source);
    } catch (...) {
        FAssigning = was;
        throw;
    }
    FAssigning = was;
}

void TDBOdontograma::SaveToStream(QIODevice* stream)
{
    const bool was = FAssigning;
    FAssigning = true;
    try {
        Save(stream);
    } catch (...) {
        FAssigning = was;
        throw;
    }
    FAssigning = was;
}

qx::dental::ChartLoadReport TDBOdontograma::LoadFromStream(QIODevice* stream)
{
    const bool was = FAssigning;
    FAssigning = true;
    const qx::dental::ChartLoadReport r = Load(stream);
    FAssigning = was;
    return r;
}

// Has the shape of an OnNeedDiente handler: an operation loaded with it gets this chart's own
// tooth of that number.
void TDBOdontograma::GetDienteForOp(TDBOperacion&, int Numero, TDiente*& Diente)
{
    Diente = DienteByNumber(Numero);
}

// ---- TDBOdontogramaDinamico ----------------------------------------------------------------

TDBOdontogramaDinamico::TDBOdontogramaDinamico(QWidget* parent) : TOdontogramaDinamico(parent, false)
{
    // The base constructor is told not to build, since a virtual call made from it would not reach
    // this class's CreateOdontograma. Building here yields the data-bound chart.
    Build();
    if (TDBOdontograma* chart = Odontograma()) chart->OnEditingChange = [this](QObject*) { EditingChange(); };
    EditingChange();
}

TDBOdontogramaDinamico::~TDBOdontogramaDinamico()
{
    // The chart is a child widget and is destroyed later, by the base classes. Its callback
    // captures this, so it is removed while this part of the object still exists.
    if (TDBOdontograma* chart = Odontograma()) chart->OnEditingChange = nullptr;
}

TDBOdontograma* TDBOdontogramaDinamico::Odontograma() const
{
    // The static cast holds because CreateOdontograma creates nothing but a TDBOdontograma. Before
    // the chart is built the result is null, which callers test for.
    return static_cast<TDBOdontograma*>(TOdontogramaDinamico::Odontograma());
}

TOdontograma* TDBOdontogramaDinamico::CreateOdontograma()
{
    auto* chart = new TDBOdontograma(this);
    chart->setObjectName(QStringLiteral("Odontograma"));
    return chart;
}

// With the active state selected the drawing becomes a TDBOperacion in the current colour. The
// chart then treats it as a service operation: adding it sets no modified mark, and SkipOperacion
// answers true for it outside a transfer.
std::unique_ptr<TOperacion> TDBOdontogramaDinamico::CreateOperacion()
{
    const TColoresOperacion* colours = ColoresOperacion();
    if (!colours || colours->SelectedState() != eoActiva) return TOdontogramaDinamico::CreateOperacion();
    auto op = std::make_unique<TDBOperacion>();
    op->SetBackgroundColor(Color());
    return op;
}

qx::DataSource* TDBOdontogramaDinamico::DataSource() const
{
    return Odontograma() ? Odontograma()->DataSource() : nullptr;
}

void TDBOdontogramaDinamico::SetDataSource(qx::DataSource* s)
{
    if (Odontograma()) Odontograma()->SetDataSource(s);
    // The new source may be in another state, so the palette is enabled or disabled again for it.
    EditingChange();
}

QString TDBOdontogramaDinamico::DataField() const
{
    return Odontograma() ? Odontograma()->DataField() : QString();
}

void TDBOdontogramaDinamico::SetDataField(const QString& name)
{
    if (Odontograma()) Odontograma()->SetDataField(name);
    EditingChange();
}

void TDBOdontogramaDinamico::SetOnSavePrestacion(TOdontograma::TSkipOperationEvent e)
{
    if (Odontograma()) Odontograma()->OnSaveSkipOperacion = std::move(e);
}

void TDBOdontogramaDinamico::SetAfterSave(TNotifyEvent e)
{
    if (Odontograma()) Odontograma()->AfterSave = std::move(e);
}

void TDBOdontogramaDinamico::EditingChange()
{
    TDBOdontograma* chart = Odontograma();
    const DataSetState s = chart ? StateOf(chart->DataLink()) : DataSetState::Inactive;
    // The palette is usable only while the row is in Edit or Insert; with no chart or no source it
    // is disabled.
    if (Operaciones()) Operaciones()->setEnabled(s == DataSetState::Edit || s == DataSetState::Insert);
}

void TDBOdontogramaDinamico::OperApply(QObject* Sender)
{
    TDBOdontograma* chart = Odontograma();
    if (!chart) return;
    // A chart whose row cannot be edited takes no drawing it could not keep.
    if (!chart->DataLink().GetField() || !chart->DataLink().Edit()) {
        QApplication::beep();
        return;
    }
    TOdontogramaDinamico::OperApply(Sender);
    // The chart sets no mark of its own when a TDBOperacion is added, so the row is marked here
    // whatever kind was drawn.
    chart->DataLink().SetModified();
}

// ---- TDBPrestacion -------------------------------------------------------------------------

TDBPrestacion::TDBPrestacion(QWidget* parent) : TDinamicaPrestacion(parent)
{
    FDataLink.OnDataChange = [this](FieldLink&) { DataChange(); };
    FDataLink.OnActiveChange = [this](FieldLink&) { DataChange(); };
    FDataLink.OnUpdateData = [this](FieldLink&) { UpdateData(); };
    FDataLink.OnEditingChange = [this](FieldLink&) { EditingChange(); };
}

TDBPrestacion::~TDBPrestacion()
{
    FDataLink.OnDataChange = nullptr;
    FDataLink.OnActiveChange = nullptr;
    FDataLink.OnUpdateData = nullptr;
    FDataLink.OnEditingChange = nullptr;
}

void TDBPrestacion::SetDataSource(qx::DataSource* s)
{
    FDataLink.SetDataSource(s);
    DataChange();
}

void TDBPrestacion::SetDataField(const QString& name)
{
    FDataLink.SetFieldName(name);
    DataChange();
}

// Selects the first entry of the palette, then fills both the previous and the active operation
// from the palette and shows them in their models. The user's selection in the list is therefore
// lost.
void TDBPrestacion::Clear()
{
    TPanelOperaciones* palette = OpManager();
    if (!palette) return;
    palette->OpsList()->setCurrentRow(0);
    for (auto [op, model] : {std::pair{&FPrevOp, PrevModel()}, {&FActOp, ActModel()}}) {
        palette->FillOperacion(op);
        if (model) model->AddOperation(*op);
    }
}

void TDBPrestacion::Show(TDBOperacion& op, TModeloPrestacion* model, const QString& record)
{
    if (!model) return;
    // An empty record is no operation: keeping the one shown before would show, and at the
    // next save write, another row's drawing.
    if (record.isEmpty()) op.Clear();
    try {
        op.Load(record);
    } catch (const qx::EConvertError&) {
        // Drawn as nothing; the column keeps its text until the user draws anew.
        qx::dental::DentalLog(QStringLiteral("Representación ilegible: %1").arg(record.left(60)));
        model->Clear();
        return;
    }
    model->AddOperation(op);
}

void TDBPrestacion::DataChange()
{
    Guarded("Representación", [&] {
        const Field* f = FDataLink.GetField();
        if (!f) return;
        if (f->IsNull()) {
            Clear();
            return;
        }
        const QString text = f->AsString();
        const qsizetype rest = std::max<qsizetype>(0, text.size() - 8);
        // The text is an eight-digit length, the previous record of that length, then the active
        // record up to the end. "00000003ABCDE" gives n = 3, "ABC" and "DE". With the prefix
        // "00000009" n is clamped to the five characters left, so the first record takes them all
        // and the second is empty. Text of eight characters or fewer gives two empty records.
        const qsizetype n = ClampedCount(QStringView(text).left(8), rest);
        const QString tail = text.size() > 8 ? text.mid(8) : QString();
        Show(FPrevOp, PrevModel(), tail.left(n));
        Show(FActOp, ActModel(), tail.mid(n));
    });
}

void TDBPrestacion::UpdateData()
{
    Field* f = FDataLink.GetField();
    if (!f) return;
    // The user draws in the models, so their first operations are copied back into the two members
    // before these are saved.
    if (PrevModel()) PrevModel()->GetOperacion(0, &FPrevOp);
    if (ActModel()) ActModel()->GetOperacion(0, &FActOp);
    QString done, todo;
    static_cast<const TOperacion&>(FPrevOp).Save(done);
    static_cast<const TOperacion&>(FActOp).Save(todo);
    // Only the first record needs a length, as the second runs to the end. This is the layout
    // DataChange splits.
    const QString text = Padded8(done.size()) + done + todo;
    // A cut representation could not be read back: refuse it whole and keep the drawing.
    if (qx::IsStringType(f->DataType()) && f->Size() > 0 && text.size() > f->Size()) {
        ShowMessage(QStringLiteral("La representación es demasiado larga (máximo %1 caracteres)").arg(f->Size()));
        throw qx::Abort();
    }
    f->SetAsString(text);
}

void TDBPrestacion::EditingChange()
{
    if (StateOf(FDataLink) == DataSetState::Insert) Clear();
}

void TDBPrestacion::ApplyOperacion(QObject* Sender)
{
    // Edit comes before the drawing because entering it can run DataChange, which would replace
    // the new drawing with the stored one.
    if (!FDataLink.GetField() || !FDataLink.Edit()) {
        QApplication::beep();
        return;
    }
    TDinamicaPrestacion::ApplyOperacion(Sender);
    FDataLink.SetModified();
    if (CurrentPanel() == eoActiva) {
        if (OnOperacionActiva) OnOperacionActiva(ActModel());
    } else if (OnOperacionPrevia) {
        OnOperacionPrevia(PrevModel());
    }
}

// ---- TDBModeloPrestacion -------------------------------------------------------------------

TDBModeloPrestacion::TDBModeloPrestacion(QWidget* parent) : TModeloPrestacion(parent)
{
    // The model shows a single tooth, so whatever number the record names, the operation is put on
    // that tooth.
    FOp.OnNeedDiente = [this](TDBOperacion&, int, TDiente*& d) { d = Diente(); };
    FDataLink.OnDataChange = [this](FieldLink&) { DataChange(); };
    FDataLink.OnActiveChange = [this](FieldLink&) { DataChange(); };
    FDataLink.OnUpdateData = [this](FieldLink&) { UpdateData(); };
    FDataLink.OnEditingChange = [this](FieldLink&) { EditingChange(); };
}

TDBModeloPrestacion::~TDBModeloPrestacion()
{
    FDataLink.OnDataChange = nullptr;
    FDataLink.OnActiveChange = nullptr;
    FDataLink.OnUpdateData = nullptr;
    FDataLink.OnEditingChange = nullptr;
}

void TDBModeloPrestacion::SetDataSource(qx::DataSource* s)
{
    FDataLink.SetDataSource(s);
    DataChange();
}

void TDBModeloPrestacion::SetDataField(const QString& name)
{
    FDataLink.SetFieldName(name);
    DataChange();
}

void TDBModeloPrestacion::BeginUserChange()
{
    // Entering edit shows the row again, so it comes before the change.
    if (!FShowing && FDataLink.GetField()) FDataLink.Edit();
}

void TDBModeloPrestacion::UserChange()
{
    if (!FShowing && FDataLink.Editing()) FDataLink.SetModified();
}

// User changes pass through these overrides, which enter edit before the base call and mark the
// row after it. Code that shows a row calls the TModeloPrestacion versions directly or sets
// FShowing.
int TDBModeloPrestacion::AddOperation(const TOperacion& op)
{
    BeginUserChange();
    const int i = TModeloPrestacion::AddOperation(op);
    UserChange();
    return i;
}

void TDBModeloPrestacion::RemoveOperation(const TOperacion& op)
{
    BeginUserChange();
    TModeloPrestacion::RemoveOperation(op);
    UserChange();
}

void TDBModeloPrestacion::Clear()
{
    BeginUserChange();
    TModeloPrestacion::Clear();
    FOp.SetCustomType({});
    UserChange();
}

// Shows a null field: the model ends up holding the single operation FOp, not empty. The base
// calls keep this from counting as a user change.
void TDBModeloPrestacion::DBClear()
{
    FOp.SetCustomType({});
    TModeloPrestacion::Clear();
    TModeloPrestacion::AddOperation(FOp);
}

// Reads a list such as "--02++00000003ABC++00000002DE", which holds the records "ABC" and "DE".
// The records are parsed into a separate vector first, so a wrong count, length or record, or text
// left over, returns false with the model unchanged.
bool TDBModeloPrestacion::ReadMany(const QString& text)
{
    // "--", two-digit count, then per record "++", 8-digit length and the record; nothing more.
    QStringView t(text);
    auto digits = [](QStringView v, int& out) {
        if (v.isEmpty()) return false;
        out = 0;
        for (QChar c : v) {
            if (c < u'0' || c > u'9') return false;
            out = out * 10 + (c.unicode() - u'0');
        }
        return true;
    };
    int count = 0;
    if (t.size() < 4 || !t.startsWith(u"--") || !digits(t.sliced(2, 2), count)) return false;
    t = t.sliced(4);
    std::vector<std::unique_ptr<TDBOperacion>> ops;
    for (int i = 0; i < count; ++i) {
        int len = 0;
        // At most eight digits are read, so len stays below 100,000,000 and fits an int. Comparing
        // it with what remains after the ten-character header keeps the slice inside the text.
        if (t.size() < 10 || !t.startsWith(u"++") || !digits(t.sliced(2, 8), len) || t.size() - 10 < len) return false;
        auto op = std::make_unique<TDBOperacion>();
        try {
            op->Load(t.sliced(10, len).toString());
        } catch (const qx::EConvertError&) {
            return false;
        }
        ops.push_back(std::move(op));
        t = t.sliced(10 + len);
    }
    if (!t.isEmpty()) return false;
    TModeloPrestacion::Clear();
    for (const auto& op : ops) TModeloPrestacion::AddOperation(*op);
    return true;
}

void TDBModeloPrestacion::DataChange()
{
    FShowing = true;
    Guarded("Representación", [&] {
        const Field* f = FDataLink.GetField();
        if (!f) return;
        if (f->IsNull()) {
            DBClear();
            return;
        }
        const QString text = f->AsString();
        // The reader decides by the text's own prefix and not by OpLimit, so a list is read even
        // by a model limited to one operation.
        if (text.startsWith(u"--")) {
            if (!ReadMany(text)) {
                TModeloPrestacion::Clear();
                qx::dental::DentalLog(QStringLiteral("Representaciones ilegibles: %1").arg(text.left(60)));
            }
            return;
        }
        try {
            FOp.Load(f);
        } catch (const qx::EConvertError&) {
            TModeloPrestacion::Clear();
            qx::dental::DentalLog(QStringLiteral("Representación ilegible: %1").arg(text.left(60)));
            return;
        }
        TModeloPrestacion::Clear();
        TModeloPrestacion::AddOperation(FOp);
    });
    FShowing = false;
}

void TDBModeloPrestacion::UpdateData()
{
    Field* f = FDataLink.GetField();
    if (!f) return;
    if (OpLimit() == 1) {
        // An empty model must save a blank record; without the Clear, FOp would write back the
        // operation it held before.
        if (!GetOperacion(0, &FOp)) FOp.Clear();
        FOp.Save(f);
        return;
    }
    if (!CanWrite(f)) return;
    // The count has two digits, so at most 99 operations are written. The loop uses the same
    // limit, since ReadMany rejects text whose count and records disagree.
    QString text = QStringLiteral("--") + QString::number(std::min(OpCount(), 99)).rightJustified(2, u'0');
    for (int i = 0; i < std::min(OpCount(), 99); ++i) {
        QString record;
        static_cast<const TOperacion*>(Operacion(i))->Save(record);
        text += QStringLiteral("++") + Padded8(record.size()) + record;
    }
    f->SetAsString(text);
}

void TDBModeloPrestacion::EditingChange()
{
    if (StateOf(FDataLink) != DataSetState::Insert) return;
    // Clear is the override here and would otherwise enter edit and mark the new row as changed.
    FShowing = true;
    Clear();
    FShowing = false;
}

// ---- TDBViewOdontograma --------------------------------------------------------------------

TDBViewOdontograma::TDBViewOdontograma(QWidget* parent) : TOdontograma(parent)
{
    // No update handler is set, so this chart shows the field but never writes it.
    FDataLink.OnDataChange = [this](FieldLink&) { DisplayData(); };
    FDataLink.OnActiveChange = [this](FieldLink&) { DisplayData(); };
}

TDBViewOdontograma::~TDBViewOdontograma()
{
    FDataLink.OnDataChange = nullptr;
    FDataLink.OnActiveChange = nullptr;
}

void TDBViewOdontograma::SetPrestacionesSource(qx::DataSource* s)
{
    FDataLink.SetDataSource(s);
    DisplayData();
}

void TDBViewOdontograma::SetPrestacionesField(const QString& name)
{
    FDataLink.SetFieldName(name);
    DisplayData();
}

// Switching off only stops further updates, and the operation last drawn stays in the chart.
// Switching on shows the current row at once.
void TDBViewOdontograma::SetShowing(bool b)
{
    FShowing = b;
    DisplayData();
}

void TDBViewOdontograma::DisplayData()
{
    if (!FShowing || !FDataLink.GetDataSource() || FDataLink.FieldName().isEmpty()) return;
    Guarded("Prestación", [&] {
        // FOp only points at an operation that the chart owns. If the chart has dropped it,
        // IndexOf is negative and a new one is created; otherwise the same object is reloaded for
        // each row.
        if (!FOp || IndexOf(FOp) < 0) {
            auto op = std::make_unique<TDBOperacion>();
            op->SetBackgroundColor(Color());
            op->OnNeedDiente = [this](TDBOperacion&, int n, TDiente*& d) { d = DienteByNumber(n); };
            FOp = op.get();
            AdoptOperacion(std::move(op));
        }
        const Field* f = FDataLink.GetField();
        bool shown = false;
        if (f && !f->IsNull() && !f->AsString().isEmpty()) {
            try {
                FOp->Load(f);
                shown = true;
            } catch (const qx::EConvertError&) {
                qx::dental::DentalLog(QStringLiteral("Prestación ilegible: %1").arg(f->AsString().left(60)));
            }
        }
        // A null, empty or unreadable value blanks the operation but keeps it in the chart for the
        // next row.
        if (!shown) FOp->Clear();
        // The operation was changed in place, possibly onto other teeth, so the model has to index
        // it again before the repaint.
        Model().Reindex(FOp);
        if (AfterOperationLoad) AfterOperationLoad(*FOp);
        update();
    });
}

// ---- TDBCarasCheck -------------------------------------------------------------------------

TDBCarasCheck::TDBCarasCheck(QWidget* parent) : QWidget(parent)
{
    for (const char* c : CS_CARA_DIENTE) FCaptions << QString::fromUtf8(c);
    FDiente.setSector(1);
    FDiente.setPos(1);
    static const char* const kNames[5] = {"CheckArriba", "CheckAbajo", "CheckIzquierda", "CheckDerecha", "CheckCentro"};
    // The index fixes the position throughout this class: 0 top, 1 bottom, 2 left, 3 right, 4
    // centre. The signal used is clicked, which setChecked does not emit, so filling the boxes
    // from the row does not look like a user's click.
    for (int i = 0; i < 5; ++i) {
        auto* box = new QCheckBox(this);
        box->setObjectName(QLatin1String(kNames[i]));
        box->installEventFilter(this);
        connect(box, &QCheckBox::clicked, this, [this, i] { Clicked(i); });
        FChecks[i] = box;
    }
    // Top, left, centre, right, bottom.
    setTabOrder(FChecks[0], FChecks[2]);
    setTabOrder(FChecks[2], FChecks[4]);
    setTabOrder(FChecks[4], FChecks[3]);
    setTabOrder(FChecks[3], FChecks[1]);
    FDataLink.OnDataChange = [this](FieldLink&) { DataChange(); };
    FDataLink.OnActiveChange = [this](FieldLink&) { DataChange(); };
    FDataLink.OnUpdateData = [this](FieldLink&) { UpdateData(); };
    resize(258, 93);
    Relabel();
    PlaceChecks();
}

TDBCarasCheck::~TDBCarasCheck()
{
    FDataLink.OnDataChange = nullptr;
    FDataLink.OnActiveChange = nullptr;
    FDataLink.OnUpdateData = nullptr;
}

void TDBCarasCheck::SetDataSource(qx::DataSource* s)
{
    FDataLink.SetDataSource(s);
    DataChange();
}

void TDBCarasCheck::SetDataField(const QString& name)
{
    FDataLink.SetFieldName(name);
    DataChange();
}

void TDBCarasCheck::SetNumeroDiente(int n)
{
    // The tens digit is the sector and the units digit the position: 36 gives sector 3, position
    // 6. The labels follow because the face at each position depends on the tooth.
    FDiente.setSector(n / 10);
    FDiente.setPos(n % 10);
    Relabel();
}

void TDBCarasCheck::SetCaptions(const QStringList& c)
{
    // Captions are more than labels: UpdateData stores their first letters, so they must start
    // with the letters StrToCaras reads.
    FCaptions = c;
    Relabel();
}

void TDBCarasCheck::SetChecksMargin(int m)
{
    FMargin = m;
    PlaceChecks();
}

void TDBCarasCheck::SetChecksWidth(int w)
{
    FChecksWidth = w;
    PlaceChecks();
}

void TDBCarasCheck::SetColor(qx::TColor c)
{
    FColor = c;
    for (QCheckBox* box : FChecks) {
        QPalette p = box->palette();
        p.setColor(QPalette::Window, qx::ToQColor(c));
        box->setPalette(p);
        box->setAutoFillBackground(true);
    }
    QPalette p = palette();
    p.setColor(QPalette::Window, qx::ToQColor(c));
    setPalette(p);
    setAutoFillBackground(true);
}

void TDBCarasCheck::Relabel()
{
    for (int i = 0; i < 5; ++i) {
        const int face = FDiente.CaraToCaraD(i);
        FChecks[i]->setText(face >= 0 && face < FCaptions.size() ? FCaptions[face] : QString());
    }
}

void TDBCarasCheck::PlaceChecks()
{
    const int h = FChecks[0]->sizeHint().height();
    // The boxes are sized first because the positions below are computed from their sizes. In a
    // control 258 wide, boxes 86 wide are centred at x = (258 - 86) / 2 = 86.
    for (QCheckBox* box : FChecks) box->resize(FChecksWidth, h);
    const int W = width(), H = height();
    const int cx = (W - FChecks[3]->width()) / 2;
    const int cy = (H - FChecks[0]->height()) / 2;
    FChecks[0]->move(cx, FMargin);
    FChecks[1]->move(cx, H - FChecks[1]->height() - FMargin);
    FChecks[2]->move(FMargin, cy);
    FChecks[3]->move(W - FChecks[3]->width() - FMargin, cy);
    FChecks[4]->move(cx, cy);
}

void TDBCarasCheck::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    PlaceChecks();
}

void TDBCarasCheck::DataChange()
{
    FInternal = true;
    FModified = false;
    Guarded("Caras", [&] {
        qx::DataSet* ds = FDataLink.GetDataSet();
        // The tooth number is taken first, since it decides which box stands for which face when
        // the letters are applied below.
        if (!DienteField.isEmpty() && ds && FDataLink.Active())
            if (const Field* d = ds->FindField(DienteField)) SetNumeroDiente(d->AsInteger());
        const Field* f = FDataLink.GetField();
        const TCarasDiente caras = StrToCaras(f ? f->AsString() : QString());
        for (QCheckBox* box : FChecks) box->setChecked(false);
        for (int c = cdDistal; c <= cdLingual; ++c)
            if (caras.Contains(TCaraDiente(c)))
                if (const int r = FDiente.CaraDToCara(TCaraDiente(c)); r >= 0 && r <= 4) FChecks[r]->setChecked(true);
    });
    FInternal = false;
    if (OnDataChange) OnDataChange(this);
}

void TDBCarasCheck::UpdateData()
{
    Field* f = FDataLink.GetField();
    if (!f) return;
    QString letters;
    // Letters come out in box order: top, bottom, left, right, centre. If the top caption starts
    // with M and the centre one with O, checking both stores "MO". A box without a caption adds
    // nothing.
    for (int i = 0; i < 5; ++i)
        if (FChecks[i]->isChecked() && !FChecks[i]->text().isEmpty()) letters += FChecks[i]->text().front();
    f->SetAsString(letters);
    FModified = false;
}

void TDBCarasCheck::Clicked(int region)
{
    if (FInternal) return;
    // The new state is read before Edit, because DataChange may reset the boxes to the stored
    // value meanwhile; it is then applied again. When edit is refused, the box goes back to its
    // former state.
    const bool v = FChecks[region]->isChecked();
    // Entering edit shows the row again; the click is applied after it.
    if (!EditAndMark(FDataLink)) {
        QApplication::beep();
        FInternal = true;
        FChecks[region]->setChecked(!v);
        FInternal = false;
        return;
    }
    FChecks[region]->setChecked(v);
    FModified = true;
}

bool TDBCarasCheck::Caras(TCaraDiente cara) const
{
    const int r = FDiente.CaraDToCara(cara);
    return r >= 0 && r <= 4 && FChecks[r]->isChecked();
}

void TDBCarasCheck::SetCaras(TCaraDiente cara, bool v)
{
    const int r = FDiente.CaraDToCara(cara);
    if (r < 0 || r > 4) return;
    FChecks[r]->setChecked(v);
    // The value is written to the field at once, but only if the row is already being edited; this
    // setter does not enter edit itself.
    if (FDataLink.Editing()) {
        FDataLink.SetModified();
        FDataLink.UpdateRecord();
    }
}

bool TDBCarasCheck::eventFilter(QObject* watched, QEvent* e)
{
    const bool isBox = std::find(FChecks.begin(), FChecks.end(), watched) != FChecks.end();
    if (!isBox) return QWidget::eventFilter(watched, e);
    switch (e->type()) {
    case QEvent::KeyPress: {
        auto* k = static_cast<QKeyEvent*>(e);
        int key = k->key();
        if (OnKeyDown) OnKeyDown(this, key, k->modifiers());
        // A handler swallows the key by setting it to 0; returning true keeps the event from the
        // check box.
        if (key == 0) return true;
        // Escape undoes pending clicks by reloading the field. With nothing modified it is passed
        // on, so that a surrounding dialog can still react to it.
        if (key == Qt::Key_Escape && (k->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && FModified) {
            FModified = false;
            FDataLink.Reset();
            return true;
        }
        if (OnKeyPress && !k->text().isEmpty()) {
            QChar c = k->text().front();
            OnKeyPress(this, c);
            if (c.isNull()) return true;
        }
        return false;
    }
    case QEvent::KeyRelease: {
        auto* k = static_cast<QKeyEvent*>(e);
        int key = k->key();
        if (OnKeyUp) OnKeyUp(this, key, k->modifiers());
        return key == 0;
    }
    case QEvent::FocusOut: {
        // Leaving the control, not moving between its boxes, writes the record.
        QWidget* next = QApplication::focusWidget();
        // No focus widget at all also counts as leaving. The write is guarded because an exception
        // must not escape from a Qt event handler.
        if (!next || !isAncestorOf(next)) {
            if (FModified) {
                Guarded("Caras", [&] { FDataLink.UpdateRecord(); });
                FModified = false;
            }
        }
        return false;
    }
    default: return QWidget::eventFilter(watched, e);
    }
}
