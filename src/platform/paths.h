// Where the program keeps its files on Linux, and joining of path names.
//
// Names in the program are often written Windows-style ("\Data\pi.txt");
// JoinPath turns them into proper paths so folder and file names stay
// exactly as written.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tv::platform {

// Folder of the running executable.
std::filesystem::path ProgramFolder();

// The "Data" folder beside the executable (read-only program data).
std::filesystem::path ProgramDataFolder();

// The user's Tervalon data folder: the folder set by SetUserDataFolder, else
// $TERVALON_DATA_DIR, else $XDG_DATA_HOME/Tervalon, else
// ~/.local/share/Tervalon. Not created here.
std::filesystem::path UserDataFolder();

// The user's config folder holding registry.xml: $TERVALON_CONFIG_DIR, else
// $XDG_CONFIG_HOME/tervalon, else ~/.config/tervalon. Not created here.
std::filesystem::path ConfigFolder();

// Joins a relative name onto base. Both '\' and '/' separate names; empty
// parts and a leading separator are ignored, so JoinPath(p, "\\Data\\x")
// equals p / "Data" / "x". ".." parts are kept as they are.
std::filesystem::path JoinPath(const std::filesystem::path& base, std::string_view relative);

// Converts a Windows-style path text to a Linux one ('\' -> '/').
std::string ToNativeSeparators(std::string_view path);

// Override ProgramFolder() and UserDataFolder() (the engine start-up sets
// them from its configuration); an empty path restores the default.
void SetProgramFolder(const std::filesystem::path& folder);
void SetUserDataFolder(const std::filesystem::path& folder);
// Test hook: SetProgramFolder.
void SetProgramFolderForTesting(const std::filesystem::path& folder);

}  // namespace tv::platform
