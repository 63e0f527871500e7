/*
 * Tests how branch files are read. BranchObjectScanner is fed plain text in pieces of many sizes,
 * XmlTextToUtf8 turns text into UTF-8, SurveyBranchFile reads enciphered files written to a
 * scratch folder, and BranchObjectReader hands out one kind of object after a number skipped. The
 * scanner tests check that where the pieces end never changes what is found. They also check that
 * each object carries its TALLYMESSAGE start tag with the namespaces bound around it, and that a
 * large start tag is held once for all its objects. The survey tests check counts, dates, the hash
 * and the stated reason a file cannot be imported.
 */
#include "core/exportfile/branch_objects.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "branch_file_fixture.h"
#include "core/platform/input_file.h"
#include "core/platform/text_file.h"

namespace korvane {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Pair;
using test_support::BranchPlain;
using test_support::ObjectText;

// Feeds `plain` in consecutive slices of pieceSize bytes (the last may be shorter) and collects
// every object the scanner hands out. The company is read only after the last piece, when the
// scanner has seen the whole header.
std::vector<BranchObject> Scan(std::string_view plain, std::size_t pieceSize,
                               std::string* company = nullptr) {
    std::vector<BranchObject> objects;
    BranchObjectScanner scanner([&](BranchObject&& o) { objects.push_back(std::move(o)); }, true);
    for (std::size_t at = 0; at < plain.size(); at += pieceSize)
        scanner.Feed(plain.substr(at, pieceSize));
    if (company != nullptr) *company = scanner.Company();
    return objects;
}

TEST(BranchObjectScanner, FindsEveryObjectExactlyAsTheFileHoldsItInPiecesOfAnySize) {
    const std::string wrapper = "<TALLYMESSAGE xmlns:UDF=\"TallyUDF\">";
    const std::vector<std::string> texts = {
        ObjectText(BranchPlain, "<GROUP ", "</GROUP>"),
        ObjectText(BranchPlain, "<LEDGER NAME=\"Caf", "</LEDGER>"),
        ObjectText(BranchPlain, "<LEDGER NAME=\"Sales", "</LEDGER>"),
        ObjectText(BranchPlain, "<VOUCHER REMOTEID=\"guid-1\"", "</VOUCHER>"),
        ObjectText(BranchPlain, "<UNIT ", "/>"),
        ObjectText(BranchPlain, "<VOUCHER VCHTYPE=\"Receipt\"", "</VOUCHER>"),
        ObjectText(BranchPlain, "<VOUCHER REMOTEID=\"guid-3\"", "</VOUCHER>"),
    };
    // The whole text at once, then single bytes and odd sizes, so tags, entities and CDATA are cut
    // at many different places.
    for (const std::size_t piece : {BranchPlain.size(), std::size_t{1}, std::size_t{3},
                                    std::size_t{7}, std::size_t{64}}) {
        SCOPED_TRACE(piece);
        std::string company;
        const std::vector<BranchObject> objects = Scan(BranchPlain, piece, &company);
        // The header's \xE9 (é in Windows-1252) and its &amp; come back as UTF-8 "é" and "&".
        EXPECT_EQ(company, "Sharma & Sons \xC3\xA9");
        ASSERT_EQ(objects.size(), texts.size());
        for (std::size_t i = 0; i < texts.size(); ++i) {
            // An object's text is the file's bytes unchanged, entities and CDATA included; only
            // the parsed fields such as name are decoded.
            EXPECT_EQ(objects[i].text, texts[i]) << i;
            EXPECT_EQ(objects[i].wrapper.Text(), wrapper) << i;
        }
        // objects[3] is the first voucher and objects[4] is the UNIT that follows it, so the
        // scanner keeps file order; the masters-first order belongs to the survey and the reader.
        EXPECT_EQ(objects[1].type, "LEDGER");
        EXPECT_EQ(objects[1].name, "Caf\xC3\xA9 & Co");
        EXPECT_EQ(objects[2].name, "Sales > 5%");
        EXPECT_EQ(objects[4].name, "Nos");
        const BranchObject& sale = objects[3];
        EXPECT_TRUE(sale.IsVoucher());
        EXPECT_EQ(sale.voucherType, "Sales");
        EXPECT_EQ(sale.number, "1");
        EXPECT_EQ(sale.date, "20240401");
        EXPECT_EQ(sale.remoteId, "guid-1");
        EXPECT_EQ(sale.guid, "guid-1");
        // The Receipt voucher has no REMOTEID attribute, so remoteId stays empty while guid still
        // comes from its GUID element.
        EXPECT_EQ(objects[5].remoteId, "");
        EXPECT_EQ(objects[5].guid, "guid-2");
    }
}

// A TALLYMESSAGE with no declarations of its own gets those bound on ENVELOPE and BODY. BODY's
// X="inner" hides ENVELOPE's X="outer", and the message's own UDF="Own" replaces the inherited
// UDF.
TEST(BranchObjectScanner, CarriesTheNamespacesBoundAroundTallyMessageOnItsStartTag) {
    const std::string plain =
        "<ENVELOPE xmlns:UDF=\"TallyUDF\" xmlns:X=\"outer\"><BODY xmlns:X=\"inner\">"
        "<TALLYMESSAGE><LEDGER NAME=\"A\"><UDF:C>1</UDF:C></LEDGER></TALLYMESSAGE>"
        "<TALLYMESSAGE xmlns:UDF=\"Own\"><LEDGER NAME=\"B\"/></TALLYMESSAGE>"
        "</BODY></ENVELOPE>";
    const std::vector<BranchObject> objects = Scan(plain, plain.size());
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(objects[0].wrapper.Text(), "<TALLYMESSAGE xmlns:X=\"inner\" xmlns:UDF=\"TallyUDF\">");
    EXPECT_EQ(objects[0].text, "<LEDGER NAME=\"A\"><UDF:C>1</UDF:C></LEDGER>");
    // The expected strings fix the attribute order: the tag's own attributes come first, then the
    // inherited declarations it does not itself give.
    EXPECT_EQ(objects[1].wrapper.Text(), "<TALLYMESSAGE xmlns:UDF=\"Own\" xmlns:X=\"inner\">");
}

// A branch text of `units` UNIT masters, in one TALLYMESSAGE or one each, with attributes
// given for REQUESTDATA and for each TALLYMESSAGE.
std::string UnitsText(int units, bool oneMessage, const std::string& requestData,
                      const std::string& message) {
    // With oneMessage every UNIT shares a single TALLYMESSAGE; otherwise each UNIT gets its own
    // copy of `open`, so `message` is repeated once per unit.
    const std::string open = "<TALLYMESSAGE" + message + ">";
    std::string text = "<ENVELOPE><BODY><REQUESTDATA" + requestData + ">";
    if (oneMessage) text += open;
    for (int i = 0; i < units; ++i) {
        const std::string unit = "<UNIT NAME=\"U" + std::to_string(i) + "\"/>";
        text += oneMessage ? unit : open + unit + "</TALLYMESSAGE>";
    }
    if (oneMessage) text += "</TALLYMESSAGE>";
    return text + "</REQUESTDATA></BODY></ENVELOPE>";
}

// A large start tag of TALLYMESSAGE, or a large namespace declaration around it, is held once
// for all the objects it belongs to, however many they are, and never cut.
TEST(BranchObjectScanner, HoldsTheStartTagOfTallyMessageOnceForAllItsObjects) {
    // 256 KiB of 'a'. Over 200 objects, a copy per object would come to about 50 MiB, which the
    // shared-pointer check below rules out.
    const std::string big(256 * 1024, 'a');
    const struct {
        const char* name;
        std::string text;
        std::string wrapper;
    } cases[] = {
        {"a large attribute of the one TALLYMESSAGE",
         UnitsText(200, true, "", " BIG=\"" + big + "\" xmlns:UDF=\"TallyUDF\""),
         "<TALLYMESSAGE BIG=\"" + big + "\" xmlns:UDF=\"TallyUDF\">"},
        {"a large declaration on REQUESTDATA, one TALLYMESSAGE each",
         UnitsText(200, false, " xmlns:X=\"" + big + "\"", " xmlns:UDF=\"TallyUDF\""),
         "<TALLYMESSAGE xmlns:UDF=\"TallyUDF\" xmlns:X=\"" + big + "\">"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::size_t piece : {c.text.size(), std::size_t{4096}}) {
            const std::vector<BranchObject> objects = Scan(c.text, piece);
            ASSERT_EQ(objects.size(), 200u);
            EXPECT_EQ(objects[0].wrapper.Text(), c.wrapper);
            // An object's request size is its wrapper's text plus its own text, so the large start
            // tag is counted in each object's size even though it is held once.
            EXPECT_EQ(objects[0].RequestBytes(), c.wrapper.size() + objects[0].text.size());
            // Its large piece, the same one for every object.
            const auto heldBy = [](const BranchObject& o) {
                return o.wrapper.inherited.empty() ? o.wrapper.own.get()
                                                   : o.wrapper.inherited.back().get();
            };
            for (const BranchObject& o : objects) EXPECT_EQ(heldBy(o), heldBy(objects[0]));
        }
    }
}

// Everything a scan finds, objects with their facts and the verdict on the whole text.
std::string ScanRecord(std::string_view plain, std::size_t pieceSize) {
    // Flattens every field of every object and the scanner's end verdict into one string, so two
    // scans can be compared with a single equality check.
    std::string record;
    BranchObjectScanner scanner(
        [&](BranchObject&& o) {
            record += o.type + "|" + o.name + "|" + o.voucherType + "|" + o.number + "|" +
                      o.date + "|" + o.remoteId + "|" + o.guid + "|" + o.cancelled + "|" +
                      o.optional + "|" + o.wrapper.Text() + "|" + o.text + "\n";
        },
        true);
    // Objects named "Skipped" are filtered out, so the comparison also covers objects passed over,
    // not only those handed out.
    scanner.SetFilter([](const BranchObject& o) { return o.name != "Skipped"; });
    for (std::size_t at = 0; at < plain.size(); at += pieceSize)
        scanner.Feed(plain.substr(at, pieceSize));
    return record + "root " + scanner.RootName() + (scanner.Whole() ? " whole" : " not whole") +
           ", company " + scanner.Company() + ", stray " +
           std::to_string(scanner.StrayVouchers()) + " " + scanner.StrayVoucherParent();
}

// A tag whole in a piece is read where it stands, one cut by the piece's end byte by byte: on
// any text, well-formed or not, both ways find the same.
TEST(BranchObjectScanner, FindsTheSameWhereverThePiecesEnd) {
    const std::vector<std::string> fragments = {
        "<ENVELOPE>", "</ENVELOPE>", "<BODY xmlns:UDF=\"TallyUDF\">", "</BODY>",
        "<TALLYMESSAGE>", "<TALLYMESSAGE xmlns:X='a>b'>", "</TALLYMESSAGE>",
        "<LEDGER NAME=\"Cash\">", "<LEDGER NAME=\"Skipped\">", "</LEDGER>", "<UNIT NAME='>'/>",
        "<VOUCHER REMOTEID=\"g\" VCHTYPE=\"Sales\">", "</VOUCHER>", "<DATE>20240401</DATE>",
        "<GUID>x</GUID>", "<SVCURRENTCOMPANY>A &amp; B</SVCURRENTCOMPANY>", "<!-- <a> -->",
        "<![CDATA[</LEDGER>]]>", "<?pi x?>", "<!DOCTYPE x>", "<>", "<<A>", "< >", "</>",
        "<A B=\"1>2\" C='\"'>", "</A>", "text & more", "\r\n", "<", ">", "\"", "'",
        "<LANGUAGENAME.LIST.WITH.A.LONG.NAME>", "</LANGUAGENAME.LIST.WITH.A.LONG.NAME>",
        "<ISCANCELLED>Yes</ISCANCELLED>", "<VOUCHERNUMBER>7</VOUCHERNUMBER>"};
    // A linear congruential generator with a fixed seed, so every run builds the same 400 texts
    // and a failure can be repeated.
    std::uint32_t seed = 12345;
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        // Drops the low 8 bits, which cycle with short periods in this kind of generator.
        return seed >> 8;
    };
    for (int round = 0; round < 400; ++round) {
        std::string plain;
        // Between 5 and 64 fragments, chosen from well-formed and broken markup alike, so most
        // texts are not valid XML.
        const std::uint32_t length = 5 + next() % 60;
        for (std::uint32_t i = 0; i < length; ++i) plain += fragments[next() % fragments.size()];
        SCOPED_TRACE(plain);
        const std::string whole = ScanRecord(plain, plain.size());
        // Besides 1, 2 and 5 bytes, a random piece size from 1 to 40 is drawn again for each
        // round.
        for (const std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{5},
                                        std::size_t{1 + next() % 40}})
            ASSERT_EQ(ScanRecord(plain, piece), whole) << piece;
    }
    // Answers that nest well but for one end tag now and then, inside an object kept or passed
    // over: both ways tell the same answers whole.
    const std::vector<std::string> inner = {
        "<A B=\"1>2\">x</A>", "<LONG.NAME.OF.A.LIST><DATE>1</DATE></LONG.NAME.OF.A.LIST>",
        "<UNIT NAME='>'/>", "<!-- </LEDGER> -->", "<![CDATA[</LEDGER>]]>", "<?pi </LEDGER>?>",
        "<LEDGER><LEDGER/></LEDGER>", "\r\n<GUID>g</GUID>"};
    // Counts the rounds whose record does not end "not whole", so the bounds below can show that
    // both verdicts were tested.
    int whole = 0;
    for (int round = 0; round < 200; ++round) {
        std::string plain = "<ENVELOPE><BODY>";
        for (std::uint32_t m = 0, messages = 1 + next() % 4; m < messages; ++m) {
            plain += next() % 2 ? "<TALLYMESSAGE><LEDGER NAME=\"Skipped\">"
                                : "<TALLYMESSAGE><LEDGER NAME=\"Cash\">";
            for (std::uint32_t i = 0, n = next() % 6; i < n; ++i)
                plain += next() % 40 == 0 ? "<A></B>" : inner[next() % inner.size()];
            plain += "</LEDGER></TALLYMESSAGE>";
        }
        plain += "</BODY></ENVELOPE>";
        SCOPED_TRACE(plain);
        const std::string record = ScanRecord(plain, plain.size());
        if (record.find(" not whole,") == std::string::npos) ++whole;
        for (const std::size_t piece : {std::size_t{1}, std::size_t{1 + next() % 40}})
            ASSERT_EQ(ScanRecord(plain, piece), record) << piece;
    }
    // Fewer than 51 whole texts, or all 200, would mean the random texts rarely or never reached
    // one of the two verdicts.
    EXPECT_GT(whole, 50);
    EXPECT_LT(whole, 200);
}

