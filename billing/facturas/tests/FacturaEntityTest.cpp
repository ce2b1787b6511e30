// The invoice and item entities on embedded Firebird: tables made and old money columns
// widened, fiscal numbers per type never given twice, the customer's latest type, subtotal and
// total through every item change, an item whose invoice cannot be updated, invoices made from
// other entities, issuing through the generators, and the cascades from the customers.
#include "billing/facturas/tests/FacturaFixture.h"

#include "billing/invoicekit/UConfiguracionFacturas.h"
#include "billing/invoicekit/UGeneradoresFacturas.h"
#include "billing/invoicekit/USeleccionarEmision.h"

#include <QApplication>
#include <QCheckBox>
#include <QListWidget>
#include <QTimer>
#include <stdexcept>

using namespace qx;
using namespace facturas_test;

namespace {

// Receipt-like sources: fields come from whatever SELECT the test gives them.
class TFuente : public TValidatedDataEntity {
    QX_ENTITY_CLASS(TFuente, TValidatedDataEntity)
public:
    static QString Clase() { return QStringLiteral("Fuente"); }
    static bool Abstracta() { return false; }
};
// A source that no item class here names as its parent, so its invoices cannot take lines from
// child items.
class TNota : public TValidatedDataEntity {
    QX_ENTITY_CLASS(TNota, TValidatedDataEntity)
public:
    static QString Clase() { return QStringLiteral("Nota"); }
    static bool Abstracta() { return false; }
};
class TItemFuente : public TValidatedDataEntity {
    QX_ENTITY_CLASS(TItemFuente, TValidatedDataEntity)
public:
    static QString Clase() { return QStringLiteral("ItemFuente"); }
    static bool Abstracta() { return false; }
    // Fuente is the only parent accepted, which makes these rows the lines of a Fuente being
    // invoiced.
    static int ValidParentCount() { return 1; }
    static QString ValidParent(int i) { return i == 0 ? QStringLiteral("Fuente") : QString(); }
    bool ValidFilterParent(const EntityClass* c) override { return c && c->Clase() == QLatin1String("Fuente"); }

protected:
    void initialize() override
    {
        TValidatedDataEntity::initialize();
        // The parameter bears the name of the parent's numero field, which selects the lines of
        // that one source.
        Query->SQL() = {QStringLiteral("SELECT fuente, cantidad, precio FROM ItemFuente WHERE fuente=:numero")};
    }
};

}  // namespace

// Sees every line after the invoice's totals; refuses the article "Rechazado".
class TControlItems : public TBaseDecorator, public IDecoradorItemFactura {
    Q_OBJECT
    Q_INTERFACES(IDecoradorItemFactura)
public:
    // Invokable because the decorator is registered by its meta-object, and Qt can create an
    // object from one only through an invokable constructor.
    Q_INVOKABLE TControlItems() = default;
    QString Clase() override { return QStringLiteral("ControlItems"); }
    void ItemActualizado(DataSet& DataSet) override
    {
        // Noted before the throw, so a refused article also appears in the list.
        vistos() << DataSet.FieldByName(QStringLiteral("articulo")).AsString();
        if (vistos().last() == QLatin1String("Rechazado")) throw std::runtime_error("artículo rechazado");
    }
    // Static because the test registers only the class and never holds the object that gets the
    // calls. It outlives a test, so it must be cleared before use.
    static QStringList& vistos()
    {
        static QStringList v;
        return v;
    }
};

