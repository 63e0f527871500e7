// korvane-cli as a separate process against the stand-in Tally over loopback: every outcome of
// an export, the files it leaves, the exit codes, the settings file, probe and decipher.
#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <libxml/parser.h>

#include "cli_process.h"
#include "core/exportfile/cipher.h"
#include "core/text/cleaner.h"
#include "core/text/windows1252.h"
#include "core/tally/export_request.h"
#include "core/run/export_run.h"
#include "core/run/run_messages.h"
#include "core/tally/tally_client.h"
#include "standin_process.h"

namespace korvane::e2e {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using korvane::testing::StandinProcess;
using korvane::testing::UnusedLoopbackPort;

constexpr const char* From = "1/4/2024";
constexpr const char* To = "31/3/2025";
using namespace std::string_literals;
const std::string EarlierExport = "an earlier export file\r\n";
// New export files and Parse.err hold the company's books: readable by their owner only.
constexpr fs::perms OwnerOnly = fs::perms::owner_read | fs::perms::owner_write;

// The add-on message as standard error shows it.
std::string AddonMessageOnStderr() {
    std::string text = AddonMessageText;
    std::replace(text.begin(), text.end(), '\r', '\n');
    return text + '\n';
}

const char* SignalName(int signal) {
    return signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : "SIGHUP";
}

class CliExport : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/korvane-e2e-XXXXXX";
        root_ = ::mkdtemp(pattern);
        work_ = root_ / "work";
        outDir_ = root_ / "out";
        fs::create_directory(work_);
        fs::create_directory(outDir_);
        out_ = outDir_ / "Branch Data.dat";
        WriteFile(out_, EarlierExport);
    }
    void TearDown() override { fs::remove_all(root_); }

    // The report TallyToTally alone unless the case names a source: these cases are about its
    // answer (Tally's own reports have tests of their own).
    CliResult Export(int port, const std::vector<std::string>& extra = {}) {
        std::vector<std::string> args{"export", "--from", From,  "--to",
                                      To,       "--out",  out_, "--port", std::to_string(port)};
        args.insert(args.end(), extra.begin(), extra.end());
        if (std::find(extra.begin(), extra.end(), "--source") == extra.end())
            args.insert(args.end(), {"--source", "addon"});
        return RunCli(work_, args);
    }

    struct Answer {
        std::string cleaned;  // what the export file must hold
        std::uint64_t asReferences = 0;
        std::uint64_t asQuestionMarks = 0;
    };

    // What the stand-in answers to the export request, fetched and cleaned in one piece.
    static Answer FetchAnswer(const StandinProcess& tally) {
        struct Collect : TallyAnswerConsumer {
            std::string text;
            void OnText(std::string_view piece) override { text.append(piece); }
        } collect;
        const ExportRequest request = BuildExportRequest(From, To);
        const TallyExchangeResult r =
            PostToTallyStreaming(request.text, tally.Address(), tally.Port(), collect);
        EXPECT_EQ(r.code, TALLY_OK);
        return {strip_invalid_xml(collect.text), r.charactersAsReferences,
                r.charactersAsQuestionMarks};
    }
    static std::string CleanedAnswer(const StandinProcess& tally) {
        return FetchAnswer(tally).cleaned;
    }

    std::string Deciphered() {
        const fs::path plain = root_ / "plain.xml";
        const CliResult r = RunCli(work_, {"decipher", out_, plain});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return ReadFile(plain);
    }

    // An earlier export survives, and no temporary file is left in either folder.
    void ExpectEarlierExportUntouched(const std::vector<std::string>& workFiles = {}) {
        EXPECT_EQ(ReadFile(out_), EarlierExport);
        EXPECT_THAT(Listing(outDir_), ElementsAre(out_.filename().string()));
        EXPECT_EQ(Listing(work_), workFiles);
    }

    // A run that ended with its exit code and progress lines (after the first two) and said
    // the message on standard error, leaving the earlier export as it was.
    void ExpectRunThatWroteNothing(const CliResult& r, int exitCode,
                                   const std::vector<std::string>& laterLines,
                                   const std::string& message) {
        EXPECT_EQ(r.exitCode, exitCode) << r.err;
        std::vector<::testing::Matcher<std::string>> lines{StartsWith("Process started at "),
                                                           "Retrieving data..."};
        for (const std::string& line : laterLines) lines.push_back(line);
        EXPECT_THAT(r.OutLines(), ::testing::ElementsAreArray(lines));
        EXPECT_THAT(r.err, HasSubstr(message));
        ExpectEarlierExportUntouched();
    }

    // Waits until `dir` holds `entries` names (the run's temporary file among them), lets
    // `settle` pass, sends the signal, and expects the run to end with the exit code and the
    // message of a stop.
    void SignalOnceUnderWay(pid_t cli, const fs::path& dir, std::size_t entries,
                            std::chrono::milliseconds settle, int signal, int exitCode) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (Listing(dir).size() < entries && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_EQ(Listing(dir).size(), entries);
        std::this_thread::sleep_for(settle);
        ::kill(cli, signal);
        EXPECT_EQ(WaitForExit(cli, std::chrono::seconds(30)), exitCode);
        EXPECT_THAT(ReadFile(root_ / "cli.err"),
                    HasSubstr(std::string("korvane-cli: stopped by ") + SignalName(signal) +
                              "; nothing was written."));
    }

    std::string ExpectedCountLine(std::uint64_t vouchers) const {
        return VoucherCountLine(out_.string(), vouchers);
    }

    fs::path root_, work_, outDir_, out_;
};

std::uint64_t CountVoucherTags(const std::string& text) {
    std::uint64_t n = 0;
    for (std::size_t at = text.find("<VOUCHER"); at != std::string::npos;
         at = text.find("<VOUCHER", at + 1)) {
        const char next = text[at + 8];
        if (next == '>' || next == ' ' || next == '/' || next == '\t' || next == '\r' ||
            next == '\n')
            ++n;
    }
    return n;
}

fs::path WriteReplay(const fs::path& dir, const std::string& bytes) {
    const fs::path file = dir / "answer.replay";
    WriteFile(file, bytes);
    return file;
}

// Text as UTF-16LE, optionally after a byte-order mark, as Tally sends its answers.
std::string Utf16LE(std::u16string_view text, bool byteOrderMark) {
    std::string bytes = byteOrderMark ? "\xFF\xFE" : "";
    for (const char16_t u : text) {
        bytes.push_back(static_cast<char>(u & 0xFF));
        bytes.push_back(static_cast<char>(u >> 8));
    }
    return bytes;
}

