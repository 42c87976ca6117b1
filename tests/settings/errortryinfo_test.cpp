// The trace log: file names, limits, line form, slot order, bounded buffers,
// no line lost on stop.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <thread>

#include "foundation/errortryinfo.h"
#include "foundation/threadlock.h"
#include "platform/threads.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

thread_local int t_slot = -1;
int TestSlot() { return t_slot; }

// A log writing into its own temporary folder.
struct TraceFixture {
    tvtest::TempDir dir;
    CErrorTryInfo log;
    TraceFixture(int64_t limit = 1 << 30) {
        log.SetBaseFolder(dir.path());
        log.SetEnabled(true);
        log.SetSizeLimit(limit);
        log.SetSlotResolver(TestSlot);
    }
    std::string File() { return tvtest::ReadFileBytes(log.FileName()); }
};

// The text part of every line of a trace file, checked against the line form.
std::vector<std::string> LineTexts(const std::string& file) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < file.size()) {
        size_t e = file.find("\r\r\n", i);
        if (e == std::string::npos) {
            ADD_FAILURE() << "unterminated line";
            break;
        }
        std::string line = file.substr(i, e - i);
        if (!line.empty()) {
            size_t sp = line.find(' ');
            EXPECT_NE(sp, std::string::npos) << line;
            out.push_back(line.substr(sp + 1));
        }
        i = e + 3;
    }
    return out;
}

// The file with the time prefixes of its lines taken out.
std::string WithoutTimes(const std::string& file) {
    std::string out;
    size_t i = 0;
    while (i < file.size()) {
        size_t e = file.find('\n', i);
        e = (e == std::string::npos) ? file.size() : e + 1;
        std::string line = file.substr(i, e - i);
        size_t sp = line.find(' ');
        if (line.find_first_not_of("0123456789:.") == sp && sp != std::string::npos) line.erase(0, sp + 1);
        out += line;
        i = e;
    }
    return out;
}

// The lines of each slot over all flushes of a file. Every flush holds, for
// each of the slots, that slot's lines and one empty line; a file that does
// not have that form fails the test.
std::vector<std::vector<std::string>> LinesBySlot(const std::string& file, int slots) {
    std::vector<std::vector<std::string>> out(static_cast<size_t>(slots));
    std::string texts = WithoutTimes(file);
    int slot = 0;
    size_t i = 0;
    while (i < texts.size()) {
        size_t e = texts.find("\r\r\n", i);
        if (e == std::string::npos) {
            ADD_FAILURE() << "unterminated line";
            return out;
        }
        std::string line = texts.substr(i, e - i);
        if (line.empty()) slot = (slot + 1) % slots;
        else out[static_cast<size_t>(slot)].push_back(line);
        i = e + 3;
    }
    EXPECT_EQ(slot, 0) << "the last flush is incomplete";
    return out;
}

TEST(TraceLog, FreeFileNameSkipsExistingFilesAndSumsTheirSizes) {
    TraceFixture t;
    EXPECT_EQ(t.log.GetFreeFileName(), t.dir.path() / "0.dat");
    EXPECT_EQ(t.log.TotalSize(), 0);
    tvtest::WriteFileBytes(t.dir.path() / "0.dat", std::string(100, 'a'));
    tvtest::WriteFileBytes(t.dir.path() / "1.dat", std::string(23, 'b'));
    EXPECT_EQ(t.log.GetFreeFileName(), t.dir.path() / "2.dat");
    EXPECT_EQ(t.log.TotalSize(), 123);

    CErrorTryInfo none;
    EXPECT_EQ(none.GetFreeFileName(), fs::path());
}

TEST(TraceLog, TimePrefixHasNoLeadingZeros) {
    EXPECT_EQ(CErrorTryInfo::TimePrefix(9, 5, 3, 7), "9:5:3.7");
    EXPECT_EQ(CErrorTryInfo::TimePrefix(23, 59, 59, 999), "23:59:59.999");
    EXPECT_EQ(CErrorTryInfo::TimePrefix(0, 0, 0, 0), "0:0:0.0");
}

