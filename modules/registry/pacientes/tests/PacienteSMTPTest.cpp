// Mailing a patient and the mail settings page: the operations the patient's mail runs, in
// order, and when it runs none; one message through the settings to a fake server on
// 127.0.0.1; the password kept enciphered (the older form still read); the built module's page,
// offered once and freed with its library.
#include "modules/registry/pacientes/tests/ModuleHost.h"

#include "modules/registry/pacientes/UConfig.h"
#include "modules/registry/pacientes/UEPaciente1V2.h"
#include "modules/registry/pacientes/USMTP.h"

#include "platform/crypto/StringCipher.h"
#include "platform/net/MailSender.h"
#include "platform/net/tests/FakeSmtp.h"

#include <QFileInfo>
#include <QLineEdit>
#include <QTabWidget>
#include <QTemporaryDir>

using namespace qx;
using namespace pacientes_test;

namespace {

// Records each operation it is asked for; sends nothing.
class RecordingSender : public MailSender {
public:
    // The list is kept by reference, so it must outlive the use of the sender, while the sender
    // itself belongs to the entity it is given to. The base gets empty settings because nothing is
    // sent.
    explicit RecordingSender(QStringList& calls, bool result = true) : MailSender({}), FCalls(calls), FResult(result) {}
    void Vaciar() override { FCalls << QStringLiteral("Vaciar"); }
    void setDestino(const QString& v) override { FCalls << QStringLiteral("setDestino:") + v; }
    void setCorreoD(const QString& v) override { FCalls << QStringLiteral("setCorreoD:") + v; }
    void setAsunto(const QString& v) override { FCalls << QStringLiteral("setAsunto:") + v; }
    void setMensaje(const QString& v) override { FCalls << QStringLiteral("setMensaje:") + v; }
    // The attempt is recorded even when it is to fail. The reason is set before false is returned,
    // because the entity reads it afterwards for its log.
    bool Enviar() override
    {
        FCalls << QStringLiteral("Enviar");
        if (!FResult) FLastError = QStringLiteral("el servidor rechazó el mensaje");
        return FResult;
    }

private:
    QStringList& FCalls;
    bool FResult;
};

class PacienteSMTP : public PacienteFixture {
protected:
    QStringList logged;
    // The key file lives in the user's settings folder: a folder of each case's own, since the
    // test programs share one and cases running side by side would remove each other's key.
    QTemporaryDir configDir{test::TestTmpDir() + QStringLiteral("/smtp-config-XXXXXX")};
    // QX_CONFIG_DIR is set before SmtpKeyFile() is asked for, so the key removed below is the one
    // in this case's own folder. Each case thus starts with no key.
    void SetUp() override
    {
        ASSERT_TRUE(configDir.isValid());
        qputenv("QX_CONFIG_DIR", QFile::encodeName(configDir.path()));
        PacienteFixture::SetUp();
        // Registered beside the plain patients' class. The broker then answers "Paciente" with
        // this one, which withPatients() relies on for its cast.
        broker.addClass(TEntidadPaciente1V2::StaticClass());
        SetEntityLogProc([this](const QString& line) { logged << line; });
        QFile::remove(pacientes::SmtpKeyFile());
    }
    // The log hook holds this fixture, so it is taken away before the fixture goes.
    void TearDown() override
    {
        SetEntityLogProc(nullptr);
        PacienteFixture::TearDown();
        qunsetenv("QX_CONFIG_DIR");
    }
    // Opens three patients that cover the ways an address can be: usable (1), NULL (2) and with a
    // space inside the domain (3). Returns null if the broker gave the plain class.
    TEntidadPaciente1V2* withPatients()
    {
        createTable();
        exec("INSERT INTO Paciente (DNI, Apellido, Nombre, HC, Medico, CorreoE) VALUES (1, 'Pérez', 'Ana', 1, 0, 'ana@example.com')");
        exec("INSERT INTO Paciente (DNI, Apellido, Nombre, HC, Medico, CorreoE) VALUES (2, 'Sosa', 'Raúl', 2, 0, NULL)");
        exec("INSERT INTO Paciente (DNI, Apellido, Nombre, HC, Medico, CorreoE) VALUES (3, 'Gil', 'Eva', 3, 0, 'eva@ex ample.com')");
        auto* p = dynamic_cast<TEntidadPaciente1V2*>(paciente());
        EXPECT_TRUE(p);
        messages.clear();  // the table's creation asked
        return p;
    }
    // Reads the text just as it lies in the store, so a check on "Pass" sees the enciphered form
    // and not what the page would show.
    QString stored(const char* item)
    {
        QString v;
        prefs.Load(QStringLiteral("SMTP"), QString::fromLatin1(item), v);
        return v;
    }
};

}  // namespace