// Leading and trailing whitespace and CR LF are trimmed. Named and numeric references are resolved
// (&#8377; and &#x20B9; both give the rupee sign). Bytes above 0x7F are read as Windows-1252, so
// \x80 becomes €.
TEST(XmlTextToUtf8, ResolvesReferencesAndWindows1252ForAReader) {
    EXPECT_EQ(XmlTextToUtf8("  Sharma &amp; Sons\r\n"), "Sharma & Sons");
    EXPECT_EQ(XmlTextToUtf8("Petty Cash &#8377; &#x20B9;"), "Petty Cash \xE2\x82\xB9 \xE2\x82\xB9");
    EXPECT_EQ(XmlTextToUtf8("\x80 caf\xE9 D&apos;Souza &lt;&gt;&quot;"),
              "\xE2\x82\xAC caf\xC3\xA9 D'Souza <>\"");
    // An unknown entity and a surrogate code point are left exactly as written rather than
    // dropped.
    EXPECT_EQ(XmlTextToUtf8("a &unknown; &#xD800; b"), "a &unknown; &#xD800; b");
}

class BranchFile : public ::testing::Test {
protected:
    test_support::ScratchDir dir_{"korvane-branch-objects"};
};

TEST_F(BranchFile, SurveyCountsObjectsByTypeInTheOrderTheyAreSent) {
    InputFile file(test_support::WriteBranchFile(dir_, BranchPlain).string());
    const BranchFileSurvey survey = SurveyBranchFile(file);
    ASSERT_TRUE(survey.Importable()) << survey.problem;
    // The enciphered body keeps the plain text's length; the extra 2 bytes are the CR LF that
    // BranchFileOf appends.
    EXPECT_EQ(survey.size, BranchPlain.size() + 2);
    EXPECT_EQ(survey.company, "Sharma & Sons \xC3\xA9");
    // Types are listed in the order the import sends them, masters before vouchers, so UNIT comes
    // before VOUCHER although it sits after a voucher in the file.
    EXPECT_THAT(survey.types, ElementsAre(Pair("GROUP", 1), Pair("LEDGER", 2), Pair("UNIT", 1),
                                          Pair("VOUCHER", 3)));
    EXPECT_EQ(survey.masters, 4u);
    EXPECT_EQ(survey.vouchers, 3u);
    // Runs of consecutive masters of one type, in file order: one GROUP, two LEDGERs, one UNIT.
    EXPECT_THAT(survey.masterRuns, ElementsAre(1, 2, 1));
    EXPECT_EQ(survey.inspection.firstVoucherDate, "20240401");
    EXPECT_EQ(survey.inspection.lastVoucherDate, "20240615");
    // The hash is shown as 16 hex digits, the same form the earlier journals stored.
    EXPECT_EQ(HashText(survey.hash).size(), 16u);

    // One byte more is another file.
    InputFile other(test_support::WriteBranchFile(dir_, BranchPlain + " ", "other.dat").string());
    EXPECT_NE(SurveyBranchFile(other).hash, survey.hash);
}