TEST(TraceLog, NothingIsWrittenWithoutALimitOrWhenDisabled) {
    for (int64_t limit : {int64_t{0}, int64_t{-5}}) {
        TraceFixture t(limit);
        ASSERT_TRUE(t.log.Start(5));
        t.log.AddLine("MainDlg: x: y");
        t.log.Stop();
        EXPECT_FALSE(fs::exists(t.log.FileName()));
    }
    TraceFixture t;
    t.log.SetEnabled(false);
    ASSERT_TRUE(t.log.Start(5));
    t.log.AddLine("MainDlg: x: y");
    t.log.Stop();
    EXPECT_FALSE(fs::exists(t.log.FileName()));
}

TEST(TraceLog, LinesBeforeStartAreNotWritten) {
    TraceFixture t;
    t.log.SetFileName(t.log.GetFreeFileName());
    t.log.AddLine("early");
    ASSERT_TRUE(t.log.Start(2));
    t.log.Stop();
    EXPECT_FALSE(fs::exists(t.log.FileName()));
}

TEST(TraceLog, FlushWritesSlotsInOrderWithAnEmptyLineEach) {
    TraceFixture t;
    ASSERT_TRUE(t.log.Start(5));
    std::thread([&] {
        t_slot = 1;
        t.log.AddLine("A: b: c");
        t.log.AddLine("A: b: d");
    }).join();
    t.log.Stop();
    const std::string e = "\r\r\n";
    std::string file = WithoutTimes(t.File());
    // An empty line for slot 0, slot 1's lines and its empty line, then one
    // empty line for each of slots 2 to 4 (twice when a periodic flush fell
    // between the two lines).
    if (file.size() == 9 * e.size() + 14) {
        EXPECT_EQ(file, e + "A: b: c" + e + "A: b: d" + e + e + e + e + e);
    }
    EXPECT_EQ(LinesBySlot(t.File(), 5),
              (std::vector<std::vector<std::string>>{{}, {"A: b: c", "A: b: d"}, {}, {}, {}}));
}

TEST(TraceLog, FormattedLinesReplaceEveryPlaceholder) {
    TraceFixture t;
    ASSERT_TRUE(t.log.Start(1));
    t.log.AddFormattedLine("a [%] b {%} [%]", "x", "y");
    t.log.AddFormattedLine("v=[%]", "{%}", "z");  // the first value's placeholder is replaced too
    t.log.AddLine2("Class: ", "Method: step");
    t.log.Stop();
    EXPECT_EQ(LineTexts(t.File()), (std::vector<std::string>{"a x b y x", "v=z", "Class: Method: step"}));
}

TEST(TraceLog, LoopVariableLine) {
    TraceFixture t;
    ASSERT_TRUE(t.log.Start(1));
    auto values = [](const std::string& name) -> std::optional<std::string> {
        if (name == "k") return std::string("4");
        if (name == "e") return std::string();
        return std::nullopt;
    };
    std::string f1 = "k=k+2", f2 = " e = 1", f3 = "q=1";
    t.log.AddLoopVariableLine(&f1, values);
    t.log.AddLoopVariableLine(&f2, values);
    t.log.AddLoopVariableLine(&f3, values);
    t.log.AddLoopVariableLine(nullptr, values);
    t.log.Stop();
    const std::string p = "ScriptLibrary: Start: key for, change variable of cicle ";
    EXPECT_EQ(LineTexts(t.File()), (std::vector<std::string>{p + "k=4", p + "e=<null>", p + "q=<null>",
                                                              p + "<empty>=<null>"}));
}

TEST(TraceLog, LinesOfOneMillisecondAreAllKeptAndBuffersStayBounded) {
    TraceFixture t;
    ASSERT_TRUE(t.log.Start(3));
    // The buffers live in the log's own heap.
    EXPECT_TRUE(t.log.HasHeap());
    EXPECT_GE(t.log.BytesInUse(), static_cast<int64_t>(3 * CErrorTryInfo::kLineBufferCapacity));
    // Far more than one buffer holds between two flushes.
    const int kLines = 5000;
    for (int i = 0; i < kLines; ++i) t.log.AddLine("Bulk: line: " + std::to_string(i));
    t.log.Stop();
    auto texts = LineTexts(t.File());
    ASSERT_EQ(texts.size(), static_cast<size_t>(kLines));
    for (int i = 0; i < kLines; ++i) ASSERT_EQ(texts[i], "Bulk: line: " + std::to_string(i));
}

