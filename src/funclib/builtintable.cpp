// The built-in table (see builtintable.h): the rows, the descriptors made
// from them and the name list.
#include "funclib/builtintable.h"

#include <array>
#include <mutex>

namespace {

// Each row holds the id, the name, the accepted argument counts, how many of those counts are in
// use, and the group. The number in use matters because unused entries are zero and 0 is itself a
// valid count, as for "gettimems": stating 2 for a row with one count would also let the function
// be called without arguments. Add new rows at the end with the next id and raise kBuiltinCount to
// match.
constexpr std::array<BuiltinSpec, kBuiltinCount> kBuiltins{{
    {1, "log", {2}, 1, BuiltinGroup::Math},
    {2, "ln", {1}, 1, BuiltinGroup::Math},
    {3, "lg", {1}, 1, BuiltinGroup::Math},
    {4, "exp", {1}, 1, BuiltinGroup::Math},
    {5, "min", {2}, 1, BuiltinGroup::Math},
    {6, "max", {2}, 1, BuiltinGroup::Math},
    {7, "mid", {-1}, 1, BuiltinGroup::Math},
    {8, "mod", {2}, 1, BuiltinGroup::Math},
    {9, "enable_extnumber", {1}, 1, BuiltinGroup::Math},
    {10, "factorial", {1}, 1, BuiltinGroup::Math},
    {11, "factorialdbl", {1}, 1, BuiltinGroup::Math},
    {12, "factorialmulti", {2}, 1, BuiltinGroup::Math},
    {13, "factorialsuper", {1}, 1, BuiltinGroup::Math},
    {14, "factorialmultiply", {2}, 1, BuiltinGroup::Math},
    {15, "tetration", {2}, 1, BuiltinGroup::Math},
    {16, "multinom", {-1}, 1, BuiltinGroup::Math},
    {17, "countcombin", {2}, 1, BuiltinGroup::Math},
    {18, "arphn", {-1}, 1, BuiltinGroup::Math},
    {19, "arphsum", {-1}, 1, BuiltinGroup::Math},
    {20, "arphd", {4}, 1, BuiltinGroup::Math},
    {21, "geonum", {-1}, 1, BuiltinGroup::Math},
    {22, "geosum", {-1}, 1, BuiltinGroup::Math},
    {23, "geod", {2}, 1, BuiltinGroup::Math},
    {24, "rad", {2}, 1, BuiltinGroup::Math},
    {25, "gmid", {2, -1}, 2, BuiltinGroup::Math},
    {26, "noc", {-1}, 1, BuiltinGroup::Math},
    {27, "nod", {2}, 1, BuiltinGroup::Math},
    {28, "arrangement", {2}, 1, BuiltinGroup::Math},
    {29, "sin", {1}, 1, BuiltinGroup::Math},
    {30, "cos", {1}, 1, BuiltinGroup::Math},
    {31, "tan", {1}, 1, BuiltinGroup::Math},
    {32, "cotan", {1}, 1, BuiltinGroup::Math},
    {33, "sec", {1}, 1, BuiltinGroup::Math},
    {34, "cosec", {1}, 1, BuiltinGroup::Math},
    {35, "arcsin", {1}, 1, BuiltinGroup::Math},
    {36, "arccos", {1}, 1, BuiltinGroup::Math},
    {37, "arctan", {1}, 1, BuiltinGroup::Math},
    {38, "arccotan", {1}, 1, BuiltinGroup::Math},
    {39, "arcsec", {1}, 1, BuiltinGroup::Math},
    {40, "arccosec", {1}, 1, BuiltinGroup::Math},
    {41, "sinh", {1}, 1, BuiltinGroup::Math},
    {42, "cosh", {1}, 1, BuiltinGroup::Math},
    {43, "tanh", {1}, 1, BuiltinGroup::Math},
    {44, "cotanh", {1}, 1, BuiltinGroup::Math},
    {45, "sech", {1}, 1, BuiltinGroup::Math},
    {46, "cosech", {1}, 1, BuiltinGroup::Math},
    {47, "arcsinh", {1}, 1, BuiltinGroup::Math},
    {48, "arccosh", {1}, 1, BuiltinGroup::Math},
    {49, "arctanh", {1}, 1, BuiltinGroup::Math},
    {50, "arccotanh", {1}, 1, BuiltinGroup::Math},
    {51, "arcsech", {1}, 1, BuiltinGroup::Math},
    {52, "arccosech", {1}, 1, BuiltinGroup::Math},
    {53, "round", {2}, 1, BuiltinGroup::Math},
    {54, "summall", {-1}, 1, BuiltinGroup::Math},
    {55, "multiall", {-1}, 1, BuiltinGroup::Math},
    {56, "median", {-1}, 1, BuiltinGroup::Math},
    {57, "gettimems", {0}, 1, BuiltinGroup::Output},
    {58, "print", {-1}, 1, BuiltinGroup::Output},
    {59, "showvar", {1}, 1, BuiltinGroup::Output},
    {60, "gettype", {1}, 1, BuiltinGroup::Output},
    {61, "tonumber", {1}, 1, BuiltinGroup::Output},
    {62, "toextnumber", {1}, 1, BuiltinGroup::Output},
    {63, "tostring", {1}, 1, BuiltinGroup::Output},
    {64, "isint", {1}, 1, BuiltinGroup::Output},
    {65, "isfloat", {1}, 1, BuiltinGroup::Output},
    {66, "isstring", {1}, 1, BuiltinGroup::Output},
    {67, "isextnumber", {1}, 1, BuiltinGroup::Output},
    {68, "trim", {1}, 1, BuiltinGroup::Strings},
    {69, "ltrim", {1}, 1, BuiltinGroup::Strings},
    {70, "rtrim", {1}, 1, BuiltinGroup::Strings},
    {71, "asc", {1}, 1, BuiltinGroup::Strings},
    {72, "strcmp", {2}, 1, BuiltinGroup::Strings},
    {73, "strlen", {1}, 1, BuiltinGroup::Strings},
    {74, "strpos", {3}, 1, BuiltinGroup::Strings},
    {75, "strrev", {1}, 1, BuiltinGroup::Strings},
    {76, "strtok", {2}, 1, BuiltinGroup::Strings},
    {77, "strtolower", {1}, 1, BuiltinGroup::Strings},
    {78, "strtoupper", {1}, 1, BuiltinGroup::Strings},
    {79, "substr", {3}, 1, BuiltinGroup::Strings},
    {80, "sleep", {1}, 1, BuiltinGroup::Output},
    {81, "onlyint", {1}, 1, BuiltinGroup::Output},
    {82, "color", {3}, 1, BuiltinGroup::Output},
    {83, "setformula", {2}, 1, BuiltinGroup::Formulas},
    {84, "drawgraph", {3}, 1, BuiltinGroup::Graphs},
    {85, "rand", {0}, 1, BuiltinGroup::Output},
    {86, "setexact", {4}, 1, BuiltinGroup::Formulas},
    {87, "setexactoption", {1}, 1, BuiltinGroup::Formulas},
    {88, "pow", {2}, 1, BuiltinGroup::Output},
    {89, "sizeof", {1}, 1, BuiltinGroup::Formulas},
    {90, "summation", {1}, 1, BuiltinGroup::Formulas},
    {91, "multiplying", {1}, 1, BuiltinGroup::Formulas},
    {92, "showwindow", {1}, 1, BuiltinGroup::Windows},
    {93, "hidewindow", {1}, 1, BuiltinGroup::Windows},
    {94, "createwindow", {5}, 1, BuiltinGroup::Windows},
    {95, "creategraphwindow", {5}, 1, BuiltinGroup::Graphs},
    {96, "setpoint", {4, 2}, 2, BuiltinGroup::Graphs},
    {97, "getmaingraphwindow", {0}, 1, BuiltinGroup::Graphs},
    {98, "setgraphscale", {5}, 1, BuiltinGroup::Graphs},
    {99, "getwindowid", {1}, 1, BuiltinGroup::Windows},
    {100, "iswindow", {1}, 1, BuiltinGroup::Windows},
    {101, "updatewindow", {1}, 1, BuiltinGroup::Windows},
    {102, "getpoint", {2}, 1, BuiltinGroup::Graphs},
    {103, "creatematrix", {0}, 1, BuiltinGroup::Matrices},
    {104, "setmatrixsize", {0, 3}, 2, BuiltinGroup::Matrices},
    {105, "determinant", {1}, 1, BuiltinGroup::Matrices},
    {106, "perm", {1}, 1, BuiltinGroup::Matrices},
    {107, "minor", {3}, 1, BuiltinGroup::Matrices},
    {108, "getmatrixsize", {1}, 1, BuiltinGroup::Matrices},
    {109, "abs", {1}, 1, BuiltinGroup::Output},
    {110, "equal", {2, 3}, 2, BuiltinGroup::Output},
    {111, "isset", {1}, 1, BuiltinGroup::Matrices},
    {112, "isarray", {1}, 1, BuiltinGroup::Matrices},
    {113, "ismatrix", {1}, 1, BuiltinGroup::Matrices},
    {114, "calcvalues", {6}, 1, BuiltinGroup::Formulas},
    {115, "calcfunc", {3}, 1, BuiltinGroup::Formulas},
    {116, "openfile", {2}, 1, BuiltinGroup::Files},
    {117, "closefile", {1}, 1, BuiltinGroup::Files},
    {118, "readfile", {2}, 1, BuiltinGroup::Files},
    {119, "writefile", {3}, 1, BuiltinGroup::Files},
    {120, "seekfile", {2}, 1, BuiltinGroup::Files},
    {121, "playsound", {2}, 1, BuiltinGroup::Sound},
    {122, "tofraction", {1}, 1, BuiltinGroup::Fractions},
    {123, "fromfraction", {1}, 1, BuiltinGroup::Fractions},
    {124, "isnumber", {1}, 1, BuiltinGroup::Fractions},
    {125, "isfraction", {1}, 1, BuiltinGroup::Fractions},
    {126, "upfractionnumber", {1}, 1, BuiltinGroup::Fractions},
    {127, "downfractionnumber", {1}, 1, BuiltinGroup::Fractions},
    {128, "drawpoints", {3, 4}, 2, BuiltinGroup::Graphs},
    {129, "createcoordmatrix", {0}, 1, BuiltinGroup::Fractions},
    {130, "convertcoordmatrix", {1}, 1, BuiltinGroup::Fractions},
    {131, "convertmatrix", {3}, 1, BuiltinGroup::Fractions},
    {132, "opendb", {1}, 1, BuiltinGroup::Databases},
    {133, "opentable", {2}, 1, BuiltinGroup::Databases},
    {134, "dbmovefirst", {1}, 1, BuiltinGroup::Databases},
    {135, "dbmovenext", {1}, 1, BuiltinGroup::Databases},
    {136, "dbmoveprev", {1}, 1, BuiltinGroup::Databases},
    {137, "dbtableend", {1}, 1, BuiltinGroup::Databases},
    {138, "readfromdb", {2}, 1, BuiltinGroup::Databases},
    {139, "savetodb", {3}, 1, BuiltinGroup::Databases},
    {140, "updatedb", {1}, 1, BuiltinGroup::Databases},
    {141, "gettypedb", {1}, 1, BuiltinGroup::Databases},
    {142, "getdatatypedb", {2}, 1, BuiltinGroup::Databases},
    {143, "countrowdb", {1}, 1, BuiltinGroup::Databases},
    {144, "countcolumndb", {1}, 1, BuiltinGroup::Databases},
    {145, "querydb", {2}, 1, BuiltinGroup::Databases},
    {146, "createtabledb", {3, 4, 5}, 3, BuiltinGroup::Databases},
    {147, "deleterowdb", {2}, 1, BuiltinGroup::Databases},
    {148, "counttablesdb", {1}, 1, BuiltinGroup::Databases},
    {149, "binsizedb", {1}, 1, BuiltinGroup::Databases},
    {150, "addrowdb", {1}, 1, BuiltinGroup::Databases},
    {151, "deletetabledb", {2}, 1, BuiltinGroup::Databases},
    {152, "cleartabledb", {1}, 1, BuiltinGroup::Databases},
    {153, "closetable", {1}, 1, BuiltinGroup::Databases},
    {154, "closedb", {1}, 1, BuiltinGroup::Databases},
    {155, "dbseek", {2}, 1, BuiltinGroup::Databases},
}};

// Checked at compile time. Row 0 must have id 1 and row 154 id 155, so a swapped, skipped or
// repeated id stops the build. So does a kBuiltinCount larger than the number of rows written,
// because the missing rows are zero-filled and have id 0.
constexpr bool RowsInIdOrder() {
    for (size_t i = 0; i < kBuiltins.size(); ++i)
        if (kBuiltins[i].id != static_cast<int>(i) + 1) return false;
    return true;
}
// FindBuiltinSpec by id depends on this order, as it computes the row from the id instead of
// searching.
static_assert(RowsInIdOrder(), "row i of the built-in table has id i + 1");

// Guards the descriptor list while it is appended to or searched by name here. BuiltinDescriptors
// does not take it, so code that walks the list through that reference has no protection against a
// simultaneous append.
std::mutex g_descriptorMutex;

}  // namespace

