// The images' entity: its table, the extension table and decoding, the two stores through the
// image streams (the folder store never losing the stored image), the day group, the cascades
// from patients and providers and the patient-delete file step.
#include "modules/clinical/imagenes/tests/ImagenesFixture.h"

#include "platform/db/Transaction.h"

#include <QImageReader>

using namespace qx;
using namespace imagenes_test;

// Goes from the table's columns and number generator to the choice of a decoder by file name, then
// to decoding, where a metafile must give a null image.
TEST_F(ImagenesFixture, TableAndExtensionsAndDecoding)
{
    // System tables pad names with blanks, hence the TRIM; sorting by field position makes the
    // order of the columns part of the check.
    EXPECT_EQ(column("SELECT TRIM(RDB$FIELD_NAME) FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME = 'IMAGENES' "
                     "ORDER BY RDB$FIELD_POSITION"),
              QStringList({"PACIENTE", "NUMERO", "FECHA", "NOMBRE", "MEDICO", "NOTAS", "IMAGEN"}));
    EXPECT_EQ(column("SELECT COUNT(*) FROM RDB$GENERATORS WHERE RDB$GENERATOR_NAME = 'SCIMAGEN'"), QStringList{"1"});

    struct Case {
        const char* nombre;
        const char* formato;
    };
    // Case does not matter and only the last suffix counts: x.exe.png gives png, x.png.exe gives
    // nothing. The dot in carpeta.d/foto belongs to the folder, so that name has no extension.
    // Metafiles map to an empty format.
    const Case cases[] = {{"foto.JPG", "jpeg"}, {"foto.jpeg", "jpeg"}, {"rx.Tif", "tiff"}, {"rx.tiff", "tiff"},
                          {"a.bmp", "bmp"},     {"a.PNG", "png"},      {"i.ico", "ico"},   {"m.emf", ""},
                          {"m.wmf", ""},        {"sin", ""},           {"x.png.exe", ""},  {"x.exe.png", "png"},
                          {"carpeta.d/foto", ""}};
    for (const Case& c : cases)
        EXPECT_EQ(imagenes::ImagenPorExtension(QString::fromLatin1(c.nombre)), QByteArray(c.formato)) << c.nombre;

    // The TIFF reader comes from qt6-image-formats-plugins: without it, this fails here.
    ASSERT_TRUE(QImageReader::supportedImageFormats().contains("tiff"));
    for (const char* f : {"tiff", "jpeg", "png"}) {
        QByteArray bytes = Encoded(f, 9, 7);
        QBuffer b(&bytes);
        b.open(QIODevice::ReadOnly);
        const QImage img = imagenes::LeerImagen(&b, QStringLiteral("x.") + QString::fromLatin1(f));
        EXPECT_EQ(img.size(), QSize(9, 7)) << f;
    }
    // The explicit length of 26 is 4 leading bytes plus 22 of text; without it the array would end
    // at the first zero byte, after a single byte.
    QByteArray emf("\x01\x00\x00\x00 not really a metafile", 26);
    QBuffer b(&emf);
    b.open(QIODevice::ReadOnly);
    EXPECT_TRUE(imagenes::LeerImagen(&b, QStringLiteral("dibujo.emf")).isNull());
}

// Writes one image per store through assign and Post and reads it back with current, then looks
// past the entity at where the bytes ended up.
TEST_F(ImagenesFixture, BothStoresRoundTripThroughTheStreams)
{
    TEntidadPaciente* p = paciente();
    ASSERT_TRUE(p->Query->Locate(QStringLiteral("DNI"), 1));
    for (const bool carpeta : {false, true}) {
        SCOPED_TRACE(carpeta ? "store folder" : "database");
        TEntidadImagenes* i = imagenes(p, carpeta ? store.path() : QString());
        const QByteArray png = Encoded("png", 5, 4);
        i->Query->Insert();
        i->SetNombre(QStringLiteral("foto.png"));
        assign(i, png);
        i->Query->Post();
        ASSERT_FALSE(i->LastApplyFailed()) << messages.join(" | ").toStdString();
        const int n = F(i, "NUMERO").AsInteger();
        EXPECT_EQ(current(i), png);
        // Yields the word null or the length in bytes, so one query serves both passes.
        const QStringList stored = tmp.column(QStringLiteral("SELECT CASE WHEN Imagen IS NULL THEN 'null' ELSE "
                                                             "OCTET_LENGTH(Imagen) END FROM Imagenes WHERE Numero = %1")
                                                  .arg(n));
        // With a folder the column stays NULL and the bytes are in a file named after the row's
        // number. The second pass finds only its own file, 2, so the database pass left none
        // there.
        if (carpeta) {
            EXPECT_EQ(stored, QStringList{"null"});
            EXPECT_EQ(ReadFile(storeFile(n)), png);
            EXPECT_EQ(storeFiles(), QStringList{QString::number(n)});
        } else {
            EXPECT_EQ(stored, QStringList{QString::number(png.size())});
        }
        broker.releaseEntity(i);
    }
    EXPECT_EQ(column("SELECT Numero FROM Imagenes ORDER BY Numero"), QStringList({"1", "2"}));
}

