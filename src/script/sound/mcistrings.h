// Media command strings over GStreamer.
//
// Players speak to devices in short command strings, one device per alias:
//
//     open <file> type <waveaudio|avivideo|sequencer|mpegvideo> alias <name>
//     play <alias> [wait]      pause <alias>      stop <alias>
//     close <alias>            set <alias> time format milliseconds
//     status <alias> length|position|mode
//
// Words are compared without regard to case; a file name with blanks is
// given in double quotes. Every device is a GStreamer playbin. SendMediaString
// answers 0 on success, else an error code whose text MediaErrorText gives;
// answers of status commands go into answer ("stopped", "playing",
// "paused"; numbers in milliseconds).
//
// "play ... wait" blocks the caller until the end of the file, an error, or
// a close or stop of the alias from another thread.
//
// The sinks the devices play into: the platform's default ones, or (tests,
// a machine without a sound card) GStreamer's fakesink, which still plays
// in real time.
#pragma once

#include <string>

namespace tv::media {

enum MediaError : int {
    kMediaOk = 0,
    kMediaBadCommand = 1,     // unknown command word or missing argument
    kMediaNoAlias = 2,        // the alias is not open
    kMediaAliasInUse = 3,     // open with an alias that is open
    kMediaUnknownType = 4,    // no device type for the file
    kMediaCannotOpen = 5,     // the file cannot be opened or decoded
    kMediaCannotPlay = 6,     // playback failed
    kMediaNoStack = 7,        // GStreamer could not be started
};

int SendMediaString(const std::string& command, std::string* answer = nullptr);
// The text of an error code (section "media" of the language files); the
// details of the last failure of this thread follow on a line of their
// own: what is wrong with the file (missing, not a regular file, not
// readable, nothing to decode it) or GStreamer's own message.
std::string MediaErrorText(int code);
// The boxes of a failed open and a failed play: the line before the
// error's text (it ends with a line break) and the caption, in the
// interface's language.
enum class MediaBox { Open = 0, Play = 1 };
std::string MediaBoxText(MediaBox box);
std::string MediaBoxCaption(MediaBox box);

// Plays into fakesink (sync=true) from the next open on when true.
void SetNullMediaSinks(bool on);
// Closes every open alias (end of a run, exit).
void CloseAllMediaDevices();
// The number of open aliases.
int OpenMediaDeviceCount();

}  // namespace tv::media
