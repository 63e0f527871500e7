#pragma once
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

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

// Takes one request on a loopback port and answers it with status 200 and a body that never
// ends on its own: `piece` again and again, `pause` between pieces, until the client closes the
// connection (or `most` bytes went out). POSIX only.
class EndlessAnswerServer {
public:
    EndlessAnswerServer(std::string piece, std::chrono::milliseconds pause,
                        std::size_t most = std::size_t{1} << 32);
    ~EndlessAnswerServer();
    EndlessAnswerServer(const EndlessAnswerServer&) = delete;
    EndlessAnswerServer& operator=(const EndlessAnswerServer&) = delete;

    int Port() const { return port_; }

private:
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
};

// Takes requests one after the other on one loopback port and keeps their bodies; answers the
// first `requests` with status 200 and the body that `answerFor` gives (called with the
// request's number, from 0, and its body), and closes any later one unanswered. It listens on
// `port`, or on a free one when that is 0. POSIX only.
class RequestSeriesServer {
public:
    using AnswerFor = std::function<std::string(std::size_t number, const std::string& body)>;
    RequestSeriesServer(AnswerFor answerFor, std::size_t requests, int port = 0);
    ~RequestSeriesServer();
    RequestSeriesServer(const RequestSeriesServer&) = delete;
    RequestSeriesServer& operator=(const RequestSeriesServer&) = delete;

    int Port() const { return port_; }
    // Call once the client is done: the requests served (fewer than expected when the client
    // sent fewer), their bodies in order.
    const std::vector<std::string>& Bodies();

private:
    AnswerFor answerFor_;
    std::size_t requests_;
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::vector<std::string> bodies_;
};

}  // namespace korvane::testing
