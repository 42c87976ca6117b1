// Formulas: tokens, the loader's element lists and errors, the printed text,
// copies, memory sizes, the byte form and the named colours.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>

#include "formula/calcexpression.h"
#include "formula/equationitem.h"
#include "foundation/recordchunks.h"
#include "funclib/builtintable.h"
#include "numbers/byteform.h"
#include "platform/messaging.h"
#include "settings/optionscontainer.h"

#include "engine_fixture.h"

namespace {

using Tokens = std::vector<std::string>;
using E = EquationElementItem;

class FormulaTest : public ::testing::Test {
protected:
    void SetUp() override {
        tvtest::StartTestEngine();
        // The error list belongs to the process; earlier tests of this binary may have left entries.
        errors_.ClearErrors();
        errors_.ClearWarnings();
    }
    void TearDown() override { ShutdownEngine(); }
    const E& At(const EquationItem& f, size_t i) { return *(*f.elements->elements)[i]; }
    CalcErrorList& errors_ = EngineCalcErrors();
};

TEST(FormulaTokens, Table) {
    struct Case { const char* text; Tokens tokens; };
    const Case cases[] = {
        {"a b + 1", {"ab", "+", "1"}},
        {"x+=1", {"x", "+=", "1"}},
        {"i++ --j", {"i", "++", "--", "j"}},
        {"a<=b!=c==d>=e", {"a", "<=", "b", "!=", "c", "==", "d", ">=", "e"}},
        {"a&&b||c&d|e", {"a", "&&", "b", "||", "c", "&", "d", "|", "e"}},
        {"f(1,[2]){3}", {"f", "(", "1", ",", "[", "2", "]", ")", "{", "3", "}"}},
        {"s = \"a\\\"b(\" + t", {"s", "=", "\"a\\\"b(\"", "+", "t"}},
        {"x%=2^=3", {"x", "%=", "2", "^=", "3"}},
        {"1e5 - 2.5E-3 + 4e+2", {"1e5", "-", "2.5E-3", "+", "4e+2"}},
        {"e-1", {"e", "-", "1"}},
        {"", {}},
    };
    for (const auto& c : cases) {
        Tokens t;
        EXPECT_TRUE(EquationItem::Tokenize(c.text, t));
        EXPECT_EQ(t, c.tokens) << c.text;
    }
}

TEST_F(FormulaTest, ElementKindsAndOperators) {
    EquationItem f;
    ASSERT_TRUE(f.LoadFormula("-5 * x - y[1][i+1] + max(1, 2) + (a, b) + \"q\"", &tvtest::TestEnvironment()));
    EXPECT_TRUE(f.loaded);
    ASSERT_EQ(f.elements->Count(), 11u);
    EXPECT_EQ(At(f, 0).kind, E::KindConstant);
    EXPECT_EQ(At(f, 0).ConstantItem()->GetText(), "-5");
    EXPECT_EQ(At(f, 1).operatorCode, OpMultiply);
    EXPECT_EQ(At(f, 2).kind, E::KindVariable);
    EXPECT_EQ(At(f, 3).operatorCode, OpMinus);
    EXPECT_EQ(At(f, 4).kind, E::KindArrayElement);
    EXPECT_EQ(At(f, 4).Indexes().size(), 2u);
    // The index groups take the place of a constant: the element has none,
    // and a copy has the groups of its own.
    EXPECT_FALSE(At(f, 4).HasConstant());
    EXPECT_EQ(At(f, 4).ConstantItem(), nullptr);
    E indexCopy;
    indexCopy.CopyFrom(At(f, 4));
    ASSERT_EQ(indexCopy.Indexes().size(), 2u);
    EXPECT_NE(indexCopy.Indexes()[0].get(), At(f, 4).Indexes()[0].get());
    EXPECT_EQ(EquationItem::ElementToText(indexCopy), std::optional<std::string>("y[1][i+1]"));
    EXPECT_EQ(At(f, 6).kind, E::KindCall);
    EXPECT_EQ(At(f, 6).builtinId, 6);
    EXPECT_EQ(At(f, 6).block->Count(), 2u);
    EXPECT_EQ(At(f, 6).block->callName, std::optional<std::string>("max"));
    EXPECT_EQ(At(f, 8).kind, E::KindGroup);
    EXPECT_EQ(At(f, 8).block->Count(), 2u);
    EXPECT_EQ(At(f, 10).value->value->kind, XVariable::KindString);

    EquationItem g;
    ASSERT_TRUE(g.LoadFormula("-x + 1e5 * 2 * -3", &tvtest::TestEnvironment()));
    EXPECT_EQ(At(g, 0).negatedName, 1);
    EXPECT_EQ(At(g, 2).kind, E::KindConstant);
    EXPECT_EQ(At(g, 2).ConstantItem()->GetText(), "100000");
    EXPECT_EQ(At(g, 6).operatorCode, OpMinus);

    EquationItem neg;
    ASSERT_TRUE(neg.LoadFormula("-(a)+b", &tvtest::TestEnvironment()));
    EXPECT_EQ(At(neg, 0).negatedName, 1);
    EXPECT_EQ(At(neg, 2).negatedName, 0);

    EquationItem h;
    ASSERT_TRUE(h.LoadFormula("f\r\n\r\n+ 1\n+2", &tvtest::TestEnvironment()));
    EXPECT_EQ(*h.text, "f+ 1+2");
    EquationItem empty;
    EXPECT_TRUE(empty.LoadFormula("", &tvtest::TestEnvironment()));
    EXPECT_EQ(empty.elements->Count(), 0u);
    EquationItem s;
    ASSERT_TRUE(s.LoadFormula("\"a\\\"b\" + \"\xc3\xa9\"", &tvtest::TestEnvironment()));
    EXPECT_EQ(std::string(At(s, 0).value->value->text), "a\"b");
}

// Copies of formulas of every element kind print and evaluate as their
// sources do.
TEST_F(FormulaTest, CopiesOfEveryElementKindReadTheSame) {
    struct Case {
        const char* text;
        const char* value;
    };
    const Case cases[] = {
        {"-5 * 3 - (2 + 4) + max(1, 2)", "-19"},
        {"strlen(\"abc\") + 2 ^ 10", "1027"},
        {"((1 + 2) * (3 + 4)) % 5 + abs(-7)", "8"},
    };
    for (const Case& c : cases) {
        EquationItem f;
        ASSERT_TRUE(f.LoadFormula(c.text, &tvtest::TestEnvironment())) << c.text;
        EquationItem copy;
        copy.CopyFrom(f);
        ASSERT_TRUE(copy.elements);
        EXPECT_EQ(EquationBlock::ToText(*copy.elements), EquationBlock::ToText(*f.elements)) << c.text;
        std::unique_ptr<XVariableItem> a(tvtest::Evaluate(f));
        std::unique_ptr<XVariableItem> b(tvtest::Evaluate(copy));
        ASSERT_TRUE(a && a->value && b && b->value) << c.text;
        EXPECT_EQ(a->value->GetText(), c.value) << c.text;
        EXPECT_EQ(b->value->GetText(), c.value) << c.text;
    }
}

TEST_F(FormulaTest, LoadErrors) {
    struct Case { const char* text; int code; };
    const Case cases[] = {
        {"nofunction(1)", 1}, {"(1 + 2", 2}, {"max(1, (2)", 2}, {"(1]", 2}, {"a[1", 2},
        {"x + \xc3\xa9", 10}, {"max(1,)", 24}, {"1 +* 2", 24}, {"x =", 24}, {"1 + 2)", 2}, {"@@@", 21},
        {"1.2.3", 25}, {"sin(1)(2)", 21}, {"((((1))", 2},
    };
    for (const auto& c : cases) {
        EquationItem f;
        f.line = 9;
        EXPECT_FALSE(f.LoadFormula(c.text, &tvtest::TestEnvironment())) << c.text;
        EXPECT_EQ(f.errorCode, c.code) << c.text;
        EXPECT_FALSE(f.loaded);
    }
    EXPECT_EQ(errors_.ErrorCount(), 0);
}

TEST_F(FormulaTest, ArgumentCountErrorsGoToTheRunList) {
    EquationItem f;
    f.line = 4;
    EXPECT_FALSE(f.LoadFormula("1 + max(1)", &tvtest::TestEnvironment()));
    EXPECT_EQ(f.errorCode, 0);
    // One error: the built-in's, with its name and the count.
    auto list = errors_.Errors();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].code, 13);
    EXPECT_EQ(list[0].line, 4);
    EXPECT_EQ(list[0].name, std::optional<std::string>("max"));
    EXPECT_EQ(list[0].number, 1);
    // An earlier error of the run does not refuse later formulas with calls.
    EquationItem g;
    EXPECT_TRUE(g.LoadFormula("max(1, 2) + mid(1, 2, 3, 4)", &tvtest::TestEnvironment()));
    EXPECT_EQ(At(g, 2).block->Count(), 4u);
}

