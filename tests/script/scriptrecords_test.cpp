// Script records: deep copies, lookups of functions and included files, and
// the release of a run's parse.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "foundation/cxallocator.h"
#include "foundation/threadlock.h"

#include "formula/calcexpression.h"
#include "formula/equationitem.h"
#include "foundation/recordchunks.h"
#include "funclib/builtintable.h"
#include "script/scriptlibrary.h"
#include "test_support.h"

namespace {

std::unique_ptr<ScriptFunc> MakeFunction(const std::string& name, int params) {
    auto f = std::make_unique<ScriptFunc>();
    f->name = name;
    for (int i = 0; i < params; ++i) {
        std::string p = "p" + std::to_string(i);
        f->parameters.AddItem(p.c_str(), nullptr);
        f->parameterTypes.push_back(ParamNumber);
    }
    return f;
}

std::unique_ptr<ScriptFile> MakeFile(const std::string& path) {
    auto file = std::make_unique<ScriptFile>();
    file->name = path;
    return file;
}

TEST(ScriptRecords, LibraryLookupPrefersMainScriptThenIncludesInOrder) {
    ScriptLibrary lib;
    lib.functions.push_back(MakeFunction("f", 1));
    lib.includes = std::make_unique<std::vector<std::unique_ptr<ScriptFile>>>();
    auto a = MakeFile("/x/a.tvnscr");
    a->functions.push_back(MakeFunction("f", 2));
    a->functions.push_back(MakeFunction("g", 3));
    auto nested = MakeFile("/x/n.tvnscr");
    nested->functions.push_back(MakeFunction("h", 0));
    a->includes = std::make_unique<std::vector<std::unique_ptr<ScriptFile>>>();
    a->includes->push_back(std::move(nested));
    auto b = MakeFile("/x/b.tvnscr");
    b->functions.push_back(MakeFunction("g", 4));
    lib.includes->push_back(std::move(a));
    lib.includes->push_back(std::move(b));

    ASSERT_NE(lib.FindFunction("f"), nullptr);
    EXPECT_EQ(lib.FindFunction("f"), lib.functions[0].get());
    EXPECT_EQ(lib.FindFunction("g")->parameters.Count(), 3);
    // A function of a file included by an included file: only the file's
    // depth-first lookup finds it.
    EXPECT_EQ(lib.FindFunction("h"), nullptr);
    ScriptFile& fileA = *(*lib.includes)[0];
    auto h = fileA.FindFunction("h");
    ASSERT_TRUE(h);
    EXPECT_EQ(*h->name, "h");
    EXPECT_NE(h.get(), (*fileA.includes)[0]->functions[0].get());
    EXPECT_EQ(fileA.FindFunction("f")->parameters.Count(), 2);
    EXPECT_EQ(fileA.FindFunction("1f"), nullptr);
    EXPECT_EQ(fileA.FindFunction("zz"), nullptr);

    // Included files by exact path.
    EXPECT_EQ(lib.FindIncludedFile("/x/b.tvnscr", nullptr), (*lib.includes)[1].get());
    EXPECT_EQ(lib.FindIncludedFile("/x/B.tvnscr", nullptr), nullptr);
    EXPECT_EQ(lib.FindIncludedFile("/x/n.tvnscr", &fileA), (*fileA.includes)[0].get());
    ScriptFile& fileB = *(*lib.includes)[1];
    EXPECT_EQ(lib.FindIncludedFile("/x/n.tvnscr", &fileB), nullptr);
    EXPECT_TRUE(fileB.includes);  // made empty by the lookup

    // The formula loader and the evaluator see them through the library as
    // the script calls of its environments.
    std::unique_ptr<EvalEnvironment> env = lib.NewEnvironment({});
    ScriptCalls* calls = env->Calls();
    ASSERT_EQ(calls, &lib);
    EXPECT_EQ(calls->FindFunction("f", nullptr), lib.functions[0].get());
    EXPECT_EQ(calls->FindFunction("f", &fileA), fileA.functions[0].get());
    EXPECT_EQ(calls->FindFunction("h", &fileA), (*fileA.includes)[0]->functions[0].get());
    EXPECT_EQ(calls->FindFunction("f", nullptr)->parameters.Count(), 1);
    EXPECT_EQ(calls->FindFunction("f", nullptr)->name, "f");

    lib.FreeScript();
    EXPECT_EQ(lib.FindFunction("f"), nullptr);
    EXPECT_FALSE(lib.includes);
}

TEST(ScriptRecords, LibraryWithoutIncludeListFindsNoFile) {
    ScriptLibrary lib;
    EXPECT_EQ(lib.FindIncludedFile("/a", nullptr), nullptr);
    EXPECT_FALSE(lib.includes);
    std::unique_ptr<EvalEnvironment> env = lib.NewEnvironment({});
    EXPECT_FALSE(lib.LoadInclude(*env, "/a", nullptr));
}

TEST(ScriptRecords, CopiesAreDeepAndIndependent) {
    auto f = MakeFunction("f", 1);
    XVariable v;
    v = 7;
    f->locals.Add("x", v);
    f->result = std::make_unique<XVariableItem>();
    *f->result = 5;
    auto item = std::make_unique<ScriptItem>();
    item->kind = ScriptItem::KindKeyword;
    item->EditParts().keywords = {KeyIf};
    item->EditParts().keywordFormulas.push_back(std::make_unique<EquationItem>());
    item->EditParts().keywordFormulas[0]->text = "x > 1";
    auto child = std::make_unique<ScriptItem>();
    child->formula = std::make_unique<EquationItem>();
    child->formula->text = "x = 2";
    child->line = 3;
    child->formula->EditRare().calledFunctions = std::make_unique<std::vector<FunctionFrame*>>(
        std::vector<FunctionFrame*>{f.get()});
    item->EditParts().children.push_back(std::move(child));
    auto file = MakeFile("/p/i.tvnscr");
    file->loaded = 1;
    file->functions.push_back(MakeFunction("g", 0));
    item->EditParts().includedFile = file.get();
    item->EditParts().text = "if (x > 1)";
    item->EditParts().bracesOpened = 2;
    item->EditParts().doBlockClosed = 1;
    f->body.push_back(std::move(item));

    ScriptFunc copy;
    copy.CopyFrom(*f);
    EXPECT_EQ(*copy.name, "f");
    ASSERT_EQ(copy.body.size(), 1u);
    const ScriptItem& c = *copy.body[0];
    EXPECT_NE(&c, f->body[0].get());
    EXPECT_EQ(c.Parts().keywords, std::vector<KeyWord>{KeyIf});
    ASSERT_EQ(c.Parts().keywordFormulas.size(), 1u);
    EXPECT_NE(c.Parts().keywordFormulas[0].get(), f->body[0]->Parts().keywordFormulas[0].get());
    EXPECT_EQ(*c.Parts().keywordFormulas[0]->text, "x > 1");
    ASSERT_EQ(c.Parts().children.size(), 1u);
    EXPECT_EQ(*c.Parts().children[0]->formula->text, "x = 2");
    EXPECT_EQ(c.Parts().children[0]->line, 3);
    EXPECT_EQ(c.Parts().bracesOpened, 2);
    EXPECT_EQ(c.Parts().doBlockClosed, 1);
    EXPECT_EQ(*c.Parts().text, "if (x > 1)");
    // The copied formula still knows the script functions it calls.
    ASSERT_NE(c.Parts().children[0]->formula->Rare().calledFunctions, nullptr);
    EXPECT_EQ(*c.Parts().children[0]->formula->Rare().calledFunctions, std::vector<FunctionFrame*>{f.get()});
    // The copy owns a copy of the included file.
    ASSERT_NE(c.Parts().includedFile, nullptr);
    EXPECT_NE(c.Parts().includedFile, file.get());
    EXPECT_TRUE(c.Parts().ownsIncludedFile);
    EXPECT_EQ(c.Parts().includedFile->name, "/p/i.tvnscr");
    EXPECT_EQ(c.Parts().includedFile->loaded, 1);
    EXPECT_EQ(c.Parts().includedFile->functions.size(), 1u);

    // Tables and result are values of their own.
    ASSERT_EQ(copy.parameters.Count(), 1);
    ASSERT_EQ(copy.parameterTypes, std::vector<int32_t>{ParamNumber});
    *copy.locals.FindItem("x", true) = 9;
    EXPECT_EQ(f->locals.FindItem("x", true)->GetText(), "7");
    EXPECT_EQ(copy.locals.FindItem("x", true)->GetText(), "9");
    ASSERT_TRUE(copy.result);
    EXPECT_EQ(copy.result->GetText(), "5");
    *copy.result = 6;
    EXPECT_EQ(f->result->GetText(), "5");

    EXPECT_GT(copy.GetMemorySize(), static_cast<int32_t>(sizeof(ScriptFunc)));
    EXPECT_GT(file->GetMemorySize(), static_cast<int32_t>(sizeof(ScriptFile)));
    f->body.clear();  // before the file the statement refers to
}

// The small owned list of keyword parts: one entry in place, more in an
// array; each grows, moves and empties keeping its entries in order.
TEST(ScriptRecords, OwnedListsKeepTheirEntriesThroughGrowthAndMoves) {
    struct Case {
        int count;
        int reserved;  // reserve before the entries (0: none)
    };
    for (const Case c : {Case{0, 0}, Case{1, 0}, Case{2, 0}, Case{3, 0}, Case{5, 0}, Case{3, 3}, Case{1, 4}}) {
        OwnedList<ScriptItem> list;
        if (c.reserved) list.reserve(static_cast<size_t>(c.reserved));
        for (int i = 0; i < c.count; ++i) {
            auto item = std::make_unique<ScriptItem>();
            item->line = 10 + i;
            list.push_back(std::move(item));
        }
        auto lines = [](const OwnedList<ScriptItem>& l) {
            std::vector<int32_t> out;
            for (const auto& item : std::span<const std::unique_ptr<ScriptItem>>(l)) out.push_back(item->line);
            return out;
        };
        std::vector<int32_t> expected;
        for (int i = 0; i < c.count; ++i) expected.push_back(10 + i);
        EXPECT_EQ(lines(list), expected) << c.count << " " << c.reserved;
        OwnedList<ScriptItem> moved(std::move(list));
        EXPECT_TRUE(list.empty());
        EXPECT_EQ(lines(moved), expected) << c.count << " " << c.reserved;
        list = std::move(moved);
        EXPECT_EQ(lines(list), expected) << c.count << " " << c.reserved;
        list.clear();
        EXPECT_TRUE(list.empty());
        list.push_back(std::make_unique<ScriptItem>());
        EXPECT_EQ(list.size(), 1u);
    }
}

}  // namespace

