#pragma once
#include <cstdint>
#include <string>

namespace korvane {

// The register of imports: the journals of every branch file this user imported, one per file
// content, in one folder of the user's own data (korvane/imports in the data folder of the
// platform, see platform/paths.h), or in the folder that KORVANE_IMPORT_REGISTER names (a register
// shared by the clerks of one head office, or a test's own).
//
// Why here, not beside the branch file: a file is the same file by its content, so a copy under
// another name, in another folder, must find the same journal; an inbox folder where branch files
// arrive may be shared or read-only; and the lock that keeps two imports of one file apart needs
// one place that every copy of the file leads to.

// The register's folder; empty when the environment names no data folder.
std::string ImportRegisterFolder();

// The journal of the file of that size and hash (XXH3) in the register's folder: <16 hex
// digits>-<size>.import; and the lock file beside it (.lock).
std::string RegisterJournalPath(const std::string& folder, std::uint64_t size, std::uint64_t hash);
std::string RegisterLockPath(const std::string& folder, std::uint64_t size, std::uint64_t hash);

}  // namespace korvane
