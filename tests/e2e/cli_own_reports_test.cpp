// korvane-cli export through Tally's own reports, as separate processes against the stand-in
// Tally: which requests each source sends (the stand-in's log) and what the file holds, the
// round trip of a 14-month export into the head office's Tally compared object by object with
// libxml2's tree reader, and the faults that must leave no file.
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli_process.h"
#include "core/exportfile/cipher.h"
#include "core/run/own_report_messages.h"
#include "core/run/run_messages.h"
#include "scratch_dir.h"
#include "standin_process.h"
#include "tally_objects.h"

namespace korvane::e2e {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;
using korvane::testing::StandinProcess;

const std::vector<std::string> Branch{"--seed", "5", "--vouchers", "240"};

// What the stand-in was asked, from its log, one word a request: "TallyToTally", "masters",
// "count" or "day book".
std::vector<std::string> Requests(const fs::path& log) {
    std::vector<std::string> asked;
    const std::string text = ReadFile(log);
    // Each logged request follows the marker " B utf-16 -> ". The search resumes past every match,
    // so each logged request gives one entry, in log order.
    for (std::size_t at = 0; (at = text.find(" B utf-16 -> ", at)) != std::string::npos;) {
        // 13 is the length of the marker, so at now points to the first character of the request's
        // text.
        at += 13;
        // At most 20 characters are kept (substr clips at the end of the log), which is enough to
        // tell the four known prefixes apart.
        const std::string_view what = std::string_view(text).substr(at, 20);
        // An unknown request is kept as its first 20 characters, so a failed comparison shows what
        // was really sent.
        if (what.starts_with("export ")) asked.push_back("TallyToTally");
        else if (what.starts_with("masters' report")) asked.push_back("masters");
        else if (what.starts_with("voucher count")) asked.push_back("count");
        else if (what.starts_with("day book")) asked.push_back("day book");
        else asked.emplace_back(what);
    }
    return asked;
}

// Lists the requests of Tally's own reports for `pieces` pieces: masters, then the count, then one
// day book per piece. OwnReports(6) is the list for April to September 2024.
std::vector<std::string> OwnReports(int pieces) {
    std::vector<std::string> asked{"masters", "count"};
    asked.insert(asked.end(), static_cast<std::size_t>(pieces), "day book");
    return asked;
}

class CliOwnReports : public ::testing::Test {
protected:
    void SetUp() override {
        // Every CLI run has work_ as its working directory, so korvane.ini sits apart from the
        // logs and output files in dir_. After a failure, the listings expect dir_ to hold only
        // this folder.
        work_ = dir_ / "work";
        fs::create_directory(work_);
    }

    CliResult Export(const StandinProcess& tally, const std::string& source,
                     const fs::path& out, const std::string& from = "1/4/2024",
                     const std::string& to = "30/9/2024") {
        return RunCli(work_, {"export", "--from", from, "--to", to, "--out", out.string(),
                              "--port", std::to_string(tally.Port()), "--source", source});
    }

    // Drops the file's last two bytes, deciphers the rest with ExportKey and reads the objects as
    // Windows-1252.
    Objects FileObjects(const fs::path& file) {
        const std::string bytes = ReadFile(file);
        return ReadObjects(
            CipherString(std::string_view(bytes).substr(0, bytes.size() - 2), ExportKey, false),
            "windows-1252");
    }

    // The objects of the add-on's answer for the period: what every source must give.
    Objects Reference(const std::string& from = "1/4/2024", const std::string& to = "30/9/2024") {
        StandinProcess tally(TALLY_STANDIN_PATH, Branch);
        const fs::path file = dir_ / "reference.dat";
        const CliResult r = Export(tally, "addon", file, from, to);
        // This is EXPECT rather than ASSERT because ASSERT cannot be used in a function that
        // returns a value; the callers' size check then catches a reference that came out empty.
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return FileObjects(file);
    }

    // Each master and voucher once, as in the reference, and the COMPANY block once (from the
    // Day Book) when Tally's own reports were asked.
    void ExpectSameObjects(Objects got, const Objects& reference, bool ownReports) {
        // got is taken by value, so erasing COMPANY here leaves the caller's objects alone. The
        // add-on's file must hold no COMPANY block, and the own reports' file exactly one.
        EXPECT_EQ(got.masterKeys.count("COMPANY/"), ownReports ? 1u : 0u);
        got.masters.erase("COMPANY/");
        got.masterKeys.erase("COMPANY/");
        EXPECT_EQ(Differences(got.masters, reference.masters), "");
        EXPECT_EQ(Differences(got.vouchers, reference.vouchers), "");
        // Every key must occur once in the file, whatever the content comparisons above found.
        for (const auto& [key, count] : got.masterKeys) EXPECT_EQ(count, 1) << key;
        for (const auto& [key, count] : got.voucherKeys) EXPECT_EQ(count, 1) << key;
    }

