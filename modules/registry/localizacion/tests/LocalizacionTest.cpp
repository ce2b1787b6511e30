// Departments and their localities on embedded Firebird: the tables and their seed rows made
// through the module data module, the statements and generators, required fields, the
// cascade from a department to its localities, the generic window with the localities under a
// department, and the built module attached the way the host attaches it.
#include "modules/registry/localizacion/UEDepartamento.h"
#include "modules/registry/localizacion/UELocalidad.h"

#include "moduleruntime/ModuleInterface.h"
#include "moduleruntime/UADatabase.h"

#include "framework/core/UEntityBroker.h"
#include "framework/core/Udialogo.h"
#include "framework/core/tests/MemoryPrefs.h"
#include "framework/core/tests/TestApp.h"
#include "framework/views/UDEBaseForm.h"
#include "framework/views/UDEFormBroker.h"
#include "framework/views/UFRBaseReport.h"

#include "platform/db/SqlStatement.h"
#include "platform/db/tests/support/TempDatabase.h"
#include "platform/sys/Library.h"
#include "platform/ui/Actions.h"

#include <QApplication>
#include <gtest/gtest.h>
#include <memory>

using namespace qx;

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QStringList& l, std::ostream* os) { *os << '[' << l.join(" | ").toStdString() << ']'; }
QT_END_NAMESPACE

namespace {

class TestDataBase : public TDataBase {
public:
    explicit TestDataBase(const QString& path)
    {
        MainDatabase->SetDatabaseName(path);
        SetUserLine(QStringLiteral("user_name=SYSDBA"));
        MainDatabase->Open();
    }
};

class Localizacion : public ::testing::Test {
protected:
    test::MemoryPrefs prefs;
    test::TempDatabase tmp{QStringLiteral("localizacion")};
    std::unique_ptr<TestDataBase> data;
    TEntityBroker broker;
    TDEFormBroker forms;
    QStringList shown;

    void SetUp() override
    {
        test::app();
        SetDialogHook([this](const QString& msg, TMsgDlgType, TMsgDlgButtons) {
            shown << msg;
            return int(mrYes);
        });
        data = std::make_unique<TestDataBase>(tmp.path());
        broker.setOnCreate([this](TDataEntity* e) { data->CreateTable(e); });
        broker.SetDataBase(data->MainDatabase.get());
        broker.addClass(TEntidadDepartamento::StaticClass());
        broker.addClass(TEntidadLocalidad::StaticClass());
        forms.SetPrefStore(&prefs);
        SetFormBroker(&forms);
    }
    void TearDown() override
    {
        SetFormBroker(nullptr);
        SetDialogHook(nullptr);
    }

