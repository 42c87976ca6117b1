// Script values and variable tables.
//
// XVariable is a value a script holds: a number (XNumber), a string, an
// object typed by a subtype (formula, point, matrix, coordinate item or
// matrix, and handles of windows, files and databases), or a date-time (a
// point in time that a table gave, kept exactly to the microsecond). XVariableItem is the
// slot in which the formula evaluator and the variable tables keep a value:
// a single value, a pair of values (shown as a power), a matrix, a formula or
// a coordinate matrix. VariableList is a named table of items in the order
// they were added, searched by exact name, first match winning; a long table
// finds a name through a hash index of its items, so a script with many
// names pays a constant time per look-up, not a scan.
//
// Ownership: a variable owns its number, text, name and the objects of the
// value subtypes (formula, point, matrix, coordinate item, coordinate
// matrix); copying a variable deep-copies them. Handles to live resources
// (graph scale, script window, graph window, shared pointer, open file,
// database entry, table handle) are held through a shared reference whose
// release the creating subsystem chooses: copies share the object and it is
// released once, when the last holder goes. An item owns everything it holds.
//
// Formulas (EquationItem) belong to the script engine; this subsystem only
// forward-declares them and reaches them through FormulaHooks, which the
// engine registers at start-up.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "digits/extremnumber.h"
#include "numbers/xnumber.h"

class EquationItem;
class XVariable;
class XMatrix;
class CoordItem;
class CoordMatrix;

// How values reach formulas. Every function must be set when the table is
// registered; until then formulas cannot be copied, shown or stored (no
// formula can exist without the engine that makes them).
struct FormulaHooks {
    EquationItem* (*copy)(const EquationItem& source);  // a new deep copy
    void (*destroy)(EquationItem* formula);
    int32_t (*memorySize)(const EquationItem& formula);
    char* (*text)(const EquationItem& formula);  // new[] copy of the formula text, or null
    // The formula's byte form in a new[] buffer; its length through *length.
    uint8_t* (*serialize)(const EquationItem& formula, int32_t* length);
    // A new formula read from at most available bytes, *consumed the bytes
    // read; null when the form is refused.
    EquationItem* (*deserialize)(const uint8_t* bytes, size_t available, int32_t* consumed);
    // Formula builders of the operators (code: the operator code of the
    // formula element written between the operands). Each returns a new
    // formula that the caller owns, or null when none can be built.
    // (left) op (right)
    EquationItem* (*combineFormulas)(const EquationItem& left, const EquationItem& right, int32_t code);
    // (left) op value
    EquationItem* (*combineFormulaValue)(const EquationItem& left, const XVariable& right, int32_t code);
    // value op (right); the right formula is always bracketed
    EquationItem* (*combineValueFormula)(const XVariable& left, const EquationItem& right, int32_t code);
};
void SetFormulaHooks(const FormulaHooks* hooks);
const FormulaHooks* GetFormulaHooks();

// Object subtype 7: a point of two 32-bit coordinates.
struct XPoint {
    int32_t x = 0;
    int32_t y = 0;
};

// A new[] zero-terminated copy of text (null for null); the caller owns it.
char* DupText(const char* text);
// A new[] copy of the length bytes at text (zero bytes among them), with two
// zero bytes after them; the caller owns it.
char* DupText(const char* text, size_t length);

class XVariable : public ExtraObjectClone {
public:
    enum Kind : int32_t { KindNumber = 1, KindString = 2, KindObject = 3, KindDateTime = 4 };
    enum Subtype : int32_t {
        ObjNone = 0,
        ObjFormula = 2,
        ObjGraphScale = 3,
        ObjWindowHandle = 3,  // what scripts hold of a window: its id in the window registry
        ObjScriptWindow = 4,
        ObjGraphWindow = 5,
        ObjSharedPointer = 6,
        ObjPoint = 7,
        ObjMatrix = 8,
        ObjCoordItem = 9,
        ObjCoordMatrix = 10,
        ObjFile = 11,
        ObjDatabase = 12,
        ObjTableHandle = 13,
    };

