// The common dialogs as engine code calls them: filter texts, the extension
// of a saved name, cancelled dialogs, remembered colours.
#include <gtest/gtest.h>

#include <string>

#include "foundation/commondialogs.h"
#include "platform/messaging.h"

namespace {

using tv::foundation::CustomColours;
using tv::foundation::FileChoice;
using tv::foundation::FileFilterPair;
using tv::foundation::MakeColour;
using tv::foundation::WindowId;

// A text with its embedded NULs (without the literal's own terminator).
template <size_t N>
std::u16string Z(const char16_t (&text)[N]) {
    // N counts the literal's own terminator, so N - 1 keeps exactly the written characters:
    // u"Lonely\0" has N = 8 and gives 7, the last one a NUL. The length must be passed, because
    // building the string from the pointer alone would stop at the first NUL.
    return std::u16string(text, N - 1);
}

// Descriptions and patterns alternate, each closed by a NUL. The last written NUL closes "*.*",
// and the end of the string then takes the place of the empty text that ends the list.
const std::u16string kFilter = Z(u"Tervalon Script (*.tvnscr)\0*.tvnscr\0All files\0*.*\0");

// Answers with what the test sets; nullopt stands for a cancelled dialog.
class FakeProvider : public tv::foundation::CommonDialogProvider {
public:
    std::optional<FileChoice> OpenFile(WindowId, const std::u16string& folder, const std::vector<FileFilterPair>& filter,
                                       const std::u16string&) override {
        seenFolder = folder;
        seenFilter = filter;
        return file;
    }
    // Unlike OpenFile, this leaves seenFolder alone, so only an open call can be checked for the
    // folder it passed on.
    std::optional<FileChoice> SaveFile(WindowId, const std::u16string&, const std::vector<FileFilterPair>& filter,
                                       const std::u16string&) override {
        seenFilter = filter;
        return file;
    }
    std::optional<std::u16string> BrowseFolder(WindowId, const std::u16string&, uint32_t) override { return folder; }
    // The custom colour is written before the answer is returned, whether or not colour holds a
    // value. That lets a cancelled dialog still change the custom colours.
    std::optional<uint32_t> ChooseColour(WindowId, uint32_t initial, CustomColours& custom) override {
        seenInitial = initial;
        custom[0] = MakeColour(1, 2, 3);  // the user defines a custom colour
        return colour;
    }

    std::optional<FileChoice> file;
    std::optional<std::u16string> folder;
    std::optional<uint32_t> colour;
    std::u16string seenFolder;
    std::vector<FileFilterPair> seenFilter;
    // Starts at a value that is neither black (0) nor a result of MakeColour in these tests, so a
    // check against 0 also shows that the provider was really asked.
    uint32_t seenInitial = 0xFFFFFFFF;
};

class CommonDialogsTest : public ::testing::Test {
protected:
    // The provider, the remembered colours and the recorded boxes outlive a single test, so each
    // test sets them anew and does not depend on the order of the tests.
    void SetUp() override {
        tv::foundation::SetCommonDialogProvider(&provider_);
        tv::foundation::ResetChosenColours();
        tv::platform::DefaultMessageBoxService().Clear();
    }
    // The provider was registered by address and provider_ dies with the fixture, so the
    // registration has to end first.
    void TearDown() override { tv::foundation::SetCommonDialogProvider(nullptr); }
    FakeProvider provider_;
};

TEST(CommonDialogFilters, PairsUpToTheEmptyText) {
    const std::vector<FileFilterPair> pairs = tv::foundation::ParseFileFilter(kFilter);
    // ASSERT rather than EXPECT, since the next lines index both pairs and must not run on a
    // shorter result.
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs[0], (FileFilterPair{u"Tervalon Script (*.tvnscr)", u"*.tvnscr"}));
    EXPECT_EQ(pairs[1], (FileFilterPair{u"All files", u"*.*"}));
    // A description without its pattern, and anything after the empty text, are left out.
    EXPECT_EQ(tv::foundation::ParseFileFilter(Z(u"A\0*.a\0\0B\0*.b\0")).size(), 1u);
    EXPECT_TRUE(tv::foundation::ParseFileFilter(Z(u"Lonely\0")).empty());
    EXPECT_TRUE(tv::foundation::ParseFileFilter(u"").empty());
}

