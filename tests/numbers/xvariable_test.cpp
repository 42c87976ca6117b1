// Script values, value items and variable tables: ownership per object
// subtype, copy semantics, texts, conversion to a number and the table
// operations.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "digits/digitsettings.h"
#include "numbers/comparisonops.h"
#include "numbers/coordmatrix.h"
#include "numbers/extnumberoperation.h"
#include "numbers/numberissues.h"
#include "numbers/numberoptions.h"
#include "numbers/xmatrix.h"
#include "numbers/xnumber.h"
#include "numbers/xvariable.h"
#include "test_support.h"

namespace {

// A stand-in for the script engine's formula: this test binary does not
// link the engine. The value classes only pass formula pointers to the
// hooks, so the stand-in travels as an EquationItem pointer.
struct FakeFormula {
    std::string text;
    // Counts formulas alive: both constructors add one and the destructor takes one off, so a test
    // can prove that each clone was released. It is static, so a formula left over from one test
    // would upset the counts of the next.
    static inline int live = 0;
    explicit FakeFormula(std::string t) : text(std::move(t)) { ++live; }
    FakeFormula(const FakeFormula& o) : text(o.text) { ++live; }
    ~FakeFormula() { --live; }
};

// The result is an address in disguise. It may only be cast back, as Fake does, because no
// EquationItem lies behind it and reading its members would be undefined.
EquationItem* AsItem(FakeFormula* f) { return reinterpret_cast<EquationItem*>(f); }
const FakeFormula& Fake(const EquationItem& f) { return *reinterpret_cast<const FakeFormula*>(&f); }
EquationItem* NewFormula(const char* text) { return AsItem(new FakeFormula(text)); }
const std::string& TextOf(const EquationItem* f) { return Fake(*f).text; }

// The entries are matched by position, so their order has to follow the fields of FormulaHooks.
// Here they are clone, delete, size, text, write bytes and read bytes, with the last three left
// null.
const FormulaHooks kTestFormulaHooks = {
    [](const EquationItem& f) { return AsItem(new FakeFormula(Fake(f))); },
    [](EquationItem* f) { delete reinterpret_cast<FakeFormula*>(f); },
    [](const EquationItem& f) { return static_cast<int32_t>(88 + Fake(f).text.size()); },
    [](const EquationItem& f) { return DupText(Fake(f).text.c_str()); },
    [](const EquationItem& f, int32_t* length) {
        // Length-prefixed text, enough for the value forms that embed it.
        const std::string& t = Fake(f).text;
        // Two more bytes are allocated than the reported length covers. For "a+b" that is 6 zeroed
        // bytes, of which 4 count as the form.
        auto* b = new uint8_t[t.size() + 3]();
        // The prefix is a single byte, so this form holds for texts of at most 255 bytes.
        b[0] = static_cast<uint8_t>(t.size());
        std::memcpy(b + 1, t.data(), t.size());
        *length = static_cast<int32_t>(t.size() + 1);
        // The array passes to the caller as a raw new[] pointer.
        return b;
    },
    [](const uint8_t* bytes, size_t available, int32_t* consumed) -> EquationItem* {
        // The first test guards the read of bytes[0], the second the text after it. With the
        // prefix 3 and only 3 bytes available, 1 + 3 is more than 3 and the form is refused before
        // a formula is made.
        if (available < 1 || available < size_t(1) + bytes[0]) return nullptr;
        *consumed = 1 + bytes[0];
        // The bytes carry no terminator, so a string of exactly the prefixed length is built first
        // and its c_str() handed on.
        return NewFormula(std::string(reinterpret_cast<const char*>(bytes + 1), bytes[0]).c_str());
    },
    nullptr,
    nullptr,
    nullptr,
};

// Installs the test hooks for one scope and takes them out again even when an ASSERT leaves the
// test early. It must be declared before the values that hold formulas, since locals die in
// reverse order and those values still need the hooks to release them. The destructor sets null
// and not the earlier table, so scopes must not be nested.
class FormulaHooksScope {
public:
    FormulaHooksScope() { SetFormulaHooks(&kTestFormulaHooks); }
    ~FormulaHooksScope() { SetFormulaHooks(nullptr); }
};

XVariable NumberVar(int32_t v) {
    XVariable x;
    x.SetNumber(XNumber::MakeInt(XNumber::SubInt, v));
    return x;
}

XVariable StringVar(const char* s) {
    XVariable x;
    x.SetString(s);
    return x;
}

// A released-once probe for handle objects.
struct Handle {
    // Raised by the deleter given to the shared_ptr, not by a destructor, so it shows how often
    // the shared ownership really ended.
    static inline int released = 0;
};

TEST(XVariableTest, NewVariableIsNumberKindWithoutNumber) {
    XVariable v;
    EXPECT_EQ(v.kind, XVariable::KindNumber);
    EXPECT_EQ(v.number, nullptr);
    EXPECT_EQ(v.text, nullptr);
    EXPECT_EQ(v.object, nullptr);
    EXPECT_EQ(v.name, nullptr);
    // The number object is made on demand and starts as the int 0.
    v.MakeNumber();
    ASSERT_NE(v.number, nullptr);
    EXPECT_EQ(v.number->type, XNumber::TypeInt);
    EXPECT_EQ(v.number->intValue, 0);
}

TEST(XVariableTest, CopiesOfValueSubtypesAreDeepAndIndependent) {
    FormulaHooksScope hooks;
    {
        // The values live in an inner block so that they are gone, with the hooks still installed,
        // when the live count is checked for zero at the end.
        XVariable m;
        auto* matrix = new XMatrix();
        const int32_t sizes[2] = {2, 2};
        ASSERT_TRUE(matrix->Create(sizes, 2));
        XVariableItem cell;
        cell.SetValue(new XVariable(NumberVar(7)));
        // Index 3 is the last of the four cells of the 2 by 2 matrix, counted in one run from 0.
        matrix->SetCell(cell, 3);
        m.SetMatrix(matrix);

        XVariable copy;
        copy = m;
        ASSERT_EQ(copy.subtype, XVariable::ObjMatrix);
        ASSERT_NE(copy.GetMatrix(), m.GetMatrix());
        XVariableItem other;
        other.SetValue(new XVariable(NumberVar(9)));
        // Different matrix pointers alone would not prove a deep copy, as the cells could still be
        // shared. Writing 9 into the copy and reading 7 from the original does.
        copy.GetMatrix()->SetCell(other, 3);
        EXPECT_EQ(m.GetMatrix()->CellNumber(3).intValue, 7);
        EXPECT_EQ(copy.GetMatrix()->CellNumber(3).intValue, 9);

        XVariable f;
        f.SetFormula(NewFormula("a+b"));
        XVariable g(f);
        ASSERT_NE(g.GetFormula(), f.GetFormula());
        EXPECT_EQ(TextOf(g.GetFormula()), "a+b");
        // One formula belongs to f and one to g; a higher count would mean a clone that nobody
        // releases.
        EXPECT_EQ(FakeFormula::live, 2);

        XVariable p;
        p.SetPoint(XPoint{3, -4});
        XVariable q;
        q = p;
        ASSERT_NE(q.GetPoint(), p.GetPoint());
        EXPECT_EQ(q.GetPoint()->x, 3);
        EXPECT_EQ(q.GetPoint()->y, -4);

        XVariable c;
        auto* cm = new CoordMatrix();
        cm->AddPoint(XNumber::MakeInt(0, 1), XNumber::MakeInt(0, 10));
        c.SetCoordMatrix(cm);
        XVariable d(c);
        ASSERT_NE(d.GetCoordMatrix(), c.GetCoordMatrix());
        EXPECT_EQ(d.GetCoordMatrix()->GetPointCount(), 1);

        XVariable i;
        i.SetCoordItem(new CoordItem(XNumber::MakeInt(0, 2), XNumber::MakeInt(0, 3)));
        XVariable j(i);
        ASSERT_NE(j.GetCoordItem(), i.GetCoordItem());
        EXPECT_EQ(j.GetCoordItem()->y->intValue, 3);

        // Assigning another object releases the formula the target held.
        g = p;
        // Only the formula of f is left, since g gave up its clone when it took the point.
        EXPECT_EQ(FakeFormula::live, 1);
    }
    EXPECT_EQ(FakeFormula::live, 0);
}

TEST(XVariableTest, HandleObjectsAreSharedAndReleasedOnce) {
    Handle::released = 0;
    for (int32_t subtype : {XVariable::ObjGraphScale, XVariable::ObjScriptWindow, XVariable::ObjGraphWindow,
                            XVariable::ObjSharedPointer, XVariable::ObjFile, XVariable::ObjDatabase,
                            XVariable::ObjTableHandle}) {
        auto* window = new Handle();
        // The counter runs on over all subtypes, so each round measures against its own starting
        // value.
        const int before = Handle::released;
        {
            auto a = std::make_unique<XVariable>();
            // A shared_ptr<void> made from a raw pointer needs its own deleter: it casts back to
            // Handle, because deleting through void* would be undefined.
            a->SetSharedObject(subtype, std::shared_ptr<void>(window, [](void* p) {
                                   ++Handle::released;
                                   delete static_cast<Handle*>(p);
                               }));
            XVariable b;
            b = *a;
            XVariable c(b);
            EXPECT_EQ(b.object, window);
            EXPECT_EQ(c.object, window);
            EXPECT_EQ(c.subtype, subtype);
            // The first holder goes while copies remain. The handle must survive this, so no
            // single variable may count as its owner.
            a.reset();
            b = NumberVar(1);  // kind changes; b still holds the handle
            EXPECT_EQ(Handle::released, before) << subtype;
        }
        EXPECT_EQ(Handle::released, before + 1) << subtype;
    }
    // Seven subtypes with one release each, counted from the reset at the top of the test.
    EXPECT_EQ(Handle::released, 7);
}

TEST(XVariableTest, AssignmentFollowsTheSourceKind) {
    XVariable target = StringVar("old");
    target.SetName("t");
    XVariable source = NumberVar(12);
    source.SetName("s");
    source.textCompanion = 5;
    target = source;
    EXPECT_EQ(target.kind, XVariable::KindNumber);
    EXPECT_EQ(target.number->intValue, 12);
    EXPECT_STREQ(target.name, "s");
    EXPECT_EQ(target.textCompanion, 5);
    // The texts are equal but the pointers differ: each variable has a name buffer of its own, so
    // one can be renamed or destroyed without touching the other.
    EXPECT_NE(target.name, source.name);

    // A source without a number object leaves the target's number.
    XVariable empty;
    // The empty variable is of number kind, but its number pointer is null. Assigning it therefore
    // does not reset the target to 0; the 12 from before stays.
    target = empty;
    ASSERT_NE(target.number, nullptr);
    EXPECT_EQ(target.number->intValue, 12);

    target = StringVar("hello");
    EXPECT_EQ(target.kind, XVariable::KindString);
    EXPECT_EQ(target.GetText(), "hello");

    // Assigning an int also switches the kind, here from string back to number.
    target = 42;
    EXPECT_EQ(target.kind, XVariable::KindNumber);
    EXPECT_EQ(target.number->intValue, 42);
}

TEST(XVariableTest, AssignmentDoesNothingWhileStopped) {
    XVariable target = NumberVar(1);
    const XVariable source = StringVar("x");
    // Both values are built before the flag is set, so that only the assignment runs under it. The
    // flag is handed over by address and has to be taken back before this local goes out of scope.
    std::atomic<bool> stop{true};
    SetNumberStopFlag(&stop);
    target = source;
    SetNumberStopFlag(nullptr);
    EXPECT_EQ(target.kind, XVariable::KindNumber);
    EXPECT_EQ(target.number->intValue, 1);
}

TEST(XVariableTest, ToNumberReadsTextByItsDigitShape) {
    struct Case {
        const char* text;
        int32_t type;
        double value;
    };
    // The rows place the border between five and six characters in a part. "12345" stays an int
    // while "123456" becomes an extreme number, and "-12345" does too, its sign being the sixth
    // character. Behind the point, five digits still give a double and six do not. Text that does
    // not start like a number, ".5" included, gives the int 0.
    const Case cases[] = {
        {"12345", XNumber::TypeInt, 12345},
        {"123456", XNumber::TypeExtNumber, 123456},
        {"-12345", XNumber::TypeExtNumber, -12345},
        {"1.5", XNumber::TypeDouble, 1.5},
        {"12345.12345", XNumber::TypeDouble, 12345.12345},
        {"1.123456", XNumber::TypeExtNumber, 1.123456},
        {"abc", XNumber::TypeInt, 0},
        {".5", XNumber::TypeInt, 0},
        {"-7", XNumber::TypeInt, -7},
    };
    for (const Case& c : cases) {
        XVariable v = StringVar(c.text);
        XNumber n;
        v.ToNumber(&n);
        EXPECT_EQ(n.type, c.type) << c.text;
        EXPECT_DOUBLE_EQ(n.GetDouble(), c.value) << c.text;
    }
    // A number is copied; an object leaves the target unchanged.
    XNumber n = XNumber::MakeInt(XNumber::SubInt, 99);
    XVariable p;
    p.SetPoint(XPoint{1, 2});
    // The target was preset to 99, so a point that wrote anything, even 0, would show.
    p.ToNumber(&n);
    EXPECT_EQ(n.intValue, 99);
    XVariable none;
    // Unlike the point, a number kind without a number does write the target: it gives 0. The call
    // also changes its source, which owns a number object afterwards.
    none.ToNumber(&n);
    EXPECT_EQ(n.intValue, 0);
    ASSERT_NE(none.number, nullptr);
}

TEST(XVariableTest, TextsOfValuesAndItems) {
    EXPECT_EQ(StringVar("abc").GetText(), "abc");
    EXPECT_EQ(NumberVar(-3).GetText(), "-3");
    XVariable p;
    p.SetPoint(XPoint{1, 2});
    // A point has no text form, so the pointer is still null after the call and there is nothing
    // to free.
    char* t = nullptr;
    p.GetValue(&t);
    EXPECT_EQ(t, nullptr);

    XVariableItem pair;
    pair.kind = XVariableItem::KindPair;
    // The item takes over both new variables; the test keeps no pointer to delete them by.
    pair.value = new XVariable(NumberVar(2));
    pair.secondValue = new XVariable(NumberVar(3));
    EXPECT_EQ(pair.GetText(), "(2) ^ (3)");

    FormulaHooksScope hooks;
    XVariableItem formula;
    formula.SetFormula(NewFormula("x*2"));
    EXPECT_EQ(formula.GetText(), "x*2");
}

TEST(XVariableItemTest, InterpreterTextOfFormulasAndNumbers) {
    FormulaHooksScope hooks;
    // Wraps a copy of the variable in an item, since the function under test takes items and not
    // variables.
    auto ValueItem = [](XVariable v) {
        XVariableItem item;
        item.SetValue(new XVariable(v));
        return item;
    };
    // A marker text: it lets the refusals further down show that the output was not even cleared.
    std::string text = "untouched";
    // A formula item and a value holding a formula give the formula's text.
    XVariableItem formula;
    formula.SetFormula(NewFormula("a+b*2"));
    ASSERT_TRUE(ExtNumberOperation::VariableItemToText(formula, &text));
    EXPECT_EQ(text, "a+b*2");
    XVariable holder;
    holder.SetFormula(NewFormula("sin(x)"));
    ASSERT_TRUE(ExtNumberOperation::VariableItemToText(ValueItem(holder), &text));
    EXPECT_EQ(text, "sin(x)");
    // A number gives its displayed value.
    ASSERT_TRUE(ExtNumberOperation::VariableItemToText(ValueItem(NumberVar(-42)), &text));
    EXPECT_EQ(text, "-42");
    XVariable big;
    XNumber bigNumber;
    bigNumber = "2.5";
    big.SetNumber(bigNumber);
    ASSERT_TRUE(ExtNumberOperation::VariableItemToText(ValueItem(big), &text));
    EXPECT_EQ(text, "2.5");
    // Anything else is handed back, the text left alone.
    text = "untouched";
    XVariableItem pair;
    pair.kind = XVariableItem::KindPair;
    pair.value = new XVariable(NumberVar(2));
    pair.secondValue = new XVariable(NumberVar(3));
    XVariable point;
    point.SetPoint(XPoint{1, 2});
    // The fourth entry is a number kind without a number. It is refused here, whereas ToNumber
    // turns the same state into 0, so the two paths must not be taken as equal.
    const XVariableItem handedBack[] = {ValueItem(StringVar("abc")), pair, ValueItem(point), ValueItem(XVariable()),
                                        XVariableItem()};
    for (const auto& item : handedBack) {
        EXPECT_FALSE(ExtNumberOperation::VariableItemToText(item, &text)) << item.kind;
        EXPECT_EQ(text, "untouched");
    }
}

// Global, so that the trace writer's lambda can reach it without a capture.
std::vector<std::string> g_valueTrace;

TEST(XVariableTest, GetValueTraceLineFollowsTheOption) {
    // The option is shared by all tests, so its value is put back at the end. The checks in this
    // test are all EXPECT and none is ASSERT, because an early return would skip that and leave
    // the writer installed.
    const bool saved = CurrentExtSettings().OutputErrors;
    SetNumberTraceWriter([](const char* line) { g_valueTrace.push_back(line); });
    g_valueTrace.clear();
    CurrentExtSettings().OutputErrors = false;
    EXPECT_EQ(StringVar("abc").GetText(), "abc");
    EXPECT_EQ(NumberVar(7).GetText(), "7");
    EXPECT_TRUE(g_valueTrace.empty());
    CurrentExtSettings().OutputErrors = true;
    EXPECT_EQ(StringVar("abc").GetText(), "abc");
    EXPECT_EQ(g_valueTrace, std::vector<std::string>{"XVariable: GetValue: init"});
    // The lines of the string read have to go first, since the next comparison is with the whole
    // list.
    g_valueTrace.clear();
    EXPECT_EQ(NumberVar(7).GetText(), "7");
    // The variable writes its line first and then hands over to the number, which adds four of its
    // own. Comparing whole vectors fixes the order as well as the count, so a new trace line in
    // either method breaks this test.
    const std::vector<std::string> number = {"XVariable: GetValue: init", "XNumber: GetValue: init",
                                             "XNumber: GetValue: init values", "XNumber: GetValue: int",
                                             "XNumber: GetValue: finish"};
    EXPECT_EQ(g_valueTrace, number);
    CurrentExtSettings().OutputErrors = saved;
    SetNumberTraceWriter(nullptr);
}

TEST(XVariableItemTest, AssignmentCopiesByKindAndKeepsOtherObjects) {
    FormulaHooksScope hooks;
    XVariableItem pair;
    pair.kind = XVariableItem::KindPair;
    pair.value = new XVariable(NumberVar(2));
    pair.secondValue = new XVariable(NumberVar(3));
    XVariableItem copy;
    copy = pair;
    EXPECT_EQ(copy.kind, XVariableItem::KindPair);
    ASSERT_NE(copy.secondValue, nullptr);
    EXPECT_NE(copy.secondValue, pair.secondValue);
    EXPECT_EQ(copy.secondValue->number->intValue, 3);

    // The target keeps the matrix it had while it takes a value kind; both
    // are released with it (checked by the leak checker).
    XVariableItem target;
    target.SetMatrix(new XMatrix());
    XVariableItem value;
    value.SetValue(new XVariable(NumberVar(5)));
    target = value;
    EXPECT_EQ(target.kind, XVariableItem::KindValue);
    EXPECT_NE(target.matrix, nullptr);

    XVariableItem coords;
    coords.SetCoordMatrix(new CoordMatrix());
    coords.coordMatrix->AddPoint(XNumber::MakeInt(0, 1), XNumber::MakeInt(0, 2));
    XVariableItem coordsCopy(coords);
    ASSERT_NE(coordsCopy.coordMatrix, nullptr);
    // A count of 1 could also come from a shared matrix; the differing pointers rule that out.
    EXPECT_NE(coordsCopy.coordMatrix, coords.coordMatrix);
    EXPECT_EQ(coordsCopy.coordMatrix->GetPointCount(), 1);

    XVariableItem f;
    f.SetFormula(NewFormula("q"));
    XVariableItem g;
    g = f;
    // The second assignment meets a target that already holds a formula. It must release the old
    // clone when it takes the new one, or the live count would be 3 and not 2.
    g = f;
    EXPECT_EQ(FakeFormula::live, 2);
    g = 7;
    EXPECT_EQ(g.kind, XVariableItem::KindFormula);  // the kind is not changed by an int
    EXPECT_EQ(g.value->number->intValue, 7);
}

TEST(VariableListTest, TableOperations) {
    VariableList list;
    EXPECT_EQ(list.FindVariable("a"), nullptr);
    list.Add("a", NumberVar(1));
    list.Add("b", StringVar("two"));
    list.Add("a", NumberVar(3));  // a second item of the same name
    // Adds an item that has a name but no value. It counts like the others.
    list.AddItem("c", nullptr);
    EXPECT_EQ(list.Count(), 4);

    // The name comes back as a new char array that the caller owns, hence the unique_ptr.
    std::unique_ptr<char[]> name(list.GetName(1));
    EXPECT_STREQ(name.get(), "b");
    // With four items the valid indices are 0 to 3; one past the end and a negative index both
    // give null.
    EXPECT_EQ(list.GetName(4), nullptr);
    EXPECT_EQ(list.GetName(-1), nullptr);

    // FindVariable returns a copy that the caller owns. Changes to the table do not reach it,
    // which is why the test looks "a" up again after SetVariable.
    std::unique_ptr<XVariable> a(list.FindVariable("a"));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->number->intValue, 1);  // the first of the name
    EXPECT_STREQ(a->name, "a");
    EXPECT_EQ(list.FindVariable("A"), nullptr);  // case-sensitive

