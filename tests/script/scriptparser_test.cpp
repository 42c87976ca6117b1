// The script parser: statement trees of the main program, functions and
// included files; comments; whole-word keywords; parse errors with lines;
// includes of temporary files.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "engine_fixture.h"
#include "formula/calcexpression.h"
#include "formula/equationitem.h"
#include "foundation/recordchunks.h"
#include "funclib/builtintable.h"
#include "script/scriptlibrary.h"
#include "script/scriptrun.h"
#include "test_support.h"

namespace {

using Items = std::span<const std::unique_ptr<ScriptItem>>;

class ParserTest : public ::testing::Test {
protected:
    void SetUp() override { tvtest::StartTestEngine(); }
    void TearDown() override {
        lib_.FreeScript();
        ShutdownEngine();
    }
    bool Parse(const std::string& text) {
        lib_.FreeScript(&tvtest::TestEnvironment());
        errors_.ClearErrors();
        return lib_.Open(tvtest::TestEnvironment(), text, static_cast<int32_t>(text.size()), nullptr);
    }
    Items Main() const { return lib_.mainProgram.body; }
    static std::string Text(const EquationItem* f) { return f && f->text ? *f->text : std::string("<none>"); }
    static KeyWord Key(const ScriptItem& s) { return s.Parts().keywords.empty() ? KeyNone : s.Parts().keywords[0]; }
    // A compact picture of a list: formulas by their text, keyword
    // statements by keyword, formulas and children.
    static std::string Tree(Items items) {
        std::string out;
        for (const auto& s : items) {
            if (!out.empty()) out += ' ';
            if (s->kind == ScriptItem::KindFormula) {
                out += Text(s->formula.get());
                continue;
            }
            static const char* names[] = {"", "break", "case", "do", "for", "while", "if", "else",
                                          "switch", "default", "return", "continue", "function", "include"};
            for (size_t k = 0; k < s->Parts().keywords.size(); ++k) {
                if (k) out += '-';
                out += names[s->Parts().keywords[k]];
            }
            for (const auto& f : s->Parts().keywordFormulas) {
                out += '(';
                out += Text(f.get());
                out += ')';
            }
            if (!s->Parts().children.empty()) {
                out += '{';
                out += Tree(s->Parts().children);
                out += '}';
            }
        }
        return out;
    }
    std::vector<std::pair<int32_t, int32_t>> ErrorCodesAndLines() const {
        std::vector<std::pair<int32_t, int32_t>> out;
        for (const auto& e : errors_.Errors()) out.emplace_back(e.code, e.line);
        return out;
    }

