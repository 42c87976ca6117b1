// The media player and the sound built-in (see mciplayer.h).
#include "script/sound/mciplayer.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "platform/codepage.h"
#include "platform/messaging.h"
#include "formula/builtinregistry.h"
#include "formula/executiontypes.h"
#include "formula/outwardtexts.h"
#include "formula/runendhooks.h"
#include "script/sound/mcistrings.h"

namespace tv::media {

namespace {

// How long a stop waits for the playback thread before it is sent again
// (a stop that came before the thread's play is lost): short against a
// person waiting for the sound to end, long against the device's answer.
constexpr std::chrono::milliseconds kStopResend{100};

std::string AliasName(int32_t alias) { return "mus" + std::to_string(alias); }

void ShowMediaError(MediaBox box, int code) {
    const std::string message = MediaBoxText(box) + MediaErrorText(code);
    tv::platform::ShowMessageBox(0, tv::platform::Utf8ToUtf16(message), tv::platform::Utf8ToUtf16(MediaBoxCaption(box)),
                                 tv::platform::mb::Ok | tv::platform::mb::IconError);
}

float AskNumber(const std::string& command) {
    std::string answer;
    if (SendMediaString(command, &answer) != kMediaOk) return 0;
    return static_cast<float>(std::strtod(answer.c_str(), nullptr));
}

}  // namespace

MciPlayer::~MciPlayer() { Close(alias_); }

std::string MciPlayer::DeviceTypeOf(const std::string& fileName) {
    const size_t dot = fileName.find_last_of('.');
    const size_t slash = fileName.find_last_of("/\\");
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string ext = fileName.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (ext == "wav") return "waveaudio";
    if (ext == "avi") return "avivideo";
    if (ext == "mid") return "sequencer";
    if (ext == "mp3") return "mpegvideo";
    return "";
}

int MciPlayer::Open(const std::string& fileName, bool wait, int32_t alias) {
    if (open_) Close(alias_);
    wait_ = wait;
    fileName_ = fileName;
    alias_ = alias;
    position_ = 0;
    length_ = 0;
    const std::string type = DeviceTypeOf(fileName);
    int result = kMediaUnknownType;
    if (!type.empty()) {
        // A file name holds any character but the double quote.
        std::string quoted = fileName;
        quoted.erase(std::remove(quoted.begin(), quoted.end(), '"'), quoted.end());
        result = SendMediaString("open \"" + quoted + "\" type " + type + " alias " + AliasName(alias));
    }
    open_ = result == kMediaOk;
    if (!open_)
        ShowMediaError(MediaBox::Open, result);
    return result;
}

void MciPlayer::StartThread(int32_t alias) {
    alias_ = alias;
    std::unique_lock lock(threadMutex_);
    // A stop under way ends its thread first, as if it held the lock.
    stopDone_.wait(lock, [this] { return !stopping_; });
    if (playing_) {
        pauseRequest_ = false;
        return;
    }
    if (!open_) return;
    if (thread_.joinable()) thread_.join();
    stopRequest_ = false;
    pauseRequest_ = false;
    playing_ = true;
    thread_ = std::thread([this] { PlaybackThread(); });
}

void MciPlayer::PlaybackThread() {
    const int32_t alias = alias_;
    const std::string name = AliasName(alias);
    int result = kMediaOk;
    if (wait_) {
        result = SendMediaString("play " + name + " wait");
        length_ = GetLength(alias);
        position_ = GetPosition(alias);
    } else {
        result = SendMediaString("play " + name);
        if (result == kMediaOk) {
            length_ = GetLength(alias);
            while (GetMode(alias) != "stopped") {
                position_ = GetPosition(alias);
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                if (stopRequest_) break;
                if (pauseRequest_) {
                    SendMediaString("pause " + name);
                    while (pauseRequest_ && !stopRequest_) std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    if (stopRequest_) break;
                    SendMediaString("play " + name);
                }
            }
            position_ = GetPosition(alias);
        }
    }
    if (result != kMediaOk && !stopRequest_)
        ShowMediaError(MediaBox::Play, result);
    {
        std::lock_guard end(endMutex_);
        playing_ = false;
    }
    ended_.notify_all();
}

void MciPlayer::StopThread() {
    // One stop at a time, and no start while it runs (they wait for
    // stopDone_); the thread is taken over under threadMutex_, which is
    // then let go: the stop commands go into the media library, and no
    // lock of ours is held across a call into it (its own locks would be
    // taken under ours, the order its threads take them in reversed).
    std::thread ending;
    {
        std::unique_lock lock(threadMutex_);
        stopDone_.wait(lock, [this] { return !stopping_; });
        stopping_ = true;
        stopRequest_ = true;
        ending = std::move(thread_);
    }
    // "stop" releases a "play ... wait" that is blocking the thread. A stop
    // that reaches the device before the thread's play began is lost (the
    // play starts afresh), so it is sent again until the thread has ended.
    {
        std::unique_lock end(endMutex_);
        while (playing_) {
            end.unlock();
            SendMediaString("stop " + AliasName(alias_));
            end.lock();
            ended_.wait_for(end, kStopResend, [this] { return !playing_; });
        }
    }
    if (ending.joinable()) ending.join();
    {
        std::lock_guard lock(threadMutex_);
        playing_ = false;
        stopping_ = false;
    }
    stopDone_.notify_all();
}

void MciPlayer::Close(int32_t alias) {
    StopThread();
    if (open_) SendMediaString("close " + AliasName(alias));
    open_ = false;
}

void MciPlayer::Pause(int32_t alias) { SendMediaString("pause " + AliasName(alias)); }

float MciPlayer::GetLength(int32_t alias) const {
    SendMediaString("set " + AliasName(alias) + " time format milliseconds");
    return AskNumber("status " + AliasName(alias) + " length");
}

float MciPlayer::GetPosition(int32_t alias) const {
    SendMediaString("set " + AliasName(alias) + " time format milliseconds");
    return AskNumber("status " + AliasName(alias) + " position");
}

std::string MciPlayer::GetMode(int32_t alias) const {
    SendMediaString("set " + AliasName(alias) + " time format milliseconds");
    std::string answer;
    SendMediaString("status " + AliasName(alias) + " mode", &answer);
    return answer;
}

MciPlayer& SoundPlayer() {
    // Destroyed at exit: the thread is stopped and the file closed.
    static MciPlayer player;
    return player;
}

void StopSound() { SoundPlayer().Close(0); }

namespace {

// playsound(path, wait): opens the file and starts playing it; the script
// goes on at once. The file stays open until the next playsound or the end
// of the run.
void PlaySound(BuiltinCall& call) {
    if (call.argCount != 2) return;
    call.FetchAll();
    // A name holding a zero byte would open another file: refused with a
    // warning, and nothing is opened or played.
    const std::optional<std::string_view> path =
        tv::builtins::OutwardTextView(call, call.argItems[0].get(), tv::builtins::OutwardUse::FileName);
    if (!path) return;
    const XNumber* waitNumber = BuiltinCall::NumberOf(call.argItems[1].get());
    const bool wait = waitNumber && waitNumber->GetInt() != 0;
    MciPlayer& player = SoundPlayer();
    if (player.Open(std::string(*path), wait, 0) == kMediaOk) player.StartThread(0);
}

}  // namespace

void RegisterSoundBuiltins() {
    static const bool once = [] {
        RegisterBuiltin("playsound", &PlaySound);
        AddRunEndHook("sound", [] { StopSound(); });
        return true;
    }();
    (void)once;
}

}  // namespace tv::media