// UTF-16LE text (as the stand-in writes it: no byte-order mark, surrogates paired) as UTF-8.
std::string Utf8OfUtf16LE(std::string_view bytes) {
    std::string utf8;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        char32_t c = static_cast<unsigned char>(bytes[i]) |
                     static_cast<char32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
        if (c >= 0xD800 && c <= 0xDBFF && i + 3 < bytes.size()) {
            const char32_t low = static_cast<unsigned char>(bytes[i + 2]) |
                                 static_cast<char32_t>(static_cast<unsigned char>(bytes[i + 3])) << 8;
            c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            i += 2;
        }
        AppendUtf8(c, utf8);
    }
    return utf8;
}

// The document that libxml2's own tree reader makes of the text, read in the given encoding,
// written out again as UTF-8 (every reference expanded); empty when the text does not parse.
std::string RewrittenAsUtf8(const std::string& text, const char* encoding) {
    const std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> doc(
        xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, encoding,
                      XML_PARSE_NONET | XML_PARSE_HUGE),
        xmlFreeDoc);
    if (!doc) return {};
    xmlChar* written = nullptr;
    int size = 0;
    xmlDocDumpMemoryEnc(doc.get(), &written, &size, "UTF-8");
    std::string result;
    if (written != nullptr) result.assign(reinterpret_cast<const char*>(written), size);
    xmlFree(written);
    return result;
}

TEST_F(CliExport, CompletedExportHoldsTheCleanedAnswerEnciphered) {
    StandinProcess tally(TALLY_STANDIN_PATH, {"--seed", "11", "--vouchers", "40"});
    const Answer answer = FetchAnswer(tally);
    const std::string& expected = answer.cleaned;
    ASSERT_FALSE(expected.empty());

    const CliResult r = Export(tally.Port());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<::testing::Matcher<std::string>> lines{
        StartsWith("Process started at "), "Retrieving data...",
        ExpectedCountLine(CountVoucherTags(expected))};
    ASSERT_GT(answer.asReferences, 0u) << "the demo company's names outside Windows-1252";
    lines.push_back(ReplacedCharactersLine(answer.asReferences, answer.asQuestionMarks));
    lines.push_back(StartsWith("Process completed at "));
    EXPECT_THAT(r.OutLines(), ::testing::ElementsAreArray(lines));
    const std::string file = ReadFile(out_);
    ASSERT_EQ(file.size(), expected.size() + 2);
    EXPECT_EQ(file.substr(file.size() - 2), "\r\n");
    EXPECT_EQ(Deciphered(), expected);
    EXPECT_THAT(Listing(outDir_), ElementsAre(out_.filename().string()));
    EXPECT_TRUE(Listing(work_).empty());
}

