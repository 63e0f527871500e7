#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/tally/import_request.h"
#include "core/tally/tally_client.h"

#include "core/exportfile/branch_objects.h"
#include "core/import/import_journal.h"
#include "core/import/import_observer.h"

namespace korvane {

// A stop (TransferStopped from the observer) while Tally books a batch waits this long for
// Tally's answer, and records the batch when the answer confirms it: a batch given up on is
// sent again by the next run, which books its vouchers without REMOTEID or GUID twice. Tally
// answers a batch of the default size within a second or two; five seconds covers that with
// room, is about as long as a person waits before pressing Ctrl-C again (a second signal
// still ends the program at once), and about what Windows allows a console program on closing.
constexpr std::chrono::milliseconds ImportStopGrace{5000};

struct ImportSettings {
    std::string branchFile;  // UTF-8 path
    std::string serverAddress;
    std::int32_t serverPort = 9000;
    std::optional<std::string> company;  // else the file's own SVCURRENTCOMPANY
    std::size_t batchSize = 0;           // 0: DefaultImportBatch
    bool dryRun = false;
    bool again = false;  // send a completely imported file again
    ExchangeLimits limits;  // of every exchange with Tally
    // How long a stop waits for Tally's answer to the batch under way before it gives up on it.
    std::chrono::milliseconds stopGrace = ImportStopGrace;
};

// Objects per request unless told otherwise. Public integrations send 1 to 100 per request
// and Tally's memory use grows with a request (one report saw a request of 43 vouchers
// create only 7, which the strict reading of the answer catches); 50 keeps each request small
// for Tally while the cost per request stays a small part of the whole.
constexpr std::size_t DefaultImportBatch = 50;
// A request also ends before its objects pass this many bytes (one object always goes), so
// that a batch of large objects does not cost Tally (or this program) more memory.
constexpr std::size_t ImportBatchBytes = 2 * 1024 * 1024;

enum class ImportOutcome {
    Imported,          // every object confirmed (now, or partly by earlier runs)
    AlreadyImported,   // the journal says so; nothing sent
    Planned,           // dry run: checked, nothing imported
    CannotRead,        // the branch file or its journal could not be read, or the journal not
                       // written
    Damaged,           // the file is damaged or holds nothing to import; nothing sent
    TallyUnreachable,  // at the company check or during a batch
    NoCompany,         // the company is not open in Tally
    BatchFailed,       // Tally did not confirm a batch
    Stopped,           // Waiting gave up (TransferStopped), or StopRequested said so
    Busy,              // another import of the same file (by content) is under way
    FileChanged,       // the file was rewritten while it was imported; what Tally confirmed
                       // before is recorded, nothing after
};

// The objects of a batch that Tally did not confirm, and what it said.
struct FailedBatch {
    std::uint64_t number = 0;       // of the import's batches, from 1
    std::uint64_t firstObject = 0;  // in the order sent, from 1
    std::vector<std::string> objects;  // "LEDGER Cash", "VOUCHER Sales 12 of 20240401" ...
    std::string tallyText;             // all of what Tally said, or what did not add up
    // Each of Tally's texts once with how often it came (the first few distinct ones), or what
    // did not add up; and how many texts came beyond those.
    std::vector<TallyTextCount> tallyTexts;
    std::uint64_t otherTexts = 0;
};

// Objects of a failed batch named in its lines; the JSON report names them all.
constexpr std::size_t FailedObjectsShown = 5;
// The lines that tell a failed batch (indented where they list): each of Tally's texts once,
// "(3 times)" after one that came more often, then the batch's first objects and how many more.
std::vector<std::string> FailedBatchLines(const FailedBatch& failed);
// What to do about it, as the start of a sentence: "Create ... in the head office's company".
std::string FailedBatchAdvice(const FailedBatch& failed);

struct ImportReport {
    ImportOutcome outcome = ImportOutcome::Imported;
    // For every outcome but Imported and Planned: what happened, for the user (UTF-8; lines
    // separated by '\n').
    std::string message;
    std::string file;
    BranchFileSurvey survey;
    std::string server;
    std::string company;      // as sent: the name Tally spells it when Tally listed it
    std::string companyGuid;  // Tally's GUID of the company; empty when Tally gave none
    std::string journal;      // the journal's path in the register; empty before it is known
    std::size_t batchSize = 0;
    std::uint64_t confirmedBefore = 0;  // by earlier runs
    std::uint64_t confirmed = 0;        // in all
    std::uint64_t batchesSent = 0;      // by this run, confirmed
    std::uint64_t batchesLeft = 0;      // at the start of this run (at most)
    std::string completed;              // when the import was completed
    std::vector<ImportTypeCounts> types;  // of the whole import
    std::optional<FailedBatch> failed;
};

// One import: survey of the file (nothing is sent unless it is whole and importable), the lock and
// the journal of the file in the register, the target (the company, and its GUID from Tally's list
// of open companies), the company check, then masters and vouchers in batches, a line added to the
// journal after every confirmed batch. Every observer call happens on the caller's thread.
ImportReport RunImport(const ImportSettings& settings, ImportObserver& observer);

// How an object is named to the user: "LEDGER Cash"; "VOUCHER Sales 12 of 20240401".
std::string DescribeObject(const BranchObject& object);

// The report for scripts: one JSON object on one line.
std::string ImportReportJson(const ImportReport& report);
// The last lines of a run: one per object type with what Tally did, then a total.
std::vector<std::string> ImportSummaryLines(const ImportReport& report);

}  // namespace korvane
