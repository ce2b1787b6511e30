#pragma once
// TDEDBCUITFrame: edits a CUIT column as digits only and shows it as "20-12345678-6"; the
// validity text beside the edit (field 1, "CUITvalido" unless bound otherwise) follows every
// keystroke. Field 0 is the CUIT field (DBEdit1), field 1 the validity field (DBText1).
//
// While bound the frame owns the CUIT field's change, get-text and set-text handlers; the
// handlers it found are called first and given back when the frame is bound elsewhere or
// destroyed. An empty CUIT counts as valid.

#include "framework/frames/UDEFrame.h"

#include "platform/db/Field.h"

#include <memory>

namespace qx {
class TDBEdit;
class TDBText;
}  // namespace qx

class TDEDBCUITFrame : public TDEFrame {
    Q_OBJECT
public:
    explicit TDEDBCUITFrame(QWidget* parent = nullptr);
    ~TDEDBCUITFrame() override;

    qx::TDBEdit* DBEdit1;
    qx::TDBText* DBText1;

    void SetEntity(TDataEntity* Entity) override;
    void SetDataSource(qx::DataSource* Source) override;
    void SetDataField(int Index, const QString& Name) override;
    qx::Field* getField(int Index) override;
    QString getDataField(int Index) override;
    qx::TColor getFieldColor() override;
    void setFieldColor(qx::TColor Color) override;
    int GetDataFieldCount() override { return 2; }
    void FrameResize() override;

    // The edit's widest width, 0 for none.
    int EditMaxWidth() const { return FMaxWidth; }

    // The handlers installed on the CUIT field.
    void FieldChange(qx::Field& Sender);
    void FieldGetText(qx::Field& Sender, QString& Text, bool DisplayText);
    void FieldSetText(qx::Field& Sender, const QString& Text);
    void DBEdit1Change();
    void DBEdit1KeyDown(int& Key, Qt::KeyboardModifiers Shift);

    // The CUIT text as shown: eleven characters as "dd-dddddddd-d", any other text unchanged.
    static QString ConGuiones(const QString& Texto);

private:
    // The validity field takes the check of this text (true for an empty one).
    void SetValidity(const QString& Texto);
    void hookField();
    void giveBackField();
    void updateTabStop();

    qx::Field::NotifyEvent FPrevChange;
    qx::Field::SetTextEvent FPrevST;
    qx::Field::GetTextEvent FPrevGT;
    // The field the handlers went to, and the token they reach the frame through; the token
    // empties when the frame gives the field back or goes away.
    qx::Field* FHookedField = nullptr;
    std::shared_ptr<TDEDBCUITFrame*> FHook;
    int FMaxWidth = 0;
};
