/*
 * Adds an e-mail column to the patient and mails the current one. The column has to agree in every
 * statement that names it: the create list, the select with its field, the update and insert, and
 * the ALTER TABLE for tables that lack it. initialize, AlterTable and Validate run the base
 * version first and then extend or replace what it set up. enviarCorreo reads the column from the
 * current row and keeps one sender between calls.
 */
#include "modules/registry/pacientes/UEPaciente1V2.h"

#include "modules/registry/pacientes/USMTP.h"

#include "framework/views/UDEFormBroker.h"

#include "platform/db/ColumnUpgrade.h"
#include "platform/db/Query.h"
#include "platform/net/MailSender.h"
#include "platform/db/SqlStatement.h"
#include "platform/db/Transaction.h"

using namespace qx;

QX_DEFINE_ENTITY_CLASS(TEntidadPaciente1V2)

const char* const TEntidadPaciente1V2::kModifySQL =
    "UPDATE Paciente SET DNI = :DNI, Nombre = :Nombre, Apellido = :Apellido, Domicilio = :Domicilio, "
    "Telefono=:Telefono, FNacimiento = :FNacimiento, HC = :HC, Medico = :Medico, Notas = :Notas,CorreoE =:CorreoE "
    "WHERE DNI = :Old_DNI";
const char* const TEntidadPaciente1V2::kInsertSQL =
    "INSERT INTO Paciente (DNI,Apellido,Nombre,Domicilio,Telefono,HC,Medico,FNacimiento,Notas,CorreoE) "
    "VALUES(:DNI,:Apellido,:Nombre,:Domicilio,:Telefono,:HC,:Medico,:FNacimiento,:Notas,:CorreoE)";

// The column goes in just ahead of the first item that starts with PRIMARY, so it stays among the
// columns, before the key clause. The match is case-sensitive, and without such an item the base
// list is returned as it is.
void TEntidadPaciente1V2::getCreateSQL(QStringList& Lista)
{
    TEntidadPaciente::getCreateSQL(Lista);
    for (int i = 0; i < Lista.size(); ++i) {
        if (Lista[i].startsWith(QLatin1String("PRIMARY"))) {
            Lista.insert(i, QStringLiteral("CorreoE VARCHAR(80),"));
            // Leaving here matters: the insert pushes the PRIMARY item to i + 1, where the loop
            // would find it again and insert forever.
            return;
        }
    }
}

// Defined here because the header only forward-declares MailSender, and the unique_ptr member
// needs the complete type to destroy it.
TEntidadPaciente1V2::TEntidadPaciente1V2() = default;
TEntidadPaciente1V2::~TEntidadPaciente1V2() = default;

void TEntidadPaciente1V2::initialize()
{
    TEntidadPaciente::initialize();
    Query->SQL() = {QStringLiteral(
        "select  DNI, APELLIDO, NOMBRE, DOMICILIO, TELEFONO, FNACIMIENTO, HC, MEDICO, NOTAS, CorreoE from PACIENTE")};
    // The size of 80 matches the VARCHAR(80) in both the create list and AlterTable.
    Field& correo = Query->CreateField(QStringLiteral("CorreoE"), FieldType::String, 80);
    correo.SetDisplayLabel(QStringLiteral("Correo Electrónico"));
    correo.SetDisplayWidth(40);
}

// No database, or a failed lookup, counts as different; AlterTable then gives up by itself when
// there is no database.
bool TEntidadPaciente1V2::TableDifferent()
{
    Database* db = Query->GetDatabase();
    try {
        return !db || !ColumnExists(*db, QStringLiteral("PACIENTE"), QStringLiteral("CORREOE"));
    } catch (const std::exception&) {
        return true;
    }
}

