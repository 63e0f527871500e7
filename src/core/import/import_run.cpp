#include "core/import/import_run.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <optional>

#include "core/exportfile/file_hash.h"
#include "core/import/import_register.h"
#include "core/import/import_state.h"
#include "core/platform/file_lock.h"
#include "core/platform/input_file.h"
#include "core/platform/paths.h"
#include "core/platform/text_file.h"
#include "core/tally/exchange_failure.h"
#include "core/tally/import_request.h"
#include "core/tally/open_companies.h"
#include "core/tally/tally_client.h"
#include "core/tally/tally_result.h"
#include "core/tally/transfer_stop.h"
#include "core/text/task_thread.h"

namespace korvane {
namespace {

// An answer to an import is a few hundred bytes; one far larger is not an import answer, and
// is not held whole.
constexpr std::size_t MaxAnswerBytes = 1024 * 1024;

class AnswerCollector : public TallyAnswerConsumer {
public:
    // `stopGrace`: how long a stop waits for the answer (zero: it gives up at once).
    // `onSent` runs once the request is out (see OnRequestSent).
    explicit AnswerCollector(ImportObserver& observer,
                             std::chrono::milliseconds stopGrace = std::chrono::milliseconds(0),
                             std::function<void()> onSent = {})
        : observer_(observer), stopGrace_(stopGrace), onSent_(std::move(onSent)) {}
    void OnRequestSent() override {
        if (onSent_) onSent_();
    }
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
    std::function<void()> onSent_;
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
    if (s.companiesLeftOut > 0) {
        lines.push_back("Left out: " + Thousands(s.companiesLeftOut) +
                        " COMPANY object(s): they describe the branch's own company, not its "
                        "books");
    }
    const ExportInspection& in = s.inspection;
    lines.push_back(in.firstVoucherDate.empty()
                        ? std::string("Voucher period: no vouchers")
                        : "Voucher period: " + DayMonthYear(in.firstVoucherDate) + " to " +
                              DayMonthYear(in.lastVoucherDate));
    lines.push_back("Target: " + CompanyShown(r.company) + " in Tally at " + r.server +
                    (r.companyGuid.empty() ? " (Tally gave no GUID: known by its name)"
                                           : " (GUID " + r.companyGuid + ")"));
    lines.push_back("Batches: " + Thousands(r.batchesLeft) + " of at most " +
                    std::to_string(r.batchSize) +
                    " objects of one type, masters first, then vouchers in file order");
    return lines;
}

struct Outcome {
    ImportOutcome outcome;
    std::string message;
};

// A batch's objects and the request that carries them.
struct PreparedBatch {
    TallyRequestBody request;
    std::vector<BranchObject> objects;  // their facts only; empty: no objects are left
};

// Reads the objects of one kind from the file, after those skipped, and groups them into
// batches: objects of one type, at most the batch size, and within the request bound (the
// start tag of each object's TALLYMESSAGE goes with it, and counts with it).
class BatchBuilder {
public:
    BatchBuilder(InputFile& file, const ImportReport& report, bool vouchers, std::uint64_t skip,
                 std::uint64_t count)
        : report_(report), vouchers_(vouchers), reader_(file, report.survey.size, vouchers, skip),
          left_(count) {
        more_ = Take();
    }

    PreparedBatch Next() {
        PreparedBatch batch;
        if (!more_) return batch;
        ImportEnvelope envelope(vouchers_ ? ImportDataReport::Vouchers
                                          : ImportDataReport::AllMasters,
                                report_.company);
        std::size_t bytes = 0;
        const std::string type = next_.type;
        while (more_ && next_.type == type && batch.objects.size() < report_.batchSize &&
               (batch.objects.empty() || bytes + next_.RequestBytes() <= ImportBatchBytes)) {
            envelope.Add(next_.wrapper.Pieces(), next_.text);
            bytes += next_.RequestBytes();
            std::string().swap(next_.text);  // only its facts are kept
            next_.wrapper = {};
            batch.objects.push_back(std::move(next_));
            more_ = Take();
        }
        batch.request = EncodeTallyRequest(envelope.Finish());
        return batch;
    }

private:
    bool Take() { return left_ > 0 && (--left_, reader_.Next(next_)); }

