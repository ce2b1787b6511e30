// Providers on embedded Firebird: the table made from the entity's script, the statements,
// required fields, the full name and the appointment length, the cascades from a work
// schedule ("Horario", registered here since no module has one yet) and the window with and
// without the insurers module.
#include "modules/registry/prestadores/UEPrestador.h"
#include "modules/registry/prestadores/UFPrestador.h"

#include "moduleruntime/UADatabase.h"

#include "framework/core/UDEGrid.h"
#include "framework/core/UEntityBroker.h"
#include "framework/core/Udialogo.h"
#include "framework/core/tests/TestApp.h"
#include "framework/frames/UDEDBEditFrame.h"
#include "framework/frames/UDEFrame.h"
#include "framework/views/UDEFormBroker.h"

#include "platform/db/Database.h"
#include "platform/db/SqlStatement.h"
#include "platform/db/Transaction.h"
#include "platform/db/tests/support/TempDatabase.h"
#include "platform/ui/Actions.h"
#include "platform/ui/DBControls.h"

#include <QApplication>
#include <QFrame>
#include <QTest>
#include <gtest/gtest.h>

using namespace qx;

// GoogleTest finds PrintTo through the namespace of the argument's type, so these overloads must
// stand where QString is declared. The macros open that namespace when Qt is built with one and
// otherwise expand to nothing.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
// The bar between entries keeps their boundaries visible when a list comparison fails.
inline void PrintTo(const QStringList& l, std::ostream* os) { *os << '[' << l.join(" | ").toStdString() << ']'; }
QT_END_NAMESPACE

namespace {

// A work schedule: what providers need of it (Codigo, Descripcion).
class TEntidadHorario : public TValidatedDataEntity {
    QX_ENTITY_CLASS(TEntidadHorario, TValidatedDataEntity)
public:
    static QString Clase() { return QStringLiteral("Horario"); }
    static QString Nombre(bool) { return QStringLiteral("Horarios"); }
    static bool Abstracta() { return false; }

protected:
    void initialize() override
    {
        TValidatedDataEntity::initialize();
        Query->SQL() = {QStringLiteral("SELECT CODIGO, DESCRIPCION FROM HORARIO")};
        Query->CreateField(QStringLiteral("CODIGO"), FieldType::Integer).SetRequired(true);
        Query->CreateField(QStringLiteral("DESCRIPCION"), FieldType::String, 60);
        ABMObject->InsertSQL() = {QStringLiteral("INSERT INTO HORARIO (CODIGO, DESCRIPCION) VALUES (:CODIGO, :DESCRIPCION)")};
        // OLD_CODIGO finds the row, so the code itself can be edited. The provider cascade relies
        // on the same pair of old and new code.
        ABMObject->ModifySQL() = {
            QStringLiteral("UPDATE HORARIO SET CODIGO = :CODIGO, DESCRIPCION = :DESCRIPCION WHERE CODIGO = :OLD_CODIGO")};
        ABMObject->DeleteSQL() = {QStringLiteral("DELETE FROM HORARIO WHERE CODIGO = :OLD_CODIGO")};
    }
};

// The insurers a provider works with, as the insurers module would give them.
class TEntidadOSPrestador : public TValidatedDataEntity {
    QX_ENTITY_CLASS(TEntidadOSPrestador, TValidatedDataEntity)
public:
    static QString Clase() { return QStringLiteral("ObraSocialPrestador"); }
    static QString Nombre(bool) { return QStringLiteral("Obras sociales del prestador"); }
    static bool Abstracta() { return false; }
    static int ValidParentCount() { return 1; }
    static QString ValidParent(int i) { return i == 0 ? QStringLiteral("Prestador") : QString(); }
    // Lets a provider entity act as the parent that filters these rows; a null class or any other
    // class is refused.
    bool ValidFilterParent(const EntityClass* c) override { return c && c->Clase() == QLatin1String("Prestador"); }

protected:
    void initialize() override
    {
        TValidatedDataEntity::initialize();
        // DNI is not a field of this query: its value comes from the provider entity that is the
        // parent, so the result holds the insurers of the provider it stands on.
        Query->SQL() = {QStringLiteral("SELECT PRESTADOR, DESCRIPCION, COSEGURO FROM ROSP WHERE PRESTADOR = :DNI")};
        Query->CreateField(QStringLiteral("PRESTADOR"), FieldType::Integer);
        Query->CreateField(QStringLiteral("DESCRIPCION"), FieldType::String, 60);
        Query->CreateField(QStringLiteral("COSEGURO"), FieldType::Float);
    }
};

}  // namespace

// The unnamed namespace is closed before these macros and opened again after them, so that they
// expand at global scope as in the module's own sources. The two classes remain visible here.
QX_DEFINE_ENTITY_CLASS(TEntidadHorario)
QX_DEFINE_ENTITY_CLASS(TEntidadOSPrestador)

