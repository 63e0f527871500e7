#include "one_request_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <utility>

namespace korvane::testing {

OneRequestServer::OneRequestServer(std::string answerBody, std::string status)
    : answerBody_(std::move(answerBody)), status_(std::move(status)) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        listen(listener_, 1) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        throw std::runtime_error("cannot listen on loopback");
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Serve(); });
}

OneRequestServer::~OneRequestServer() {
    thread_.join();
    close(listener_);
}

void OneRequestServer::Serve() {
    const int c = accept(listener_, nullptr, nullptr);
    if (c < 0) return;
    std::string raw;
    char buffer[65536];
    std::size_t length = std::string::npos;
    std::size_t headEnd = std::string::npos;
    while (headEnd == std::string::npos || raw.size() < headEnd + 4 + length) {
        const ssize_t n = recv(c, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        raw.append(buffer, static_cast<std::size_t>(n));
        if (headEnd == std::string::npos && (headEnd = raw.find("\r\n\r\n")) != std::string::npos) {
            const std::size_t at = raw.find("Content-Length: ");
            length = at < headEnd ? std::stoul(raw.substr(at + 16)) : 0;
        }
    }
    if (headEnd != std::string::npos) {
        head_ = raw.substr(0, headEnd + 2);
        body_ = raw.substr(headEnd + 4);
    }
    const std::string answer = "HTTP/1.1 " + status_ + "\r\nContent-Length: " +
                               std::to_string(answerBody_.size()) + "\r\n\r\n" + answerBody_;
    (void)!send(c, answer.data(), answer.size(), MSG_NOSIGNAL);
    close(c);
}

}  // namespace korvane::testing
