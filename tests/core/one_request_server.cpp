/*
 * Loopback HTTP servers for tests, each serving on its own thread started by the constructor.
 * Listen binds a loopback socket and reports its port. ReadRequest reads one request up to the end
 * of its head plus Content-Length body bytes. Answer sends a status line, a length and a body,
 * then closes the connection. OneRequestServer serves one connection, EndlessAnswerServer streams
 * repeated pieces, and RequestSeriesServer answers numbered requests until its listener is shut
 * down. The destructors join the thread before closing the listener, because the thread still uses
 * it.
 */
#include "one_request_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>
#include <utility>

namespace korvane::testing {
namespace {

// A listening loopback socket on `port` (0: a free one); its port goes to `port`.
int Listen(int& port) {
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    // Lets a port the caller fixes be bound again soon after an earlier server on it closed.
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 asks the system for a free port; getsockname then reads back the one it chose.
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    socklen_t len = sizeof a;
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        listen(listener, 1) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        throw std::runtime_error("cannot listen on loopback");
    port = ntohs(a.sin_port);
    return listener;
}

// Reads one request from the connection c into head and body.
void ReadRequest(int c, std::string& head, std::string& body) {
    std::string raw;
    char buffer[65536];
    std::size_t length = std::string::npos;
    std::size_t headEnd = std::string::npos;
    // Reads until the head's end is known and the buffer holds head, blank line and body. With the
    // head ending at 100 and Content-Length 50, it stops once 154 bytes are in. While the head is
    // unknown, the first test short-circuits, so `length` is never used as npos.
    while (headEnd == std::string::npos || raw.size() < headEnd + 4 + length) {
        const ssize_t n = recv(c, buffer, sizeof buffer, 0);
        // A closed or failed connection ends the read with whatever arrived.
        if (n <= 0) break;
        raw.append(buffer, static_cast<std::size_t>(n));
        if (headEnd == std::string::npos && (headEnd = raw.find("\r\n\r\n")) != std::string::npos) {
            const std::size_t at = raw.find("Content-Length: ");
            // The header is matched with this exact spelling and case. If it is absent from the
            // head, the body is taken as empty.
            length = at < headEnd ? std::stoul(raw.substr(at + 16)) : 0;
        }
    }
    if (headEnd != std::string::npos) {
        // The head keeps the CR LF ending its last header line; the body starts after the blank
        // line. If no complete head arrived, head and body are left as they were.
        head = raw.substr(0, headEnd + 2);
        body = raw.substr(headEnd + 4);
    }
}

void Answer(int c, const std::string& body, const std::string& status = "200 OK") {
    const std::string answer = "HTTP/1.1 " + status + "\r\nContent-Length: " +
                               std::to_string(body.size()) + "\r\n\r\n" + body;
    (void)!send(c, answer.data(), answer.size(), MSG_NOSIGNAL);
    close(c);
}

}  // namespace

OneRequestServer::OneRequestServer(std::string answerBody, std::string status)
    : answerBody_(std::move(answerBody)), status_(std::move(status)) {
    listener_ = Listen(port_);
    thread_ = std::thread([this] { Serve(); });
}

OneRequestServer::~OneRequestServer() {
    // Waits until Serve has returned, which happens only after one connection was accepted. Only
    // then are head_ and body_ complete.
    thread_.join();
    close(listener_);
}

void OneRequestServer::Serve() {
    // A failed accept leaves head_ and body_ empty.
    const int c = accept(listener_, nullptr, nullptr);
    if (c < 0) return;
    ReadRequest(c, head_, body_);
    Answer(c, answerBody_, status_);
}

EndlessAnswerServer::EndlessAnswerServer(std::string piece, std::chrono::milliseconds pause,
                                         std::size_t most) {
    listener_ = Listen(port_);
    thread_ = std::thread([this, piece = std::move(piece), pause, most] {
        const int c = accept(listener_, nullptr, nullptr);
        if (c < 0) return;
        std::string head;
        std::string body;
        ReadRequest(c, head, body);
        // No Content-Length is sent, so the body has no end other than the connection closing.
        const std::string status = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\n\r\n";
        bool open = send(c, status.data(), status.size(), MSG_NOSIGNAL) > 0;
        // Stops when a send fails, which is how a closed client shows, or once `most` is reached.
        // `sent` counts whole pieces, so 10-byte pieces with `most` 25 send 3 pieces, 30 bytes.
        for (std::size_t sent = 0; open && sent < most; sent += piece.size()) {
            open = send(c, piece.data(), piece.size(), MSG_NOSIGNAL) > 0;
            if (pause.count() > 0) std::this_thread::sleep_for(pause);
        }
        close(c);
    });
}

EndlessAnswerServer::~EndlessAnswerServer() {
    // Unblocks a thread still waiting in accept when no client ever came, so the join returns.
    shutdown(listener_, SHUT_RDWR);
    thread_.join();
    close(listener_);
}

RequestSeriesServer::RequestSeriesServer(AnswerFor answerFor, std::size_t requests, int port)
    : answerFor_(std::move(answerFor)), requests_(requests), port_(port) {
    listener_ = Listen(port_);
    thread_ = std::thread([this] {
        // `i` numbers the connections from 0; the loop ends only when accept fails.
        for (std::size_t i = 0;; ++i) {
            const int c = accept(listener_, nullptr, nullptr);
            if (c < 0) return;  // Bodies() shut the listener down
            std::string head;
            std::string body;
            ReadRequest(c, head, body);
            // Every request's body is kept, answered or not, so Bodies shows one more than
            // `requests` when the client asked again.
            bodies_.push_back(body);
            if (i < requests_) {
                Answer(c, answerFor_(i, body));
            } else {
                close(c);  // one more than expected: the client sees the connection fail
            }
        }
    });
}

RequestSeriesServer::~RequestSeriesServer() {
    Bodies();
    close(listener_);
}

const std::vector<std::string>& RequestSeriesServer::Bodies() {
    // The client is done: requests that did not come will not, so the wait for them ends.
    shutdown(listener_, SHUT_RDWR);
    // Guarded so that calling Bodies and then the destructor joins only once.
    if (thread_.joinable()) thread_.join();
    return bodies_;
}

}  // namespace korvane::testing
