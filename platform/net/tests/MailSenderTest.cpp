// Outgoing mail against a fake SMTP server on 127.0.0.1 with a test CA made for the run: the
// message as composed (headers, encoded words, quoted-printable), the addresses accepted, and
// the transport as a table of server behaviours, TLS always verified.
#include "platform/net/MailSender.h"
#include "platform/net/tests/FakeSmtp.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace qx;
using namespace qx::test;

namespace {

// QCoreApplication keeps references to argc and argv, so they are static and outlive this call. An
// instance that already exists is reused, as a process may have only one.
QCoreApplication& app()
{
    static int argc = 1;
    static char name[] = "qxnet_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* a = QCoreApplication::instance() ? QCoreApplication::instance() : new QCoreApplication(argc, argv);
    return *a;
}

// Undoes quoted-printable, for reading bodies back.
QByteArray fromQuotedPrintable(const QByteArray& in)
{
    QByteArray out;
    for (qsizetype i = 0; i < in.size(); ++i) {
        if (in[i] == '=' && i + 2 < in.size() + 1) {
            // "=" before a line end is a soft break: all three characters go and the two halves of
            // the line join.
            if (in.mid(i + 1, 2) == "\r\n") {
                i += 2;
                continue;
            }
            // Each "=XX" gives one byte, not one character: "=C3=B1" becomes the two bytes that
            // are "ñ" once the caller reads them as UTF-8.
            out += char(in.mid(i + 1, 2).toInt(nullptr, 16));
            i += 2;
        } else {
            out += in[i];
        }
    }
    return out;
}

// A header's value with RFC 2047 words decoded.
QString decodedHeader(const QByteArray& message, const QByteArray& name)
{
    // Only the part before the first blank line is searched, so body text that looks like a header
    // is not found. The split leaves a CR on the lines, which is cut off below.
    const QList<QByteArray> lines = message.left(message.indexOf("\r\n\r\n")).split('\n');
    QByteArray value;
    bool in = false;
    for (QByteArray line : lines) {
        line = line.trimmed() == line ? line : line;
        if (line.endsWith('\r')) line.chop(1);
        if (line.startsWith(name + ": ")) {
            value = line.mid(name.size() + 2);
            in = true;
        } else if (in && (line.startsWith(' ') || line.startsWith('\t'))) {
            // A line that starts with a space or tab continues the header before it. Only that one
            // character is dropped, and the rest is joined on.
            value += line.mid(1);
        } else {
            in = false;
        }
    }
    static const QRegularExpression word(QStringLiteral(R"(=\?UTF-8\?B\?([^?]*)\?=)"));
    QString text = QString::fromLatin1(value);
    QString out;
    qsizetype at = 0;
    for (auto it = word.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        // Blanks around an encoded word's plain neighbours are trimmed, so two words with only a
        // space between them join without it. The text after the last word is kept as it is, which
        // saves the space before "<" in an address header.
        out += text.mid(at, m.capturedStart() - at).trimmed();
        // Each word is decoded on its own, so a character whose bytes were split between two words
        // would not come back whole.
        out += QString::fromUtf8(QByteArray::fromBase64(m.captured(1).toLatin1()));
        at = m.capturedEnd();
    }
    out += text.mid(at);
    return out;
}

// The 4 skips the two line ends that separate headers from body.
QByteArray bodyOf(const QByteArray& message) { return fromQuotedPrintable(message.mid(message.indexOf("\r\n\r\n") + 4)); }

// Splitting at LF alone also counts a header that begins after a bare LF. A folded line starts
// with a blank, so the same text inside a continuation is not counted.
int headerCount(const QByteArray& message, const QByteArray& name)
{
    int n = 0;
    for (const QByteArray& line : message.left(message.indexOf("\r\n\r\n")).split('\n'))
        if (line.startsWith(name + ": ")) ++n;
    return n;
}

}  // namespace

