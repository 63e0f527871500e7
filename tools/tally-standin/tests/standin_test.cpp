/*
 * Tests the server in two layers. The first exercises its parts in-process: date parsing, the
 * generated company book and its period counts, the export answer with its quirks, encodings and
 * cleaning, request-body charset decoding, and envelope classification. The second starts the real
 * binary through the server_process helpers and talks to it over loopback. Those tests check that
 * answers follow the request's charset, that each fault mode shapes the answer, that malformed
 * HTTP gets 400 while the server keeps serving, and that a stall holds the connection open.
 */
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "answer_xml.h"
#include "company.h"
#include "export_answer.h"
#include "server_process.h"
#include "tally_date.h"
#include "response_answers.h"
#include "tally_request.h"
#include "text_encoding.h"

namespace korvane::standin {
namespace {

using namespace std::string_literals;

// A null pointer leaves that end of the period unset, which the case with two nulls shows to cover
// the whole book.
Period P(const char* from, const char* to) {
    Period p;
    if (from != nullptr) p.from = ParseTallyDate(from);
    if (to != nullptr) p.to = ParseTallyDate(to);
    return p;
}

// The accepted cases mix the separators "-", "/" and ".", widen a two-digit year ("24" to 2024),
// take full or three-letter month names in any case, trim outer spaces and read compact yyyymmdd.
// Rejections include 29 February 2023, 31 April, day 32, month 13, a missing year, a three-digit
// year, trailing junk, space separators, a two-letter month and an empty string.
TEST(TallyDate, ReadsTheFormsTallyAccepts) {
    const struct {
        const char* text;
        int y, m, d;  // y == 0: not a date
    } cases[] = {
        {"1-4-2024", 2024, 4, 1},        {"01/04/2024", 2024, 4, 1},
        {"1.4.24", 2024, 4, 1},          {"1-Apr-2024", 2024, 4, 1},
        {"31-march-2025", 2025, 3, 31},  {" 31/3/2025 ", 2025, 3, 31},
        {"29-2-2024", 2024, 2, 29},      {"20240401", 2024, 4, 1},
        {"1/4-2024", 2024, 4, 1},        {"29-2-2023", 0, 0, 0},
        {"31-4-2024", 0, 0, 0},          {"32-1-2024", 0, 0, 0},
        {"1-13-2024", 0, 0, 0},          {"1-4", 0, 0, 0},
        {"1-4-202", 0, 0, 0},            {"1-4-2024x", 0, 0, 0},
        {"1 4 2024", 0, 0, 0},           {"1-Ap-2024", 0, 0, 0},
        {"", 0, 0, 0},                   {"20241301", 0, 0, 0},
    };
    for (const auto& c : cases) {
        const auto got = ParseTallyDate(c.text);
        if (c.y == 0) {
            EXPECT_FALSE(got) << c.text;
        } else {
            ASSERT_TRUE(got) << c.text;
            EXPECT_EQ(*got, DaysFromCivil(c.y, c.m, c.d)) << c.text;
        }
    }
    // Days and months are zero-padded in the compact form ("09"), but not in the text form
    // ("1-Apr").
    EXPECT_EQ(DayToYyyymmdd(DaysFromCivil(2025, 3, 9)), "20250309");
    EXPECT_EQ(DayToText(DaysFromCivil(2024, 4, 1)), "1-Apr-2024");
}

// With 25 vouchers over the year 1-4-2024..31-3-2025, the whole year holds all 25 and April holds
// 3, one of them on 1 April and none from 2 to 14 April. A period whose start lies after its end
// counts 0, as do periods wholly outside the year.
TEST(Company, VouchersSpreadOverTheYearAndPeriodsCountThem) {
    const Company c({1, 25, "Demo"});
    const struct {
        const char* from;
        const char* to;
        std::size_t count;
    } cases[] = {
        {nullptr, nullptr, 25},        {"1-4-2024", "31-3-2025", 25}, {"1-4-2024", "30-4-2024", 3},
        {"1-4-2024", "1-4-2024", 1},   {"2-4-2024", "14-4-2024", 0},  {"1-4-2025", nullptr, 0},
        {nullptr, "31-3-2024", 0},     {"1-5-2024", "1-4-2024", 0},   {"1-10-2024", nullptr, 12},
    };
    for (const auto& k : cases) {
        EXPECT_EQ(c.VouchersIn(P(k.from, k.to)), k.count)
            << (k.from ? k.from : "-") << ".." << (k.to ? k.to : "-");
    }
    // Months partition the year: every voucher falls in exactly one, for any size of book.
    for (const std::size_t n : {1u, 7u, 365u, 1000u}) {
        const Company big({3, n, "Demo"});
        std::size_t sum = 0;
        for (int m = 0; m < 12; ++m) {
            const int y = m < 9 ? 2024 : 2025;
            // The index starts at April: m=0 gives month 4 of 2024, m=8 gives 12 of 2024, m=9
            // gives 1 of 2025 and m=11 gives 3 of 2025.
            const int month = (m + 3) % 12 + 1;
            const DayNumber first = DaysFromCivil(y, month, 1);
            // December's next month is January of the following year; the period is inclusive, so
            // it ends one day before the next month starts.
            const DayNumber next = month == 12 ? DaysFromCivil(y + 1, 1, 1)
                                               : DaysFromCivil(y, month + 1, 1);
            sum += big.VouchersIn({first, next - 1});
        }
        EXPECT_EQ(sum, n);
    }
}

TEST(ExportAnswer, CleanedAnswerIsWellFormedInBothEncodingsAndKeepsItsQuirks) {
    // A company name with "&" and an apostrophe checks that the header escapes it ("Shah &amp;
    // Shah&apos;s").
    const Company c({7, 40, "Shah & Shah's Stores"});
    const std::string utf8 = WholeExport(c, P("1-6-2024", "31-12-2024"));
    const std::size_t expected = c.VouchersIn(P("1-6-2024", "31-12-2024"));
    ASSERT_GT(expected, 5u);

    // Tally's quirks are there, and make the raw answer unparseable.
    for (const char* quirk : {"&#4; Primary", "&#4; Not Applicable", "<PARENTSTRUCTURE>\x03",
                              "<UDF:KORVANEBRANCHCODE DESC=\"`KorvaneBranchCode`\">",
                              "Sharma &amp; Sons", "D&apos;Souza", "Shah &amp; Shah&apos;s",
                              "<ALTERID> ", "<BANKALLOCATIONS.LIST>      </BANKALLOCATIONS.LIST>",
                              " <HEADER>\r\n  <TALLYREQUEST>Import Data</TALLYREQUEST>\r\n"}) {
        EXPECT_NE(utf8.find(quirk), std::string::npos) << quirk;
    }
    // The first line break in the answer is CRLF, not a bare LF.
    EXPECT_EQ(utf8.find('\n'), utf8.find("\r\n") + 1);
    // Quirks such as the reference "&#4;" and the raw control byte 0x03 are not allowed in XML
    // 1.0, so a strict parse fails.
    EXPECT_FALSE(Parse(utf8, "UTF-8"));

    const std::string wide = Encode(utf8, AnswerCharset::Utf16Le);
    const std::string narrow = Encode(utf8, AnswerCharset::Ascii);
    // The first code unit is '<' in little-endian order, with no byte-order mark in front.
    ASSERT_EQ(wide.substr(0, 4), "<\0E\0"s);  // no byte-order mark
    for (const unsigned char b : narrow) ASSERT_LT(b, 0x80);
    // Characters outside ASCII come out as "?", as the currency name shows.
    EXPECT_NE(narrow.find("<CURRENCY NAME=\"?\""), std::string::npos);

    // Converting the UTF-16LE bytes back gives the original UTF-8 byte for byte.
    const auto cleaned_wide = Utf16LeToUtf8(wide);
    ASSERT_TRUE(cleaned_wide);
    EXPECT_EQ(*cleaned_wide, utf8);
    // The client decodes first and cleans the decoded text.
    for (const auto& [bytes, encoding] :
         {std::pair{Encode(Cleaned(utf8), AnswerCharset::Utf16Le), "UTF-16LE"},
          std::pair{Cleaned(narrow), "US-ASCII"}}) {
        SCOPED_TRACE(encoding);
        const Doc doc = Parse(std::string_view(bytes), encoding);
        ASSERT_TRUE(doc);
        EXPECT_EQ(XPathTexts(doc.get(), "//VOUCHER").size(), expected);
        EXPECT_EQ(XPathTexts(doc.get(), "/ENVELOPE/BODY/IMPORTDATA/REQUESTDESC/REPORTNAME"),
                  std::vector<std::string>{"All Masters"});
        for (const char* kind : {"CURRENCY", "GROUP", "LEDGER", "STOCKITEM", "UNIT", "GODOWN",
                                 "VOUCHERTYPE", "COSTCENTRE"}) {
            // Each master kind must appear at least once with both the NAME and RESERVEDNAME
            // attributes.
            const std::string path = "//TALLYMESSAGE/"s + kind + "[@NAME and @RESERVEDNAME]";
            EXPECT_FALSE(XPathTexts(doc.get(), path.c_str()).empty()) << kind;
        }
        // Dates in yyyymmdd form sort as strings in date order, so string comparison checks that
        // each voucher lies inside the requested period.
        for (const std::string& d : XPathTexts(doc.get(), "//VOUCHER/DATE")) {
            EXPECT_GE(d, "20240601");
            EXPECT_LE(d, "20241231");
        }
    }
    // Names outside Windows-1252 and inside it survive in UTF-16 only.
    const Doc doc = Parse(Cleaned(utf8), "UTF-8");
    ASSERT_TRUE(doc);
    const auto ledgers = XPathTexts(doc.get(), "//LEDGER/@NAME");
    for (const char* name : {"Petty Cash \u20B9", "Caf\u00E9 Mumbai Pvt Ltd",
                             "\u0930\u093E\u092E \u091F\u094D\u0930\u0947\u0921\u0930\u094D\u0938"}) {
        EXPECT_NE(std::find(ledgers.begin(), ledgers.end(), name), ledgers.end()) << name;
    }
    // So do narrations with the rupee sign, Hindi words and a character beyond the BMP.
    const auto narrations = XPathTexts(doc.get(), "//VOUCHER/NARRATION");
    EXPECT_EQ(narrations.size(), expected);
    for (const char* part :
         {"\u20B9 incl. GST", "\u092E\u093E\u0932 \u0916\u0930\u0940\u0926", "\U0001F64F"}) {
        EXPECT_TRUE(std::any_of(narrations.begin(), narrations.end(), [part](const std::string& n) {
            return n.find(part) != std::string::npos;
        })) << part;
    }
}

TEST(ExportAnswer, VouchersBalanceWithDebitsNegative) {
    const Company c({5, 60, "Demo"});
    // An empty period exports the whole book, so all 60 vouchers appear.
    const Doc doc = Parse(Cleaned(WholeExport(c, {})), "UTF-8");
    ASSERT_TRUE(doc);
    std::unique_ptr<xmlXPathContext, decltype(&xmlXPathFreeContext)> ctx(
        xmlXPathNewContext(doc.get()), xmlXPathFreeContext);
    std::unique_ptr<xmlXPathObject, decltype(&xmlXPathFreeObject)> vouchers(
        xmlXPathEvalExpression(BAD_CAST "//VOUCHER", ctx.get()), xmlXPathFreeObject);
    ASSERT_EQ(vouchers->nodesetval->nodeNr, 60);
    for (int i = 0; i < vouchers->nodesetval->nodeNr; ++i) {
        xmlNode* v = vouchers->nodesetval->nodeTab[i];
        // All entry amounts of one voucher sum to zero, within 0.001 to absorb floating rounding.
        const double total = XPathNumber(doc.get(), v,
                                         "sum(LEDGERENTRIES.LIST/AMOUNT | ALLLEDGERENTRIES.LIST/AMOUNT"
                                         " | ALLINVENTORYENTRIES.LIST/AMOUNT)");
        EXPECT_NEAR(total, 0.0, 0.001) << "voucher " << i;
        // Every debit (ISDEEMEDPOSITIVE Yes) carries a negative amount, every credit a positive one.
        EXPECT_EQ(XPathNumber(doc.get(), v,
                              "count(.//*[ISDEEMEDPOSITIVE='Yes' and number(AMOUNT) >= 0] |"
                              " .//*[ISDEEMEDPOSITIVE='No' and number(AMOUNT) <= 0])"),
                  0.0)
            << "voucher " << i;
    }
}

TEST(ExportAnswer, StreamedPiecesMatchTheWholeAndDependOnTheSeed) {
    const Company c({9, 30, "Demo"});
    const std::string whole = WholeExport(c, P("1-7-2024", "31-1-2025"));
    ExportStream stream(c, P("1-7-2024", "31-1-2025"));
    std::string pieces;
    std::size_t calls = 0;
    while (stream.Next(pieces, 100)) ++calls;
    EXPECT_TRUE(pieces == whole);
    // More than ten calls shows the answer really comes in several pieces rather than one.
    EXPECT_GT(calls, 10u);
    // The same arguments give byte-identical output, and changing only the first one changes it.
    EXPECT_TRUE(WholeExport(Company({9, 30, "Demo"}), {}) == WholeExport(c, {}));
    EXPECT_FALSE(WholeExport(Company({10, 30, "Demo"}), {}) == WholeExport(c, {}));
    // The malformed fault leaves a bare ampersand that no cleaning repairs.
    EXPECT_FALSE(Parse(Cleaned(WholeExport(c, {}, {true})), "UTF-8"));
}

// A utf-16 label always yields a UTF-16LE answer, even when the body fails to decode; every other
// label, or none, yields an ASCII answer. A leading FF FE mark is dropped. An odd length, a lone
// high surrogate (0xD800) or a big-endian mark rejects the body. Latin-1 bytes are widened, so
// 0xE9 becomes é.
TEST(RequestBody, ReadUnderItsDeclaredCharset) {
    const std::string text = "<ENVELOPE>\u20B9 caf\u00E9</ENVELOPE>";
    const std::string wide = Encode(text, AnswerCharset::Utf16Le);
    const struct {
        const char* name;
        const char* content_type;
        std::string body;
        AnswerCharset answer;
        std::optional<std::string> decoded;  // nothing: the body does not match its charset
    } cases[] = {
        {"utf-16", "text/xml;charset=utf-16", wide, AnswerCharset::Utf16Le, text},
        {"utf-16 with BOM, quoted label", "text/xml; charset=\"UTF-16\"", "\xFF\xFE"s + wide,
         AnswerCharset::Utf16Le, text},
        {"utf-16 of odd length", "text/xml;charset=utf-16", wide + "x", AnswerCharset::Utf16Le, {}},
        {"utf-16 unpaired surrogate", "text/xml;charset=utf-16", "\x00\xD8<\x00"s,
         AnswerCharset::Utf16Le, {}},
        {"utf-16 big-endian BOM", "text/xml;charset=utf-16", "\xFE\xFF\x00<"s,
         AnswerCharset::Utf16Le, {}},
        {"utf-8", "text/xml; charset=utf-8", text, AnswerCharset::Ascii, text},
        {"undeclared", "", text, AnswerCharset::Ascii, text},
        {"utf-16 body declared utf-8", "text/xml; charset=utf-8", wide, AnswerCharset::Ascii, {}},
        {"undeclared invalid utf-8", "text/xml", "<A>\xE9</A>", AnswerCharset::Ascii, {}},
        {"latin-1", "text/xml; charset=ISO-8859-1", "<A>caf\xE9</A>", AnswerCharset::Ascii,
         "<A>caf\u00E9</A>"},
    };
    for (const auto& c : cases) {
        const DecodedBody got = DecodeRequestBody(c.content_type, c.body);
        // ok must be false exactly when the expected decoding is empty.
        EXPECT_EQ(got.ok, c.decoded.has_value()) << c.name;
        EXPECT_EQ(got.answer, c.answer) << c.name;
        if (c.decoded) {
            EXPECT_EQ(got.text, *c.decoded) << c.name;
        }
    }
}

// An import probe with an empty TALLYMESSAGE counts zero objects. The dates of a TallyToTally
// export are kept verbatim, including the trailing space, with entities resolved ("a&amp;b"
// becomes "a&b"). Any other report name is UnknownReport, and its error answer escapes the
// apostrophes.
TEST(RequestBody, EnvelopesAreSortedLikeTallyDoes) {
    const std::string probe =
        "<ENVELOPE><HEADER><TALLYREQUEST>Import Data</TALLYREQUEST></HEADER><BODY><IMPORTDATA>"
        "<REQUESTDESC><REPORTNAME>All Masters</REPORTNAME></REQUESTDESC><REQUESTDATA>"
        "<TALLYMESSAGE xmlns:UDF=\"TallyUDF\"></TALLYMESSAGE></REQUESTDATA></IMPORTDATA></BODY>"
        "</ENVELOPE>";
    const auto exportOf = [](const std::string& report) {
        return "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<ENVELOPE><HEADER><TALLYREQUEST>"
               "Export Data</TALLYREQUEST></HEADER><BODY><EXPORTDATA><REQUESTDESC>"
               "<STATICVARIABLES><SVEXPORTFORMAT>$$SysName:XML</SVEXPORTFORMAT><SVVOUCHERTYPE/>"
               "<SVFROMDATE>1-4-2024 </SVFROMDATE><SVTODATE>a&amp;b</SVTODATE></STATICVARIABLES>"
               "<REPORTNAME>" + report + "</REPORTNAME></REQUESTDESC></EXPORTDATA></BODY></ENVELOPE>";
    };
    Envelope e = ReadEnvelope(probe);
    EXPECT_EQ(e.kind, RequestKind::Import);
    EXPECT_EQ(e.import_objects, 0u);

    e = ReadEnvelope(exportOf("TallyToTally"));
    EXPECT_EQ(e.kind, RequestKind::Export);
    EXPECT_EQ(e.from, "1-4-2024 ");
    EXPECT_EQ(e.to, "a&b");

    e = ReadEnvelope(exportOf("Balance Sheet"));
    EXPECT_EQ(e.kind, RequestKind::UnknownReport);
    EXPECT_EQ(NoReportAnswer(e.report),
              "<RESPONSE>\r\n <LINEERROR>Could not find Report &apos;Balance Sheet&apos;!"
              "</LINEERROR>\r\n</RESPONSE>\r\n");

    // Unknown covers an empty body, an unclosed envelope, a request kind outside ENVELOPE/HEADER,
    // and a kind that is neither import nor export.
    for (const std::string bad : {"", "<ENVELOPE>", "<A><TALLYREQUEST>Export Data</TALLYREQUEST></A>",
                                  "<ENVELOPE><HEADER><TALLYREQUEST>Print</TALLYREQUEST></HEADER></ENVELOPE>"}) {
        EXPECT_EQ(ReadEnvelope(bad).kind, RequestKind::Unknown) << bad;
    }
}

// ---- The running server, over loopback ----

const std::string kExport =
    "<ENVELOPE><HEADER><TALLYREQUEST>Export Data</TALLYREQUEST></HEADER><BODY><EXPORTDATA>"
    "<REQUESTDESC><STATICVARIABLES><SVFROMDATE>1-4-2024</SVFROMDATE><SVTODATE>30.04.2024"
    "</SVTODATE></STATICVARIABLES><REPORTNAME>TallyToTally</REPORTNAME></REQUESTDESC>"
    "</EXPORTDATA></BODY></ENVELOPE>";

TEST(StandinServer, AnswersInTheEncodingOfTheRequest) {
    // The expected answer below is built locally with the same seed, voucher count and company
    // name as the server, so the bytes can be compared exactly.
    Server s({"--seed", "4", "--vouchers", "25"});
    ASSERT_GT(s.port(), 0) << s.banner();

    Reply r = Exchange(s.port(), "GET / HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_TRUE(r.complete);
    EXPECT_EQ(r.body, "<RESPONSE>TallyPrime Server is Running</RESPONSE>");

    const std::string expected = WholeExport(Company({4, 25, "Korvane Demo Traders"}),
                                             P("1-4-2024", "30-4-2024"));
    // A utf-16 request gets a UTF-16LE answer labelled utf-16, while a utf-8 request gets an
    // ASCII-encoded answer.
    r = Exchange(s.port(), Post("text/xml;charset=utf-16", Encode(kExport, AnswerCharset::Utf16Le)));
    EXPECT_TRUE(r.complete);
    EXPECT_NE(r.head.find("HTTP/1.1 200 OK\r\n"), std::string::npos);
    EXPECT_NE(r.head.find("Content-Type: text/xml; charset=utf-16\r\n"), std::string::npos);
    // Compared as a truth value: a difference of a megabyte would flood the log.
    EXPECT_TRUE(r.body == Encode(expected, AnswerCharset::Utf16Le)) << r.body.size();

    r = Exchange(s.port(), Post("text/xml; charset=utf-8", kExport));
    EXPECT_TRUE(r.complete);
    EXPECT_TRUE(r.body == Encode(expected, AnswerCharset::Ascii)) << r.body.size();

    // A body that does not match its declared charset, and one that is no envelope.
    for (const auto& [type, body] :
         {std::pair{"text/xml;charset=utf-16"s, kExport + "x"},
          std::pair{"text/xml;charset=utf-8"s, Encode(kExport, AnswerCharset::Utf16Le)},
          std::pair{""s, "hello"s}}) {
        r = Exchange(s.port(), Post(type, body));
        const AnswerCharset cs =
            type.find("utf-16") != std::string::npos ? AnswerCharset::Utf16Le : AnswerCharset::Ascii;
        EXPECT_EQ(r.body, Encode("<RESPONSE>Unknown Request, cannot be processed</RESPONSE>", cs))
            << type;
    }
    EXPECT_EQ(s.Stop(), 0);
}

// Each fault mode gets a fresh server. The import probe still answers normally, except under
// no-company and http-500; only the export answer shows the fault.
TEST(StandinServer, FaultModes) {
    const std::string probe =
        "<ENVELOPE><HEADER><TALLYREQUEST>Import Data</TALLYREQUEST></HEADER><BODY><IMPORTDATA>"
        "<REQUESTDESC><REPORTNAME>All Masters</REPORTNAME></REQUESTDESC><REQUESTDATA>"
        "<TALLYMESSAGE xmlns:UDF=\"TallyUDF\"></TALLYMESSAGE></REQUESTDATA></IMPORTDATA></BODY>"
        "</ENVELOPE>";
    const struct {
        const char* fault;
        const char* probe_has;   // in the probe's answer
        const char* export_has;  // in the export's answer; "" for an empty body
        bool export_complete;
        const char* status;
    } cases[] = {
        {"no-company", "<LINEERROR ID=\"1\">Could not find Company ''</LINEERROR>",
         "<LINEERROR ID=\"1\">Could not find Company ''</LINEERROR>", true, "200"},
        {"no-addon", "<CREATED>0</CREATED>",
         "<LINEERROR>Could not find Report &apos;TallyToTally&apos;!</LINEERROR>", true, "200"},
        {"empty", "<CREATED>0</CREATED>", "", true, "200"},
        {"malformed", "<CREATED>0</CREATED>", "<LEDGER NAME=\"Sharma & Sons\"", true, "200"},
        {"http-500", "<html>", "<html>", true, "500"},
        {"reset", "<CREATED>0</CREATED>", "<ENVELOPE>", false, "200"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        Server s({"--fault", c.fault});
        // The probe goes first and must succeed, so a fault that broke every request would be
        // caught before the export is checked.
        Reply r = Exchange(s.port(), Post("", probe));
        EXPECT_TRUE(r.complete);
        EXPECT_NE(r.body.find(c.probe_has), std::string::npos) << r.body;
        r = Exchange(s.port(), Post("", kExport));
        EXPECT_EQ(r.complete, c.export_complete);
        // The first 12 characters cover "HTTP/1.1 " and the three-digit status code.
        EXPECT_EQ(r.head.substr(0, 12), "HTTP/1.1 "s + c.status);
        // An empty export_has means the export body must be empty.
        if (*c.export_has == '\0') {
            EXPECT_TRUE(r.body.empty());
        } else {
            EXPECT_NE(r.body.find(c.export_has), std::string::npos) << r.body.substr(0, 300);
        }
        if (std::string_view(c.fault) == "no-addon" || std::string_view(c.fault) == "no-company") {
            EXPECT_EQ(r.body.find("<ENVELOPE>"), std::string::npos);
        }
        // Under reset the server sends part of the answer, more than 4000 bytes, then resets the
        // connection, so the Reply is incomplete with reset set.
        if (std::string_view(c.fault) == "reset") {
            EXPECT_TRUE(r.reset);
            EXPECT_GT(r.body.size(), 4000u);
        }
        EXPECT_EQ(s.Stop(), 0);
    }
}

// Requests that are not HTTP, or too large, get 400 and the server serves on.
TEST(StandinServer, BadRequestsGetStatus400AndTheServerServesOn) {
    Server s({});
    ASSERT_GT(s.port(), 0) << s.banner();
    // In order: a Content-Length that overflows, one with non-digit characters, one too large, a
    // chunk size that is not hex, a header line with no colon, and a start line that is not HTTP.
    const std::string bad[] = {
        "POST / HTTP/1.1\r\nContent-Length: 99999999999999999999999\r\n\r\n",
        "POST / HTTP/1.1\r\nContent-Length: 12x\r\n\r\n",
        "POST / HTTP/1.1\r\nContent-Length: 999999999\r\n\r\n",
        "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n",
        "POST / HTTP/1.1\r\nno colon here\r\n\r\n",
        "HELLO\r\n\r\n",
    };
    for (const std::string& request : bad) {
        SCOPED_TRACE(request);
        const Reply r = Exchange(s.port(), request);
        EXPECT_EQ(r.head.substr(0, 12), "HTTP/1.1 400");
        // After each bad request, a plain GET without a Host field must still get a complete
        // answer, showing that the server kept running.
        const Reply after = Exchange(s.port(), "GET / HTTP/1.1\r\n\r\n");
        EXPECT_TRUE(after.complete);
        EXPECT_EQ(after.body, "<RESPONSE>TallyPrime Server is Running</RESPONSE>");
    }
    EXPECT_EQ(s.Stop(), 0);
}

// A stalled answer holds the connection until the client leaves; the server then serves on.
TEST(StandinServer, StallHoldsTheConnectionWithoutSending) {
    Server s({"--fault", "stall"});
    // A missing result would mean the server closed the connection; the stall instead sends part
    // of the answer and then holds the connection silently.
    const std::optional<std::string> got = SendAndReadUntilQuiet(s.port(), Post("", kExport));
    ASSERT_TRUE(got) << "the server closed a stalled connection";
    EXPECT_GT(got->size(), 4000u);
    // Once the client has closed the stalled connection, a new request is served in full.
    const Reply r = Exchange(s.port(), "GET / HTTP/1.1\r\n\r\n");
    EXPECT_TRUE(r.complete);
    EXPECT_EQ(s.Stop(), 0);
}

}  // namespace
}  // namespace korvane::standin
