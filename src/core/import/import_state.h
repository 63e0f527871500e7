#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/exportfile/branch_objects.h"
#include "core/import/import_journal.h"
#include "core/import/import_register.h"

namespace korvane {

// The import state of a branch file, for a list of files (the head office's inbox) or the plan of
// an import: read from the file's survey and its journal in the register, without sending anything
// to Tally.
enum class BranchFileState {
    New,                // no import of this file yet (into any target)
    Damaged,            // the file cannot be imported: `reason` says why
    JournalUnusable,    // the file's journal cannot be read or is not one: `reason`
                        // says why
    PartlyImported,     // into the target: `confirmed` of `objects`, last batch
                        // `when`
    Imported,           // into the target, completed `when`
    ImportedElsewhere,  // not into the target, but into another (the import shown)
};

struct BranchFileImportState {
    BranchFileState state = BranchFileState::New;
    std::string reason;         // Damaged, JournalUnusable (UTF-8, may hold '\n')
    std::uint64_t objects = 0;  // in the file (0 when damaged)
    // The import shown (PartlyImported, Imported, ImportedElsewhere): the
    // target's, or for ImportedElsewhere and a state asked without target the most advanced one.
    std::uint64_t confirmed = 0;
    bool complete = false;
    std::string when;     // completed, else the last confirmed batch ("yyyy-mm-dd hh:mm")
    std::string company;  // as sent (UTF-8); empty: the company that was open in Tally
    std::string companyGuid;
    std::string server;  // address:port it was reached at
    // Every import of the file in the journal, for a window that wants more.
    std::vector<ImportJournalEntry> imports;
};

// The state of a surveyed file. `target`: the company the row is asked about (name and, where Tally
// gave it, GUID; the server is not compared); nullopt: any target, and the most advanced import of
// the file is shown as PartlyImported or Imported. `branchFile`: where the file lies, so that an
// earlier version's journal beside it is read when the register holds none (LoadFileJournal).
BranchFileImportState ImportStateOf(const BranchFileSurvey& survey,
                                    const std::optional<ImportTarget>& target,
                                    const std::string& registerFolder = ImportRegisterFolder(),
                                    const std::string& branchFile = {});

// The same for a file not yet surveyed: one pass over it. A file that cannot be read is Damaged,
// with the reason.
BranchFileImportState ImportStateOfFile(
    const std::string& path, const std::optional<ImportTarget>& target,
    const std::string& registerFolder = ImportRegisterFolder());

// One line for people: "new", "damaged: …", "partly imported: 120 of 300 objects into "HO"
// (last batch 2026-12-13 08:10)", "imported into … on …", "imported elsewhere: …".
std::string DescribeImportState(const BranchFileImportState& state);

}  // namespace korvane
