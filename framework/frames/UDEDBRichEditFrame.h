#pragma once
// TDEDBRichEditFrame: rich text kept as RTF in a field. While the field is being edited the
// editor (DBRichEdit1) shows, with its toolbar when ShowFrameToolbar is on; otherwise a read-only
// viewer (RichEdit1) shows the stored text. An emptied text is stored as null.
//
// Keys in the editor: plain Enter is a line break, Ctrl+Enter goes to the frame as Enter, the
// first Esc is the editor's (it drops the change) and a second Esc in a row goes to the frame;
// Ctrl+F5 opens the editor's menu.
//
// Process-wide switches set by the host from its configuration: ShowFrameToolbar and
// DefaultFont (the font new texts start with while its UseIt is on).

#include "framework/frames/UDEControlFrame.h"

#include "platform/core/Color.h"

#include <QFont>
#include <memory>

class QActionGroup;
class QComboBox;
class QMenu;
class QTextCharFormat;
class QTextEdit;
class QToolBar;

namespace qx {
class FieldLink;
class TAction;
class TActionList;
class TDBRichEdit;
}  // namespace qx

// A font with the switch that says whether new texts take it.
class ENTITYFRAMES_EXPORT TRichEditDefaultFont {
public:
    QFont Font;
    qx::TColor Color = qx::clWindowText;
    bool UseIt = false;
    void Assign(const QFont& font, qx::TColor color)
    {
        Font = font;
        Color = color;
    }
};

ENTITYFRAMES_EXPORT extern bool ShowFrameToolbar;
ENTITYFRAMES_EXPORT TRichEditDefaultFont& DefaultFont();

class ENTITYFRAMES_EXPORT TDEDBRichEditFrame : public TDEControlFrame {
    Q_OBJECT
public:
    explicit TDEDBRichEditFrame(QWidget* parent = nullptr);
    ~TDEDBRichEditFrame() override;

    QToolBar* ToolBar1;
    QComboBox* ComboBox1;  // font names
    QComboBox* ComboBox2;  // font sizes
    qx::TDBRichEdit* DBRichEdit1;
    QTextEdit* RichEdit1;  // the viewer
    QMenu* PopupMenu1;
    qx::TActionList* ActionList1;
    qx::TAction* ACopiar;
    qx::TAction* ACortar;
    qx::TAction* ABorrar;
    qx::TAction* APegar;
    qx::TAction* ASeleccionarTodo;
    qx::TAction* ADeshacer;
    qx::TAction* ANegrita;
    qx::TAction* AItalica;
    qx::TAction* ASubrayado;
    qx::TAction* AFuente;
    qx::TAction* AIzquierda;
    qx::TAction* ACentrado;
    qx::TAction* ADerecha;

    void SetDataSource(qx::DataSource* Source) override;
    void SetDataField(int Index, const QString& Name) override;

    // The link's editing state and data reach the frame here.
    void StateChanged();
    void DataChanged();
    // Formatting of the editor's text (the typing format while empty, else the selection).
    void ComboBox1Change();
    void ComboBox2Change();
    void SetStyle(qx::TAction* Action, bool On);
    void ApplyFont(const QFont& Font);
    // Runs the font dialog for AFuente; the test hook replaces it.
    std::function<bool(QFont& Font)> OnChooseFont;

protected:
    void DBRichEdit1Change();
    void DBRichEdit1KeyDown(int& Key, Qt::KeyboardModifiers Shift);
    void RefreshFormatControls();
    void MergeFormat(const QTextCharFormat& Format);

    std::unique_ptr<qx::FieldLink> FDataLink;
    bool FLastEscape = false;

private:
    void buildActions();
    void buildToolBar();
    void buildMenu();
    // A new text starts with DefaultFont while its switch is on.
    void applyDefaultFont();
    bool destroying_ = false;
    bool FShownEmpty = false;  // RichEdit1 cleared for a null field and not written since
};
