#pragma once
// Insurers beside patients and providers on an embedded database: the three insurer classes in
// the patients' test broker, every table made through the entities' own scripts, and a few
// rows: insurers 10 "OSEP" (rich-text notes), 20 "PAMI" (no notes), 30 "OSDE" (plain notes);
// patients 1 "Acosta, Eva" and 2 "Benítez, Juan"; providers 100 and 200.
#include "modules/registry/insurers/UEObraSocial.h"
#include "modules/registry/insurers/UEObraSocialPaciente.h"
#include "modules/registry/insurers/UEObraSocialPrestador.h"

#include "modules/registry/pacientes/tests/PacienteFixture.h"

namespace insurers_test {

using namespace qx;

class ObraSocialFixture : public pacientes_test::PacienteFixture {
protected:
    void SetUp() override
    {
        PacienteFixture::SetUp();
        withProviders();
        broker.addClass(TEntidadObraSocial::StaticClass());
        broker.addClass(TEntidadObraSocialPaciente::StaticClass());
        broker.addClass(TEntidadObraSocialPrestador::StaticClass());
        for (const char* clase : {"ObraSocial", "ObraSocialPaciente", "ObraSocialPrestador"}) {
            TDataEntity* e = broker.getEntity(QString::fromLatin1(clase), TEntityType::etOther);
            EXPECT_TRUE(e) << clase;
            if (!e) continue;
            e->Open();
            EXPECT_TRUE(e->Active()) << clase;
            broker.releaseEntity(e);
        }
        exec("INSERT INTO OSocial VALUES (10, 'OSEP', '{\\rtf1\\ansi Cubre {\\b ortodoncia}\\par}')");
        exec("INSERT INTO OSocial VALUES (20, 'PAMI', NULL)");
        exec("INSERT INTO OSocial VALUES (30, 'OSDE', 'Autorizar por fax')");
        addRow(1, "Acosta", "Eva", 100);
        addRow(2, "Benítez", "Juan", 200);
        messages.clear();
    }

    TDataEntity* entity(const char* clase, TEntityType use = TEntityType::etMain)
    {
        TDataEntity* e = broker.getEntity(QString::fromLatin1(clase), use);
        EXPECT_TRUE(e) << clase;
        if (e && !e->Active()) e->Open();
        return e;
    }
    const EntityClass* clazz(const char* clase)
    {
        TBrokerData* d = broker.findData(QString::fromLatin1(clase));
        return d ? d->Clase() : nullptr;
    }
    // The links of a patient or provider as their window's child window holds them: a main
    // instance filtered by that parent (the parent's GetObraSocial then finds it).
    TRelatedDataEntity* linksOf(TRelatedDataEntity* parent, const char* clase)
    {
        auto* links = qobject_cast<TRelatedDataEntity*>(
            broker.getEntity(QString::fromLatin1(clase), TEntityType::etMain, parent, nullptr));
        EXPECT_TRUE(links) << clase;
        if (links) links->SetFilterParent(parent);
        return links;
    }
    // The messages shown, but the question before deleting.
    QStringList problems() const
    {
        QStringList out = texts();
        out.removeAll(QString::fromUtf8("¿Desea eliminar permanentemente el elemento?"));
        return out;
    }
    TEntidadPrestador* prestador()
    {
        return dynamic_cast<TEntidadPrestador*>(entity("Prestador"));
    }
    // Links written through the test's own attachment.
    void link(int paciente, int osocial, const char* socio = "")
    {
        exec(QStringLiteral("INSERT INTO ROSP (Paciente, OSocial, Socio) VALUES (%1, %2, '%3')")
                 .arg(paciente)
                 .arg(osocial)
                 .arg(QString::fromUtf8(socio)));
    }
    void linkProvider(int prestador, int osocial, const char* coseguro = "")
    {
        exec(QStringLiteral("INSERT INTO ROSM (Prestador, OSocial, Coseguro) VALUES (%1, %2, '%3')")
                 .arg(prestador)
                 .arg(osocial)
                 .arg(QString::fromUtf8(coseguro)));
    }
    QStringList links() { return column("SELECT Paciente || ':' || OSocial FROM ROSP ORDER BY Paciente, OSocial"); }
    QStringList providerLinks()
    {
        return column("SELECT Prestador || ':' || OSocial FROM ROSM ORDER BY Prestador, OSocial");
    }
};

}  // namespace insurers_test
