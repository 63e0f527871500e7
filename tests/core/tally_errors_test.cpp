/*
 * Checks how ReadTallyErrorsOfAnswer sorts the error text of an answer into three results: a
 * company that could not be found, a missing report, or any other error text, which comes back as
 * one line of UTF-8. Each row gives an answer in Windows-1252 and the three expected results. The
 * loop compares the results one field at a time, so one row can fail on several fields at once.
 */
#include "core/tally/tally_errors.h"

#include <gtest/gtest.h>

#include <string>

namespace korvane {
namespace {

// Tally's own error answers, as the export and the probe both read them.
TEST(TallyErrors, AnswersAreSortedByWhatTheySay) {
    const struct {
        const char* name;
        std::string answer;  // Windows-1252
        // No row sets both flags, and otherText is empty in every row that sets either one: a
        // recognised error is reported only through its flag.
        bool noCompany;
        bool missingReport;
        std::string otherText;  // UTF-8
    } cases[] = {
        {"company not loaded", "<RESPONSE><ERRORMSG>Could not find Company: X!</ERRORMSG></RESPONSE>",
         true, false, ""},
        {"no company, as a line error without ID",
         "<RESPONSE><LINEERROR>could not find company 'X'</LINEERROR></RESPONSE>", true, false, ""},
        {"missing report", "<RESPONSE><LINEERROR>Could not find Report 'TallyToTally'!</LINEERROR>"
                           "</RESPONSE>",
         false, true, ""},
        {"another text, on one line in UTF-8",
         "<RESPONSE><LINEERROR>Ledger\r\n  'Caf\xE9' does not exist!</LINEERROR></RESPONSE>", false,
         false, "Ledger 'Caf\xC3\xA9' does not exist!"},
        {"characters beyond Windows-1252, kept as references",
         "<RESPONSE><LINEERROR>Ledger '&#2352;&#x93E;&#2350;' in &#8377; does not exist!"
         "</LINEERROR></RESPONSE>",
         false, false,
         "Ledger '\xE0\xA4\xB0\xE0\xA4\xBE\xE0\xA4\xAE' in \xE2\x82\xB9 does not exist!"},
        {"control characters do not hide the text",
         "<RESPONSE>\x04<ERRORMSG>Could not find Company\x01</ERRORMSG></RESPONSE>", true, false, ""},
        {"an export is not searched",
         "<ENVELOPE><ERRORMSG>Could not find Company</ERRORMSG></ENVELOPE>", false, false, ""},
        {"a plain answer says nothing", "<RESPONSE>TallyPrime Server is Running</RESPONSE>", false,
         false, ""},
        {"not XML says nothing", "Could not find Company", false, false, ""},
    };
    for (const auto& c : cases) {
        // The trace puts the row's name on every failed expectation below, so a failure names its
        // row.
        SCOPED_TRACE(c.name);
        // Each row is read on its own from the answer alone, so no row depends on the rows before
        // it.
        const TallyErrorAnswer read = ReadTallyErrorsOfAnswer(c.answer);
        EXPECT_EQ(read.noCompany, c.noCompany);
        EXPECT_EQ(read.missingReport, c.missingReport);
        EXPECT_EQ(read.otherText, c.otherText);
    }
}

}  // namespace
}  // namespace korvane