namespace {

std::unique_ptr<ScriptItem> Statement(int32_t line) {
    auto item = std::make_unique<ScriptItem>();
    item->line = line;
    return item;
}

}  // namespace

TEST(ScriptRecords, StatementsByDepthAndPosition) {
    ScriptLibrary lib;
    std::unique_ptr<EvalEnvironment> env = lib.NewEnvironment({});
    // Main program: line 0, then a block statement (line 1) holding line 2
    // and a nested block (line 3) holding line 4.
    lib.mainProgram.body.push_back(Statement(0));
    auto outer = Statement(1);
    outer->EditParts().children.push_back(Statement(2));
    auto inner = Statement(3);
    inner->EditParts().children.push_back(Statement(4));
    outer->EditParts().children.push_back(std::move(inner));
    lib.mainProgram.body.push_back(std::move(outer));

    // Top level: the main program, whatever list is given.
    EXPECT_EQ(lib.GetStatement(*env, nullptr, 1, 0)->line, 0);
    EXPECT_EQ(lib.GetStatement(*env, nullptr, 0, 1)->line, 1);
    EXPECT_EQ(lib.GetStatement(*env, nullptr, 1, 2), nullptr);
    EXPECT_EQ(lib.GetStatement(*env, nullptr, 1, -1), nullptr);
    // Below it: the given block.
    const auto& block = lib.mainProgram.body[1]->Parts().children;
    EXPECT_EQ(lib.GetStatement(*env, &block, 2, 0)->line, 2);
    EXPECT_EQ(lib.GetStatement(*env, &block, 2, 1)->line, 3);
    EXPECT_EQ(lib.GetStatement(*env, &block[1]->Parts().children, 3, 0)->line, 4);
    EXPECT_EQ(lib.GetStatement(*env, &block[1]->Parts().children, 3, 1), nullptr);
    EXPECT_EQ(lib.GetStatement(*env, nullptr, 2, 0), nullptr);

    // Inside a running function: the top level is the call's frame copy.
    ScriptFunc source;
    source.name = "f";
    source.body.push_back(Statement(10));
    source.body.push_back(Statement(11));
    ScriptFunc frame;
    frame.CopyFrom(source);
    env->Frames().push_back(&frame);
    EXPECT_EQ(lib.GetStatement(*env, nullptr, 1, 1), frame.body[1].get());
    {
        // Start running the frame marks it too; an include run inside the
        // call puts the included file's main program on top.
        env->RunningBodies().push_back(&frame);
        EXPECT_EQ(lib.GetStatement(*env, nullptr, 1, 0), frame.body[0].get());
        ScriptFile included;
        included.mainProgram.body.push_back(Statement(20));
        {
            env->RunningBodies().push_back(&included.mainProgram);
            EXPECT_EQ(lib.GetStatement(*env, nullptr, 1, 0)->line, 20);
            EXPECT_EQ(lib.GetStatement(*env, &frame.body, 2, 1), frame.body[1].get());
            env->RunningBodies().pop_back();
        }
        EXPECT_EQ(lib.GetStatement(*env, nullptr, 1, 0)->line, 10);
        env->RunningBodies().pop_back();
    }
    env->Frames().pop_back();
    EXPECT_EQ(lib.GetStatement(*env, nullptr, 1, 0)->line, 0);
}

