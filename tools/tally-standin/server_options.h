#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "company.h"
#include "faults.h"

namespace korvane::standin {

struct ServerOptions {
    std::string bind = "127.0.0.1";
    int port = 9000;
    CompanyOptions company;
    double rate_mb_per_s = 0;    // 0: as fast as the socket takes it
    Fault fault = Fault::None;
    double delay_s = 2;          // for Fault::Slow
    std::string replay_file;     // answer "TallyToTally" with this file's bytes
    std::string replay_charset;  // charset label for the replayed file; empty: guessed
    // The fault acts only on this import request that carries objects, and on this Day Book
    // request (each counted from 1); 0: reset and stall act on every export of data,
    // import-error on every import that carries objects.
    std::size_t fault_request = 0;
    // The head office's company GUID; empty: derived from the company's name.
    std::string company_guid;
    // Further companies listed as open (listed only).
    std::vector<std::string> open_companies;
};

}  // namespace korvane::standin
