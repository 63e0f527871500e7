#pragma once
// How an import run shows things. The engine never shows anything itself.
#include <cstdint>
#include <string>

namespace korvane {

struct ImportProgress {
    std::uint64_t done = 0;   // objects confirmed, earlier runs included
    std::uint64_t total = 0;  // objects in the file
    std::uint64_t batches = 0;            // confirmed in this run
    double objectsPerSecond = 0;          // in this run
};

class ImportObserver {
public:
    virtual ~ImportObserver() = default;
    // A line of the run's account (UTF-8): the plan, where it goes on, the outcome.
    virtual void Line(const std::string& line) = 0;
    // After every batch that Tally confirmed.
    virtual void Progress(const ImportProgress& /*progress*/) {}
    // Called between batches and now and then while Tally is asked or answers (with the bytes
    // of the answer so far, also while none arrive). Throwing TransferStopped (transfer_stop.h)
    // stops the run: a batch under way is given up, and what was confirmed stays in the
    // journal.
    virtual void Waiting(std::uint64_t /*bytesReceived*/) {}
    // Asked before every batch: true stops the run there, once the batch before it was answered and
    // recorded (a window's Stop button). Nothing is given up; the outcome is Stopped.
    virtual bool StopRequested() { return false; }
};

}  // namespace korvane
