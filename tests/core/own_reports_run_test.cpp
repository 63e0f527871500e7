// Whole exports through Tally's own reports against a fake Tally that answers by the report
// asked for: the order of requests, the progress list, the file, and the faults of a piece.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/exportfile/cipher.h"
#include "core/run/export_run.h"
#include "core/run/own_report_messages.h"
#include "core/settings/export_source.h"
#include "one_request_server.h"
#include "own_reports_fixture.h"

namespace korvane {
namespace {

using namespace own_reports_fixture;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Whole runs against a fake Tally that answers by the report asked for.

// A request as UTF-8 (it holds no character beyond U+FFFF).
std::string Utf8(const std::string& utf16le) {
    // Each little-endian unit becomes 1, 2 or 3 UTF-8 bytes by its size. For example, 0x0101
    // becomes 0xC4 0x81. A trailing odd byte is ignored by the loop test.
    std::string text;
    for (std::size_t i = 0; i + 1 < utf16le.size(); i += 2) {
        const unsigned u = static_cast<unsigned char>(utf16le[i]) |
                           static_cast<unsigned char>(utf16le[i + 1]) << 8;
        if (u < 0x80) {
            text += static_cast<char>(u);
        } else if (u < 0x800) {
            text += static_cast<char>(0xC0 | u >> 6);
            text += static_cast<char>(0x80 | (u & 0x3F));
        } else {
            text += static_cast<char>(0xE0 | u >> 12);
            text += static_cast<char>(0x80 | (u >> 6 & 0x3F));
            text += static_cast<char>(0x80 | (u & 0x3F));
        }
    }
    return text;
}

// Turns each observer call into a text event, kept in order, so a test can compare the whole
// sequence of progress lines and faults.
class RecordingObserver : public ExportObserver {
public:
    void ProgressLine(const std::string& line) override { events.push_back("line: " + line); }
    void AddonMessage(const std::string&) override { events.push_back("addon message"); }
    void FatalStop(const std::string& message) override { events.push_back("fatal: " + message); }
    void ExchangeFailed(const std::string& line) override { events.push_back("detail: " + line); }
    void ParseErrorReport(const std::string& message) override {
        events.push_back("parse error");
        parseError = message;
    }
    std::string parseError;
    // The bytes count on over all the run's requests, the first one's included.
    void BytesReceived(std::uint64_t bytes) override {
        // Fails the test if the reported count ever goes down, whichever request it came from.
        EXPECT_GE(bytes, lastBytes_);
        lastBytes_ = bytes;
    }
    std::vector<std::string> events;
    std::uint64_t lastBytes_ = 0;
};

struct FakeTally {
    bool addon = false;
    std::string count = "<ENVELOPE><DATA><COLLECTION><V><DATE>20240405</DATE><COUNT>1</COUNT>"
                        "</V><V><DATE>20240601</DATE><COUNT>1</COUNT></V></COLLECTION></DATA>"
                        "</ENVELOPE>";
    std::string june = JuneAnswer;

