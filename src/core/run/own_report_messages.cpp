/*
 * Builds the progress lines, fatal-stop texts and parse-error reasons of an export through Tally's
 * own reports from piece names, counts and dates, writing counts with thousands separators and
 * choosing singular or plural wording for vouchers.
 */
#include "core/run/own_report_messages.h"

#include "core/run/piece_plan.h"

namespace korvane {

const char* const AskingOwnReportsLine =
    "Tally has no report TallyToTally; asking Tally's own reports instead.";

const char* const MastersAsked = "the masters";
const char* const VoucherCountAsked = "the voucher count";

// Inserts a comma every three digits from the right. For 1234567, at starts at 7 and a comma goes
// before index 4 ("1234,567"), then at 4 one goes before index 1 ("1,234,567"), and at 1 the loop
// ends. Numbers of three digits or fewer stay as they are.
std::string Thousands(std::uint64_t n) {
    std::string digits = std::to_string(n);
    for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, 1, ',');
    return digits;
}

namespace {

// Only exactly 1 takes the singular, so 0 reads "0 vouchers".
std::string Vouchers(std::uint64_t n) { return Thousands(n) + (n == 1 ? " voucher" : " vouchers"); }

}  // namespace

std::string MastersLine(std::uint64_t masters) { return "Masters: " + Thousands(masters); }

std::string VoucherCountedLine(const std::optional<std::uint64_t>& counted) {
    if (!counted) {
        return "Tally did not answer the voucher count; the vouchers are checked by their dates "
               "alone.";
    }
    return "Tally counts " + Vouchers(*counted) +
           " in the period (optional and cancelled ones left out).";
}

std::string PieceLine(std::string_view pieceName, std::uint64_t vouchers) {
    return std::string(pieceName) + ": " + Vouchers(vouchers);
}

std::string VouchersAsked(std::string_view pieceName) {
    return "the vouchers of " + std::string(pieceName);
}

std::string WhileAsking(std::string_view asked) { return ", while asking " + std::string(asked); }

std::string PeriodNotHonouredMessage(std::string_view pieceName, int day) {
    // Day 0 means a voucher without a date; any other day is written by DayForPeople.
    const std::string sent = day == 0 ? "a voucher without a date"
                                      : "a voucher dated " + DayForPeople(day);
    // Lines are separated by bare CR characters, and the double CR leaves an empty line before the
    // advice.
    return "Tally did not keep to the period it was asked for: asked for the vouchers of " +
           std::string(pieceName) + ", it sent " + sent +
           ".\rNothing was written.\r\rClose any report open in Tally and export again. If "
           "Tally does this again, its Day Book cannot be used for an export by period: "
           "update Tally. A Tally that loads an add-on defining the report TallyToTally can "
           "export through it with ExportSource=addon in korvane.ini.";
}

std::string CountDifferenceMessage(std::string_view pieceName, std::uint64_t received,
                                   std::uint64_t counted) {
    return "Tally sent " + Vouchers(received) + " for " + std::string(pieceName) +
           " but counts " + Vouchers(counted) +
           " on those days (optional and cancelled ones left out of both).\rNothing was "
           "written.\r\rExport again when nobody enters vouchers in Tally; if the numbers "
           "differ again, Tally's Day Book leaves vouchers out or adds some, and the books "
           "cannot be exported this way.";
}

std::string NoDataWhileAskingLine(std::string_view asked) {
    return "No data retrieved from the Tally Company" + WhileAsking(asked) +
           "; nothing was written.";
}

std::string TallyErrorWhileAskingLine(std::string_view asked, std::string_view tallyText) {
    // Without Tally's text, the line names the missing report instead of quoting an empty answer.
    if (tallyText.empty()) {
        return "Nothing was written: Tally does not know the report" + WhileAsking(asked) + ".";
    }
    return "Nothing was written: Tally answered \"" + std::string(tallyText) + "\"" +
           WhileAsking(asked) + ".";
}

std::string UnreadableAnswerReason(std::string_view asked, std::string_view why) {
    // substr(1) drops the leading comma of WhileAsking, giving "Tally's answer while asking …:
    // why" followed by a CR.
    return "Tally's answer" + WhileAsking(asked).substr(1) + ": " + std::string(why) + "\r";
}

}  // namespace korvane
