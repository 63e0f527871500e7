/*
 * Looks for a request for help or the version among the command-line arguments and returns its
 * text, or nothing when the wizard is to start.
 */
#include "app/program_info.h"

#include <string_view>

namespace korvane {

namespace {

const char* const Help =
    "Usage: korvane [--menu-start]\n"
    "       korvane --help | --version\n"
    "\n"
    "The Korvane Ferrolin export wizard: asks a running Tally server for all masters and\n"
    "vouchers of a period and writes them, cleaned and enciphered, into one file that the\n"
    "branch sends to its head office.\n"
    "\n"
    "The wizard keeps its settings, korvane.ini, in the folder it is started in.\n"
    "  --menu-start  keep them in the user's own folder instead: ~/.config/korvane (or\n"
    "                $XDG_CONFIG_HOME/korvane; on Windows %APPDATA%\\Korvane); the desktop\n"
    "                menu's entry passes it\n"
    "  -h, --help    show this text and end\n"
    "  --version     show the version and end\n"
    "\n"
    "One copy runs at a time: a second start brings the running copy's window to the front\n"
    "and ends. Exit status: 0; 1 after a failure that stops the wizard; 129, 130 or 143 when\n"
    "SIGHUP, SIGINT or SIGTERM ends it.\n"
    "\n"
    "korvane-cli runs the same export from the command line (korvane-cli --help).\n";

}  // namespace

std::optional<std::string> ProgramInfo(int argc, const char* const* argv) {
    // The first of --help, -h or --version that appears decides, so "korvane --version --help"
    // prints the version; any other argument, --menu-start among them, is passed over here.
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") return std::string(Help);
        // KORVANE_VERSION has to be a string literal macro, since it is joined to the two literals
        // around it as adjacent string literals.
        if (arg == "--version") return std::string("korvane " KORVANE_VERSION "\n");
    }
    return std::nullopt;
}

}  // namespace korvane