namespace {

// The module data module on the test's database, for the table-creation step.
class Db : public TDataBase {
public:
    // Opens a connection of its own to the test's database file. Once it is open, further calls
    // return at once, so creating a second table would reuse it; the path and user have to be set
    // before Open.
    void attach(const QString& path)
    {
        if (MainDatabase->Connected()) return;
        MainDatabase->SetDatabaseName(path);
        SetUserLine(QStringLiteral("user_name=SYSDBA"));
        MainDatabase->Open();
    }
    // Supplies no connection data, since attach sets the path and user itself.
    bool GetDBData(bool) override { return false; }
};

// GoogleTest builds a new fixture for each test, so every test starts with its own database,
// brokers and empty message list. Members are destroyed in reverse order, which keeps the database
// alive until the brokers that work on it are gone.
class Prestadores : public ::testing::Test {
protected:
    test::TempDatabase tmp{QStringLiteral("prestadores")};
    Db data;
    TEntityBroker broker;
    TDEFormBroker forms;
    QStringList shown;

    void SetUp() override
    {
        // Qt needs its application object before any widget is created, so this comes first.
        test::app();
        // Answers yes to each dialog and keeps its text. The tests run without a user and
        // afterwards check in shown what was asked, or that nothing was.
        SetDialogHook([this](const QString& msg, TMsgDlgType, TMsgDlgButtons) {
            shown << msg;
            return int(mrYes);
        });
        broker.SetDataBase(&tmp.db());
        // The host's table-creation step, on the database the entities use.
        broker.setOnCreate([this](TDataEntity* e) {
            // Reached when an entity is opened and its table is missing. The full script then runs
            // through TDataBase, indexes included, unlike in createTable.
            data.attach(tmp.path());
            data.CreateTable(e);
        });
        // Only the provider class is registered here. A test that needs schedules or insurers adds
        // that class itself, which is how the cases with and without the other module differ.
        broker.addClass(TEntidadPrestador::StaticClass());
        SetFormBroker(&forms);
        forms.addClass(TPrestadorForm::StaticClass());
    }
    // The form broker pointer and the dialog hook are global but refer to this fixture, so both
    // are withdrawn before its members are destroyed.
    void TearDown() override
    {
        SetFormBroker(nullptr);
        SetDialogHook(nullptr);
    }

    // The cast gives nullptr when the broker has no such entity or returns another type.
    TEntidadPrestador* prestadores(TEntityType use = TEntityType::etMain)
    {
        return dynamic_cast<TEntidadPrestador*>(broker.getEntity(QStringLiteral("Prestador"), use));
    }
    // Makes the table ahead of the entity, so opening the entity finds it and asks no question.
    void createTable() { tmp.exec(script()); }
    static QString script()
    {
        QStringList l;
        TEntidadPrestador::getCreateSQL(l);
        // Keeps the script up to the entry that closes the table and leaves the indexes out: that
        // entry has index 9, so 10 of the 12 are joined. chopped(1) drops the final semicolon,
        // leaving one bare statement for exec. The text searched for must equal the entry exactly,
        // since no match gives -1 and hence an empty list.
        return l.mid(0, l.indexOf(QStringLiteral("PRIMARY KEY(DNI));")) + 1).join(QLatin1Char('\n')).chopped(1);
    }
    // Reads the table past the entity, in a transaction of its own. Firebird does not show a
    // transaction the uncommitted changes of another, so what appears here has really been stored
    // and is not just held in the entity's query.
    QStringList rows(const QString& sql)
    {
        Transaction tr(&tmp.db());
        tr.StartTransaction();
        SqlStatement st(&tmp.db(), &tr);
        st.SetSQLText(sql);
        st.ExecQuery();
        QStringList out;
        for (; !st.Eof(); st.Next()) {
            QStringList cols;
            // A null column is written as "null" to tell it from an empty text. Each row becomes
            // one string, such as "20111222,Pérez", which keeps the expected values short.
            for (int i = 0; i < st.FieldCount(); ++i) cols << (st.Field(i).IsNull() ? QStringLiteral("null") : st.Field(i).AsString().trimmed());
            out << cols.join(QLatin1Char(','));
        }
        return out;
    }
    static Field& F(TDataEntity* e, const char* name) { return e->Query->FieldByName(QString::fromLatin1(name)); }
    // Adds a provider through the entity, so required fields and InsertSQL are exercised as well.
    // The licence number is derived from dni, 20111222 giving "M-20111222"; passing
    // Variant::Null() leaves the length empty.
    static void insert(TDataEntity* e, int dni, const char* apellido, const char* nombre, const Variant& horario = Variant(0),
                       const Variant& dur = Variant(30))
    {
        e->Query->Append();
        F(e, "DNI").SetAsInteger(dni);
        F(e, "APELLIDO").SetAsString(QString::fromUtf8(apellido));
        F(e, "NOMBRE").SetAsString(QString::fromUtf8(nombre));
        F(e, "MATRICULA").SetAsString(QStringLiteral("M-%1").arg(dni));
        F(e, "HORARIO").SetValue(horario);
        F(e, "DURTURNO").SetValue(dur);
        e->Query->Post();
    }
};

// Checks the descriptive side of the entity literally: class data, script, fields, statements,
// cascades, sort groups and lookup. A deliberate change to any of these texts has to be repeated
// here.
TEST_F(Prestadores, DescribesItsClassFieldsAndStatements)
{
    const auto* c = TEntidadPrestador::StaticClass();
    EXPECT_EQ(c->Clase(), "Prestador");
    EXPECT_EQ(c->Nombre(false), "Prestadores");
    EXPECT_EQ(c->Nombre(true), "Presta&dores");
    EXPECT_FALSE(c->Abstracta());
    EXPECT_EQ(c->LookupCount(), 1);
    const ValidatedEntityClass* v = AsValidatedClass(c);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->ValidParentCount(), 1);
    EXPECT_EQ(v->ValidParent(0), "Horario");
    EXPECT_EQ(v->ValidParent(1), "");
    // A valid parent, yet a top-level entry of the main menu.
    EXPECT_FALSE(v->RequierePadre());
    // The framework's static function must give the same answer when it is handed the class
    // record.
    EXPECT_FALSE(TValidatedDataEntity::RequierePadre(c));

