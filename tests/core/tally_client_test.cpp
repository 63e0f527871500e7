#include "core/tally/tally_client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "core/tally/export_request.h"
#include "core/tally/probe.h"
#include "core/tally/tally_result.h"
#include "one_request_server.h"
#include "standin_process.h"

namespace korvane {
namespace {

TEST(TallyClient, UrlIsAddressAndPortAsGiven) {
    const struct {
        std::string address;
        std::int32_t port;
        std::string url;
    } cases[] = {
        {"127.0.0.1", 9000, "http://127.0.0.1:9000"},
        {"tally-server", -1, "http://tally-server:-1"},
        {" 10.0.0.5 ", 0, "http:// 10.0.0.5 :0"},
        {std::string("host\0rest", 9), 80, "http://host:80"},
        {"", 2147483647, "http://:2147483647"},
    };
    for (const auto& c : cases) EXPECT_EQ(TallyUrl(c.address, c.port), c.url);
}

// Every failure of the exchange gives the one code, an empty TallyResponse, no exception, and a
// cause that says where and why.
TEST(TallyClient, FailuresAreUnreachable) {
    const int closedPort = testing::UnusedLoopbackPort();
    using K = ExchangeFailureKind;
    const struct {
        const char* what;
        std::string address;
        std::int32_t port;
        ExchangeFailureKind kind;
    } cases[] = {
        {"nothing listens", "127.0.0.1", closedPort, K::Refused},
        {"unknown host", "no-tally-here.invalid", 9000, K::UnknownHost},
        {"blank in the host", "127.0.0.1 ", 9000, K::Other},
        {"negative port", "127.0.0.1", -1, K::Other},
        {"port beyond 65535", "127.0.0.1", 70000, K::Other},
        {"no host", "", 9000, K::Other},
        // The URL then names port 1 of 127.0.0.1, where nothing listens.
        {"a path smuggled into the host", "127.0.0.1:1/x", 9000, K::Refused},
    };
    struct : TallyAnswerConsumer {
        void OnText(std::string_view) override { ADD_FAILURE() << "text without an answer"; }
    } noTextExpected;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TallyResponse = "answer of an earlier exchange";
        ExchangeFailure failure;
        EXPECT_EQ(PostToTally(ProbeEnvelope, c.address, c.port, {}, {}, &failure),
                  TALLY_UNREACHABLE);
        EXPECT_EQ(TallyResponse, "");
        EXPECT_EQ(failure.kind, c.kind) << FailureDetailLine(failure);
        EXPECT_EQ(failure.address, c.address);
        EXPECT_EQ(failure.port, c.port);
        if (c.kind == K::Other) {
            EXPECT_FALSE(failure.text.empty());
        }

        TallyExchangeResult r = PostToTallyStreaming(ProbeEnvelope, c.address, c.port, noTextExpected);
        EXPECT_EQ(r.code, TALLY_UNREACHABLE);
        EXPECT_FALSE(r.failure.empty());
        EXPECT_EQ(FailureDetailLine(r.cause), FailureDetailLine(failure));
    }
}

// Tally answers everything with status 200, its own errors included: a status of 400 or more
// comes from another program and fails the exchange without passing on any of its page. Other
// statuses of 2xx are answers as before.
TEST(TallyClient, ErrorStatusFailsTheExchangeAndKeepsNothingOfThePage) {
    const std::string page = "<html><body>not Tally</body></html>";
    const struct {
        std::string status;
        std::int32_t code;
        long httpStatus;
        std::string reason;
    } cases[] = {
        {"404 Not Found", TALLY_UNREACHABLE, 404, "Not Found"},
        {"501 Not Implemented", TALLY_UNREACHABLE, 501, "Not Implemented"},
        {"500 Internal Server Error", TALLY_UNREACHABLE, 500, "Internal Server Error"},
        {"400 Bad Request", TALLY_UNREACHABLE, 400, "Bad Request"},
        {"503", TALLY_UNREACHABLE, 503, ""},
        {"200 OK", TALLY_OK, 0, ""},
        {"201 Created", TALLY_OK, 0, ""},
        {"299 Whatever", TALLY_OK, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        {
            testing::OneRequestServer server(page, c.status);
            struct : TallyAnswerConsumer {
                void OnText(std::string_view text) override { seen.append(text); }
                std::string seen;
            } consumer;
            const TallyExchangeResult r =
                PostToTallyStreaming(ProbeEnvelope, "127.0.0.1", server.Port(), consumer);
            EXPECT_EQ(r.code, c.code);
            EXPECT_EQ(r.cause.httpStatus, c.httpStatus);
            EXPECT_EQ(r.cause.httpReason, c.reason);
            EXPECT_EQ(consumer.seen, c.code == TALLY_OK ? page : "");
            if (c.code == TALLY_UNREACHABLE) {
                EXPECT_EQ(r.cause.kind, ExchangeFailureKind::HttpError);
                EXPECT_EQ(r.cause.port, server.Port());
            }
        }
        testing::OneRequestServer server(page, c.status);
        TallyResponse = "stale";
        EXPECT_EQ(PostToTally(ProbeEnvelope, "127.0.0.1", server.Port()), c.code);
        EXPECT_EQ(TallyResponse, c.code == TALLY_OK ? page : "");
    }
}

// An import's exchange ends an answer that is no import answer: past its bound, dripped out
// past its deadline, or under a status other than 2xx. The export's exchange (default limits)
// reads the same answers as before.
TEST(TallyClient, AnImportsLimitsEndAnAnswerThatIsNoImportAnswer) {
    using K = ExchangeFailureKind;
    using std::chrono::milliseconds;
    ExchangeLimits import;
    import.silence = std::chrono::seconds(5);
    import.answerBytes = 1024 * 1024;
    import.answerDeadline = std::chrono::seconds(1);
    import.only2xx = true;
    const std::string block(64 * 1024, 'x');
    const struct {
        const char* name;
        std::string piece;
        milliseconds pause;
        std::size_t most;
        bool importLimits;
        ExchangeFailureKind kind;
    } cases[] = {
        {"an endless answer", block, milliseconds(0), std::size_t{1} << 32, true, K::TooLarge},
        {"one byte every 50 ms", "x", milliseconds(50), 1000, true, K::Deadline},
        {"3 MiB under the export's limits", block, milliseconds(0), 3 * 1024 * 1024, false,
         K::None},
        {"a slow answer under the export's limits", "x", milliseconds(50), 30, false, K::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::EndlessAnswerServer server(c.piece, c.pause, c.most);
        struct : TallyAnswerConsumer {
            void OnText(std::string_view text) override { bytes += text.size(); }
            std::uint64_t bytes = 0;
        } consumer;
        const auto start = std::chrono::steady_clock::now();
        const TallyExchangeResult r =
            PostToTallyStreaming(ProbeEnvelope, "127.0.0.1", server.Port(), consumer,
                                 c.importLimits ? import : ExchangeLimits{});
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(r.cause.kind, c.kind) << FailureDetailLine(r.cause);
        if (c.kind == K::None) {
            EXPECT_EQ(r.code, TALLY_OK);
            EXPECT_EQ(consumer.bytes, c.most / c.piece.size() * c.piece.size());
        } else {
            EXPECT_EQ(r.code, TALLY_UNREACHABLE);
            EXPECT_LE(consumer.bytes, import.answerBytes);
            EXPECT_LT(took, std::chrono::seconds(4));
            EXPECT_THAT(FailureDetailLine(r.cause),
                        ::testing::HasSubstr("not an answer from Tally"));
        }
    }

    // A redirect whose body holds counters that add up is not an answer.
    for (const bool only2xx : {true, false}) {
        testing::OneRequestServer server("<RESPONSE><CREATED>1</CREATED></RESPONSE>", "302 Found");
        ExchangeLimits limits;
        limits.only2xx = only2xx;
        TallyResponse = "stale";
        ExchangeFailure failure;
        EXPECT_EQ(PostToTally(ProbeEnvelope, "127.0.0.1", server.Port(), {}, limits, &failure),
                  only2xx ? TALLY_UNREACHABLE : TALLY_OK);
        if (only2xx) {
            EXPECT_EQ(TallyResponse, "");
            EXPECT_EQ(failure.kind, K::HttpError) << FailureDetailLine(failure);
            EXPECT_EQ(failure.httpStatus, 302);
        }
    }
}

// The envelope goes out as UTF-16LE under its charset, to the bare URL, without the
// "Expect: 100-continue" that libcurl would add to a body this large.
TEST(TallyClient, PostsTheEnvelopeAsUtf16WithoutExpect) {
    // é as UTF-8, a lone byte 0xE9 that is not UTF-8 (kept as the Windows-1252 é), the rupee
    // sign, and a character beyond 16 bits (a surrogate pair).
    const std::string envelope = "<A>\xC3\xA9\xE9\xE2\x82\xB9\xF0\x9F\x98\x80" +
                                 std::string(1 << 20, 'x') + "</A>";
    std::string expected = std::string("<\0A\0>\0\xE9\0\xE9\0\xB9\x20\x3D\xD8\x00\xDE", 16);
    for (int i = 0; i < (1 << 20); ++i) expected += std::string("x\0", 2);
    expected += std::string("<\0/\0A\0>\0", 8);

    testing::OneRequestServer server;
    EXPECT_EQ(PostToTally(envelope, "127.0.0.1", server.Port()), TALLY_OK);
    EXPECT_EQ(TallyResponse, "");
    EXPECT_EQ(server.Head().rfind("POST / HTTP/1.1\r\n", 0), 0u) << server.Head();
    EXPECT_NE(server.Head().find("\r\nContent-Type: text/xml;charset=utf-16\r\n"),
              std::string::npos)
        << server.Head();
    EXPECT_EQ(server.Head().find("Expect"), std::string::npos) << server.Head();
    EXPECT_TRUE(server.Body() == expected) << "body of " << server.Body().size() << " bytes";
}

// ASCII is widened in runs: a character that is not ASCII at any place in or after such a run
// is still read as one character.
TEST(TallyClient, EncodesEveryPlaceOfACharacterAfterAsciiRuns) {
    const std::pair<std::string, std::string> characters[] = {
        {"\xC3\xA9", std::string("\xE9\0", 2)},   // é in UTF-8
        {"\xE9", std::string("\xE9\0", 2)},       // a lone byte, kept as the Windows-1252 é
        {"\xE2\x82\xB9", std::string("\xB9\x20", 2)}};  // the rupee sign
    for (const auto& [utf8, unit] : characters) {
        for (std::size_t before = 0; before <= 17; ++before) {
            const std::string text = std::string(before, 'a') + utf8 + std::string(9, 'b');
            std::string expected;
            for (std::size_t i = 0; i < before; ++i) expected += std::string("a\0", 2);
            expected += unit;
            for (int i = 0; i < 9; ++i) expected += std::string("b\0", 2);
            EXPECT_TRUE(EncodeTallyRequest(text).utf16le == expected)
                << before << " bytes of ASCII before a character of " << utf8.size() << " bytes";
        }
    }
}

// The consumer hears once that the request is out, before the answer's text; a request that
// never went out is never reported sent.
TEST(TallyClient, TellsTheConsumerOnceThatTheRequestIsOut) {
    class Events : public TallyAnswerConsumer {
    public:
        void OnText(std::string_view) override { events += "text "; }
        void OnRequestSent() override { events += "sent "; }
        std::string events;
    };
    {
        testing::OneRequestServer server("<RESPONSE>" + std::string(100000, 'x') + "</RESPONSE>");
        Events consumer;
        const TallyExchangeResult r = PostToTallyStreaming(
            "<A>" + std::string(3 << 20, 'y') + "</A>", "127.0.0.1", server.Port(), consumer);
        ASSERT_EQ(r.code, TALLY_OK) << r.failure;
        EXPECT_EQ(consumer.events.rfind("sent text ", 0), 0u) << consumer.events;
        EXPECT_EQ(consumer.events.find("sent", 1), std::string::npos) << consumer.events;
    }
    Events refused;
    EXPECT_EQ(PostToTallyStreaming("<A/>", "127.0.0.1", testing::UnusedLoopbackPort(), refused)
                  .code,
              TALLY_UNREACHABLE);
    EXPECT_EQ(refused.events, "");
}

#ifdef TALLY_STANDIN_PATH

std::string ExportEnvelope() { return BuildExportRequest("1/4/2024", "31/3/2025").text; }

class Collector : public TallyAnswerConsumer {
public:
    void OnText(std::string_view text) override {
        ++pieces;
        text_.append(text);
    }
    void OnProgress(std::uint64_t bytes) override {
        EXPECT_GE(bytes, lastProgress);
        lastProgress = bytes;
    }
    std::string text_;
    int pieces = 0;
    std::uint64_t lastProgress = 0;
};

TEST(TallyClientStandin, ExportAnswerKeepsWindows1252AndCountsTheRest) {
    testing::StandinProcess tally(TALLY_STANDIN_PATH, {"--vouchers", "300"});
    Collector collector;
    TallyExchangeResult r =
        PostToTallyStreaming(ExportEnvelope(), tally.Address(), tally.Port(), collector);
    ASSERT_EQ(r.code, TALLY_OK) << r.failure;
    const std::string& text = collector.text_;
    EXPECT_EQ(text.rfind("<ENVELOPE>", 0), 0u) << text.substr(0, 200);
    EXPECT_NE(text.find("<VOUCHER "), std::string::npos);
    EXPECT_NE(text.find('\xE9'), std::string::npos) << "é lost";
    EXPECT_EQ(text.find('\0'), std::string::npos) << "UTF-16 taken for single bytes";
    // The rupee sign and Devanagari names stand in text and attribute values: all kept.
    EXPECT_GT(r.charactersAsReferences, 0u);
    EXPECT_EQ(r.charactersAsQuestionMarks, 0u);
    EXPECT_NE(text.find("<CURRENCY NAME=\"&#8377;\""), std::string::npos);
    EXPECT_LE(collector.lastProgress, r.bytesReceived);
    // UTF-16: two bytes a unit, all of it passed on; a reference stands for one unit, or two
    // beyond the Basic Multilingual Plane ("&#4;" is the answer's own text).
    std::uint64_t units = text.size();
    const std::regex reference("&#([0-9]+);");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), reference);
         it != std::sregex_iterator(); ++it) {
        const unsigned long cp = std::stoul((*it)[1]);
        if (cp > 0xFF) units -= (*it).length() - (cp > 0xFFFF ? 2 : 1);
    }
    EXPECT_EQ(r.bytesReceived, 2 * units);
    EXPECT_GT(collector.pieces, 1);

