// The sound player over GStreamer with fakesink: a generated 0.3 s WAV
// played to its end with and without the wait flag, a second open closing
// the first, names with blanks, unknown and missing files failing with the
// open box, and playsound in a script run stopped by the end of the run.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gst/gst.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine_fixture.h"
#include "platform/codepage.h"
#include "platform/messaging.h"
#include "platform/paths.h"
#include "settings/languageitem.h"
#include "formula/calcexpression.h"
#include "script/enginestartup.h"
#include "script/scriptrun.h"
#include "script/sound/mciplayer.h"
#include "script/sound/mcistrings.h"
#include "sound_lock_check.h"
#include "test_support.h"

using namespace tv::media;
using namespace std::chrono_literals;

namespace {

// A mono 16-bit PCM WAV of a 440 Hz tone.
void WriteWav(const std::filesystem::path& path, double seconds) {
    const uint32_t rate = 8000;
    const uint32_t samples = static_cast<uint32_t>(seconds * rate);
    std::vector<int16_t> data(samples);
    for (uint32_t i = 0; i < samples; ++i) data[i] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 440 * i / rate));
    std::ofstream out(path, std::ios::binary);
    auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF", 4);
    u32(36 + samples * 2);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(1);
    u32(rate);
    u32(rate * 2);
    u16(2);
    u16(16);
    out.write("data", 4);
    u32(samples * 2);
    out.write(reinterpret_cast<const char*>(data.data()), samples * 2);
}

class SoundTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetNullMediaSinks(true);
        dir_ = std::filesystem::temp_directory_path() / ("tv_sound_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_ / "with blank");
        wav_ = (dir_ / "tone.wav").string();
        WriteWav(wav_, 0.3);
        WriteWav(dir_ / "with blank" / "Second Tone.WAV", 0.5);
        tv::platform::DefaultMessageBoxService().Clear();
    }
    void TearDown() override {
        StopSound();
        std::filesystem::remove_all(dir_);
        const tvtest::GStreamerCallsWithHeldMutex held = tvtest::TakeGStreamerCallsWithHeldMutex();
        EXPECT_EQ(held.calls, 0u) << "a mutex of ours was held across " << held.first;
    }
    static bool WaitUntilStopped(const MciPlayer& player, std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (player.IsPlaying() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(5ms);
        return !player.IsPlaying();
    }

    std::filesystem::path dir_;
    std::string wav_;
};

TEST_F(SoundTest, PlaysToTheEndWithAndWithoutWaiting) {
    for (bool wait : {false, true}) {
        SCOPED_TRACE(wait ? "wait" : "no wait");
        MciPlayer player;
        ASSERT_EQ(player.Open(wav_, wait, 0), 0);
        const auto start = std::chrono::steady_clock::now();
        player.StartThread(0);
        ASSERT_TRUE(WaitUntilStopped(player, tvtest::kGenerousWait));
        const auto elapsed = std::chrono::steady_clock::now() - start;
        // fakesink with sync plays in real time.
        EXPECT_GE(elapsed, 280ms);
        EXPECT_NEAR(player.Length(), 300.0, 5.0);
        EXPECT_NEAR(player.Position(), 300.0, 20.0);
        EXPECT_NEAR(player.GetLength(0), 300.0, 5.0);
        EXPECT_EQ(player.GetMode(0), "stopped");
        player.Close(0);
        EXPECT_EQ(OpenMediaDeviceCount(), 0);
    }
    EXPECT_TRUE(tv::platform::DefaultMessageBoxService().Boxes().empty());
}

// The caller goes on while the sound plays, in both forms: a sound far
// longer than any stall of a loaded machine is still playing when
// StartThread has returned, and closing it ends the playback.
TEST_F(SoundTest, TheCallerGoesOnWhileTheSoundPlays) {
    const std::string longWav = (dir_ / "long.wav").string();
    WriteWav(longWav, 120);
    for (bool wait : {false, true}) {
        SCOPED_TRACE(wait ? "wait" : "no wait");
        MciPlayer player;
        ASSERT_EQ(player.Open(longWav, wait, 0), 0);
        player.StartThread(0);
        EXPECT_TRUE(player.IsPlaying());
        player.Close(0);
        EXPECT_FALSE(player.IsPlaying());
    }
    EXPECT_TRUE(tv::platform::DefaultMessageBoxService().Boxes().empty());
}

