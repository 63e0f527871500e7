/*
 * HTTP/1.x server plumbing over sockets. Listen binds and installs stop handling; Accept waits for
 * a client; ReadRequest reads a request head and its body; BodyWriter and SendAll send the answer,
 * optionally paced and cut short. Every wait goes through WaitFor, which also watches the signal
 * self-pipe and the stop file. So SIGINT, SIGTERM or the stop file's appearance ends any read,
 * write, accept or sleep with a Stop result, and that stop stays latched in g_stop.
 */
#include "http_io.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace korvane::standin::http {
namespace {

constexpr std::size_t kMaxHeaderBytes = 64 * 1024;
constexpr std::size_t kMaxBodyBytes = 64 * 1024 * 1024;
// This bounds each wait for more request bytes, not the request as a whole.
constexpr int kReadTimeoutMs = 30'000;
// A client that takes nothing for this long is given up, so it cannot block the queue forever.
constexpr int kWriteTimeoutMs = 120'000;

// Self-pipe: the signal handler only writes a byte, every wait also watches the read end.
int g_signal_pipe[2] = {-1, -1};
// Set by the signal handler or by StopFileAppeared and never reset, so once set every later wait
// returns Stop.
volatile sig_atomic_t g_stop = 0;
// A file whose appearance stops the server as SIGTERM does (empty: none), and how often every
// wait looks for it.
std::string g_stop_file;
constexpr int kStopFileCheckMs = 100;

// A successful stat counts as the file having appeared. The result is latched in g_stop, so later
// checks need no stat.
bool StopFileAppeared() {
    struct stat st {};
    if (g_stop_file.empty() || stat(g_stop_file.c_str(), &st) != 0) return false;
    g_stop = 1;
    return true;
}

// Does only what a handler may: sets the flag and writes one byte to wake any poll in progress.
// Because the pipe is nonblocking, a full pipe drops the byte instead of hanging the handler. The
// byte is never read, so every later poll wakes at once and sees g_stop.
extern "C" void OnStopSignal(int) {
    g_stop = 1;
    const char c = 1;
    const ssize_t r = write(g_signal_pipe[1], &c, 1);
    (void)r;
}

// The pipe is created only on the first call. SIGPIPE is ignored because sendfile takes no
// MSG_NOSIGNAL, so a write to a closed peer fails with EPIPE instead of ending the process.
void InstallSignalHandlers() {
    if (g_signal_pipe[0] < 0) {
        if (pipe2(g_signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
            throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
        }
    }
    struct sigaction sa {};
    sa.sa_handler = OnStopSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no SA_RESTART: blocking calls return EINTR and we look at g_stop
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

enum class Wait { Ready, Timeout, Stop };

// Waits for `events` on `fd` (or only for the stop signal when fd < 0); timeout_ms < 0: forever.
Wait WaitFor(int fd, short events, int timeout_ms) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        if (g_stop || StopFileAppeared()) return Wait::Stop;
        pollfd fds[2] = {{g_signal_pipe[0], POLLIN, 0}, {fd, events, 0}};
        int wait_ms = -1;
        if (timeout_ms >= 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - Clock::now());
            if (left.count() <= 0) return Wait::Timeout;
            wait_ms = static_cast<int>(left.count());
        }
        // While a stop file is set, poll never sleeps longer than kStopFileCheckMs, so a 30 s wait
        // becomes some 300 short polls and the file is noticed within about 100 ms.
        if (!g_stop_file.empty() && (wait_ms < 0 || wait_ms > kStopFileCheckMs)) {
            wait_ms = kStopFileCheckMs;
        }
        const int n = poll(fds, fd >= 0 ? 2 : 1, wait_ms);
        if (n < 0 && errno != EINTR) return Wait::Stop;
        if (g_stop || StopFileAppeared()) return Wait::Stop;
        // Any revents on `fd`, errors and hang-ups included, count as Ready, leaving the caller's
        // recv or send to report them.
        if (n > 0 && fd >= 0 && fds[1].revents != 0) return Wait::Ready;
    }
}

std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Reads one request from a socket into buf_, with pos_ marking how far line, chunk and body
// parsing has consumed. One reader lives for a single ReadRequest call, so bytes received past the
// request go away with it.
class RequestReader {
public:
    explicit RequestReader(int fd) : fd_(fd) {}