namespace {

// What the fake generators were asked and what they are to answer. It is shared by both classes,
// since the test reaches them only by name; assigning {} resets the counts and the answer.
struct Generador {
    int emisiones = 0;
    int preguntas = 0;
    bool facturada = false;
};
Generador& generador()
{
    static Generador g;
    return g;
}

// A fake generator that issues nothing and only counts. N goes into its names, so Gen0 and Gen1
// can be listed side by side.
template <int N>
class TGenerador : public TDataEntity, public IGeneradorFactura {
public:
    bool Facturar(TDataEntity*) override
    {
        ++generador().emisiones;
        return true;
    }
    // The second argument is ignored, so a call through either overload counts as one issue.
    bool Facturar(TDataEntity* f, TDatoFaltante) override { return Facturar(f); }
    bool Facturada(TDataEntity*) override
    {
        // The count lets a test tell an answer that was kept from one asked for again.
        ++generador().preguntas;
        return generador().facturada;
    }
    QString Descripcion() override { return QStringLiteral("Generador %1").arg(N); }
    QString ClaseEntidad() override { return QStringLiteral("Gen%1").arg(N); }
};
class TGen0 : public TGenerador<0> {
    QX_ENTITY_CLASS(TGen0, TDataEntity)
public:
    static QString Clase() { return QStringLiteral("Gen0"); }
    static bool Abstracta() { return false; }
};
class TGen1 : public TGenerador<1> {
    QX_ENTITY_CLASS(TGen1, TDataEntity)
public:
    static QString Clase() { return QStringLiteral("Gen1"); }
    static bool Abstracta() { return false; }
};

}  // namespace

QX_DEFINE_ENTITY_CLASS(TFuente)
QX_DEFINE_ENTITY_CLASS(TNota)
QX_DEFINE_ENTITY_CLASS(TItemFuente)
QX_DEFINE_ENTITY_CLASS(TGen0)
QX_DEFINE_ENTITY_CLASS(TGen1)

namespace {

class FacturaEntity : public FacturaFixture {
protected:
    // The generator list and the settings page are global and would leak into the next test. The
    // page may be a local variable of the test that set it, so the pointer must not outlive the
    // test either.
    void TearDown() override
    {
        TGeneradoresFacturas& g = GeneradoresFacturas();
        while (g.Count() > 0) g.Delete(0);
        SetConfiguracionFacturas(nullptr);
        FacturaFixture::TearDown();
    }
    // Gives one "NAME type" entry per column, in table order, from Firebird's system tables. Names
    // are trimmed because they are stored padded, and the table must be given in capitals, as
    // Firebird stores unquoted names. The type is Firebird's numeric code.
    QStringList fieldTypes(const char* table)
    {
        return column(QStringLiteral("SELECT TRIM(RF.RDB$FIELD_NAME) || ' ' || FL.RDB$FIELD_TYPE FROM RDB$RELATION_FIELDS RF "
                                     "JOIN RDB$FIELDS FL ON FL.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE "
                                     "WHERE RF.RDB$RELATION_NAME = '%1' ORDER BY RF.RDB$FIELD_POSITION")
                          .arg(QString::fromLatin1(table)));
    }
};

}  // namespace

