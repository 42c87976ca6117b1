// Matrix built-ins, the value tests isset/isarray/ismatrix and the file
// built-ins against a temporary folder. Determinants and permanents are
// checked against values computed by hand in Python (cofactor expansion and
// the permutation sum).
#include <filesystem>
#include <string>

#include "builtins_fixture.h"
#include "numbers/fractions.h"
#include "test_support.h"

namespace {

using namespace bt;

// Ids of the built-ins under test.
enum : int32_t {
    kCreateMatrix = 103, kSetMatrixSize = 104, kDeterminant = 105, kPerm = 106, kMinor = 107,
    kGetMatrixSize = 108, kIsSet = 111, kIsArray = 112, kIsMatrix = 113, kOpenFile = 116,
    kCloseFile = 117, kReadFile = 118, kWriteFile = 119, kSeekFile = 120,
};

using MatrixBuiltins = BuiltinsTest;

TEST_F(MatrixBuiltins, CreateAndSizeAMatrixVariable) {
    ASSERT_TRUE(Eval("m = creatematrix()"));
    ItemPtr r = Eval("setmatrixsize(m, 2, 3)");
    EXPECT_TRUE(IsUndefined(r.get()));
    // The variable itself has the new size, not only the argument's copy.
    const XMatrix* stored = Global("m")->value->GetMatrix();
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->Dims(), (std::vector<int32_t>{2, 3}));
    ItemPtr size = Eval("getmatrixsize(m)");
    ASSERT_TRUE(size && size->value && size->value->GetPoint());
    EXPECT_EQ(size->value->GetPoint()->x, 2);
    EXPECT_EQ(size->value->GetPoint()->y, 3);

    // Resizing keeps the cells whose indexes stay inside.
    XMatrix* m = Global("m")->value->GetMatrix();
    XVariableItem seven;
    seven = 7;
    const int32_t at[] = {1, 1};
    m->SetCellAt(seven, at, 2, false);
    Eval("setmatrixsize(m, 3, 2)");
    m = Global("m")->value->GetMatrix();
    EXPECT_EQ(m->Dims(), (std::vector<int32_t>{3, 2}));
    std::unique_ptr<XVariableItem> cell(m->GetCell(at, 2, false));
    EXPECT_EQ(cell->GetText(), "7");

}

TEST_F(MatrixBuiltins, InsideAFunctionTheParameterTakesTheSize) {
    AddGlobal("m", MatrixObjectItem(new XMatrix()));
    ScriptFunc frame;
    auto* v = new XVariable();
    v->SetMatrix(new XMatrix());
    XVariableItem parameter;
    parameter.SetValue(v);
    frame.parameters.AddItem("m", &parameter);
    env_->Frames().push_back(&frame);
    Eval("setmatrixsize(m, 4, 5)");
    env_->Frames().pop_back();
    EXPECT_EQ(frame.parameters.FindItem("m", true)->value->GetMatrix()->Dims(), (std::vector<int32_t>{4, 5}));
    EXPECT_EQ(Global("m")->value->GetMatrix()->GetDimCount(), 0);
}

TEST_F(MatrixBuiltins, SizeErrorsGiveNoValue) {
    // A three-dimensional matrix has no point size.
    auto* cube = new XMatrix();
    const int32_t sizes[] = {2, 2, 2};
    ASSERT_TRUE(cube->Create(sizes, 3));
    EXPECT_TRUE(IsUndefined(Call(kGetMatrixSize, [&] {
        std::vector<ItemPtr> a;
        a.push_back(MatrixObjectItem(cube));
        return a;
    }()).get()));
    // Not a matrix, wrong counts, non-number sizes.
    std::vector<ItemPtr> args;
    args.push_back(IntItem(5));
    EXPECT_TRUE(IsUndefined(Call(kGetMatrixSize, std::move(args)).get()));
    args.clear();
    args.push_back(MatrixObjectItem(new XMatrix()));
    args.push_back(IntItem(2));
    EXPECT_TRUE(IsUndefined(Call(kSetMatrixSize, std::move(args)).get()));
    args.clear();
    args.push_back(MatrixObjectItem(new XMatrix()));
    args.push_back(TextItem("2"));
    args.push_back(IntItem(2));
    EXPECT_TRUE(IsUndefined(Call(kSetMatrixSize, std::move(args)).get()));
    args.clear();
    args.push_back(IntItem(1));
    EXPECT_TRUE(IsUndefined(Call(kCreateMatrix, std::move(args)).get()));
}

