/*
 * Builds the fixed and formatted texts an export run shows: the add-on message, the
 * nothing-written lines, the voucher count line, the replaced-characters warning and the time of
 * day.
 */
#include "core/run/run_messages.h"

#include <cstddef>
#include <ctime>

#include "core/platform/local_time.h"

namespace korvane {

// Each "\r" is a line break in message boxes; the doubled backslashes put single backslashes into
// the path shown.
const char* const AddonMessageText =
    "It appears that the KORVANE TCP is not loaded. Please follow the steps given underneath\r"
    "to load the TCP file:-\r\rSTEP 1\rMake changes in your Tally.ini file as shown below:-\r"
    "User TDL=Yes\rTDL=c:\\KorvaneFerrolin\\Korvane9.tcp\r\rSTEP 2\r"
    "ReStart Tally Software and retry exporting data.\r\rRemarks:-\r"
    "If the TCP file is loaded successfully, then 'Korvane TCP' appears in the\r"
    "Gateway of Tally menu.";

const char* const NothingWrittenLine =
    "Nothing was written: the export add-on is not loaded in Tally.";

std::string NothingWrittenTallyErrorLine(std::string_view tallyText) {
    return "Nothing was written: Tally answered \"" + std::string(tallyText) + "\".";
}

std::string LocalTimeText() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ToLocalTime(now, local);
    char text[128];
    // strftime returns 0 when the text does not fit, and the result is then empty.
    const std::size_t n = std::strftime(text, sizeof text, "%X", &local);
    return std::string(text, n);
}

// The cast to unsigned char keeps bytes of 128 and above, such as UTF-8 letters, from being
// trimmed; only ASCII a to z change, so " daybook.xml\n" shows as "DAYBOOK.XML".
std::string FileNameForProgress(std::string_view name) {
    while (!name.empty() && static_cast<unsigned char>(name.front()) <= 32) name.remove_prefix(1);
    while (!name.empty() && static_cast<unsigned char>(name.back()) <= 32) name.remove_suffix(1);
    std::string shown(name);
    for (char& c : shown) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return shown;
}

// For example "Number of Vouchers exported to file DAYBOOK.XML... [12 nos]".
std::string VoucherCountLine(std::string_view outputFileName, std::uint64_t vouchers) {
    return "Number of Vouchers exported to file " + FileNameForProgress(outputFileName) + "... [" +
           std::to_string(vouchers) + " nos]";
}

std::string ReplacedCharactersLine(std::uint64_t asReferences, std::uint64_t asQuestionMarks) {
    return "Warning: " + std::to_string(asReferences) +
           " characters outside Windows-1252 were kept as character references; " +
           std::to_string(asQuestionMarks) + " were written as '?'";
}

}  // namespace korvane