    CalcErrorList& errors_ = EngineCalcErrors();
    ScriptLibrary& lib_ = EnsureScriptLibrary();
};

TEST_F(ParserTest, StatementTrees) {
    struct Case {
        const char* text;
        const char* tree;
    };
    const Case cases[] = {
        {"", ""},
        {"\n\n\n", ""},
        {"x=1; y=2;", "x=1 y=2"},
        // A formula broken after an operator is one formula without blanks.
        {"x = 1 +\n   2;", "x=1+2"},
        {"s = \"a b\\\" c\";", "s=\"a b\\\" c\""},
        {"if (a > 1) x = 1; y = 2;", "if(a > 1){x=1} y=2"},
        {"if (a) break; y=2;", "if(a){break} y=2"},
        {"if (a) return 5; y=2;", "if(a){return(5)} y=2"},
        {"if (a) { x=1; y=2; } z=3;", "if(a){x=1 y=2} z=3"},
        {"if (a) x=1; else if (b) x=2; else x=3;", "if(a){x=1} else-if(b){x=2} else{x=3}"},
        {"if (a) x=1; else if(b) x=2;", "if(a){x=1} else-if(b){x=2}"},
        {"do { x = x + 1; } while (x < 3); y=1;", "do(x < 3){x=x+1} y=1"},
        {"do x=x+1; while (x<3); y=1;", "do(x<3){x=x+1} y=1"},
        {"do { while (a) { x=1; } } while (b);", "do(b){while(a){x=1}}"},
        {"do { { x=1; } y=2; } while (c);", "do(c){x=1 y=2}"},
        {"while (a) if (b) x=1; y=2;", "while(a){if(b){x=1}} y=2"},
        {"while (a);", "while(a)"},
        {"for (i=0; i<3; i++) s=s+i;", "for(i=0)(i<3)(i++){s=s+i}"},
        {"for (;;) { break; }", "for()()(){break}"},
        {"for (s=\";\"; i<strlen(\")\"); i++) x=1;", "for(s=\";\")(i<strlen(\")\"))(i++){x=1}"},
        {"case (1): default : x=1;", "case((1)) default x=1"},
        {"switch(x) { case 1: y=1; break; case 2: default: y=2; }",
         "switch(x){case(1) y=1 break case(2) default y=2}"},
        {"switch( x ) {}", "switch(x)"},
        {"switch ( x ) {}", "switch(x)"},
        {"if (abs(x) > 2) y = 1;", "if(abs(x) > 2){y=1}"},
        {"if (strlen(\"a)b\") == 3) y=1;", "if(strlen(\"a)b\") == 3){y=1}"},
        {"return;", "return"},
        {"continue;", "continue"},
        {"{ x=1; } y=2;", "x=1 y=2"},
        {"if (a) { x++;} y=1;", "if(a){x++} y=1"},
        {"m = {1, 2};", "m={1,2}"},
        // Keywords are whole words.
        {"done=1; format=2; iffy=3; returned=4; elsewhere=5; do_it=6;",
         "done=1 format=2 iffy=3 returned=4 elsewhere=5 do_it=6"},
        // Comments.
        {"x=1; // y=2;\n/* z=3;\n w=4; */ v=5;", "x=1 v=5"},
        {"x=1; /* a /* b */ y=2;", "x=1 y=2"},
        {"x = 1 + // the rest\n 2;", "x=1+2"},
        {"s = \"a // b\"; t = \" /* c */\";", "s=\"a // b\" t=\" /* c */\""},
        {"//only a comment", ""},
        {"x=1;\r\ny=2;\r\n", "x=1 y=2"},
        // Every carriage return at a line's end goes, the last line's too.
        {"x=1;\r\r\ny = 1 +\r\n 2;\r", "x=1 y=1+2"},
        {"if (a)\r\n{\r\n x=1;\r\n}", "if(a){x=1}"},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(Parse(c.text)) << c.text;
        EXPECT_EQ(Tree(Main()), c.tree) << c.text;
        EXPECT_TRUE(ErrorCodesAndLines().empty()) << c.text;
    }
}

TEST_F(ParserTest, LinesCountEveryLine) {
    ASSERT_TRUE(Parse("x=1; y=2;\n\n\nif (a)\n{\n z = 1 +\n 2;\n}\ns = \"a\nb\";\nt=1;"));
    ASSERT_EQ(Main().size(), 5u);
    EXPECT_EQ(Main()[0]->line, 0);
    EXPECT_EQ(Main()[1]->line, 0);
    EXPECT_EQ(Main()[2]->line, 3);
    EXPECT_EQ(Main()[2]->Parts().children[0]->line, 6);
    EXPECT_EQ(Main()[2]->Parts().children[0]->formula->line, 6);
    // A literal running over a line keeps LF CR where the line broke.
    EXPECT_EQ(Main()[3]->line, 9);
    EXPECT_EQ(Text(Main()[3]->formula.get()), "s=\"a\rb\"");
    EXPECT_EQ(Main()[4]->line, 10);
    // The statement text runs from its first character through its last;
    // formula statements have none.
    EXPECT_EQ(Main()[2]->Parts().text, std::optional<std::string>("if (a)"));
    EXPECT_FALSE(Main()[0]->Parts().text);
    ASSERT_TRUE(Parse("x=1; while (b) y=2;"));
    EXPECT_EQ(Main()[1]->Parts().text, std::optional<std::string>("while (b)"));
    ASSERT_TRUE(Parse("x=1; for (i=0; i<2; i++) { break; } return 1 ;"));
    EXPECT_EQ(Main()[1]->Parts().text, std::optional<std::string>("for (i=0; i<2; i++)"));
    EXPECT_EQ(Main()[1]->Parts().children[0]->Parts().text, std::optional<std::string>("break;"));
    EXPECT_EQ(Main()[2]->Parts().text, std::optional<std::string>("return 1 ;"));
    // Formula statements, inside blocks too, hold no keyword parts at all.
    EXPECT_FALSE(Main()[0]->keyword);
    ASSERT_TRUE(Parse("while (b) { y=2; z=3; }"));
    int formulas = 0;
    for (const auto& statement : Main()[0]->Parts().children) {
        if (statement->kind != ScriptItem::KindFormula) continue;
        ++formulas;
        EXPECT_FALSE(statement->keyword);
    }
    EXPECT_EQ(formulas, 2);
}

TEST_F(ParserTest, BlockFieldsAndBracePositions) {
    ASSERT_TRUE(Parse("while (a) {\n { x=1; }\n}"));
    ASSERT_EQ(Main().size(), 1u);
    const ScriptItem& w = *Main()[0];
    EXPECT_EQ(w.kind, ScriptItem::KindKeyword);
    EXPECT_EQ(w.Parts().blockOpened, 1);
    // Records: while 0, { 1, { 2, x=1 3, ; 4, } 5, } 6.
    EXPECT_EQ(w.Parts().openBracePosition, 1);
    EXPECT_EQ(w.Parts().closeBracePosition, 6);
    EXPECT_EQ(w.Parts().bracesOpened, 1);
    EXPECT_EQ(w.Parts().bracesClosed, 1);
    ASSERT_TRUE(Parse("do { x=1; } while (x);"));
    EXPECT_EQ(Main()[0]->Parts().doBlockClosed, 1);
}

TEST_F(ParserTest, FunctionsAndParameters) {
    ASSERT_TRUE(Parse("function add(number a, string s,object o) {\n if (a) { return a; }\n}\n"
                      "function none() { }\nx = add(1, \"t\", 2);"));
    ASSERT_EQ(lib_.functions.size(), 2u);
    const ScriptFunc& f = *lib_.functions[0];
    EXPECT_EQ(*f.name, "add");
    ASSERT_EQ(f.parameters.Count(), 3);
    EXPECT_STREQ(f.parameters.ItemAt(0)->name, "a");
    EXPECT_STREQ(f.parameters.ItemAt(1)->name, "s");
    EXPECT_STREQ(f.parameters.ItemAt(2)->name, "o");
    EXPECT_EQ(f.parameterTypes, (std::vector<int32_t>{ParamNumber, ParamString, ParamObject}));
    EXPECT_EQ(Tree(f.body), "if(a){return(a)}");
    EXPECT_EQ(f.body[0]->Parts().keywordFormulas[0]->activeFunction, &f);
    EXPECT_EQ(lib_.functions[1]->parameters.Count(), 0);
    EXPECT_TRUE(lib_.functions[1]->body.empty());
    // The statement after the definitions belongs to the main program and
    // records the function it calls.
    ASSERT_EQ(Main().size(), 1u);
    EXPECT_EQ(Main()[0]->formula->activeFunction, nullptr);
    ASSERT_NE(Main()[0]->formula->Rare().calledFunctions, nullptr);
    EXPECT_EQ(*Main()[0]->formula->Rare().calledFunctions, std::vector<FunctionFrame*>{lib_.functions[0].get()});

    // Recursion: the function is known inside its own body.
    ASSERT_TRUE(Parse("function fact(number n) { if (n < 2) return 1; return n * fact(n - 1); }\ny = fact(5);"));
    EXPECT_EQ(Tree(lib_.functions[0]->body), "if(n < 2){return(1)} return(n * fact(n - 1))");

    // A wrong type word: error 3, reported at once.
    EXPECT_FALSE(Parse("x=1;\nfunction f(number a, integer b) { }"));
    EXPECT_FALSE(Parse("function f(number) { }"));
}

TEST_F(ParserTest, ErrorsCarryTheirLines) {
    struct Case {
        const char* text;
        int32_t code;
        int32_t line;
    };
    const Case cases[] = {
        {"x=1;\nelse { y=1; }", 34, 1},
        {"if (a) { else x=1; }", 34, 0},
        {"x=1;\nif x > 1;", 26, 1},
        {"if (a;\nx=1;", 26, 0},
        {"if () x=1;", 26, 0},
        {"while (a) x=1;\nfor (i=0; i<3) x=1;", 26, 1},
        {"\nswitch x { }", 26, 1},
        {"case 1 x=1;", 26, 0},
        {"default x=1;", 26, 0},
        {"break x;", 26, 0},
        {"x=1;\nreturn x", 18, 1},
        {"function (number a) { }", 26, 0},
        {"function f number a { }", 26, 0},
        {"function f(number a) x=1;", 23, 0},
        {"function f() { function g() { } }", 26, 0},
        {"if (a) { function g() { } }", 26, 0},
        {"include(\"a.tvnscr\")", 18, 0},
        {"include a.tvnscr;", 26, 0},
        {"include(\"\");", 33, 0},
        {"do { x=1; }\ny=2;", 22, 0},
        {"\ndo { x=1; }", 22, 1},
        {"do x=1; y=2;", 22, 0},
        {"x = 1\n}", 18, 1},
        {"x = 1", 18, 0},
        {"x = 1\ny = 2;", 18, 0},
        {"label: x=1;", 21, 0},
        {"if (a) }", 35, 0},
        {"s = \"open\n", 16, 0},
        {"x=1;\nif (a) {\n y=1;", 19, 1},
        {"x=1;\n}", 20, 1},
        {"x=1;\n/* open\ny=2;", 17, 1},
        {"function f() {\n x=1;", 19, 0},
        // An error of the reading comes before one of the blocks met earlier.
        {"}\nx = 1", 18, 1},
        {"else x=1;\ns = \"open\n", 16, 1},
        {"do { x=1; }\ny=2;\nif x;", 26, 2},
        {"if (a) }\nx=1;\ny = 2\nz = 3;", 18, 2},
        {"x=1;\n{ y=2; }\nwhile (1) { z=3; }\nw = 4", 18, 3},
        {"}\nx=1;\ny=2;", 20, 0},
        {"x=1;\ny=2;\nelse z=3;\nw=4;", 34, 2},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(Parse(c.text)) << c.text;
        const auto errors = ErrorCodesAndLines();
        ASSERT_EQ(errors.size(), 1u) << c.text;
        EXPECT_EQ(errors[0].first, c.code) << c.text;
        EXPECT_EQ(errors[0].second, c.line) << c.text;
    }
}

// Statements are built as the text is read (an error of the blocks met
// early is reported only when the whole text read without one: see the
// table above); a text that does not read keeps none of the statements
// read before its error, and one whose blocks fail keeps those made before
// the failing one, as they were made.
TEST_F(ParserTest, AFailedTextKeepsOnlyWhatItsBlocksMade) {
    EXPECT_FALSE(Parse("x=1;\nif (a) { y=2; }\nz=3"));
    EXPECT_TRUE(Main().empty());
    EXPECT_FALSE(Parse("function f() { x=1; }\ny=2;\nz=3"));
    EXPECT_TRUE(Main().empty());
    ASSERT_EQ(lib_.functions.size(), 1u);
    EXPECT_TRUE(lib_.functions[0]->body.empty());
    EXPECT_FALSE(Parse("x=1;\ny=2;\nelse z=3;\nw=4;"));
    EXPECT_EQ(Tree(Main()), "x=1 y=2");
}

TEST_F(ParserTest, FormulaErrorsFailTheParse) {
    // An unknown function: the loader's code 1, reported at once.
    std::vector<std::string> report;
    errors_.SetReportWriter([&](const std::string& line) { report.push_back(line); });
    EXPECT_FALSE(Parse("x=1;\ny = nosuch(1);"));
    ASSERT_EQ(report.size(), 1u);
    // The second line, named as the editor's gutter numbers it.
    EXPECT_NE(report[0].find(" 2 "), std::string::npos) << report[0];
    // A function called before its definition is not known yet.
    EXPECT_FALSE(Parse("y = later(1);\nfunction later(number a) { return a; }"));
    // A wrong argument count of a built-in: in the run's list.
    EXPECT_FALSE(Parse("if (sin(1, 2) > 0) x=1;"));
    EXPECT_FALSE(ErrorCodesAndLines().empty());
}

TEST_F(ParserTest, EscapesInKeywordParts) {
    // Outside quoted texts a backslash with digits is one character (the
    // code modulo 256, any number of digits); quoted texts keep theirs.
    ASSERT_TRUE(Parse("if (x == \\65) y=1;"));
    EXPECT_EQ(Text(Main()[0]->Parts().keywordFormulas[0].get()), "x == A");
    ASSERT_TRUE(Parse("if (x == \\000000000321) y=1;"));
    EXPECT_EQ(Text(Main()[0]->Parts().keywordFormulas[0].get()), "x == A");
    ASSERT_TRUE(Parse("if (s == \"\\65\\\"\") y=1;"));
    EXPECT_EQ(Text(Main()[0]->Parts().keywordFormulas[0].get()), "s == \"\\65\\\"\"");
}

TEST_F(ParserTest, NoLengthLimits) {
    std::string sum = "x = 0";
    for (int i = 0; i < 9000; ++i) sum += " + 1";
    std::string cond = "1";
    for (int i = 0; i < 200; ++i) cond += " + 1";
    std::string longName(400, 'v');
    std::string text = sum;
    for (const std::string& piece : {std::string(";\nif (("), cond, std::string(") > 0) { "), longName,
                                     std::string(" = 1; }\nfunction f(number "), longName, std::string(") { return "),
                                     longName, std::string("; }")})
        text += piece;
    ASSERT_TRUE(Parse(text));
    ASSERT_EQ(Main().size(), 2u);
    std::string joined = sum;
    joined.erase(std::remove(joined.begin(), joined.end(), ' '), joined.end());
    EXPECT_EQ(Text(Main()[0]->formula.get()), joined);  // the blanks are gone
    std::string condition = "(";
    condition += cond;
    condition += ") > 0";
    EXPECT_EQ(Text(Main()[1]->Parts().keywordFormulas[0].get()), condition);
    EXPECT_STREQ(lib_.functions[0]->parameters.ItemAt(0)->name, longName.c_str());
}

// The formulas and element lists a parse keeps are carved side by side
// (foundation/recordchunks.h), while formulas made elsewhere and copies are
// blocks of their own; both kinds read and run the same.
TEST_F(ParserTest, ParsedFormulasShareTheParsesRoom) {
    ASSERT_TRUE(Parse("a = 1;\nb = a + (2 * 3);\nif (a > 0) { c = max(a, 2) + b; }\n"));
    ASSERT_EQ(Main().size(), 3u);
    const EquationItem* parsed[] = {Main()[0]->formula.get(), Main()[1]->formula.get(),
                                    Main()[2]->Parts().keywordFormulas[0].get(),
                                    Main()[2]->Parts().children[0]->formula.get()};
    for (const EquationItem* f : parsed) {
        ASSERT_NE(f, nullptr);
        EXPECT_TRUE(tv::foundation::RecordChunks::Holds(f)) << Text(f);
        ASSERT_TRUE(f->elements && f->elements->elements);
        EXPECT_TRUE(tv::foundation::RecordChunks::Holds((*f->elements->elements)[0])) << Text(f);
        auto copy = std::make_unique<EquationItem>();
        copy->CopyFrom(*f);
        EXPECT_FALSE(tv::foundation::RecordChunks::Holds(copy.get())) << Text(f);
        EXPECT_EQ(EquationBlock::ToText(*copy->elements), EquationBlock::ToText(*f->elements));
    }
    ASSERT_TRUE(lib_.Start(tvtest::TestEnvironment(), nullptr));
    std::unique_ptr<XVariable> c(tvtest::TestEnvironment().Globals().FindVariable("c"));
    ASSERT_TRUE(c && c->number);
    EXPECT_EQ(c->number->GetInt(), 9);
}

// The statements of a parse and their keyword parts are carved beside its
// formulas; a copy is a block of its own, and either kind goes back where it came from.
TEST_F(ParserTest, ParsedStatementsShareTheParsesRoom) {
    ASSERT_TRUE(Parse("a = 1;\nwhile (a < 3) { a = a + 1; }\ndo { a = a - 1; } while (a > 0);\nb = a;\n"));
    ASSERT_EQ(Tree(Main()), "a=1 while(a < 3){a=a+1} do(a > 0){a=a-1} b=a");
    std::vector<const ScriptItem*> parsed;
    for (const auto& s : Main()) {
        parsed.push_back(s.get());
        for (const auto& child : s->Parts().children) parsed.push_back(child.get());
    }
    ASSERT_EQ(parsed.size(), 6u);
    for (const ScriptItem* s : parsed) {
        EXPECT_TRUE(tv::foundation::RecordChunks::Holds(s)) << s->line;
        if (s->keyword) EXPECT_TRUE(tv::foundation::RecordChunks::Holds(s->keyword.get())) << s->line;
        auto copy = std::make_unique<ScriptItem>();
        copy->CopyFrom(*s);
        EXPECT_FALSE(tv::foundation::RecordChunks::Holds(copy.get())) << s->line;
        if (copy->keyword) EXPECT_FALSE(tv::foundation::RecordChunks::Holds(copy->keyword.get())) << s->line;
        EXPECT_EQ(copy->line, s->line);
        EXPECT_EQ(copy->kind, s->kind);
        EXPECT_EQ(copy->Parts().children.size(), s->Parts().children.size());
    }
    ASSERT_TRUE(lib_.Start(tvtest::TestEnvironment(), nullptr));
    std::unique_ptr<XVariable> b(tvtest::TestEnvironment().Globals().FindVariable("b"));
    ASSERT_TRUE(b && b->number);
    EXPECT_EQ(b->number->GetInt(), 0);
}

// Many statements on one line, many lines and a long formula parse and run
// as short scripts do; an error after them keeps its line.
TEST_F(ParserTest, ManyStatementsAndLongLinesRunRight) {
    constexpr int kCount = 3000;
    std::string oneLine = "x = 0;";
    std::string lines = "x = 0;\n";
    std::string formula = "x = 0";
    for (int i = 0; i < kCount; ++i) {
        oneLine += " x = x + 1;";
        lines += "x = x + 1;\n";
        formula += i % 2 ? " + max(1, (2 - 1))" : " + 1";
    }
    formula += ";";
    struct Case {
        std::string text;
        int32_t errorLine;  // of "y = 1" (no semicolon) added at the end
    };
    const Case cases[] = {{oneLine, 0}, {lines, kCount + 1}, {formula, 0}};
    for (const Case& c : cases) {
        ASSERT_TRUE(Parse(c.text)) << c.text.substr(0, 40);
        ASSERT_TRUE(lib_.Start(tvtest::TestEnvironment(), nullptr));
        std::unique_ptr<XVariable> x(tvtest::TestEnvironment().Globals().FindVariable("x"));
        ASSERT_TRUE(x && x->number);
        EXPECT_EQ(x->number->GetInt(), kCount) << c.text.substr(0, 40);

        EXPECT_FALSE(Parse(c.text + (c.errorLine == 0 ? " y = 1" : "y = 1")));
        const auto errors = ErrorCodesAndLines();
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0], std::make_pair(CalcErrorList::kErrorMissingSemicolon, c.errorLine))
            << c.text.substr(0, 40);
    }
}

