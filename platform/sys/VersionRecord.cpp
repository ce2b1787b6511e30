/*
 * Reads the version record embedded in an ELF file without loading the file as a program. The
 * identification bytes choose the 32-bit or 64-bit layout, the section table leads to the named
 * section, and its bytes are parsed as lines of text. A failure at one of these steps gives an
 * empty result, so callers see no difference between an unreadable file and one without a record.
 */
#include "platform/sys/VersionRecord.h"

#include <QFile>
#include <QStringList>
#include <cstring>
#include <vector>
#include <elf.h>

namespace qx {

namespace {

// Every offset and size comes from the file, so each is checked against its length.
bool inside(qint64 fileSize, quint64 offset, quint64 size)
{
    // Subtracting avoids the wrap that offset + size could have. In a file of 100 bytes, offset 90
    // with size 20 fails because 20 > 10; the first test keeps the subtraction from going below
    // zero.
    return offset <= quint64(fileSize) && size <= quint64(fileSize) - offset;
}

bool readAt(QFile& file, quint64 offset, void* out, qint64 size)
{
    return file.seek(qint64(offset)) && file.read(static_cast<char*>(out), size) == size;
}

// Reads only the parts it needs (header, section table, section names, the section): a library
// is megabytes long and mapping it whole costs more than these few reads.
template <class Ehdr, class Shdr>
std::optional<QByteArray> findSection(QFile& file, qint64 size, const char* wanted)
{
    Ehdr eh;
    if (!inside(size, 0, sizeof eh) || !readAt(file, 0, &eh, sizeof eh)) return std::nullopt;
    // The table is read straight into an array of Shdr, so the entry size in the file must equal
    // that of the struct.
    if (eh.e_shoff == 0 || eh.e_shentsize != sizeof(Shdr) || eh.e_shnum == 0) return std::nullopt;
    if (!inside(size, eh.e_shoff, quint64(eh.e_shnum) * sizeof(Shdr))) return std::nullopt;
    if (eh.e_shstrndx >= eh.e_shnum) return std::nullopt;
    std::vector<Shdr> headers(eh.e_shnum);
    if (!readAt(file, eh.e_shoff, headers.data(), qint64(headers.size() * sizeof(Shdr)))) return std::nullopt;
    const Shdr& names = headers[eh.e_shstrndx];
    // A SHT_NOBITS section takes no bytes in the file, so there is nothing to read at its offset.
    if (names.sh_type == SHT_NOBITS || !inside(size, names.sh_offset, names.sh_size)) return std::nullopt;
    QByteArray nameTable(qsizetype(names.sh_size), Qt::Uninitialized);
    if (!readAt(file, names.sh_offset, nameTable.data(), nameTable.size())) return std::nullopt;
    const std::size_t wantedLen = std::strlen(wanted);
    for (const Shdr& sh : headers) {
        // The comparison includes the closing zero, so a longer name that merely begins with the
        // wanted one does not match. For "qx_version" that means 11 bytes must remain in the name
        // table.
        if (sh.sh_name >= names.sh_size || names.sh_size - sh.sh_name < wantedLen + 1) continue;
        if (std::memcmp(nameTable.constData() + sh.sh_name, wanted, wantedLen + 1) != 0) continue;
        if (sh.sh_type == SHT_NOBITS || !inside(size, sh.sh_offset, sh.sh_size)) return std::nullopt;
        QByteArray section(qsizetype(sh.sh_size), Qt::Uninitialized);
        if (!readAt(file, sh.sh_offset, section.data(), section.size())) return std::nullopt;
        return section;
    }
    return std::nullopt;
}

}  // namespace

QString TVersionRecord::VersionText() const
{
    return QStringLiteral("%1.%2.%3.%4").arg(Major).arg(Minor).arg(Release).arg(Build);
}

std::optional<TVersionRecord> ParseVersionRecord(const QByteArray& text)
{
    // The text ends at the first zero byte, or at the end of the data when there is none.
    const int end = text.indexOf('\0');
    const QStringList lines = QString::fromUtf8(end < 0 ? text : text.left(end)).split(QLatin1Char('\n'));
    if (lines.isEmpty() || lines.first() != QLatin1String("QXVERSION 1")) return std::nullopt;
    TVersionRecord record;
    bool hasVersion = false;
    for (const QString& line : lines.mid(1)) {
        const int eq = line.indexOf(QLatin1Char('='));
        // Lines without "=" or with nothing before it are passed over, as are unknown keys further
        // down.
        if (eq <= 0) continue;
        const QString key = line.left(eq);
        const QString value = line.mid(eq + 1);
        if (key == QLatin1String("FileVersion")) {
            const QStringList parts = value.split(QLatin1Char('.'));
            // Parts left out stay 0, so "1.2" reads as 1.2.0.0. A fifth part, an empty part, a
            // negative number or other text rejects the whole record.
            int numbers[4] = {0, 0, 0, 0};
            if (parts.size() > 4) return std::nullopt;
            for (int i = 0; i < parts.size(); ++i) {
                bool ok = false;
                numbers[i] = parts[i].toInt(&ok);
                if (!ok || numbers[i] < 0) return std::nullopt;
            }
            record.Major = numbers[0];
            record.Minor = numbers[1];
            record.Release = numbers[2];
            record.Build = numbers[3];
            hasVersion = true;
        } else if (key == QLatin1String("ProductName") && !value.isEmpty()) {
            record.ProductName = value;
        }
    }
    if (!hasVersion) return std::nullopt;
    return record;
}

std::optional<TVersionRecord> ReadVersionRecord(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) return std::nullopt;
    const qint64 size = file.size();
    unsigned char ident[EI_NIDENT];
    if (size < EI_NIDENT || !readAt(file, 0, ident, EI_NIDENT)) return std::nullopt;
    std::optional<QByteArray> section;
    if (std::memcmp(ident, ELFMAG, SELFMAG) == 0) {
        if (ident[EI_CLASS] == ELFCLASS64)
            section = findSection<Elf64_Ehdr, Elf64_Shdr>(file, size, kVersionSection);
        else if (ident[EI_CLASS] == ELFCLASS32)
            section = findSection<Elf32_Ehdr, Elf32_Shdr>(file, size, kVersionSection);
    }
    if (!section) return std::nullopt;
    return ParseVersionRecord(*section);
}

}  // namespace qx
