// korvane-cli import as a separate process: a branch's export made by korvane-cli against the
// stand-in Tally (with the rupee sign and Devanagari names, kept as character references) is
// imported into the stand-in as the head office's Tally (tally-standin
// --books), and the head office's books file is read back with libxml2's tree reader, object
// by object. Interrupted imports of every kind end, after a second run, with every voucher in
// the books exactly once.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli_process.h"
#include "core/exportfile/cipher.h"
#include "core/tally/tally_client.h"
#include "scratch_dir.h"
#include "standin_process.h"
#include "tally_objects.h"

namespace korvane::e2e {
namespace {

namespace fs = std::filesystem;
using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using korvane::testing::StandinProcess;

const std::string HeadOffice = "Korvane Head Office";

// Lines of the stand-in's log that record an import carrying objects, and their objects.
std::vector<int> ImportsLogged(const fs::path& log) {
    std::vector<int> objects;
    const std::string text = ReadFile(log);
    const std::regex import(R"(import '[^']*' of (\d+) objects)");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), import);
         it != std::sregex_iterator(); ++it)
        objects.push_back(std::stoi((*it)[1]));
    return objects;
}

class CliImport : public ::testing::Test {
protected:
    void SetUp() override {
        work_ = dir_ / "work";
        fs::create_directory(work_);
    }

    // The branch's export of the period into dir_/name, by korvane-cli against the stand-in.
    fs::path Export(const std::string& name, const std::string& to = "30/9/2024") {
        StandinProcess branch(TALLY_STANDIN_PATH, {"--seed", "5", "--vouchers", "240"});
        const fs::path file = dir_ / name;
        const CliResult r = RunCli(work_, {"export", "--from", "1/4/2024", "--to", to, "--out",
                                           file, "--port", std::to_string(branch.Port())});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return file;
    }

    std::string Plain(const fs::path& file) {
        const std::string bytes = ReadFile(file);
        return CipherString(std::string_view(bytes).substr(0, bytes.size() - 2), ExportKey, false);
    }

    // The head office's Tally, its books in dir_/books.xml and its log in dir_/<log>.
    std::unique_ptr<StandinProcess> StartHeadOffice(const std::vector<std::string>& extra = {},
                                                    const std::string& log = "ho.log") {
        std::vector<std::string> args{"--books", (dir_ / "books.xml").string(), "--company",
                                      HeadOffice};
        args.insert(args.end(), extra.begin(), extra.end());
        return std::make_unique<StandinProcess>(TALLY_STANDIN_PATH, args,
                                                std::chrono::seconds(10), (dir_ / log).string());
    }

    CliResult Import(const fs::path& file, int port, std::vector<std::string> extra = {}) {
        std::vector<std::string> args{"import", file.string(), "--port", std::to_string(port),
                                      "--company", HeadOffice, "--batch", "40"};
        args.insert(args.end(), extra.begin(), extra.end());
        return RunCli(work_, args, Env());
    }

    // Every run of korvane-cli keeps its register of imports in the test's own folder.
    std::map<std::string, std::string> Env() const {
        return {{"KORVANE_IMPORT_REGISTER", (dir_ / "register").string()}};
    }

    // The journals in the register.
    std::vector<fs::path> Journals() const {
        std::vector<fs::path> journals;
        std::error_code none;
        for (const auto& entry : fs::directory_iterator(dir_ / "register", none)) {
            if (entry.path().extension() == ".import") journals.push_back(entry.path());
        }
        return journals;
    }

    // The books hold exactly the branch file's masters and vouchers, each voucher once.
    void ExpectBooksHoldTheBranchFile(const fs::path& file) {
        const Objects branch = ReadObjects(Plain(file), "windows-1252");
        const Objects books = ReadObjects(ReadFile(dir_ / "books.xml"), nullptr);
        ASSERT_GT(branch.vouchers.size(), 0u);
        EXPECT_EQ(Differences(books.masters, branch.masters), "");
        EXPECT_EQ(Differences(books.vouchers, branch.vouchers), "");
        for (const auto& [key, count] : books.voucherKeys) EXPECT_EQ(count, 1) << key;
    }