    ReadResult Read(Request& req) {
        std::size_t end;
        while ((end = buf_.find("\r\n\r\n")) == std::string::npos) {
            // The limit is checked before each read, so the buffer can pass 64 KiB by up to one
            // read before TooLarge is returned.
            if (buf_.size() > kMaxHeaderBytes) return ReadResult::TooLarge;
            if (const ReadResult r = More(); r != ReadResult::Ok) return r;
        }
        if (!ParseHead(std::string_view(buf_).substr(0, end), req)) return ReadResult::Bad;
        pos_ = end + 4;
        // Chunked transfer is used over Content-Length when both are present; any
        // transfer-encoding value containing "chunked", in any case, counts.
        if (Lower(req.Header("transfer-encoding")).find("chunked") != std::string::npos) {
            return ReadChunked(req.body);
        }
        const std::string length_text(Trim(req.Header("content-length")));
        std::size_t length = 0;
        if (!length_text.empty()) {
            if (length_text.find_first_not_of("0123456789") != std::string::npos) {
                return ReadResult::Bad;
            }
            // Too many digits for any body we take (and for stoull, which would throw).
            if (length_text.size() > 12) return ReadResult::TooLarge;
            length = std::stoull(length_text);
            if (length > kMaxBodyBytes) return ReadResult::TooLarge;
        }
        if (const ReadResult r = Need(length); r != ReadResult::Ok) return r;
        // Only `length` bytes are taken as the body; anything after them stays in buf_.
        req.body = buf_.substr(pos_, length);
        return ReadResult::Ok;
    }

private:
    // Waits up to 30 s and appends one recv of up to 64 KiB. An interrupted recv, or EAGAIN on the
    // nonblocking socket, returns Ok with nothing added, so callers loop and wait again. End of
    // stream and other errors give Closed.
    ReadResult More() {
        const Wait w = WaitFor(fd_, POLLIN, kReadTimeoutMs);
        if (w == Wait::Stop) return ReadResult::Stop;
        if (w == Wait::Timeout) return ReadResult::Timeout;
        char tmp[64 * 1024];
        const ssize_t n = recv(fd_, tmp, sizeof tmp, 0);
        if (n == 0) return ReadResult::Closed;
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return ReadResult::Ok;
            return ReadResult::Closed;
        }
        buf_.append(tmp, static_cast<std::size_t>(n));
        return ReadResult::Ok;
    }

    // Makes sure `n` bytes past pos_ are in the buffer.
    ReadResult Need(std::size_t n) {
        while (buf_.size() - pos_ < n) {
            if (const ReadResult r = More(); r != ReadResult::Ok) return r;
        }
        return ReadResult::Ok;
    }

    ReadResult ReadLine(std::string& line) {
        std::size_t eol;
        while ((eol = buf_.find("\r\n", pos_)) == std::string::npos) {
            // A line (chunk size or trailer) that runs past 4096 bytes without CR LF is Bad.
            if (buf_.size() - pos_ > 4096) return ReadResult::Bad;
            if (const ReadResult r = More(); r != ReadResult::Ok) return r;
        }
        line = buf_.substr(pos_, eol - pos_);
        pos_ = eol + 2;
        return ReadResult::Ok;
    }

    ReadResult ReadChunked(std::string& body) {
        for (;;) {
            std::string line;
            if (const ReadResult r = ReadLine(line); r != ReadResult::Ok) return r;
            // Chunk extensions after ';' are dropped, and at most eight hex digits are taken, so
            // the size fits stoul ("1a" means 26 bytes). Need(size + 2) also waits for the CR LF
            // after the data, which pos_ skips without checking.
            const std::string size_text(Trim(line.substr(0, line.find(';'))));
            if (size_text.empty() || size_text.size() > 8 ||
                size_text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
                return ReadResult::Bad;
            }
            const std::size_t size = std::stoul(size_text, nullptr, 16);
            if (size == 0) break;
            if (body.size() + size > kMaxBodyBytes) return ReadResult::TooLarge;
            if (const ReadResult r = Need(size + 2); r != ReadResult::Ok) return r;
            body.append(buf_, pos_, size);
            pos_ += size + 2;
        }
        // Trailer fields up to the empty line.
        for (;;) {
            std::string line;
            if (const ReadResult r = ReadLine(line); r != ReadResult::Ok) return r;
            if (line.empty()) return ReadResult::Ok;
        }
    }

    // Splits the request line at its first and last blank: "GET /x HTTP/1.1" gives method "GET"
    // and target "/x", and a line with a single blank is rejected. Every later line must hold a
    // colon. Names are trimmed and lowercased, values are trimmed, and repeated names are all kept
    // in order.
    static bool ParseHead(std::string_view head, Request& req) {
        std::size_t eol = head.find("\r\n");
        const std::string_view line = head.substr(0, eol);
        const std::size_t sp1 = line.find(' ');
        const std::size_t sp2 = line.rfind(' ');
        if (sp1 == std::string_view::npos || sp2 == sp1) return false;
        req.method = std::string(line.substr(0, sp1));
        req.target = std::string(line.substr(sp1 + 1, sp2 - sp1 - 1));
        if (!line.substr(sp2 + 1).starts_with("HTTP/1.")) return false;
        while (eol != std::string_view::npos) {
            const std::size_t start = eol + 2;
            eol = head.find("\r\n", start);
            const std::string_view field = head.substr(start, eol - start);
            const std::size_t colon = field.find(':');
            if (colon == std::string_view::npos) return false;
            req.headers.emplace_back(Lower(Trim(field.substr(0, colon))),
                                     std::string(Trim(field.substr(colon + 1))));
        }
        return true;
    }

    int fd_;
    std::string buf_;
    std::size_t pos_ = 0;
};