TEST_F(FormulaTest, PowerPreCheck) {
    const int32_t saved = AppOptions().ProgramMemorySizeIndex32;
    AppOptions().ProgramMemorySizeIndex32 = 0;
    auto& boxes = tv::platform::DefaultMessageBoxService();
    size_t before = boxes.Boxes().size();
    EquationItem big;
    EXPECT_FALSE(big.LoadFormula("12345678901234567890 ^ 1000000", &tvtest::TestEnvironment()));
    EXPECT_EQ(big.errorCode, 4);
    EXPECT_EQ(boxes.Boxes().size(), before + 1);
    EquationItem hugeExponent;
    EXPECT_FALSE(hugeExponent.LoadFormula("2 ^ 2e323236", &tvtest::TestEnvironment()));
    EXPECT_EQ(hugeExponent.errorCode, 4);
    EquationItem small;
    EXPECT_TRUE(small.LoadFormula("2 ^ 1000000", &tvtest::TestEnvironment()));
    EquationItem last;
    EXPECT_FALSE(last.LoadFormula("2 ^", &tvtest::TestEnvironment()));  // an operand is missing
    EXPECT_EQ(last.errorCode, 24);
    AppOptions().ProgramMemorySizeIndex32 = saved;
}

TEST_F(FormulaTest, PrintedTextLoadsBackTheSame) {
    const char* texts[] = {
        "a+max(1, 2)*(b-3)", "x=(1, 2)", "y[i+1][2]-z", "-a&&b||c&d|e", "s+\"q\\\"t\"", "sin(x)^2", "f!=3", "-(a)+b", "-max(1, 2)", "y[1,2]",
        // A zero byte of a text constant, and one before a digit.
        "s+\"a\\0b\"", "s+\"a\\0\\49\\50\"", "s+\"\\\\0\"",
    };
    for (const char* t : texts) {
        EquationItem f;
        ASSERT_TRUE(f.LoadFormula(t, &tvtest::TestEnvironment())) << t;
        std::string printed = EquationBlock::ToText(*f.elements);
        EXPECT_EQ(printed, t);
        EquationItem g;
        ASSERT_TRUE(g.LoadFormula(printed.c_str(), &tvtest::TestEnvironment()));
        EXPECT_EQ(EquationBlock::ToText(*g.elements), printed);
    }
    // The constant holds the zero byte, the digits after it and all.
    EquationItem f;
    ASSERT_TRUE(f.LoadFormula("\"a\\0\\49\\50\"", &tvtest::TestEnvironment()));
    const XVariable* constant = (*f.elements->elements)[0]->value->value;
    ASSERT_TRUE(constant && constant->kind == XVariable::KindString);
    EXPECT_EQ(constant->TextView(), std::string_view("a\0" "12", 4));
}