TEST_F(CliExport, ReplayedAnswersAreCleanedCountedAndWarnedAbout) {
    struct Case {
        const char* name;
        std::string answer;
        const char* charset;
        std::string expected;  // the plain text of the export file
        std::uint64_t vouchers;
        std::uint64_t asReferences;
        std::uint64_t asQuestionMarks;
    };
    const std::string body = "<ENVELOPE><VOUCHER>a</VOUCHER><voucher/><X><VOUCHER/></X></ENVELOPE>";
    const Case cases[] = {
        {"forbidden bytes and &#4; across the text",
         "<ENVELOPE>\x01<VOUCHER>caf\xE9\x0B&#4;\x80</VOUCHER>&\x02#4;\x00<VOUCHER/>"
         "&#4;&#4;</ENVELOPE>\r\n"s,
         "windows-1252", "<ENVELOPE><VOUCHER>caf\xE9\x80</VOUCHER><VOUCHER/></ENVELOPE>\r\n", 2, 0,
         0},
        {"UTF-8 with characters Windows-1252 cannot hold, one in a comment",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ENVELOPE><VOUCHER>\xE2\x82\xAC \xCE\xA9 "
         "\xE4\xB8\xAD</VOUCHER><!-- \xE2\x82\xB9 --></ENVELOPE>",
         "utf-8",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ENVELOPE><VOUCHER>\x80 &#937; &#20013;"
         "</VOUCHER><!-- ? --></ENVELOPE>",
         1, 2, 1},
        {"letter case of names", body, "utf-8", body, 2, 0, 0},
        {"UTF-16LE without a charset label or a byte-order mark",
         Utf16LE(u"<ENVELOPE><VOUCHER>\u20B9 361 caf\u00E9</VOUCHER></ENVELOPE>\r\n", false),
         "none", "<ENVELOPE><VOUCHER>&#8377; 361 caf\xE9</VOUCHER></ENVELOPE>\r\n", 1, 1, 0},
        {"UTF-16LE under a utf-8 label",
         Utf16LE(u"<ENVELOPE><VOUCHER>\u20B9</VOUCHER></ENVELOPE>", false), "utf-8",
         "<ENVELOPE><VOUCHER>&#8377;</VOUCHER></ENVELOPE>", 1, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StandinProcess tally(TALLY_STANDIN_PATH, {"--replay", WriteReplay(root_, c.answer).string(),
                                                  "--replay-charset", c.charset});
        const CliResult r = Export(tally.Port());
        ASSERT_EQ(r.exitCode, 0) << r.err;
        std::vector<::testing::Matcher<std::string>> lines{
            StartsWith("Process started at "), "Retrieving data...", ExpectedCountLine(c.vouchers)};
        if (c.asReferences > 0 || c.asQuestionMarks > 0)
            lines.push_back(ReplacedCharactersLine(c.asReferences, c.asQuestionMarks));
        lines.push_back(StartsWith("Process completed at "));
        EXPECT_THAT(r.OutLines(), ::testing::ElementsAreArray(lines));
        EXPECT_EQ(Deciphered(), c.expected);
    }
}

// The rupee sign, Devanagari and a character beyond the BMP in the company's name, currency,
// ledgers, stock items and narrations: the export file, deciphered and read by an XML reader of
// its own (libxml2's tree reader, told the file is Windows-1252), holds every one of them
// exactly as the stand-in's own answer does.
TEST_F(CliExport, NamesOutsideWindows1252ComeBackWholeToAnyXmlReader) {
    const std::string company = "\xE0\xA4\x95\xE0\xA5\x8B\xE0\xA4\xB0\xE0\xA5\x8D\xE0\xA4\xB5"
                                "\xE0\xA5\x87\xE0\xA4\xA8 \xE2\x82\xB9 Traders";
    const std::vector<std::string> books{"--seed", "5", "--vouchers", "40", "--company", company};
    std::vector<std::string> exportTo = books;
    exportTo.insert(exportTo.end(), {"--from", From, "--to", To, "--export-to",
                                     (root_ / "answer.xml").string()});
    const CliResult written = RunProgram(TALLY_STANDIN_PATH, work_, exportTo);
    ASSERT_EQ(written.exitCode, 0) << written.err;
    // The stand-in's answer (UTF-16LE) as Tally means it, cleaned of what XML forbids.
    const std::string answer =
        RewrittenAsUtf8(strip_invalid_xml(Utf8OfUtf16LE(ReadFile(root_ / "answer.xml"))), "UTF-8");
    ASSERT_FALSE(answer.empty());
    for (const std::string& name :
         {company, "<SVCURRENTCOMPANY>" + company + "</SVCURRENTCOMPANY>"s,
          "<CURRENCY NAME=\"\xE2\x82\xB9\""s, "Petty Cash \xE2\x82\xB9"s,
          "\xE0\xA4\xB0\xE0\xA4\xBE\xE0\xA4\xAE "s, "\xF0\x9F\x99\x8F</NARRATION>"s}) {
        EXPECT_NE(answer.find(name), std::string::npos) << name;
    }

    StandinProcess tally(TALLY_STANDIN_PATH, books);
    const CliResult r = Export(tally.Port());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_THAT(r.OutLines(),
                ::testing::Contains(::testing::MatchesRegex(
                    "Warning: [1-9][0-9]* characters outside Windows-1252 were kept as character "
                    "references; 0 were written as '.'")));
    const std::string plain = Deciphered();
    EXPECT_NE(plain.find("<CURRENCY NAME=\"&#8377;\""), std::string::npos);
    const std::string read = RewrittenAsUtf8(plain, "WINDOWS-1252");
    ASSERT_FALSE(read.empty());
    EXPECT_TRUE(read == answer) << "the export reads differently from the answer";  // megabytes
}

// A connection that fails says where and why in a line after "Tally is not Running"; the time
// limit ends a run in which Tally sends nothing for that long as an unreachable Tally.
TEST_F(CliExport, FailuresLeaveTheEarlierExportAndEndWithTheirExitCodes) {
    struct Case {
        const char* name;
        std::vector<std::string> standin;  // empty: nothing listens
        std::vector<std::string> options;  // more options of the export
        int exitCode;
        std::vector<std::string> lines;    // after "Process started at " and "Retrieving data..."
        std::string message;               // part of standard error; PORT: the port asked
    };
    const std::string notRunning = "Tally is not Running\n127.0.0.1 port PORT: ";
    const Case cases[] = {
        {"refused", {}, {}, 3, {},
         notRunning + "connection refused \u2014 is Tally running, serving HTTP on this port?\n"},
        {"unknown host", {}, {"--server", "no-tally-here.invalid"}, 3, {},
         "Tally is not Running\nno-tally-here.invalid: the name is not known\n"},
        {"reset", {"--fault", "reset"}, {}, 3, {},
         notRunning + "the connection was reset after "},
        {"HTTP status", {"--fault", "http-500"}, {}, 3, {},
         notRunning + "HTTP status 500 Internal Server Error \u2014 not an answer from Tally\n"},
        {"time-out in mid-answer", {"--fault", "stall"}, {"--timeout", "1"}, 3, {},
         notRunning + "nothing arrived for 1 second (the time limit)\n"},
        {"time-out before the status line", {"--fault", "slow", "--delay", "600"},
         {"--timeout", "2"}, 3, {}, notRunning + "nothing arrived for 2 seconds (the time limit)\n"},
        {"no company", {"--fault", "no-company"}, {}, 4, {}, "Error:- Company not Open in Tally.\n"},
        {"empty", {"--fault", "empty"}, {}, 7, {"No data retrieved from the Tally Company."}, ""},
        {"no add-on", {"--fault", "no-addon"}, {}, 5, {NothingWrittenLine},
         AddonMessageOnStderr()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<StandinProcess> tally;
        int port = UnusedLoopbackPort();
        if (!c.standin.empty()) {
            tally = std::make_unique<StandinProcess>(TALLY_STANDIN_PATH, c.standin);
            port = tally->Port();
        }
        std::string message = c.message;
        if (const auto at = message.find("PORT"); at != std::string::npos)
            message.replace(at, 4, std::to_string(port));
        const CliResult r = Export(port, c.options);
        ExpectRunThatWroteNothing(r, c.exitCode, c.lines, message);
        if (c.exitCode == 3) {
            EXPECT_THAT(r.err, StartsWith("Tally is not Running\n"));
        }
    }
}

// Answers without ENVELOPE shaped like Tally's own error answers (UTF-16LE with and without a
// byte-order mark, CR LF line ends): a company that is not open is the no-company stop, the
// add-on's missing report gives its instructions, any other error of Tally's is shown as Tally
// wrote it. Nothing is written in any case.
TEST_F(CliExport, TallysOwnErrorAnswersAreToldApart) {
    const struct {
        const char* name;
        std::u16string answer;
        bool byteOrderMark;
        int exitCode;
        std::vector<std::string> lines;  // after "Process started at " and "Retrieving data..."
        std::string message;             // part of standard error
    } cases[] = {
        {"line error without ID: no company",
         u"<RESPONSE>\r\n <LINEERROR>Could not find Company &apos;Korvane Traders&apos;!"
         u"</LINEERROR>\r\n</RESPONSE>\r\n",
         true, 4, {}, "Error:- Company not Open in Tally.\n"},
        {"error message: no company",
         u"<RESPONSE>\r\n<ERRORMSG>Could not find Company: Korvane Traders!</ERRORMSG>\r\n"
         u"</RESPONSE>\r\n",
         false, 4, {}, "Error:- Company not Open in Tally.\n"},
        {"another error message",
         u"<RESPONSE>\r\n<ERRORMSG>\r\nUnknown Request,\r\n cannot be processed\r\n</ERRORMSG>\r\n"
         u"</RESPONSE>\r\n",
         true, 5, {NothingWrittenTallyErrorLine("Unknown Request, cannot be processed")}, ""},
        {"another line error beside the missing report",
         u"<RESPONSE>\r\n<LINEERROR>Could not find Report &apos;TallyToTally&apos;!</LINEERROR>"
         u"\r\n<LINEERROR>Ledger \u2018Caf\u00E9\u2019 does not exist!</LINEERROR>\r\n</RESPONSE>",
         false, 5,
         {NothingWrittenTallyErrorLine("Ledger \xE2\x80\x98" "Caf\xC3\xA9\xE2\x80\x99 does not exist!")},
         ""},
        {"only the missing report",
         u"<RESPONSE>\r\n<LINEERROR>Could not find Report &apos;TallyToTally&apos;!</LINEERROR>"
         u"\r\n</RESPONSE>\r\n",
         true, 5, {NothingWrittenLine}, AddonMessageOnStderr()},
        {"no error element at all", u"<RESPONSE><STATUS>0</STATUS></RESPONSE>\r\n", false, 5,
         {NothingWrittenLine}, AddonMessageOnStderr()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StandinProcess tally(TALLY_STANDIN_PATH,
                             {"--replay",
                              WriteReplay(root_, Utf16LE(c.answer, c.byteOrderMark)).string(),
                              "--replay-charset", "utf-16"});
        const CliResult r = Export(tally.Port());
        ExpectRunThatWroteNothing(r, c.exitCode, c.lines, c.message);
        if (c.message.empty()) {
            EXPECT_EQ(r.err, "");
        }
    }
}

TEST_F(CliExport, AnswerThatDoesNotParseIsSavedInParseErrOfTheWorkingDirectory) {
    struct Case {
        const char* name;
        std::vector<std::string> standin;
        std::string answer;          // replayed; empty: the stand-in's own malformed answer
        std::string parseErr;        // expected Parse.err without its CR LF; empty: fetched
        std::string position;        // part of the message
    };
    const Case cases[] = {
        {"mismatched tag on line 3", {}, "<ENVELOPE>\r\n<VOUCHER>\x01\r\n</VOUCHR></ENVELOPE>",
         "<ENVELOPE>\r\n<VOUCHER>\r\n</VOUCHR></ENVELOPE>", "Line : 3\nLinePos : "},
        {"a reference that the cleaner joins is not removed", {}, "<ENVELOPE>&&#4;#4;</ENVELOPE>",
         "<ENVELOPE>&#4;</ENVELOPE>", "Line : 1\n"},
        {"only bytes the cleaner drops", {}, std::string("\x04\x00\x1f", 3), "", "Line : "},
        {"document type with an external entity", {},
         "<!DOCTYPE ENVELOPE [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><ENVELOPE>&e;</ENVELOPE>",
         "<!DOCTYPE ENVELOPE [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><ENVELOPE>&e;</ENVELOPE>",
         "Line : 1\n"},
        {"the stand-in's malformed answer", {"--fault", "malformed"}, "", "", "Line : "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(work_ / "Parse.err");
        std::vector<std::string> args = c.standin;
        if (!c.answer.empty()) {
            args = {"--replay", WriteReplay(root_, c.answer).string(), "--replay-charset",
                    "windows-1252"};
        }
        StandinProcess tally(TALLY_STANDIN_PATH, args);
        const std::string parseErr = c.answer.empty() && c.parseErr.empty()
                                         ? CleanedAnswer(tally)
                                         : c.parseErr;
        const CliResult r = Export(tally.Port());
        EXPECT_EQ(r.exitCode, 6) << r.err;
        EXPECT_THAT(r.OutLines(),
                    ElementsAre(StartsWith("Process started at "), "Retrieving data..."));
        EXPECT_THAT(r.err, StartsWith("XML Parse Error.\nThis error generally appears"));
        EXPECT_THAT(r.err, HasSubstr(c.position));
        EXPECT_EQ(ReadFile(work_ / "Parse.err"), parseErr + "\r\n");
        if (!WindowsBuildUnderTest()) {
            EXPECT_EQ(fs::status(work_ / "Parse.err").permissions(), OwnerOnly);
        }
        ExpectEarlierExportUntouched({"Parse.err"});
    }
}

// Hostile shapes of well-formed answers: each either passes or ends as a parse error that names
// its bound, and none costs more than 64 MiB of memory (checked in builds without sanitizers,
// whose own memory would count; the figures are printed either way). Each answer is made only
// for its case, so that this process stays small: a child's peak counts its parent's memory
// at the fork.
TEST_F(CliExport, AnyAnswerStaysUnder64MiB) {
    const auto repeat = [](std::size_t n, const std::string& part) {
        std::string text;
        text.reserve(n * part.size());
        for (std::size_t i = 0; i < n; ++i) text += part;
        return text;
    };
    const struct {
        const char* name;
        std::function<std::string()> answer;
        int exitCode;
        std::string message;  // part of standard error
    } cases[] = {
        {"an attribute of 10.5 MB",
         [] { return "<ENVELOPE A=\"" + std::string(10'500'000, 'x') + "\"/>"; }, 0, ""},
        {"a text of 64 MiB",
         [] { return "<ENVELOPE>" + std::string(64 << 20, 'x') + "</ENVELOPE>"; }, 0, ""},
        {"a comment of 11 MiB",
         [] { return "<ENVELOPE><!--" + std::string(11 << 20, 'c') + "--></ENVELOPE>"; }, 0, ""},
        {"a comment of 40 MiB",
         [] { return "<ENVELOPE><!--" + std::string(40 << 20, 'c') + "--></ENVELOPE>"; }, 6,
         "longer than 12 MiB is not allowed"},
        {"1,000,000 nested levels",
         [&] { return repeat(1'000'000, "<A>") + repeat(1'000'000, "</A>"); }, 6,
         "Nesting deeper than 10000 elements"},
        {"200,000 attributes in one tag",
         [] {
             std::string tag = "<ENVELOPE";
             for (int i = 0; i < 200'000; ++i) tag += " a" + std::to_string(i) + "=\"\"";
             return tag + "/>";
         },
         6, "An element with more than 1000 attributes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path replay = WriteReplay(root_, c.answer());
        StandinProcess tally(TALLY_STANDIN_PATH,
                             {"--replay", replay.string(), "--replay-charset", "windows-1252"});
        const CliResult r = Export(tally.Port());
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err.substr(0, 300);
        EXPECT_THAT(r.err, HasSubstr(c.message));
        std::printf("%-32s peak %ld KiB\n", c.name, r.peakKiB);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
        EXPECT_LT(r.peakKiB, 64 * 1024);
#endif
        fs::remove(work_ / "Parse.err");
    }
}

// A folder in which no file can be made, even by root, whom file modes do not stop: for root
// the immutable attribute, where the file system has it. Made() is false when neither works.
class UnwritableFolder {
public:
    explicit UnwritableFolder(fs::path dir) : dir_(std::move(dir)) {
        fs::create_directory(dir_);
        if (::geteuid() != 0) {
            fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
            made_ = true;
        } else {
            made_ = SetImmutable(true);
        }
    }
    ~UnwritableFolder() {
        if (::geteuid() == 0) {
            if (made_) SetImmutable(false);
        } else {
            fs::permissions(dir_, fs::perms::owner_all);
        }
    }
    bool Made() const { return made_; }

private:
    bool SetImmutable(bool on) const {
        const int fd = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return false;
        int flags = 0;
        bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        ::close(fd);
        return done;
    }
    fs::path dir_;
    bool made_ = false;
};

// An output that cannot take the file fails before Tally is asked (the same message and exit
// code as a write that fails later): the stand-in hears no request at all.
TEST_F(CliExport, OutputThatCannotBeWrittenFailsBeforeTallyIsAsked) {
    const UnwritableFolder readOnly(root_ / "read-only");
    // Below the message, why and what to do, naming the folder (as a full path, which under
    // Wine is the Windows form of it).
    const struct {
        const char* name;
        fs::path out;
        std::string message;
        std::string causeStart;
        std::string causeEnd;
    } cases[] = {
        {"missing folder", root_ / "no such folder" / "x.dat", "Invalid filename",
         "The folder '", "no such folder' does not exist: create it, or choose a file in a "
                         "folder that exists.\n"},
        {"a folder as target", outDir_, "File access denied", "'",
         outDir_.filename().string() + "' is a folder: give the name of a file to write (inside "
                                       "it or elsewhere).\n"},
        {"a folder without write permission", root_ / "read-only" / "x.dat", "File access denied",
         "The folder '", "read-only' is not writable for this user: choose a folder of your "
                         "own, such as your home folder, or ask for permission to write in "
                         "it.\n"},
    };
    const fs::path log = root_ / "standin.log";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.out.parent_path() == root_ / "read-only" && !readOnly.Made()) {
            std::printf("skipped '%s': no way to make a folder unwritable here\n", c.name);
            continue;
        }
        {
            StandinProcess tally(TALLY_STANDIN_PATH, {"--vouchers", "2"}, std::chrono::seconds(10),
                                 log.string());
            const CliResult r = RunCli(work_, {"export", "--from", From, "--to", To, "--out", c.out,
                                               "--port", std::to_string(tally.Port())});
            EXPECT_EQ(r.exitCode, 1);
            EXPECT_THAT(r.OutLines(),
                        ElementsAre(StartsWith("Process started at "), "Retrieving data..."));
            const std::string first =
                "korvane-cli: cannot write " + c.out.string() + ": " + c.message + ".\n";
            EXPECT_THAT(r.err, StartsWith(first + c.causeStart));
            EXPECT_THAT(r.err, ::testing::EndsWith(c.causeEnd));
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
        }  // the stand-in has stopped: its log is whole
        EXPECT_THAT(ReadFile(log), ::testing::Not(HasSubstr("POST"))) << "Tally was asked";
        ExpectEarlierExportUntouched();
    }
    // The log does show a request when there is one.
    {
        StandinProcess tally(TALLY_STANDIN_PATH, {"--vouchers", "2"}, std::chrono::seconds(10),
                             log.string());
        EXPECT_EQ(Export(tally.Port()).exitCode, 0);
    }
    EXPECT_THAT(ReadFile(log), HasSubstr("POST / "));
}

TEST_F(CliExport, KilledRunLeavesTheEarlierFileAndTheNextRunTidiesUp) {
    {
        StandinProcess stalling(TALLY_STANDIN_PATH, {"--fault", "stall"});
        const pid_t cli = StartCli(
            work_,
            {"export", "--from", From, "--to", To, "--out", out_, "--port",
             std::to_string(stalling.Port())},
            root_);
        // The run has its temporary file beside the output once it is under way.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (Listing(outDir_).size() < 2 && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ::kill(cli, SIGKILL);
        int status = 0;
        ::waitpid(cli, &status, 0);
        EXPECT_EQ(ReadFile(out_), EarlierExport);
        EXPECT_EQ(Listing(outDir_).size(), 2u) << "the killed run's temporary file";
    }
    StandinProcess tally(TALLY_STANDIN_PATH, {"--seed", "5", "--vouchers", "3"});
    const CliResult r = Export(tally.Port());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_THAT(Listing(outDir_), ElementsAre(out_.filename().string()));
    EXPECT_EQ(Deciphered(), CleanedAnswer(tally));
}

// A disk that fills up part-way through a large export (here a file-size limit past the point
// where the file is first synced in the background): the run fails with its message, the
// earlier file stays whole and the temporary file goes. The background sync thread must be
// stopped before the failed file is discarded (ThreadSanitizer reports it otherwise).
TEST_F(CliExport, WriteThatFailsPartWayLeavesTheEarlierFileAndNoTemporary) {
    StandinProcess tally(TALLY_STANDIN_PATH, {"--seed", "4", "--vouchers", "14000"});
    const std::uint64_t limit = 36 * 1024 * 1024;
    const CliResult r = RunCli(work_,
                               {"export", "--from", From, "--to", To, "--out", out_, "--port",
                                std::to_string(tally.Port())},
                               {}, std::chrono::seconds(300), limit);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_THAT(r.err, HasSubstr("korvane-cli: cannot write " + out_.string() + ": "));
    ExpectEarlierExportUntouched();
}

// A disk that fills up while a server goes on sending (here for far longer than the test
// waits): the transfer stops at the first failed write, with the error at once and no count
// line for the file that was not written.
TEST_F(CliExport, WriteThatFailsStopsTheTransferAtOnce) {
    StandinProcess tally(TALLY_STANDIN_PATH, {"--vouchers", "100000000"});
    const CliResult r = RunCli(work_,
                               {"export", "--from", From, "--to", To, "--out", out_, "--port",
                                std::to_string(tally.Port())},
                               {}, std::chrono::seconds(60), 8 * 1024 * 1024);
    ExpectRunThatWroteNothing(r, 1, {}, "korvane-cli: cannot write " + out_.string() + ": ");
}

TEST_F(CliExport, SettingsComeFromKorvaneIniAndTheHomeFolder) {
    StandinProcess tally(TALLY_STANDIN_PATH, {"--seed", "8", "--vouchers", "4"});
    WriteFile(work_ / "korvane.ini", "[Tally]\r\nServerPort=" + std::to_string(tally.Port()) +
                                         "\r\nServerAddress=127.0.0.1\r\n[Configuration]\r\n"
                                         "SVFROMDATE=" + From + "\r\nSVTODATE=" + To + "\r\n");
    const fs::path home = FixedUserFolder().value_or(root_);
    const CliResult r = RunCli(work_, {"export"}, {{"HOME", root_.string()}});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Windows has no file modes to check.
    if (!WindowsBuildUnderTest()) {
        EXPECT_EQ(fs::status(home / "BranchData.dat").permissions(), OwnerOnly);
    }
    const std::string file = ReadFile(home / "BranchData.dat");
    fs::remove(home / "BranchData.dat");
    EXPECT_EQ(file.size(), CleanedAnswer(tally).size() + 2);
    // The user's folder, then the platform's separator.
    EXPECT_THAT(r.OutLines()[2],
                ::testing::ContainsRegex("[/\\\\]BRANCHDATA\\.DAT\\.\\.\\. \\[4 nos\\]$"));
}

// Names and paths as Windows users have them: letters beyond ASCII in the output's name (the
// program must take its arguments as UTF-8, not in the ANSI code page) and a folder given as
// an absolute path, which begins with "/" like a Windows-style option.
TEST_F(CliExport, OutputNamesBeyondAsciiArriveWhole) {
    StandinProcess tally(TALLY_STANDIN_PATH, {"--seed", "4", "--vouchers", "3"});
    const fs::path out = outDir_ / "Br\xC3\xA4nch \xE0\xA4\xB6.dat";
    const CliResult r = RunCli(work_, {"export", "--from", From, "--to", To, "--out", out.string(),
                                       "--port", std::to_string(tally.Port())});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadFile(out).size(), CleanedAnswer(tally).size() + 2);
    EXPECT_THAT(r.OutLines()[2], HasSubstr("/BR\xC3\xA4NCH \xE0\xA4\xB6.DAT... [3 nos]"));
}

// Another build of korvane-cli (KORVANE_REFERENCE_CLI: the Linux one, when the Windows one is
// under test) must write the very same bytes for the same answer.
TEST_F(CliExport, ExportIsByteIdenticalToTheReferenceBuild) {
    const char* reference = std::getenv("KORVANE_REFERENCE_CLI");
    if (reference == nullptr || *reference == '\0')
        GTEST_SKIP() << "no reference build given (KORVANE_REFERENCE_CLI)";
    for (const char* vouchers : {"1000", "20000"}) {
        SCOPED_TRACE(vouchers);
        StandinProcess tally(TALLY_STANDIN_PATH, {"--seed", "21", "--vouchers", vouchers});
        const std::vector<std::string> args{"export", "--from", From, "--to", To, "--port",
                                            std::to_string(tally.Port()), "--out"};
        std::vector<std::string> underTest = args, byReference = args;
        underTest.push_back((outDir_ / "tested.dat").string());
        byReference.push_back((outDir_ / "reference.dat").string());
        const CliResult tested = RunCli(work_, underTest);
        const CliResult expected = RunProgram(reference, work_, byReference);
        ASSERT_EQ(tested.exitCode, 0) << tested.err;
        ASSERT_EQ(expected.exitCode, 0) << expected.err;
        const std::string file = ReadFile(outDir_ / "tested.dat");
        EXPECT_GT(file.size(), 100000u);
        EXPECT_TRUE(file == ReadFile(outDir_ / "reference.dat")) << "the exports differ";
        EXPECT_EQ(tested.err, expected.err);
    }
}

TEST_F(CliExport, InvalidInputIsAUsageErrorAndNothingIsSent) {
    // Nothing listens: any attempt to reach Tally would give 3, not 2.
    const std::string port = std::to_string(UnusedLoopbackPort());
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"export", "--from", From, "--to", To, "--port", "90x0"}, "'90x0' is not a valid integer value"},
        {{"export", "--from", From, "--to", To, "--port", "9000 "}, "is not a valid integer value"},
        {{"export", "--from", "31/2/2024", "--to", To, "--port", port}, "Invalid Date"},
        {{"export", "--from", From, "--to", "1/13/2025", "--port", port}, "Invalid Date"},
        {{"export", "--to", To, "--port", port}, "--from is required"},
        {{"export", "--from", From, "--port", port}, "--to is required"},
        // A TCP port is 1 to 65535, however it is written.
        {{"export", "--from", From, "--to", To, "--port", "0"}, "port '0' is outside 1-65535"},
        {{"export", "--from", From, "--to", To, "--port", "-1"}, "port '-1' is outside 1-65535"},
        {{"export", "--from", From, "--to", To, "--port", "65536"}, "outside 1-65535"},
        {{"export", "--from", From, "--to", To, "--port", "2147483647"}, "outside 1-65535"},
        {{"export", "--from", From, "--to", To, "--port", "$10000"}, "outside 1-65535"},
        {{"probe", "--port", "0"}, "port '0' is outside 1-65535"},
        {{"export", "--from", "1/5/2024", "--to", "30/4/2024", "--port", port},
         "korvane-cli: FROM-date is after the TO-date. (--from '1/5/2024', --to '30/4/2024')"},
        {{"export", "--from", "1.1.25", "--to", "31-12-2024", "--port", port},
         "FROM-date is after the TO-date."},
        {{"export", "--from", From, "--to", To, "--port", port, "--timeout", "0"},
         "--timeout: '0' is not a whole number of seconds from 1 up"},
        {{"probe", "--port", port, "--timeout", "1.5"}, "is not a whole number of seconds"},
        {{"export", "--frm", From}, ""},
        {{}, ""},
        {{"decipher", "only-one"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const CliResult r = RunCli(work_, c.args);
        EXPECT_EQ(r.exitCode, 2) << r.err;
        EXPECT_THAT(r.err, HasSubstr(c.message));
        EXPECT_EQ(r.out.find("Process started"), std::string::npos);
    }
    ExpectEarlierExportUntouched();
}

TEST_F(CliExport, PortOfTheSettingsFileOutsideTheRangeIsAUsageError) {
    for (const std::string port : {"0", "-1", "65536", "2147483647"}) {
        SCOPED_TRACE(port);
        WriteFile(work_ / "korvane.ini", "[Tally]\r\nServerPort=" + port + "\r\n");
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"export", "--from", From, "--to", To, "--out", out_},
              std::vector<std::string>{"probe"}}) {
            const CliResult r = RunCli(work_, args);
            EXPECT_EQ(r.exitCode, 2) << r.err;
            EXPECT_THAT(r.err, HasSubstr("port '" + port +
                                         "' is outside 1-65535 (Tally/ServerPort in korvane.ini)"));
            EXPECT_EQ(r.out, "");
        }
    }
    ExpectEarlierExportUntouched({"korvane.ini"});
}