    int32_t kind = KindNumber;
    XNumber* number = nullptr;  // kind 1; owned
    // Kind 2; owned: textLength bytes, which may hold zero bytes (a text read
    // from a table cell can), followed by a zero byte. Set through
    // SetString/TakeText, which keep the two in step.
    char* text = nullptr;
    size_t textLength = 0;
    int32_t textCompanion = 0;  // strtok's position in text (never beyond its end): copied with the text, 0 for a new one
    // strtok's searches over this text kept for its next call (the walk's id,
    // formula/builtins_strings.cpp); 0 none. Never copied: a copy, a new
    // text or a copied position starts without one.
    uint32_t textWalk = 0;
    void* object = nullptr;     // kind 3, typed by subtype
    int32_t reservedWords[3] = {0, 0, 0};
    int32_t subtype = ObjNone;
    char* name = nullptr;   // owned or null
    uint8_t undefined = 0;  // a comparison found no number object
    // Kind 4: seconds since 1970-01-01 00:00 UTC, rounded down, and the
    // microseconds of the fraction of a second (0 to 999999), so that -1.5 s
    // is -2 s and 500000 microseconds. (The microseconds sit beside the flag
    // above, where the record had room.)
    int32_t dateMicros = 0;
    int64_t dateTime = 0;
    // Owner of object for the handle subtypes (3, 4, 5, 6, 11, 12, 13).
    std::shared_ptr<void> sharedObject;

    XVariable() = default;
    XVariable(const XVariable& other);             // full copy, name included
    XVariable& operator=(const XVariable& other);  // the assignment rule (stop flag honoured)
    XVariable& operator=(int32_t value);
    ~XVariable() override;
    // The assignment rule with other's number, text or name taken over
    // rather than copied (other is left without them, to be released):
    // this variable becomes exactly what assigning other makes of it.
    void AssignTaken(XVariable& other);

    // Helpers that set the value and take ownership of what they are given.
    void SetNumber(const XNumber& value);
    void SetString(const char* value);
    // A copy of every byte of value, zero bytes included.
    void SetString(std::string_view value);
    // Takes over value, a new[] buffer of length bytes followed by at least
    // one zero byte, as the text (kind 2).
    void TakeText(char* value, size_t length);
    // The bytes of the text (kind 2, zero bytes included); empty for none.
    std::string_view TextView() const { return text ? std::string_view(text, textLength) : std::string_view(); }
    void SetName(const char* value);
    void SetFormula(EquationItem* formula);  // owned from now on
    void SetPoint(const XPoint& point);
    void SetMatrix(XMatrix* matrix);           // owned from now on
    void SetCoordItem(CoordItem* item);        // owned from now on
    void SetCoordMatrix(CoordMatrix* matrix);  // owned from now on
    // A date-time; micros outside 0 to 999999 are carried into the seconds.
    void SetDateTime(int64_t seconds, int32_t micros);
    bool IsDateTime() const { return kind == KindDateTime; }
    // The seconds since 1970 of a date-time as a new number the caller
    // owns, as arithmetic counts a date-time: a 64-bit integer for whole
    // seconds; with a fraction, a double when it holds the microseconds
    // exactly, else an extreme number of every digit (while extreme numbers
    // are on; off, the double, with a run warning of operation that it was
    // rounded).
    XNumber* DateTimeNumber(const char* operation = "date-time") const;
    // A handle subtype (3, 4, 5, 6, 11, 12, 13) with a shared owner; the
    // deleter of the shared pointer is the release of the object.
    void SetSharedObject(int32_t handleSubtype, std::shared_ptr<void> handle);
    // Releases the object of kind 3 (owned ones released, shared ones let go).
    void ReleaseObject();

    EquationItem* GetFormula() const {
        return kind == KindObject && subtype == ObjFormula ? static_cast<EquationItem*>(object) : nullptr;
    }
    XPoint* GetPoint() const {
        return kind == KindObject && subtype == ObjPoint ? static_cast<XPoint*>(object) : nullptr;
    }
    XMatrix* GetMatrix() const {
        return kind == KindObject && subtype == ObjMatrix ? static_cast<XMatrix*>(object) : nullptr;
    }
    CoordItem* GetCoordItem() const {
        return kind == KindObject && subtype == ObjCoordItem ? static_cast<CoordItem*>(object) : nullptr;
    }
    CoordMatrix* GetCoordMatrix() const {
        return kind == KindObject && subtype == ObjCoordMatrix ? static_cast<CoordMatrix*>(object) : nullptr;
    }
    static bool IsHandleSubtype(int32_t s);
    static bool IsOwnedSubtype(int32_t s);