// The records come from the allocator core (the class pool); making and
// releasing one takes no program-wide lock (a call of a script function
// makes one): both get through while another thread holds MainLock.
TEST(ScriptRecords, RecordsAreAllocatedWithoutTheMainLock) {
    if (!MainLock.IsInitialized()) MainLock.Init(8);
    {
        auto item = std::make_unique<ScriptItem>();
        auto file = std::make_unique<ScriptFile>();
        auto library = std::make_unique<ScriptLibrary>();
        EXPECT_NE(BlockBackend(item.get()), -1);
        EXPECT_NE(BlockBackend(file.get()), -1);
        EXPECT_NE(BlockBackend(library.get()), -1);
    }
    for (const bool release : {false, true}) {
        ScriptItem* kept = release ? new ScriptItem() : nullptr;
        MainLock.Lock(LockCritical);
        auto done = std::async(std::launch::async, [&] {
            if (release)
                delete kept;
            else
                std::make_unique<ScriptItem>()->line = 1;
        });
        const bool through = done.wait_for(tvtest::kGenerousWait) == std::future_status::ready;
        MainLock.Unlock(LockCritical);
        done.wait();
        EXPECT_TRUE(through) << (release ? "release" : "allocation");
    }
}

// Records carved inside a parse's scope sit side by side in shared chunks,
// never overlap, outlive the scope and go on any thread; large records and
// records outside a scope are blocks of their own.
TEST(RecordChunks, RecordsAreCarvedInsideAScopeOnly) {
    using tv::foundation::RecordChunks;
    struct Made {
        void* record;
        size_t size;
        bool carved;
    };
    std::vector<Made> made;
    {
        RecordChunks::Scope scope;
        {
            RecordChunks::Scope nested;  // scopes nest: the outer one still carves
        }
        EXPECT_TRUE(RecordChunks::Active());
        // Enough records for several chunks.
        const size_t sizes[] = {1, 8, 24, 100, RecordChunks::kMaxRecord, RecordChunks::kMaxRecord + 1};
        for (int round = 0; round < 400; ++round)
            for (size_t size : sizes) made.push_back({RecordChunks::Allocate(size), size, size <= RecordChunks::kMaxRecord});
    }
    EXPECT_FALSE(RecordChunks::Active());
    made.push_back({RecordChunks::Allocate(24), 24, false});
    for (size_t i = 0; i < made.size(); ++i) {
        EXPECT_EQ(RecordChunks::Holds(made[i].record), made[i].carved) << i;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(made[i].record) % 8, 0u) << i;
        std::memset(made[i].record, static_cast<int>(i & 0xFF), made[i].size);
    }
    for (size_t i = 0; i < made.size(); ++i) {
        const auto* bytes = static_cast<const unsigned char*>(made[i].record);
        EXPECT_EQ(bytes[0], i & 0xFF) << i;
        EXPECT_EQ(bytes[made[i].size - 1], i & 0xFF) << i;
    }
    std::thread other([&] {
        for (const Made& m : made) RecordChunks::Release(m.record);
    });
    other.join();
    RecordChunks::Release(nullptr);
}

