#pragma once
// The texts that an export through Tally's own reports shows beside those of every export
// (run_messages.h).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvane {

// Source auto, when Tally lacks the report "TallyToTally" or its answer holds no object.
extern const char* const AskingOwnReportsLine;

// 1204 -> "1,204"
std::string Thousands(std::uint64_t n);
// "Masters: 312"
std::string MastersLine(std::uint64_t masters);
// What Tally's voucher count said, or that there is none and the dates alone are checked.
std::string VoucherCountedLine(const std::optional<std::uint64_t>& counted);
// "April 2024: 1,204 vouchers"
std::string PieceLine(std::string_view pieceName, std::uint64_t vouchers);

// What was being asked when something failed: "the masters", "the voucher count",
// "the vouchers of April 2024".
extern const char* const MastersAsked;
extern const char* const VoucherCountAsked;
std::string VouchersAsked(std::string_view pieceName);
// ", while asking " + what: added to the line that says why an exchange failed.
std::string WhileAsking(std::string_view asked);

// The fatal stop when a piece's answer holds a voucher dated outside the piece (`day` yyyymmdd,
// 0 for a voucher without a date that reads as one).
std::string PeriodNotHonouredMessage(std::string_view pieceName, int day);
// The fatal stop when a piece brought another number of vouchers than Tally counted.
std::string CountDifferenceMessage(std::string_view pieceName, std::uint64_t received,
                                   std::uint64_t counted);
// The last line when an answer was empty.
std::string NoDataWhileAskingLine(std::string_view asked);
// The last line when Tally answered a request with an error of its own (UTF-8 text; empty
// when Tally said only that the report does not exist).
std::string TallyErrorWhileAskingLine(std::string_view asked, std::string_view tallyText);
// The reason shown in the parse-error message when an answer is cut or misnested.
std::string UnreadableAnswerReason(std::string_view asked, std::string_view why);

}  // namespace korvane
