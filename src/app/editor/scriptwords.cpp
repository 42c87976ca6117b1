// Script word texts from the built-in name table and the named-colour table.
#include "app/editor/scriptwords.h"

#include <string>
#include <vector>

#include "foundation/globfunctions.h"
#include "funclib/namedcolors.h"
#include "funclib/builtintable.h"

namespace editor {
namespace {

std::u16string Joined(const std::vector<std::string>& names) {
    return AnsiToWide(JoinStrings(names, ";", true).c_str()).value_or(std::u16string());
}

std::u16string BuildBuiltinText() {
    // The names the formula loader takes as built-ins, "pi" and "e" last.
    std::vector<std::string> names;
    for (const char* name : BuiltinNameList()) names.emplace_back(name);
    return Joined(names);
}

std::u16string BuildColourText() {
    std::vector<std::string> names;
    for (const NamedColor& colour : NamedColors()) names.emplace_back(colour.name);
    return Joined(names);
}

}  // namespace

const std::u16string& ScriptWordText1() {
    static const std::u16string text = BuildBuiltinText();
    return text;
}

const std::u16string& ScriptWordText2() {
    static const std::u16string text = BuildColourText();
    return text;
}

}  // namespace editor
