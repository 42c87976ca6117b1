/*
 * Tests the registry store with its two XML files: the user root, saved to registry.xml in the
 * config folder, and the machine root, read from Data/registry.xml under the program folder. The
 * store is a single shared instance, so the fixture resets both its files and its memory around
 * each test. Tests change values or write a file by hand, then call Reload so that what they read
 * comes from disk.
 */
#include <gtest/gtest.h>

#include "platform/atomicfile.h"
#include "platform/paths.h"
#include "platform/registrystore.h"
#include "test_support.h"

namespace tv::platform {
namespace {

constexpr const char* kKey = "Software\\Tervalon";

// Each test gets a new fixture object and so a new, empty program folder.
class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::remove(ConfigFolder() / "registry.xml");
        SetProgramFolderForTesting(program_.path());
        // Comes last because Reload must find the user file gone and the program folder already
        // redirected; otherwise values from an earlier test or a real Data folder would show up.
        RegistryStore::Instance().Reload();
    }
    void TearDown() override {
        // The redirect is lifted before program_ is destroyed, and the final Reload drops this
        // test's values from the shared store.
        SetProgramFolderForTesting({});
        std::filesystem::remove(ConfigFolder() / "registry.xml");
        RegistryStore::Instance().Reload();
    }
    tvtest::TempDir program_;
};

TEST_F(RegistryTest, UserValuesSurviveAReload) {
    auto& reg = RegistryStore::Instance();
    ASSERT_EQ(reg.SetValue(RegRoot::CurrentUser, kKey, "LanguageFile", RegValue::FromString("russian.xml")), RegStatus::Ok);
    // 4294967280 is above the largest signed 32-bit value, so a save or parse through a signed
    // number would show here.
    ASSERT_EQ(reg.SetValue(RegRoot::CurrentUser, kKey, "Count", RegValue::FromDword(0xFFFFFFF0u)), RegStatus::Ok);
    // Bytes that are not UTF-8 text (a CP1251 name) and an empty default value.
    ASSERT_EQ(reg.SetValue(RegRoot::CurrentUser, kKey, "Raw", RegValue::FromString("\xCF\xF0\x01")), RegStatus::Ok);
    // The text consists of XML markup characters, so the file stays readable only if they are
    // escaped.
    ASSERT_EQ(reg.SetValue(RegRoot::CurrentUser, "Software\\Tervalon\\Sub", "", RegValue::FromString("<&>")), RegStatus::Ok);

    reg.Reload();
    EXPECT_EQ(reg.GetString(RegRoot::CurrentUser, kKey, "LanguageFile"), "russian.xml");
    // Key paths and value names are matched without regard to case.
    EXPECT_EQ(reg.GetString(RegRoot::CurrentUser, "software\\TERVALON", "languagefile"), "russian.xml");
    EXPECT_EQ(reg.GetDword(RegRoot::CurrentUser, kKey, "Count"), 0xFFFFFFF0u);
    // XML 1.0 does not allow the character 0x01 even as a character reference, so ordinary
    // escaping could not carry this value.
    EXPECT_EQ(reg.GetString(RegRoot::CurrentUser, kKey, "Raw"), "\xCF\xF0\x01");
    // Backslashes at either end of a key path are ignored.
    EXPECT_EQ(reg.GetString(RegRoot::CurrentUser, "\\Software\\Tervalon\\Sub\\", ""), "<&>");
    // No value was ever set directly in this key; it exists as the parent of the stored ones.
    EXPECT_TRUE(reg.KeyExists(RegRoot::CurrentUser, "Software"));
    // Type mismatch gives nothing.
    EXPECT_FALSE(reg.GetDword(RegRoot::CurrentUser, kKey, "LanguageFile"));
    EXPECT_FALSE(reg.GetString(RegRoot::CurrentUser, kKey, "Count"));

    // The file is well-formed XML another tool can read.
    bool ok = false;
    std::string out = tvtest::RunCommand("xmllint --xpath 'string(//value[@name=\"LanguageFile\"])' '" +
                                             (ConfigFolder() / "registry.xml").string() + "' 2>/dev/null",
                                         &ok);
    ASSERT_TRUE(ok);
    // Cuts the trailing newline of the command output: the last other character of "russian.xml"
    // is at index 10, so 11 characters are kept. With no other character, npos + 1 wraps to 0 and
    // the result is empty.
    EXPECT_EQ(out.substr(0, out.find_last_not_of("\n") + 1), "russian.xml");
}

