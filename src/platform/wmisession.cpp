// The device queries over sysfs and libpci (see wmisession.h).
//
// Only the name lookup of libpci is used: the devices themselves come from
// sysfs, so pci_init (which probes the access methods and ends the process
// when none works) is never called; the session installs its own error and
// warning handlers before the first lookup.
#include "platform/wmisession.h"

extern "C" {
#include <pci/pci.h>
}

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/codepage.h"

namespace tv::platform {

namespace {

constexpr const char* kPciDevicesFolder = "/sys/bus/pci/devices";
constexpr const char* kDmiFolder = "/sys/class/dmi/id";

// PCI base classes of the queries.
constexpr uint32_t kClassDisplay = 0x03;
constexpr uint32_t kClassMultimedia = 0x04;

// Vendors whose adapters the level tables know, by PCI vendor id.
struct KnownVendor {
    uint32_t id;
    const char* word;
};
constexpr KnownVendor kKnownVendors[] = {
    {0x10de, "NVIDIA"}, {0x12d2, "NVIDIA"}, {0x1002, "AMD"}, {0x1022, "AMD"}, {0x8086, "Intel"},
};

void QuietWarning(char*, ...) {}  // also the debug output

// libpci calls this only when it cannot allocate memory. The GNU form of
// noreturn is part of the function's type, as libpci's pointer declares it
// (clang refuses the standard attribute's plain type there).
__attribute__((noreturn)) void FatalError(char* message, ...) {
    std::fprintf(stderr, "libpci: %s\n", message);
    std::abort();
}

// The first line of a small sysfs file; empty when it cannot be read.
std::string ReadLine(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string line;
    if (in) std::getline(in, line);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) line.pop_back();
    return line;
}

// A hexadecimal sysfs value ("0x10de"); -1 when missing or malformed.
int64_t ReadHex(const std::filesystem::path& file) {
    const std::string text = ReadLine(file);
    if (text.empty()) return -1;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text.c_str(), &end, 16);
    if (end == text.c_str() || *end != '\0' || value > 0xffffffffULL) return -1;
    return static_cast<int64_t>(value);
}

struct PciDevice {
    uint32_t classCode = 0;  // 24 bits: base class, sub-class, interface
    uint32_t vendor = 0;
    uint32_t device = 0;
    uint32_t subVendor = 0;
    uint32_t subDevice = 0;
    uint32_t revision = 0;
};

// The devices of the folder in the order of their addresses.
std::vector<PciDevice> ReadPciDevices(const std::string& folder) {
    std::vector<std::filesystem::path> entries;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        entries.push_back(it->path());
    std::sort(entries.begin(), entries.end());
    std::vector<PciDevice> devices;
    for (const auto& entry : entries) {
        const int64_t classCode = ReadHex(entry / "class");
        const int64_t vendor = ReadHex(entry / "vendor");
        const int64_t device = ReadHex(entry / "device");
        if (classCode < 0 || vendor < 0 || device < 0) continue;
        PciDevice d;
        d.classCode = static_cast<uint32_t>(classCode);
        d.vendor = static_cast<uint32_t>(vendor);
        d.device = static_cast<uint32_t>(device);
        d.subVendor = static_cast<uint32_t>(std::max<int64_t>(0, ReadHex(entry / "subsystem_vendor")));
        d.subDevice = static_cast<uint32_t>(std::max<int64_t>(0, ReadHex(entry / "subsystem_device")));
        d.revision = static_cast<uint32_t>(std::max<int64_t>(0, ReadHex(entry / "revision")));
        devices.push_back(d);
    }
    return devices;
}

// The plug-and-play id in the form the level lookup reads the device id
// from ("PCI\VEN_10DE&DEV_1B80&SUBSYS_119E10DE&REV_A1").
std::string PnpId(const PciDevice& d) {
    char buffer[80];
    std::snprintf(buffer, sizeof buffer, "PCI\\VEN_%04X&DEV_%04X&SUBSYS_%04X%04X&REV_%02X", d.vendor & 0xffff,
                  d.device & 0xffff, d.subDevice & 0xffff, d.subVendor & 0xffff, d.revision & 0xff);
    return buffer;
}

// The marketing name of a libpci device name: the last bracketed part
// ("GP104 [GeForce GTX 1080]"), the first of a "/" list in it, else the
// whole name.
std::string ModelName(const std::string& deviceName) {
    const size_t open = deviceName.rfind('[');
    const size_t close = deviceName.rfind(']');
    if (open == std::string::npos || close == std::string::npos || close < open) return deviceName;
    std::string model = deviceName.substr(open + 1, close - open - 1);
    if (const size_t slash = model.find('/'); slash != std::string::npos) model.erase(slash);
    while (!model.empty() && model.back() == ' ') model.pop_back();
    return model.empty() ? deviceName : model;
}

