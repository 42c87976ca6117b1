// Typing into a 10,000-line script: one keystroke is the key event through
// the editor (buffer edit, line table, undo record, caret) and the repaint
// of the view that follows. The target is under 20 ms a keystroke.
//
// Large scripts of 1 MB and 10 MB in three shapes (one line of code, many
// lines, one long comment line): opening (the text set and the first
// paint), typing (one keystroke at the end of the long line, or in the
// middle of the many lines, and its repaint) and scrolling (a page to the
// right along the long line, or a page down, and the repaint). The targets
// are a keystroke under 100 ms and an opening within a few seconds.
#include <QApplication>
#include <QKeyEvent>
#include <QScrollBar>
#include <QWindow>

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
        // Until the window is exposed a repaint paints nothing.
        for (int i = 0; i < 100 && !editor->windowHandle()->isExposed(); ++i)
            QApplication::processEvents(QEventLoop::AllEvents, 10);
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

// Characters of the large scripts (range(0)) and their shapes (range(1)).
enum Shape { kOneLine = 0, kManyLines = 1, kOneComment = 2 };

std::u16string ShapedScript(size_t characters, int shape) {
    std::u16string text;
    text.reserve(characters + 64);
    if (shape == kOneLine) {
        while (text.size() < characters) text += u"x = x + sin(y) * 2; ";
    } else if (shape == kManyLines) {
        const std::u16string lines = LargeScript();
        while (text.size() < characters) text += lines;
        text.resize(characters);
        text.resize(text.rfind(u'\n') + 1);
        return text;
    } else {
        text = u"// ";
        while (text.size() < characters) text += u"the rest is comment ";
    }
    text += u"\r\n";
    return text;
}

// Where typing and scrolling start: the end of the long line, or the
// middle of the many lines.
void PlaceCaret(Fixture& f, int shape) {
    if (shape == kManyLines)
        f.editor->SetCaretOffset(f.editor->Document().OffsetOf(f.editor->GetLineCount() / 2, 3));
    else
        f.editor->SetCaretOffset(f.editor->Document().Line(0).length);
    f.editor->viewport()->repaint();
}

const char* ShapeName(int shape) {
    return shape == kOneLine ? "one line" : shape == kManyLines ? "many lines" : "one comment line";
}

// The editor's own count of its work per iteration: characters coloured,
// measured and read for the colouring state.
void WorkCounters(benchmark::State& state, const Fixture& f) {
    const auto& work = f.editor->Work();
    const double n = static_cast<double>(state.iterations());
    state.counters["coloured"] = static_cast<double>(work.charactersColoured) / n;
    state.counters["measured"] = static_cast<double>(work.charactersMeasured) / n;
    state.counters["scanned"] = static_cast<double>(work.charactersScanned) / n;
}

void LargeArgs(benchmark::internal::Benchmark* b) {
    b->ArgNames({"chars", "shape"});
    for (int64_t size : {1000000, 10000000})
        for (int shape : {kOneLine, kManyLines, kOneComment}) b->Args({size, shape});
}

void BM_OpenLargeScript(benchmark::State& state) {
    const std::u16string text = ShapedScript(static_cast<size_t>(state.range(0)), static_cast<int>(state.range(1)));
    state.SetLabel(ShapeName(static_cast<int>(state.range(1))));
    for (auto _ : state) {
        Fixture f(text);
        f.editor->viewport()->repaint();
    }
}
BENCHMARK(BM_OpenLargeScript)->Apply(LargeArgs)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_TypeInLargeScript(benchmark::State& state) {
    const int shape = static_cast<int>(state.range(1));
    Fixture f(ShapedScript(static_cast<size_t>(state.range(0)), shape));
    state.SetLabel(ShapeName(shape));
    PlaceCaret(f, shape);
    f.editor->ResetPaintWork();
    for (auto _ : state) f.Key(Qt::Key_A, QStringLiteral("a"));
    WorkCounters(state, f);
}
BENCHMARK(BM_TypeInLargeScript)->Apply(LargeArgs)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// A page right along the long line (back to its start when the end is
// reached), or a page down the many lines (back to the top at the end).
void BM_ScrollLargeScript(benchmark::State& state) {
    const int shape = static_cast<int>(state.range(1));
    Fixture f(ShapedScript(static_cast<size_t>(state.range(0)), shape));
    state.SetLabel(ShapeName(shape));
    PlaceCaret(f, shape);
    f.editor->SetCaretOffset(0);
    QScrollBar* bar = shape == kManyLines ? f.editor->verticalScrollBar() : f.editor->horizontalScrollBar();
    bar->setValue(bar->maximum() / 2);
    f.editor->ResetPaintWork();
    for (auto _ : state) {
        bar->setValue(bar->value() + bar->pageStep() > bar->maximum() ? 0 : bar->value() + bar->pageStep());
        f.editor->viewport()->repaint();
    }
    WorkCounters(state, f);
}
BENCHMARK(BM_ScrollLargeScript)->Apply(LargeArgs)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

}  // namespace

int main(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