    QStringList l;
    c->getCreateSQL(l);
    // The whole list is compared, so this also shows that the base class adds no entries of its
    // own.
    EXPECT_EQ(l, (QStringList{"CREATE TABLE Prestador (", "DNI INTEGER NOT NULL,", "Apellido VARCHAR(60) NOT NULL,",
                              "Nombre VARCHAR(60) NOT NULL,", "Matricula VARCHAR(40) NOT NULL,", "Domicilio VARCHAR(180),",
                              "Telefono VARCHAR(120),", "Horario INTEGER,", "DurTurno INTEGER,", "PRIMARY KEY(DNI));",
                              "CREATE INDEX ixPrestador_Apellido ON Prestador (Apellido,Nombre);",
                              "CREATE INDEX ixPrestador_Matricula ON Prestador (Matricula);"}));

    createTable();
    TEntidadPrestador* e = prestadores();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->BaseSQL(), QStringList{"select DNI, APELLIDO, NOMBRE, MATRICULA, DOMICILIO, TELEFONO, HORARIO, DURTURNO from PRESTADOR"});
    // One row for each field made by addField. display and edit are the raw format strings, not
    // formatted values; the lookup field NombreHorario is checked separately below.
    struct Row {
        const char* name;
        FieldType type;
        int size;
        bool required;
        const char* label;
        int width;
        const char* display;
        const char* edit;
        FieldKind kind;
    } fields[] = {
        {"DNI", FieldType::Integer, 0, true, "D.N.I.", 14, ",#########0", "#############0", FieldKind::Data},
        {"APELLIDO", FieldType::String, 60, true, "Apellido", 30, "", "", FieldKind::Data},
        {"NOMBRE", FieldType::String, 60, true, "Nombre", 30, "", "", FieldKind::Data},
        {"MATRICULA", FieldType::String, 40, true, "Matrícula", 15, "", "", FieldKind::Data},
        {"DOMICILIO", FieldType::String, 180, false, "Domicilio", 80, "", "", FieldKind::Data},
        {"TELEFONO", FieldType::String, 120, false, "Teléfono", 40, "", "", FieldKind::Data},
        {"HORARIO", FieldType::Integer, 0, false, "Horario", 6, "", "", FieldKind::Data},
        {"DURTURNO", FieldType::Integer, 0, false, "Duración turno", 15, "##0 minutos", "099 minutos", FieldKind::Data},
        {"NombreCompleto", FieldType::String, 120, false, "Nombre", 60, "", "", FieldKind::Calculated},
    };
    for (const Row& r : fields) {
        Field& f = F(e, r.name);
        EXPECT_EQ(f.FieldName(), QString::fromLatin1(r.name));
        EXPECT_EQ(f.DataType(), r.type) << r.name;
        EXPECT_EQ(f.Size(), r.size) << r.name;
        EXPECT_EQ(f.Required(), r.required) << r.name;
        // Labels contain accents and the source is UTF-8, so they are converted differently from
        // the plain ASCII names and formats.
        EXPECT_EQ(f.DisplayLabel(), QString::fromUtf8(r.label)) << r.name;
        EXPECT_EQ(f.DisplayWidth(), r.width) << r.name;
        EXPECT_EQ(f.DisplayFormat(), QString::fromLatin1(r.display)) << r.name;
        EXPECT_EQ(f.EditFormat(), QString::fromLatin1(r.edit)) << r.name;
        EXPECT_EQ(f.Kind(), r.kind) << r.name;
    }
    // Without a "Horario" class the lookup has nothing to show.
    Field& horario = F(e, "NombreHorario");
    EXPECT_EQ(horario.Size(), 60);
    EXPECT_TRUE(horario.LookupCache());

    // The write statements are set in Validate rather than initialize, so they are read only after
    // the entity has been opened.
    e->Open();
    EXPECT_EQ(e->ABMObject->ModifySQL(),
              QStringList{"UPDATE Prestador SET  Apellido = :Apellido,Nombre = :Nombre, Domicilio = :Domicilio, DNI = :DNI, "
                          "Matricula = :Matricula, Telefono =:Telefono, Horario=:Horario,DurTurno=:DurTurno WHERE DNI=:Old_DNI"});
    EXPECT_EQ(e->ABMObject->InsertSQL(),
              QStringList{"INSERT INTO Prestador (DNI,Apellido,Nombre,Matricula,Domicilio,Telefono,DurTurno,Horario) "
                          "VALUES(:DNI,:Apellido,:Nombre,:Matricula,:Domicilio,:Telefono,:DurTurno,:Horario)"});
    EXPECT_EQ(e->ABMObject->DeleteSQL(), QStringList{"DELETE FROM Prestador WHERE DNI = :Old_DNI"});
    // The statement comes back as the separate pieces that were registered, including the blank in
    // front of the first "Horario".
    QStringList cascade;
    e->GetPreABM("Horario", UpdateKind::Delete, cascade);
    EXPECT_EQ(cascade, (QStringList{"UPDATE Prestador SET", " Horario = 0 WHERE Horario = :Old_Codigo"}));
    e->GetPosABM("Horario", UpdateKind::Modify, cascade);
    EXPECT_EQ(cascade, (QStringList{"UPDATE Prestador SET", "Horario = :Codigo WHERE Horario = :Old_Codigo"}));
    // Checks the combinations that must have no cascade: only Delete has one beforehand and only
    // Modify one afterwards. The same list is reused, so each call must also clear what the
    // previous one left in it.
    for (auto kind : {UpdateKind::Insert, UpdateKind::Modify, UpdateKind::Delete}) {
        e->GetPreABM("Horario", kind, cascade);
        EXPECT_EQ(cascade.isEmpty(), kind != UpdateKind::Delete);
        e->GetPosABM("Horario", kind, cascade);
        EXPECT_EQ(cascade.isEmpty(), kind != UpdateKind::Modify);
    }

    // Sort groups: D.N.I.; surname then name. The full name splits over both.
    ASSERT_EQ(e->GetSortCount(), 2);
    // Compares addresses: the sort groups must hold the query's own Field objects, not copies with
    // equal names.
    EXPECT_EQ(*e->GetSortFields(0), QList<Field*>{&F(e, "DNI")});
    EXPECT_EQ(*e->GetSortFields(1), (QList<Field*>{&F(e, "APELLIDO"), &F(e, "NOMBRE")}));
    ASSERT_TRUE(e->Divisibles());
    EXPECT_EQ(*e->Divisibles(), (QStringList{"NombreCompleto", "Apellido", "Nombre"}));
    // The first argument picks the side, lmMain for the provider and lmChild for the schedule; the
    // second picks the key or the text shown. HORARIO thus pairs with Codigo, and NombreHorario
    // with Descripcion.
    TEntityLookup* lookup = e->getLData(0);
    ASSERT_TRUE(lookup);
    EXPECT_EQ(lookup->getClase(TLookupMember::lmChild), "Horario");
    EXPECT_EQ(lookup->getField(TLookupMember::lmMain, TLookupMember::lmMain), &F(e, "HORARIO"));
    EXPECT_EQ(lookup->getField(TLookupMember::lmMain, TLookupMember::lmChild), &horario);
    EXPECT_EQ(lookup->getFieldName(TLookupMember::lmChild, TLookupMember::lmMain), "Codigo");
    EXPECT_EQ(lookup->getFieldName(TLookupMember::lmChild, TLookupMember::lmChild), "Descripcion");
}

