#pragma once
// How the vouchers of a period are asked of Tally's own reports: piece by piece, each a calendar
// month (the first and last cut to the period), and a month that holds more than
// MaxVouchersPerPiece vouchers cut into runs of whole days of at most that many.
//
// Why: Tally builds a report's whole answer in memory before it sends a byte; over a year of a
// busy company it was seen to take gigabytes and hang instead of answering. A month keeps each
// answer small for most books; the per-date count shows where a month would still be large, and
// a run of days of at most 5,000 vouchers is what public tools settled on after the same
// trouble. A day is never split: the Day Book's period is given in whole days.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/settings/date_check.h"
#include "core/tally/voucher_count.h"

namespace korvane {

inline constexpr std::uint64_t MaxVouchersPerPiece = 5000;

struct VoucherPiece {
    int firstDay = 0;  // yyyymmdd
    int lastDay = 0;
    // The vouchers that Tally counted on these days (optional and cancelled left out); nothing
    // when there was no count.
    std::optional<std::uint64_t> counted;

    // As the progress list says it: "April 2024" for a whole calendar month, else
    // "1 to 12 April 2024", or "5 April 2024" for one day.
    std::string Name() const;
    bool Holds(int day) const { return day >= firstDay && day <= lastDay; }
};

// The pieces of the period in date order; without counts, whole months.
std::vector<VoucherPiece> PlanVoucherPieces(const CalendarDate& from, const CalendarDate& to,
                                            const std::optional<VoucherCounts>& counts,
                                            std::uint64_t maxPerPiece = MaxVouchersPerPiece);

// yyyymmdd as a number and as the text a request carries.
int DayNumber(const CalendarDate& date);
std::string DayText(int day);
// "15 May 2024"
std::string DayForPeople(int day);

}  // namespace korvane
