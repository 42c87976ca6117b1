// Replacement of the function library's constants pi and e from the
// settings dialog (OptionsContainer::SetConstantDigits).
//
// The constants belong to the function library, which builds on this
// subsystem; the library connects itself here when it starts, so the
// options store reaches it without depending on it.
#pragma once

#include <functional>
#include <string_view>

namespace tv::settings {

// Told the digit text and the name ("pi" or "exp") of each replacement.
using ConstantDigitsHandler = std::function<void(const char* digits, const char* name)>;
void SetConstantDigitsHandler(ConstantDigitsHandler handler);

}  // namespace tv::settings
