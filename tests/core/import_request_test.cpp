/*
 * Tests how Tally's answers to import requests are read and judged, how import requests are built,
 * and which exchange limits imports use. ReadImportAnswer parses the XML into counters, line
 * errors with repeated texts counted once, and a flag for a company that is not open.
 * JudgeImportAnswer then weighs that answer against the number of objects sent and gives a verdict
 * with a reason. ImportEnvelope collects objects under one request and returns its XML from
 * Finish, and CompanyCheckEnvelope builds a request that carries no object.
 */
#include "core/tally/import_request.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvane {
namespace {

using ::testing::HasSubstr;

// Wraps counters or line errors in the RESPONSE element Tally answers imports with.
std::string Response(const std::string& inside) { return "<RESPONSE>" + inside + "</RESPONSE>"; }

// Emits every counter tag in a fixed order. The counters that do not enter the verdict (DELETED,
// LASTVCHID, LASTMID, CANCELLED) get fixed values, so the cases vary only the six that matter.
std::string Counters(int created, int altered, int combined, int ignored, int errors,
                     int exceptions) {
    return "<CREATED>" + std::to_string(created) + "</CREATED><ALTERED>" +
           std::to_string(altered) + "</ALTERED><DELETED>0</DELETED><LASTVCHID>9191</LASTVCHID>"
           "<LASTMID>0</LASTMID><COMBINED>" + std::to_string(combined) + "</COMBINED><IGNORED>" +
           std::to_string(ignored) + "</IGNORED><ERRORS>" + std::to_string(errors) +
           "</ERRORS><CANCELLED>0</CANCELLED><EXCEPTIONS>" + std::to_string(exceptions) +
           "</EXCEPTIONS>";
}

// Answers shaped as Tally gives them to imports, and whether a batch of `sent` objects counts
// as confirmed.
TEST(JudgeImportAnswer, OnlyAnAnswerThatAccountsForEveryObjectWithoutAnyErrorConfirms) {
    // A batch is confirmed only when CREATED + ALTERED + COMBINED + IGNORED equals the objects
    // sent, ERRORS and EXCEPTIONS are 0, no LINEERROR is present, and each counter appears exactly
    // once inside RESPONSE or IMPORTRESULT. For example, 2 + 3 + 1 + 4 = 10 confirms 10 sent,
    // while 7 created of 43 sent does not. The wrap case guards the sum: 2^64-1 + 3 would come out
    // as 2 in 64-bit arithmetic and equal the 2 sent, so an overflowing sum must be refused.
    const struct {
        const char* name;
        std::string answer;
        std::uint64_t sent;
        bool confirmed;
        const char* why;
    } cases[] = {
        {"created", Response(Counters(1, 0, 0, 0, 0, 0)), 1, true, ""},
        {"created, altered, combined and ignored add up",
         "\r\n " + Response(Counters(2, 3, 1, 4, 0, 0)) + "\r\n", 10, true, ""},
        {"the newer form",
         "<ENVELOPE><HEADER><VERSION>1</VERSION><STATUS>1</STATUS></HEADER><BODY><DESC/><DATA>"
         "<IMPORTRESULT>" +
             Counters(0, 2, 0, 0, 0, 0) + "</IMPORTRESULT></DATA></BODY></ENVELOPE>",
         2, true, ""},
        {"a line error with every counter 0",
         Response("<LINEERROR>Voucher Totals do not match!</LINEERROR>" +
                  Counters(0, 0, 0, 0, 0, 0)),
         1, false, "Voucher Totals do not match!"},
        {"a line error with EXCEPTIONS 1 and ERRORS 0",
         Response("<LINEERROR>Stock Group &apos;Primary&apos; does not exist!</LINEERROR>" +
                  Counters(0, 0, 0, 0, 0, 1)),
         1, false, "Stock Group 'Primary' does not exist!"},
        {"a line error beside counters that add up",
         Response("<LINEERROR>Ledger 'X' does not exist!</LINEERROR>" + Counters(5, 0, 0, 0, 1, 0)),
         5, false, "Ledger 'X' does not exist!"},
        {"EXCEPTIONS 1 alone", Response(Counters(1, 0, 0, 0, 0, 1)), 1, false,
         "ERRORS 0, EXCEPTIONS 1"},
        {"ERRORS 1 alone", Response(Counters(0, 0, 0, 0, 1, 0)), 1, false, "ERRORS 1"},
        {"43 sent, 7 created", Response(Counters(7, 0, 0, 0, 0, 0)), 43, false,
         "account for 7 of 43 objects sent"},
        {"more counted than sent", Response(Counters(2, 0, 0, 0, 0, 0)), 1, false,
         "account for 2 of 1"},
        {"the newer form with a line error",
         "<ENVELOPE><BODY><DATA><IMPORTRESULT>" + Counters(1, 0, 0, 0, 0, 0) +
             "<LINEERROR>Voucher date is missing for Sales 1</LINEERROR></IMPORTRESULT></DATA>"
             "</BODY></ENVELOPE>",
         1, false, "Voucher date is missing"},
        {"no counters", "<RESPONSE>Unknown Request, cannot be processed</RESPONSE>", 1, false,
         "no import counters"},
        {"counters elsewhere than RESPONSE", "<DATA>" + Counters(1, 0, 0, 0, 0, 0) + "</DATA>", 1,
         false, "no import counters"},
        {"a counter that is no number", Response("<CREATED>1x</CREATED><ERRORS>0</ERRORS>"), 1,
         false, "not whole numbers"},
        {"not XML", "<RESPONSE><CREATED>1</CREATED>", 1, false, "not well-formed"},
        // Answers that a careless reading would confirm.
        {"CREATED 2^64-1 and ALTERED 3 wrap round to 2",
         Response("<CREATED>18446744073709551615</CREATED><ALTERED>3</ALTERED><COMBINED>0"
                  "</COMBINED><IGNORED>0</IGNORED><ERRORS>0</ERRORS><EXCEPTIONS>0</EXCEPTIONS>"),
         2, false, "account for more than 64 bits hold of 2"},
        {"ERRORS 2^64-1, then ERRORS 1 wrap round to 0",
         Response(Counters(1, 0, 0, 0, 0, 0) + "<ERRORS>18446744073709551615</ERRORS>"
                  "<ERRORS>1</ERRORS>"),
         1, false, "holds ERRORS more than once"},
        {"a counter beyond 64 bits", Response("<CREATED>18446744073709551616</CREATED>"), 1,
         false, "not whole numbers of 64 bits"},
        {"a second RESPONSE",
         "<ENVELOPE>" + Response(Counters(1, 0, 0, 0, 0, 0)) +
             Response(Counters(1, 0, 0, 0, 0, 0)) + "</ENVELOPE>",
         2, false, "holds CREATED more than once"},
        {"CREATED alone", Response("<CREATED>1</CREATED>"), 1, false,
         "lacks the counters ALTERED, COMBINED, IGNORED, ERRORS, EXCEPTIONS"},
        {"no EXCEPTIONS",
         Response("<CREATED>1</CREATED><ALTERED>0</ALTERED><COMBINED>0</COMBINED><IGNORED>0"
                  "</IGNORED><ERRORS>0</ERRORS>"),
         1, false, "lacks the counters EXCEPTIONS"},
        {"a prefixed LINEERROR",
         Response("<t:LINEERROR xmlns:t=\"urn:x\">Ledger 'Sabu' does not exist!</t:LINEERROR>" +
                  Counters(1, 0, 0, 0, 0, 0)),
         1, false, "Ledger 'Sabu' does not exist!"},
        {"a prefixed ERRORS",
         "<t:RESPONSE xmlns:t=\"urn:x\"><CREATED>1</CREATED><ALTERED>0</ALTERED><COMBINED>0"
         "</COMBINED><IGNORED>0</IGNORED><t:ERRORS>1</t:ERRORS><EXCEPTIONS>0</EXCEPTIONS>"
         "</t:RESPONSE>",
         1, false, "ERRORS 1, EXCEPTIONS 0"},
        {"an empty answer", "", 1, false, "not well-formed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The answer is read first and then judged against the count sent, the same two steps a
        // batch goes through.
        const ImportVerdict verdict = JudgeImportAnswer(ReadImportAnswer(c.answer), c.sent);
        EXPECT_EQ(verdict.confirmed, c.confirmed);
        // The reason is checked only for refusals; a confirmed verdict's reason is not tested.
        if (!c.confirmed) {
            EXPECT_THAT(verdict.why, HasSubstr(c.why));
        }
    }
}

TEST(ReadImportAnswer, ReadsTheCountersAndTellsACompanyThatIsNotOpen) {
    // Counters read back as given: 3, 4, 5 and 6 in CREATED, ALTERED, COMBINED and IGNORED.
    const ImportAnswer answer = ReadImportAnswer(Response(Counters(3, 4, 5, 6, 0, 0)));
    EXPECT_TRUE(answer.hasCounters);
    EXPECT_EQ(answer.counters.created, 3u);
    EXPECT_EQ(answer.counters.altered, 4u);
    EXPECT_EQ(answer.counters.combined, 5u);
    EXPECT_EQ(answer.counters.ignored, 6u);
    // Counters with no line error do not mark the company as missing.
    EXPECT_FALSE(answer.noCompany);

    // Three answers that mean the company is not open: the current company could not be set, or
    // the company could not be found. They cover both the RESPONSE form and the IMPORTRESULT form,
    // one of them with no counters at all and one with an attribute on LINEERROR.
    for (const std::string& text : std::vector<std::string>{
             Response("<LINEERROR>Could not set &apos;SVCurrentCompany&apos; to &apos;HO&apos;!"
                   "</LINEERROR>" + Counters(0, 0, 0, 0, 0, 0)),
          Response("<LINEERROR ID=\"1\">Could not find Company ''</LINEERROR>"),
          "<ENVELOPE><BODY><DATA><IMPORTRESULT><LINEERROR>Could not set 'SVCurrentCompany' to "
          "'X'!</LINEERROR></IMPORTRESULT></DATA></BODY></ENVELOPE>"}) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(ReadImportAnswer(text).noCompany);
    }
    // Each text once, with how often it came.
    const ImportAnswer three = ReadImportAnswer(
        Response("<LINEERROR>Ledger 'Sabu' does not exist!</LINEERROR><LINEERROR>Voucher Totals "
                 "do not match!</LINEERROR><LINEERROR>Ledger 'Sabu' does not exist!</LINEERROR>"
                 "<LINEERROR>Ledger 'Sabu' does not exist!</LINEERROR>"));
    // Three identical texts and one other give two distinct entries, in order of first appearance,
    // with times 3 and 1.
    ASSERT_EQ(three.distinctErrors.size(), 2u);
    EXPECT_EQ(three.distinctErrors[0].text, "Ledger 'Sabu' does not exist!");
    EXPECT_EQ(three.distinctErrors[0].times, 3u);
    EXPECT_EQ(three.distinctErrors[1].times, 1u);
    // Tally's text keeps its letters: Windows-1252 and references alike.
    EXPECT_EQ(ReadImportAnswer(Response("<LINEERROR>Ledger 'Caf\xE9 &#8377;' does not exist!"
                                        "</LINEERROR>"))
                  .lineErrors.front(),
              "Ledger 'Caf\xC3\xA9 \xE2\x82\xB9' does not exist!");
}

TEST(ImportEnvelope, CarriesTheObjectsConvertedOnlyFromWindows1252ToUtf8) {
    // The company name is given in UTF-8 and stays as it is, apart from escaping the ampersand in
    // SVCURRENTCOMPANY.
    ImportEnvelope envelope(ImportDataReport::Vouchers, "Sharma & Sons \xE2\x82\xB9");
    // The start tag comes in pieces that Add joins into one tag around the object. The object's
    // high bytes are converted from Windows-1252 to UTF-8, while its entity and character
    // references stay as written.
    envelope.Add({"<TALLYMESSAGE", " ", "xmlns:UDF=\"TallyUDF\"", ">"},
                 "<VOUCHER><NARRATION>Caf\xE9 \x80 &amp; &#8377;</NARRATION></VOUCHER>");
    // A second object goes into its own TALLYMESSAGE after the first, in the order the objects
    // were added.
    envelope.Add({"<TALLYMESSAGE>"}, "<VOUCHER/>");
    EXPECT_EQ(envelope.Finish(),
              "<ENVELOPE><HEADER><TALLYREQUEST>Import Data</TALLYREQUEST></HEADER><BODY>"
              "<IMPORTDATA><REQUESTDESC><REPORTNAME>Vouchers</REPORTNAME><STATICVARIABLES>"
              "<SVCURRENTCOMPANY>Sharma &amp; Sons \xE2\x82\xB9</SVCURRENTCOMPANY>"
              "</STATICVARIABLES></REQUESTDESC><REQUESTDATA>"
              "<TALLYMESSAGE xmlns:UDF=\"TallyUDF\"><VOUCHER><NARRATION>Caf\xC3\xA9 \xE2\x82\xAC "
              "&amp; &#8377;</NARRATION></VOUCHER></TALLYMESSAGE>"
              "<TALLYMESSAGE><VOUCHER/></TALLYMESSAGE>"
              "</REQUESTDATA></IMPORTDATA></BODY></ENVELOPE>");
    // The company check asks for the All Masters report and escapes the company name like any
    // text.
    EXPECT_THAT(CompanyCheckEnvelope("A<B"),
                HasSubstr("<REPORTNAME>All Masters</REPORTNAME><STATICVARIABLES>"
                          "<SVCURRENTCOMPANY>A&lt;B</SVCURRENTCOMPANY>"));
    // The check carries one empty TALLYMESSAGE, so Tally books nothing even when no company is
    // named.
    EXPECT_THAT(CompanyCheckEnvelope(""),
                HasSubstr("<REQUESTDATA><TALLYMESSAGE xmlns:UDF=\"TallyUDF\"></TALLYMESSAGE>"
                          "</REQUESTDATA>"));
}

// ImportExchangeLimits keeps the silence limit the caller set (7 s here) and replaces the rest:
// answers are bounded to 1 MiB and to ImportAnswerDeadline, and only 2xx statuses are taken.
TEST(ImportExchangeLimits, BoundTheAnswerKeepTheSilenceLimitAndTakeOnly2xx) {
    ExchangeLimits user;
    user.silence = std::chrono::seconds(7);
    const ExchangeLimits limits = ImportExchangeLimits(user);
    EXPECT_EQ(limits.silence, std::chrono::seconds(7));
    EXPECT_EQ(limits.answerBytes, 1024u * 1024u);
    EXPECT_EQ(limits.answerDeadline, ImportAnswerDeadline);
    EXPECT_TRUE(limits.only2xx);
}

}  // namespace
}  // namespace korvane
