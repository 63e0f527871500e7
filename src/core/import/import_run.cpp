#include "core/import/import_run.h"

#include <algorithm>
#include <chrono>
#include <optional>

#include "core/platform/input_file.h"
#include "core/platform/text_file.h"
#include "core/tally/exchange_failure.h"
#include "core/tally/import_request.h"
#include "core/tally/tally_client.h"
#include "core/tally/tally_result.h"
#include "core/tally/transfer_stop.h"

namespace korvane {
namespace {

// An answer to an import is a few hundred bytes; one far larger is not an import answer, and
// is not held whole.
constexpr std::size_t MaxAnswerBytes = 1024 * 1024;

class AnswerCollector : public TallyAnswerConsumer {
public:
    // `stopGrace`: how long a stop waits for the answer (zero: it gives up at once).
    explicit AnswerCollector(ImportObserver& observer,
                             std::chrono::milliseconds stopGrace = std::chrono::milliseconds(0))
        : observer_(observer), stopGrace_(stopGrace) {}
    void OnText(std::string_view text) override {
        if (text_.size() + text.size() <= MaxAnswerBytes) {
            text_.append(text);
        } else {
            tooLarge_ = true;
        }
    }
    void OnProgress(std::uint64_t bytes) override {
        using Clock = std::chrono::steady_clock;
        if (stopAsked_) {
            if (Clock::now() - *stopAsked_ >= stopGrace_) throw TransferStopped();
            return;
        }
        try {
            observer_.Waiting(bytes);
        } catch (const TransferStopped&) {
            if (stopGrace_.count() == 0) throw;
            stopAsked_ = Clock::now();
            observer_.Line("Stopping: waiting up to " + std::to_string(stopGrace_.count() / 1000) +
                           " seconds for Tally's answer to the batch under way, to record it.");
        }
    }

    const std::string& Text() const { return text_; }
    bool TooLarge() const { return tooLarge_; }
    // A stop came while the answer was awaited (and the answer came within the grace).
    bool StopAsked() const { return stopAsked_.has_value(); }

private:
    ImportObserver& observer_;
    std::chrono::milliseconds stopGrace_;
    std::optional<std::chrono::steady_clock::time_point> stopAsked_;
    std::string text_;
    bool tooLarge_ = false;
};

std::string Thousands(std::uint64_t n) {
    std::string digits = std::to_string(n);
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3)
        digits.insert(static_cast<std::size_t>(at), ",");
    return digits;
}

std::string CompanyShown(const std::string& company) {
    return company.empty() ? "the company open in Tally" : "\"" + company + "\"";
}

// A yyyymmdd date as day/month/year, the form of the export's own dates.
std::string DayMonthYear(const std::string& yyyymmdd) {
    return std::to_string(std::stoi(yyyymmdd.substr(6, 2))) + "/" +
           std::to_string(std::stoi(yyyymmdd.substr(4, 2))) + "/" + yyyymmdd.substr(0, 4);
}

// Batches needed for the objects from `from` (in the order sent) on.
std::uint64_t BatchesFrom(const BranchFileSurvey& survey, std::uint64_t from, std::size_t size) {
    std::uint64_t batches = 0;
    std::uint64_t at = 0;
    const auto run = [&](std::uint64_t length) {
        const std::uint64_t skipped = std::min(length, from > at ? from - at : 0);
        batches += (length - skipped + size - 1) / size;
        at += length;
    };
    for (const std::uint64_t length : survey.masterRuns) run(length);
    run(survey.vouchers);
    return batches;
}

std::vector<std::string> PlanLines(const ImportReport& r) {
    const BranchFileSurvey& s = r.survey;
    std::vector<std::string> lines;
    lines.push_back("Branch file: " + r.file + " (" + Thousands(s.size) +
                    " bytes, whole; from company " + CompanyShown(s.company) + ")");
    std::string objects = "Objects: " + Thousands(s.Objects()) + " (";
    for (std::size_t i = 0; i < s.types.size(); ++i)
        objects += (i > 0 ? ", " : "") + s.types[i].first + " " + Thousands(s.types[i].second);
    lines.push_back(objects + ")");
    const ExportInspection& in = s.inspection;
    lines.push_back(in.firstVoucherDate.empty()
                        ? std::string("Voucher period: no vouchers")
                        : "Voucher period: " + DayMonthYear(in.firstVoucherDate) + " to " +
                              DayMonthYear(in.lastVoucherDate));
    lines.push_back("Target: " + CompanyShown(r.company) + " in Tally at " + r.server);
    lines.push_back("Batches: " + Thousands(r.batchesLeft) + " of at most " +
                    std::to_string(r.batchSize) +
                    " objects of one type, masters first, then vouchers in file order");
    return lines;
}

struct Outcome {
    ImportOutcome outcome;
    std::string message;
};

// The import of the batches, from the journal's entry on.
class BatchSender {
public:
    BatchSender(const ImportSettings& settings, ImportReport& report, InputFile& file,
                ImportJournal& journal, ImportJournalEntry& entry, std::string journalPath,
                ImportObserver& observer)
        : settings_(settings), limits_(ImportExchangeLimits(settings.limits)), report_(report),
          file_(file), journal_(journal), entry_(entry),
          journalPath_(std::move(journalPath)), observer_(observer),
          started_(std::chrono::steady_clock::now()) {}

