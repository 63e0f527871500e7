/*
 * Builds the paths of the register of imports and finds a branch file's journal. Each file's
 * journal and lock are named by its content: the hash text, then the size, then a suffix.
 * LoadFileJournal looks in the register first and checks that the journal found there is really of
 * this content. Only when the register has none does it fall back to the journal an earlier
 * version kept beside the file.
 */
#include "core/import/import_register.h"

#include "core/exportfile/branch_objects.h"
#include "core/platform/paths.h"

namespace korvane {
namespace {

// The hash comes first and the size second, so a journal and its lock differ only in their suffix.
std::string NameOf(std::uint64_t size, std::uint64_t hash, const char* suffix) {
    return HashText(hash) + "-" + std::to_string(size) + suffix;
}

}  // namespace

// A folder named by KORVANE_IMPORT_REGISTER wins over the platform's data folder. An empty result
// means neither is known, and callers must refuse to import.
std::string ImportRegisterFolder() {
    const std::string given = EnvironmentText("KORVANE_IMPORT_REGISTER");
    if (!given.empty()) return given;
    const std::string data = ProgramDataFolder();
    return data.empty() ? std::string() : PathInFolder(data, "imports");
}

std::string RegisterJournalPath(const std::string& folder, std::uint64_t size, std::uint64_t hash) {
    return PathInFolder(folder, NameOf(size, hash, ".import"));
}

std::string RegisterLockPath(const std::string& folder, std::uint64_t size, std::uint64_t hash) {
    return PathInFolder(folder, NameOf(size, hash, ".lock"));
}

JournalSource LoadFileJournal(const std::string& folder, const std::string& branchFile,
                              const BranchFileSurvey& survey, ImportJournal& journal,
                              std::string& readFrom) {
    readFrom = RegisterJournalPath(folder, survey.size, survey.hash);
    if (LoadImportJournal(readFrom, journal)) {
        // Its name says whose it is, and so must its content: a journal copied or renamed from
        // another file's tells what was imported of that file, not of this one.
        if (journal.fileSize != survey.size || journal.fileHash != HashText(survey.hash)) {
            throw JournalError("it is the journal of another file (" +
                               std::to_string(journal.fileSize) + " bytes, XXH3 " +
                               journal.fileHash + ")");
        }
        return JournalSource::Register;
    }
    // With no path to the branch file there is no place beside it to look, so only the register
    // counts.
    if (branchFile.empty()) return JournalSource::None;
    readFrom = EarlierJournalPath(branchFile);
    // `readFrom` now names the earlier journal, so a JournalError thrown from here is reported
    // against that path and not the register's.
    if (LoadEarlierJournal(readFrom, survey, journal)) return JournalSource::BesideFile;
    return JournalSource::None;
}

}  // namespace korvane