TEST_F(PacienteSMTP, MailingAPatientFillsTheMessageInOrderOrAnswersThatThereIsNobodyToSendTo)
{
    TEntidadPaciente1V2* p = withPatients();
    ASSERT_TRUE(p);
    QStringList calls;
    // The entity takes ownership of the recording sender, and from here on its mail goes into
    // calls and not to a server.
    p->SetMailSender(std::make_unique<RecordingSender>(calls));
    ASSERT_TRUE(p->Query->Locate(QStringLiteral("DNI"), Variant(1)));
    EXPECT_EQ(p->enviarCorreo(QStringLiteral("Turno"), {QStringLiteral("Señora:"), QStringLiteral("su turno es mañana.")}),
              TResultadoEnvioCorreo::recEnviado);
    // Vaciar comes first so that nothing of an earlier message remains. The two body lines are
    // joined with CR LF between them and none after the last.
    EXPECT_EQ(calls, (QStringList{"Vaciar", "setDestino:Pérez, Ana", "setCorreoD:ana@example.com", "setAsunto:Turno",
                                  "setMensaje:Señora:\r\nsu turno es mañana.", "Enviar"}));

    struct Case {
        const char* name;
        int dni;
    } none[] = {{"sin correo", 2}, {"correo inutilizable", 3}};
    for (const Case& c : none) {
        // Emptied for each case, so whatever is found afterwards was recorded by this case alone.
        calls.clear();
        ASSERT_TRUE(p->Query->Locate(QStringLiteral("DNI"), Variant(c.dni))) << c.name;
        EXPECT_EQ(p->enviarCorreo(QStringLiteral("Turno"), {}), TResultadoEnvioCorreo::recSinDestino) << c.name;
        // Not even Vaciar may be recorded: the address is judged before the sender is touched.
        EXPECT_TRUE(calls.isEmpty()) << c.name << ": " << calls.join(" | ").toStdString();
    }
    // The rows go through the test's own attachment, so the entity must be closed and opened again
    // to see the empty table. An open query without rows and then a closed one must both answer
    // that there is nobody to send to.
    exec("DELETE FROM Paciente");
    p->Close();
    p->Open();
    EXPECT_EQ(p->enviarCorreo(QStringLiteral("Turno"), {}), TResultadoEnvioCorreo::recSinDestino);
    p->Close();
    EXPECT_EQ(p->enviarCorreo(QStringLiteral("Turno"), {}), TResultadoEnvioCorreo::recSinDestino);
    EXPECT_TRUE(calls.isEmpty()) << calls.join(" | ").toStdString();
    EXPECT_TRUE(messages.isEmpty()) << texts().join(" | ").toStdString();

    // A failed send answers recError, logs why and shows nothing.
    exec("INSERT INTO Paciente (DNI, Apellido, Nombre, HC, Medico, CorreoE) VALUES (1, 'Pérez', 'Ana', 1, 0, 'ana@example.com')");
    // The table now has a single row, which is current after opening, so no Locate is needed.
    p->Open();
    p->SetMailSender(std::make_unique<RecordingSender>(calls, false));
    EXPECT_EQ(p->enviarCorreo(QStringLiteral("Turno"), {QStringLiteral("x")}), TResultadoEnvioCorreo::recError);
    // Exactly one line may hold the reason: neither lost nor logged twice.
    EXPECT_EQ(logged.filter(QStringLiteral("el servidor rechazó el mensaje")).size(), 1) << logged.join(" | ").toStdString();
    EXPECT_TRUE(messages.isEmpty()) << texts().join(" | ").toStdString();
    broker.releaseEntity(p);
}