TEST(MailMessage, HeadersAndBodyAreEncodedForAnyText)
{
    // The body mixes accented letters with a line that opens with a dot and has no line end of its
    // own; the composer is expected to add one.
    const QString body = QStringLiteral("Señora Pérez:\r\n.su turno es el 29/12 a las 10:00\r\nSaludos");
    const QByteArray m = ComposeMail({QStringLiteral("Consultorio Núñez"), QStringLiteral("turnos@consultorio.example"),
                                      QStringLiteral("Pérez, Ana"), QStringLiteral("ana@example.com"),
                                      QStringLiteral("Recordatorio de turno – mañana"), body,
                                      QDateTime(QDate(2026, 12, 27), QTime(10, 0), Qt::UTC), QStringLiteral("1@consultorio.example")});
    EXPECT_TRUE(m.startsWith("Date: Sun, 27 Dec 2026 10:00:00 +0000\r\n")) << m.left(60).toStdString();
    // The cast matters: where char is signed, a byte over 0x7F is negative and would pass the
    // comparison.
    for (char c : m) ASSERT_LT(uchar(c), 0x80) << "only ASCII goes on the wire";
    EXPECT_EQ(decodedHeader(m, "From"), "Consultorio Núñez <turnos@consultorio.example>");
    EXPECT_EQ(decodedHeader(m, "To"), "Pérez, Ana <ana@example.com>");
    EXPECT_EQ(decodedHeader(m, "Subject"), "Recordatorio de turno – mañana");
    EXPECT_EQ(decodedHeader(m, "Message-ID"), "<1@consultorio.example>");
    EXPECT_TRUE(m.contains("Content-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: quoted-printable\r\n"));
    EXPECT_EQ(QString::fromUtf8(bodyOf(m)), body + QStringLiteral("\r\n"));

    // An ASCII name is quoted, for its comma; CR and LF never start a header of their own.
    const QByteArray plain = ComposeMail({QStringLiteral("Recepcion"), QStringLiteral("r@c.example"),
                                          QStringLiteral("Perez, Ana\r\nBcc: otro@example.com"), QStringLiteral("ana@example.com"),
                                          QStringLiteral("Hola\nBcc: x@example.com"), QStringLiteral("x"),
                                          QDateTime::currentDateTime(), QStringLiteral("2@c.example")});
    // CR and LF each turn into one space: the CR LF in the name leaves two, the lone LF in the
    // subject below leaves one. The text stays readable, but inside its own header.
    EXPECT_TRUE(plain.contains("To: \"Perez, Ana  Bcc: otro@example.com\" <ana@example.com>\r\n")) << plain.toStdString();
    EXPECT_TRUE(plain.contains("Subject: Hola Bcc: x@example.com\r\n"));
    EXPECT_EQ(headerCount(plain, "Bcc"), 0);
    EXPECT_EQ(headerCount(plain, "To"), 1);
    // Long lines are folded softly and come back whole.
    const QString longLine(200, QLatin1Char('a'));
    const QByteArray folded = ComposeMail({{}, QStringLiteral("r@c.example"), {}, QStringLiteral("a@b.example"), {}, longLine,
                                           QDateTime::currentDateTime(), QStringLiteral("3@c.example")});
    // The split leaves the CR on each line, so 78 here means at most 77 characters before the line
    // end.
    for (const QByteArray& line : folded.split('\n')) EXPECT_LE(line.size(), 78);
    EXPECT_EQ(bodyOf(folded), longLine.toLatin1() + "\r\n");
}

// Beside plain mistakes, the refused cases hold characters with a meaning in SMTP or in address
// headers: line breaks, angle brackets, quotes, commas and semicolons. A line break, for one,
// would end the command that carries the address and start another.
TEST(MailMessage, AddressesAreOneAsciiLocalAtDomain)
{
    struct Case {
        const char* address;
        bool valid;
    } cases[] = {{"ana@example.com", true}, {"a.b+c@sub.example.org", true}, {"", false}, {"ana", false},
                 {"@example.com", false}, {"ana@", false}, {"ana@@example.com", false}, {"a@b@c", false},
                 {"ana perez@example.com", false}, {"ana@example.com\r\nRCPT TO:<x@y>", false}, {"\"ana\"@example.com", false},
                 {"<ana@example.com>", false}, {"ana@example.com,otro@example.com", false}, {"ana@example.com;", false},
                 {"añá@example.com", false}};
    for (const Case& c : cases) EXPECT_EQ(IsMailAddress(QString::fromUtf8(c.address)), c.valid) << c.address;
}

namespace {

// Gives each transport test its own folder and its own freshly made CA, and builds client settings
// that match the fake server's default login.
struct Transport : ::testing::Test {
    // The parent folder comes from the QX_TEST_TMP environment variable. The folder is removed
    // with the fixture, and pki.caFile is a path inside it, so the settings are of use only during
    // the test.
    QTemporaryDir dir{QString::fromLocal8Bit(qgetenv("QX_TEST_TMP")) + QStringLiteral("/smtp-XXXXXX")};
    TestPki pki;