// Every code a load gives reads back as set, beside the loaded flag, the
// nesting and the line, and a copy of a formula value keeps them.
TEST_F(FormulaTest, LoadErrorCodesReadBack) {
    const int32_t codes[] = {CalcErrorList::kErrorNotFunction, CalcErrorList::kErrorBrackets,
                             CalcErrorList::kErrorPowerTooLarge, CalcErrorList::kErrorNonAscii,
                             CalcErrorList::kErrorUnexpected, CalcErrorList::kErrorMissingOperand,
                             CalcErrorList::kErrorBadNumber, CalcErrorList::kErrorNesting};
    for (const int32_t code : codes) {
        auto f = std::make_unique<EquationItem>();
        f->loaded = 1;
        f->nesting = 2050;
        f->line = -7;
        f->SetError(code);
        XVariable value;
        value.SetFormula(f.release());
        const XVariable copy(value);
        for (const EquationItem* g : {value.GetFormula(), copy.GetFormula()}) {
            ASSERT_NE(g, nullptr);
            EXPECT_EQ(g->errorCode, code);
            EXPECT_EQ(g->loaded, 1);
            EXPECT_EQ(g->nesting, 2050);
            EXPECT_EQ(g->line, -7);
        }
    }
    EquationItem deep;
    EXPECT_FALSE(deep.LoadFormula(std::string(300, '(') + "1" + std::string(300, ')'), &tvtest::TestEnvironment()));
    EXPECT_EQ(deep.errorCode, CalcErrorList::kErrorNesting);
    EXPECT_EQ(deep.loaded, 0);
}

