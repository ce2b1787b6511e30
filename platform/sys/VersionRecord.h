#pragma once
// The version record of a program or module: the build embeds it (qx_add_module and
// qx_add_executable with VERSION and PRODUCT) in the ELF section "qx_version" as text lines
//
//   QXVERSION 1
//   FileVersion=1.0.0.0
//   ProductName=Quelvix
//
// and it is read back from the file by path, without loading it. A file without the section
// has no version information; a record without the ProductName line has no product name.

#include "qxsys_export.h"

#include <QString>
#include <optional>

namespace qx {

struct QXSYS_EXPORT TVersionRecord {
    int Major = 0;
    int Minor = 0;
    int Release = 0;
    int Build = 0;
    std::optional<QString> ProductName;

    // "1.0.0.0"
    QString VersionText() const;
};

// The section's name in the file.
inline constexpr const char* kVersionSection = "qx_version";

// The record of the ELF file at the path; nothing when the file cannot be read, is not an
// ELF file, or has no well-formed record.
QXSYS_EXPORT std::optional<TVersionRecord> ReadVersionRecord(const QString& path);
// Parses the text of a record (the section's contents).
QXSYS_EXPORT std::optional<TVersionRecord> ParseVersionRecord(const QByteArray& text);

}  // namespace qx
