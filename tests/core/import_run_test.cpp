/*
 * End-to-end tests of RunImport against a fake Tally listening on a local port. Each test writes a
 * branch file, runs the import with a batch size and a function that answers each request, and
 * then checks the report, the request bodies, the observer's lines and progress, and the journal
 * in a register folder. The fixture points the register at a scratch folder through an environment
 * variable. It answers each request for the open companies with `companies_` and passes every
 * other request to the test's answer function, numbered from 0, starting with the company check.
 * Helpers turn the UTF-16LE bodies into UTF-8, count objects, and put journals of an earlier
 * version beside the file.
 */
#include "core/import/import_run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "branch_file_fixture.h"
#include "core/import/import_register.h"
#include "core/import/import_state.h"
#include "core/platform/file_lock.h"
#include "core/platform/input_file.h"
#include "core/platform/text_file.h"
#include "core/tally/transfer_stop.h"
#include "core/text/windows1252.h"
#include "one_request_server.h"
#include "small_disk.h"

namespace korvane {
namespace {

using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using test_support::BranchPlain;
using test_support::ObjectText;

// A request body (UTF-16LE, as the exchange sends it) as UTF-8.
std::string Utf8OfBody(const std::string& utf16) {
    std::string out;
    // Pairs of bytes are read as little-endian code units, so bytes 0x41 0x00 give U+0041; an odd
    // trailing byte is dropped by the loop bound.
    for (std::size_t i = 0; i + 1 < utf16.size(); i += 2) {
        const char32_t u = static_cast<unsigned char>(utf16[i]) |
                           (static_cast<unsigned char>(utf16[i + 1]) << 8);
        AppendUtf8(u, out);  // the requests hold no character beyond U+FFFF
    }
    return out;
}

std::size_t Objects(const std::string& body) {
    // Counts every start of a TALLYMESSAGE element, the empty one of the company check included.
    // Each search resumes one character past the last match.
    std::size_t n = 0;
    for (std::size_t at = body.find("<TALLYMESSAGE"); at != std::string::npos;
         at = body.find("<TALLYMESSAGE", at + 1))
        ++n;
    return n;
}

// Tally's answer that confirms every object of the request as created.
std::string Created(const std::string& body) {
    // The number of messages in the request goes into CREATED, and every other counter is 0, so
    // JudgeImportAnswer confirms the whole batch.
    return "<RESPONSE><CREATED>" + std::to_string(Objects(Utf8OfBody(body))) +
           "</CREATED><ALTERED>0</ALTERED><COMBINED>0</COMBINED><IGNORED>0</IGNORED>"
           "<ERRORS>0</ERRORS><EXCEPTIONS>0</EXCEPTIONS></RESPONSE>";
}
// The answer to the company check: no line error, so the company counts as open. It lacks the
// other counters because it is never judged as a batch.
const std::string CompanyOpen = "<RESPONSE><CREATED>0</CREATED><ERRORS>0</ERRORS></RESPONSE>";

// Tally's list of open companies, the file's own among them.
std::string OpenCompanies(const std::string& guid = "guid-of-sharma") {
    // Two open companies with the file's own second, written with entity references as Tally
    // escapes them. The caller can change the file company's GUID so that a run sees another Tally
    // holding a company of the same name.
    return "<ENVELOPE><BODY><DATA><COLLECTION><COMPANY NAME=\"Other\"><NAME>Other</NAME>"
           "<GUID>guid-of-other</GUID></COMPANY><COMPANY><NAME>Sharma &amp; Sons &#233;</NAME>"
           "<GUID>" + guid + "</GUID></COMPANY></COLLECTION></DATA></BODY></ENVELOPE>";
}

bool AsksForCompanies(const std::string& utf16Body) {
    // The company list is told apart from imports by the collection ID in its request.
    return Utf8OfBody(utf16Body).find("<ID>KorvaneOpenCompanies</ID>") != std::string::npos;
}

// An observer that records lines and progress and can stop the run once stopAfterBatches progress
// calls have come in. It stops either abruptly, by throwing TransferStopped from Waiting, or
// politely, through StopRequested, depending on `politely`.
class Lines : public ImportObserver {
public:
    void Line(const std::string& line) override { lines.push_back(line); }
    void Progress(const ImportProgress& p) override {
        done.push_back(p.done);
        // Progress is reported once per confirmed batch, so counting the calls counts batches.
        if (stopAfterBatches > 0 && done.size() == stopAfterBatches) stop = true;
    }
    void Waiting(std::uint64_t) override {
        if (stop && !politely) throw TransferStopped();
    }
    bool StopRequested() override { return stop && politely; }
    std::vector<std::string> lines;
    std::vector<std::uint64_t> done;
    std::size_t stopAfterBatches = 0;
    bool stop = false;
    bool politely = false;  // through StopRequested, not TransferStopped
};

class ImportRun : public ::testing::Test {
protected:
    // setenv overwrites, so each test's register is its own scratch folder; TearDown removes the
    // variable so it does not leak into later tests.
    void SetUp() override { ::setenv("KORVANE_IMPORT_REGISTER", register_.path().c_str(), 1); }
    void TearDown() override { ::unsetenv("KORVANE_IMPORT_REGISTER"); }

    ImportSettings Settings(int port, std::size_t batch) const {
        ImportSettings s;
        s.branchFile = file_.string();
        s.serverAddress = "127.0.0.1";
        s.serverPort = port;
        s.batchSize = batch;
        return s;
    }

    // Runs the import against a fake Tally that lists its open companies (`companies`) and answers
    // `requests` further requests with `answer` (numbered from 0 without the list).
    ImportReport Run(std::size_t batch, std::size_t requests,
                     const testing::RequestSeriesServer::AnswerFor& answer,
                     std::vector<std::string>* bodies = nullptr, Lines* observer = nullptr,
                     bool again = false) {
        // Only --again changes from the plain settings.
        return RunWith([&](ImportSettings& s) { s.again = again; }, batch, requests, answer, bodies,
                       observer);
    }

