// The appointments' entity on embedded Firebird: the tables and seeded states made from the
// create script, numbers from the generator, a new row's defaults (filters, state, start and
// end), the length and the provider's length, start and end checks, the different-days
// confirmation, the cascades from patients, providers and insurers, and the overlap test.
#include "modules/clinical/turnos/tests/TurnoFixture.h"
#include "modules/clinical/turnos/tests/TurnoInsurers.h"

#include "platform/core/Exceptions.h"

using namespace qx;
using namespace turnos_test;

// Checks the created tables against Firebird's own catalogue, so a change to the script that
// alters a type, a NOT NULL, an index or the order of the seeded states shows up here.
TEST_F(TurnoFixture, MakesBothTablesWithTheStatesInTheirOrder)
{
    withRegistry();
    // In the catalogue, type 8 is INTEGER, 35 TIMESTAMP and 261 BLOB. The null flag is 1 for NOT
    // NULL and NULL otherwise, hence the COALESCE, and the names are padded with blanks, hence the
    // TRIM.
    EXPECT_EQ(column("SELECT TRIM(RF.RDB$FIELD_NAME) || ' ' || FL.RDB$FIELD_TYPE || ' ' || COALESCE(RF.RDB$NULL_FLAG, 0) "
                     "FROM RDB$RELATION_FIELDS RF JOIN RDB$FIELDS FL ON FL.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE "
                     "WHERE RF.RDB$RELATION_NAME = 'TURNO' ORDER BY RF.RDB$FIELD_POSITION"),
              QStringList({"NUMERO 8 1", "INICIO 35 1", "FIN 35 1", "PACIENTE 8 0", "OSOCIAL 8 0", "PRESTADOR 8 0",
                           "ESTADO 8 0", "OBSERVACIONES 261 0"}));
    // The position decides what an index is good for: patient or provider comes first and the
    // start second, which serves a search for one person's appointments over a span of time.
    EXPECT_EQ(column("SELECT TRIM(S.RDB$INDEX_NAME) || ':' || TRIM(S.RDB$FIELD_NAME) FROM RDB$INDEX_SEGMENTS S "
                     "JOIN RDB$INDICES I ON I.RDB$INDEX_NAME = S.RDB$INDEX_NAME "
                     "WHERE I.RDB$RELATION_NAME = 'TURNO' AND I.RDB$INDEX_NAME STARTING WITH 'IX' "
                     "ORDER BY S.RDB$INDEX_NAME, S.RDB$FIELD_POSITION"),
              QStringList({"IXTURNO_PACIENTE:PACIENTE", "IXTURNO_PACIENTE:INICIO", "IXTURNO_PRESTADOR:PRESTADOR",
                           "IXTURNO_PRESTADOR:INICIO"}));
    EXPECT_EQ(column("SELECT COUNT(*) FROM RDB$GENERATORS WHERE RDB$GENERATOR_NAME = 'SCTURNO'"), QStringList{"1"});
    // Seeded in the order of the script; the states query lists them by description.
    EXPECT_EQ(column("SELECT Codigo || ' ' || Descripcion FROM EstadoTurno"),
              QStringList({"1 Entregado", "2 Concretado", "-1 Perdido", "-2 Cancelado", "-3 Retrasado", "3 Adelantado",
                           "0 Disponible"}));
    TEntidadTurno* t = turno();
    // The states query is opened and closed together with the entity, as the check after Close
    // confirms.
    ASSERT_TRUE(t->QEstados->Active());
    QStringList estados;
    for (t->QEstados->First(); !t->QEstados->Eof(); t->QEstados->Next())
        estados << t->QEstados->FieldByName(QStringLiteral("Descripcion")).AsString();
    // Sorted by description, unlike the seeded order above, where Entregado comes first.
    EXPECT_EQ(estados, QStringList({"Adelantado", "Cancelado", "Concretado", "Disponible", "Entregado", "Perdido",
                                    "Retrasado"}));
    EXPECT_EQ(t->QEstados->FieldByName(QStringLiteral("Descripcion")).DisplayLabel(), "Descripción");
    t->Close();
    EXPECT_FALSE(t->QEstados->Active());
    EXPECT_TRUE(t->TableExists());
}

