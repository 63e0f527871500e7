// The head office: imports booked into its books as Tally books them, the books file, the
// export of what it holds, and the faults that act on the Nth import.
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/xpath.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "books.h"
#include "books_file.h"
#include "server_process.h"
#include "tally_objects.h"
#include "response_answers.h"
#include "tally_request.h"
#include "text_encoding.h"

namespace korvane::standin {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// The company the imports name by default. The server started without --company books imports for
// it in any letter case and refuses other names with a LINEERROR.
const std::string kCompany = "Korvane Demo Traders";

// With an empty company the whole STATICVARIABLES block is left out, which is how Probe("") asks
// without naming one. TALLYMESSAGE declares the UDF prefix so that Ledger's UDF: elements parse as
// namespaced XML.
std::string ImportEnvelope(const std::string& objects, const std::string& company = kCompany,
                           const std::string& report = "Vouchers") {
    std::string s = "<ENVELOPE><HEADER><TALLYREQUEST>Import Data</TALLYREQUEST></HEADER><BODY>"
                    "<IMPORTDATA><REQUESTDESC><REPORTNAME>" + report + "</REPORTNAME>";
    if (!company.empty()) {
        s += "<STATICVARIABLES><SVCURRENTCOMPANY>" + company +
             "</SVCURRENTCOMPANY></STATICVARIABLES>";
    }
    return s + "</REQUESTDESC><REQUESTDATA><TALLYMESSAGE xmlns:UDF=\"TallyUDF\">" + objects +
           "</TALLYMESSAGE></REQUESTDATA></IMPORTDATA></BODY></ENVELOPE>";
}

// Names are XML text here: "Sharma &amp; Sons".
std::string Ledger(const std::string& name, const std::string& parent = "Sundry Debtors") {
    // Name and parent are pasted in unescaped, so callers pass XML text. A name sent as "X &amp;
    // Co" comes back in line errors as "X & Co". Every ledger carries one UDF:BRANCH, which the
    // Books test counts later.
    return "<LEDGER NAME=\"" + name + "\" RESERVEDNAME=\"\">\r\n      <PARENT>" + parent +
           "</PARENT>\r\n      <UDF:BRANCH.LIST DESC=\"`Branch`\"><UDF:BRANCH DESC=\"`Branch`\">"
           "PUNE</UDF:BRANCH></UDF:BRANCH.LIST>\r\n     </LEDGER>";
}

// REMOTEID and GUID are each left out when empty. This lets the steps exercise the three ways a
// voucher is matched: by REMOTEID, then by GUID, then not at all. The party is named twice, as
// PARTYLEDGERNAME and in LEDGERENTRIES.LIST, and Sales Account once in an allocation.
std::string Voucher(const std::string& remote_id, const std::string& guid,
                    const std::string& number, const std::string& party,
                    const std::string& date = "20240401", const std::string& action = "Create") {
    std::string s = "<VOUCHER";
    if (!remote_id.empty()) s += " REMOTEID=\"" + remote_id + "\"";
    s += " VCHTYPE=\"Sales\" ACTION=\"" + action + "\">\r\n      <DATE>" + date + "</DATE>";
    if (!guid.empty()) s += "<GUID>" + guid + "</GUID>";
    return s + "<VOUCHERTYPENAME>Sales</VOUCHERTYPENAME><VOUCHERNUMBER>" + number +
           "</VOUCHERNUMBER><PARTYLEDGERNAME>" + party + "</PARTYLEDGERNAME>"
           "<LEDGERENTRIES.LIST><LEDGERNAME>" + party + "</LEDGERNAME><AMOUNT>-1.00</AMOUNT>"
           "</LEDGERENTRIES.LIST><ALLINVENTORYENTRIES.LIST><ACCOUNTINGALLOCATIONS.LIST>"
           "<LEDGERNAME>Sales Account</LEDGERNAME><AMOUNT>1.00</AMOUNT>"
           "</ACCOUNTINGALLOCATIONS.LIST></ALLINVENTORYENTRIES.LIST>\r\n     </VOUCHER>";
}

// The probe's envelope (empty TALLYMESSAGE), naming `company` unless it is empty.
std::string Probe(const std::string& company) {
    // The report is "All Masters" and there are no objects. The server answers with
    // ImportAnswer(0), and --fault-request does not count it.
    return ImportEnvelope("", company, "All Masters");
}

// Each date is sent only when non-empty. With neither, the export answers the whole books file.
// With both, only vouchers dated in the period are answered, for example "1-5-2024" to "31-5-2024"
// below.
std::string ExportEnvelope(const std::string& from = "", const std::string& to = "") {
    std::string vars;
    if (!from.empty()) vars += "<SVFROMDATE>" + from + "</SVFROMDATE>";
    if (!to.empty()) vars += "<SVTODATE>" + to + "</SVTODATE>";
    return "<ENVELOPE><HEADER><TALLYREQUEST>Export Data</TALLYREQUEST></HEADER><BODY>"
           "<EXPORTDATA><REQUESTDESC><STATICVARIABLES>" + vars + "</STATICVARIABLES>"
           "<REPORTNAME>TallyToTally</REPORTNAME></REQUESTDESC></EXPORTDATA></BODY></ENVELOPE>";
}

// Binary mode keeps CRLF line ends and UTF-8 bytes exactly as written. A file that cannot be
// opened reads as an empty string.
std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Counts with libxml2 and XPath, as a reader that knows nothing of the stand-in would.
double Count(const std::string& xml, const char* xpath) {
    std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> doc(
        xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, "UTF-8",
                      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING),
        xmlFreeDoc);
    if (!doc) return -1;  // not well-formed
    std::unique_ptr<xmlXPathContext, decltype(&xmlXPathFreeContext)> ctx(
        xmlXPathNewContext(doc.get()), xmlXPathFreeContext);
    // Wrapping the path in count() makes the XPath result a number, so floatval holds it. For
    // example, "//LEDGER" over three LEDGER elements gives 3.
    const std::string expr = "count(" + std::string(xpath) + ")";
    std::unique_ptr<xmlXPathObject, decltype(&xmlXPathFreeObject)> res(
        xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(expr.c_str()), ctx.get()),
        xmlXPathFreeObject);
    // A path libxml2 cannot compile also gives -1. An expected 0 therefore means the document
    // parsed and nothing matched.
    return res ? res->floatval : -1;
}