// The text already read goes back to the system as a long script is read:
// what comes after the first megabytes (a text over several lines, a
// statement cut short by the end of a line, an excerpt of an error) reads
// as it does at the start of a short script.
TEST_F(ParserTest, TheLinesAfterTheFirstMegabytesReadAsAtTheStart) {
    constexpr int kCount = 300000;  // some 3.3 MB of lines
    std::string lines = "x = 0;\n";
    for (int i = 0; i < kCount; ++i) lines += "x = x + 1;\n";
    const std::string tail = "s = \"a\nb c\";\nt = 1\n+ 2;\n";
    struct Case {
        std::string end;
        int32_t code;  // 0: the text parses
        int32_t line;  // of the error after the lines
        std::string excerpt;
    };
    const Case cases[] = {
        {tail, 0, 0, ""},
        {tail + "y = 1\nz = 2;\n", CalcErrorList::kErrorMissingSemicolon, 4, "y=1"},
        {"s = \"open\n", CalcErrorList::kErrorStringOpen, 0, ""},
        {"if (x > 1 x = 2;\n", CalcErrorList::kErrorKeywordStatement, 0, "if (x > 1 x = 2;"},
    };
    ASSERT_TRUE(Parse(tail));
    ASSERT_TRUE(lib_.Start(tvtest::TestEnvironment(), nullptr));
    std::unique_ptr<XVariable> shortS(tvtest::TestEnvironment().Globals().FindVariable("s"));
    ASSERT_TRUE(shortS && shortS->text);
    const std::string shortText(shortS->text, shortS->textLength);
    for (const Case& c : cases) {
        const bool parsed = Parse(lines + c.end);
        ASSERT_EQ(parsed, c.code == 0) << c.end;
        if (!parsed) {
            const auto errors = errors_.Errors();
            ASSERT_EQ(errors.size(), 1u) << c.end;
            EXPECT_EQ(errors[0].code, c.code) << c.end;
            EXPECT_EQ(errors[0].line, kCount + 1 + c.line) << c.end;
            const std::string excerpt = errors[0].text.value_or("");
            EXPECT_NE(excerpt.find(c.excerpt), std::string::npos) << excerpt;
            continue;
        }
        ASSERT_TRUE(lib_.Start(tvtest::TestEnvironment(), nullptr));
        std::unique_ptr<XVariable> x(tvtest::TestEnvironment().Globals().FindVariable("x"));
        std::unique_ptr<XVariable> s(tvtest::TestEnvironment().Globals().FindVariable("s"));
        std::unique_ptr<XVariable> t(tvtest::TestEnvironment().Globals().FindVariable("t"));
        ASSERT_TRUE(x && x->number && s && s->text && t && t->number);
        EXPECT_EQ(x->number->GetInt(), kCount);
        EXPECT_EQ(t->number->GetInt(), 3);
        EXPECT_EQ(std::string(s->text, s->textLength), shortText);
    }
}