TEST_F(BranchFile, SurveySaysWhyAFileCannotBeImported) {
    // MaxObjectBytes of content plus the LEDGER's own tags puts this one object over the limit.
    const std::string big = "<ENVELOPE><TALLYMESSAGE><LEDGER NAME=\"Big\">" +
                            std::string(MaxObjectBytes, 'x') +
                            "</LEDGER></TALLYMESSAGE></ENVELOPE>";
    const std::string nine(9 * 1024 * 1024, 'x');
    const std::string two(2 * 1024 * 1024, 'x');
    const std::string seven(7 * 1024 * 1024, 'x');
    const std::string three(3 * 1024 * 1024, 'x');
    // The 8 MiB limit counts an object together with the start tag of its TALLYMESSAGE. A 9 MiB
    // attribute alone exceeds it, 6 MiB of attribute plus a 3 MiB inherited declaration make 9
    // MiB, and a 7 MiB object in a 2 MiB start tag makes 9 MiB, although no single part reaches 8
    // MiB.
    const struct {
        const char* name;
        std::string file;
        bool whole;
        const char* problem;
    } cases[] = {
        {"a TALLYMESSAGE start tag of 9 MiB",
         test_support::BranchFileOf(UnitsText(2, true, "", " A=\"" + nine + "\" xmlns:UDF=\"U\"")),
         true, "larger than 8 MiB (UNIT U0, the start tag of its TALLYMESSAGE counted)"},
        {"an attribute of 6 MiB and a declaration of 3 MiB around TALLYMESSAGE",
         test_support::BranchFileOf(UnitsText(2, false, " xmlns:A=\"" + three + "\"",
                                              " B=\"" + two + two + two + "\"")),
         true, "larger than 8 MiB (UNIT U0,"},
        {"an object of 7 MiB in a start tag of 2 MiB",
         test_support::BranchFileOf("<ENVELOPE><TALLYMESSAGE A=\"" + two +
                                    "\"><LEDGER NAME=\"L\">" + seven +
                                    "</LEDGER></TALLYMESSAGE></ENVELOPE>"),
         true, "larger than 8 MiB (LEDGER L,"},
        {"a voucher directly in REQUESTDATA",
         test_support::BranchFileOf(
             "<ENVELOPE><BODY><REQUESTDATA><TALLYMESSAGE><VOUCHER/></TALLYMESSAGE>"
             "<VOUCHER VCHTYPE=\"Sales\"><DATE>20240401</DATE></VOUCHER></REQUESTDATA></BODY>"
             "</ENVELOPE>"),
         true, "1 VOUCHER element outside any TALLYMESSAGE (the first directly in REQUESTDATA)"},
        // Sent only as a part of the object around them, never as vouchers of their own.
        {"vouchers inside a ledger and inside a voucher",
         test_support::BranchFileOf(
             "<ENVELOPE><TALLYMESSAGE><LEDGER NAME=\"L\"><VOUCHER/></LEDGER></TALLYMESSAGE>"
             "<TALLYMESSAGE><VOUCHER><DATE>20240401</DATE><VOUCHER/></VOUCHER></TALLYMESSAGE>"
             "</ENVELOPE>"),
         true, "2 VOUCHER elements inside other objects, of 3 in all"},
        {"a voucher inside the branch's COMPANY object",
         test_support::BranchFileOf("<ENVELOPE><TALLYMESSAGE><LEDGER NAME=\"L\"/><COMPANY>"
                                    "<VOUCHER/></COMPANY></TALLYMESSAGE></ENVELOPE>"),
         true, "1 VOUCHER element inside other objects, of 1 in all"},
        {"no objects", test_support::BranchFileOf("<ENVELOPE><BODY/></ENVELOPE>"), true,
         "no TALLYMESSAGE objects"},
        {"empty messages",
         test_support::BranchFileOf("<ENVELOPE><TALLYMESSAGE> </TALLYMESSAGE></ENVELOPE>"), true,
         "no TALLYMESSAGE objects"},
        {"object too large", test_support::BranchFileOf(big), true,
         "larger than 8 MiB (LEDGER Big,"},
        {"cut short", test_support::BranchFileOf(BranchPlain).substr(0, 100), false, ""},
        {"not well-formed", test_support::BranchFileOf(BranchPlain.substr(0, 300)), false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = dir_ / "case.dat";
        test_support::PutFile(path, c.file);
        InputFile file(path.string());
        const BranchFileSurvey survey = SurveyBranchFile(file);
        // For texts cut short or badly formed only the verdict is checked; the problem text is
        // compared just for whole files.
        EXPECT_EQ(survey.inspection.IsWhole(), c.whole);
        EXPECT_FALSE(survey.Importable());
        if (c.whole) {
            EXPECT_THAT(survey.problem, HasSubstr(c.problem));
        }
    }
}

TEST_F(BranchFile, ReaderHandsOutOneKindInFileOrderAfterTheSkippedOnes) {
    const std::string path = test_support::WriteBranchFile(dir_, BranchPlain).string();
    InputFile file(path);
    const std::uint64_t size = SurveyBranchFile(file).size;
    // `vouchers` chooses the kind handed out, masters or vouchers, and `skip` is how many objects
    // of that kind are passed over first. The reader is given the size the survey found.
    const auto read = [&](bool vouchers, std::uint64_t skip) {
        BranchObjectReader reader(file, size, vouchers, skip);
        std::vector<std::string> seen;
        for (BranchObject o; reader.Next(o);) seen.push_back(o.type + " " + o.name + o.number);
        return seen;
    };
    EXPECT_THAT(read(false, 0), ElementsAre("GROUP Sundry Debtors", "LEDGER Caf\xC3\xA9 & Co",
                                            "LEDGER Sales > 5%", "UNIT Nos"));
    // Skipping 3 of the 4 masters leaves only the UNIT; masters come out in file order even though
    // the UNIT follows a voucher.
    EXPECT_THAT(read(false, 3), ElementsAre("UNIT Nos"));
    EXPECT_THAT(read(true, 1), ElementsAre("VOUCHER 7", "VOUCHER 2"));
    // Skipping all 3 vouchers leaves nothing to hand out, with no error.
    EXPECT_THAT(read(true, 3), ElementsAre());

    // A file that is no longer the one surveyed is not read on.
    test_support::PutFile(path, test_support::BranchFileOf(BranchPlain + "  "));
    InputFile changed(path);
    EXPECT_THROW(BranchObjectReader(changed, size, true, 0), IoError);
}

}  // namespace
}  // namespace korvane