TEST_F(FormulaTest, CopyAndMemorySize) {
    EquationItem empty;
    EXPECT_EQ(empty.GetMemorySize(), 88);
    empty.text = "abc";
    empty.EditRare().secondText = "de";
    EXPECT_EQ(empty.GetMemorySize(), 93);

    EquationItem f;
    ASSERT_TRUE(f.LoadFormula("x+1", &tvtest::TestEnvironment()));
    f.line = 3;
    // list 24 + 20; elements 48 each; the constant also counts its value.
    int32_t valueSize = At(f, 2).ConstantItem()->GetMemorySize();
    EXPECT_EQ(f.GetMemorySize(), 88 + 3 + 24 + 20 + 3 * 48 + valueSize);

    EquationItem g;
    g.line = 7;
    g.errorCode = 2;
    g.CopyFrom(f);
    EXPECT_EQ(g.line, 7);
    EXPECT_EQ(g.errorCode, 2);
    EXPECT_EQ(*g.text, "x+1");
    EXPECT_EQ(EquationBlock::ToText(*g.elements), "x+1");
    EXPECT_NE(g.elements.get(), f.elements.get());
}

// A loaded number constant is held as its number alone; it must read, print,
// count, copy and evaluate exactly as the general form (a value item holding
// a script value holding the number) does.
TEST_F(FormulaTest, NumberConstantHeldAloneActsAsTheGeneralForm) {
    EvalEnvironment& env = tvtest::TestEnvironment();
    for (const char* text : {"1", "-5", "2.5", "1e5", "0.1", "123456789012345678901234567890.5"}) {
        EquationItem f;
        ASSERT_TRUE(f.LoadFormula(text, &env)) << text;
        ASSERT_EQ(f.elements->Count(), 1u) << text;
        const E& alone = At(f, 0);
        ASSERT_EQ(alone.kind, E::KindConstant) << text;
        ASSERT_NE(alone.value.Number(), nullptr) << text;
        EXPECT_FALSE(alone.value) << text;

        E general;
        general.kind = E::KindConstant;
        general.value = std::make_unique<XVariableItem>();
        auto* v = new XVariable();
        v->SetNumber(*alone.value.Number());
        general.value->SetValue(v);

        EXPECT_EQ(EquationItem::ElementToText(alone), EquationItem::ElementToText(general)) << text;
        EXPECT_EQ(alone.GetMemorySize(), general.GetMemorySize()) << text;
        EXPECT_EQ(alone.ConstantItem()->GetText(), general.ConstantItem()->GetText()) << text;
        std::unique_ptr<XVariableItem> a(f.GetEquationElementItemValue(env, alone));
        std::unique_ptr<XVariableItem> b(f.GetEquationElementItemValue(env, general));
        ASSERT_TRUE(a && b) << text;
        EXPECT_EQ(a->GetText(), b->GetText()) << text;

        E copy;
        copy.CopyFrom(alone);
        ASSERT_NE(copy.value.Number(), nullptr) << text;
        EXPECT_NE(copy.value.Number(), alone.value.Number()) << text;
        EXPECT_EQ(EquationItem::ElementToText(copy), EquationItem::ElementToText(alone)) << text;
    }
}

// Small integer constants (as the loader reads them: "7.0" is the int 7)
// share one number per value; any other constant
// has its own. Evaluating formulas that assign, step and add from a shared
// constant leaves it as it was.
TEST_F(FormulaTest, SmallIntegerConstantsShareOneUnchangedNumber) {
    EvalEnvironment& env = tvtest::TestEnvironment();
    struct Case { const char* text; bool shared; };
    for (const Case& c : {Case{"7", true}, Case{"-128", true}, Case{"1023", true}, Case{"0", true},
                          Case{"-129", false}, Case{"1024", false}, Case{"7.0", true}, Case{"2.5", false},
                          Case{"4294967296", false}}) {
        EquationItem a, b;
        ASSERT_TRUE(a.LoadFormula(c.text, &env)) << c.text;
        ASSERT_TRUE(b.LoadFormula(c.text, &env)) << c.text;
        ASSERT_NE(At(a, 0).value.Number(), nullptr) << c.text;
        EXPECT_EQ(At(a, 0).value.NumberShared(), c.shared) << c.text;
        EXPECT_EQ(At(a, 0).value.Number() == At(b, 0).value.Number(), c.shared) << c.text;
        EXPECT_EQ(At(a, 0).ConstantItem()->GetText(), At(b, 0).ConstantItem()->GetText()) << c.text;
    }

    EquationItem seven;
    ASSERT_TRUE(seven.LoadFormula("7", &env));
    ASSERT_TRUE(At(seven, 0).value.NumberShared());
    for (const char* text : {"s = 7", "s += 7", "s++", "s = -s - 7", "t = 7 * 7", "s -= 7"}) {
        EquationItem f;
        ASSERT_TRUE(f.LoadFormula(text, &env)) << text;
        for (int i = 0; i < 3; ++i) f.ExecuteEquation(env);
    }
    EXPECT_EQ(At(seven, 0).ConstantItem()->GetText(), "7");
    std::unique_ptr<XVariableItem> s(seven.FindVariable(env, "s"));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->GetText(), "-59");  // each three times: 7, 28, 31, -38, -59
}

