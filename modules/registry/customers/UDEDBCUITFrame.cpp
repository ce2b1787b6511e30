#include "modules/registry/customers/UDEDBCUITFrame.h"

#include "modules/registry/customers/UCUIT.h"

#include "framework/frames/UDEDBEditFrame.h"

#include "platform/db/DataSet.h"
#include "platform/ui/DesignScale.h"
#include "platform/ui/DBControls.h"

#include <QLabel>

using namespace qx;

namespace {

bool plain(Qt::KeyboardModifiers m) { return (m & ~Qt::KeypadModifier) == Qt::NoModifier; }

// The handlers reach the frame through a shared token, so a field that outlives the frame
// only runs the handlers it had before.
struct ChangeHook {
    std::shared_ptr<TDEDBCUITFrame*> frame;
    Field::NotifyEvent old;
    void operator()(Field& f) const
    {
        if (old) old(f);
        if (*frame) (*frame)->FieldChange(f);
    }
};

struct GetTextHook {
    std::shared_ptr<TDEDBCUITFrame*> frame;
    Field::GetTextEvent old;
    void operator()(Field& f, QString& text, bool display) const
    {
        if (old) old(f, text, display);
        if (*frame)
            (*frame)->FieldGetText(f, text, display);
        else if (!old)
            text = f.AsString();
    }
};

struct SetTextHook {
    std::shared_ptr<TDEDBCUITFrame*> frame;
    Field::SetTextEvent old;
    void operator()(Field& f, const QString& text) const
    {
        if (old) old(f, text);
        if (*frame)
            (*frame)->FieldSetText(f, text);
        else if (!old)
            f.SetAsString(text);
    }
};

}  // namespace

TDEDBCUITFrame::TDEDBCUITFrame(QWidget* parent) : TDEFrame(parent), DBEdit1(new TDBEdit(this)), DBText1(new TDBText(this))
{
    setObjectName(QStringLiteral("DEDBCUITFrame"));
    resize(DX(this, 320), DY(this, 27));
    DBEdit1->setObjectName(QStringLiteral("DBEdit1"));
    DBEdit1->setGeometry(DX(this, 66), DY(this, 4), DX(this, 143), DY(this, 21));
    DBEdit1->OnKeyDown = [this](int& key, Qt::KeyboardModifiers shift) { DBEdit1KeyDown(key, shift); };
    DBText1->setObjectName(QStringLiteral("DBText1"));
    DBText1->setAlignment(Qt::AlignCenter);
    DBText1->AutoSize = true;
    DBText1->SetDataField(QStringLiteral("CUITvalido"));
    ForwardDoubleClicks(DBEdit1);
    ForwardDoubleClicks(DBText1);
    FrameResize();
}

TDEDBCUITFrame::~TDEDBCUITFrame() { giveBackField(); }

QString TDEDBCUITFrame::ConGuiones(const QString& Texto)
{
    if (Texto.size() != 11) return Texto;
    return Texto.left(2) + QLatin1Char('-') + Texto.mid(2, 8) + QLatin1Char('-') + Texto.mid(10, 1);
}

void TDEDBCUITFrame::SetEntity(TDataEntity* Entity)
{
    TDEFrame::SetEntity(Entity);
    if (Field* f = getField(0)) FMaxWidth = EditWidthForDigits(DBEdit1, f->DisplayWidth());
    FrameResize();
}

void TDEDBCUITFrame::SetDataSource(DataSource* Source)
{
    giveBackField();
    DBEdit1->SetDataSource(Source);
    DBText1->SetDataSource(Source);
    if (DBEdit1->GetField()) {
        updateTabStop();
        hookField();
    }
}

void TDEDBCUITFrame::SetDataField(int Index, const QString& Name)
{
    if (Index == 1) {
        DBText1->SetDataField(Name);
    } else if (Index == 0) {
        // The handlers belong to the field the edit shows.
        giveBackField();
        DBEdit1->SetDataField(Name);
        if (DBEdit1->GetField()) {
            updateTabStop();
            hookField();
        }
    }
}

Field* TDEDBCUITFrame::getField(int Index)
{
    try {
        if (Index == 0) return ControlField(*DBEdit1);
        if (Index == 1) return ControlField(*DBText1);
    } catch (const std::exception&) {
    }
    return nullptr;
}

QString TDEDBCUITFrame::getDataField(int Index)
{
    if (Index == 0) return DBEdit1->DataField();
    if (Index == 1) return DBText1->DataField();
    return {};
}

TColor TDEDBCUITFrame::getFieldColor() { return DBEdit1->Color(); }

