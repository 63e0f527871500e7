/*
 * Tests for ProbeTally, which sends a fixed import envelope to a host and port and maps the
 * outcome to TALLY_OK, TALLY_NO_COMPANY or TALLY_UNREACHABLE. The port text is converted first; if
 * that fails, a ConversionError is thrown before any exchange, question, or change to the global
 * TallyResponse. On an unreachable server or a missing company, a retry question is asked through
 * ProbeQuestions together with a detail line. A Yes returns the result code, while a No calls
 * Terminate and then Halt(1) on ApplicationControl. The doubles below record questions, details
 * and control calls so the tests can check their order.
 */
#include "core/tally/probe.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>

#include <memory>
#include <string>
#include <vector>

#include "core/settings/port_text.h"
#include "core/tally/tally_client.h"
#include "core/tally/tally_result.h"
#include "core/tally/transfer_stop.h"
#include "one_request_server.h"
#include "standin_process.h"

namespace korvane {
namespace {

// ScriptedQuestions gives the same answer to every question. Its two vectors grow together, so
// asked[i] pairs with details[i].
class ScriptedQuestions : public ProbeQuestions {
public:
    explicit ScriptedQuestions(bool answer) : answer_(answer) {}
    bool AskYesNo(const std::string& question, const std::string& detail) override {
        asked.push_back(question);
        details.push_back(detail);
        return answer_;
    }
    std::vector<std::string> asked;
    std::vector<std::string> details;  // shown below each question

private:
    bool answer_;
};

// Halt is [[noreturn]], so the recording version must leave by throwing. Halted carries the exit
// code back to the test.
struct Halted {
    int code;
};

// The calls are logged in order, so a test can check that Terminate comes before Halt.
class RecordingControl : public ApplicationControl {
public:
    void Terminate() override { calls.push_back("terminate"); }
    [[noreturn]] void Halt(int exitCode) override {
        calls.push_back("halt " + std::to_string(exitCode));
        throw Halted{exitCode};
    }
    std::vector<std::string> calls;
};

TEST(Probe, EnvelopeIsTheEmptyImportRequest) {
    // The size check pins the exact byte length of the envelope, not just its contents.
    ASSERT_EQ(ProbeEnvelope.size(), 256u);
    EXPECT_EQ(
        ProbeEnvelope,
        "<ENVELOPE><HEADER><TALLYREQUEST>Import Data</TALLYREQUEST></HEADER><BODY><IMPORTDATA>"
        "<REQUESTDESC><REPORTNAME>All Masters</REPORTNAME></REQUESTDESC><REQUESTDATA>"
        "<TALLYMESSAGE xmlns:UDF=\"TallyUDF\"></TALLYMESSAGE></REQUESTDATA></IMPORTDATA>"
        "</BODY></ENVELOPE>");
    // Well-formed, with an empty TALLYMESSAGE.
    std::unique_ptr<xmlDoc, void (*)(xmlDoc*)> doc(
        xmlReadMemory(ProbeEnvelope.data(), static_cast<int>(ProbeEnvelope.size()), nullptr,
                      nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR),
        xmlFreeDoc);
    // xmlReadMemory returns null when the text is not well-formed. XML_PARSE_NONET and
    // XML_PARSE_NOERROR keep the parse offline and silent.
    EXPECT_TRUE(doc);
}

TEST(Probe, QuestionsUseCarriageReturnsAsLineBreaks) {
    // The line breaks are single CR bytes with no LF. The texts are compared byte for byte,
    // spelling included.
    EXPECT_STREQ(ProbeNoCompanyQuestion,
                 "No Company is open in Tally!!!\x0D"
                 "Atleast one company must be open in Tally.\x0D\x0D"
                 "You must start Tally Software and open the\x0D"
                 "Company in which data is to be imported.\x0DWant to retry ?");
    EXPECT_STREQ(ProbeUnreachableQuestion,
                 "Could not Connect to Tally.\x0D\x0DYou must start Tally Software and open the\x0D"
                 "Company in which data is to be imported.\x0DWant to retry ?");
}

TEST(Probe, PortTextThatIsNotAWholeNumberFailsBeforeAnythingIsSent) {
    // These cases are a trailing blank, empty text, blanks only, an embedded letter, and a value
    // past the 32-bit range.
    for (const char* text : {"9000 ", "", "   ", "90a0", "99999999999"}) {
        ScriptedQuestions questions(true);
        RecordingControl control;
        // TallyResponse is preset so that any exchange, which would overwrite it, shows up as a
        // change.
        TallyResponse = "earlier answer";
        try {
            ProbeTally(text, "127.0.0.1", questions, control);
            ADD_FAILURE() << "no conversion error for '" << text << "'";
        } catch (const ConversionError& e) {
            EXPECT_EQ(std::string(e.what()),
                      "'" + std::string(text) + "' is not a valid integer value");
        }
        EXPECT_TRUE(questions.asked.empty());
        EXPECT_TRUE(control.calls.empty());
        EXPECT_EQ(TallyResponse, "earlier answer") << "an exchange began for '" << text << "'";
    }
}

TEST(Probe, UnreachableServerAsksToRetry) {
    // UnusedLoopbackPort gives a port with no listener, so the connection is refused.
    const int closedPort = testing::UnusedLoopbackPort();
    const std::string port = " " + std::to_string(closedPort);  // leading blank is fine
    {
        ScriptedQuestions yes(true);
        RecordingControl control;
        // With Yes, exactly one question is asked and the call returns. The detail names the host,
        // port and cause.
        EXPECT_EQ(ProbeTally(port, "127.0.0.1", yes, control), TALLY_UNREACHABLE);
        EXPECT_EQ(yes.asked, std::vector<std::string>{ProbeUnreachableQuestion});
        // Below the question: where and why.
        EXPECT_EQ(yes.details, std::vector<std::string>{
                                   "127.0.0.1 port " + std::to_string(closedPort) +
                                   ": connection refused \u2014 is Tally running, serving HTTP "
                                   "on this port?"});
        EXPECT_TRUE(control.calls.empty());
    }
    {
        // A refused retry ends the program as a failure.
        ScriptedQuestions no(false);
        RecordingControl control;
        // With No, the probe never returns normally; Halt's throw ends it, with exit code 1.
        try {
            ProbeTally(port, "127.0.0.1", no, control);
            ADD_FAILURE() << "the probe returned after No";
        } catch (const Halted& h) {
            EXPECT_EQ(h.code, 1);
        }
        EXPECT_EQ(control.calls, (std::vector<std::string>{"terminate", "halt 1"}));
    }
}

// Tally's error text for a company it cannot find is the no-company question too, as it is a
// no-company stop for the export.
TEST(Probe, CompanyThatCannotBeFoundAsksTheNoCompanyQuestion) {
    // This server answers one request with an ERRORMSG saying the company cannot be found. The
    // probe asks the no-company question with an empty detail.
    testing::OneRequestServer tally(
        "<RESPONSE>\r\n<ERRORMSG>Could not find Company: Korvane Traders!</ERRORMSG>\r\n</RESPONSE>");
    ScriptedQuestions yes(true);
    RecordingControl control;
    EXPECT_EQ(ProbeTally(std::to_string(tally.Port()), "127.0.0.1", yes, control),
              TALLY_NO_COMPANY);
    EXPECT_EQ(yes.asked, std::vector<std::string>{ProbeNoCompanyQuestion});
    EXPECT_EQ(yes.details, std::vector<std::string>{""});
}

// Another web server on Tally's port is not "Tally is Running": an error status asks the
// connection question and names the status below it.
TEST(Probe, ErrorStatusIsNotTallyRunning) {
    // Each status must give TALLY_UNREACHABLE with a detail containing ": HTTP status <status> —
    // ". TallyResponse must be left empty rather than holding the HTML body.
    for (const char* status : {"404 Not Found", "501 Not Implemented", "500 Internal Server Error"}) {
        SCOPED_TRACE(status);
        testing::OneRequestServer other("<html>It works!</html>", status);
        ScriptedQuestions yes(true);
        RecordingControl control;
        EXPECT_EQ(ProbeTally(std::to_string(other.Port()), "127.0.0.1", yes, control),
                  TALLY_UNREACHABLE);
        EXPECT_EQ(yes.asked, std::vector<std::string>{ProbeUnreachableQuestion});
        ASSERT_EQ(yes.details.size(), 1u);
        EXPECT_NE(yes.details[0].find(std::string(": HTTP status ") + status + " \u2014 "),
                  std::string::npos)
            << yes.details[0];
        EXPECT_EQ(TallyResponse, "");
    }
}

#ifdef TALLY_STANDIN_PATH
// Because the questions answer No, any question would halt the probe. Reaching TALLY_OK with
// nothing asked shows that the server answered normally.
TEST(Probe, AgainstTheStandin) {
    {
        testing::StandinProcess tally(TALLY_STANDIN_PATH);
        ScriptedQuestions questions(false);
        RecordingControl control;
        // The text is zero-terminated: what follows a NUL does not count.
        const std::string portText = std::to_string(tally.Port()) + std::string("\0junk", 5);
        EXPECT_EQ(ProbeTally(portText, "127.0.0.1", questions, control), TALLY_OK);
        EXPECT_TRUE(questions.asked.empty());
        EXPECT_TRUE(control.calls.empty());
    }
    {
        // The no-company fault is probed twice on the same server. The first probe, answered Yes,
        // returns TALLY_NO_COMPANY and logs no control calls. The second, answered No, produces
        // the only terminate and halt entries.
        testing::StandinProcess tally(TALLY_STANDIN_PATH, {"--fault", "no-company"});
        ScriptedQuestions yes(true);
        RecordingControl control;
        EXPECT_EQ(ProbeTally(std::to_string(tally.Port()), "127.0.0.1", yes, control),
                  TALLY_NO_COMPANY);
        EXPECT_EQ(yes.asked, std::vector<std::string>{ProbeNoCompanyQuestion});

        ScriptedQuestions no(false);
        EXPECT_THROW(ProbeTally(std::to_string(tally.Port()), "127.0.0.1", no, control), Halted);
        EXPECT_EQ(control.calls, (std::vector<std::string>{"terminate", "halt 1"}));
    }
}

// A time limit ends a probe that Tally never answers as unreachable, and says so.
TEST(Probe, TimeLimitEndsAProbeWithoutAnAnswer) {
    // The server is made to answer late, and limits.silence caps the wait at 1 second. The detail
    // reports that nothing arrived within the limit.
    testing::StandinProcess tally(TALLY_STANDIN_PATH, {"--fault", "slow", "--delay", "600"});
    ScriptedQuestions yes(true);
    RecordingControl control;
    ExchangeLimits limits;
    limits.silence = std::chrono::seconds(1);
    EXPECT_EQ(ProbeTally(std::to_string(tally.Port()), "127.0.0.1", yes, control, {}, limits),
              TALLY_UNREACHABLE);
    EXPECT_EQ(yes.asked, std::vector<std::string>{ProbeUnreachableQuestion});
    EXPECT_EQ(yes.details, std::vector<std::string>{"127.0.0.1 port " +
                                                    std::to_string(tally.Port()) +
                                                    ": nothing arrived for 1 second (the time limit)"});
}

// A Tally that keeps its answer back can be given up on from the waiting callback: the stop
// reaches the caller, nothing is kept and no question is asked.
TEST(Probe, StopWhileWaitingReachesTheCallerWithoutAQuestion) {
    // The callback throws TransferStopped on its second call. ProbeTally must let that exception
    // through unchanged, clear TallyResponse, and skip every question and control call.
    testing::StandinProcess tally(TALLY_STANDIN_PATH, {"--fault", "slow", "--delay", "600"});
    ScriptedQuestions questions(true);
    RecordingControl control;
    TallyResponse = "earlier answer";
    int calls = 0;
    EXPECT_THROW(ProbeTally(std::to_string(tally.Port()), "127.0.0.1", questions, control,
                            [&calls](std::uint64_t) {
                                if (++calls == 2) throw TransferStopped();
                            }),
                 TransferStopped);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(TallyResponse, "");
    EXPECT_TRUE(questions.asked.empty());
    EXPECT_TRUE(control.calls.empty());
    // The connection was closed: the server answers the next exchange.
    testing::StandinProcess other(TALLY_STANDIN_PATH);
    // The same questions and control objects are reused after the stop, and a probe to a newly
    // started server still reaches TALLY_OK.
    EXPECT_EQ(ProbeTally(std::to_string(other.Port()), "127.0.0.1", questions, control), TALLY_OK);
}
#endif

}  // namespace
}  // namespace korvane
