// korvane-cli: exports a period of Tally data into an enciphered file, tests whether Tally is
// ready, and deciphers and inspects export files, for scripts and schedulers.
#include <algorithm>
#include <charconv>
#include <clocale>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/cli_commands.h"
#include "cli/command_suggestion.h"
#include "cli/console.h"
#include "cli/exit_codes.h"
#include "cli/import_command.h"
#include "cli/inspect_command.h"

using namespace korvane::cli;

namespace {

// The footer of the top-level help, so --help prints this table; the codes themselves are in
// exit_codes.h, and the two must say the same.
const char* const ExitCodeHelp =
    "Exit codes:\n"
    "  0  done\n"
    "  1  the output file or Parse.err could not be written; decipher could not read or write;\n"
    "     inspect could not read; import could not read the file or use its journal; the\n"
    "     report on standard output or error could not be written\n"
    "     (an export's file is written all the same)\n"
    "  2  usage error or invalid input (date, a From date after the To date, port not a whole\n"
    "     number in 1-65535, an unknown command or option, a path that is not a file: a folder,\n"
    "     a FIFO, a device, a missing path; a plain XML file, an export deciphered already;\n"
    "     decipher's plain file is its export file); nothing is sent to Tally\n"
    "  3  Tally could not be reached (also an HTTP error status, or nothing from Tally for\n"
    "     --timeout seconds); nothing written\n"
    "  4  Tally has no company open (import: not the target company)\n"
    "  5  the export add-on is not loaded in Tally, or Tally answered with another error of its\n"
    "     own (nothing written); import: Tally did not confirm a batch\n"
    "  6  the answer is not well-formed XML (Parse.err written); inspect: the file is damaged;\n"
    "     decipher: the file was cut short (its plain text written as far as it goes); import:\n"
    "     the file is damaged or holds nothing to import (nothing sent)\n"
    "  7  Tally returned no data (nothing written)\n"
    "129  stopped by SIGHUP (closed terminal, ended session) while Tally was asked or answered\n"
    "     (nothing written)\n"
    "130  stopped by Ctrl-C (SIGINT) while Tally was asked or answered (nothing written)\n"
    "143  stopped by SIGTERM while Tally was asked or answered (nothing written)\n"
    "     (129, 130, 143 in an import: the batches Tally confirmed stay in its journal)\n";

// Adds the same --server, --port and --timeout options to export, probe and import, all written
// into the given ServerOptions.
void AddServerOptions(CLI::App& command, ServerOptions& server) {
    command.add_option("--server", server.address,
                       "Tally server address (default: Tally/ServerAddress of korvane.ini, "
                       "else 127.0.0.1)");
    command.add_option("--port", server.port,
                       "Tally server port (default: Tally/ServerPort of korvane.ini, else 9000)");
    command
        .add_option("--timeout", server.timeoutSeconds,
                    "give up when Tally sends nothing for SECONDS: Tally could not be reached "
                    "(exit code 3), nothing written (default: wait as long as it takes)")
        ->option_text("SECONDS")
        ->check(CLI::Validator(
            [](const std::string& text) {
                // from_chars must consume the whole text and yield more than 0: "30" passes, "30s"
                // stops at 's', and "0" or "-5" are refused; an empty string tells CLI11 the value
                // is valid, and any other string is its error message.
                long seconds = 0;
                const auto [end, error] =
                    std::from_chars(text.data(), text.data() + text.size(), seconds);
                const bool whole = error == std::errc() && end == text.data() + text.size();
                return whole && seconds > 0 ? std::string()
                                            : "'" + text + "' is not a whole number of seconds "
                                                           "from 1 up";
            },
            "", "SECONDS"));
}

// Every subcommand, through a filter that accepts all; these are the names an unknown command is
// compared against.
std::vector<std::string> CommandNames(const CLI::App& app) {
    std::vector<std::string> names;
    for (const CLI::App* command : app.get_subcommands([](const CLI::App*) { return true; }))
        names.push_back(command->get_name());
    return names;
}

// The options of a command as they are typed: "--from", "-h".
std::vector<std::string> OptionNames(const CLI::App& command) {
    std::vector<std::string> names;
    for (const CLI::Option* option : command.get_options()) {
        // A positional such as EXPORT_FILE has neither long nor short names, so only dash options
        // are listed, each spelled with its dashes.
        for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
        for (const std::string& name : option->get_snames()) names.push_back("-" + name);
    }
    return names;
}

// The message for an option that the command does not have, with the nearest one; nullopt when
// the error is about something else.
std::optional<std::string> MistypedOption(const CLI::App& app, const CLI::ParseError& error,
                                          int argc, const char* const* argv) {
    // With a command named, only an ExtrasError, which CLI11 raises for arguments it could not
    // place, can come from an unknown option; any other error keeps CLI11's own message.
    const std::optional<std::string> commandName = CommandArgument(argc, argv);
    // Without a command CLI11 only says that one is required.
    if (commandName && dynamic_cast<const CLI::ExtrasError*>(&error) == nullptr)
        return std::nullopt;
    // The top-level app stands in when no command is named, or when the named one matches no
    // subcommand.
    const CLI::App* command = &app;
    if (commandName) {
        for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; }))
            if (sub->get_name() == *commandName) command = sub;
    }
    const std::vector<std::string> known = OptionNames(*command);
    // The first dash argument outside the chosen command's options; nullopt means the error has
    // another cause and is left to CLI11.
    const std::optional<std::string> typed = UnknownOptionArgument(argc, argv, known);
    if (!typed) return std::nullopt;
    // Names the program when no command was given, e.g. "korvane-cli" for a stray "--sever" with
    // only --help and --version to compare against.
    return UnknownOptionMessage(command == &app ? "korvane-cli" : command->get_name(), *typed,
                                known);
}

}  // namespace