// IPv4 peers read "address:port"; any other family is read as IPv6 and bracketed, as in
// "[::1]:5000".
std::string PeerName(const sockaddr_storage& addr) {
    char host[INET6_ADDRSTRLEN] = "?";
    char out[INET6_ADDRSTRLEN + 16];
    if (addr.ss_family == AF_INET) {
        const auto* a = reinterpret_cast<const sockaddr_in*>(&addr);
        inet_ntop(AF_INET, &a->sin_addr, host, sizeof host);
        std::snprintf(out, sizeof out, "%s:%u", host, unsigned{ntohs(a->sin_port)});
    } else {
        const auto* a = reinterpret_cast<const sockaddr_in6*>(&addr);
        inet_ntop(AF_INET6, &a->sin6_addr, host, sizeof host);
        std::snprintf(out, sizeof out, "[%s]:%u", host, unsigned{ntohs(a->sin6_port)});
    }
    return out;
}

}  // namespace

void Fd::Reset() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
}

void StopWhenFileAppears(std::string path) { g_stop_file = std::move(path); }

// True when the full time passed, false on a stop. A time too long for an int of milliseconds
// waits with no timeout and so only ever ends in false.
bool SleepFor(double seconds) {
    if (seconds <= 0) return !g_stop;
    // Beyond what an int of milliseconds holds (some 24 days) the wait is as good as for ever;
    // converting such a value to int would be undefined.
    const double ms = seconds * 1000;
    const int timeout_ms = ms < static_cast<double>(INT_MAX) ? static_cast<int>(ms) : -1;
    return WaitFor(-1, 0, timeout_ms) == Wait::Timeout;
}

// `name` must be lowercase, since ParseHead stores names that way. The first match wins, and a
// missing header gives an empty string.
std::string Request::Header(std::string_view name) const {
    for (const auto& [n, v] : headers) {
        if (n == name) return v;
    }
    return {};
}

const char* ReadResultText(ReadResult r) {
    switch (r) {
        case ReadResult::Ok: return "ok";
        case ReadResult::Closed: return "closed by the client before a whole request";
        case ReadResult::Timeout: return "no whole request within 30 s";
        case ReadResult::Bad: return "not an HTTP request";
        case ReadResult::TooLarge: return "request too large";
        case ReadResult::Stop: return "stopped";
    }
    return "";
}

ReadResult ReadRequest(int fd, Request& req) { return RequestReader(fd).Read(req); }

// With a rate, each send is at most a fiftieth of a second's worth but never under 1024 bytes, so
// 100000 B/s gives 2000-byte slices.
BodyWriter::BodyWriter(int fd, double rate_bytes_per_s, std::optional<std::size_t> cut)
    : fd_(fd), rate_(rate_bytes_per_s), cut_(cut), start_(Clock::now()) {
    if (rate_ > 0) slice_ = std::max<std::size_t>(1024, static_cast<std::size_t>(rate_ / 50));
}

// Sends slice by slice, pacing before each one; a partial send leaves the rest for the next round.
// At the cut it returns Cut, with the bytes before the cut already sent.
Sent BodyWriter::Put(std::string_view data, bool more) {
    while (!data.empty()) {
        const std::size_t n = Allowed(data.size());
        if (n == 0) return Sent::Cut;
        if (!Pace()) return Sent::Stop;
        const ssize_t w = send(fd_, data.data(), n, MSG_NOSIGNAL | (more ? MSG_MORE : 0));
        if (w < 0) {
            if (const Sent s = OnSendError(); s != Sent::Ok) return s;
            continue;
        }
        sent_ += static_cast<std::size_t>(w);
        data.remove_prefix(static_cast<std::size_t>(w));
    }
    return Sent::Ok;
}

// Reads the file from its start. sendfile advances `offset` itself, and the slices, pacing and cut
// work as in Put.
Sent BodyWriter::PutFile(int file, std::size_t length) {
    off_t offset = 0;
    while (static_cast<std::size_t>(offset) < length) {
        const std::size_t n = Allowed(length - static_cast<std::size_t>(offset));
        if (n == 0) return Sent::Cut;
        if (!Pace()) return Sent::Stop;
        const ssize_t w = sendfile(fd_, file, &offset, n);
        if (w < 0) {
            if (const Sent s = OnSendError(); s != Sent::Ok) return s;
            continue;
        }
        if (w == 0) return Sent::Gone;  // the file shrank under us
        sent_ += static_cast<std::size_t>(w);
    }
    return Sent::Ok;
}

