#pragma once
#include <memory>
#include <string>

#include "server_options.h"

namespace korvane::standin {

class BooksFile;

// A small HTTP/1.1 server that imitates the Tally gateway, one request at a time.
class StandinServer {
public:
    // With `books`, the server is the head office: it books what is imported into them and
    // exports what they hold. Without, it is a branch with made-up books.
    explicit StandinServer(ServerOptions options, std::unique_ptr<BooksFile> books = nullptr);
    ~StandinServer();
    StandinServer(const StandinServer&) = delete;
    StandinServer& operator=(const StandinServer&) = delete;

    // Binds and listens; returns the port (useful with port 0). Throws std::runtime_error.
    int Listen();
    // The URL to print: http://ADDRESS:PORT (IPv6 addresses in brackets).
    std::string Url() const;
    // Serves until SIGINT or SIGTERM arrives, then writes the books. Returns the process exit
    // code: 0, or 3 when the books cannot be written.
    int Serve();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace korvane::standin