class TempDir {
public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "standin-ho-XXXXXX").string();
        // mkdtemp overwrites the six X's in place, hence the mutable string passed through data().
        // The destructor removes the directory with everything the server wrote into it.
        path_ = mkdtemp(pattern.data());
    }
    ~TempDir() { fs::remove_all(path_); }
    fs::path operator/(const char* name) const { return path_ / name; }

private:
    fs::path path_;
};

// Tag-like text sits in a comment, an attribute value, CDATA and a processing instruction. Only a
// slicer that follows XML syntax finds exactly three objects. Their texts must come back byte for
// byte, without the CRLF and spaces between them.
TEST(TallyObjects, SlicesObjectsExactlyAsSent) {
    const std::string xml =
        "<ENVELOPE><!-- <VOUCHER> in a comment --><BODY><SVCURRENTCOMPANY>Shah &amp; Co"
        "</SVCURRENTCOMPANY><TALLYMESSAGE xmlns:UDF=\"TallyUDF\">\r\n <LEDGER NAME=\"a>b\" "
        "X='/>'><![CDATA[</LEDGER>]]></LEDGER><UNIT NAME=\"Nos\"/>\r\n</TALLYMESSAGE>"
        "<TALLYMESSAGE xmlns:UDF=\"U2\"><VOUCHER><UDF:X.LIST/></VOUCHER></TALLYMESSAGE>"
        "<?pi <GROUP>?></BODY></ENVELOPE>";
    const EnvelopeSlices slices = SliceEnvelope(xml);
    ASSERT_EQ(slices.error, "");
    ASSERT_EQ(slices.objects.size(), 3u);
    EXPECT_EQ(slices.objects[0].text,
              "<LEDGER NAME=\"a>b\" X='/>'><![CDATA[</LEDGER>]]></LEDGER>");
    EXPECT_EQ(slices.objects[1].text, "<UNIT NAME=\"Nos\"/>");
    EXPECT_EQ(slices.objects[2].text, "<VOUCHER><UDF:X.LIST/></VOUCHER>");
    EXPECT_EQ(slices.objects[2].message_tag, "<TALLYMESSAGE xmlns:UDF=\"U2\">");
    ASSERT_TRUE(slices.company);
    // The company is kept as raw XML text and unescaped on request: "&amp;" reads back as "&".
    EXPECT_EQ(XmlContentText(*slices.company), "Shah & Co");
    // The NAME is read from the raw slice, so the ">" inside its quotes belongs to the name.
    EXPECT_EQ(ReadObjectFacts(slices.objects[0]).name, "a>b");

    // Each input is malformed in exactly one way: a mismatched tag, an unclosed tag, a stray end
    // tag, an unterminated attribute, a DOCTYPE, or a comment left open.
    for (const char* bad : {"<A><B></A>", "<A>", "</A>", "<A x=\"1>", "<!DOCTYPE A><A/>",
                            "<A><!-- </A>"}) {
        EXPECT_NE(SliceEnvelope(bad).error, "") << bad;
    }
}

