// The study windows offscreen on embedded Firebird: made by the form broker, the kind as radio
// buttons with the level's own choices, the print check box, the parent's name on the element
// windows and the grid of the next level, which follows the bound row and opens the elements'
// window; edits through the controls reach the table.
#include "modules/clinical/estudios/tests/EstudioFixture.h"

#include "modules/clinical/estudios/UFEstudio.h"
#include "modules/clinical/estudios/UFEstudioHijo.h"
#include "modules/clinical/estudios/UFEstudioNieto.h"

#include "framework/core/UDEGrid.h"
#include "framework/frames/UDECheckBoxFrame.h"
#include "framework/frames/UDEDBEditFrame.h"
#include "framework/frames/UDERadioGroupFrame.h"
#include "framework/views/UDEFormBroker.h"

#include "platform/ui/Actions.h"
#include "platform/ui/DBControls.h"

#include <QApplication>
#include <QFrame>
#include <QRadioButton>
#include <QTest>

using namespace qx;
using namespace estudios_test;

namespace {

class EstudioWindow : public EstudioFixture {
protected:
    // As a member of the derived class it is destroyed before the entity broker and the database
    // in the base fixture.
    TDEFormBroker forms;

    void SetUp() override
    {
        EstudioFixture::SetUp();
        forms.SetPrefStore(&prefs);
        // Registers the member as the form broker in use. TearDown has to undo this, because the
        // object dies with the fixture.
        SetFormBroker(&forms);
        forms.addClass(TEstudioForm::StaticClass());
        forms.addClass(THijoEstudioForm::StaticClass());
        forms.addClass(TNietoEstudioForm::StaticClass());
        withClasses();
        createTable();
        hemograma();
        row(5, "Glucemia", 3, 0);
        // hemograma() and the row above use numbers 1 to 5, so a row added through a window must
        // get 6.
        tmp.exec("SET GENERATOR scEstudio TO 5");
    }
    void TearDown() override
    {
        // Cleared before the base teardown and before forms is destroyed, so that no later code
        // reaches a broker that is gone.
        SetFormBroker(nullptr);
        EstudioFixture::TearDown();
    }
    // Makes a window by class name, binds it to e and shows it. The caller owns the result and
    // must destroy it before the entity broker goes; a window of another type gives a failed check
    // and null.
    template <class W>
    std::unique_ptr<W> window(const char* clase, TDataEntity* e)
    {
        auto f = forms.getForm(QString::fromLatin1(clase), TEntityType::etMain);
        auto* w = dynamic_cast<W*>(f.get());
        EXPECT_TRUE(w) << clase;
        if (!w) return nullptr;
        // Ownership is given up only once the cast has succeeded. On the early return above, f
        // still owns the form and deletes it.
        f.release();
        std::unique_ptr<W> out(w);
        out->SetDataEntity(e);
        out->show();
        // Focus and mouse events need an exposed window, and the pending events are then processed
        // so that the controls show the bound row.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(out.get()));
        QApplication::processEvents();
        return out;
    }
    // Captions come in button order, the same order as Values(), so the two lists can be read as
    // pairs.
    static QStringList captions(TDERadioGroupFrame* f)
    {
        QStringList out;
        for (QRadioButton* b : f->DBRadioGroup1->Buttons()) out << b->text();
        return out;
    }
};

TEST_F(EstudioWindow, StudyWindowShowsKindPrintAndTheElementsOfTheRow)
{
    TEntidadEstudio* e = estudios();
    auto w = window<TEstudioForm>("Estudio", e);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->Clase(), "Estudio");
    EXPECT_EQ(captions(w->DERadioGroupFrame1), (QStringList{"Cuantitativo", "Cualitativo", "Múltiple"}));
    // Paired by position with the captions: Cuantitativo stores 3, Cualitativo 0 and Múltiple 1.
    // Reordering one list alone would save the wrong kind.
    EXPECT_EQ(w->DERadioGroupFrame1->DBRadioGroup1->Values(), (QStringList{"3", "0", "1"}));
    EXPECT_EQ(w->DERadioGroupFrame1->getDataField(0), "tipo");
    EXPECT_EQ(w->DECheckBoxFrame1->getDataField(0), "imprimir");
    EXPECT_EQ(w->DECheckBoxFrame1->DBCheckBox1->ValueChecked, "1");
    EXPECT_EQ(w->DECheckBoxFrame1->DBCheckBox1->ValueUnchecked, "0");
    // The name and the detail are generated; the number and the parent are hidden.
    EXPECT_TRUE(w->findChild<TDEFrame*>(QStringLiteral("DEFramenombre")));
    EXPECT_TRUE(w->findChild<TDEFrame*>(QStringLiteral("DEFramenotas")));
    EXPECT_FALSE(w->findChild<TDEFrame*>(QStringLiteral("DEFramenumero")));
    EXPECT_FALSE(w->findChild<TDEFrame*>(QStringLiteral("DEFramepadre")));