    test_support::ScratchDir dir_{"korvane-e2e-import"};
    fs::path work_;
};

TEST_F(CliImport, RoundTripTheHeadOfficeBooksHoldTheBranchsMastersAndThePeriodsVouchers) {
    const fs::path file = Export("PUNE-01.dat");
    const auto ho = StartHeadOffice();

    const CliResult dry = Import(file, ho->Port(), {"--dry-run"});
    ASSERT_EQ(dry.exitCode, 0) << dry.err;
    EXPECT_THAT(dry.out, HasSubstr("Voucher period: 1/4/2024 to "));
    EXPECT_THAT(dry.out, HasSubstr("Target: \"" + HeadOffice + "\" in Tally at 127.0.0.1:"));
    EXPECT_THAT(dry.out, HasSubstr("Dry run: nothing was imported."));
    EXPECT_TRUE(ImportsLogged(dir_ / "ho.log").empty());
    EXPECT_TRUE(Journals().empty());

    const CliResult r = Import(file, ho->Port());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Names outside Windows-1252 arrive whole: the rupee sign and Devanagari.
    const Objects books = ReadObjects(ReadFile(dir_ / "books.xml"), nullptr);
    EXPECT_EQ(books.masters.count("LEDGER/Petty Cash \u20B9"), 1u);
    EXPECT_EQ(books.masters.count("LEDGER/\u0930\u093E\u092E \u091F\u094D\u0930\u0947"
                                  "\u0921\u0930\u094D\u0938"),
              1u);
    EXPECT_THAT(r.out,
                ContainsRegex("\nVOUCHER: [0-9]+ created, 0 altered, 0 combined, 0 ignored\n"));
    EXPECT_THAT(r.out, ContainsRegex("\nLEDGER: [0-9]+ created, 0 altered"));
    ExpectBooksHoldTheBranchFile(file);
    if (!WindowsBuildUnderTest()) {
        ASSERT_EQ(Journals().size(), 1u);
        EXPECT_EQ(fs::status(Journals()[0]).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write);
    }
    // Masters went first, in requests of one type of at most 40 objects.
    const std::vector<int> sent = ImportsLogged(dir_ / "ho.log");
    for (const int n : sent) EXPECT_LE(n, 40);
    const std::string log = ReadFile(dir_ / "ho.log");
    EXPECT_LT(log.rfind("import 'All Masters'"), log.find("import 'Vouchers'"));

    // A second import of the same file sends nothing; --again alters every object in place.
    const CliResult second = Import(file, ho->Port(), {"--json"});
    EXPECT_EQ(second.exitCode, 0) << second.err;
    EXPECT_THAT(second.out, HasSubstr("\"outcome\":\"already-imported\""));
    EXPECT_EQ(ImportsLogged(dir_ / "ho.log"), sent);
    const CliResult again = Import(file, ho->Port(), {"--again"});
    ASSERT_EQ(again.exitCode, 0) << again.err;
    EXPECT_THAT(again.out,
                ContainsRegex("\nVOUCHER: 0 created, [0-9]+ altered, 0 combined, 0 ignored\n"));
    ExpectBooksHoldTheBranchFile(file);
}

