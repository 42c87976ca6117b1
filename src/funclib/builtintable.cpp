#include "funclib/builtintable.h"

#include <array>
#include <mutex>

namespace {

constexpr std::array<BuiltinSpec, 148> kBuiltins{{
    {1, "log", {2}, 1},
    {2, "ln", {1}, 1},
    {3, "lg", {1}, 1},
    {4, "exp", {1}, 1},
    {5, "min", {2}, 1},
    {6, "max", {2}, 1},
    {7, "mid", {-1}, 1},
    {8, "mod", {2}, 1},
    {9, "enable_extnumber", {1}, 1},
    {10, "factorial", {1}, 1},
    {11, "factorialdbl", {1}, 1},
    {12, "factorialmulti", {2}, 1},
    {13, "factorialsuper", {1}, 1},
    {14, "factorialmultiply", {2}, 1},
    {15, "tetration", {2}, 1},
    {16, "multinom", {-1}, 1},
    {17, "countcombin", {2}, 1},
    {18, "arphn", {-1}, 1},
    {21, "geonum", {-1}, 1},
    {19, "arphsum", {-1}, 1},
    {22, "geosum", {-1}, 1},
    {20, "arphd", {4}, 1},
    {23, "geod", {2}, 1},
    {24, "rad", {2}, 1},
    {25, "gmid", {2, -1}, 2},
    {26, "noc", {-1}, 1},
    {27, "nod", {2}, 1},
    {28, "arrangement", {2}, 1},
    {29, "sin", {1}, 1},
    {30, "cos", {1}, 1},
    {31, "tan", {1}, 1},
    {32, "cotan", {1}, 1},
    {33, "sec", {1}, 1},
    {34, "cosec", {1}, 1},
    {35, "arcsin", {1}, 1},
    {36, "arccos", {1}, 1},
    {37, "arctan", {1}, 1},
    {38, "arccotan", {1}, 1},
    {39, "arcsec", {1}, 1},
    {40, "arccosec", {1}, 1},
    {41, "sinh", {1}, 1},
    {42, "cosh", {1}, 1},
    {43, "tanh", {1}, 1},
    {44, "cotanh", {1}, 1},
    {45, "sech", {1}, 1},
    {46, "cosech", {1}, 1},
    {47, "arcsinh", {1}, 1},
    {48, "arccosh", {1}, 1},
    {49, "arctanh", {1}, 1},
    {50, "arccotanh", {1}, 1},
    {51, "arcsech", {1}, 1},
    {52, "arccosech", {1}, 1},
    {53, "round", {2}, 1},
    {54, "summall", {-1}, 1},
    {55, "multiall", {-1}, 1},
    {56, "median", {-1}, 1},
    {57, "gettimems", {0}, 1},
    {58, "print", {-1}, 1},
    {59, "showvar", {1}, 1},
    {60, "gettype", {1}, 1},
    {61, "tonumber", {1}, 1},
    {62, "toextnumber", {1}, 1},
    {63, "tostring", {1}, 1},
    {64, "isint", {1}, 1},
    {65, "isfloat", {1}, 1},
    {66, "isstring", {1}, 1},
    {67, "isextnumber", {1}, 1},
    {68, "trim", {1}, 1},
    {69, "ltrim", {1}, 1},
    {70, "rtrim", {1}, 1},
    {71, "asc", {1}, 1},
    {72, "strcmp", {2}, 1},
    {73, "strlen", {1}, 1},
    {74, "strpos", {3}, 1},
    {75, "strrev", {1}, 1},
    {76, "strtok", {2}, 1},
    {77, "strtolower", {1}, 1},
    {78, "strtoupper", {1}, 1},
    {79, "substr", {3}, 1},
    {80, "sleep", {1}, 1},
    {81, "onlyint", {1}, 1},
    {82, "color", {3}, 1},
    {83, "setformula", {2}, 1},
    {84, "drawgraph", {3}, 1},
    {85, "rand", {0}, 1},
    {86, "setexact", {4}, 1},
    {87, "setexactoption", {1}, 1},
    {88, "pow", {2}, 1},
    {89, "sizeof", {1}, 1},
    {90, "summation", {1}, 1},
    {91, "multiplying", {1}, 1},
    {96, "setpoint", {4, 2}, 2},
    {98, "setgraphscale", {5}, 1},
    {102, "getpoint", {2}, 1},
    {103, "creatematrix", {0}, 1},
    {104, "setmatrixsize", {0, 3}, 2},
    {105, "determinant", {1}, 1},
    {106, "perm", {1}, 1},
    {107, "minor", {3}, 1},
    {108, "getmatrixsize", {1}, 1},
    {109, "abs", {1}, 1},
    {110, "equal", {2, 3}, 2},
    {111, "isset", {1}, 1},
    {112, "isarray", {1}, 1},
    {113, "ismatrix", {1}, 1},
    {114, "calcvalues", {6}, 1},
    {115, "calcfunc", {3}, 1},
    {116, "openfile", {2}, 1},
    {117, "closefile", {1}, 1},
    {118, "readfile", {2}, 1},
    {119, "writefile", {3}, 1},
    {120, "seekfile", {2}, 1},
    {97, "getmaingraphwindow", {0}, 1},
    {121, "playsound", {2}, 1},
    {122, "tofraction", {1}, 1},
    {123, "fromfraction", {1}, 1},
    {124, "isnumber", {1}, 1},
    {125, "isfraction", {1}, 1},
    {126, "upfractionnumber", {1}, 1},
    {127, "downfractionnumber", {1}, 1},
    {128, "drawpoints", {3, 4}, 2},
    {129, "createcoordmatrix", {0}, 1},
    {130, "convertcoordmatrix", {1}, 1},
    {131, "convertmatrix", {3}, 1},
    {132, "opendb", {1}, 1},
    {133, "opentable", {2}, 1},
    {134, "dbmovefirst", {1}, 1},
    {135, "dbmovenext", {1}, 1},
    {136, "dbmoveprev", {1}, 1},
    {137, "dbtableend", {1}, 1},
    {138, "readfromdb", {2}, 1},
    {139, "savetodb", {3}, 1},
    {140, "updatedb", {1}, 1},
    {141, "gettypedb", {1}, 1},
    {142, "getdatatypedb", {2}, 1},
    {143, "countrowdb", {1}, 1},
    {144, "countcolumndb", {1}, 1},
    {145, "querydb", {2}, 1},
    {146, "createtabledb", {3, 4, 5}, 3},
    {147, "deleterowdb", {2}, 1},
    {148, "counttablesdb", {1}, 1},
    {149, "binsizedb", {1}, 1},
    {150, "addrowdb", {1}, 1},
    {151, "deletetabledb", {2}, 1},
    {152, "cleartabledb", {1}, 1},
    {153, "closetable", {1}, 1},
    {154, "closedb", {1}, 1},
    {155, "dbseek", {2}, 1},
}};

std::mutex g_descriptorMutex;

}  // namespace