// Members left out of a designated initializer stay 0, so each step names only the counters it
// expects to move.
struct Expected {
    std::size_t created = 0, altered = 0, deleted = 0, ignored = 0, errors = 0;
};

// All steps run in order against one Books, so each depends on what the earlier ones booked. For
// example, "CASH" alters the "Cash" ledger from the first step and moves it under Sundry Debtors,
// the default parent.
TEST(Books, BookLikeTally) {
    Books books(kCompany);
    const struct {
        const char* what;
        std::string objects;
        Expected expected;
        std::vector<std::string> line_errors;
        std::size_t masters, vouchers;  // in the books afterwards
    } steps[] = {
        {"masters are created",
         Ledger("Cash", "Cash-in-Hand") + Ledger("Sales Account", "Sales Accounts") +
             Ledger("Sharma &amp; Sons") + "<GROUP NAME=\"Sundry Debtors\"/>",
         {.created = 4}, {}, 4, 0},
        {"a master of the same type and name, in any case, is altered", Ledger("CASH"),
         {.altered = 1}, {}, 4, 0},
        {"a voucher with a REMOTEID is created", Voucher("r1", "g1", "1", "Sharma &amp; Sons"),
         {.created = 1}, {}, 4, 1},
        {"the same REMOTEID alters it in place", Voucher("r1", "other", "1b", "Cash"),
         {.altered = 1}, {}, 4, 1},
        {"without a REMOTEID the GUID finds it",
         Voucher("", "g2", "2", "Cash") + Voucher("", "g2", "2b", "Cash"),
         {.created = 1, .altered = 1}, {}, 4, 2},
        {"without REMOTEID and GUID it is booked twice",
         Voucher("", "", "3", "Cash") + Voucher("", "", "3", "Cash"), {.created = 2}, {}, 4, 4},
        {"a missing ledger refuses only that voucher",
         Voucher("r3", "", "4", "D'Souza &amp; Co") + Voucher("r4", "", "5", "Cash"),
         {.created = 1, .errors = 1}, {"Ledger 'D'Souza & Co' does not exist!"}, 4, 5},
        {"altering or deleting what does not exist is refused",
         Voucher("r9", "", "9", "Cash", "20240401", "Alter") +
             "<LEDGER NAME=\"Nobody\" ACTION=\"Delete\"/>",
         {.errors = 2}, {"Voucher does not exist!", "Ledger 'Nobody' does not exist!"}, 4, 5},
        {"a voucher is deleted by its REMOTEID",
         Voucher("r4", "", "5", "Cash", "20240401", "Delete"), {.deleted = 1}, {}, 4, 4},
        {"what Tally does not import is ignored", "<COMPANY NAME=\"X\"/><LEDGER/>",
         {.ignored = 2}, {}, 4, 4},
    };
    // The counters are per step, but master_count and voucher_count are running totals. From the
    // third step on, vouchers go 1, 1, 2, 4, 5, 5, 4, 4: r1 created then altered, g2 created then
    // altered, two unidentified vouchers booked, r3 refused while r4 is created, two refusals,
    // then r4 deleted.
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        const std::string request = ImportEnvelope(step.objects);
        // The slicing error is not checked, because ImportEnvelope only builds well-formed
        // envelopes.
        const ImportOutcome outcome = books.Import(SliceEnvelope(request).objects);
        const ImportCounters& c = outcome.counters;
        EXPECT_EQ(c.created, step.expected.created);
        EXPECT_EQ(c.altered, step.expected.altered);
        EXPECT_EQ(c.deleted, step.expected.deleted);
        EXPECT_EQ(c.ignored, step.expected.ignored);
        EXPECT_EQ(c.errors, step.expected.errors);
        EXPECT_EQ(c.exceptions, 0u);
        EXPECT_EQ(outcome.line_errors, step.line_errors);
        EXPECT_EQ(books.master_count(), step.masters);
        EXPECT_EQ(books.voucher_count(), step.vouchers);
    }

    // The books as text: well-formed, one TALLYMESSAGE per object, the altered forms only, and
    // read back into the same books.
    std::string text;
    // Next is called with a small size so the text is built over many calls. The loop body is
    // empty because each call appends to text.
    for (BooksStream stream(books, {}); stream.Next(text, 100);) {
    }
    // There are 4 masters and the 4 vouchers left after the deletion. Altering a master adds no
    // second object.
    EXPECT_EQ(Count(text, "/ENVELOPE/BODY/IMPORTDATA/REQUESTDATA/TALLYMESSAGE/*"), 8);
    EXPECT_EQ(Count(text, "//LEDGER[@NAME='CASH']/PARENT[.='Sundry Debtors']"), 1);
    EXPECT_EQ(Count(text, "//VOUCHER[@REMOTEID='r1']"), 1);
    EXPECT_EQ(Count(text, "//VOUCHER[VOUCHERNUMBER='1b']"), 1);
    // The three ledgers each carry one UDF:BRANCH. local-name() matches them whatever namespace
    // the prefix is bound to.
    EXPECT_EQ(Count(text, "//*[local-name()='BRANCH']"), 3)
        << "the UDF prefix is declared around each object";
    // The company is taken from the text itself, so again.company() equals kCompany and not
    // "fallback".
    const Books again = ReadBooks(text, std::nullopt, "fallback");
    EXPECT_EQ(again.company(), kCompany);
    EXPECT_EQ(again.master_count(), 4u);
    EXPECT_EQ(again.voucher_count(), 4u);
    std::string text_again;
    // This time the books are streamed in one large chunk. Equal text proves the output depends
    // neither on the chunk size nor on whether the books were imported or read back.
    for (BooksStream stream(again, {}); stream.Next(text_again, 1 << 20);) {
    }
    EXPECT_TRUE(text_again == text);
}