TEST_F(MatrixBuiltins, DeterminantPermanentAndMinor) {
    AddGlobal("a", MatrixObjectItem(IntMatrix(3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 10})));
    AddGlobal("r", MatrixObjectItem(IntMatrix(2, 3, {1, 2, 3, 4, 5, 6})));
    AddGlobal("x", IntItem(4));
    struct Row {
        const char* formula;
        bool defined;
        int64_t value;
    };
    const Row rows[] = {
        {"determinant(a)", true, -3},  // cofactor expansion
        {"perm(a)", true, 463},        // sum over the 6 permutations
        {"minor(a, 1, 1)", true, -11}, // det of [[1, 3], [7, 10]]
        {"minor(a, 0, 0)", true, 2},
        {"minor(a, 3, 0)", false, 0},  // no such row
        {"determinant(r)", false, 0},  // not square
        {"perm(r)", false, 0},
        {"determinant(x)", false, 0},  // not a matrix
        {"minor(a, \"1\", 1)", false, 0},
    };
    for (const Row& row : rows) {
        ItemPtr r = Eval(row.formula);
        if (!row.defined) {
            EXPECT_TRUE(IsUndefined(r.get())) << row.formula;
            continue;
        }
        const XNumber* n = NumberOf(r.get());
        ASSERT_NE(n, nullptr) << row.formula;
        EXPECT_EQ(static_cast<int64_t>(n->IntegerValue()), row.value) << row.formula;
    }
}

TEST_F(MatrixBuiltins, ValueTests) {
    IntFraction empty;
    XNumber fractionWithout;
    fractionWithout.type = XNumber::TypeIntFraction;  // no IntFraction object
    XNumber extremeWithout;
    extremeWithout.type = XNumber::TypeExtNumber;
    auto formulaItem = std::make_unique<XVariableItem>();
    auto* formula = new EquationItem();
    ASSERT_TRUE(formula->LoadFormula("q + 1", &tvtest::TestEnvironment()));
    formulaItem->SetFormula(formula);

    struct Row {
        const char* what;
        ItemPtr item;
        int isset, isarray, ismatrix;
    };
    std::vector<Row> rows;
    rows.push_back({"double", DoubleItem(2.5), 1, 0, 0});
    rows.push_back({"int", IntItem(0), 1, 0, 0});
    rows.push_back({"text", TextItem(""), 1, 0, 0});
    rows.push_back({"int fraction without its fraction", NumberItem(fractionWithout), 0, 0, 0});
    rows.push_back({"extreme number without its number", NumberItem(extremeWithout), 0, 0, 0});
    rows.push_back({"undefined number", ValueItem(new XVariable()), 0, 0, 0});
    rows.push_back({"formula item", std::move(formulaItem), 0, 0, 0});
    rows.push_back({"array", ArrayItem(IntMatrix(1, 2, {1, 2})), 1, 1, 0});
    rows.push_back({"matrix object", MatrixObjectItem(IntMatrix(1, 2, {1, 2})), 1, 0, 1});
    for (Row& row : rows) {
        const int32_t ids[] = {kIsSet, kIsArray, kIsMatrix};
        const int expected[] = {row.isset, row.isarray, row.ismatrix};
        for (int k = 0; k < 3; ++k) {
            std::vector<ItemPtr> args;
            args.push_back(std::make_unique<XVariableItem>(*row.item));
            ItemPtr r = Call(ids[k], std::move(args));
            const XNumber* n = NumberOf(r.get());
            ASSERT_NE(n, nullptr) << row.what << " id " << ids[k];
            EXPECT_EQ(n->IntegerValue(), expected[k]) << row.what << " id " << ids[k];
        }
    }
}

class FileBuiltins : public BuiltinsTest {
protected:
    std::string PathOf(const char* name) { return (dir_.path() / name).string(); }
    // Opens path in mode into the global variable name.
    void Open(const char* name, const std::string& path, const char* mode) {
        ASSERT_TRUE(Eval(std::string(name) + " = openfile(\"" + path + "\", \"" + mode + "\")"));
    }
    std::string TextOf(const ItemPtr& r) {
        EXPECT_TRUE(r && r->value && r->value->kind == XVariable::KindString);
        return r && r->value && r->value->text ? r->value->text : "<none>";
    }
    tvtest::TempDir dir_;
};

TEST_F(FileBuiltins, ReadAndSeek) {
    tvtest::WriteFileBytes(dir_.path() / "abc.txt", "abc");
    Open("f", PathOf("abc.txt"), "r");
    EXPECT_EQ(OpenRunFileCount(), 1);
    // A count beyond the file gives what there is.
    EXPECT_EQ(TextOf(Eval("readfile(f, 5)")), "abc");
    EXPECT_EQ(TextOf(Eval("readfile(f, 5)")), "");
    EXPECT_TRUE(IsUndefined(Eval("seekfile(f, 0)").get()));
    EXPECT_EQ(TextOf(Eval("readfile(f, 2)")), "ab");
    Eval("seekfile(f, 1)");
    // The largest count the script can give reads only what is there.
    EXPECT_EQ(TextOf(Eval("readfile(f, 2147483647)")), "bc");
    Eval("seekfile(f, 0)");
    EXPECT_EQ(TextOf(Eval("readfile(f, -3)")), "");
    EXPECT_EQ(TextOf(Eval("readfile(f, \"x\")")), "");  // a count that is no number reads nothing

    // The text ends at the first zero byte.
    tvtest::WriteFileBytes(dir_.path() / "zero.bin", std::string("ab\0cd", 5));
    Open("z", PathOf("zero.bin"), "rb");
    EXPECT_EQ(TextOf(Eval("readfile(z, 5)")), "ab");
}