TEST_F(TurnoFixture, NewAppointmentsAreNumberedAndShowNamesAndState)
{
    withRegistry();
    TEntidadTurno* t = turno();
    // Only patient and provider are given. Number, start, end and state come from the entity,
    // which is what the checks below read back.
    for (int prestador : {100, 200}) {
        t->Query->Insert();
        F(t, "PACIENTE").SetAsInteger(20111222);
        F(t, "PRESTADOR").SetAsInteger(prestador);
        t->Query->Post();
        ASSERT_FALSE(t->LastApplyFailed()) << texts().join(" | ").toStdString();
    }
    EXPECT_EQ(column("SELECT Numero || ' ' || Prestador || ' ' || Estado FROM Turno ORDER BY Numero"),
              QStringList({"1 100 1", "2 200 1"}));
    // Reopening reads the rows from the database again, so the names and the state's description
    // come from the query and not from what was typed.
    t->Close();
    t->Open();
    ASSERT_TRUE(t->Query->Locate(QStringLiteral("NUMERO"), 2));
    EXPECT_EQ(F(t, "NombrePaciente").AsString(), "Gómez, Ana");
    EXPECT_EQ(F(t, "NombrePrestador").AsString(), "Sosa, Raúl");
    EXPECT_EQ(F(t, "Destado").AsString(), "Entregado");
    EXPECT_EQ(F(t, "INICIO").DisplayText(), "11/03/2024 09:00");
    EXPECT_EQ(F(t, "DurTurno").AsInteger(), 15);  // the entity's length: the default after provider 200
    EXPECT_FALSE(F(t, "NUMERO").Visible());
}

// A new row takes its values from three places: the filter gives the patient or provider, the
// clock gives the start, and the length gives the end.
TEST_F(TurnoFixture, NewRowStartsNowWithTheFilteredPatientAndTheDefaultLength)
{
    withRegistry();
    struct Case {
        int defecto;      // the settings' length
        const char* filtro;
        int valor;
        int minutos;      // the end after the start
        int paciente;
        int prestador;    // 0: none
    };
    const Case cases[] = {
        {15, "Paciente", 20111222, 15, 20111222, 0},
        {20, "Paciente", 1000000, 20, 1000000, 0},
        {15, "Prestador", 100, 30, 0, 100},  // the provider's length wins
        {15, "Prestador", 200, 15, 0, 200},  // a provider without one keeps the default
    };
    for (const Case& c : cases) {
        ajustes.DurTurno = c.defecto;
        TEntidadTurno* t = turno();
        TFieldMatchList filtro;
        // An equality filter doubles as a default, so a row inserted while it is active already
        // belongs to the filtered patient or provider.
        filtro.Add(&F(t, c.filtro), QStringLiteral("="), Variant(c.valor));
        t->Filter(filtro, false);
        now = At(10, 7);
        t->Query->Insert();
        EXPECT_EQ(F(t, "ESTADO").AsInteger(), 1) << c.filtro << c.valor;
        EXPECT_EQ(Minute(F(t, "INICIO").AsDateTime()), "2024/03/11 10:07");
        // With provider 100 the length is 30 minutes and the end 10:37. With provider 200 it stays
        // at the settings' 15 and the end is 10:22.
        EXPECT_EQ(Minute(F(t, "FIN").AsDateTime()), Minute(At(10, 7) + c.minutos / 1440.0)) << c.filtro << c.valor;
        EXPECT_EQ(F(t, "PACIENTE").IsNull() ? 0 : F(t, "PACIENTE").AsInteger(), c.paciente);
        EXPECT_EQ(F(t, "PRESTADOR").IsNull() ? 0 : F(t, "PRESTADOR").AsInteger(), c.prestador);
        EXPECT_EQ(t->DuracionTurno(), c.minutos);
        t->Query->Cancel();
        t->ClearFilter();
        broker.releaseEntity(t);
    }
}

