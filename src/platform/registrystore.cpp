/*
 * Keeps one tree of keys and typed values per root in memory, and the user's tree in an XML file
 * as well. Lookups read memory only, under one mutex. A user change goes through UpdateUser, which
 * locks and rereads the file, changes that copy, writes it whole and only then replaces the tree
 * in memory, so that one running instance keeps what another has saved. Keys and names are found
 * by their lowercase form, with the written form stored beside it. Damaged files are noted under
 * the mutex and reported after its release.
 */
#include "platform/registrystore.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlsave.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <vector>

#include "platform/atomicfile.h"
#include "platform/paths.h"

namespace tv::platform {

namespace {

// Folds A to Z only, whatever the locale. Bytes of multi-byte UTF-8 characters pass unchanged, so
// names differing only in the case of an accented letter are different names.
std::string Lower(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return r;
}

// "\Software\\Tervalon\" -> "Software\Tervalon"
std::string NormalisePath(std::string_view path) {
    std::string out;
    size_t i = 0;
    while (i < path.size()) {
        size_t j = path.find_first_of("\\/", i);
        if (j == std::string_view::npos) j = path.size();
        if (j > i) {
            // The separator goes in only between two parts, so the result neither starts nor ends
            // with one, and a path of separators alone becomes empty, which stands for the root.
            if (!out.empty()) out += '\\';
            out.append(path.substr(i, j - i));
        }
        i = j + 1;
    }
    return out;
}

// Tells whether XML can hold the text as it is. XML 1.0 forbids most control characters, so ToXml
// writes text containing one as hex. The loop also refuses a zero byte, so the C string checked
// after it is the whole text.
bool IsPlainUtf8Text(const std::string& s) {
    for (unsigned char c : s)
        if (c < 0x20 && c != '\t') return false;
    return xmlCheckUTF8(reinterpret_cast<const xmlChar*>(s.c_str())) != 0;
}

const char* TypeName(RegType t) {
    switch (t) {
    case RegType::String: return "string";
    case RegType::ExpandString: return "expand";
    case RegType::Binary: return "binary";
    case RegType::Dword: return "dword";
    }
    return "binary";
}

// The names must match those of TypeName exactly, since ParseXml reads back what ToXml wrote.
std::optional<RegType> TypeFromName(std::string_view n) {
    if (n == "string") return RegType::String;
    if (n == "expand") return RegType::ExpandString;
    if (n == "binary") return RegType::Binary;
    if (n == "dword") return RegType::Dword;
    return std::nullopt;
}

std::string ToHex(const std::string& bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string r;
    for (unsigned char c : bytes) {
        // The high half comes first: byte 0x2F becomes "2F".
        r += digits[c >> 4];
        r += digits[c & 15];
    }
    return r;
}

std::string FromHex(std::string_view hex) {
    auto val = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return 0;
    };
    std::string r;
    // "2F" gives 2 * 16 + 15 = 47. The bound on i + 1 keeps both reads inside the text.
    for (size_t i = 0; i + 1 < hex.size(); i += 2) r += static_cast<char>(val(hex[i]) * 16 + val(hex[i + 1]));
    return r;
}

std::string Attr(xmlNode* n, const char* name) {
    // xmlGetProp returns a copy that the caller must release with xmlFree, hence the detour
    // through a string.
    xmlChar* v = xmlGetProp(n, reinterpret_cast<const xmlChar*>(name));
    if (!v) return {};
    std::string s(reinterpret_cast<const char*>(v));
    xmlFree(v);
    return s;
}

// Attr gives an empty text both for a missing and for an empty attribute. ParseXml needs the
// difference: an empty hex attribute is a value of no bytes.
bool HasAttr(xmlNode* n, const char* name) { return xmlHasProp(n, reinterpret_cast<const xmlChar*>(name)) != nullptr; }

}  // namespace

std::string RegStatusMessage(RegStatus status) {
    switch (status) {
    case RegStatus::Ok: return "The operation completed successfully.";
    case RegStatus::NotFound: return "The system cannot find the file specified.";
    case RegStatus::AccessDenied: return "Access is denied.";
    case RegStatus::InvalidData: return "The data is invalid.";
    case RegStatus::WriteFault: return "The system cannot write to the specified device.";
    }
    return "Unknown error.";
}

