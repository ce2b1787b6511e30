#include "platform/sys/VersionRecord.h"

#include <QFile>
#include <QStringList>
#include <cstring>
#include <elf.h>

namespace qx {

namespace {

// Every offset and size comes from the file, so each is checked against its length.
bool inside(qint64 fileSize, quint64 offset, quint64 size)
{
    return offset <= quint64(fileSize) && size <= quint64(fileSize) - offset;
}

template <class Ehdr, class Shdr>
std::optional<QByteArray> findSection(const uchar* data, qint64 size, const char* wanted)
{
    if (!inside(size, 0, sizeof(Ehdr))) return std::nullopt;
    Ehdr eh;
    std::memcpy(&eh, data, sizeof eh);
    if (eh.e_shoff == 0 || eh.e_shentsize != sizeof(Shdr) || eh.e_shnum == 0) return std::nullopt;
    if (!inside(size, eh.e_shoff, quint64(eh.e_shnum) * sizeof(Shdr))) return std::nullopt;
    if (eh.e_shstrndx >= eh.e_shnum) return std::nullopt;
    auto header = [&](int i) {
        Shdr sh;
        std::memcpy(&sh, data + eh.e_shoff + quint64(i) * sizeof(Shdr), sizeof sh);
        return sh;
    };
    const Shdr names = header(eh.e_shstrndx);
    if (names.sh_type == SHT_NOBITS || !inside(size, names.sh_offset, names.sh_size)) return std::nullopt;
    const std::size_t wantedLen = std::strlen(wanted);
    for (int i = 0; i < eh.e_shnum; ++i) {
        const Shdr sh = header(i);
        if (sh.sh_name >= names.sh_size || names.sh_size - sh.sh_name < wantedLen + 1) continue;
        const char* name = reinterpret_cast<const char*>(data + names.sh_offset + sh.sh_name);
        if (std::memcmp(name, wanted, wantedLen + 1) != 0) continue;
        if (sh.sh_type == SHT_NOBITS || !inside(size, sh.sh_offset, sh.sh_size)) return std::nullopt;
        return QByteArray(reinterpret_cast<const char*>(data + sh.sh_offset), qsizetype(sh.sh_size));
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
    const int end = text.indexOf('\0');
    const QStringList lines = QString::fromUtf8(end < 0 ? text : text.left(end)).split(QLatin1Char('\n'));
    if (lines.isEmpty() || lines.first() != QLatin1String("QXVERSION 1")) return std::nullopt;
    TVersionRecord record;
    bool hasVersion = false;
    for (const QString& line : lines.mid(1)) {
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0) continue;
        const QString key = line.left(eq);
        const QString value = line.mid(eq + 1);
        if (key == QLatin1String("FileVersion")) {
            const QStringList parts = value.split(QLatin1Char('.'));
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
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const qint64 size = file.size();
    if (size < EI_NIDENT) return std::nullopt;
    uchar* data = file.map(0, size);
    if (!data) return std::nullopt;
    std::optional<QByteArray> section;
    if (std::memcmp(data, ELFMAG, SELFMAG) == 0) {
        if (data[EI_CLASS] == ELFCLASS64)
            section = findSection<Elf64_Ehdr, Elf64_Shdr>(data, size, kVersionSection);
        else if (data[EI_CLASS] == ELFCLASS32)
            section = findSection<Elf32_Ehdr, Elf32_Shdr>(data, size, kVersionSection);
    }
    file.unmap(data);
    if (!section) return std::nullopt;
    return ParseVersionRecord(*section);
}

}  // namespace qx