    // The Listing checks on dir_.path() rely on this folder holding only work and what each test
    // puts there.
    test_support::ScratchDir dir_{"korvane-e2e-own-reports"};
    fs::path work_;
};

TEST_F(CliOwnReports, EachSourceAsksWhatItShouldAndGivesTheSameObjects) {
    const Objects reference = Reference();
    ASSERT_EQ(reference.vouchers.size(), 121u);
    const std::vector<std::string> addon{"TallyToTally"};
    const std::vector<std::string> own = OwnReports(6);
    std::vector<std::string> addonThenOwn = addon;
    addonThenOwn.insert(addonThenOwn.end(), own.begin(), own.end());
    // In the cases, auto without the add-on tries TallyToTally and then asks all six own-report
    // pieces. addon alone stops with 5 after its one request, and tally never tries the add-on.
    const struct {
        const char* source;
        bool tallyToTally;  // the stand-in defines the report
        std::vector<std::string> requests;
        int exitCode;
    } cases[] = {
        {"auto", true, addon, 0},       {"auto", false, addonThenOwn, 0},
        {"addon", true, addon, 0},      {"addon", false, addon, 5},
        {"tally", true, own, 0},        {"tally", false, own, 0},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.source) + (c.tallyToTally ? " with" : " without") +
                     " TallyToTally");
        // Each case gets its own numbered log, so Requests reads only what that run asked.
        const fs::path log = dir_ / ("standin" + std::to_string(++n) + ".log");
        std::vector<std::string> args = Branch;
        if (!c.tallyToTally) args.insert(args.end(), {"--fault", "no-addon"});
        StandinProcess tally(TALLY_STANDIN_PATH, args, std::chrono::seconds(10), log.string());
        const fs::path out = dir_ / ("out" + std::to_string(n) + ".dat");
        const CliResult r = Export(tally, c.source, out);
        tally.Stop();
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        EXPECT_EQ(Requests(log), c.requests);
        // The last request tells which route was taken: the own reports end with a day book, the
        // add-on's route with TallyToTally.
        const bool ownReports = c.requests.back() == "day book";
        // The line announcing the switch to Tally's own reports appears only when TallyToTally was
        // tried first and the own reports followed, which is auto without the add-on.
        EXPECT_EQ(ownReports && c.requests.front() == "TallyToTally",
                  r.out.find(AskingOwnReportsLine) != std::string::npos);
        // The add-on message only where the add-on alone was asked for.
        EXPECT_EQ(r.err.find("KORVANE TCP") != std::string::npos, c.exitCode == 5);
        // A failed run must leave no output file, and a successful one must have written it.
        EXPECT_EQ(fs::exists(out), c.exitCode == 0);
        if (c.exitCode != 0) continue;
        ExpectSameObjects(FileObjects(out), reference, ownReports);
        if (ownReports) {
            // The 49 masters, the count of 121 and April's 20 vouchers all come from Branch's data
            // for this period.
            EXPECT_THAT(r.OutLines(), Contains("Masters: 49"));
            EXPECT_THAT(r.OutLines(), Contains("Tally counts 121 vouchers in the period "
                                               "(optional and cancelled ones left out)."));
            EXPECT_THAT(r.OutLines(), Contains("April 2024: 20 vouchers"));
        }
        // Every successful route reports the same 121 vouchers.
        EXPECT_THAT(r.out, HasSubstr("[121 nos]"));
    }
}