// The head office over the wire: each request's answer, and the books file as soon as it came.
TEST(HeadOffice, BooksImportsAndExportsWhatItHolds) {
    TempDir dir;
    const fs::path books_path = dir / "books.xml";
    Server s({"--books", books_path.string()});
    ASSERT_GT(s.port(), 0) << s.banner();
    // The third name has non-ASCII characters and an escaped ampersand. They must survive a UTF-16
    // request into the UTF-8 books file, and come out as "?" in an ASCII answer below.
    const std::string masters =
        Ledger("Cash", "Cash-in-Hand") + Ledger("Sales Account", "Sales Accounts") +
        Ledger("Caf\u00E9 \u20B9 &amp; Co");
    // Ledgers stay at 3 from the masters step on. Vouchers go 1, 1, 2, 3: the voucher with the
    // missing ledger adds nothing, the same REMOTEID alters, the unidentified voucher is booked
    // once per import, and another company books nothing.
    const struct {
        const char* what;
        std::string body;
        bool utf16;
        std::vector<std::string> answer_has;  // empty: exactly today's answer to the probe
        double ledgers, vouchers;             // in the books file afterwards
    } steps[] = {
        {"the probe without a company", Probe(""), false, {}, 0, 0},
        {"the probe naming another company", Probe("Other Co"), true,
         {"<LINEERROR>Could not set 'SVCurrentCompany' to 'Other Co'!</LINEERROR>",
          "<CREATED>0</CREATED>", "<ERRORS>0</ERRORS>", "<EXCEPTIONS>0</EXCEPTIONS>"}, 0, 0},
        {"masters, the company in other case", ImportEnvelope(masters, "korvane demo traders"),
         true, {"<CREATED>3</CREATED>", "<ERRORS>0</ERRORS>", "<EXCEPTIONS>0</EXCEPTIONS>"}, 3, 0},
        {"a voucher with a missing ledger and one without",
         ImportEnvelope(Voucher("r1", "g1", "1", "Nobody") +
                        Voucher("r2", "g2", "2", "Caf\u00E9 \u20B9 &amp; Co")),
         false,
         {"<LINEERROR>Ledger 'Nobody' does not exist!</LINEERROR>", "<CREATED>1</CREATED>",
          "<ERRORS>1</ERRORS>"}, 3, 1},
        {"the same REMOTEID again", ImportEnvelope(Voucher("r2", "g2", "2", "Cash")), true,
         {"<CREATED>0</CREATED>", "<ALTERED>1</ALTERED>"}, 3, 1},
        {"no REMOTEID or GUID, once", ImportEnvelope(Voucher("", "", "3", "Cash", "20240501")),
         false, {"<CREATED>1</CREATED>"}, 3, 2},
        {"no REMOTEID or GUID, twice", ImportEnvelope(Voucher("", "", "3", "Cash", "20240501")),
         false, {"<CREATED>1</CREATED>"}, 3, 3},
        {"another company", ImportEnvelope(Voucher("r5", "", "5", "Cash"), "Other Co"), false,
         {"Could not set 'SVCurrentCompany' to 'Other Co'!", "<CREATED>0</CREATED>"}, 3, 3},
    };
    // A utf16 step sends UTF-16LE with a charset in the content type and expects UTF-16LE back.
    // Other steps send plain bytes with an empty content type.
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        const AnswerCharset cs = step.utf16 ? AnswerCharset::Utf16Le : AnswerCharset::Ascii;
        const Reply r = Exchange(s.port(), Post(step.utf16 ? "text/xml;charset=utf-16" : "",
                                                step.utf16 ? Encode(step.body, cs) : step.body));
        EXPECT_TRUE(r.complete);
        // Utf16LeToUtf8 gives nullopt for bytes that are not valid UTF-16LE, which the ASSERT
        // reports. The plain body is wrapped in optional so both branches have one type.
        const auto answer = step.utf16 ? Utf16LeToUtf8(r.body) : std::optional(r.body);
        ASSERT_TRUE(answer);
        // An empty answer_has demands exactly ImportAnswer(0), as the probe without a company
        // gets.
        if (step.answer_has.empty()) {
            EXPECT_EQ(*answer, ImportAnswer(0));
        }
        for (const std::string& part : step.answer_has) {
            EXPECT_NE(answer->find(part), std::string::npos) << part << " in\n" << *answer;
        }
        // The file is read as soon as the answer arrives, so each import must already be written
        // by the time it is answered.
        const std::string file = ReadAll(books_path);
        EXPECT_EQ(Count(file, "//TALLYMESSAGE/LEDGER"), step.ledgers);
        EXPECT_EQ(Count(file, "//TALLYMESSAGE/VOUCHER"), step.vouchers);
    }

    // The export answers with the books, in the encoding of the request; a period picks the
    // vouchers by their dates.
    const std::string file = ReadAll(books_path);
    // The file escapes "&" in the attribute, but XPath compares the parsed value, so the unescaped
    // name matches.
    EXPECT_EQ(Count(file, "//LEDGER[@NAME='Caf\u00E9 \u20B9 & Co']"), 1);
    Reply r = Exchange(s.port(), Post("text/xml;charset=utf-16",
                                      Encode(ExportEnvelope(), AnswerCharset::Utf16Le)));
    EXPECT_TRUE(r.complete);
    // With no period, the export is the books file byte for byte, only re-encoded to the request's
    // UTF-16LE.
    EXPECT_TRUE(r.body == Encode(file, AnswerCharset::Utf16Le));
    // May holds only the two bookings of voucher 3, dated 20240501. The r2 voucher, dated
    // 20240401, is left out.
    r = Exchange(s.port(), Post("", ExportEnvelope("1-5-2024", "31-5-2024")));
    EXPECT_TRUE(r.complete);
    EXPECT_EQ(Count(r.body, "//VOUCHER"), 2);
    // The ASCII answer writes each non-ASCII character as "?", so the XPath literal must match
    // that spelling.
    EXPECT_EQ(Count(r.body, "//LEDGER[@NAME='Caf? ? & Co']"), 1);
    EXPECT_EQ(s.Stop(), 0);

    // Started again on the same file, it holds the same books.
    Server again({"--books", books_path.string()});
    // A second server started on the same file must export exactly the file, re-encoded. Stopping
    // it must leave the file byte for byte unchanged.
    r = Exchange(again.port(), Post("", ExportEnvelope()));
    EXPECT_TRUE(r.body == Encode(file, AnswerCharset::Ascii));
    EXPECT_EQ(again.Stop(), 0);
    EXPECT_TRUE(ReadAll(books_path) == file);
}

