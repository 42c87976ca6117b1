// The display adapter's level: the classification as a table of adapter
// texts (levels from the boards' published DirectX versions as the lookup's
// rule assigns them), the Intel list's shape, and the adapter text built
// from a stand-in sysfs folder with a small PCI id list of the test's own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "graphs/adapterlevel.h"
#include "platform/codepage.h"
#include "platform/wmisession.h"

using tv::graphs::GpuDirectXLevelOfText;

namespace {

// The text of one adapter as the video-controller query writes it.
std::string Adapter(const std::string& processor, const std::string& deviceId = "0000") {
    return "VideoProcessor:" + processor + ";Name:" + processor + ";PNPDeviceID:PCI\\VEN_0000&DEV_" + deviceId +
           "&SUBSYS_00000000&REV_00;";
}

int32_t Level(const std::string& text) { return GpuDirectXLevelOfText(tv::platform::Utf8ToUtf16(text)); }

TEST(AdapterLevel, ClassifiesTheFirstAdapter) {
    struct Row {
        std::string text;
        int32_t level;
    };
    const Row rows[] = {
        // No adapter at all.
        {"", 11},
        {"VideoProcessor", 11},
        // NVIDIA, the vendor word in any case.
        {Adapter("NVIDIA Diamond Edge 3D"), 0},
        {Adapter("nvidia RIVA 128 ZX"), 5},
        {Adapter("NVIDIA riva tnt"), 6},
        {Adapter("NVIDIA GeForce 256"), 7},
        {Adapter("NVIDIA GeForce2 Ultra"), 7},
        {Adapter("NVIDIA GeForce4 MX 420"), 7},
        {Adapter("NVIDIA GeForce3 Ti 500"), 8},
        {Adapter("NVIDIA GeForce4 Ti 4200"), 8},
        {Adapter("NVIDIA GeForce FX 5200"), 9},
        {Adapter("NVIDIA GeForce 6800 Ultra Extreme"), 9},
        {Adapter("NVIDIA Quadro FX 350M"), 9},
        {Adapter("NVIDIA GeForce 8800 Ultra"), 10},
        {Adapter("NVIDIA GeForce GTX 295"), 10},
        {Adapter("nViDiA GeForce GTX 480"), 11},
        {Adapter("NVIDIA GeForce GT 410M"), 11},
        {Adapter("NVIDIA Quadro 6000"), 11},
        {Adapter("NVIDIA GeForce GT 520"), 12},
        {Adapter("NVIDIA GeForce GTX 760"), 12},
        {Adapter("NVIDIA GeForce RTX 4090 Ti"), 12},
        {Adapter("NVIDIA GeForce 810M"), 12},
        {Adapter("NVIDIA nForce 430"), 9},
        {Adapter("NVIDIA GeForce GTX 9999"), 10},
        {Adapter("NVIDIA GeForce GTX 480 "), 10},  // compared whole
        // AMD under both vendor words.
        {Adapter("ATI 3D Rage"), 5},
        {Adapter("AMD Rage II"), 5},
        {Adapter("ati Rage Pro"), 6},
        {Adapter("AMD Rage 128 Pro"), 6},
        {Adapter("AMD Rage Fury MAXX"), 6},
        {Adapter("ATI Radeon 32"), 7},
        {Adapter("AMD Radeon 7500"), 7},
        {Adapter("AMD Radeon 8500"), 8},
        {Adapter("AMD Radeon 9250"), 8},
        {Adapter("AMD Radeon 9800 Pro"), 9},
        {Adapter("AMD Radeon X700"), 9},
        {Adapter("AMD Radeon X800 XT"), 9},
        {Adapter("AMD Radeon X1950 XTX"), 9},
        {Adapter("AMD Radeon HD 2900 XT"), 10},
        {Adapter("AMD Radeon HD 4870 X2"), 10},
        {Adapter("AMD Radeon HD 5450"), 11},
        {Adapter("AMD Radeon HD 7990"), 11},
        {Adapter("AMD FireStream 9350"), 11},
        {Adapter("AMD FireStream 9370"), 11},
        {Adapter("AMD Radeon R7 240"), 12},
        {Adapter("AMD Radeon RX 580"), 12},
        {Adapter("AMD Radeon HD 99999"), 10},
        // Intel: the bare names count only for their groups' device ids.
        {Adapter("Intel Intel740"), 5},
        {Adapter("Intel Extreme Graphics 2"), 6},
        {Adapter("Intel GMA 950"), 9},
        {Adapter("Intel HD Graphics", "0162"), 12},
        {Adapter("Intel HD Graphics", "016A"), 11},
        {Adapter("Intel HD Graphics", "016a"), 11},
        {Adapter("Intel HD Graphics", "0042"), 10},
        {Adapter("Intel HD Graphics", "0F31"), 11},
        {Adapter("Intel HD Graphics", "161E"), 12},
        {Adapter("Intel HD Graphics", "22B2"), 11},
        {Adapter("Intel HD Graphics", "9999"), 10},
        {Adapter("Intel HD Graphics", " 0162\t"), 12},  // the device id is trimmed
        {Adapter("Intel HD Graphics 4000", "9999"), 11},
        {Adapter("Intel Iris Pro Graphics P6300"), 12},
        {Adapter("Intel GMA", "08CB"), 9},
        {Adapter("Intel GMA", "08D0"), 10},
        {Adapter("Intel GMA X4500HD"), 10},
        {Adapter("Intel GMA 4500MHD"), 10},
        {Adapter("Intel GMA 3600"), 9},
        {"VideoProcessor:Intel HD Graphics;Name:x;PNPDeviceID:PCI\\VEN_8086;", 10},  // no "DEV_": no device id
        {"VideoProcessor:Intel HD Graphics;Name:x;", 10},                            // no third value
        // Other vendors.
        {Adapter("Matrox GeForce GTX 480"), 10},
        {Adapter("VMware SVGA II"), 10},
        // No blank: the whole value is the vendor word, the model is empty.
        {Adapter("NVIDIA"), 10},
        // Only the first of two adapters is read.
        {Adapter("Intel HD Graphics", "0162") + Adapter("NVIDIA GeForce GTX 480"), 12},
        {Adapter("VMware SVGA II") + Adapter("NVIDIA GeForce GTX 480"), 10},
        // An empty value is skipped as the tokeniser skips empty pieces: the
        // next property becomes the video processor.
        {"VideoProcessor:;Name:NVIDIA GeForce GTX 480;PNPDeviceID:x;", 10},
    };
    for (const Row& row : rows) EXPECT_EQ(Level(row.text), row.level) << row.text;
}

TEST(AdapterLevel, TablesKeepTheirShape) {
    const auto& intel = tv::graphs::IntelAdapterGroups();
    std::set<std::string> names;
    std::set<std::string> ids;
    for (const auto& g : intel) {
        for (auto n : g.names) names.insert(std::string(n));
        for (auto d : g.deviceIds) ids.insert(std::string(d));
    }
    EXPECT_EQ(intel.size(), 11u);
    EXPECT_EQ(names.size(), 42u);
    EXPECT_EQ(ids.size(), 31u);
    // Every level lies in 0..12 and no group is empty.
    for (const auto* list : {&tv::graphs::NvidiaAdapterGroups(), &tv::graphs::AmdAdapterGroups(), &intel})
        for (const auto& g : *list) {
            EXPECT_GE(g.level, 0);
            EXPECT_LE(g.level, 12);
            EXPECT_FALSE(g.names.empty());
        }
}

// A stand-in sysfs folder: a host bridge, an NVIDIA and an Intel display
// adapter and a sound device, with a PCI id list of the test's own.
class AdapterSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A folder of this test's own: test programs run side by side, and
        // a name made of the seed and an address can be another's.
        std::string pattern = (std::filesystem::temp_directory_path() / "tv_adapters_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        Device("0000:00:00.0", "0x060000", "0x8086", "0x0d57");
        Device("0000:01:00.0", "0x030000", "0x10de", "0x1b80", "0x10de", "0x119e", "0xa1");
        Device("0000:00:02.0", "0x030000", "0x8086", "0x0162");
        Device("0000:00:1f.3", "0x040300", "0x8086", "0xa348");
        std::filesystem::create_directories(root_ / "dmi");
        Write(root_ / "dmi" / "board_name", "Z390 TEST\n");
        Write(root_ / "pci.ids",
              "8086  Intel Corporation\n"
              "\t0162  Xeon E3-1200 v2/3rd Gen Core processor Graphics Controller\n"
              "\ta348  Cannon Lake PCH cAVS\n"
              "10de  NVIDIA Corporation\n"
              "\t1b80  GP104 [GeForce GTX 1080]\n"
              "C 03  Display controller\n"
              "\t00  VGA compatible controller\n");
    }
    void TearDown() override { std::filesystem::remove_all(root_); }