bool FuncInfo::Accepts(int argumentCount) const {
    for (int c : argumentCounts)
        if (c == argumentCount || c == kAnyArgumentCount) return true;
    return false;
}

std::span<const BuiltinSpec> BuiltinSpecs() { return kBuiltins; }

std::vector<FuncInfo*>& BuiltinDescriptors() {
    // Never destroyed: descriptors are read until the process ends.
    static auto* descriptors = new std::vector<FuncInfo*>();
    return *descriptors;
}

void AppendBuiltinDescriptors() {
    std::lock_guard<std::mutex> g(g_descriptorMutex);
    auto& v = BuiltinDescriptors();
    v.reserve(v.size() + kBuiltins.size());
    for (const BuiltinSpec& s : kBuiltins) {
        auto* info = new FuncInfo();
        info->name = s.name;
        info->argumentCounts.assign(s.counts, s.counts + s.countCount);
        info->id = s.id;
        v.push_back(info);
    }
}

std::vector<const char*> BuiltinNameList() {
    std::vector<const char*> names;
    names.reserve(kBuiltins.size() + 2);
    for (const BuiltinSpec& s : kBuiltins) names.push_back(s.name);
    names.push_back("pi");
    names.push_back("e");
    return names;
}

const FuncInfo* FindBuiltinDescriptor(std::string_view name) {
    std::lock_guard<std::mutex> g(g_descriptorMutex);
    for (const FuncInfo* f : BuiltinDescriptors())
        if (f->name == name) return f;
    return nullptr;
}