TEST_F(FacturaEntity, MakesItsTablesAndWidensOldFloatMoneyColumns)
{
    createTables();
    // An invoice table as older versions made it, with one invoice.
    exec("CREATE TABLE Factura (numero INTEGER NOT NULL, numerador INTEGER NOT NULL, fecha TIMESTAMP NOT NULL, "
         "monto FLOAT NOT NULL, descargo FLOAT, impuestos FLOAT, total FLOAT NOT NULL, tipo VARCHAR(20) NOT NULL, "
         "cliente INTEGER, notas BLOB, PRIMARY KEY(numero))");
    exec("CREATE GENERATOR scFactura");
    // The generator stands at the number of the stored invoice, so the next one drawn does not
    // collide with it.
    exec("SET GENERATOR scFactura TO 1");
    exec("INSERT INTO Factura VALUES (1, 1, '2024/01/02', 350000.55, 0, 0, 350000.55, 'X', 0, NULL)");

    // Getting the entity is the step that brings the old table up to date; the checks that follow
    // read the result.
    TEntidadFactura* f = factura();
    // 27 is DOUBLE PRECISION.
    EXPECT_EQ(fieldTypes("FACTURA"), QStringList({"NUMERO 8", "NUMERADOR 8", "FECHA 35", "MONTO 27", "DESCARGO 27",
                                                   "IMPUESTOS 27", "TOTAL 27", "TIPO 37", "CLIENTE 8", "NOTAS 261"}));
    // A FLOAT keeps about seven digits, so 350000.55 was stored as 350000.5625. Widening the
    // column keeps that value and cannot bring back the lost cents, hence 3500005625 after
    // multiplying by 10000.
    EXPECT_EQ(column("SELECT CAST(monto * 10000 AS BIGINT) FROM Factura"), QStringList{"3500005625"});
    TEntidadItemFactura* i = items(f);  // made new, from its script
    EXPECT_EQ(fieldTypes("ITEMFACTURA"), QStringList({"FACTURA 8", "NUMERO 8", "ARTICULO 37", "CANTIDAD 27",
                                                       "PRECIO 27", "IMPUESTOS 27"}));
    // Given back before a new invoice is added, then asked for again so that the line goes to that
    // invoice.
    broker.releaseEntity(i);
    const int nueva = addFactura(f);
    i = items(f);
    addItem(i, QStringLiteral("Tratamiento"), 1, 350000.55);
    // totals gives subtotal and total in hundredths. In the widened columns the same amount now
    // keeps its cents: 350000.55 reads as 35000055.
    EXPECT_EQ(totals(nueva), "35000055|35000055");
    EXPECT_EQ(column(QStringLiteral("SELECT CAST(monto * 100 AS BIGINT) FROM Factura WHERE numero = %1").arg(nueva)),
              QStringList{"35000055"});

    const ValidatedEntityClass* meta = f->ValidatedClass();
    // An invoice may stand alone even though it accepts two kinds of parent; an item cannot.
    EXPECT_FALSE(meta->RequierePadre());
    EXPECT_EQ(meta->Version(), 1.1);
    EXPECT_EQ(meta->ValidParentCount(), 2);
    EXPECT_EQ(meta->ValidParent(0), "Cliente");
    EXPECT_EQ(meta->ValidParent(1), "Recibo");
    EXPECT_EQ(f->NombreEntidad(true), "&Facturas");
    EXPECT_EQ(f->RelocateFields(), "numero");
    EXPECT_TRUE(i->ValidatedClass()->RequierePadre());
    EXPECT_EQ(i->NombreEntidad(true), "&Items Factura");
}

TEST_F(FacturaEntity, FiscalNumbersCountPerTypeAndAreNeverGivenTwice)
{
    createAll();
    TEntidadFactura* f = factura();
    struct Paso {
        const char* tipo;  // nullptr: delete the current invoice
        int numerador;
    };
    // X and A count separately. The third X is deleted right after it is made, and the next X
    // still gets 4 instead of 3 again.
    const Paso pasos[] = {{"X", 1}, {"X", 2}, {"A", 1}, {"X", 3}, {nullptr, 0}, {"X", 4}, {"A", 2}};
    for (const Paso& p : pasos) {
        if (!p.tipo) {
            // The current row is the invoice just added, the one with numero 4 and numerador 3.
            f->Query->Delete();
            continue;
        }
        addFactura(f, 0, QString::fromLatin1(p.tipo));
        EXPECT_EQ(F(f, "numerador").AsInteger(), p.numerador) << p.tipo;
    }
    // The deleted invoice keeps its row with the number negated; lists never show it.
    EXPECT_EQ(stored(), QStringList({"1|1|X|null", "2|2|X|null", "3|1|A|null", "-4|3|X|null", "5|4|X|null", "6|2|A|null"}));
    // Opened again so that the count comes from the table: six rows are stored and five are
    // listed.
    f->Query->Close();
    f->Open();
    EXPECT_EQ(f->Query->RecordCount(), 5);
    EXPECT_FALSE(f->Query->Locate(QStringLiteral("numero"), -4));

    // A new invoice without a customer starts as X with the next number of X.
    f->Query->Insert();
    EXPECT_EQ(F(f, "tipo").AsString(), "X");
    // The highest X is 4, so 5 is offered; the insert is then cancelled.
    EXPECT_EQ(F(f, "numerador").AsInteger(), 5);
    EXPECT_EQ(F(f, "monto").AsFloat(), 0.0);
    f->Query->Cancel();
}