// Elements naming the same variable or function share one kept name, in
// any formula, copies included; other names are apart.
TEST_F(FormulaTest, ElementNamesAreSharedByText) {
    EvalEnvironment& env = tvtest::TestEnvironment();
    const std::string longName(100, 'q');
    EquationItem a, b;
    ASSERT_TRUE(a.LoadFormula(("x + y + " + longName).c_str(), &env));
    ASSERT_TRUE(b.LoadFormula(("x + max(y, 1) + " + longName + " + xy").c_str(), &env));
    EXPECT_EQ(*At(a, 0).name, "x");
    EXPECT_EQ(&*At(a, 0).name, &*At(b, 0).name);  // x
    const E& firstArgument = *(*At(b, 2).block->elements)[0];  // a group holding y
    EXPECT_EQ(&*At(a, 2).name, &*(*firstArgument.block->elements)[0]->name);  // y
    EXPECT_EQ(&*At(a, 4).name, &*At(b, 4).name);  // the long name
    EXPECT_EQ(*At(b, 4).name, longName);
    EXPECT_NE(&*At(a, 0).name, &*At(b, 6).name);  // x, xy
    EXPECT_EQ(*At(b, 6).name, "xy");
    E copy;
    copy.CopyFrom(At(a, 0));
    EXPECT_EQ(&*copy.name, &*At(a, 0).name);
    EXPECT_EQ(EquationBlock::ToText(*b.elements), "x+max(y, 1)+" + longName + "+xy");
}

// An element's name and its constant share one word: each kind reads the
// one it has and nothing of the other, when loaded, in a copy, and after
// the list's growth has moved its elements (a long formula).
TEST_F(FormulaTest, ElementNamesAndConstantsReadApart) {
    std::string text = "-5 * x - y[1][i+1] + max(1, 2) + (a, b) + \"q\"";
    for (int i = 0; i < 40; ++i) text += " + z[" + std::to_string(i) + "]";
    EquationItem f;
    ASSERT_TRUE(f.LoadFormula(text.c_str(), &tvtest::TestEnvironment()));
    struct Case { size_t at; int16_t kind; const char* name; bool constant; size_t indexes; };
    const Case cases[] = {
        {0, E::KindConstant, nullptr, true, 0},   {1, E::KindOperator, nullptr, false, 0},
        {2, E::KindVariable, "x", false, 0},      {4, E::KindArrayElement, "y", false, 2},
        {6, E::KindCall, "max", false, 0},        {8, E::KindGroup, nullptr, false, 0},
        {10, E::KindConstant, nullptr, true, 0},  {12, E::KindArrayElement, "z", false, 1},
        {90, E::KindArrayElement, "z", false, 1},
    };
    ASSERT_EQ(f.elements->Count(), 91u);
    for (const Case& c : cases) {
        E copy;
        copy.CopyFrom(At(f, c.at));
        for (const E* e : {&At(f, c.at), static_cast<const E*>(&copy)}) {
            EXPECT_EQ(e->kind, c.kind) << c.at;
            EXPECT_EQ(e->name.value_or("-"), c.name ? c.name : "-") << c.at;
            EXPECT_EQ(e->HasConstant(), c.constant) << c.at;
            EXPECT_EQ(e->Indexes().size(), c.indexes) << c.at;
        }
    }
    EXPECT_EQ(EquationBlock::ToText(*f.elements), "-5*x-y[1][i+1]+max(1, 2)+(a, b)+\"q\"" +
                                                      [] {
                                                          std::string tail;
                                                          for (int i = 0; i < 40; ++i)
                                                              tail += "+z[" + std::to_string(i) + "]";
                                                          return tail;
                                                      }());
}

