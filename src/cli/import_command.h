#pragma once
#include <cstddef>
#include <optional>
#include <string>

#include "cli/cli_commands.h"

namespace korvane::cli {

struct ImportOptions {
    std::string branchFile;
    ServerOptions server;
    std::optional<std::string> company;
    std::size_t batch = 0;  // 0: the engine's default
    bool dryRun = false;
    bool again = false;
    bool json = false;
};

// korvane-cli import: brings a branch file into the head office's Tally, masters first, in
// batches, once (the journal beside the file). Returns the process's exit code (exit_codes.h).
int RunImportCommand(const ImportOptions& options);

}  // namespace korvane::cli
