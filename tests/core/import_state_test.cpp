/*
 * Checks how a branch file's import state is worked out from import journals: new, partly
 * imported, imported, imported elsewhere, damaged, or with a journal that cannot be used. The
 * fixture writes a branch file into a scratch folder and surveys it for its size and hash.
 * Journals are saved in a register folder at the path those two values give. Each test then asks
 * ImportStateOf with the survey, or ImportStateOfFile with the file's path, against a target
 * company. It also covers the no-target case and an earlier-format journal kept beside the file.
 */
#include "core/import/import_state.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "branch_file_fixture.h"
#include "core/platform/input_file.h"

namespace korvane {
namespace {

using test_support::BranchPlain;
using ::testing::HasSubstr;

class ImportState : public ::testing::Test {
protected:
    // Opens the file afresh on each call, so the survey reflects the file's current bytes; its
    // size and hash are the keys a journal is stored and found under.
    BranchFileSurvey Survey() const {
        InputFile file(file_.string());
        return SurveyBranchFile(file);
    }

    // A journal of the fixture's file with one import per entry given.
    void Journal(const std::vector<ImportJournalEntry>& imports) const {
        const BranchFileSurvey survey = Survey();
        ImportJournal journal;
        journal.fileSize = survey.size;
        // The survey's hash is stored as text through HashText, next to the size, for the
        // journal's own record of which file it describes.
        journal.fileHash = HashText(survey.hash);
        journal.imports = imports;
        // Saved at the path RegisterJournalPath derives from the folder, size and hash, which are
        // the same inputs the state lookups in these tests receive.
        SaveImportJournal(journal, RegisterJournalPath(folder(), survey.size, survey.hash));
    }

    // Builds an entry of 7 objects whose other fields follow from `confirmed`. For 0: no batch,
    // not complete, no types. For 3: one batch, not complete, no completion stamp, one GROUP row
    // of 3 and 3. For 7: complete, with a completion stamp.
    static ImportJournalEntry Entry(const std::string& company, const std::string& guid,
                                    std::uint64_t confirmed) {
        ImportJournalEntry e;
        e.server = "127.0.0.1:9000";
        e.company = company;
        e.companyGuid = guid;
        e.objects = 7;
        e.confirmed = confirmed;
        e.batches = confirmed > 0 ? 1 : 0;
        // Complete only when every one of the 7 objects is confirmed, which is what separates the
        // Imported cases from the PartlyImported ones.
        e.complete = confirmed == 7;
        e.started = "2026-12-01 10:00";
        e.updated = "2026-12-01 10:05";
        if (e.complete) e.completed = "2026-12-01 10:06";
        if (confirmed > 0) e.types = {{"GROUP", confirmed, confirmed, 0, 0, 0}};
        return e;
    }

    std::string folder() const { return register_.path().string(); }

