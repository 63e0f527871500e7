// The export through Tally's own reports: its requests, the reading of Tally's voucher count,
// the plan of pieces and the joining of the answers into one ENVELOPE. Whole runs are in
// own_reports_run_test.cpp and, against the stand-in, in tests/e2e.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/run/answer_joiner.h"
#include "core/run/own_report_messages.h"
#include "core/run/piece_plan.h"
#include "core/settings/export_source.h"
#include "core/tally/own_report_requests.h"
#include "core/tally/voucher_count.h"
#include "core/text/xml_answer_check.h"
#include "own_reports_fixture.h"

namespace korvane {
namespace {

using namespace own_reports_fixture;

// ExportSourceFromText trims surrounding spaces and ignores case, and accepts only the three
// words; an empty or unknown word gives nullopt. ExportSourceFromSetting maps an empty setting to
// Auto instead, but it still rejects unknown spellings such as "add-on".
TEST(ExportSource, ReadsTheThreeValuesAndNothingElse) {
    EXPECT_EQ(ExportSourceFromText(" Auto "), ExportSource::Auto);
    EXPECT_EQ(ExportSourceFromText("ADDON"), ExportSource::Addon);
    EXPECT_EQ(ExportSourceFromText("tally"), ExportSource::Tally);
    EXPECT_EQ(ExportSourceFromText(""), std::nullopt);
    EXPECT_EQ(ExportSourceFromText("tallyprime"), std::nullopt);
    EXPECT_EQ(ExportSourceFromSetting(""), ExportSource::Auto);  // the default
    EXPECT_EQ(ExportSourceFromSetting("add-on"), std::nullopt);
}

// The requests are compared byte for byte. Any change to the builders' element order, spacing or
// attribute quoting must be matched by a change here.
TEST(OwnReportRequests, AreTheAgreedEnvelopesWithNamesEscaped) {
    EXPECT_EQ(BuildMastersRequest().text,
              "<ENVELOPE><HEADER><TALLYREQUEST>Export Data</TALLYREQUEST></HEADER><BODY>"
              "<EXPORTDATA><REQUESTDESC><REPORTNAME>List of Accounts</REPORTNAME>"
              "<STATICVARIABLES><SVEXPORTFORMAT>$$SysName:XML</SVEXPORTFORMAT><ACCOUNTTYPE>All "
              "Masters</ACCOUNTTYPE></STATICVARIABLES></REQUESTDESC></EXPORTDATA></BODY>"
              "</ENVELOPE>");
    // The company name is XML-escaped, so <, > and & become &lt;, &gt; and &amp;. The multi-byte
    // UTF-8 bytes at its end pass through unchanged. The dates are inserted exactly as given, in
    // YYYYMMDD form.
    EXPECT_EQ(BuildDayBookRequest("20240401", "20240430", "Shri <Ganesh> & Co \xE2\x82\xB9").text,
              "<ENVELOPE><HEADER><TALLYREQUEST>Export Data</TALLYREQUEST></HEADER><BODY>"
              "<EXPORTDATA><REQUESTDESC><REPORTNAME>Day Book</REPORTNAME><STATICVARIABLES>"
              "<SVEXPORTFORMAT>$$SysName:XML</SVEXPORTFORMAT><SVFROMDATE TYPE=\"Date\">20240401"
              "</SVFROMDATE><SVTODATE TYPE=\"Date\">20240430</SVTODATE><EXPLODEFLAG>Yes"
              "</EXPLODEFLAG><SVCURRENTCOMPANY>Shri &lt;Ganesh&gt; &amp; Co \xE2\x82\xB9"
              "</SVCURRENTCOMPANY></STATICVARIABLES></REQUESTDESC></EXPORTDATA></BODY>"
              "</ENVELOPE>");
    // With an empty company name, no SVCURRENTCOMPANY element is written at all. The count request
    // defines its collection inline as TDL: vouchers grouped by $Date, with the Count field
    // summing 1 for each voucher.
    EXPECT_EQ(BuildVoucherCountRequest("20240401", "20250531", "").text,
              "<ENVELOPE><HEADER><VERSION>1</VERSION><TALLYREQUEST>Export</TALLYREQUEST><TYPE>"
              "Collection</TYPE><ID>KorvaneVoucherDateCount</ID></HEADER><BODY><DESC>"
              "<STATICVARIABLES><SVEXPORTFORMAT>$$SysName:XML</SVEXPORTFORMAT><SVFROMDATE "
              "TYPE=\"Date\">20240401</SVFROMDATE><SVTODATE TYPE=\"Date\">20250531</SVTODATE>"
              "</STATICVARIABLES><TDL><TDLMESSAGE><COLLECTION NAME=\"KorvaneVoucherDateCount\" "
              "ISINITIALIZE=\"Yes\"><TYPE>Voucher</TYPE><BY>Date : $Date</BY><AGGRCOMPUTE>Count "
              ": SUM : $$Number:1</AGGRCOMPUTE><FILTER>IsNonOptionalCancelledVchs</FILTER>"
              "<FETCH>Date, Count</FETCH></COLLECTION></TDLMESSAGE></TDL></DESC></BODY>"
              "</ENVELOPE>");
}

// ReadVoucherCounts gives a complete map or nullopt, never a partial result. An empty collection
// yields an empty map, which keeps "no vouchers" apart from "no usable answer".
TEST(VoucherCountAnswer, IsReadLenientlyOrNotAtAll) {
    // The head and tail wrap the entries the way Tally's collection export does. Cases built with
    // them differ only in the entries between.
    const std::string head =
        "<ENVELOPE><HEADER><VERSION>1</VERSION><STATUS>1</STATUS></HEADER><BODY><DESC></DESC>"
        "<DATA><COLLECTION>";
    const std::string tail = "</COLLECTION></DATA></BODY></ENVELOPE>";
    // Each case pairs an answer with its expected reading. Blanks around dates and counts are
    // trimmed, a date seen twice has its counts summed (1 + 2 = 3), and nesting depth does not
    // matter. An impossible date (29 February 2023), a count of 1.5, an unclosed document or a
    // Tally error each give nullopt.
    const struct {
        const char* name;
        std::string answer;
        std::optional<VoucherCounts> counts;
    } cases[] = {
        {"Tally's form",
         head + "<VOUCHER><DATE TYPE=\"Date\">20240401</DATE><COUNT TYPE=\"Number\"> 3</COUNT>"
                "</VOUCHER>\r\n<VOUCHER><DATE TYPE=\"Date\">20240402</DATE><COUNT>12 </COUNT>"
                "</VOUCHER>" + tail,
         VoucherCounts{{20240401, 3}, {20240402, 12}}},
        {"any element, any depth, a date twice adds up",
         "<ENVELOPE><X><Y><DATE>20240229</DATE><OTHER/><COUNT>1</COUNT></Y></X>"
         "<Z><COUNT>2</COUNT><DATE> 20240229 </DATE></Z></ENVELOPE>",
         VoucherCounts{{20240229, 3}}},
        {"an empty collection: no vouchers", head + tail, VoucherCounts{}},
        {"Tally's error answer",
         "<RESPONSE><LINEERROR>Could not find Collection</LINEERROR></RESPONSE>", std::nullopt},
        {"no collection and no count", "<ENVELOPE><BODY/></ENVELOPE>", std::nullopt},
        {"not well-formed", head + "<VOUCHER><DATE>20240401</DATE><COUNT>3</COUNT>",
         std::nullopt},
        {"a date that is no day", head + "<V><DATE>20230229</DATE><COUNT>1</COUNT></V>" + tail,
         std::nullopt},
        {"a count that is no whole number",
         head + "<V><DATE>20240401</DATE><COUNT>1.5</COUNT></V>" + tail, std::nullopt},
    };
    for (const auto& c : cases) {
        // SCOPED_TRACE names the case in any failure, because all the cases share one EXPECT_EQ.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ReadVoucherCounts(c.answer), c.counts);
    }
}

// While it arrives, in pieces of any size: only the period's dates are kept, so that a huge
// answer cannot grow the counts beyond the period's days.
TEST(VoucherCountAnswer, StreamedKeepsThePeriodsDatesOnly) {
    // The entries for 20240331 and 20240501 lie just outside the period and must be dropped. The
    // \x01 byte between two entries must not stop the streamed reading.
    const std::string answer =
        "<ENVELOPE><DATA><COLLECTION><V><DATE>20240331</DATE><COUNT>5</COUNT></V>\x01"
        "<V><DATE>20240401</DATE><COUNT>3</COUNT></V><V><DATE>20240430</DATE><COUNT>4</COUNT>"
        "</V><V><DATE>20240501</DATE><COUNT>6</COUNT></V></COLLECTION></DATA></ENVELOPE>";
    // A chunk size of 1 or 5 splits tags and numbers across OnText calls, while 4096 delivers the
    // whole answer in one call. Finish must return the same map in every case.
    for (const std::size_t size : {1, 5, 4096}) {
        SCOPED_TRACE(size);
        // Both bounds are inclusive YYYYMMDD days: 20240401 and 20240430 are both kept.
        VoucherCountReader reader(20240401, 20240430);
        for (std::size_t at = 0; at < answer.size(); at += size)
            reader.OnText(std::string_view(answer).substr(at, size));
        EXPECT_EQ(reader.Finish(), (VoucherCounts{{20240401, 3}, {20240430, 4}}));
    }
}

// Names turns a plan into its piece names, so an expected plan can be compared as one vector.
std::vector<std::string> Names(const std::vector<VoucherPiece>& pieces) {
    std::vector<std::string> names;
    for (const VoucherPiece& piece : pieces) names.push_back(piece.Name());
    return names;
}

// PlanVoucherPieces is called with CalendarDate values in {day, month, year} order and returns the
// pieces in date order.
TEST(PiecePlan, MonthsOfThePeriodCutOnlyWhereTheCountPassesTheBound) {
    const CalendarDate from{15, 4, 2024};
    const CalendarDate to{10, 6, 2025};
    // Without a count: the calendar months, the first and last cut to the period.
    const std::vector<VoucherPiece> months = PlanVoucherPieces(from, to, std::nullopt);
    // April to December 2024 is 9 months, and January to June 2025 is 6 more, giving 15 pieces.
    ASSERT_EQ(months.size(), 15u);
    EXPECT_EQ(months.front().Name(), "15 to 30 April 2024");
    // Index 10 counts on from April 2024 (index 0) to February 2025. Because 2025 is not a leap
    // year, its lastDay is 20250228.
    EXPECT_EQ(months[10].Name(), "February 2025");
    EXPECT_EQ(months[10].lastDay, 20250228);
    EXPECT_EQ(months.back().Name(), "1 to 10 June 2025");
    // Without a count, no piece carries a counted value.
    EXPECT_EQ(months.back().counted, std::nullopt);

    // The cases assume a bound of 5000. A day without an entry counts 0. A piece grows day by day
    // until adding the next day would pass the bound. In the second case, 3000 + 2000 fills 1 to
    // 10 February; adding day 11 would make 5001, so day 11 starts a new piece. That piece runs on
    // with a count of 1 until day 29 (5000) would pass the bound, and day 29 then stands alone.
    const struct {
        const char* name;
        VoucherCounts counts;
        std::vector<std::string> pieces;
        std::vector<std::uint64_t> counted;
    } cases[] = {
        {"a month at the bound stays whole", {{20240201, 4000}, {20240229, 1000}},
         {"February 2024"}, {5000}},
        {"over the bound: runs of whole days of at most the bound",
         {{20240201, 3000}, {20240210, 2000}, {20240211, 1}, {20240229, 5000}},
         {"1 to 10 February 2024", "11 to 28 February 2024", "29 February 2024"},
         {5000, 1, 5000}},
        {"a day above the bound alone, never split",
         {{20240203, 7000}, {20240204, 10}},
         {"1 to 2 February 2024", "3 February 2024", "4 to 29 February 2024"}, {0, 7000, 10}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // February 2024 has 29 days, so the whole leap-year month is planned.
        const auto pieces =
            PlanVoucherPieces({1, 2, 2024}, {29, 2, 2024}, c.counts, MaxVouchersPerPiece);
        EXPECT_EQ(Names(pieces), c.pieces);
        std::vector<std::uint64_t> counted;
        // value_or(99) turns a missing count into a number that no case expects, so an uncounted
        // piece fails the comparison.
        for (const VoucherPiece& piece : pieces) counted.push_back(piece.counted.value_or(99));
        EXPECT_EQ(counted, c.counted);
    }
}

// JoinInPieces joins the fixture's masters answer and its three piece answers. The output is a
// single Import Data envelope in which each object appears in its own TALLYMESSAGE.
TEST(AnswerJoiner, OneEnvelopeEachMasterOnceCompanyLastWhateverTheCuts) {
    const std::string wrapper = "<TALLYMESSAGE xmlns:UDF=\"TallyUDF\">";
    // out builds one object as the joiner writes it: wrapped in a TALLYMESSAGE with the UDF
    // namespace and followed by CRLF.
    const auto out = [&](const std::string& object) {
        return wrapper + object + "</TALLYMESSAGE>\r\n";
    };
    // Masters appear in the order they are first seen, and vouchers appear in answer order,
    // including the cancelled and optional ones. Company appears once, at the very end.
    const std::string expected =
        "<ENVELOPE>\r\n<HEADER>\r\n<TALLYREQUEST>Import Data</TALLYREQUEST>\r\n</HEADER>\r\n"
        "<BODY>\r\n<IMPORTDATA>\r\n<REQUESTDESC>\r\n<REPORTNAME>All Masters</REPORTNAME>\r\n"
        "<STATICVARIABLES>\r\n<SVCURRENTCOMPANY>Shri &amp; Co &#8377;</SVCURRENTCOMPANY>\r\n"
        "</STATICVARIABLES>\r\n</REQUESTDESC>\r\n<REQUESTDATA>\r\n" +
        out(Group) + out(Cash) + out(Sales) + out(Voucher("20240405")) +
        out(Voucher("20240430", "<ISCANCELLED>Yes</ISCANCELLED>")) +
        out(Voucher("20240430", "<ISOPTIONAL>Yes</ISOPTIONAL>")) + out(Bank) +
        out(Voucher("20240601")) + out(Company) +
        "</REQUESTDATA>\r\n</IMPORTDATA>\r\n</BODY>\r\n</ENVELOPE>\r\n";

    // One AnswerFacts is recorded per answer: the masters answer and then three pieces.
    std::vector<AnswerFacts> facts;
    EXPECT_EQ(JoinInPieces(1 << 20, &facts), expected);
    ASSERT_EQ(facts.size(), 4u);
    EXPECT_EQ(facts[0].newMasters, 2u);
    EXPECT_EQ(facts[0].vouchers, 0u);
    EXPECT_EQ(facts[1].newMasters, 1u);  // Sales; Group and Cash again are dropped
    // All three April vouchers are written, but only the first counts towards the figure compared
    // with Tally's count.
    EXPECT_EQ(facts[1].vouchers, 3u);
    EXPECT_EQ(facts[1].countable, 1u);   // cancelled and optional ones are not counted by Tally
    EXPECT_EQ(facts[2].vouchers, 0u);
    EXPECT_EQ(facts[3].newMasters, 1u);
    // Every chunk size, from single bytes upward, must produce the identical text.
    for (const std::size_t size : {1, 2, 7, 64, 1000}) {
        SCOPED_TRACE(size);
        EXPECT_EQ(JoinInPieces(size), expected);
    }

    // XmlAnswerCheck parses the joined output and counts 4 vouchers. That figure includes the
    // cancelled and optional ones, unlike countable.
    XmlAnswerCheck check;
    EXPECT_TRUE(check.Feed(expected) && check.Finish()) << check.ErrorReason();
    EXPECT_EQ(check.VoucherCount(), 4u);
}

// Every case opens the April 2024 piece on a fresh joiner, and an answer that joins without a
// throw counts as a test failure. The try block covers both Feed and EndAnswer. A voucher with no
// date is OutsidePiece with day 0. A missing company sets noCompany and leaves otherText empty,
// while any other Tally error carries its message in otherText.
TEST(AnswerJoiner, StopsOnAVoucherOutsideThePieceAnErrorAnswerOrACutAnswer) {
    const struct {
        const char* name;
        std::string answer;
        JoinFailure::Kind kind;
        int day = 0;
        bool noCompany = false;
        std::string tallyText = {};
    } cases[] = {
        {"a day after the piece", Answer(Message(Voucher("20240501"))),
         JoinFailure::Kind::OutsidePiece, 20240501},
        {"a day before it", Answer(Message(Voucher("20240331"))),
         JoinFailure::Kind::OutsidePiece, 20240331},
        {"a voucher without a date", Answer(Message("<VOUCHER><NARRATION/></VOUCHER>")),
         JoinFailure::Kind::OutsidePiece, 0},
        {"the company is not open",
         "<RESPONSE><LINEERROR>Could not find Company 'X'!</LINEERROR></RESPONSE>",
         JoinFailure::Kind::TallyError, 0, true},
        {"another error of Tally's",
         "<RESPONSE>\r\n<ERRORMSG>Unknown Request, cannot be processed</ERRORMSG></RESPONSE>",
         JoinFailure::Kind::TallyError, 0, false, "Unknown Request, cannot be processed"},
        {"no export and no error", "<RESPONSE><STATUS>0</STATUS></RESPONSE>",
         JoinFailure::Kind::Unreadable},
        {"cut off inside a voucher", Answer(Message(Voucher("20240405"))).substr(0, 500),
         JoinFailure::Kind::Unreadable},
        {"misnested", "<ENVELOPE><BODY></IMPORTDATA></ENVELOPE>", JoinFailure::Kind::Unreadable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string joined;
        // The sink collects whatever the joiner writes; these cases only check the failure.
        AnswerJoiner joiner([&joined](std::string_view text) { joined.append(text); });
        joiner.BeginPiece(20240401, 20240430);
        try {
            joiner.Feed(c.answer);
            joiner.EndAnswer();
            ADD_FAILURE() << "joined";
        } catch (const JoinFailure& failure) {
            EXPECT_EQ(failure.kind, c.kind);
            EXPECT_EQ(failure.day, c.day);
            EXPECT_EQ(failure.tallyError.noCompany, c.noCompany);
            EXPECT_EQ(failure.tallyError.otherText, c.tallyText);
        }
    }
}

// PieceLine uses the singular for a count of 1. Thousands inserts commas every three digits from
// the right, and leaves numbers under 1000 without any.
TEST(OwnReportMessages, PieceLinesAndThousands) {
    EXPECT_EQ(PieceLine("April 2024", 1204), "April 2024: 1,204 vouchers");
    EXPECT_EQ(PieceLine("5 April 2024", 1), "5 April 2024: 1 voucher");
    EXPECT_EQ(Thousands(1234567), "1,234,567");
    EXPECT_EQ(Thousands(999), "999");
}

}  // namespace
}  // namespace korvane
