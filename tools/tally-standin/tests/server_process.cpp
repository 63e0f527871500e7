/*
 * Runs the server binary as a child process and talks raw HTTP to it over loopback, for the tests.
 * Server starts the child with "--port 0" and reads its first stdout line as the banner and the
 * port. Stop sends SIGTERM and reaps the child; the destructor does the same if Stop was never
 * called. Exchange reads until the peer ends the connection, then splits head from body,
 * de-chunks, and judges completeness. SendAndReadUntilQuiet instead stops after half a second of
 * silence, and Post builds the request text both use.
 */
#include "server_process.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

extern char** environ;

namespace korvane::standin {
namespace {

// The binary path is prepended as argv[0], so args carries only options. A stdout_fd of -1 leaves
// the child's stdout inherited; any other value is dup2'd onto fd 1 so the parent can read the
// banner. Throws when posix_spawn fails.
pid_t Spawn(std::vector<std::string> args, int stdout_fd) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (stdout_fd >= 0) posix_spawn_file_actions_adddup2(&fa, stdout_fd, 1);
    args.insert(args.begin(), TALLY_STANDIN_BIN);
    std::vector<char*> argv;
    // The argv pointers point into the strings of args, which lives until this function returns,
    // so they stay valid through posix_spawn.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, TALLY_STANDIN_BIN, &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) throw std::runtime_error("spawn");
    return pid;
}

// Blocks until the child ends. A death by signal maps to 128 plus the signal number, as shells
// report it: SIGTERM (15) under its default action gives 143.
int ExitCode(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

Server::Server(std::vector<std::string> args) {
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe");
    // The port options go first, so the server binds a free port of its own choosing and reports
    // it in the banner.
    args.insert(args.begin(), {"--port", "0"});
    pid_ = Spawn(std::move(args), out[1]);
    // The parent must drop its copy of the write end, or the read loop below would never see
    // end-of-file if the child exited without printing a newline.
    close(out[1]);
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line.push_back(c);
    close(out[0]);
    banner_ = line;
    const std::string prefix = "tally-standin listening on http://127.0.0.1:";
    // port_ stays 0 when the banner does not start with the prefix, such as when the server
    // refused its arguments; tests assert port() > 0 and print the banner. A line ending ":41234"
    // gives 41234.
    if (line.rfind(prefix, 0) == 0) port_ = std::stoi(line.substr(prefix.size()));
}

// Only a child that was spawned and not yet stopped is signalled and reaped, so no zombie outlives
// the object.
Server::~Server() {
    if (pid_ > 0 && !stopped_) Stop();
}

// SIGTERM then a blocking wait; 0 means the server shut down cleanly on the signal, 143 that it
// died of the signal itself.
int Server::Stop() {
    kill(pid_, SIGTERM);
    stopped_ = true;
    return ExitCode(pid_);
}

// Passing -1 leaves the child's stdout inherited, so nothing is parsed from it.
int RunToEnd(std::vector<std::string> args) { return ExitCode(Spawn(std::move(args), -1)); }

int Connect(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Writes the request once, ignoring short writes, then reads until recv returns 0 (orderly close)
// or an error. reset is set only for ECONNRESET. With no blank line ending the head, the Reply
// comes back with empty head and body and complete false.
Reply Exchange(int port, const std::string& request) {
    Reply r;
    const int fd = Connect(port);
    if (fd < 0) return r;
    (void)!write(fd, request.data(), request.size());
    std::string raw;
    char buf[65536];
    for (;;) {
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n > 0) {
            raw.append(buf, static_cast<std::size_t>(n));
        } else {
            r.reset = n < 0 && errno == ECONNRESET;
            break;
        }
    }
    close(fd);
    const std::size_t end = raw.find("\r\n\r\n");
    if (end == std::string::npos) return r;
    // The head keeps the CRLF of its last field, so searches for "Field: value\r\n" also match the
    // final field.
    r.head = raw.substr(0, end + 2);
    std::string_view rest = std::string_view(raw).substr(end + 4);
    // Without chunking the body is everything after the head. It counts as complete only with no
    // reset and a Content-Length equal to the bytes received: "Content-Length: 5" and 5 body bytes
    // pass, 4 do not.
    if (r.head.find("Transfer-Encoding: chunked") == std::string::npos) {
        r.body = std::string(rest);
        const std::size_t at = r.head.find("Content-Length: ");
        r.complete = !r.reset && at != std::string::npos &&
                     std::stoul(r.head.substr(at + 16)) == r.body.size();
        return r;
    }
    // Each chunk is a hex size line, its bytes, then CRLF: "1a\r\n" announces 26 bytes. A
    // zero-size chunk ends the body, which is complete only if exactly CRLF follows, so no
    // trailers are allowed. A truncated chunk keeps what arrived and leaves complete false.
    for (;;) {
        const std::size_t eol = rest.find("\r\n");
        if (eol == std::string_view::npos) return r;
        const std::size_t size = std::stoul(std::string(rest.substr(0, eol)), nullptr, 16);
        rest.remove_prefix(eol + 2);
        if (size == 0) {
            r.complete = !r.reset && rest == "\r\n";
            return r;
        }
        if (rest.size() < size + 2) {
            r.body.append(rest);
            return r;
        }
        r.body.append(rest.substr(0, size));
        rest.remove_prefix(size + 2);
    }
}

// Returns nothing when the connection fails, the write is short, or recv reports a close or an
// error before 500 ms pass with no data. Otherwise it returns everything received up to the quiet
// spell.
std::optional<std::string> SendAndReadUntilQuiet(int port, const std::string& request) {
    const int fd = Connect(port);
    if (fd < 0) return std::nullopt;
    std::optional<std::string> got;
    if (write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
        got.emplace();
        char buf[65536];
        for (;;) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 500) == 0) break;
            const ssize_t n = recv(fd, buf, sizeof buf, 0);
            if (n <= 0) {
                got.reset();
                break;
            }
            got->append(buf, static_cast<std::size_t>(n));
        }
    }
    close(fd);
    return got;
}

// Content-Length always follows the actual body size, so these requests are well-formed
// framing-wise.
std::string Post(const std::string& content_type, const std::string& body) {
    std::string req = "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    if (!content_type.empty()) req += "Content-Type: " + content_type + "\r\n";
    return req + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

}  // namespace korvane::standin
