// Texts of scripts that leave the run as names or statements: the one
// check of a zero byte, and its warning.
#include "formula/outwardtexts.h"

#include <string>

#include "formula/builtinregistry.h"
#include "formula/calcexpression.h"
#include "formula/equationitem.h"
#include "formula/evalenvironment.h"
#include "formula/executiontypes.h"
#include "foundation/globfunctions.h"
#include "numbers/xvariable.h"

namespace tv::builtins {

bool MayLeaveRun(BuiltinCall& call, std::string_view text, OutwardUse use) {
    if (text.find('\0') == std::string_view::npos) return true;
    CalcErrorList& errors = call.env.Errors();
    const int32_t useText = CalcErrorList::kTextZeroByteFirstUse + static_cast<int32_t>(use);
    // The text as a literal of a script: a zero byte as \0, a backslash as
    // \\, so that neither is taken for the other.
    errors.AddWarning(CalcErrorList::kWarningZeroByte, BuiltinNameOfId(call.id), call.formula.line, nullptr, 0,
                      errors.FormatText(CalcErrorList::kTextZeroByteRefused, {errors.Text(useText), QuoteString(text)}));
    return false;
}

std::optional<std::string_view> TextArgument(const XVariableItem* item) {
    const XVariable* v = SingleValueOf(item);
    if (!v || v->kind != XVariable::KindString || !v->text) return std::nullopt;
    return v->TextView();
}

std::optional<std::string_view> OutwardTextView(BuiltinCall& call, const XVariableItem* item, OutwardUse use,
                                                bool* refused) {
    std::optional<std::string_view> text = TextArgument(item);
    const bool refuse = text && !MayLeaveRun(call, *text, use);
    if (refused) *refused = refuse;
    return refuse ? std::nullopt : text;
}

}  // namespace tv::builtins