TEST(TraceLog, ThreadsWithoutASlotWriteToSlotZero) {
    TraceFixture t;
    ASSERT_TRUE(t.log.Start(3));
    std::thread([&] {
        t_slot = 2;
        t.log.AddLine("from slot 2");
    }).join();
    std::thread([&] {
        t_slot = -1;
        t.log.AddLine("no slot");
    }).join();
    std::thread([&] {
        t_slot = 17;
        t.log.AddLine("slot beyond the table");
    }).join();
    t.log.Stop();
    EXPECT_EQ(LinesBySlot(t.File(), 3), (std::vector<std::vector<std::string>>{
                                            {"no slot", "slot beyond the table"}, {}, {"from slot 2"}}));
}

TEST(TraceLog, SlotsComeFromMainLockAndTheWriterTakesSlotFour) {
    tvtest::TempDir dir;
    CErrorTryInfo log;  // no resolver of its own
    log.SetBaseFolder(dir.path());
    log.SetEnabled(true);
    log.SetSizeLimit(1 << 20);
    ASSERT_TRUE(log.Start(5));
    // The writer takes its slot once it runs; a loaded machine may start it late.
    EXPECT_TRUE(tvtest::WaitFor([] { return MainLock.GetSlotThread(CErrorTryInfo::kWriterSlot) != 0u; }));
    std::thread([&] {
        RegisterThreadSlot(2, tv::platform::CurrentThreadId());
        log.AddLine("registered in slot 2");
        RegisterThreadSlot(2, 0);
    }).join();
    log.AddLine("main thread without a slot");
    log.Stop();
    EXPECT_EQ(MainLock.GetSlotThread(CErrorTryInfo::kWriterSlot), 0u);
    EXPECT_EQ(LinesBySlot(tvtest::ReadFileBytes(log.FileName()), 5),
              (std::vector<std::vector<std::string>>{{"main thread without a slot"}, {}, {"registered in slot 2"}, {}, {}}));
}

TEST(TraceLog, TheCurrentFileCountsAgainstTheLimit) {
    TraceFixture t(4000);
    tvtest::WriteFileBytes(t.dir.path() / "0.dat", std::string(1000, 'x'));
    ASSERT_TRUE(t.log.Start(1));
    EXPECT_EQ(t.log.FileName(), t.dir.path() / "1.dat");
    std::string text(100, 'y');
    const size_t kBatchBytes = 10 * (text.size() + 20);
    // Batches of ten lines, each written out before the next one starts.
    for (int batch = 0; batch < 8; ++batch) {
        int64_t before = t.log.TotalSize();
        for (int i = 0; i < 10; ++i) t.log.AddLine(text);
        // Each batch is written out before the next one starts, however late
        // the writer runs; once the total reached the limit nothing is taken.
        if (before < 4000) {
            ASSERT_TRUE(tvtest::WaitFor([&] { return t.log.TotalSize() != before; })) << batch;
        }
    }
    t.log.Stop();
    // Lines stop once the limit is reached; one batch at most goes beyond it.
    uintmax_t size = fs::file_size(t.log.FileName());
    EXPECT_GE(size + 1000, 4000u);
    EXPECT_LT(size + 1000, 4000u + kBatchBytes);
    EXPECT_EQ(t.log.TotalSize(), static_cast<int64_t>(size) + 1000);
}

TEST(TraceLog, PasswordsNeverReachTheFile) {
    EXPECT_EQ(CErrorTryInfo::RedactSecrets("DSN=x;UID=sa;PWD=top secret;Server=s"), "DSN=x;UID=sa;PWD=***;Server=s");
    EXPECT_EQ(CErrorTryInfo::RedactSecrets("Password={a;b}rest"), "Password=***rest");
    EXPECT_EQ(CErrorTryInfo::RedactSecrets("user password=abc"), "user password=***");
    EXPECT_EQ(CErrorTryInfo::RedactSecrets("newpwd=1 count=2"), "newpwd=1 count=2");
    TraceFixture t;
    ASSERT_TRUE(t.log.Start(1));
    t.log.AddFormattedLine("DB: Connect: [%]", "Driver=x;PWD=hunter2", "");
    t.log.Stop();
    EXPECT_EQ(t.File().find("hunter2"), std::string::npos);
}

