// RegistryHelper over the registry store of a temporary config folder.
#include <gtest/gtest.h>

#include "foundation/registryhelper.h"
#include "platform/codepage.h"
#include "platform/messaging.h"
#include "platform/paths.h"
#include "platform/registrystore.h"
#include "test_support.h"

namespace {

using tv::platform::RegRoot;
using tv::platform::RegStatus;
using tv::platform::RegType;
using tv::platform::RegValue;

// Keys are given relative to a root, which each call passes separately as a RegRoot, so the same
// path can be tried under CurrentUser and LocalMachine.
constexpr const char* kKey = "Software\\Tervalon";

class RegistryHelperTest : public ::testing::Test {
protected:
    // The store and the message box service are shared by the whole process, so each test must
    // first drop what an earlier one left. The file goes before Reload, because Reload reads it
    // and would otherwise bring old values back.
    void SetUp() override {
        std::filesystem::remove(tv::platform::ConfigFolder() / "registry.xml");
        tv::platform::SetProgramFolderForTesting(program_.path());
        tv::platform::RegistryStore::Instance().Reload();
        tv::platform::DefaultMessageBoxService().Clear();
    }
    // The program folder override is dropped here because program_ is destroyed only after
    // TearDown; the global setting must not outlast the folder it names.
    void TearDown() override {
        tv::platform::SetProgramFolderForTesting({});
        std::filesystem::remove(tv::platform::ConfigFolder() / "registry.xml");
        tv::platform::RegistryStore::Instance().Reload();
        tv::platform::DefaultMessageBoxService().Clear();
    }
    tvtest::TempDir program_;
    RegistryHelper reg_;
};

TEST_F(RegistryHelperTest, WrittenTextsReadBackAfterAReload) {
    // The rows cover different encodings. The bytes CF F0 E8 are not valid UTF-8, since F0 cannot
    // continue a sequence begun by CF, so the file must carry bytes it cannot treat as UTF-8 text.
    const struct {
        const char* name;
        std::string text;
    } values[] = {
        {"LanguageFile", "english.xml"},
        {"DefLanguageFile", "\xD1\x80\xD1\x83\xD1\x81\xD1\x81\xD0\xBA\xD0\xB8\xD0\xB9.xml"},  // UTF-8 Cyrillic
        {"Options", "\xCF\xF0\xE8"},                                                        // CP1251 bytes
        {"Empty", ""},
    };
    for (const auto& v : values) EXPECT_EQ(reg_.WriteString(RegRoot::CurrentUser, kKey, v.name, v.text.c_str()), RegStatus::Ok);
    // A null name addresses the default value of the key. Nothing has written to New\Deep before,
    // so the write also has to create the missing levels.
    EXPECT_EQ(reg_.WriteString(RegRoot::CurrentUser, "Software\\Tervalon\\New\\Deep", nullptr, "default"), RegStatus::Ok);
    tv::platform::RegistryStore::Instance().Reload();  // from the file, not from memory
    for (const auto& v : values) EXPECT_EQ(reg_.ReadString(RegRoot::CurrentUser, kKey, v.name), v.text) << v.name;
    EXPECT_EQ(reg_.ReadString(RegRoot::CurrentUser, "Software\\Tervalon\\New\\Deep", nullptr), "default");
    EXPECT_TRUE(tv::platform::DefaultMessageBoxService().Boxes().empty());
}

TEST_F(RegistryHelperTest, ReadersGiveNothingForMissingOrOtherTypes) {
    auto& store = tv::platform::RegistryStore::Instance();
    ASSERT_EQ(store.SetValue(RegRoot::CurrentUser, kKey, "Text", RegValue::FromString("123")), RegStatus::Ok);
    ASSERT_EQ(store.SetValue(RegRoot::CurrentUser, kKey, "Mhz", RegValue::FromDword(2400)), RegStatus::Ok);
    ASSERT_EQ(store.SetValue(RegRoot::CurrentUser, kKey, "Path", RegValue::FromString("%windir%\\x", RegType::ExpandString)),
              RegStatus::Ok);
    // The explicit length 4 keeps the zero byte in the stored data; without it the string would
    // end after "abc". The read below expects the terminator to be dropped again.
    ASSERT_EQ(store.SetValue(RegRoot::CurrentUser, kKey, "Terminated", RegValue::FromString(std::string("abc\0", 4))),
              RegStatus::Ok);
    // The data is printable on purpose of the check: ReadString has to refuse it by its type, not
    // by its content.
    RegValue binary;
    binary.type = RegType::Binary;
    binary.data = "xyz";
    ASSERT_EQ(store.SetValue(RegRoot::CurrentUser, kKey, "Blob", binary), RegStatus::Ok);

    EXPECT_EQ(reg_.ReadDword(RegRoot::CurrentUser, kKey, "Mhz"), 2400u);
    EXPECT_EQ(reg_.ReadDword(RegRoot::CurrentUser, kKey, "Text"), 0u);  // a string is no double word
    EXPECT_EQ(reg_.ReadDword(RegRoot::CurrentUser, kKey, "Missing"), 0u);
    // Here the key itself is missing, not just the value; both cases give 0, so a caller cannot
    // tell them from a stored 0.
    EXPECT_EQ(reg_.ReadDword(RegRoot::CurrentUser, "Software\\Nothing", "Mhz"), 0u);

    EXPECT_EQ(reg_.ReadString(RegRoot::CurrentUser, kKey, "Path"), "%windir%\\x");  // not expanded
    EXPECT_EQ(reg_.ReadString(RegRoot::CurrentUser, kKey, "Terminated"), "abc");
    EXPECT_FALSE(reg_.ReadString(RegRoot::CurrentUser, kKey, "Mhz"));
    EXPECT_FALSE(reg_.ReadString(RegRoot::CurrentUser, kKey, "Blob"));
    EXPECT_FALSE(reg_.ReadString(RegRoot::CurrentUser, kKey, "Missing"));
    EXPECT_FALSE(reg_.ReadString(RegRoot::ClassesRoot, ".htm", nullptr));
}

TEST_F(RegistryHelperTest, MachineValuesAreReadable) {
    // WriteString to LocalMachine is refused with AccessDenied, so the value has to be planted
    // through the store's test entry.
    tv::platform::RegistryStore::Instance().SetMachineValueForTesting(kKey, "LanguageFile",
                                                                      RegValue::FromString("russian.xml"));
    EXPECT_EQ(reg_.ReadString(RegRoot::LocalMachine, kKey, "LanguageFile"), "russian.xml");
}

TEST_F(RegistryHelperTest, WriteThatIsRefusedShowsRegisterError) {
    EXPECT_EQ(reg_.WriteString(RegRoot::LocalMachine, kKey, "LanguageFile", "x.xml"), RegStatus::AccessDenied);
    const auto boxes = tv::platform::DefaultMessageBoxService().Boxes();
    // This is an ASSERT because boxes[0] is read next and must exist.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, u"Register error");
    EXPECT_EQ(boxes[0].text, u"Access is denied.");
    // The mask leaves just the icon bits, so other style bits do not affect the comparison.
    EXPECT_EQ(boxes[0].style & tv::platform::mb::IconMask, tv::platform::mb::IconError);
    EXPECT_FALSE(reg_.ReadString(RegRoot::LocalMachine, kKey, "LanguageFile"));
}

}  // namespace