    list.SetVariable("a", NumberVar(10));
    a.reset(list.FindVariable("a"));
    EXPECT_EQ(a->number->intValue, 10);
    // Of the two items named "a" only the first was set; the second keeps its 3.
    EXPECT_EQ(list.ItemAt(2)->value->number->intValue, 3);

    // An unknown name is ignored and not added, so the count stays at 4.
    list.SetVariable("zzz", NumberVar(1));
    EXPECT_EQ(list.Count(), 4);

    // c was added empty; SetVariable gives it a value.
    list.SetVariable("c", StringVar("x"));
    EXPECT_EQ(list.ItemAt(3)->value->GetText(), "x");

    // With true the result is the item inside the table, which the caller must not delete. With
    // false it is a copy, and the caller has to release it.
    XVariableItem* stored = list.FindItem("b", true);
    EXPECT_EQ(stored, list.ItemAt(1));
    std::unique_ptr<XVariableItem> copy(list.FindItem("b", false));
    ASSERT_NE(copy.get(), stored);
    EXPECT_EQ(copy->GetText(), "two");

    XVariableItem item;
    item.SetValue(new XVariable(StringVar("new")));
    // The new item has no name of its own; the stored one stays "b", so it can still be found
    // after its content is replaced.
    list.SetItem("b", item);
    EXPECT_EQ(list.ItemAt(1)->GetText(), "new");
    EXPECT_STREQ(list.ItemAt(1)->name, "b");

