// The built-in name table: every id from 1 to 155 against the names of the
// language, and the lookups of the formula loader's executor.
#include <gtest/gtest.h>

#include <sstream>

#include "formula/builtinregistry.h"
#include "formula/executiontypes.h"

namespace {

// The language's built-ins in id order, as the language defines them.
const char* const kLanguageNames =
    "log ln lg exp min max mid mod enable_extnumber factorial factorialdbl factorialmulti factorialsuper "
    "factorialmultiply tetration multinom countcombin arphn arphsum arphd geonum geosum geod rad gmid noc nod "
    "arrangement sin cos tan cotan sec cosec arcsin arccos arctan arccotan arcsec arccosec sinh cosh tanh cotanh "
    "sech cosech arcsinh arccosh arctanh arccotanh arcsech arccosech round summall multiall median gettimems "
    "print showvar gettype tonumber toextnumber tostring isint isfloat isstring isextnumber trim ltrim rtrim asc "
    "strcmp strlen strpos strrev strtok strtolower strtoupper substr sleep onlyint color setformula drawgraph "
    "rand setexact setexactoption pow sizeof summation multiplying showwindow hidewindow createwindow "
    "creategraphwindow setpoint getmaingraphwindow setgraphscale getwindowid iswindow updatewindow getpoint "
    "creatematrix setmatrixsize determinant perm minor getmatrixsize abs equal isset isarray ismatrix calcvalues "
    "calcfunc openfile closefile readfile writefile seekfile playsound tofraction fromfraction isnumber "
    "isfraction upfractionnumber downfractionnumber drawpoints createcoordmatrix convertcoordmatrix "
    "convertmatrix opendb opentable dbmovefirst dbmovenext dbmoveprev dbtableend readfromdb savetodb updatedb "
    "gettypedb getdatatypedb countrowdb countcolumndb querydb createtabledb deleterowdb counttablesdb "
    "binsizedb addrowdb deletetabledb cleartabledb closetable closedb dbseek";

// Splits the list at whitespace, so the name at index i belongs to id i + 1. Each piece of the
// literal but the last must end with a space; without it two names would fuse and every later id
// would shift by one.
std::vector<std::string> LanguageNames() {
    std::istringstream in(kLanguageNames);
    std::vector<std::string> names;
    for (std::string w; in >> w;) names.push_back(w);
    return names;
}

// Checks the table in both directions, and that the executor's own lookup gives the same id.
TEST(BuiltinNames, EveryIdHasItsName) {
    const auto names = LanguageNames();
    // Fatal on purpose: the loop below indexes the list up to 154.
    ASSERT_EQ(names.size(), 155u);
    for (int32_t id = 1; id <= 155; ++id) {
        const std::string& name = names[static_cast<size_t>(id - 1)];
        // Also fatal, because the next check compares the pointer with a std::string, which must
        // not be given null.
        ASSERT_NE(BuiltinNameOfId(id), nullptr) << id;
        EXPECT_EQ(BuiltinNameOfId(id), name) << id;
        EXPECT_EQ(BuiltinIdOfName(name), id) << name;
        EXPECT_EQ(ExecutionTypesClass::GetFunctionId(name), id) << name;
    }
    // The ids just outside the range at both ends, and a negative one, give null instead of
    // reading past the table.
    EXPECT_EQ(BuiltinNameOfId(0), nullptr);
    EXPECT_EQ(BuiltinNameOfId(156), nullptr);
    EXPECT_EQ(BuiltinNameOfId(-1), nullptr);
}

// A lookup needs the exact whole name: case counts, spaces are not trimmed and a prefix is not
// enough. So "sin" gives 29 and "sinh" 41, while "si", "Sin" and "sin " give 0. Since ids start at
// 1, 0 can only mean that the name is unknown.
TEST(BuiltinNames, Lookups) {
    struct Case {
        const char* name;
        int32_t id;
    };
    const Case cases[] = {
        {"convertmatrix", 131}, {"convertcoordmatrix", 130}, {"sin", 29}, {"Sin", 0}, {"SIN", 0},
        {"dbseek", 155},        {"log", 1},                  {"1sin", 0}, {"", 0},    {"sin ", 0},
        {"sinh", 41},           {"si", 0},                   {"pi", 0},   {"_", 0},   {"enable_extnumber", 9},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BuiltinIdOfName(c.name), c.id) << c.name;
        // Both lookups must agree on misses as well as on hits.
        EXPECT_EQ(ExecutionTypesClass::GetFunctionId(c.name), c.id) << c.name;
    }
}

}  // namespace
