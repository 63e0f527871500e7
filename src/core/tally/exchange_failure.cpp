/*
 * Turns an ExchangeFailure into the one line a user sees: the address, with its port unless the
 * host name was unknown, then a cause phrase picked by the failure's kind. DataSizeText and
 * Seconds put byte counts and waits into those phrases.
 */
#include "core/tally/exchange_failure.h"

namespace korvane {

std::string DataSizeText(std::uint64_t bytes) {
    // The boundary is exclusive: 99,999 gives "99999 bytes" and 100,000 gives "0.1 MB".
    if (bytes < 100000) return std::to_string(bytes) + " bytes";
    // Rounded to tenths by hand: a printf of a double would follow the locale's decimal comma.
    const std::uint64_t tenths = (bytes + 50000) / 100000;
    // Adding 50,000 before dividing rounds to the nearest tenth, halves upward: 149,999 bytes make
    // 1 tenth, "0.1 MB"; 150,000 make 2 tenths, "0.2 MB".
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " MB";
}

namespace {

std::string Seconds(std::chrono::seconds s) {
    // Only exactly one is singular: 1 gives "1 second", 0 gives "0 seconds".
    return std::to_string(s.count()) + (s.count() == 1 ? " second" : " seconds");
}

// Each kind reads only the fields its phrase needs: waited, bytesReceived, httpStatus with
// httpReason, or bound. Other hands back text as given.
std::string Why(const ExchangeFailure& f) {
    switch (f.kind) {
    case ExchangeFailureKind::None: return "no failure";
    case ExchangeFailureKind::Refused:
        return "connection refused \u2014 is Tally running, serving HTTP on this port?";
    case ExchangeFailureKind::UnknownHost: return "the name is not known";
    case ExchangeFailureKind::NoConnection:
        return "no connection in " + Seconds(f.waited) +
               " \u2014 is the address right, the machine on?";
    case ExchangeFailureKind::Silent:
        return "nothing arrived for " + Seconds(f.waited) + " (the time limit)";
    case ExchangeFailureKind::Reset:
        return f.bytesReceived == 0
                   ? "the connection was reset before any answer"
                   : "the connection was reset after " + DataSizeText(f.bytesReceived);
    case ExchangeFailureKind::NoAnswer: return "the connection was closed without an answer";
    case ExchangeFailureKind::HttpError: {
        std::string status = "HTTP status " + std::to_string(f.httpStatus);
        if (!f.httpReason.empty()) status += " " + f.httpReason;
        // Tally answers everything with 200, its own errors included.
        return status + " \u2014 not an answer from Tally";
    }
    case ExchangeFailureKind::TooLarge:
        return "the answer passed " + DataSizeText(f.bound) +
               ", far more than Tally answers to this request \u2014 not an answer from Tally";
    case ExchangeFailureKind::Deadline:
        return "the answer was not whole " + Seconds(f.waited) +
               " after it began (the time limit of an answer) \u2014 not an answer from Tally";
    case ExchangeFailureKind::Other: return f.text;
    }
    // Reached only for a value outside the listed enumerators, which then shows text.
    return f.text;
}

}  // namespace

std::string FailureDetailLine(const ExchangeFailure& failure) {
    // A name that is not known has no port to speak of.
    const std::string where = failure.kind == ExchangeFailureKind::UnknownHost
                                  ? failure.address
                                  : failure.address + " port " + std::to_string(failure.port);
    return where + ": " + Why(failure);
}

}  // namespace korvane