TEST_F(CliOwnReports, FourteenMonthsMonthByMonthIntoTheHeadOfficeObjectByObject) {
    const Objects reference = Reference("1/3/2024", "30/4/2025");
    // The fourteen months from March 2024 to April 2025 hold all 240 vouchers of Branch.
    ASSERT_EQ(reference.vouchers.size(), 240u);
    const fs::path file = dir_ / "PUNE-02.dat";
    {
        StandinProcess branch(TALLY_STANDIN_PATH, Branch);
        // Only the own-reports route is used here, with one day book per month; the first and last
        // months are empty.
        const CliResult r = Export(branch, "tally", file, "1/3/2024", "30/4/2025");
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const std::vector<std::string> lines = r.OutLines();
        EXPECT_THAT(lines, Contains("March 2024: 0 vouchers"));
        EXPECT_THAT(lines, Contains("February 2025: 18 vouchers"));
        EXPECT_THAT(lines, Contains("April 2025: 0 vouchers"));
        // Counts the month lines. "February 2025: 18 vouchers" has " 202" before its colon, while
        // the count line has neither, and npos < npos is false, so it is left out. 14 months must
        // give 14 lines.
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [](const std::string& line) {
                                    return line.find(" vouchers") != std::string::npos &&
                                           line.find(" 202") < line.find(':');
                                }),
                  14);
    }
    // The branch file must hold the add-on's objects plus one COMPANY block.
    const Objects own = FileObjects(file);
    ExpectSameObjects(own, reference, true);
    // Names outside Windows-1252 came through whole: the rupee sign and Devanagari.
    EXPECT_EQ(own.masters.count("LEDGER/Petty Cash \u20B9"), 1u);
    EXPECT_EQ(own.masters.count("LEDGER/\u0930\u093E\u092E \u091F\u094D\u0930\u0947"
                                "\u0921\u0930\u094D\u0938"),
              1u);

    StandinProcess ho(TALLY_STANDIN_PATH,
                      {"--books", (dir_ / "books.xml").string(), "--company", "Korvane HO"});
    // The register of imports in the test's own folder: an earlier run imported the same file.
    const CliResult r = RunCli(work_,
                               {"import", file.string(), "--port", std::to_string(ho.Port()),
                                "--company", "Korvane HO"},
                               {{"KORVANE_IMPORT_REGISTER", (dir_ / "register").string()}});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ho.Stop();
    // Unlike the export file, books.xml is read without deciphering and with no encoding given.
    const Objects books = ReadObjects(ReadFile(dir_ / "books.xml"), nullptr);
    EXPECT_EQ(Differences(books.masters, reference.masters), "");
    EXPECT_EQ(Differences(books.vouchers, reference.vouchers), "");
    for (const auto& [key, count] : books.voucherKeys) EXPECT_EQ(count, 1) << key;
}

TEST_F(CliOwnReports, APieceThatFailsLeavesNoFileAndIsNamed) {
    const struct {
        const char* name;
        std::vector<std::string> fault;
        int exitCode;
        std::vector<std::string> messages;  // parts of standard error
    } cases[] = {
        {"every voucher whatever the period", {"--fault", "period-ignored"}, 5,
         {"Tally did not keep to the period it was asked for: asked for the vouchers of April "
          "2024, it sent a voucher dated "}},
        {"only today's vouchers", {"--fault", "today-only"}, 5,
         {"asked for the vouchers of April 2024, it sent a voucher dated 30 March 2025.\n"
          "Nothing was written."}},
        {"a count one too many", {"--fault", "miscount"}, 5,
         {"Tally sent 20 vouchers for April 2024 but counts 21 vouchers on those days"}},
        {"a reset in the third piece", {"--fault", "reset", "--fault-request", "3"}, 3,
         {"Tally is not Running\n127.0.0.1 port PORT: the connection was reset after ",
          " bytes, while asking the vouchers of June 2024\n"}},
    };
    // Every case writes to the same out.dat, so each case's final Listing also shows that no
    // earlier case left the file behind.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = Branch;
        args.insert(args.end(), c.fault.begin(), c.fault.end());
        StandinProcess tally(TALLY_STANDIN_PATH, args);
        const fs::path out = dir_ / "out.dat";
        const CliResult r = Export(tally, "tally", out);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        for (std::string message : c.messages) {
            if (const auto at = message.find("PORT"); at != std::string::npos)
                message.replace(at, 4, std::to_string(tally.Port()));
            EXPECT_THAT(r.err, HasSubstr(message));
        }
        // The closing summary line must not appear on a failed run.
        EXPECT_THAT(r.out, Not(HasSubstr("Number of Vouchers exported")));
        EXPECT_FALSE(fs::exists(out));
        // dir_ must hold only work: no out.dat and no other file beside it.
        EXPECT_EQ(Listing(dir_.path()), (std::vector<std::string>{"work"}));
    }
}

