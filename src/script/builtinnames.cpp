// The built-in name table, in id order (index + 1 = id). Lookups compare the
// names in id order and take the first match: 155 short comparisons.
#include "script/builtinnames.h"

namespace {

// The position of a name is its id, so a name put in the middle or taken out shifts every later
// id, while RegisterMathBuiltins fills its slots by fixed numbers: "round" stands at index 52 and
// its handler at slot 53. Fewer names than kBuiltinNameCount would still compile and leave null
// pointers at the end, which the comparison in BuiltinIdOfName must not meet.
constexpr const char* kBuiltinNames[kBuiltinNameCount] = {
    "log", "ln", "lg", "exp", "min", "max", "mid", "mod", "enable_extnumber", "factorial", "factorialdbl",
    "factorialmulti", "factorialsuper", "factorialmultiply", "tetration", "multinom", "countcombin", "arphn",
    "arphsum", "arphd", "geonum", "geosum", "geod", "rad", "gmid", "noc", "nod", "arrangement", "sin", "cos",
    "tan", "cotan", "sec", "cosec", "arcsin", "arccos", "arctan", "arccotan", "arcsec", "arccosec", "sinh",
    "cosh", "tanh", "cotanh", "sech", "cosech", "arcsinh", "arccosh", "arctanh", "arccotanh", "arcsech",
    "arccosech", "round", "summall", "multiall", "median", "gettimems", "print", "showvar", "gettype",
    "tonumber", "toextnumber", "tostring", "isint", "isfloat", "isstring", "isextnumber", "trim", "ltrim",
    "rtrim", "asc", "strcmp", "strlen", "strpos", "strrev", "strtok", "strtolower", "strtoupper", "substr",
    "sleep", "onlyint", "color", "setformula", "drawgraph", "rand", "setexact", "setexactoption", "pow",
    "sizeof", "summation", "multiplying", "showwindow", "hidewindow", "createwindow", "creategraphwindow",
    "setpoint", "getmaingraphwindow", "setgraphscale", "getwindowid", "iswindow", "updatewindow", "getpoint",
    "creatematrix", "setmatrixsize", "determinant", "perm", "minor", "getmatrixsize", "abs", "equal",
    "isset", "isarray", "ismatrix", "calcvalues", "calcfunc", "openfile", "closefile", "readfile",
    "writefile", "seekfile", "playsound", "tofraction", "fromfraction", "isnumber", "isfraction",
    "upfractionnumber", "downfractionnumber", "drawpoints", "createcoordmatrix", "convertcoordmatrix",
    "convertmatrix", "opendb", "opentable", "dbmovefirst", "dbmovenext", "dbmoveprev", "dbtableend",
    "readfromdb", "savetodb", "updatedb", "gettypedb", "getdatatypedb", "countrowdb", "countcolumndb",
    "querydb", "createtabledb", "deleterowdb", "counttablesdb", "binsizedb", "addrowdb", "deletetabledb",
    "cleartabledb", "closetable", "closedb", "dbseek",
};

// Plain ASCII ranges, independent of the locale; a byte of a multi-byte UTF-8 character fails
// them.
bool IsNameStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool IsNameChar(char c) { return IsNameStart(c) || (c >= '0' && c <= '9'); }

}  // namespace

// The range test comes before the index: id 1 reads slot 0, id 155 slot 154. The 0 that
// BuiltinIdOfName returns for an unknown name gives null here.
const char* BuiltinNameOfId(int32_t id) {
    return id >= 1 && id <= kBuiltinNameCount ? kBuiltinNames[id - 1] : nullptr;
}

int32_t BuiltinIdOfName(std::string_view name) {
    // The empty test must stay first, since name[0] needs at least one character.
    if (name.empty() || !IsNameStart(name[0])) return 0;
    for (char c : name)
        if (!IsNameChar(c)) return 0;
    // Were a name listed twice, the lower id would win.
    for (int32_t i = 0; i < kBuiltinNameCount; ++i)
        if (name == kBuiltinNames[i]) return i + 1;
    return 0;
}