TEST_F(FileBuiltins, WriteOnlyTheTextsBytes) {
    const std::string path = PathOf("out.txt");
    Open("f", path, "w+");
    EXPECT_TRUE(IsUndefined(Eval("writefile(f, \"hello\", 100)").get()));
    EXPECT_EQ(tvtest::ReadFileBytes(path), "hello");  // written through at once
    Eval("writefile(f, \" world\", 3)");
    Eval("writefile(f, 42, 2)");          // not a text: nothing
    Eval("writefile(f, \"zz\", \"2\")");  // count not a number: nothing
    Eval("writefile(f, \"zz\", -1)");
    EXPECT_EQ(tvtest::ReadFileBytes(path), "hello wo");
    Eval("seekfile(f, 6)");
    EXPECT_EQ(TextOf(Eval("readfile(f, 10)")), "wo");
    // Reading then writing on an update stream works without an explicit seek.
    Eval("seekfile(f, 0)");
    EXPECT_EQ(TextOf(Eval("readfile(f, 1)")), "h");
    Eval("writefile(f, \"E\", 1)");
    Eval("closefile(f)");
    EXPECT_EQ(tvtest::ReadFileBytes(path), "hEllo wo");

    Open("a", path, "a");
    Eval("writefile(a, \"!\", 1)");
    EXPECT_EQ(tvtest::ReadFileBytes(path), "hEllo wo!");
}

TEST_F(FileBuiltins, AClosedFileIsNotUsedAgain) {
    const std::string path = PathOf("c.txt");
    tvtest::WriteFileBytes(path, "data");
    Open("f", path, "r+");
    Eval("g = f");  // a copy of the file object shares its stream
    EXPECT_TRUE(IsUndefined(Eval("closefile(g)").get()));
    EXPECT_EQ(OpenRunFileCount(), 0);
    EXPECT_TRUE(IsUndefined(Eval("readfile(f, 4)").get()));
    Eval("writefile(f, \"XX\", 2)");
    Eval("seekfile(f, 0)");
    EXPECT_TRUE(IsUndefined(Eval("closefile(f)").get()));  // twice: nothing happens
    EXPECT_EQ(tvtest::ReadFileBytes(path), "data");
}

TEST_F(FileBuiltins, OpenFailuresGiveAFileWithoutStream) {
    const std::string missing = PathOf("missing.txt");
    const char* cases[] = {
        "f = openfile(\"MISSING\", \"r\")",       // no such file
        "f = openfile(\"MISSING\", \"q\")",       // no such mode
        "f = openfile(\"MISSING\", \"rw\")",      // nor this one
        "f = openfile(5, \"w\")",                 // path not a text
        "f = openfile(\"MISSING\", 1)",           // mode not a text
    };
    for (const char* c : cases) {
        std::string text = c;
        if (const size_t at = text.find("MISSING"); at != std::string::npos) text.replace(at, 7, missing);
        ItemPtr r = Eval(text);
        ASSERT_TRUE(r && r->value) << c;
        EXPECT_EQ(r->value->kind, XVariable::KindObject) << c;
        EXPECT_EQ(r->value->subtype, XVariable::ObjFile) << c;
        EXPECT_TRUE(IsUndefined(Eval("readfile(f, 1)").get())) << c;
        Eval("writefile(f, \"x\", 1)");
        EXPECT_FALSE(std::filesystem::exists(missing)) << c;
    }
    EXPECT_EQ(OpenRunFileCount(), 0);
    // File built-ins given no file object, or the wrong argument count.
    EXPECT_TRUE(IsUndefined(Eval("readfile(5, 1)").get()));
    std::vector<ItemPtr> args;
    args.push_back(TextItem(missing.c_str()));
    EXPECT_TRUE(IsUndefined(Call(kOpenFile, std::move(args)).get()));
}

TEST_F(FileBuiltins, TheRunEndClosesWhatIsOpen) {
    Open("f", PathOf("one.txt"), "w");
    Open("g", PathOf("two.txt"), "w");
    Eval("writefile(f, \"kept\", 4)");
    EXPECT_EQ(OpenRunFileCount(), 2);
    EXPECT_EQ(CloseRunFiles(), 2);
    EXPECT_EQ(OpenRunFileCount(), 0);
    EXPECT_EQ(tvtest::ReadFileBytes(dir_.path() / "one.txt"), "kept");
    // The variables still hold the file objects, now without streams.
    EXPECT_TRUE(IsUndefined(Eval("readfile(f, 1)").get()));
    EXPECT_EQ(CloseRunFiles(), 0);

    // A file object that nobody holds any more closes its stream at once.
    Eval("h = openfile(\"" + PathOf("three.txt") + "\", \"w\")");
    EXPECT_EQ(OpenRunFileCount(), 1);
    tvtest::TestEnvironment().Globals().Clear();
    EXPECT_EQ(OpenRunFileCount(), 0);
}

}  // namespace
