#pragma once
// The answer of the add-on's report "TallyToTally" (the masters, then the vouchers of a period)
// and of Tally's masters' report "List of Accounts" (the masters alone): one TALLYMESSAGE per
// object, in the data-interchange envelope.
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "company.h"
#include "company_masters.h"
#include "envelope.h"

namespace korvane::standin {

// An export answer produced piece by piece as UTF-8 text, shaped like Tally's own XML export
// (one-space indentation, CR LF line ends, and Tally's quirks: "&#4;" references, a raw byte 3,
// UDF elements).
class ExportStream {
public:
    // The masters, then the vouchers of `period`: the answer of "TallyToTally".
    ExportStream(const Company& company, const Period& period, ExportFlaws flaws = {});
    // The masters, then the vouchers [range.first, range.second).
    ExportStream(const Company& company, std::pair<std::size_t, std::size_t> range,
                 ExportFlaws flaws = {});

    // Appends the next piece to `out` (whole elements, about `want` bytes or a little more).
    // Returns false, appending nothing, once the answer is complete.
    bool Next(std::string& out, std::size_t want);

    std::size_t voucher_count() const { return last_ - first_; }

private:
    const std::vector<std::string>& masters() const {
        return flawed_masters_.empty() ? company_.masters() : flawed_masters_;
    }

    const Company& company_;
    std::vector<std::string> flawed_masters_;  // only under a fault
    std::size_t first_ = 0;
    std::size_t last_ = 0;
    std::size_t next_ = 0;
    bool masters_written_ = false;
    EnvelopePieces pieces_;
};

// The answer of the masters' report: every master, no voucher.
inline ExportStream MastersAnswer(const Company& company, ExportFlaws flaws = {}) {
    return ExportStream(company, std::pair<std::size_t, std::size_t>{0, 0}, flaws);
}

// The whole answer of a stream at once (for tests and for writing answer files).
template <class Stream>
std::string WholeAnswer(Stream&& stream) {
    std::string out;
    while (stream.Next(out, 1 << 20)) {
    }
    return out;
}

// The whole "TallyToTally" answer at once.
std::string WholeExport(const Company& company, const Period& period, ExportFlaws flaws = {});

}  // namespace korvane::standin
