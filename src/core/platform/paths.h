#pragma once
#include <string>
#include <string_view>

namespace korvane {

// The path as the full path it stands for from the current folder: "/home/user/x" on Linux,
// "C:\Users\user\x" (drive letter, backslashes) on Windows. Unchanged when the current folder
// cannot be found.
std::string FullPath(const std::string& path);

// The name inside the folder, joined with the platform's separator unless the folder ends in
// one; just the name when the folder is empty.
std::string PathInFolder(std::string_view dir, std::string_view name);

// The user's own folder: HOME on Linux, USERPROFILE on Windows; empty when it is not set.
std::string UserFolder();

// The user's folder for data this program keeps for itself: $XDG_DATA_HOME when it is an absolute
// path, else $HOME/.local/share (POSIX); %LOCALAPPDATA% (Windows). Empty when the environment names
// none.
std::string UserDataFolder();

// This program's folder in the user's data folder: korvane (POSIX), Korvane (Windows); empty when
// the user's data folder is unknown.
std::string ProgramDataFolder();

// The value of an environment variable (UTF-8); empty when it is not set.
std::string EnvironmentText(const char* name);

// Makes the folder and any missing folders above it, each new one readable by its owner only
// (POSIX: 0700). Throws IoError.
void MakeFolders(const std::string& path);

// What a path names, followed through symbolic links, found without opening it (opening a FIFO
// would wait for a writer).
enum class PathKind { Missing, RegularFile, Folder, Other };
PathKind KindOfPath(const std::string& path);

// Where an export goes when nothing else is set: BranchData.dat in the user's own folder (a
// standard Windows user may not create files in the root of C:), or in the current folder when
// the user's folder is unknown.
std::string DefaultOutputFile();

}  // namespace korvane