// Long comments and gaps are read in one pass: before, every blank of a
// blanked comment scanned the rest of its run again (a 300,000-character
// comment line took half a minute), and every empty line after an
// unfinished statement searched all the lines after it.
TEST_F(ParserTest, LongCommentsAndGapsKeepTheirMeaning) {
    const size_t n = 300000;
    const std::string letters(n, 'c');
    std::string words;
    for (size_t i = 0; i < n / 2; ++i) words += "c ";
    std::string commentLines;
    for (size_t i = 0; i < n / 4; ++i) commentLines += "// c\n";
    struct Case {
        std::string text;
        const char* tree;
    };
    const Case cases[] = {
        {"// " + letters + "\nx=1;", "x=1"},
        {"/* " + letters + " */ x=1;", "x=1"},
        {"/* " + words + "*/ x=1;", "x=1"},
        {"/*\n" + commentLines + "*/\nx=1;", "x=1"},
        {"x = 1 +" + std::string(n, ' ') + "2;", "x=1+2"},
        // One blank stays between two signs, however long the gap.
        {"x = 1 - /* " + letters + " */ -2;", "x=1- -2"},
        {"x = 1 +\n" + commentLines + "2;", "x=1+2"},
        {"x = 1" + std::string(n, '\n') + ";", "x=1"},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(Parse(c.text)) << c.text.substr(0, 40);
        EXPECT_EQ(Tree(Main()), c.tree) << c.text.substr(0, 40);
        EXPECT_TRUE(ErrorCodesAndLines().empty()) << c.text.substr(0, 40);
    }
    // A statement without its semicolon, found after a long run of empty
    // and comment lines, is still reported on its own line.
    EXPECT_FALSE(Parse("x = 1\n" + commentLines + std::string(n, '\n') + "y = 2;"));
    EXPECT_EQ(ErrorCodesAndLines(),
              (std::vector<std::pair<int32_t, int32_t>>{{CalcErrorList::kErrorMissingSemicolon, 0}}));
}

