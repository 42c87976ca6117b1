// Common dialogs: the filter texts, the provider in use, the remembered
// colours (see commondialogs.h).
#include "foundation/commondialogs.h"

#include "foundation/errortryinfo.h"
#include "foundation/globfunctions.h"

namespace tv::foundation {

namespace {

// Answers every dialog as cancelled: what a run without windows gets.
class CancellingProvider final : public CommonDialogProvider {
public:
    std::optional<FileChoice> OpenFile(WindowId, const std::u16string&, const std::vector<FileFilterPair>&,
                                       const std::u16string&) override {
        return std::nullopt;
    }
    std::optional<FileChoice> SaveFile(WindowId, const std::u16string&, const std::vector<FileFilterPair>&,
                                       const std::u16string&) override {
        return std::nullopt;
    }
    std::optional<std::u16string> BrowseFolder(WindowId, const std::u16string&, uint32_t) override {
        return std::nullopt;
    }
    std::optional<uint32_t> ChooseColour(WindowId, uint32_t, CustomColours&) override { return std::nullopt; }
};

CancellingProvider g_cancelling;
// Not owned and never null, as SetCommonDialogProvider turns null into g_cancelling. An installed
// provider must stay alive until another takes its place.
CommonDialogProvider* g_provider = &g_cancelling;

uint32_t g_lastColour = 0;
CustomColours g_customColours{};

void Trace(const char* text) {
    if (g_ErrorTryInfo.Enabled()) g_ErrorTryInfo.AddLine(text);
}

}  // namespace

// Reads description and pattern in turn: "A\0*.a\0B\0*.b\0\0" gives (A, *.a) and (B, *.b). The
// empty text then ends the loop, and whatever follows it is ignored.
std::vector<FileFilterPair> ParseFileFilter(std::u16string_view filter) {
    std::vector<FileFilterPair> pairs;
    size_t at = 0;
    auto next = [&](std::u16string_view& part) {
        if (at >= filter.size()) return false;
        size_t end = filter.find(u'\0', at);
        if (end == std::u16string_view::npos) end = filter.size();
        part = filter.substr(at, end - at);
        // Steps past the NUL. After a last text without one, at lies one beyond the size, which
        // the test on entry takes as the end, so that text still counts.
        at = end + 1;
        return true;
    };
    std::u16string_view description, pattern;
    while (next(description) && !description.empty()) {
        // A missing or empty pattern ends the whole parse, not just this pair; the pairs found so
        // far are returned.
        if (!next(pattern) || pattern.empty()) break;
        pairs.push_back({std::u16string(description), std::u16string(pattern)});
    }
    return pairs;
}

CommonDialogProvider& GetCommonDialogProvider() { return *g_provider; }

void SetCommonDialogProvider(CommonDialogProvider* provider) { g_provider = provider ? provider : &g_cancelling; }

uint32_t LastChosenColour() { return g_lastColour; }
CustomColours& ChosenCustomColours() { return g_customColours; }
void ResetChosenColours() {
    g_lastColour = 0;
    g_customColours.fill(0);
}

}  // namespace tv::foundation

using namespace tv::foundation;

void OpenFileDialog(std::u16string& out, const std::u16string& initialFolder, std::u16string_view filter,
                    WindowId owner, const std::u16string& title) {
    Trace(">>OpenFileName: init");
    Trace(">>OpenFileName: zero fill");
    const std::vector<FileFilterPair> pairs = ParseFileFilter(filter);
    Trace(">>OpenFileName: fill the fields");
    std::optional<FileChoice> choice = GetCommonDialogProvider().OpenFile(owner, initialFolder, pairs, title);
    // An accepted choice with an empty path counts as a cancel. out is written only after the
    // provider has answered, so a caller may pass the same string as out and initialFolder.
    if (choice && !choice->path.empty()) {
        Trace(">>OpenFileName: GetOpenFileName");
        out = choice->path;
    } else {
        Trace(">>OpenFileName: GetOpenFileName: fail");
        out.clear();
    }
}

void SaveFileDialog(std::u16string& out, const std::u16string& initialFolder, std::u16string_view filter,
                    WindowId owner, const std::u16string& title) {
    const std::vector<FileFilterPair> pairs = ParseFileFilter(filter);
    std::optional<FileChoice> choice = GetCommonDialogProvider().SaveFile(owner, initialFolder, pairs, title);
    if (!choice || choice->path.empty()) {
        out.clear();
        return;
    }
    // AddFilterExtension walks a filter text that ends with an empty text.
    std::u16string terminated(filter);
    // One NUL ends the last pattern and the other forms the empty text that ends the list, even
    // when the caller's view had neither. A filter that was already ended just gets more NULs
    // behind its end.
    terminated.append(2, u'\0');
    out = AddFilterExtension(choice->path, terminated.c_str(), choice->filterIndex);
}

std::optional<std::u16string> BrowseForFolder(WindowId owner, const std::u16string& title, uint32_t flags) {
    std::optional<std::u16string> folder = GetCommonDialogProvider().BrowseFolder(owner, title, flags);
    if (!folder) return std::nullopt;
    // Empty differs from nullopt: a cancel passes silently, an empty choice is reported first. The
    // caller then sees the same nullopt for both.
    if (folder->empty()) {
        namespace mb = tv::platform::mb;
        tv::platform::ShowMessageBox(owner, u"Error", u"Tervalon", mb::Ok | mb::IconError);
        return std::nullopt;
    }
    return folder;
}

bool ChooseColorDialog(WindowId owner, uint32_t& colour) {
    // The custom colours go in by reference, so the changes made in the dialog are kept even when
    // the user cancels and the function returns false below.
    std::optional<uint32_t> chosen = GetCommonDialogProvider().ChooseColour(owner, g_lastColour, g_customColours);
    if (!chosen) return false;
    // Clears the top byte to keep the 0x00BBGGRR layout: 0xFF0080FF becomes 0x000080FF. The masked
    // value is also the one remembered for the next dialog.
    colour = *chosen & 0x00FFFFFF;
    g_lastColour = colour;
    return true;
}