TEST_F(PacienteSMTP, APatientIsMailedThroughTheStoredSettings)
{
    QTemporaryDir dir(test::TestTmpDir() + QStringLiteral("/smtp-XXXXXX"));
    ASSERT_TRUE(dir.isValid());
    test::TestPki pki;
    ASSERT_TRUE(test::MakeTestPki(dir.path(), pki));
    test::FakeSmtp server({pki.server, pki.serverKey});
    // The server must be running before the settings are filled in, since they need the port it
    // listens on.
    ASSERT_TRUE(server.start());
    // The page stores what the user typed.
    TConfiguracionSMTP page;
    page.setPrefs(&prefs);
    page.EServidor->setText(QStringLiteral("127.0.0.1"));
    page.EPuerto->setText(QString::number(server.port()));
    page.EUsuario->setText(QStringLiteral("recepcion"));
    page.EClave->setText(QStringLiteral("s3creto"));
    page.ENombre->setText(QStringLiteral("Consultorio Núñez"));
    page.EDireccion->setText(QStringLiteral("turnos@consultorio.example"));
    // Called directly, as if the user had accepted the page; this is what writes the fields to the
    // store.
    page.AAceptarExecute();
    // The server's certificate is made for this test, so the sender is told which authority
    // vouches for it. It is stored directly, beside what the page has saved.
    prefs.Save(QStringLiteral("SMTP"), QStringLiteral("CAFile"), pki.caFile);

    TEntidadPaciente1V2* p = withPatients();
    ASSERT_TRUE(p);
    // The entity reads the same store the page wrote to. No sender is set here, so it has to make
    // a real one from those settings.
    p->SetPrefSave(&prefs);
    ASSERT_TRUE(p->Query->Locate(QStringLiteral("DNI"), Variant(1)));
    EXPECT_EQ(p->enviarCorreo(QStringLiteral("Recordatorio"), {QStringLiteral("Señora Pérez:"), QStringLiteral(".mañana a las 10")}),
              TResultadoEnvioCorreo::recEnviado)
        << logged.join(" | ").toStdString();
    const test::FakeSmtpRecord r = server.record();
    ASSERT_EQ(r.messages.size(), 1);
    EXPECT_EQ(r.recipients, QStringList{"<ana@example.com>"});
    EXPECT_TRUE(r.messages[0].contains("Subject: Recordatorio\r\n"));
    // In SMTP a dot that begins a line is doubled on the wire and the receiver takes one off, so a
    // single dot here shows the line came through whole. The ñ is C3 B1 in UTF-8, written =C3=B1
    // in quoted-printable.
    EXPECT_TRUE(r.messages[0].contains("\r\n.ma=C3=B1ana a las 10\r\n")) << r.messages[0].toStdString();
    EXPECT_EQ(r.failedLogins, 0);
    broker.releaseEntity(p);
}

