/*
 * Shows an export run on a terminal: progress lines go to standard output, messages to standard
 * error, and a live byte count is redrawn in place on standard error only when it is a terminal.
 * Every message path first erases that count, so no text lands after it on the same line.
 * BytesReceived is also where a received stop signal ends the transfer, by throwing.
 */
#include "cli/terminal_observer.h"

#include "cli/console.h"

#include <cstdio>

#include "cli/stop_signals.h"
#include "core/tally/transfer_stop.h"

namespace korvane::cli {

void PrintMessage(std::string_view message) {
    std::string text(message);
    for (char& c : text) {
        // On a terminal a bare "\r" would overwrite the line instead of starting a new one.
        if (c == '\r') c = '\n';
    }
    if (text.empty() || text.back() != '\n') text += '\n';
    std::fflush(stdout);  // keep the order of progress lines and messages on a shared terminal
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
}

TerminalObserver::TerminalObserver() : liveCount_(StderrIsTerminal()) {}

TerminalObserver::~TerminalObserver() { ClearByteCount(); }

void TerminalObserver::ClearByteCount() {
    if (!countShown_) return;
    // Carriage return, then erase to the end of the line, removes the count in place.
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    countShown_ = false;
}

void TerminalObserver::ProgressLine(const std::string& line) {
    ClearByteCount();
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void TerminalObserver::BytesReceived(std::uint64_t bytes) {
    // Called at least about once a second during the transfer, also while Tally sends nothing:
    // where a stop signal takes effect.
    if (StopSignals::Received() != 0) throw TransferStopped();
    if (!liveCount_) return;
    const auto now = std::chrono::steady_clock::now();
    // Redraws at most every 200 ms, but the first draw after a clear is never held back.
    if (countShown_ && now - lastShown_ < std::chrono::milliseconds(200)) return;
    lastShown_ = now;
    std::fprintf(stderr, "\r\033[KReceived %.1f MB", static_cast<double>(bytes) / 1e6);
    std::fflush(stderr);
    countShown_ = true;
}

void TerminalObserver::AddonMessage(const std::string& message) {
    ClearByteCount();
    PrintMessage(message);
}

void TerminalObserver::FatalStop(const std::string& message) {
    ClearByteCount();
    PrintMessage(message);
    // The detail that ExchangeFailed kept is shown only here, after the fatal message.
    if (!exchangeFailure_.empty()) PrintMessage(exchangeFailure_);
}

void TerminalObserver::ExchangeFailed(const std::string& detailLine) {
    exchangeFailure_ = detailLine;
}

void TerminalObserver::ParseErrorReport(const std::string& message) {
    ClearByteCount();
    parseErrorReported_ = true;
    PrintMessage(message);
}

}  // namespace korvane::cli
