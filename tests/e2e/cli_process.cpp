/*
 * Runs the program under test as a child process and collects what it did. Spawn forks, points
 * standard input at /dev/null and standard output and error at files (or at a lost stream), sets
 * the extra environment and an optional file-size cap, then execs. RunProgram and
 * RunCliWithLostOutput give each run a fresh folder under /tmp; Finish waits for the child, reads
 * out and err from that folder and removes it. RunCli relaunches a run that Wine ended before it
 * wrote anything, and StartCli with WaitForExit lets a test act on a running process.
 */
#include "cli_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace korvane::e2e {
namespace {

pid_t Spawn(const std::string& program, const std::filesystem::path& cwd,
            const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
            const std::filesystem::path& outFile, const std::filesystem::path& errFile,
            std::uint64_t fileSizeLimit = 0, std::optional<LostOutput> lost = std::nullopt) {
    // argv is built before fork, so the child does not allocate; argStrings stays alive until exec
    // replaces the child's image.
    std::vector<std::string> argStrings{program};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argStrings) argv.push_back(a.data());
    argv.push_back(nullptr);
    // A pipe whose reading end is closed in both processes: nobody will ever read it.
    int brokenPipe[2] = {-1, -1};
    // O_CLOEXEC keeps both ends out of the exec'd program. The copy that dup2 makes onto standard
    // output lacks that flag, so only the write end survives, as the program's output.
    if (lost == LostOutput::BrokenPipe && ::pipe2(brokenPipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");

    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        // Child: only async-signal-safe calls from here on, then exec.
        const int in = ::open("/dev/null", O_RDONLY);
        int out = -1;
        // Without lost output, standard output goes to outFile, created or truncated, with
        // owner-only access.
        if (!lost) {
            out = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        } else if (*lost == LostOutput::FullDevice) {
            out = ::open("/dev/full", O_WRONLY);
        } else if (*lost == LostOutput::BrokenPipe) {
            ::close(brokenPipe[0]);
            out = brokenPipe[1];
        }
        const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // With Closed, out stays -1 on purpose. Any other failure to open or to enter cwd ends the
        // child with 125, and a failed exec ends it with 126, before the program runs.
        if (in < 0 || (out < 0 && lost != LostOutput::Closed) || err < 0 ||
            ::chdir(cwd.c_str()) != 0)
            ::_exit(125);
        ::dup2(in, STDIN_FILENO);
        // With Closed, descriptor 1 is closed, so the program starts with no standard output at
        // all.
        if (out >= 0) {
            ::dup2(out, STDOUT_FILENO);
        } else {
            ::close(STDOUT_FILENO);
        }
        ::dup2(err, STDERR_FILENO);
        for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
        if (fileSizeLimit > 0) {
            // The soft and hard limits are both set to the cap, so the program cannot raise it
            // again.
            const rlimit limit{static_cast<rlim_t>(fileSizeLimit), static_cast<rlim_t>(fileSizeLimit)};
            ::signal(SIGXFSZ, SIG_IGN);  // kept across exec
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(125);
        }
        ::execv(argv[0], argv.data());
        ::_exit(126);
    }
    // The parent closes both pipe ends; with the child's read end also closed, no process can read
    // what the program writes. Without BrokenPipe, both ends are still -1 and are skipped.
    for (const int end : brokenPipe) {
        if (end >= 0) ::close(end);
    }
    return pid;
}

CliResult Finish(pid_t pid, std::chrono::seconds timeout, const std::filesystem::path& outputDir) {
    CliResult result;
    // A killed or timed-out child gives exitCode -1. out and err are read only after the child has
    // ended, and then the folder is removed.
    result.exitCode = WaitForExit(pid, timeout, &result.peakKiB);
    result.out = ReadFile(outputDir / "out");
    result.err = ReadFile(outputDir / "err");
    std::filesystem::remove_all(outputDir);
    return result;
}

std::filesystem::path NewOutputDir() {
    // mkdtemp replaces the XXXXXX in place and creates the folder with owner-only access.
    char pattern[] = "/tmp/korvane-cli-output-XXXXXX";
    return ::mkdtemp(pattern);
}

}  // namespace

std::vector<std::string> CliResult::OutLines() const {
    std::vector<std::string> lines;
    std::istringstream in(out);
    // A final newline gives no empty last line.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string CliPath() {
    const char* given = std::getenv("KORVANE_CLI");
    // An empty KORVANE_CLI counts as unset.
    return given != nullptr && *given != '\0' ? given : KORVANE_CLI_PATH;
}