// Waits until the log holds the text; false after 20 s.
bool WaitForLog(const fs::path& log, const std::string& text) {
    for (int i = 0; i < 2000; ++i) {
        if (ReadFile(log).find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST_F(CliImport, AfterAnyInterruptionASecondRunLeavesEveryVoucherInTheBooksExactlyOnce) {
    const fs::path original = Export("branch.dat", "31/3/2025");
    const std::string plain = Plain(original);
    // Without the ledger "Cash": the vouchers that use it are refused.
    std::string withoutCash = plain;
    const std::size_t cash = withoutCash.find("<LEDGER NAME=\"Cash\"");
    ASSERT_NE(cash, std::string::npos);
    const std::size_t messageStart = withoutCash.rfind("<TALLYMESSAGE", cash);
    const std::size_t messageEnd = withoutCash.find("</TALLYMESSAGE>", cash) + 15;
    const std::string cashMessage = withoutCash.substr(messageStart, messageEnd - messageStart);
    withoutCash.erase(messageStart, messageEnd - messageStart);

    enum class Cut { Exit, Interrupt, Kill };
    const struct {
        const char* name;
        std::vector<std::string> fault;
        Cut cut;
        int exitCode;      // of the first run
        const char* said;  // by the first run on standard error
        bool missingCash;
    } cases[] = {
        {"reset after batch 1", {"--fault", "reset", "--fault-request", "1"}, Cut::Exit, 3,
         "Whether Tally took that batch is not known", false},
        {"reset after batch 2", {"--fault", "reset", "--fault-request", "2"}, Cut::Exit, 3,
         "The exchange of batch 2 (objects 2 to", false},
        {"reset after batch 3", {"--fault", "reset", "--fault-request", "3"}, Cut::Exit, 3,
         "The exchange of batch 3 (objects ", false},
        // The masters take the first eight batches (one type each); these cut vouchers.
        {"a stall stopped with Ctrl-C", {"--fault", "stall", "--fault-request", "9"},
         Cut::Interrupt, 130, "stopped by SIGINT", false},
        {"korvane-cli killed after Tally booked a batch",
         {"--fault", "stall", "--fault-request", "10"}, Cut::Kill, -1, "", false},
        {"a failed batch (Tally's counters say nothing)",
         {"--fault", "import-error", "--fault-request", "3"}, Cut::Exit, 5,
         "Voucher Totals do not match!", false},
        {"a failed batch for a missing ledger", {}, Cut::Exit, 5,
         "Ledger 'Cash' does not exist!", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Unix signals do not reach a Windows build through Wine.
        if (c.cut != Cut::Exit && WindowsBuildUnderTest()) continue;
        fs::remove(dir_ / "books.xml");
        fs::remove(dir_ / "ho.log");
        const fs::path file = dir_ / "import.dat";
        WriteFile(file, EncipherString(c.missingCash ? withoutCash : plain, ExportKey) + "\r\n");
        fs::remove_all(dir_ / "register");
        const auto ho = StartHeadOffice(c.fault);

        if (c.cut == Cut::Exit) {
            const CliResult first = Import(file, ho->Port());
            EXPECT_EQ(first.exitCode, c.exitCode) << first.out << first.err;
            EXPECT_THAT(first.err, HasSubstr(c.said));
            if (c.exitCode == 5) {
                EXPECT_THAT(first.err, HasSubstr("The objects of that batch"));
                if (c.missingCash) {
                    // Each of Tally's texts once, with how often it came.
                    EXPECT_THAT(first.err, ContainsRegex("\n  Ledger 'Cash' does not exist! "
                                                         "\\([0-9]+ times\\)\n"));
                    EXPECT_THAT(first.err, HasSubstr("Create what Tally says does not exist"));
                }
                EXPECT_THAT(
                    first.err,
                    ContainsRegex(c.missingCash ? "\n  VOUCHER [A-Za-z]+ [0-9]+ of 20[0-9]{6}\n"
                                                : "\n  LEDGER [^\n]+\n"));
            }
        } else {
            const pid_t cli = StartCli(work_, {"import", file.string(), "--port",
                                               std::to_string(ho->Port()), "--company",
                                               HeadOffice, "--batch", "40"},
                                       dir_.path(), Env());
            ASSERT_TRUE(WaitForLog(dir_ / "ho.log", "stalling after"));
            ::kill(cli, c.cut == Cut::Kill ? SIGKILL : SIGINT);
            EXPECT_EQ(WaitForExit(cli, std::chrono::seconds(10)), c.exitCode);
            if (c.cut == Cut::Interrupt) {
                EXPECT_THAT(ReadFile(dir_ / "cli.err"), HasSubstr(c.said));
            }
        }
        if (c.missingCash) {
            // The head office creates the ledger itself, then runs the import again.
            struct Ignore : TallyAnswerConsumer {
                void OnText(std::string_view) override {}
            } ignore;
            std::string envelope =
                "<ENVELOPE><HEADER><TALLYREQUEST>Import Data</TALLYREQUEST></HEADER><BODY>"
                "<IMPORTDATA><REQUESTDESC><REPORTNAME>All Masters</REPORTNAME></REQUESTDESC>"
                "<REQUESTDATA>" + cashMessage + "</REQUESTDATA></IMPORTDATA></BODY></ENVELOPE>";
            EXPECT_EQ(PostToTallyStreaming(envelope, "127.0.0.1", ho->Port(), ignore).code,
                      TALLY_OK);
        }

        const CliResult second = Import(file, ho->Port());
        EXPECT_EQ(second.exitCode, 0) << second.out << second.err;
        if (std::string(c.name) != "reset after batch 1") {
            EXPECT_THAT(second.out, HasSubstr("Going on after the last confirmed batch"));
        }
        ExpectBooksHoldTheBranchFile(original);
        // Nothing confirmed was sent again: over both runs, the objects sent are the file's and
        // at most the one batch that was cut off.
        int sent = 0;
        for (const int n : ImportsLogged(dir_ / "ho.log")) sent += n;
        int objects = 0;
        for (std::size_t at = plain.find("<TALLYMESSAGE"); at != std::string::npos;
             at = plain.find("<TALLYMESSAGE", at + 1))
            ++objects;
        EXPECT_GE(sent, objects);
        EXPECT_LE(sent, objects + 40 + (c.missingCash ? 1 : 0));
    }
}

TEST_F(CliImport, TheSameFileIntoTheSameBooksIsImportedOnceHoweverEitherIsNamed) {
    const fs::path file = Export("PUNE-01.dat");
    auto ho = StartHeadOffice();
    const CliResult first = Import(file, ho->Port());
    ASSERT_EQ(first.exitCode, 0) << first.err;
    const std::vector<int> sent = ImportsLogged(dir_ / "ho.log");

    // A copy under another name in another folder.
    fs::create_directory(dir_ / "inbox");
    const fs::path copy = dir_ / "inbox" / "pune april (copy).dat";
    fs::copy_file(file, copy);
    const struct {
        const char* name;
        fs::path file;
        std::string server;
        std::string company;
    } same[] = {
        {"localhost", file, "localhost", HeadOffice},
        {"127.0.0.01", file, "127.0.0.01", HeadOffice},
        {"a copy under another name", copy, "127.0.0.1", HeadOffice},
        {"the company in capitals with a blank", copy, "127.0.0.1", "KORVANE HEAD OFFICE "},
    };
    for (const auto& c : same) {
        SCOPED_TRACE(c.name);
        const CliResult again =
            RunCli(work_,
                   {"import", c.file.string(), "--server", c.server, "--port",
                    std::to_string(ho->Port()), "--company", c.company},
                   Env());
        EXPECT_EQ(again.exitCode, 0) << again.err;
        EXPECT_THAT(again.out, HasSubstr("was already imported into"));
        EXPECT_EQ(ImportsLogged(dir_ / "ho.log"), sent);
    }
    // The same books served on another port.
    ho.reset();
    ho = StartHeadOffice({}, "ho2.log");
    const CliResult moved = Import(copy, ho->Port());
    EXPECT_EQ(moved.exitCode, 0) << moved.err;
    EXPECT_THAT(moved.out, HasSubstr("was already imported into"));
    EXPECT_TRUE(ImportsLogged(dir_ / "ho2.log").empty());

    // Another Tally whose company has the same name but its own GUID: other books.
    ho.reset();
    fs::remove(dir_ / "books.xml");
    ho = StartHeadOffice({"--company-guid", "another-head-office-guid"}, "ho3.log");
    const CliResult other = Import(copy, ho->Port());
    EXPECT_EQ(other.exitCode, 0) << other.err;
    EXPECT_THAT(other.out, HasSubstr("(GUID another-head-office-guid)"));
    EXPECT_EQ(ImportsLogged(dir_ / "ho3.log"), sent);
    ExpectBooksHoldTheBranchFile(file);
}

TEST_F(CliImport, AFileImportedByAnEarlierVersionIsNotSentAgain) {
    const fs::path file = Export("PUNE-01.dat");
    auto ho = StartHeadOffice();
    ASSERT_EQ(Import(file, ho->Port()).exitCode, 0);
    const std::vector<int> sent = ImportsLogged(dir_ / "ho.log");
    // The journal as an earlier version kept it: beside the file, version 1, no register.
    ASSERT_EQ(Journals().size(), 1u);
    std::string journal = ReadFile(Journals()[0]);
    journal.replace(journal.find("\"version\":2"), 11, "\"version\":1");
    const fs::path earlier = file.string() + ".import";
    WriteFile(earlier, journal);
    fs::remove_all(dir_ / "register");

    const CliResult again = Import(file, ho->Port());
    EXPECT_EQ(again.exitCode, 0) << again.err;
    EXPECT_THAT(again.out, HasSubstr("was already imported into"));
    EXPECT_EQ(ImportsLogged(dir_ / "ho.log"), sent);
    EXPECT_EQ(ReadFile(earlier), journal);
    EXPECT_EQ(Journals().size(), 1u);  // carried into the register
}

TEST_F(CliImport, ASecondImportOfTheSameFileWhileOneIsUnderWayIsRefused) {
    // Unix signals do not reach a Windows build through Wine.
    if (WindowsBuildUnderTest()) GTEST_SKIP() << "needs SIGKILL";
    const fs::path file = Export("PUNE-01.dat");
    fs::create_directory(dir_ / "inbox");
    const fs::path copy = dir_ / "inbox" / "copy.dat";
    fs::copy_file(file, copy);
    const auto ho = StartHeadOffice({"--fault", "stall", "--fault-request", "2"});
    const pid_t cli = StartCli(work_,
                               {"import", file.string(), "--port", std::to_string(ho->Port()),
                                "--company", HeadOffice, "--batch", "40"},
                               dir_.path(), Env());
    ASSERT_TRUE(WaitForLog(dir_ / "ho.log", "stalling after"));
    const std::string before = ReadFile(dir_ / "ho.log");
    for (const fs::path& second : {file, copy}) {
        const CliResult r = Import(second, ho->Port());
        EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
        EXPECT_THAT(r.err, HasSubstr("is under way on this computer; nothing was sent"));
    }
    EXPECT_EQ(ReadFile(dir_ / "ho.log"), before);  // not even a request
    ::kill(cli, SIGKILL);
    WaitForExit(cli, std::chrono::seconds(10));
}

// SIGTERM while Tally books a batch: the import waits for Tally's answer, records the batch,
// and the next run does not send it again (a voucher without REMOTEID or GUID would be booked
// twice).
TEST_F(CliImport, AStopWaitsForTheAnswerInFlightSoThatNoBatchIsSentTwice) {
    if (WindowsBuildUnderTest()) GTEST_SKIP() << "Unix signals do not reach a Windows build";
    std::string plain = "<ENVELOPE><BODY><IMPORTDATA><REQUESTDATA>";
    for (int i = 1; i <= 2; ++i)
        plain += "<TALLYMESSAGE><UNIT NAME=\"U" + std::to_string(i) + "\"/></TALLYMESSAGE>";
    for (int i = 1; i <= 2; ++i) {
        plain += "<TALLYMESSAGE><VOUCHER VCHTYPE=\"Journal\" ACTION=\"Create\"><DATE>20240401"
                 "</DATE><VOUCHERTYPENAME>Journal</VOUCHERTYPENAME><VOUCHERNUMBER>" +
                 std::to_string(i) + "</VOUCHERNUMBER></VOUCHER></TALLYMESSAGE>";
    }
    plain += "</REQUESTDATA></IMPORTDATA></BODY></ENVELOPE>";
    const fs::path file = dir_ / "small.dat";
    WriteFile(file, EncipherString(plain, ExportKey) + "\r\n");
    // Tally takes 3 s over every request; the stop comes early in the second batch.
    const auto ho = StartHeadOffice({"--fault", "slow", "--delay", "3"});
    const pid_t cli = StartCli(work_,
                               {"import", file.string(), "--port", std::to_string(ho->Port()),
                                "--company", HeadOffice, "--batch", "1"},
                               dir_.path(), Env());
    ASSERT_TRUE(WaitForLog(dir_ / "ho.log", "import 'All Masters' of 1 objects"));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::kill(cli, SIGTERM);
    EXPECT_EQ(WaitForExit(cli, std::chrono::seconds(15)), 143);
    EXPECT_THAT(ReadFile(dir_ / "cli.out"), HasSubstr("Stopping: waiting up to 5 seconds"));
    EXPECT_THAT(ReadFile(dir_ / "cli.err"), HasSubstr("The import stopped after 2 of 4 objects"));

    const CliResult second =
        RunCli(work_, {"import", file.string(), "--port", std::to_string(ho->Port()), "--company",
                       HeadOffice, "--batch", "1"},
               Env());
    EXPECT_EQ(second.exitCode, 0) << second.out << second.err;
    const std::vector<int> sent = ImportsLogged(dir_ / "ho.log");
    EXPECT_EQ(sent, std::vector<int>(4, 1));
}

TEST_F(CliImport, ADamagedFileEndsWithSixAndTheHeadOfficeReceivesNothing) {
    const fs::path file = Export("whole.dat");
    const std::string whole = ReadFile(file);
    const std::string plain = Plain(file);
    std::string changed = whole;
    changed[changed.size() / 2] ^= 0x20;
    const struct {
        const char* name;
        std::string bytes;
        const char* message;
    } cases[] = {
        {"cut short", whole.substr(0, whole.size() - 1000), "does not end in CR LF"},
        {"cut short, CR LF added", whole.substr(0, whole.size() - 1000) + "\r\n",
         "The file is damaged, or was enciphered with another key."},
        {"a byte changed", changed, "The file is damaged, or was enciphered with another key."},
        {"another key", EncipherString(plain, CipherKey{0x6A4D, 0x3C29, 0x1234}) + "\r\n",
         "The file is damaged, or was enciphered with another key."},
        {"no envelope", EncipherString("<DATA/>", ExportKey) + "\r\n", "holds no ENVELOPE"},
        {"no objects", EncipherString("<ENVELOPE><BODY/></ENVELOPE>", ExportKey) + "\r\n",
         "no TALLYMESSAGE objects"},
        {"a voucher outside any TALLYMESSAGE",
         EncipherString("<ENVELOPE><BODY><REQUESTDATA><TALLYMESSAGE><VOUCHER/></TALLYMESSAGE>"
                        "<VOUCHER/></REQUESTDATA></BODY></ENVELOPE>",
                        ExportKey) +
             "\r\n",
         "1 VOUCHER element outside any TALLYMESSAGE (the first directly in REQUESTDATA)"},
    };
    const auto ho = StartHeadOffice();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path damaged = dir_ / "damaged.dat";
        WriteFile(damaged, c.bytes);
        const CliResult r = Import(damaged, ho->Port());
        EXPECT_EQ(r.exitCode, 6);
        EXPECT_THAT(r.err, HasSubstr(c.message));
        EXPECT_TRUE(Journals().empty());
    }
    // Not one request reached the head office, not even the company check.
    EXPECT_THAT(ReadFile(dir_ / "ho.log"), ::testing::Not(HasSubstr("POST")));

    // A company that is not open ends with 4 before anything is imported.
    const CliResult other = RunCli(work_, {"import", file.string(), "--port",
                                           std::to_string(ho->Port()), "--company", "Nobody"},
                                Env());
    EXPECT_EQ(other.exitCode, 4) << other.err;
    EXPECT_THAT(other.err, HasSubstr("Error:- Company not Open in Tally."));
    EXPECT_TRUE(ImportsLogged(dir_ / "ho.log").empty());
}

}  // namespace
}  // namespace korvane::e2e
