// The built-in name table: the 155 names of the script language's built-in
// functions and their ids 1 to 155, one name per id. The formula loader and
// the dispatcher agree on these ids.
#pragma once

#include <cstdint>
#include <string_view>

inline constexpr int32_t kBuiltinNameCount = 155;

// The name of a built-in id; null outside 1..155.
const char* BuiltinNameOfId(int32_t id);
// The id of a name (exact comparison, case included); 0 when the name is
// not an identifier or no built-in.
int32_t BuiltinIdOfName(std::string_view name);