// Bytes are added after a record only while it is the last one carved on
// the thread inside a scope and its chunk has the room; they never overlap
// the records carved next.
TEST(RecordChunks, ExtendsOnlyTheLastRecordCarved) {
    using tv::foundation::RecordChunks;
    struct Case { size_t size; size_t extra; bool allocateBetween; bool extended; };
    const Case cases[] = {
        {24, 16, false, true},  {88, 1, false, true},   {8, RecordChunks::kMaxRecord, false, true},
        {88, 16, true, false},  {8, RecordChunks::kMaxRecord + 1, false, false},
        {RecordChunks::kMaxRecord + 8, 16, false, false},
    };
    for (const Case& c : cases) {
        std::vector<void*> records;
        {
            RecordChunks::Scope scope;
            void* record = RecordChunks::Allocate(c.size);
            records.push_back(record);
            if (c.allocateBetween) records.push_back(RecordChunks::Allocate(8));
            void* more = RecordChunks::Extend(record, c.extra);
            EXPECT_EQ(more != nullptr, c.extended) << c.size << " " << c.extra;
            if (more) {
                EXPECT_EQ(static_cast<char*>(more), static_cast<char*>(record) + (c.size + 7) / 8 * 8);
                EXPECT_EQ(RecordChunks::Extend(record, 8), nullptr) << "extended twice";
                void* next = RecordChunks::Allocate(8);
                records.push_back(next);
                EXPECT_GE(static_cast<char*>(next), static_cast<char*>(more) + c.extra) << c.size;
            }
        }
        for (void* r : records) RecordChunks::Release(r);
    }
    EXPECT_EQ(RecordChunks::Extend(nullptr, 8), nullptr);
    int outside = 0;
    EXPECT_EQ(RecordChunks::Extend(&outside, 8), nullptr);
}