// With --fault-request 2, the second import that carries objects (the probe does not count)
// is reset or stalled after it took effect, or refused as a whole without taking effect.
TEST(HeadOffice, FaultsActOnTheNthImport) {
    const struct {
        const char* fault;
        bool applied;  // the second import's ledger is in the books
    } cases[] = {{"reset", true}, {"stall", true}, {"import-error", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        TempDir dir;
        const fs::path books_path = dir / "books.xml";
        // The probe below carries no objects and is not counted. "First" is therefore import 1 and
        // "Second" is the faulted import 2.
        Server s({"--books", books_path.string(), "--fault", c.fault, "--fault-request", "2"});
        const auto import = [&s](const char* ledger) {
            return Exchange(s.port(), Post("", ImportEnvelope(Ledger(ledger))));
        };
        EXPECT_EQ(Exchange(s.port(), Post("", Probe(kCompany))).body, ImportAnswer(0));
        Reply r = import("First");
        EXPECT_NE(r.body.find("<CREATED>1</CREATED>"), std::string::npos) << r.body;

        // A stalled request gets no answer, so it is written on a raw socket. poll then waits 500
        // ms, and 0 means nothing arrived in that time.
        if (std::string_view(c.fault) == "stall") {
            const int fd = Connect(s.port());
            const std::string request = Post("", ImportEnvelope(Ledger("Second")));
            ASSERT_EQ(write(fd, request.data(), request.size()),
                      static_cast<ssize_t>(request.size()));
            pollfd p{fd, POLLIN, 0};
            EXPECT_EQ(poll(&p, 1, 500), 0) << "a stalled import is not answered";
            close(fd);
        } else {
            r = import("Second");
            // The connection is dropped before even a status line, although the ledger was booked.
            if (std::string_view(c.fault) == "reset") {
                EXPECT_TRUE(r.reset);
                EXPECT_EQ(r.head, "");
            } else {
                EXPECT_TRUE(r.complete);
                EXPECT_EQ(r.body, VoucherTotalsAnswer());
                EXPECT_NE(r.body.find("<ERRORS>0</ERRORS>"), std::string::npos);
                EXPECT_NE(r.body.find("<EXCEPTIONS>1</EXCEPTIONS>"), std::string::npos);
            }
        }
        // Only the Nth import is faulted. The third is booked normally, even after a stalled
        // connection was closed.
        r = import("Third");
        EXPECT_NE(r.body.find("<CREATED>1</CREATED>"), std::string::npos) << r.body;
        const std::string file = ReadAll(books_path);
        EXPECT_EQ(Count(file, "//LEDGER[@NAME='Second']"), c.applied ? 1 : 0);
        // The count is 3 when Second took effect (First, Second, Third), and 2 otherwise.
        EXPECT_EQ(Count(file, "//LEDGER"), c.applied ? 3 : 2);
        EXPECT_EQ(s.Stop(), 0);
    }

    // Without --fault-request, import-error refuses every import that carries objects.
    TempDir dir;
    Server s({"--books", (dir / "books.xml").string(), "--fault", "import-error"});
    EXPECT_EQ(Exchange(s.port(), Post("", Probe(""))).body, ImportAnswer(0));
    // Two imports in a row show that the fault does not wear off after the first one.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(Exchange(s.port(), Post("", ImportEnvelope(Ledger("A")))).body,
                  VoucherTotalsAnswer());
    }
    EXPECT_EQ(s.Stop(), 0);
}