// Writing 0 clears the entity's own length, so the settings' value is read. The sign is dropped in
// both cases: -20 reads as 20, and a default of -10 as 10.
TEST_F(TurnoFixture, LengthInMinutesFallsBackToTheSettingsAndIsNeverNegative)
{
    withRegistry();
    TEntidadTurno* t = turno();
    struct Case {
        int escrito;
        int defecto;
        int leido;
    };
    // Each case gives the length written, the settings' length and the length read back.
    const Case cases[] = {{0, 15, 15}, {0, 40, 40}, {-20, 15, 20}, {25, 15, 25}, {1, 15, 1}, {600, 15, 600}, {0, -10, 10}};
    for (const Case& c : cases) {
        ajustes.DurTurno = c.defecto;
        t->SetDuracionTurno(c.escrito);
        EXPECT_EQ(t->DuracionTurno(), c.leido) << c.escrito << " with default " << c.defecto;
    }
}

// The end follows the provider's length only until the user types one. The length itself keeps
// following, so the two can differ.
TEST_F(TurnoFixture, ProviderChangeMovesAnUntouchedEndOnly)
{
    withRegistry();
    TEntidadTurno* t = turno();
    // Repeated calls must give the same entity and not a new one each time.
    EXPECT_EQ(t->Prestador(), t->Prestador());
    ASSERT_TRUE(t->Prestador());
    EXPECT_EQ(t->Prestador()->ClaseEntidad(), "Prestador");
    t->Query->Insert();  // 09:00 to 09:15
    F(t, "PACIENTE").SetAsInteger(20111222);
    F(t, "PRESTADOR").SetAsInteger(100);
    EXPECT_EQ(Minute(F(t, "FIN").AsDateTime()), "2024/03/11 09:30");
    F(t, "PRESTADOR").SetAsInteger(300);
    EXPECT_EQ(Minute(F(t, "FIN").AsDateTime()), "2024/03/11 09:45");
    // No length of its own: nothing changes, length included.
    F(t, "PRESTADOR").SetAsInteger(200);
    EXPECT_EQ(Minute(F(t, "FIN").AsDateTime()), "2024/03/11 09:45");
    EXPECT_EQ(t->DuracionTurno(), 45);
    // An end the user set stays, though the length follows the provider.
    F(t, "FIN").SetAsDateTime(At(9, 50));
    F(t, "PRESTADOR").SetAsInteger(100);
    EXPECT_EQ(Minute(F(t, "FIN").AsDateTime()), "2024/03/11 09:50");
    // The row keeps its 50 minutes while the length becomes provider 100's 30, ready for the next
    // end that has to be worked out.
    EXPECT_EQ(t->DuracionTurno(), 30);
    // A provider nobody has is refused by the lookup and changes nothing either.
    EXPECT_THROW(F(t, "PRESTADOR").SetAsInteger(999), Abort);
    EXPECT_EQ(F(t, "PRESTADOR").AsInteger(), 100);
    EXPECT_EQ(t->DuracionTurno(), 30);
    messages.clear();
    t->Query->Post();
    // The start was never touched, so 09:50 in the table is the user's end, stored unchanged after
    // three accepted changes of provider.
    EXPECT_EQ(column("SELECT Prestador || ' ' || Fin FROM Turno"), QStringList{"100 2024-03-11 09:50:00.0000"});
}