    // The register folder is removed and recreated between cases, so it must be a folder of its
    // own, apart from the file's folder.
    test_support::ScratchDir register_{"korvane-state-register"};
    test_support::ScratchDir dir_{"korvane-state"};
    // Members initialise in declaration order, so dir_ must stay declared before file_, which
    // writes into it.
    std::filesystem::path file_ = test_support::WriteBranchFile(dir_, BranchPlain);
    // The name has a different case and a trailing space. The cases expect "head office" with no
    // GUID to match it, and "Head Office" under another GUID not to.
    const ImportTarget headOffice_{"localhost:9001", "HEAD OFFICE ", "ho-guid"};
};

TEST_F(ImportState, TellsAFilesStateFromItsJournalWithoutAskingTally) {
    const struct {
        const char* name;
        std::vector<ImportJournalEntry> imports;  // none: no journal
        BranchFileState state;
        std::uint64_t confirmed;
        const char* company;
        const char* described;
    } cases[] = {
        {"no journal", {}, BranchFileState::New, 0, "", "new"},
        {"an import that never confirmed a batch",
         {Entry("Head Office", "ho-guid", 0)},
         BranchFileState::New,
         0,
         "",
         "new"},
        {"partly",
         {Entry("Head Office", "ho-guid", 3)},
         BranchFileState::PartlyImported,
         3,
         "Head Office",
         "partly imported: 3 of 7 objects into \"Head Office\" (last batch "
         "2026-12-01 10:05)"},
        {"complete, known by name only",
         {Entry("head office", "", 7)},
         BranchFileState::Imported,
         7,
         "head office",
         "imported into \"head office\" on 2026-12-01 10:06"},
        {"into another company only",
         {Entry("Branch Books", "other", 7)},
         BranchFileState::ImportedElsewhere,
         7,
         "Branch Books",
         "imported elsewhere: into \"Branch Books\" on 2026-12-01 10:06"},
        {"the same name in another Tally",
         {Entry("Head Office", "another-tally", 4)},
         BranchFileState::ImportedElsewhere,
         4,
         "Head Office",
         "imported elsewhere: 4 of 7 objects into \"Head Office\" (last batch "},
        {"the target's import among others",
         {Entry("Branch Books", "other", 7), Entry("Head Office", "ho-guid", 2)},
         BranchFileState::PartlyImported,
         2,
         "Head Office",
         "partly imported: 2 of 7"},
    };
    // Every case rebuilds the register from nothing, so no journal from an earlier case reaches a
    // later one.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(register_.path());
        std::filesystem::create_directory(register_.path());
        // An empty list writes no journal file at all, which is how the "no journal" case differs
        // from a journal whose single import never confirmed a batch.
        if (!c.imports.empty()) Journal(c.imports);
        const BranchFileImportState state = ImportStateOf(Survey(), headOffice_, folder());
        EXPECT_EQ(state.state, c.state);
        // Expected as 7 even without a journal, so the object count must not depend on a journal
        // being found.
        EXPECT_EQ(state.objects, 7u);
        EXPECT_EQ(state.confirmed, c.confirmed);
        EXPECT_EQ(state.company, c.company);
        // HasSubstr because some expected texts are only a leading part, cut before a time stamp.
        EXPECT_THAT(DescribeImportState(state), HasSubstr(c.described));
        // The same by the file's path.
        EXPECT_EQ(ImportStateOfFile(file_.string(), headOffice_, folder()).state, c.state);
    }
}

TEST_F(ImportState, WithoutATargetShowsTheMostAdvancedImport) {
    // B confirmed all 7 objects, ahead of C with 5 and A with 3, so with no target B is the one
    // reported.
    Journal({Entry("A", "a", 3), Entry("B", "b", 7), Entry("C", "c", 5)});
    const BranchFileImportState state = ImportStateOf(Survey(), std::nullopt, folder());
    EXPECT_EQ(state.state, BranchFileState::Imported);
    EXPECT_EQ(state.company, "B");
    // All three entries stay in `imports`, even though only one is summarised.
    EXPECT_EQ(state.imports.size(), 3u);
}

TEST_F(ImportState, AnEarlierVersionsJournalBesideTheFileTellsWhenTheRegisterHoldsNone) {
    const BranchFileSurvey survey = Survey();
    const std::string types = "[{\"type\": \"GROUP\", \"sent\": 1, \"created\": 1, "
                              "\"altered\": 0, \"combined\": 0, \"ignored\": 0}]";
    // The earlier journal sits at the file's path plus ".import" and is keyed by the same size and
    // hash. It holds one import of 7 objects, 1 confirmed, named in lower case.
    test_support::PutFile(file_.string() + ".import",
                          test_support::EarlierJournalText(
                              survey.size, HashText(survey.hash),
                              test_support::EarlierImport("head office", 7, 1, types)));
    const BranchFileImportState state =
        ImportStateOf(survey, headOffice_, folder(), file_.string());
    EXPECT_EQ(state.state, BranchFileState::PartlyImported);
    EXPECT_EQ(state.confirmed, 1u);
    EXPECT_EQ(ImportStateOfFile(file_.string(), headOffice_, folder()).state,
              BranchFileState::PartlyImported);
    // Reading the earlier journal must not copy anything into the register.
    EXPECT_TRUE(std::filesystem::is_empty(register_.path()));  // only read

    // The register's own journal comes first.
    Journal({Entry("Head Office", "ho-guid", 7)});
    // Once the register holds a complete import for the target, it decides the state over the
    // partly-imported journal beside the file.
    EXPECT_EQ(ImportStateOf(survey, headOffice_, folder(), file_.string()).state,
              BranchFileState::Imported);
}

TEST_F(ImportState, ADamagedFileOrAnUnusableJournalSaysWhy) {
    // The branch file with its first 9 bytes cut off, so its survey cannot succeed.
    test_support::PutFile(dir_ / "cut.dat", test_support::BranchFileOf(BranchPlain).substr(9));
    const BranchFileImportState cut =
        ImportStateOfFile((dir_ / "cut.dat").string(), headOffice_, folder());
    EXPECT_EQ(cut.state, BranchFileState::Damaged);
    EXPECT_THAT(cut.reason, HasSubstr("damaged"));
    // A path with no file behind it is also reported as Damaged, not as new.
    EXPECT_EQ(ImportStateOfFile((dir_ / "missing.dat").string(), headOffice_, folder()).state,
              BranchFileState::Damaged);

    const BranchFileSurvey survey = Survey();
    // "{}" is valid JSON but holds no journal fields, so the journal exists and still cannot be
    // used.
    test_support::PutFile(RegisterJournalPath(folder(), survey.size, survey.hash), "{}");
    const BranchFileImportState unusable = ImportStateOf(survey, headOffice_, folder());
    EXPECT_EQ(unusable.state, BranchFileState::JournalUnusable);
    EXPECT_THAT(unusable.reason, HasSubstr("not an import journal"));
}

}  // namespace
}  // namespace korvane
