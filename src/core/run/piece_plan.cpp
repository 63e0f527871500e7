/*
 * Turns a from–to period into voucher pieces, working on days packed as yyyymmdd integers
 * (year*10000 + month*100 + day) so that day arithmetic and map lookups stay plain integer work.
 * PlanVoucherPieces walks the period month by month and, given counts, grows each piece a day at a
 * time until the next day would pass the bound. The helpers in the anonymous namespace read and
 * step these packed days, and Name() and DayForPeople format them for progress lines.
 */
#include "core/run/piece_plan.h"

#include <algorithm>

namespace korvane {
namespace {

constexpr const char* MonthNames[] = {"January", "February", "March",     "April",
                                      "May",     "June",     "July",      "August",
                                      "September", "October", "November", "December"};

// Gregorian leap rule; month must be 1 to 12, since it indexes Days directly.
int DaysInMonth(int year, int month) {
    static constexpr int Days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : Days[month - 1];
}

int Year(int day) { return day / 10000; }
int Month(int day) { return day / 100 % 100; }
int DayOfMonth(int day) { return day % 100; }
// 20240415 gives 20240401; MonthEnd of the same day gives 20240430.
int MonthStart(int day) { return day / 100 * 100 + 1; }
int MonthEnd(int day) { return day / 100 * 100 + DaysInMonth(Year(day), Month(day)); }

// 20240131 steps to 20240201 and 20241231 to 20250101; the year rolls over only after December's
// last day.
int NextDay(int day) {
    if (day < MonthEnd(day)) return day + 1;
    return Month(day) == 12 ? (Year(day) + 1) * 10000 + 101 : (day / 100 + 1) * 100 + 1;
}

std::string MonthAndYear(int day) {
    return std::string(MonthNames[Month(day) - 1]) + " " + std::to_string(Year(day));
}

// The vouchers counted from the first to the last day.
std::uint64_t CountedBetween(const VoucherCounts& counts, int first, int last) {
    // Counts are keyed by day number in order, so lower_bound starts at the first counted day on
    // or after `first`; days with no entry add nothing.
    std::uint64_t sum = 0;
    for (auto it = counts.lower_bound(first); it != counts.end() && it->first <= last; ++it)
        sum += it->second;
    return sum;
}

}  // namespace

int DayNumber(const CalendarDate& date) { return date.year * 10000 + date.month * 100 + date.day; }

std::string DayText(int day) {
    std::string text = std::to_string(day);
    // Zero-pads to eight digits, so day 5000101 (year 500) becomes "05000101".
    return std::string(text.size() < 8 ? 8 - text.size() : 0, '0') + text;
}

std::string DayForPeople(int day) {
    return std::to_string(DayOfMonth(day)) + " " + MonthAndYear(day);
}

// Only a piece covering the month's first through last day gets the month name; a period starting
// on 15 April gives "15 to 30 April 2024".
std::string VoucherPiece::Name() const {
    if (firstDay == MonthStart(firstDay) && lastDay == MonthEnd(firstDay))
        return MonthAndYear(firstDay);
    if (firstDay == lastDay) return DayForPeople(firstDay);
    return std::to_string(DayOfMonth(firstDay)) + " to " + DayForPeople(lastDay);
}

std::vector<VoucherPiece> PlanVoucherPieces(const CalendarDate& from, const CalendarDate& to,
                                            const std::optional<VoucherCounts>& counts,
                                            std::uint64_t maxPerPiece) {
    std::vector<VoucherPiece> pieces;
    const int last = DayNumber(to);
    // Each later month starts on the day after the previous month's end; from after to yields no
    // pieces.
    for (int monthFirst = DayNumber(from); monthFirst <= last;
         monthFirst = NextDay(MonthEnd(monthFirst))) {
        // The last month is cut to the period's last day.
        const int monthLast = std::min(MonthEnd(monthFirst), last);
        if (!counts) {
            pieces.push_back({monthFirst, monthLast, std::nullopt});
            continue;
        }
        // Whole days added while the piece stays within the bound; a day that alone passes it
        // is a piece of its own.
        VoucherPiece piece{monthFirst, monthFirst, CountedBetween(*counts, monthFirst, monthFirst)};
        for (int day = NextDay(monthFirst); day <= monthLast; day = NextDay(day)) {
            const std::uint64_t onDay = CountedBetween(*counts, day, day);
            // With a bound of 5000 and days of 3000, 1500 and 800 vouchers, 4500 fits but 5300
            // does not, so the third day opens a new piece; a single day over the bound still
            // stays whole.
            if (*piece.counted + onDay > maxPerPiece) {
                pieces.push_back(piece);
                piece = {day, day, onDay};
            } else {
                piece.lastDay = day;
                *piece.counted += onDay;
            }
        }
        pieces.push_back(piece);
    }
    return pieces;
}

}  // namespace korvane
