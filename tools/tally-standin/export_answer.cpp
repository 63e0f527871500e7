/*
 * Streams the masters-then-vouchers export. On the first callback from EnvelopePieces every master
 * is written, each in a message of its own. Each later callback writes one voucher in its own
 * message until the range is used up.
 */
#include "export_answer.h"

#include "company_vouchers.h"

namespace korvane::standin {

ExportStream::ExportStream(const Company& company, const Period& period, ExportFlaws flaws)
    : ExportStream(company, company.VoucherRange(period), flaws) {}

ExportStream::ExportStream(const Company& company, std::pair<std::size_t, std::size_t> range,
                           ExportFlaws flaws)
    : company_(company), first_(range.first), last_(range.second), next_(range.first) {
    if (flaws.bare_ampersand) {
        flawed_masters_ =
            MasterElements(company.options().seed, company.names().guid, flaws);
    }
}

bool ExportStream::Next(std::string& out, std::size_t want) {
    return pieces_.Next(out, want, company_.names().company, [this](std::string& s) {
        if (!masters_written_) {
            // All masters go out in one call, so the first piece can run well past `want`.
            for (const std::string& master : masters()) WriteMessage(s, master);
            masters_written_ = true;
        } else if (next_ < last_) {
            // Every master is already out, so the masters this voucher names are not needed here.
            MasterUses uses;
            OpenMessage(s);
            WriteVoucher(s, company_, next_++, uses);
            CloseMessage(s);
        } else {
            return false;
        }
        return true;
    });
}

std::string WholeExport(const Company& company, const Period& period, ExportFlaws flaws) {
    return WholeAnswer(ExportStream(company, period, flaws));
}

}  // namespace korvane::standin
