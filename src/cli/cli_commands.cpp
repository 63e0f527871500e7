#include "cli/cli_commands.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <optional>
#include <system_error>

#include "cli/console.h"
#include "cli/exit_codes.h"
#include "cli/input_path.h"
#include "cli/stop_signals.h"
#include "cli/terminal_observer.h"
#include "core/settings/app_control.h"
#include "core/exportfile/cipher.h"
#include "core/settings/date_check.h"
#include "core/settings/export_source.h"
#include "core/run/export_run.h"
#include "core/platform/input_file.h"
#include "core/run/parse_error_report.h"
#include "core/platform/paths.h"
#include "core/settings/port_text.h"
#include "core/tally/probe.h"
#include "core/settings/settings_file.h"
#include "core/settings/shared_state.h"
#include "core/tally/tally_result.h"
#include "core/platform/text_file.h"

namespace korvane::cli {
namespace {

// The settings file of the current directory, with the wizard's keys and defaults.
SettingsFile Settings() { return SettingsFile(SettingsPathIn(".")); }

}  // namespace

std::optional<ResolvedServer> ResolveServer(const ServerOptions& options) {
    const SettingsFile settings = Settings();
    ResolvedServer server;
    server.address = options.address ? *options.address
                                     : settings.ReadString("Tally", "ServerAddress", "127.0.0.1");
    server.portText =
        options.port ? *options.port : settings.ReadString("Tally", "ServerPort", "9000");
    const char* const source = options.port ? "" : " (Tally/ServerPort in korvane.ini)";
    const std::optional<std::int32_t> port = TryPortTextToInt(server.portText);
    if (!port) {
        PrintMessage("korvane-cli: '" + server.portText + "' is not a valid integer value" +
                     source);
        return std::nullopt;
    }
    // A TCP port; anything else would only end as "Tally is not Running".
    if (*port < 1 || *port > 65535) {
        PrintMessage("korvane-cli: port '" + server.portText + "' is outside 1-65535" + source);
        return std::nullopt;
    }
    return server;
}

namespace {

// A date from the option or the settings file; nullopt after a message when it is missing or
// not a valid date.
std::optional<std::string> ResolveDate(const std::optional<std::string>& given,
                                       const char* settingsKey, const char* option) {
    std::string date = given ? *given : Settings().ReadString("Configuration", settingsKey);
    if (date.empty()) {
        PrintMessage(std::string("korvane-cli: ") + option + " is required (korvane.ini holds no " +
                     settingsKey + "); see korvane-cli export --help");
        return std::nullopt;
    }
    if (!IsValidDate(std::string_view(date), CurrentLocalYear())) {
        PrintMessage(std::string("korvane-cli: Invalid Date: ") + option + " '" + date +
                     "' (day/month/year, e.g. 1/4/2024)");
        return std::nullopt;
    }
    return date;
}

// Where the books come from: the option, else korvane.ini, else auto; nullopt after a message
// for any other value.
std::optional<ExportSource> ResolveSource(const std::optional<std::string>& given) {
    const std::string text =
        given ? *given : Settings().ReadString(ExportSourceSection, ExportSourceKey);
    const std::optional<ExportSource> source =
        given ? ExportSourceFromText(text) : ExportSourceFromSetting(text);
    if (!source) {
        PrintMessage("korvane-cli: source '" + text + "' is not auto, addon or tally" +
                     (given ? "" : " (Tally/ExportSource in korvane.ini)"));
    }
    return source;
}

int ExitCodeOf(ExportOutcome outcome) {
    switch (outcome) {
        case ExportOutcome::Completed: return ExitDone;
        case ExportOutcome::NoData: return ExitNoData;
        case ExportOutcome::TallyUnreachable: return ExitUnreachable;
        case ExportOutcome::NoCompany: return ExitNoCompany;
        case ExportOutcome::ParseError: return ExitParseError;
        case ExportOutcome::AddonMissing: return ExitAddonMissing;
        case ExportOutcome::CheckFailed: return ExitAddonMissing;
        case ExportOutcome::Stopped: return StopSignals::ExitCodeFor(StopSignals::Received());
    }
    return ExitCannotWrite;
}

// "cannot write FILE: Invalid filename." and, below it, why and what to do.
std::string CannotWriteMessage(const std::string& file, const IoError& e) {
    return "korvane-cli: cannot write " + file + ": " + e.what() + "." + CauseLine(e);
}

void ReportStop(const char* outcome = "nothing was written") {
    PrintMessage(std::string("korvane-cli: stopped by ") +
                 StopSignals::NameOf(StopSignals::Received()) + "; " + outcome + ".");
}

// Where decipher writes the plain text: a file, replaced only once it is whole, or standard
// output for "-".
class PlainOutput {
public:
    explicit PlainOutput(const std::string& name) {
        if (name != "-") file_.emplace(name);
    }
    void Write(std::string_view bytes) {
        if (file_) {
            file_->Write(bytes);
        } else if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size()) {
            throw StreamError();
        }
    }
    void Commit() {
        if (file_) {
            file_->Commit();
        } else if (std::fflush(stdout) != 0) {
            throw StreamError();
        }
    }

private:
    // A stream is no file: the system's own words ("Broken pipe") say more than a number.
    static IoError StreamError() {
        const int error = errno;
        return IoError(error, std::generic_category().message(error));
    }