    const ImportReport& report_;
    bool vouchers_;
    BranchObjectReader reader_;
    std::uint64_t left_;
    BranchObject next_;
    bool more_ = false;
};

// The import of the batches, from the journal's entry on.
class BatchSender {
public:
    BatchSender(const ImportSettings& settings, ImportReport& report, InputFile& file,
                std::int64_t fileWritten, JournalRecorder& journal, ImportJournalEntry& entry,
                ImportObserver& observer)
        : settings_(settings), limits_(ImportExchangeLimits(settings.limits)), report_(report),
          file_(file), fileWritten_(fileWritten), journal_(journal), entry_(entry),
          journalPath_(report.journal), observer_(observer),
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
        // Once the last object of the kind is out, the rest of the file is not read: the masters
        // of an export come before its vouchers, which are most of it.
        const std::uint64_t count =
            (vouchers ? report_.survey.vouchers : report_.survey.masters) - skip;
        BatchBuilder builder(file_, report_, vouchers, skip, count);
        // The next batch is read from the file and made into its request while Tally takes
        // the one before: the file's work then costs no time of its own. It is begun once the
        // request is out, not before: beside the sending and Tally's reading, on two
        // processors, it would hold both up. Only one batch is made ahead, so memory stays at
        // two requests; a batch made ahead of a stop or a failure is never sent. The maker
        // ends (its last batch made) before the builder goes.
        TaskThread maker;
        const auto makeNext = [&maker, &builder] {
            return maker.Run([&builder] { return builder.Next(); });
        };
        std::future<PreparedBatch> ahead = makeNext();
        for (;;) {
            PreparedBatch batch = ahead.get();
            if (batch.objects.empty()) return std::nullopt;
            const auto whenSent = [&ahead, &makeNext] {
                if (!ahead.valid()) ahead = makeNext();
            };
            if (auto stop = Send(batch.request, batch.objects, whenSent)) return stop;
            whenSent();  // an exchange that ended before its request was out
        }
    }