int main(int argc, char** argv) {
    // Called before anything writes, so the stream setup holds for every write, CLI11's help and
    // error messages included.
    SetUpConsole();
    // Only LC_TIME follows the environment; the rest, number formatting included, stays in the C
    // locale the program starts in.
    std::setlocale(LC_TIME, "");  // progress times in the user's time format

    // KORVANE_VERSION is joined to the neighbouring literals at compile time, so it must be a
    // string literal macro when this file is built.
    CLI::App app("korvane-cli " KORVANE_VERSION
                 ": asks Tally for all masters and vouchers of a period and writes them, cleaned "
                 "and enciphered,\ninto one export file for the head office. Settings not given "
                 "come from korvane.ini in the current directory.",
                 "korvane-cli");
    // "/path" is a file name, never an option, on Windows too.
    app.allow_windows_style_options(false);
    app.set_version_flag("--version", "korvane-cli " KORVANE_VERSION);
    // Exactly one command is required; none is a parse error, which the catch below turns into a
    // message.
    app.require_subcommand(1);
    app.footer(ExitCodeHelp);

    ExportOptions exportOptions;
    // Each subcommand writes straight into the options struct or variables declared beside it,
    // which the dispatch at the end passes on.
    CLI::App* exportCommand = app.add_subcommand(
        "export", "Export the period from Tally into the enciphered output file");
    exportCommand->add_option("--from", exportOptions.fromDate,
                              "first day, day/month/year (default: Configuration/SVFROMDATE)");
    exportCommand->add_option("--to", exportOptions.toDate,
                              "last day, day/month/year (default: Configuration/SVTODATE)");
    exportCommand->add_option("--out", exportOptions.outputFile,
                              "export file (default: Configuration/OutputFileName, else "
                              "BranchData.dat in the user's home folder)");
    exportCommand
        ->add_option("--source", exportOptions.source,
                     "where the books come from: auto (the report TallyToTally when Tally has "
                     "it, else Tally's own reports), addon (TallyToTally only) or tally (Tally's "
                     "own reports only); default: Tally/ExportSource of korvane.ini, else auto")
        ->option_text("SOURCE");
    AddServerOptions(*exportCommand, exportOptions.server);
    exportCommand->footer(
        "Progress lines go to standard output, messages to standard error. The output file is "
        "replaced\nonly when the export succeeds. See korvane-cli --help for the exit codes.");

    ServerOptions probeOptions;
    CLI::App* probeCommand = app.add_subcommand(
        "probe", "Test whether Tally is running with a company open");
    AddServerOptions(*probeCommand, probeOptions);
    probeCommand->footer(
        "When Tally is not ready the question \"Want to retry ?\" is asked on a terminal; without "
        "one\nthe answer is No and the exit code is 3 (unreachable) or 4 (no company open).");

    // These stay empty unless decipher is parsed; required() makes CLI11 fail before they could
    // reach RunDecipherCommand empty.
    std::string exportFile;
    std::string plainFile;
    CLI::App* decipherCommand = app.add_subcommand(
        "decipher", "Decipher an export file into its plain XML text (without the final CR LF)");
    // Both positionals are required, so decipher never runs without an export file and a plain
    // file; "-" for the plain file is left to RunDecipherCommand.
    decipherCommand->add_option("EXPORT_FILE", exportFile, "the enciphered export file")
        ->required();
    decipherCommand->add_option("PLAIN_FILE", plainFile,
                                "where to write the plain text (-: standard output)")
        ->required();
    decipherCommand->footer(
        "The plain file is replaced only once it is whole, and never the export file itself. A "
        "file that\ndoes not end in CR LF was cut short: its plain text is written as far as it "
        "goes, with a\nwarning and exit code 6.");

    std::string inspectFile;
    bool inspectJson = false;
    CLI::App* inspectCommand = app.add_subcommand(
        "inspect", "Check an export file and say what it holds, without writing its plain text");
    inspectCommand->add_option("EXPORT_FILE", inspectFile, "the enciphered export file")
        ->required();
    // Bound to its own inspectJson, separate from importOptions.json, though both commands call
    // the flag --json.
    inspectCommand->add_flag("--json", inspectJson, "print the same as one JSON object");
    inspectCommand->footer(
        "Prints the file's size, the number of ENVELOPE and VOUCHER elements, the masters by "
        "element name\nand the first and last voucher date (yyyymmdd). Exit code 6 when the file "
        "is damaged: it does\nnot end in CR LF (cut short), or its deciphered text is not "
        "well-formed XML (damaged, or\nenciphered with another key; the parser's reason and "
        "position follow).");

    ImportOptions importOptions;
    CLI::App* importCommand = app.add_subcommand(
        "import", "Bring a branch file into the head office's Tally, once (at the head office)");
    importCommand->add_option("BRANCH_FILE", importOptions.branchFile, "the branch's export file")
        ->required();
    AddServerOptions(*importCommand, importOptions.server);
    // Left empty when not given, so the optional tells the import whether a company was named.
    importCommand->add_option("--company", importOptions.company,
                              "the company to import into (default: the file's own "
                              "SVCURRENTCOMPANY)");
    // CLI::Range refuses 0, so the ImportOptions default of 0 (the engine's own batch size) is
    // reached only by leaving --batch out.
    importCommand->add_option("--batch", importOptions.batch,
                              "objects per request (default 50)")
        ->check(CLI::Range(1, 100000));
    importCommand->add_flag("--dry-run", importOptions.dryRun,
                            "check the file and the company, print the plan, import nothing");
    importCommand->add_flag("--again", importOptions.again,
                            "send a file that was imported completely once more");
    importCommand->add_flag("--json", importOptions.json, "print the outcome as one JSON object");
    importCommand->footer(
        "The file is checked whole first (as inspect does), then masters and vouchers are sent "
        "in\nbatches; a batch counts only when Tally's answer accounts for every object "
        "without an error.\nThe file's journal in the user's register of imports records what "
        "Tally confirmed, by the\nfile's content and the company's GUID (or name): a second run "
        "goes on after the last confirmed\nbatch, or sends nothing once the file is imported, "
        "whatever the file's name or Tally's address.");

    try {
        // On success CLI11 has filled every variable bound above; help, version and errors all
        // arrive as a ParseError.
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // A mistyped command: CLI11 would only say that one is required.
        const std::optional<std::string> command = CommandArgument(argc, argv);
        const std::vector<std::string> known = CommandNames(app);
        // get_exit_code is 0 for --help and --version, which are not errors; otherwise a first
        // non-option argument that names no command is reported with the nearest command, e.g.
        // "exprot" suggests "export".
        if (e.get_exit_code() != 0 && command &&
            std::find(known.begin(), known.end(), *command) == known.end()) {
            std::cerr << "korvane-cli: " << UnknownCommandMessage(*command, known)
                      << "\nRun with --help for more information.\n";
            return ExitUsage;
        }
        // Checked only after the command test, so a mistyped command is never reported as a stray
        // option.
        if (const std::optional<std::string> message = MistypedOption(app, e, argc, argv)) {
            std::cerr << "korvane-cli: " << *message
                      << "\nRun with --help for more information.\n";
            return ExitUsage;
        }
        // app.exit prints the help, the version or CLI11's own error and returns 0 for help and
        // version; any other code becomes exit 2, and FinishReport then checks that the printed
        // text arrived.
        const int helpOrVersion = app.exit(e);
        return FinishReport(helpOrVersion == 0 ? ExitDone : ExitUsage);
    }

    // Only a command that was parsed tests true, and require_subcommand(1) leaves exactly one, so
    // decipher is what remains when none of the others ran; every command's code passes through
    // FinishReport.
    if (*exportCommand) return FinishReport(RunExportCommand(exportOptions));
    if (*probeCommand) return FinishReport(RunProbeCommand(probeOptions));
    if (*inspectCommand) return FinishReport(RunInspectCommand(inspectFile, inspectJson));
    if (*importCommand) return FinishReport(RunImportCommand(importOptions));
    return FinishReport(RunDecipherCommand(exportFile, plainFile));
}