// Moving the start may move the end, but an end typed too early is only marked on the field; it is
// refused when the row is posted.
TEST_F(TurnoFixture, StartPastTheEndMovesTheEndAndAnEarlyEndIsMarked)
{
    withRegistry();
    TEntidadTurno* t = turno();
    t->Query->Insert();  // 09:00 to 09:15
    F(t, "INICIO").SetAsDateTime(At(11, 0));
    // 11:00 lies past the old end of 09:15, so the end becomes the start plus the length of 15
    // minutes.
    EXPECT_EQ(Minute(F(t, "FIN").AsDateTime()), "2024/03/11 11:15");
    EXPECT_EQ(t->InvalidCount(), 0);
    // While nobody gave an end, it follows an earlier start too.
    F(t, "INICIO").SetAsDateTime(At(10, 0));
    EXPECT_EQ(Minute(F(t, "FIN").AsDateTime()), "2024/03/11 10:15");
    // An end of the user's own stays where it is when the start moves earlier.
    F(t, "FIN").SetAsDateTime(At(11, 15));
    F(t, "INICIO").SetAsDateTime(At(9, 45));
    EXPECT_EQ(Minute(F(t, "FIN").AsDateTime()), "2024/03/11 11:15");
    // Puts the start back at 10:00, so that the ends tried next are one equal to it and one before
    // it.
    F(t, "INICIO").SetAsDateTime(At(10, 0));
    // An end not after the start is marked, without a dialog; a later one clears the mark.
    for (TDateTime fin : {At(10, 0), At(9, 30)}) {
        F(t, "FIN").SetAsDateTime(fin);
        // The count stays at 1 for the second wrong end too: the new mark replaces the old one on
        // the same field.
        ASSERT_EQ(t->InvalidCount(), 1) << Minute(fin).toStdString();
        EXPECT_EQ(t->GetInvalidField(0), &F(t, "FIN"));
        EXPECT_EQ(t->GetInvalidMessage(0), "Fin debe ser mayor a 11/03/2024");
    }
    EXPECT_TRUE(messages.isEmpty()) << texts().join(" | ").toStdString();
    F(t, "FIN").SetAsDateTime(At(10, 20));
    EXPECT_EQ(t->InvalidCount(), 0);
    t->Query->Cancel();
}

TEST_F(TurnoFixture, PostingAskedAcrossDaysAndRefusedWithTheEndBeforeTheStart)
{
    withRegistry();
    TEntidadTurno* t = turno();
    // Fills a row and tries to store it. It returns true when Post went through and false when it
    // ended in Abort, in which case the row is still being inserted and the caller has to cancel
    // it.
    auto nuevo = [&](TDateTime inicio, TDateTime fin) {
        t->Query->Insert();
        F(t, "PACIENTE").SetAsInteger(20111222);
        F(t, "PRESTADOR").SetAsInteger(100);
        F(t, "INICIO").SetAsDateTime(inicio);
        F(t, "FIN").SetAsDateTime(fin);
        // Setting the fields comes first and its messages are thrown away, so the list afterwards
        // holds only what Post asked or reported.
        messages.clear();
        try {
            t->Query->Post();
            return true;
        } catch (const Abort&) {
            return false;
        }
    };
    const QString pregunta = QStringLiteral("El inicio y fin del turno corresponden a días diferentes.¿Desea continuar?");
    // The reply given to the confirmation. Answering no stops the Post with an Abort and stores
    // nothing.
    answer = mrNo;
    // 23:00 on the 11th to 00:30 on the 12th: a valid span of 90 minutes that still crosses
    // midnight and so needs the confirmation.
    EXPECT_FALSE(nuevo(At(23, 0), At(0, 30, 12)));
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0].text, pregunta);
    EXPECT_EQ(messages[0].type, TMsgDlgType::mtConfirmation);
    EXPECT_EQ(messages[0].buttons, TMsgDlgButtons(mbYes | mbNo));
    t->Query->Cancel();
    EXPECT_EQ(column("SELECT COUNT(*) FROM Turno"), QStringList{"0"});

    answer = mrYes;
    EXPECT_TRUE(nuevo(At(23, 0), At(0, 30, 12)));
    EXPECT_EQ(texts(), QStringList{pregunta});
    EXPECT_TRUE(nuevo(At(9, 0), At(9, 30)));
    // Start and end on the same day are stored without a question.
    EXPECT_TRUE(messages.isEmpty()) << texts().join(" | ").toStdString();
    EXPECT_EQ(column("SELECT COUNT(*) FROM Turno"), QStringList{"2"});

    // An end before the start is not stored.
    EXPECT_FALSE(nuevo(At(10, 0), At(9, 0)));
    EXPECT_EQ(texts(), QStringList{"Fin debe ser mayor a 11/03/2024"});
    t->Query->Cancel();
    EXPECT_EQ(column("SELECT COUNT(*) FROM Turno"), QStringList{"2"});
}

