// Name checks and the host reduction of imports.
#include "databases/dbnames.h"

namespace tv::databases {

namespace {
// Decides which texts may become file names: one byte test serves two whitelists, and a separate
// rewrite makes a host text fit for a file stem. ReduceHost and FileStemOf only transform and
// check nothing, so a name still has to pass IsValidEntryName or one of the checks behind it.
bool IsNameByte(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c >= 0x80;
}
}  // namespace

bool IsValidDatabaseName(std::string_view name) {
    if (name.empty() || name.size() > kMaxDatabaseNameBytes) return false;
    for (unsigned char c : name)
        if (!IsNameByte(c)) return false;
    return true;
}

// The prefix match is case-sensitive and removes one scheme at most; "host:80/db" comes out as
// "host_80-db".
std::string ReduceHost(std::string_view host) {
    if (host.starts_with("http://")) {
        host.remove_prefix(7);
    } else if (host.starts_with("https://")) {
        host.remove_prefix(8);
    }
    std::string out(host);
    for (char& c : out) {
        if (c == '\\' || c == '/' || c == '?')
            c = '-';
        else if (c == ':' || c == ';')
            c = '_';
    }
    return out;
}

bool IsValidImportStem(std::string_view stem) {
    if (stem.empty() || stem.size() > kMaxDatabaseNameBytes || stem.front() == '.') return false;
    // Single inner dots pass: "a.b" is accepted, "a..b" is not.
    if (stem.find("..") != std::string_view::npos) return false;
    for (unsigned char c : stem)
        if (!IsNameByte(c) && c != '-' && c != '.') return false;
    return true;
}

bool IsValidEntryName(std::string_view name) {
    // A backslash fails IsNameByte, so a plain database name can never be mistaken for an import
    // entry.
    if (!name.empty() && name.front() == '\\') return IsValidImportStem(name.substr(1));
    return IsValidDatabaseName(name);
}

std::string_view FileStemOf(std::string_view entryName) {
    if (!entryName.empty() && entryName.front() == '\\') entryName.remove_prefix(1);
    return entryName;
}

}  // namespace tv::databases
