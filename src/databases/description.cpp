// Database description files (".tvdml"): one XML file per registered
// database, written and read through the manager's XML document.
//
//   <?xml version="1.0" encoding="UTF-8" ?>
//   <dboptions version="1.0">
//     <type value="file|network"/> <stream name="..."/>
//     <file value="..."/>                     internal database
//     <option host login port password dbtype database/>   linked database
//     <access password accesschange accessscript/>         protected entry
//   </dboptions>
//
// Passwords are enciphered (databasemanager.h) and written as hexadecimal
// text. Names are ANSI in memory and UTF-8 in the file.

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>

#include "databases/databasemanager.h"
#include "databases/dberrors.h"
#include "databases/dbnames.h"
#include "platform/atomicfile.h"
#include "platform/codepage.h"
#include "platform/settingsfiles.h"

using tv::databases::DbReason;
using tv::databases::DbReasonText;

namespace {

constexpr unsigned kPrivateFileMode = 0600;
constexpr const char* kDeclaration = "version=\"1.0\" encoding=\"UTF-8\" ";

bool Fail(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

std::string AnsiToUtf8(std::string_view text) { return tv::platform::Utf16ToUtf8(tv::platform::ToWide(text)); }
std::string Utf8ToAnsi(std::string_view text) { return tv::platform::FromWide(tv::platform::Utf8ToUtf16(text)); }

// A missing attribute reads as empty text.
std::string Attribute(xmlNodePtr element, std::string_view name) {
    return XmlDoc::GetAttributeUtf8(element, name).value_or(std::string());
}

// Decimal text to int: leading digits after an optional sign, 0 when none
// (as the reading of numbers in description files always was).
// The largest TCP port.
constexpr int32_t kMaxPort = 65535;

// The port of a description: decimal digits (blanks around them), or no
// text at all, which is 0 (the driver's own port); nullopt for anything
// else, which would connect to the default port without a word.
std::optional<int32_t> PortOf(const std::string& text) {
    size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return 0;
    const size_t last = text.find_last_not_of(" \t");
    int32_t port = 0;
    for (size_t i = first; i <= last; ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        port = port * 10 + (text[i] - '0');
        if (port > kMaxPort) return std::nullopt;
    }
    return port;
}

int32_t DecimalOf(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    int64_t v = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        v = v * 10 + (text[i] - '0');
        if (v > INT32_MAX) return 0;
    }
    return static_cast<int32_t>(negative ? -v : v);
}

}  // namespace

std::optional<std::string> DataBaseManager::DescriptionXml(const StreamData& entry, std::string* error) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    document_.Recreate();
    xmlNodePtr root = document_.CreateElement("dboptions");
    XmlDoc::SetAttribute(root, "version", "1.0");
    XmlDoc::AppendChild(root, reinterpret_cast<xmlNodePtr>(document_.Document()));

    auto child = [&](const char* element) {
        xmlNodePtr node = document_.CreateElement(element);
        XmlDoc::AppendChild(node, root);
        return node;
    };
    XmlDoc::SetAttribute(child("type"), "value", entry.kind == StreamData::KindInternal ? "file" : "network");
    XmlDoc::SetAttribute(child("stream"), "name", AnsiToUtf8(entry.name));
    if (entry.kind == StreamData::KindInternal) {
        XmlDoc::SetAttribute(child("file"), "value", AnsiToUtf8(entry.name));
    } else if (entry.settings) {
        const DbConnectionSettings& s = *entry.settings;
        auto password = EncryptPassword(tv::platform::FromWide(s.password));
        if (!password) {
            Fail(error, DbReasonText(DbReason::NoCipherKey));
            return std::nullopt;
        }
        xmlNodePtr option = child("option");
        XmlDoc::SetAttribute(option, "host", tv::platform::Utf16ToUtf8(s.host));
        XmlDoc::SetAttribute(option, "login", tv::platform::Utf16ToUtf8(s.login));
        XmlDoc::SetAttribute(option, "port", std::to_string(s.port));
        XmlDoc::SetAttribute(option, "password", *password);
        XmlDoc::SetAttribute(option, "dbtype", std::to_string(s.kind));
        XmlDoc::SetAttribute(option, "database", tv::platform::Utf16ToUtf8(s.database));
    }
    if (entry.isProtected) {
        auto password = EncryptPassword(entry.password);
        if (!password) {
            Fail(error, DbReasonText(DbReason::NoCipherKey));
            return std::nullopt;
        }
        xmlNodePtr access = child("access");
        XmlDoc::SetAttribute(access, "password", *password);
        XmlDoc::SetAttribute(access, "accesschange", entry.accessChange ? "1" : "0");
        XmlDoc::SetAttribute(access, "accessscript", entry.accessScript ? "1" : "0");
    }
    std::string xml = document_.Xml(kDeclaration);
    if (xml.empty()) {
        Fail(error, DbReasonText(DbReason::DescriptionNotBuilt));
        return std::nullopt;
    }
    return xml;
}

