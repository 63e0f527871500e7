#pragma once
// Tally's answer to the voucher count (own_report_requests.h), read leniently: any element with
// a DATE child (yyyymmdd) and a COUNT child (a whole number, blanks allowed) counts the vouchers
// of that date, at any depth and whatever else the answer holds.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string_view>

#include "core/tally/tally_client.h"

namespace korvane {

// Dates as yyyymmdd numbers (20240401) with their vouchers; a date met twice adds up.
using VoucherCounts = std::map<int, std::uint64_t>;

// Reads the answer while it arrives (cleaned as every answer, then through the hardened XML
// check); only the dates from the first to the last day (yyyymmdd) are kept, so that memory
// stays within the period's days whatever the answer holds.
class VoucherCountReader : public TallyAnswerConsumer {
public:
    // `progress` hears the exchange's progress calls (and may throw to end the transfer).
    VoucherCountReader(int firstDay, int lastDay,
                       std::function<void(std::uint64_t)> progress = {});
    ~VoucherCountReader() override;
    VoucherCountReader(const VoucherCountReader&) = delete;
    VoucherCountReader& operator=(const VoucherCountReader&) = delete;

    void OnText(std::string_view windows1252Text) override;
    void OnProgress(std::uint64_t bytesReceived) override;

    // The counts of the whole answer, or nothing when it cannot be trusted: not well-formed, an
    // error answer of Tally's, no COLLECTION element and no count, or a DATE or COUNT that does
    // not read as one. An empty COLLECTION is a period without vouchers.
    std::optional<VoucherCounts> Finish();

    struct State;

private:
    std::unique_ptr<State> state_;
    std::function<void(std::uint64_t)> progress_;
};

// The same for a whole answer, every date kept.
std::optional<VoucherCounts> ReadVoucherCounts(std::string_view windows1252Answer);

// A date as Tally writes it, yyyymmdd (blanks around it allowed), as the number 20240401;
// nothing when it is no day of the calendar.
std::optional<int> ReadTallyDay(std::string_view text);

}  // namespace korvane