    void SetUp() override
    {
        // The application object must exist before the processes and sockets that the tests use.
        app();
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(MakeTestPki(dir.path(), pki));
    }
    // With trusted false the CA file is left out, so the client is not told of the authority that
    // signed the server's certificate.
    SmtpSettings settings(quint16 port, bool trusted = true) const
    {
        return {QStringLiteral("127.0.0.1"), QString::number(port), QStringLiteral("recepcion"), QStringLiteral("s3creto"),
                QStringLiteral("Consultorio Núñez"), QStringLiteral("turnos@consultorio.example"),
                trusted ? pki.caFile : QString()};
    }
    // Sends one message through a new MailSender and returns what Enviar returned. Each use also
    // checks that the password is not in the error text, whatever the outcome.
    static bool send(const SmtpSettings& s, const QString& name, const QString& subject, QString* error = nullptr)
    {
        MailSender mail([s] { return s; });
        mail.Vaciar();
        mail.setDestino(name);
        mail.setCorreoD(QStringLiteral("ana@example.com"));
        mail.setAsunto(subject);
        // The second line opens with a dot, so the message arrives whole only if the client
        // doubles that dot and the server takes one off again.
        mail.setMensaje(QStringLiteral("Señora:\r\n.una línea con punto\r\nSaludos"));
        const bool ok = mail.Enviar();
        if (error) *error = mail.LastError();
        EXPECT_FALSE(mail.LastError().contains(QStringLiteral("s3creto")));
        return ok;
    }
};

}  // namespace

// Each row changes one thing from the first, which is the one that must succeed, so a failure
// points to a single cause. Rows use STARTTLS or no TLS at all; implicit TLS has a test of its
// own, as it goes with port 465.
TEST_F(Transport, SendsOnlyOverVerifiedTls)
{
    struct Case {
        const char* name;
        bool implicitTls, offerStartTls, otherHost, trusted, goodPassword, sent;
    } cases[] = {
        {"STARTTLS con certificado de confianza", false, true, false, true, true, true},
        {"sin STARTTLS", false, false, false, true, true, false},
        {"certificado de otra autoridad", false, true, false, false, true, false},
        {"certificado de otro servidor", false, true, true, true, true, false},
        {"clave rechazada", false, true, false, true, false, false},
    };
    for (const Case& c : cases) {
        FakeSmtpOptions o;
        // The other certificate is signed by the same trusted CA, so only the check of the host
        // name can refuse it.
        o.certificate = c.otherHost ? pki.other : pki.server;
        o.key = c.otherHost ? pki.otherKey : pki.serverKey;
        o.implicitTls = c.implicitTls;
        o.offerStartTls = c.offerStartTls;
        // The password changes on the server's side; the client keeps sending its usual one and is
        // refused after TLS is up.
        if (!c.goodPassword) o.password = QStringLiteral("otra");
        FakeSmtp server(o);
        ASSERT_TRUE(server.start()) << c.name;
        QString error;
        EXPECT_EQ(send(settings(server.port(), c.trusted), QStringLiteral("Pérez, Ana"), QStringLiteral("Turno"), &error), c.sent)
            << c.name << ": " << error.toStdString();
        const FakeSmtpRecord r = server.record();
        // The password never crosses without TLS, and no login is tried before it.
        EXPECT_FALSE(r.plainBytes.contains("AUTH")) << c.name;
        // The same base64 text that AUTH PLAIN would send. The length is given because the literal
        // starts with a NUL, at which a plain C string would end: 1 + 9 + 1 + 7 = 18 bytes.
        EXPECT_FALSE(r.plainBytes.contains(QByteArray("\0recepcion\0s3creto", 18).toBase64())) << c.name;
        // A refused message must leave nothing on the server and a reason with the caller; the
        // checks after this block are for the row that is delivered.
        if (!c.sent) {
            EXPECT_TRUE(r.messages.isEmpty()) << c.name;
            EXPECT_FALSE(error.isEmpty()) << c.name;
            continue;
        }
        // An ASSERT, not an EXPECT, because the lines below read messages[0].
        ASSERT_EQ(r.messages.size(), 1) << c.name;
        EXPECT_EQ(r.recipients, QStringList{"<ana@example.com>"});
        EXPECT_EQ(decodedHeader(r.messages[0], "To"), "Pérez, Ana <ana@example.com>");
        EXPECT_EQ(decodedHeader(r.messages[0], "Subject"), "Turno");
        EXPECT_EQ(QString::fromUtf8(bodyOf(r.messages[0])), "Señora:\r\n.una línea con punto\r\nSaludos\r\n");
    }
}