// Ctrl-C, SIGTERM or SIGHUP (a closed terminal) while Tally keeps the answer back (before its
// first byte, or in mid-answer) stops the transfer: the temporary file goes, the earlier file
// stays whole, and the exit code tells which signal it was.
TEST_F(CliExport, StopSignalDuringTheTransferRemovesTheTemporaryAndKeepsTheEarlierFile) {
    if (WindowsBuildUnderTest())
        GTEST_SKIP() << "Wine does not hand SIGINT or SIGTERM of a Unix process to the Windows "
                        "program as Ctrl-C; only a Windows console can show this";
    const struct {
        std::vector<std::string> standin;
        int signal;
        int exitCode;
    } cases[] = {
        {{"--fault", "stall"}, SIGINT, 130},
        {{"--fault", "stall"}, SIGTERM, 143},
        {{"--fault", "stall"}, SIGHUP, 129},
        {{"--fault", "slow", "--delay", "600"}, SIGINT, 130},
        {{"--fault", "slow", "--delay", "600"}, SIGTERM, 143},
        {{"--fault", "slow", "--delay", "600"}, SIGHUP, 129},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.standin[1] + " " + SignalName(c.signal));
        StandinProcess stalling(TALLY_STANDIN_PATH, c.standin);
        const pid_t cli = StartCli(work_,
                                   {"export", "--from", From, "--to", To, "--out", out_,
                                    "--port", std::to_string(stalling.Port())},
                                   root_);
        // The run has its temporary file beside the output once it is under way; the request
        // is sent a moment later.
        SignalOnceUnderWay(cli, outDir_, 2, std::chrono::milliseconds(500), c.signal,
                           c.exitCode);
        EXPECT_THAT(ReadFile(root_ / "cli.out"), ::testing::Not(HasSubstr("Number of Vouchers")));
        ExpectEarlierExportUntouched();
    }
}

