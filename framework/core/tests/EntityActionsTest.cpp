/*
 * The cases pin down which statement texts count as read-only, what the seven action specs hold,
 * and when an action is enabled. For enablement, stateOf builds an EntityActionState from a
 * statement set, a data state and two flags, and EntityActionEnabled judges it together with the
 * action's present state. That present state is the answer for actions that do not depend on the
 * data set, so wherever the function must decide by itself the cases pass the opposite of what
 * they expect.
 */
#include "framework/core/EntityActions.h"

#include <gtest/gtest.h>

using namespace qx;

TEST(EntityActions, ReadOnlyOnlyWhenAllThreeArePlaceholders)
{
    struct Case {
        const char *ins, *mod, *del;
        bool readOnly;
    } cases[] = {
        {"NOINSERT", "NOUPDATE", "NODELETE", true},
        {"  NOINSERT\n", "\r\nNOUPDATE  ", "\tNODELETE\n\n", true},
        {"INSERT INTO T VALUES (:A)", "NOUPDATE", "NODELETE", false},
        {"NOINSERT", "UPDATE T SET A=:A", "NODELETE", false},
        {"NOINSERT", "NOUPDATE", "DELETE FROM T", false},
        {"noinsert", "NOUPDATE", "NODELETE", false},  // the placeholders are exact
        {"", "", "", false},
    };
    // Surrounding blanks and line breaks are ignored, and one real statement is enough to make the
    // set writable. Empty texts are not placeholders, so three of them answer false.
    for (const Case& c : cases)
        EXPECT_EQ(IsReadOnlyStatements(c.ins, c.mod, c.del), c.readOnly)
            << c.ins << " / " << c.mod << " / " << c.del;
}

TEST(EntityActions, TableHoldsCaptionsHintsAndShortcuts)
{
    const auto& t = EntityActionTable();
    ASSERT_EQ(t.size(), 7);
    const char* names[] = {"ABorrar", "AModificar", "AAgregar", "AAceptar", "ACancelar", "AOrdenar", "AImprimir"};
    const char* shortcuts[] = {"Ctrl+B", "Ctrl+M", "Ctrl+A", "Ctrl+F4", "Ctrl+F5", "Ctrl+F6", "Ctrl+F9"};
    for (int i = 0; i < 7; ++i) {
        EXPECT_STREQ(t[i].name, names[i]);
        EXPECT_EQ(t[i].shortCut.toString(QKeySequence::PortableText), QString::fromLatin1(shortcuts[i])) << names[i];
        // The first three images run against the table order: ABorrar at 0 has image 2, AModificar
        // has 1 and AAgregar at 2 has 0. From AAceptar on, image and position are equal.
        EXPECT_EQ(t[i].imageIndex, i == 3 ? 3 : i == 4 ? 4 : i == 0 ? 2 : i == 1 ? 1 : i == 2 ? 0 : i);
    }
    const EntityActionSpec* aceptar = FindEntityActionSpec("AAceptar");
    ASSERT_TRUE(aceptar);
    EXPECT_EQ(QString::fromUtf8(aceptar->caption), "&Aceptar");
    EXPECT_EQ(QString::fromUtf8(aceptar->hint), "Confirmar los cambios");
    EXPECT_FALSE(aceptar->startsEnabled);
    ASSERT_EQ(aceptar->secondary.size(), 2);
    EXPECT_EQ(aceptar->secondary[0].toString(QKeySequence::PortableText), "Alt+A");
    // Ctrl+A is also the main shortcut of AAgregar. The enablement rows below never expect both
    // actions enabled at once.
    EXPECT_EQ(aceptar->secondary[1].toString(QKeySequence::PortableText), "Ctrl+A");
    const EntityActionSpec* cancelar = FindEntityActionSpec("ACancelar");
    EXPECT_EQ(cancelar->secondary[1].toString(QKeySequence::PortableText), "Ctrl+C");
    EXPECT_FALSE(cancelar->startsEnabled);
    const EntityActionSpec* imprimir = FindEntityActionSpec("AImprimir");
    EXPECT_FALSE(imprimir->startsVisible);
    EXPECT_EQ(imprimir->secondary[0].toString(QKeySequence::PortableText), "Ctrl+I");
    EXPECT_EQ(QString::fromUtf8(FindEntityActionSpec("AOrdenar")->hint),
              "Campos por los cuales pueden ordenarse los datos");
}

