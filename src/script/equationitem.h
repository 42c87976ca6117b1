// Formulas of a script: the parsed element list, its byte form, the loader
// that builds it from text, and the lookup of the named colours.
//
// An EquationItem holds the formula text, the element list the evaluator
// walks (constants, variables, calls, bracketed groups, array elements and
// operators) and the context of its evaluation (line number, active script
// function, main window). The element list is rebuilt from the text
// whenever a formula is read from its byte form.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "numbers/extremnumber.h"
#include "numbers/xvariable.h"

class ScriptFunc;
class ScriptFile;

// Operator codes of formulas (16 has no operator text).
enum __OperationMath : int32_t {
    OpAssign = 1,        // =
    OpComma = 2,         // ,
    OpEqual = 3,         // ==
    OpLess = 4,          // <
    OpGreater = 5,       // >
    OpLessEqual = 6,     // <=
    OpGreaterEqual = 7,  // >=
    OpNot = 8,           // !
    OpNotEqual = 9,      // !=
    OpPlus = 10,         // +
    OpMinus = 11,        // -
    OpMultiply = 12,     // *
    OpDivide = 13,       // /
    OpModulo = 14,       // %
    OpPower = 15,        // ^
    OpUnused16 = 16,
    OpQuote = 17,        // '
    OpDollar = 18,       // $
    OpIncrement = 19,    // ++
    OpDecrement = 20,    // --
    OpAddAssign = 21,    // +=
    OpSubAssign = 22,    // -=
    OpMulAssign = 23,    // *=
    OpDivAssign = 24,    // /=
    OpPowAssign = 25,    // ^=
    OpBitAnd = 26,       // &
    OpBitOr = 27,        // |
    OpAnd = 28,          // &&
    OpOr = 29,           // ||
};

// The text of an operator code ("" for 16 and unknown codes).
const char* OperationText(int32_t code);
// The code of an operator text, 0 when the text is no operator.
int32_t OperationCode(std::string_view text);

class EquationElementItem;

// An element list; for a call's arguments the call name repeats the name.
class EquationBlock {
public:
    EquationBlock() = default;
    EquationBlock(const EquationBlock&) = delete;
    EquationBlock& operator=(const EquationBlock&) = delete;
    ~EquationBlock();

    // The element vector exists from the first element on.
    std::optional<std::vector<std::unique_ptr<EquationElementItem>>> elements;
    std::optional<std::string> callName;

    void Add(std::unique_ptr<EquationElementItem> element);
    size_t Count() const { return elements ? elements->size() : 0; }
    void CopyFrom(const EquationBlock& source);
    int32_t GetMemorySize() const;
    // The formula text of the list: the elements' texts one after another.
    static std::string ToText(const EquationBlock& block);
};

class EquationElementItem {
public:
    enum Kind : int32_t { KindConstant = 1, KindVariable = 2, KindCall = 3, KindOperator = 4, KindGroup = 5,
                          KindArrayElement = 7 };

    EquationElementItem() = default;
    EquationElementItem(const EquationElementItem&) = delete;
    EquationElementItem& operator=(const EquationElementItem&) = delete;
    ~EquationElementItem();

    std::unique_ptr<XVariableItem> value;                        // kind 1
    std::unique_ptr<XVariable> spareValue;                       // always empty
    std::vector<std::unique_ptr<EquationElementItem>> indexList; // kind 7: one group per index
    std::optional<std::string> name;                             // kinds 2, 3, 7
    std::vector<__OperationMath> operators;                      // kind 4: one code
    std::unique_ptr<EquationBlock> block;                        // kinds 3, 5
    int32_t kind = KindConstant;
    int32_t builtinId = 0;                                       // kind 3: 0 for a script function
    uint8_t negatedName = 0;

    void CopyFrom(const EquationElementItem& source);
    int32_t GetMemorySize() const;
};

class EquationItem : public ExtraObjectClone {
public:
    EquationItem() = default;
    EquationItem(const EquationItem&) = delete;
    EquationItem& operator=(const EquationItem&) = delete;
    ~EquationItem() override;

    void* mainWindow = nullptr;
    std::unique_ptr<EquationBlock> elements;
    std::optional<std::string> thirdText;
    std::optional<std::string> text;        // the formula text that was loaded
    std::optional<std::string> secondText;
    ScriptFunc* activeFunction = nullptr;   // not owned
    ScriptFile* scriptFile = nullptr;       // not owned
    int32_t line = 0;
    int32_t errorCode = 0;
    uint8_t loaded = 0;
    std::unique_ptr<std::vector<ScriptFunc*>> calledFunctions;  // not owned

    // Texts and a deep copy of the element list; nothing else.
    void CopyFrom(const EquationItem& source);
    // A formula never counts as empty.
    bool IsTrue() const { return false; }
    int32_t GetMemorySize() const;