// The stored file may change only when the row's change is committed. A cancelled edit and a
// rejected one must both leave it byte for byte as it was.
TEST_F(ImagenesFixture, FolderStoreNeverLosesTheStoredImage)
{
    // The row has no bytes in its column; the file written by hand below, 4000 bytes long, is its
    // stored image.
    addImage(57, 1, "2024/03/11 10:00", "foto.bmp");
    const QByteArray old(4000, 'o');
    WriteFile(storeFile(57), old);
    // Makes the database itself refuse the name falla.png, so the post fails after the image has
    // already been assigned.
    exec("ALTER TABLE Imagenes ADD CONSTRAINT ckImagenesPrueba CHECK (Nombre <> 'falla.png')");
    TEntidadPaciente* p = paciente();
    ASSERT_TRUE(p->Query->Locate(QStringLiteral("DNI"), 1));
    TEntidadImagenes* i = imagenes(p, store.path());
    ASSERT_EQ(rows(i, "NUMERO"), QStringList{"57"});

    // Looking creates nothing, neither for a missing file.
    addImage(58, 1, "2024/03/11 11:00", "otra.png");
    i->Query->Close();
    i->Query->Open();
    for (i->Query->First(); !i->Query->Eof(); i->Query->Next()) current(i);
    EXPECT_EQ(storeFiles(), QStringList{"57"});
    ASSERT_TRUE(i->Query->Locate(QStringLiteral("NUMERO"), 57));

    struct Case {
        const char* name;
        const char* nombre;
        bool post;
        bool stored;
    };
    // The cases run in order on one row. The first two leave the 4000 bytes in place; the last
    // replaces them with 100, which also shows that no tail of the longer file survives.
    const Case cases[] = {
        {"cancel after assigning", "foto.bmp", false, false},
        {"failed commit", "falla.png", true, false},
        {"shorter image stored", "nueva.png", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray before = ReadFile(storeFile(57));
        i->Query->Edit();
        i->SetNombre(QString::fromLatin1(c.nombre));
        const QByteArray shorter(100, 'n');
        assign(i, shorter);
        EXPECT_EQ(ReadFile(storeFile(57)), before) << "the stored file changed before the row was stored";
        messages.clear();
        if (c.post)
            i->Query->Post();
        else
            i->Query->Cancel();
        // A refused post can leave the dataset in edit mode; cancelling returns it to browsing for
        // the next case's Edit.
        if (i->Query->State() != DataSetState::Browse) i->Query->Cancel();
        EXPECT_EQ(ReadFile(storeFile(57)), c.stored ? shorter : before);
        EXPECT_EQ(storeFiles(), QStringList{"57"}) << "a temporary file was left";
    }
    EXPECT_EQ(ReadFile(storeFile(57)), QByteArray(100, 'n'));
}

// The group holds the rows that share the main row's day and patient; the test moves the main row
// and watches when the group is reopened.
TEST_F(ImagenesFixture, DayGroupFollowsTheCurrentRowsDay)
{
    addImage(1, 1, "2024/03/11 09:00", "a.png");
    addImage(2, 1, "2024/03/11 17:30", "b.png");
    addImage(3, 1, "2024/03/12 08:00", "c.png");
    addImage(4, 2, "2024/03/11 10:00", "otro.png");
    TEntidadPaciente* p = paciente();
    ASSERT_TRUE(p->Query->Locate(QStringLiteral("DNI"), 1));
    TEntidadImagenes* i = imagenes(p);
    ASSERT_TRUE(i->Query->Locate(QStringLiteral("NUMERO"), 1));
    i->GrupoData().Open();
    EXPECT_EQ(groupRows(i), QStringList({"1", "2"}));
    EXPECT_EQ(i->GrupoFecha(), static_cast<int>(EncodeDate(2024, 3, 11)));

    // Within the day the group stays (its position too); another day reopens it.
    i->GrupoData().Last();
    ASSERT_TRUE(i->Query->Locate(QStringLiteral("NUMERO"), 2));
    // Last left the group on its second record and a reopened one would start at the first, so 2
    // means it was left alone.
    EXPECT_EQ(i->GrupoData().RecNo(), 2) << "the group was reopened within the same day";
    ASSERT_TRUE(i->Query->Locate(QStringLiteral("NUMERO"), 3));
    EXPECT_EQ(groupRows(i), QStringList{"3"});

    // A stored row reopens it; so does a delete.
    i->Query->Insert();
    i->SetNombre(QStringLiteral("d.png"));
    F(i, "FECHA").SetAsDateTime(EncodeDate(2024, 3, 12) + EncodeTime(9, 0, 0));
    i->Query->Post();
    ASSERT_FALSE(i->LastApplyFailed()) << messages.join(" | ").toStdString();
    // addImage set the generator to 4 with the last row, so the inserted row got number 5.
    EXPECT_EQ(groupRows(i), QStringList({"3", "5"}));
    answer = mrYes;
    i->Query->Delete();
    EXPECT_EQ(groupRows(i).size(), 1);

    // A patient without images: the main dataset is empty and the group follows.
    ASSERT_TRUE(p->Query->Locate(QStringLiteral("DNI"), 2));
    ASSERT_EQ(rows(i, "NUMERO"), QStringList{"4"});
    exec("DELETE FROM Imagenes WHERE Paciente = 2");
    i->Query->Close();
    i->Query->Open();
    EXPECT_TRUE(groupRows(i).isEmpty());
}

// Follows image rows, written as number:patient:provider, through changes of the keys they refer
// to. Image 1 starts as 1:1:100 and becomes 1:11:101 once both numbers change; a deleted provider
// turns into x, the sign for NULL.
TEST_F(ImagenesFixture, PatientsAndProvidersCarryIntoTheImages)
{
    addImage(1, 1, "2024/03/11 09:00", "a.png", 100);
    addImage(2, 2, "2024/03/11 09:00", "b.png", 100);
    addImage(3, 2, "2024/03/11 09:30", "c.png", 2);
    WriteFile(storeFile(1), "uno");
    TEntidadPaciente* p = paciente();
    TEntidadPrestador* pr = prestador();
    ASSERT_TRUE(p->Query->Locate(QStringLiteral("DNI"), 1));
    TEntidadImagenes* i = imagenes(p, store.path());
    auto state = [this] {
        return column("SELECT Numero || ':' || Paciente || ':' || COALESCE(Medico, 'x') FROM Imagenes ORDER BY Numero");
    };

    // A renumbered patient and a renumbered provider.
    p->Query->Edit();
    F(p, "DNI").SetAsInteger(11);
    p->Query->Post();
    ASSERT_TRUE(pr->Query->Locate(QStringLiteral("DNI"), 100));
    pr->Query->Edit();
    F(pr, "DNI").SetAsInteger(101);
    pr->Query->Post();
    EXPECT_EQ(state(), QStringList({"1:11:101", "2:2:101", "3:2:2"}));

    // Deleting providers keeps their images, also for a provider who is a patient with images.
    for (int dni : {101, 2}) {
        ASSERT_TRUE(pr->Query->Locate(QStringLiteral("DNI"), dni));
        pr->Query->Delete();
        EXPECT_FALSE(pr->LastApplyFailed()) << dni << messages.join(" | ").toStdString();
    }
    EXPECT_EQ(column("SELECT COUNT(*) FROM Prestador"), QStringList{"0"});
    // D.N.I. 2 is both a provider and a patient: image 3 goes from 3:2:2 to 3:2:x, losing the
    // provider and keeping the patient.
    EXPECT_EQ(state(), QStringList({"1:11:x", "2:2:x", "3:2:x"}));

    // A patient with images is refused: every row and file stays, nothing is asked about files.
    messages.clear();
    ASSERT_TRUE(p->Query->Locate(QStringLiteral("DNI"), 11));
    p->Query->Delete();
    EXPECT_EQ(state(), QStringList({"1:11:x", "2:2:x", "3:2:x"}));
    EXPECT_FALSE(messages.contains(QString::fromUtf8(TEntidadImagenes::kBorrarArchivos)));
    EXPECT_EQ(storeFiles(), QStringList{"1"});
    broker.releaseEntity(i);
}

// Calls the images' step of the patient delete directly, without deleting the patient, so the
// image rows stay and each case starts from the same table.
TEST_F(ImagenesFixture, PatientDeleteAsksAndDeletesFilesOnlyAfterTheCommit)
{
    addImage(3, 1, "2024/03/11 09:00", "a.png");
    addImage(4, 1, "2024/03/11 10:00", "b.png");
    addImage(7, 2, "2024/03/11 10:00", "c.png");
    TEntidadPaciente* p = paciente();
    ASSERT_TRUE(p->Query->Locate(QStringLiteral("DNI"), 1));
    TEntidadImagenes* i = imagenes(p, store.path());
    // The instance shows none of them: the numbers come from the table.
    ASSERT_TRUE(i->ComplexFilter(QStringLiteral("Fecha < '1900/01/01'")));
    ASSERT_TRUE(i->Query->IsEmpty());
    i->AddUpdateParent(p);
    Transaction* tr = p->Query->GetTransaction();
    ASSERT_TRUE(tr);

    struct Case {
        const char* name;
        int answer;
        bool commit;
        QStringList left;
    };
    // Files 3 and 4 belong to patient 1 and 7 to patient 2. The names 34 and x3 merely contain
    // those digits, so they catch a deletion that matches by part of the name.
    const QStringList all{"3", "4", "7", "34", "x3"};
    const Case cases[] = {
        {"no", mrNo, true, all},
        {"yes, rolled back", mrYes, false, all},
        {"yes, committed", mrYes, true, {"7", "34", "x3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Written anew for each case, so that none depends on what an earlier one deleted.
        for (const QString& n : all) WriteFile(QDir(store.path()).filePath(n), "img");
        messages.clear();
        answer = c.answer;
        if (!tr->InTransaction()) tr->StartTransaction();
        UpdateAction action = UpdateAction::Applied;
        i->BeforeParentUpdateRecord(*p->Query, UpdateKind::Delete, action);
        EXPECT_EQ(action, UpdateAction::Applied);
        EXPECT_EQ(messages, QStringList{QString::fromUtf8(TEntidadImagenes::kBorrarArchivos)});
        EXPECT_EQ(storeFiles().size(), all.size()) << "files deleted before the commit";
        // Commit and rollback decide the outcome: the answer yes only prepares the deletion, and a
        // rollback leaves all five files.
        if (c.commit)
            tr->CommitRetaining();
        else
            tr->RollbackRetaining();
        QStringList left = storeFiles();
        QStringList want = c.left;
        left.sort();
        want.sort();
        EXPECT_EQ(left, want);
    }
    // Without a store folder nothing is asked.
    messages.clear();
    i->SetAlmacenExterno(QString());
    UpdateAction action = UpdateAction::Applied;
    i->BeforeParentUpdateRecord(*p->Query, UpdateKind::Delete, action);
    EXPECT_TRUE(messages.isEmpty());
    broker.releaseEntity(i);
}

// The same day group when the entities work on a copy of their rows in memory, where the group
// comes from a dataset other than QueryGrupo.
TEST_F(ImagenesFixture, DayGroupOfTheCopyInMemory)
{
    addImage(1, 1, "2024/03/11 09:00", "a.png");
    addImage(2, 1, "2024/03/11 17:30", "b.png");
    addImage(3, 1, "2024/03/12 08:00", "c.png");
    addImage(4, 2, "2024/03/11 10:00", "otro.png");
    // The switch is shared by the class, so its previous value is put back as soon as both
    // entities have been created with it on.
    const bool was = TInMemoryDataEntity::CanUseInMemory(true);
    TEntidadPaciente* p = paciente();
    TEntidadImagenes* i = imagenes(p);
    TInMemoryDataEntity::CanUseInMemory(was);
    ASSERT_TRUE(i->UseInMemoryData());
    ASSERT_TRUE(p->Source->GetDataSet()->Locate(QStringLiteral("DNI"), 1));
    DataSet& main = *i->Source->GetDataSet();
    ASSERT_TRUE(main.Locate(QStringLiteral("NUMERO"), 1));
    ASSERT_NE(&i->GrupoData(), i->QueryGrupo.get());
    i->GrupoData().Open();
    QStringList got;
    DataSet& g = i->GrupoData();
    for (g.First(); !g.Eof(); g.Next()) got << g.FieldByName(QStringLiteral("NUMERO")).AsString();
    got.sort();
    EXPECT_EQ(got, QStringList({"1", "2"}));
    EXPECT_EQ(column("SELECT COUNT(*) FROM Imagenes"), QStringList{"4"});
}
