// The built-in functions of the script language: ids, names and the
// argument counts each accepts. This one table feeds the formula loader's
// call checks, the editor's keyword list and the dispatcher's descriptors;
// no second copy of it exists anywhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Any number of arguments.
inline constexpr int kAnyArgumentCount = -1;

// One row of the built-in table as data.
struct BuiltinSpec {
    int id;
    const char* name;
    int counts[3];
    int countCount;
};

// A descriptor of one built-in, as the formula loader checks calls with it.
struct FuncInfo {
    std::string name;
    std::vector<int> argumentCounts;  // kAnyArgumentCount allows any number
    int id = 0;

    // True when argumentCount is one of the allowed counts (or any is allowed).
    bool Accepts(int argumentCount) const;
};

// The 148 rows, in the order the descriptors are built.
std::span<const BuiltinSpec> BuiltinSpecs();

// The process-wide descriptor vector. Filled by AppendBuiltinDescriptors
// (start-up of the function library); lookups find the first match.
std::vector<FuncInfo*>& BuiltinDescriptors();

// Appends one descriptor per row of the table to BuiltinDescriptors().
void AppendBuiltinDescriptors();

// The names the formula loader treats as built-ins and the editor colours:
// every descriptor's name, then "pi" and "e" (150 names).
std::vector<const char*> BuiltinNameList();

// The first descriptor with this name, or null.
const FuncInfo* FindBuiltinDescriptor(std::string_view name);