    // Requests are told apart by what they contain, checked in this order: the add-on report,
    // masters, the count, then a piece by its start date as an element's whole text. Anything else
    // gets the June answer.
    std::string AnswerTo(const std::string& request) const {
        if (request.find("TallyToTally") != std::string::npos) {
            // Without the add-on, the request is answered with the line error Tally gives for an
            // unknown report.
            return addon ? MastersAnswer
                         : "<RESPONSE><LINEERROR>Could not find Report 'TallyToTally'!"
                           "</LINEERROR></RESPONSE>";
        }
        if (request.find("List of Accounts") != std::string::npos) return MastersAnswer;
        if (request.find("KorvaneVoucherDateCount") != std::string::npos) return count;
        if (request.find(">20240401<") != std::string::npos) return AprilAnswer;
        if (request.find(">20240501<") != std::string::npos) return MayAnswer;
        // The June piece, and any other request, falls through to here.
        return june;
    }
};

class OwnReportsRun : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder name includes the process id, so runs in parallel processes do not share it.
        dir_ = std::filesystem::temp_directory_path() /
               ("korvane_own_reports_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
        previous_ = std::filesystem::current_path();
        // The run is made inside the folder, because Parse.err is expected to appear in the
        // current directory.
        std::filesystem::current_path(dir_);
    }
    void TearDown() override {
        // The old current directory is restored before the folder is removed, so the process is
        // not left inside a deleted folder.
        std::filesystem::current_path(previous_);
        std::filesystem::remove_all(dir_);
    }
    // Runs the export of April to June 2024; `requests` are answered, later ones closed.
    ExportOutcome Run(const FakeTally& fake, ExportSource source, std::size_t requests,
                      RecordingObserver& observer) {
        // Answers requests 0 to `requests` minus 1 through the fake, after turning each body into
        // UTF-8, and closes any later one.
        testing::RequestSeriesServer tally(
            [&fake](std::size_t, const std::string& body) { return fake.AnswerTo(Utf8(body)); },
            requests);
        ExportSettings settings{"1/4/2024", "30/6/2024", Output(), "127.0.0.1",
                                std::to_string(tally.Port()), {}, source};
        const ExportOutcome outcome =
            RunExport(settings, observer, [] { return std::string("12:00"); });
        // Only after RunExport has returned: Bodies joins the server thread, and `asked` then
        // holds every request that came, in order.
        for (const std::string& body : tally.Bodies()) asked.push_back(Utf8(body));
        return outcome;
    }
    std::string Output() const { return (dir_ / "out.dat").string(); }
    std::string Plain() const {
        std::ifstream in(Output(), std::ios::binary);
        std::string cipher((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The file ends with CR LF after the enciphered text, and that pair is not passed to the
        // cipher.
        cipher.resize(cipher.size() - 2);  // CR LF
        std::string plain(cipher.size(), '\0');
        // The deciphered text is what tests compare with the joiner's output built from the same
        // answers.
        StreamCipher(ExportKey, false)
            .Process(reinterpret_cast<const std::uint8_t*>(cipher.data()), cipher.size(),
                     reinterpret_cast<std::uint8_t*>(plain.data()));
        return plain;
    }

    std::vector<std::string> asked;
    std::filesystem::path dir_, previous_;
};

TEST_F(OwnReportsRun, AutoWithoutTheReportAsksTallysOwnReportsPieceByPiece) {
    RecordingObserver observer;
    // Six requests are answered: the add-on probe, the masters, the count and the three pieces.
    ASSERT_EQ(Run(FakeTally{}, ExportSource::Auto, 6, observer), ExportOutcome::Completed);
    EXPECT_THAT(observer.events,
                ElementsAre("line: Process started at 12:00", "line: Retrieving data...",
                            std::string("line: ") + AskingOwnReportsLine, "line: Masters: 2",
                            "line: Tally counts 2 vouchers in the period (optional and "
                            "cancelled ones left out).",
                            "line: April 2024: 3 vouchers", "line: May 2024: 0 vouchers",
                            "line: June 2024: 1 voucher",
                            StartsWith("line: Number of Vouchers exported to file "),
                            "line: Process completed at 12:00"));
    // The count line says 4, which is the three April vouchers plus the June one. The cancelled
    // and optional ones are included here, while the count in Tally's period left them out, giving
    // 2.
    EXPECT_THAT(observer.events[8], HasSubstr("[4 nos]"));
    // Each answer fed whole, since 1 MiB exceeds every answer's size, must give the same text as
    // the run wrote.
    EXPECT_EQ(Plain(), JoinInPieces(1 << 20));
    ASSERT_EQ(asked.size(), 6u);
    EXPECT_THAT(asked[1], HasSubstr("List of Accounts"));
    // The masters request names no company, because the company is only learned from the masters
    // answer.
    EXPECT_THAT(asked[1], ::testing::Not(HasSubstr("SVCURRENTCOMPANY")));
    // The company of the masters' answer is asked for every later answer.
    for (std::size_t i = 2; i < 6; ++i)
        EXPECT_THAT(asked[i],
                    HasSubstr("<SVCURRENTCOMPANY>Shri &amp; Co \xE2\x82\xB9</SVCURRENTCOMPANY>"));
    EXPECT_THAT(asked[5], HasSubstr("<SVFROMDATE TYPE=\"Date\">20240601</SVFROMDATE><SVTODATE "
                                    "TYPE=\"Date\">20240630</SVTODATE>"));
}

TEST_F(OwnReportsRun, EveryFaultOfAPieceWritesNothingAndNamesThePiece) {
    FakeTally withAddon;
    withAddon.addon = true;
    FakeTally outside;
    outside.june = Answer(Message(Voucher("20240701")));
    FakeTally miscount;
    miscount.count = "<ENVELOPE><COLLECTION><V><DATE>20240405</DATE><COUNT>2</COUNT></V>"
                     "</COLLECTION></ENVELOPE>";
    FakeTally cut;
    // The June answer is cut to 400 bytes, so its elements no longer nest.
    cut.june = JuneAnswer.substr(0, 400);
    FakeTally noCount;
    noCount.count = "<RESPONSE><LINEERROR>Unknown collection</LINEERROR></RESPONSE>";
    const struct {
        const char* name;
        FakeTally fake;
        ExportSource source;
        std::size_t answered;
        ExportOutcome outcome;
        std::string event;  // among the observer's
        std::size_t requests;
    } cases[] = {
        {"addon: the add-on's answer only", withAddon, ExportSource::Addon, 9,
         ExportOutcome::Completed, "line: Process completed at 12:00", 1},
        {"addon without the report: its message", FakeTally{}, ExportSource::Addon, 9,
         ExportOutcome::AddonMissing, "addon message", 1},
        {"tally: never asks TallyToTally", withAddon, ExportSource::Tally, 9,
         ExportOutcome::Completed, "line: June 2024: 1 voucher", 5},
        {"a voucher outside the piece", outside, ExportSource::Tally, 9,
         ExportOutcome::CheckFailed,
         "fatal: " + PeriodNotHonouredMessage("June 2024", 20240701), 5},
        {"fewer vouchers than counted", miscount, ExportSource::Tally, 9,
         ExportOutcome::CheckFailed,
         "fatal: " + CountDifferenceMessage("April 2024", 1, 2), 3},
        {"no count: the dates alone", noCount, ExportSource::Tally, 9, ExportOutcome::Completed,
         "line: Tally did not answer the voucher count; the vouchers are checked by their "
         "dates alone.", 5},
        {"an answer cut short", cut, ExportSource::Tally, 9, ExportOutcome::ParseError,
         "parse error", 5},
        {"the connection closed in the third piece", FakeTally{}, ExportSource::Tally, 4,
         ExportOutcome::TallyUnreachable, "fatal: Tally is not Running", 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The output file and the request list are reset, so each case checks only its own run.
        std::filesystem::remove(Output());
        asked.clear();
        RecordingObserver observer;
        EXPECT_EQ(Run(c.fake, c.source, c.answered, observer), c.outcome);
        EXPECT_THAT(observer.events, ::testing::Contains(c.event));
        EXPECT_EQ(asked.size(), c.requests);
        // A file exists only after a completed run; every fault leaves none behind.
        EXPECT_EQ(std::filesystem::exists(Output()), c.outcome == ExportOutcome::Completed);
        EXPECT_EQ(std::filesystem::exists(dir_ / "Parse.err"),
                  c.outcome == ExportOutcome::ParseError);
        if (c.outcome == ExportOutcome::ParseError) {
            EXPECT_THAT(observer.parseError,
                        HasSubstr("Tally's answer while asking the vouchers of June 2024: the "
                                  "answer ends early or its elements do not nest\rLine : "));
            // Removed so the next case's check for Parse.err sees only its own run.
            std::filesystem::remove(dir_ / "Parse.err");
        }
        if (c.outcome == ExportOutcome::TallyUnreachable) {
            // The detail line names the host and port and ends with the piece being asked when the
            // connection closed.
            EXPECT_THAT(observer.events,
                        ::testing::Contains(::testing::AllOf(
                            StartsWith("detail: 127.0.0.1 port "),
                            ::testing::EndsWith(", while asking the vouchers of June 2024"))));
        }
    }
}

}  // namespace
}  // namespace korvane