    std::optional<Outcome> SendAll() {
        const std::uint64_t masters = report_.survey.masters;
        const std::uint64_t done = entry_.confirmed;
        if (done < masters) {
            if (auto stop = SendPhase(false, done)) return stop;
        }
        if (report_.survey.vouchers > 0) {
            if (auto stop = SendPhase(true, entry_.confirmed - masters)) return stop;
        }
        return std::nullopt;
    }

private:
    std::optional<Outcome> SendPhase(bool vouchers, std::uint64_t skip) {
        BranchObjectReader reader(file_, report_.survey.size, vouchers, skip);
        BranchObject next;
        bool more = reader.Next(next);
        while (more) {
            ImportEnvelope envelope(
                vouchers ? ImportDataReport::Vouchers : ImportDataReport::AllMasters,
                report_.company);
            std::vector<BranchObject> batch;
            std::size_t bytes = 0;
            const std::string type = next.type;
            // The start tag of each object's TALLYMESSAGE goes with it, and counts with it.
            while (more && next.type == type && batch.size() < report_.batchSize &&
                   (batch.empty() || bytes + next.RequestBytes() <= ImportBatchBytes)) {
                envelope.Add(next.wrapper.Pieces(), next.text);
                bytes += next.RequestBytes();
                std::string().swap(next.text);  // only its facts are kept
                next.wrapper = {};
                batch.push_back(std::move(next));
                more = reader.Next(next);
            }
            if (auto stop = Send(envelope.Finish(), batch)) return stop;
        }
        return std::nullopt;
    }