// A call's or group's block shares the element's word with its name: each
// kind reads its block, a call its name (kept by its block), when loaded,
// in a copy, moved, and after the list's growth has moved its elements.
TEST_F(FormulaTest, ElementBlocksAndCallNamesReadApart) {
    std::string text = "max(x, 2) + (a + 1) * min(y, 4) + z[3] + f";
    for (int i = 0; i < 40; ++i) text += " + abs(" + std::to_string(i) + ")";
    EquationItem f;
    ASSERT_TRUE(f.LoadFormula(text.c_str(), &tvtest::TestEnvironment()));
    struct Case { size_t at; int16_t kind; const char* name; int count; };  // count -1: no block
    const Case cases[] = {
        {0, E::KindCall, "max", 2},           {1, E::KindOperator, nullptr, -1}, {2, E::KindGroup, nullptr, 1},
        {4, E::KindCall, "min", 2},           {6, E::KindArrayElement, "z", -1}, {8, E::KindVariable, "f", -1},
        {10, E::KindCall, "abs", 1},          {88, E::KindCall, "abs", 1},
    };
    ASSERT_EQ(f.elements->Count(), 89u);
    for (const Case& c : cases) {
        E copy;
        copy.CopyFrom(At(f, c.at));
        E copied;
        copied.CopyFrom(copy);
        E moved(std::move(copied));
        for (const E* e : {&At(f, c.at), static_cast<const E*>(&copy), static_cast<const E*>(&moved)}) {
            EXPECT_EQ(e->kind, c.kind) << c.at;
            EXPECT_EQ(e->name.value_or("-"), c.name ? c.name : "-") << c.at;
            EXPECT_EQ(e->block ? static_cast<int>(e->block->Count()) : -1, c.count) << c.at;
            if (c.kind == E::KindCall || c.kind == E::KindGroup) EXPECT_EQ(e->block.OfCallOrGroup(), e->block.get());
            if (c.kind == E::KindCall) EXPECT_EQ(e->block->callName.value_or("-"), c.name) << c.at;
            EXPECT_FALSE(e->HasConstant()) << c.at;
        }
    }
    // Inside a call's block: its groups, each with its lone element.
    const EquationBlock& args = *At(f, 0).block;
    EXPECT_EQ(args.callName.value_or("-"), "max");
    EXPECT_EQ((*args.elements)[0]->block->Count(), 1u);
    EXPECT_EQ((*(*args.elements)[0]->block->elements)[0]->name.value_or("-"), "x");
    EXPECT_TRUE((*(*args.elements)[1]->block->elements)[0]->HasConstant());
    // An array element's index groups stay apart from any block.
    ASSERT_EQ(At(f, 6).Indexes().size(), 1u);
    EXPECT_FALSE(At(f, 6).block);
    EXPECT_EQ(EquationBlock::ToText(*At(f, 6).Indexes()[0]->block), "3");
}

// A call named before its block is given keeps the name through the
// block's coming and going.
TEST_F(FormulaTest, CallNameOutlivesItsBlock) {
    // action: 0 none, 1 a new block, 2 shared by a copy, 3 reset
    struct Step { int action; const char* name; const char* callName; long holders; };
    const Step steps[] = {{0, "max", nullptr, 0}, {1, "max", "max", 1}, {2, "max", "max", 2}, {3, "max", nullptr, 0}};
    E call;
    call.kind = E::KindCall;
    call.name = "max";
    E other;
    for (const Step& s : steps) {
        if (s.action == 1) call.block = std::make_unique<EquationBlock>();
        if (s.action == 2) other.CopyFrom(call);
        if (s.action == 3) call.block.reset();
        EXPECT_EQ(call.name.value_or("-"), s.name) << s.action;
        EXPECT_EQ(call.block ? call.block->callName.value_or("-") : "-", s.callName ? s.callName : "-") << s.action;
        EXPECT_EQ(call.block.use_count(), s.holders) << s.action;
    }
    EXPECT_EQ(other.name.value_or("-"), "max");
    EXPECT_EQ(other.block.use_count(), 1);
}

