/*
 * Reads the command line in two passes: OfficeProgramInfo answers --help and --version before
 * anything else starts, and FileArguments picks the branch file paths out of the rest.
 */
#include "office/office_arguments.h"

#include <string_view>

namespace korvane::office {

namespace {

const char* const Help =
    "Usage: korvane-office [BRANCH_FILE...]\n"
    "       korvane-office --help | --version\n"
    "\n"
    "Korvane Ferrolin Head Office: the inbox of the branch files that reach the head office,\n"
    "with the state of each (new, damaged, partly imported, imported), and their import into\n"
    "the head office's Tally.\n"
    "\n"
    "  BRANCH_FILE   add these files to the list and select the last one\n"
    "  -h, --help    show this text and end\n"
    "  --version     show the version and end\n"
    "\n"
    "The inbox folder, the Tally and the window's place are kept in korvane-office.ini in the\n"
    "user's own folder: ~/.config/korvane (or $XDG_CONFIG_HOME/korvane; on Windows\n"
    "%APPDATA%\\Korvane).\n"
    "\n"
    "One copy runs at a time: a second start hands its files to the running copy, brings its\n"
    "window to the front and ends.\n"
    "\n"
    "korvane-cli import runs the same import from the command line (korvane-cli --help).\n";

}  // namespace

std::optional<std::string> OfficeProgramInfo(int argc, const char* const* argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // Arguments after -- are file names, so neither --help nor --version is looked for past
        // it; whichever of them comes first wins.
        if (arg == "--") break;
        if (arg == "--help" || arg == "-h") return std::string(Help);
        if (arg == "--version") return std::string("korvane-office " KORVANE_VERSION "\n");
    }
    return std::nullopt;
}

QStringList FileArguments(const QStringList& arguments) {
    QStringList files;
    bool onlyFiles = false;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& arg = arguments[i];
        // Only the first -- switches to file-only mode. After it, every argument is kept as a
        // file, even one starting with a dash or a later --. Before it, every dash-led argument is
        // dropped: for prog a -x -- -c -- the result is a, -c, --.
        if (!onlyFiles && arg == QStringLiteral("--")) {
            onlyFiles = true;
        } else if (onlyFiles || !arg.startsWith(QLatin1Char('-'))) {
            files.append(arg);
        }
    }
    return files;
}

}  // namespace korvane::office