// Where the reader asks for a stop: the first ask asks the run to stop, as
// the Stop command and tvrun --timeout do.
struct ReadStopRecord {
    std::vector<std::pair<int32_t, size_t>> asks;
    bool stopWholeRun = false;  // StopScriptRun, else the test environment's flag
};
ReadStopRecord g_readStops;

void StopAtFirstAsk(int32_t line, size_t position) {
    g_readStops.asks.emplace_back(line, position);
    if (g_readStops.asks.size() != 1) return;
    if (g_readStops.stopWholeRun)
        StopScriptRun();
    else
        tvtest::TestEnvironment().RequestStop();
}

TEST_F(ParserTest, AStopReachesTheReaderInsideALongLine) {
    const size_t n = 1000000;
    std::string sum = "x = 0";
    while (sum.size() < n) sum += " + 1";
    struct Case {
        const char* name;
        std::string firstLine;
        bool stopsInside;  // the stop is seen before the line's end
    };
    const Case cases[] = {
        {"line comment", "// " + std::string(n, 'c'), false},
        {"block comment", "/* " + std::string(n, 'c') + " */", false},
        {"quoted text", "s = \"" + std::string(n, 'a') + "\";", true},
        {"long formula", sum + ";", true},
    };
    ScriptLibrary::SetReadStopCheckHookForTest(StopAtFirstAsk);
    const tvtest::AtScopeEnd unhook([] { ScriptLibrary::SetReadStopCheckHookForTest(nullptr); });
    for (const auto& c : cases) {
        g_readStops = {};
        EXPECT_FALSE(Parse(c.firstLine + "\nprint(1);\n")) << c.name;
        tvtest::TestEnvironment().Flags().stop.store(false);
        // Reading ended at the first ask, on the first line; nothing was
        // made and nothing is reported.
        ASSERT_EQ(g_readStops.asks.size(), 1u) << c.name;
        EXPECT_EQ(g_readStops.asks[0].first, 0) << c.name;
        if (c.stopsInside) EXPECT_LT(g_readStops.asks[0].second, c.firstLine.size() / 2) << c.name;
        EXPECT_TRUE(Main().empty()) << c.name;
        EXPECT_TRUE(ErrorCodesAndLines().empty()) << c.name;
    }
}

