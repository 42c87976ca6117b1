// The machine's devices in the text form of the device queries: the
// display adapters (and the sound devices, the base board, every PCI
// device) described as "Property:value;" runs, one object after the other.
//
// The devices are read from sysfs (/sys/bus/pci/devices/*: class, vendor,
// device, subsystem and revision files; /sys/class/dmi/id for the base
// board), their names from the PCI id list through libpci. A display
// adapter's text is
//
//     VideoProcessor:<vendor word> <model>;Name:<vendor> <device>;
//     PNPDeviceID:PCI\VEN_10DE&DEV_1B80&SUBSYS_...&REV_A1;
//
// where the vendor word is "NVIDIA", "AMD" or "Intel" for those vendors
// (else the first word of the vendor's name) and the model is the marketing
// name libpci gives in brackets ("GP104 [GeForce GTX 1080]": "GeForce GTX
// 1080"; of a list "Radeon RX 470/480", the first).
//
// How to use (the only caller is the raster surface of the graph window):
//
//     tv::platform::WmiSession session;         // opened
//     if (session.IsOpen() && session.Connect()) {
//         auto result = session.QueryText(tv::platform::kQueryVideoControllers);
//         ...
//     }
//     session.Release();
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct pci_access;

namespace tv::platform {

// Query kinds. Kind 3 has no query.
inline constexpr int32_t kQueryVideoControllers = 0;  // VideoProcessor, Name, PNPDeviceID
inline constexpr int32_t kQueryBaseBoard = 1;         // Model, InstallDate, Name, PartNumber, Product, SerialNumber
inline constexpr int32_t kQuerySoundDevices = 2;      // the properties of kind 0
inline constexpr int32_t kQueryPnpEntities = 4;       // Name, Caption, PNPDeviceID, DeviceID, PnPClass

// A query's text holds at most this many characters, its terminating zero
// included; what does not fit is cut off.
inline constexpr size_t kQueryTextChars = 1000;

struct WmiQueryResult {
    int32_t kind = 0;
    std::u16string text;
};

class WmiSession {
public:
    // Opens a session over the system's folders; IsOpen tells whether the
    // PCI device folder can be read.
    WmiSession();
    // Over other folders (tests): the PCI devices folder, the DMI folder and
    // the PCI id list (empty: libpci's own).
    WmiSession(std::string pciDevicesFolder, std::string dmiFolder, std::string idListFile = {});
    ~WmiSession();
    WmiSession(const WmiSession&) = delete;
    WmiSession& operator=(const WmiSession&) = delete;

    bool IsOpen() const { return open_; }
    // Sets up the name lookup; false when the session is not open or libpci
    // cannot be had.
    bool Connect();
    // The text of a query kind; no result for a kind without a query or
    // before Connect.
    std::optional<WmiQueryResult> QueryText(int32_t kind);
    // Releases the name lookup.
    void Release();

private:
    std::string Name(int flags, int a, int b = 0) const;

    std::string pciFolder_;
    std::string dmiFolder_;
    std::string idListFile_;
    bool open_ = false;
    pci_access* pci_ = nullptr;
};

}  // namespace tv::platform
