// The adapter level rule (see adapterlevel.h); the tables are in
// adaptertables.cpp.
#include "graphs/adapterlevel.h"

#include <optional>
#include <string>

#include "foundation/globfunctions.h"
#include "platform/wmisession.h"

namespace tv::graphs {

namespace {

// Cuts the text the way the C library's wide tokeniser does: leading
// delimiters are skipped, the token ends at the next delimiter, which is
// consumed; at the end of the text there are no more tokens.
class Tokens {
public:
    explicit Tokens(std::u16string_view text) : text_(text) {}
    std::optional<std::u16string> Next(char16_t delimiter) {
        while (pos_ < text_.size() && text_[pos_] == delimiter) ++pos_;
        if (pos_ >= text_.size()) return std::nullopt;
        const size_t start = pos_;
        while (pos_ < text_.size() && text_[pos_] != delimiter) ++pos_;
        std::u16string token(text_.substr(start, pos_ - start));
        if (pos_ < text_.size()) ++pos_;
        return token;
    }

private:
    std::u16string_view text_;
    size_t pos_ = 0;
};

char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

// Whole comparison without regard to (ASCII) case.
bool SameText(std::u16string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(static_cast<char16_t>(static_cast<unsigned char>(b[i])))) return false;
    return true;
}

bool Lists(const std::vector<std::string_view>& list, std::u16string_view text) {
    for (std::string_view entry : list)
        if (SameText(text, entry)) return true;
    return false;
}

int32_t LevelIn(const std::vector<AdapterGroup>& groups, std::u16string_view model, std::u16string_view deviceId) {
    // The bare names that, in a group with device ids, count only for them.
    auto bare = [](std::u16string_view name) { return SameText(name, "HD Graphics") || SameText(name, "GMA"); };
    for (const AdapterGroup& group : groups) {
        if (!Lists(group.names, model)) continue;
        if (!group.deviceIds.empty() && bare(model) && !Lists(group.deviceIds, deviceId)) continue;
        return group.level;
    }
    return kLevelUnknownBoard;
}

}  // namespace

int32_t GpuDirectXLevelOfText(std::u16string_view text) {
    Tokens tokens(text);
    std::optional<std::u16string> pieces[6];
    const char16_t delimiters[6] = {u':', u';', u':', u';', u':', u';'};
    for (int i = 0; i < 6; ++i) pieces[i] = tokens.Next(delimiters[i]);
    if (!pieces[1]) return kLevelNoAdapter;

    const std::u16string& processor = *pieces[1];
    const size_t blank = processor.find(u' ');
    const std::u16string_view vendor = std::u16string_view(processor).substr(0, blank);
    const std::u16string_view model =
        blank == std::u16string::npos ? std::u16string_view() : std::u16string_view(processor).substr(blank + 1);

    std::u16string deviceId;
    if (pieces[5]) {
        const size_t at = pieces[5]->find(u"DEV_");
        if (at != std::u16string::npos) {
            const size_t start = at + 4;
            const size_t end = pieces[5]->find(u'&', start);
            deviceId = TrimTextW(pieces[5]->substr(start, end == std::u16string::npos ? end : end - start).c_str());
        }
    }

    if (SameText(vendor, "nvidia")) return LevelIn(NvidiaAdapterGroups(), model, deviceId);
    if (SameText(vendor, "ati") || SameText(vendor, "amd")) return LevelIn(AmdAdapterGroups(), model, deviceId);
    if (SameText(vendor, "intel")) return LevelIn(IntelAdapterGroups(), model, deviceId);
    return kLevelUnknownBoard;
}

int32_t GetGpuDirectXLevel(tv::platform::WmiSession& session) {
    const auto result = session.QueryText(tv::platform::kQueryVideoControllers);
    return GpuDirectXLevelOfText(result ? std::u16string_view(result->text) : std::u16string_view());
}

int32_t LookUpGpuDirectXLevel() {
    tv::platform::WmiSession session;
    int32_t level = -1;
    if (session.IsOpen() && session.Connect()) level = GetGpuDirectXLevel(session);
    session.Release();
    return level;
}

}  // namespace tv::graphs