// The same through the run entry: a stop while the reader is inside a
// 1,000,000-character comment ends the run before its first statement.
TEST_F(ParserTest, StopScriptRunReachesTheReader) {
    g_readStops = {};
    g_readStops.stopWholeRun = true;
    ScriptLibrary::SetReadStopCheckHookForTest(StopAtFirstAsk);
    const tvtest::AtScopeEnd unhook([] { ScriptLibrary::SetReadStopCheckHookForTest(nullptr); });
    auto task = std::make_unique<ScriptRunTask>();
    task->text = u"/* " + std::u16string(1000000, u'c') + u" */\nx = 1;\n";
    task->mainWindow = 1;
    task->monitorWindow = 2;
    ASSERT_EQ(StartScriptRun(std::move(task)), RunStart::Started);
    ASSERT_TRUE(WaitScriptRunEnd(tvtest::kGenerousWaitMs));
    ScriptLibrary::SetReadStopCheckHookForTest(nullptr);
    ASSERT_FALSE(g_readStops.asks.empty());
    EXPECT_EQ(g_readStops.asks[0].first, 0);
    EXPECT_EQ(errors_.ErrorCount(), 0);
    // The statement after the comment never ran.
    EvalEnvironment* env = ProgramRunEnvironment();
    ASSERT_NE(env, nullptr);
    EXPECT_TRUE(!env->GlobalsIfMade() || env->GlobalsIfMade()->FindItem("x", true) == nullptr);
}