void TDEDBCUITFrame::setFieldColor(TColor Color) { DBEdit1->SetColor(Color); }

void TDEDBCUITFrame::updateTabStop()
{
    if (Field* f = DBEdit1->GetField()) DBEdit1->setFocusPolicy(f->ReadOnly() ? Qt::ClickFocus : Qt::StrongFocus);
}

void TDEDBCUITFrame::hookField()
{
    Field* f = DBEdit1->GetField();
    if (!f) return;
    FHookedField = f;
    FPrevChange = f->OnChange;
    FPrevGT = f->OnGetText;
    FPrevST = f->OnSetText;
    FHook = std::make_shared<TDEDBCUITFrame*>(this);
    f->OnChange = ChangeHook{FHook, FPrevChange};
    f->OnGetText = GetTextHook{FHook, FPrevGT};
    f->OnSetText = SetTextHook{FHook, FPrevST};
    DBEdit1->OnChange = [this] { DBEdit1Change(); };
}

void TDEDBCUITFrame::giveBackField()
{
    DBEdit1->OnChange = nullptr;
    if (!FHook) return;
    // Only a field still in the edit's data set is touched: a closed data set may have dropped
    // it. A handler someone installed over ours stays; ours then passes through.
    bool present = false;
    if (DataSet* ds = DBEdit1->DataLink().GetDataSet())
        for (int i = 0; i < ds->FieldCount() && !present; ++i) present = &ds->Fields(i) == FHookedField;
    bool allOurs = present;
    if (present) {
        const auto* change = FHookedField->OnChange.target<ChangeHook>();
        const auto* gt = FHookedField->OnGetText.target<GetTextHook>();
        const auto* st = FHookedField->OnSetText.target<SetTextHook>();
        allOurs = change && change->frame == FHook && gt && gt->frame == FHook && st && st->frame == FHook;
    }
    if (allOurs) {
        FHookedField->OnChange = FPrevChange;
        FHookedField->OnGetText = FPrevGT;
        FHookedField->OnSetText = FPrevST;
    }
    *FHook = nullptr;
    FHook.reset();
    FHookedField = nullptr;
    FPrevChange = nullptr;
    FPrevGT = nullptr;
    FPrevST = nullptr;
}

void TDEDBCUITFrame::SetValidity(const QString& Texto)
{
    Field* validity = getField(1);
    if (!validity) return;
    DataSet* ds = validity->GetDataSet();
    // The indicator is only written while a row is being edited; otherwise it shows what the
    // entity calculated.
    if (!ds || (ds->State() != DataSetState::Edit && ds->State() != DataSetState::Insert)) return;
    validity->SetAsBoolean(Texto.isEmpty() || tCUIT(Texto).Valido());
}

void TDEDBCUITFrame::FieldChange(Field& Sender) { SetValidity(Sender.AsString()); }

void TDEDBCUITFrame::FieldGetText(Field& Sender, QString& Text, bool)
{
    Text = ConGuiones(Sender.AsString());
}

void TDEDBCUITFrame::FieldSetText(Field& Sender, const QString& Text)
{
    QString digits;
    for (QChar c : Text)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) digits += c;
    Sender.SetAsString(digits);
}

void TDEDBCUITFrame::DBEdit1Change() { SetValidity(DBEdit1->text()); }

void TDEDBCUITFrame::DBEdit1KeyDown(int& Key, Qt::KeyboardModifiers Shift)
{
    // A changed edit drops its change itself; the next Esc reaches the window.
    if (Key == Qt::Key_Escape && plain(Shift) && DBEdit1->Modified()) return;
    ControlERKeyDown(Key, Shift);
}

void TDEDBCUITFrame::FrameResize()
{
    const int left = LabelWidth() + 6;
    int width = std::max(0, contentsRect().width() - left);
    if (FMaxWidth > 0) {
        // A narrow frame still shows the whole number with its dashes; the validity text
        // then goes past the frame's edge rather than over the number.
        width = std::max(width, std::min(FMaxWidth, EditWidthForDigits(DBEdit1, 13)));
        width = std::min(width, FMaxWidth);
    }
    DBEdit1->setGeometry(left, DY(this, 4), width, DBEdit1->height());
    DBText1->move(DBEdit1->x() + DBEdit1->width() + 8, DBEdit1->y() + 2);
    // Room for the number and its validity text, which the edit area then gives the frame.
    if (FMaxWidth > 0)
        setMinimumWidth(std::max(minimumWidth(), left + std::min(FMaxWidth, EditWidthForDigits(DBEdit1, 13)) + 8 +
                                                     DBText1->width() + 2));
}
