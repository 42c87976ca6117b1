// Names that become file names: database names checked before any path is
// built from them, and the file stem of an imported database.
#pragma once

#include <string>
#include <string_view>

namespace tv::databases {

// Longest database name: its files' names must stay below the 255 bytes a
// Linux file name may have, extension and temporary suffix included.
inline constexpr size_t kMaxDatabaseNameBytes = 200;

// A name a user or a script gives a database: letters, digits and
// underscores (bytes from 0x80 on count as letters of the ANSI code page),
// 1 to kMaxDatabaseNameBytes bytes. No separator, dot or other character
// can reach the file names built from it.
bool IsValidDatabaseName(std::string_view name);

// The host text of an import, reduced for a file name: a leading "http://"
// or "https://" goes, then every "\", "/" and "?" becomes "-" and every ":"
// and ";" becomes "_".
std::string ReduceHost(std::string_view host);

// A file stem made by an import (reduced host, "_", database name): the
// characters of IsValidDatabaseName and also "-" and ".", but no "..", no
// leading dot, and the same length limit.
bool IsValidImportStem(std::string_view stem);

// The name of a registered entry: a valid database name, or "\" followed by
// a valid import stem (the entries made by an import).
bool IsValidEntryName(std::string_view name);

// The file stem of an entry name (the name without an import's leading "\").
std::string_view FileStemOf(std::string_view entryName);

}  // namespace tv::databases