namespace {

// The start of the chunk a carved record sits in: chunks are aligned to
// their size.
uintptr_t ChunkStart(const void* record) {
    return reinterpret_cast<uintptr_t>(record) / tv::foundation::RecordChunks::kChunkSize * tv::foundation::RecordChunks::kChunkSize;
}

}  // namespace

// Records fill a chunk up to its end and the next one from its start; the
// chunks go with their last holder, whichever thread that is: records
// released elsewhere while the thread still carves, or after its scope.
TEST(RecordChunks, RecordsFillChunksEndToStartAndGoWithTheLastHolder) {
    using tv::foundation::RecordChunks;
    struct Case { size_t size; bool releasedInScope; bool backwards; };
    const Case cases[] = {
        {8, false, false}, {8, true, true}, {24, true, false}, {24, false, true},
        {1000, false, false}, {RecordChunks::kMaxRecord, true, false},
    };
    const size_t need = 8;  // records of 8 or more bytes: no gap but the alignment's
    for (const Case& c : cases) {
        std::vector<void*> first;   // the records of the first chunk
        std::vector<void*> second;  // those of the next one, carved after them
        {
            RecordChunks::Scope scope;
            first.push_back(RecordChunks::Allocate(c.size));
            for (;;) {
                void* r = RecordChunks::Allocate(c.size);
                (ChunkStart(r) == ChunkStart(first[0]) ? first : second).push_back(r);
                if (second.size() == 3) break;
            }
            const uintptr_t end = ChunkStart(first[0]) + RecordChunks::kChunkSize;
            const uintptr_t lastEnd = reinterpret_cast<uintptr_t>(first.back()) + (c.size + 7) / 8 * 8;
            EXPECT_LE(lastEnd, end) << c.size;
            EXPECT_LT(end - lastEnd, std::max(need, (c.size + 7) / 8 * 8)) << c.size << ": room left unused";
            EXPECT_LT(reinterpret_cast<uintptr_t>(second[0]) - ChunkStart(second[0]), 64u) << c.size;
            int fill = 0;
            for (auto* list : {&first, &second})
                for (void* r : *list) std::memset(r, ++fill & 0xFF, c.size);
            fill = 0;
            for (auto* list : {&first, &second})
                for (void* r : *list) {
                    ++fill;
                    EXPECT_TRUE(RecordChunks::Holds(r)) << c.size;
                    EXPECT_EQ(static_cast<unsigned char*>(r)[0], fill & 0xFF) << c.size;
                    EXPECT_EQ(static_cast<unsigned char*>(r)[c.size - 1], fill & 0xFF) << c.size;
                }
            if (c.backwards) std::reverse(first.begin(), first.end());
            // The first chunk goes on another thread while this one carves
            // from the second.
            std::thread([&] { for (void* r : first) RecordChunks::Release(r); }).join();
            EXPECT_TRUE(RecordChunks::Holds(second.back())) << c.size;
            if (c.releasedInScope) {
                const uintptr_t chunk = ChunkStart(second[0]);
                std::thread([&] { for (void* r : second) RecordChunks::Release(r); }).join();
                second.clear();
                void* more = RecordChunks::Allocate(c.size);  // the thread's hold kept the chunk
                EXPECT_EQ(ChunkStart(more), chunk) << c.size;
                EXPECT_TRUE(RecordChunks::Holds(more)) << c.size;
                second.push_back(more);
            }
        }
        // The scope is over: the records left are the last holders.
        std::thread([&] { for (void* r : second) RecordChunks::Release(r); }).join();
    }
}

