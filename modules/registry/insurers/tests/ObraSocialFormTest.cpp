// The insurers' windows offscreen beside the patients' and providers' windows: the parent
// windows show the links of their current row, their child windows show the parent's name and
// the insurer's notes, and the insurers' own window has no child windows of the links.
#include "modules/registry/insurers/tests/ObraSocialFixture.h"

#include "modules/registry/insurers/UFObraSocial.h"
#include "modules/registry/insurers/UFObraSocialPaciente.h"
#include "modules/registry/insurers/UFObraSocialPrestador.h"
#include "modules/registry/pacientes/UFPaciente.h"
#include "modules/registry/prestadores/UFPrestador.h"

#include "framework/core/UDEGrid.h"
#include "framework/frames/UDEDBRichEditFrame.h"
#include "framework/views/UDEFormBroker.h"

#include "platform/ui/DBControls.h"

#include <QApplication>
#include <QFrame>
#include <QTest>
#include <QTextEdit>

using namespace qx;
using namespace insurers_test;

namespace {

// Every test gets a fresh form broker holding the five window classes, plus the same link rows.
// window() builds a top-level window by class name and childWindow() opens one under it through
// the parent's action; the tests then move a parent's cursor and check what both windows show.
class ObraSocialWindows : public ObraSocialFixture {
protected:
    TDEFormBroker forms;
    // The broker that was current before SetUp, kept so that TearDown can put it back.
    TDEFormBroker* previousForms = nullptr;

    void SetUp() override
    {
        ObraSocialFixture::SetUp();
        previousForms = SetFormBroker(&forms);
        forms.SetPrefStore(&prefs);
        forms.addClass(TPacienteForm::StaticClass());
        forms.addClass(TPrestadorForm::StaticClass());
        forms.addClass(TObraSocialPacienteForm::StaticClass());
        forms.addClass(TObraSocialPrestadorForm::StaticClass());
        forms.addClass(TObraSocialForm::StaticClass());
        // The record counts and texts in the tests rest on these rows: patient 1 has insurers 10
        // and 20, patient 2 has 30, provider 100 has 20 and provider 200 has 10.
        link(1, 10, "1234-5");
        link(1, 20, "77");
        link(2, 30, "A-9");
        linkProvider(100, 20, "10%");
        linkProvider(200, 10, "$ 500");
    }
    void TearDown() override
    {
        // forms is a member and dies with the fixture, so it must not stay the current broker. If
        // the saved pointer is itself &forms, null is installed instead of restoring it.
        SetFormBroker(previousForms == &forms ? nullptr : previousForms);
        ObraSocialFixture::TearDown();
    }

    // Builds a main window by its class name and gives the caller ownership. A failed cast records
    // a failure and returns null without ending the test, so callers assert the result before
    // using it.
    template <class W>
    std::unique_ptr<W> window(const char* clase, TDataEntity* e)
    {
        std::unique_ptr<TDEBaseForm> f = forms.getForm(QString::fromLatin1(clase), TEntityType::etMain);
        auto* w = dynamic_cast<W*>(f.get());
        EXPECT_TRUE(w) << clase;
        if (!w) return nullptr;
        // Ownership moves to out only once the cast has succeeded; on a mismatch f still holds the
        // form and destroys it.
        f.release();
        std::unique_ptr<W> out(w);
        out->SetPrefSave(&prefs);
        out->SetDataEntity(e);
        out->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(out.get()));
        QApplication::processEvents();
        return out;
    }
    // The child window of a parent window, shown through its action.
    template <class W>
    W* childWindow(TDEBaseForm& parent, const char* clase)
    {
        // Both the action and the window are looked up by class name on the parent. A missing
        // action returns null early, since Execute needs an object; the tests never delete the
        // pointer they get back.
        TAction* a = parent.getChildFormAction(QString::fromLatin1(clase));
        EXPECT_TRUE(a) << clase;
        if (!a) return nullptr;
        a->Execute();
        QApplication::processEvents();
        auto* w = dynamic_cast<W*>(parent.getChildForm(QString::fromLatin1(clase)));
        EXPECT_TRUE(w && w->isVisible()) << clase;
        return w;
    }
    // Field names in grid order, so comparing the list checks the order of the columns as well as
    // which ones are there.
    static QStringList columns(TDEGrid* g)
    {
        QStringList out;
        for (int i = 0; i < g->ColumnCount(); ++i) out << g->Columns(i).FieldName();
        return out;
    }
    // Trimming lets an insurer without notes compare equal to "" even if the editor's plain text
    // holds only white space.
    static QString notes(TObraSocialPacienteForm* w) { return w->Parts.ObsGenerales->RichEdit1->toPlainText().trimmed(); }
};

}  // namespace

