#pragma once
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/exportfile/branch_objects.h"
#include "core/text/task_thread.h"

namespace korvane {

class AppendOnlyFile;

// The journal of a branch file's imports. It is kept in the user's register of imports (see
// import_register.h), named by the file's identity (its size and a hash of its bytes), so that the
// same file is known by its content wherever it lies and whatever it is called. It ties what was
// imported to the target (the company, by Tally's GUID where Tally gives one), so that a run after
// a stop, a crash, a reset or a failed batch goes on after the last confirmed batch, and a run
// after a complete import sends nothing. It counts confirmed objects, not batches, so a run with
// another --batch goes on at the right object.
//
// On disk (owner-only, as every new file of the program): one line of JSON with the whole journal,
// written atomically when a run starts and ends; during a run, one line per confirmed batch
// appended and synced (the entry of the target as it now stands), so that a batch costs one small
// write and one sync. Reading applies the appended lines in order; a last line cut short by a crash
// (no line end) is left out: its batch counts as not confirmed.

// What Tally said about the objects of one type, over every run of the import.
struct ImportTypeCounts {
    std::string type;
    std::uint64_t sent = 0;  // objects confirmed
    std::uint64_t created = 0;
    std::uint64_t altered = 0;
    std::uint64_t combined = 0;
    std::uint64_t ignored = 0;
};

// Where an import writes: a company of a Tally. Two targets are the same when Tally gave both a
// GUID and the GUIDs are equal; when either has none, when their company names are equal as Tally
// compares names (NormalisedCompanyName). How Tally was reached (address, port) is only shown,
// never compared: the same books answer on "localhost" and "127.0.0.1", and on any port.
struct ImportTarget {
    std::string server;       // address:port as the import was given them
    std::string company;      // as sent in SVCURRENTCOMPANY (UTF-8); empty: the open company
    std::string companyGuid;  // Tally's GUID of that company; empty when Tally gave none
};

// A company name as Tally compares names: blanks at both ends left out, and the capitals of the
// letters that Windows-1252 holds (A-Z, À-Þ) folded to small letters. Tally's names are the same
// whatever their case, and its names come from Windows-1252 text; other scripts (Devanagari has no
// case) are compared as written.
std::string NormalisedCompanyName(std::string_view name);

// The import of the file into one target.
struct ImportJournalEntry {
    std::string server;           // address:port as the import was given them (shown only)
    std::string company;          // as sent in SVCURRENTCOMPANY (UTF-8); empty: the open company
    std::string companyGuid;      // empty when Tally gave none
    std::uint64_t objects = 0;    // in the file
    std::uint64_t confirmed = 0;  // objects confirmed, in the order sent: masters, then vouchers
    std::uint64_t batches = 0;    // batches confirmed
    bool complete = false;
    std::string started;    // local date and time, "yyyy-mm-dd hh:mm"
    std::string updated;    // of the last confirmed batch
    std::string completed;  // empty until complete
    std::vector<ImportTypeCounts> types;

    ImportTarget Target() const { return {server, company, companyGuid}; }
};

bool SameTarget(const ImportTarget& a, const ImportTarget& b);

struct ImportJournal {
    std::uint64_t fileSize = 0;
    std::string fileHash;  // XXH3, 16 hex digits
    std::vector<ImportJournalEntry> imports;

    // The entry of the target, or nullptr.
    ImportJournalEntry* Find(const ImportTarget& target);
    const ImportJournalEntry* Find(const ImportTarget& target) const;
};

// A journal that exists but cannot be used: not JSON, not a journal of this program, one whose
// numbers do not add up, or another file's.
class JournalError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The counts by type as JSON (an array of objects in the order given), as the journal and the
// report for scripts write them.
nlohmann::json TypeCountsJson(const std::vector<ImportTypeCounts>& types);

// The whole journal as its first line.
std::string JournalJson(const ImportJournal& journal);
// A journal's text: its first line and any appended lines. Throws JournalError.
ImportJournal ParseJournal(std::string_view text);

// Reads the journal at path; false when there is none. Throws IoError when it cannot be read,
// JournalError when it is not a journal (anything but a regular file is refused unopened).
bool LoadImportJournal(const std::string& path, ImportJournal& journal);
// The journal that earlier versions kept beside the branch file: BRANCH_FILE.import, one JSON
// object (version 1) whose targets are the address and the company's name as given.
std::string EarlierJournalPath(const std::string& branchFile);
// Its text as a journal of this version, when it is of the surveyed file's content (size and
// hash); nullopt when it is of another (the next month's file under the same name). Its entries
// keep their company names and servers, without GUID, and are checked by the rules of
// ParseJournal; the COMPANY objects that earlier versions sent are left out of their counts.
// Throws JournalError.
std::optional<ImportJournal> ParseEarlierJournal(std::string_view text,
                                                 const BranchFileSurvey& survey);
// Reads it at path; false when there is none or it is of another content. Throws as
// LoadImportJournal does. The file is only read, never changed.
bool LoadEarlierJournal(const std::string& path, const BranchFileSurvey& survey,
                        ImportJournal& journal);
// Replaces the journal atomically with its whole text on one line. Throws IoError.
void SaveImportJournal(const ImportJournal& journal, const std::string& path);

// Adds the lines of confirmed batches to a journal that SaveImportJournal wrote.
class JournalAppender {
public:
    explicit JournalAppender(const std::string& path);  // throws IoError
    ~JournalAppender();
    JournalAppender(const JournalAppender&) = delete;
    JournalAppender& operator=(const JournalAppender&) = delete;

    // The entry at `index` of the journal's imports as it now stands, appended. Throws IoError.
    void Record(std::size_t index, const ImportJournalEntry& entry);
    // Syncs what was appended. Throws IoError; may run on another thread, one at a time.
    void Sync() const;

private:
    std::string path_;
    std::unique_ptr<AppendOnlyFile> file_;
};

// Records the confirmed batches of one run into the journal at path: the whole journal
// written first (with the run's entry at `index`), then a line per batch, folded into the
// whole again every CompactEvery lines (so that even a run of a million batches of one
// object keeps its journal small) and at the end.
//
// A batch's line is written before Record returns: from then on it outlives the process,
// however that ends (SIGKILL included), so a run cut off resends at most the batch under way.
// Its sync, which makes it outlive a crash of the system or a power cut too, runs on a thread
// of its own while the next batch goes to Tally, and is waited for before the next line; so a
// power cut may cost the line of one more batch, which the next run resends.
class JournalRecorder {
public:
    // Writes the whole journal. Throws IoError.
    JournalRecorder(ImportJournal& journal, std::size_t index, std::string path);
    ~JournalRecorder();  // waits for the sync under way
    JournalRecorder(const JournalRecorder&) = delete;
    JournalRecorder& operator=(const JournalRecorder&) = delete;
    // The run's entry as it now stands. Throws IoError.
    void Record(const ImportJournalEntry& entry);
    // The whole journal with the entry, on one line. Throws IoError.
    void Fold(const ImportJournalEntry& entry);
    static constexpr std::size_t CompactEvery = 1000;

private:
    ImportJournal& journal_;
    std::size_t index_;
    std::string path_;
    void Settle();  // waits for the sync under way; throws its IoError

    std::optional<JournalAppender> appender_;
    std::future<void> syncing_;
    std::size_t lines_ = 0;
    TaskThread syncer_;  // last: ends first, and runs nothing then (the sync is awaited before)
};

// The local date and time as the journal writes it.
std::string JournalTimeNow();

}  // namespace korvane