    VariableList other;
    other.SetName("globals");
    other.CopyFrom(list);
    // Copying keeps the order and the repeated name, so index 2 is again the second "a", while
    // each item checked is a new object.
    EXPECT_EQ(other.Count(), 4);
    EXPECT_STREQ(other.ItemAt(2)->name, "a");
    EXPECT_NE(other.ItemAt(0), list.ItemAt(0));
    EXPECT_GT(other.GetMemorySize(), list.GetMemorySize() - 1);

    // Clear removes the items and keeps the table's name; it may be called again on an empty
    // table. Destroy drops the name too.
    other.Clear();
    EXPECT_EQ(other.Count(), 0);
    EXPECT_STREQ(other.Name(), "globals");
    other.Clear();
    other.Destroy();
    EXPECT_EQ(other.Name(), nullptr);
}

// A long table finds names through its index: every look-up must give
// what a scan of the items in order gives (the first item of the name),
// while items are added one by one, adopted, copied in and taken out, names
// repeat, and the table grows through the length where the index is made.
TEST(VariableListTest, LongTableFindsWhatAScanFinds) {
    // The failure messages print the seed, so a failing run can be repeated by putting that value
    // here.
    const uint64_t seed = tvtest::FreshSeed();
    std::mt19937 random(static_cast<uint32_t>(seed));
    auto nameOf = [](unsigned k) { return "v" + std::to_string(k); };
    // The 4000 items draw from 3000 names, so at least 1000 of them repeat an earlier name, and
    // the rule of the first item is put to the test.
    constexpr unsigned kNames = 3000;  // names drawn from v0 ... v2999
    // The reference for every look-up: a plain walk in table order with an exact, case-sensitive
    // compare. It needs each item to have a name, as strcmp must not get null.
    auto scan = [](const VariableList& list, const std::string& name) -> XVariableItem* {
        for (int32_t i = 0; i < list.Count(); ++i)
            if (std::strcmp(list.ItemAt(i)->name, name.c_str()) == 0) return list.ItemAt(i);
        return nullptr;
    };
    auto check = [&](VariableList& list, const char* step) {
        // Steps of 1 to 7 keep a pass short and vary the names from pass to pass. The bound lies 5
        // past the last name, so names that were never added can come up too, and for those both
        // sides must give null.
        for (unsigned k = 0; k < kNames + 5; k += 1 + random() % 7) {
            const std::string name = nameOf(k);
            ASSERT_EQ(list.FindItem(name.c_str(), true), scan(list, name)) << step << " " << name << " seed " << seed;
        }
    };

    VariableList list;
    for (int32_t i = 0; i < 4000; ++i) {
        const std::string name = nameOf(random() % kNames);
        if (i % 3 == 0) {
            // Every third item enters as a finished object that already bears its name, the rest
            // through Add. Both ways in have to keep the index up to date.
            auto item = std::make_unique<XVariableItem>();
            item->SetValue(new XVariable(NumberVar(i)));
            item->SetName(name.c_str());
            list.AdoptItem(std::move(item));
        } else {
            list.Add(name.c_str(), NumberVar(i));
        }
        // Around the length where the index is made, after every item.
        if (i < 2 * static_cast<int32_t>(VariableList::kIndexedFrom) || i % 500 == 0) check(list, "adding");
    }
    check(list, "added");
    // Items in the order they were added, whatever the index holds.
    for (int32_t i = 0; i < list.Count(); ++i) ASSERT_EQ(list.ItemAt(i)->value->number->intValue, i);

    // Taking the first item of a repeated name brings the next one forward.
    for (int round = 0; round < 200; ++round) {
        const std::string name = nameOf(random() % kNames);
        // Null when the name was never drawn or its items have all been taken in earlier rounds.
        XVariableItem* first = scan(list, name);
        if (!first) continue;
        // Ownership passes to the test, and the item is deleted at the end of the round. An index
        // that still pointed to it would then hold a dangling pointer.
        std::unique_ptr<XVariableItem> taken = list.TakeItem(first);
        ASSERT_EQ(taken.get(), first);
        ASSERT_EQ(list.FindItem(name.c_str(), true), scan(list, name)) << name << " seed " << seed;
    }
    check(list, "taken");

    VariableList copy;
    copy.CopyFrom(list);
    ASSERT_EQ(copy.Count(), list.Count());
    check(copy, "copied");
    // Shrunk below the index's length by taking, then grown again.
    while (copy.Count() > 3) copy.TakeItem(copy.ItemAt(copy.Count() / 2));
    check(copy, "shrunk");
    // 50 items over 20 names: v0 to v9 come three times, v10 to v19 twice. They have no value, as
    // look-ups go by name alone.
    for (unsigned k = 0; k < 50; ++k) copy.AddItem(nameOf(k % 20).c_str(), nullptr);
    check(copy, "regrown");
    copy.Clear();
    // Clear has to empty the index together with the items; an entry left behind would point to a
    // deleted item.
    EXPECT_EQ(copy.FindItem("v1", true), nullptr);
    copy.Add("v1", NumberVar(5));
    EXPECT_EQ(copy.FindItem("v1", true), copy.ItemAt(0));
}

