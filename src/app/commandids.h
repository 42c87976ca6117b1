// Numeric ids of the main window's commands, controls and messages, its
// accelerator table and the command of each tool-bar button.
//
// Every menu item, tool-bar button and control keeps its number as its
// objectName ("32796"), so tests and the language files find it by id.
#pragma once

#include <array>
#include <cstdint>


namespace tv::app {

// ---- commands (menu 129, tool bar 173) -------------------------------------
namespace cmd {
// File menu
inline constexpr int New = 32820;
inline constexpr int Open = 32814;
inline constexpr int Save = 32780;
inline constexpr int SaveAs = 32824;
inline constexpr int SaveAll = 32885;
inline constexpr int Close = 32886;
inline constexpr int CloseAll = 32887;
inline constexpr int Print = 32870;
inline constexpr int Exit = 32822;
// Edit menu (Undo to Paste are tool-bar buttons too)
inline constexpr int Undo = 32790;
inline constexpr int Redo = 32791;
inline constexpr int Cut = 32792;
inline constexpr int Copy = 32793;
inline constexpr int Paste = 32794;
inline constexpr int Find = 32874;
inline constexpr int Replace = 32802;
// View menu
inline constexpr int Font = 32821;
inline constexpr int GraphScale = 32869;
// Service menu (Run, Pause and Stop are tool-bar buttons too)
inline constexpr int Run = 32796;
inline constexpr int Pause = 32827;
inline constexpr int Stop = 32797;
inline constexpr int Settings = 32812;
inline constexpr int PerformanceTest = 32907;
inline constexpr int DatabaseList = 32908;
inline constexpr int GraphConstructor = 32826;
inline constexpr int Languages = 32825;
// Help menu
inline constexpr int Help = 32785;
inline constexpr int WhatsNew = 32876;
inline constexpr int About = 32815;
// Tool-bar buttons with commands of their own
inline constexpr int ToolNew = 32786;
inline constexpr int ToolOpen = 32788;
inline constexpr int ToolSave = 32789;
inline constexpr int ToolUnused = 32795;  // has a button and an icon, but no handler
inline constexpr int ToolFind = 32798;
inline constexpr int ToolReplace = 32799;
inline constexpr int ToolSettings = 32800;
// Context menu of the variables list (menu 170)
inline constexpr int CopyVariable = 32894;
inline constexpr int CopyValue = 32895;
inline constexpr int CopyBlock = 32896;
// The recent-files popup: entry i has the command FirstRecentFile + i.
inline constexpr int FirstRecentFile = 33838;
inline constexpr int LastRecentFile = 33958;
}  // namespace cmd

// Entries the recent-files popup can offer as commands (33838 to 33958).
inline constexpr int kMaxRecentFiles = cmd::LastRecentFile - cmd::FirstRecentFile + 1;

// ---- controls ----------------------------------------------------------------
namespace ctl {
inline constexpr int PageScripts = 1000;
inline constexpr int PageGraph = 1001;
inline constexpr int PageCalculator = 1002;
}  // namespace ctl

// Templates of the main dialog's pages (the page host keeps them).
inline constexpr unsigned kTemplateScriptsPage = 105;
inline constexpr unsigned kTemplateGraphPage = 106;
inline constexpr unsigned kTemplateCalculatorPage = 1077;

// Where a page is moved when it is switched to (the layout then sizes it).
inline constexpr int kPageSwitchX = 10;
inline constexpr int kPageSwitchY = 45;

// The messages of the main window and its panes are the platform's
// (platform/appmessages.h).

// ---- tool bar 173 ------------------------------------------------------------------
// The command of each position (0 = separator).
inline constexpr std::array<int, 20> kToolbarLayout = {
    cmd::ToolNew, cmd::ToolOpen, cmd::ToolSave, 0,
    cmd::Undo,    cmd::Redo,     0,
    cmd::Cut,     cmd::Copy,     cmd::Paste,   cmd::ToolUnused, 0,
    cmd::Run,     cmd::Pause,    cmd::Stop,    0,
    cmd::ToolFind, cmd::ToolReplace, 0,
    cmd::ToolSettings};

// The command whose button gets tool tip i (texts 0 to 14 of the tool-bar
// list); 0 for any other i.
int ToolbarCommandId(int i);

// ---- accelerator table 136 ---------------------------------------------------------
struct Accelerator {
    int key;      // a Qt key combination (Qt::Key | Qt::KeyboardModifier)
    int command;
};
// The accelerator table as start-up loads it.
const std::array<Accelerator, 18>& AcceleratorTable();

}  // namespace tv::app
