/*
 * Picks which vouchers a Day Book answers and streams that answer. DayBookVouchers turns the asked
 * period and the fault setting into an index range. DayBookStream walks that range through
 * EnvelopePieces: for each voucher it writes the masters the voucher names and then the voucher,
 * and at the end the company message and the tail.
 */
#include "day_book_answer.h"

#include "company_vouchers.h"

namespace korvane::standin {

std::pair<std::size_t, std::size_t> DayBookVouchers(const Company& company, const Period& asked,
                                                    DayBookPeriod how) {
    if (how == DayBookPeriod::Everything) return {0, company.options().vouchers};
    // An Asked period with neither bound falls back to today. A company with no today gets the
    // empty range.
    if (how == DayBookPeriod::Today || (!asked.from && !asked.to)) {
        const std::optional<DayNumber> today = company.Today();
        if (!today) return {0, 0};
        return company.VoucherRange({today, today});
    }
    return company.VoucherRange(asked);
}

DayBookStream::DayBookStream(const Company& company, std::pair<std::size_t, std::size_t> range,
                             ExportFlaws flaws)
    : company_(company), first_(range.first), last_(range.second), next_(range.first) {
    if (flaws.bare_ampersand) {
        flawed_masters_ = MasterElements(company.options().seed, company.names().guid, flaws);
    }
}

void DayBookStream::WriteVoucherMessage(std::string& s, std::size_t index) {
    voucher_.clear();
    MasterUses uses;
    // The voucher is written into voucher_ first to learn from `uses` which masters it names.
    // Those masters then go out ahead of it, in master order.
    WriteVoucher(voucher_, company_, index, uses);
    const std::vector<std::string>& masters =
        flawed_masters_.empty() ? company_.masters() : flawed_masters_;
    OpenMessage(s);
    for (std::size_t m = 0; m < kMasterCount; ++m) {
        if (uses.Uses(m)) s += masters[m];
    }
    s += voucher_;
    CloseMessage(s);
}

bool DayBookStream::Next(std::string& out, std::size_t want) {
    // An empty range is answered with kEmptyEnvelope alone, exactly once, with no envelope head or
    // tail.
    if (first_ == last_) {
        if (empty_written_) return false;
        out += kEmptyEnvelope;
        empty_written_ = true;
        return true;
    }
    return pieces_.Next(out, want, company_.names().company, [this](std::string& s) {
        if (next_ < last_) {
            WriteVoucherMessage(s, next_++);
        } else if (!company_written_) {
            WriteCompanyMessage(s, company_.names().guid, company_.names().company,
                                Company::kState);
            company_written_ = true;
        } else {
            return false;
        }
        return true;
    });
}

}  // namespace korvane::standin