TEST(XVariableTest, FormulasTravelThroughTheEnginesCodec) {
    FormulaHooksScope hooks;
    {
        XVariable v;
        v.SetFormula(NewFormula("a+b"));
        int32_t len = 0;
        std::unique_ptr<uint8_t[]> form(v.WriteBytes(&len));
        ASSERT_NE(form, nullptr);
        // Tag 2, the length code of the formula's form, the form.
        const uint8_t expected[] = {2, 2, 4, 0, 3, 'a', '+', 'b'};
        // The hook's form of "a+b" is the prefix 3 and three letters, 4 bytes, and that is the 4
        // in the length code. The spare zero bytes of the hook's buffer are not written, because
        // only the reported length counts.
        ASSERT_EQ(len, static_cast<int32_t>(sizeof expected));
        EXPECT_EQ(std::memcmp(form.get(), expected, sizeof expected), 0);
        XVariable back;
        int32_t used = 0;
        ASSERT_TRUE(back.ReadBytes(form.get(), static_cast<size_t>(len), &used));
        EXPECT_EQ(used, len);
        ASSERT_NE(back.GetFormula(), nullptr);
        EXPECT_EQ(TextOf(back.GetFormula()), "a+b");

        XVariableItem item;
        item.SetFormula(NewFormula("x"));
        std::unique_ptr<uint8_t[]> itemForm(item.WriteBytes(&len));
        XVariableItem itemBack;
        ASSERT_TRUE(itemBack.ReadBytes(itemForm.get(), static_cast<size_t>(len), &used));
        EXPECT_EQ(itemBack.GetText(), "x");
        // A formula form whose reader stops short of its length is refused.
        uint8_t longer[] = {2, 2, 5, 0, 1, 'x', 0, 0};
        EXPECT_FALSE(itemBack.ReadBytes(longer, sizeof longer, &used));
        // A refused read leaves the item as it was, with the formula from the successful read
        // before it.
        EXPECT_EQ(itemBack.GetText(), "x");
    }
    EXPECT_EQ(FakeFormula::live, 0);
}