    TDEGrid* grid = w->Hijos.Grid;
    ASSERT_EQ(grid->ColumnCount(), 1);
    EXPECT_EQ(grid->Columns(0).FieldName(), "nombre");
    EXPECT_EQ(grid->Columns(0).TitleCaption(), "Elemento");
    EXPECT_FALSE(w->Hijos.Panel->isHidden());
    ASSERT_TRUE(e->Hijos());
    // The grid must show the very instance that the study owns, not another entity of the same
    // class, because that instance is the one bound to the current study.
    EXPECT_EQ(grid->DataEntity(), e->Hijos());
    EXPECT_EQ(grid->GetDataSource(), e->Hijos()->Source.get());
    ASSERT_TRUE(grid->Action());
    EXPECT_EQ(grid->Action(), w->getChildFormAction("HijoEstudio"));

    // The grid follows the study shown.
    EXPECT_EQ(w->DEGrid1->model()->rowCount(), 2);
    // Study 1 has elements 2 and 3, so the grid shows two rows; study 5 has none and the grid must
    // empty. Events are processed after each move so that the controls catch up.
    ASSERT_TRUE(e->Query->Locate("numero", Variant(1)));
    QApplication::processEvents();
    EXPECT_EQ(grid->model()->rowCount(), 2);
    EXPECT_EQ(w->DERadioGroupFrame1->DBRadioGroup1->Value(), "1");
    ASSERT_TRUE(e->Query->Locate("numero", Variant(5)));
    QApplication::processEvents();
    EXPECT_EQ(grid->model()->rowCount(), 0);
    EXPECT_EQ(w->DERadioGroupFrame1->DBRadioGroup1->Value(), "3");
    EXPECT_EQ(w->DECheckBoxFrame1->DBCheckBox1->checkState(), Qt::Checked);

    // Editing through the controls.
    ASSERT_TRUE(e->AModificar->Execute());
    // Button 1 is Cualitativo, which stores 0. The check box was found checked just above, so one
    // click turns it to 0 and the saved pair is 0:0.
    QTest::mouseClick(w->DERadioGroupFrame1->DBRadioGroup1->Buttons().at(1), Qt::LeftButton);
    w->DECheckBoxFrame1->DBCheckBox1->click();
    ASSERT_TRUE(e->AAceptar->Execute());
    EXPECT_FALSE(e->LastApplyFailed()) << messages.join(" | ").toStdString();
    EXPECT_EQ(tmp.column("SELECT tipo || ':' || imprimir FROM Estudio WHERE numero = 5"), QStringList{"0:0"});

    // The grid's action opens the elements' window on the study's elements.
    ASSERT_TRUE(e->Query->Locate("numero", Variant(1)));
    QApplication::processEvents();
    grid->Action()->Update();
    ASSERT_TRUE(grid->Action()->Execute());
    QApplication::processEvents();
    auto* child = dynamic_cast<THijoEstudioForm*>(w->getChildForm("HijoEstudio"));
    ASSERT_TRUE(child);
    EXPECT_TRUE(child->isVisible());
    ASSERT_TRUE(child->DataEntity());
    EXPECT_EQ(child->DataEntity()->Query->RecordCount(), 2);
    EXPECT_EQ(child->DBTNombrePadre->text(), "Hemograma");

    // Unbound: the grid hidden and empty.
    w->SetDataEntity(nullptr);
    EXPECT_TRUE(w->Hijos.Panel->isHidden());
    EXPECT_EQ(grid->DataEntity(), nullptr);
    EXPECT_EQ(grid->Action(), nullptr);
}