void AppendProperty(std::string& text, const char* name, const std::string& value) {
    text += name;
    text += ':';
    text += value;
    text += ';';
}

}  // namespace

WmiSession::WmiSession() : WmiSession(kPciDevicesFolder, kDmiFolder) {}

WmiSession::WmiSession(std::string pciDevicesFolder, std::string dmiFolder, std::string idListFile)
    : pciFolder_(std::move(pciDevicesFolder)), dmiFolder_(std::move(dmiFolder)), idListFile_(std::move(idListFile)) {
    std::error_code ec;
    open_ = std::filesystem::is_directory(pciFolder_, ec);
}

WmiSession::~WmiSession() { Release(); }

bool WmiSession::Connect() {
    if (!open_) return false;
    if (pci_) return true;
    pci_ = pci_alloc();
    if (!pci_) return false;
    pci_->warning = &QuietWarning;
    pci_->debug = &QuietWarning;
    pci_->error = &FatalError;
    if (!idListFile_.empty()) {
        // libpci frees the copy it is handed.
        char* copy = strdup(idListFile_.c_str());
        if (copy) pci_set_name_list_path(pci_, copy, 1);
    }
    return true;
}

void WmiSession::Release() {
    if (pci_) pci_cleanup(pci_);
    pci_ = nullptr;
}

// A name from the id list; empty when the list does not know it.
std::string WmiSession::Name(int flags, int a, int b) const {
    char buffer[512];
    const char* name =
        pci_lookup_name(pci_, buffer, sizeof buffer, flags | PCI_LOOKUP_NO_NUMBERS | PCI_LOOKUP_NO_HWDB, a, b);
    return name ? std::string(name) : std::string();
}

std::optional<WmiQueryResult> WmiSession::QueryText(int32_t kind) {
    if (!pci_) return std::nullopt;
    std::string text;
    switch (kind) {
    case kQueryVideoControllers:
    case kQuerySoundDevices: {
        const uint32_t baseClass = kind == kQueryVideoControllers ? kClassDisplay : kClassMultimedia;
        for (const PciDevice& d : ReadPciDevices(pciFolder_)) {
            if ((d.classCode >> 16) != baseClass) continue;
            const std::string vendorName = Name(PCI_LOOKUP_VENDOR, static_cast<int>(d.vendor));
            const std::string deviceName =
                Name(PCI_LOOKUP_DEVICE, static_cast<int>(d.vendor), static_cast<int>(d.device));
            std::string vendorWord;
            for (const KnownVendor& v : kKnownVendors)
                if (v.id == d.vendor) vendorWord = v.word;
            if (vendorWord.empty()) vendorWord = vendorName.substr(0, vendorName.find_first_of(" ,"));
            std::string processor = vendorWord;
            const std::string model = ModelName(deviceName);
            if (!model.empty()) processor += ' ' + model;
            std::string fullName = vendorName;
            if (!deviceName.empty()) fullName += (fullName.empty() ? "" : " ") + deviceName;
            AppendProperty(text, "VideoProcessor", processor);
            AppendProperty(text, "Name", fullName);
            AppendProperty(text, "PNPDeviceID", PnpId(d));
        }
        break;
    }
    case kQueryBaseBoard: {
        const std::filesystem::path dmi(dmiFolder_);
        if (!std::filesystem::exists(dmi / "board_name")) break;
        AppendProperty(text, "Model", std::string());
        AppendProperty(text, "InstallDate", std::string());
        AppendProperty(text, "Name", "Base Board");
        AppendProperty(text, "PartNumber", std::string());
        AppendProperty(text, "Product", ReadLine(dmi / "board_name"));
        // Readable by the administrator only; empty otherwise.
        AppendProperty(text, "SerialNumber", ReadLine(dmi / "board_serial"));
        break;
    }
    case kQueryPnpEntities:
        for (const PciDevice& d : ReadPciDevices(pciFolder_)) {
            const std::string vendorName = Name(PCI_LOOKUP_VENDOR, static_cast<int>(d.vendor));
            const std::string deviceName =
                Name(PCI_LOOKUP_DEVICE, static_cast<int>(d.vendor), static_cast<int>(d.device));
            const std::string name = deviceName.empty() ? vendorName : deviceName;
            const std::string id = PnpId(d);
            AppendProperty(text, "Name", name);
            AppendProperty(text, "Caption", name);
            AppendProperty(text, "PNPDeviceID", id);
            AppendProperty(text, "DeviceID", id);
            AppendProperty(text, "PnPClass", Name(PCI_LOOKUP_CLASS, static_cast<int>(d.classCode >> 8)));
        }
        break;
    default: return std::nullopt;
    }
    WmiQueryResult result;
    result.kind = kind;
    result.text = Utf8ToUtf16(text);
    if (result.text.size() > kQueryTextChars - 1) result.text.resize(kQueryTextChars - 1);
    return result;
}

}  // namespace tv::platform
