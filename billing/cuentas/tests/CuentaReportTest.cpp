// The movement list, the statement and the debtors' list printed to PDF and read back with
// pdftotext: the patient's name only under a patient, the insurer of the movements that have
// one, the situation; the statement refused unless it is one patient's; every report refusing
// a foreign entity; the debtors in the order asked with running totals.
#include "billing/cuentas/tests/CuentaFixture.h"

#include "billing/cuentas/URDeudores.h"
#include "billing/cuentas/UREstadoDeCuenta.h"
#include "billing/cuentas/URMovimientoCuenta.h"

#include "framework/views/UFRBaseReport.h"

#include "platform/core/Exceptions.h"
#include "platform/report/Report.h"
#include "platform/report/tests/TestTable.h"

#include <QDir>
#include <QFile>
#include <QPrinter>

using namespace qx;
using namespace cuentas_test;

namespace {

class CuentaReport : public Cuenta {
protected:
    // The amounts of mov are credit, collected and debit, in that order. Patient 1 ends with 150 -
    // 100 = 50 of balance and 100 - 60 = 40 to collect. With the 500 credited to patient 2, the
    // whole table gives 150 - 600 = -450.
    void SetUp() override
    {
        Cuenta::SetUp();
        withClasses();
        link(1, 10);
        mov(1, 1, "2024/03/01", "100", "60", "NULL", "Pago a cuenta");
        exec("UPDATE MovimientoCuenta SET OSocial = 10 WHERE Numero = 1");
        mov(2, 1, "2024/03/05", "NULL", "NULL", "150", "Extracción");
        mov(3, 2, "2024/03/02", "500", "500", "NULL", "Seña");
        // These rows carry their own numbers and leave the generator behind. Setting it to 3 makes
        // the next number drawn 4, which is free.
        exec("SET GENERATOR scMovimientoCuenta TO 3");
    }
    template <class R>
    std::unique_ptr<TFRBaseReport> report()
    {
        // The report is created through its class object, as a plain pointer, and the unique_ptr
        // takes ownership at once.
        std::unique_ptr<TFRBaseReport> r(R::StaticClass()->Create());
        return r;
    }
    // Returns the text of the PDF with its pages joined and each run of white space reduced to one
    // space. Expected texts can therefore be written with single spaces, whatever the columns,
    // line ends or page breaks.
    QString print(TFRBaseReport& r, const char* name, int paginas = 1)
    {
        const QString pdf = QDir(qEnvironmentVariable("QX_TEST_TMP")).filePath(QString::fromLatin1(name));
        // A PDF left by an earlier print is removed, so a print that writes nothing can't pass on
        // old text.
        QFile::remove(pdf);
        r.Reporte->printer().setOutputFormat(QPrinter::PdfFormat);
        r.Reporte->printer().setOutputFileName(pdf);
        EXPECT_TRUE(r.Imprimir()) << r.Reporte->LastError().toStdString();
        const QStringList pages = qxtest::pdfPages(pdf);
        EXPECT_EQ(pages.size(), paginas);
        return pages.join(QLatin1Char('\n')).simplified();
    }
    static void expectInOrder(const QString& page, const QStringList& parts)
    {
        // Each search starts where the last hit ended, so a text that appears only before that
        // point counts as missing. After a miss the position stays put and the remaining parts are
        // still checked.
        qsizetype at = 0;
        for (const QString& p : parts) {
            const qsizetype hit = page.indexOf(p, at);
            EXPECT_GE(hit, 0) << p.toStdString() << "\n" << page.toStdString();
            if (hit >= 0) at = hit + p.size();
        }
    }
};

}  // namespace