TEST_F(RegistryTest, MachineRootIsReadOnlyAndLoadedFromDataFolder) {
    std::filesystem::create_directories(program_.path() / "Data");
    tvtest::WriteFileBytes(program_.path() / "Data" / "registry.xml",
                           "<?xml version=\"1.0\"?><registry>"
                           "<key path=\"Software\\Tervalon\">"
                           "<value name=\"DefLanguageFile\" type=\"string\">english.xml</value>"
                           "<value name=\"Path\" type=\"expand\">%windir%\\x</value>"
                           "<value name=\"~MHz\" type=\"dword\">2400</value>"
                           "</key></registry>");
    auto& reg = RegistryStore::Instance();
    // The fixture's Reload ran before this file existed, so the machine values appear only after
    // another one.
    reg.Reload();
    EXPECT_EQ(reg.GetString(RegRoot::LocalMachine, kKey, "DefLanguageFile"), "english.xml");
    // An expand value comes back with its variable reference unexpanded.
    EXPECT_EQ(reg.GetString(RegRoot::LocalMachine, kKey, "Path"), "%windir%\\x");
    EXPECT_EQ(reg.GetDword(RegRoot::LocalMachine, kKey, "~MHz"), 2400u);
    // The user root does not see machine values, and the machine root refuses writes.
    EXPECT_FALSE(reg.GetString(RegRoot::CurrentUser, kKey, "DefLanguageFile"));
    EXPECT_EQ(reg.SetValue(RegRoot::LocalMachine, kKey, "X", RegValue::FromString("y")), RegStatus::AccessDenied);
    EXPECT_EQ(RegStatusMessage(RegStatus::AccessDenied), "Access is denied.");
    EXPECT_FALSE(reg.KeyExists(RegRoot::ClassesRoot, ".tvnscr"));
}

TEST_F(RegistryTest, FailedSaveKeepsMemoryAndFileAsTheyWere) {
    auto& reg = RegistryStore::Instance();
    ASSERT_EQ(reg.SetValue(RegRoot::CurrentUser, kKey, "Options", RegValue::FromString("options.xml")), RegStatus::Ok);
    std::string before = tvtest::ReadFileBytes(ConfigFolder() / "registry.xml");

    SetAtomicWriteFailureForTesting(true);
    EXPECT_EQ(reg.SetValue(RegRoot::CurrentUser, kKey, "Options", RegValue::FromString("other.xml")), RegStatus::WriteFault);
    SetAtomicWriteFailureForTesting(false);

    // A failed save must not leave the new value in memory, or the program would show a setting
    // that is lost at the next start.
    EXPECT_EQ(reg.GetString(RegRoot::CurrentUser, kKey, "Options"), "options.xml");
    EXPECT_EQ(tvtest::ReadFileBytes(ConfigFolder() / "registry.xml"), before);
}

// The text stops inside a tag, so it cannot be parsed; Reload then leaves the user root without
// the key instead of failing.
TEST_F(RegistryTest, BrokenFileReadsAsEmpty) {
    tvtest::WriteFileBytes(ConfigFolder() / "registry.xml", "<registry><key path=");
    RegistryStore::Instance().Reload();
    EXPECT_FALSE(RegistryStore::Instance().KeyExists(RegRoot::CurrentUser, kKey));
}

}  // namespace
}  // namespace tv::platform
