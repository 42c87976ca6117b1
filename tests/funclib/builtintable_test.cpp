#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "funclib/builtintable.h"
#include "funclib/namedcolors.h"

namespace {

TEST(BuiltinTable, HoldsEveryIdButTheWindowOnes) {
    EXPECT_EQ(BuiltinSpecs().size(), 148u);
    std::set<int> ids;
    std::set<std::string> names;
    for (const auto& s : BuiltinSpecs()) {
        ids.insert(s.id);
        names.insert(s.name);
    }
    EXPECT_EQ(ids.size(), 148u);
    EXPECT_EQ(names.size(), 148u);
    for (int id = 1; id <= 155; ++id) {
        bool windowId = (id >= 92 && id <= 95) || (id >= 99 && id <= 101);
        EXPECT_EQ(ids.count(id), windowId ? 0u : 1u) << id;
    }
    auto list = BuiltinNameList();
    EXPECT_EQ(list.size(), 150u);
    EXPECT_NE(std::find_if(list.begin(), list.end(), [](const char* n) { return std::string(n) == "pi"; }), list.end());
    EXPECT_NE(std::find_if(list.begin(), list.end(), [](const char* n) { return std::string(n) == "e"; }), list.end());
}

TEST(BuiltinTable, ArgumentCountsAcceptTheRightCalls) {
    if (BuiltinDescriptors().empty()) AppendBuiltinDescriptors();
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
    };
    for (const auto& r : rows) {
        const FuncInfo* f = FindBuiltinDescriptor(r.name);
        ASSERT_NE(f, nullptr) << r.name;
        EXPECT_EQ(f->Accepts(r.count), r.accepted) << r.name << " with " << r.count;
    }
    EXPECT_EQ(FindBuiltinDescriptor("getdatatypedb")->id, 142);
    EXPECT_EQ(FindBuiltinDescriptor("showwindow"), nullptr);
}

TEST(NamedColors, ValuesAndExactNames) {
    EXPECT_EQ(NamedColors().size(), 181u);
    EXPECT_STREQ(NamedColors().front().name, "color_AlizarinCrimson");
    EXPECT_STREQ(NamedColors().back().name, "color_Zinnwaldite");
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
        bool found = !r.found;
        EXPECT_EQ(LookupNamedColor(r.name, found), r.value) << r.name;
        EXPECT_EQ(found, r.found) << r.name;
    }
}

}  // namespace
