// Texts of scripts that leave the run as names or statements.
//
// A script text carries its length, and a zero byte in it is a byte like
// any other (a table cell, a \0 escape). Everything outside the run reads a
// name or a statement only up to its first zero byte: the system's calls
// for a file, the media strings of a sound, a server's statement and the
// names of its databases, tables and columns; so does a formula the names of
// its variables (calcfunc, calcvalues, drawgraph put a value into the
// variable a text names). Handed on, such a text would name another,
// shorter object ("report\0.bak" the file report, "x\0y" the variable x) or
// be another statement ("DELETE FROM zdel\0z WHERE id = 2" DELETE FROM zdel).
// So every built-in that hands a text outward asks here first, and a text
// holding a zero byte is refused: the call opens and sends nothing, and a
// run warning names the text (as a script writes it, with \0 where the zero
// byte stands) and what it was to be.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

class BuiltinCall;
class XVariableItem;

namespace tv::builtins {

// What a text was to become outside the run (the words of the warning).
enum class OutwardUse : int32_t {
    FileName,
    Statement,
    DatabaseName,
    TableName,
    ColumnName,
    ColumnType,
    ColumnModifiers,
    VariableName,
};

// True when text may leave the run as use; false, with the run warning of
// the call, when it holds a zero byte.
bool MayLeaveRun(BuiltinCall& call, std::string_view text, OutwardUse use);

// The text of a text argument (every byte of it; it stays valid while the
// item does), nullopt for an argument that is no text. With a use, a text
// that may not leave the run as that use (MayLeaveRun, which warns) gives
// nullopt as well, and *refused (optional) tells the two apart.
std::optional<std::string_view> TextArgument(const XVariableItem* item);
std::optional<std::string_view> OutwardTextView(BuiltinCall& call, const XVariableItem* item, OutwardUse use,
                                                bool* refused = nullptr);

}  // namespace tv::builtins
