#pragma once
// TEntidadPaciente1V2: the patient with an e-mail address (column CorreoE). Registered beside
// TEntidadPaciente under the same class name with a higher version, so every broker hands it
// out wherever "Paciente" is asked for; older tables get the column when validation finds it
// missing.

#include "modules/registry/pacientes/UEPaciente.h"

#include <QStringList>
#include <memory>

namespace qx {
class MailSender;
}

enum class TResultadoEnvioCorreo { recError, recSinDestino, recEnviado };

class TEntidadPaciente1V2 : public TEntidadPaciente {
    QX_ENTITY_CLASS(TEntidadPaciente1V2, TEntidadPaciente)

public:
    static double Version() { return 1.01; }
    static void getCreateSQL(QStringList& Lista);

    bool TableDifferent() override;
    void AlterTable() override;
    int SortGroupsCount() override { return TEntidadPaciente::SortGroupsCount() + 1; }
    void AddSortGroupFields(int Index, QList<qx::Field*>& List) override;
    void Validate() override;

    // Mails the current patient: the subject and the lines of the message, through the server
    // of the "SMTP" settings. Nothing to send to (no current row, no usable address) answers
    // recSinDestino without touching the sender; no message is ever shown.
    virtual TResultadoEnvioCorreo enviarCorreo(const QString& Asunto, const QStringList& Mensaje);
    // The sender used from now on (tests give a recording one); made on the first send otherwise.
    void SetMailSender(std::unique_ptr<qx::MailSender> Sender);

    static const char* const kModifySQL;
    static const char* const kInsertSQL;

    TEntidadPaciente1V2();
    ~TEntidadPaciente1V2() override;

protected:
    void initialize() override;

    std::unique_ptr<qx::MailSender> FSMTP;
};