// Does not call createTable, so the first Open has to go through the creation step set up in the
// fixture.
TEST_F(Prestadores, MakesItsTableOnFirstOpenAndWritesThroughItsStatements)
{
    TEntidadPrestador* e = prestadores();
    ASSERT_TRUE(e);
    e->Open();
    ASSERT_TRUE(e->Active());
    // Creating the table asks exactly one question, which names the entity by its plural; the hook
    // answers yes.
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].contains("Prestadores")) << shown[0].toStdString();
    EXPECT_TRUE(e->TableExists());
    // Firebird stores unquoted names in upper case and pads its system name columns, hence the
    // capitals and the TRIM. The prefix keeps the primary key's index out of the result. Finding
    // both indexes shows that the script ran to its end.
    EXPECT_EQ(rows("SELECT TRIM(RDB$INDEX_NAME) FROM RDB$INDICES WHERE RDB$RELATION_NAME = 'PRESTADOR' "
                   "AND RDB$INDEX_NAME STARTING WITH 'IXPRESTADOR' ORDER BY 1"),
              (QStringList{"IXPRESTADOR_APELLIDO", "IXPRESTADOR_MATRICULA"}));

    // One provider with a length and one without, to show that null is stored as null and not as
    // 0.
    insert(e, 20111222, "Pérez", "Ana María", Variant(0), Variant(30));
    insert(e, 30111222, "Gómez", "Luis", Variant(0), Variant::Null());
    EXPECT_EQ(rows("SELECT DNI, APELLIDO, NOMBRE, MATRICULA, DOMICILIO, TELEFONO, HORARIO, DURTURNO FROM PRESTADOR ORDER BY DNI"),
              (QStringList{"20111222,Pérez,Ana María,M-20111222,null,null,0,30", "30111222,Gómez,Luis,M-30111222,null,null,0,null"}));

    // Modify, the key included.
    ASSERT_TRUE(e->Query->Locate("DNI", Variant(20111222)));
    e->Query->Edit();
    // Changing the key makes the update depend on Old_DNI: the row is found by 20111222 and ends
    // up as 20111223.
    F(e, "DNI").SetAsInteger(20111223);
    F(e, "TELEFONO").SetAsString("261 4000000");
    // SetText takes the path of typed input through OnSetText, while the setters above assign
    // values directly.
    F(e, "DURTURNO").SetText("45");
    e->Query->Post();
    // The limit of 30000000 leaves out the second provider, whose number is 30111222.
    EXPECT_EQ(rows("SELECT DNI, TELEFONO, DURTURNO FROM PRESTADOR WHERE DNI < 30000000"), QStringList{"20111223,261 4000000,45"});

    ASSERT_TRUE(e->Query->Locate("DNI", Variant(30111222)));
    e->Query->Delete();
    EXPECT_EQ(rows("SELECT DNI FROM PRESTADOR"), QStringList{"20111223"});

    // A second start finds the table and asks nothing.
    shown.clear();
    // The list was emptied just before because it still held the creation question; whatever
    // appears from here on comes from the second opening.
    e->Close();
    e->Open();
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_EQ(e->Query->RecordCount(), 1);
}