    // The text shown for the value (new[] buffer owned by the caller):
    // a copy of a string, the number's text, a date-time's date text
    // (DateTimeValueText); nothing for other kinds and while the stop flag
    // is set. The buffer is zero-terminated: a text that holds zero bytes
    // reads as far as its first one there; GetText gives every byte.
    void GetValue(char** result) const;
    std::string GetText() const;
    // Kind 1 without a number object: a new integer 0.
    void MakeNumber();
    // A number that holds no number (no number object, or one without its
    // extreme number or fraction): no value, what a function that could
    // not give its value leaves (its warning says why); isset gives 0.
    bool HoldsNoNumber() const;
    // The value as a number (kind 1: a copy; kind 2: the text read by its
    // digit shape; kind 4: its seconds, DateTimeNumber; other kinds leave
    // target unchanged).
    void ToNumber(XNumber* target);
    int32_t GetMemorySize() const;

    // --- Operators (variableoperators.cpp) --------------------------------
    // Arithmetic: a new variable the caller owns. Numbers combine through
    // the XNumber operators (a missing number object counts as 0), matrix
    // objects through the XMatrix operators, + joins texts; any other pair
    // gives a number variable without a number object.
    XVariable* operator+(XVariable& right);
    XVariable* operator+(XNumber& right);
    XVariable* operator+(const char* right);  // always a string variable
    XVariable* JoinedWith(std::string_view right);  // the same, right's every byte
    XVariable* operator-(XVariable& right);
    XVariable* operator*(XVariable& right);
    XVariable* operator/(XVariable& right);
    XVariable* operator%(XVariable& right);
    XVariable* operator^(XVariable& right);
    // In place on number variables (a missing number object becomes 0 first).
    XVariable& operator++();
    XVariable& operator--();

    // Logical operators (the truth of a number, of a text being present, of
    // an object); a number variable without a number object gets its
    // undefined flag and gives false.
    bool operator!();
    bool operator&&(XVariable& right);
    bool operator&&(XNumber& right);
    bool operator&&(const char* right);
    bool operator||(XVariable& right);
    bool operator||(XNumber& right);
    bool operator||(const char* right);
    // Bitwise operators: a new variable; two numbers give the number
    // XNumber::operator& and operator| make (neither operand changes).
    XVariable* operator&(XVariable& right);
    XVariable* operator|(XVariable& right);

    // Compound assignment (this variable changes; right never does).
    XVariable& operator+=(XVariable& right);
    XVariable& operator+=(XNumber& right);
    XVariable& operator+=(const char* right);
    XVariable& Append(std::string_view right);  // += of right's every byte
    XVariable& operator-=(XVariable& right);
    XVariable& operator-=(XNumber& right);
    XVariable& operator*=(XVariable& right);
    XVariable& operator*=(XNumber& right);
    XVariable& operator/=(XVariable& right);
    XVariable& operator/=(XNumber& right);
    XVariable& operator^=(XVariable& right);
    XVariable& operator^=(XNumber& right);

    // Byte form (null and length 0 for a value that has none).
    uint8_t* WriteBytes(int32_t* length) override;
    int32_t GetByteSize() const;  // -1 when the value has no byte form
    // Fills this variable from at most available bytes; false for a form
    // that is short, oversized or inconsistent (the variable is then left
    // as it was).
    bool ReadBytes(const uint8_t* bytes, size_t available, int32_t* consumed);

private:
    void CopyValueFrom(const XVariable& other);
    void ReleaseAll();
};

class XVariableItem : public ExtraObjectClone {
public:
    enum Kind : int32_t { KindValue = 0, KindPair = 1, KindMatrix = 2, KindFormula = 3, KindCoordMatrix = 4 };

    XVariable* value = nullptr;        // kind 0; kind 1 first member
    XVariable* secondValue = nullptr;  // kind 1 second member
    char* name = nullptr;
    XMatrix* matrix = nullptr;  // kind 2
    int32_t kind = KindValue;
    char* reservedText = nullptr;        // never set here; counted and released
    EquationItem* formula = nullptr;     // kind 3
    CoordMatrix* coordMatrix = nullptr;  // kind 4