    // Byte form: L1, L(text length), text, L2, L(second length), second text.
    // The buffer (new[]) is two zero bytes longer than *length.
    uint8_t* Serialize(int32_t* length) const;
    int32_t GetSerializedSize() const;
    uint8_t* WriteBytes(int32_t* length) override { return Serialize(length); }
    // Reads the byte form (at most available bytes) and loads the text.
    // False for a short or inconsistent form, or a text that does not load.
    bool Deserialize(const uint8_t* bytes, size_t available, int32_t* consumed);

    // Text of one element; nullopt when it gives none.
    static std::optional<std::string> ElementToText(const EquationElementItem& element);

    void SetError(int32_t code) { errorCode = code; }

    // ---- evaluation (the per-evaluation state, such as the active script
    // function and script file, is kept by the evaluation itself, never in
    // the shared formula, so one formula can be evaluated on several threads
    // at once). Every returned item is new and owned by the caller; null
    // means no value.

    XVariableItem* CalcEquation();
    // The formula with the variable name replaced by the number x.
    XVariableItem* CalcEquation(const char* name, const XNumber& x);
    XVariableItem* CalcFunc(const EquationBlock* block);
    XVariableItem* CalcFunc(XVariableItem* left, XVariableItem* right, int32_t code);
    XVariableItem* GetEquationElementItemValue(const EquationElementItem& element);
    // The value of one argument element of a built-in call.
    XVariableItem* GetArgument(const EquationElementItem& element);
    // A new number copying the argument's value when it is a plain number,
    // else a new zero.
    XNumber* GetNumberArgument(const EquationElementItem& element);
    XVariableItem* CallFunction(const EquationElementItem& call);
    XVariableItem* FindVariable(const char* name);
    XVariable* FindVariableValue(const char* name);

    // ---- loading (the text of one formula into its element list) ----

    // Joins the lines of text, tokenizes and builds the element list. True
    // with the loaded flag set; false with the error code set (1, 2, 4, 10)
    // or with argument-count errors added to the run's list by this load.
    bool LoadFormula(const char* text);
    // Splits text into tokens (always true).
    static bool Tokenize(const std::string& text, std::vector<std::string>& tokens);
    // Parses the group whose opening bracket is at pos (type 0 "(", 1 "[",
    // 2 "{"); pos ends at its closing bracket. last: the last usable token
    // position. Null (with error 2 or the part's error) when it fails.
    std::unique_ptr<std::vector<std::unique_ptr<EquationElementItem>>> ParseGroup(
        const std::vector<std::string>& tokens, int32_t type, int32_t& closedParts, size_t& pos, size_t last);
    // A kind-5 element holding the elements of tokens first..last; null when
    // the range does not load.
    std::unique_ptr<EquationElementItem> ParseTokens(const std::vector<std::string>& tokens, size_t first,
                                                     size_t last);
    bool IsFunctionName(const std::string& name) const;
    static bool IsBuiltinName(const std::string& name);
    bool CheckArgumentCount(const std::string& name, int32_t count) const;
    // The script function of that name (included files first, then the main
    // script); null when there is none.
    ScriptFunc* LookUpScriptFunction(const std::string& name) const;

    // The colour value of a named colour ("color_Red"), exact and
    // case-sensitive; 0 and found = false for any other name.
    static int32_t ColorByName(std::string_view name, bool& found);

private:
    // Builds the elements of tokens [first, last) into block.
    bool ParseRange(const std::vector<std::string>& tokens, size_t first, size_t last, EquationBlock& block);
    bool CheckCall(const std::string& name, int32_t builtinId, int32_t count);
    bool PowerPreCheck(const EquationBlock& block, const std::string& formulaText);

    bool loadFailedByErrors_ = false;  // an argument-count error of this load

};

// What the formula loader needs of the script interpreter: its functions
// by name (included files first, then the main script), their parameter
// counts and names. The interpreter installs it; without one no name is a
// script function.
class ScriptFunctionLookup {
public:
    virtual ~ScriptFunctionLookup() = default;
    virtual ScriptFunc* FindFunction(const std::string& name, ScriptFile* file) = 0;
    virtual int32_t ParameterCount(const ScriptFunc* function) = 0;
    virtual std::string FunctionName(const ScriptFunc* function) = 0;
};
void SetScriptFunctionLookup(ScriptFunctionLookup* lookup);
ScriptFunctionLookup* GetScriptFunctionLookup();

// The debugger output of the loader: the text to load, its tokens (each
// followed by '@') and the loaded formula, each ended by CR LF. Null (the
// default): nothing is written.
using FormulaDebugWriter = void (*)(const std::string& text);
void SetFormulaDebugWriter(FormulaDebugWriter writer);

// Registers the formula operations with the value classes (copy, destroy,
// size, text and byte form of formulas held in values).
void RegisterFormulaHooks();