// The source comes from --source, else from korvane.ini (read at every run), else auto.
TEST_F(CliOwnReports, SourceFromTheOptionElseTheSettingsFile) {
    const struct {
        const char* ini;
        std::vector<std::string> option;
        int exitCode;
        std::string first;    // the first request; empty: none
        std::string message;  // part of standard error
    } cases[] = {
        {"", {}, 0, "TallyToTally", ""},
        {"[Tally]\nExportSource=Tally\n", {}, 0, "masters", ""},
        {"[Tally]\nExportSource=tally\n", {"--source", "addon"}, 0, "TallyToTally", ""},
        {"[Tally]\nExportSource=bogus\n", {}, 2, "",
         "korvane-cli: source 'bogus' is not auto, addon or tally (Tally/ExportSource in "
         "korvane.ini)"},
        {"", {"--source", "both"}, 2, "",
         "korvane-cli: source 'both' is not auto, addon or tally\n"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ini + std::string(" ") + (c.option.empty() ? "" : c.option[1]));
        const fs::path log = dir_ / ("source" + std::to_string(++n) + ".log");
        StandinProcess tally(TALLY_STANDIN_PATH, Branch, std::chrono::seconds(10), log.string());
        // korvane.ini is rewritten in the CLI's working directory before each run. An empty string
        // writes an empty file, which leaves the source to auto.
        WriteFile(work_ / "korvane.ini", c.ini);
        std::vector<std::string> args{"export", "--from", "1/4/2024", "--to", "30/4/2024",
                                      "--out", (dir_ / "out.dat").string(), "--port",
                                      std::to_string(tally.Port())};
        args.insert(args.end(), c.option.begin(), c.option.end());
        const CliResult r = RunCli(work_, args);
        tally.Stop();
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        const std::vector<std::string> asked = Requests(log);
        // The cases that fail with 2 must send no request at all, so an empty log matches an empty
        // expected first request.
        EXPECT_EQ(asked.empty() ? "" : asked.front(), c.first);
        // An empty expected message matches any standard error.
        EXPECT_THAT(r.err, HasSubstr(c.message));
    }
}

// Ctrl-C while Tally keeps the second piece's answer back stops the run: nothing is written.
TEST_F(CliOwnReports, CtrlCInsideAPieceStopsTheRunWithNothingWritten) {
    if (WindowsBuildUnderTest())
        GTEST_SKIP() << "Wine does not hand SIGINT of a Unix process to the Windows program";
    std::vector<std::string> args = Branch;
    args.insert(args.end(), {"--fault", "stall", "--fault-request", "2"});
    StandinProcess tally(TALLY_STANDIN_PATH, args);
    const fs::path out = dir_ / "out.dat";
    // Started without waiting, with cli.out and cli.err in dir_, so the output can be watched
    // while the run goes on.
    const pid_t cli = StartCli(work_,
                               {"export", "--from", "1/4/2024", "--to", "30/9/2024", "--out",
                                out.string(), "--port", std::to_string(tally.Port()),
                                "--source", "tally"},
                               dir_.path());
    // Polls cli.out for up to 60 s until April's piece has been reported.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (ReadFile(dir_ / "cli.out").find("April 2024: ") == std::string::npos &&
           std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // inside the May piece
    ::kill(cli, SIGINT);
    // 130 is the conventional exit status of a program ended by SIGINT (128 + 2).
    EXPECT_EQ(WaitForExit(cli, std::chrono::seconds(30)), 130);
    EXPECT_THAT(ReadFile(dir_ / "cli.err"),
                HasSubstr("korvane-cli: stopped by SIGINT; nothing was written."));
    EXPECT_THAT(ReadFile(dir_ / "cli.out"), Not(HasSubstr("May 2024: ")));
    // Only the two captured outputs and work remain; out.dat was never created.
    EXPECT_EQ(Listing(dir_.path()), (std::vector<std::string>{"cli.err", "cli.out", "work"}));
}

// Cancelled and optional vouchers travel in the file; Tally's count leaves them out, and so
// does the comparison with it.
TEST_F(CliOwnReports, CancelledAndOptionalVouchersPassTheCount) {
    StandinProcess tally(TALLY_STANDIN_PATH,
                         {"--seed", "5", "--vouchers", "240", "--cancelled", "7", "--optional",
                          "11"});
    const fs::path out = dir_ / "out.dat";
    const CliResult r = Export(tally, "tally", out);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The file keeps all 121 vouchers, cancelled and optional ones included, while Tally's count
    // says 94, and the run still ends with 0.
    EXPECT_THAT(r.out, HasSubstr("[121 nos]"));
    EXPECT_THAT(r.OutLines(), Contains("April 2024: 20 vouchers"));
    EXPECT_THAT(r.OutLines(), Contains(HasSubstr("Tally counts 94 vouchers")));
}

}  // namespace
}  // namespace korvane::e2e