RegValue RegValue::FromString(std::string_view text, RegType t) {
    RegValue v;
    v.type = t;
    v.data.assign(text);
    return v;
}

RegValue RegValue::FromDword(uint32_t x) {
    RegValue v;
    v.type = RegType::Dword;
    // Lowest byte first, whatever the machine's own order: 0x12345678 is stored as 78 56 34 12.
    for (int i = 0; i < 4; ++i) v.data += static_cast<char>((x >> (8 * i)) & 0xFF);
    return v;
}

std::optional<uint32_t> RegValue::AsDword() const {
    if (type != RegType::Dword || data.size() != 4) return std::nullopt;
    uint32_t x = 0;
    // The cast to unsigned char comes first because a plain char of 0x80 or more may be negative,
    // and widening it would set all the higher bits.
    for (int i = 0; i < 4; ++i) x |= static_cast<uint32_t>(static_cast<unsigned char>(data[i])) << (8 * i);
    return x;
}

RegistryStore& RegistryStore::Instance() {
    static RegistryStore store;
    // What the first load found damaged is said once the store exists: the
    // reporter reads the registry itself to find the language files.
    static std::atomic<bool> reportPending{true};
    // The exchange lets exactly one caller through. When the reporter calls Instance again it
    // finds false here and goes straight on, so there is no endless recursion.
    if (reportPending.exchange(false)) {
        std::vector<DamagedFile> reports;
        {
            std::lock_guard<std::mutex> g(store.mutex_);
            // Taken out under the lock and reported after it, since the reporter's lookups need
            // the same mutex.
            reports.swap(store.firstLoadReports_);
        }
        for (const DamagedFile& r : reports) ReportDamagedFile(r);
    }
    return store;
}

RegistryStore::RegistryStore() {
    std::lock_guard<std::mutex> g(mutex_);
    LoadLocked(firstLoadReports_);
}

// Builds a tree of its own and swaps it in at the end, so on failure the caller's tree is
// untouched. UpdateUser relies on this to carry on from memory when the file is damaged.
bool RegistryStore::ParseXml(std::string_view bytes, Tree& tree, XmlFault* fault) {
    xmlDoc* doc = ParseXmlMemory(bytes, fault);
    if (!doc) return false;
    Tree parsed;
    xmlNode* root = xmlDocGetRootElement(doc);
    for (xmlNode* k = root ? root->children : nullptr; k; k = k->next) {
        // The indentation written by ToXml comes back as text nodes between the elements; they are
        // passed over here, as are elements of other names.
        if (k->type != XML_ELEMENT_NODE || xmlStrcmp(k->name, BAD_CAST "key") != 0) continue;
        std::string path = NormalisePath(Attr(k, "path"));
        // Paths that differ only in case or in extra separators share one key. Their values are
        // merged, and the last path read is the one displayed.
        Key& key = parsed[Lower(path)];
        key.displayPath = path;
        for (xmlNode* v = k->children; v; v = v->next) {
            if (v->type != XML_ELEMENT_NODE || xmlStrcmp(v->name, BAD_CAST "value") != 0) continue;
            auto type = TypeFromName(Attr(v, "type"));
            if (!type) continue;
            std::string name = Attr(v, "name");
            RegValue val;
            val.type = *type;
            // The hex form may stand for a value of any type, not just binary, and wins over the
            // element's content.
            if (HasAttr(v, "hex")) {
                val.data = FromHex(Attr(v, "hex"));
            } else {
                xmlChar* content = xmlNodeGetContent(v);
                std::string text = content ? reinterpret_cast<const char*>(content) : "";
                if (content) xmlFree(content);
                if (*type == RegType::Dword) {
                    errno = 0;
                    unsigned long x = std::strtoul(text.c_str(), nullptr, 10);
                    // The text is decimal and becomes four bytes: "300" is stored as 2C 01 00 00.
                    val = RegValue::FromDword(static_cast<uint32_t>(x));
                } else {
                    val.data = text;
                }
            }
            key.values[Lower(name)] = {name, val};
        }
    }
    xmlFreeDoc(doc);
    tree.swap(parsed);
    return true;
}