TEST_F(ObraSocialWindows, PatientWindowShowsItsInsurersAndTheirWindowFollowsThePatient)
{
    TEntidadPaciente* p = paciente();
    auto w = window<TPacienteForm>("Paciente", p);
    ASSERT_TRUE(w);
    TRelatedDataEntity* obras = p->GetObraSocial();
    ASSERT_TRUE(obras);
    EXPECT_EQ(obras->ClaseEntidad(), "ObraSocialPaciente");
    EXPECT_TRUE(w->DEGrid2->isVisible());
    EXPECT_EQ(w->DEGrid2->DataEntity(), obras);
    EXPECT_EQ(w->DEGrid2->Action(), w->getChildFormAction(QStringLiteral("ObraSocialPaciente")));
    // Moving the patients' cursor is what selects the links: DNI 1 must leave two rows in obras
    // without the test reopening it.
    ASSERT_TRUE(p->Query->Locate(QStringLiteral("DNI"), 1));
    QApplication::processEvents();
    ASSERT_EQ(obras->Query->RecordCount(), 2);
    ASSERT_TRUE(obras->Query->Locate(QStringLiteral("OSOCIAL"), 10));
    EXPECT_EQ(F(obras, "Descripcion").AsString(), "OSEP");

    auto* hijo = childWindow<TObraSocialPacienteForm>(*w, "ObraSocialPaciente");
    ASSERT_TRUE(hijo);
    EXPECT_EQ(hijo->DataEntity(), obras);
    EXPECT_EQ(hijo->windowTitle(), "Obras Sociales Paciente");
    EXPECT_EQ(hijo->property("HelpFile").toString(), "insurers.hlp");
    EXPECT_EQ(hijo->property("HelpContext").toInt(), 130);
    EXPECT_EQ(columns(hijo->DEGrid1), QStringList({"Descripcion", "SOCIO"}));
    // The name comes from the patient's own source while the grid and notes follow the links, so
    // the two halves of the window depend on different cursors.
    EXPECT_EQ(hijo->Parts.Nombre->GetDataSource(), p->Source.get());
    EXPECT_EQ(hijo->Parts.Nombre->text(), "Acosta, Eva");
    EXPECT_EQ(hijo->Parts.ObsGenerales->Label1->text(), "Observaciones generales");
    ASSERT_TRUE(obras->Query->Locate(QStringLiteral("OSOCIAL"), 10));
    QApplication::processEvents();
    EXPECT_EQ(notes(hijo), "Cubre ortodoncia");
    // Insurer 20 shows no notes. Going there from 10 proves that the previous text is cleared and
    // not left on the screen.
    ASSERT_TRUE(obras->Query->Locate(QStringLiteral("OSOCIAL"), 20));
    QApplication::processEvents();
    EXPECT_EQ(notes(hijo), "");

    // Another patient: the grid, the name and the notes follow.
    ASSERT_TRUE(p->Query->Locate(QStringLiteral("DNI"), 2));
    QApplication::processEvents();
    EXPECT_EQ(hijo->Parts.Nombre->text(), "Benítez, Juan");
    ASSERT_EQ(obras->Query->RecordCount(), 1);
    EXPECT_EQ(F(obras, "Descripcion").AsString(), "OSDE");
    EXPECT_EQ(notes(hijo), "Autorizar por fax");

    // A link added in the child window belongs to the current patient.
    ASSERT_TRUE(obras->AAgregar->Execute());
    // Only the insurer is filled in. The patient has to come from the parent's current row, DNI 2,
    // which is why the list below gains "2:10" while patient 1's links stay as they were.
    F(obras, "OSOCIAL").SetAsInteger(10);
    ASSERT_TRUE(obras->AAceptar->Execute());
    EXPECT_TRUE(problems().isEmpty()) << problems().join(" | ").toStdString();
    EXPECT_EQ(links(), QStringList({"1:10", "1:20", "2:10", "2:30"}));
    hijo->grab().save(QDir(qEnvironmentVariable("QX_TEST_TMP")).filePath("obrasocialpaciente.png"));
    // The window lets go of the entity before w is destroyed at the end of the test.
    w->SetDataEntity(nullptr);
}

