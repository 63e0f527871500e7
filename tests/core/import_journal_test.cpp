/*
 * Tests the import journal: its JSON form read back, how an import is found by company name and
 * GUID, how company names are compared, which journals are refused, and the file format of one
 * whole line followed by batch lines. SampleJournal builds a two-entry journal whose counts add
 * up, and the round-trip and refusal tests start from its JSON. The file test writes that journal
 * with SaveImportJournal and adds lines through JournalAppender and JournalRecorder. It then reads
 * the file back with LoadImportJournal, and checks that a cut-off last line is dropped and that
 * saving or recording folds the lines back into one.
 */
#include "core/import/import_journal.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "core/platform/text_file.h"
#include "scratch_dir.h"

namespace korvane {
namespace {

using ::testing::HasSubstr;

// Two entries whose numbers add up, so any refusal in the tests below comes from the one change a
// case makes. Each type's sent equals created + altered + combined + ignored (LEDGER 40 + 10 = 50,
// VOUCHER 99 + 1 = 100), and the types' sent values add up to confirmed (50 + 100 = 150 in the
// first entry).
ImportJournal SampleJournal() {
    ImportJournal journal;
    journal.fileSize = 123456;
    journal.fileHash = "0123456789abcdef";
    ImportJournalEntry entry;
    entry.server = "127.0.0.1:9000";
    // A name with multi-byte UTF-8, an ampersand and double quotes, so reading it back also covers
    // the escaping in JournalJson.
    entry.company = "Caf\xC3\xA9 \xE2\x82\xB9 & \"Co\"";
    entry.companyGuid = "aa-11";
    entry.objects = 300;
    entry.confirmed = 150;
    entry.batches = 3;
    entry.started = "2026-12-13 01:00";
    entry.updated = "2026-12-13 01:02";
    entry.types = {{"LEDGER", 50, 40, 10, 0, 0}, {"VOUCHER", 100, 99, 0, 1, 0}};
    journal.imports.push_back(entry);
    // The second entry starts as a copy of the first, so it keeps the same server, start time,
    // batches and LEDGER row. It is made complete with 300 of 300 confirmed (LEDGER 50 + VOUCHER
    // 250) and has no GUID.
    entry.company = "Other";
    entry.companyGuid = "";
    entry.complete = true;
    entry.confirmed = entry.objects;
    entry.types[1] = {"VOUCHER", 250, 249, 0, 1, 0};
    entry.completed = "2026-12-14 09:30";
    journal.imports.push_back(entry);
    return journal;
}

TEST(ImportJournal, ReadsBackWhatItWrote) {
    const ImportJournal journal = SampleJournal();
    ImportJournal read = ParseJournal(JournalJson(journal));
    // Comparing the JSON of what was read with the JSON of what was written checks every field,
    // and the lines below spot-check a few by name.
    EXPECT_EQ(JournalJson(read), JournalJson(journal));
    ASSERT_EQ(read.imports.size(), 2u);
    EXPECT_EQ(read.imports[0].company, journal.imports[0].company);
    EXPECT_EQ(read.imports[0].companyGuid, "aa-11");
    EXPECT_EQ(read.imports[0].completed, "");
    EXPECT_EQ(read.imports[1].completed, "2026-12-14 09:30");
    EXPECT_EQ(read.imports[0].types[1].combined, 1u);
    // Found by the company, whatever the server; by GUID where both have one.
    EXPECT_EQ(read.Find({"localhost:9001", " OTHER ", ""}), &read.imports[1]);
    // The second entry has an empty GUID, so the GUID given here cannot rule it out and the name
    // decides.
    EXPECT_EQ(read.Find({"", "Other", "zz"}), &read.imports[1]);
    // The GUIDs differ only in case and both sides have one, so they match even though the names
    // do not.
    EXPECT_EQ(read.Find({"", "Something else", "AA-11"}), &read.imports[0]);
    // The name is the first entry's, but both sides have GUIDs and they differ, so the name alone
    // does not find it.
    EXPECT_EQ(read.Find({"", "Caf\xC3\xA9 \xE2\x82\xB9 & \"Co\"", "bb-22"}), nullptr);
    EXPECT_EQ(read.Find({"", "Third", ""}), nullptr);
}

TEST(ImportJournal, CompanyNamesCompareAsTallyComparesThem) {
    const struct {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"Korvane Demo Traders", "KORVANE DEMO TRADERS", true},
        {"Korvane Demo Traders", "  Korvane Demo Traders \t", true},
        {"Caf\xC3\xA9 \xC3\x80 Co", "CAF\xC3\x89 \xC3\xA0 co", true},
        {"\xC3\x97", "\xC3\xB7", false},  // the signs × and ÷ are no letters
        {"\xE0\xA4\xB0\xE0\xA4\xBE\xE0\xA4\xAE", "\xE0\xA4\xB0\xE0\xA4\xBE\xE0\xA4\xAE", true},
        {"Korvane Demo Traders", "Korvane  Demo Traders", false},
        {"", " ", true},  // the company open in Tally
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        // Names count as the same only when their normalised forms are equal. The cases show that
        // trimming and case folding apply, that a doubled inner space is kept, and that an empty
        // name and a blank one come out equal.
        EXPECT_EQ(NormalisedCompanyName(c.a) == NormalisedCompanyName(c.b), c.same);
    }
}

TEST(ImportJournal, RefusesWhatIsNotOneOfItsJournalsOrWhoseNumbersDoNotAddUp) {
    std::string json = JournalJson(SampleJournal());
    // Replaces only the first occurrence. In SampleJournal's JSON that is the first entry, and for
    // "sent":50 it is that entry's LEDGER row.
    const auto replaced = [&](const std::string& from, const std::string& to) {
        std::string changed = json;
        changed.replace(changed.find(from), from.size(), to);
        return changed;
    };
    // The changes that still leave valid JSON are caught by the checks on the numbers. For
    // example, "batches":151 with 150 confirmed is refused because each batch confirms at least
    // one object, and sent 2^64-1 would wrap the types' sum in 64 bits (2^64-1 + 100 comes out as
    // 99), which must not pass as adding up. Lines added after the journal are checked too: a line
    // that ends in a newline must be JSON, and an "at" of 5 names an import the two-entry journal
    // does not hold.
    const struct {
        const char* name;
        std::string text;
        const char* why;
    } cases[] = {
        {"not JSON", json.substr(0, json.size() / 2), "not JSON"},
        {"empty", "", "not JSON"},
        {"another kind", replaced("korvane-cli import journal", "something"), "not an import"},
        {"another version", replaced("\"version\":2", "\"version\":3"), "another version"},
        {"a field missing", replaced("\"confirmed\"", "\"confirmd\""), "not a valid"},
        {"a field of another type", replaced("\"batches\":3", "\"batches\":\"3\""),
         "not a whole number"},
        {"more confirmed than objects", replaced("\"confirmed\":150", "\"confirmed\":301"),
         "more objects confirmed"},
        {"objects -1", replaced("\"objects\":300", "\"objects\":-1"), "not a whole number"},
        {"confirmed 3.9", replaced("\"confirmed\":150", "\"confirmed\":3.9"), "not a whole number"},
        {"complete with nothing confirmed",
         replaced("\"complete\":false", "\"complete\":true,\"x\":0"), "do not add up"},
        {"sent that wraps the sum", replaced("\"sent\":50", "\"sent\":18446744073709551615"),
         "do not add up"},
        {"created beyond sent", replaced("\"created\":40", "\"created\":80"), "do not add up"},
        {"types that are not the objects confirmed",
         replaced("\"created\":40,\"ignored\":0,\"sent\":50",
                  "\"created\":30,\"ignored\":0,\"sent\":40"),
         "do not add up"},
        {"batches without objects", replaced("\"batches\":3", "\"batches\":151"), "do not add up"},
        {"a line that is not JSON", json + "{\"at\":0,\n", "not JSON"},
        {"a line for an import it does not hold", json + "{\"at\":5,\"entry\":{}}\n",
         "does not hold"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            ParseJournal(c.text);
            // Reached only when ParseJournal returned, meaning the broken text was accepted.
            ADD_FAILURE() << "accepted";
        } catch (const JournalError& e) {
            EXPECT_THAT(e.what(), HasSubstr(c.why));
        }
    }
}

TEST(ImportJournal, BatchLinesAreAddedAndALastLineCutShortIsLeftOut) {
    test_support::ScratchDir dir("korvane-journal");
    const std::string path = (dir / "x.import").string();
    ImportJournal journal;
    // A missing file is reported by returning false, not by throwing.
    EXPECT_FALSE(LoadImportJournal(path, journal));
    SaveImportJournal(SampleJournal(), path);
    // A copy of the first entry with 150 of 300 confirmed. Each change below raises confirmed, the
    // VOUCHER row's sent and created, and batches together, so every recorded line still adds up.
    ImportJournalEntry entry = SampleJournal().imports[0];
    {
        // The appender lives in its own scope so it is closed before the file is read back.
        JournalAppender appender(path);
        for (int batch = 0; batch < 2; ++batch) {
            entry.confirmed += 50;
            entry.batches += 1;
            entry.types[1].sent += 50;
            entry.types[1].created += 50;
            // Each Record writes the whole entry for import 0 as a line. Two batches of 50 take it
            // from 150 to 250 confirmed, and the second import keeps its 300.
            appender.Record(0, entry);
        }
    }
    ASSERT_TRUE(LoadImportJournal(path, journal));
    EXPECT_EQ(journal.imports[0].confirmed, 250u);
    EXPECT_EQ(journal.imports[1].confirmed, 300u);

    // A crash in the middle of a line: the line's batch counts as not confirmed.
    const std::string whole = test_support::ReadFile(path);
    // Cutting 20 bytes removes the end of the last batch line, including its newline. Loading
    // keeps the first batch line (200) and drops the cut one.
    test_support::PutFile(path, whole.substr(0, whole.size() - 20));
    ASSERT_TRUE(LoadImportJournal(path, journal));
    EXPECT_EQ(journal.imports[0].confirmed, 200u);

    // Compacted: one line again.
    SaveImportJournal(journal, path);
    const std::string compact = test_support::ReadFile(path);
    // After SaveImportJournal the file holds a single newline, and it is the last byte.
    EXPECT_EQ(compact.find('\n'), compact.size() - 1);

    // A long run folds its lines into one now and then: the journal stays small.
    ImportJournal long_ = SampleJournal();
    entry = long_.imports[0];
    // There is room for exactly CompactEvery + 1 more objects, one per batch below. The run ends
    // with confirmed equal to objects, and the second entry is made complete at the same size so
    // the journal keeps adding up.
    entry.objects = entry.confirmed + JournalRecorder::CompactEvery + 1;
    long_.imports[0].objects = entry.objects;
    long_.imports[1].objects = entry.objects;
    long_.imports[1].confirmed = entry.objects;
    long_.imports[1].types = {{"VOUCHER", entry.objects, entry.objects, 0, 0, 0}};
    // The recorder writes the journal whole as one line when it is built, so before the last batch
    // the file holds that line plus one line per batch, CompactEvery + 1 in all.
    JournalRecorder recorder(long_, 0, path);
    const auto lines = [&] {
        const std::string text = test_support::ReadFile(path);
        return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    };
    for (std::size_t batch = 0; batch <= JournalRecorder::CompactEvery; ++batch) {
        if (batch == JournalRecorder::CompactEvery) {
            EXPECT_EQ(lines(), batch + 1);
        }
        entry.confirmed += 1;
        entry.batches += 1;
        entry.types[1].sent += 1;
        entry.types[1].created += 1;
        recorder.Record(entry);
    }
    // The (CompactEvery + 1)-th Record folds everything back into a single line.
    EXPECT_EQ(lines(), 1u);
    ASSERT_TRUE(LoadImportJournal(path, journal));
    EXPECT_EQ(journal.imports[0].confirmed, entry.objects);

    // A folder in its place is no journal.
    const std::string folder = (dir / "y.import").string();
    std::filesystem::create_directory(folder);
    // A folder at the path is neither a missing journal (false) nor a readable one: it throws.
    EXPECT_THROW(LoadImportJournal(folder, journal), JournalError);
}

}  // namespace
}  // namespace korvane