    std::optional<AtomicFileWriter> file_;
};

// Ends the probe's question loop from inside ProbeTally without leaving objects behind.
struct ProbeHalt {
    int exitCode;
};

class ProbeSession : public ProbeQuestions, public ApplicationControl {
public:
    bool AskYesNo(const std::string& question, const std::string& detail) override {
        lastQuestion_ = question;
        PrintMessage(question);
        if (!detail.empty()) PrintMessage(detail);
        if (!StdinIsTerminal()) {
            // Nobody can answer: a script gets the refusal and the matching exit code.
            PrintMessage("No (standard input is not a terminal)");
            return false;
        }
        std::fputs("[y/N] ", stderr);
        std::fflush(stderr);
        std::string answer;
        if (!std::getline(std::cin, answer)) return false;
        return answer == "y" || answer == "Y" || answer == "yes" || answer == "Yes" ||
               answer == "YES";
    }
    void Terminate() override {}
    [[noreturn]] void Halt(int /*exitCode*/) override {
        throw ProbeHalt{lastQuestion_ == ProbeNoCompanyQuestion ? ExitNoCompany
                                                                : ExitUnreachable};
    }

private:
    std::string lastQuestion_;
};

}  // namespace

ExchangeLimits Limits(const ServerOptions& options) {
    ExchangeLimits limits;
    limits.silence = std::chrono::seconds(options.timeoutSeconds);
    return limits;
}

int RunExportCommand(const ExportOptions& options) {
    const std::optional<ResolvedServer> server = ResolveServer(options.server);
    if (!server) return ExitUsage;
    const std::optional<std::string> from = ResolveDate(options.fromDate, "SVFROMDATE", "--from");
    if (!from) return ExitUsage;
    const std::optional<std::string> to = ResolveDate(options.toDate, "SVTODATE", "--to");
    if (!to) return ExitUsage;
    if (PeriodIsReversed(*from, *to, CurrentLocalYear())) {
        PrintMessage(std::string("korvane-cli: ") + ReversedPeriodMessage + " (--from '" + *from +
                     "', --to '" + *to + "')");
        return ExitUsage;
    }

    const std::optional<ExportSource> source = ResolveSource(options.source);
    if (!source) return ExitUsage;

    ExportSettings settings;
    settings.source = *source;
    settings.fromDate = *from;
    settings.toDate = *to;
    settings.outputFileName =
        options.outputFile
            ? *options.outputFile
            : Settings().ReadString("Configuration", "OutputFileName", DefaultOutputFile());
    settings.serverAddress = server->address;
    settings.serverPortText = server->portText;
    settings.limits = Limits(options.server);

    // From here on Ctrl-C or SIGTERM stops the transfer at its next progress call (a signal
    // that came before the transfer began stops it at its first). One that comes once the whole
    // answer is in lets the run end as it would have: its file is complete, and so is the exit
    // code; a second signal ends the program at once.
    const StopSignals stopSignals;
    TerminalObserver observer;
    try {
        const ExportOutcome outcome = RunExport(settings, observer);
        if (outcome == ExportOutcome::Stopped) {
            ReportStop();
        }
        return ExitCodeOf(outcome);
    } catch (const IoError& e) {
        observer.ClearByteCount();
        const std::string file =
            observer.ParseErrorReported() ? std::string(ParseErrorFileName) : settings.outputFileName;
        PrintMessage(CannotWriteMessage(file, e));
        return ExitCannotWrite;
    } catch (const ConversionError& e) {
        PrintMessage(std::string("korvane-cli: ") + e.what() + ".");
        return ExitUsage;
    }
}

