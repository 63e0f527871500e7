#pragma once
// Why an exchange with Tally failed, sorted into the few causes a user can act on, and the one
// line that tells where and why ("127.0.0.1 port 9000: connection refused — ...").
#include <chrono>
#include <cstdint>
#include <string>

namespace korvane {

enum class ExchangeFailureKind {
    None,          // the exchange did not fail
    Refused,       // nothing listens at the address and port
    UnknownHost,   // the address names no machine that can be found
    NoConnection,  // no connection within the connect time-out
    Silent,        // nothing arrived for the time limit of the exchange
    Reset,         // the connection broke off before the answer was whole
    NoAnswer,      // the server closed the connection without answering
    HttpError,     // the server answered with an HTTP error status (400 or more, or 3xx)
    TooLarge,      // the answer passed the bound of the exchange (`bound`)
    Deadline,      // the answer was not whole within the exchange's deadline (`waited`)
    Other,         // anything else; `text` says what
};

struct ExchangeFailure {
    ExchangeFailureKind kind = ExchangeFailureKind::None;
    std::string address;               // as given, up to its first NUL
    std::int32_t port = 0;
    std::uint64_t bytesReceived = 0;   // of the answer, before the connection broke
    long httpStatus = 0;
    std::string httpReason;            // the status line's reason phrase; may be empty
    std::chrono::seconds waited{0};    // NoConnection, Silent, Deadline: how long it waited
    std::uint64_t bound = 0;           // TooLarge: the bound of the answer in bytes
    std::string text;                  // Other: libcurl's (or our own) description
};

// The detail line shown after "Tally is not Running" and below "Could not Connect to Tally.".
std::string FailureDetailLine(const ExchangeFailure& failure);

// An amount of data as a user reads it: "8192 bytes" below 100,000 bytes, else "4.2 MB"
// (10^6 bytes, one decimal, the same in every locale).
std::string DataSizeText(std::uint64_t bytes);

}  // namespace korvane
