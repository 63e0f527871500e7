#pragma once
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace korvane::e2e {

struct CliResult {
    int exitCode = -1;  // -1: killed or did not end in time
    std::string out;    // standard output
    std::string err;    // standard error
    long peakKiB = 0;   // peak resident memory
    std::vector<std::string> OutLines() const;
};

// The korvane-cli under test: KORVANE_CLI when set (another build of it, e.g. the Windows one
// run through Wine), else the one of this build.
std::string CliPath();

// Whether the korvane-cli under test is the Windows build (KORVANE_CLI_WINDOWS=1), run through
// Wine: no file modes, no Unix signals.
bool WindowsBuildUnderTest();

// The user's folder of the korvane-cli under test when the tests cannot move it through HOME
// (KORVANE_CLI_USER_FOLDER: Wine takes USERPROFILE from its prefix); nullopt when they can.
std::optional<std::filesystem::path> FixedUserFolder();

// Runs korvane-cli as a separate process in the working directory `cwd`, standard input from
// /dev/null, with the extra environment entries given; kills it after `timeout`. A non-zero
// `fileSizeLimit` caps the size of every file it writes (RLIMIT_FSIZE, with SIGXFSZ ignored so
// that a write past the cap fails with EFBIG), as a full disk would stop it part-way.
// Under Wine, a launch that Wine ended before the program ran (EndedByWine) is said so in the
// test's output and launched again, twice at most; a third such end fails the test as Wine's
// failure, not as the program's exit code.
CliResult RunCli(const std::filesystem::path& cwd, const std::vector<std::string>& args,
                 const std::map<std::string, std::string>& env = {},
                 std::chrono::seconds timeout = std::chrono::seconds(120),
                 std::uint64_t fileSizeLimit = 0);

// Whether a korvane-cli.exe run under Wine ended in Wine's own way: exit code 1 with nothing on
// standard output or standard error. The program never ends like that on its own when both are
// files (every failure of it says why on standard error); the wineserver ends a program so when
// it shuts down under it, before the program wrote a word.
bool EndedByWine(const CliResult& result);

// Where standard output goes when it is not captured: a file that is full (/dev/full), no
// stream at all (closed), or a pipe whose reader has gone.
enum class LostOutput { FullDevice, Closed, BrokenPipe };

// As RunCli, with standard output lost as given (`out` of the result stays empty).
CliResult RunCliWithLostOutput(LostOutput lost, const std::filesystem::path& cwd,
                               const std::vector<std::string>& args);

// As RunCli, for another program (a second korvane-cli build to compare with).
CliResult RunProgram(const std::string& program, const std::filesystem::path& cwd,
                     const std::vector<std::string>& args,
                     const std::map<std::string, std::string>& env = {},
                     std::chrono::seconds timeout = std::chrono::seconds(120),
                     std::uint64_t fileSizeLimit = 0);

// Starts korvane-cli without waiting; its output goes to the files cli.out and cli.err in
// `outputDir`.
pid_t StartCli(const std::filesystem::path& cwd, const std::vector<std::string>& args,
               const std::filesystem::path& outputDir,
               const std::map<std::string, std::string>& env = {});
// Waits for a started process; its exit code, or -1 when it was killed by a signal or did not
// end in time (then it is killed).
int WaitForExit(pid_t pid, std::chrono::seconds timeout, long* peakKiB = nullptr);

std::string ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, const std::string& bytes);
// The names in a folder, sorted.
std::vector<std::string> Listing(const std::filesystem::path& dir);

}  // namespace korvane::e2e