    // The collecting form gives the same text.
    TallyResponse = "stale";
    EXPECT_EQ(PostToTally(ExportEnvelope(), tally.Address(), tally.Port()), TALLY_OK);
    EXPECT_EQ(TallyResponse, text);
}

TEST(TallyClientStandin, ProbeIsAnswered) {
    testing::StandinProcess tally(TALLY_STANDIN_PATH);
    EXPECT_EQ(PostToTally(ProbeEnvelope, "127.0.0.1", tally.Port()), TALLY_OK);
    // An import answer, so the UTF-16 body matched its declared charset.
    EXPECT_NE(TallyResponse.find("<CREATED>0</CREATED>"), std::string::npos) << TallyResponse;
    EXPECT_EQ(PostToTally(ProbeEnvelope, "localhost", tally.Port()), TALLY_OK);
}

TEST(TallyClientStandin, FaultModes) {
    const struct {
        std::vector<std::string> arguments;
        std::int32_t code;
        const char* inAnswer;  // nullptr: the answer is empty
    } cases[] = {
        {{"--fault", "no-company"}, TALLY_NO_COMPANY, "Could not find Company"},
        {{"--fault", "no-addon"}, TALLY_OK, "Could not find Report &apos;TallyToTally&apos;!"},
        {{"--fault", "empty"}, TALLY_OK, nullptr},
        {{"--fault", "malformed"}, TALLY_OK, "<ENVELOPE>"},
        {{"--fault", "http-500"}, TALLY_UNREACHABLE, nullptr},  // not an answer of Tally's
        {{"--fault", "reset"}, TALLY_UNREACHABLE, nullptr},
        {{"--fault", "slow", "--delay", "0.3"}, TALLY_OK, "<ENVELOPE>"},
    };
    for (const auto& c : cases) {
        const std::string& fault = c.arguments[1];
        testing::StandinProcess tally(TALLY_STANDIN_PATH, c.arguments);
        TallyResponse = "answer of an earlier exchange";
        ExchangeFailure failure;
        EXPECT_EQ(PostToTally(ExportEnvelope(), tally.Address(), tally.Port(), {}, {}, &failure),
                  c.code)
            << fault;
        if (fault == "reset") {
            // The stand-in resets the connection after 8 KiB of the chunked body.
            EXPECT_EQ(failure.kind, ExchangeFailureKind::Reset);
            EXPECT_GT(failure.bytesReceived, 0u);
        }
        if (c.inAnswer == nullptr) {
            EXPECT_EQ(TallyResponse, "") << fault;
        } else {
            EXPECT_NE(TallyResponse.find(c.inAnswer), std::string::npos)
                << fault << ": " << TallyResponse.substr(0, 300);
        }
    }
}

