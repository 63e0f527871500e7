#pragma once
#include <exception>

namespace korvane {

// Thrown by a progress callback of a transfer with Tally to give up on it: the connection is
// closed and nothing of the answer is kept. RunExport then returns ExportOutcome::Stopped;
// PostToTally and ProbeTally let it through to their caller.
class TransferStopped : public std::exception {
public:
    const char* what() const noexcept override;
};

}  // namespace korvane