TEST_F(SoundTest, SecondOpenClosesTheFirst) {
    MciPlayer player;
    ASSERT_EQ(player.Open(wav_, false, 0), 0);
    player.StartThread(0);
    const std::string second = (dir_ / "with blank" / "Second Tone.WAV").string();
    ASSERT_EQ(player.Open(second, false, 0), 0);  // blanks and capitals
    EXPECT_FALSE(player.IsPlaying());
    EXPECT_EQ(OpenMediaDeviceCount(), 1);
    EXPECT_NEAR(player.GetLength(0), 500.0, 5.0);
    player.StartThread(0);
    ASSERT_TRUE(WaitUntilStopped(player, tvtest::kGenerousWait));
    EXPECT_NEAR(player.Length(), 500.0, 5.0);
}

// Each failure says what failed, on the line after the code's text: the
// file is missing, is no regular file (a FIFO or a device would feed the
// decoder without end), cannot be read, or nothing can decode it.
TEST_F(SoundTest, BadFilesFailWithTheOpenBox) {
    const std::string unknown = (dir_ / "tone.xyz").string();
    std::filesystem::copy_file(wav_, unknown);
    {
        std::ofstream((dir_ / "broken.wav").string()) << "not a sound";
    }
    const std::string fifo = (dir_ / "pipe.wav").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string device = (dir_ / "random.wav").string();
    std::filesystem::create_symlink("/dev/urandom", device);
    const std::string folder = (dir_ / "folder.wav").string();
    std::filesystem::create_directory(folder);
    const std::string locked = (dir_ / "locked.wav").string();
    std::filesystem::copy_file(wav_, locked);
    ::chmod(locked.c_str(), 0);
    struct Case {
        std::string file;
        std::string says;  // the details line ("" when only the code's text is said)
    };
    const Case cases[] = {
        {unknown, ""},
        {(dir_ / "noextension").string(), ""},
        {(dir_ / "missing.wav").string(), "The file does not exist: " + (dir_ / "missing.wav").string()},
        {(dir_ / "broken.wav").string(), "No decoder can play the file: " + (dir_ / "broken.wav").string() + " ("},
        {fifo, "The file is not a regular file (it is a FIFO, a device or a folder): " + fifo},
        {device, "The file is not a regular file (it is a FIFO, a device or a folder): " + device},
        {folder, "The file is not a regular file (it is a FIFO, a device or a folder): " + folder},
        // The superuser reads every file: there the locked file plays.
        {locked, ::geteuid() == 0 ? std::string() : "The file cannot be read: " + locked + " (Permission denied)"},
    };
    auto& boxes = tv::platform::DefaultMessageBoxService();
    for (const Case& c : cases) {
        const std::string& file = c.file;
        if (file == locked && ::geteuid() == 0) continue;
        SCOPED_TRACE(file);
        boxes.Clear();
        MciPlayer player;
        EXPECT_NE(player.Open(file, false, 0), 0);
        EXPECT_FALSE(player.IsOpen());
        player.StartThread(0);
        EXPECT_FALSE(player.IsPlaying());
        const auto shown = boxes.Boxes();
        ASSERT_EQ(shown.size(), 1u);
        // The English interface (the registry of the test names no other).
        EXPECT_EQ(shown[0].caption, u"Error while opening");
        EXPECT_EQ(shown[0].text.rfind(u"An error occurred while opening the file. The details:\r\n", 0), 0u);
        EXPECT_EQ(shown[0].style, tv::platform::mb::Ok | tv::platform::mb::IconError);
        const std::string text = tv::platform::Utf16ToUtf8(shown[0].text);
        // Only a missing file is said to be missing.
        EXPECT_EQ(text.find("does not exist") != std::string::npos, c.says.find("does not exist") != std::string::npos)
            << text;
        if (!c.says.empty()) {
            EXPECT_NE(text.find("\r\n" + c.says), std::string::npos) << text;
        }
    }
    EXPECT_EQ(OpenMediaDeviceCount(), 0);
}

