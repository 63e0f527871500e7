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

// Where an export goes when nothing else is set: BranchData.dat in the user's own folder (a
// standard Windows user may not create files in the root of C:), or in the current folder when
// the user's folder is unknown.
std::string DefaultOutputFile();

}  // namespace korvane
