/*
 * Checks the fixed tables behind the script language: built-ins found by id or name, the argument
 * counts their descriptors accept, and the named colours. The ids tie the first two together,
 * since a descriptor carries the same number as its table entry. Expected sizes and ids are
 * written out here, so adding or renumbering a built-in means changing these numbers too.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "funclib/builtintable.h"
#include "funclib/namedcolors.h"

namespace {

TEST(BuiltinTable, HoldsEveryIdOnceInIdOrder) {
    ASSERT_EQ(BuiltinSpecs().size(), 155u);
    std::set<std::string> names;
    for (const auto& s : BuiltinSpecs()) names.insert(s.name);
    // A set drops duplicates, so a size equal to the table's shows that no two built-ins share a
    // name.
    EXPECT_EQ(names.size(), 155u);
    for (int id = 1; id <= 155; ++id) {
        ASSERT_NE(FindBuiltinSpec(id), nullptr) << id;
        EXPECT_EQ(FindBuiltinSpec(id)->id, id);
        // Going from id to name and back must reach the very same entry.
        EXPECT_EQ(FindBuiltinSpec(FindBuiltinSpec(id)->name), FindBuiltinSpec(id));
    }
    EXPECT_EQ(FindBuiltinSpec(0), nullptr);
    EXPECT_EQ(FindBuiltinSpec(156), nullptr);
    EXPECT_EQ(FindBuiltinSpec("Sin"), nullptr);
    EXPECT_EQ(FindBuiltinSpec(""), nullptr);
    auto list = BuiltinNameList();
    EXPECT_EQ(list.size(), 157u);
    // The text is compared through std::string, because == on two char pointers would compare
    // addresses.
    EXPECT_NE(std::find_if(list.begin(), list.end(), [](const char* n) { return std::string(n) == "pi"; }), list.end());
    EXPECT_NE(std::find_if(list.begin(), list.end(), [](const char* n) { return std::string(n) == "e"; }), list.end());
}

// Groups do not follow unbroken id ranges: 84 is Graphs, 92 Windows, 96 Graphs again and 99
// Windows.
TEST(BuiltinTable, GroupsTellWhoCarriesABuiltinOut) {
    struct Row {
        int id;
        BuiltinGroup group;
    } rows[] = {
        {1, BuiltinGroup::Math},        {56, BuiltinGroup::Math},      {58, BuiltinGroup::Output},
        {68, BuiltinGroup::Strings},    {83, BuiltinGroup::Formulas},  {84, BuiltinGroup::Graphs},
        {92, BuiltinGroup::Windows},    {96, BuiltinGroup::Graphs},    {99, BuiltinGroup::Windows},
        {103, BuiltinGroup::Matrices},  {116, BuiltinGroup::Files},    {121, BuiltinGroup::Sound},
        {122, BuiltinGroup::Fractions}, {128, BuiltinGroup::Graphs},   {132, BuiltinGroup::Databases},
        {155, BuiltinGroup::Databases},
    };
    for (const auto& r : rows) EXPECT_EQ(FindBuiltinSpec(r.id)->group, r.group) << r.id;
    EXPECT_STREQ(BuiltinGroupName(BuiltinGroup::Windows), "windows");
}

TEST(BuiltinTable, ArgumentCountsAcceptTheRightCalls) {
    // The descriptor list outlives a single test, so it is filled only when still empty.
    if (BuiltinDescriptors().empty()) AppendBuiltinDescriptors();
    // Accepted counts need not form a range: setmatrixsize takes 0 or 3 arguments but not 1 or 2.
    struct Row {
        const char* name;
        int count;
        bool accepted;
    } rows[] = {
        {"mid", 0, true},          {"mid", 7, true},          {"log", 1, false},
        {"log", 2, true},          {"equal", 2, true},        {"equal", 3, true},
        {"equal", 1, false},       {"setmatrixsize", 0, true}, {"setmatrixsize", 3, true},
        {"setmatrixsize", 1, false}, {"setmatrixsize", 2, false}, {"convertmatrix", 3, true},
        {"convertcoordmatrix", 1, true}, {"createtabledb", 5, true}, {"createtabledb", 2, false},
        {"gettimems", 0, true},    {"gmid", 9, true},         {"setpoint", 3, false},
        // The window built-ins can be called by name, with their own counts.
        {"showwindow", 1, true},   {"hidewindow", 1, true},   {"createwindow", 5, true},
        {"createwindow", 4, false}, {"creategraphwindow", 5, true}, {"getwindowid", 1, true},
        {"iswindow", 1, true},     {"updatewindow", 1, true}, {"updatewindow", 0, false},
    };
    for (const auto& r : rows) {
        const FuncInfo* f = FindBuiltinDescriptor(r.name);
        ASSERT_NE(f, nullptr) << r.name;
        EXPECT_EQ(f->Accepts(r.count), r.accepted) << r.name << " with " << r.count;
    }
    EXPECT_EQ(FindBuiltinDescriptor("getdatatypedb")->id, 142);
    EXPECT_EQ(FindBuiltinDescriptor("showwindow")->id, 92);
}

TEST(NamedColors, ValuesAndExactNames) {
    EXPECT_EQ(NamedColors().size(), 181u);
    EXPECT_STREQ(NamedColors().front().name, "color_AlizarinCrimson");
    EXPECT_STREQ(NamedColors().back().name, "color_Zinnwaldite");
    // Red is the lowest byte and blue the highest: 3548899 = 227 + 38 * 256 + 54 * 65536.
    struct Row {
        const char* name;
        bool found;
        int32_t value;
    } rows[] = {
        {"color_Black", true, 0},
        {"color_White", true, 16777215},
        {"color_AlizarinCrimson", true, 3548899},
        {"color_Blue", true, 255 * 65536},
        {"color_black", false, 0},
        {"Black", false, 0},
    };
    for (const auto& r : rows) {
        // The flag starts as the opposite of the expected answer, so a lookup that leaves it unset
        // fails. A miss returns 0, which is also black's value, so only the flag tells them apart.
        bool found = !r.found;
        EXPECT_EQ(LookupNamedColor(r.name, found), r.value) << r.name;
        EXPECT_EQ(found, r.found) << r.name;
    }
}

}  // namespace
