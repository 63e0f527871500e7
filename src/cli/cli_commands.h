#pragma once
#include <optional>
#include <string>

#include "core/tally/tally_client.h"

namespace korvane::cli {

// Values given on the command line; what is missing comes from ./korvane.ini or its defaults.
struct ServerOptions {
    std::optional<std::string> address;
    std::optional<std::string> port;
    long timeoutSeconds = 0;  // no byte from Tally for this long ends the run; 0: no limit
};

struct ExportOptions {
    std::optional<std::string> fromDate;
    std::optional<std::string> toDate;
    std::optional<std::string> outputFile;
    std::optional<std::string> source;  // auto, addon or tally
    ServerOptions server;
};

// The server to ask: address and port text from the options, else korvane.ini, else the
// defaults; nullopt after a message when the port is not a whole number from 1 to 65535.
struct ResolvedServer {
    std::string address;
    std::string portText;
};
std::optional<ResolvedServer> ResolveServer(const ServerOptions& options);
// The exchange's limits that the options set (--timeout).
ExchangeLimits Limits(const ServerOptions& options);

// Each returns the process's exit code (exit_codes.h).
int RunExportCommand(const ExportOptions& options);
int RunProbeCommand(const ServerOptions& options);
int RunDecipherCommand(const std::string& exportFile, const std::string& plainFile);

}  // namespace korvane::cli