// Blocks of the memory manager, of the runtime heap and of operator new are
// never taken for carved records, whatever their size class and however
// close to a chunk's alignment they lie, while chunks live and after.
TEST(RecordChunks, HoldsNoBlockOfAnotherRoom) {
    using tv::foundation::RecordChunks;
    constexpr size_t kChunk = RecordChunks::kChunkSize;
    const size_t sizes[] = {1, 8, 16, 24, 40, 64, 100, 128, 256, 512, 1000, 1024, 1032, 4096, kChunk - 16, kChunk, kChunk + 8};
    struct Block { void* block; int kind; };
    auto makeBlocks = [&](std::vector<Block>& blocks) {
        for (size_t size : sizes) {
            // Enough blocks of each size to cross chunk alignments.
            const size_t count = std::min<size_t>(2 * kChunk / std::max<size_t>(size, 16) + 1, 3000);
            for (size_t i = 0; i < count; ++i) {
                blocks.push_back({CXAllocator::AllocObject(size), 0});
                blocks.push_back({std::malloc(size), 1});
                blocks.push_back({::operator new(size), 2});
            }
            blocks.push_back({std::aligned_alloc(kChunk, (size + kChunk - 1) / kChunk * kChunk), 1});
        }
    };
    auto freeBlocks = [](std::vector<Block>& blocks) {
        for (const Block& b : blocks) {
            if (b.kind == 0) CXAllocator::FreeObject(b.block);
            if (b.kind == 1) std::free(b.block);
            if (b.kind == 2) ::operator delete(b.block);
        }
        blocks.clear();
    };
    std::vector<Block> blocks;
    std::vector<void*> records;
    {
        RecordChunks::Scope scope;
        for (int i = 0; i < 3000; ++i) records.push_back(RecordChunks::Allocate(48));  // a few chunks
        makeBlocks(blocks);
        for (int i = 0; i < 3000; ++i) records.push_back(RecordChunks::Allocate(48));
    }
    for (const Block& b : blocks) EXPECT_FALSE(RecordChunks::Holds(b.block)) << b.kind << " " << b.block;
    for (void* r : records) EXPECT_TRUE(RecordChunks::Holds(r));
    freeBlocks(blocks);
    for (void* r : records) RecordChunks::Release(r);
    // The chunks' memory serves the other rooms now.
    makeBlocks(blocks);
    for (const Block& b : blocks) EXPECT_FALSE(RecordChunks::Holds(b.block)) << b.kind << " " << b.block;
    freeBlocks(blocks);
}

// An extension that reaches a chunk's end exactly is made; one byte more is
// refused, and the record keeps its place.
TEST(RecordChunks, ExtendsUpToTheChunksEndOnly) {
    using tv::foundation::RecordChunks;
    struct Case { size_t left; size_t extra; bool extended; };
    const Case cases[] = {{16, 16, true}, {16, 9, true}, {16, 17, false}, {8, 8, true}, {0, 1, false}};
    for (const Case& c : cases) {
        std::vector<void*> records;
        {
            RecordChunks::Scope scope;
            void* last = nullptr;
            for (;;) {
                last = RecordChunks::Allocate(8);
                records.push_back(last);
                if (ChunkStart(last) + RecordChunks::kChunkSize - (reinterpret_cast<uintptr_t>(last) + 8) == c.left) break;
            }
            void* more = RecordChunks::Extend(last, c.extra);
            EXPECT_EQ(more != nullptr, c.extended) << c.left << " " << c.extra;
            if (more) EXPECT_EQ(static_cast<char*>(more), static_cast<char*>(last) + 8);
            if (more && (c.extra + 7) / 8 * 8 == c.left) {
                void* next = RecordChunks::Allocate(8);  // the chunk is full
                records.push_back(next);
                EXPECT_NE(ChunkStart(next), ChunkStart(last)) << c.left << " " << c.extra;
            }
            if (!more && c.left > 0) EXPECT_NE(RecordChunks::Extend(last, c.left), nullptr) << "still the last record";
        }
        for (void* r : records) RecordChunks::Release(r);
    }
}