TEST_F(ParserTest, SecondRunStartsFromNothing) {
    ASSERT_TRUE(Parse("function f() { } x=1;"));
    tvtest::TestEnvironment().Globals().AddItem("g", nullptr);
    lib_.FreeScript(&tvtest::TestEnvironment());
    EXPECT_TRUE(Main().empty());
    EXPECT_TRUE(lib_.functions.empty());
    EXPECT_EQ(tvtest::TestEnvironment().Globals().Count(), 0);
    ASSERT_TRUE(Parse("function f() { } x=1;"));
    EXPECT_EQ(lib_.functions.size(), 1u);
    EXPECT_EQ(Main().size(), 1u);
}

class IncludeTest : public ParserTest {
protected:
    void SetUp() override {
        ParserTest::SetUp();
        lib_.scriptDirectory = dir_.path().string() + "/";
    }
    void Write(const std::string& name, const std::string& text) {
        std::filesystem::create_directories((dir_.path() / name).parent_path());
        tvtest::WriteFileBytes(dir_.path() / name, text);
    }
    std::string Path(const std::string& name) const { return dir_.path().string() + "/" + name; }
    tvtest::TempDir dir_;
};

TEST_F(IncludeTest, IncludedFilesGetTheirOwnFunctions) {
    Write("lib.tvnscr", "function f(number a) { return a + 100; }\nfunction g() { return 2; }\nz = 5;\n"
                        "include('sub/deep.tvnscr');");
    Write("sub/deep.tvnscr", "function h() { return 3; }\nw = h();");
    ASSERT_TRUE(Parse("function f(number a) { return a; }\ninclude(\"lib.tvnscr\");\nx = g() + f(1);\n"
                      "include(\"lib.tvnscr\");"));
    EXPECT_TRUE(ErrorCodesAndLines().empty());
    ASSERT_EQ(Main().size(), 3u);
    ASSERT_TRUE(lib_.includes);
    ASSERT_EQ(lib_.includes->size(), 1u);  // the second include finds the first file
    ScriptFile& lib = *(*lib_.includes)[0];
    EXPECT_EQ(lib.name, Path("lib.tvnscr"));
    EXPECT_EQ(lib.loaded, 1);
    EXPECT_EQ(Main()[0]->Parts().includedFile, &lib);
    EXPECT_EQ(Main()[2]->Parts().includedFile, &lib);
    EXPECT_EQ(Tree(lib.mainProgram.body), "z=5 include");
    // The same name in the main script and the file: two functions with
    // their own bodies; the library's lookup gives the main script's.
    ASSERT_EQ(lib.functions.size(), 2u);
    EXPECT_EQ(Tree(lib.functions[0]->body), "return(a + 100)");
    EXPECT_EQ(lib_.FindFunction("f"), lib_.functions[0].get());
    EXPECT_EQ(lib_.FindFunction("g"), lib.functions[1].get());
    // The nested file: found depth first from its includer only.
    ASSERT_TRUE(lib.includes);
    ASSERT_EQ(lib.includes->size(), 1u);
    ScriptFile& deep = *(*lib.includes)[0];
    EXPECT_EQ(deep.name, Path("sub/deep.tvnscr"));
    EXPECT_EQ(deep.mainProgram.body[0]->formula->IncludedFile(), &deep);
    EXPECT_EQ(lib_.FindFunction("h"), nullptr);
    auto h = lib.FindFunction("h");
    ASSERT_TRUE(h);
    EXPECT_EQ(Tree(h->body), "return(3)");
    // Copies for calls are independent of the parsed function.
    auto f = lib.FindFunction("f");
    ASSERT_TRUE(f);
    f->body.clear();
    EXPECT_EQ(lib.functions[0]->body.size(), 1u);
}

TEST_F(IncludeTest, SelfIncludesAreErrors) {
    Write("self.tvnscr", "x=1;\ninclude('self.tvnscr');");
    EXPECT_FALSE(Parse("include(\"self.tvnscr\");"));
    EXPECT_EQ(ErrorCodesAndLines(), (std::vector<std::pair<int32_t, int32_t>>{{29, 1}}));

    Write("a.tvnscr", "include(\"b.tvnscr\");");
    Write("b.tvnscr", "y=2;\n\ninclude(\"./a.tvnscr\");");
    EXPECT_FALSE(Parse("x=0;\ninclude(\"a.tvnscr\");"));
    EXPECT_EQ(ErrorCodesAndLines(), (std::vector<std::pair<int32_t, int32_t>>{{29, 2}}));

    // The same file twice in one file, and from two files, is no cycle.
    Write("c.tvnscr", "include(\"d.tvnscr\"); include(\"d.tvnscr\");");
    Write("d.tvnscr", "function d() { return 4; }");
    EXPECT_TRUE(Parse("include(\"c.tvnscr\");\ninclude(\"d.tvnscr\");\nv = d();"));
}

