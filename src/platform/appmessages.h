// Every message number of the program, and the payloads the messages carry.
//
// All numbers lie in the application range (kAppMessageBase = WM_APP). A
// message that hands data over carries a payload that owns it (see
// platform/messaging.h): the sender fills a payload struct by value, the
// receiver reads it through Message::PayloadAs and frees nothing.
//
//     PostToWindow(main, Message::With(kMsgOutputText, OutputTextPayload{"done"}));
//     SendToWindow(main, Message::With(kMsgVariableValue, VariableValuePayload{"x", "42"}));
//     PostToWindow(monitor, Message::Plain(kMsgRunFinishedMonitor));
//
// Windows that exchange records of their own on the window thread (the find
// and replace requests) derive their payloads from MessagePayload beside
// their dialogs; their numbers stay here.
#pragma once

#include <cstdint>
#include <string>

#include "platform/messaging.h"

namespace tv::platform {

// ---- numbers ---------------------------------------------------------------

// Find dialog: find in the active editor (payload: the dialog's request).
inline constexpr uint32_t kMsgFindRequest = kAppMessageBase + 1;
// Find dialog closed.
inline constexpr uint32_t kMsgFindClosed = kAppMessageBase + 2;
// Replace dialog: find next (payload: the dialog's request).
inline constexpr uint32_t kMsgReplaceFindRequest = kAppMessageBase + 3;
// Replace dialog: replace, or replace all (payload: the dialog's request).
inline constexpr uint32_t kMsgReplaceRequest = kAppMessageBase + 4;
// Replace dialog closed.
inline constexpr uint32_t kMsgReplaceClosed = kAppMessageBase + 5;
// Script editor: the undo and redo states changed.
inline constexpr uint32_t kMsgUndoRedoChanged = kAppMessageBase + 6;
// Script worker: the run has finished (main window; after kMsgRunFinishedMonitor).
inline constexpr uint32_t kMsgRunFinishedMain = kAppMessageBase + 7;
// Graph compute thread and the graph window's mouse handler: progress,
// coordinate text, reset of the text position (lparam 0, 1, 2).
inline constexpr uint32_t kMsgGraphProgress = kAppMessageBase + 8;
// Open-files pane: show the active tab's editor.
inline constexpr uint32_t kMsgShowActiveEditor = kAppMessageBase + 9;
// Script worker (showvar), sent: a variable's name and value
// (VariableValuePayload).
inline constexpr uint32_t kMsgVariableValue = kAppMessageBase + 10;
// Script worker: the run has finished (execution monitor; before kMsgRunFinishedMain).
inline constexpr uint32_t kMsgRunFinishedMonitor = kAppMessageBase + 13;
// Script worker (print), posted: one report line (OutputTextPayload; a
// PrintedLinePayload for a line of the print built-in).
inline constexpr uint32_t kMsgOutputText = kAppMessageBase + 0x6C5;

// ---- payloads ----------------------------------------------------------------

// kMsgOutputText: the text to append to the report (ANSI code page).
struct OutputTextPayload : MessagePayload {
    OutputTextPayload() = default;
    explicit OutputTextPayload(std::string t) : text(std::move(t)) {}
    std::string text;
};

// kMsgOutputText of the print built-in: a line the script printed, which
// the window may leave out unshown once the user stops the showing (the
// report's other lines, its errors among them, are always shown).
struct PrintedLinePayload : OutputTextPayload {
    using OutputTextPayload::OutputTextPayload;
};

// kMsgVariableValue: a variable's name (with its cell index, "m[0][1]") and
// the text of its value (ANSI code page).
struct VariableValuePayload : MessagePayload {
    VariableValuePayload() = default;
    VariableValuePayload(std::string n, std::string v) : name(std::move(n)), value(std::move(v)) {}
    std::string name;
    std::string value;
};

}  // namespace tv::platform