    std::optional<Outcome> Send(const std::string& envelope,
                                const std::vector<BranchObject>& batch) {
        observer_.Waiting(0);  // a stop between batches
        const std::uint64_t number = entry_.batches + 1;
        const std::uint64_t first = entry_.confirmed + 1;
        const std::string which = "batch " + Thousands(number) + " (objects " + Thousands(first) +
                                  " to " + Thousands(first + batch.size() - 1) + " of " +
                                  Thousands(report_.survey.Objects()) + ")";
        AnswerCollector answer(observer_, settings_.stopGrace);
        const TallyExchangeResult exchange = PostToTallyStreaming(
            envelope, settings_.serverAddress, settings_.serverPort, answer, limits_);
        const ImportAnswer read = ReadImportAnswer(answer.Text());
        ImportVerdict verdict = JudgeImportAnswer(read, batch.size());
        if (answer.TooLarge()) verdict = {false, "an answer of more than 1 MiB, no import answer"};
        // A stop that waited for this answer: the batch is recorded when Tally confirmed it, and
        // the run stops either way.
        if (answer.StopAsked()) {
            if (exchange.code == TALLY_OK && verdict.confirmed) {
                if (auto failed = Record(batch, read.counters, which)) return failed;
            }
            throw TransferStopped();
        }
        if (exchange.code == TALLY_UNREACHABLE) {
            return Outcome{
                ImportOutcome::TallyUnreachable,
                std::string(UnreachableMessage) + "\n" + FailureDetailLine(exchange.cause) +
                    "\nThe exchange of " + which +
                    " failed. Whether Tally took that batch is not known; run the import "
                    "again to go on with it" +
                    AlterNote()};
        }
        if (exchange.code == TALLY_NO_COMPANY || read.noCompany) {
            return Outcome{ImportOutcome::NoCompany,
                           std::string(NoCompanyMessage) + CompanyShown(report_.company) +
                               " is not open in Tally at " + report_.server + "; " + which +
                               " was not imported."};
        }
        if (!verdict.confirmed) return Failed(number, first, batch, read, verdict.why);
        return Record(batch, read.counters, which);
    }

    // A batch that Tally confirmed: into the journal, then shown.
    std::optional<Outcome> Record(const std::vector<BranchObject>& batch,
                                  const ImportCounters& counters, const std::string& which) {
        Confirm(batch, counters);
        try {
            SaveImportJournal(journal_, journalPath_);
        } catch (const IoError& e) {
            return Outcome{ImportOutcome::CannotRead,
                           "Tally confirmed " + which + ", but the journal " + journalPath_ +
                               " could not be written: " + e.what() +
                               ". The import stops here; a run without the journal would send "
                               "the file from its start again" + AlterNote()};
        }
        ++report_.batchesSent;
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
        ImportProgress progress;
        progress.done = entry_.confirmed;
        progress.total = report_.survey.Objects();
        progress.batches = report_.batchesSent;
        progress.objectsPerSecond =
            seconds > 0 ? static_cast<double>(entry_.confirmed - report_.confirmedBefore) / seconds
                        : 0;
        observer_.Progress(progress);
        return std::nullopt;
    }

    void Confirm(const std::vector<BranchObject>& batch, const ImportCounters& c) {
        const std::string& type = batch.front().type;
        auto counts = std::find_if(entry_.types.begin(), entry_.types.end(),
                                   [&](const ImportTypeCounts& t) { return t.type == type; });
        if (counts == entry_.types.end()) {
            entry_.types.push_back({type});
            counts = entry_.types.end() - 1;
        }
        counts->sent += batch.size();
        counts->created += c.created;
        counts->altered += c.altered;
        counts->combined += c.combined;
        counts->ignored += c.ignored;
        entry_.confirmed += batch.size();
        ++entry_.batches;
        entry_.updated = JournalTimeNow();
        if (journal_.Find(entry_.server, entry_.company) == nullptr)
            journal_.imports.push_back(entry_);
        *journal_.Find(entry_.server, entry_.company) = entry_;
    }

    Outcome Failed(std::uint64_t number, std::uint64_t first,
                   const std::vector<BranchObject>& batch, const ImportAnswer& read,
                   const std::string& why) {
        FailedBatch failed;
        failed.number = number;
        failed.firstObject = first;
        failed.tallyText = why;
        if (read.distinctErrors.empty()) {
            failed.tallyTexts.push_back({why, 1});
        } else {
            failed.tallyTexts = read.distinctErrors;
            failed.otherTexts = read.otherErrors;
        }
        for (const BranchObject& object : batch) failed.objects.push_back(DescribeObject(object));
        std::string message = "Tally did not confirm batch " + Thousands(number) + " (objects " +
                              Thousands(first) + " to " +
                              Thousands(first + batch.size() - 1) + " of " +
                              Thousands(report_.survey.Objects()) + "):";
        for (const std::string& line : FailedBatchLines(failed)) message += "\n" + line;
        message += "\nNothing already imported is undone; the journal " + journalPath_ +
                   " holds " + Thousands(entry_.confirmed) + " confirmed objects. " +
                   FailedBatchAdvice(failed) + " and run the import again: it goes on with this "
                   "batch" + AlterNote();
        report_.failed = std::move(failed);
        return Outcome{ImportOutcome::BatchFailed, message};
    }

