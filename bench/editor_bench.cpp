// Typing into a 10,000-line script: one keystroke is the key event through
// the editor (buffer edit, line table, undo record, caret) and the repaint
// of the view that follows. The target is under 20 ms a keystroke.
#include <QApplication>
#include <QKeyEvent>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "app/editor/extedit.h"

namespace {

constexpr int kLines = 10000;

// A script of kLines lines with keywords, built-ins, colour names, numbers,
// quoted texts and both kinds of comment, as scripts have them.
std::u16string LargeScript() {
    const char16_t* lines[] = {
        u"// running sums of the squares and cubes",
        u"s = 0; c = 0;",
        u"for (i = 1; i <= 100; i = i + 1) {",
        u"\ts = s + pow(i, 2); c = c + pow(i, 3);",
        u"\tif (mod(i, 10) == 0) print(\"step \", i, \": \", s);",
        u"}",
        u"/* a block comment",
        u"   over two lines */",
        u"drawgraph(f, \"x\", color_Red);",
        u"function square(x) { return x * x; }",
    };
    std::u16string text;
    for (int i = 0; i < kLines; ++i) {
        text += lines[i % 10];
        text += u"\r\n";
    }
    return text;
}

struct Fixture {
    std::unique_ptr<ExtEdit> editor;

    explicit Fixture(std::u16string text) : editor(std::make_unique<ExtEdit>()) {
        editor->resize(1000, 760);
        editor->SetLanguageMode(6);
        editor->SetText(text);
        editor->show();
        editor->setFocus();
    }

    void Key(int key, const QString& text) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        QApplication::sendEvent(editor.get(), &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
        QApplication::sendEvent(editor.get(), &release);
        editor->viewport()->repaint();
    }
};

// range(0): the line the caret types on.
void BM_TypeCharacter(benchmark::State& state) {
    Fixture f(LargeScript());
    f.editor->SetCaretOffset(f.editor->Document().OffsetOf(static_cast<int32_t>(state.range(0)), 3));
    f.editor->viewport()->repaint();
    for (auto _ : state) f.Key(Qt::Key_A, QStringLiteral("a"));
}
BENCHMARK(BM_TypeCharacter)->Arg(0)->Arg(kLines / 2)->Arg(kLines - 1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Enter adds a line each time: the line table grows and every line below moves.
void BM_TypeEnterAndBackspace(benchmark::State& state) {
    Fixture f(LargeScript());
    f.editor->SetCaretOffset(f.editor->Document().OffsetOf(kLines / 2, 3));
    for (auto _ : state) {
        f.Key(Qt::Key_Return, QStringLiteral("\r"));
        f.Key(Qt::Key_Backspace, QString());
    }
    state.counters["keystrokes"] = benchmark::Counter(2, benchmark::Counter::kIsIterationInvariantRate |
                                                             benchmark::Counter::kInvert);
}
BENCHMARK(BM_TypeEnterAndBackspace)->Unit(benchmark::kMillisecond)->UseRealTime();

// Opening a block comment near the top recolours everything below it.
void BM_ToggleCommentAtTheTop(benchmark::State& state) {
    Fixture f(LargeScript());
    f.editor->SetCaretOffset(f.editor->Document().OffsetOf(kLines - 30, 0));  // the view at the end
    f.editor->viewport()->repaint();
    f.editor->SetCaretOffset(0);
    f.editor->SetCaretOffset(f.editor->Document().OffsetOf(kLines - 30, 0));
    for (auto _ : state) {
        f.editor->InsertAt(u"/* ", 0);
        f.editor->viewport()->repaint();
        f.editor->InsertAt(u"*/ ", f.editor->GetTextLength());
    }
}
BENCHMARK(BM_ToggleCommentAtTheTop)->Unit(benchmark::kMillisecond)->UseRealTime();

// One line of 200,000 characters, typing at its end.
void BM_TypeOnAVeryLongLine(benchmark::State& state) {
    std::u16string line;
    while (line.size() < 200000) line += u"x = x + sin(y) * 2; ";
    Fixture f(line + u"\r\n");
    f.editor->SetCaretOffset(static_cast<int32_t>(line.size()));
    f.editor->viewport()->repaint();
    for (auto _ : state) f.Key(Qt::Key_A, QStringLiteral("a"));
}
BENCHMARK(BM_TypeOnAVeryLongLine)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