    ImportReport RunWith(const std::function<void(ImportSettings&)>& change, std::size_t batch,
                         std::size_t requests,
                         const testing::RequestSeriesServer::AnswerFor& answer,
                         std::vector<std::string>* bodies = nullptr,
                         ImportObserver* observer = nullptr) {
        Lines own;
        // A caller that does not need the lines gets a throwaway observer.
        ImportObserver& lines = observer != nullptr ? *observer : own;
        ImportReport report;
        std::size_t number = 0;
        // Only requests other than the company list advance `number`, so request 0 is the company
        // check and the batches follow from 1.
        const auto answerOrList = [&](std::size_t, const std::string& body) {
            return AsksForCompanies(body) ? companies_ : answer(number++, body);
        };
        // One request more than the test expects, for the company list.
        testing::RequestSeriesServer tally(answerOrList, requests + 1);
        ImportSettings settings = Settings(tally.Port(), batch);
        change(settings);
        report = RunImport(settings, lines);
        std::size_t received = 0;
        // Only the non-list requests are counted and collected, converted to UTF-8, and there must
        // be exactly `requests` of them. A run that sends a batch it should not, or stops short,
        // fails here.
        for (const std::string& b : tally.Bodies()) {
            if (AsksForCompanies(b)) continue;
            ++received;
            if (bodies != nullptr) bodies->push_back(Utf8OfBody(b));
        }
        EXPECT_EQ(received, requests);
        return report;
    }

    // The journal of the file as it is now, in the register.
    std::string Journal() const {
        // The register names a journal by the file's size and hash, so this path follows the
        // file's current content and need not exist yet.
        InputFile file(file_.string());
        const BranchFileSurvey survey = SurveyBranchFile(file);
        return RegisterJournalPath(register_.path().string(), survey.size, survey.hash);
    }

    // The journal of an earlier version beside the file, of its content (or, `sizeOff` bytes
    // off, of another); its path.
    std::string PutEarlierJournal(std::string_view imports, std::uint64_t sizeOff = 0) const {
        InputFile file(file_.string());
        const BranchFileSurvey survey = SurveyBranchFile(file);
        const std::string path = file_.string() + ".import";
        test_support::PutFile(path, test_support::EarlierJournalText(
                                        survey.size + sizeOff, HashText(survey.hash), imports));
        return path;
    }

    // The fixture's objects are Windows-1252; requests carry them as UTF-8, so the expected text
    // is converted the same way.
    static std::string Utf8(std::string_view windows1252) {
        std::string out;
        AppendWindows1252AsUtf8(out, windows1252);
        return out;
    }