// The same signals while decipher writes a large plain file: the half-written file goes.
TEST_F(CliExport, StopSignalDuringADecipherLeavesNoPlainFile) {
    if (WindowsBuildUnderTest())
        GTEST_SKIP() << "Wine does not hand Unix signals to the Windows program";
    // Four gigabytes that take no room on the disk (a hole, then the final CR LF): deciphering
    // them takes seconds.
    const fs::path large = outDir_ / "large.dat";
    WriteFile(large, "");
    fs::resize_file(large, (std::uint64_t{4} << 30) - 2);
    std::ofstream(large, std::ios::binary | std::ios::app) << "\r\n";
    for (const auto& [signal, exitCode] : {std::pair{SIGINT, 130}, std::pair{SIGTERM, 143},
                                           std::pair{SIGHUP, 129}}) {
        SCOPED_TRACE(SignalName(signal));
        const pid_t cli = StartCli(work_, {"decipher", large, "plain.xml"}, root_);
        // Its temporary file appears once the signals are taken over.
        SignalOnceUnderWay(cli, work_, 1, std::chrono::milliseconds(0), signal, exitCode);
        EXPECT_TRUE(Listing(work_).empty());
    }
}

TEST_F(CliExport, HelpAndVersion) {
    const CliResult help = RunCli(work_, {"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_THAT(help.out, HasSubstr("Exit codes:"));
    EXPECT_THAT(help.out, HasSubstr("decipher"));
    const CliResult version = RunCli(work_, {"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_THAT(version.out, HasSubstr("korvane-cli " KORVANE_VERSION));
}

// decipher reads only a regular file (a FIFO would block it for ever), never writes over its
// own input, and deciphers a file that was cut short as far as it goes, with a warning.
TEST_F(CliExport, DecipherRefusesWhatIsNotAnExportFileAndWarnsOfOneCutShort) {
    const std::string whole = EncipherString("<ENVELOPE/>", ExportKey) + "\r\n";
    WriteFile(work_ / "whole.dat", whole);
    WriteFile(work_ / "no-crlf.dat", "abc\n");
    WriteFile(work_ / "one-byte.dat", "\n");
    WriteFile(work_ / "plain.xml", "<ENVELOPE/>");
    fs::create_symlink("whole.dat", work_ / "link.dat");
    fs::create_hard_link(work_ / "whole.dat", work_ / "hard.dat");
    ASSERT_EQ(::mkfifo((work_ / "fifo").c_str(), 0600), 0);
    const std::string cutShort = "was cut short";
    const struct {
        std::vector<std::string> args;
        int exitCode;
        std::optional<std::string> plain;  // of plain.txt; nullopt: none written
        std::string message;
    } cases[] = {
        {{"whole.dat", "plain.txt"}, 0, "<ENVELOPE/>", ""},
        // No CR LF at the end: every byte is enciphered text.
        {{"no-crlf.dat", "plain.txt"}, 6, CipherString("abc\n", ExportKey, false), cutShort},
        {{"one-byte.dat", "plain.txt"}, 6, CipherString("\n", ExportKey, false), cutShort},
        {{"missing.dat", "plain.txt"}, 2, std::nullopt, "missing.dat does not exist."},
        {{"plain.xml", "plain.txt"}, 2, std::nullopt,
         "plain.xml is a plain XML file, not an enciphered export; it may have been deciphered "
         "already."},
        {{".", "plain.txt"}, 2, std::nullopt, ". is not a file"},
        {{"fifo", "plain.txt"}, 2, std::nullopt, "fifo is not a file"},
        {{"whole.dat", "whole.dat"}, 2, std::nullopt, "are the same file"},
        {{"whole.dat", "link.dat"}, 2, std::nullopt, "are the same file"},
        {{"whole.dat", "hard.dat"}, 2, std::nullopt, "are the same file"},
        {{"whole.dat", (work_ / "." / "whole.dat").string()}, 2, std::nullopt,
         "are the same file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        std::vector<std::string> args{"decipher"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CliResult r = RunCli(work_, args, {}, std::chrono::seconds(20));
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        EXPECT_THAT(r.err, HasSubstr(c.message));
        EXPECT_EQ(fs::exists(work_ / "plain.txt") ? ReadFile(work_ / "plain.txt")
                                                   : std::optional<std::string>(),
                  c.plain);
        fs::remove(work_ / "plain.txt");
        EXPECT_EQ(ReadFile(work_ / "whole.dat"), whole);
    }
    // Only the final CR LF is taken off: an export of an empty answer gives an empty text.
    WriteFile(work_ / "empty.dat", "\r\n");
    EXPECT_EQ(RunCli(work_, {"decipher", "empty.dat", "plain.txt"}).exitCode, 0);
    EXPECT_EQ(ReadFile(work_ / "plain.txt"), "");
    // "-" is standard output, as in other tools, not a file of that name.
    const CliResult toOutput = RunCli(work_, {"decipher", "whole.dat", "-"});
    EXPECT_EQ(toOutput.exitCode, 0) << toOutput.err;
    EXPECT_EQ(toOutput.out, "<ENVELOPE/>");
    EXPECT_FALSE(fs::exists(work_ / "-"));
}

// A report that cannot be written (a full disk, a closed stream, `| head -n 1`) ends the
// command with 1, whatever the command; an export's file is written all the same.
TEST_F(CliExport, ReportThatCannotBeWrittenEndsWithOneAndTheExportIsStillWritten) {
    if (WindowsBuildUnderTest())
        GTEST_SKIP() << "the Wine launcher itself fails (126) without a writable standard output";
    StandinProcess tally(TALLY_STANDIN_PATH, {"--seed", "6", "--vouchers", "40"});
    const std::string answer = CleanedAnswer(tally);
    const std::vector<std::string> exportArgs{"export", "--from", From,   "--to",
                                              To,       "--out",  out_, "--port",
                                              std::to_string(tally.Port())};
    for (const LostOutput lost :
         {LostOutput::FullDevice, LostOutput::Closed, LostOutput::BrokenPipe}) {
        SCOPED_TRACE(static_cast<int>(lost));
        WriteFile(out_, EarlierExport);
        const CliResult exported = RunCliWithLostOutput(lost, work_, exportArgs);
        EXPECT_EQ(exported.exitCode, 1) << exported.err;
        EXPECT_THAT(exported.err, HasSubstr("cannot write standard output"));
        EXPECT_EQ(Deciphered(), answer);
        EXPECT_THAT(Listing(outDir_), ElementsAre(out_.filename().string()));

        const std::string port = std::to_string(tally.Port());
        for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
                 {"inspect", out_},
                 {"inspect", "--json", out_},
                 {"decipher", out_, "-"},
                 {"probe", "--port", port},
                 {"--help"}}) {
            SCOPED_TRACE(args[0]);
            const CliResult r = RunCliWithLostOutput(lost, work_, args);
            EXPECT_EQ(r.exitCode, 1) << r.err;
            EXPECT_THAT(r.err, HasSubstr("cannot write standard output"));
        }
        EXPECT_TRUE(Listing(work_).empty());
    }
}

// Without a terminal the question is answered No. After a failed connection the line that
// says where and why comes below the question.
TEST_F(CliExport, ProbeAnswersWithoutATerminalAsNo) {
    const std::string couldNotConnect =
        "Could not Connect to Tally.\n\nYou must start Tally Software and open the\nCompany in "
        "which data is to be imported.\nWant to retry ?\n127.0.0.1 port PORT: ";
    const struct {
        std::vector<std::string> standin;  // empty: nothing listens
        std::vector<std::string> options;
        int exitCode;
        std::string output;  // PORT: the port asked
    } cases[] = {
        {{"--seed", "1"}, {}, 0, "Tally is Running\n"},
        {{"--fault", "no-company"}, {}, 4,
         "No Company is open in Tally!!!\nAtleast one company must be open in Tally.\n\nYou must "
         "start Tally Software and open the\nCompany in which data is to be imported.\nWant to "
         "retry ?\nNo (standard input is not a terminal)\n"},
        {{}, {}, 3,
         couldNotConnect + "connection refused \u2014 is Tally running, serving HTTP on this "
                           "port?\nNo (standard input is not a terminal)\n"},
        // Another web server is not "Tally is Running".
        {{"--fault", "http-500"}, {}, 3, couldNotConnect + "HTTP status 500 Internal Server Error"},
        {{"--fault", "slow", "--delay", "600"}, {"--timeout", "1"}, 3,
         couldNotConnect + "nothing arrived for 1 second (the time limit)\n"},
    };
    for (const auto& c : cases) {
        std::unique_ptr<StandinProcess> tally;
        int port = UnusedLoopbackPort();
        if (!c.standin.empty()) {
            tally = std::make_unique<StandinProcess>(TALLY_STANDIN_PATH, c.standin);
            port = tally->Port();
        }
        SCOPED_TRACE(c.output);
        std::vector<std::string> args{"probe", "--port", std::to_string(port)};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const CliResult r = RunCli(work_, args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        std::string expected = c.output;
        if (const auto at = expected.find("PORT"); at != std::string::npos)
            expected.replace(at, 4, std::to_string(port));
        EXPECT_THAT(r.out + r.err, HasSubstr(expected));
    }
}

// A command or an option with a slip of the keyboard is named back with the nearest one of its
// kind; one that is near none gets the list. Nothing is sent.
TEST_F(CliExport, MistypedCommandOrOptionGetsTheNearestOne) {
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"exprot", "--from", From}, "korvane-cli: unknown command 'exprot'; did you mean 'export'?\n"},
        {{"prob"}, "korvane-cli: unknown command 'prob'; did you mean 'probe'?\n"},
        {{"decypher", "a", "b"}, "korvane-cli: unknown command 'decypher'; did you mean 'decipher'?\n"},
        {{"Inspect", "x.dat"}, "korvane-cli: unknown command 'Inspect'; did you mean 'inspect'?\n"},
        {{"upload"}, "korvane-cli: unknown command 'upload'; the commands are export, probe"},
        {{"export", "--form", From, "--to", To},
         "korvane-cli: unknown option '--form'; did you mean '--from'?\n"},
        {{"export", std::string("--to=") + To, std::string("--form=") + From},
         "korvane-cli: unknown option '--form'; did you mean '--from'?\n"},
        {{"probe", "--tiemout", "5"},
         "korvane-cli: unknown option '--tiemout'; did you mean '--timeout'?\n"},
        {{"import", "x.dat", "--bacth", "5"},
         "korvane-cli: unknown option '--bacth'; did you mean '--batch'?\n"},
        {{"inspect", "x.dat", "--jsno"},
         "korvane-cli: unknown option '--jsno'; did you mean '--json'?\n"},
        {{"--verison"}, "korvane-cli: unknown option '--verison'; did you mean '--version'?\n"},
        {{"probe", "--json"}, "korvane-cli: unknown option '--json'; the options of probe are "
                              "--help, -h, --server, --port, --timeout\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        const CliResult r = RunCli(work_, c.args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_THAT(r.err, StartsWith(c.message));
        EXPECT_EQ(r.out, "");
    }
}

}  // namespace
}  // namespace korvane::e2e
