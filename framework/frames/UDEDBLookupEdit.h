#pragma once
// TDEDBLookupEditFrame: a key edit (DBEdit1) and the description beside it, for a field that
// holds the key of a row of another entity (the lookup entity). While the row is browsed the
// description shows in DBEdit2; while it is edited a plain search edit (Edit1) takes its place.
//
//  - Enter in the key edit resolves the typed key in the lookup entity: a known key fills the
//    key and the description, an unknown one clears both (an empty key looks up null).
//  - Enter in the search edit completes the typed beginning of a description (the completed
//    tail selected) and fills the key; text no description begins with clears both.
//  - Ctrl+Enter and double clicks fire OnLookup (the base form opens the lookup window).
//  - A key of 0 shows as nothing.
//
// Keys are resolved with the lookup entity's Lookup and Locate, descriptions with its Locate
// (case-insensitive, on the beginning of the text).

#include "framework/frames/UDEFrame.h"

#include "framework/core/UDataEntity.h"

#include "platform/core/Variant.h"
#include "platform/db/Field.h"

#include <memory>
#include <optional>
#include <vector>

class QLineEdit;

namespace qx {
class TDBEdit;
}

class ENTITYFRAMES_EXPORT TDEDBLookupEditFrame : public TDEFrame {
    Q_OBJECT
public:
    explicit TDEDBLookupEditFrame(QWidget* parent = nullptr);
    ~TDEDBLookupEditFrame() override;

    qx::TDBEdit* DBEdit1;  // the key
    qx::TDBEdit* DBEdit2;  // the description, while browsing
    QLineEdit* Edit1;      // the search by description, while editing

    TDataEntity* LookupDataEntity() const { return FLookEntity; }
    void SetLookupDataEntity(TDataEntity* e) { FLookEntity = e; }
    const QString& LookupKeyField() const { return FLookKey; }
    void SetLookupKeyField(const QString& v) { FLookKey = v; }
    const QString& LookupSearchField() const { return FLookSearch; }
    void SetLookupSearchField(const QString& v) { FLookSearch = v; }
    TNotifyEvent OnLookup;

    void SetEntity(TDataEntity* Entity) override;
    void SetDataSource(qx::DataSource* Source) override;
    void SetDataField(int Index, const QString& Name) override;
    qx::Field* getField(int Index) override;
    QString getDataField(int Index) override;
    qx::TColor getFieldColor() override;
    int GetDataFieldCount() override { return 2; }
    void setFieldColor(qx::TColor Color) override;
    void FrameResize() override;
    void FrameDblClick() override;

    void DoLookup();
    // Resolves the key typed in DBEdit1.
    void ResolveKey();
    // Completes the description typed in Edit.
    void Search(QLineEdit* Edit);
    void DataSetChange();

    // The key field's text: a key of 0 shows as nothing.
    void FieldGetText(qx::Field& Sender, QString& Text, bool DisplayText);

protected:
    void KeyEditKeyDown(qx::TDBEdit* Edit, int& Key, Qt::KeyboardModifiers Shift);
    void DBEdit1Exit();
    void Edit1Exit();
    void DBEdit2Change();
    bool eventFilter(QObject* watched, QEvent* event) override;

    QPointer<TDataEntity> FLookEntity;
    QPointer<TDataEntity> FEntity;
    QString FLookKey;
    QString FLookSearch;
    TEntityNotify FOldDSChange;
    qx::Field* FOldGetTextField = nullptr;
    qx::Field::GetTextEvent FOldGetText;

private:
    // The lookup entity's row values of its key and search fields for Field = Value; nothing
    // when no row matches.
    std::optional<std::vector<qx::Variant>> lookupRow(const QString& Field, const qx::Variant& Value);
    qx::Variant currentDescription();
    bool locateRow(const QString& Field, const qx::Variant& Value);
    void fill(const qx::Variant& key, const qx::Variant& description);
    void giveBackGetText();
    void hookGetText();
    void giveBackDataSetChange();
    int FMaxWidth1 = 0;
    int FMaxWidth2 = 0;
    // What the frame's hooks on the entity and the key field call; emptied when the frame lets
    // go of a hook that another one was put over (giving it back would drop that one).
    std::shared_ptr<TDEDBLookupEditFrame*> FDSHook;
    std::shared_ptr<TDEDBLookupEditFrame*> FTextHook;
};
