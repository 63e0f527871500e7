#pragma once

namespace korvane::cli {

// Ctrl-C (SIGINT), SIGTERM (logout, a stopped service) and, where there is one, SIGHUP (a
// closed terminal, an ended session) while an export or a decipher runs: the first one only
// asks the run to stop, so that it can give up on the transfer, remove its temporary file and
// leave the earlier file whole; a second one of the same kind ends the program at once, as it
// would without this. Standard C signals only, so the same code serves every platform (Windows
// delivers Ctrl-C as SIGINT).
class StopSignals {
public:
    StopSignals();   // starts listening
    ~StopSignals();  // the default actions again
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // The first stop signal that arrived, or 0.
    static int Received() noexcept;
    // The exit code of a run stopped by the signal: 129 for SIGHUP, 130 for SIGINT, 143 for
    // SIGTERM.
    static int ExitCodeFor(int signal) noexcept;
    // "SIGHUP", "SIGINT" or "SIGTERM".
    static const char* NameOf(int signal) noexcept;
};

}  // namespace korvane::cli
