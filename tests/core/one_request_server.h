#pragma once
#include <string>
#include <thread>

namespace korvane::testing {

// Takes one request on a loopback port, keeps its bytes and answers with the given body (empty
// by default) under the given status line ("200 OK" by default). POSIX only.
class OneRequestServer {
public:
    explicit OneRequestServer(std::string answerBody = {}, std::string status = "200 OK");
    ~OneRequestServer();
    OneRequestServer(const OneRequestServer&) = delete;
    OneRequestServer& operator=(const OneRequestServer&) = delete;

    int Port() const { return port_; }
    // Valid once the exchange has returned.
    const std::string& Head() const { return head_; }
    const std::string& Body() const { return body_; }

private:
    void Serve();

    std::string answerBody_;
    std::string status_;
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::string head_;
    std::string body_;
};

}  // namespace korvane::testing