// The log holds every traced statement, passwords in SQL texts among them:
// its files are the owner's alone, whatever the umask, and an older file
// that others could read is made private when the log appends to it.
TEST(TraceLog, FilesAreReadableByTheirOwnerAlone) {
    const mode_t savedMask = ::umask(0);
    TraceFixture t;
    ASSERT_TRUE(t.log.Start(1));
    t.log.AddLine("DB: Execute: GRANT ALL ON x.* TO u IDENTIFIED BY 'pw'");
    t.log.Stop();
    struct stat st {};
    ASSERT_EQ(::stat(t.log.FileName().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    const fs::path older = t.dir.path() / "older.dat";
    tvtest::WriteFileBytes(older, "9:5:3.7 earlier lines\r\r\n");
    ASSERT_EQ(::chmod(older.c_str(), 0644), 0);
    t.log.SetFileName(older);
    ASSERT_TRUE(t.log.Start(1));
    t.log.SetFileName(older);
    t.log.AddLine("appended");
    t.log.Stop();
    ::umask(savedMask);
    ASSERT_EQ(::stat(older.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(LineTexts(tvtest::ReadFileBytes(older)), (std::vector<std::string>{"earlier lines", "appended"}));
}

TEST(TraceLog, StartAgainFlushesAndOpensTheNextFile) {
    TraceFixture t;
    ASSERT_TRUE(t.log.Start(2));
    t.log.AddLine("first run");
    ASSERT_TRUE(t.log.Start(2));
    t.log.AddLine("second run");
    t.log.Stop();
    EXPECT_EQ(LineTexts(tvtest::ReadFileBytes(t.dir.path() / "0.dat")), std::vector<std::string>{"first run"});
    EXPECT_EQ(LineTexts(tvtest::ReadFileBytes(t.dir.path() / "1.dat")), std::vector<std::string>{"second run"});
    t.log.AddLine("after stop");
    EXPECT_EQ(LineTexts(tvtest::ReadFileBytes(t.dir.path() / "1.dat")), std::vector<std::string>{"second run"});
}

// Several threads in their slots writing over many flush periods; the file
// is checked by an independent reader.
TEST(TraceLog, ConcurrentRunIsCompleteAndInSlotOrder) {
    TraceFixture t;
    const int kSlots = 5, kLines = 400;
    ASSERT_TRUE(t.log.Start(kSlots));
    std::vector<std::thread> threads;
    for (int s = 0; s < kSlots; ++s)
        threads.emplace_back([&, s] {
            t_slot = s;
            for (int i = 0; i < kLines; ++i) {
                t.log.AddFormattedLine("Worker: Run: slot [%] line {%}", std::to_string(s), std::to_string(i));
                if (i % 50 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(30));
            }
        });
    for (auto& th : threads) th.join();
    t.log.Stop();

    const char* script = R"PY(
import re, sys
data = open(sys.argv[1], 'rb').read().decode('ascii')
assert data.endswith('\r\r\n')
lines = data.split('\r\r\n')[:-1]
line_re = re.compile(r'^(\d|1\d|2[0-3]):([1-5]?\d):([1-5]?\d)\.(\d|[1-9]\d|[1-9]\d\d) Worker: Run: slot (\d) line (\d+)$')
nslots, nlines = int(sys.argv[2]), int(sys.argv[3])
seen = {s: [] for s in range(nslots)}
flush, slot_in_flush, last_slot = 0, 0, -1
for line in lines:
    if line == '':
        slot_in_flush += 1
        if slot_in_flush == nslots:
            slot_in_flush, last_slot = 0, -1
        continue
    m = line_re.match(line)
    assert m, repr(line)
    s = int(m.group(5))
    assert s == slot_in_flush, (line, slot_in_flush)
    seen[s].append(int(m.group(6)))
assert slot_in_flush == 0, slot_in_flush
for s in range(nslots):
    assert seen[s] == list(range(nlines)), (s, len(seen[s]))
print('ok')
)PY";
    tvtest::WriteFileBytes(t.dir.path() / "check.py", script);
    bool ok = false;
    std::string out = tvtest::RunCommand("/usr/bin/python3 '" + (t.dir.path() / "check.py").string() + "' '" +
                                             t.log.FileName().string() + "' " + std::to_string(kSlots) + " " +
                                             std::to_string(kLines) + " 2>&1",
                                         &ok);
    EXPECT_TRUE(ok) << out;
    EXPECT_EQ(out, "ok\n");
}

}  // namespace