    static std::string AlterNote() {
        return " (what Tally took of it is altered in place, not booked twice: masters by "
               "name, vouchers by REMOTEID or GUID).";
    }

    const ImportSettings& settings_;
    ExchangeLimits limits_;
    ImportReport& report_;
    InputFile& file_;
    ImportJournal& journal_;
    ImportJournalEntry& entry_;
    std::string journalPath_;
    ImportObserver& observer_;
    std::chrono::steady_clock::time_point started_;
};

ImportReport& Finish(ImportReport& report, ImportOutcome outcome, std::string message) {
    report.outcome = outcome;
    report.message = std::move(message);
    return report;
}

}  // namespace

std::string DescribeObject(const BranchObject& object) {
    if (!object.IsVoucher()) return object.type + (object.name.empty() ? "" : " " + object.name);
    std::string text = "VOUCHER";
    if (!object.voucherType.empty()) text += " " + object.voucherType;
    if (!object.number.empty()) text += " " + object.number;
    if (!object.date.empty()) text += " of " + object.date;
    return text;
}

ImportReport RunImport(const ImportSettings& settings, ImportObserver& observer) {
    ImportReport report;
    report.file = settings.branchFile;
    report.batchSize = settings.batchSize > 0 ? settings.batchSize : DefaultImportBatch;
    report.server = settings.serverAddress + ":" + std::to_string(settings.serverPort);

    // The file, checked whole before anything is sent.
    std::optional<InputFile> file;
    try {
        file.emplace(settings.branchFile);
        report.survey = SurveyBranchFile(*file);
    } catch (const IoError& e) {
        return Finish(report, ImportOutcome::CannotRead,
                      "cannot read " + settings.branchFile + ": " + e.what() + ".");
    }
    const ExportInspection& inspection = report.survey.inspection;
    if (!inspection.IsWhole()) {
        std::string message = DamageMessage(inspection);
        if (inspection.state == ExportInspection::State::NotWellFormed) {
            message += "\nline " + std::to_string(inspection.line) + ", column " +
                       std::to_string(inspection.column) + ": " + inspection.parserReason;
        }
        return Finish(report, ImportOutcome::Damaged, message);
    }
    if (!report.survey.problem.empty())
        return Finish(report, ImportOutcome::Damaged, report.survey.problem);
    report.company = settings.company ? *settings.company : report.survey.company;

    // The journal: what earlier runs imported of this very file into this target.
    const std::string journalPath = JournalPathFor(settings.branchFile);
    ImportJournal journal;
    try {
        if (LoadImportJournal(journalPath, journal) &&
            (journal.fileSize != report.survey.size ||
             journal.fileHash != HashText(report.survey.hash))) {
            observer.Line("The journal " + journalPath +
                          " is of another file (an earlier one of this name): this file is "
                          "imported from its start, and the journal replaced.");
            journal = ImportJournal{};
        }
    } catch (const IoError& e) {
        return Finish(report, ImportOutcome::CannotRead,
                      "cannot read the journal " + journalPath + ": " + e.what() + ".");
    } catch (const JournalError& e) {
        return Finish(report, ImportOutcome::CannotRead,
                      "the journal " + journalPath + " cannot be used: " + e.what() +
                          ". Remove it to import the file from its start.");
    }
    journal.fileSize = report.survey.size;
    journal.fileHash = HashText(report.survey.hash);

    ImportJournalEntry entry;
    if (const ImportJournalEntry* known = journal.Find(report.server, report.company))
        entry = *known;
    if (entry.complete && !settings.again) {
        report.confirmed = report.confirmedBefore = entry.confirmed;
        report.completed = entry.completed;
        report.types = entry.types;
        return Finish(report, ImportOutcome::AlreadyImported,
                      report.file + " was already imported into " +
                          CompanyShown(report.company) + " (Tally at " + report.server +
                          ") on " + entry.completed +
                          "; nothing was sent. --again sends it again.");
    }
    if (entry.complete || entry.server.empty() || entry.objects != report.survey.Objects()) {
        entry = ImportJournalEntry{};
        entry.server = report.server;
        entry.company = report.company;
        entry.objects = report.survey.Objects();
        entry.started = JournalTimeNow();
    }
    report.confirmed = report.confirmedBefore = entry.confirmed;
    report.types = entry.types;
    report.batchesLeft = BatchesFrom(report.survey, entry.confirmed, report.batchSize);

    for (const std::string& line : PlanLines(report)) observer.Line(line);
    if (entry.confirmed > 0) {
        observer.Line("Going on after the last confirmed batch: " + Thousands(entry.confirmed) +
                      " of " + Thousands(entry.objects) + " objects were imported by earlier "
                      "runs (the last batch on " + entry.updated + "; journal " + journalPath +
                      ").");
    }

    try {
        // The company must be open before anything is sent.
        AnswerCollector check(observer);
        const TallyExchangeResult exchange = PostToTallyStreaming(
            CompanyCheckEnvelope(report.company), settings.serverAddress, settings.serverPort,
            check, ImportExchangeLimits(settings.limits));
        if (exchange.code == TALLY_UNREACHABLE)
            return Finish(report, ImportOutcome::TallyUnreachable,
                          std::string(UnreachableMessage) + "\n" +
                              FailureDetailLine(exchange.cause));
        if (exchange.code == TALLY_NO_COMPANY || ReadImportAnswer(check.Text()).noCompany) {
            return Finish(report, ImportOutcome::NoCompany,
                          std::string(NoCompanyMessage) + CompanyShown(report.company) +
                              " is not open in Tally at " + report.server + ".");
        }
        if (settings.dryRun) return Finish(report, ImportOutcome::Planned, {});
        try {
            // The journal must be writable before anything is sent, or the import would stop
            // after its first batch.
            AtomicFileWriter(journalPath).Discard();
        } catch (const IoError& e) {
            return Finish(report, ImportOutcome::CannotRead,
                          "the journal " + journalPath + " cannot be written: " + e.what() +
                              "; nothing was sent.");
        }

        BatchSender sender(settings, report, *file, journal, entry, journalPath, observer);
        std::optional<Outcome> stop;
        try {
            stop = sender.SendAll();
        } catch (const IoError& e) {
            stop = Outcome{ImportOutcome::CannotRead,
                           "cannot read " + settings.branchFile + ": " + e.what() + "."};
        }
        report.confirmed = entry.confirmed;
        report.types = entry.types;
        if (stop) return Finish(report, stop->outcome, stop->message);
    } catch (const TransferStopped&) {
        report.confirmed = entry.confirmed;
        report.types = entry.types;
        return Finish(report, ImportOutcome::Stopped,
                      "The import stopped after " + Thousands(entry.confirmed) + " of " +
                          Thousands(report.survey.Objects()) +
                          " objects (kept in the journal " + journalPath +
                          "); a batch under way may or may not have reached Tally. Run the "
                          "import again to go on.");
    }

    entry.complete = true;
    entry.completed = JournalTimeNow();
    if (ImportJournalEntry* known = journal.Find(entry.server, entry.company)) {
        *known = entry;
    } else {
        journal.imports.push_back(entry);
    }
    try {
        SaveImportJournal(journal, journalPath);
    } catch (const IoError& e) {
        return Finish(report, ImportOutcome::CannotRead,
                      "every object was imported, but the journal " + journalPath +
                          " could not be written: " + e.what() + ".");
    }
    report.completed = entry.completed;
    return Finish(report, ImportOutcome::Imported, {});
}

}  // namespace korvane