// The names are string literals, so the pointers stay valid and need no freeing. The switch has no
// default, which lets a compiler warn when a group is added without a name.
const char* BuiltinGroupName(BuiltinGroup group) {
    switch (group) {
    case BuiltinGroup::Math: return "math";
    case BuiltinGroup::Output: return "output";
    case BuiltinGroup::Strings: return "strings";
    case BuiltinGroup::Formulas: return "formulas";
    case BuiltinGroup::Matrices: return "matrices";
    case BuiltinGroup::Files: return "files";
    case BuiltinGroup::Fractions: return "fractions";
    case BuiltinGroup::Windows: return "windows";
    case BuiltinGroup::Graphs: return "graphs";
    case BuiltinGroup::Sound: return "sound";
    case BuiltinGroup::Databases: return "databases";
    }
    // Reached only by a value that is none of the listed groups; the caller gets an empty text,
    // never null.
    return "";
}

// One matching entry is enough. "setpoint" lists 4 and 2, so 2 arguments are accepted and 3 are
// not. An entry equal to kAnyArgumentCount accepts every number, whatever else is listed, and an
// empty list accepts none.
bool FuncInfo::Accepts(int argumentCount) const {
    for (int c : argumentCounts)
        if (c == argumentCount || c == kAnyArgumentCount) return true;
    return false;
}