TEST_F(FacturaEntity, ANewInvoiceTakesTheTypeOfTheCustomersLatestInvoice)
{
    createAll();
    addCliente(1, QStringLiteral("Ferretería Sur"));
    addCliente(2, QStringLiteral("Acosta, Eva"));
    TEntidadFactura* f = factura();
    // These three get A 1, B 1 and A 2, so customer 1 ends with a B as the latest and customer 2
    // with an A.
    addFactura(f, 1, QStringLiteral("A"));
    addFactura(f, 1, QStringLiteral("B"));
    addFactura(f, 2, QStringLiteral("A"));
    struct Caso {
        int cliente;
        const char* tipo;
        int numerador;
    };
    // Customer 1 continues B after 1, customer 2 continues A after 2, and an invoice without
    // customer starts X at 1.
    for (const Caso& c : {Caso{1, "B", 2}, Caso{2, "A", 3}, Caso{0, "X", 1}}) {
        f->Query->Insert();
        if (c.cliente) F(f, "cliente").SetAsInteger(c.cliente);
        EXPECT_EQ(F(f, "tipo").AsString(), c.tipo) << c.cliente;
        EXPECT_EQ(F(f, "numerador").AsInteger(), c.numerador) << c.cliente;
        // A cancelled insert uses up no fiscal number: A 3 is offered here and is still free for
        // the edited invoice further down.
        f->Query->Cancel();
    }
    // Changing the customer of a stored invoice to one of the same type keeps its number.
    ASSERT_TRUE(f->Query->Locate(QStringLiteral("numero"), 2));
    // Invoice 2 is customer 1's B with fiscal number 1, so setting the same customer again must
    // change neither.
    f->Query->Edit();
    F(f, "cliente").SetAsInteger(1);
    EXPECT_EQ(F(f, "numerador").AsInteger(), 1);
    f->Query->Cancel();
    f->Query->Edit();
    F(f, "cliente").SetAsInteger(2);  // her latest is an A
    EXPECT_EQ(F(f, "tipo").AsString(), "A");
    EXPECT_EQ(F(f, "numerador").AsInteger(), 3);
    f->Query->Post();
    // The fields are numero, numerador, tipo and cliente: the invoice keeps its key 2 while its
    // fiscal number and type change.
    EXPECT_EQ(stored()[1], "2|3|A|2");
    // Opened again so that the customer's name comes from a fresh read.
    f->Query->Close();
    f->Open();
    ASSERT_TRUE(f->Query->Locate(QStringLiteral("numero"), 2));
    EXPECT_EQ(F(f, "NombreCliente").AsString(), "Acosta, Eva");
}