    static void Write(const std::filesystem::path& file, const std::string& text) { std::ofstream(file) << text; }
    void Device(const std::string& address, const std::string& classCode, const std::string& vendor,
                const std::string& device, const std::string& subVendor = "0x0000",
                const std::string& subDevice = "0x0000", const std::string& revision = "0x00") {
        const auto dir = root_ / "devices" / address;
        std::filesystem::create_directories(dir);
        Write(dir / "class", classCode + "\n");
        Write(dir / "vendor", vendor + "\n");
        Write(dir / "device", device + "\n");
        Write(dir / "subsystem_vendor", subVendor + "\n");
        Write(dir / "subsystem_device", subDevice + "\n");
        Write(dir / "revision", revision + "\n");
    }

    std::filesystem::path root_;
};

TEST_F(AdapterSessionTest, DisplayAdaptersInAddressOrder) {
    tv::platform::WmiSession session((root_ / "devices").string(), (root_ / "dmi").string(),
                                     (root_ / "pci.ids").string());
    ASSERT_TRUE(session.IsOpen());
    EXPECT_FALSE(session.QueryText(tv::platform::kQueryVideoControllers)) << "before Connect";
    ASSERT_TRUE(session.Connect());
    const auto video = session.QueryText(tv::platform::kQueryVideoControllers);
    ASSERT_TRUE(video);
    EXPECT_EQ(video->kind, 0);
    EXPECT_EQ(tv::platform::Utf16ToUtf8(video->text),
              "VideoProcessor:Intel Xeon E3-1200 v2/3rd Gen Core processor Graphics Controller;"
              "Name:Intel Corporation Xeon E3-1200 v2/3rd Gen Core processor Graphics Controller;"
              "PNPDeviceID:PCI\\VEN_8086&DEV_0162&SUBSYS_00000000&REV_00;"
              "VideoProcessor:NVIDIA GeForce GTX 1080;"
              "Name:NVIDIA Corporation GP104 [GeForce GTX 1080];"
              "PNPDeviceID:PCI\\VEN_10DE&DEV_1B80&SUBSYS_119E10DE&REV_A1;");
    // The first adapter decides: its model is no table name.
    EXPECT_EQ(tv::graphs::GetGpuDirectXLevel(session), 10);

    const auto sound = session.QueryText(tv::platform::kQuerySoundDevices);
    ASSERT_TRUE(sound);
    EXPECT_EQ(tv::platform::Utf16ToUtf8(sound->text),
              "VideoProcessor:Intel Cannon Lake PCH cAVS;Name:Intel Corporation Cannon Lake PCH cAVS;"
              "PNPDeviceID:PCI\\VEN_8086&DEV_A348&SUBSYS_00000000&REV_00;");
    const auto board = session.QueryText(tv::platform::kQueryBaseBoard);
    ASSERT_TRUE(board);
    EXPECT_EQ(tv::platform::Utf16ToUtf8(board->text),
              "Model:;InstallDate:;Name:Base Board;PartNumber:;Product:Z390 TEST;SerialNumber:;");
    const auto all = session.QueryText(tv::platform::kQueryPnpEntities);
    ASSERT_TRUE(all);
    EXPECT_NE(tv::platform::Utf16ToUtf8(all->text).find("PnPClass:VGA compatible controller;"), std::string::npos);
    EXPECT_FALSE(session.QueryText(3));
    session.Release();
    EXPECT_FALSE(session.QueryText(tv::platform::kQueryVideoControllers));
}