TEST_F(Prestadores, RefusesEmptyRequiredFields)
{
    createTable();
    TEntidadPrestador* e = prestadores();
    e->Open();
    // Pairs each required field with its display label, because the message names the label and
    // not the column.
    const std::pair<const char*, const char*> required[] = {
        {"DNI", "D.N.I."}, {"APELLIDO", "Apellido"}, {"NOMBRE", "Nombre"}, {"MATRICULA", "Matrícula"}};
    // Each round fills in all four fields and then clears one, so exactly one is missing and the
    // message has to name that one.
    for (const auto& [field, label] : required) {
        e->Query->Append();
        F(e, "DNI").SetAsInteger(1);
        F(e, "APELLIDO").SetAsString("A");
        F(e, "NOMBRE").SetAsString("B");
        F(e, "MATRICULA").SetAsString("C");
        F(e, field).Clear();
        shown.clear();
        // The refusal comes in two parts: the text goes through the dialog hook, then Abort leaves
        // Post.
        EXPECT_THROW(e->Query->Post(), Abort) << field;
        EXPECT_EQ(shown, QStringList{QStringLiteral("Debe especificar un contenido para %1").arg(QString::fromUtf8(label))});
        // The record stays in insert state with its values, so it could be corrected and posted
        // again; Cancel discards it before the next round appends another.
        EXPECT_EQ(e->Query->State(), DataSetState::Insert);
        e->Query->Cancel();
    }
    EXPECT_TRUE(rows("SELECT DNI FROM PRESTADOR").isEmpty());
    // Address, telephone and appointment length may stay empty; the schedule starts at 0, none.
    e->Query->Append();
    // HORARIO is not assigned here, so the 0 expected below can only come from the field's default
    // expression.
    F(e, "DNI").SetAsInteger(1);
    F(e, "APELLIDO").SetAsString("A");
    F(e, "NOMBRE").SetAsString("B");
    F(e, "MATRICULA").SetAsString("C");
    shown.clear();
    e->Query->Post();
    EXPECT_TRUE(shown.isEmpty()) << shown.join(" | ").toStdString();
    EXPECT_EQ(rows("SELECT DNI, DOMICILIO, TELEFONO, HORARIO, DURTURNO FROM PRESTADOR"), QStringList{"1,null,null,0,null"});
}