TEST_F(FacturaEntity, SubtotalAndTotalFollowEveryItemChange)
{
    createAll();
    TEntidadFactura* f = factura();
    const int n = addFactura(f);
    f->Query->Edit();
    F(f, "impuestos").SetAsFloat(10);
    F(f, "descargo").SetAsFloat(-5);
    f->Query->Post();
    // Without items the subtotal is 0 and the total is 0 + 10 - 5 = 5.00, shown as 500 hundredths.
    EXPECT_EQ(totals(n), "0|500");
    TEntidadItemFactura* i = items(f);
    // subtotal = sum of (price + tax) x quantity; total = subtotal + taxes + discount
    addItem(i, QStringLiteral("Consulta"), 2, 10, 1.5);  // 23
    EXPECT_EQ(F(i, "numero").AsInteger(), 1);
    // (10 + 1.5) x 2 = 23.00 for the subtotal, and 23 + 10 - 5 = 28.00 for the total.
    EXPECT_EQ(totals(n), "2300|2800");
    addItem(i, QStringLiteral("Radiografía"), 1.5, 100);  // 150
    EXPECT_EQ(totals(n), "17300|17800");
    // The new amounts must also reach the invoice row already open, without reading it again.
    EXPECT_EQ(F(f, "monto").AsFloat(), 173.0);
    EXPECT_EQ(F(f, "total").AsFloat(), 178.0);
    EXPECT_EQ(column(QStringLiteral("SELECT numero || ' ' || articulo FROM ItemFactura WHERE factura = %1 ORDER BY numero").arg(n)),
              QStringList({"1 Consulta", "2 Radiografía"}));

    ASSERT_TRUE(i->Query->Locate(QStringLiteral("numero"), 1));
    EXPECT_EQ(F(i, "monto").AsFloat(), 23.0);
    i->Query->Edit();
    F(i, "cantidad").SetAsFloat(3);  // 34.5
    // The line's amount follows the quantity while still being edited, before Post.
    EXPECT_EQ(F(i, "monto").AsFloat(), 34.5);
    i->Query->Post();
    // 34.50 + 150 = 184.50, and 5 more for the total.
    EXPECT_EQ(totals(n), "18450|18950");

    ASSERT_TRUE(i->Query->Locate(QStringLiteral("numero"), 2));
    i->Query->Delete();
    // Only the first line is left: 34.50, with a total of 39.50.
    EXPECT_EQ(totals(n), "3450|3950");
    addItem(i, QStringLiteral("Control"), 1, 1);  // the next line number after the highest
    EXPECT_EQ(column(QStringLiteral("SELECT numero FROM ItemFactura WHERE factura = %1 ORDER BY numero").arg(n)),
              QStringList({"1", "2"}));
    EXPECT_EQ(totals(n), "3550|4050");

    // Deleting the invoice deletes its items, whether or not other invoices are listed.
    const int otra = addFactura(f);
    for (int numero : {n, otra}) {
        ASSERT_TRUE(f->Query->Locate(QStringLiteral("numero"), numero));
        // The first invoice still has its two lines, but the second has none, so it gets one;
        // otherwise its check for deleted items would prove nothing.
        if (numero == otra) addItem(items(f), QStringLiteral("Control"), 1, 1);
        f->Query->Delete();
        EXPECT_FALSE(f->LastApplyFailed()) << numero;
        EXPECT_EQ(column(QStringLiteral("SELECT COUNT(*) FROM ItemFactura WHERE factura = %1").arg(numero)),
                  QStringList{"0"});
        // The invoice's own row stays, under its negated number, while its items are really gone.
        EXPECT_EQ(column(QStringLiteral("SELECT COUNT(*) FROM Factura WHERE numero = %1").arg(-numero)),
                  QStringList{"1"});
    }
}

TEST_F(FacturaEntity, AnItemWhoseInvoiceCannotBeUpdatedIsNotWritten)
{
    createAll();
    TEntidadFactura* f = factura();
    const int n = addFactura(f);
    exec("CREATE EXCEPTION ExFacturaCerrada 'factura cerrada'");
    // The trigger is made after the invoice, and refuses updates only. The item itself is valid,
    // so a failure can come only from bringing the invoice's totals up to date.
    exec("CREATE TRIGGER trFacturaCerrada FOR Factura BEFORE UPDATE AS BEGIN EXCEPTION ExFacturaCerrada; END");
    TEntidadItemFactura* i = items(f);
    // Emptied so that what is found later comes from this Post.
    messages.clear();
    i->Query->Insert();
    F(i, "articulo").SetAsString(QStringLiteral("Extra"));
    F(i, "cantidad").SetAsFloat(1);
    F(i, "precio").SetAsFloat(30);
    i->Query->Post();
    // Post does not throw here: the failure shows in LastApplyFailed and in a message to the user.
    EXPECT_TRUE(i->LastApplyFailed());
    EXPECT_FALSE(messages.isEmpty());
    EXPECT_EQ(column(QStringLiteral("SELECT COUNT(*) FROM ItemFactura WHERE factura = %1").arg(n)), QStringList{"0"});
    EXPECT_EQ(totals(n), "0|0");
    // The invoice must not be left in edit with the refused amount; it returns to browsing with
    // the old one.
    EXPECT_EQ(f->Query->State(), DataSetState::Browse);
    EXPECT_EQ(F(f, "monto").AsFloat(), 0.0);
}