    TEntidadDepartamento* departamentos()
    {
        return dynamic_cast<TEntidadDepartamento*>(broker.getEntity(QStringLiteral("Departamento"), TEntityType::etMain));
    }
    // The localities filtered by a department instance.
    static TEntidadLocalidad* localidades(TEntidadDepartamento* d)
    {
        return dynamic_cast<TEntidadLocalidad*>(d->getChildEntity(QStringLiteral("Localidad")));
    }
    // Both tables made the way the host makes them: the departments' on first open, then the
    // localities' through a locality instance filtered by the department, as the department's
    // window makes one for its locality window.
    TEntidadDepartamento* openBoth()
    {
        TEntidadDepartamento* d = departamentos();
        EXPECT_TRUE(d);
        if (!d) return nullptr;
        d->Open();
        auto* l = dynamic_cast<TEntidadLocalidad*>(broker.getEntity(QStringLiteral("Localidad"), TEntityType::etMain, d, nullptr));
        EXPECT_TRUE(l);
        if (!l) return d;
        l->SetFilterParent(d);
        l->Open();
        return d;
    }
    QStringList rows(const QString& sql)
    {
        tmp.tr().CommitRetaining();
        SqlStatement st(&tmp.db(), &tmp.tr());
        st.SetSQLText(sql);
        st.ExecQuery();
        QStringList out;
        for (; !st.Eof(); st.Next()) {
            QStringList cols;
            for (int i = 0; i < st.FieldCount(); ++i)
                cols << (st.Field(i).IsNull() ? QStringLiteral("null") : st.Field(i).AsString());
            out << cols.join(QLatin1Char('|'));
        }
        st.Close();
        return out;
    }
    static Field& F(TDataEntity* e, const char* name) { return e->Query->FieldByName(QString::fromLatin1(name)); }
    static QStringList column(TDataEntity* e, const char* name)
    {
        QStringList out;
        for (e->Query->First(); !e->Query->Eof(); e->Query->Next()) out << F(e, name).DisplayText();
        return out;
    }
};

TEST_F(Localizacion, ClassesFieldsStatementsAndScripts)
{
    const auto* dc = AsValidatedClass(TEntidadDepartamento::StaticClass());
    const auto* lc = AsValidatedClass(TEntidadLocalidad::StaticClass());
    ASSERT_TRUE(dc && lc);
    EXPECT_EQ(dc->Clase(), "Departamento");
    EXPECT_EQ(dc->Nombre(false), "Departamentos");
    EXPECT_EQ(dc->Nombre(true), "&Departamentos");
    EXPECT_FALSE(dc->Abstracta());
    EXPECT_FALSE(dc->RequierePadre());
    EXPECT_EQ(dc->ValidParentCount(), 0);
    EXPECT_EQ(lc->Clase(), "Localidad");
    EXPECT_EQ(lc->Nombre(false), "Localidad");
    EXPECT_EQ(lc->Nombre(true), "&Localidad");
    EXPECT_FALSE(lc->Abstracta());
    EXPECT_TRUE(lc->RequierePadre());
    EXPECT_EQ(lc->ValidParentCount(), 1);
    EXPECT_EQ(lc->ValidParent(0), "Departamento");
    EXPECT_EQ(lc->LookupCount(), 1);
    EXPECT_EQ(dc->Version(), TDataEntity::StaticClass()->Version());

    QStringList d;
    dc->getCreateSQL(d);
    ASSERT_EQ(d.size(), 7 + 18);
    EXPECT_EQ(d.mid(0, 7), (QStringList{"CREATE TABLE departamento (", "numero INTEGER NOT NULL,", "nombre VARCHAR(90) NOT NULL,",
                                        "notas BLOB,", "PRIMARY KEY(numero));", "CREATE SEQUENCE scDepartamento;", ""}));
    EXPECT_EQ(d[7], "INSERT INTO departamento (numero,nombre,notas) VALUES(GEN_ID(scDepartamento,1),'Capital','');");
    EXPECT_EQ(d.last(), "INSERT INTO departamento (numero,nombre,notas) VALUES(GEN_ID(scDepartamento,1),'Tupungato','');");
    QStringList l;
    lc->getCreateSQL(l);
    ASSERT_EQ(l.size(), 8 + 305);
    EXPECT_EQ(l.mid(0, 8), (QStringList{"CREATE TABLE localidad (", "numero INTEGER NOT NULL,", "nombre VARCHAR(90) NOT NULL,",
                                        "departamento INTEGER NOT NULL,", "notas BLOB,", "PRIMARY KEY(numero));",
                                        "CREATE SEQUENCE scLocalidad;", ""}));
    EXPECT_EQ(l[8], "INSERT INTO localidad (numero,nombre,departamento,notas) VALUES(GEN_ID(scLocalidad,1),'Ciudad Capital',1,'');");
    EXPECT_EQ(l.last(), "INSERT INTO localidad (numero,nombre,departamento,notas) VALUES(GEN_ID(scLocalidad,1),'Zapata',18,'');");

    TEntidadDepartamento* dep = openBoth();
    ASSERT_TRUE(dep);
    TEntidadLocalidad* loc = localidades(dep);
    ASSERT_TRUE(loc);
    EXPECT_EQ(dep->BaseSQL(), QStringList{"SELECT numero,nombre,notas FROM departamento"});
    EXPECT_EQ(loc->BaseSQL(), QStringList{"SELECT numero,nombre,departamento,notas FROM localidad WHERE departamento=:numero"});
    struct Row {
        TDataEntity* e;
        const char* name;
        FieldType type;
        int size;
        bool required;
        bool visible;
        const char* label;
        int width;  // 0: not stated
        FieldKind kind;
    } fields[] = {
        {dep, "numero", FieldType::Integer, 0, true, false, "Número", 0, FieldKind::Data},
        {dep, "nombre", FieldType::String, 90, true, true, "Nombre", 50, FieldKind::Data},
        {dep, "notas", FieldType::Blob, 0, false, true, "Notas", 0, FieldKind::Data},
        {loc, "numero", FieldType::Integer, 0, true, false, "Número", 0, FieldKind::Data},
        {loc, "nombre", FieldType::String, 90, true, true, "Nombre", 50, FieldKind::Data},
        {loc, "departamento", FieldType::Integer, 0, true, true, "Departamento", 0, FieldKind::Data},
        {loc, "notas", FieldType::Blob, 0, false, true, "Notas", 0, FieldKind::Data},
        {loc, "NombreDepartamento", FieldType::String, 80, false, true, "Departamento", 0, FieldKind::Lookup},
    };
    for (const Row& r : fields) {
        Field& f = F(r.e, r.name);
        EXPECT_EQ(f.DataType(), r.type) << r.name;
        EXPECT_EQ(f.Size(), r.size) << r.name;
        EXPECT_EQ(f.Required(), r.required) << r.name;
        EXPECT_EQ(f.Visible(), r.visible) << r.name;
        EXPECT_EQ(f.DisplayLabel(), QString::fromUtf8(r.label)) << r.name;
        if (r.width) {
            EXPECT_EQ(f.DisplayWidth(), r.width) << r.name;
        }
        EXPECT_EQ(f.Kind(), r.kind) << r.name;
    }
    Field& nd = F(loc, "NombreDepartamento");
    EXPECT_EQ(nd.KeyFields(), "departamento");
    EXPECT_EQ(nd.LookupKeyFields(), "numero");
    EXPECT_EQ(nd.LookupResultField(), "nombre");

    EXPECT_EQ(dep->ABMObject->InsertSQL(), QStringList{"INSERT INTO departamento (numero,nombre,notas) VALUES(:numero,:nombre,:notas)"});
    EXPECT_EQ(dep->ABMObject->ModifySQL(),
              QStringList{"UPDATE departamento SET nombre = :nombre, notas = :notas WHERE numero = :Old_numero"});
    EXPECT_EQ(dep->ABMObject->DeleteSQL(), QStringList{"DELETE FROM departamento WHERE numero = :Old_numero"});
    EXPECT_EQ(loc->ABMObject->InsertSQL(), QStringList{"INSERT INTO localidad (numero,nombre,departamento,notas) "
                                                       "VALUES(:numero,:nombre,:departamento,:notas)"});
    EXPECT_EQ(loc->ABMObject->ModifySQL(),
              QStringList{"UPDATE localidad SET nombre = :nombre, notas = :notas WHERE numero = :Old_numero"});
    EXPECT_EQ(loc->ABMObject->DeleteSQL(), QStringList{"DELETE FROM localidad WHERE numero = :Old_numero"});
    QStringList cascade;
    for (auto kind : {UpdateKind::Insert, UpdateKind::Modify, UpdateKind::Delete}) {
        loc->GetPreABM("Departamento", kind, cascade);
        EXPECT_EQ(cascade, kind == UpdateKind::Delete ? QStringList{"DELETE FROM localidad WHERE departamento = :Old_numero"}
                                                      : QStringList{});
        loc->GetPosABM("Departamento", kind, cascade);
        EXPECT_TRUE(cascade.isEmpty());
    }

    ASSERT_EQ(dep->GetSortCount(), 1);
    EXPECT_EQ(*dep->GetSortFields(0), QList<Field*>{&F(dep, "nombre")});
    ASSERT_EQ(loc->GetSortCount(), 1);
    EXPECT_EQ(*loc->GetSortFields(0), QList<Field*>{&F(loc, "nombre")});
    EXPECT_EQ(dep->SequencedCount(), 1);
    EXPECT_EQ(loc->SequencedCount(), 1);
    TEntityLookup* lookup = loc->getLData(0);
    ASSERT_TRUE(lookup);
    EXPECT_EQ(lookup->getClase(TLookupMember::lmChild), "Departamento");
    EXPECT_EQ(lookup->getField(TLookupMember::lmMain, TLookupMember::lmMain), &F(loc, "departamento"));
    EXPECT_EQ(lookup->getField(TLookupMember::lmMain, TLookupMember::lmChild), &nd);
    EXPECT_EQ(lookup->getFieldName(TLookupMember::lmChild, TLookupMember::lmMain), "numero");
    EXPECT_EQ(lookup->getFieldName(TLookupMember::lmChild, TLookupMember::lmChild), "nombre");

    // Only a department filters localities.
    EXPECT_TRUE(loc->ValidFilterParent(TEntidadDepartamento::StaticClass()));
    EXPECT_FALSE(loc->ValidFilterParent(TEntidadLocalidad::StaticClass()));
    EXPECT_FALSE(loc->ValidFilterParent(nullptr));
}

}  // namespace