// The box speaks the interface's language, caption, first line and the
// details of the file alike: the Russian file holds the program's own
// Russian wording, the English one its translation.
TEST_F(SoundTest, TheOpenBoxIsInTheInterfacesLanguage) {
    CLanguageItem russian, english;
    ASSERT_TRUE(russian.Load(tv::platform::ProgramDataFolder() / "Languages" / "russian.xml"));
    ASSERT_TRUE(english.Load(tv::platform::ProgramDataFolder() / "Languages" / "english.xml"));
    const std::string missing = (dir_ / "missing.wav").string();
    struct Case {
        const CLanguageItem* language;
        std::u16string caption;
        std::string text;
    };
    const Case cases[] = {
        {&russian, u"При открытии возникла ошибка",
         "Возникла ошибка при открытии, детали ошибки:\r\nМедиаустройство не может открыть файл.\r\nФайл не существует: " +
             missing},
        {&english, u"Error while opening",
         "An error occurred while opening the file. The details:\r\nThe file cannot be opened by the media "
         "device.\r\nThe file does not exist: " +
             missing},
    };
    auto& boxes = tv::platform::DefaultMessageBoxService();
    for (const Case& c : cases) {
        SetAppLanguages(c.language, &english);
        boxes.Clear();
        MciPlayer player;
        EXPECT_NE(player.Open(missing, false, 0), 0);
        const auto shown = boxes.Boxes();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].caption, c.caption);
        EXPECT_EQ(tv::platform::Utf16ToUtf8(shown[0].text), c.text);
    }
    SetAppLanguages(nullptr, nullptr);
}

TEST_F(SoundTest, CommandStrings) {
    std::string answer;
    EXPECT_EQ(SendMediaString("status nosuch mode", &answer), kMediaNoAlias);
    EXPECT_EQ(SendMediaString("frobnicate"), kMediaBadCommand);
    ASSERT_EQ(SendMediaString("OPEN \"" + wav_ + "\" TYPE WaveAudio ALIAS Mus7"), kMediaOk);
    EXPECT_EQ(SendMediaString("open \"" + wav_ + "\" type waveaudio alias mus7"), kMediaAliasInUse);
    EXPECT_EQ(SendMediaString("status mus7 length", &answer), kMediaOk);
    EXPECT_EQ(answer, "300");
    EXPECT_EQ(SendMediaString("play mus7 wait"), kMediaOk);
    EXPECT_EQ(SendMediaString("status mus7 mode", &answer), kMediaOk);
    EXPECT_EQ(answer, "stopped");
    EXPECT_EQ(SendMediaString("close mus7"), kMediaOk);
    EXPECT_EQ(SendMediaString("close mus7"), kMediaNoAlias);
}

