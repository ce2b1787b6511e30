#pragma once
// What the e-invoicing tests share: a preference store in memory, a fresh embedded database
// with the e-invoicing context over it, and private folders per test.

#include "billing/einvoicekit/EInvoiceServices.h"
#include "framework/core/IPrefStore.h"
#include "platform/db/tests/support/TempDatabase.h"

#include <QMap>
#include <QString>
#include <memory>

namespace nerbtest {

class Preferencias : public IPrefStore {
public:
    QMap<QString, QString> valores;  // owner + "/" + item
    bool Save(const QString& Owner, const QString& Item, const QString& Value) override
    {
        valores[Owner + '/' + Item] = Value;
        return true;
    }
    bool Load(const QString& Owner, const QString& Item, QString& Value) override
    {
        const auto it = valores.constFind(Owner + '/' + Item);
        if (it == valores.constEnd()) return false;
        Value = *it;
        return true;
    }
    QString RetrieveSerial() override { return {}; }
};

// A new empty folder under the test's temporary folder, named after the running test case.
QString carpetaTemporal(const QString& nombre);

// Points the user folder and the machine's settings folder at private folders of this test.
void carpetasPrivadas(const QString& nombre);

constexpr const char* kSerialGeneral = "-QUELVIX-SERIE-GRAL-";

struct Entorno {
    explicit Entorno(const QString& titulo = QStringLiteral("Quelvix 1.0"), const QString& carpetaPrograma = {});
    qx::test::TempDatabase base;
    Preferencias preferencias;
    std::unique_ptr<EInvoiceServices> servicios;
};

}  // namespace nerbtest