    // The members are built in the order they are declared, and file_ writes into dir_, so dir_
    // must be declared before file_.
    test_support::ScratchDir register_{"korvane-import-register"};
    test_support::ScratchDir dir_{"korvane-import-run"};
    std::filesystem::path file_ = test_support::WriteBranchFile(dir_, BranchPlain);
    std::string companies_ = OpenCompanies();
};

// Request 0 is the company check, and every later request is confirmed in full.
const auto AnswerAll = [](std::size_t number, const std::string& body) {
    return number == 0 ? CompanyOpen : Created(body);
};

// The fixture holds 7 objects: GROUP 1, LEDGER 2, UNIT 1, VOUCHER 3. With batches of at most 2
// objects of a single type that makes 5 batches (GROUP, LEDGER 2, UNIT, VOUCHER 2, VOUCHER 1),
// plus the check, for 6 requests.
TEST_F(ImportRun, SendsMastersFirstThenVouchersInBatchesOfOneTypeAndOnlyOnce) {
    std::vector<std::string> bodies;
    const ImportReport report = Run(2, 6, AnswerAll, &bodies);
    ASSERT_EQ(report.outcome, ImportOutcome::Imported) << report.message;
    ASSERT_EQ(bodies.size(), 6u);
    // The company check names the file's company and carries nothing.
    EXPECT_THAT(bodies[0],
                HasSubstr("<SVCURRENTCOMPANY>Sharma &amp; Sons \xC3\xA9</SVCURRENTCOMPANY>"));
    // The check's single message is the empty one it carries.
    EXPECT_EQ(Objects(bodies[0]), 1u);
    EXPECT_THAT(bodies[0], HasSubstr("<TALLYMESSAGE xmlns:UDF=\"TallyUDF\"></TALLYMESSAGE>"));
    const std::string masters = "<REPORTNAME>All Masters</REPORTNAME>";
    const std::string vouchers = "<REPORTNAME>Vouchers</REPORTNAME>";
    const std::string tm = "<TALLYMESSAGE xmlns:UDF=\"TallyUDF\">";
    const auto holds = [&](const std::string& start, const std::string& end) {
        // Each object goes out with its text as the file holds it, converted to UTF-8, inside a
        // TALLYMESSAGE of its own.
        return HasSubstr(tm + Utf8(ObjectText(BranchPlain, start, end)) + "</TALLYMESSAGE>");
    };
    EXPECT_THAT(bodies[1], AllOf(HasSubstr(masters), holds("<GROUP ", "</GROUP>")));
    EXPECT_THAT(bodies[2], AllOf(HasSubstr(masters), holds("<LEDGER NAME=\"Caf", "</LEDGER>"),
                                 holds("<LEDGER NAME=\"Sales", "</LEDGER>")));
    EXPECT_THAT(bodies[3], AllOf(HasSubstr(masters), holds("<UNIT ", "/>")));
    EXPECT_THAT(bodies[4],
                AllOf(HasSubstr(vouchers), holds("<VOUCHER REMOTEID=\"guid-1\"", "</VOUCHER>"),
                      holds("<VOUCHER VCHTYPE=\"Receipt\"", "</VOUCHER>")));
    EXPECT_THAT(bodies[5],
                AllOf(HasSubstr(vouchers), holds("<VOUCHER REMOTEID=\"guid-3\"", "</VOUCHER>")));
    for (std::size_t i = 1; i < 6; ++i)
        EXPECT_THAT(bodies[i],
                    HasSubstr("<SVCURRENTCOMPANY>Sharma &amp; Sons \xC3\xA9</SVCURRENTCOMPANY>"));

    EXPECT_EQ(report.confirmed, 7u);
    EXPECT_EQ(report.batchesSent, 5u);
    EXPECT_THAT(ImportSummaryLines(report),
                ElementsAre("GROUP: 1 created, 0 altered, 0 combined, 0 ignored",
                            "LEDGER: 2 created, 0 altered, 0 combined, 0 ignored",
                            "UNIT: 1 created, 0 altered, 0 combined, 0 ignored",
                            "VOUCHER: 3 created, 0 altered, 0 combined, 0 ignored",
                            HasSubstr("Imported 7 of 7 objects into \"Sharma & Sons \xC3\xA9\"")));
    ImportJournal journal;
    ASSERT_TRUE(LoadImportJournal(Journal(), journal));
    ASSERT_EQ(journal.imports.size(), 1u);
    EXPECT_TRUE(journal.imports[0].complete);
    EXPECT_EQ(journal.imports[0].confirmed, 7u);

    // Imported: the next run sends nothing at all; --again sends it all again.
    const ImportReport second = Run(2, 0, AnswerAll);
    EXPECT_EQ(second.outcome, ImportOutcome::AlreadyImported);
    EXPECT_THAT(second.message, HasSubstr("was already imported into \"Sharma & Sons \xC3\xA9\""));
    // With batches of 50, each master type still gets its own batch: GROUP, LEDGER, UNIT and
    // VOUCHER make 4, plus the check for 5 requests.
    const ImportReport again = Run(50, 5, AnswerAll, nullptr, nullptr, true);
    EXPECT_EQ(again.outcome, ImportOutcome::Imported);
    EXPECT_EQ(again.batchesSent, 4u);
}

// The start tag of TALLYMESSAGE (with the declarations it inherits) goes with each object and
// counts toward the bound of a request: a large one never makes a request pass the bound.
TEST_F(ImportRun, TheStartTagOfTallyMessageCountsTowardTheBoundOfARequest) {
    // A 700 KiB attribute or declaration. It is repeated with each object, so it soon fills a
    // request.
    const std::string big(700 * 1024, 'a');
    const auto units = [](bool oneMessage, const std::string& requestData,
                          const std::string& message) {
        // Either all four units share one TALLYMESSAGE carrying the big attribute, or each unit
        // has its own TALLYMESSAGE under a REQUESTDATA carrying the big declaration.
        const std::string open = "<TALLYMESSAGE" + message + ">";
        std::string text = "<ENVELOPE><BODY><REQUESTDATA" + requestData + ">";
        if (oneMessage) text += open;
        for (int i = 0; i < 4; ++i) {
            const std::string unit = "<UNIT NAME=\"U" + std::to_string(i) + "\"/>";
            text += oneMessage ? unit : open + unit + "</TALLYMESSAGE>";
        }
        return text + (oneMessage ? "</TALLYMESSAGE>" : "") + "</REQUESTDATA></BODY></ENVELOPE>";
    };
    const struct {
        const char* name;
        std::string plain;
    } cases[] = {
        {"a large attribute of the one TALLYMESSAGE", units(true, "", " BIG=\"" + big + "\"")},
        {"a large declaration on REQUESTDATA", units(false, " xmlns:X=\"" + big + "\"", "")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        file_ = test_support::WriteBranchFile(dir_, c.plain, std::string(c.name) + ".dat");
        std::vector<std::string> bodies;
        // A batch size of 50 would take all four units at once. The split into two batches of two
        // therefore comes only from the byte bound, which must count the repeated start tag.
        const ImportReport report = Run(50, 3, AnswerAll, &bodies);
        ASSERT_EQ(report.outcome, ImportOutcome::Imported) << report.message;
        ASSERT_EQ(bodies.size(), 3u);
        for (std::size_t i = 1; i < bodies.size(); ++i) {
            EXPECT_EQ(Objects(bodies[i]), 2u);
            EXPECT_LE(bodies[i].size(), ImportBatchBytes + 1024);
            // Batch i starts at unit 2i-2 (U0 then U2), right after the big start tag that goes
            // with that object.
            EXPECT_THAT(bodies[i],
                        HasSubstr(big + "\"><UNIT NAME=\"U" + std::to_string(2 * i - 2)));
        }
    }
}

// An answer far larger than any import answer ends the exchange at its bound instead of being
// read on (an endless one would never end the import); the batch is not confirmed.
TEST_F(ImportRun, AnAnswerPastItsBoundEndsTheExchangeAndConfirmsNothing) {
    // Request 1 is the first batch. Its answer has 3 MiB of padding before valid counters, so only
    // a bounded read ends the exchange, and the counters past the padding are never judged.
    const ImportReport report = Run(2, 2, [](std::size_t number, const std::string& body) {
        if (number == 1) return "<RESPONSE>" + std::string(3 * 1024 * 1024, ' ') + Created(body);
        return AnswerAll(number, body);
    });
    EXPECT_EQ(report.outcome, ImportOutcome::TallyUnreachable);
    EXPECT_THAT(report.message, HasSubstr("the answer passed 1.0 MB"));
    EXPECT_EQ(report.confirmed, 0u);
}

TEST_F(ImportRun, AFailedBatchStopsAndTheNextRunGoesOnWithItWhateverItsBatchSize) {
    std::vector<std::string> bodies;
    // Request 2 is the LEDGER batch. It is answered with the same line error twice and no counters
    // that add up, so only the GROUP object stays confirmed.
    const ImportReport failed = Run(2, 3, [](std::size_t number, const std::string& body) {
        if (number == 2)
            return std::string("<RESPONSE><LINEERROR>Group 'Sundry Debtors' does not exist!"
                               "</LINEERROR><LINEERROR>Group 'Sundry Debtors' does not exist!"
                               "</LINEERROR><CREATED>0</CREATED><ERRORS>0</ERRORS>"
                               "<EXCEPTIONS>0</EXCEPTIONS></RESPONSE>");
        return AnswerAll(number, body);
    });
    ASSERT_EQ(failed.outcome, ImportOutcome::BatchFailed);
    ASSERT_TRUE(failed.failed);
    EXPECT_EQ(failed.failed->number, 2u);
    EXPECT_EQ(failed.failed->firstObject, 2u);
    EXPECT_THAT(failed.failed->objects,
                ElementsAre("LEDGER Caf\xC3\xA9 & Co", "LEDGER Sales > 5%"));
    EXPECT_THAT(failed.failed->tallyText, HasSubstr("Group 'Sundry Debtors' does not exist!"));
    // Tally's text once, with how often it came, the objects, and what to do.
    EXPECT_THAT(failed.message,
                AllOf(HasSubstr("\n  Group 'Sundry Debtors' does not exist! (2 times)\nThe "
                                "objects of that batch:\n  LEDGER Caf\xC3\xA9 & Co\n"),
                      HasSubstr("Create what Tally says does not exist")));
    EXPECT_THAT(ImportReportJson(failed),
                HasSubstr("\"tallyTexts\":[{\"text\":\"Group 'Sundry Debtors' does not "
                          "exist!\",\"times\":2}]"));
    // Only the GROUP batch before the failure counts.
    EXPECT_EQ(failed.confirmed, 1u);

    // With three objects a batch, after the first object: LEDGER x2, UNIT, VOUCHER x3.
    Lines lines;
    // The run resumes after the 1 confirmed object with batches of 3: LEDGER 2, UNIT 1, VOUCHER 3.
    // That is 3 batches plus the check for 4 requests.
    const ImportReport resumed = Run(3, 4, AnswerAll, &bodies, &lines);
    ASSERT_EQ(resumed.outcome, ImportOutcome::Imported) << resumed.message;
    EXPECT_THAT(lines.lines, ::testing::Contains(HasSubstr("Going on after the last confirmed "
                                                           "batch: 1 of 7 objects")));
    EXPECT_EQ(Objects(bodies[1]), 2u);
    // The resumed run starts at the ledgers, and the confirmed GROUP is not sent again.
    EXPECT_THAT(bodies[1], AllOf(HasSubstr("Caf\xC3\xA9 &amp; Co"), Not(HasSubstr("<GROUP"))));
    EXPECT_EQ(Objects(bodies[3]), 3u);
    EXPECT_EQ(resumed.confirmedBefore, 1u);
    EXPECT_EQ(resumed.confirmed, 7u);
    // Progress counts the objects confirmed so far, including those from before: 1 + 2 = 3, + 1 =
    // 4, + 3 = 7.
    EXPECT_EQ(lines.done, (std::vector<std::uint64_t>{3, 4, 7}));
}

TEST(FailedBatchLines, EachTextOnceThenTheFirstObjectsAndHowManyMore) {
    FailedBatch failed;
    failed.tallyTexts = {{"Ledger 'Sabu' does not exist!", 3}, {"Voucher Totals do not match!", 1}};
    for (int i = 1; i <= 50; ++i) failed.objects.push_back("VOUCHER Sales " + std::to_string(i));
    // Each Tally text appears once, with its count only when it came more than once. Then the
    // first 5 of the 50 objects are listed, followed by the 45 left unlisted.
    EXPECT_THAT(FailedBatchLines(failed),
                ElementsAre("  Ledger 'Sabu' does not exist! (3 times)",
                            "  Voucher Totals do not match!",
                            "The objects of that batch (the first 5 of 50):", "  VOUCHER Sales 1",
                            "  VOUCHER Sales 2", "  VOUCHER Sales 3", "  VOUCHER Sales 4",
                            "  VOUCHER Sales 5",
                            "  \xE2\x80\xA6 and 45 more (--json lists them all)"));
    EXPECT_THAT(FailedBatchAdvice(failed), HasSubstr("Create what Tally says does not exist"));
    // A counter mismatch alone gets the general advice instead of the advice for objects that do
    // not exist.
    failed.tallyTexts = {{"CREATED 7 + ALTERED 0 + COMBINED 0 + IGNORED 0 account for 7 of 50", 1}};
    EXPECT_EQ(FailedBatchAdvice(failed), "Mend the cause in Tally");
}

// A stop while Tally books a batch waits for its answer: within the grace the batch is
// recorded before the run stops; past it, the run stops without it.
TEST_F(ImportRun, AStopWaitsBrieflyForTheAnswerInFlightAndRecordsIt) {
    // Tally takes 2.5 s over the ledgers. A 6 s grace waits for that answer, so GROUP 1 + LEDGER 2
    // = 3 are confirmed; a 0.3 s grace stops first, leaving 1.
    const struct {
        const char* name;
        std::chrono::milliseconds grace;
        std::uint64_t confirmed;
    } cases[] = {
        {"the answer comes within the grace", std::chrono::milliseconds(6000), 3},
        {"the answer comes after the grace", std::chrono::milliseconds(300), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts without a journal, so the second case does not go on from the first.
        std::filesystem::remove(Journal());
        // `stop` is atomic because the server's thread sets it while the import's thread reads it
        // in Waiting.
        struct StopOnRequest : ImportObserver {
            void Line(const std::string&) override {}
            void Waiting(std::uint64_t) override {
                if (stop) throw TransferStopped();
            }
            std::atomic<bool> stop{false};
        } observer;
        // Tally takes 2.5 s over batch 2 (the ledgers); the stop comes as it starts.
        const ImportReport report = RunWith(
            [&](ImportSettings& s) { s.stopGrace = c.grace; }, 2, 3,
            [&observer](std::size_t number, const std::string& body) {
                // Request 2 is the LEDGER batch. The stop is set when Tally receives it, before
                // Tally answers.
                if (number == 2) {
                    observer.stop = true;
                    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
                }
                return AnswerAll(number, body);
            },
            nullptr, &observer);
        EXPECT_EQ(report.outcome, ImportOutcome::Stopped);
        // The journal must agree with the report, so the answer that came within the grace was
        // also recorded.
        EXPECT_EQ(report.confirmed, c.confirmed);
        ImportJournal journal;
        ASSERT_TRUE(LoadImportJournal(Journal(), journal));
        EXPECT_EQ(journal.imports.at(0).confirmed, c.confirmed);
    }
}

TEST_F(ImportRun, AStopKeepsWhatWasConfirmedAndTheNextRunGoesOn) {
    Lines lines;
    // The stop comes after the second confirmed batch (GROUP 1 + LEDGER 2 = 3). The request count
    // of 3 shows that no third batch reaches the server.
    lines.stopAfterBatches = 2;
    const ImportReport stopped = Run(2, 3, AnswerAll, nullptr, &lines);
    ASSERT_EQ(stopped.outcome, ImportOutcome::Stopped);
    EXPECT_EQ(stopped.confirmed, 3u);
    ImportJournal journal;
    ASSERT_TRUE(LoadImportJournal(Journal(), journal));
    EXPECT_EQ(journal.imports[0].confirmed, 3u);
    EXPECT_FALSE(journal.imports[0].complete);
    // The next run sends UNIT, VOUCHER 2 and VOUCHER 1 after the check, 4 requests, and ends with
    // all 7 confirmed.
    EXPECT_EQ(Run(2, 4, AnswerAll).confirmed, 7u);
}

TEST_F(ImportRun, NothingIsImportedFromADamagedFileOrIntoACompanyThatIsNotOpen) {
    // The file without its first byte is damaged, and nothing is sent.
    test_support::PutFile(file_, test_support::BranchFileOf(BranchPlain).substr(1));
    EXPECT_EQ(Run(2, 0, AnswerAll).outcome, ImportOutcome::Damaged);

    test_support::PutFile(file_, test_support::BranchFileOf(BranchPlain));
    // The company check is answered with Tally's line error for a company it cannot set, so the
    // run ends before any batch and writes no journal.
    const ImportReport notOpen = Run(2, 1, [](std::size_t, const std::string&) {
        return std::string("<RESPONSE><LINEERROR>Could not set 'SVCurrentCompany' to 'Sharma "
                           "&amp; Sons'!</LINEERROR><CREATED>0</CREATED><ERRORS>0</ERRORS>"
                           "</RESPONSE>");
    });
    EXPECT_EQ(notOpen.outcome, ImportOutcome::NoCompany);
    EXPECT_THAT(notOpen.message, HasSubstr("Error:- Company not Open in Tally.\r"));
    EXPECT_FALSE(std::filesystem::exists(Journal()));

    // A dry run asks only for the open companies and whether the company is open.
    Lines lines;
    // Only the company check is sent. The plan counts GROUP 1, LEDGER 2, UNIT 1 and VOUCHER 3 as 4
    // batches of at most 3, and nothing is written.
    const ImportReport planned = RunWith(
        [](ImportSettings& s) {
            s.dryRun = true;
            s.company = "Head Office";
        },
        3, 1, AnswerAll, nullptr, &lines);
    EXPECT_EQ(planned.outcome, ImportOutcome::Planned);
    EXPECT_THAT(lines.lines,
                ElementsAre(HasSubstr("Branch file: "),
                            HasSubstr("Objects: 7 (GROUP 1, LEDGER 2, UNIT 1, VOUCHER 3)"),
                            "Voucher period: 1/4/2024 to 15/6/2024",
                            HasSubstr("Target: \"Head Office\" in Tally at 127.0.0.1:"),
                            HasSubstr("Batches: 4 of at most 3 objects")));
    EXPECT_FALSE(std::filesystem::exists(Journal()));
}

TEST_F(ImportRun, NothingIsImportedWhenTheJournalCannotBeWritten) {
    // The journal's name leads into a folder that does not exist.
    std::filesystem::create_symlink(dir_ / "missing" / "journal", Journal());
    const ImportReport report = Run(50, 1, AnswerAll);
    EXPECT_EQ(report.outcome, ImportOutcome::CannotRead);
    EXPECT_THAT(report.message,
                AllOf(HasSubstr("cannot be written"), HasSubstr("nothing was sent")));
}

// A full disk is told below the message, with the disk, whether the whole journal or a batch's
// line finds it full.
TEST_F(ImportRun, AJournalOnAFullDiskSaysWhichDiskIsFull) {
    const test_support::SmallDisk disk(dir_ / "register disk");
    // The full-disk cases need a small filesystem, which only root can mount, so the test is
    // skipped elsewhere.
    if (!disk.Mounted()) GTEST_SKIP() << "no small disk: mounting a tmpfs needs root";
    const std::string full = "\nThe disk that holds '" + disk.folder().string() +
                             "' is full: make room on it, or choose a folder on another disk.";

    // A line per batch, appended to the journal written whole at the start.
    const std::string journal = (disk.folder() / "lines.import").string();
    test_support::PutFile(journal, "{}\n");
    disk.Fill();
    // The journal's first line was written before the disk filled. Each Record adds a line of over
    // 500 bytes, so within 100 lines one must fail on the full disk.
    JournalAppender appender(journal);
    ImportJournalEntry entry;
    entry.company = std::string(500, 'c');
    try {
        for (int line = 0; line < 100; ++line) appender.Record(0, entry);
        ADD_FAILURE() << "no error";
    } catch (const IoError& e) {
        EXPECT_EQ(e.code(), 101);
        EXPECT_EQ("\n" + e.cause(), full);
    }

    // The whole journal, before anything is sent.
    ::setenv("KORVANE_IMPORT_REGISTER", disk.folder().c_str(), 1);
    const ImportReport report = Run(50, 1, AnswerAll);
    EXPECT_EQ(report.outcome, ImportOutcome::CannotRead);
    EXPECT_THAT(report.message, EndsWith("cannot be written: Disk full; nothing was sent." + full));
}

TEST_F(ImportRun, AFileOfOtherContentUnderTheSameNameIsAnotherFile) {
    ASSERT_EQ(Run(50, 5, AnswerAll).outcome, ImportOutcome::Imported);
    // Next month's file under the same name.
    file_ = test_support::WriteBranchFile(dir_, BranchPlain + "\r\n");
    const ImportReport report = Run(50, 5, AnswerAll);
    EXPECT_EQ(report.outcome, ImportOutcome::Imported);
    EXPECT_EQ(report.confirmedBefore, 0u);
}

TEST_F(ImportRun, TheSameFileIntoTheSameCompanyIsImportedOnceHoweverBothAreNamed) {
    ASSERT_EQ(Run(3, 5, AnswerAll).outcome, ImportOutcome::Imported);
    // A copy under another name in another folder.
    test_support::ScratchDir elsewhere("korvane-import-copy");
    // The copy has the same content, so it has the same size, hash and journal, whatever its name
    // or folder.
    const std::filesystem::path copy = elsewhere / "PUNE april.dat";
    std::filesystem::copy_file(file_, copy);
    const struct {
        const char* name;
        const char* address;
        std::optional<std::string> company;
    } same[] = {
        {"localhost", "localhost", std::nullopt},
        {"127.0.0.01", "127.0.0.01", std::nullopt},
        {"the company in capitals", "127.0.0.1", "SHARMA & SONS \xC3\x89"},
        {"with blanks around it", "127.0.0.1", " Sharma & Sons \xC3\xA9 \t"},
    };
    // Other spellings of the same server address and of the company name, in case or with blanks
    // around it, find the complete import, and nothing is sent.
    for (const auto& c : same) {
        SCOPED_TRACE(c.name);
        const ImportReport again = RunWith(
            [&](ImportSettings& s) {
                s.branchFile = copy.string();
                s.serverAddress = c.address;
                s.company = c.company;
            },
            3, 0, AnswerAll);
        EXPECT_EQ(again.outcome, ImportOutcome::AlreadyImported) << again.message;
        EXPECT_THAT(again.message, HasSubstr("nothing was sent"));
    }
    // Tally's own spelling is sent, whatever the spelling asked for.
    companies_ = OpenCompanies("guid-of-another-tally");
    std::vector<std::string> bodies;
    Lines lines;
    const ImportReport other =
        RunWith([&](ImportSettings& s) { s.company = "SHARMA & SONS \xC3\x89 "; }, 3, 5, AnswerAll,
                &bodies, &lines);
    EXPECT_THAT(lines.lines, ::testing::Contains(HasSubstr(
                                 "Note: this file was imported elsewhere: into \"Sharma & Sons "
                                 "\xC3\xA9\" on ")));
    // Another Tally whose company has the same name is another target.
    EXPECT_EQ(other.outcome, ImportOutcome::Imported) << other.message;
    EXPECT_EQ(other.companyGuid, "guid-of-another-tally");
    EXPECT_THAT(bodies[1],
                HasSubstr("<SVCURRENTCOMPANY>Sharma &amp; Sons \xC3\xA9</SVCURRENTCOMPANY>"));
    ImportJournal journal;
    ASSERT_TRUE(LoadImportJournal(Journal(), journal));
    // The journal now holds the import into each Tally.
    EXPECT_EQ(journal.imports.size(), 2u);
}

TEST_F(ImportRun, ATallyThatListsNoCompaniesKnowsTheTargetByItsName) {
    // The company list is answered with a line error, so the import is known by name alone, with
    // no GUID.
    companies_ = "<RESPONSE><LINEERROR>Could not find Collection</LINEERROR></RESPONSE>";
    Lines lines;
    ASSERT_EQ(Run(3, 5, AnswerAll, nullptr, &lines).outcome, ImportOutcome::Imported);
    EXPECT_THAT(lines.lines, ::testing::Contains(HasSubstr("Tally gave no GUID")));
    // Once Tally tells the GUID, the import known by name is the same target.
    companies_ = OpenCompanies();
    // A lower-case name finds that import once Tally gives a GUID, because an entry without a GUID
    // is matched by name.
    EXPECT_EQ(
        RunWith([](ImportSettings& s) { s.company = "sharma & sons \xC3\xA9"; }, 3, 0, AnswerAll)
            .outcome,
        ImportOutcome::AlreadyImported);
}

TEST_F(ImportRun, ASecondImportOfTheSameFileAtOnceIsRefused) {
    InputFile file(file_.string());
    const BranchFileSurvey survey = SurveyBranchFile(file);
    // Holding the register's lock for this file's size and hash stands for another import under
    // way.
    const ExclusiveFileLock first(
        RegisterLockPath(register_.path().string(), survey.size, survey.hash));
    ASSERT_TRUE(first.Held());
    const ImportReport second = Run(3, 0, AnswerAll);
    EXPECT_EQ(second.outcome, ImportOutcome::Busy);
    EXPECT_THAT(second.message, AllOf(HasSubstr("another import of"), HasSubstr("is under way"),
                                      HasSubstr("nothing was sent")));
}

TEST_F(ImportRun, AFileRewrittenInPlaceDuringTheImportIsNeverRecordedComplete) {
    // Another file of the same size: a name changed letter for letter.
    std::string other = BranchPlain;
    // The replacement has the same length, 13 characters, so the file keeps its size while its
    // hash changes.
    other.replace(other.find("Sales &gt; 5%"), 13, "Sales &gt; 6%");
    struct Rewriter : Lines {
        std::function<void()> rewrite;
        void Progress(const ImportProgress& p) override {
            Lines::Progress(p);
            // The rewrite happens after the first confirmed batch, the GROUP.
            if (done.size() == 1) rewrite();
        }
    } rewriter;
    rewriter.rewrite = [&] {
        // In place, as `dd conv=notrunc` writes: the same file, other bytes.
        std::fstream out(file_, std::ios::in | std::ios::out | std::ios::binary);
        out << test_support::BranchFileOf(other);
    };
    // The journal's path is taken before the rewrite. Afterwards Journal() would follow the new
    // content to another path.
    const std::string journalPath = Journal();
    // The LEDGER batch still reaches the server, yet only the GROUP batch stays confirmed and the
    // import is not recorded complete.
    const ImportReport report = Run(2, 3, AnswerAll, nullptr, &rewriter);
    EXPECT_EQ(report.outcome, ImportOutcome::FileChanged);
    EXPECT_THAT(report.message, HasSubstr("was changed while it was imported"));
    EXPECT_EQ(report.confirmed, 1u);
    ImportJournal journal;
    ASSERT_TRUE(LoadImportJournal(journalPath, journal));
    EXPECT_FALSE(journal.imports[0].complete);
    EXPECT_EQ(journal.imports[0].confirmed, 1u);
    // The file as it is now is another file: imported from its start.
    const ImportReport next = Run(50, 5, AnswerAll);
    EXPECT_EQ(next.outcome, ImportOutcome::Imported);
    EXPECT_EQ(next.confirmedBefore, 0u);
}

TEST_F(ImportRun, AJournalThatIsNoJournalIsRefusedUnopenedAndSaysHowToStartOver) {
    const struct {
        const char* name;
        std::function<void(const std::string&)> make;
        const char* why;
    } cases[] = {
        {"not JSON", [](const std::string& p) { test_support::PutFile(p, "{ not a journal"); },
         "not JSON"},
        {"a FIFO", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
         "not a file"},
        {"a folder", [](const std::string& p) { std::filesystem::create_directory(p); },
         "not a file"},
        // Copied or renamed into this file's name: the complete import of another file of as
        // many objects into this very company would make this one count as imported.
        {"another file's journal",
         [this](const std::string& p) {
             // Another file, one blank longer, is imported into the same company. Its journal is
             // copied to this file's journal path, and file_ is set back.
             const std::filesystem::path mine = file_;
             file_ = test_support::WriteBranchFile(dir_, BranchPlain + " ", "other.dat");
             ASSERT_EQ(Run(50, 5, AnswerAll).outcome, ImportOutcome::Imported);
             std::filesystem::copy_file(Journal(), p);
             file_ = mine;
         },
         "it is the journal of another file ("},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string journal = Journal();
        std::filesystem::remove_all(journal);
        c.make(journal);
        // Zero requests: an unusable journal is refused before anything is sent, the company check
        // included.
        const ImportReport report = Run(50, 0, AnswerAll);
        EXPECT_EQ(report.outcome, ImportOutcome::CannotRead);
        EXPECT_THAT(report.message, AllOf(HasSubstr(c.why), HasSubstr("remove it")));
        // ImportStateOfFile reports the same journal as unusable.
        EXPECT_EQ(ImportStateOfFile(file_.string(), std::nullopt).state,
                  BranchFileState::JournalUnusable);
    }
}

TEST_F(ImportRun, ABatchAddsOneLineToTheJournalAndTheEndFoldsThemIntoOne) {
    const std::string journal = Journal();
    const auto lineCount = [&] {
        const std::string text = test_support::ReadFile(journal);
        return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    };
    struct Counter : Lines {
        std::function<std::size_t()> count;
        std::vector<std::size_t> lineCounts;
        void Progress(const ImportProgress& p) override {
            Lines::Progress(p);
            // The file's line count is taken at each progress report, just after a batch's line
            // was written.
            lineCounts.push_back(count());
        }
    } counter;
    counter.count = lineCount;
    counter.stopAfterBatches = 3;
    // A polite stop after 3 batches comes between batches, which is why the message says no batch
    // was under way.
    counter.politely = true;
    const ImportReport stopped = Run(2, 4, AnswerAll, nullptr, &counter);
    ASSERT_EQ(stopped.outcome, ImportOutcome::Stopped);
    EXPECT_THAT(stopped.message, HasSubstr("no batch was under way"));
    // The whole journal on its first line, then one line per confirmed batch.
    EXPECT_EQ(counter.lineCounts, (std::vector<std::size_t>{2, 3, 4}));
    EXPECT_EQ(lineCount(), 1u);  // folded when the run stopped
    // The second run confirms the remaining 4 objects in 2 batches, and the journal again ends as
    // a single line.
    EXPECT_EQ(Run(2, 3, AnswerAll).confirmed, 7u);
    EXPECT_EQ(lineCount(), 1u);
}

// The fixture with the branch's own COMPANY object after its vouchers.
std::string WithCompanyObject() {
    std::string plain = BranchPlain;
    // Inserted before the closing REQUESTDATA tag, so the COMPANY object comes after the vouchers.
    plain.insert(plain.find("</REQUESTDATA>"),
                 " <TALLYMESSAGE xmlns:UDF=\"TallyUDF\"><COMPANY><REMOTECMPINFO.LIST "
                 "MERGE=\"Yes\"><NAME>branch-guid</NAME><REMOTECMPNAME>Branch"
                 "</REMOTECMPNAME></REMOTECMPINFO.LIST></COMPANY></TALLYMESSAGE>\r\n");
    return plain;
}

TEST_F(ImportRun, TheBranchsOwnCompanyObjectIsNeverSent) {
    file_ = test_support::WriteBranchFile(dir_, WithCompanyObject());
    std::vector<std::string> bodies;
    Lines lines;
    // Still 4 batches plus the check: the COMPANY object is counted as left out, not sent.
    const ImportReport report = Run(50, 5, AnswerAll, &bodies, &lines);
    ASSERT_EQ(report.outcome, ImportOutcome::Imported) << report.message;
    EXPECT_EQ(report.confirmed, 7u);
    for (const std::string& body : bodies)
        EXPECT_THAT(body, Not(HasSubstr("<COMPANY")));
    EXPECT_THAT(lines.lines, ::testing::Contains(HasSubstr("Left out: 1 COMPANY object")));
    EXPECT_THAT(ImportSummaryLines(report),
                ::testing::Contains("COMPANY: 1 left out (the branch's own company, never sent)"));
    EXPECT_THAT(ImportReportJson(report), HasSubstr("\"companiesLeftOut\":1"));
}

// Counts by type as earlier versions wrote them: every object created.
std::string Types(const std::vector<std::pair<std::string, int>>& types) {
    std::string json = "[";
    for (const auto& [type, n] : types) {
        const std::string count = std::to_string(n);
        // The comma goes before every element but the first; once "[" has something after it, the
        // string is longer than one character.
        json += std::string(json.size() > 1 ? "," : "") + "{\"type\": \"" + type +
                "\", \"sent\": " + count + ", \"created\": " + count +
                ", \"altered\": 0, \"combined\": 0, \"ignored\": 0}";
    }
    return json + "]";
}

// The fixture's 7 objects by type.
const std::vector<std::pair<std::string, int>> AllSeven = {
    {"GROUP", 1}, {"LEDGER", 2}, {"UNIT", 1}, {"VOUCHER", 3}};

TEST_F(ImportRun, AnEarlierVersionsJournalBesideTheFileIsCarriedIntoTheRegister) {
    // Completely imported by an earlier version, into the company as the file names it (the
    // register compares names as Tally does).
    const std::string earlier = PutEarlierJournal(test_support::EarlierImport(
        "SHARMA & SONS \xC3\x89", 7, 7, Types(AllSeven)));
    const std::string before = test_support::ReadFile(earlier);
    const BranchFileImportState state = ImportStateOfFile(file_.string(), std::nullopt);
    EXPECT_EQ(state.state, BranchFileState::Imported);
    const ImportReport done = Run(50, 0, AnswerAll);
    EXPECT_EQ(done.outcome, ImportOutcome::AlreadyImported);
    EXPECT_THAT(done.message, AllOf(HasSubstr("already imported"), HasSubstr("nothing was sent")));
    ImportJournal carried;
    ASSERT_TRUE(LoadImportJournal(Journal(), carried));
    ASSERT_EQ(carried.imports.size(), 1u);
    EXPECT_TRUE(carried.imports[0].complete);
    // Carrying the journal into the register leaves the earlier file as it was.
    EXPECT_EQ(test_support::ReadFile(earlier), before);  // left as it is

    // Partly imported: the import goes on after its confirmed objects, and the register's
    // journal learns the company's GUID as for a new import.
    std::filesystem::remove(Journal());
    // 3 of 7 confirmed (GROUP and LEDGER), so UNIT and VOUCHER remain: 2 batches of at most 50.
    PutEarlierJournal(test_support::EarlierImport("Sharma & Sons \xC3\xA9", 7, 3,
                                                  Types({{"GROUP", 1}, {"LEDGER", 2}})));
    Lines plan;
    const ImportReport planned =
        RunWith([](ImportSettings& s) { s.dryRun = true; }, 50, 1, AnswerAll, nullptr, &plan);
    EXPECT_EQ(planned.outcome, ImportOutcome::Planned);
    EXPECT_THAT(plan.lines, ::testing::IsSupersetOf(
                                {HasSubstr("Batches: 2 of at most 50"),
                                 HasSubstr("the import takes it into the register"),
                                 HasSubstr("Going on after the last confirmed batch: 3 of 7")}));
    EXPECT_FALSE(std::filesystem::exists(Journal()));  // a dry run writes nothing
    std::vector<std::string> bodies;
    Lines lines;
    // The check plus the 2 remaining batches.
    const ImportReport partly = Run(50, 3, AnswerAll, &bodies, &lines);
    ASSERT_EQ(partly.outcome, ImportOutcome::Imported) << partly.message;
    EXPECT_EQ(partly.confirmedBefore, 3u);
    EXPECT_EQ(partly.confirmed, 7u);
    for (const std::string& body : bodies)
        EXPECT_THAT(body, AllOf(Not(HasSubstr("<GROUP")), Not(HasSubstr("<LEDGER"))));
    EXPECT_THAT(lines.lines, ::testing::Contains(AllOf(HasSubstr("Note: the journal " + earlier),
                                                       HasSubstr("of an earlier version"))));
    ASSERT_TRUE(LoadImportJournal(Journal(), carried));
    // The carried entry had no GUID; it gets the one Tally lists.
    EXPECT_EQ(carried.imports[0].companyGuid, "guid-of-sharma");
    EXPECT_EQ(Run(50, 0, AnswerAll).outcome, ImportOutcome::AlreadyImported);

    // Earlier versions sent the branch's COMPANY object with the masters; it is left out of the
    // objects confirmed, so the import goes on at the first voucher.
    file_ = test_support::WriteBranchFile(dir_, WithCompanyObject());
    // 8 objects with 5 confirmed, COMPANY among them. Leaving COMPANY out gives 4 confirmed of 7,
    // so only the VOUCHER batch remains.
    PutEarlierJournal(test_support::EarlierImport(
        "Sharma & Sons \xC3\xA9", 8, 5,
        Types({{"GROUP", 1}, {"LEDGER", 2}, {"UNIT", 1}, {"COMPANY", 1}})));
    bodies.clear();
    const ImportReport withCompany = Run(50, 2, AnswerAll, &bodies);
    ASSERT_EQ(withCompany.outcome, ImportOutcome::Imported) << withCompany.message;
    EXPECT_EQ(withCompany.confirmedBefore, 4u);
    EXPECT_THAT(bodies.back(), AllOf(HasSubstr("<VOUCHER"), Not(HasSubstr("<UNIT"))));
}

TEST_F(ImportRun, AnEarlierVersionsJournalOfOtherContentIsIgnoredOneThatDoesNotAddUpRefused) {
    // Next month's file under the same name: its journal is of the file before.
    PutEarlierJournal(test_support::EarlierImport("Sharma & Sons \xC3\xA9", 7, 7,
                                                  Types(AllSeven)),
                      1);
    const ImportReport other = Run(50, 5, AnswerAll);
    EXPECT_EQ(other.outcome, ImportOutcome::Imported);
    EXPECT_EQ(other.confirmedBefore, 0u);

    const struct {
        const char* name;
        std::function<void(const std::string&)> make;
        const char* why;
    } cases[] = {
        {"confirmed objects that its types do not hold",
         [&](const std::string&) {
             // 3 objects confirmed, while its types hold only the GROUP's 1.
             PutEarlierJournal(test_support::EarlierImport("Sharma & Sons \xC3\xA9", 7, 3,
                                                           Types({{"GROUP", 1}})));
         },
         "do not add up"},
        {"more objects than the file holds",
         [&](const std::string&) {
             // 9 objects, where the file holds 7.
             PutEarlierJournal(test_support::EarlierImport("Sharma & Sons \xC3\xA9", 9, 9,
                                                           Types({{"VOUCHER", 9}})));
         },
         "do not add up"},
        {"a FIFO", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
         "not a file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(Journal());
        const std::string earlier = file_.string() + ".import";
        std::filesystem::remove(earlier);
        c.make(earlier);
        const ImportReport report = Run(50, 0, AnswerAll);
        EXPECT_EQ(report.outcome, ImportOutcome::CannotRead);
        EXPECT_THAT(report.message, AllOf(HasSubstr(earlier), HasSubstr(c.why),
                                          HasSubstr("earlier version"),
                                          HasSubstr("nothing was sent")));
        // A refused earlier journal stays in place, and none is written into the register.
        EXPECT_TRUE(std::filesystem::exists(earlier));
        EXPECT_FALSE(std::filesystem::exists(Journal()));
    }
}

TEST_F(ImportRun, AnImportIntoTheOpenCompanyOrANamedOneIsNotSentAgainIntoTheOther) {
    // An earlier version's import of a file that named no company went into the company open
    // in Tally, unknown which; the same run again finds it, a run naming a company may mean
    // that one and sends nothing unless told --again.
    PutEarlierJournal(test_support::EarlierImport("", 7, 7, Types(AllSeven)));
    const ImportReport open = RunWith([](ImportSettings& s) { s.company = ""; }, 50, 0, AnswerAll);
    EXPECT_EQ(open.outcome, ImportOutcome::AlreadyImported);
    // The plain settings name no company here, yet the run still sends nothing. Its message says
    // how to aim at the open company or to send again with --again.
    const ImportReport named = Run(50, 0, AnswerAll);
    EXPECT_EQ(named.outcome, ImportOutcome::AlreadyImported);
    EXPECT_THAT(named.message, AllOf(HasSubstr("company open in Tally"), HasSubstr("does not name"),
                                     HasSubstr("--company \"\""), HasSubstr("--again")));
    // --again sends all 4 batches after the check.
    EXPECT_EQ(Run(50, 5, AnswerAll, nullptr, nullptr, true).outcome, ImportOutcome::Imported);

    // The other way round: an earlier version's import into a named company, and now a run
    // into the company open in Tally, which Tally lists as the only one: that company.
    std::filesystem::remove(Journal());
    PutEarlierJournal(test_support::EarlierImport("Sharma & Sons \xC3\xA9", 7, 3,
                                                  Types({{"GROUP", 1}, {"LEDGER", 2}})));
    // Tally lists only the file's company, so the company open in Tally is that one.
    companies_ = "<ENVELOPE><BODY><DATA><COLLECTION><COMPANY><NAME>Sharma &amp; Sons &#233;"
                 "</NAME><GUID>guid-of-sharma</GUID></COMPANY></COLLECTION></DATA></BODY>"
                 "</ENVELOPE>";
    // An empty company with the list above resolves to the named earlier import. It goes on after
    // its 3 objects with UNIT and VOUCHER, 2 batches plus the check.
    const ImportReport goesOn =
        RunWith([](ImportSettings& s) { s.company = ""; }, 50, 3, AnswerAll);
    EXPECT_EQ(goesOn.outcome, ImportOutcome::Imported) << goesOn.message;
    EXPECT_EQ(goesOn.confirmedBefore, 3u);
    ImportJournal journal;
    ASSERT_TRUE(LoadImportJournal(Journal(), journal));
    ASSERT_EQ(journal.imports.size(), 1u);
    EXPECT_EQ(journal.imports[0].companyGuid, "guid-of-sharma");
}

}  // namespace
}  // namespace korvane
