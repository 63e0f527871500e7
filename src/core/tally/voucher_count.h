#pragma once
// Tally's answer to the voucher count (own_report_requests.h), read leniently: any element with
// a DATE child (yyyymmdd) and a COUNT child (a whole number, blanks allowed) counts the vouchers
// of that date, at any depth and whatever else the answer holds.
#include <cstdint>
#include <map>
#include <optional>
#include <string_view>

namespace korvane {

// Dates as yyyymmdd numbers (20240401) with their vouchers; a date met twice adds up.
using VoucherCounts = std::map<int, std::uint64_t>;

// The counts of an answer (Windows-1252 text), or nothing when it cannot be trusted: not
// well-formed, an error answer of Tally's, no COLLECTION element and no count, or a DATE or
// COUNT that does not read as one. An empty COLLECTION is a period without vouchers.
std::optional<VoucherCounts> ReadVoucherCounts(std::string_view windows1252Answer);

// A date as Tally writes it, yyyymmdd (blanks around it allowed), as the number 20240401;
// nothing when it is no day of the calendar.
std::optional<int> ReadTallyDay(std::string_view text);

}  // namespace korvane
