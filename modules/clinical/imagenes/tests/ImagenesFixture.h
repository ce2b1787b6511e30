/*
 * Sets up the world the image tests run in and gives them short ways to reach it. SetUp installs
 * the dialog hook, attaches the broker to the database, registers the entity classes and has the
 * tables made before it inserts the people. A test then adds rows with addImage, takes a patient
 * from paciente, locates it and passes it to imagenes, which binds the images to that patient.
 * exec and column go to the database without the entities, so they show what was really stored.
 */
#pragma once
// Images on an embedded database: patients, providers and images in a private broker whose
// table creation runs the module data module's step, messages answered (and recorded) by the
// test, a temporary store folder, and small encoded images.
// Patients 1 "Acosta, Eva" and 2 "Benítez, Juan"; providers 100 "Ibáñez, Laura" and
// 2 "Sosa, Raúl" (a provider whose D.N.I. is a patient's).
#include "modules/clinical/imagenes/UEImagenes.h"
#include "modules/registry/pacientes/UEPaciente.h"
#include "modules/registry/prestadores/UEPrestador.h"

#include "moduleruntime/tests/ModuleTestSupport.h"

#include "framework/core/UEntityBroker.h"
#include "framework/core/Udialogo.h"
#include "framework/core/tests/MemoryPrefs.h"
#include "framework/core/tests/TestApp.h"

#include "platform/core/DateTime.h"
#include "platform/db/SqlStatement.h"
#include "platform/db/tests/support/TempDatabase.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <memory>

// The overloads sit in Qt's namespace so that googletest finds them by argument lookup and prints
// failing strings as text.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QStringList& l, std::ostream* os) { *os << '[' << l.join(" | ").toStdString() << ']'; }
QT_END_NAMESPACE

namespace imagenes_test {

using namespace qx;

// An image of w × h pixels encoded in format ("png", "jpeg", "tiff", "bmp").
inline QByteArray Encoded(const char* format, int w = 8, int h = 6, QColor color = Qt::red)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(color);
    QByteArray out;
    QBuffer b(&out);
    b.open(QIODevice::WriteOnly);
    img.save(&b, format);
    return out;
}

// A file that is missing reads as empty, the same as one without content; existence has to be
// checked with storeFiles.
inline QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline void WriteFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    // A failed ASSERT only leaves this function; the calling test goes on.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(data);
}

class ImagenesFixture : public ::testing::Test {
protected:
    // Members are destroyed in reverse order: the broker goes before data, which its creation
    // callback uses, and data goes before the temporary database.
    test::MemoryPrefs prefs;
    test::TempDatabase tmp{QStringLiteral("imagenes")};
    std::unique_ptr<test::ModuleDataBase> data;
    TEntityBroker broker;
    QTemporaryDir store;
    QStringList messages;
    int answer = mrYes;

    void SetUp() override
    {
        test::app();
        // The hook captures this fixture, so TearDown has to clear it before the fixture is gone.
        SetDialogHook([this](const QString& msg, TMsgDlgType, TMsgDlgButtons) {
            messages.append(msg);
            return answer;
        });
        data = std::make_unique<test::ModuleDataBase>(tmp.path());
        broker.setOnCreate([this](TDataEntity* e) { data->CreateTable(e); });
        broker.SetDataBase(data->MainDatabase.get());
        broker.addClass(TEntidadPrestador::StaticClass());
        broker.addClass(TEntidadPaciente::StaticClass());
        broker.addClass(TEntidadImagenes::StaticClass());
        for (const char* clase : {"Prestador", "Paciente"}) {
            TDataEntity* e = broker.getEntity(QString::fromLatin1(clase), TEntityType::etOther);
            ASSERT_TRUE(e) << clase;
            e->Open();
            e->Close();
            broker.releaseEntity(e);
        }
        TDataEntity* i = broker.getEntity(QStringLiteral("Imagenes"), TEntityType::etOther);
        data->CreateTable(i);
        broker.releaseEntity(i);
        exec("INSERT INTO Prestador (DNI, Apellido, Nombre, Matricula) VALUES (100, 'Ibáñez', 'Laura', 'M-1')");
        exec("INSERT INTO Prestador (DNI, Apellido, Nombre, Matricula) VALUES (2, 'Sosa', 'Raúl', 'M-2')");
        exec("INSERT INTO Paciente (DNI, Apellido, Nombre, HC, Medico) VALUES (1, 'Acosta', 'Eva', 1001, 0)");
        exec("INSERT INTO Paciente (DNI, Apellido, Nombre, HC, Medico) VALUES (2, 'Benítez', 'Juan', 1002, 0)");
        // Drops anything asked while the tables were made, so tests see only their own messages.
        messages.clear();
    }
    void TearDown() override { SetDialogHook(nullptr); }