namespace {

enum class St { Browse, Edit, Insert, Inactive };
enum class Stmts { Real, ReadOnly, NoInsertOnly };

// Leaves invalidCount, requiredNull and hasDataSet at their defaults. Inactive sets neither
// browsing nor editing, which must switch all five data actions off. readOnly is set by hand, not
// computed from the texts, so the two have to be kept in step.
EntityActionState stateOf(Stmts stmts, St st, bool empty, bool inserted)
{
    EntityActionState s;
    s.browsing = st == St::Browse;
    s.editing = st == St::Edit || st == St::Insert;
    s.empty = empty;
    s.currentInserted = inserted;
    switch (stmts) {
    case Stmts::Real:
        s.insertSql = "INSERT INTO T (A) VALUES (:A)";
        s.modifySql = "UPDATE T SET A = :A WHERE A = :OLD_A";
        s.deleteSql = "DELETE FROM T WHERE A = :OLD_A";
        break;
    case Stmts::ReadOnly:
        s.insertSql = " NOINSERT\n";
        s.modifySql = "NOUPDATE ";
        s.deleteSql = "\nNODELETE";
        s.readOnly = true;
        break;
    case Stmts::NoInsertOnly:
        // One placeholder out of three does not make the set read-only; it only blocks Agregar.
        s.insertSql = "NOINSERT";
        s.modifySql = "UPDATE T SET A = :A WHERE A = :OLD_A";
        s.deleteSql = "DELETE FROM T WHERE A = :OLD_A";
        break;
    }
    return s;
}

}  // namespace

TEST(EntityActions, EnablementByStatementsAndState)
{
    using K = EntityActionKind;
    struct Case {
        Stmts stmts;
        St st;
        // inserted decides the read-only browsing rows: without it only Agregar is enabled, with
        // it the current record may also be changed or deleted.
        bool empty, inserted;
        // Borrar, Modificar, Agregar, Aceptar, Cancelar
        bool expected[5];
    } cases[] = {
        {Stmts::Real, St::Browse, false, false, {true, true, true, false, false}},
        {Stmts::Real, St::Browse, true, false, {false, false, true, false, false}},
        {Stmts::Real, St::Edit, false, false, {false, false, false, true, true}},
        {Stmts::Real, St::Insert, true, false, {false, false, false, true, true}},
        {Stmts::Real, St::Inactive, true, false, {false, false, false, false, false}},
        {Stmts::ReadOnly, St::Browse, false, false, {false, false, true, false, false}},
        {Stmts::ReadOnly, St::Browse, false, true, {true, true, true, false, false}},
        {Stmts::ReadOnly, St::Edit, false, true, {false, false, false, true, true}},
        {Stmts::NoInsertOnly, St::Browse, false, false, {true, true, false, false, false}},
        {Stmts::NoInsertOnly, St::Browse, true, false, {false, false, false, false, false}},
        {Stmts::NoInsertOnly, St::Edit, false, false, {false, false, false, true, true}},
    };
    const K kinds[] = {K::Borrar, K::Modificar, K::Agregar, K::Aceptar, K::Cancelar};
    const char* names[] = {"Borrar", "Modificar", "Agregar", "Aceptar", "Cancelar"};
    int row = 0;
    for (const Case& c : cases) {
        const EntityActionState s = stateOf(c.stmts, c.st, c.empty, c.inserted);
        // Row 0 expects Borrar to be true and passes false, so merely echoing the present state
        // would fail.
        for (int k = 0; k < 5; ++k)
            EXPECT_EQ(EntityActionEnabled(kinds[k], s, !c.expected[k]), c.expected[k])
                << "row " << row << " action " << names[k];
        ++row;
    }
}

TEST(EntityActions, AceptarWaitsForValidContentAndNonDataSetActionsKeepTheirState)
{
    EntityActionState s = stateOf(Stmts::Real, St::Edit, false, false);
    EXPECT_TRUE(EntityActionEnabled(EntityActionKind::Aceptar, s, false));
    s.invalidCount = 1;
    EXPECT_FALSE(EntityActionEnabled(EntityActionKind::Aceptar, s, true));
    s.invalidCount = 0;
    s.requiredNull = true;
    EXPECT_FALSE(EntityActionEnabled(EntityActionKind::Aceptar, s, true));
    EXPECT_TRUE(EntityActionEnabled(EntityActionKind::Cancelar, s, false));

    // Without a data set even Cancelar goes off, although its present state is true. Ordenar and
    // Imprimir give back what was passed, true and false.
    s.hasDataSet = false;
    EXPECT_FALSE(EntityActionEnabled(EntityActionKind::Cancelar, s, true));
    EXPECT_TRUE(EntityActionEnabled(EntityActionKind::Ordenar, s, true));
    EXPECT_FALSE(EntityActionEnabled(EntityActionKind::Imprimir, s, false));
}
