/*
 * Maps tool-tip indexes and key combinations to the numeric commands of the main window, through
 * two constant tables.
 */
#include "app/commandids.h"

#include <Qt>

namespace tv::app {

int ToolbarCommandId(int i) {
    // Same order as kToolbarLayout without its separators, so the two must change together: i = 3
    // gives Undo, which stands at position 4 there.
    static constexpr int kIds[15] = {cmd::ToolNew, cmd::ToolOpen, cmd::ToolSave, cmd::Undo,     cmd::Redo,
                                     cmd::Cut,     cmd::Copy,     cmd::Paste,    cmd::ToolUnused, cmd::Run,
                                     cmd::Pause,   cmd::Stop,     cmd::ToolFind, cmd::ToolReplace, cmd::ToolSettings};
    return i >= 0 && i < 15 ? kIds[i] : 0;
}

const std::array<Accelerator, 18>& AcceleratorTable() {
    // Packs key and modifiers into the single int an Accelerator holds; the bare function keys are
    // wrapped in a QKeyCombination to fit.
    auto key = [](QKeyCombination k) { return k.toCombined(); };
    // Built on the first call and kept, so the returned reference stays valid; a row removed
    // without lowering 18 would leave a zeroed entry.
    static const std::array<Accelerator, 18> table = {{
        {key(Qt::CTRL | Qt::Key_N), cmd::New},
        {key(Qt::CTRL | Qt::Key_O), cmd::Open},
        {key(Qt::CTRL | Qt::Key_S), cmd::Save},
        {key(Qt::CTRL | Qt::Key_P), cmd::Print},
        {key(Qt::ALT | Qt::Key_F4), cmd::Exit},
        {key(Qt::CTRL | Qt::Key_Z), cmd::Undo},
        {key(Qt::CTRL | Qt::Key_Y), cmd::Redo},
        {key(Qt::CTRL | Qt::Key_X), cmd::Cut},
        {key(Qt::CTRL | Qt::Key_C), cmd::Copy},
        {key(Qt::CTRL | Qt::Key_V), cmd::Paste},
        {key(Qt::CTRL | Qt::Key_F), cmd::Find},
        {key(Qt::CTRL | Qt::Key_H), cmd::Replace},
        {key(Qt::CTRL | Qt::Key_I), cmd::Font},
        {key(Qt::CTRL | Qt::Key_T), cmd::Settings},
        {key(Qt::CTRL | Qt::Key_L), cmd::Languages},
        {key(QKeyCombination(Qt::Key_F5)), cmd::Run},
        {key(QKeyCombination(Qt::Key_F6)), cmd::Stop},
        {key(QKeyCombination(Qt::Key_F1)), cmd::Help},
    }};
    return table;
}

}  // namespace tv::app