int RunProbeCommand(const ServerOptions& options) {
    const std::optional<ResolvedServer> server = ResolveServer(options);
    if (!server) return ExitUsage;
    ProbeSession session;
    try {
        // Yes to "Want to retry ?" asks Tally again.
        while (ProbeTally(server->portText, server->address, session, session, {},
                          Limits(options)) != TALLY_OK) {
        }
    } catch (const ProbeHalt& halt) {
        return halt.exitCode;
    } catch (const ConversionError& e) {
        PrintMessage(std::string("korvane-cli: ") + e.what() + ".");
        return ExitUsage;
    }
    std::cout << "Tally is Running" << std::endl;
    return ExitDone;
}

int RunDecipherCommand(const std::string& exportFile, const std::string& plainFile) {
    if (const std::optional<int> refused = RefuseWhatIsNotAnExport(exportFile, std::nullopt))
        return *refused;
    const bool toStandardOutput = plainFile == "-";
    if (!toStandardOutput && SameFile(exportFile, plainFile)) {
        PrintMessage("korvane-cli: " + exportFile + " and " + plainFile +
                     " are the same file: its plain text would replace it.");
        return ExitUsage;
    }
    const auto cannotRead = [&](const IoError& e) {
        PrintMessage("korvane-cli: cannot read " + exportFile + ": " + e.what() + "." +
                     CauseLine(e));
        return ExitCannotWrite;
    };
    // A missing file is told by its open, not before: Windows sees a FIFO as no file at all,
    // and the open says it is not a file.
    const auto missingOrCannotRead = [&](const IoError& e) {
        if (!IsMissingFileError(e.code())) return cannotRead(e);
        PrintMessage("korvane-cli: " + exportFile + " does not exist.");
        return ExitUsage;
    };
    std::optional<InputFile> in;
    std::uint64_t size = 0;
    char tail[2] = {0, 0};
    try {
        in.emplace(exportFile);
        // Checked again on the open file: the path may name something else by now.
        if (!in->IsRegularFile()) {
            PrintMessage("korvane-cli: " + exportFile + " is not a file.");
            return ExitUsage;
        }
        size = in->Size();
    } catch (const IoError& e) {
        return missingOrCannotRead(e);
    }
    try {
        if (size >= 2 && in->ReadAt(size - 2, tail, 2) != 2)
            throw IoError(100, IoErrorMessage(100));
    } catch (const IoError& e) {
        return cannotRead(e);
    }
    // Every export file ends in CR LF; one without was cut short, and all its bytes are text.
    const bool cutShort = size < 2 || tail[0] != '\r' || tail[1] != '\n';

    const StopSignals stopSignals;  // a stop discards the half-written plain file
    const std::string plainName = toStandardOutput ? "standard output" : plainFile;
    try {
        PlainOutput plain(plainFile);
        StreamCipher decipher(ExportKey, false);
        std::uint64_t left = cutShort ? size : size - 2;
        std::string cipherText(1 << 20, '\0');
        std::string out(1 << 20, '\0');
        while (left > 0) {
            if (StopSignals::Received() != 0) {
                ReportStop(toStandardOutput ? "the plain text on standard output is incomplete"
                                            : "nothing was written");
                return StopSignals::ExitCodeFor(StopSignals::Received());
            }
            const std::size_t want =
                static_cast<std::size_t>(std::min<std::uint64_t>(left, cipherText.size()));
            std::size_t n = 0;
            try {
                n = in->Read(cipherText.data(), want);
                if (n == 0) throw IoError(100, IoErrorMessage(100));
            } catch (const IoError& e) {
                return cannotRead(e);
            }
            decipher.Process(reinterpret_cast<const std::uint8_t*>(cipherText.data()), n,
                             reinterpret_cast<std::uint8_t*>(out.data()));
            plain.Write(std::string_view(out.data(), n));
            left -= n;
        }
        plain.Commit();
    } catch (const IoError& e) {
        PrintMessage(CannotWriteMessage(plainName, e));
        return ExitCannotWrite;
    }
    if (cutShort) {
        PrintMessage("korvane-cli: " + exportFile +
                     " does not end in CR LF, as every export file does: it was cut short (most "
                     "often in transfer). Its plain text was written as far as it goes.");
        return ExitParseError;
    }
    return ExitDone;
}

}  // namespace korvane::cli
