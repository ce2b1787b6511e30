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
// Rows are found through an IDELookupAccess; the default one asks the lookup entity's query.

#include "framework/frames/UDEFrame.h"

#include "framework/core/UDataEntity.h"

#include "platform/core/Variant.h"
#include "platform/db/Field.h"

#include <QStringList>
#include <optional>
#include <vector>

class QLineEdit;

namespace qx {
class TDBEdit;
}

// How the lookup frame finds rows of its lookup entity.
class ENTITYFRAMES_EXPORT IDELookupAccess {
public:
    virtual ~IDELookupAccess();
    // The values of ResultFields, in order, of the first row whose Field equals Value (a null
    // Value asks for a null field); nothing when no row matches. The entity does not move.
    virtual std::optional<std::vector<qx::Variant>> LookupRow(TDataEntity& Entity, const QString& Field,
                                                             const qx::Variant& Value,
                                                             const QStringList& ResultFields) = 0;
    // Moves the entity to the first row whose Field begins with Value, letter case ignored.
    virtual bool LocateRow(TDataEntity& Entity, const QString& Field, const qx::Variant& Value) = 0;
};

// The access through the lookup entity's query (opened when closed).
ENTITYFRAMES_EXPORT IDELookupAccess& DefaultLookupAccess();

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
    // nullptr: DefaultLookupAccess().
    void SetLookupAccess(IDELookupAccess* a) { FAccess = a; }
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

protected:
    void FieldGetText(qx::Field& Sender, QString& Text, bool DisplayText);
    void KeyEditKeyDown(qx::TDBEdit* Edit, int& Key, Qt::KeyboardModifiers Shift);
    void DBEdit1Exit();
    void Edit1Exit();
    void DBEdit2Change();
    bool eventFilter(QObject* watched, QEvent* event) override;

    TDataEntity* FLookEntity = nullptr;
    TDataEntity* FEntity = nullptr;
    QString FLookKey;
    QString FLookSearch;
    TEntityNotify FOldDSChange;
    qx::Field* FOldGetTextField = nullptr;
    qx::Field::GetTextEvent FOldGetText;

private:
    IDELookupAccess& access() const { return FAccess ? *FAccess : DefaultLookupAccess(); }
    void fill(const qx::Variant& key, const qx::Variant& description);
    void giveBackGetText();
    void hookGetText();
    void giveBackDataSetChange();
    IDELookupAccess* FAccess = nullptr;
    int FMaxWidth1 = 0;
    int FMaxWidth2 = 0;
    bool FHooked = false;
};