// The cut caps the total over the writer's life: with a cut of 5000 and 4500 sent, at most 500
// more go out, after which 0 is returned and the callers report Cut.
std::size_t BodyWriter::Allowed(std::size_t want) const {
    std::size_t n = std::min(want, slice_);
    if (cut_) n = std::min(n, *cut_ > sent_ ? *cut_ - sent_ : 0);
    return n;
}

// Waits until the bytes sent so far are due at the configured rate.
bool BodyWriter::Pace() const {
    // Byte n falls due n / rate seconds after construction, so at 1000 B/s with 5000 sent the next
    // slice waits until 5 s have passed. Returns false only on a stop.
    if (rate_ <= 0) return !g_stop;
    const auto due = start_ + std::chrono::duration_cast<Clock::duration>(
                                  std::chrono::duration<double>(double(sent_) / rate_));
    const auto now = Clock::now();
    if (due <= now) return !g_stop;
    return SleepFor(std::chrono::duration<double>(due - now).count());
}

// EINTR retries unless a stop came. EAGAIN waits up to 120 s for room to write and otherwise gives
// Gone. Any other error gives Gone.
Sent BodyWriter::OnSendError() const {
    if (errno == EINTR) return g_stop ? Sent::Stop : Sent::Ok;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return Sent::Gone;
    switch (WaitFor(fd_, POLLOUT, kWriteTimeoutMs)) {
        case Wait::Ready: return Sent::Ok;
        case Wait::Timeout: return Sent::Gone;
        case Wait::Stop: return Sent::Stop;
    }
    return Sent::Gone;
}

Sent SendAll(int fd, std::string_view data, bool more) {
    return BodyWriter(fd, 0, std::nullopt).Put(data, more);
}

const char* StatusText(int status) {
    switch (status) {
        case 200: return "OK";
        case 400: return "Bad Request";
        case 500: return "Internal Server Error";
    }
    return "Unknown";
}

// Reads and discards whatever the client sends until it closes, a read fails or a stop comes.
// POLLRDHUP wakes the wait as soon as the peer shuts its side.
void HoldUntilClosed(int fd) {
    for (;;) {
        if (WaitFor(fd, POLLIN | POLLRDHUP, -1) != Wait::Ready) return;
        char tmp[4096];
        const ssize_t n = recv(fd, tmp, sizeof tmp, 0);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return;
    }
}

// A zero linger time makes the later close abort the connection with a reset instead of an orderly
// shutdown.
void ResetOnClose(int fd) {
    linger lg{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
}

// Binds the first address getaddrinfo returns. With port 0 the system picks a free port, which
// getsockname reads back into Listener.port. Stop handling is installed only once listening has
// succeeded.
Listener Listen(const std::string& bind_address, int port_number) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* res = nullptr;
    const std::string port = std::to_string(port_number);
    if (const int rc = getaddrinfo(bind_address.c_str(), port.c_str(), &hints, &res); rc != 0) {
        throw std::runtime_error("cannot use address " + bind_address + ": " + gai_strerror(rc));
    }
    std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> guard(res, freeaddrinfo);
    Fd fd(socket(res->ai_family, res->ai_socktype | SOCK_CLOEXEC, res->ai_protocol));
    if (fd.get() < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
    const int one = 1;
    setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (bind(fd.get(), res->ai_addr, res->ai_addrlen) != 0 || listen(fd.get(), 16) != 0) {
        throw std::runtime_error("cannot listen on " + bind_address + ":" + port + ": " +
                                 std::strerror(errno));
    }
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    getsockname(fd.get(), reinterpret_cast<sockaddr*>(&addr), &len);
    Listener l;
    l.port = addr.ss_family == AF_INET ? ntohs(reinterpret_cast<sockaddr_in*>(&addr)->sin_port)
                                       : ntohs(reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port);
    l.fd = std::move(fd);
    InstallSignalHandlers();
    return l;
}

// Closes the previous client before waiting and returns false only on a stop. A failed accept
// still returns true, leaving `client` closed and `peer` unchanged. The socket is nonblocking,
// which is why the reads and writes above handle EAGAIN.
bool Accept(int listen_fd, Fd& client, std::string& peer) {
    client.Reset();
    if (WaitFor(listen_fd, POLLIN, -1) != Wait::Ready) return false;
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    client = Fd(accept4(listen_fd, reinterpret_cast<sockaddr*>(&addr), &len,
                        SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (client.get() < 0) {
        client = Fd();
        return true;
    }
    const int one = 1;
    setsockopt(client.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    peer = PeerName(addr);
    return true;
}

}  // namespace korvane::standin::http
