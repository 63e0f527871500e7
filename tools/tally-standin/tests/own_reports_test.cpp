// Tally's own reports as the stand-in answers them: the masters' report, the Day Book, the
// voucher count per date and the open companies, with their faults.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "answer_xml.h"
#include "collection_answers.h"
#include "company.h"
#include "day_book_answer.h"
#include "export_answer.h"
#include "server_process.h"
#include "tally_request.h"
#include "text_encoding.h"

namespace korvane::standin {
namespace {

using namespace std::string_literals;
namespace fs = std::filesystem;

// The requests exactly as the engine sends them (before UTF-16 encoding).
std::string StaticRequest(const std::string& report, const std::string& variables) {
    // variables is spliced in as given after SVEXPORTFORMAT, so callers pass ready-made XML
    // elements.
    return "<ENVELOPE><HEADER><TALLYREQUEST>Export Data</TALLYREQUEST></HEADER><BODY><EXPORTDATA>"
           "<REQUESTDESC><REPORTNAME>" + report + "</REPORTNAME><STATICVARIABLES>"
           "<SVEXPORTFORMAT>$$SysName:XML</SVEXPORTFORMAT>" + variables +
           "</STATICVARIABLES></REQUESTDESC></EXPORTDATA></BODY></ENVELOPE>";
}

std::string Dates(const std::string& from, const std::string& to) {
    // An empty from drops both dates, even when to is set. That is how DayBookRequest() asks
    // without a period.
    if (from.empty()) return "";
    return "<SVFROMDATE TYPE=\"Date\">" + from + "</SVFROMDATE><SVTODATE TYPE=\"Date\">" + to +
           "</SVTODATE>";
}

std::string MastersRequest() {
    return StaticRequest("List of Accounts", "<ACCOUNTTYPE>All Masters</ACCOUNTTYPE>");
}

// No `from`: a Day Book without a period.
std::string DayBookRequest(const std::string& from = "", const std::string& to = "") {
    // The company is fixed here. RequestsAreRecognised reads it back, with both dates, from the
    // envelope.
    return StaticRequest("Day Book", Dates(from, to) + "<EXPLODEFLAG>Yes</EXPLODEFLAG>"
                                     "<SVCURRENTCOMPANY>Korvane Demo Traders</SVCURRENTCOMPANY>");
}

std::string CollectionRequest(const std::string& id, const std::string& variables,
                              const std::string& definition) {
    // The collection id goes both into HEADER/ID and into the COLLECTION's NAME, with its TDL
    // definition inlined in the request.
    return "<ENVELOPE><HEADER><VERSION>1</VERSION><TALLYREQUEST>Export</TALLYREQUEST><TYPE>"
           "Collection</TYPE><ID>" + id + "</ID></HEADER><BODY><DESC><STATICVARIABLES>"
           "<SVEXPORTFORMAT>$$SysName:XML</SVEXPORTFORMAT>" + variables +
           "</STATICVARIABLES><TDL><TDLMESSAGE><COLLECTION NAME=\"" + id +
           "\" ISINITIALIZE=\"Yes\">" + definition +
           "</COLLECTION></TDLMESSAGE></TDL></DESC></BODY></ENVELOPE>";
}

std::string CountRequest(const std::string& from, const std::string& to) {
    // The FILTER is what makes the answer leave out cancelled and optional vouchers, as
    // VoucherCountPerDateLeavesOutCancelledAndOptionalVouchers checks.
    return CollectionRequest("KorvaneVoucherDateCount", Dates(from, to),
                             "<TYPE>Voucher</TYPE><BY>Date : $Date</BY><AGGRCOMPUTE>Count : SUM : "
                             "$$Number:1</AGGRCOMPUTE><FILTER>IsNonOptionalCancelledVchs</FILTER>"
                             "<FETCH>Date, Count</FETCH>");
}

std::string CompaniesRequest() {
    return CollectionRequest("KorvaneOpenCompanies", "",
                             "<TYPE>Company</TYPE><NATIVEMETHOD>Name</NATIVEMETHOD>"
                             "<NATIVEMETHOD>GUID</NATIVEMETHOD>");
}

// Asks for TallyToTally with no company or period. It is recognised as Export, and under the
// no-addon fault it is refused with a LINEERROR.
const std::string kTallyToTally =
    "<ENVELOPE><HEADER><TALLYREQUEST>Export Data</TALLYREQUEST></HEADER><BODY><EXPORTDATA>"
    "<REQUESTDESC><REPORTNAME>TallyToTally</REPORTNAME></REQUESTDESC></EXPORTDATA></BODY>"
    "</ENVELOPE>";

// Both ends go through ParseTallyDate, so "20240401", "1-4-2024" and "30-Apr-2024" give the same
// days, as the DayBookPeriodAndItsFaults cases show.
Period Days(const char* from, const char* to) { return {ParseTallyDate(from), ParseTallyDate(to)}; }

// The request in UTF-16, as the engine sends it; the answer back in UTF-8.
Reply Ask(int port, const std::string& request) {
    Reply r =
        Exchange(port, Post("text/xml;charset=utf-16", Encode(request, AnswerCharset::Utf16Le)));
    // A body that is not valid UTF-16LE becomes the text "not UTF-16", so the substring checks
    // fail visibly. An incomplete reply keeps its raw bytes.
    if (r.complete) r.body = Utf16LeToUtf8(r.body).value_or("not UTF-16");
    return r;
}

TEST(OwnReports, RequestsAreRecognised) {
    const struct {
        std::string request;
        RequestKind kind;
    } cases[] = {
        {MastersRequest(), RequestKind::MastersReport},
        {StaticRequest(" list of ACCOUNTS ", "<ACCOUNTTYPE>All Masters</ACCOUNTTYPE>"
                                             "<SVCURRENTCOMPANY>X</SVCURRENTCOMPANY>"),
         RequestKind::MastersReport},
        // TallyPrime's newer form names the report in HEADER/ID.
        {"<ENVELOPE><HEADER><VERSION>1</VERSION><TALLYREQUEST>Export</TALLYREQUEST><TYPE>Data"
         "</TYPE><ID>List of Accounts</ID></HEADER><BODY><DESC></DESC></BODY></ENVELOPE>",
         RequestKind::MastersReport},
        {DayBookRequest("20240401", "20240430"), RequestKind::DayBook},
        {StaticRequest("Day Book ", ""), RequestKind::DayBook},
        {CountRequest("20240401", "20250531"), RequestKind::VoucherDateCount},
        {CompaniesRequest(), RequestKind::OpenCompanies},
        {CollectionRequest("List of Ledgers", "", "<TYPE>Ledger</TYPE>"),
         RequestKind::UnknownCollection},
        {StaticRequest("Voucher Register", ""), RequestKind::UnknownReport},
        {kTallyToTally, RequestKind::Export},
    };
    // Recognition ignores letter case and surrounding spaces in the report name, as in " list of
    // ACCOUNTS " and "Day Book ". An unknown collection id is UnknownCollection and an unknown
    // report is UnknownReport.
    for (const auto& c : cases) {
        EXPECT_EQ(ReadEnvelope(c.request).kind, c.kind) << c.request;
    }
    const Envelope day_book = ReadEnvelope(DayBookRequest("20240401", "20240430"));
    EXPECT_EQ(day_book.from, "20240401");
    EXPECT_EQ(day_book.to, "20240430");
    EXPECT_EQ(day_book.company, "Korvane Demo Traders");
    EXPECT_EQ(ReadEnvelope(CountRequest("20240401", "20250531")).to, "20250531");
}

// The masters of one voucher's message, as (element, NAME) pairs.
using MasterSet = std::set<std::pair<std::string, std::string>>;

// What a voucher needs, found from the voucher and the masters' report alone: its type, its
// ledgers and their groups up the chain, its stock items and their units, its godowns and their
// parents, its cost centres, and the currency.
MasterSet NeededBy(xmlDoc* day_book, xmlNode* voucher, xmlDoc* masters) {
    // Every voucher's message needs the rupee currency master, whatever the voucher holds.
    MasterSet need{{"CURRENCY", "\u20B9"}};
    // Returns the first `child` text of the master of that type and name in the masters' report.
    // An unknown master gives an empty string, which also ends a chain.
    const auto parent_of = [masters](const std::string& type, const std::string& name,
                                     const char* child) {
        const std::string path = "//" + type + "[@NAME=\"" + name + "\"]/" + child;
        const auto found = XPathTexts(masters, path.c_str());
        return found.empty() ? std::string() : found.front();
    };
    // Walks up PARENT links, inserting each name, until it reaches an empty name or " Primary".
    // For example, a ledger under Sundry Debtors adds GROUP Sundry Debtors, then that group's own
    // parent, and so on.
    const auto chain = [&](const std::string& type, std::string name) {
        // Primary parents read " Primary" once the cleaner has taken "&#4;" away.
        while (!name.empty() && name != " Primary") {
            need.insert({type, name});
            name = parent_of(type, name, "PARENT");
        }
    };
    for (const auto& vt : XPathTexts(day_book, "VOUCHERTYPENAME", voucher)) {
        need.insert({"VOUCHERTYPE", vt});
    }
    // The union covers the party and every ledger in entries and allocations at any depth. Repeats
    // collapse in the set.
    for (const auto& l : XPathTexts(day_book, ".//LEDGERNAME | PARTYLEDGERNAME", voucher)) {
        need.insert({"LEDGER", l});
        chain("GROUP", parent_of("LEDGER", l, "PARENT"));
    }
    for (const auto& item : XPathTexts(day_book, ".//STOCKITEMNAME", voucher)) {
        need.insert({"STOCKITEM", item});
        // A stock item brings its base unit, read from BASEUNITS in the masters' report.
        need.insert({"UNIT", parent_of("STOCKITEM", item, "BASEUNITS")});
    }
    // Godowns chain through their own PARENT in the same way groups do.
    for (const auto& g : XPathTexts(day_book, ".//GODOWNNAME", voucher)) chain("GODOWN", g);
    for (const auto& cc : XPathTexts(day_book, ".//COSTCENTREALLOCATIONS.LIST/NAME", voucher)) {
        need.insert({"COSTCENTRE", cc});
    }
    return need;
}

TEST(OwnReports, DayBookHoldsEachVoucherWithTheMastersItNeedsCopiedFromTheMastersReport) {
    const Company c({7, 120, "Shah & Shah's Stores"});
    const std::string masters = WholeAnswer(MastersAnswer(c));
    // The masters' report is the add-on's answer without vouchers, byte for byte.
    EXPECT_TRUE(masters == WholeExport(c, Days("1-1-2030", "1-1-2030")));

    const Period april = Days("20240401", "20240430");
    const auto vouchers = DayBookVouchers(c, april, DayBookPeriod::Asked);
    const std::string day_book = WholeAnswer(DayBookStream(c, vouchers));
    DayBookStream pieces(c, vouchers);
    std::string streamed;
    // Streamed in small pieces, the Day Book must equal the whole answer byte for byte.
    while (pieces.Next(streamed, 100)) {
    }
    EXPECT_TRUE(streamed == day_book);

    // Every element of a voucher's message but the voucher itself is a master copied byte for
    // byte from the masters' report (the engine drops repeats by type and name).
    const std::string open = "    <TALLYMESSAGE xmlns:UDF=\"TallyUDF\">\r\n";
    const std::string close = "    </TALLYMESSAGE>\r\n";
    std::size_t messages = 0;
    for (std::size_t at = day_book.find(open); at != std::string::npos;
         at = day_book.find(open, at + 1)) {
        const std::size_t begin = at + open.size();
        const std::string body = day_book.substr(begin, day_book.find(close, begin) - begin);
        // The message holding the COMPANY block is not a voucher's, so it is neither counted nor
        // checked.
        if (body.starts_with("     <COMPANY>")) continue;
        ++messages;
        std::size_t start = 0;
        while (true) {
            // Elements of a message start at CRLF plus five spaces. The pattern is 8 characters
            // long, so body[next + 8] is the character after "<", and a "/" there marks a closing
            // tag that the search skips.
            std::size_t next = body.find("\r\n     <", start);
            while (next != std::string::npos && body[next + 8] == '/') {
                next = body.find("\r\n     <", next + 1);
            }
            // next + 2 keeps the element's leading CRLF out and its trailing CRLF in, so the
            // element is compared as it appears in the masters' report.
            const std::size_t end = next == std::string::npos ? body.size() : next + 2;
            const std::string element = body.substr(start, end - start);
            // The voucher must be the last element, and everything before it must be a master.
            if (element.starts_with("     <VOUCHER ")) {
                EXPECT_EQ(next, std::string::npos) << "the voucher ends its message";
                break;
            }
            // Each master's text, CRLFs included, must appear verbatim somewhere in the masters'
            // report.
            EXPECT_NE(masters.find(element), std::string::npos) << element.substr(0, 80);
            ASSERT_NE(next, std::string::npos) << "a message without a voucher";
            start = next + 2;
        }
    }
    // April holds exactly this many vouchers, one message each.
    EXPECT_EQ(messages, c.VouchersIn(april));

    // Both answers go through Cleaned, as the client does, before libxml2 sees them.
    const Doc report = Parse(Cleaned(masters), "UTF-8");
    const Doc doc = Parse(Cleaned(day_book), "UTF-8");
    ASSERT_TRUE(report && doc);
    EXPECT_EQ(XPathTexts(doc.get(), "/ENVELOPE/BODY/IMPORTDATA/REQUESTDESC/REPORTNAME"),
              std::vector<std::string>{"All Masters"});
    EXPECT_EQ(XPathTexts(doc.get(), "//SVCURRENTCOMPANY"),
              std::vector<std::string>{"Shah & Shah's Stores"});
    const auto voucher_messages = XPathNodes(doc.get(), "//TALLYMESSAGE[VOUCHER]");
    ASSERT_EQ(voucher_messages.size(), c.VouchersIn(april));
    for (xmlNode* message : voucher_messages) {
        xmlNode* voucher = XPathNodes(doc.get(), "VOUCHER", message).front();
        const std::string date = XPathTexts(doc.get(), "DATE", voucher).front();
        SCOPED_TRACE(date);
        // YYYYMMDD dates order correctly as strings, so the range check needs no date parsing.
        EXPECT_GE(date, "20240401");
        EXPECT_LE(date, "20240430");
        for (const char* id : {"@REMOTEID", "GUID"}) {
            // Both the REMOTEID attribute and the GUID element must start with the company's GUID.
            EXPECT_TRUE(XPathTexts(doc.get(), id, voucher).front().starts_with(c.names().guid));
        }
        MasterSet held;
        std::size_t count = 0;
        for (xmlNode* m : XPathNodes(doc.get(), "*[not(self::VOUCHER)]", message)) {
            held.insert({reinterpret_cast<const char*>(m->name),
                         XPathTexts(doc.get(), "@NAME", m).front()});
            ++count;
        }
        // The set size equals the element count only when no (element, NAME) pair repeats.
        EXPECT_EQ(count, held.size()) << "a master twice in one message";
        // The masters in the message must be exactly those NeededBy derives, no more and no fewer.
        EXPECT_EQ(held, NeededBy(doc.get(), voucher, report.get()));
    }
    // The COMPANY block closes the answer and names the company by its GUID.
    const auto last = XPathNodes(doc.get(), "//REQUESTDATA/TALLYMESSAGE[last()]/COMPANY/"
                                            "REMOTECMPINFO.LIST[@MERGE='Yes']");
    ASSERT_EQ(last.size(), 1u);
    EXPECT_EQ(XPathTexts(doc.get(), "NAME", last.front()), std::vector{c.names().guid});
    EXPECT_EQ(XPathTexts(doc.get(), "REMOTECMPNAME", last.front()),
              std::vector<std::string>{"Shah & Shah's Stores"});
    EXPECT_EQ(XPathTexts(doc.get(), "//COMPANY").size(), 1u);
}

// Voucher i of the 25 of the default books falls on day floor(i * 365 / 25) of the year: the
// last one, the books' "today", on 17 March 2025.
TEST(OwnReports, DayBookPeriodAndItsFaults) {
    // With 25 vouchers, floor(i * 365 / 25) is floor(i * 14.6). So i = 0, 1, 2 fall 0, 14 and 29
    // days after 20240401, giving 1, 15 and 30 April. The last, i = 24, falls 350 days on, giving
    // 20250317.
    const Company c({1, 25, "Demo"});
    const struct {
        const char* name;
        Period asked;
        DayBookPeriod how;
        std::vector<std::string> dates;
    } cases[] = {
        {"April", Days("20240401", "20240430"), DayBookPeriod::Asked,
         {"20240401", "20240415", "20240430"}},
        {"April in Tally's other form", Days("1-4-2024", "30-Apr-2024"), DayBookPeriod::Asked,
         {"20240401", "20240415", "20240430"}},
        {"no period: today", {}, DayBookPeriod::Asked, {"20250317"}},
        {"a year without vouchers", Days("20230401", "20240331"), DayBookPeriod::Asked, {}},
        {"period-ignored", Days("20240401", "20240430"), DayBookPeriod::Everything,
         std::vector<std::string>(25)},
        {"today-only", Days("20240401", "20240430"), DayBookPeriod::Today, {"20250317"}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        const std::string answer =
            WholeAnswer(DayBookStream(c, DayBookVouchers(c, k.asked, k.how)));
        if (k.dates.empty()) {
            // With no vouchers, the answer is a bare envelope, not an error or an empty body.
            EXPECT_EQ(answer, "<ENVELOPE>\r\n</ENVELOPE>\r\n");
            continue;
        }
        const Doc doc = Parse(Cleaned(answer), "UTF-8");
        ASSERT_TRUE(doc);
        const auto dates = XPathTexts(doc.get(), "//VOUCHER/DATE");
        // An entry of empty strings means only the count and the order of dates are checked, as
        // for period-ignored's 25 vouchers.
        if (k.dates.front().empty()) {
            EXPECT_EQ(dates.size(), k.dates.size());
            EXPECT_TRUE(std::is_sorted(dates.begin(), dates.end()));
        } else {
            EXPECT_EQ(dates, k.dates);
        }
    }
}

// Voucher numbers count from 1 here: --cancelled 2 cancels the 2nd, 4th, ... voucher.
TEST(OwnReports, VoucherCountPerDateLeavesOutCancelledAndOptionalVouchers) {
    // Cancelled and optional each take every Nth voucher by number. With cancelled 2 and optional
    // 3, April's vouchers 1, 2 and 3 leave only the 1st, on 20240401, for the second case.
    const struct {
        std::size_t vouchers, cancelled, optional;
        bool miscount;
        Period period;
        std::map<std::string, std::string> counts;  // empty: only the total is checked
        std::size_t total;
    } cases[] = {
        {25, 0, 0, false, Days("20240401", "20240430"),
         {{"20240401", " 1"}, {"20240415", " 1"}, {"20240430", " 1"}}, 3},
        {25, 2, 3, false, Days("20240401", "20240430"), {{"20240401", " 1"}}, 1},
        {25, 0, 0, true, Days("20240401", "20240430"),
         {{"20240401", " 2"}, {"20240415", " 1"}, {"20240430", " 1"}}, 4},
        {25, 0, 0, false, Days("20250401", "20250531"), {}, 0},
        // 1000 vouchers, 142 of them cancelled, 200 optional, 28 both.
        {1000, 7, 5, false, {}, {}, 686},
        {1000, 0, 0, false, Days("20240401", "20250531"), {}, 1000},
    };
    // For 1000 vouchers with 7 and 5: 1000 - floor(1000/7) - floor(1000/5) + floor(1000/35) = 1000
    // - 142 - 200 + 28 = 686 are counted.
    for (const auto& k : cases) {
        SCOPED_TRACE(std::to_string(k.vouchers) + " vouchers, total " + std::to_string(k.total));
        const Company c({1, k.vouchers, "Demo", k.cancelled, k.optional});
        // Parsed without Cleaned: the count answer must be well-formed as it stands.
        const Doc doc = Parse(VoucherDateCountAnswer(c, k.period, k.miscount), "UTF-8");
        ASSERT_TRUE(doc);
        EXPECT_EQ(XPathTexts(doc.get(), "/ENVELOPE/HEADER/STATUS"), std::vector<std::string>{"1"});
        std::map<std::string, std::string> counts;
        std::size_t total = 0;
        for (xmlNode* v : XPathNodes(doc.get(), "/ENVELOPE/BODY/DATA/COLLECTION/VOUCHER")) {
            // COUNT carries a leading space, as in " 1". The map keeps it as text, while stoul
            // skips it for the total.
            const std::string count = XPathTexts(doc.get(), "COUNT[@TYPE='Number']", v).front();
            counts[XPathTexts(doc.get(), "DATE[@TYPE='Date']", v).front()] = count;
            total += std::stoul(count);
        }
        EXPECT_EQ(total, k.total);
        if (!k.counts.empty()) {
            // Under miscount, 20240401 reads " 2" instead of " 1", so April totals 4 instead of 3.
            EXPECT_EQ(counts, k.counts);
        }
    }
    // The Day Book still answers cancelled and optional vouchers, marked as such.
    const Company c({1, 1000, "Demo", 7, 5});
    // {0, 1000} hands the Day Book every voucher, so all 142 cancelled and 200 optional ones must
    // appear with their flags.
    const std::string all = WholeAnswer(DayBookStream(c, {0, 1000}));
    const auto occurrences = [&all](const std::string& what) {
        std::size_t n = 0;
        // Restarting one past each match counts every occurrence of the tag.
        for (std::size_t at = 0; (at = all.find(what, at)) != std::string::npos; ++at) ++n;
        return n;
    };
    EXPECT_EQ(occurrences("<ISCANCELLED>Yes</ISCANCELLED>"), 142u);
    EXPECT_EQ(occurrences("<ISOPTIONAL>Yes</ISOPTIONAL>"), 200u);
}

// ---- The running server ----

TEST(OwnReports, AnswersInTheEncodingOfTheRequest) {
    Server s({"--seed", "4"});
    ASSERT_GT(s.port(), 0) << s.banner();
    // The server runs with seed 4, and Company({4, 25, ...}) must build the same books, so the
    // expected answers can be computed here.
    const Company c({4, 25, "Korvane Demo Traders"});
    const std::string day_book =
        WholeAnswer(DayBookStream(c, c.VoucherRange(Days("20240401", "20240531"))));
    const std::string masters = WholeAnswer(MastersAnswer(c));
    for (const auto& [request, expected] :
         {std::pair{DayBookRequest("20240401", "20240531"), day_book},
          std::pair{MastersRequest(), masters}}) {
        Reply r = Exchange(s.port(), Post("text/xml;charset=utf-16",
                                          Encode(request, AnswerCharset::Utf16Le)));
        EXPECT_TRUE(r.complete);
        // A UTF-16 request gets its charset named in the answer's Content-Type.
        EXPECT_NE(r.head.find("Content-Type: text/xml; charset=utf-16\r\n"), std::string::npos);
        EXPECT_TRUE(r.body == Encode(expected, AnswerCharset::Utf16Le)) << r.body.size();
        // The same request sent as UTF-8 is answered with the ASCII encoding of the same text.
        r = Exchange(s.port(), Post("text/xml; charset=utf-8", request));
        EXPECT_TRUE(r.complete);
        EXPECT_TRUE(r.body == Encode(expected, AnswerCharset::Ascii)) << r.body.size();
    }
    EXPECT_EQ(s.Stop(), 0);
}

TEST(OwnReports, ServerAnswersEachRequestUnderEachFault) {
    // A directory per process keeps runs apart. It is removed after the last case.
    const fs::path dir = fs::temp_directory_path() / ("own_reports_" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string books = (dir / "ho.xml").string();
    // Books that hold a branch's export: its masters and 5 vouchers.
    const std::string branch_books = (dir / "branch.xml").string();
    // The server runs once to write a branch export with 5 vouchers. "masters of the head office"
    // then serves that file as its books.
    ASSERT_EQ(RunToEnd({"--vouchers", "5", "--export-to", branch_books}), 0);
    // The GUID the default company gets, which "companies of the branch" expects to see next to
    // its name.
    const std::string demo_guid = Company({1, 25, "Korvane Demo Traders"}).names().guid;
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string request;
        std::vector<std::string> has;
        std::vector<std::string> lacks;
        int vouchers;  // VOUCHER elements in the answer; -1: not counted
    } cases[] = {
        {"no add-on: TallyToTally", {"--fault", "no-addon"}, kTallyToTally,
         {"<LINEERROR>Could not find Report &apos;TallyToTally&apos;!</LINEERROR>"}, {"<ENVELOPE>"},
         0},
        {"no add-on: masters", {"--fault", "no-addon"}, MastersRequest(),
         {"<LEDGER NAME=\"Sharma &amp; Sons\""}, {"LINEERROR", "<COMPANY>"}, 0},
        {"no add-on: Day Book", {"--fault", "no-addon"}, DayBookRequest("20240401", "20240430"),
         {"<REMOTECMPINFO.LIST MERGE=\"Yes\">"}, {"LINEERROR"}, 3},
        {"period-ignored", {"--fault", "period-ignored"}, DayBookRequest("20240401", "20240430"),
         {"<DATE>20250317</DATE>"}, {}, 25},
        {"today-only", {"--fault", "today-only"}, DayBookRequest("20240401", "20240430"),
         {"<DATE>20250317</DATE>"}, {"<DATE>20240401</DATE>"}, 1},
        {"no period", {}, DayBookRequest(), {"<DATE>20250317</DATE>"}, {}, 1},
        {"an empty month", {}, DayBookRequest("20240402", "20240414"), {}, {"<BODY>"}, 0},
        {"no company: Day Book", {"--fault", "no-company"}, DayBookRequest("20240401", "20240430"),
         {"Could not find Company"}, {"<ENVELOPE>"}, 0},
        {"no company: count", {"--fault", "no-company"}, CountRequest("20240401", "20240430"),
         {"Could not find Company"}, {"<COLLECTION>"}, 0},
        {"no company: companies", {"--fault", "no-company"}, CompaniesRequest(),
         {"<COLLECTION>\r\n   </COLLECTION>"}, {"<COMPANY"}, 0},
        {"miscount", {"--fault", "miscount"}, CountRequest("20240401", "20240430"),
         {"<DATE TYPE=\"Date\">20240401</DATE>\r\n     <COUNT TYPE=\"Number\"> 2</COUNT>"}, {}, 3},
        {"count", {"--cancelled", "2"}, CountRequest("20240401", "20240430"),
         {"<DATE TYPE=\"Date\">20240430</DATE>"}, {"20240415"}, 2},
        {"empty", {"--fault", "empty"}, MastersRequest(), {}, {"<"}, 0},
        {"companies of the branch", {"--open-company", "Other & Co"}, CompaniesRequest(),
         {"<COMPANY NAME=\"Korvane Demo Traders\" RESERVEDNAME=\"\">\r\n     <NAME>Korvane Demo "
          "Traders</NAME>\r\n     <GUID>" + demo_guid + "</GUID>",
          "<COMPANY NAME=\"Other &amp; Co\" RESERVEDNAME=\"\">\r\n     <NAME>Other &amp; Co</NAME>"
          "\r\n     <GUID>" + GuidFromName("Other & Co") + "</GUID>"},
         {}, 0},
        {"companies of the head office",
         {"--books", books, "--company", "Head Office", "--company-guid", "0123-guid",
          "--open-company", "Pune Branch"},
         CompaniesRequest(),
         {"<NAME>Head Office</NAME>\r\n     <GUID>0123-guid</GUID>",
          "<NAME>Pune Branch</NAME>\r\n     <GUID>" + GuidFromName("Pune Branch") + "</GUID>"},
         {}, 0},
        {"masters of the head office", {"--books", branch_books}, MastersRequest(),
         {"<LEDGER NAME=\"Sharma &amp; Sons\"", "<SVCURRENTCOMPANY>Korvane Demo Traders<"},
         {"<VOUCHER "}, 0},
        {"malformed masters", {"--fault", "malformed"}, MastersRequest(),
         {"<LEDGER NAME=\"Sharma & Sons\""}, {}, -1},
        {"the head office's GUID from its name", {"--books", books, "--company", "Head Office"},
         CompaniesRequest(), {"<GUID>" + GuidFromName("Head Office") + "</GUID>"}, {}, 0},
    };
    // Each case starts its own server, asks once in UTF-16, then checks which substrings are
    // present and absent. A vouchers value of -1 skips parsing, because the malformed fault leaves
    // a bare "&" in the answer.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Server s(c.args);
        ASSERT_GT(s.port(), 0) << s.banner();
        const Reply r = Ask(s.port(), c.request);
        EXPECT_TRUE(r.complete);
        for (const std::string& part : c.has) {
            EXPECT_NE(r.body.find(part), std::string::npos) << part;
        }
        for (const std::string& part : c.lacks) {
            EXPECT_EQ(r.body.find(part), std::string::npos) << part;
        }
        if (c.vouchers >= 0) {
            const std::string cleaned = Cleaned(r.body);
            const Doc doc = Parse(cleaned, "UTF-8");
            // Only an empty body, as under the empty fault, may fail to parse after cleaning. Any
            // other body must parse.
            ASSERT_EQ(doc != nullptr, !cleaned.empty()) << r.body.substr(0, 300);
            if (doc) {
                EXPECT_EQ(XPathTexts(doc.get(), "//VOUCHER").size(), std::size_t(c.vouchers));
            }
        }
        EXPECT_EQ(s.Stop(), 0);
    }
    // A GUID derived from a name depends on the letter case of that name.
    EXPECT_NE(GuidFromName("Head Office"), GuidFromName("Head office"));
    fs::remove_all(dir);
}

// With --fault-request N, reset and stall act on the Nth Day Book request only, also when its
// answer is shorter than the usual cut point; other requests are answered in full.
TEST(OwnReports, FaultRequestCutsTheNthDayBook) {
    for (const char* fault : {"reset", "stall"}) {
        SCOPED_TRACE(fault);
        Server s({"--fault", fault, "--fault-request", "3"});
        ASSERT_GT(s.port(), 0) << s.banner();
        // Masters, count and TallyToTally requests do not count toward --fault-request 3. Only Day
        // Books do: April is the first and May the second.
        EXPECT_TRUE(Ask(s.port(), MastersRequest()).complete);
        EXPECT_TRUE(Ask(s.port(), CountRequest("20240401", "20240430")).complete);
        EXPECT_TRUE(Ask(s.port(), DayBookRequest("20240401", "20240430")).complete);
        EXPECT_TRUE(Ask(s.port(), kTallyToTally).complete);
        EXPECT_TRUE(Ask(s.port(), DayBookRequest("20240501", "20240531")).complete);
        // The third: an empty period, answered by a short empty envelope, is broken off too.
        const std::string third = Post("text/xml;charset=utf-16",
                                       Encode(DayBookRequest("20240402", "20240414"),
                                              AnswerCharset::Utf16Le));
        // Under reset, the reply is broken off incomplete with the connection reset.
        if (std::string_view(fault) == "reset") {
            const Reply r = Exchange(s.port(), third);
            EXPECT_FALSE(r.complete);
            EXPECT_TRUE(r.reset);
        } else {
            // Under stall, the status line arrives but the chunked body's final zero-length chunk
            // never does, and the connection stays open.
            const std::optional<std::string> got = SendAndReadUntilQuiet(s.port(), third);
            ASSERT_TRUE(got) << "the server closed a stalled connection";
            EXPECT_NE(got->find("HTTP/1.1 200"), std::string::npos);
            EXPECT_EQ(got->find("\r\n0\r\n\r\n"), std::string::npos);
        }
        // The fourth Day Book is answered in full, so only the third was faulted.
        EXPECT_TRUE(Ask(s.port(), DayBookRequest("20240601", "20240630")).complete);
        EXPECT_EQ(s.Stop(), 0);
    }
}

}  // namespace
}  // namespace korvane::standin
