#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

// Tally's own error answers, read in one place for every exchange.
//
// Tally says that no company is open with the line error <LINEERROR ID="1">; the exchange looks
// for that tag in the decoded answer as it streams past (a to z upper-cased, blind after the
// first NUL) and then reports TALLY_NO_COMPANY. Other errors come as the texts of LINEERROR and
// ERRORMSG elements of an answer that is not an export, which ReadTallyErrors sorts.

// Scans decoded text for the no-company tag, also across chunk borders.
class NoCompanyScanner {
public:
    void Feed(std::string_view text);
    bool Found() const { return found_; }

private:
    std::string tail_;
    bool found_ = false;
    bool blind_ = false;
};

bool HasNoCompanyLineError(std::string_view text);

// What the error elements of an answer say.
struct TallyErrorAnswer {
    // "Could not find Company", or on an import "Could not set 'SVCurrentCompany'": the
    // company is not open (or not the one asked for).
    bool noCompany = false;
    // "Could not find Report": the report asked for is not defined, as when the export add-on
    // is not loaded.
    bool missingReport = false;
    // The first text that says neither, on one line in UTF-8; empty when there is none.
    std::string otherText;
};

// Sorts the texts of an answer's LINEERROR and ERRORMSG elements (Windows-1252, in the order
// they stand).
TallyErrorAnswer ReadTallyErrors(const std::vector<std::string>& windows1252Texts);

// The same for a whole answer held in memory (Windows-1252 text), read with the hardened XML
// check; an answer whose root is ENVELOPE says nothing here.
TallyErrorAnswer ReadTallyErrorsOfAnswer(std::string_view windows1252Answer);

}  // namespace korvane
