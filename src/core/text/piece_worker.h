#pragma once
// A thread that takes pieces of text from its hand-over one after the other and passes each to
// one job (the export's parsing, enciphering and writing, or joining; the import's finding of
// a file's objects), so that the thread that hands them over goes on with its own stage.
// Nothing here reaches the observer: everything the user sees happens on the caller's thread.
#include <exception>
#include <functional>
#include <string_view>
#include <thread>

#include "core/text/text_handover.h"

namespace korvane {

class PieceWorker {
public:
    // `consume` returns false when it wants no more text; `finish` runs after the last piece.
    PieceWorker(std::function<bool(std::string_view)> consume, std::function<void()> finish);
    ~PieceWorker() { Stop(); }
    PieceWorker(const PieceWorker&) = delete;
    PieceWorker& operator=(const PieceWorker&) = delete;

    TextHandover& Handover() { return handover_; }

    // Waits until the worker has had the whole text (or gave up on it); rethrows what the job
    // threw.
    void Join();
    // Drops whatever is still queued and waits for the thread.
    void Stop() noexcept;

private:
    void Run() noexcept;

    std::function<bool(std::string_view)> consume_;
    std::function<void()> finish_;
    TextHandover handover_;
    std::exception_ptr error_;
    std::thread thread_;  // last: starts once everything it uses exists
};

}  // namespace korvane
