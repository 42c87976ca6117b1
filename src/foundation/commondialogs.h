// The common dialogs as engine code asks for them: open file, save file,
// choose a folder, choose a colour.
//
// The dialogs themselves are windows, so they live in the window layer
// (foundation/ui installs the Qt ones). This side keeps what the callers
// rely on: the filter texts, the extension added to a saved name, the
// remembered colour and custom colours, the trace lines. Until a window
// layer installs its provider, every dialog answers as if cancelled, which
// is what a headless run needs. Tests install their own provider.
//
// Filters are the platform's filter texts: pairs of a description and a
// pattern, each ended by a NUL, the list ended by an empty text
// ("Tervalon Script (*.tvnscr)\0*.tvnscr\0\0"); language texts give them
// with '|' in place of the NULs (LangWindow::UnescapeText turns them).
// Colours are 32-bit RGB values laid out 0x00BBGGRR.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/messaging.h"

namespace tv::foundation {

using WindowId = tv::platform::WindowId;

// A colour value from its three parts, and the parts of a colour value.
constexpr uint32_t MakeColour(uint8_t red, uint8_t green, uint8_t blue) {
    return static_cast<uint32_t>(red) | (static_cast<uint32_t>(green) << 8) | (static_cast<uint32_t>(blue) << 16);
}
constexpr uint8_t ColourRed(uint32_t colour) { return static_cast<uint8_t>(colour & 0xFF); }
constexpr uint8_t ColourGreen(uint32_t colour) { return static_cast<uint8_t>((colour >> 8) & 0xFF); }
constexpr uint8_t ColourBlue(uint32_t colour) { return static_cast<uint8_t>((colour >> 16) & 0xFF); }

// Number of custom colours the colour dialog keeps.
inline constexpr int kCustomColourCount = 16;
using CustomColours = std::array<uint32_t, kCustomColourCount>;

// One description and pattern of a filter ("*.tvnscr", or several patterns
// joined by ';').
struct FileFilterPair {
    std::u16string description;
    std::u16string pattern;
    bool operator==(const FileFilterPair&) const = default;
};

// The pairs of a NUL-separated filter text, up to its empty text (or its
// end); a description without a pattern is left out.
std::vector<FileFilterPair> ParseFileFilter(std::u16string_view filter);

// What the user chose in a file dialog: the full path and the number of
// the filter pair that was selected (from 1).
struct FileChoice {
    std::u16string path;
    int filterIndex = 1;
};

// The dialogs of the window layer. Each runs modally on the window thread
// and answers nullopt when the user cancels.
class CommonDialogProvider {
public:
    virtual ~CommonDialogProvider() = default;
    // An existing file to open.
    virtual std::optional<FileChoice> OpenFile(WindowId owner, const std::u16string& initialFolder,
                                               const std::vector<FileFilterPair>& filter,
                                               const std::u16string& title) = 0;
    // A file name to save to; asks before an existing file is replaced.
    virtual std::optional<FileChoice> SaveFile(WindowId owner, const std::u16string& initialFolder,
                                               const std::vector<FileFilterPair>& filter,
                                               const std::u16string& title) = 0;
    // A folder; flags are the caller's folder-dialog flags. An empty text
    // means the choice could not be made a file-system path.
    virtual std::optional<std::u16string> BrowseFolder(WindowId owner, const std::u16string& title, uint32_t flags) = 0;
    // A colour, starting from initial, with the full dialog and the custom
    // colours shown; the dialog may change customColours in place (whether
    // the user confirms or cancels).
    virtual std::optional<uint32_t> ChooseColour(WindowId owner, uint32_t initial, CustomColours& customColours) = 0;
};

// The installed provider; until one is installed, one that cancels every
// dialog. Installing nullptr restores that one.
CommonDialogProvider& GetCommonDialogProvider();
void SetCommonDialogProvider(CommonDialogProvider* provider);

// The colour last confirmed in the colour dialog (black at start) and the
// custom colours (all black at start). Window thread only.
uint32_t LastChosenColour();
CustomColours& ChosenCustomColours();
// Back to black and sixteen black custom colours (tests).
void ResetChosenColours();

}  // namespace tv::foundation

// out receives the chosen file's path, or an empty text when the user
// cancelled. Writes its steps to the trace log when the log is on.
void OpenFileDialog(std::u16string& out, const std::u16string& initialFolder, std::u16string_view filter,
                    tv::foundation::WindowId owner, const std::u16string& title);
// out receives the chosen name with the selected pattern's extension added
// (AddFilterExtension), or an empty text when the user cancelled.
void SaveFileDialog(std::u16string& out, const std::u16string& initialFolder, std::u16string_view filter,
                    tv::foundation::WindowId owner, const std::u16string& title);
// The chosen folder, or no result when the user cancelled. A choice that is
// no file-system path shows the box "Error" and gives no result.
std::optional<std::u16string> BrowseForFolder(tv::foundation::WindowId owner, const std::u16string& title,
                                              uint32_t flags);
// Opens the colour dialog on the last confirmed colour with the remembered
// custom colours. True when the user confirmed: colour and the remembered
// colour become the choice. On cancel colour is left as it was.
bool ChooseColorDialog(tv::foundation::WindowId owner, uint32_t& colour);
