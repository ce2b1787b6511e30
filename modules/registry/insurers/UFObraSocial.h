#pragma once
// TObraSocialForm: the health insurers' window, a top-level entry of the main menu; its grid
// and edit area are the generated ones.

#include "framework/views/UDEBaseForm.h"

class TDEDBRichEditFrame;
namespace qx {
class TDBText;
}

class TObraSocialForm : public TDEBaseForm {
    Q_OBJECT
    QX_FORM_CLASS(TObraSocialForm, TDEBaseForm)

public:
    static QString ClaseEntidad() { return QStringLiteral("ObraSocial"); }
    static QString HelpFile() { return QStringLiteral("insurers.hlp"); }
    static int HelpContext() { return 120; }

protected:
    void initialize() override;
};

namespace qx::insurers {

// What both link windows add to their edit area: the parent's name centred at the top and the
// linked insurer's general notes at the bottom.
struct LinkWindowParts {
    TDBText* Nombre = nullptr;
    TDEDBRichEditFrame* ObsGenerales = nullptr;

    void Build(TDEBaseForm& Form, const QString& Caption, int HelpContext);
    // After the window's own binding: the notes follow the entity, the name its parent (none
    // without entity or parent).
    void Bind(TDataEntity* Entity);
    // When the window shows: the name takes the parent's data when it has none yet.
    void BindIfUnbound(TDataEntity* Entity);
};

}  // namespace qx::insurers
