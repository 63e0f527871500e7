// The export engine's own stages: the XML check of the answer (well-formedness, counts, refusal
// of hostile constructs) and the texts of the progress list. Whole runs against the stand-in
// server are in tests/e2e.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/exportfile/cipher.h"
#include "core/platform/text_file.h"
#include "core/run/export_run.h"
#include "core/run/run_messages.h"
#include "core/settings/port_text.h"
#include "core/tally/transfer_stop.h"
#include "core/text/xml_answer_check.h"
#include "standin_process.h"

namespace korvane {
namespace {

struct CheckResult {
    bool wellFormed;
    std::uint64_t envelopes;
    std::uint64_t vouchers;
};

// Feeds the text in pieces until a Feed refuses one, and calls Finish only if none did. The counts
// are returned even on failure. For an empty text no Feed is made, so Finish alone decides.
CheckResult CheckInPieces(std::string_view text, std::size_t pieceSize) {
    XmlAnswerCheck check;
    bool ok = true;
    for (std::size_t at = 0; ok && at < text.size(); at += pieceSize) {
        ok = check.Feed(text.substr(at, pieceSize));
    }
    if (ok) ok = check.Finish();
    // The returned flag and Failed() must agree whichever step failed.
    EXPECT_EQ(ok, !check.Failed());
    return {ok, check.EnvelopeCount(), check.VoucherCount()};
}

struct CountCase {
    const char* name;
    std::string text;
    bool wellFormed;
    std::uint64_t envelopes;
    std::uint64_t vouchers;
};

TEST(XmlAnswerCheck, CountsExactNamesAtAnyDepthWhateverThePieceSize) {
    // Counts are compared only for well-formed cases. An exact, case-sensitive, unprefixed
    // ENVELOPE or VOUCHER counts at any depth, the root included. So a nested ENVELOPE adds one,
    // while voucher, Voucher, UDF:VOUCHER and VOUCHERS add none.
    const CountCase cases[] = {
        {"typical answer",
         "<ENVELOPE><BODY><DATA><TALLYMESSAGE><VOUCHER VCHTYPE=\"Sales\"><DATE>20240401</DATE>"
         "</VOUCHER></TALLYMESSAGE><TALLYMESSAGE><VOUCHER/></TALLYMESSAGE></DATA></BODY>"
         "</ENVELOPE>",
         true, 1, 2},
        {"nested and root voucher", "<VOUCHER><VOUCHER><X><VOUCHER/></X></VOUCHER></VOUCHER>",
         true, 0, 3},
        {"letter case and prefixes do not count",
         "<ENVELOPE xmlns:UDF=\"TallyUDF\"><voucher/><Voucher/><UDF:VOUCHER/><VOUCHERS/>"
         "<ENVELOPE/></ENVELOPE>",
         true, 2, 0},
        {"declaration naming another encoding",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<ENVELOPE>caf\xE9 \x80 \x9D \xFF</ENVELOPE>",
         true, 1, 0},
        {"declaration naming UTF-16", "<?xml version=\"1.0\" encoding=\"UTF-16\"?><ENVELOPE>\xE9</ENVELOPE>",
         true, 1, 0},
        {"predefined entities and character references",
         "<ENVELOPE a=\"&quot;&lt;\">&amp;&#65;&#x42;<![CDATA[<VOUCHER>]]></ENVELOPE>", true, 1,
         0},
        {"mismatched tags", "<ENVELOPE><VOUCHER></ENVELOPE>", false, 1, 1},
        {"cut short", "<ENVELOPE><VOUCHER/>", false, 1, 1},
        {"empty text", "", false, 0, 0},
        {"only blanks", " \r\n\t", false, 0, 0},
        {"two roots", "<ENVELOPE/><ENVELOPE/>", false, 1, 0},
        {"unknown entity", "<ENVELOPE>&nbsp;</ENVELOPE>", false, 1, 0},
        {"undeclared prefix", "<ENVELOPE><X:VOUCHER/></ENVELOPE>", false, 1, 0},
    };
    // The declared encoding does not govern the check: an eight-bit text under a UTF-8 or UTF-16
    // declaration is well-formed. A CDATA section holding <VOUCHER> counts nothing.
    for (const CountCase& c : cases) {
        // Pieces of 1 and 3 bytes split every construct, while 1 MiB holds each text in one piece.
        for (std::size_t pieceSize : {std::size_t{1}, std::size_t{3}, std::size_t{1} << 20}) {
            SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(pieceSize));
            const CheckResult r = CheckInPieces(c.text, pieceSize);
            EXPECT_EQ(r.wellFormed, c.wellFormed);
            if (c.wellFormed) {
                EXPECT_EQ(r.envelopes, c.envelopes);
                EXPECT_EQ(r.vouchers, c.vouchers);
            }
        }
    }
}

TEST(XmlAnswerCheck, CollectsTallysErrorTextsUnlessTheAnswerIsAnExport) {
    using ::testing::ElementsAre;
    // Twenty ERRORMSG elements and a 5000-byte LINEERROR make 21 texts, of which the list keeps
    // MaxErrorTexts.
    const std::string many = [] {
        std::string text = "<RESPONSE>";
        for (int i = 0; i < 20; ++i) text += "<ERRORMSG>" + std::to_string(i) + "</ERRORMSG>";
        return text + "<LINEERROR>" + std::string(5000, 'x') + "</LINEERROR></RESPONSE>";
    }();
    for (std::size_t pieceSize : {std::size_t{1}, std::size_t{7}, std::size_t{1} << 20}) {
        SCOPED_TRACE(pieceSize);
        XmlAnswerCheck check;
        for (std::size_t at = 0; at < many.size(); at += pieceSize)
            ASSERT_TRUE(check.Feed(std::string_view(many).substr(at, pieceSize)));
        ASSERT_TRUE(check.Finish());
        EXPECT_EQ(check.ErrorTexts().size(), XmlAnswerCheck::MaxErrorTexts);

        XmlAnswerCheck shaped;
        const std::string answer =
            "<RESPONSE><LINEERROR ID=\"7\">Could not &apos;find&apos; <B>Caf\xE9</B>"
            "<![CDATA[ \x91x\x92]]></LINEERROR><UDF:ERRORMSG xmlns:UDF=\"u\">no</UDF:ERRORMSG>"
            "<errormsg>no</errormsg><ERRORMSG/></RESPONSE>";
        for (std::size_t at = 0; at < answer.size(); at += pieceSize)
            ASSERT_TRUE(shaped.Feed(std::string_view(answer).substr(at, pieceSize)))
                << shaped.ErrorReason();
        ASSERT_TRUE(shaped.Finish());
        // A LINEERROR yields its whole text content, child element and CDATA included, with &apos;
        // resolved and eight-bit bytes kept as they are. The prefixed and lowercase names give
        // nothing, and the empty ERRORMSG gives an empty string.
        EXPECT_THAT(shaped.ErrorTexts(), ElementsAre("Could not 'find' Caf\xE9 \x91x\x92", ""));
    }
    XmlAnswerCheck cut;
    cut.Feed("<RESPONSE><LINEERROR>" + std::string(5000, 'y') + "</LINEERROR></RESPONSE>");
    cut.Finish();
    // A longer text is cut to MaxErrorTextLength bytes.
    EXPECT_THAT(cut.ErrorTexts(),
                ElementsAre(std::string(XmlAnswerCheck::MaxErrorTextLength, 'y')));
    XmlAnswerCheck export_;
    export_.Feed("<ENVELOPE><LINEERROR>in an export</LINEERROR></ENVELOPE>");
    export_.Finish();
    // Under an ENVELOPE root the same element yields no error text.
    EXPECT_TRUE(export_.ErrorTexts().empty());
}

// Sizes have no limit of their own; what would make memory or time grow without bound is
// bounded, each with a parse error that names the bound.
TEST(XmlAnswerCheck, BoundsDepthAttributesHeldTextNamespacesAndNamesButNotSizes) {
    const auto repeat = [](int n, const std::function<std::string(int)>& part) {
        std::string text;
        for (int i = 0; i < n; ++i) text += part(i);
        return text;
    };
    // n attributes named a0 to a(n - 1), each with the given value.
    const auto attributes = [&](int n, const std::string& value) {
        return repeat(n, [&](int i) { return " a" + std::to_string(i) + "=\"" + value + "\""; });
    };
    // depth nested A elements: all start tags, then all end tags.
    const auto nested = [&](long depth) {
        return repeat(static_cast<int>(depth), [](int) { return std::string("<A>"); }) +
               repeat(static_cast<int>(depth), [](int) { return std::string("</A>"); });
    };
    const int maxAttributes = XmlAnswerCheck::MaxAttributes;
    // With E as the root, maxNames - 1 short names reach the bound exactly, and maxNames short
    // names pass it by one.
    const int maxNames = static_cast<int>(XmlAnswerCheck::MaxDistinctNames);
    // Declarations go out of scope with their element, so 20,000 siblings each declaring UDF keep
    // only one in scope. declaring(maxInScope / 2, 2) nests two per level up to the bound when
    // maxInScope is even. 999 declarations on one element are refused.
    const int maxInScope = XmlAnswerCheck::MaxNamespacesInScope;
    const auto shortElement = [](int i) { return "<N" + std::to_string(i) + "/>"; };
    // `levels` nested start tags that declare `each` prefixes apiece, and their end tags.
    const auto declaring = [&](int levels, int each) {
        // The counter is shared by all levels, so every prefix is distinct: declaring(2, 2)
        // declares p0 and p1, then p2 and p3.
        int prefix = 0;
        return repeat(levels, [&](int) {
            return "<A" + repeat(each, [&](int) {
                       return " xmlns:p" + std::to_string(prefix++) + "='u'";
                   }) + ">";
        });
    };
    const auto closing = [&](int levels) {
        return repeat(levels, [](int) { return std::string("</A>"); });
    };
    // Sizes of text and attribute values are not bounded, so the 14 MB text passes, but a comment
    // 2,000,000 bytes over MaxHeldBytes is refused. The 200,000 attributes hold > and ' in their
    // values and are refused once past the bound. Attribute-like text inside a comment or CDATA
    // section counts nothing. The 70,000 names of 92 to 96 bytes each stay under the count bound
    // but pass the bound on name bytes given in the reason.
    const struct {
        const char* name;
        std::string text;
        const char* refusal;  // nullptr: well-formed
    } cases[] = {
        {"attribute of 10.5 MB", "<ENVELOPE A=\"" + std::string(10'500'000, 'x') + "\"/>", nullptr},
        {"text of 14 MB", "<ENVELOPE>" + std::string(14'000'000, 'x') + "</ENVELOPE>", nullptr},
        {"name of 100,000 bytes", "<" + std::string(100'000, 'N') + "/>", nullptr},
        {"deepest nesting", nested(XmlAnswerCheck::MaxDepth), nullptr},
        {"nesting one deeper", nested(XmlAnswerCheck::MaxDepth + 1), "Nesting deeper than 10000"},
        {"most attributes", "<E" + attributes(maxAttributes, "") + "/>", nullptr},
        {"one attribute more", "<E" + attributes(maxAttributes + 1, "") + "/>",
         "An element with more than 1000 attributes"},
        {"200,000 attributes in a large tag", "<E" + attributes(200'000, ">'") + "/>",
         "An element with more than 1000 attributes"},
        {"a large comment that looks like a tag",
         "<E><!--<X" + attributes(5000, "-") + "> - >" + std::string(10000, 'c') + "-->" +
             "<![CDATA[<X" + attributes(5000, "]") + ">]]></E>",
         nullptr},
        {"comment over the held bound",
         "<E><!--" + std::string(XmlAnswerCheck::MaxHeldBytes + 2'000'000, 'c') + "--></E>",
         "A tag, comment or processing instruction longer than 12 MiB"},
        {"too many distinct names",
         "<E>" + repeat(70'000,
                        [](int i) { return "<N" + std::to_string(i) + std::string(90, 'x') + "/>"; }) +
             "</E>",
         "bytes of distinct names are not allowed"},
        {"a name of 11 MB", "<" + std::string(11'000'000, 'N') + "/>",
         "More than 4000000 bytes of distinct names are not allowed"},
        // The root's name and the short names are all the names there are.
        {"most distinct names", "<E>" + repeat(maxNames - 1, shortElement) + "</E>", nullptr},
        {"one distinct name more", "<E>" + repeat(maxNames, shortElement) + "</E>",
         "More than 100000 distinct names are not allowed"},
        {"distinct names of processing instructions",
         "<E>" + repeat(maxNames, [](int i) { return "<?p" + std::to_string(i) + "?>"; }) +
             "</E>",
         "More than 100000 distinct names are not allowed"},
        {"distinct names of attributes",
         "<E>" + repeat(maxNames / 500 + 1,
                        [&](int i) {
                            // (maxNames / 500 + 1) elements of 500 attributes give more than
                            // maxNames distinct attribute names, numbered a0 upward.
                            return "<A" + repeat(500, [i](int k) {
                                       return " a" + std::to_string(i * 500 + k) + "=''";
                                   }) + "/>";
                        }) +
             "</E>",
         "More than 100000 distinct names are not allowed"},
        // Tally declares its one prefix on every TALLYMESSAGE: never more than one in scope.
        {"a declaration on each of many siblings",
         "<E>" + repeat(20'000, [](int) { return std::string("<T xmlns:UDF='u'><UDF:X/></T>"); }) +
             "</E>",
         nullptr},
        {"most namespace declarations in scope",
         declaring(maxInScope / 2, 2) + repeat(1000, shortElement) + closing(maxInScope / 2),
         nullptr},
        {"one declaration in scope more", declaring(maxInScope + 1, 1) + closing(maxInScope + 1),
         "More than 64 namespace declarations in scope are not allowed"},
        {"999 declarations on one element", declaring(1, 999) + closing(1),
         "More than 64 namespace declarations in scope are not allowed"},
    };
    for (const auto& c : cases) {
        // 65521 is not a power of two, so splits fall at uneven offsets. 3 MiB still splits the
        // texts of 10 MB and more.
        for (const std::size_t pieceSize : {std::size_t{65521}, std::size_t{3} << 20}) {
            SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(pieceSize));
            XmlAnswerCheck check;
            // Feeding stops at the first failure, but Finish is called in every case.
            for (std::size_t at = 0; at < c.text.size() && !check.Failed(); at += pieceSize)
                check.Feed(std::string_view(c.text).substr(at, pieceSize));
            check.Finish();
            if (c.refusal == nullptr) {
                EXPECT_FALSE(check.Failed()) << check.ErrorReason();
            } else {
                EXPECT_TRUE(check.Failed());
                EXPECT_THAT(check.ErrorReason(), ::testing::HasSubstr(c.refusal));
            }
        }
    }
}

TEST(XmlAnswerCheck, ReportsTheFirstErrorWithLineAndColumn) {
    XmlAnswerCheck check;
    check.Feed("<ENVELOPE>\n<A>\n  <B></C>\n</A></ENVELOPE>");
    check.Finish();
    ASSERT_TRUE(check.Failed());
    // The third line of the text holds </C>, the end tag that does not match <B>.
    EXPECT_EQ(check.ErrorLine(), 3);
    EXPECT_GT(check.ErrorColumn(), 0);
    EXPECT_NE(check.ErrorReason().find("mismatch"), std::string::npos) << check.ErrorReason();
    // Unlike ExportInspection's parserReason, the reason here keeps the parser's trailing newline.
    EXPECT_EQ(check.ErrorReason().back(), '\n');
}

// The parser itself calls a text without markup "extra content at the end of the document".
TEST(XmlAnswerCheck, ATextOfBlanksAtMostIsAnEmptyDocument) {
    const struct {
        const char* text;
        bool empty;
    } cases[] = {{"", true}, {" \r\n\t ", true}, {" x", false}, {"<?xml version='1.0'?>", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        XmlAnswerCheck check;
        check.Feed(c.text);
        EXPECT_FALSE(check.Finish());
        EXPECT_EQ(check.ErrorReason() == "Document is empty\n", c.empty) << check.ErrorReason();
    }
}

TEST(XmlAnswerCheck, PositionsCountBytesOfTheEightBitText) {
    // Every byte is one character: a widened byte must not shift the column.
    long columns[2] = {0, 0};
    const char* texts[2] = {"<ENVELOPE>ab</X>", "<ENVELOPE>\xE9\xFF</X>"};
    for (int i = 0; i < 2; ++i) {
        XmlAnswerCheck check;
        check.Feed(texts[i]);
        check.Finish();
        ASSERT_TRUE(check.Failed());
        EXPECT_EQ(check.ErrorLine(), 1);
        columns[i] = check.ErrorColumn();
    }
    // ab and the two eight-bit bytes take the same two columns.
    EXPECT_EQ(columns[1], columns[0]);
}

TEST(XmlAnswerCheck, StaysFlatOnALargeAnswer) {
    // Far more text than any single limit of the parser, fed in pieces as the engine does.
    XmlAnswerCheck check;
    ASSERT_TRUE(check.Feed("<ENVELOPE>"));
    std::string piece;
    for (int i = 0; i < 4000; ++i) piece += "<VOUCHER><NARRATION>some text &amp; more</NARRATION></VOUCHER>\n";
    // Each piece is 4000 lines of 63 bytes, 252,000 bytes in all. So 64 pieces make 16,128,000
    // bytes and 256,000 vouchers.
    const int pieces = 64;  // about 16 MB
    for (int i = 0; i < pieces; ++i) ASSERT_TRUE(check.Feed(piece));
    ASSERT_TRUE(check.Feed("</ENVELOPE>"));
    ASSERT_TRUE(check.Finish()) << check.ErrorReason();
    EXPECT_EQ(check.VoucherCount(), 4000u * pieces);
}

// A loopback listener that tells whether anything tried to connect to it.
class ConnectionTrap {
public:
    ConnectionTrap() {
        // Non-blocking, so SomebodyConnected can call accept without waiting.
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        // The zeroed address leaves port 0, so bind takes a free port, which getsockname reads
        // back.
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(fd_, 8) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
            throw std::runtime_error("cannot listen on loopback");
        }
        port_ = ntohs(addr.sin_port);
    }
    ~ConnectionTrap() { ::close(fd_); }
    int Port() const { return port_; }
    bool SomebodyConnected() const {
        // On a non-blocking socket accept returns at once. A pending connection is taken and
        // closed; otherwise -1 means none came.
        const int c = ::accept(fd_, nullptr, nullptr);
        if (c >= 0) ::close(c);
        return c >= 0;
    }

private:
    int fd_ = -1;
    int port_ = 0;
};

TEST(XmlAnswerCheck, HostileAnswersAreParseErrorsThatReadAndFetchNothing) {
    ConnectionTrap trap;
    const std::string url = "http://127.0.0.1:" + std::to_string(trap.Port()) + "/x";
    const std::filesystem::path secret =
        std::filesystem::temp_directory_path() / ("korvane_secret_" + std::to_string(::getpid()));
    { std::ofstream(secret) << "<VOUCHER/><VOUCHER/>"; }
    const std::string file = "file://" + secret.string();

    // Document types with external, parameter or mutually expanding entities, and a bare document
    // type, are all refused. The XInclude element comes last.
    const std::string hostile[] = {
        "<!DOCTYPE ENVELOPE SYSTEM \"" + url + "\"><ENVELOPE/>",
        "<!DOCTYPE ENVELOPE [<!ENTITY e SYSTEM \"" + url + "\">]><ENVELOPE>&e;</ENVELOPE>",
        "<!DOCTYPE ENVELOPE [<!ENTITY e SYSTEM \"" + file + "\">]><ENVELOPE>&e;</ENVELOPE>",
        "<!DOCTYPE ENVELOPE [<!ENTITY % p SYSTEM \"" + url + "\"> %p;]><ENVELOPE/>",
        "<!DOCTYPE ENVELOPE [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">"
        "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;\">]><ENVELOPE>&c;&c;&c;&c;</ENVELOPE>",
        "<!DOCTYPE ENVELOPE><ENVELOPE/>",
        "<ENVELOPE><xi:include xmlns:xi=\"http://www.w3.org/2001/XInclude\" href=\"" + url +
            "\"/></ENVELOPE>",
    };
    for (std::size_t i = 0; i < std::size(hostile); ++i) {
        SCOPED_TRACE(hostile[i]);
        // Pieces of 5 bytes split the declarations.
        const CheckResult r = CheckInPieces(hostile[i], 5);
        if (i + 1 < std::size(hostile)) {
            EXPECT_FALSE(r.wellFormed);
        } else {
            // XInclude is only an element to a plain parser: well-formed, nothing fetched.
            EXPECT_TRUE(r.wellFormed);
        }
        EXPECT_EQ(r.vouchers, 0u);
    }
    // One check after all cases: no case got as far as a connection.
    EXPECT_FALSE(trap.SomebodyConnected());
    std::filesystem::remove(secret);
}

TEST(XmlAnswerCheck, RefusedDoctypeIsReportedWhereItStands) {
    XmlAnswerCheck check;
    check.Feed("<?xml version=\"1.0\"?>\n<!DOCTYPE ENVELOPE [<!ENTITY x \"y\">]>\n<ENVELOPE/>");
    check.Finish();
    ASSERT_TRUE(check.Failed());
    // Reported on the second line, where the document type stands, not at the root element.
    EXPECT_EQ(check.ErrorLine(), 2);
    EXPECT_NE(check.ErrorReason().find("not allowed"), std::string::npos) << check.ErrorReason();
}

TEST(ExportRunTexts, FileNameIsTrimmedAndCapitalisedForTheProgressList) {
    // Control bytes, blanks and NUL are trimmed from both ends. The second case is built with
    // length 10 so that its NUL is kept.
    const struct {
        std::string typed;
        std::string shown;
    } cases[] = {
        {"  /home/ab/branch data.dat \t", "/HOME/AB/BRANCH DATA.DAT"},
        {std::string("\x01\x1f x.dat\x20\x00", 10), "X.DAT"},
        {"caf\xC3\xA9.dat", "CAF\xC3\xA9.DAT"},  // only a to z change
        {"   ", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(FileNameForProgress(c.typed), c.shown);
    // The count line trims and capitalises the name the same way.
    EXPECT_EQ(VoucherCountLine(" out.dat", 42),
              "Number of Vouchers exported to file OUT.DAT... [42 nos]");
    // Both counts appear even when one of them is zero.
    EXPECT_EQ(ReplacedCharactersLine(12, 0),
              "Warning: 12 characters outside Windows-1252 were kept as character references; 0 "
              "were written as '?'");
}

TEST(ExportRunTexts, AddonMessageUsesCarriageReturnsAsLineBreaks) {
    const std::string message = AddonMessageText;
    EXPECT_EQ(message.find('\n'), std::string::npos);
    EXPECT_NE(message.find("\rTDL=c:\\KorvaneFerrolin\\Korvane9.tcp\r\r"), std::string::npos);
    EXPECT_EQ(message.substr(message.size() - 22), "Gateway of Tally menu.");
    EXPECT_EQ(std::string(NoCompanyMessage), "Error:- Company not Open in Tally.\r");
}

#ifdef TALLY_STANDIN_PATH
// Records what the engine shows, and on which thread.
class RecordingObserver : public ExportObserver {
public:
    void ProgressLine(const std::string& line) override { Seen("line: " + line); }
    // Byte counts are not recorded as events. They are only checked to arrive on the calling
    // thread and never to decrease.
    void BytesReceived(std::uint64_t bytes) override {
        EXPECT_EQ(std::this_thread::get_id(), caller_);
        EXPECT_GE(bytes, lastBytes_);
        lastBytes_ = bytes;
    }
    void AddonMessage(const std::string&) override { Seen("addon message"); }
    void FatalStop(const std::string& message) override { Seen("fatal: " + message); }
    void ExchangeFailed(const std::string& line) override { Seen("detail: " + line); }
    void ParseErrorReport(const std::string&) override { Seen("parse error report"); }

    std::vector<std::string> events;

private:
    void Seen(std::string event) {
        EXPECT_EQ(std::this_thread::get_id(), caller_) << event;
        events.push_back(std::move(event));
    }
    // Taken when the observer is built, so the observer must be built on the thread that calls
    // RunExport.
    std::thread::id caller_ = std::this_thread::get_id();
    std::uint64_t lastBytes_ = 0;
};

class ExportRunAgainstStandin : public ::testing::Test {
protected:
    void SetUp() override {
        // One directory per process id, so concurrent test processes do not share it.
        dir_ = std::filesystem::temp_directory_path() /
               ("korvane_export_run_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_);  // Parse.err goes to the working directory
    }
    void TearDown() override {
        // The old working directory comes back before the directory is removed.
        std::filesystem::current_path(previous_);
        std::filesystem::remove_all(dir_);
    }
    // The report TallyToTally alone: these tests are about its answer.
    ExportSettings Settings(const testing::StandinProcess& tally) const {
        return {"1/4/2024", "31/3/2025", (dir_ / "out.dat").string(), tally.Address(),
                std::to_string(tally.Port()), {}, ExportSource::Addon};
    }
    std::filesystem::path dir_, previous_;
};

TEST_F(ExportRunAgainstStandin, ObserverHearsEverythingOnTheCallingThreadInOrder) {
    using ::testing::ElementsAre;
    using ::testing::StartsWith;
    // A fixed clock makes the started and completed lines exact.
    const auto time = [] { return std::string("12:00:00"); };
    {
        testing::StandinProcess tally(TALLY_STANDIN_PATH, {"--vouchers", "300", "--rate", "20"});
        RecordingObserver observer;
        EXPECT_EQ(RunExport(Settings(tally), observer, time), ExportOutcome::Completed);
        EXPECT_THAT(observer.events,
                    ElementsAre("line: Process started at 12:00:00", "line: Retrieving data...",
                                StartsWith("line: Number of Vouchers exported to file "),
                                StartsWith("line: Warning: "),
                                "line: Process completed at 12:00:00"));
        EXPECT_TRUE(std::filesystem::exists(dir_ / "out.dat"));
    }
    {
        testing::StandinProcess tally(TALLY_STANDIN_PATH, {"--fault", "malformed"});
        RecordingObserver observer;
        // The malformed answer ends the run with the report event and Parse.err in the working
        // directory, and no completed line.
        EXPECT_EQ(RunExport(Settings(tally), observer, time), ExportOutcome::ParseError);
        EXPECT_THAT(observer.events, ElementsAre("line: Process started at 12:00:00",
                                                 "line: Retrieving data...", "parse error report"));
        EXPECT_TRUE(std::filesystem::exists(dir_ / "Parse.err"));
    }
    {
        // The add-on's instructions, then the last line.
        testing::StandinProcess tally(TALLY_STANDIN_PATH, {"--fault", "no-addon"});
        RecordingObserver observer;
        EXPECT_EQ(RunExport(Settings(tally), observer, time), ExportOutcome::AddonMissing);
        // NothingWrittenLine closes the run after the add-on message.
        EXPECT_THAT(observer.events,
                    ElementsAre("line: Process started at 12:00:00", "line: Retrieving data...",
                                "addon message", std::string("line: ") + NothingWrittenLine));
    }
    {
        RecordingObserver observer;
        ExportSettings settings{"1/4/2024", "31/3/2025", (dir_ / "out.dat").string(), "127.0.0.1",
                                "12x", {}};
        // The port text 12x is not a number, so ConversionError leaves RunExport after the first
        // two lines.
        EXPECT_THROW(RunExport(settings, observer, time), ConversionError);
        EXPECT_THAT(observer.events,
                    ElementsAre("line: Process started at 12:00:00", "line: Retrieving data..."));
    }
    // A loopback port where nothing listens, shared by the next two cases.
    const std::string closedPort = std::to_string(testing::UnusedLoopbackPort());
    {
        // Where and why, right before the fatal stop.
        RecordingObserver observer;
        ExportSettings settings{"1/4/2024", "31/3/2025", (dir_ / "out.dat").string(), "127.0.0.1",
                                closedPort, {}};
        // An unreachable server is an outcome, not an exception, reported as a detail event and
        // then a fatal stop.
        EXPECT_EQ(RunExport(settings, observer, time), ExportOutcome::TallyUnreachable);
        EXPECT_THAT(observer.events,
                    ElementsAre("line: Process started at 12:00:00", "line: Retrieving data...",
                                "detail: 127.0.0.1 port " + closedPort + ": connection refused "
                                "\u2014 is Tally running, serving HTTP on this port?",
                                "fatal: Tally is not Running"));
    }
    {
        // An output that cannot be written fails before the exchange: against a port where
        // nothing listens, asking Tally would have ended as unreachable instead.
        RecordingObserver observer;
        ExportSettings settings{"1/4/2024", "31/3/2025", (dir_ / "missing" / "out.dat").string(),
                                "127.0.0.1", closedPort, {}};
        try {
            RunExport(settings, observer, time);
            ADD_FAILURE() << "no IoError";
        } catch (const IoError& e) {
            // The output's folder does not exist, so IoError with code 3 is thrown after the same
            // two lines and before any connection attempt.
            EXPECT_EQ(e.code(), 3);
        }
        EXPECT_THAT(observer.events,
                    ElementsAre("line: Process started at 12:00:00", "line: Retrieving data..."));
    }
}

std::string ReadWholeFile(const std::filesystem::path& path) {
    // Binary mode keeps CR LF, NUL and eight-bit bytes as written.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> FolderListing(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    // Sorted so that the listing compares the same whatever order the directory gives.
    std::sort(names.begin(), names.end());
    return names;
}

// Gives up once part of the answer is in and Tally has gone quiet.
class StoppingObserver : public RecordingObserver {
public:
    // The base call comes first so its thread and order checks still run. The first call reporting
    // bytes stops the transfer by throwing TransferStopped.
    void BytesReceived(std::uint64_t bytes) override {
        RecordingObserver::BytesReceived(bytes);
        ++calls;
        // After the throw the engine must call the observer no more.
        if (stopped) ADD_FAILURE() << "an observer call after the stop";
        if (bytes > 0) {
            stopped = true;
            throw TransferStopped();
        }
    }
    void ProgressLine(const std::string& line) override {
        if (stopped) ADD_FAILURE() << "an observer call after the stop: " << line;
        RecordingObserver::ProgressLine(line);
    }
    bool stopped = false;
    int calls = 0;
};

// A transfer stopped from BytesReceived in mid-answer leaves the earlier export byte for byte,
// no temporary file and no Parse.err, and the run returns Stopped without another word.
TEST_F(ExportRunAgainstStandin, StopFromBytesReceivedKeepsTheEarlierFileWhole) {
    using ::testing::ElementsAre;
    // 21 bytes including NUL, 0xFF and CR LF, so any rewrite or truncation shows in the byte
    // comparison.
    const std::string earlier = std::string("an earlier export\0\xFF\r\n", 21);
    std::ofstream(dir_ / "out.dat", std::ios::binary) << earlier;
    // The stall fault sends part of the answer and then goes quiet.
    testing::StandinProcess tally(TALLY_STANDIN_PATH, {"--fault", "stall"});
    StoppingObserver observer;
    const auto time = [] { return std::string("12:00:00"); };
    EXPECT_EQ(RunExport(Settings(tally), observer, time), ExportOutcome::Stopped);
    EXPECT_TRUE(observer.stopped);
    EXPECT_THAT(observer.events,
                ElementsAre("line: Process started at 12:00:00", "line: Retrieving data..."));
    EXPECT_EQ(ReadWholeFile(dir_ / "out.dat"), earlier);
    // Only out.dat remains: no temporary file and no Parse.err.
    EXPECT_THAT(FolderListing(dir_), ElementsAre("out.dat"));
}

// Answers of several megabytes cross every buffer of the engine (pieces, batches, the writer's
// own buffer, started writeback) at odd places: the export file and Parse.err must still hold
// every byte in order.
TEST_F(ExportRunAgainstStandin, LargeAnswersComeBackWholeInTheExportAndInParseErr) {
    std::string body = "<ENVELOPE>";
    // Grows until past 9 MiB plus 12345 bytes, an uneven size, with eight-bit bytes in every
    // VOUCHER.
    for (unsigned i = 0; body.size() < 9 * 1024 * 1024 + 12345; ++i) {
        body += "<VOUCHER>Caf\xE9 n\xBA " + std::to_string(i) + "</VOUCHER>\r\n";
    }
    const std::string wellFormed = body + "</ENVELOPE>";
    // The same body with an end tag that does not match, so the answer is refused.
    const std::string malformed = body + "</ENVELOP>";
    const auto replay = [&](const std::string& text) {
        const auto file = dir_ / "answer.replay";
        std::ofstream(file, std::ios::binary) << text;
        return std::vector<std::string>{"--replay", file.string(), "--replay-charset",
                                        "windows-1252"};
    };
    {
        testing::StandinProcess tally(TALLY_STANDIN_PATH, replay(wellFormed));
        RecordingObserver observer;
        ASSERT_EQ(RunExport(Settings(tally), observer), ExportOutcome::Completed);
        const std::string enciphered = ReadWholeFile(dir_ / "out.dat");
        // One enciphered byte per byte of answer, then CR LF.
        ASSERT_EQ(enciphered.size(), wellFormed.size() + 2);
        std::string plain;
        // Deciphers only the answer's length, leaving out the CR LF.
        StreamCipher(ExportKey, false)
            .Process(std::string_view(enciphered).substr(0, wellFormed.size()), plain);
        EXPECT_TRUE(plain == wellFormed);  // not EXPECT_EQ: no megabytes in the failure message
        EXPECT_EQ(enciphered.substr(wellFormed.size()), "\r\n");
    }
    {
        testing::StandinProcess tally(TALLY_STANDIN_PATH, replay(malformed));
        RecordingObserver observer;
        ASSERT_EQ(RunExport(Settings(tally), observer), ExportOutcome::ParseError);
        // Parse.err holds the refused answer in plain text, followed by CR LF.
        EXPECT_TRUE(ReadWholeFile(dir_ / "Parse.err") == malformed + "\r\n");
    }
    // No file with the temporary marker may remain after either run.
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
        EXPECT_EQ(entry.path().filename().string().find(".korvane-tmp-"), std::string::npos)
            << entry.path();
    }
}
#endif

}  // namespace
}  // namespace korvane
