#pragma once
// The answer of Tally's "Day Book" over HTTP: per voucher of the period, in date order, one
// TALLYMESSAGE holding the masters the voucher depends on and then the voucher; at the end one
// TALLYMESSAGE with the COMPANY block. A period without vouchers gets an empty ENVELOPE.
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "company.h"
#include "company_masters.h"
#include "envelope.h"

namespace korvane::standin {

// Which vouchers a Day Book answers.
enum class DayBookPeriod {
    Asked,       // those of the period asked; with no readable bound, those of "today"
    Everything,  // every voucher of the books (the period-ignored fault)
    Today,       // those of "today" whatever is asked (the today-only fault)
};

// The index range of the vouchers the Day Book answers. "Today" is the company's last day that
// holds a voucher (Tally's Day Book defaults to the current date).
std::pair<std::size_t, std::size_t> DayBookVouchers(const Company& company, const Period& asked,
                                                    DayBookPeriod how);

class DayBookStream {
public:
    DayBookStream(const Company& company, std::pair<std::size_t, std::size_t> range,
                  ExportFlaws flaws = {});

    // Appends the next piece to `out` (whole elements, about `want` bytes or a little more).
    // Returns false, appending nothing, once the answer is complete.
    bool Next(std::string& out, std::size_t want);

    std::size_t voucher_count() const { return last_ - first_; }

private:
    void WriteVoucherMessage(std::string& out, std::size_t index);

    const Company& company_;
    std::vector<std::string> flawed_masters_;  // only under a fault
    std::size_t first_;
    std::size_t last_;
    std::size_t next_;
    bool company_written_ = false;
    bool empty_written_ = false;
    std::string voucher_;  // one voucher's text, written before the masters it names
    EnvelopePieces pieces_;
};

}  // namespace korvane::standin