// A view of the constant table, not a copy, so it stays valid for the whole run and its rows come
// in id order.
std::span<const BuiltinSpec> BuiltinSpecs() { return kBuiltins; }

// Ids count from 1 and rows from 0, so id 155 is row 154. The range is checked before the
// subtraction and the cast, so 0, negative ids and 156 give null instead of reaching outside the
// table.
const BuiltinSpec* FindBuiltinSpec(int id) {
    return id >= 1 && id <= kBuiltinCount ? &kBuiltins[static_cast<size_t>(id - 1)] : nullptr;
}

// Goes through the rows in order and compares exactly, with case: "sin" is found, "Sin" is not.
// Names without a row, such as "pi", give null.
const BuiltinSpec* FindBuiltinSpec(std::string_view name) {
    if (name.empty()) return nullptr;
    for (const BuiltinSpec& s : kBuiltins)
        if (name == s.name) return &s;
    return nullptr;
}

// The list is created empty on the first call, and stays so until AppendBuiltinDescriptors or a
// caller fills it through the reference. It holds pointers, so a descriptor keeps its address when
// the vector grows, but iterators and references into the vector do not survive that.
std::vector<FuncInfo*>& BuiltinDescriptors() {
    // Never destroyed: descriptors are read until the process ends.
    static auto* descriptors = new std::vector<FuncInfo*>();
    return *descriptors;
}