void TEntidadPaciente1V2::AlterTable()
{
    TEntidadPaciente::AlterTable();
    Database* db = Query->GetDatabase();
    if (!db) return;
    // A transaction of its own: the DDL is committed alone, whatever the entity's one holds.
    Transaction tr(db);
    // The transaction lives outside the try so the handler can still roll it back, while the
    // statement is inside and already destroyed by then. StartTransaction may itself throw, hence
    // the InTransaction test.
    try {
        tr.StartTransaction();
        SqlStatement st(db, &tr);
        st.SetSQLText(QStringLiteral("ALTER TABLE Paciente ADD CorreoE VARCHAR(80)"));
        st.ExecQuery();
        tr.Commit();
    } catch (const std::exception& e) {
        // Silent towards the user; the table keeps differing and the next validation retries
        // (another workstation may be using the table now). The cause is kept in the log.
        if (tr.InTransaction()) tr.Rollback();
        EntityLog(QStringLiteral("[Paciente] no se pudo agregar la columna CorreoE: %1").arg(QString::fromUtf8(e.what())));
    }
}

void TEntidadPaciente1V2::AddSortGroupFields(int Index, QList<Field*>& List)
{
    // The qualified call gives the base's count, 2: groups 0 and 1 go to the base and 2 is the
    // telephone group. The virtual count would be 3 and send group 2 to the base as well.
    if (Index < TEntidadPaciente::SortGroupsCount()) {
        TEntidadPaciente::AddSortGroupFields(Index, List);
        return;
    }
    List << &Query->FieldByName(QStringLiteral("TELEFONO")) << &Query->FieldByName(QStringLiteral("DNI"));
}

void TEntidadPaciente1V2::Validate()
{
    TEntidadPaciente::Validate();
    // Must follow the base call, which sets its own statements without CorreoE. The update finds
    // the row by Old_DNI while setting DNI, so a patient can be renumbered.
    ABMObject->ModifySQL() = {QString::fromLatin1(kModifySQL)};
    ABMObject->InsertSQL() = {QString::fromLatin1(kInsertSQL)};
}

// Takes ownership and frees any earlier sender; a null one makes the next enviarCorreo build the
// default again.
void TEntidadPaciente1V2::SetMailSender(std::unique_ptr<MailSender> Sender) { FSMTP = std::move(Sender); }

TResultadoEnvioCorreo TEntidadPaciente1V2::enviarCorreo(const QString& Asunto, const QStringList& Mensaje)
{
    if (!Active() || Query->IsEmpty()) return TResultadoEnvioCorreo::recSinDestino;
    const QString correo = Query->FieldByName(QStringLiteral("CorreoE")).AsString().trimmed();
    // An address that would not make one recipient is as good as none.
    if (correo.isEmpty() || !IsMailAddress(correo)) return TResultadoEnvioCorreo::recSinDestino;
    if (FSMTP) {
        FSMTP->Vaciar();
    } else {
        // The sender gets a function that finds the settings, not the settings themselves. The
        // QPointer turns null if the entity is destroyed, and the store then comes from the form
        // broker, or is null without one.
        QPointer<TEntidadPaciente1V2> self(this);
        FSMTP = std::make_unique<MailSender>([self] {
            IPrefStore* store = self && self->PrefStore() ? self->PrefStore() : (FormBroker() ? FormBroker()->PrefStore() : nullptr);
            return pacientes::LeerAjustesSMTP(store);
        });
    }
    FSMTP->setDestino(Query->FieldByName(QStringLiteral("NombreCompleto")).AsString());
    FSMTP->setCorreoD(correo);
    FSMTP->setAsunto(Asunto);
    // Lines are joined with CRLF and none is added at the end: "Hola" and "Chau" give
    // "Hola\r\nChau".
    FSMTP->setMensaje(Mensaje.join(QStringLiteral("\r\n")));
    if (FSMTP->Enviar()) return TResultadoEnvioCorreo::recEnviado;
    EntityLog(QStringLiteral("[Paciente] no se pudo enviar el correo: %1").arg(FSMTP->LastError()));
    return TResultadoEnvioCorreo::recError;
}
