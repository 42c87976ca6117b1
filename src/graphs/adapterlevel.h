// The graphics level of the machine's display adapter: the DirectX version
// its board supports (5 to 12; 0 for the one early board "Diamond Edge
// 3D"), looked up from the adapter's vendor and model name in one ordered
// table per vendor.
//
// GpuDirectXLevelOfText is the whole rule as a pure function of the
// video-controller text (platform/wmisession.h), so it is tested without
// the machine's adapters:
//   - the text is cut, as the C library's wide tokeniser would cut it, with
//     the delimiters ":", ";", ":", ";", ":", ";"; the 2nd piece is the
//     first adapter's video processor, the 6th its plug-and-play id. No 2nd
//     piece (no adapter at all): 11.
//   - the vendor word is the video processor up to its first blank, the
//     model name the rest; the device id the text after "DEV_" up to "&",
//     trimmed.
//   - "nvidia", "ati"/"amd" and "intel" (any case) pick a table, any other
//     word gives 10. The first group of the table that lists the model name
//     (whole, any case) gives the level; in an Intel group with device ids
//     the bare names "HD Graphics" and "GMA" count only for those ids. No
//     group: 10.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace tv::platform {
class WmiSession;
}

namespace tv::graphs {

// Level when the text lists no adapter.
inline constexpr int32_t kLevelNoAdapter = 11;
// Level of an unknown vendor or a model no group lists.
inline constexpr int32_t kLevelUnknownBoard = 10;

int32_t GpuDirectXLevelOfText(std::u16string_view text);

// Runs the video-controller query on an open and connected session and
// returns the level (kLevelNoAdapter when the query gives no text).
int32_t GetGpuDirectXLevel(tv::platform::WmiSession& session);

// The whole lookup as the raster surface runs it while it initialises:
// open a session, connect, look the level up, release. -1 when the session
// cannot be opened or connected (the lookup is skipped).
int32_t LookUpGpuDirectXLevel();

// One group of a vendor's table: a level, the model names it lists and, for
// some Intel groups, the device ids for which the bare name counts.
struct AdapterGroup {
    int32_t level = 0;
    std::vector<std::string_view> names;
    std::vector<std::string_view> deviceIds;
};

const std::vector<AdapterGroup>& NvidiaAdapterGroups();
const std::vector<AdapterGroup>& AmdAdapterGroups();
const std::vector<AdapterGroup>& IntelAdapterGroups();

}  // namespace tv::graphs
