#pragma once
#include <cstdint>
#include <string>

#include "core/import/import_journal.h"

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

// Where the journal of a file was found.
enum class JournalSource {
    None,        // no import of this content is known
    Register,    // the register's own journal
    BesideFile,  // an earlier version's journal beside the file, carried over (not yet written
                 // into the register)
};

// The journal of the surveyed file at `branchFile`: the register's; when the register holds none,
// the journal an earlier version kept beside the file, when it is of this content
// (LoadEarlierJournal). `readFrom` is the path read last, for a message. Throws IoError and
// JournalError as LoadImportJournal does, and JournalError for a register's journal that names
// another file's size and hash.
JournalSource LoadFileJournal(const std::string& folder, const std::string& branchFile,
                              const BranchFileSurvey& survey, ImportJournal& journal,
                              std::string& readFrom);

}  // namespace korvane