    void exec(const QString& sql) { tmp.exec(sql); }
    void exec(const char* sql) { tmp.exec(QString::fromUtf8(sql)); }
    QStringList column(const char* sql) { return tmp.column(QString::fromUtf8(sql)); }
    // A committed image row; its bytes go to the column (db) or are left to the caller.
    void addImage(int numero, int paciente, const char* fecha, const char* nombre, int medico = 100)
    {
        // The values are pasted into the SQL text, so nombre and fecha must not contain an
        // apostrophe.
        exec(QStringLiteral("INSERT INTO Imagenes (Paciente, Numero, Fecha, Nombre, Medico) VALUES (%1, %2, '%3', '%4', %5)")
                 .arg(paciente)
                 .arg(numero)
                 .arg(QString::fromLatin1(fecha), QString::fromLatin1(nombre))
                 .arg(medico));
        // The next generated number follows this one: after an image with number 4, an inserted
        // row gets 5. Add rows in ascending order, since a lower number would set the generator
        // back.
        exec(QStringLiteral("SET GENERATOR scImagen TO %1").arg(numero));
    }
    TEntidadPaciente* paciente()
    {
        auto* p = dynamic_cast<TEntidadPaciente*>(broker.getEntity(QStringLiteral("Paciente"), TEntityType::etMain));
        EXPECT_TRUE(p);
        if (p && !p->Active()) p->Open();
        return p;
    }
    TEntidadPrestador* prestador()
    {
        auto* p = dynamic_cast<TEntidadPrestador*>(broker.getEntity(QStringLiteral("Prestador"), TEntityType::etMain));
        EXPECT_TRUE(p);
        if (p && !p->Active()) p->Open();
        return p;
    }
    // The images of the main patient instance, opened under it.
    TEntidadImagenes* imagenes(TEntidadPaciente* p, const QString& almacen = QString())
    {
        auto* i = dynamic_cast<TEntidadImagenes*>(broker.getEntity(QStringLiteral("Imagenes"), TEntityType::etMain));
        EXPECT_TRUE(i);
        if (!i) return nullptr;
        // Store and parent are set before Open, so the first rows read already belong to the
        // patient p stands on.
        i->SetAlmacenExterno(almacen);
        i->SetFilterParent(p);
        if (!i->Active()) i->Open();
        return i;
    }
    QString storeFile(int n) const { return QDir(store.path()).filePath(QString::number(n)); }
    QStringList storeFiles() const { return QDir(store.path()).entryList(QDir::Files, QDir::Name); }
    static Field& F(TDataEntity* e, const char* name) { return e->Query->FieldByName(QString::fromLatin1(name)); }
    // Walks the whole dataset and leaves it at the end; a test that needs a certain row has to
    // locate it afterwards.
    static QStringList rows(TDataEntity* e, const char* name)
    {
        QStringList out;
        for (e->Query->First(); !e->Query->Eof(); e->Query->Next()) out << F(e, name).AsString();
        return out;
    }
    // Reads the group as it stands without opening it, which the test does beforehand.
    static QStringList groupRows(TEntidadImagenes* e)
    {
        QStringList out;
        DataSet& g = e->GrupoData();
        for (g.First(); !g.Eof(); g.Next()) out << g.FieldByName(QStringLiteral("NUMERO")).AsString();
        return out;
    }
    // Replaces the current row's image with bytes.
    static void assign(TEntidadImagenes* e, const QByteArray& bytes)
    {
        QByteArray copy = bytes;
        QBuffer b(&copy);
        b.open(QIODevice::ReadOnly);
        // The buffer dies when assign returns, so the entity has to take the bytes during this
        // call.
        e->SetImageStream(0, &b);
    }
    static QByteArray current(TEntidadImagenes* e)
    {
        QIODevice* s = e->GetImageStream(0);
        const QByteArray out = s ? s->readAll() : QByteArray();
        // Gives the stream back after copying its bytes.
        e->SetImageStream(0, nullptr);
        return out;
    }
};

}  // namespace imagenes_test