// Beyond --books-sync, the file is rewritten once half of the books has changed since it was
// last written, and always when the server stops.
TEST(HeadOffice, LargeBooksAreWrittenByHalvesAndOnStop) {
    TempDir dir;
    const fs::path books_path = dir / "books.xml";
    // A sync threshold of 0 puts any books beyond it, so the halves rule applies from the first
    // import.
    Server s({"--books", books_path.string(), "--books-sync", "0"});
    Exchange(s.port(), Post("", ImportEnvelope(Ledger("A") + Ledger("B") + Ledger("C"))));
    // Nothing was written yet, so all 3 ledgers changed, more than half, and the file is written.
    EXPECT_EQ(Count(ReadAll(books_path), "//LEDGER"), 3) << "all of them changed";
    Exchange(s.port(), Post("", ImportEnvelope(Ledger("D"))));
    // One changed ledger out of 4 is less than half, so the file still holds the earlier 3.
    EXPECT_EQ(Count(ReadAll(books_path), "//LEDGER"), 3) << "a quarter changed";
    EXPECT_EQ(s.Stop(), 0);
    // Stopping writes what is still unwritten, so all 4 ledgers are in the file.
    EXPECT_EQ(Count(ReadAll(books_path), "//LEDGER"), 4);
}

// Run through files alone, as a Windows program under Wine runs it: the port appears in the port
// file, the request log in the log file, and the stop file stops it as SIGTERM does: the books
// written, then the port file gone.
TEST(HeadOffice, RunsThroughPortLogAndStopFiles) {
    TempDir dir;
    const fs::path books_path = dir / "books.xml";
    const fs::path port_file = dir / "port";
    const fs::path log_file = dir / "log";
    const fs::path stop_file = dir / "stop";
    Server s({"--books", books_path.string(), "--books-sync", "0", "--port-file",
              port_file.string(), "--log-file", log_file.string(), "--stop-file",
              stop_file.string()});
    ASSERT_GT(s.port(), 0) << s.banner();
    // The port file holds the decimal port followed by a newline.
    EXPECT_EQ(ReadAll(port_file), std::to_string(s.port()) + "\n");
    Exchange(s.port(), Post("", ImportEnvelope(Ledger("A") + Ledger("B") + Ledger("C"))));
    Exchange(s.port(), Post("", ImportEnvelope(Ledger("D"))));
    // The log line names the report and the object count, here the single ledger of the second
    // import.
    EXPECT_NE(ReadAll(log_file).find("import 'Vouchers' of 1 objects"), std::string::npos)
        << ReadAll(log_file);
    // The same halves rule applies as with --books-sync 0 above. One ledger of 4 is a quarter, so
    // it is not written yet.
    EXPECT_EQ(Count(ReadAll(books_path), "//LEDGER"), 3) << "the last import waits for the stop";

    // Creating the empty stop file is the only signal. The loop then polls up to 100 times 50 ms,
    // 5 s in all, for the port file to vanish.
    std::ofstream(stop_file).close();
    for (int i = 0; i < 100 && fs::exists(port_file); ++i) usleep(50'000);
    EXPECT_FALSE(fs::exists(port_file));
    EXPECT_EQ(Count(ReadAll(books_path), "//LEDGER"), 4);
    EXPECT_NE(ReadAll(log_file).find("tally-standin: stopped\n"), std::string::npos);
    EXPECT_EQ(s.Stop(), 0);
}

TEST(HeadOffice, RefusesBadBooksAndOptions) {
    TempDir dir;
    const std::string books = (dir / "books.xml").string();
    // bad.xml leaves LEDGER unclosed, and broken.xml has a bare "&" in an attribute. Both must be
    // refused with the same exit code as a books path in a folder that does not exist.
    std::ofstream(dir / "bad.xml") << "<ENVELOPE><TALLYMESSAGE><LEDGER NAME=\"a\"></ENVELOPE>";
    std::ofstream(dir / "broken.xml") << "<ENVELOPE><TALLYMESSAGE><LEDGER NAME=\"a&\"/>"
                                         "</TALLYMESSAGE></ENVELOPE>";
    const struct {
        std::vector<std::string> args;
        int exit_code;
    } cases[] = {
        {{"--books", (dir / "bad.xml").string()}, 3},
        {{"--books", (dir / "broken.xml").string()}, 3},
        {{"--books", (dir / "no such folder" / "books.xml").string()}, 3},
        {{"--books", books, "--vouchers", "5"}, 108},
        {{"--books", books, "--cancelled", "5"}, 108},
        {{"--company-guid", "x"}, 107},
        {{"--books", books, "--fault", "malformed"}, 105},
        {{"--fault", "slow", "--fault-request", "2"}, 105},
        {{"--fault-request", "2"}, 107},
    };
    // Each case runs the server to its end and compares only its exit code. The failure message
    // shows the first two arguments.
    for (const auto& c : cases) {
        EXPECT_EQ(RunToEnd(c.args), c.exit_code) << c.args[0] << " " << c.args[1];
    }
}

}  // namespace
}  // namespace korvane::standin