    XVariableItem() = default;
    XVariableItem(const XVariableItem& other);  // the assignment rule plus the name
    XVariableItem& operator=(const XVariableItem& other);
    XVariableItem& operator=(int32_t v);
    ~XVariableItem() override;
    // The assignment rule, with what a value item holds taken over from
    // other rather than copied (XVariable::AssignTaken); other is left to
    // be released.
    void AssignTaken(XVariableItem& other);

    void SetName(const char* value);
    // Takes ownership of the objects given; the kind follows them.
    void SetValue(XVariable* v);
    void SetMatrix(XMatrix* m);
    void SetFormula(EquationItem* f);
    void SetCoordMatrix(CoordMatrix* c);
    // True when the item holds what its kind needs.
    bool HoldsSomething() const;
    // A number value that holds no number: what a function that gave no
    // value (with its warning) leaves, isset 0.
    bool HoldsNoNumber() const;

    void GetValue(char** result) const;
    std::string GetText() const;
    int32_t GetMemorySize() const;

    // --- Operators of the formula evaluator (itemoperators.cpp) -----------
    // Each two-operand operator returns a new item the caller owns.
    // Truth shape: two value items give a value item holding the int 0 or 1
    // (for & and | the number the bitwise operator gives); a formula
    // operand makes a formula item through the formula builders; any other
    // pair gives an empty item.
    XVariableItem* operator==(XVariableItem& right);
    XVariableItem* operator!=(XVariableItem& right);
    XVariableItem* operator<(XVariableItem& right);
    XVariableItem* operator<=(XVariableItem& right);
    XVariableItem* operator>(XVariableItem& right);
    XVariableItem* operator&&(XVariableItem& right);
    XVariableItem* operator||(XVariableItem& right);
    XVariableItem* operator&(XVariableItem& right);
    XVariableItem* operator|(XVariableItem& right);
    // Arithmetic shape: same kinds give that kind (values and formulas
    // combined, other kinds empty); differing kinds give a formula item,
    // without a formula unless one side is a value and the other a formula.
    XVariableItem* operator+(XVariableItem& right);
    XVariableItem* operator-(XVariableItem& right);
    XVariableItem* operator*(XVariableItem& right);
    XVariableItem* operator/(XVariableItem& right);
    XVariableItem* operator%(XVariableItem& right);
    XVariableItem* operator^(XVariableItem& right);
    // Logical not of a value item; a formula item and other kinds: false.
    bool operator!();
    // In place: a value item's variable, or a formula item's formula
    // (formula + 1, formula - 1 through the builders).
    XVariableItem& operator++();
    XVariableItem& operator--();
    // Compound assignment in place: values compute, formulas combine.
    XVariableItem& operator+=(XVariableItem& right);
    XVariableItem& operator-=(XVariableItem& right);
    XVariableItem& operator*=(XVariableItem& right);
    XVariableItem& operator/=(XVariableItem& right);
    XVariableItem& operator^=(XVariableItem& right);

    uint8_t* WriteBytes(int32_t* length) override;
    int32_t GetByteSize() const;
    bool ReadBytes(const uint8_t* bytes, size_t available, int32_t* consumed);

private:
    void ReleaseAll();
};

// Operator codes written into the formula nodes the operators build.
namespace tv::opcodes {
inline constexpr int32_t kEqual = 3;
inline constexpr int32_t kLess = 4;
inline constexpr int32_t kGreater = 5;
inline constexpr int32_t kLessEqual = 6;
inline constexpr int32_t kNotEqual = 9;
inline constexpr int32_t kAdd = 10;
inline constexpr int32_t kSubtract = 11;
inline constexpr int32_t kMultiply = 12;
inline constexpr int32_t kDivide = 13;
inline constexpr int32_t kRemainder = 14;
inline constexpr int32_t kPower = 15;
inline constexpr int32_t kBitAnd = 26;
inline constexpr int32_t kBitOr = 27;
inline constexpr int32_t kLogicalAnd = 28;
inline constexpr int32_t kLogicalOr = 29;
}  // namespace tv::opcodes

