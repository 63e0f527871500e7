/*
 * Runs the import command: it checks the branch file and the server options, fills ImportSettings,
 * and runs RunImport with an ImportTerminal while StopSignals catches stop signals. Afterwards it
 * prints the report as JSON or as text and maps the outcome to an exit code. ImportTerminal is the
 * observer the engine calls back: Line for account lines, Progress for live counts, and Waiting
 * and StopRequested to learn of a stop signal. The live line on standard error is erased before
 * any standard output line and before the report, so the two never share a terminal line.
 */
#include "cli/import_command.h"

#include <cstdio>
#include <iostream>

#include "cli/console.h"
#include "cli/exit_codes.h"
#include "cli/input_path.h"
#include "cli/stop_signals.h"
#include "cli/terminal_observer.h"
#include "core/import/import_run.h"
#include "core/settings/port_text.h"
#include "core/tally/transfer_stop.h"

namespace korvane::cli {
namespace {

// Shows an import: its account on standard output (none with --json, whose one object says
// it all), the progress of the batches live on standard error when that is a terminal, and
// gives up (TransferStopped) once a stop signal has arrived.
class ImportTerminal : public ImportObserver {
public:
    explicit ImportTerminal(bool json) : json_(json), live_(StderrIsTerminal()) {}
    ~ImportTerminal() override { ClearLive(); }

    void Line(const std::string& line) override {
        if (json_) return;
        // The progress line stays on the terminal without a newline; erasing it first keeps an
        // account line from being appended to it.
        ClearLive();
        std::cout << line << std::endl;
    }

    void Progress(const ImportProgress& p) override {
        if (!live_) return;
        // A total of 0 counts as 100% rather than dividing by zero; e.g. 50 of 200 objects shows
        // 25%.
        const double percent = p.total > 0 ? 100.0 * static_cast<double>(p.done) /
                                                 static_cast<double>(p.total)
                                           : 100.0;
        // \r returns to the start of the line and \033[K erases it, so each call overwrites the
        // previous count instead of adding a line.
        std::fprintf(stderr, "\r\033[KImported %llu / %llu objects (%.0f%%), %.0f objects/s",
                     static_cast<unsigned long long>(p.done),
                     static_cast<unsigned long long>(p.total), percent, p.objectsPerSecond);
        std::fflush(stderr);
        shown_ = true;
    }

    void Waiting(std::uint64_t /*bytes*/) override {
        // Throwing TransferStopped abandons the transfer while the engine waits on Tally;
        // StopRequested answers the same question without throwing, for the engine to poll.
        if (StopSignals::Received() != 0) throw TransferStopped();
    }
    bool StopRequested() override { return StopSignals::Received() != 0; }

    void ClearLive() {
        // Erases only what Progress drew, so a non-terminal standard error and repeated calls
        // (here and in the destructor) write nothing.
        if (!shown_) return;
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
        shown_ = false;
    }

private:
    bool json_;
    bool live_;
    bool shown_ = false;
};

int ExitCodeOf(ImportOutcome outcome) {
    switch (outcome) {
        case ImportOutcome::Imported:
        case ImportOutcome::AlreadyImported:
        case ImportOutcome::Planned: return ExitDone;
        case ImportOutcome::CannotRead:
        case ImportOutcome::Busy:
        case ImportOutcome::FileChanged: return ExitCannotWrite;
        case ImportOutcome::Damaged: return ExitParseError;
        case ImportOutcome::TallyUnreachable: return ExitUnreachable;
        case ImportOutcome::NoCompany: return ExitNoCompany;
        case ImportOutcome::BatchFailed: return ExitAddonMissing;
        case ImportOutcome::Stopped: return StopSignals::ExitCodeFor(StopSignals::Received());
    }
    return ExitCannotWrite;
}

}  // namespace

int RunImportCommand(const ImportOptions& options) {
    if (const std::optional<int> refused = RefuseWhatIsNotAnExport(options.branchFile, ExitUsage))
        return *refused;
    const std::optional<ResolvedServer> server = ResolveServer(options.server);
    if (!server) return ExitUsage;

    ImportSettings settings;
    settings.branchFile = options.branchFile;
    settings.serverAddress = server->address;
    // A resolved server's port text is taken to convert; the optional is dereferenced without a
    // check.
    settings.serverPort = *TryPortTextToInt(server->portText);
    settings.company = options.company;
    settings.batchSize = options.batch;
    settings.dryRun = options.dryRun;
    settings.again = options.again;
    settings.limits = Limits(options.server);

    // Ctrl-C or SIGTERM stops the import at the batch under way (or before the next one); what
    // Tally confirmed stays in the journal. A second signal ends the program at once.
    const StopSignals stopSignals;
    ImportTerminal terminal(options.json);
    const ImportReport report = RunImport(settings, terminal);
    // Cleared before the report, so the report's first line starts on a clean terminal line.
    terminal.ClearLive();

    if (options.json) {
        std::cout << ImportReportJson(report) << std::endl;
    } else {
        if (report.outcome == ImportOutcome::Planned)
            std::cout << "Dry run: nothing was imported." << std::endl;
        // Summary lines also follow a run that ended early (stopped, a batch failed) once Tally
        // confirmed at least one batch, so the user sees what got in; an already imported file
        // gets none.
        if (report.outcome == ImportOutcome::Imported ||
            (report.outcome != ImportOutcome::AlreadyImported && report.confirmed > 0)) {
            for (const std::string& line : ImportSummaryLines(report))
                std::cout << line << std::endl;
        }
    }
    if (!report.message.empty()) {
        // AlreadyImported is a normal result, so its message goes to standard output like the
        // account and is left out under --json; every other message is an error for standard
        // error.
        if (report.outcome == ImportOutcome::AlreadyImported) {
            if (!options.json) std::cout << report.message << std::endl;
        } else {
            std::string prefix = "korvane-cli: ";
            if (report.outcome == ImportOutcome::Stopped) {
                prefix += std::string("stopped by ") +
                          StopSignals::NameOf(StopSignals::Received()) + ". ";
            } else if (report.outcome == ImportOutcome::Damaged) {
                prefix += report.file + ": ";
            }
            PrintMessage(prefix + report.message);
        }
    }
    return ExitCodeOf(report.outcome);
}

}  // namespace korvane::cli