std::string RegistryStore::ToXml(const Tree& tree) {
    xmlDoc* doc = xmlNewDoc(BAD_CAST "1.0");
    xmlNode* root = xmlNewNode(nullptr, BAD_CAST "registry");
    xmlDocSetRootElement(doc, root);
    for (const auto& [lower, key] : tree) {
        xmlNode* k = xmlNewChild(root, nullptr, BAD_CAST "key", nullptr);
        xmlSetProp(k, BAD_CAST "path", BAD_CAST key.displayPath.c_str());
        for (const auto& [lname, entry] : key.values) {
            const RegValue& val = entry.second;
            xmlNode* v = xmlNewChild(k, nullptr, BAD_CAST "value", nullptr);
            xmlSetProp(v, BAD_CAST "name", BAD_CAST entry.first.c_str());
            xmlSetProp(v, BAD_CAST "type", BAD_CAST TypeName(val.type));
            // AsDword answers only for a Dword of exactly four bytes, which is written as a
            // readable decimal number.
            if (auto d = val.AsDword(); d && val.type == RegType::Dword) {
                xmlNodeSetContent(v, BAD_CAST std::to_string(*d).c_str());
            } else if (val.type != RegType::Binary && IsPlainUtf8Text(val.data)) {
                // xmlNodeAddContent takes the text literally and leaves escaping to the output,
                // while xmlNodeSetContent would read an "&" in it as the start of an entity.
                xmlNodeAddContent(v, BAD_CAST val.data.c_str());
            } else {
                // The type attribute keeps the real type, so a string stored this way is a string
                // again after loading.
                xmlSetProp(v, BAD_CAST "hex", BAD_CAST ToHex(val.data).c_str());
            }
        }
    }
    xmlChar* mem = nullptr;
    int size = 0;
    xmlDocDumpFormatMemoryEnc(doc, &mem, &size, "UTF-8", 1);
    // The buffer belongs to libxml2, so its bytes are copied before xmlFree.
    std::string bytes(reinterpret_cast<const char*>(mem), static_cast<size_t>(size));
    xmlFree(mem);
    xmlFreeDoc(doc);
    return bytes;
}

// Returns whether a new file may be written in this place: true when the file was read, is missing
// or was moved aside, false when it is still there unread. The tree changes only after a
// successful parse. The caller holds mutex_.
bool RegistryStore::ReadUserFileLocked(Tree& tree, std::vector<DamagedFile>& reports) {
    const std::filesystem::path file = ConfigFolder() / "registry.xml";
    std::string bytes;
    std::string why;
    bool missing = false;
    uint64_t tooLarge = 0;
    XmlFault fault;
    if (!ReadRegularFileUpTo(file, bytes, kMaxSettingsFileBytes, &tooLarge, &why, &missing)) {
        // No file is the normal state before the first save, so nothing is reported.
        if (missing) return true;
        if (tooLarge == 0) {
            reports.push_back(DamagedFile{SettingsFileKind::UserRegistry, file, {}, 0, 0, why, {}, 0});
            return false;  // there, but not readable: not ours to replace unseen
        }
        fault.message = why;  // no registry of ours: kept aside as a damaged one
    } else if (ParseXml(bytes, tree, &fault)) {
        return true;
    }
    // Whatever the damaged file still holds stays in it, beside the new one.
    DamagedFile report{SettingsFileKind::UserRegistry, file, {}, fault.line, fault.column, fault.message, {}, tooLarge};
    std::string moveError;
    auto aside = MoveAside(file, &moveError);
    // When the move fails too, one report carries both reasons, and the false result keeps
    // UpdateUser from writing over the file.
    if (aside)
        report.keptAs = *aside;
    else
        report.reason += "; " + moveError;
    reports.push_back(report);
    return aside.has_value();
}