TEST_F(Prestadores, ShowsFullNameDniAndAppointmentLength)
{
    createTable();
    // The values follow the column order of the table script: after the licence number come
    // address, telephone, schedule and length. Plain SQL is used so that the test looks only at
    // how stored values are read.
    tmp.exec("INSERT INTO PRESTADOR VALUES (20111222, 'Pérez', 'Ana María', 'M1', NULL, NULL, 0, 30)");
    tmp.exec("INSERT INTO PRESTADOR VALUES (7000000, 'Gómez', 'Luis', 'M2', NULL, NULL, 0, NULL)");
    tmp.exec("INSERT INTO PRESTADOR VALUES (8000000, 'Sosa', 'Eva', 'M3', NULL, NULL, 0, 5)");
    TEntidadPrestador* e = prestadores();
    e->Open();
    // Each case gives the displayed and the edited form of the same value. The null length must be
    // empty in both, and 5 must show as "5 minutos" without padding.
    struct Case {
        int dni;
        const char* nombre;
        const char* dniShown;
        const char* durShown;
        const char* durEdited;
    } cases[] = {
        {20111222, "Pérez, Ana María", "20.111.222", "30 minutos", "30"},
        {7000000, "Gómez, Luis", "7.000.000", "", ""},
        {8000000, "Sosa, Eva", "8.000.000", "5 minutos", "5"},
    };
    for (const Case& c : cases) {
        // Calculated and formatted values belong to the current record, so the cursor is moved
        // before they are read.
        ASSERT_TRUE(e->Query->Locate("DNI", Variant(c.dni)));
        EXPECT_EQ(F(e, "NombreCompleto").AsString(), QString::fromUtf8(c.nombre));
        EXPECT_EQ(F(e, "DNI").DisplayText(), QString::fromLatin1(c.dniShown));
        EXPECT_EQ(F(e, "DNI").Text(), QString::number(c.dni));
        EXPECT_EQ(F(e, "DURTURNO").DisplayText(), QString::fromLatin1(c.durShown));
        EXPECT_EQ(F(e, "DURTURNO").Text(), QString::fromLatin1(c.durEdited));
    }

    // Editing the length: the number alone, or with the suffix; empty stays null.
    ASSERT_TRUE(e->Query->Locate("DNI", Variant(20111222)));
    // Covers each path of OnSetText: a bare number, a number with the suffix, surrounding blanks
    // and empty text.
    struct Edit {
        const char* typed;
        Variant stored;
    } edits[] = {{"30", Variant(30)}, {"40 minutos", Variant(40)}, {" 15 ", Variant(15)}, {"", Variant::Null()}};
    // The cursor stays on provider 20111222 between rounds, so each round overwrites the previous
    // value. The last one, empty text, has to remove the 15 stored before it.
    for (const Edit& ed : edits) {
        e->Query->Edit();
        F(e, "DURTURNO").SetText(QString::fromLatin1(ed.typed));
        e->Query->Post();
        // Null is spelled as rows() writes it, so one comparison serves both numbers and null.
        EXPECT_EQ(rows("SELECT DURTURNO FROM PRESTADOR WHERE DNI = 20111222"),
                  QStringList{ed.stored.isNull() ? QStringLiteral("null") : ed.stored.toString()})
            << ed.typed;
    }
    // The full name follows an edit once posted.
    e->Query->Edit();
    F(e, "NOMBRE").SetAsString("Ana");
    e->Query->Post();
    EXPECT_EQ(F(e, "NombreCompleto").AsString(), "Pérez, Ana");
}