TEST_F(CuentaReport, TheMovementListAndTheStatementOfOnePatient)
{
    if (!qxtest::hasPdfToText()) GTEST_SKIP() << "pdftotext no está instalado";
    // Every patient's movements: no name at the top.
    TDataEntity* todos = entity("MovimientoCuenta");
    auto lista = report<TRMovimientoCuenta>();
    lista->SetEntity(todos);
    const QString page = print(*lista, "cuenta-todos.pdf");
    EXPECT_FALSE(page.contains(QStringLiteral("Paciente:"))) << page.toStdString();
    expectInOrder(page, {QStringLiteral("Pago a cuenta"), QStringLiteral("Extracción"), QStringLiteral("Seña"),
                         QStringLiteral("Saldo: $ -450,00")});
    lista.reset();
    broker.releaseEntity(todos);

    TEntidadMovimientoCuenta* m = cuentaDe(1);
    for (int i = 0; i < 2; ++i) {
        // The list under one patient and the statement must print the same texts, so both go
        // through one set of checks. The report lives for one turn of the loop and is gone before
        // the entity is released.
        auto r = i == 0 ? report<TRMovimientoCuenta>() : report<TREstadoDeCuenta>();
        r->SetEntity(m);
        const QString page = print(*r, "cuenta-paciente.pdf");
        // An empty amount prints as zero: movement 1 has no debit and shows $ 0,00 before its
        // credit of $ 100,00 and the 60,00 collected.
        expectInOrder(page, {QStringLiteral("Paciente: Acosta, Eva"), QStringLiteral("01/03/2024 Pago a cuenta"),
                             QStringLiteral("$ 0,00 $ 100,00 60,00"), QStringLiteral("Obra social: OSEP"),
                             QStringLiteral("05/03/2024 Extracción"), QStringLiteral("$ 150,00 $ 0,00"),
                             QStringLiteral("Debitado: $ 150,00"), QStringLiteral("Acreditado: $ 100,00"),
                             QStringLiteral("Cobrado: $ 60,00"), QStringLiteral("A cobrar: $ 40,00"),
                             QStringLiteral("Saldo: $ 50,00")});
        // Movement 1 is the one row given an insurer, so a second label would mean that movement 2
        // prints an empty one.
        EXPECT_EQ(page.count(QStringLiteral("Obra social:")), 1) << page.toStdString();
        EXPECT_FALSE(page.contains(QStringLiteral("Seña")));
    }
    broker.releaseEntity(m);
}

TEST_F(CuentaReport, TheStatementIsOnlyForOnePatient)
{
    TDataEntity* todos = entity("MovimientoCuenta");
    auto* m = dynamic_cast<TEntidadMovimientoCuenta*>(todos);
    ASSERT_TRUE(m);
    struct Caso {
        const char* campo;  // the window's filter on this field, nullptr none
        const char* op;
        bool conFecha;      // added to a date filter
        bool aceptado;
    };
    // What counts is the form of the filter, not the rows it leaves. Paciente > 1 leaves just
    // patient 2's movement here and is still refused, while Paciente = 1 is accepted alone or
    // together with a date.
    for (const Caso& c : {Caso{nullptr, "", false, false}, Caso{"Prestador", "=", false, false}, Caso{"Paciente", "=", false, true},
                          Caso{"Paciente", "=", true, true}, Caso{"Paciente", ">", false, false}}) {
        m->ClearFilter();
        if (c.conFecha) {
            TFieldMatchList fecha;
            fecha.Add(&m->Query->FieldByName(QStringLiteral("Fecha")), QStringLiteral("<"), Variant::FromDateTime(EncodeDate(2025, 1, 1)));
            m->Filter(fecha, false);
        }
        if (c.campo) {
            TFieldMatchList filtro;
            // The second letter of the field name picks the value: Paciente has an 'a' and gets
            // patient 1, Prestador has an 'r' and gets provider 100.
            filtro.Add(&m->Query->FieldByName(QString::fromLatin1(c.campo)), QString::fromLatin1(c.op),
                       Variant(c.campo[1] == 'a' ? 1 : 100));
            m->Filter(filtro, c.conFecha);
        }
        const std::string caso = std::string(c.campo ? c.campo : "-") + c.op + (c.conFecha ? " con fecha" : "");
        messages.clear();
        auto r = report<TREstadoDeCuenta>();
        const char* const esperado =
            "El informe puede generarse únicamente para un paciente. Seleccione un paciente antes de imprimir.";
        // A refusal is told twice, as the exception's text and as a message to the user, and both
        // must match. An accepted entity must leave no message, which is why the messages are
        // cleared for each case.
        try {
            r->SetEntity(todos);
            EXPECT_TRUE(c.aceptado) << caso;
            EXPECT_TRUE(messages.isEmpty());
        } catch (const Exception& e) {
            EXPECT_FALSE(c.aceptado) << caso;
            EXPECT_EQ(QString::fromUtf8(e.what()), QString::fromUtf8(esperado));
            EXPECT_EQ(texts(), QStringList{QString::fromUtf8(esperado)});
        }
    }
}

