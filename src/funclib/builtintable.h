// The built-in functions of the script language: one row per built-in
// (id, name, the argument counts it accepts, the group that carries it out).
// This one table feeds the formula loader's call checks (the descriptors),
// the dispatcher's name-to-id mapping and the editor's keyword list; the
// dispatcher attaches each row's handler (formula/builtinregistry.h). No
// second copy of it exists anywhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Any number of arguments.
inline constexpr int kAnyArgumentCount = -1;

// Ids run from 1 to kBuiltinCount without a gap.
inline constexpr int kBuiltinCount = 155;

// Which part of the program carries a built-in out. The script engine
// carries out every group but windows, graphs, sound and databases, whose
// libraries register their handlers at start-up.
enum class BuiltinGroup : uint8_t {
    Math,       // mathematical functions
    Output,     // output, time, type and number built-ins
    Strings,    // texts
    Formulas,   // formulas, series and precision
    Matrices,   // matrices
    Files,      // files
    Fractions,  // fractions and coordinate matrices
    Windows,    // windows scripts make, and window handles
    Graphs,     // graph windows and what is drawn in them
    Sound,      // media playback
    Databases,  // internal and external databases
};

// The group's name in lower case ("math", "windows").
const char* BuiltinGroupName(BuiltinGroup group);

// One row of the built-in table as data.
struct BuiltinSpec {
    int id;
    const char* name;
    int counts[3];
    int countCount;
    BuiltinGroup group;
};

// A descriptor of one built-in, as the formula loader checks calls with it.
struct FuncInfo {
    std::string name;
    std::vector<int> argumentCounts;  // kAnyArgumentCount allows any number
    int id = 0;

    // True when argumentCount is one of the allowed counts (or any is allowed).
    bool Accepts(int argumentCount) const;
};

// The 155 rows in id order (row i has id i + 1).
std::span<const BuiltinSpec> BuiltinSpecs();
// The row of an id (null outside 1..155); the row of a name (exact
// comparison, case included; null when the name is no built-in).
const BuiltinSpec* FindBuiltinSpec(int id);
const BuiltinSpec* FindBuiltinSpec(std::string_view name);

// The process-wide descriptor vector. Filled by AppendBuiltinDescriptors
// (start-up of the function library); lookups find the first match.
std::vector<FuncInfo*>& BuiltinDescriptors();

// Appends one descriptor per row of the table to BuiltinDescriptors().
void AppendBuiltinDescriptors();

// The names the formula loader treats as built-ins and the editor colours:
// every row's name, then "pi" and "e" (157 names).
std::vector<const char*> BuiltinNameList();

// The first descriptor with this name, or null.
const FuncInfo* FindBuiltinDescriptor(std::string_view name);
