#pragma once
// The texts that an export run shows: its progress lines and its messages.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/tally/tally_result.h"

namespace korvane {

// The message that the export add-on is not loaded ("\r" is a line break).
extern const char* const AddonMessageText;
// The fatal stops of the exchange (NoCompanyMessage, UnreachableMessage) are tally_result.h's.
// The last line of a run whose answer held no ENVELOPE: no file is written then.
extern const char* const NothingWrittenLine;
// The last line instead when such an answer carries an error of Tally's own: its text (UTF-8)
// on one line.
std::string NothingWrittenTallyErrorLine(std::string_view tallyText);

// The output file name as the progress list shows it: codes 0 to 32 trimmed at both ends,
// a to z in capitals, nothing else changed.
std::string FileNameForProgress(std::string_view name);
// "Number of Vouchers exported to file " + name + "... [" + count + " nos]"
std::string VoucherCountLine(std::string_view outputFileName, std::uint64_t vouchers);
// The line that says how many characters outside Windows-1252 the decoding kept as character
// references and how many it wrote as '?'.
std::string ReplacedCharactersLine(std::uint64_t asReferences, std::uint64_t asQuestionMarks);

// Local time of day in the locale's format ("%X").
std::string LocalTimeText();

}  // namespace korvane