TEST_F(CuentaReport, EveryReportRefusesAForeignEntity)
{
    TDataEntity* pacientes = entity("Paciente");
    std::unique_ptr<TFRBaseReport> reports[] = {report<TRMovimientoCuenta>(), report<TREstadoDeCuenta>(), report<TRDeudores>()};
    for (auto& r : reports) {
        // The failure line is reached just when SetEntity returns normally. The three reports must
        // throw the same text.
        try {
            r->SetEntity(pacientes);
            ADD_FAILURE() << r->metaObject()->className();
        } catch (const Exception& e) {
            EXPECT_STREQ(e.what(), "Clase equivocada");
        }
    }
}

TEST_F(CuentaReport, TheDebtorsInTheOrderAskedWithRunningTotals)
{
    struct Indice {
        const char* sorting;
        const char* indice;
    };
    // A sorting in parentheses is descending: Index1 to Index3 ascend and Index4 to Index6 are the
    // same keys reversed. This check needs no PDF, so it stands before the skip.
    for (const Indice& i : {Indice{"Saldo;ACobrar;UltimoMovimiento", "Index1"}, Indice{"UltimoMovimiento;Saldo;ACobrar", "Index2"},
                            Indice{"ACobrar;Saldo;UltimoMovimiento", "Index3"}, Indice{"(Saldo;ACobrar;UltimoMovimiento)", "Index4"},
                            Indice{"(UltimoMovimiento;Saldo;ACobrar)", "Index5"}, Indice{"(ACobrar;Saldo;UltimoMovimiento)", "Index6"}})
        EXPECT_EQ(TRDeudores::Indice(QString::fromLatin1(i.sorting)), i.indice) << i.sorting;

    if (!qxtest::hasPdfToText()) GTEST_SKIP() << "pdftotext no está instalado";
    addRow(30111222, "Díaz", "Rosa");
    mov(4, 30111222, "2024/03/06", "NULL", "NULL", "60.004");  // Díaz: balance 60
    mov(5, 777, "2024/03/07", "20", "5", "110");               // a patient no longer there: 90, to collect 15
    exec("UPDATE Paciente SET Telefono = '4411-2233' WHERE DNI = 1");
    TDataEntity* m = entity("MovimientoCuenta", TEntityType::etOther);
    auto base = report<TRDeudores>();
    // The cast pointer gives access to the report's own fields, while base keeps ownership and
    // must outlive it.
    auto* r = dynamic_cast<TRDeudores*>(base.get());
    ASSERT_TRUE(r);
    r->SetEntity(m);
    struct Caso {
        const char* sorting;
        double minimo, maximo;
        QStringList filas;
        const char* totales;
    };
    // The totals are 50 + 60 + 90 = 200 and 40 + 0 + 15 = 55. Patient 2, with a balance of -500
    // and nothing to collect, is not a debtor; counting him would spoil the first sum. A minimum
    // of 55 drops Acosta and leaves 150 and 15. A maximum of 0 sets no limit.
    const Caso casos[] = {
        // The debtor whose patient is gone prints with no name.
        {"(Saldo;ACobrar;UltimoMovimiento)", 0, 0,
         {"Deudores", "Paciente Teléfono Correo Último mov. Saldo A cobrar 07/03/2024 $ 90,00 $ 15,00",
          "Díaz, Rosa 06/03/2024 $ 60,00 $ 0,00", "Acosta, Eva 4411-2233 05/03/2024 $ 50,00 $ 40,00"},
         "Totales $ 200,00 $ 55,00"},
        {"ACobrar;Saldo;UltimoMovimiento", 0, 0,
         {"Díaz, Rosa", "07/03/2024 $ 90,00 $ 15,00", "Acosta, Eva"},
         "Totales $ 200,00 $ 55,00"},
        {"Saldo;ACobrar;UltimoMovimiento", 55, 0, {"Díaz, Rosa", "07/03/2024 $ 90,00"}, "Totales $ 150,00 $ 15,00"},
    };
    for (const Caso& c : casos) {
        // The order and limits are changed on a report that already has its entity, so they must
        // take effect when it prints.
        r->FSorting = QString::fromLatin1(c.sorting);
        r->FMinimo = c.minimo;
        r->FMaximo = c.maximo;
        const QString page = print(*r, "deudores.pdf");
        expectInOrder(page, c.filas);
        EXPECT_TRUE(page.contains(QString::fromUtf8(c.totales))) << c.sorting << "\n" << page.toStdString();
        // Printed twice, the totals start again.
        EXPECT_TRUE(print(*r, "deudores-2.pdf").contains(QString::fromUtf8(c.totales))) << c.sorting;
    }
}