// Rebuilds memory from the files; the caller holds mutex_. The trees are emptied first, so values
// from a file that has gone or cannot be parsed do not linger.
void RegistryStore::LoadLocked(std::vector<DamagedFile>& reports) {
    user_.clear();
    machine_.clear();
    classes_.clear();
    const std::filesystem::path userFile = ConfigFolder() / "registry.xml";
    std::error_code ec;
    // symlink_status looks at the link itself, so a link whose target is gone still counts as
    // present. With nothing there, no lock is taken.
    if (std::filesystem::exists(std::filesystem::symlink_status(userFile, ec))) {
        FileUpdateLock lock(userFile);
        // What saves killed midway left: no save is under way while the lock is held.
        if (lock.Held()) RemoveStaleTemporaries(userFile);
        ReadUserFileLocked(user_, reports);
    }
    // The machine-wide file is the program's own and read-only: a damaged
    // one is said, and stays where it is.
    const std::filesystem::path machineFile = ProgramDataFolder() / "registry.xml";
    std::string bytes;
    std::string why;
    bool missing = false;
    uint64_t tooLarge = 0;
    XmlFault fault;
    if (!ReadRegularFileUpTo(machineFile, bytes, kMaxSettingsFileBytes, &tooLarge, &why, &missing)) {
        if (!missing)
            reports.push_back(DamagedFile{SettingsFileKind::MachineRegistry, machineFile, {}, 0, 0, why, {}, tooLarge});
    } else if (!ParseXml(bytes, machine_, &fault)) {
        reports.push_back(DamagedFile{
            SettingsFileKind::MachineRegistry, machineFile, {}, fault.line, fault.column, fault.message, {}, 0});
    }
    // Counted up after the tree is filled, and also when the file was missing or damaged, since
    // the old values are gone then too. With release order, a reader that loads the new count with
    // acquire also sees the writes made before it.
    machineGeneration_.fetch_add(1, std::memory_order_release);
}

void RegistryStore::Reload() {
    std::vector<DamagedFile> reports;
    {
        std::lock_guard<std::mutex> g(mutex_);
        LoadLocked(reports);
    }
    // Outside the lock: the reporter reads the registry.
    for (const DamagedFile& r : reports) ReportDamagedFile(r);
}

const RegistryStore::Tree* RegistryStore::TreeFor(RegRoot root) const {
    switch (root) {
    case RegRoot::CurrentUser: return &user_;
    case RegRoot::LocalMachine: return &machine_;
    case RegRoot::ClassesRoot: return &classes_;
    }
    return nullptr;
}

bool RegistryStore::KeyExists(RegRoot root, std::string_view subKey) const {
    std::lock_guard<std::mutex> g(mutex_);
    const Tree* t = TreeFor(root);
    std::string p = Lower(NormalisePath(subKey));
    if (p.empty()) return true;
    if (t->count(p)) return true;
    // A key exists too when it only has sub-keys.
    auto it = t->lower_bound(p + "\\");
    // The keys are sorted, so the first one not below "software\" shows whether any sub-key
    // exists: "software\tervalon" begins with it. The added backslash keeps "software2" from
    // counting as a sub-key of "software".
    return it != t->end() && it->first.compare(0, p.size() + 1, p + "\\") == 0;
}

std::optional<RegValue> RegistryStore::Query(RegRoot root, std::string_view subKey, std::string_view name) const {
    std::lock_guard<std::mutex> g(mutex_);
    const Tree* t = TreeFor(root);
    auto k = t->find(Lower(NormalisePath(subKey)));
    if (k == t->end()) return std::nullopt;
    auto v = k->second.values.find(Lower(name));
    if (v == k->second.values.end()) return std::nullopt;
    // Returned as a copy, which stays good after the lock is released and UpdateUser has swapped
    // the tree.
    return v->second.second;
}

std::optional<std::string> RegistryStore::GetString(RegRoot root, std::string_view subKey,
                                                    std::string_view name) const {
    auto v = Query(root, subKey, name);
    // A value of another type counts as absent and is not converted. An ExpandString comes back as
    // stored, with its variables not expanded.
    if (!v || (v->type != RegType::String && v->type != RegType::ExpandString)) return std::nullopt;
    return v->data;
}