    // `whenSent` runs once the request is out.
    std::optional<Outcome> Send(const TallyRequestBody& request,
                                const std::vector<BranchObject>& batch,
                                const std::function<void()>& whenSent) {
        observer_.Waiting(0);  // a stop between batches
        if (observer_.StopRequested()) return Stop();
        const std::uint64_t number = entry_.batches + 1;
        const std::uint64_t first = entry_.confirmed + 1;
        const std::string which = "batch " + Thousands(number) + " (objects " + Thousands(first) +
                                  " to " + Thousands(first + batch.size() - 1) + " of " +
                                  Thousands(report_.survey.Objects()) + ")";
        AnswerCollector answer(observer_, settings_.stopGrace, whenSent);
        const TallyExchangeResult exchange = PostToTallyStreaming(
            request, settings_.serverAddress, settings_.serverPort, answer, limits_);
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
        // What was sent must be what the journal is of: a file rewritten in place meanwhile is
        // another file, and its batch is not recorded as this one's.
        if (FileChanged()) return Changed(which);
        Confirm(batch, counters);
        try {
            journal_.Record(entry_);
        } catch (const IoError& e) {
            return Outcome{ImportOutcome::CannotRead,
                           "Tally confirmed " + which + ", but the journal " + journalPath_ +
                               " could not be written: " + e.what() +
                               ". The import stops here; a run without the journal would send "
                               "the file from its start again" + AlterNote() + CauseLine(e)};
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
    }

    bool FileChanged() const {
        return file_.Size() != report_.survey.size || file_.ModifiedTime() != fileWritten_;
    }

    Outcome Changed(const std::string& which) const {
        return Outcome{ImportOutcome::FileChanged,
                       report_.file + " was changed while it was imported: Tally's answer to " +
                           which + " is not recorded, and the import stops. The journal holds " +
                           Thousands(entry_.confirmed) +
                           " confirmed objects of the file as it was; the file as it is now is "
                           "another file, imported from its start by the next run" +
                           AlterNote()};
    }

    Outcome Stop() const {
        return Outcome{ImportOutcome::Stopped,
                       "The import stopped as asked after " + Thousands(entry_.confirmed) + " of " +
                           Thousands(report_.survey.Objects()) + " objects (kept in the journal " +
                           journalPath_ +
                           "); no batch was under way. Run the import again to go on."};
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
    std::int64_t fileWritten_;
    JournalRecorder& journal_;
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

// Whether a failed exchange reached a server that answered, in its way: a Tally that does not
// know a request may refuse it so, and then lists no companies.
bool Answered(const ExchangeFailure& failure) {
    return failure.kind == ExchangeFailureKind::HttpError ||
           failure.kind == ExchangeFailureKind::NoAnswer ||
           failure.kind == ExchangeFailureKind::Reset;
}

// The target as Tally knows it: the company of the list of open companies whose name is the one
// asked for (as Tally compares names), with Tally's own spelling and its GUID; without a company
// asked for, the one company open. Unchanged when Tally lists none that fits.
void FindInTally(const std::vector<OpenCompany>& open, ImportTarget& target) {
    const OpenCompany* found = nullptr;
    if (target.company.empty()) {
        if (open.size() == 1) found = &open.front();
        if (found != nullptr) target.companyGuid = found->guid;
        return;  // sent as asked: the company open in Tally
    }
    for (const OpenCompany& company : open) {
        if (NormalisedCompanyName(company.name) == NormalisedCompanyName(target.company)) {
            found = &company;
            break;
        }
    }
    if (found == nullptr) return;
    target.company = found->name;
    target.companyGuid = found->guid;
}

// The journal's import into the target, or nullptr. Into "the company open in Tally", when Tally
// lists that one company, also an import that named it and has no GUID (an earlier version's,
// keyed by the name it was given): the same books.
ImportJournalEntry* KnownImport(ImportJournal& journal, const ImportTarget& target,
                                const std::vector<OpenCompany>& open) {
    if (ImportJournalEntry* known = journal.Find(target)) return known;
    if (!target.company.empty() || open.size() != 1) return nullptr;
    return journal.Find(ImportTarget{target.server, open.front().name, target.companyGuid});
}

// An import into "the company open in Tally" that Tally did not name by its GUID (an earlier
// version's, or one where Tally listed no single open company): it may have gone into any
// company, so a target named now may be that one. Only imports with confirmed objects count.
const ImportJournalEntry* OpenCompanyImport(const ImportJournal& journal) {
    for (const ImportJournalEntry& entry : journal.imports) {
        if (entry.company.empty() && entry.companyGuid.empty() && entry.confirmed > 0)
            return &entry;
    }
    return nullptr;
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

    // The file, checked whole before anything is sent. Its time of writing, taken before it is
    // read, tells later whether it was rewritten in place meanwhile.
    std::optional<InputFile> file;
    std::int64_t fileWritten = 0;
    try {
        file.emplace(settings.branchFile);
        fileWritten = file->ModifiedTime();
        report.survey = SurveyBranchFile(*file);
    } catch (const IoError& e) {
        return Finish(report, ImportOutcome::CannotRead,
                      "cannot read " + settings.branchFile + ": " + e.what() + "." +
                          CauseLine(e));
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

    // The register: the file's journal and its lock, named by its content.
    const std::string folder = ImportRegisterFolder();
    if (folder.empty()) {
        return Finish(report, ImportOutcome::CannotRead,
                      "there is no folder for the register of imports: the environment names "
                      "no data folder of the user (HOME, LOCALAPPDATA). Set "
                      "KORVANE_IMPORT_REGISTER to a folder; nothing was sent.");
    }
    const std::string journalPath =
        RegisterJournalPath(folder, report.survey.size, report.survey.hash);
    report.journal = journalPath;
    std::optional<ExclusiveFileLock> lock;
    if (!settings.dryRun) {
        try {
            MakeFolders(folder);
            lock.emplace(RegisterLockPath(folder, report.survey.size, report.survey.hash));
        } catch (const IoError& e) {
            return Finish(report, ImportOutcome::CannotRead,
                          "the register of imports " + folder + " cannot be written: " + e.what() +
                              "; nothing was sent." + CauseLine(e));
        }
        if (!lock->Held()) {
            return Finish(report, ImportOutcome::Busy,
                          "another import of " + report.file +
                              " (or of a copy of it, the same content) is under way on this "
                              "computer; nothing was sent. Wait until it ends, then run the "
                              "import again: it goes on where that one stopped.");
        }
    }
    ImportJournal journal;
    std::string readFrom;
    JournalSource source = JournalSource::None;
    try {
        source = LoadFileJournal(folder, settings.branchFile, report.survey, journal, readFrom);
    } catch (const IoError& e) {
        return Finish(report, ImportOutcome::CannotRead,
                      "cannot read the journal " + readFrom + ": " + e.what() +
                          "; nothing was sent." + CauseLine(e));
    } catch (const JournalError& e) {
        if (readFrom != journalPath) {
            return Finish(report, ImportOutcome::CannotRead,
                          "the journal " + readFrom + ", which an earlier version kept beside "
                          "the file, cannot be used: " + e.what() + "; nothing was sent. If that "
                          "version never imported this file, move the journal away and run the "
                          "import again.");
        }
        return Finish(report, ImportOutcome::CannotRead,
                      "the journal " + journalPath + " cannot be used: " + e.what() +
                          ". To import the file from its start, remove it (what Tally took is "
                          "altered in place, not booked twice: masters by name, vouchers by "
                          "REMOTEID or GUID).");
    }
    // An earlier version's journal goes into the register at once, so that the file is known by
    // its content from now on; the one beside the file is left as it is.
    if (source == JournalSource::BesideFile && !settings.dryRun) {
        try {
            SaveImportJournal(journal, journalPath);
        } catch (const IoError& e) {
            return Finish(report, ImportOutcome::CannotRead,
                          "the journal " + journalPath + " cannot be written: " + e.what() +
                              "; nothing was sent." + CauseLine(e));
        }
    }
    journal.fileSize = report.survey.size;
    journal.fileHash = HashText(report.survey.hash);

    ImportJournalEntry entry;
    try {
        // The target as Tally knows it, however Tally is reached.
        ImportTarget target{report.server, report.company, {}};
        const OpenCompaniesAnswer open =
            ListOpenCompanies(settings.serverAddress, settings.serverPort,
                              ImportExchangeLimits(settings.limits));
        if (open.exchange.code == TALLY_UNREACHABLE && !Answered(open.exchange.cause))
            return Finish(
                report, ImportOutcome::TallyUnreachable,
                std::string(UnreachableMessage) + "\n" + FailureDetailLine(open.exchange.cause));
        FindInTally(open.companies, target);
        report.company = target.company;
        report.companyGuid = target.companyGuid;

        if (const ImportJournalEntry* known = KnownImport(journal, target, open.companies)) {
            entry = *known;
        } else if (const ImportJournalEntry* open = OpenCompanyImport(journal);
                   open != nullptr && !report.company.empty() && !settings.again) {
            return Finish(report, ImportOutcome::AlreadyImported,
                          report.file + " was " + (open->complete ? "" : "partly ") +
                              "imported into the company open in Tally at " + open->server +
                              " on " + (open->complete ? open->completed : open->updated) +
                              ", which its journal does not name: it may be " +
                              CompanyShown(report.company) + "; nothing was sent. --company "
                              "\"\" goes on into the company open in Tally, as that import "
                              "did; --again sends the file into " + CompanyShown(report.company) +
                              " from its start.");
        }
        if (entry.complete && !settings.again) {
            report.confirmed = report.confirmedBefore = entry.confirmed;
            report.completed = entry.completed;
            report.types = entry.types;
            return Finish(report, ImportOutcome::AlreadyImported,
                          report.file + " was already imported into " +
                              CompanyShown(entry.company) + " (Tally at " + entry.server + ") on " +
                              entry.completed + "; nothing was sent. --again sends it again.");
        }
        if (entry.complete || entry.server.empty() || entry.objects != report.survey.Objects()) {
            entry = ImportJournalEntry{};
            entry.objects = report.survey.Objects();
            entry.started = JournalTimeNow();
        }
        // Recorded as it is reached now; a GUID learnt later joins the entry.
        entry.server = target.server;
        entry.company = target.company;
        if (!target.companyGuid.empty()) entry.companyGuid = target.companyGuid;
        report.confirmed = report.confirmedBefore = entry.confirmed;
        report.types = entry.types;
        report.batchesLeft = BatchesFrom(report.survey, entry.confirmed, report.batchSize);

        for (const std::string& line : PlanLines(report)) observer.Line(line);
        // The file already went into other books: perhaps this is the wrong company.
        const BranchFileImportState state =
            ImportStateOf(report.survey, target, folder, settings.branchFile);
        if (state.state == BranchFileState::ImportedElsewhere) {
            observer.Line("Note: this file was " + DescribeImportState(state) + " (Tally at " +
                          state.server + "), not into this target.");
        }
        if (source == JournalSource::BesideFile) {
            observer.Line("Note: the journal " + readFrom + " of an earlier version tells of " +
                          "this file's imports" +
                          (settings.dryRun ? "; the import takes it into the register "
                                           : "; it is now in the register ") +
                          journalPath + ", and the file beside it is left as it is.");
        }
        if (entry.confirmed > 0) {
            observer.Line("Going on after the last confirmed batch: " + Thousands(entry.confirmed) +
                          " of " + Thousands(entry.objects) +
                          " objects were imported by earlier runs (the last batch on " +
                          entry.updated + "; journal " + journalPath + ").");
        }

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

        // The journal as a whole, with this run's entry, before anything is sent: it must be
        // writable, or the import would stop after its first batch.
        ImportJournalEntry* stored = KnownImport(journal, target, open.companies);
        if (stored == nullptr) {
            journal.imports.push_back(entry);
            stored = &journal.imports.back();
        } else {
            *stored = entry;
        }
        const std::size_t index = static_cast<std::size_t>(stored - journal.imports.data());
        std::optional<JournalRecorder> recorder;
        try {
            recorder.emplace(journal, index, journalPath);
        } catch (const IoError& e) {
            return Finish(report, ImportOutcome::CannotRead,
                          "the journal " + journalPath + " cannot be written: " + e.what() +
                              "; nothing was sent." + CauseLine(e));
        }

        BatchSender sender(settings, report, *file, fileWritten, *recorder, entry, observer);
        std::optional<Outcome> stop;
        try {
            stop = sender.SendAll();
            // Every object confirmed, of this very file: only then is the import complete.
            if (!stop &&
                (entry.confirmed != entry.objects || file->Size() != report.survey.size ||
                 file->ModifiedTime() != fileWritten || HashOfFile(*file) != report.survey.hash)) {
                stop = Outcome{ImportOutcome::FileChanged,
                               report.file + " was changed while it was imported: " +
                                   Thousands(entry.confirmed) + " of " + Thousands(entry.objects) +
                                   " objects of the file as it was are recorded, and the import "
                                   "is not complete. The file as it is now is another file, "
                                   "imported from its start by the next run."};
            }
        } catch (const IoError& e) {
            stop = Outcome{ImportOutcome::CannotRead,
                           "cannot read " + settings.branchFile + ": " + e.what() + "." +
                               CauseLine(e)};
        }
        report.confirmed = entry.confirmed;
        report.types = entry.types;
        if (stop) {
            // The lines of this run folded into the journal's one line; a failure here leaves the
            // lines, which say the same.
            try {
                recorder->Fold(entry);
            } catch (const IoError&) {
            }
            return Finish(report, stop->outcome, stop->message);
        }
        entry.complete = true;
        entry.completed = JournalTimeNow();
        try {
            recorder->Fold(entry);
        } catch (const IoError& e) {
            return Finish(report, ImportOutcome::CannotRead,
                          "every object was imported, but the journal " + journalPath +
                              " could not be written: " + e.what() + "." + CauseLine(e));
        }
        report.completed = entry.completed;
        return Finish(report, ImportOutcome::Imported, {});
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
}

}  // namespace korvane
