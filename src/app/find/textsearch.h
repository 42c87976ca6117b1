// The search of the find and replace commands: a substring search over the
// whole text of an editor, in UTF-16 offsets, with an optional whole-word
// test and an optional case-insensitive comparison.
//
// A whole word is an occurrence with no word character right before and
// right after it (the text's ends count as boundaries). Word characters are
// letters and digits of any script and the characters the editor counts as
// part of an identifier ('_', '#').
#pragma once

#include <cstdint>
#include <string_view>

namespace tv::app {

// The first occurrence of what in text at or after from, or -1. An empty
// search text has no occurrence.
int32_t FindOccurrence(std::u16string_view text, std::u16string_view what, int32_t from, bool matchCase);

// True when the length characters at offset stand between word boundaries.
bool IsWholeWord(std::u16string_view text, int32_t offset, int32_t length);

// The first occurrence at or after from that passes the whole-word test when
// it is asked for; a candidate that fails it is passed over and the search
// goes on behind it. -1 when there is none.
int32_t FindMatch(std::u16string_view text, std::u16string_view what, int32_t from, bool matchCase,
                  bool wholeWord);

}  // namespace tv::app
