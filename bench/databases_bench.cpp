// Table operations over 100,000 rows of mixed cells: writing them through
// the table handles and saving the table file, then loading it and reading
// every value back, and changing every value of the stored rows and saving
// again (each stored row's first change keeps what the file holds of it,
// for a row a refused value would hold back). Reports rows per second, the
// file's size, what loading held in memory beyond the tables it produced
// (it reads one table record at a time, so that overhead stays within the
// file's size), and what the changes of stored rows kept besides.
//
//   build/bin/bench_databases
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>
#include <unistd.h>

#include "databases/databasemanager.h"
#include "databases/dbtablehandle.h"

// Allocation accounting for the memory figures: bytes in use and the peak.
namespace {
std::atomic<int64_t> g_inUse{0};
std::atomic<int64_t> g_peak{0};

void Note(void* p, bool allocated) {
    if (!p) return;
    const int64_t n = static_cast<int64_t>(malloc_usable_size(p));
    const int64_t now = (g_inUse += allocated ? n : -n);
    if (allocated) {
        int64_t peak = g_peak.load();
        while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
        }
    }
}
}  // namespace

void* operator new(size_t size) {
    void* p = std::malloc(size ? size : 1);
    if (!p) throw std::bad_alloc();
    Note(p, true);
    return p;
}
void* operator new[](size_t size) { return operator new(size); }
namespace {
void Release(void* p) {
    Note(p, false);
    std::free(p);
}
}  // namespace
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, size_t) noexcept { Release(p); }
void operator delete[](void* p, size_t) noexcept { Release(p); }

namespace {

constexpr int kRows = 100000;

struct Folder {
    std::filesystem::path path;
    Folder() {
        path = std::filesystem::temp_directory_path() / ("tv_bench_db_" + std::to_string(::getpid()));
        std::filesystem::create_directories(path);
    }
    ~Folder() { std::filesystem::remove_all(path); }
};

tv::databases::DbValue Value(int row, int column) {
    using tv::databases::DbValue;
    switch (column) {
        case 0: return DbValue{row};
        case 1: return DbValue{row * 0.25};
        case 2: {
            std::u16string text = u"row ";
            text.push_back(static_cast<char16_t>(u'a' + row % 26));
            return DbValue{std::move(text)};
        }
        case 3: return DbValue{int64_t(row) << 33};
        case 4: return DbValue{row % 2 != 0};
        default: return DbValue{static_cast<int16_t>(row)};
    }
}

constexpr int kColumns = 6;

// The table "mixed" of a new database "bench" in folder, every row written
// (row r + shift), not yet saved.
std::unique_ptr<DbTableHandle> WrittenTable(DataBaseManager& manager, int shift) {
    auto entry = manager.AddDatabase(0, nullptr, "bench");
    manager.RegisterDatabase(entry);
    manager.OpenDatabase(entry);
    std::vector<DbColumnSpec> columns(kColumns);
    for (int c = 0; c < kColumns; ++c) columns[c].name = std::string(1, char('a' + c));
    auto table = entry->CreateTable("mixed", columns);
    for (int r = 0; r < kRows; ++r) {
        table->AddRow();
        if (r > 0) table->MoveNext();
        for (int c = 0; c < kColumns; ++c) table->WriteValue(c, Value(r + shift, c));
    }
    return table;
}

void BM_WriteAndSave(benchmark::State& state) {
    Folder folder;
    int64_t fileSize = 0;
    for (auto _ : state) {
        std::filesystem::remove(folder.path / "bench.tvfdb");
        DataBaseManager manager(folder.path);
        auto table = WrittenTable(manager, 0);
        if (!table->Save()) state.SkipWithError("save failed");
        fileSize = static_cast<int64_t>(std::filesystem::file_size(folder.path / "bench.tvfdb"));
    }
    state.counters["rows/s"] = benchmark::Counter(double(kRows) * state.iterations(), benchmark::Counter::kIsRate);
    state.counters["file_bytes"] = double(fileSize);
}
BENCHMARK(BM_WriteAndSave)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_LoadAndRead(benchmark::State& state) {
    Folder folder;
    {
        DataBaseManager manager(folder.path);
        WrittenTable(manager, 0)->Save();
    }
    const std::filesystem::path file = folder.path / "bench.tvfdb";
    const int64_t fileSize = static_cast<int64_t>(std::filesystem::file_size(file));
    int64_t tablesBytes = 0, overhead = 0;
    int64_t checksum = 0;
    for (auto _ : state) {
        auto db = std::make_shared<InteriorDataBase>();
        const int64_t before = g_inUse.load();
        g_peak.store(before);
        if (!db->Load(file)) state.SkipWithError("load failed");
        tablesBytes = g_inUse.load() - before;
        overhead = g_peak.load() - g_inUse.load();
        DbTableHandle handle(0, std::make_unique<InternalTableSource>(db->GetTable(0)));
        if (handle.MoveFirst()) {
            do {
                for (int c = 0; c < kColumns; ++c) {
                    checksum += tv::databases::TypeOf(handle.ReadValue(c));
                }
            } while (handle.MoveNext());
        }
    }
    benchmark::DoNotOptimize(checksum);
    state.counters["rows/s"] = benchmark::Counter(double(kRows) * state.iterations(), benchmark::Counter::kIsRate);
    state.counters["file_bytes"] = double(fileSize);
    state.counters["tables_bytes"] = double(tablesBytes);
    state.counters["load_overhead_bytes"] = double(overhead);
    if (overhead > fileSize + (1 << 16)) state.SkipWithError("loading held more than the file's size");
}
BENCHMARK(BM_LoadAndRead)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Every value of the stored rows changed, then saved: beside BM_WriteAndSave,
// which writes rows added since the load (nothing kept for them).
void BM_ChangeStoredRowsAndSave(benchmark::State& state) {
    Folder folder;
    const std::filesystem::path file = folder.path / "bench.tvfdb";
    int64_t kept = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove(file);
        {
            DataBaseManager manager(folder.path);
            WrittenTable(manager, 0)->Save();
        }
        auto db = std::make_shared<InteriorDataBase>();
        if (!db->Load(file)) state.SkipWithError("load failed");
        DbTableHandle handle(0, std::make_unique<InternalTableSource>(db->GetTable(0)));
        state.ResumeTiming();
        const int64_t before = g_inUse.load();
        g_peak.store(before);
        int r = 0;
        if (handle.MoveFirst()) {
            do {
                for (int c = 0; c < kColumns; ++c) handle.WriteValue(c, Value(r + 1, c));
                ++r;
            } while (handle.MoveNext());
        }
        kept = g_inUse.load() - before;
        if (r != kRows || !handle.Save()) state.SkipWithError("change or save failed");
        // Checked before the next round: the file holds the changed rows.
        state.PauseTiming();
        auto back = std::make_shared<InteriorDataBase>();
        DbTableHandle check(0, std::make_unique<InternalTableSource>(back->Load(file) ? back->GetTable(0) : nullptr));
        if (!check.Seek(kRows - 1) || check.ReadValue(0) != Value(kRows, 0)) state.SkipWithError("file not changed");
        state.ResumeTiming();
    }
    state.counters["rows/s"] = benchmark::Counter(double(kRows) * state.iterations(), benchmark::Counter::kIsRate);
    state.counters["kept_bytes"] = double(kept);
}
BENCHMARK(BM_ChangeStoredRowsAndSave)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
