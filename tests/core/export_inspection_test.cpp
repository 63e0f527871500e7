/*
 * Checks that ExportInspector reports the same inspection of an enciphered export file however the
 * file is split into pieces, and that InspectExportFile, DamageMessage, InspectionJson and
 * InspectionText present that result. Inspect drives one inspector through Feed calls and then a
 * single Finish. ExportFileOf builds each file the way the export writes it, so every expectation
 * can be traced to the plain text that was enciphered. Damaged files are checked for the State
 * they yield and, when the parser fails, for its reason and position.
 */
#include "core/exportfile/export_inspection.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/platform/text_file.h"
#include "scratch_dir.h"

namespace korvane {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Pair;
using State = ExportInspection::State;

// An export file as the export writes it: the enciphered text followed by CR LF.
std::string ExportFileOf(std::string_view plain, const CipherKey& key = ExportKey) {
    // The CR LF lies outside the enciphered text. As DamagedFilesSayWhy shows, losing its last
    // byte gives CutShort, while cut text with CR LF put back gives NotWellFormed.
    return EncipherString(plain, key) + "\r\n";
}

// A pieceSize of 0 feeds the whole file in one call. Otherwise a 10-byte file with pieceSize 3
// goes in as pieces starting at 0, 3, 6 and 9, the last one byte long.
ExportInspection Inspect(std::string_view file, std::size_t pieceSize = 0) {
    ExportInspector inspector;
    if (pieceSize == 0) {
        inspector.Feed(file);
    } else {
        // An empty file gets no Feed call here, only Finish.
        for (std::size_t at = 0; at < file.size(); at += pieceSize)
            inspector.Feed(file.substr(at, pieceSize));
    }
    return inspector.Finish();
}

// Masters of several kinds, vouchers out of date order, and the DATE elements that must not
// count: one outside a voucher, one nested deeper in a voucher, one that is no valid date.
const std::string Books =
    "<ENVELOPE><HEADER><TALLYREQUEST>Import Data</TALLYREQUEST></HEADER><BODY><DATA>\r\n"
    "<TALLYMESSAGE xmlns:UDF=\"TallyUDF\"><GROUP NAME=\"Caf\xE9 &amp; Co\"><DATE>19990101</DATE>"
    "</GROUP></TALLYMESSAGE>\r\n"
    "<TALLYMESSAGE><LEDGER NAME=\"Cash\"/></TALLYMESSAGE>\r\n"
    "<TALLYMESSAGE xmlns:UDF=\"TallyUDF\"><LEDGER NAME=\"Bank\"/><UDF:EXTRA/></TALLYMESSAGE>\r\n"
    "<TALLYMESSAGE><VOUCHER VCHTYPE=\"Sales\"><DATE> 20240715 </DATE>"
    "<ALLLEDGERENTRIES.LIST><DATE>20200101</DATE></ALLLEDGERENTRIES.LIST></VOUCHER>"
    "</TALLYMESSAGE>\r\n"
    "<TALLYMESSAGE><VOUCHER><DATE>2024<![CDATA[04]]>01</DATE></VOUCHER></TALLYMESSAGE>\r\n"
    "<TALLYMESSAGE><VOUCHER><DATE>20250230</DATE></VOUCHER></TALLYMESSAGE>\r\n"
    "<TALLYMESSAGE><VOUCHER><DATE>20250331</DATE></VOUCHER></TALLYMESSAGE>\r\n"
    "<TALLYMESSAGE><STOCKITEM NAME=\"Bolt\"/></TALLYMESSAGE>\r\n"
    "<X><VOUCHER><DATE>20260101</DATE></VOUCHER><voucher/></X>\r\n"
    "</DATA></BODY></ENVELOPE>\r\n";

// The pieces in which the tests feed a file; 0 is the whole file at once.
constexpr std::size_t PieceSizes[] = {0, 1, 2, 3, 1000};

TEST(ExportInspection, CountsMastersVouchersAndThePeriodWhateverThePieces) {
    const std::string file = ExportFileOf(Books);
    for (const std::size_t piece : PieceSizes) {
        SCOPED_TRACE(piece);
        const ExportInspection r = Inspect(file, piece);
        EXPECT_EQ(r.state, State::Whole) << r.parserReason;
        EXPECT_EQ(r.fileSize, file.size());
        EXPECT_EQ(r.envelopes, 1u);
        EXPECT_EQ(r.vouchers, 5u);  // "voucher" is another element; the one under X counts
        // Masters are listed by name in order of first appearance, and a prefixed name such as
        // UDF:EXTRA is kept as its own entry. VOUCHER elements are not masters.
        EXPECT_THAT(r.masters, ElementsAre(Pair("GROUP", 1), Pair("LEDGER", 2),
                                           Pair("UDF:EXTRA", 1), Pair("STOCKITEM", 1)));
        // The sum of the per-name counts: 1 + 2 + 1 + 1.
        EXPECT_EQ(r.MasterCount(), 5u);
        // The voucher under X has a DATE too: a voucher is a voucher wherever it stands.
        EXPECT_EQ(r.firstVoucherDate, "20240401");
        EXPECT_EQ(r.lastVoucherDate, "20260101");
    }
}

// The company from SVCURRENTCOMPANY, in UTF-8 (the code page's own bytes and the references
// for what it lacks), and the references above U+00FF that the file holds, whatever the pieces.
TEST(ExportInspection, CompanyAndCharactersKeptAsReferences) {
    const std::string plain =
        "<ENVELOPE><REQUESTDESC><STATICVARIABLES><SVCURRENTCOMPANY>\r\n  &#2325;&#x94B; \x80"
        "\xE9 &amp; Co &#8377;</SVCURRENTCOMPANY></STATICVARIABLES></REQUESTDESC>"
        "<TALLYMESSAGE><CURRENCY NAME=\"&#8377;\"/></TALLYMESSAGE>"
        "<X><SVCURRENTCOMPANY>a second one</SVCURRENTCOMPANY></X>"
        // Not counted: references below U+0100, what only looks like one, '?'.
        "<N>&#65;&#xE9;&#00000000008377;&amp;#8377; ? &#x1F64F;</N>"
        "<!-- &#8377; --></ENVELOPE>";
    const std::string file = ExportFileOf(plain);
    for (const std::size_t piece : PieceSizes) {
        SCOPED_TRACE(piece);
        const ExportInspection r = Inspect(file, piece);
        ASSERT_EQ(r.state, State::Whole) << r.parserReason;
        // Only the first SVCURRENTCOMPANY is taken, with its leading CR LF and blanks dropped and
        // &amp; given back as &.
        EXPECT_EQ(r.company, "\xE0\xA4\x95\xE0\xA5\x8B \xE2\x82\xAC\xC3\xA9 & Co \xE2\x82\xB9");
        // The comment's reference counts too: the count is of the text, as the export wrote it.
        EXPECT_EQ(r.charactersAsReferences, 7u);
    }
    // No SVCURRENTCOMPANY gives nullopt and an empty one gives an empty string, so the two cases
    // stay apart.
    EXPECT_EQ(Inspect(ExportFileOf(Books)).company, std::nullopt);
    EXPECT_EQ(Inspect(ExportFileOf("<ENVELOPE><SVCURRENTCOMPANY/></ENVELOPE>")).company, "");
    const std::string longName =
        "<ENVELOPE><SVCURRENTCOMPANY>" + std::string(5000, 'n') + "</SVCURRENTCOMPANY></ENVELOPE>";
    // A longer name is cut to MaxCompanyNameBytes bytes, not refused.
    EXPECT_EQ(Inspect(ExportFileOf(longName)).company, std::string(MaxCompanyNameBytes, 'n'));
}

TEST(ExportInspection, DamagedFilesSayWhy) {
    const std::string file = ExportFileOf(Books);
    std::string cutShort = file.substr(0, file.size() - 40);
    std::string changed = file;
    changed[changed.size() / 2] ^= 0x01;
    // As the cases show, a file that lacks its final CR LF is CutShort, even when empty. A file
    // that ends in CR LF is parsed, so CR LF alone is NotWellFormed.
    const struct {
        const char* name;
        std::string file;
        State state;
        const char* reason;  // part of the parser's reason
    } cases[] = {
        {"cut short", cutShort, State::CutShort, ""},
        {"cut short by one byte", file.substr(0, file.size() - 1), State::CutShort, ""},
        {"cut short, CR LF put back", cutShort + "\r\n", State::NotWellFormed, "end"},
        {"a byte changed in the middle", changed, State::NotWellFormed, ""},
        {"enciphered with another key", ExportFileOf(Books, CipherKey{0x6A4D, 0x3C29, 0xB7E4}),
         State::NotWellFormed, ""},
        {"empty", "", State::CutShort, ""},
        {"only CR LF", "\r\n", State::NotWellFormed, ""},
        {"well-formed without ENVELOPE", ExportFileOf("<DATA><VOUCHER/></DATA>"),
         State::NoEnvelope, ""},
        {"a document type",
         ExportFileOf("<!DOCTYPE E [<!ENTITY x \"y\">]><ENVELOPE>&x;</ENVELOPE>"),
         State::NotWellFormed, "document type declaration is not allowed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // fileSize must count every byte fed, also for the files that fail.
        const ExportInspection r = Inspect(c.file, 7);
        EXPECT_EQ(r.state, c.state);
        EXPECT_EQ(r.fileSize, c.file.size());
        EXPECT_FALSE(DamageMessage(r).empty());
        // Only a parser failure carries a reason and a line, and the reason has no trailing
        // newline.
        if (c.state == State::NotWellFormed) {
            EXPECT_EQ(DamageMessage(r), "The file is damaged, or was enciphered with another key.");
            EXPECT_THAT(r.parserReason, HasSubstr(c.reason));
            EXPECT_FALSE(r.parserReason.empty());
            EXPECT_NE(r.parserReason.back(), '\n');
            EXPECT_GT(r.line, 0);
        }
    }
}

TEST(ExportInspection, FurtherMasterNamesAreCountedTogether) {
    std::string books = "<ENVELOPE>";
    // Each message holds M i and M0, so the names M0 to M(MaxMasterNames + 2) appear,
    // MaxMasterNames + 3 in all. M0 occurs twice for i = 0 and once for every other i.
    for (std::size_t i = 0; i < MaxMasterNames + 3; ++i)
        books += "<TALLYMESSAGE><M" + std::to_string(i) + "/><M0/></TALLYMESSAGE>";
    books += "</ENVELOPE>";
    const ExportInspection r = Inspect(ExportFileOf(books));
    ASSERT_EQ(r.state, State::Whole);
    EXPECT_EQ(r.masters.size(), MaxMasterNames);
    // M0 counts 2 + (MaxMasterNames + 2) = MaxMasterNames + 4. The three names beyond the kept
    // ones add one each to mastersOfOtherNames, and MasterCount still counts all 2 ×
    // (MaxMasterNames + 3) elements.
    EXPECT_THAT(r.masters.front(), Pair("M0", MaxMasterNames + 4));
    EXPECT_EQ(r.mastersOfOtherNames, 3u);
    EXPECT_EQ(r.MasterCount(), 2 * (MaxMasterNames + 3));
}

TEST(ExportInspection, ReadsAFileAndReportsOneThatCannotBeRead) {
    test_support::ScratchDir dir;
    const std::string file = ExportFileOf(Books);
    test_support::PutFile(dir / "BranchData.dat", file);
    const ExportInspection r = InspectExportFile((dir / "BranchData.dat").string());
    EXPECT_EQ(r.state, State::Whole);
    EXPECT_EQ(r.fileSize, file.size());
    EXPECT_EQ(r.vouchers, 5u);
    // A file that cannot be opened throws IoError instead of returning a state.
    EXPECT_THROW(InspectExportFile((dir / "missing.dat").string()), IoError);
}

TEST(ExportInspection, JsonAndTextForms) {
    ExportInspection whole;
    whole.fileSize = 1234;
    whole.envelopes = 1;
    whole.vouchers = 40;
    whole.masters = {{"LEDGER", 112}, {"GROUP", 28}};
    whole.firstVoucherDate = "20240401";
    whole.lastVoucherDate = "20250331";
    whole.company = "\xE0\xA4\x95 \"\xE2\x82\xB9\"";
    whole.charactersAsReferences = 7;
    // masterCount is 112 + 28. masters keep their given order, and the company's quotes are
    // escaped while its UTF-8 bytes pass through.
    EXPECT_EQ(InspectionJson(whole, "a.dat"),
              "{\"file\":\"a.dat\",\"size\":1234,\"state\":\"whole\",\"whole\":true,"
              "\"envelopes\":1,\"vouchers\":40,\"masterCount\":140,"
              "\"masters\":{\"LEDGER\":112,\"GROUP\":28},"
              "\"firstVoucherDate\":\"20240401\",\"lastVoucherDate\":\"20250331\","
              "\"company\":\"\xE0\xA4\x95 \\\"\xE2\x82\xB9\\\"\",\"charactersAsReferences\":7}");
    // The text form also shows the dates as day/month/year without leading zeros.
    EXPECT_EQ(InspectionText(whole, "a.dat"),
              "File: a.dat\nSize: 1234 bytes\nState: whole\nEnvelopes: 1\nVouchers: 40\n"
              "Masters: 140 (LEDGER 112, GROUP 28)\n"
              "Voucher dates: 20240401 to 20250331 (1/4/2024 to 31/3/2025)\n"
              "Company: \xE0\xA4\x95 \"\xE2\x82\xB9\"\nCharacters kept as references: 7\n");

    ExportInspection empty;
    empty.envelopes = 1;
    // Absent dates and company become null. The text form then has no Company line and no list
    // after Masters: 0.
    EXPECT_THAT(InspectionJson(empty, "e"),
                HasSubstr("\"masters\":{},\"firstVoucherDate\":null,\"lastVoucherDate\":null,"
                          "\"company\":null,\"charactersAsReferences\":0}"));
    EXPECT_THAT(InspectionText(empty, "e"), HasSubstr("Masters: 0\nVoucher dates: none\n"
                                                      "Characters kept as references: 0\n"));

    // Names and reasons are escaped; bytes that are not UTF-8 become U+FFFD.
    ExportInspection damaged;
    damaged.state = State::NotWellFormed;
    damaged.parserReason = "tag \"A\\B\"\tmismatch";
    damaged.line = 3;
    damaged.column = 14;
    EXPECT_EQ(InspectionJson(damaged, "d\"\\\x01\xE9\xC3\xA9\xED\xA0\x80.dat"),
              "{\"file\":\"d\\\"\\\\\\u0001\xEF\xBF\xBD\xC3\xA9\xEF\xBF\xBD\xEF\xBF\xBD"
              "\xEF\xBF\xBD.dat\",\"size\":0,\"state\":\"not-well-formed\",\"whole\":false,"
              "\"message\":\"The file is damaged, or was enciphered with another key.\","
              "\"reason\":\"tag \\\"A\\\\B\\\"\\tmismatch\",\"line\":3,\"column\":14}");
    // Its text form stops after the state, which reads damaged rather than not-well-formed.
    EXPECT_EQ(InspectionText(damaged, "d"), "File: d\nSize: 0 bytes\nState: damaged\n");
}

}  // namespace
}  // namespace korvane