// The entity has to work with whichever classes are registered. A missing class makes its field
// optional and its accessor null, so callers must test Prestador(), Horario() and Excepcion()
// before use.
TEST_F(TurnoFixture, PatientAndProviderAreRequiredOnlyWhileTheirClassesAreThere)
{
    struct Case {
        bool pacientes;
        bool prestadores;
    };
    for (const Case c : {Case{true, true}, Case{false, true}, Case{true, false}, Case{false, false}}) {
        // Each case needs its own broker, because the set of registered classes is what varies.
        // All of them work on the fixture's database.
        TEntityBroker own;
        own.setOnCreate([this](TDataEntity* e) { data->CreateTable(e); });
        own.SetDataBase(data->MainDatabase.get());
        if (c.pacientes) own.addClass(TEntidadPaciente::StaticClass());
        if (c.prestadores) own.addClass(TEntidadPrestador::StaticClass());
        own.addClass(TEntidadTurno::StaticClass());
        auto* t = dynamic_cast<TEntidadTurno*>(own.getEntity(QStringLiteral("Turno"), TEntityType::etMain));
        ASSERT_TRUE(t);
        t->Open();
        EXPECT_EQ(F(t, "PACIENTE").Required(), c.pacientes);
        EXPECT_EQ(F(t, "PRESTADOR").Required(), c.prestadores);
        EXPECT_EQ(t->Prestador() != nullptr, c.prestadores);
        EXPECT_EQ(t->Horario(), nullptr);  // no module gives schedules
        EXPECT_EQ(t->Excepcion(), nullptr);
        // Released inside the loop, before the broker that gave it goes out of scope.
        own.releaseEntity(t);
    }
}

// ---------------------------------------------------------------------------------------------
// Cascades

