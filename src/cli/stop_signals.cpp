/*
 * Catches SIGINT, SIGTERM and the platform's hang-up signal into one atomic value that a run polls
 * through Received, for as long as a StopSignals object lives; the static helpers turn the
 * recorded signal into an exit code and a name.
 */
#include "cli/stop_signals.h"

#include <atomic>
#include <csignal>

#include "cli/console.h"
#include "cli/exit_codes.h"

namespace korvane::cli {
namespace {

std::atomic<int> received{0};
static_assert(std::atomic<int>::is_always_lock_free, "used from a signal handler");

extern "C" void OnStopSignal(int signal) {
    int none = 0;
    // compare_exchange keeps only the first signal; a later one of another kind leaves the value
    // as it is.
    received.compare_exchange_strong(none, signal);
    // A second signal of this kind ends the program at once.
    std::signal(signal, SIG_DFL);
}

}  // namespace

StopSignals::StopSignals() {
    received.store(0);
    std::signal(SIGINT, OnStopSignal);
    std::signal(SIGTERM, OnStopSignal);
    if (HangUpSignal() != 0) std::signal(HangUpSignal(), OnStopSignal);
}

StopSignals::~StopSignals() {
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    if (HangUpSignal() != 0) std::signal(HangUpSignal(), SIG_DFL);
}

int StopSignals::Received() noexcept { return received.load(); }

int StopSignals::ExitCodeFor(int signal) noexcept {
    if (signal == SIGTERM) return ExitTerminated;
    // The 0 test keeps a platform without SIGHUP, where HangUpSignal is 0, from treating "no
    // signal" as a hang-up.
    if (signal != 0 && signal == HangUpSignal()) return ExitHangUp;
    return ExitInterrupted;
}

const char* StopSignals::NameOf(int signal) noexcept {
    if (signal == SIGTERM) return "SIGTERM";
    if (signal != 0 && signal == HangUpSignal()) return "SIGHUP";
    return "SIGINT";
}

}  // namespace korvane::cli