// Adds one descriptor per row, in id order, behind whatever the list already holds. It does not
// look for existing entries: a second call adds another 155, and FindBuiltinDescriptor still
// returns the earlier ones.
void AppendBuiltinDescriptors() {
    std::lock_guard<std::mutex> g(g_descriptorMutex);
    auto& v = BuiltinDescriptors();
    // Makes room for the whole set at once, so the vector does not reallocate inside the loop. The
    // existing size is included because the list need not be empty.
    v.reserve(v.size() + kBuiltins.size());
    for (const BuiltinSpec& s : kBuiltins) {
        // Allocated one by one and not freed here, in keeping with a list that lasts until the
        // process ends; this is why pointers to descriptors can be kept.
        auto* info = new FuncInfo();
        info->name = s.name;
        // Copies only the counts in use. Taking the whole array would bring in its unused zeros,
        // and Accepts would then allow a call without arguments.
        info->argumentCounts.assign(s.counts, s.counts + s.countCount);
        info->id = s.id;
        v.push_back(info);
    }
}

// The names come in id order, followed by two that have no row and therefore no id: 157 in all. A
// position below 155 is the id minus 1; the last two cannot be looked up with FindBuiltinSpec. The
// vector is new on each call, but its pointers refer to static text.
std::vector<const char*> BuiltinNameList() {
    std::vector<const char*> names;
    names.reserve(kBuiltins.size() + 2);
    for (const BuiltinSpec& s : kBuiltins) names.push_back(s.name);
    names.push_back("pi");
    names.push_back("e");
    return names;
}

// Searches the descriptor list, not the table, so it finds nothing while that list is empty, and
// it also sees descriptors that other code has added. With equal names the one added first wins.
const FuncInfo* FindBuiltinDescriptor(std::string_view name) {
    // Held for the search only. The returned pointer is used after the lock is released, which
    // works as long as descriptors are not deleted or changed once they are in the list.
    std::lock_guard<std::mutex> g(g_descriptorMutex);
    for (const FuncInfo* f : BuiltinDescriptors())
        if (f->name == name) return f;
    return nullptr;
}