// Answers played back byte for byte under a given charset label.
TEST(TallyClientStandin, EachAnswerEncoding) {
    auto le = [](std::u16string_view s, bool bigEndian = false) {
        std::string b;
        for (char16_t u : s) {
            char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
            b += bigEndian ? std::string{hi, lo} : std::string{lo, hi};
        }
        return b;
    };
    const struct {
        const char* what;
        std::string bytes;
        const char* charset;
        std::int32_t code;
        std::string expected;
        std::uint64_t asReferences;
        std::uint64_t asQuestionMarks;
    } cases[] = {
        {"UTF-16LE as Tally sends it", le(u"<A>\u00E9\u20B9\U0001F600</A>"), "utf-16", TALLY_OK,
         "<A>\xE9&#8377;&#128512;</A>", 2, 0},
        {"UTF-16LE under a utf-8 label", le(u"<A N=\"\u20B9\"><!--\u20B9--></A>"), "utf-8",
         TALLY_OK, "<A N=\"&#8377;\"><!--?--></A>", 1, 1},
        {"UTF-16BE with its mark under a utf-16 label", "\xFE\xFF" + le(u"<A>\u20AC</A>", true),
         "utf-16", TALLY_OK, "<A>\x80</A>", 0, 0},
        {"UTF-8", "<A>\xC3\xA9\xE2\x82\xB9</A>", "utf-8", TALLY_OK, "<A>\xE9&#8377;</A>", 1, 0},
        {"UTF-8 with its mark and no label", "\xEF\xBB\xBF<A>\xC3\xA9</A>", "none", TALLY_OK,
         "<A>\xE9</A>", 0, 0},
        {"Windows-1252", "<A>\xE9\x80</A>", "windows-1252", TALLY_OK, "<A>\xE9\x80</A>", 0, 0},
        {"no label, old single-byte text", "<A>caf\xE9</A>", "none", TALLY_OK, "<A>caf\xE9</A>", 0,
         0},
        {"no-company tag in UTF-16", le(u"<RESPONSE><LINEERROR ID=\"1\">x</LINEERROR>"), "utf-16",
         TALLY_NO_COMPANY, "<RESPONSE><LINEERROR ID=\"1\">x</LINEERROR>", 0, 0},
        {"UTF-16 cut inside a character", le(u"<A/>") + "<", "utf-16", TALLY_UNREACHABLE, "", 0, 0},
    };
    const std::string file = ::testing::TempDir() + "korvane-replay-" + std::to_string(getpid());
    for (const auto& c : cases) {
        std::ofstream(file, std::ios::binary | std::ios::trunc) << c.bytes;
        testing::StandinProcess tally(TALLY_STANDIN_PATH,
                                      {"--replay", file, "--replay-charset", c.charset});
        Collector collector;
        TallyExchangeResult r =
            PostToTallyStreaming(ExportEnvelope(), tally.Address(), tally.Port(), collector);
        EXPECT_EQ(r.code, c.code) << c.what << " " << r.failure;
        EXPECT_EQ(r.bytesReceived, c.bytes.size()) << c.what;
        if (c.code != TALLY_UNREACHABLE) {
            EXPECT_EQ(collector.text_, c.expected) << c.what;
            EXPECT_EQ(r.charactersAsReferences, c.asReferences) << c.what;
            EXPECT_EQ(r.charactersAsQuestionMarks, c.asQuestionMarks) << c.what;
        }
        TallyResponse = "stale";
        EXPECT_EQ(PostToTally(ExportEnvelope(), tally.Address(), tally.Port()), c.code) << c.what;
        EXPECT_EQ(TallyResponse, c.code == TALLY_UNREACHABLE ? "" : c.expected) << c.what;
    }
    std::remove(file.c_str());
}