TEST_F(ObraSocialWindows, ProviderWindowShowsItsInsurersAndTheirWindowNamesTheProvider)
{
    TEntidadPrestador* pr = prestador();
    auto w = window<TPrestadorForm>("Prestador", pr);
    ASSERT_TRUE(w);
    TRelatedDataEntity* obras = pr->GetObraSocial();
    ASSERT_TRUE(obras);
    // isHidden looks at the panel's own state, whereas isVisible would also need its ancestors to
    // be showing.
    EXPECT_FALSE(w->PanelOSocial->isHidden());
    EXPECT_EQ(w->DEGridOSocial->DataEntity(), obras);
    EXPECT_EQ(w->DEGridOSocial->Action(), w->getChildFormAction(QStringLiteral("ObraSocialPrestador")));
    ASSERT_TRUE(pr->Query->Locate(QStringLiteral("DNI"), 200));
    QApplication::processEvents();
    ASSERT_EQ(obras->Query->RecordCount(), 1);
    EXPECT_EQ(F(obras, "Descripcion").AsString(), "OSEP");
    EXPECT_EQ(F(obras, "Coseguro").AsString(), "$ 500");

    auto* hijo = childWindow<TObraSocialPrestadorForm>(*w, "ObraSocialPrestador");
    ASSERT_TRUE(hijo);
    EXPECT_EQ(hijo->windowTitle(), "Obras Sociales Prestador");
    EXPECT_EQ(hijo->property("HelpContext").toInt(), 130);
    EXPECT_EQ(columns(hijo->DEGrid1), QStringList{"Descripcion"});
    EXPECT_EQ(hijo->Parts.Nombre->text(), "Sosa, Raúl");
    // The provider was already on DNI 200 when the child window opened, so name and notes must be
    // filled on opening. The move to DNI 100 below then checks that they follow, ending at insurer
    // 20, "PAMI".
    EXPECT_EQ(hijo->Parts.ObsGenerales->RichEdit1->toPlainText().trimmed(), "Cubre ortodoncia");
    ASSERT_TRUE(pr->Query->Locate(QStringLiteral("DNI"), 100));
    QApplication::processEvents();
    EXPECT_EQ(hijo->Parts.Nombre->text(), "Ibáñez, Laura");
    EXPECT_EQ(F(obras, "Descripcion").AsString(), "PAMI");
    w->SetDataEntity(nullptr);
}

TEST_F(ObraSocialWindows, InsurersWindowHasNoChildWindowsOfTheLinks)
{
    TDataEntity* e = entity("ObraSocial");
    auto w = window<TObraSocialForm>("ObraSocial", e);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->windowTitle(), "Obras Sociales");
    EXPECT_EQ(w->property("HelpFile").toString(), "insurers.hlp");
    EXPECT_EQ(w->property("HelpContext").toInt(), 120);
    EXPECT_EQ(columns(w->DEGrid1), QStringList({"CODIGO", "DESCRIPCION"}));
    // The links hang under the insurer only for its cascades: they are filtered by their
    // patient or provider, never by the insurer.
    EXPECT_EQ(w->ChildFormCount(), 0);
    // SetUp registered the link's form class in the broker, so a null action here means that
    // registration alone does not make it a child window of the insurers.
    EXPECT_EQ(w->getChildFormAction(QStringLiteral("ObraSocialPaciente")), nullptr);
    w->SetDataEntity(nullptr);
}

// Goes without window(), because the name control has to be checked before the links have a
// parent. f keeps ownership throughout and w is only a typed view of it.
TEST_F(ObraSocialWindows, LinkWindowWithoutParentNamesNobodyUntilItHasOne)
{
    auto* links = qobject_cast<TRelatedDataEntity*>(broker.getEntity(QStringLiteral("ObraSocialPaciente"), TEntityType::etMain));
    ASSERT_TRUE(links);
    std::unique_ptr<TDEBaseForm> f = forms.getForm(QStringLiteral("ObraSocialPaciente"), TEntityType::etMain);
    auto* w = dynamic_cast<TObraSocialPacienteForm*>(f.get());
    ASSERT_TRUE(w);
    w->SetDataEntity(links);
    EXPECT_EQ(w->Parts.Nombre->GetDataSource(), nullptr);
    EXPECT_EQ(w->Parts.Nombre->text(), "");

    TEntidadPaciente* p = paciente();
    ASSERT_TRUE(p->Query->Locate(QStringLiteral("DNI"), 2));
    // The parent arrives after the window already has its entity, so the name control must pick up
    // the patient's source at this point and not just in SetDataEntity.
    links->SetFilterParent(p);
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    QApplication::processEvents();
    EXPECT_EQ(w->Parts.Nombre->GetDataSource(), p->Source.get());
    EXPECT_EQ(w->Parts.Nombre->text(), "Benítez, Juan");
    w->SetDataEntity(nullptr);
    // Taking the entity away must also drop the patient's source, or the control would keep
    // pointing at a parent it no longer belongs to.
    EXPECT_EQ(w->Parts.Nombre->GetDataSource(), nullptr);
}