TEST_F(FacturaEntity, ItemDecoratorsSeeEachLineAndCanStopIt)
{
    // Registered before the item entity is obtained, so that entity has the decorator from the
    // start.
    DecoratorBroker().registerDecorator(QStringLiteral("ItemFactura"), &TControlItems::staticMetaObject);
    TControlItems::vistos().clear();
    createAll();
    TEntidadFactura* f = factura();
    const int n = addFactura(f);
    TEntidadItemFactura* i = items(f);
    addItem(i, QStringLiteral("Consulta"), 1, 10);
    messages.clear();
    i->Query->Insert();
    F(i, "articulo").SetAsString(QStringLiteral("Rechazado"));
    F(i, "cantidad").SetAsFloat(1);
    F(i, "precio").SetAsFloat(5);
    i->Query->Post();
    EXPECT_TRUE(i->LastApplyFailed());
    // The registration is global, so it is undone before the results are checked.
    DecoratorBroker().unregisterDecorator(QStringLiteral("ItemFactura"), &TControlItems::staticMetaObject);
    EXPECT_EQ(TControlItems::vistos(), QStringList({"Consulta", "Rechazado"}));
    EXPECT_EQ(column(QStringLiteral("SELECT articulo FROM ItemFactura WHERE factura = %1").arg(n)), QStringList{"Consulta"});
    // Just the accepted line counts, 10.00; the refused 5.00 reached neither the items nor the
    // totals.
    EXPECT_EQ(totals(n), "1000|1000");
}

