#pragma once
// The stand-in's own small HTTP/1.1 on POSIX sockets: listening, reading one request, writing
// an answer at a pace and cutting it where a fault says, and stopping on SIGINT or SIGTERM or
// when a stop file appears. Every wait also watches a self-pipe written by the signal handler,
// so a stop is never missed, and looks for the stop file ten times a second.
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvane::standin::http {

using Clock = std::chrono::steady_clock;

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { Reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    Fd& operator=(Fd&& o) noexcept {
        if (this != &o) {
            Reset();
            fd_ = o.fd_;
            o.fd_ = -1;
        }
        return *this;
    }
    int get() const { return fd_; }
    void Reset();

private:
    int fd_ = -1;
};

// Binds and listens on `bind`:`port` (0: a free port). Throws std::runtime_error. Installs the
// SIGINT/SIGTERM handlers that stop every wait.
struct Listener {
    Fd fd;
    int port = 0;
};
Listener Listen(const std::string& bind, int port);

// Waits for the next connection; false once SIGINT or SIGTERM has come. `client` is empty when
// a connection could not be taken (try again).
bool Accept(int listen_fd, Fd& client, std::string& peer);

// From now on, the appearance of the file at `path` stops the server as SIGTERM does: for a
// program that can send no signal (a Windows program under Wine).
void StopWhenFileAppears(std::string path);

// Sleeps; false when stopped meanwhile.
bool SleepFor(double seconds);

struct Request {
    std::string method;
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;  // names lower-cased
    std::string body;

    std::string Header(std::string_view name) const;
};

enum class ReadResult { Ok, Closed, Timeout, Bad, TooLarge, Stop };
const char* ReadResultText(ReadResult r);

// Reads one request: a Content-Length or chunked body of at most 64 MiB, within 30 s.
ReadResult ReadRequest(int fd, Request& req);

const char* StatusText(int status);

enum class Sent { Ok, Cut, Gone, Stop };

// Sends body bytes at the configured pace and stops at the cut point of the reset and stall
// faults. Every byte after the response head counts, chunk framing included. A client that takes
// nothing for 120 s is given up, so that it cannot block the queue for ever.
class BodyWriter {
public:
    BodyWriter(int fd, double rate_bytes_per_s, std::optional<std::size_t> cut);

    std::size_t sent() const { return sent_; }
    bool cutting() const { return cut_.has_value(); }

    Sent Put(std::string_view data, bool more = false);
    Sent PutFile(int file, std::size_t length);

private:
    std::size_t Allowed(std::size_t want) const;
    bool Pace() const;
    Sent OnSendError() const;

    int fd_;
    double rate_;
    std::optional<std::size_t> cut_;
    Clock::time_point start_;
    std::size_t slice_ = SIZE_MAX;
    std::size_t sent_ = 0;
};

Sent SendAll(int fd, std::string_view data, bool more = false);

// Holds a connection without sending until the client gives up or the server is stopped.
void HoldUntilClosed(int fd);
// Makes closing `fd` send a TCP reset (SO_LINGER 0), so the client sees the answer break off.
void ResetOnClose(int fd);

}  // namespace korvane::standin::http
