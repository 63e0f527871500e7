#include "core/import/import_journal.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "core/platform/text_file.h"
#include "scratch_dir.h"

namespace korvane {
namespace {

using ::testing::HasSubstr;

ImportJournal SampleJournal() {
    ImportJournal journal;
    journal.fileSize = 123456;
    journal.fileHash = "0123456789abcdef";
    ImportJournalEntry entry;
    entry.server = "127.0.0.1:9000";
    entry.company = "Caf\xC3\xA9 \xE2\x82\xB9 & \"Co\"";
    entry.objects = 300;
    entry.confirmed = 150;
    entry.batches = 3;
    entry.started = "2026-12-13 01:00";
    entry.updated = "2026-12-13 01:02";
    entry.types = {{"LEDGER", 50, 40, 10, 0, 0}, {"VOUCHER", 100, 99, 0, 1, 0}};
    journal.imports.push_back(entry);
    entry.company = "Other";
    entry.complete = true;
    entry.confirmed = entry.objects;
    entry.completed = "2026-12-14 09:30";
    journal.imports.push_back(entry);
    return journal;
}

TEST(ImportJournal, ReadsBackWhatItWrote) {
    const ImportJournal journal = SampleJournal();
    ImportJournal read = ParseJournal(JournalJson(journal));
    EXPECT_EQ(JournalJson(read), JournalJson(journal));
    ASSERT_EQ(read.imports.size(), 2u);
    EXPECT_EQ(read.imports[0].company, journal.imports[0].company);
    EXPECT_EQ(read.imports[0].completed, "");
    EXPECT_EQ(read.imports[1].completed, "2026-12-14 09:30");
    EXPECT_EQ(read.imports[0].types[1].combined, 1u);
    EXPECT_EQ(read.Find("127.0.0.1:9000", "Other"), &read.imports[1]);
    EXPECT_EQ(read.Find("127.0.0.1:9001", "Other"), nullptr);
}

TEST(ImportJournal, RefusesWhatIsNotOneOfItsJournals) {
    std::string json = JournalJson(SampleJournal());
    const auto replaced = [&](const std::string& from, const std::string& to) {
        std::string changed = json;
        changed.replace(changed.find(from), from.size(), to);
        return changed;
    };
    const struct {
        const char* name;
        std::string text;
        const char* why;
    } cases[] = {
        {"not JSON", json.substr(0, json.size() / 2), "not JSON"},
        {"empty", "", "not JSON"},
        {"another kind", replaced("korvane-cli import journal", "something"), "not an import"},
        {"another version", replaced("\"version\": 1", "\"version\": 2"), "another version"},
        {"a field missing", replaced("\"confirmed\"", "\"confirmd\""), "not a valid"},
        {"a field of another type", replaced("\"batches\": 3", "\"batches\": \"3\""),
         "not a valid"},
        {"more confirmed than objects", replaced("\"confirmed\": 150", "\"confirmed\": 301"),
         "more objects confirmed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            ParseJournal(c.text);
            ADD_FAILURE() << "accepted";
        } catch (const JournalError& e) {
            EXPECT_THAT(e.what(), HasSubstr(c.why));
        }
    }
}

TEST(ImportJournal, IsReplacedWholeBesideTheBranchFile) {
    test_support::ScratchDir dir("korvane-journal");
    const std::string path = JournalPathFor((dir / "BranchData.dat").string());
    EXPECT_EQ(path, (dir / "BranchData.dat.import").string());
    ImportJournal journal;
    EXPECT_FALSE(LoadImportJournal(path, journal));
    SaveImportJournal(SampleJournal(), path);
    ASSERT_TRUE(LoadImportJournal(path, journal));
    EXPECT_EQ(JournalJson(journal), JournalJson(SampleJournal()));
    // A folder in its place is no journal.
    test_support::ScratchDir other("korvane-journal");
    const std::string folder = (other / "x.import").string();
    std::filesystem::create_directory(folder);
    EXPECT_THROW(LoadImportJournal(folder, journal), JournalError);
}

}  // namespace
}  // namespace korvane
