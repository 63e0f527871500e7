/*
 * Works out a branch file's import state from its survey and its journal in the register, without
 * contacting Tally. A file that is not whole, or whose survey found a problem, is Damaged.
 * Otherwise imports that never confirmed a batch are dropped, and the import shown is the target's
 * own or else the most advanced one. ImportStateOfFile opens and surveys a file and then hands
 * over to ImportStateOf.
 */
#include "core/import/import_state.h"

#include <algorithm>

#include "core/platform/input_file.h"
#include "core/platform/text_file.h"

namespace korvane {
namespace {

// Complete before partial; among equals, the most objects confirmed, then the latest.
bool MoreAdvanced(const ImportJournalEntry& a, const ImportJournalEntry& b) {
    // Serves as the less-than of std::min_element, so the entry that sorts first is the most
    // advanced: a complete import with 100 objects beats a partial one with 250.
    if (a.complete != b.complete) return a.complete;
    if (a.confirmed != b.confirmed) return a.confirmed > b.confirmed;
    // The times are "yyyy-mm-dd hh:mm" strings, which compare in time order; an empty time sorts
    // before any set one.
    return std::max(a.updated, a.completed) > std::max(b.updated, b.completed);
}

void Show(BranchFileImportState& state, const ImportJournalEntry& entry) {
    state.confirmed = entry.confirmed;
    state.complete = entry.complete;
    state.when = entry.complete ? entry.completed : entry.updated;
    state.company = entry.company;
    state.companyGuid = entry.companyGuid;
    state.server = entry.server;
}

std::string CompanyShown(const std::string& company) {
    // An empty name stands for whichever company was open in Tally when the objects were sent.
    return company.empty() ? "the company open in Tally" : "\"" + company + "\"";
}

}  // namespace

BranchFileImportState ImportStateOf(const BranchFileSurvey& survey,
                                    const std::optional<ImportTarget>& target,
                                    const std::string& registerFolder,
                                    const std::string& branchFile) {
    BranchFileImportState state;
    if (!survey.inspection.IsWhole()) {
        state.state = BranchFileState::Damaged;
        state.reason = DamageMessage(survey.inspection);
        return state;
    }
    if (!survey.problem.empty()) {
        state.state = BranchFileState::Damaged;
        state.reason = survey.problem;
        return state;
    }
    state.objects = survey.Objects();
    // Without a register folder there is no journal to read, so the file stays New with only its
    // object count.
    if (registerFolder.empty()) return state;
    ImportJournal journal;
    std::string path;
    try {
        if (LoadFileJournal(registerFolder, branchFile, survey, journal, path) ==
            JournalSource::None)
            return state;
    } catch (const IoError& e) {
        state.state = BranchFileState::JournalUnusable;
        state.reason = "cannot read the journal " + path + ": " + e.what() + "." + CauseLine(e);
        return state;
    } catch (const JournalError& e) {
        state.state = BranchFileState::JournalUnusable;
        state.reason = "the journal " + path + " cannot be used: " + e.what() + ".";
        return state;
    }
    // Entries that never confirmed a batch say nothing about the books.
    std::erase_if(journal.imports, [](const ImportJournalEntry& e) { return e.confirmed == 0; });
    // Copied after the erase, so the list offered to a window also holds only imports that
    // confirmed something.
    state.imports = journal.imports;
    if (journal.imports.empty()) return state;
    // The journal is not empty here, so min_element below always finds an element.
    const ImportJournalEntry* shown = target ? journal.Find(*target) : nullptr;
    if (shown == nullptr) {
        shown = &*std::min_element(journal.imports.begin(), journal.imports.end(), MoreAdvanced);
        // Only a target that is missing from the journal makes the fallback ImportedElsewhere;
        // without a target the state stays New until the check below.
        state.state = target ? BranchFileState::ImportedElsewhere : BranchFileState::New;
    }
    Show(state, *shown);
    // New here means either the target's own entry was found or no target was given; in both cases
    // the entry shown decides between Imported and PartlyImported.
    if (state.state == BranchFileState::New) {
        state.state = shown->complete ? BranchFileState::Imported : BranchFileState::PartlyImported;
    }
    return state;
}

BranchFileImportState ImportStateOfFile(const std::string& path,
                                        const std::optional<ImportTarget>& target,
                                        const std::string& registerFolder) {
    BranchFileSurvey survey;
    try {
        InputFile file(path);
        // Checked before surveying, so a folder is reported as Damaged instead of being read.
        if (!file.IsRegularFile()) {
            BranchFileImportState state;
            state.state = BranchFileState::Damaged;
            state.reason = path + " is not a file.";
            return state;
        }
        survey = SurveyBranchFile(file);
    } catch (const IoError& e) {
        BranchFileImportState state;
        state.state = BranchFileState::Damaged;
        state.reason = "cannot read " + path + ": " + e.what() + "." + CauseLine(e);
        return state;
    }
    // The path goes in as the branch file, so a journal kept beside the file is found when the
    // register holds none.
    return ImportStateOf(survey, target, registerFolder, path);
}

std::string DescribeImportState(const BranchFileImportState& s) {
    const std::string into = "into " + CompanyShown(s.company);
    switch (s.state) {
        case BranchFileState::New: return "new";
        case BranchFileState::Damaged: return "damaged: " + s.reason;
        case BranchFileState::JournalUnusable: return "journal unusable: " + s.reason;
        case BranchFileState::PartlyImported:
            return "partly imported: " + std::to_string(s.confirmed) + " of " +
                   std::to_string(s.objects) + " objects " + into + " (last batch " + s.when + ")";
        case BranchFileState::Imported: return "imported " + into + " on " + s.when;
        case BranchFileState::ImportedElsewhere:
            // Complete gives "imported elsewhere: into "HO" on <when>"; partial gives "imported
            // elsewhere: 120 of 300 objects into "HO" (last batch <when>)".
            return std::string("imported elsewhere: ") +
                   (s.complete ? ""
                               : std::to_string(s.confirmed) + " of " + std::to_string(s.objects) +
                                     " objects ") +
                   into + (s.complete ? " on " : " (last batch ") + s.when +
                   (s.complete ? "" : ")");
    }
    return {};
}

}  // namespace korvane