TEST_F(Prestadores, FollowTheirWorkScheduleWhenOneIsRegistered)
{
    createTable();
    tmp.exec("CREATE TABLE HORARIO (CODIGO INTEGER NOT NULL PRIMARY KEY, DESCRIPCION VARCHAR(60))");
    tmp.exec("INSERT INTO HORARIO VALUES (1, 'Mañana')");
    tmp.exec("INSERT INTO HORARIO VALUES (2, 'Tarde')");
    // Provider 1 has schedule 1, providers 2 and 3 share schedule 2, and provider 4 has none. With
    // this mix the cascades show both who must change and who must not.
    tmp.exec("INSERT INTO PRESTADOR VALUES (1, 'A', 'Uno', 'M1', NULL, NULL, 1, 30)");
    tmp.exec("INSERT INTO PRESTADOR VALUES (2, 'B', 'Dos', 'M2', NULL, NULL, 2, 30)");
    tmp.exec("INSERT INTO PRESTADOR VALUES (3, 'C', 'Tres', 'M3', NULL, NULL, 2, 30)");
    tmp.exec("INSERT INTO PRESTADOR VALUES (4, 'D', 'Cuatro', 'M4', NULL, NULL, 0, 30)");
    // Registered before the provider entity is requested, so the class named by its lookup is
    // there to be found.
    broker.addClass(TEntidadHorario::StaticClass());

    // The schedule's name through the lookup.
    TEntidadPrestador* p = prestadores();
    TDataEntity* schedules = p->getLData(0)->getEntity(TLookupMember::lmChild);
    ASSERT_TRUE(schedules);
    EXPECT_EQ(schedules->ClaseEntidad(), "Horario");
    // The schedules are opened before the providers, so the names are available when the lookup
    // field needs them.
    schedules->Open();
    p->Open();
    ASSERT_TRUE(p->Query->Locate("DNI", Variant(2)));
    EXPECT_EQ(F(p, "NombreHorario").DisplayText(), "Tarde");
    // With the provider entity closed, the changes expected below can only reach PRESTADOR through
    // the cascade statements.
    p->Close();

    auto* h = dynamic_cast<TRelatedDataEntity*>(broker.getEntity(QStringLiteral("Horario"), TEntityType::etMain));
    ASSERT_TRUE(h);
    h->Open();
    ASSERT_TRUE(h->Query->Locate("CODIGO", Variant(2)));
    h->Query->Edit();
    // Changes a code still in use: both providers with schedule 2 must move to 5, while 1 and 0
    // stay as they are.
    F(h, "CODIGO").SetAsInteger(5);
    h->Query->Post();
    EXPECT_EQ(rows("SELECT DNI, HORARIO FROM PRESTADOR ORDER BY DNI"), (QStringList{"1,1", "2,5", "3,5", "4,0"}));

    ASSERT_TRUE(h->Query->Locate("CODIGO", Variant(1)));
    // Deleting schedule 1 leaves its provider in place and sets its HORARIO to 0; the providers
    // with 5 are untouched.
    h->Query->Delete();
    EXPECT_EQ(rows("SELECT DNI, HORARIO FROM PRESTADOR ORDER BY DNI"), (QStringList{"1,0", "2,5", "3,5", "4,0"}));
    EXPECT_EQ(rows("SELECT CODIGO FROM HORARIO"), QStringList{"5"});
    // The single message in the whole test is the delete confirmation, so changing the code asked
    // nothing.
    EXPECT_EQ(shown, QStringList{"¿Desea eliminar permanentemente el elemento?"});
}

TEST_F(Prestadores, WindowWithoutTheInsurersModuleHasNoInsurersPanel)
{
    createTable();
    tmp.exec("INSERT INTO PRESTADOR VALUES (20111222, 'Pérez', 'Ana', 'M1', NULL, NULL, 0, 30)");
    TEntidadPrestador* e = prestadores();
    auto f = forms.getForm(QStringLiteral("Prestador"), TEntityType::etMain);
    // w only points at the form held by f, so f has to live as long as w is used.
    auto* w = dynamic_cast<TPrestadorForm*>(f.get());
    ASSERT_TRUE(w);
    EXPECT_EQ(w->Clase(), "Prestador");
    w->SetDataEntity(e);
    EXPECT_EQ(w->DataEntity(), e);
    EXPECT_EQ(w->windowTitle(), "Prestadores");
    // No insurers class is registered in this test, so the entity has nothing to return and the
    // window takes its hiding branch.
    EXPECT_EQ(e->GetObraSocial(), nullptr);
    EXPECT_TRUE(w->PanelOSocial->isHidden());
    EXPECT_EQ(w->DEGridOSocial->DataEntity(), nullptr);
    EXPECT_EQ(w->DEGridOSocial->Action(), nullptr);
    EXPECT_FALSE(w->DEGridOSocial->OnDblClick);

    // One edit frame per data field; the schedule only once a module gives schedules.
    EXPECT_FALSE(w->findChild<TDEFrame*>(QStringLiteral("DEFrameHORARIO")));
    for (const char* field : {"DNI", "APELLIDO", "NOMBRE", "MATRICULA", "DOMICILIO", "TELEFONO", "DURTURNO"}) {
        auto* frame = w->findChild<TDEFrame*>(QStringLiteral("DEFrame") + QString::fromLatin1(field));
        // The names of the existing frames are gathered only when the assertion fails, since
        // GoogleTest evaluates the streamed message only then.
        ASSERT_TRUE(frame) << field << " " << [&] {
            QStringList n;
            for (auto* fr : w->findChildren<TDEFrame*>()) n << fr->objectName();
            return n.join(',').toStdString();
        }();
        EXPECT_EQ(frame->getDataField(0), QString::fromLatin1(field));
    }
    // The main grid shows the one provider inserted above, so the window has opened the entity as
    // well as bound it.
    EXPECT_EQ(w->DEGrid1->model()->rowCount(), 1);
    // Detaches the entity before the form is destroyed at the end of the test.
    w->SetDataEntity(nullptr);
}

