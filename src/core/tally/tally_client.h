#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/tally/exchange_failure.h"
#include "core/tally/tally_result.h"

namespace korvane {

class RepeatedMasterFilter;

// The 8-bit (Windows-1252) text of the last answer collected by PostToTally.
extern std::string TallyResponse;

// Receives a Tally answer while it arrives, already decoded to Windows-1252 text.
class TallyAnswerConsumer {
public:
    virtual ~TallyAnswerConsumer() = default;
    // A piece of the decoded answer. An exception thrown here aborts the transfer and is
    // rethrown by PostToTallyStreaming once the connection is closed.
    virtual void OnText(std::string_view windows1252Text) = 0;
    // Called now and then with the raw bytes received so far (also while nothing arrives, about
    // once a second), so a window can keep painting. An exception thrown here aborts the
    // transfer like one from OnText: the way to give up on a server that stopped sending.
    virtual void OnProgress(std::uint64_t /*bytesReceived*/) {}
    // Called once, soon after the whole request went out (not at all when it never did): from
    // here on the exchange only waits for Tally, so work of the caller's own may start without
    // taking the processor from the sending. May throw as OnProgress does.
    virtual void OnRequestSent() {}
    // A filter that the raw answer passes through before it is decoded (UTF-16LE answers
    // only), or none; asked as the answer's first bytes arrive.
    virtual RepeatedMasterFilter* RawFilter() { return nullptr; }
};

struct TallyExchangeResult {
    std::int32_t code = TALLY_OK;
    std::uint64_t bytesReceived = 0;      // raw body bytes
    // Characters Windows-1252 cannot hold: written as character references ("&#8377;"), and
    // written as '?' where no reference may stand.
    std::uint64_t charactersAsReferences = 0;
    std::uint64_t charactersAsQuestionMarks = 0;
    std::string failure;                  // why the exchange failed (for logs and tests only)
    ExchangeFailure cause;                // why it failed, for the user (kind None when it did not)
};

// Limits of one exchange beyond the fixed connect time-out.
struct ExchangeLimits {
    // No byte from the server for this long (also while it keeps the status line back) ends the
    // exchange as unreachable; zero waits as long as it takes.
    std::chrono::seconds silence{0};
    // More raw bytes of answer than this end the exchange (TooLarge): the answer is not one to
    // the request sent. Zero: no bound (an export's answer is as large as the books).
    std::uint64_t answerBytes = 0;
    // Once the status line of the answer has come, the rest must be in within this (Deadline):
    // a server that has its answer ready sends it at once, so one that drips it out byte by
    // byte (which the silence limit never catches) is ended. Zero: no deadline.
    std::chrono::seconds answerDeadline{0};
    // Only a status of 2xx carries an answer: a redirect (3xx) fails the exchange as an error
    // status does.
    bool only2xx = false;
};

// Posts the envelope (UTF-8 text) as UTF-16LE to "http://" + address + ":" + port, streams the
// decoded answer to the consumer and classifies it. Every failure of the exchange gives
// TALLY_UNREACHABLE; the consumer may then have seen part of an answer, which the caller drops.
// An answer with an HTTP status of 400 or more (with `limits.only2xx`, of 300 or more) is a
// failure too, and none of its body reaches the consumer: Tally answers everything, its errors
// included, with 200.
TallyExchangeResult PostToTallyStreaming(std::string_view envelopeUtf8, std::string_view address,
                                         std::int32_t port, TallyAnswerConsumer& consumer,
                                         const ExchangeLimits& limits = {});

// A request as it goes to Tally: UTF-16LE, the encoding in which Tally answers in UTF-16 (and so
// keeps every character); it refuses a body whose encoding differs from the declared charset.
// Made apart from the exchange so that a caller can make the next request while one is under
// way; a byte that is not valid UTF-8 is read as a Windows-1252 byte.
struct TallyRequestBody {
    std::string utf16le;
};
TallyRequestBody EncodeTallyRequest(std::string_view envelopeUtf8);
TallyExchangeResult PostToTallyStreaming(const TallyRequestBody& request,
                                         std::string_view address, std::int32_t port,
                                         TallyAnswerConsumer& consumer,
                                         const ExchangeLimits& limits = {});

// Called now and then with the raw bytes received so far, also while Tally keeps the answer
// back, so that a window can keep painting. May throw TransferStopped (transfer_stop.h) to give
// up on the exchange; nothing else.
using TallyProgress = std::function<void(std::uint64_t bytesReceived)>;

// Collects the whole answer into TallyResponse (emptied first, and left empty on failure).
// TransferStopped from `progress` closes the connection, leaves TallyResponse empty and
// propagates to the caller. On TALLY_UNREACHABLE, `failure` (when given) receives the cause.
std::int32_t PostToTally(std::string_view envelopeUtf8, std::string_view address,
                         std::int32_t port, const TallyProgress& progress = {},
                         const ExchangeLimits& limits = {}, ExchangeFailure* failure = nullptr);

// "http://" + address + ":" + port in decimal; the address ends at its first NUL, as the
// zero-terminated text it comes from.
std::string TallyUrl(std::string_view address, std::int32_t port);

}  // namespace korvane
