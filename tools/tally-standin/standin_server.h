#pragma once
#include <cstddef>
#include <memory>
#include <string>

#include "company.h"

namespace korvane::standin {

enum class Fault {
    None, NoCompany, NoAddon, Empty, Malformed, Http500, Reset, Slow, Stall, ImportError
};

// Fault names as the command line spells them ("none", "no-company", ...).
bool ParseFault(const std::string& name, Fault& fault);
const char* FaultName(Fault fault);

struct ServerOptions {
    std::string bind = "127.0.0.1";
    int port = 9000;
    CompanyOptions company;
    double rate_mb_per_s = 0;    // 0: as fast as the socket takes it
    Fault fault = Fault::None;
    double delay_s = 2;          // for Fault::Slow
    std::string replay_file;     // answer exports with this file's bytes
    std::string replay_charset;  // charset label for the replayed file; empty: guessed
    // The fault acts only on this import request that carries objects (counted from 1);
    // 0: reset and stall act on exports, import-error on every import that carries objects.
    std::size_t fault_request = 0;
};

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
