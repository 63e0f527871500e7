// The one line that tells the user where and why an exchange with Tally failed.
#include "core/tally/exchange_failure.h"

#include <gtest/gtest.h>

#include <string>

namespace korvane {
namespace {

// Builds a failure of the given kind at a default address and port; every other field keeps its
// default, and the rows below set one more field through `with` where a case needs it.
ExchangeFailure At(ExchangeFailureKind kind, const std::string& address = "127.0.0.1",
                   std::int32_t port = 9000) {
    ExchangeFailure f;
    f.kind = kind;
    f.address = address;
    f.port = port;
    return f;
}

TEST(ExchangeFailure, DetailLineSaysWhereAndWhyInPlainWords) {
    using K = ExchangeFailureKind;
    // `with` takes the failure by value, runs the lambda on that copy and returns it, so a table
    // row can set waited, bytesReceived or httpStatus inline.
    const auto with = [](ExchangeFailure f, auto change) {
        change(f);
        return f;
    };
    // The rows fix the line's form as "address port N: reason", except UnknownHost, which gives no
    // port; one waited second stays singular; a Reset with zero bytes says "before any answer"; an
    // HttpError without reason text ends at the status number.
    const struct {
        ExchangeFailure failure;
        std::string line;
    } cases[] = {
        {At(K::Refused),
         "127.0.0.1 port 9000: connection refused \u2014 is Tally running, serving HTTP on this "
         "port?"},
        {At(K::UnknownHost, "nosuchhost"), "nosuchhost: the name is not known"},
        {with(At(K::NoConnection, "10.0.0.7", 9001),
              [](ExchangeFailure& f) { f.waited = std::chrono::seconds(15); }),
         "10.0.0.7 port 9001: no connection in 15 seconds \u2014 is the address right, the "
         "machine on?"},
        {with(At(K::Silent), [](ExchangeFailure& f) { f.waited = std::chrono::seconds(1); }),
         "127.0.0.1 port 9000: nothing arrived for 1 second (the time limit)"},
        {with(At(K::Silent), [](ExchangeFailure& f) { f.waited = std::chrono::seconds(300); }),
         "127.0.0.1 port 9000: nothing arrived for 300 seconds (the time limit)"},
        {with(At(K::Reset), [](ExchangeFailure& f) { f.bytesReceived = 4'200'000; }),
         "127.0.0.1 port 9000: the connection was reset after 4.2 MB"},
        {At(K::Reset), "127.0.0.1 port 9000: the connection was reset before any answer"},
        {with(At(K::Reset), [](ExchangeFailure& f) { f.bytesReceived = 8192; }),
         "127.0.0.1 port 9000: the connection was reset after 8192 bytes"},
        {At(K::NoAnswer), "127.0.0.1 port 9000: the connection was closed without an answer"},
        {with(At(K::HttpError),
              [](ExchangeFailure& f) {
                  f.httpStatus = 404;
                  f.httpReason = "Not Found";
              }),
         "127.0.0.1 port 9000: HTTP status 404 Not Found \u2014 not an answer from Tally"},
        {with(At(K::HttpError), [](ExchangeFailure& f) { f.httpStatus = 503; }),
         "127.0.0.1 port 9000: HTTP status 503 \u2014 not an answer from Tally"},
        {with(At(K::Other, "127.0.0.1", -1),
              [](ExchangeFailure& f) { f.text = "URL using bad/illegal format or missing URL"; }),
         "127.0.0.1 port -1: URL using bad/illegal format or missing URL"},
    };
    for (const auto& c : cases) EXPECT_EQ(FailureDetailLine(c.failure), c.line);
}

TEST(ExchangeFailure, SizesInBytesThenMegabytesRoundedToATenth) {
    const struct {
        std::uint64_t bytes;
        const char* text;
    } cases[] = {
        {0, "0 bytes"},           {99'999, "99999 bytes"},     {100'000, "0.1 MB"},
        {4'249'999, "4.2 MB"},    {4'250'000, "4.3 MB"},       {9'960'000, "10.0 MB"},
        {1'260'000'000, "1260.0 MB"},
    };
    // The rows carry no name, so the byte count streamed onto a failed expectation shows which row
    // failed.
    for (const auto& c : cases) EXPECT_EQ(DataSizeText(c.bytes), c.text) << c.bytes;
}

}  // namespace
}  // namespace korvane
