#pragma once

namespace korvane::cli {

// The exit codes of korvane-cli; the README lists them as one table.
enum ExitCode : int {
    ExitDone = 0,
    // the output or Parse.err could not be written; decipher or inspect could not read (or
    // write); the report on standard output or error could not be written
    ExitCannotWrite = 1,
    ExitUsage = 2,          // usage error or invalid input (date, port outside 1-65535, not an export file, not a file)
    ExitUnreachable = 3,    // Tally could not be reached (an HTTP error status, the time limit too)
    ExitNoCompany = 4,      // Tally has no company open
    ExitAddonMissing = 5,   // the add-on is not loaded, or another error of Tally's; nothing written;
                            // import: a batch not confirmed
    // the answer is not well-formed XML (Parse.err written); inspect: the file is damaged;
    // import: the file is damaged or holds nothing to import;
    // decipher: the file was cut short (its plain text written as far as it goes)
    ExitParseError = 6,
    ExitNoData = 7,         // Tally returned no data; nothing written
    ExitHangUp = 129,       // stopped by SIGHUP (closed terminal, ended session) during the transfer or a decipher
    ExitInterrupted = 130,  // stopped by SIGINT (Ctrl-C) during the transfer or a decipher
    ExitTerminated = 143,   // stopped by SIGTERM during the transfer or a decipher
};

}  // namespace korvane::cli