TEST_F(TurnoFixture, PatientsProvidersAndInsurersCarryIntoTheAppointments)
{
    // The insurers' tables are made by hand and their classes registered before withRegistry().
    exec("CREATE TABLE OSOCIAL (CODIGO INTEGER, DESCRIPCION VARCHAR(40))");
    exec("CREATE TABLE ROSP (PACIENTE INTEGER, OSOCIAL INTEGER, DESCRIPCION VARCHAR(40))");
    exec("INSERT INTO OSOCIAL VALUES (7, 'Obra Social Sur')");
    exec("INSERT INTO OSOCIAL VALUES (8, 'Obra Social Norte')");
    exec("INSERT INTO ROSP VALUES (20111222, 8, 'Obra Social Norte')");
    broker.addClass(TEntidadObraSocialT::StaticClass());
    broker.addClass(TEntidadObraSocialPacienteT::StaticClass());
    withRegistry();
    addTurno(1, At(9, 0), At(9, 30), 20111222, 100, 1, QStringLiteral("7"));
    addTurno(2, At(10, 0), At(10, 30), 20111222, 200, 1, QStringLiteral("8"));
    addTurno(3, At(11, 0), At(11, 30), 1000000, 100, 1, QStringLiteral("7"));
    addTurno(4, At(12, 0), At(12, 30), 1000000, 300, 1, QStringLiteral("8"));
    // One text per appointment, number:patient:provider:insurer, with x for NULL, so a whole state
    // compares in one line.
    auto filas = [this] {
        return column("SELECT Numero || ':' || COALESCE(Paciente, 'x') || ':' || COALESCE(Prestador, 'x') || ':' || "
                      "COALESCE(OSocial, 'x') FROM Turno ORDER BY Numero");
    };
    // Finds the row of a class whose field holds valor, then writes nuevo into it, or deletes the
    // row when nuevo is 0. A failed ASSERT in here leaves only this helper, and the test goes on
    // with its next check.
    auto cambiar = [this](const char* clase, const char* campo, int valor, int nuevo) {
        TDataEntity* e = broker.getEntity(QString::fromLatin1(clase), TEntityType::etMain);
        ASSERT_TRUE(e);
        e->Open();
        ASSERT_TRUE(e->Query->Locate(QString::fromLatin1(campo), valor)) << clase;
        if (nuevo) {
            e->Query->Edit();
            F(e, campo).SetAsInteger(nuevo);
            e->Query->Post();
        } else {
            e->Query->Delete();
        }
        EXPECT_FALSE(e->LastApplyFailed()) << clase << " " << texts().join(" | ").toStdString();
        broker.releaseEntity(e);
    };
    cambiar("Prestador", "DNI", 200, 250);
    // A new key is carried into the appointments that used the old one, here number 2 only.
    EXPECT_EQ(filas(), QStringList({"1:20111222:100:7", "2:20111222:250:8", "3:1000000:100:7", "4:1000000:300:8"}));
    cambiar("Paciente", "DNI", 1000000, 1000001);
    EXPECT_EQ(filas(), QStringList({"1:20111222:100:7", "2:20111222:250:8", "3:1000001:100:7", "4:1000001:300:8"}));
    cambiar("Prestador", "DNI", 100, 0);
    // Deleting a provider keeps the appointments and empties their provider; numbers 1 and 3 had
    // 100.
    EXPECT_EQ(filas(), QStringList({"1:20111222:x:7", "2:20111222:250:8", "3:1000001:x:7", "4:1000001:300:8"}));
    cambiar("ObraSocial", "CODIGO", 7, 0);
    EXPECT_EQ(filas(), QStringList({"1:20111222:x:x", "2:20111222:250:8", "3:1000001:x:x", "4:1000001:300:8"}));
    // A patient's link to insurer 8 goes: only that patient's appointments lose it.
    {
        TDataEntity* p = broker.getEntity(QStringLiteral("Paciente"), TEntityType::etMain);
        p->Open();
        ASSERT_TRUE(p->Query->Locate(QStringLiteral("DNI"), 20111222));
        auto* link = dynamic_cast<TRelatedDataEntity*>(broker.getEntity(QStringLiteral("ObraSocialPaciente"), TEntityType::etMain));
        ASSERT_TRUE(link);
        // The links are opened under the patient, so the row found for insurer 8 is the link of
        // 20111222.
        link->SetFilterParent(dynamic_cast<TRelatedDataEntity*>(p));
        link->Open();
        ASSERT_TRUE(link->Query->Locate(QStringLiteral("OSOCIAL"), 8));
        link->Query->Delete();
        EXPECT_FALSE(link->LastApplyFailed()) << texts().join(" | ").toStdString();
        broker.releaseEntity(link);
        broker.releaseEntity(p);
    }
    // Number 2 loses insurer 8, while number 4 keeps it because it belongs to another patient.
    EXPECT_EQ(filas(), QStringList({"1:20111222:x:x", "2:20111222:250:x", "3:1000001:x:x", "4:1000001:300:8"}));
    cambiar("Paciente", "DNI", 20111222, 0);
    // Unlike a provider or an insurer, a deleted patient takes the appointments along: 1 and 2 are
    // gone.
    EXPECT_EQ(filas(), QStringList({"3:1000001:x:x", "4:1000001:300:8"}));
}

// ---------------------------------------------------------------------------------------------
// Overlap test