TEST_F(IncludeTest, UnreadableAndFailingIncludes) {
    // A file that cannot be read is an error of the include statement,
    // naming the file; nothing runs.
    EXPECT_FALSE(Parse("x=1;\ninclude(\"missing.tvnscr\");\nx=1;"));
    EXPECT_EQ(ErrorCodesAndLines(), (std::vector<std::pair<int32_t, int32_t>>{{31, 1}}));
    EXPECT_NE(errors_.Errors()[0].text.value_or("").find("missing.tvnscr"), std::string::npos);
    EXPECT_FALSE(Parse("include(\".\");"));
    EXPECT_EQ(ErrorCodesAndLines(), (std::vector<std::pair<int32_t, int32_t>>{{31, 0}}));
    // An empty file is an empty library.
    Write("empty.tvnscr", "");
    EXPECT_TRUE(Parse("include(\"empty.tvnscr\");\nx=1;"));
    ASSERT_NE(Main()[0]->Parts().includedFile, nullptr);
    EXPECT_TRUE(Main()[0]->Parts().includedFile->mainProgram.body.empty());
    // A file that does not parse fails the including script.
    Write("bad.tvnscr", "x=1;\nelse y=2;");
    EXPECT_FALSE(Parse("include(\"bad.tvnscr\");\nz=1;"));
    EXPECT_EQ(ErrorCodesAndLines(), (std::vector<std::pair<int32_t, int32_t>>{{34, 1}}));
}

// Blocks nest as deep as a script writes them, far deeper than a level
// of recursion per block could go on the thread's stack: on a thread of
// 1 MiB, scripts of 100,000 nested blocks (a main program, a function's
// body, an included file) are read, copied, measured and released, and
// texts that fail to read at that depth say what and where, and are
// released as well.
TEST_F(IncludeTest, BlocksNestFarDeeperThanTheStackCouldRecurse) {
    constexpr size_t kDepth = 100000;
    std::string opens, closes;
    tvtest::NestedBlocks(kDepth, &opens, &closes);
    // Down the first statement of each block: the number of nested ifs and
    // the text of the statement they hold.
    auto depthOf = [](const ScriptItem* s, std::string* inner) {
        size_t depth = 0;
        while (s && s->kind == ScriptItem::KindKeyword && Key(*s) == KeyIf && s->Parts().children.size() == 1) {
            ++depth;
            s = s->Parts().children[0].get();
        }
        *inner = s && s->formula ? Text(s->formula.get()) : std::string("<none>");
        return depth;
    };
    Write("deep.tvnscr", "function g(number n) {\n" + opens + "return n;\n" + closes + "}\n" + opens +
                             "y = 2;\n" + closes);
    const std::string script = "include(\"deep.tvnscr\");\n" + opens + "x = 1;\n" + closes;
    ASSERT_TRUE(tvtest::RunOnStackOfSize(size_t{1} << 20, [&] {
        ASSERT_TRUE(Parse(script));
        EXPECT_TRUE(ErrorCodesAndLines().empty());
        ASSERT_EQ(Main().size(), 2u);
        std::string inner;
        EXPECT_EQ(depthOf(Main()[1].get(), &inner), kDepth);
        EXPECT_EQ(inner, "x=1");
        ASSERT_TRUE(lib_.includes && lib_.includes->size() == 1u);
        const ScriptFile& file = *(*lib_.includes)[0];
        ASSERT_EQ(file.mainProgram.body.size(), 1u);
        EXPECT_EQ(depthOf(file.mainProgram.body[0].get(), &inner), kDepth);
        EXPECT_EQ(inner, "y=2");
        // The copy a lookup in a file makes, and a copy of the whole file.
        std::unique_ptr<ScriptFunc> g = file.FindFunction("g");
        ASSERT_TRUE(g && g->body.size() == 1u);
        EXPECT_EQ(depthOf(g->body[0].get(), &inner), kDepth);
        EXPECT_EQ(inner, "<none>");  // the innermost statement is the return
        auto copy = std::make_unique<ScriptFile>();
        copy->CopyFrom(file);
        EXPECT_EQ(depthOf(copy->mainProgram.body[0].get(), &inner), kDepth);
        EXPECT_EQ(inner, "y=2");
        EXPECT_EQ(copy->GetMemorySize(), file.GetMemorySize());
        EXPECT_GT(file.GetMemorySize(), static_cast<int32_t>(2 * kDepth * sizeof(ScriptItem)));
        g.reset();
        copy.reset();
        lib_.FreeScript(&tvtest::TestEnvironment());
        EXPECT_TRUE(Main().empty());

        // Texts that fail to read at that depth, with the error recorded
        // and its line (from 0), or none recorded when the reading reports
        // it at once (a formula that does not load): read to the end before
        // the blocks are found open; a statement that fails with every block
        // open and the rest of the text unread; a stray '}' after all of
        // them closed.
        using Errors = std::vector<std::pair<int32_t, int32_t>>;
        const struct {
            const char* what;
            std::string text;
            Errors recorded;
            int32_t reported;
        } failing[] = {
            {"never closed", opens + "x = 1;\n", {{CalcErrorList::kErrorMissingBrace, 0}}, 0},
            {"the innermost formula", opens + "x = (1;\n" + closes, {}, 1},
            {"one '}' too many", opens + "x = 1;\n" + closes + "}\n",
             {{CalcErrorList::kErrorExtraBrace, static_cast<int32_t>(2 * kDepth + 1)}}, 0},
        };
        for (const auto& f : failing) {
            SCOPED_TRACE(f.what);
            EXPECT_FALSE(Parse(f.text));
            EXPECT_EQ(ErrorCodesAndLines(), f.recorded);
            EXPECT_EQ(errors_.ReportedErrorCount(), f.reported);
            lib_.FreeScript(&tvtest::TestEnvironment());
        }
    }));
}

}  // namespace
