#pragma once
// Studies in the clinical history on an embedded database: the clinical-history fixture
// (providers 100 and 200, patients 1, 2 and 3) with the insurers, the catalogue's three levels
// and the four classes of requests, pending studies, results and print lines, every table
// made through the entities' own scripts. The catalogue holds "Hemograma" (1) with element 2,
// grouping element 3 and its element 4, and the single studies "Glucemia" (5, kind 3) and
// "Grupo sanguíneo" (6, kind 0); insurers 10 "OSEP" and 20 "PAMI", patients 1 and 2 both
// linked to 10.
#include "modules/clinical/estudios/UEEstudioNieto.h"
#include "modules/clinical/estudios/UEEstudioPendienteHC.h"
#include "modules/clinical/estudios/UEImpresionEstudio.h"
#include "modules/clinical/estudios/UEResultadoEstudio.h"
#include "modules/clinical/estudios/tests/EstudioCatalogo.h"
#include "modules/registry/charts/tests/HistoriaClinicaFixture.h"
#include "modules/registry/insurers/UEObraSocial.h"
#include "modules/registry/insurers/UEObraSocialPaciente.h"

namespace estudios_test {

using namespace qx;

class EstudioHCFixture : public hclinica_test::HistoriaFixture {
protected:
    // Classes whose table SetUp leaves for the test to make.
    QStringList withoutTable;

    void SetUp() override
    {
        HistoriaFixture::SetUp();
        for (const EntityClass* c : {TEntidadObraSocial::StaticClass(), TEntidadObraSocialPaciente::StaticClass(),
                                     TEntidadEstudio::StaticClass(), TEntidadEstudioHijo::StaticClass(),
                                     TEntidadEstudioNieto::StaticClass(), TEntidadEstudioHC::StaticClass(),
                                     TEntidadEstudioPendienteHC::StaticClass(), TEntidadResultadoEstudio::StaticClass(),
                                     TEntidadImpresionEstudio::StaticClass()})
            broker.addClass(c);
        for (const char* clase : {"ObraSocial", "ObraSocialPaciente", "Estudio", "EstudioHistoriaClinica",
                                  "ResultadoEstudioHistoriaClinica", "ImpresionEstudioHistoriaClinica"})
            if (!withoutTable.contains(QString::fromLatin1(clase))) makeTable(clase);
        hemograma(tmp);
        catalogRow(tmp, 5, "Glucemia", 3, 0);
        catalogRow(tmp, 6, "Grupo sanguíneo", 0, 0);
        exec("INSERT INTO OSocial (Codigo, Descripcion) VALUES (10, 'OSEP')");
        exec("INSERT INTO OSocial (Codigo, Descripcion) VALUES (20, 'PAMI')");
        exec("INSERT INTO ROSP (Paciente, OSocial) VALUES (1, 10)");
        exec("INSERT INTO ROSP (Paciente, OSocial) VALUES (2, 10)");
        messages.clear();
    }

    // The table of a class, made from its script (tables under a parent cannot open alone).
    void makeTable(const char* clase)
    {
        TDataEntity* e = broker.getEntity(QString::fromLatin1(clase), TEntityType::etOther);
        ASSERT_TRUE(e) << clase;
        data->CreateTable(e);
        broker.releaseEntity(e);
    }
    // A committed request of a study in an entry of the patient.
    void request(int paciente, const char* fecha, int medico, int tipo, int estudio, const char* recibido = nullptr,
                 int osocial = 0)
    {
        exec(QStringLiteral("INSERT INTO EstudioHC (Paciente, Fecha, Medico, Tipo, Estudio, Solicitado, Recibido, "
                            "OSocial) VALUES (%1, '%2', %3, %4, %5, '%2', %6, %7)")
                 .arg(paciente)
                 .arg(QString::fromLatin1(fecha))
                 .arg(medico)
                 .arg(tipo)
                 .arg(estudio)
                 .arg(recibido ? QStringLiteral("'%1'").arg(QString::fromLatin1(recibido)) : QStringLiteral("NULL"))
                 .arg(osocial ? QString::number(osocial) : QStringLiteral("NULL")));
    }
    // The requests of the entry bound to the history's current row, as the studies' page binds
    // them: a main-use instance that updates with the entry and shows its rows.
    TEntidadEstudioHC* requests(TEntidadHistoriaClinica* h, const char* clase = "EstudioHistoriaClinica")
    {
        auto* e = dynamic_cast<TEntidadEstudioHC*>(broker.getEntity(QString::fromLatin1(clase), TEntityType::etMain, h, nullptr));
        EXPECT_TRUE(e);
        if (!e) return nullptr;
        e->AddUpdateParent(h);
        e->SetFilterParent(h);
        e->SetDoCalcLookups(true);
        e->Open();
        return e;
    }
    // Rows of the three tables, key first, in key order.
    QStringList estudios()
    {
        return column("SELECT Paciente || '|' || Estudio || '|' || COALESCE(CAST(Recibido AS DATE), '-') || '|' || "
                      "COALESCE(OSocial, 0) FROM EstudioHC ORDER BY Paciente, Fecha, Estudio");
    }
    QStringList resultados()
    {
        return column("SELECT Paciente || '|' || Estudio || '|' || Hijo || '|' || COALESCE(Resultado, 'null') "
                      "FROM ResultadoEstudioHC ORDER BY Paciente, Fecha, Estudio, Hijo");
    }
    QStringList impresiones()
    {
        return column("SELECT Paciente || '|' || Estudio || '|' || Imprimir FROM EstudioHCImprime "
                      "ORDER BY Paciente, Fecha, Estudio, Orden");
    }
};

}  // namespace estudios_test