TEST_F(AdapterSessionTest, OnlyAnNvidiaBoard) {
    std::filesystem::remove_all(root_ / "devices" / "0000:00:02.0");
    tv::platform::WmiSession session((root_ / "devices").string(), (root_ / "dmi").string(),
                                     (root_ / "pci.ids").string());
    ASSERT_TRUE(session.Connect());
    EXPECT_EQ(tv::graphs::GetGpuDirectXLevel(session), 12);
}

TEST_F(AdapterSessionTest, NoAdapterOrNoFolder) {
    std::filesystem::remove_all(root_ / "devices" / "0000:00:02.0");
    std::filesystem::remove_all(root_ / "devices" / "0000:01:00.0");
    tv::platform::WmiSession session((root_ / "devices").string(), (root_ / "dmi").string(),
                                     (root_ / "pci.ids").string());
    ASSERT_TRUE(session.Connect());
    EXPECT_EQ(tv::graphs::GetGpuDirectXLevel(session), 11);

    tv::platform::WmiSession missing((root_ / "nothing").string(), (root_ / "dmi").string());
    EXPECT_FALSE(missing.IsOpen());
    EXPECT_FALSE(missing.Connect());
}

// A long list is cut to the text's limit, its terminating zero included.
TEST_F(AdapterSessionTest, LongTextIsCut) {
    for (int i = 0; i < 30; ++i) {
        char address[32];
        std::snprintf(address, sizeof address, "0000:02:%02x.0", i);
        Device(address, "0x030000", "0x10de", "0x1b80");
    }
    tv::platform::WmiSession session((root_ / "devices").string(), (root_ / "dmi").string(),
                                     (root_ / "pci.ids").string());
    ASSERT_TRUE(session.Connect());
    const auto video = session.QueryText(tv::platform::kQueryVideoControllers);
    ASSERT_TRUE(video);
    EXPECT_EQ(video->text.size(), tv::platform::kQueryTextChars - 1);
}

// The machine's own lookup never fails hard: a level, or -1 when skipped.
TEST(AdapterLevel, MachineLookupRuns) {
    const int32_t level = tv::graphs::LookUpGpuDirectXLevel();
    EXPECT_TRUE(level == -1 || (level >= 0 && level <= 12)) << level;
}

}  // namespace