TEST_F(FacturaEntity, InvoicesMadeFromOtherEntities)
{
    createAll();
    for (const EntityClass* c : {TFuente::StaticClass(), TNota::StaticClass(), TItemFuente::StaticClass()}) broker.addClass(c);
    addCliente(7, QStringLiteral("Ferretería Sur"));
    // One table serves both sources: each case picks through its SELECT which fields the source
    // appears to have.
    exec("CREATE TABLE Fuente (numero INTEGER, monto DOUBLE PRECISION, cliente INTEGER, concepto BLOB)");
    exec("CREATE TABLE ItemFuente (fuente INTEGER, cantidad DOUBLE PRECISION, precio DOUBLE PRECISION)");
    exec("INSERT INTO Fuente VALUES (1, 80, 7, NULL)");
    exec("INSERT INTO ItemFuente VALUES (1, 2, 15)");
    // A line without quantity is to be invoiced as 1.
    exec("INSERT INTO ItemFuente VALUES (1, NULL, 50)");
    // The concept is rich text, and the invoice line must hold it as plain text.
    exec("INSERT INTO Fuente VALUES (2, 120, 0, '{\\rtf1\\ansi Consulta de control\\par}')");
    struct Caso {
        const char* clase;
        const char* select;
        bool resultado;
        QStringList factura;  // "cliente|tipo|monto|total" of the new invoice, empty for none
        QStringList lineas;   // "numero|articulo|cantidad|precio"
        const char* mensaje;  // the start of the message shown, nullptr for none
    };
    // With child lines they are copied, 2 x 15 + 1 x 50 = 80. Without them, a concept makes one
    // line for the whole amount. An amount without lines or concept leaves an invoice with no
    // lines and the answer false. No amount makes no invoice, and an amount that is not a number
    // ends in a message and no invoice.
    const Caso casos[] = {
        {"Fuente", "SELECT numero, monto, cliente FROM Fuente WHERE numero = 1", true, {"7|X|80|80"},
         {"1|Sin descripción|2|15", "2|Sin descripción|1|50"}, nullptr},
        {"Nota", "SELECT numero, monto, concepto FROM Fuente WHERE numero = 2", true, {"0|X|120|120"},
         {"1|Consulta de control|1|120"}, nullptr},
        {"Nota", "SELECT numero, monto AS total FROM Fuente WHERE numero = 2", false, {"0|X|120|120"}, {}, nullptr},
        {"Nota", "SELECT numero, cliente FROM Fuente WHERE numero = 2", false, {}, {}, nullptr},
        {"Nota", "SELECT numero, CAST('abc' AS VARCHAR(10)) AS monto FROM Fuente WHERE numero = 2", false, {}, {},
         "Excepción al facturar entidad:"},
    };
    for (const Caso& c : casos) {
        // Emptied for each case, because the checks read the whole tables.
        exec("DELETE FROM ItemFactura");
        exec("DELETE FROM Factura");
        messages.clear();
        TDataEntity* fuente = broker.getEntity(QString::fromLatin1(c.clase), TEntityType::etMain);
        ASSERT_TRUE(fuente);
        // Closed first, so that opening runs the case's own SELECT and not the one the entity came
        // with.
        fuente->Query->Close();
        fuente->BaseSQL() = {QString::fromLatin1(c.select)};
        fuente->Open();
        TEntidadFactura* f = factura();
        EXPECT_EQ(f->facturarEntidad(fuente), c.resultado) << c.select;
        EXPECT_EQ(column("SELECT COALESCE(cliente, 0) || '|' || tipo || '|' || CAST(monto AS INTEGER) || '|' || CAST(total AS INTEGER) "
                         "FROM Factura"),
                  c.factura)
            << c.select;
        EXPECT_EQ(column("SELECT numero || '|' || articulo || '|' || CAST(cantidad AS INTEGER) || '|' || "
                         "CAST(precio AS INTEGER) FROM ItemFactura ORDER BY numero"),
                  c.lineas)
            << c.select;
        if (c.mensaje) {
            // One message, not several, for a source that fails.
            ASSERT_EQ(messages.size(), 1) << c.select;
            EXPECT_TRUE(messages[0].text.startsWith(QString::fromUtf8(c.mensaje))) << messages[0].text.toStdString();
        } else {
            EXPECT_TRUE(messages.isEmpty()) << texts().join(" | ").toStdString();
        }
        // Holds for the failed cases too: no half-made invoice may stay in edit.
        EXPECT_EQ(f->Query->State(), DataSetState::Browse) << c.select;
        broker.releaseEntity(f);
        broker.releaseEntity(fuente);
    }

    // Issued at once when the settings ask for it.
    broker.addClass(TGen0::StaticClass());
    // Added only after the cases above, which therefore had no generator to issue through.
    GeneradoresFacturas().AgregarGenerador(QStringLiteral("Gen0"));
    TConfiguracionFacturas pagina;
    // The pointer refers to a local page; TearDown clears it.
    SetConfiguracionFacturas(&pagina);
    generador() = {};
    TDataEntity* fuente = broker.getEntity(QStringLiteral("Nota"), TEntityType::etMain);
    fuente->Query->Close();
    fuente->BaseSQL() = {QStringLiteral("SELECT numero, monto, concepto FROM Fuente WHERE numero = 2")};
    fuente->Open();
    TEntidadFactura* f = factura();
    ASSERT_TRUE(f->facturarEntidad(fuente));
    // With the box not yet ticked, the invoice is made but not issued.
    EXPECT_EQ(generador().emisiones, 0);
    pagina.EmisionAutomatica->setChecked(true);
    pagina.SaveConfig();
    // The same source is invoiced a second time; only the setting differs, so the one issue comes
    // from it.
    ASSERT_TRUE(f->facturarEntidad(fuente));
    EXPECT_EQ(generador().emisiones, 1);
}

