#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace korvane {

// The journal of a branch file's import: BRANCH_FILE.import beside the file, JSON, replaced
// atomically after every batch that Tally confirmed (owner-only, as every new file of the
// program). It ties what was imported to the file's identity (its size and a hash of its
// bytes) and to the target (the server and the company), so that a run after a stop, a crash,
// a reset or a failed batch goes on after the last confirmed batch, and a run after a complete
// import sends nothing. It counts confirmed objects, not batches, so a run with another
// --batch goes on at the right object.

// What Tally said about the objects of one type, over every run of the import.
struct ImportTypeCounts {
    std::string type;
    std::uint64_t sent = 0;  // objects confirmed
    std::uint64_t created = 0;
    std::uint64_t altered = 0;
    std::uint64_t combined = 0;
    std::uint64_t ignored = 0;
};

// The import of the file into one company of one Tally server.
struct ImportJournalEntry {
    std::string server;   // address:port as the import was given them
    std::string company;  // as sent in SVCURRENTCOMPANY (UTF-8); empty: the open company
    std::uint64_t objects = 0;    // in the file
    std::uint64_t confirmed = 0;  // objects confirmed, in the order sent: masters, then vouchers
    std::uint64_t batches = 0;    // batches confirmed
    bool complete = false;
    std::string started;    // local date and time, "yyyy-mm-dd hh:mm"
    std::string updated;    // of the last confirmed batch
    std::string completed;  // empty until complete
    std::vector<ImportTypeCounts> types;
};

struct ImportJournal {
    std::uint64_t fileSize = 0;
    std::string fileHash;  // XXH3, 16 hex digits
    std::vector<ImportJournalEntry> imports;

    // The entry of the target, or nullptr.
    ImportJournalEntry* Find(std::string_view server, std::string_view company);
};

// A journal that exists but cannot be used: not JSON, or not a journal of this program.
class JournalError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The counts by type as JSON (an array of objects in the order given), as the journal and the
// report for scripts write them.
nlohmann::json TypeCountsJson(const std::vector<ImportTypeCounts>& types);

// BRANCH_FILE.import
std::string JournalPathFor(const std::string& branchFile);

std::string JournalJson(const ImportJournal& journal);
ImportJournal ParseJournal(std::string_view json);  // throws JournalError

// Reads the journal at path; false when there is none. Throws IoError when it cannot be read,
// JournalError when it is not a journal.
bool LoadImportJournal(const std::string& path, ImportJournal& journal);
// Replaces the journal atomically. Throws IoError.
void SaveImportJournal(const ImportJournal& journal, const std::string& path);

// The local date and time as the journal writes it.
std::string JournalTimeNow();

}  // namespace korvane