// A formula keeps its text in a run of its own: carved right after the
// formula while a parse carves, a block of its own otherwise, for short
// texts and texts past the room's largest record alike. Formulas loaded one
// after another keep their texts, copies and byte forms as written.
TEST_F(FormulaTest, TextsKeptInRunsOfTheirOwn) {
    const std::string longSum = [] {
        std::string s = "x";
        while (s.size() < 3000) s += " + 1";
        return s;
    }();
    const std::string texts[] = {"x", "x = x + 1", std::string(1000, 'a'), "b" + std::string(1100, 'c'), longSum,
                                 "s = \"a;b\" + \"\""};
    for (bool inRoom : {true, false}) {
        std::vector<std::unique_ptr<EquationItem>> loaded;
        {
            std::optional<tv::foundation::RecordChunks::Scope> room;
            if (inRoom) room.emplace();
            for (const std::string& text : texts) {
                loaded.push_back(std::make_unique<EquationItem>());
                ASSERT_TRUE(loaded.back()->LoadFormula(text, &tvtest::TestEnvironment())) << text.substr(0, 20);
            }
        }
        for (size_t i = 0; i < loaded.size(); ++i) {
            const EquationItem& f = *loaded[i];
            const std::string& text = texts[i];
            ASSERT_TRUE(f.text) << i;
            EXPECT_EQ(std::string(*f.text), text) << inRoom << " " << i;
            EXPECT_EQ(std::strlen(f.text->c_str()), text.size()) << i;
            EquationItem copy;
            copy.CopyFrom(f);
            EXPECT_EQ(copy.text, std::optional<std::string>(text)) << i;
            int32_t length = 0;
            std::unique_ptr<uint8_t[]> bytes(f.Serialize(&length));
            ASSERT_EQ(length, f.GetSerializedSize()) << i;
            EquationItem read;
            int32_t consumed = 0;
            ASSERT_TRUE(read.Deserialize(bytes.get(), static_cast<size_t>(length), &consumed)) << i;
            EXPECT_EQ(consumed, length) << i;
            EXPECT_EQ(read.text, std::optional<std::string>(text)) << i;
            EXPECT_EQ(EquationBlock::ToText(*read.elements), EquationBlock::ToText(*f.elements)) << i;
        }
    }
}

// Copies of a call or group element share its block; substituting a
// variable in one copy gives that copy a block of its own and leaves the
// other as it was; the last holder to go releases the block.
TEST_F(FormulaTest, CopiesShareBlocksUntilOneIsChanged) {
    EquationItem f;
    ASSERT_TRUE(f.LoadFormula("2 * (x + 1) + max(x, 3)", &tvtest::TestEnvironment()));
    EquationItem g;
    g.CopyFrom(f);
    for (size_t i : {2u, 4u}) {
        EXPECT_EQ(At(f, i).block.get(), At(g, i).block.get()) << i;
        EXPECT_EQ(At(f, i).block.use_count(), 2) << i;
    }
    XNumber five;
    five = 5;
    ASSERT_TRUE(EquationBlock::SubstituteVariable(*g.elements, "x", five));
    EXPECT_EQ(EquationBlock::ToText(*g.elements), "2*(5+1)+max(5, 3)");
    EXPECT_EQ(EquationBlock::ToText(*f.elements), "2*(x+1)+max(x, 3)");
    for (size_t i : {2u, 4u}) {
        EXPECT_NE(At(f, i).block.get(), At(g, i).block.get()) << i;
        EXPECT_EQ(At(f, i).block.use_count(), 1) << i;
    }
    {
        E copy;
        copy.CopyFrom(At(f, 2));
        EXPECT_EQ(At(f, 2).block.use_count(), 2);
    }
    EXPECT_EQ(At(f, 2).block.use_count(), 1);
}