TEST_F(FacturaEntity, IssuingGoesThroughTheGeneratorsAndTheIssuedAnswerIsKeptUntilAScroll)
{
    createAll();
    broker.addClass(TGen0::StaticClass());
    broker.addClass(TGen1::StaticClass());
    TEntidadFactura* f = factura();
    addFactura(f);
    addFactura(f);
    struct Caso {
        int generadores;
        int respuesta;  // the row chosen in the dialog, -1 cancel
        bool emitida;
        int emisiones;
    };
    // No generator means not issued. A single one issues without asking. With two the dialog
    // decides: cancelling issues nothing, and choosing row 1 issues once.
    for (const Caso& c : {Caso{0, 0, false, 0}, Caso{1, 0, true, 1}, Caso{2, -1, false, 0}, Caso{2, 1, true, 1}}) {
        TGeneradoresFacturas& g = GeneradoresFacturas();
        while (g.Count() > 0) g.Delete(0);
        for (int k = 0; k < c.generadores; ++k) g.AgregarGenerador(QStringLiteral("Gen%1").arg(k));
        generador() = {};
        if (c.generadores >= 2)
            QTimer::singleShot(0, [r = c.respuesta] {
                auto* d = qobject_cast<TSeleccionarEmision*>(QApplication::activeModalWidget());
                // This leaves only the lambda, not the test, when the window found is not the
                // expected dialog.
                ASSERT_TRUE(d);
                if (r < 0) {
                    d->reject();
                } else {
                    d->ListaGeneradores->setCurrentRow(r);
                    d->accept();
                }
            });
        EXPECT_EQ(f->emitir(), c.emitida) << c.generadores << " " << c.respuesta;
        EXPECT_EQ(generador().emisiones, c.emisiones) << c.generadores << " " << c.respuesta;
    }
    generador() = {};
    generador().facturada = true;
    // Both generators of the last case are still listed, but the first says yes, so the second is
    // not asked and the count is 1.
    EXPECT_TRUE(f->emitida());
    generador().facturada = false;
    EXPECT_TRUE(f->emitida());  // kept
    EXPECT_EQ(generador().preguntas, 1);
    // The second invoice was current; moving to the first drops the kept answer.
    f->Query->First();
    EXPECT_FALSE(f->emitida());
    // One question before the scroll plus two after it: with the first answering no, the second
    // has to be asked as well.
    EXPECT_EQ(generador().preguntas, 3);  // both generators asked
}

TEST_F(FacturaEntity, CustomersCarryIntoTheirInvoices)
{
    createAll();
    addCliente(50, QStringLiteral("Ferretería Sur"));
    addRow(30111222, "Benítez", "Juan");  // listed as final consumer -30111222
    TEntidadFactura* f = factura();
    addFactura(f, 50);
    // The invoice is stored with the negative number, the key by which a final consumer is listed.
    addFactura(f, -30111222);
    TEntidadCliente* c = clientes();
    // The final consumer becomes a customer of his own: his invoice follows.
    ASSERT_TRUE(c->Query->Locate(QStringLiteral("numero"), -30111222));
    c->Query->Edit();
    F(c, "telefono").SetAsString(QStringLiteral("555"));
    // Read before Post: the row already has its new positive number while being edited.
    const int nuevo = F(c, "numero").AsInteger();
    c->Query->Post();
    ASSERT_FALSE(c->LastApplyFailed()) << texts().join(" | ").toStdString();
    EXPECT_GT(nuevo, 0);
    // Only the final consumer's invoice changes; customer 50's stays as it was.
    EXPECT_EQ(column("SELECT cliente FROM Factura ORDER BY numero"), QStringList({"50", QString::number(nuevo)}));
    // A deleted customer leaves its invoices without customer.
    ASSERT_TRUE(c->Query->Locate(QStringLiteral("numero"), 50));
    c->Query->Delete();
    // The deleted customer's invoice remains, with 0 as its customer, not null, and the other is
    // untouched.
    EXPECT_EQ(column("SELECT cliente FROM Factura ORDER BY numero"), QStringList({"0", QString::number(nuevo)}));
}

#include "FacturaEntityTest.moc"