TEST(TallyClientStandin, FailureEmptiesAFilledResponse) {
    int port = 0;
    {
        testing::StandinProcess tally(TALLY_STANDIN_PATH);
        port = tally.Port();
        ASSERT_EQ(PostToTally(ProbeEnvelope, "127.0.0.1", port), TALLY_OK);
        ASSERT_FALSE(TallyResponse.empty());
    }
    EXPECT_EQ(PostToTally(ProbeEnvelope, "127.0.0.1", port), TALLY_UNREACHABLE);  // server gone
    EXPECT_EQ(TallyResponse, "");
}

TEST(TallyClientStandin, ConsumerExceptionsReachTheCaller) {
    testing::StandinProcess tally(TALLY_STANDIN_PATH, {"--vouchers", "200"});
    struct : TallyAnswerConsumer {
        void OnText(std::string_view) override { throw std::length_error("disk full"); }
    } throwing;
    EXPECT_THROW(PostToTallyStreaming(ExportEnvelope(), tally.Address(), tally.Port(), throwing),
                 std::length_error);
    // The server is free again for the next exchange.
    EXPECT_EQ(PostToTally(ProbeEnvelope, tally.Address(), tally.Port()), TALLY_OK);
}

// A limit on silence ends an exchange in which nothing arrives for that long: before the status
// line as in mid-answer. Without a limit, or with one longer than the pause, the answer comes.
TEST(TallyClientStandin, SilenceLimitEndsAQuietExchange) {
    using namespace std::chrono_literals;
    const struct {
        std::vector<std::string> arguments;
        std::chrono::seconds limit;
        std::int32_t code;
    } cases[] = {
        {{"--fault", "slow", "--delay", "600"}, 1s, TALLY_UNREACHABLE},
        {{"--fault", "stall"}, 1s, TALLY_UNREACHABLE},
        {{"--fault", "slow", "--delay", "0.5"}, 3s, TALLY_OK},
        {{"--vouchers", "2000", "--rate", "2"}, 1s, TALLY_OK},  // slow, but never a second quiet
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments[1]);
        testing::StandinProcess tally(TALLY_STANDIN_PATH, c.arguments);
        Collector collector;
        ExchangeLimits limits;
        limits.silence = c.limit;
        const auto start = std::chrono::steady_clock::now();
        const TallyExchangeResult r = PostToTallyStreaming(ExportEnvelope(), tally.Address(),
                                                           tally.Port(), collector, limits);
        EXPECT_EQ(r.code, c.code) << r.failure;
        if (c.code == TALLY_UNREACHABLE) {
            EXPECT_LT(std::chrono::steady_clock::now() - start, c.limit + 3s);
            EXPECT_EQ(r.cause.kind, ExchangeFailureKind::Silent);
            EXPECT_EQ(r.cause.waited, c.limit);
        }
    }
}

// A server that stops sending holds the exchange open (there is no overall time-out); the
// consumer can give up from OnProgress.
TEST(TallyClientStandin, ConsumerCanGiveUpOnAStalledServer) {
    testing::StandinProcess tally(TALLY_STANDIN_PATH, {"--fault", "stall"});
    struct GiveUp {};
    struct : TallyAnswerConsumer {
        void OnText(std::string_view) override {}
        void OnProgress(std::uint64_t bytes) override {
            if (bytes > 0 && bytes == last && ++idle >= 2) throw GiveUp{};
            if (bytes != last) idle = 0;
            last = bytes;
        }
        std::uint64_t last = 0;
        int idle = 0;
    } impatient;
    EXPECT_THROW(PostToTallyStreaming(ExportEnvelope(), tally.Address(), tally.Port(), impatient),
                 GiveUp);
}

#endif

}  // namespace
}  // namespace korvane