std::optional<uint32_t> RegistryStore::GetDword(RegRoot root, std::string_view subKey, std::string_view name) const {
    auto v = Query(root, subKey, name);
    if (!v) return std::nullopt;
    return v->AsDword();
}

// The change runs on a copy while mutex_ is held, so it must not call the public lookups, which
// take the same mutex. A status other than Ok drops the copy and leaves file and memory as they
// were.
RegStatus RegistryStore::UpdateUser(const std::function<RegStatus(Tree&)>& change) {
    std::vector<DamagedFile> reports;
    RegStatus st = RegStatus::Ok;
    {
        std::lock_guard<std::mutex> g(mutex_);
        const std::filesystem::path file = ConfigFolder() / "registry.xml";
        std::error_code ec;
        // The folder must exist before the file can be written. An error is not acted on here; the
        // status depends on the write below.
        std::filesystem::create_directories(ConfigFolder(), ec);
        FileUpdateLock lock(file);
        if (lock.Held()) RemoveStaleTemporaries(file);
        // Start from the file as it is now (another instance may have written
        // it since it was read); when it is missing or damaged, from memory.
        Tree tree = user_;
        if (!ReadUserFileLocked(tree, reports))
            st = RegStatus::AccessDenied;
        else
            st = change(tree);
        if (st == RegStatus::Ok) {
            // Memory follows the file: after a failed write, lookups still give the values from
            // before the change.
            if (WriteFileAtomic(file, ToXml(tree)))
                user_.swap(tree);
            else
                st = RegStatus::WriteFault;
        }
    }
    for (const DamagedFile& r : reports) ReportDamagedFile(r);
    return st;
}

RegStatus RegistryStore::CreateKey(RegRoot root, std::string_view subKey) {
    if (root != RegRoot::CurrentUser) return RegStatus::AccessDenied;
    std::string path = NormalisePath(subKey);
    std::string lower = Lower(path);
    return UpdateUser([&](Tree& tree) {
        // Creating a key that exists succeeds, and keeps its values and the path as first written.
        if (!tree.count(lower)) tree[lower].displayPath = path;
        return RegStatus::Ok;
    });
}

RegStatus RegistryStore::SetValue(RegRoot root, std::string_view subKey, std::string_view name, const RegValue& value) {
    if (root != RegRoot::CurrentUser) return RegStatus::AccessDenied;
    std::string path = NormalisePath(subKey);
    return UpdateUser([&](Tree& tree) {
        Key& key = tree[Lower(path)];
        // The path is empty when the line above has just made the key. An existing key keeps its
        // spelling: a value set under "software\tervalon" leaves "Software\Tervalon" displayed.
        if (key.displayPath.empty()) key.displayPath = path;
        // Unlike the path, the value's name takes the latest spelling.
        key.values[Lower(name)] = {std::string(name), value};
        return RegStatus::Ok;
    });
}

RegStatus RegistryStore::DeleteValue(RegRoot root, std::string_view subKey, std::string_view name) {
    if (root != RegRoot::CurrentUser) return RegStatus::AccessDenied;
    std::string lower = Lower(NormalisePath(subKey));
    return UpdateUser([&](Tree& tree) {
        auto k = tree.find(lower);
        // erase returns how many entries it removed, so 0 means no such value. NotFound also makes
        // UpdateUser skip the write. A key that loses its last value stays.
        if (k == tree.end() || k->second.values.erase(Lower(name)) == 0) return RegStatus::NotFound;
        return RegStatus::Ok;
    });
}

// Changes memory only, so the next Reload drops the value. The generation is raised as after a
// load.
void RegistryStore::SetMachineValueForTesting(std::string_view subKey, std::string_view name, const RegValue& value) {
    std::lock_guard<std::mutex> g(mutex_);
    std::string path = NormalisePath(subKey);
    Key& key = machine_[Lower(path)];
    key.displayPath = path;
    key.values[Lower(name)] = {std::string(name), value};
    machineGeneration_.fetch_add(1, std::memory_order_release);
}

}  // namespace tv::platform