TEST_F(EstudioWindow, ElementWindowsNameTheParentAndOfferTheirLevelsKinds)
{
    TEntidadEstudio* e = estudios();
    ASSERT_TRUE(e->Query->Locate("numero", Variant(1)));
    auto* h = dynamic_cast<TEntidadEstudioHijo*>(broker.getEntity(QStringLiteral("HijoEstudio"), TEntityType::etMain, e, nullptr));
    ASSERT_TRUE(h);
    // This is a separate main instance and not the child bound to e, so it needs its own filter
    // parent, set before it is opened.
    h->SetFilterParent(e);
    h->Open();
    auto w = window<THijoEstudioForm>("HijoEstudio", h);
    ASSERT_TRUE(w);
    EXPECT_EQ(captions(w->DERadioGroupFrame1), (QStringList{"Cuantitativo", "Cualitativo", "Agrupador"}));
    // The third choice here stores 2, the kind that grouped elements require of their parent,
    // where the study window offers 1.
    EXPECT_EQ(w->DERadioGroupFrame1->DBRadioGroup1->Values(), (QStringList{"3", "0", "2"}));
    EXPECT_EQ(w->DEFramenombre->getDataField(0), "nombre");
    EXPECT_EQ(w->DBTNombrePadre->DataField(), "NombrePadre");
    EXPECT_EQ(w->DBTNombrePadre->GetDataSource(), h->Source.get());
    // The alignment also carries vertical flags, so it is masked before the horizontal part is
    // compared.
    EXPECT_EQ(w->DBTNombrePadre->alignment() & Qt::AlignHCenter, Qt::AlignHCenter);
    EXPECT_EQ(w->DBTNombrePadre->text(), "Hemograma");
    EXPECT_EQ(w->DEGrid1->model()->rowCount(), 2);
    // Element 3 holds the single grouped element 4, so the inner grid must show one row.
    ASSERT_TRUE(h->Query->Locate("numero", Variant(3)));
    QApplication::processEvents();
    ASSERT_TRUE(h->Hijos());
    EXPECT_EQ(w->Hijos.Grid->DataEntity(), h->Hijos());
    EXPECT_EQ(w->Hijos.Grid->Columns(0).TitleCaption(), "Elemento");
    EXPECT_EQ(w->Hijos.Grid->model()->rowCount(), 1);
    EXPECT_EQ(w->Hijos.Grid->Action(), w->getChildFormAction("NietoEstudio"));

    // A new element through the window: kind 0, printed, under the study.
    ASSERT_TRUE(h->AAgregar->Execute());
    EXPECT_EQ(w->DERadioGroupFrame1->DBRadioGroup1->Value(), "0");
    // Typed keys go to the focused control, so the window is activated and the edit focused before
    // the name is typed.
    w->activateWindow();
    w->DEFramenombre->DBEdit1->setFocus();
    QApplication::processEvents();
    QTest::keyClicks(w->DEFramenombre->DBEdit1, "Plaquetas");
    QApplication::processEvents();
    // Leaving the edit writes the name to the row.
    w->DECheckBoxFrame1->DBCheckBox1->setFocus();
    QApplication::processEvents();
    ASSERT_TRUE(h->AAceptar->Execute()) << messages.join(" | ").toStdString();
    // The kind, parent and print values were never touched in the window, so 0:1:1 after the name
    // shows the new-row values reaching the table.
    EXPECT_EQ(tmp.column("SELECT nombre || ':' || tipo || ':' || padre || ':' || imprimir FROM Estudio WHERE numero = 6"),
              QStringList{"Plaquetas:0:1:1"});
    // The window lets go of the entity before the broker takes it back, so that no control is left
    // pointing at a released entity.
    w->SetDataEntity(nullptr);
    broker.releaseEntity(h);

    auto* n = dynamic_cast<TEntidadEstudioNieto*>(broker.getEntity(QStringLiteral("NietoEstudio"), TEntityType::etMain));
    ASSERT_TRUE(n);
    auto wn = window<TNietoEstudioForm>("NietoEstudio", n);
    ASSERT_TRUE(wn);
    // The last level has no grouping choice, in keeping with its having no level below; for the
    // same reason the window has no inner grid.
    EXPECT_EQ(captions(wn->DERadioGroupFrame1), (QStringList{"Cuantitativo", "Cualitativo"}));
    EXPECT_EQ(wn->DERadioGroupFrame1->DBRadioGroup1->Values(), (QStringList{"3", "0"}));
    EXPECT_EQ(wn->DBTNombrePadre->GetDataSource(), n->Source.get());
    EXPECT_EQ(wn->DEFramenombre->getDataField(0), "nombre");
    EXPECT_FALSE(wn->findChild<TDEGrid*>(QStringLiteral("DEGridHijos")));
    wn->SetDataEntity(nullptr);
}

}  // namespace