// Two threads use the media devices at once: two opens of one alias, of
// which exactly one has it; a play that waits on one thread while another
// asks for its mode and closes it; and two players, each opening, playing
// and closing on its own thread. (Under the thread sanitizer: nothing of
// ours is held across a call into the media library.)
TEST_F(SoundTest, TwoThreadsOpenAndPlayAtOnce) {
    // Both threads are let go together.
    auto together = [](std::atomic<int>& arrived) {
        ++arrived;
        while (arrived.load() < 2) std::this_thread::yield();
    };
    for (int round = 0; round < 3; ++round) {
        std::atomic<int> arrived{0};
        int results[2] = {-1, -1};
        auto open = [&](int i) {
            together(arrived);
            results[i] = SendMediaString("open \"" + wav_ + "\" type waveaudio alias both");
        };
        std::thread a(open, 0);
        std::thread b(open, 1);
        a.join();
        b.join();
        EXPECT_EQ(std::count(std::begin(results), std::end(results), kMediaOk), 1) << results[0] << " " << results[1];
        EXPECT_EQ(std::count(std::begin(results), std::end(results), kMediaAliasInUse), 1);
        EXPECT_EQ(OpenMediaDeviceCount(), 1);
        EXPECT_EQ(SendMediaString("close both"), kMediaOk);
    }

    const std::string longWav = (dir_ / "long.wav").string();
    WriteWav(longWav, 120);
    ASSERT_EQ(SendMediaString("open \"" + longWav + "\" type waveaudio alias long"), kMediaOk);
    int played = -1;
    std::thread waiting([&] { played = SendMediaString("play long wait"); });
    // The close comes once the play is under way (a close before it would
    // leave the play to run its two minutes).
    std::string mode;
    const auto deadline = std::chrono::steady_clock::now() + tvtest::kGenerousWait;
    while (SendMediaString("status long mode", &mode) == kMediaOk && mode != "playing" &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(mode, "playing");
    EXPECT_EQ(SendMediaString("close long"), kMediaOk);
    waiting.join();
    EXPECT_EQ(played, kMediaOk);

    std::atomic<int> arrived{0};
    auto play = [&](int32_t alias, bool wait) {
        MciPlayer player;
        together(arrived);
        for (int round = 0; round < 2; ++round) {
            ASSERT_EQ(player.Open(wav_, wait, alias), kMediaOk);
            player.StartThread(alias);
            EXPECT_TRUE(WaitUntilStopped(player, tvtest::kGenerousWait));
            EXPECT_NEAR(player.Length(), 300.0, 5.0);
            player.Close(alias);
        }
    };
    std::thread first(play, 1, true);
    std::thread second(play, 2, false);
    first.join();
    second.join();
    EXPECT_EQ(OpenMediaDeviceCount(), 0);
    EXPECT_TRUE(tv::platform::DefaultMessageBoxService().Boxes().empty());
}

// The watch of the calls into GStreamer sees a mutex of ours held across
// one, and lets a call without one pass.
TEST(SoundLockCheck, AMutexOfOursHeldAcrossAGStreamerCallIsSeen) {
    if (!tvtest::GStreamerCallsAreWatched()) GTEST_SKIP() << "the sanitizer's own mutex calls leave no room for the watch";
    ASSERT_TRUE(gst_init_check(nullptr, nullptr, nullptr));
    tvtest::TakeGStreamerCallsWithHeldMutex();
    std::mutex ours;
    {
        const std::lock_guard<std::mutex> lock(ours);
        GstElement* sink = gst_element_factory_make("fakesink", nullptr);
        ASSERT_NE(sink, nullptr);
        gst_object_unref(sink);
    }
    const tvtest::GStreamerCallsWithHeldMutex held = tvtest::TakeGStreamerCallsWithHeldMutex();
    EXPECT_EQ(held.calls, 2u);
    EXPECT_EQ(held.first, "gst_element_factory_make");
    GstElement* sink = gst_element_factory_make("fakesink", nullptr);
    ASSERT_NE(sink, nullptr);
    gst_object_unref(sink);
    EXPECT_EQ(tvtest::TakeGStreamerCallsWithHeldMutex().calls, 0u);
}

class SoundScriptTest : public SoundTest {
protected:
    void SetUp() override {
        SoundTest::SetUp();
        StartEngine(tvtest::TestEngineConfig());
        RegisterSoundBuiltins();
    }
    void TearDown() override {
        ShutdownEngine();
        SoundTest::TearDown();
    }
    void Run(const std::string& script) {
        auto task = std::make_unique<ScriptRunTask>();
        task->text = tv::platform::Utf8ToUtf16(script);
        ASSERT_EQ(StartScriptRun(std::move(task)), RunStart::Started);
        ASSERT_TRUE(WaitScriptRunEnd(tvtest::kGenerousWaitMs));
    }
};

TEST_F(SoundScriptTest, PlaysoundOpensTheFileAndTheRunEndStopsIt) {
    Run("playsound(\"" + wav_ + "\", 1);\n");
    EXPECT_EQ(SoundPlayer().FileName(), wav_);
    EXPECT_TRUE(tv::platform::DefaultMessageBoxService().Boxes().empty());
    // The end of the run stopped and closed it.
    EXPECT_FALSE(SoundPlayer().IsPlaying());
    EXPECT_FALSE(SoundPlayer().IsOpen());
    EXPECT_EQ(OpenMediaDeviceCount(), 0);

    Run("playsound(\"" + (dir_ / "tone.mov").string() + "\", 0);\n");
    EXPECT_EQ(tv::platform::DefaultMessageBoxService().Boxes().size(), 1u);
}

// A name holding a zero byte would play the file named by its part before
// the zero byte (the media string and the player read it up to there): it
// is refused with a warning that names it, and nothing is opened or shown.
TEST_F(SoundScriptTest, ANameHoldingAZeroByteOpensNothing) {
    const std::string name = wav_ + "\\0x.wav";  // the name as the script writes it
    Run("playsound(\"" + name + "\", 1);\nz = \"\\0\";\nplaysound(\"" + wav_ + "\" + z, 0);\n");
    EXPECT_EQ(SoundPlayer().FileName(), "");
    EXPECT_FALSE(SoundPlayer().IsOpen());
    EXPECT_EQ(OpenMediaDeviceCount(), 0);
    EXPECT_TRUE(tv::platform::DefaultMessageBoxService().Boxes().empty());
    const CalcErrorList& errors = ProgramRunErrors();
    ASSERT_EQ(errors.WarningCount(), 2u);
    EXPECT_EQ(errors.FormatWarning(0).rfind("The file name \"" + name + "\" holds a zero byte and is refused", 0), 0u)
        << errors.FormatWarning(0);
    EXPECT_EQ(errors.FormatWarning(1).rfind("The file name \"" + wav_ + "\\0\" holds a zero byte", 0), 0u)
        << errors.FormatWarning(1);
}

}  // namespace