TEST_F(TurnoFixture, DisponibleFindsAnyAppointmentTouchingTheSpan)
{
    withRegistry();
    addTurno(1, At(10, 0), At(10, 30), 20111222, 100);
    addTurno(2, At(11, 0), At(11, 30), 20111222, 100);
    addTurno(3, At(10, 15), At(10, 45), 1000000, 200);
    addTurno(4, At(14, 0), At(14, 30), 1000000, 100, -2);  // cancelled: still in the way
    addTurno(5, At(10, 0), At(10, 30), 1000000, 100, 1);   // the next day
    // Moves number 5 to the 12th at the same time of day, to show that the test compares full
    // dates and not only hours.
    exec(QStringLiteral("UPDATE Turno SET Inicio = '%1', Fin = '%2' WHERE Numero = 5")
             .arg(SqlDateTime(At(10, 0, 12)), SqlDateTime(At(10, 30, 12))));
    TEntidadTurno* t = turno();
    // An end of 0 asks about a single moment, and provider 0 asks about appointments of any
    // provider.
    struct Case {
        const char* caso;
        TDateTime desde, hasta;
        int prestador;
        bool libre;
    };
    // Both bounds count as touched: with an appointment from 10:00 to 10:30, a span ending at
    // 10:00 or starting at 10:30 is not free, but 10:31 is. From 10:31 to 10:59 provider 100 is
    // free, while for provider 0 the span is taken by number 3 of provider 200, which lasts until
    // 10:45.
    const Case cases[] = {
        {"before, apart", At(9, 0), At(9, 59), 100, true},
        {"ends where one starts", At(9, 30), At(10, 0), 100, false},
        {"starts where one ends", At(10, 30), At(10, 45), 100, false},
        {"between two", At(10, 31), At(10, 59), 100, true},
        {"inside one", At(10, 5), At(10, 10), 100, false},
        {"around two", At(9, 0), At(12, 0), 100, false},
        {"another provider's", At(10, 31), At(10, 59), 0, false},
        {"nobody's", At(10, 50), At(10, 55), 0, true},
        {"a provider without any", At(10, 0), At(11, 30), 300, true},
        {"a moment in a cancelled one", At(14, 10), 0, 100, false},
        {"a moment after it", At(14, 31), 0, 100, true},
        {"a moment at its end", At(14, 30), 0, 0, false},
        {"the next day", At(10, 40, 12), At(11, 0, 12), 100, true},
    };
    for (const Case& c : cases) EXPECT_EQ(t->Disponible(c.desde, c.hasta, c.prestador), c.libre) << c.caso;
    EXPECT_FALSE(t->Disponible(At(10, 20)));
    // Left without a provider, the span is checked against everyone; 10:50 to 10:55 falls after
    // number 3 and before number 2.
    EXPECT_TRUE(t->Disponible(At(10, 50), At(10, 55)));
    EXPECT_FALSE(t->Disponible(At(10, 40), 200));
    // The check uses a query of its own and closes it again, which is why the entity's rows stay
    // as they were.
    EXPECT_FALSE(t->QDisponibilidad->Active());
    // The browse position of the entity is not touched.
    EXPECT_EQ(t->Query->RecordCount(), 5);
}

TEST_F(TurnoFixture, DisponibleIgnoresTheProviderWhileNoModuleGivesProviders)
{
    withRegistry(true, false);
    addTurno(1, At(10, 0), At(10, 30), 20111222, 100);
    TEntidadTurno* t = turno();
    EXPECT_EQ(t->Prestador(), nullptr);
    // The only appointment belongs to provider 100, but asking for 300 still finds it: without
    // provider entities the number passed is left out of the search.
    EXPECT_FALSE(t->Disponible(At(10, 10), At(10, 20), 300));
    EXPECT_TRUE(t->Disponible(At(10, 40), At(10, 50), 100));
    // The provider check does nothing and the length stays the default.
    t->Query->Insert();
    F(t, "PRESTADOR").SetAsInteger(100);
    // Provider 100 would bring 30 minutes if the provider class were registered.
    EXPECT_EQ(t->DuracionTurno(), 15);
    t->Query->Cancel();
}
