#pragma once
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace korvane::standin {

// The stand-in as a process of its own, on a free port; stopped with SIGTERM.
class Server {
public:
    explicit Server(std::vector<std::string> args);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    int Stop();  // its exit code
    int port() const { return port_; }
    const std::string& banner() const { return banner_; }

private:
    pid_t pid_ = -1;
    int port_ = 0;
    bool stopped_ = false;
    std::string banner_;
};

// Runs the stand-in with `args` to its end (for command lines that it refuses); its exit code.
int RunToEnd(std::vector<std::string> args);

struct Reply {
    std::string head;  // status line and header fields
    std::string body;  // de-chunked
    bool complete = false;  // the whole body arrived and the connection ended cleanly
    bool reset = false;
};

// Sends one raw request and reads the answer to the end of the connection.
Reply Exchange(int port, const std::string& request);
// A connected socket to the stand-in (-1 on failure).
int Connect(int port);
// Sends a request and reads what comes until nothing more arrives for half a second, then
// closes the connection; nothing when the server closed it first (a stall holds it open).
std::optional<std::string> SendAndReadUntilQuiet(int port, const std::string& request);
// A POST request with the body, under the Content-Type given (none when empty).
std::string Post(const std::string& content_type, const std::string& body);

}  // namespace korvane::standin
