#pragma once
// How the export run shows things. The engine itself never shows anything and never ends the
// program: after FatalStop or ParseErrorReport it returns, and the caller ends the program.
#include <cstdint>
#include <string>

namespace korvane {

class ExportObserver {
public:
    virtual ~ExportObserver() = default;
    // A line of the progress list (UTF-8).
    virtual void ProgressLine(const std::string& line) = 0;
    // Raw answer bytes received so far; called often while the answer arrives and about once
    // a second while Tally sends nothing. Lets a window keep painting. Throwing TransferStopped
    // (transfer_stop.h) gives up on the transfer: the run discards its temporary file, makes no
    // further observer call and returns Stopped. Any other exception is ignored.
    virtual void BytesReceived(std::uint64_t /*bytes*/) {}
    // The message that the export add-on is not loaded; returns once the user closed it.
    virtual void AddonMessage(const std::string& message) = 0;
    // A failure the export cannot survive; the run returns right after it.
    virtual void FatalStop(const std::string& message) = 0;
    // Where and why the exchange with Tally failed, one line (UTF-8): called right before the
    // fatal stop "Tally is not Running", which it explains.
    virtual void ExchangeFailed(const std::string& /*detailLine*/) {}
    // The parse-error message, shown before Parse.err is written.
    virtual void ParseErrorReport(const std::string& message) = 0;
};

}  // namespace korvane