TEST_F(CommonDialogsTest, SavedNameGetsTheChosenPatternsExtension) {
    struct Row {
        std::u16string typed;
        int filterIndex;
        std::u16string expected;
    };
    // The filter index counts from 1: index 1 picks "*.tvnscr" and index 2 picks "*.*". The second
    // row shows that an extension already present is not added twice.
    const Row rows[] = {
        {u"/home/u/x", 1, u"/home/u/x.tvnscr"},
        {u"/home/u/x.tvnscr", 1, u"/home/u/x.tvnscr"},
        {u"/home/u/x", 2, u"/home/u/x"},  // "*.*" adds nothing
    };
    for (const Row& row : rows) {
        provider_.file = FileChoice{row.typed, row.filterIndex};
        // A non-empty start value shows that the call replaces the text rather than appending to
        // it or leaving it.
        std::u16string out = u"old";
        SaveFileDialog(out, u"/home/u", kFilter, 0, u"Save");
        EXPECT_EQ(out, row.expected);
    }
    EXPECT_EQ(provider_.seenFilter.size(), 2u);
    provider_.file.reset();
    std::u16string out = u"old";
    SaveFileDialog(out, u"/home/u", kFilter, 0, u"Save");
    EXPECT_TRUE(out.empty());
}

TEST_F(CommonDialogsTest, OpenGivesThePathOrNothing) {
    provider_.file = FileChoice{u"/data/a.tvnscr", 1};
    std::u16string out;
    OpenFileDialog(out, u"/data", kFilter, 0, u"Open");
    EXPECT_EQ(out, u"/data/a.tvnscr");
    EXPECT_EQ(provider_.seenFolder, u"/data");
    // out still holds the path from the first call, so the last check shows that a cancel clears
    // it.
    provider_.file.reset();
    OpenFileDialog(out, u"/data", kFilter, 0, u"Open");
    EXPECT_TRUE(out.empty());
}

TEST_F(CommonDialogsTest, FolderChoice) {
    provider_.folder = u"/srv/db";
    EXPECT_EQ(BrowseForFolder(0, u"Folder", 0), std::optional<std::u16string>(u"/srv/db"));
    provider_.folder.reset();
    EXPECT_EQ(BrowseForFolder(0, u"Folder", 0), std::nullopt);
    EXPECT_TRUE(tv::platform::DefaultMessageBoxService().Boxes().empty());
    // A choice that is no file-system path: the box "Error", no folder.
    provider_.folder = u"";
    EXPECT_EQ(BrowseForFolder(0, u"Folder", 0), std::nullopt);
    const auto boxes = tv::platform::DefaultMessageBoxService().Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"Error");
}

TEST_F(CommonDialogsTest, ColourIsRememberedOnlyWhenConfirmed) {
    uint32_t colour = 77;
    provider_.colour.reset();
    EXPECT_FALSE(ChooseColorDialog(0, colour));
    // A cancel leaves the caller's value untouched. As 77 went in and the provider saw 0, the
    // initial colour comes from the remembered one, not from this argument.
    EXPECT_EQ(colour, 77u);
    EXPECT_EQ(provider_.seenInitial, 0u);  // black at start
    EXPECT_EQ(tv::foundation::LastChosenColour(), 0u);
    // The custom colours the user defined stay even after a cancel.
    EXPECT_EQ(tv::foundation::ChosenCustomColours()[0], MakeColour(1, 2, 3));

    provider_.colour = MakeColour(10, 20, 30);
    EXPECT_TRUE(ChooseColorDialog(0, colour));
    EXPECT_EQ(colour, MakeColour(10, 20, 30));
    provider_.colour.reset();
    EXPECT_FALSE(ChooseColorDialog(0, colour));
    EXPECT_EQ(provider_.seenInitial, MakeColour(10, 20, 30));  // opens on the confirmed colour
    EXPECT_EQ(colour, MakeColour(10, 20, 30));
}

TEST(CommonDialogDefaults, WithoutWindowsEveryDialogIsCancelled) {
    // A plain TEST has no fixture to set the provider, so the state under test is made here.
    tv::foundation::SetCommonDialogProvider(nullptr);
    std::u16string out = u"x";
    OpenFileDialog(out, u"", kFilter, 0, u"");
    EXPECT_TRUE(out.empty());
    uint32_t colour = 5;
    EXPECT_FALSE(ChooseColorDialog(0, colour));
    EXPECT_EQ(BrowseForFolder(0, u"", 0), std::nullopt);
}

TEST(CommonDialogColours, PartsOfAColourValue) {
    const uint32_t c = MakeColour(0x12, 0x34, 0x56);
    // Red is the lowest byte, then green, then blue: 0x12 + (0x34 << 8) + (0x56 << 16) =
    // 0x00563412, with the top byte zero.
    EXPECT_EQ(c, 0x00563412u);
    EXPECT_EQ(tv::foundation::ColourRed(c), 0x12);
    EXPECT_EQ(tv::foundation::ColourGreen(c), 0x34);
    EXPECT_EQ(tv::foundation::ColourBlue(c), 0x56);
}

}  // namespace