class VariableList {
public:
    VariableList();
    VariableList(const VariableList&) = delete;
    VariableList& operator=(const VariableList&) = delete;
    ~VariableList();

    // Releases every item and the name.
    void Destroy();
    // Releases every item; the name stays.
    void Clear();
    // Appends a copy of variable named name.
    void Add(const char* name, const XVariable& variable);
    // Appends a copy of item (an empty value item when null) named name.
    void AddItem(const char* name, const XVariableItem* item);
    // Appends item itself (the table owns it from now on); null is ignored.
    void AdoptItem(std::unique_ptr<XVariableItem> item);
    // Removes item (one of this table's) and hands it to the caller; null
    // when the table does not hold it.
    std::unique_ptr<XVariableItem> TakeItem(const XVariableItem* item);
    // Room for count items without a reallocation.
    void Reserve(size_t count) { items_.reserve(count); }
    int32_t Count() const { return static_cast<int32_t>(items_.size()); }
    // new[] copy of the name at index, or null.
    char* GetName(int32_t index) const;
    // A new copy of the first value of that name (named when the copy has no
    // name), or null.
    XVariable* FindVariable(const char* name) const;
    // The first item of that name: the stored one with byReference, else a
    // new copy; null when none.
    XVariableItem* FindItem(const char* name, bool byReference);
    void SetVariable(const char* name, const XVariable& variable);
    void SetItem(const char* name, const XVariableItem& item);
    // SetItem and AddItem with what item holds taken over rather than
    // copied (XVariableItem::AssignTaken): item is left to be released.
    void SetItemTaken(const char* name, XVariableItem& item);
    // SetItemTaken into stored, the item of a table that its name finds
    // (looked up already): no search by name.
    static void SetFoundItemTaken(XVariableItem& stored, XVariableItem& item);
    void AddItemTaken(const char* name, XVariableItem& item);
    int32_t GetMemorySize() const;
    // Appends copies of every item of source (and takes its name).
    void CopyFrom(const VariableList& source);
    // Exchanges the items of the two tables, without copying any (the names
    // of the tables stay); both count as changed.
    void SwapItems(VariableList& other);

    const char* Name() const { return name_; }
    void SetName(const char* value);
    XVariableItem* ItemAt(int32_t index) const {
        return index >= 0 && index < Count() ? items_[static_cast<size_t>(index)] : nullptr;
    }

    // A number that changes whenever the set of items changes (an item
    // added, the items released or copied in) and that no other list of the
    // process ever has: a name found in the list stays found at the same
    // item while the number is unchanged (the item's value may change).
    uint64_t Generation() const { return generation_; }
    // The last generation handed to any list of the process (0 before the
    // first): while it stays the same, no list gained or lost items, so
    // every list keeps the generation it had.
    static uint64_t LastGeneration() { return lastGeneration_.load(std::memory_order_relaxed); }

    // A table of at least this many items finds names through its index;
    // a shorter one is scanned, which costs less than hashing the name (a
    // call's parameters and locals are mostly a few).
    static constexpr size_t kIndexedFrom = 12;

private:
    // The first item of each name, by the hash of the name: cells of item
    // pointers (open addressing, linear probing), made when the table
    // reaches kIndexedFrom items and kept up as items are added, so that a
    // look-up only reads (threads of the pool look names up in one table at
    // once). Items are never renamed while a table holds them, so an item's
    // slot stays right.
    struct NameIndex {
        struct Slot {
            XVariableItem* item = nullptr;
            size_t hash = 0;
        };
        std::vector<Slot> cells;  // a power of two, at most half full
        size_t used = 0;
    };

    XVariableItem* FindStored(const char* name) const;
    // Builds the index over every item.
    void BuildIndex();
    // After item was appended: enters it in the index (unless an earlier
    // item has its name), or makes the index when the table has become
    // long enough.
    void IndexItem(XVariableItem* item);
    // A new generation: every member that adds or releases items calls it.
    void Changed();

    static inline std::atomic<uint64_t> lastGeneration_{0};

    std::vector<XVariableItem*> items_;
    char* name_ = nullptr;
    uint64_t generation_;
    std::unique_ptr<NameIndex> index_;
};