bool DataBaseManager::WriteDescription(const StreamData& entry, std::string* error) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!tv::databases::IsValidEntryName(entry.name))
        return Fail(error, DbReasonText(DbReason::NotValidNameQuoted, {"\"" + entry.name + "\""}));
    auto xml = DescriptionXml(entry, error);
    if (!xml) return false;
    std::string why;
    const std::filesystem::path path = DescriptionPath(entry.name);
    // Replaced only once the new file is whole: a failed save keeps the old
    // one. Under the file's lock, which makes what a killed save left
    // beside it no one's.
    tv::platform::FileUpdateLock fileLock(path, tv::platform::LockFileName::Hidden);
    tv::platform::RemoveStaleTemporaries(path);
    if (!tv::platform::WriteFileAtomicWithMode(path, *xml, kPrivateFileMode, &why)) return Fail(error, why);
    if (std::find(descriptionFiles_.begin(), descriptionFiles_.end(), path) == descriptionFiles_.end())
        descriptionFiles_.push_back(path);
    return true;
}

std::shared_ptr<StreamData> DataBaseManager::ParseDescription(std::string_view bytes, std::string* error) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    XmlLoadError loadError;
    if (!document_.LoadMemory(bytes, &loadError)) {
        Fail(error, DbReasonText(DbReason::NotWellFormed, {loadError.message, std::to_string(loadError.line)}));
        return nullptr;
    }
    // Descriptions are written without a document type; one that declares
    // entities is no description of ours, and its entities are not read.
    if (document_.Document() && (document_.Document()->intSubset || document_.Document()->extSubset)) {
        Fail(error, DbReasonText(DbReason::DescriptionDoctype));
        return nullptr;
    }
    xmlNodePtr root = document_.Root();
    if (!root) {
        Fail(error, DbReasonText(DbReason::DescriptionNoRoot));
        return nullptr;
    }
    auto entry = NewEntry(StreamData::KindLinked);
    for (xmlNodePtr node = root->children; node; node = node->next) {
        if (node->type != XML_ELEMENT_NODE) continue;
        const std::string_view element(reinterpret_cast<const char*>(node->name));
        if (element == "type") {
            const std::string value = Attribute(node, "value");
            if (value == "file")
                entry->kind = StreamData::KindInternal;
            else if (value == "network")
                entry->kind = StreamData::KindLinked;
        } else if (element == "stream") {
            entry->name = Utf8ToAnsi(Attribute(node, "name"));
        } else if (element == "option" && entry->kind == StreamData::KindLinked) {
            auto password = DecryptPassword(Attribute(node, "password"));
            if (!password) {
                Fail(error, DbReasonText(DbReason::ConnectionPasswordUndeciphered));
                return nullptr;
            }
            const std::string portText = Attribute(node, "port");
            const std::optional<int32_t> port = PortOf(portText);
            if (!port) {
                Fail(error, DbReasonText(DbReason::PortNoNumber, {portText}));
                return nullptr;
            }
            auto settings = std::make_unique<DbConnectionSettings>();
            settings->host = tv::platform::Utf8ToUtf16(Attribute(node, "host"));
            settings->login = tv::platform::Utf8ToUtf16(Attribute(node, "login"));
            settings->port = *port;
            settings->password = tv::platform::ToWide(*password);
            settings->kind = DecimalOf(Attribute(node, "dbtype"));
            settings->database = tv::platform::Utf8ToUtf16(Attribute(node, "database"));
            entry->settings = std::move(settings);
        } else if (element == "file" && entry->kind == StreamData::KindInternal) {
            entry->name = Utf8ToAnsi(Attribute(node, "value"));
        } else if (element == "access") {
            // An access password that cannot be read would open the entry to
            // anyone: the entry is refused instead.
            auto password = DecryptPassword(Attribute(node, "password"));
            if (!password) {
                Fail(error, DbReasonText(DbReason::AccessPasswordUndeciphered));
                return nullptr;
            }
            entry->isProtected = true;
            entry->password = std::move(*password);
            entry->accessChange = DecimalOf(Attribute(node, "accesschange")) != 0;
            entry->accessScript = DecimalOf(Attribute(node, "accessscript")) != 0;
        }
    }
    if (!tv::databases::IsValidEntryName(entry->name)) {
        Fail(error, "\"" + entry->name + "\" is no valid database name");
        return nullptr;
    }
    return entry;
}

std::shared_ptr<StreamData> DataBaseManager::ReadDescription(const std::filesystem::path& path, std::string* error) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (!ec && size > tv::databases::kMaxDescriptionFileSize) {
        Fail(error, path.string() + " is too large for a description file");
        return nullptr;
    }
    // Only a regular file is read: nothing in the folder can make the
    // reading block.
    std::string bytes, why;
    if (!tv::platform::ReadRegularFile(path, bytes, &why)) {
        Fail(error, why);
        return nullptr;
    }
    if (bytes.size() > tv::databases::kMaxDescriptionFileSize) {
        Fail(error, path.string() + " is too large for a description file");
        return nullptr;
    }
    return ParseDescription(bytes, error);
}