TEST_F(PacienteSMTP, ThePageKeepsThePasswordEnciphered)
{
    TConfiguracionSMTP page;
    EXPECT_EQ(page.windowTitle(), "Correo Electrónico");
    EXPECT_EQ(page.EClave->echoMode(), QLineEdit::Password);
    page.setPrefs(&prefs);
    page.EServidor->setText(QStringLiteral("smtp.consultorio.example"));
    page.EPuerto->setText(QStringLiteral("587"));
    page.EUsuario->setText(QStringLiteral("recepcion"));
    // The ñ makes the password go beyond ASCII, so the text encoding is tried together with the
    // cipher.
    page.EClave->setText(QStringLiteral("s3creto ñ"));
    page.ENombre->setText(QStringLiteral("Consultorio"));
    page.EDireccion->setText(QStringLiteral("turnos@consultorio.example"));
    page.AAceptarExecute();
    EXPECT_TRUE(stored("Pass").startsWith(QStringLiteral("v1:"))) << stored("Pass").toStdString();
    EXPECT_FALSE(stored("Pass").contains(QStringLiteral("s3creto")));
    EXPECT_EQ(stored("Host"), "smtp.consultorio.example");
    EXPECT_EQ(stored("Address"), "turnos@consultorio.example");
    // The mask leaves out Qt's bits for the current user, which repeat the owner's. A file of mode
    // 0600 reports 0x6600 on Unix; masked it gives 0x6000, read and write for the owner and
    // nothing for group or others.
    EXPECT_EQ(QFileInfo(pacientes::SmtpKeyFile()).permissions() & 0x7077, QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    // Reloaded, and with another user name, the same password shows.
    TConfiguracionSMTP again;
    again.setPrefs(&prefs);
    EXPECT_EQ(again.EClave->text(), "s3creto ñ");
    // The newer form must not depend on the user name: saved under "otra", the password still has
    // to read back in the third page.
    again.EUsuario->setText(QStringLiteral("otra"));
    again.AAceptarExecute();
    TConfiguracionSMTP third;
    third.setPrefs(&prefs);
    EXPECT_EQ(third.EClave->text(), "s3creto ñ");

    // A value in the older form, keyed by the user name, is read and rewritten at the next save.
    crypto::StringCipher ice(crypto::CipherAlgorithm::ThinIce);
    ice.InitStr(QStringLiteral("recepcion"), crypto::HashAlgorithm::Sha256, crypto::TextEncoding::Windows1252);
    // The save above left "otra" as the user. The older value can be read only with the name it
    // was keyed by, so that name is put back first.
    prefs.Save(QStringLiteral("SMTP"), QStringLiteral("User"), QStringLiteral("recepcion"));
    prefs.Save(QStringLiteral("SMTP"), QStringLiteral("Pass"), ice.EncryptString(QStringLiteral("antigua"), crypto::TextEncoding::Windows1252));
    TConfiguracionSMTP older;
    older.setPrefs(&prefs);
    EXPECT_EQ(older.EClave->text(), "antigua");
    older.AAceptarExecute();
    // Showing the old value changes nothing in the store; accepting the page is what turns it into
    // the newer form.
    EXPECT_TRUE(stored("Pass").startsWith(QStringLiteral("v1:")));

    // A value that does not decipher shows nothing and is logged once, without the value.
    prefs.Save(QStringLiteral("SMTP"), QStringLiteral("Pass"), QStringLiteral("v1:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"));
    // Cleared just before loading, so the count below covers this one value alone.
    logged.clear();
    TConfiguracionSMTP broken;
    broken.setPrefs(&prefs);
    EXPECT_TRUE(broken.EClave->text().isEmpty());
    ASSERT_EQ(logged.size(), 1) << logged.join(" | ").toStdString();
    EXPECT_FALSE(logged[0].contains(QStringLiteral("AAAA")));
}

namespace {

using PacienteSMTPModule = ModuleHost<PacienteFixture>;

}  // namespace

TEST_F(PacienteSMTPModule, TheModuleOffersOnePageAndFreesItWithItsLibrary)
{
    // The second round shows that the module can be loaded and can offer its page again after
    // having been freed once.
    for (int round = 0; round < 2; ++round) {
        load(QX_PACIENTES_MODULE);
        const LoadedModule& m = *modules.back();
        EXPECT_TRUE(m.get<module::BoolFn>("HasConfigForm")()) << round;
        // The tabs live until the end of the round, past unload(). The page must be out of them by
        // then, or their destructor would run code of a library already gone.
        QTabWidget tabs;
        m.get<module::ConfigFormFn>("SetConfigForm")(&tabs);
        ASSERT_EQ(tabs.count(), 1) << round;
        EXPECT_EQ(tabs.tabText(0), "Correo Electrónico");
        // QPointer turns null when the widget is destroyed, which lets the last check tell a
        // deleted page from one merely taken out of the tabs.
        QPointer<QWidget> page = tabs.widget(0);
        m.get<module::ConfigFormFn>("UnSetConfigForm")(&tabs);
        EXPECT_EQ(tabs.count(), 0);
        unload();
        EXPECT_TRUE(page.isNull()) << "the page goes before its library";
    }
}