TEST_F(FormulaTest, ByteForm) {
    EquationItem f;
    ASSERT_TRUE(f.LoadFormula("a+b", &tvtest::TestEnvironment()));
    int32_t length = 0;
    std::unique_ptr<uint8_t[]> bytes(f.Serialize(&length));
    ASSERT_EQ(length, 8);
    EXPECT_EQ(f.GetSerializedSize(), 8);
    const uint8_t expect[10] = {3, 2, 3, 0, 'a', '+', 'b', 0, 0, 0};
    EXPECT_EQ(std::memcmp(bytes.get(), expect, 10), 0);
    EquationItem r;
    int32_t consumed = 0;
    ASSERT_TRUE(r.Deserialize(bytes.get(), static_cast<size_t>(length), &consumed));
    EXPECT_EQ(consumed, 8);
    EXPECT_TRUE(r.loaded);
    EXPECT_EQ(EquationBlock::ToText(*r.elements), "a+b");

    EquationItem none;
    std::unique_ptr<uint8_t[]> zero(none.Serialize(&length));
    ASSERT_EQ(length, 2);
    EquationItem n2;
    ASSERT_TRUE(n2.Deserialize(zero.get(), 2, &consumed));
    EXPECT_EQ(consumed, 2);
    EXPECT_FALSE(n2.text.has_value());
    EXPECT_FALSE(n2.loaded);

    EquationItem longText;
    longText.text = std::string(256, 'x');
    longText.EditRare().secondText = "s";
    std::unique_ptr<uint8_t[]> lb(longText.Serialize(&length));
    EXPECT_EQ(lb[0], 4);
    EXPECT_EQ(lb[1], 3);
    EXPECT_EQ(lb[2], 0);
    EXPECT_EQ(lb[3], 1);
    EXPECT_EQ(lb[4], 0);
    EquationItem lr;
    ASSERT_TRUE(lr.Deserialize(lb.get(), static_cast<size_t>(length), &consumed));
    EXPECT_EQ(consumed, length);
    EXPECT_EQ(lr.Rare().secondText, std::optional<std::string>("s"));

    // Every cut of the form is refused, never read past.
    for (int32_t cut = 0; cut < 8; ++cut) {
        std::vector<uint8_t> part(bytes.get(), bytes.get() + cut);
        EquationItem c;
        EXPECT_FALSE(c.Deserialize(part.data(), part.size(), &consumed)) << cut;
    }
    const uint8_t badCode[] = {7, 2, 3, 0, 'a'};
    EquationItem bad;
    EXPECT_FALSE(bad.Deserialize(badCode, sizeof badCode, &consumed));
    const uint8_t notLoading[] = {3, 2, 2, 0, '(', '(', 0};
    EquationItem nl;
    EXPECT_FALSE(nl.Deserialize(notLoading, sizeof notLoading, &consumed));
    EXPECT_EQ(nl.errorCode, 2);
}

TEST_F(FormulaTest, FormulaInsideAValue) {
    RegisterFormulaHooks();
    auto* f = new EquationItem();
    ASSERT_TRUE(f->LoadFormula("x*2", &tvtest::TestEnvironment()));
    XVariable v;
    v.SetFormula(f);
    int32_t length = 0;
    std::unique_ptr<uint8_t[]> bytes(v.WriteBytes(&length));
    ASSERT_TRUE(bytes);
    XVariable back;
    int32_t consumed = 0;
    ASSERT_TRUE(back.ReadBytes(bytes.get(), static_cast<size_t>(length), &consumed));
    ASSERT_NE(back.GetFormula(), nullptr);
    EXPECT_EQ(EquationBlock::ToText(*back.GetFormula()->elements), "x*2");
    XVariable copy(v);
    EXPECT_EQ(*copy.GetFormula()->text, "x*2");
}

std::string g_debugText;

TEST_F(FormulaTest, DebuggerOutputOfTheLoader) {
    g_debugText.clear();
    SetFormulaDebugWriter([](const std::string& t) { g_debugText += t; });
    EquationItem f;
    ASSERT_TRUE(f.LoadFormula("a + max(1,\n2)", &tvtest::TestEnvironment()));
    SetFormulaDebugWriter(nullptr);
    EXPECT_EQ(g_debugText, "to load formula: a + max(1,2)\r\na@+@max@(@1@,@2@)@\r\nloaded formula: a+max(1, 2)\r\n");
}

TEST(NamedColors, ByName) {
    struct Case { const char* name; bool found; int32_t value; };
    const Case cases[] = {
        {"color_Black", true, 0},          {"color_White", true, 16777215},
        {"color_AlizarinCrimson", true, 3548899}, {"color_Zinnwaldite", true, 235 + 256 * 194 + 65536 * 175},
        {"color_Red", true, 255},          {"color_black", false, 0},
        {"Black", false, 0},               {"color_", false, 0},
    };
    for (const auto& c : cases) {
        bool found = !c.found;
        EXPECT_EQ(EquationItem::ColorByName(c.name, found), c.value) << c.name;
        EXPECT_EQ(found, c.found) << c.name;
    }
}

}  // namespace