TEST(XVariableTest, MemorySizeCountsWhatIsHeld) {
    XVariable v = StringVar("abcd");
    v.SetName("nm");
    // The text adds 4 and the name 2: the terminating zeros are not counted.
    EXPECT_EQ(v.GetMemorySize(), static_cast<int32_t>(sizeof(XVariable)) + 4 + 2);
    XVariable n = NumberVar(5);
    EXPECT_EQ(n.GetMemorySize(), static_cast<int32_t>(sizeof(XVariable)) + 5);
    XVariable p;
    p.SetPoint(XPoint{});
    EXPECT_EQ(p.GetMemorySize(), static_cast<int32_t>(sizeof(XVariable)) + 8);
}

// A text holding zero bytes keeps every byte through each way a value is
// made from another: a copy, an assignment, a take-over, the joins, the
// compound join and the byte form; its memory size and text count them.
TEST(XVariableTest, TextsWithZeroBytesKeepEveryByte) {
    // The length is given because a std::string made from the bare literal would end at the first
    // zero byte and hold only "a".
    const std::string held("a\0b", 3);
    XVariable v;
    v.SetString(std::string_view(held));
    ASSERT_EQ(v.textLength, 3u);
    EXPECT_EQ(v.text[3], '\0');  // still zero-terminated after its bytes
    EXPECT_EQ(v.GetText(), held);
    EXPECT_EQ(v.GetMemorySize(), static_cast<int32_t>(sizeof(XVariable)) + 3);

    XVariable copied(v);
    XVariable assigned;
    assigned = v;
    // AssignTaken empties its source, so it gets a copy of its own; v is still needed for the
    // joins below.
    XVariable source(v);
    XVariable taken;
    taken.AssignTaken(source);
    std::unique_ptr<XVariable> joinedText(v + "c");
    XVariable tail;
    // The zero byte is written \0 and followed by a letter. An octal digit in that place would be
    // read as part of the escape and change the text.
    tail.SetString(std::string_view("\0z", 2));
    std::unique_ptr<XVariable> joinedValues(v + tail);
    XVariable number = NumberVar(7);
    // A number joined with a text is written out as text on its own side, so 7 in front gives
    // "7a", the zero byte and "b".
    std::unique_ptr<XVariable> numberFirst(number + v);
    std::unique_ptr<XVariable> textFirst(v + number);
    XVariable appended(v);
    appended += tail;
    XVariable appendedNumber(v);
    appendedNumber += number;
    int32_t length = 0;
    std::unique_ptr<uint8_t[]> form(v.WriteBytes(&length));
    XVariable read;
    int32_t consumed = 0;
    ASSERT_TRUE(read.ReadBytes(form.get(), static_cast<size_t>(length), &consumed));
    EXPECT_EQ(consumed, length);

    // The rows hold references and not copies, so the variables and the unique_ptrs above must
    // outlive the table.
    const struct {
        const char* how;
        const XVariable& value;
        std::string expected;
    } cases[] = {
        {"copy", copied, held},
        {"assignment", assigned, held},
        {"take-over", taken, held},
        {"text + C text", *joinedText, std::string("a\0bc", 4)},
        {"text + text", *joinedValues, std::string("a\0b\0z", 5)},
        {"number + text", *numberFirst, std::string("7a\0b", 4)},
        {"text + number", *textFirst, std::string("a\0b7", 4)},
        {"text += text", appended, std::string("a\0b\0z", 5)},
        {"text += number", appendedNumber, std::string("a\0b7", 4)},
        {"byte form", read, held},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.value.kind, XVariable::KindString) << c.how;
        EXPECT_EQ(c.value.TextView(), c.expected) << c.how;
        EXPECT_EQ(c.value.textLength, c.expected.size()) << c.how;
        // The terminator has to sit behind the counted bytes, at index 3 for "a\0b", however the
        // value was made.
        EXPECT_EQ(c.value.text[c.value.textLength], '\0') << c.how;
    }
    EXPECT_TRUE(source.text == nullptr || source.textLength == 0);
}