// Follows the length through the real edit control, where gaining focus switches from the display
// text to the edit text.
TEST_F(Prestadores, WindowEditsTheAppointmentLengthAsANumber)
{
    createTable();
    tmp.exec("INSERT INTO PRESTADOR VALUES (20111222, 'Pérez', 'Ana', 'M1', NULL, NULL, 0, 30)");
    TEntidadPrestador* e = prestadores();
    auto f = forms.getForm(QStringLiteral("Prestador"), TEntityType::etMain);
    f->SetDataEntity(e);
    f->show();
    QApplication::processEvents();
    auto* frame = f->findChild<TDEDBEditFrame*>(QStringLiteral("DEFrameDURTURNO"));
    ASSERT_TRUE(frame);
    TDBEdit* edit = frame->DBEdit1;
    // Without focus the control shows the display text, suffix included.
    EXPECT_EQ(edit->text(), "30 minutos");
    // The entity's own action starts the edit, as the user would.
    ASSERT_TRUE(e->AModificar->Execute());
    // A control can take keyboard focus only in the active window, so the window is activated
    // first and the events are processed before focus is checked.
    f->activateWindow();
    edit->setFocus();
    QApplication::processEvents();
    ASSERT_TRUE(edit->hasFocus());
    EXPECT_EQ(edit->text(), "30");
    // Untouched: the value stays 30.
    ASSERT_TRUE(e->AAceptar->Execute());
    EXPECT_EQ(rows("SELECT DURTURNO FROM PRESTADOR"), QStringList{"30"});
    ASSERT_TRUE(e->AModificar->Execute());
    // Selecting all first makes the typed digits replace the old "30" instead of being added to
    // it.
    edit->selectAll();
    QTest::keyClicks(edit, "45");
    EXPECT_EQ(edit->text(), "45");
    ASSERT_TRUE(e->AAceptar->Execute());
    // An empty list shows that neither save led to a complaint about the text.
    EXPECT_TRUE(shown.isEmpty()) << shown.join(" | ").toStdString();
    EXPECT_EQ(rows("SELECT DURTURNO FROM PRESTADOR"), QStringList{"45"});
    f->SetDataEntity(nullptr);
}

TEST_F(Prestadores, WindowShowsTheInsurersWhenTheirModuleIsLoaded)
{
    createTable();
    tmp.exec("CREATE TABLE ROSP (PRESTADOR INTEGER, DESCRIPCION VARCHAR(60), COSEGURO DOUBLE PRECISION)");
    tmp.exec("INSERT INTO PRESTADOR VALUES (20111222, 'Pérez', 'Ana', 'M1', NULL, NULL, 0, 30)");
    tmp.exec("INSERT INTO PRESTADOR VALUES (30111222, 'Gómez', 'Luis', 'M2', NULL, NULL, 0, 30)");
    // The first provider has two insurers and the second only one, so the rows seen in the grid's
    // entity tell which provider is filtering them.
    tmp.exec("INSERT INTO ROSP VALUES (20111222, 'OSEP', 10)");
    tmp.exec("INSERT INTO ROSP VALUES (20111222, 'PAMI', 0)");
    tmp.exec("INSERT INTO ROSP VALUES (30111222, 'OSDE', 5)");
    // Has to come before SetDataEntity, because the window decides there whether to show the
    // panel.
    broker.addClass(TEntidadOSPrestador::StaticClass());
    TEntidadPrestador* e = prestadores();
    auto f = forms.getForm(QStringLiteral("Prestador"), TEntityType::etMain);
    auto* w = dynamic_cast<TPrestadorForm*>(f.get());
    ASSERT_TRUE(w);
    w->SetDataEntity(e);
    TRelatedDataEntity* os = e->GetObraSocial();
    ASSERT_TRUE(os);
    EXPECT_EQ(os->ClaseEntidad(), "ObraSocialPrestador");
    EXPECT_EQ(e->GetObraSocial(), os);  // cached
    // The insurers entity hangs from this very provider entity, which is where its DNI parameter
    // gets its value.
    EXPECT_EQ(os->ParentEntity(), e);
    EXPECT_TRUE(os->GetDoCalcLookups());
    EXPECT_FALSE(w->PanelOSocial->isHidden());
    EXPECT_EQ(w->DEGridOSocial->DataEntity(), os);
    // Both calls must give the same action object, so the grid opens the window the form itself
    // offers for that class.
    EXPECT_EQ(w->DEGridOSocial->Action(), w->getChildFormAction("ObraSocialPrestador"));
    // Nothing in this test opens the insurers, so they are active because the window did it.
    ASSERT_TRUE(os->Active());
    ASSERT_TRUE(e->Query->Locate("DNI", Variant(20111222)));
    EXPECT_EQ(os->Query->RecordCount(), 2);
    // Moving to the other provider must refresh the dependent rows by itself: the two insurers of
    // 20111222 give way to OSDE.
    ASSERT_TRUE(e->Query->Locate("DNI", Variant(30111222)));
    EXPECT_EQ(F(os, "DESCRIPCION").AsString(), "OSDE");
    w->SetDataEntity(nullptr);
}

}  // namespace
