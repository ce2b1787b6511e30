#pragma once
// The shared fixture of every test that calls AFIP: a started fake, the e-invoicing settings
// pointed at it, and two checks at the end: every AFIP setting still names 127.0.0.1 (a test
// must never reach AFIP), and a failed test leaves the fake's journal in a file.

#include "billing/fakeafip/FakeAfip.h"
#include "framework/core/tests/MemoryPrefs.h"

#include <gtest/gtest.h>

namespace qx::fakeafip {

class FakeAfipTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The store the settings are written to; a test may hand in the real configuration manager.
    virtual IPrefStore& ajustes() { return FAjustes; }

    FakeAfip afip;

private:
    qx::test::MemoryPrefs FAjustes;
};

// Empty when the payload inside the SOAP Body of sobre validates against the schema xsd (a file
// of schemaDir()); otherwise xmllint's complaint.
QString errorDeEsquema(const QByteArray& sobre, const QString& xsd);
// The folder of AFIP's published schemas kept with the fake.
QString schemaDir();

// The items under "Nerb/Servicios" that name an AFIP host.
const QStringList& ajustesDeHost();

}  // namespace qx::fakeafip