// Texts compare byte by byte over every byte, as unsigned bytes: a zero
// byte orders before any other byte, and a text that begins another comes
// first; texts without zero bytes order as strcmp orders them.
TEST(XVariableTest, TextsCompareOverEveryByte) {
    auto text = [](std::string_view s) {
        XVariable v;
        v.SetString(s);
        return v;
    };
    const struct {
        std::string left, right;
        int order;  // -1, 0, 1
    } cases[] = {
        {std::string("a\0b", 3), "a", 1},
        {std::string("a\0b", 3), "ab", -1},
        {std::string("a\0b", 3), std::string("a\0b", 3), 0},
        {std::string("a\0b", 3), std::string("a\0c", 3), -1},
        {std::string("a\0", 2), "a", 1},
        {"abc", "abd", -1},
        {"abc", "ab", 1},
        {"\xe9", "e", 1},  // an unsigned byte above 127 orders after ASCII
        {"", "", 0},
    };
    for (const auto& c : cases) {
        XVariable a = text(c.left);
        const XVariable b = text(c.right);
        // All three operators are checked against the one expected order, so exactly one of them
        // may be true for each pair. For "\xe9" and "e" the bytes are 233 and 101; compared as
        // signed chars the first would be -23 and order the wrong way round.
        EXPECT_EQ(a == b, c.order == 0) << c.left.size() << " " << c.right;
        EXPECT_EQ(a < b, c.order < 0) << c.left.size() << " " << c.right;
        EXPECT_EQ(a > b, c.order > 0) << c.left.size() << " " << c.right;
        // strcmp stops at the first zero byte, so it can serve as a reference only for pairs
        // without one.
        if (c.left.find('\0') == std::string::npos && c.right.find('\0') == std::string::npos) {
            const int s = std::strcmp(c.left.c_str(), c.right.c_str());
            // Only the sign of strcmp's result is defined, so it is reduced to -1, 0 or 1 first: a
            // result of 5 gives 1 - 0 = 1, and -5 gives 0 - 1 = -1.
            EXPECT_EQ((s > 0) - (s < 0), c.order) << c.left << " " << c.right;
        }
    }
}

}  // namespace