// Checks the line breaks over the whole path: the envelope must hold one recipient, and the
// delivered headers no Bcc, even though both the name and the subject carry one after a line
// break.
TEST_F(Transport, ANameOrSubjectWithLineBreaksGivesOneRecipient)
{
    FakeSmtpOptions o{pki.server, pki.serverKey};
    FakeSmtp server(o);
    ASSERT_TRUE(server.start());
    ASSERT_TRUE(send(settings(server.port()), QStringLiteral("Pérez, Ana\r\nBcc: otro@example.com"),
                     QStringLiteral("Turno\r\nBcc: otro@example.com")));
    const FakeSmtpRecord r = server.record();
    ASSERT_EQ(r.messages.size(), 1);
    EXPECT_EQ(r.recipients, QStringList{"<ana@example.com>"});
    EXPECT_EQ(headerCount(r.messages[0], "To"), 1);
    EXPECT_EQ(headerCount(r.messages[0], "Bcc"), 0);
}

namespace {

// A sender whose SMTP library is not on the system.
struct SenderWithoutLibrary : MailSender {
    explicit SenderWithoutLibrary(SettingsProvider s) : MailSender(std::move(s), "libqx-sin-correo.so.4") {}
};

}  // namespace

// The library is loaded on the first message: without it nothing is sent and the failure says
// why; the system's library still serves the next sender.
TEST_F(Transport, AMissingMailLibraryFailsWithoutConnecting)
{
    FakeSmtpOptions o{pki.server, pki.serverKey};
    FakeSmtp server(o);
    ASSERT_TRUE(server.start());
    const SmtpSettings s = settings(server.port());
    SenderWithoutLibrary mail([s] { return s; });
    mail.setCorreoD(QStringLiteral("ana@example.com"));
    // Two attempts, because a failed load must be reported the same way again and not only the
    // first time.
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_FALSE(mail.Enviar());
        EXPECT_EQ(mail.LastError(), "no se pudo cargar la librería de envío de correo (libqx-sin-correo.so.4)");
    }
    // The server is up and its settings are good, so an empty command list shows that the client
    // stopped before saying anything to it.
    EXPECT_TRUE(server.record().commands.isEmpty());
    QString error;
    EXPECT_TRUE(send(s, QStringLiteral("Ana"), QStringLiteral("Turno"), &error)) << error.toStdString();
    EXPECT_EQ(server.record().messages.size(), 1);
}

// Port 465 is implicit TLS; binding it needs the rights of a system service.
TEST_F(Transport, Port465IsImplicitTls)
{
    FakeSmtpOptions o{pki.server, pki.serverKey};
    o.implicitTls = true;
    FakeSmtp server(o);
    // start returns false when the port cannot be bound, for lack of rights or because it is in
    // use; the test is then skipped, not failed.
    if (!server.start(465)) GTEST_SKIP() << "el puerto 465 no está disponible aquí";
    QString error;
    EXPECT_TRUE(send(settings(465), QStringLiteral("Pérez, Ana"), QStringLiteral("Turno"), &error)) << error.toStdString();
    const FakeSmtpRecord r = server.record();
    // The session counts as TLS from the end of the handshake, before any line is read, so a
    // single recorded plain byte would mean a command sent outside it.
    EXPECT_TRUE(r.plainBytes.isEmpty());
    EXPECT_EQ(r.messages.size(), 1);
}

// One sender goes through three bad settings in turn. The order of the steps matters, since each
// attempt reports only one problem.
TEST(MailSenderCheck, RefusesBadSettingsBeforeConnecting)
{
    SmtpSettings s{QStringLiteral("127.0.0.1"), QStringLiteral("1"), {}, {}, {}, QStringLiteral("no es una dirección"), {}};
    // Captured by reference, so the changes made to s below reach the next Enviar through the same
    // sender.
    MailSender mail([&s] { return s; });
    mail.setCorreoD(QStringLiteral("ana@example.com"));
    EXPECT_FALSE(mail.Enviar());
    EXPECT_EQ(mail.LastError(), "la dirección del remitente no es válida");
    // The sender's address is put right first; otherwise its error would come again in place of
    // the recipient's.
    s.senderAddress = QStringLiteral("r@c.example");
    mail.setCorreoD(QStringLiteral("ana@example.com>\r\nRCPT TO:<x@y.example"));
    EXPECT_FALSE(mail.Enviar());
    EXPECT_EQ(mail.LastError(), "la dirección del destinatario no es válida");
    // The recipient is still the bad one from above, so this also shows that a missing server is
    // reported ahead of a bad recipient.
    s.host.clear();
    EXPECT_FALSE(mail.Enviar());
    EXPECT_EQ(mail.LastError(), "no hay un servidor SMTP configurado");
    EXPECT_TRUE(MailSender::LibraryFile().contains(QStringLiteral("libcurl"))) << MailSender::LibraryFile().toStdString();
}