bool WindowsBuildUnderTest() {
    const char* windows = std::getenv("KORVANE_CLI_WINDOWS");
    // Only the exact value 1 counts; the tests set 0 for a native run.
    return windows != nullptr && std::string_view(windows) == "1";
}

std::optional<std::filesystem::path> FixedUserFolder() {
    const char* fixed = std::getenv("KORVANE_CLI_USER_FOLDER");
    if (fixed == nullptr || *fixed == '\0') return std::nullopt;
    return std::filesystem::path(fixed);
}

bool EndedByWine(const CliResult& result) {
    // Both outputs must be empty: any output, or any other exit code, belongs to the program
    // itself.
    return WindowsBuildUnderTest() && result.exitCode == 1 && result.out.empty() &&
           result.err.empty();
}

CliResult RunCli(const std::filesystem::path& cwd, const std::vector<std::string>& args,
                 const std::map<std::string, std::string>& env, std::chrono::seconds timeout,
                 std::uint64_t fileSizeLimit) {
    CliResult result = RunProgram(CliPath(), cwd, args, env, timeout, fileSizeLimit);
    constexpr int relaunches = 2;
    // At most three launches in all. For example, one silent end followed by a real run prints one
    // "(1 of 2)" line and returns the real result.
    for (int relaunch = 1; relaunch <= relaunches && EndedByWine(result); ++relaunch) {
        std::printf("[wine] korvane-cli.exe ended with exit code 1 before it wrote a word: Wine "
                    "ended the launch, not the program; launching it again (%d of %d)\n",
                    relaunch, relaunches);
        std::fflush(stdout);
        result = RunProgram(CliPath(), cwd, args, env, timeout, fileSizeLimit);
    }
    // This failure is non-fatal, so the caller still gets the last result, with exit code 1.
    if (EndedByWine(result)) {
        ADD_FAILURE() << "Wine ended korvane-cli.exe " << relaunches + 1
                      << " times in a row before it wrote a word (exit code 1): a failure of "
                         "Wine, not of the program";
    }
    return result;
}

CliResult RunProgram(const std::string& program, const std::filesystem::path& cwd,
                     const std::vector<std::string>& args,
                     const std::map<std::string, std::string>& env, std::chrono::seconds timeout,
                     std::uint64_t fileSizeLimit) {
    const std::filesystem::path outputDir = NewOutputDir();
    const pid_t pid =
        Spawn(program, cwd, args, env, outputDir / "out", outputDir / "err", fileSizeLimit);
    return Finish(pid, timeout, outputDir);
}

CliResult RunCliWithLostOutput(LostOutput lost, const std::filesystem::path& cwd,
                               const std::vector<std::string>& args) {
    const std::filesystem::path outputDir = NewOutputDir();
    const pid_t pid =
        Spawn(CliPath(), cwd, args, {}, outputDir / "out", outputDir / "err", 0, lost);
    // Uses a fixed 120 s timeout, with no extra environment and no size cap.
    return Finish(pid, std::chrono::seconds(120), outputDir);
}

int WaitForExit(pid_t pid, std::chrono::seconds timeout, long* peakKiB) {
    int status = 0;
    rusage usage{};
    const auto until = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Polls every 5 ms with WNOHANG so the deadline can be checked; the child's rusage comes
        // with the reap.
        const pid_t r = ::wait4(pid, &status, WNOHANG, &usage);
        if (r == pid) break;
        if (std::chrono::steady_clock::now() >= until) {
            ::kill(pid, SIGKILL);
            ::wait4(pid, &status, 0, &usage);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // On Linux, ru_maxrss is in kilobytes.
    if (peakKiB != nullptr) *peakKiB = usage.ru_maxrss;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

pid_t StartCli(const std::filesystem::path& cwd, const std::vector<std::string>& args,
               const std::filesystem::path& outputDir,
               const std::map<std::string, std::string>& env) {
    // There is no timeout here: the caller waits with WaitForExit and reads cli.out and cli.err
    // itself.
    return Spawn(CliPath(), cwd, args, env, outputDir / "cli.out", outputDir / "cli.err");
}

std::string ReadFile(const std::filesystem::path& path) {
    // A file that cannot be opened gives an empty string; binary mode keeps the bytes as they are.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    // Throws when the file could not be opened or written.
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::vector<std::string> Listing(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    // Sorted because directory_iterator gives no order, so listings compare as vectors.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace korvane::e2e
